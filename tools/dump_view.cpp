#include "dump_view.h"

#include "disc.h"
#include "tables.h"

namespace cli {

namespace {

Json Title(const TT_SRP& t) {
    return {{"titleNumber", t.titleNumber},         {"playbackType", t.playbackType},
            {"angleCount", t.angleCount},           {"chapterCount", t.chapterCount},
            {"parentalIdField", t.parentalIdField}, {"titleSet", t.titleSet},
            {"titleSetTitle", t.titleSetTitle},     {"titleSetSector", t.titleSetSector}};
}

Json Cell(const C_PBI& c) {
    return {{"vobId", c.vobId},
            {"cellId", c.cellId},
            {"blockMode", c.blockMode},
            {"blockType", c.blockType},
            {"seamlessPlayback", c.seamlessPlayback},
            {"interleaved", c.interleaved},
            {"stcDiscontinuity", c.stcDiscontinuity},
            {"seamlessAngleChange", c.seamlessAngleChange},
            {"vobuStillMode", c.vobuStillMode},
            {"accessRestricted", c.accessRestricted},
            {"cellType", c.cellType},
            {"stillTime", c.stillTime},
            {"commandNumber", c.commandNumber},
            {"playbackTime", c.playbackTime},
            {"playbackTimeCode", c.playbackTimeCode},
            {"firstVobuStartSector", c.firstVobuStartSector},
            {"firstIlvuEndSector", c.firstIlvuEndSector},
            {"lastVobuStartSector", c.lastVobuStartSector},
            {"lastVobuEndSector", c.lastVobuEndSector}};
}

Json Chain(const PGCI& p) {
    Json audio = Json::array(), subpicture = Json::array(), palette = Json::array(),
         cells = Json::array();
    for (const PGC_AST_CTL& a : p.audio)
        audio.push_back({{"available", a.available}, {"streamNumber", a.streamNumber}});
    for (const PGC_SPST_CTL& s : p.subpicture)
        subpicture.push_back({{"available", s.available},
                              {"streamNumber4x3", s.streamNumber4x3},
                              {"streamNumberWide", s.streamNumberWide},
                              {"streamNumberLetterbox", s.streamNumberLetterbox},
                              {"streamNumberPanScan", s.streamNumberPanScan}});
    for (ULONG colour : p.palette) palette.push_back(colour);
    for (const C_PBI& c : MakeSpan(p.cells, p.cellCount)) cells.push_back(Cell(c));
    return {{"titleSet", p.titleSet},
            {"pgcNumber", p.pgcNumber},
            {"category", p.category},
            {"entry", p.entry},
            {"titleNumber", p.titleNumber},
            {"status", StatusHex(p.status)},
            {"programCount", p.programCount},
            {"playbackTime", p.playbackTime},
            {"playbackTimeCode", p.playbackTimeCode},
            {"prohibitedOperations", p.prohibitedOperations},
            {"audio", std::move(audio)},
            {"subpicture", std::move(subpicture)},
            {"nextPgc", p.nextPgc},
            {"previousPgc", p.previousPgc},
            {"goUpPgc", p.goUpPgc},
            {"playbackMode", p.playbackMode},
            {"stillTime", p.stillTime},
            {"palette", std::move(palette)},
            {"cellCount", p.cellCount},
            {"cells", std::move(cells)}};
}

}  // namespace

void WriteTablesView(Json& doc, Ripper& r) {
    ITolvaneTables* view = r.tables();
    if (view == nullptr) return;
    const TT_SRP* titles = nullptr;
    ULONG count = 0;
    HRESULT status = view->GetTitleSearchTable(&titles, &count);
    Json list = Json::array();
    for (const TT_SRP& t : MakeSpan(titles, count)) list.push_back(Title(t));
    doc["titleSearchTable"] = {{"status", StatusHex(status)}, {"titles", std::move(list)}};

    Json& chains = doc["programChains"] = Json::object();
    for (ULONG ts = 1; ts < kMaxTitleSets; ++ts) {
        const PGCI* pgcs = nullptr;
        status = view->GetProgramChains(ts, &pgcs, &count);
        if (status == S_FALSE) continue;  // not read: the disc has no such title set
        Json list = Json::array();
        for (const PGCI& p : MakeSpan(pgcs, count)) list.push_back(Chain(p));
        chains[std::to_string(ts)] = {{"status", StatusHex(status)}, {"pgcs", std::move(list)}};
    }

    LPCSTR label = nullptr;
    doc["volumeLabel"] =
        view->GetVolumeLabel(&label) == S_OK && label != nullptr ? std::string(label) : "";
}

}  // namespace cli
