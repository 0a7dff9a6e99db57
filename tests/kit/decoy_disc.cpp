/*
 * Builds one title set in which seven cells are laid out once and five chains then list those
 * cells by number, so the titles differ in which cells they play and in what order, not in the
 * data behind them.
 */
#include "kit/decoy_disc.h"

namespace kit {

Disc DecoyDisc() {
    constexpr uint32_t kTenMinutes = 10 * 60 * 90000;
    Disc disc;
    disc.titleSets.resize(1);
    TitleSet& ts = disc.titleSets[0];
    ts.title.attributes.video = {0x50, 0x00};  // MPEG-2, PAL, 4:3
    for (uint8_t id = 1; id <= 7; ++id) {
        // Cells 1 to 6 take four sectors each and cell 7 two: cell 3 is sectors 8 to 11, cell 7 is
        // sectors 24 and 25.
        uint32_t first = (id - 1) * 4u;
        ts.title.cells.push_back({.vobId = 1,
                                  .cellId = id,
                                  .firstSector = first,
                                  .lastSector = first + (id == 7 ? 1u : 3u),
                                  .startPtm = (id - 1) * kTenMinutes,
                                  .videoEnd = 6 * kTenMinutes + 20 * 90000});
    }
    auto chain = [](uint8_t title, std::vector<uint8_t> cells, std::vector<uint8_t> map) {
        Pgc pgc;
        pgc.titleNumber = title;
        pgc.programMap = std::move(map);
        for (uint8_t c : cells)
            pgc.cells.push_back({c == 7 ? Time(0, 0, 20, 0) : Time(0, 10, 0, 0), 1, c});
        return pgc;
    };
    ts.pgcs = {
        chain(1, {3, 1, 5, 2, 6, 4}, {1, 2, 3, 4, 5, 6}),
        chain(2, {2, 1, 4, 3, 6, 5, 7}, {1, 2, 3, 4, 5, 6, 7}),
        chain(3, {6, 5, 4, 3, 2, 1}, {1, 2, 3, 4, 5, 6}),
        chain(kDecoyFeature, {1, 2, 3, 4, 5, 6}, {1, 3, 5}),
        chain(5, {7}, {1}),
    };
    return disc;
}

}  // namespace kit
