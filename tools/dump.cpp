/*
 * Writes what an opened ripper holds as one JSON document, through a single JsonWriter that each
 * helper appends to. DumpTables opens the root object, writes the menu and title domains and then
 * the PGC tables, and leaves the nesting to Domains, Domain, WriteCells and Cell. A helper has to
 * close what it opens, because the next key lands wherever the writer then stands. Blank slots are
 * skipped, so the tables are objects keyed by index and not arrays.
 */
#include "dump.h"

#include "disc.h"
#include "dump_view.h"
#include "json.h"
#include "tables.h"

namespace cli {

namespace {

constexpr ULONG kPgcTables = 32768;

// Written as two numbers, not as text, so bytes that are no letters survive: "en" gives [101,110].
// The casts keep a byte above 127 from turning negative where CHAR is signed.
void Language(JsonWriter& w, const CHAR language[2]) {
    w.Key("language").BeginArray();
    w.UInt(static_cast<unsigned char>(language[0])).UInt(static_cast<unsigned char>(language[1]));
    w.EndArray();
}

void Cell(JsonWriter& w, const CellInfo& c) {
    w.BeginObject();
    w.Key("titleSet").Int(c.titleSet).Key("vobId").Int(c.vobId).Key("cellId").Int(c.cellId);
    w.Key("startPtm").Int(c.startPtm).Key("startOffset").UInt(c.startOffset);
    w.Key("endOffset").UInt(c.endOffset).Key("isMenu").Int(c.isMenu);
    w.EndObject();
}

// Shared by VOBs and programs, so a cell has the same shape under both.
void WriteCells(JsonWriter& w, Span<CellInfo> cells) {
    w.Key("cells").BeginArray();
    for (const CellInfo& c : cells) Cell(w, c);
    w.EndArray();
}

void Domain(JsonWriter& w, const DomainInfo& d) {
    const VideoAttributes& v = d.video;
    w.BeginObject().Key("video").BeginObject();
    w.Key("mpegVersion").Int(v.mpegVersion).Key("videoStandard").Int(v.videoStandard);
    w.Key("aspectRatio").Int(v.aspectRatio).Key("displayMode").Int(v.displayMode);
    w.Key("line21Field1").Int(v.line21Field1).Key("line21Field2").Int(v.line21Field2);
    w.Key("resolution").Int(v.resolution).Key("letterboxed").Int(v.letterboxed);
    w.Key("filmMode").Int(v.filmMode);
    w.EndObject();
    // The stored count is written as it stands, while the loop takes its bound from AudioStreams.
    // A reader should go by the length of the array, not by audioCount; subpictures below work
    // alike.
    w.Key("audioCount").Int(d.audioCount).Key("audio").BeginArray();
    for (int i = 0; i < AudioStreams(d); ++i) {
        const AudioAttributes& a = d.audio[i];
        w.BeginObject();
        w.Key("coding").Int(a.coding).Key("languageType").Int(a.languageType);
        w.Key("application").Int(a.application).Key("mpegDrc").Int(a.mpegDrc);
        w.Key("lpcmQuantization").Int(a.lpcmQuantization).Key("sampleRate").Int(a.sampleRate);
        w.Key("channels").Int(a.channels);
        Language(w, a.language);
        w.Key("codeExtension").UInt(a.codeExtension);
        w.EndObject();
    }
    w.EndArray();
    w.Key("subpictureCount").Int(d.subpictureCount).Key("subpicture").BeginArray();
    for (int i = 0; i < SubpictureStreams(d); ++i) {
        const SubpictureAttributes& s = d.subpicture[i];
        w.BeginObject().Key("coding").Int(s.coding);
        Language(w, s.language);
        w.Key("codeExtension").UInt(s.codeExtension).EndObject();
    }
    w.EndArray();
    w.Key("vobCount").UInt(d.vobCount).Key("vobs").BeginArray();
    for (const VobInfo& vob : Vobs(d)) {
        w.BeginObject();
        w.Key("titleSet").Int(vob.titleSet).Key("vobId").Int(vob.vobId);
        w.Key("videoDuration").Int(vob.videoDuration).Key("cellCount").UInt(vob.cellCount);
        WriteCells(w, Cells(vob));
        w.EndObject();
    }
    w.EndArray().EndObject();
}

void Domains(JsonWriter& w, const char* key, Ripper& r, bool menus) {
    w.Key(key).BeginObject();
    for (ULONG i = 0; i < kMaxTitleSets; ++i) {
        const DomainInfo& d = menus ? MenuDomain(r, i) : TitleDomain(r, i);
        // The index stays the key: with only slots 0 and 2 filled, the object has "0" and "2".
        if (IsEmpty(d)) continue;
        w.Key(std::to_string(i));
        Domain(w, d);
    }
    w.EndObject();
}

}  // namespace

std::string DumpTables(Ripper& r, HRESULT status, const std::vector<TitleSetFailure>& failures) {
    JsonWriter w;
    LONG count = 0;
    // A dump is also made after a failed open, so a count that cannot be had becomes 0.
    if (FAILED(r->GetTitleSetCount(&count))) count = 0;
    w.BeginObject().Key("status").String(StatusHex(status)).Key("titleSetCount").Int(count);
    w.Key("hasMenuVobs").BeginObject();
    for (ULONG i = 0; i < kMaxTitleSets; ++i) {
        HRESULT flag = r->HasMenuVobs(i);
        // A missing key means S_OK. Other results appear as signed decimals: S_FALSE as 1, E_FAIL
        // as -2147467259.
        if (flag != S_OK) w.Key(std::to_string(i)).Int(flag);
    }
    w.EndObject();
    Domains(w, "menuDomains", r, true);
    Domains(w, "titleDomains", r, false);
    w.Key("pgcTables").BeginObject();
    for (ULONG i = 0; i < kPgcTables; ++i) {
        const PgcTable& t = Pgcs(r, i);
        // Skipped only when all three fields are blank, so a table that names a title set but has
        // no PGCs still shows up.
        if (t.titleSet == 0 && t.pgcCount == 0 && t.pgcs == nullptr) continue;
        w.Key(std::to_string(i)).BeginObject();
        w.Key("titleSet").Int(t.titleSet).Key("pgcCount").UInt(t.pgcCount);
        w.Key("pgcs").BeginArray();
        for (const PgcInfo& pgc : Pgcs(t)) {
            w.BeginObject();
            w.Key("titleSet").Int(pgc.titleSet).Key("titleNumber").Int(pgc.titleNumber);
            w.Key("programCount").UInt(pgc.programCount).Key("programs").BeginArray();
            for (const ProgramInfo& p : Programs(pgc)) {
                w.BeginObject();
                w.Key("titleSet").Int(p.titleSet).Key("titleNumber").Int(p.titleNumber);
                w.Key("programNumber").Int(p.programNumber).Key("startTime").Int(p.startTime);
                w.Key("duration").Int(p.duration).Key("totalBytes").UInt(p.totalBytes);
                w.Key("cellCount").UInt(p.cellCount);
                WriteCells(w, Cells(p));
                w.EndObject();
            }
            w.EndArray().EndObject();
        }
        w.EndArray().EndObject();
    }
    w.EndObject();
    // Writes bare keys, so the root object must still be open here.
    WriteTablesView(w, r);
    WriteFailures(w, failures);
    w.EndObject();
    return w.text() + "\n";
}

}  // namespace cli
