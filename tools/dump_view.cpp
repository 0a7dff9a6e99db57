/*
 * Adds the records of the ripper's second view to an object the caller has open. WriteTablesView
 * fetches the title table, then the program chains of one title set after another, then the volume
 * label. Title, Chain and Cell turn one record each into an object, with Chain calling Cell. The
 * status of each table call is written beside its records, which tells a failed read from an empty
 * table. The records are read in place through the pointers the view hands out.
 */
#include "dump_view.h"

#include "disc.h"
#include "tables.h"

namespace cli {

namespace {

void Title(JsonWriter& w, const TT_SRP& t) {
    w.BeginObject();
    w.Key("titleNumber").Int(t.titleNumber).Key("playbackType").Int(t.playbackType);
    w.Key("angleCount").Int(t.angleCount).Key("chapterCount").Int(t.chapterCount);
    w.Key("parentalIdField").Int(t.parentalIdField).Key("titleSet").Int(t.titleSet);
    w.Key("titleSetTitle").Int(t.titleSetTitle).Key("titleSetSector").UInt(t.titleSetSector);
    w.EndObject();
}

// Takes the C_PBI record, a different type from the CellInfo in dump.cpp; both functions named
// Cell sit in unnamed namespaces and so do not clash.
void Cell(JsonWriter& w, const C_PBI& c) {
    w.BeginObject();
    w.Key("vobId").Int(c.vobId).Key("cellId").Int(c.cellId);
    w.Key("blockMode").Int(c.blockMode).Key("blockType").Int(c.blockType);
    w.Key("seamlessPlayback").Int(c.seamlessPlayback).Key("interleaved").Int(c.interleaved);
    w.Key("stcDiscontinuity").Int(c.stcDiscontinuity);
    w.Key("seamlessAngleChange").Int(c.seamlessAngleChange);
    w.Key("vobuStillMode").Int(c.vobuStillMode).Key("accessRestricted").Int(c.accessRestricted);
    w.Key("cellType").Int(c.cellType).Key("stillTime").Int(c.stillTime);
    w.Key("commandNumber").Int(c.commandNumber).Key("playbackTime").Int(c.playbackTime);
    w.Key("playbackTimeCode").UInt(c.playbackTimeCode);
    w.Key("firstVobuStartSector").UInt(c.firstVobuStartSector);
    w.Key("firstIlvuEndSector").UInt(c.firstIlvuEndSector);
    w.Key("lastVobuStartSector").UInt(c.lastVobuStartSector);
    w.Key("lastVobuEndSector").UInt(c.lastVobuEndSector);
    w.EndObject();
}

// A chain carries a status of its own, and its fields are written whatever that status is, so
// check it before relying on them.
void Chain(JsonWriter& w, const PGCI& p) {
    w.BeginObject();
    w.Key("titleSet").Int(p.titleSet).Key("pgcNumber").Int(p.pgcNumber);
    w.Key("category").UInt(p.category).Key("entry").Int(p.entry);
    w.Key("titleNumber").Int(p.titleNumber).Key("status").String(StatusHex(p.status));
    w.Key("programCount").Int(p.programCount).Key("playbackTime").Int(p.playbackTime);
    w.Key("playbackTimeCode").UInt(p.playbackTimeCode);
    w.Key("prohibitedOperations").UInt(p.prohibitedOperations);
    w.Key("audio").BeginArray();
    // The whole array is written, unavailable streams included, so that an entry's position
    // remains its index. The same goes for subpictures and the palette.
    for (const PGC_AST_CTL& a : p.audio) {
        w.BeginObject().Key("available").Int(a.available);
        w.Key("streamNumber").Int(a.streamNumber).EndObject();
    }
    w.EndArray().Key("subpicture").BeginArray();
    for (const PGC_SPST_CTL& s : p.subpicture) {
        w.BeginObject().Key("available").Int(s.available);
        w.Key("streamNumber4x3").Int(s.streamNumber4x3);
        w.Key("streamNumberWide").Int(s.streamNumberWide);
        w.Key("streamNumberLetterbox").Int(s.streamNumberLetterbox);
        w.Key("streamNumberPanScan").Int(s.streamNumberPanScan).EndObject();
    }
    w.EndArray();
    w.Key("nextPgc").Int(p.nextPgc).Key("previousPgc").Int(p.previousPgc);
    w.Key("goUpPgc").Int(p.goUpPgc).Key("playbackMode").Int(p.playbackMode);
    w.Key("stillTime").Int(p.stillTime).Key("palette").BeginArray();
    for (ULONG colour : p.palette) w.UInt(colour);
    w.EndArray().Key("cellCount").UInt(p.cellCount).Key("cells").BeginArray();
    for (const C_PBI& c : MakeSpan(p.cells, p.cellCount)) Cell(w, c);
    w.EndArray().EndObject();
}

}  // namespace

void WriteTablesView(JsonWriter& w, Ripper& r) {
    ITolvaneTables* view = r.tables();
    // Returns before any key is written: a dump without these keys had no second view, whereas
    // empty lists mean there was one.
    if (view == nullptr) return;
    const TT_SRP* titles = nullptr;
    ULONG count = 0;
    // Both variables start blank, so a call that fails without setting them gives an empty
    // "titles" list.
    HRESULT status = view->GetTitleSearchTable(&titles, &count);
    w.Key("titleSearchTable").BeginObject().Key("status").String(StatusHex(status));
    w.Key("titles").BeginArray();
    for (const TT_SRP& t : MakeSpan(titles, count)) Title(w, t);
    w.EndArray().EndObject();

    w.Key("programChains").BeginObject();
    // Starts at 1, unlike the domain loops in dump.cpp, so "programChains" has no key "0".
    for (ULONG ts = 1; ts < kMaxTitleSets; ++ts) {
        const PGCI* pgcs = nullptr;
        status = view->GetProgramChains(ts, &pgcs, &count);
        if (status == S_FALSE) continue;  // not read: the disc has no such title set
        // Failures get an entry too: a title set whose call failed appears with its status in hex.
        w.Key(std::to_string(ts)).BeginObject().Key("status").String(StatusHex(status));
        w.Key("pgcs").BeginArray();
        for (const PGCI& p : MakeSpan(pgcs, count)) Chain(w, p);
        w.EndArray().EndObject();
    }
    w.EndObject();

    LPCSTR label = nullptr;
    // Only S_OK with a pointer counts; anything else becomes "", so the key is present whenever
    // the view is, and String is not handed a null.
    if (view->GetVolumeLabel(&label) == S_OK && label != nullptr)
        w.Key("volumeLabel").String(label);
    else
        w.Key("volumeLabel").String("");
}

}  // namespace cli
