#include "dump.h"

#include "disc.h"
#include "dump_view.h"
#include "json.h"
#include "tables.h"

namespace cli {

namespace {

constexpr ULONG kPgcTables = 32768;

Json Language(const CHAR language[2]) {
    return Json::array(
        {static_cast<unsigned char>(language[0]), static_cast<unsigned char>(language[1])});
}

Json Cell(const CellInfo& c) {
    return {{"titleSet", c.titleSet},       {"vobId", c.vobId},
            {"cellId", c.cellId},           {"startPtm", c.startPtm},
            {"startOffset", c.startOffset}, {"endOffset", c.endOffset},
            {"isMenu", c.isMenu}};
}

Json CellList(Span<CellInfo> cells) {
    Json out = Json::array();
    for (const CellInfo& c : cells) out.push_back(Cell(c));
    return out;
}

Json Domain(const DomainInfo& d) {
    const VideoAttributes& v = d.video;
    Json out;
    out["video"] = {{"mpegVersion", v.mpegVersion},   {"videoStandard", v.videoStandard},
                    {"aspectRatio", v.aspectRatio},   {"displayMode", v.displayMode},
                    {"line21Field1", v.line21Field1}, {"line21Field2", v.line21Field2},
                    {"resolution", v.resolution},     {"letterboxed", v.letterboxed},
                    {"filmMode", v.filmMode}};
    out["audioCount"] = d.audioCount;
    Json& audio = out["audio"] = Json::array();
    for (int i = 0; i < AudioStreams(d); ++i) {
        const AudioAttributes& a = d.audio[i];
        audio.push_back({{"coding", a.coding},
                         {"languageType", a.languageType},
                         {"application", a.application},
                         {"mpegDrc", a.mpegDrc},
                         {"lpcmQuantization", a.lpcmQuantization},
                         {"sampleRate", a.sampleRate},
                         {"channels", a.channels},
                         {"language", Language(a.language)},
                         {"codeExtension", a.codeExtension}});
    }
    out["subpictureCount"] = d.subpictureCount;
    Json& subpicture = out["subpicture"] = Json::array();
    for (int i = 0; i < SubpictureStreams(d); ++i) {
        const SubpictureAttributes& s = d.subpicture[i];
        subpicture.push_back({{"coding", s.coding},
                              {"language", Language(s.language)},
                              {"codeExtension", s.codeExtension}});
    }
    out["vobCount"] = d.vobCount;
    Json& vobs = out["vobs"] = Json::array();
    for (const VobInfo& vob : Vobs(d))
        vobs.push_back({{"titleSet", vob.titleSet},
                        {"vobId", vob.vobId},
                        {"videoDuration", vob.videoDuration},
                        {"cellCount", vob.cellCount},
                        {"cells", CellList(Cells(vob))}});
    return out;
}

Json Domains(Ripper& r, bool menus) {
    Json out = Json::object();
    for (ULONG i = 0; i < kMaxTitleSets; ++i) {
        const DomainInfo& d = menus ? MenuDomain(r, i) : TitleDomain(r, i);
        if (!IsEmpty(d)) out[std::to_string(i)] = Domain(d);
    }
    return out;
}

}  // namespace

std::string DumpTables(Ripper& r, HRESULT status, const std::vector<TitleSetFailure>& failures) {
    LONG count = 0;
    if (FAILED(r->GetTitleSetCount(&count))) count = 0;
    Json doc = {{"status", StatusHex(status)}, {"titleSetCount", count}};
    Json& hasMenuVobs = doc["hasMenuVobs"] = Json::object();
    for (ULONG i = 0; i < kMaxTitleSets; ++i) {
        HRESULT flag = r->HasMenuVobs(i);
        if (flag != S_OK) hasMenuVobs[std::to_string(i)] = flag;
    }
    doc["menuDomains"] = Domains(r, true);
    doc["titleDomains"] = Domains(r, false);
    Json& tables = doc["pgcTables"] = Json::object();
    for (ULONG i = 0; i < kPgcTables; ++i) {
        const PgcTable& t = Pgcs(r, i);
        if (t.titleSet == 0 && t.pgcCount == 0 && t.pgcs == nullptr) continue;
        Json pgcs = Json::array();
        for (const PgcInfo& pgc : Pgcs(t)) {
            Json programs = Json::array();
            for (const ProgramInfo& p : Programs(pgc))
                programs.push_back({{"titleSet", p.titleSet},
                                    {"titleNumber", p.titleNumber},
                                    {"programNumber", p.programNumber},
                                    {"startTime", p.startTime},
                                    {"duration", p.duration},
                                    {"totalBytes", p.totalBytes},
                                    {"cellCount", p.cellCount},
                                    {"cells", CellList(Cells(p))}});
            pgcs.push_back({{"titleSet", pgc.titleSet},
                            {"titleNumber", pgc.titleNumber},
                            {"programCount", pgc.programCount},
                            {"programs", std::move(programs)}});
        }
        tables[std::to_string(i)] = {
            {"titleSet", t.titleSet}, {"pgcCount", t.pgcCount}, {"pgcs", std::move(pgcs)}};
    }
    WriteTablesView(doc, r);
    WriteFailures(doc, failures);
    return JsonText(doc) + "\n";
}

}  // namespace cli
