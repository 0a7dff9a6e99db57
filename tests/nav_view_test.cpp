// The second view of the tables: every field of the title search pointers,
// the stream controls, the palette and the cell playback information decoded
// from where the format puts it, and damaged tables, each of which gives its
// own status while the disc opens and every other table reads as before.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/disc_tables.h"
#include "kit/disc_writer.h"
#include "kit/temp_dir.h"
#include "rip/ripper.h"

namespace {

using kit::Time;

// Builds a title set whose two titles share one VOB file: title 1 plays both cells of VOB 1 as two
// programs, title 2 the single cell of VOB 2. The tag becomes the first cell's videoEnd, so two
// sets built here differ in content. The tests below count on this shape: two chains, the second
// cell lasting 2 seconds, and chain i + 1 belonging to title i + 1.
kit::TitleSet TwoTitles(uint32_t tag) {
    kit::TitleSet ts;
    // The sector ranges follow one another without a gap, up to 3, then 4 to 5 and 6 to 7. A cell
    // added here has to continue from the last sector.
    ts.title.cells = {
        {.vobId = 1, .cellId = 1, .lastSector = 3, .videoEnd = tag},
        {.vobId = 1, .cellId = 2, .firstSector = 4, .lastSector = 5},
        {.vobId = 2, .cellId = 1, .firstSector = 6, .lastSector = 7},
    };
    // Each programMap entry is the number of the cell where that program starts. The first chain's
    // map is two bytes long, and the patches to the cell playback table rely on that length.
    ts.pgcs = {{.titleNumber = 1,
                .programMap = {1, 2},
                .cells = {{Time(0, 0, 1, 0), 1, 1}, {Time(0, 0, 2, 0), 1, 2}}},
               {.titleNumber = 2, .programMap = {1}, .cells = {{Time(0, 0, 3, 0), 2, 1}}}};
    return ts;
}

kit::Disc TwoTitleSets() {
    kit::Disc disc;
    disc.titleSets = {TwoTitles(1000), TwoTitles(2000)};
    return disc;
}

// The ripper is given back through CRipper::Delete, the counterpart of CRipper::New, so unique_ptr
// must not fall back on a plain delete.
struct RipperDeleter {
    void operator()(CRipper* r) const { CRipper::Delete(r); }
};

class ViewTest : public ::testing::Test {
  protected:
    ITolvaneTables* view() { return ripper.get(); }
    // Checks one answer of GetTitleSearchTable and hands the table on. The outputs start as a
    // bogus pointer and 99, so a call that leaves either untouched fails, also when it returns an
    // error. The pointer must be null exactly when the count is 0. Callers index the result only
    // after a null check.
    const TT_SRP* Titles(HRESULT want, ULONG wantCount) {
        const TT_SRP* titles = reinterpret_cast<const TT_SRP*>(1);
        ULONG count = 99;
        EXPECT_EQ(view()->GetTitleSearchTable(&titles, &count), want);
        EXPECT_EQ(count, wantCount);
        EXPECT_EQ(titles == nullptr, wantCount == 0);
        return titles;
    }
    // Does the same for the chains of one title set, counted from 1. A table that could not be
    // read must come back as null and 0 beside its error status, not as the previous answer.
    const PGCI* Chains(ULONG titleSet, HRESULT want, ULONG wantCount) {
        const PGCI* pgcs = reinterpret_cast<const PGCI*>(1);
        ULONG count = 99;
        EXPECT_EQ(view()->GetProgramChains(titleSet, &pgcs, &count), want)
            << "title set " << titleSet;
        EXPECT_EQ(count, wantCount) << "title set " << titleSet;
        EXPECT_EQ(pgcs == nullptr, wantCount == 0);
        return pgcs;
    }

    // Members are destroyed in reverse order, so the ripper goes before the directory that holds
    // the disc it opened.
    kit::TempDir dir;
    std::unique_ptr<CRipper, RipperDeleter> ripper{CRipper::New(nullptr)};
};

// Patches single fields of a written disc at their byte offsets and compares what the view
// reports. All patches must come before Open. Neighbouring fields get different values, so a field
// read from the wrong offset, or with its bytes swapped, shows up.
TEST_F(ViewTest, FieldsAreDecodedFromWhereTheFormatPutsThem) {
    kit::Disc disc = TwoTitleSets();
    // The first entry points to title set 2 and the second to set 1, so the disc-wide title number
    // cannot be mistaken for the set number. In 0x0102 the two bytes differ, and a swapped read
    // would give 0x0201.
    disc.titles = std::vector<kit::TitleEntry>{
        {.titleSet = 2, .titleSetTitle = 1, .chapters = 0x0102, .angles = 9, .playbackType = 0x7E},
        {.titleSet = 1, .titleSetTitle = 2}};
    kit::WrittenDisc w = kit::WriteDisc(dir, disc);
    // The table starts with an 8-byte header, so + 8 is the first entry. Within the entry the
    // parental field is at 4 and the start sector at 8.
    kit::PatchU16(w.vmgPath(), w.vmg.titleSearch + 8 + 4, 0xA5C3);       // parental id
    kit::PatchU32(w.vmgPath(), w.vmg.titleSearch + 8 + 8, 0x00012345u);  // VTS_SA
    const std::string vts = w.vtsPath(1);
    const uint32_t pgc = w.vts[1].pgcs[0];
    // The time is in BCD, one byte each for hours, minutes and seconds. In the last byte, 0xE4,
    // the top two bits (11) give the rate of 30 fps and the low six (0x24) read as 24 frames.
    kit::PatchU32(vts, pgc + 0x04, 0x010203E4u);  // PGC_PB_TM: 1:02:03, 30 fps, 24 frames
    kit::PatchU32(vts, pgc + 0x08, 0x00FF00AAu);  // PGC_UOP_CTL
    // Each audio control takes two bytes from 0x0C on, so stream 7 is at 0x0C + 14 = 0x1A. The top
    // bit says whether it is on, the low three bits of that byte give the stream number: 0x87 is
    // on, stream 7.
    kit::PatchU16(vts, pgc + 0x0C, 0x8000);       // audio 0: on, stream 0
    kit::PatchU16(vts, pgc + 0x0E, 0x0500);       // audio 1: off, stream 5
    kit::PatchU16(vts, pgc + 0x1A, 0x8700);       // audio 7: on, stream 7
    // Subpicture controls take four bytes each from 0x1C on, which puts number 31 at 0x1C + 124 =
    // 0x98. The top bit is the on flag and the low five bits of each byte are a stream number, so
    // 0x9F is on with stream 31.
    kit::PatchU32(vts, pgc + 0x1C, 0x81020304u);  // subpicture 0: on, 1 / 2 / 3 / 4
    kit::PatchU32(vts, pgc + 0x98, 0x9F1F1E1Du);  // subpicture 31: on, 31 / 31 / 30 / 29
    // The previous chain's number at 0x9E lies between these two patches and is left alone; it
    // must still read as 0.
    kit::PatchU16(vts, pgc + 0x9C, 2);
    kit::PatchU16(vts, pgc + 0xA0, 0x1234);
    kit::PatchBytes(vts, pgc + 0xA2, {0x81, 0xFF});  // PG_PB_MODE, PGC_STILL_TM
    // The palette has 16 entries of four bytes. Patching the first and the last, at + 60, checks
    // both ends of the array.
    kit::PatchU32(vts, pgc + 0xA4, 0x00108080u);
    kit::PatchU32(vts, pgc + 0xA4 + 60, 0x00EB8080u);
    // The fixed part of a chain is 0xEC bytes long. Changing the first chain's programMap in
    // TwoTitles can move this table, and then the patches below would hit other bytes.
    const uint32_t cell = pgc + 0xEC + 2;  // the cell playback table, after the 2-byte map
    // Cell entries are 24 bytes long, so + 24 is the second cell. Its playback time at + 4 is not
    // patched and keeps the 2 seconds from TwoTitles.
    kit::PatchBytes(vts, cell + 24, {0x5D, 0x5F, 0x0A, 0x03});  // C_CAT and still, command
    kit::PatchU32(vts, cell + 24 + 8, 11);
    kit::PatchU32(vts, cell + 24 + 12, 12);
    kit::PatchU32(vts, cell + 24 + 16, 13);
    kit::PatchU32(vts, cell + 24 + 20, 14);

    ASSERT_EQ(ripper->Open(w.vmgPath().c_str()), S_OK);
    const TT_SRP* t = Titles(S_OK, 2);
    ASSERT_NE(t, nullptr);
    // The number is not stored in the entry; it is the entry's place in the table, counted from 1.
    EXPECT_EQ(t[0].titleNumber, 1);
    EXPECT_EQ(t[0].playbackType, 0x7E);
    EXPECT_EQ(t[0].angleCount, 9);
    EXPECT_EQ(t[0].chapterCount, 0x0102);
    EXPECT_EQ(t[0].parentalIdField, 0xA5C3);
    EXPECT_EQ(t[0].titleSet, 2);
    EXPECT_EQ(t[0].titleSetTitle, 1);
    EXPECT_EQ(t[0].titleSetSector, 0x12345u);
    EXPECT_EQ(t[1].titleNumber, 2);
    EXPECT_EQ(t[1].titleSetTitle, 2);

    const PGCI* p = Chains(1, S_OK, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0].status, S_OK);
    EXPECT_EQ(p[0].pgcNumber, 1);
    // This value comes from the writer, not from a patch. Its top byte 0x81 holds the entry flag
    // in the high bit and title number 1 in the low seven, which the next two checks read
    // separately.
    EXPECT_EQ(p[0].category, 0x81000000u);
    EXPECT_EQ(p[0].entry, 1);
    EXPECT_EQ(p[0].titleNumber, 1);
    EXPECT_EQ(p[0].programCount, 2);
    EXPECT_EQ(p[0].playbackTimeCode, 0x010203E4u);
    // In 90 kHz ticks a frame at 30 fps lasts 3000: 3723 seconds * 30 + 24 = 111714 frames, or
    // 335142000 ticks.
    EXPECT_EQ(p[0].playbackTime, ((3600 + 2 * 60 + 3) * 30 + 24) * 3000);
    EXPECT_EQ(p[0].prohibitedOperations, 0x00FF00AAu);
    EXPECT_EQ(p[0].audio[0].available, 1);
    EXPECT_EQ(p[0].audio[0].streamNumber, 0);
    EXPECT_EQ(p[0].audio[1].available, 0);
    EXPECT_EQ(p[0].audio[1].streamNumber, 5);
    EXPECT_EQ(p[0].audio[7].available, 1);
    EXPECT_EQ(p[0].audio[7].streamNumber, 7);
    const PGC_SPST_CTL& s0 = p[0].subpicture[0];
    EXPECT_EQ(s0.available, 1);
    EXPECT_EQ(s0.streamNumber4x3, 1);
    EXPECT_EQ(s0.streamNumberWide, 2);
    EXPECT_EQ(s0.streamNumberLetterbox, 3);
    EXPECT_EQ(s0.streamNumberPanScan, 4);
    const PGC_SPST_CTL& s31 = p[0].subpicture[31];
    EXPECT_EQ(s31.available, 1);
    EXPECT_EQ(s31.streamNumber4x3, 31);
    EXPECT_EQ(s31.streamNumberPanScan, 29);
    // Subpicture 1 was not patched and must stay off beside its patched neighbour.
    EXPECT_EQ(p[0].subpicture[1].available, 0);
    EXPECT_EQ(p[0].nextPgc, 2);
    EXPECT_EQ(p[0].previousPgc, 0);
    EXPECT_EQ(p[0].goUpPgc, 0x1234);
    EXPECT_EQ(p[0].playbackMode, 0x81);
    EXPECT_EQ(p[0].stillTime, 0xFF);
    EXPECT_EQ(p[0].palette[0], 0x00108080u);
    EXPECT_EQ(p[0].palette[15], 0x00EB8080u);
    ASSERT_EQ(p[0].cellCount, 2u);
    const C_PBI& c = p[0].cells[1];
    EXPECT_EQ(c.vobId, 1);
    EXPECT_EQ(c.cellId, 2);
    // The first category byte 0x5D is 01 01 1 1 0 1 in bits: block mode 1, block type 1, seamless,
    // interleaved, no STC discontinuity, seamless angle change. The second, 0x5F, is 0 1 0 11111:
    // an unused bit, still mode on, access not restricted, cell type 0x1F.
    EXPECT_EQ(c.blockMode, 1);
    EXPECT_EQ(c.blockType, 1);
    EXPECT_EQ(c.seamlessPlayback, 1);
    EXPECT_EQ(c.interleaved, 1);
    EXPECT_EQ(c.stcDiscontinuity, 0);
    EXPECT_EQ(c.seamlessAngleChange, 1);
    EXPECT_EQ(c.vobuStillMode, 1);
    EXPECT_EQ(c.accessRestricted, 0);
    EXPECT_EQ(c.cellType, 0x1F);
    EXPECT_EQ(c.stillTime, 0x0A);
    EXPECT_EQ(c.commandNumber, 3);
    EXPECT_EQ(c.playbackTime, 2 * 90000);
    EXPECT_EQ(c.firstVobuStartSector, 11u);
    EXPECT_EQ(c.firstIlvuEndSector, 12u);
    EXPECT_EQ(c.lastVobuStartSector, 13u);
    EXPECT_EQ(c.lastVobuEndSector, 14u);
    // The first cell was not patched, so a value here would mean the entries are read at the wrong
    // stride.
    EXPECT_EQ(p[0].cells[0].blockMode, 0);
    EXPECT_EQ(p[1].pgcNumber, 2);
    EXPECT_EQ(p[1].cellCount, 1u);
    EXPECT_EQ(p[1].cells[0].vobId, 2);

    Chains(2, S_OK, 2);
    Chains(3, S_FALSE, 0);  // the disc has no title set 3
    const PGCI* none = nullptr;
    ULONG count = 0;
    // Title set numbers run from 1 to 99. Outside that range the call is refused as invalid, while
    // 3 above is a valid number that merely has no table.
    EXPECT_EQ(view()->GetProgramChains(0, &none, &count), RIPPER_E_INVALID);
    EXPECT_EQ(view()->GetProgramChains(100, &none, &count), RIPPER_E_INVALID);
    EXPECT_EQ(view()->GetProgramChains(1, nullptr, &count), RIPPER_E_INVALID);
    EXPECT_EQ(view()->GetTitleSearchTable(nullptr, &count), RIPPER_E_INVALID);
    // The S_FALSE answer still has to set the label, as EXPECT_STREQ fails on the null it starts
    // with.
    LPCSTR label = nullptr;
    EXPECT_EQ(view()->GetVolumeLabel(&label), S_FALSE) << "a folder of the file system has none";
    EXPECT_STREQ(label, "");
    EXPECT_EQ(view()->GetVolumeLabel(nullptr), RIPPER_E_INVALID);
}

// A title set opened alone has no TT_SRPT; nothing opened has no view at all.
TEST_F(ViewTest, WhatWasNotReadIsNotThere) {
    // Before the first Open the calls answer S_FALSE with an empty result, not an error.
    Titles(S_FALSE, 0);
    Chains(1, S_FALSE, 0);
    kit::WrittenDisc w = kit::WriteDisc(dir, TwoTitleSets());
    ASSERT_EQ(ripper->Open(w.vtsPath(2).c_str()), S_OK);
    Titles(S_FALSE, 0);
    // The set opened alone keeps its own number: its chains are found under 2, and nothing is
    // listed under 1.
    Chains(1, S_FALSE, 0);
    Chains(2, S_OK, 2);
    // A failed open leaves nothing of the disc before.
    ASSERT_EQ(ripper->Open(w.vmgPath().c_str()), S_OK);
    // The disc names no title table of its own here, and the written one lists both titles of both
    // sets.
    Titles(S_OK, 4);
    kit::RemoveFile(w.vtsPath(2));
    EXPECT_NE(ripper->Open(w.vmgPath().c_str()), S_OK);
    Titles(S_FALSE, 0);
    Chains(1, S_FALSE, 0);
}

// Every row writes a fresh disc, damages one place and opens it with the same ripper, so a row
// also shows that nothing of the row before is left over.
TEST_F(ViewTest, DamagedTablesGiveTheirStatusAndChangeNothingElse) {
    struct Row {
        const char* name;
        // Runs between writing and opening the disc. It gets the written positions, so rows need
        // not repeat absolute offsets.
        std::function<void(const kit::WrittenDisc&)> damage;
        HRESULT titles;
        ULONG titleCount;
        HRESULT chains1;                  // title set 1's table
        std::vector<HRESULT> chainStatus;  // and each of its chains, when it was read
        bool titleSet1Reads;              // for the tables of the first interface
    };
    // The row lambdas capture this by reference, which holds because they are run only inside this
    // function.
    const auto vmg = [](const kit::WrittenDisc& w) { return w.vmgPath(); };
    const Row rows[] = {
        {"intact", [](const kit::WrittenDisc&) {}, S_OK, 4, S_OK, {S_OK, S_OK}, true},
        {"no TT_SRPT pointer",
         [&](const kit::WrittenDisc& w) { kit::PatchU32(vmg(w), kit::kTitleSearchSector, 0); },
         RIPPER_E_BAD_FORMAT, 0, S_OK, {S_OK, S_OK}, true},
        {"TT_SRPT past the file's end",
         [&](const kit::WrittenDisc& w) { kit::PatchU32(vmg(w), kit::kTitleSearchSector, 900); },
         RIPPER_E_FILE_READ, 0, S_OK, {S_OK, S_OK}, true},
        {"more titles than the table holds",
         [&](const kit::WrittenDisc& w) { kit::PatchU16(vmg(w), w.vmg.titleSearch, 5); },
         RIPPER_E_BAD_FORMAT, 0, S_OK, {S_OK, S_OK}, true},
        {"end address below the header",
         [&](const kit::WrittenDisc& w) { kit::SetEndAddress(vmg(w), w.vmg.titleSearch, 3); },
         RIPPER_E_BAD_FORMAT, 0, S_OK, {S_OK, S_OK}, true},
        {"end address past the file's end",
         [&](const kit::WrittenDisc& w) {
             kit::SetEndAddress(vmg(w), w.vmg.titleSearch, 0x7FFFFFF0u);
         },
         RIPPER_E_FILE_READ, 0, S_OK, {S_OK, S_OK}, true},
        {"a title count of 0",
         [&](const kit::WrittenDisc& w) { kit::PatchU16(vmg(w), w.vmg.titleSearch, 0); }, S_OK,
         0, S_OK, {S_OK, S_OK}, true},
        {"second chain outside VTS_PGCIT",
         [](const kit::WrittenDisc& w) {
             // From the table's start this skips its 8-byte header, the first 8-byte search
             // pointer and the second one's 4-byte category, and lands on the second chain's
             // offset. The search pointer itself stays readable.
             kit::PatchU32(w.vtsPath(1), w.vts[1].pgcit + 8 + 8 + 4, 0x10000);
         },
         S_OK, 4, S_OK, {S_OK, RIPPER_E_BAD_FORMAT}, false},
        {"first chain's cell tables outside VTS_PGCIT",
         [](const kit::WrittenDisc& w) { kit::PatchU16(w.vtsPath(1), w.vts[1].pgcs[0] + 0xE8, 0xFFF0); },
         S_OK, 4, S_OK, {RIPPER_E_BAD_FORMAT, S_OK}, false},
        {"more chains than VTS_PGCIT holds",
         [](const kit::WrittenDisc& w) { kit::PatchU16(w.vtsPath(1), w.vts[1].pgcit, 900); }, S_OK,
         4, RIPPER_E_BAD_FORMAT, {}, false},
        {"title set 1 missing",
         [](const kit::WrittenDisc& w) { kit::RemoveFile(w.vtsPath(1)); }, S_OK, 4,
         RIPPER_E_FILE_OPEN, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        kit::TempDir here;
        kit::WrittenDisc w = kit::WriteDisc(here, TwoTitleSets());
        row.damage(w);
        ASSERT_EQ(ripper->Open(w.vmgPath().c_str()), S_OK) << "the disc opens as before";
        Titles(row.titles, row.titleCount);
        // The expected count is the number of listed statuses. An empty list therefore means the
        // whole table was refused and p is null, which the loop condition relies on.
        const PGCI* p = Chains(1, row.chains1, ULONG(row.chainStatus.size()));
        for (size_t i = 0; p != nullptr && i < row.chainStatus.size(); ++i) {
            EXPECT_EQ(p[i].status, row.chainStatus[i]) << "chain " << i + 1;
            // A failed chain still keeps its place in the array, with nothing from its own body,
            // so the chains after it keep their numbers.
            if (FAILED(p[i].status)) {
                EXPECT_EQ(p[i].cellCount, 0u);
                EXPECT_EQ(p[i].cells, nullptr);
                EXPECT_EQ(p[i].programCount, 0);
                EXPECT_EQ(p[i].titleNumber, LONG(i + 1)) << "the search pointer is still read";
            }
        }
        // No row touches title set 2, so it must read in full whatever happened to the rest.
        Chains(2, S_OK, 2);
        // The tables of the first interface are those the damage leaves them.
        const PgcTable* table = nullptr;
        ASSERT_EQ(ripper->GetPgcTable(2, &table), S_OK);
        EXPECT_EQ(table->pgcCount, 2u);
        ASSERT_EQ(ripper->GetPgcTable(1, &table), S_OK);
        // GetPgcTable answers S_OK for set 1 in every row; the count is checked only where the
        // damage leaves that table whole.
        if (row.titleSet1Reads) {
            EXPECT_EQ(table->pgcCount, 2u);
        }
    }
}

}  // namespace
