#include "angles.h"

#include <map>
#include <tuple>

#include "titles.h"

namespace cli {

namespace {

bool IsAngleCell(const C_PBI& c) { return c.blockType == 1 && c.blockMode != 0; }

// A block begins with its first cell (mode 1), or with an angle cell after no
// angle cell or after a block's last cell (mode 3): the component's rule.
bool StartsBlock(const C_PBI* cells, ULONG i) {
    return IsAngleCell(cells[i]) && (i == 0 || !IsAngleCell(cells[i - 1]) ||
                                     cells[i].blockMode == 1 || cells[i - 1].blockMode == 3);
}

}  // namespace

TitleAngles AnglesOf(Ripper& r, const TitleRef& title) {
    TitleAngles out;
    const PGCI* chain = ChainOf(r, title);
    if (chain == nullptr || chain->cells == nullptr || title.pgc == nullptr) return out;
    const ULONG count = chain->cellCount;
    ULONG cellsInPrograms = 0;
    for (const ProgramInfo& p : Programs(*title.pgc)) cellsInPrograms += p.cellCount;
    std::vector<bool> played(count, true);
    for (ULONG i = 0; i < count; ++i) {
        if (!StartsBlock(chain->cells, i)) continue;
        out.blocks = true;
        ULONG end = i + 1;
        while (end < count && IsAngleCell(chain->cells[end]) && !StartsBlock(chain->cells, end)) {
            played[end] = false;
            ++end;
        }
        if (LONG(end - i) > out.largest) out.largest = LONG(end - i);
    }
    if (!out.blocks || cellsInPrograms != count) return TitleAngles();
    out.cellPlayed = played;
    ULONG at = 0;
    for (const ProgramInfo& p : Programs(*title.pgc)) {
        int64_t ticks = 0;
        bool block = false;
        for (ULONG k = 0; k < p.cellCount; ++k, ++at) {
            if (played[at]) ticks += chain->cells[at].playbackTime;
            block = block || IsAngleCell(chain->cells[at]);
        }
        out.programTicks.push_back(ticks);
        out.programBlocks.push_back(block);
        out.ticks += ticks;
    }
    return out;
}

bool AngleBytes(Ripper& r, const TitleRef& title, LONG angle, uint64_t& bytes) {
    static std::map<std::tuple<ITolvaneAngles*, ULONG, LONG, LONG>, uint64_t> known;
    ITolvaneAngles* angles = r.angles();
    if (angles == nullptr) return false;
    const auto key = std::make_tuple(angles, title.titleSet, title.titleNumber, angle);
    auto found = known.find(key);
    if (found == known.end()) {
        ULONGLONG counted = 0;
        if (FAILED(angles->GetTitleAngleBytes(title.titleSet, title.titleNumber, angle, &counted)))
            return false;
        found = known.emplace(key, counted).first;
    }
    bytes = found->second;
    return true;
}

}  // namespace cli
