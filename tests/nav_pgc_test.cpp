// The program chain reader on discs written by the test kit, the BCD and
// tick arithmetic, the cell lookup and the VIDEO_RM rule.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "io/dvd_io.h"
#include "kit/disc_tables.h"
#include "kit/disc_writer.h"
#include "kit/io_recorder.h"
#include "kit/temp_dir.h"
#include "nav/ifo_reader.h"
#include "nav/navigation.h"
#include "nav/pgc_reader.h"
#include "platform/alloc.h"
#include "stream/streamer.h"

namespace {

using kit::PgcCell;
using kit::Time;

// Both hex digits must be decimal for both to count. 0x59 gives 59, but reading stops at the first
// letter: 0x1A gives 1 rather than 10 or 20, and 0xA1 gives 0 because nothing precedes the letter.
// Damaged BCD therefore yields a smaller number and no error.
TEST(BcdToNumber, DigitsBeforeTheFirstLetter) {
    const std::pair<BYTE, LONG> cases[] = {{0x59, 59}, {0x07, 7}, {0x1A, 1},  {0xA1, 0},
                                           {0x3F, 3},  {0x00, 0}, {0x99, 99}, {0x0A, 0},
                                           {0x10, 10}, {0xFF, 0}};
    for (auto [byte, want] : cases)
        EXPECT_EQ(nav::BcdToNumber(byte), want) << "byte 0x" << std::hex << int(byte);
}

// The four bytes are hours, minutes, seconds and frames in BCD, and the result is in 90 kHz ticks.
// Bits 7-6 of the frame byte select the rate and only the low six bits hold frames: 0xC5 is rate
// 11 with 5 frames, so 5 * 90000 / 30 = 15000.
TEST(PlaybackTicks, FramesAtTheirRateThroughSixtyFourBits) {
    struct Case {
        BYTE time[4];
        DWORD want;
    };
    // Ten hours at 25 fps are 900000 frames. Times 90000 that is 81000000000, far past 32 bits,
    // while the quotient 3240000000 still fits an unsigned DWORD but not a signed LONG.
    const Case cases[] = {
        {{0x00, 0x00, 0x01, 0x40}, 90000},        // 1 s at 25 fps
        {{0x00, 0x00, 0x00, 0xC5}, 15000},        // 5 frames at 30 fps
        {{0x01, 0x00, 0x00, 0x40}, 324000000},    // 1 h
        {{0x00, 0x00, 0x00, 0x99}, 68400},        // bits 7-6 10: 25 fps; 0x19 is 19 frames
        {{0x10, 0x00, 0x00, 0x40}, 3240000000u},  // 900000 frames: the product needs 64 bits
        {{0x00, 0x00, 0x00, 0x00}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nav::PlaybackTicks(c.time), c.want)
            << std::hex << int(c.time[0]) << " " << int(c.time[1]) << " " << int(c.time[2]) << " "
            << int(c.time[3]);
}

TEST(FindTitleCell, FirstMatchAcrossVobsWithTheSameId) {
    // The tables are filled by hand, so the lookup is tested without any file or reader.
    auto tables = kit::NewTables();
    // Two VOB records share title set 1 and id 5, with cell 1 under the first and cells 2 and 3
    // under the second. A search that gave up after the first record with a matching id would not
    // find 5/3.
    CellInfo first[1] = {{1, 5, 1, 0, 0, 2048, 0}};
    CellInfo second[2] = {{1, 5, 2, 0, 4096, 6144, 0}, {1, 5, 3, 0, 6144, 8192, 0}};
    VobInfo vobs[2] = {{1, 5, 0, 1, first}, {1, 5, 0, 2, second}};
    tables->titleDomains[1].vobCount = 2;
    tables->titleDomains[1].vobs = vobs;

    const CellInfo* found = nullptr;
    EXPECT_EQ(nav::FindTitleCell(*tables, 1, 5, 3, &found), S_OK);
    EXPECT_EQ(found, &second[1]) << "a later VOB with the same id is searched too";
    EXPECT_EQ(nav::FindTitleCell(*tables, 1, 5, 1, &found), S_OK);
    EXPECT_EQ(found, &first[0]);
    // In order: an unknown cell, an unknown VOB, a title set whose domain is empty, and two
    // numbers outside the table's slots. The last two must be refused before they are used as an
    // index.
    const struct {
        LONG titleSet, vobId, cellId;
    } misses[] = {{1, 5, 4}, {1, 6, 1}, {2, 5, 1}, {100, 5, 1}, {-1, 5, 1}};
    for (auto m : misses)
        EXPECT_EQ(nav::FindTitleCell(*tables, m.titleSet, m.vobId, m.cellId, &found),
                  RIPPER_E_INVALID)
            << m.titleSet << "/" << m.vobId << "/" << m.cellId;
    // Cell 1/5/1 exists, as found above, so only the missing output pointer can cause this
    // refusal.
    EXPECT_EQ(nav::FindTitleCell(*tables, 1, 5, 1, nullptr), RIPPER_E_INVALID);
    tables->titleDomains[1] = DomainInfo{};  // the arrays are the test's own
}

// A title set whose title domain holds VOB 1 with cells 1 to 5 (10 sectors
// each) and VOB 2 with one cell, and three chains:
//   0: title 1, map 01 03 04 over VOB 1's five cells;
//   1: title 2, one program of two cells, the second not in the domain;
//   2: title 3, no programs.
kit::Disc PgcDisc() {
    kit::Disc disc;
    disc.titleSets.resize(1);
    kit::TitleSet& ts = disc.titleSets[0];
    for (uint8_t c = 1; c <= 5; ++c) {
        // Cell c covers ten whole sectors with an inclusive end: cell 3 is sectors 20 to 29, or
        // 20480 bytes. The byte totals expected in the tests rest on this layout.
        const uint32_t first = 10u * (c - 1);
        ts.title.cells.push_back(
            {.vobId = 1, .cellId = c, .firstSector = first, .lastSector = first + 9});
    }
    ts.title.cells.push_back({.vobId = 2, .cellId = 1, .firstSector = 50, .lastSector = 51});
    // Each map entry is the number, counted from 1, of a program's first cell. Map 1, 3, 4 over
    // five cells gives programs of cells 1-2, 3 and 4-5. The second cell of chain 1 names VOB 3,
    // which the title domain lacks, to exercise a failed lookup.
    ts.pgcs = {
        {.titleNumber = 1,
         .programMap = {1, 3, 4},
         .cells = {{Time(0, 0, 1, 0), 1, 1},
                   {Time(0, 0, 0, 5, true), 1, 2},
                   {Time(1, 0, 0, 0), 1, 3},
                   {Time(0, 0, 1, 0), 1, 4},
                   {Time(0, 0, 1, 0), 1, 5}}},
        {.titleNumber = 2,
         .entry = false,
         .programMap = {1},
         .cells = {{Time(0, 0, 2, 0), 2, 1}, {Time(0, 0, 0, 10), 3, 1}}},
        {.titleNumber = 3, .programMap = {}, .cells = {}},
    };
    return disc;
}

// Works on title set 1 with the two readers called directly instead of through nav::Open. Each
// test gets its own folder, tables and I/O object, and the teardown frees whatever arrays a test
// leaves in the tables, also when an ASSERT ends it early.
class PgcTest : public ::testing::Test {
  protected:
    // Reads the title set's information file, then its chains.
    HRESULT Read(const kit::WrittenDisc& w, bool corruptBetween = false,
                 const std::function<void(const kit::WrittenDisc&)>& corrupt = {}) {
        // The order matters: the chain reader looks up its cells in the title domain that this
        // call fills. Without it the cell records would stay zero and the byte totals would be 0.
        HRESULT status = nav::ReadTitleSet(*tables, io, 1, w.vtsPath(1).c_str());
        EXPECT_EQ(status, S_OK) << "title set read";
        if (corruptBetween) corrupt(w);
        return nav::ReadProgramChains(*tables, io, 1, w.vtsPath(1).c_str());
    }
    void TearDown() override { nav::ResetTables(*tables); }

    kit::TempDir dir;
    std::unique_ptr<NavigationTables> tables = kit::NewTables();
    CDvdIO io;
};

TEST_F(PgcTest, ChainsProgramsTimesAndCells) {
    kit::WrittenDisc w = kit::WriteDisc(dir, PgcDisc());
    ASSERT_EQ(Read(w), S_OK);
    const PgcTable& table = tables->pgcTables[1];
    EXPECT_EQ(table.titleSet, 1);
    ASSERT_EQ(table.pgcCount, 3u);

    const PgcInfo& pgc = table.pgcs[0];
    EXPECT_EQ(pgc.titleSet, 1);
    EXPECT_EQ(pgc.titleNumber, 1) << "entry flag masked off";
    ASSERT_EQ(pgc.programCount, 3u);
    struct Want {
        ULONG cells;
        LONG start, duration;
        ULONGLONG bytes;
        LONG firstCellId;
    };
    // Program 1 lasts 90000 ticks plus 5 frames at 30 fps, 15000, and holds 20 sectors of 2048
    // bytes. A start time is the sum of the durations before it, so program 3 starts at 105000 +
    // 324000000 = 324105000.
    const Want want[] = {{2, 0, 105000, 40960, 1},
                         {1, 105000, 324000000, 20480, 3},
                         {2, 324105000, 180000, 40960, 4}};
    for (ULONG j = 0; j < 3; ++j) {
        const ProgramInfo& p = pgc.programs[j];
        EXPECT_EQ(p.titleSet, 1);
        EXPECT_EQ(p.titleNumber, 1);
        EXPECT_EQ(p.programNumber, LONG(j + 1));
        EXPECT_EQ(p.cellCount, want[j].cells) << "program " << j;
        EXPECT_EQ(p.startTime, want[j].start) << "program " << j;
        EXPECT_EQ(p.duration, want[j].duration) << "program " << j;
        EXPECT_EQ(p.totalBytes, want[j].bytes) << "program " << j;
        ASSERT_NE(p.cells, nullptr);
        EXPECT_EQ(p.cells[0].cellId, want[j].firstCellId) << "program " << j;
        EXPECT_EQ(p.cells[0].vobId, 1);
        // Copies, not pointers into the title domain.
        for (ULONG c = 0; c < p.cellCount; ++c) {
            const VobInfo& vob = tables->titleDomains[1].vobs[0];
            // The program's cells must lie wholly outside the VOB's own array. Shared storage
            // would tie the lifetime of the programs to the title domain and have two owners for
            // one array.
            EXPECT_TRUE(p.cells + c < vob.cells || p.cells + c >= vob.cells + vob.cellCount);
        }
    }

    const PgcInfo& second = table.pgcs[1];
    EXPECT_EQ(second.titleNumber, 2);
    ASSERT_EQ(second.programCount, 1u);
    const ProgramInfo& p = second.programs[0];
    ASSERT_EQ(p.cellCount, 2u);
    EXPECT_EQ(p.cells[0].vobId, 2);
    // The last sector, 51, is inclusive and the end offset exclusive, hence 52 sectors.
    EXPECT_EQ(p.cells[0].endOffset, 52u * 2048);
    // The record keeps its place in the array, so cell indexes still agree with the chain's
    // playback table even where a lookup failed.
    CellInfo zero{};
    EXPECT_EQ(memcmp(&p.cells[1], &zero, sizeof zero), 0) << "a cell not found stays zero";
    // Times come from the chain itself, 2 s and 10 frames at 25 fps, whereas bytes need the cell
    // found in the title domain.
    EXPECT_EQ(p.duration, 180000 + 36000) << "its time still counts";
    EXPECT_EQ(p.totalBytes, 2u * 2048) << "its bytes do not";

    EXPECT_EQ(table.pgcs[2].titleNumber, 3);
    EXPECT_EQ(table.pgcs[2].programCount, 0u);
    // A chain without programs is valid: its count is 0, its array pointer is null and the read as
    // a whole succeeds.
    EXPECT_EQ(table.pgcs[2].programs, nullptr);
}

TEST_F(PgcTest, ProgramMapShapes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> map;
        int cells;
        std::vector<ULONG> cellsPerProgram;
    };
    // A program ends where the next one starts, and the last ends at the cell count. Map 1, 3, 3
    // over five cells gives 3 - 1 = 2, 3 - 3 = 0 and 5 - 3 + 1 = 3 cells. A negative cell count in
    // a row means a title set with no chains at all.
    const Case cases[] = {
        {"no search pointers", {}, -1, {}},
        {"one program over 255 cells", {1}, 255, {255}},
        {"a repeated entry gives a program without cells", {1, 3, 3}, 5, {2, 0, 3}},
        {"last program of one cell", {1, 5}, 5, {4, 1}},
    };
    for (const Case& c : cases) {
        kit::TempDir d;
        kit::Disc disc = PgcDisc();
        kit::TitleSet& ts = disc.titleSets[0];
        if (c.cells < 0) {
            ts.pgcs.clear();
        } else {
            ts.pgcs.resize(1);
            ts.pgcs[0].programMap = c.map;
            // Every entry plays the same cell, VOB 1 cell 1. This lets a chain reach 255 cells,
            // the most a one-byte count can state, without a title domain of that size.
            ts.pgcs[0].cells.assign(c.cells, PgcCell{Time(0, 0, 1, 0), 1, 1});
        }
        kit::WrittenDisc w = kit::WriteDisc(d, disc);
        ASSERT_EQ(nav::ReadTitleSet(*tables, io, 1, w.vtsPath(1).c_str()), S_OK) << c.name;
        ASSERT_EQ(nav::ReadProgramChains(*tables, io, 1, w.vtsPath(1).c_str()), S_OK) << c.name;
        const PgcTable& table = tables->pgcTables[1];
        if (c.cells < 0) {
            // An empty table is a success, and its title set number is still written, which sets
            // it apart from a table that was never read.
            EXPECT_EQ(table.pgcCount, 0u) << c.name;
            EXPECT_EQ(table.titleSet, 1) << c.name;
        } else {
            ASSERT_EQ(table.pgcCount, 1u) << c.name;
            const PgcInfo& pgc = table.pgcs[0];
            ASSERT_EQ(pgc.programCount, c.cellsPerProgram.size()) << c.name;
            for (ULONG j = 0; j < pgc.programCount; ++j) {
                EXPECT_EQ(pgc.programs[j].cellCount, c.cellsPerProgram[j]) << c.name << " " << j;
                // The pointer is null exactly when the count is 0, so a program without cells owns
                // no array.
                EXPECT_EQ(pgc.programs[j].cells == nullptr, c.cellsPerProgram[j] == 0)
                    << c.name << " " << j;
            }
        }
        // The cases share one set of tables, so each must release its arrays before the next disc
        // is read into them.
        nav::ResetTables(*tables);
    }
}

using Check = std::function<void(const NavigationTables&, const std::string&)>;

void TableNotWritten(const NavigationTables& t, const std::string& row) {
    // The whole record is compared, title set number included: failures up to and including the
    // table's header must come before the first write to it.
    PgcTable zero{};
    EXPECT_EQ(memcmp(&t.pgcTables[1], &zero, sizeof zero), 0) << row;
}

// The chain array is there, every record zero.
void ZeroChains(const NavigationTables& t, const std::string& row) {
    // The header was accepted, so the title set number and the array exist, but no search pointer
    // was used. The count itself is not checked because one row patches it to 400 while the others
    // keep three.
    const PgcTable& table = t.pgcTables[1];
    EXPECT_EQ(table.titleSet, 1) << row;
    ASSERT_NE(table.pgcs, nullptr) << row;
    for (ULONG i = 0; i < table.pgcCount; ++i) {
        EXPECT_EQ(table.pgcs[i].titleNumber, 0) << row << ", chain " << i;
        EXPECT_EQ(table.pgcs[i].programCount, 0u) << row << ", chain " << i;
    }
}

// The chain at `index` could not be read: it has no programs, the chains
// before it are complete.
Check ChainRefused(ULONG index) {
    // The index is captured by value, since the returned check runs long after this call has
    // ended.
    return [index](const NavigationTables& t, const std::string& row) {
        const PgcTable& table = t.pgcTables[1];
        ASSERT_EQ(table.pgcCount, 3u) << row;
        // Title numbers come from the search pointers, in a pass over all of them before the first
        // chain is read. Chain 2 therefore has its number even when chain 0 is refused.
        EXPECT_EQ(table.pgcs[2].titleNumber, 3) << row << ": title numbers set before chains";
        EXPECT_EQ(table.pgcs[index].programCount, 0u) << row;
        EXPECT_EQ(table.pgcs[index].programs, nullptr) << row;
        // Chain 0 has no predecessor to check. For a later index, chain 0 must keep its three
        // programs: a refused chain does not undo the ones already read.
        if (index > 0) {
            EXPECT_EQ(table.pgcs[0].programCount, 3u) << row;
        }
    };
}

// A row spoils the disc in one of two places: `describe` changes the description before the files
// are written, `corrupt` changes the written file after the title set has been read from it.
struct FailureRow {
    const char* name;
    std::function<void(kit::Disc&)> describe;
    std::function<void(const kit::WrittenDisc&)> corrupt;  // between the two reads
    HRESULT want;
    Check check;
};

TEST_F(PgcTest, FailureRows) {
    using W = const kit::WrittenDisc&;
    auto none = [](kit::Disc&) {};
    auto untouched = [](W) {};
    // Gives the position of chain i in the file, counted from the file's start. The rows add 0xE6,
    // 0xE8 and 0xEA to reach the chain header's 16-bit offsets of the program map, the playback
    // table and the position table.
    auto pgc = [](W w, int i) { return w.vts[1].pgcs.at(i); };
    // The patches follow the table's layout: an 8-byte header, then 8 bytes per search pointer
    // with the chain's start address in the last four, so chain 1's address is at 8 + 8 + 4.
    // Cutting at 8 + 24 + 100 keeps the three pointers and 100 bytes more. The end address is that
    // of the last byte, so anything below 7 would end inside the header itself.
    const FailureRow rows[] = {
        {"information file missing", none, [](W w) { kit::RemoveFile(w.vtsPath(1)); },
         RIPPER_E_FILE_OPEN, TableNotWritten},
        {"header cut short", none, [](W w) { kit::TruncateFile(w.vtsPath(1), 900); },
         RIPPER_E_FILE_READ, TableNotWritten},
        {"table past the end", none,
         [](W w) { kit::PatchU32(w.vtsPath(1), kit::kPgcitSector, 0x400); }, RIPPER_E_FILE_READ,
         TableNotWritten},
        {"table header truncated", none,
         [](W w) { kit::TruncateInside(w.vtsPath(1), w.vts[1].pgcit, 5); }, RIPPER_E_FILE_READ,
         TableNotWritten},
        {"table body truncated", none,
         [](W w) { kit::TruncateInside(w.vtsPath(1), w.vts[1].pgcit, 8 + 24 + 100); },
         RIPPER_E_FILE_READ, ZeroChains},
        {"end address below 7", none,
         [](W w) { kit::SetEndAddress(w.vtsPath(1), w.vts[1].pgcit, 6); }, RIPPER_E_BAD_FORMAT,
         ZeroChains},
        {"search pointers past the body", none,
         [](W w) { kit::PatchU16(w.vtsPath(1), w.vts[1].pgcit, 400); }, RIPPER_E_BAD_FORMAT,
         ZeroChains},
        {"chain past the body", none,
         [](W w) { kit::PatchU32(w.vtsPath(1), w.vts[1].pgcit + 8 + 4, 0x10000); },
         RIPPER_E_BAD_FORMAT, ChainRefused(0)},
        {"chain before the body", none,
         [](W w) { kit::PatchU32(w.vtsPath(1), w.vts[1].pgcit + 8 + 8 + 4, 4); },
         RIPPER_E_BAD_FORMAT, ChainRefused(1)},
        {"chain header runs past the body", none,
         [](W w) {
             // Start addresses count from the table's first byte, so the table's position is
             // subtracted. Chain 0 then starts inside the body, ten bytes into the last chain, but
             // its header ends beyond it: checking the start alone would not catch this.
             kit::PatchU32(w.vtsPath(1), w.vts[1].pgcit + 8 + 4,
                           w.vts[1].pgcs[2] - w.vts[1].pgcit + 10);
         },
         RIPPER_E_BAD_FORMAT, ChainRefused(0)},
        {"program map outside the body", none,
         [pgc](W w) { kit::PatchU16(w.vtsPath(1), pgc(w, 0) + 0xE6, 0xFFF0); }, RIPPER_E_BAD_FORMAT,
         ChainRefused(0)},
        {"cell playback table outside the body", none,
         [pgc](W w) { kit::PatchU16(w.vtsPath(1), pgc(w, 1) + 0xE8, 0xFFF0); }, RIPPER_E_BAD_FORMAT,
         ChainRefused(1)},
        {"cell position table outside the body", none,
         [pgc](W w) { kit::PatchU16(w.vtsPath(1), pgc(w, 1) + 0xEA, 0x8000); }, RIPPER_E_BAD_FORMAT,
         ChainRefused(1)},
        {"cell count beyond the chain's tables",
         [](kit::Disc& d) { d.titleSets[0].pgcs[1].cellCountByte = 250; }, untouched,
         RIPPER_E_BAD_FORMAT, ChainRefused(1)},
        {"program map starts at 0",
         [](kit::Disc& d) {
             // Cells are numbered from 1, so an entry of 0 would point one record before the first
             // cell.
             d.titleSets[0].pgcs[0].programMap = {0, 3, 4};
         },
         untouched, RIPPER_E_BAD_FORMAT, ChainRefused(0)},
        {"program map falls",
         [](kit::Disc& d) {
             // The second program would get 3 - 4 = -1 cells, a huge number if taken as unsigned.
             // Equal neighbours are allowed, as the 1, 3, 3 map above shows; only a fall is
             // refused.
             d.titleSets[0].pgcs[0].programMap = {1, 4, 3};
         },
         untouched, RIPPER_E_BAD_FORMAT, ChainRefused(0)},
        {"program map passes the cell count",
         [](kit::Disc& d) {
             // This chain has two cells, so a program starting at cell 3 has nothing to play.
             d.titleSets[0].pgcs[1].programMap = {1, 3};
         },
         untouched, RIPPER_E_BAD_FORMAT, ChainRefused(1)},
        {"programs but no cells", [](kit::Disc& d) { d.titleSets[0].pgcs[1].cellCountByte = 0; },
         untouched, RIPPER_E_BAD_FORMAT, ChainRefused(1)},
    };
    for (const FailureRow& row : rows) {
        kit::TempDir d;
        kit::Disc disc = PgcDisc();
        row.describe(disc);
        kit::WrittenDisc w = kit::WriteDisc(d, disc);
        // The title set is read while the file is still intact, so the failure that follows
        // belongs to the chain reader alone.
        ASSERT_EQ(nav::ReadTitleSet(*tables, io, 1, w.vtsPath(1).c_str()), S_OK) << row.name;
        row.corrupt(w);
        HRESULT status = nav::ReadProgramChains(*tables, io, 1, w.vtsPath(1).c_str());
        EXPECT_EQ(status, row.want) << row.name << std::hex << ": status 0x" << status;
        row.check(*tables, row.name);
        // Whatever stage failed, no count may be left without its array, or later loops over the
        // tables would follow a null pointer.
        EXPECT_EQ(kit::FindCountWithoutArray(*tables), "") << row.name;
        nav::ResetTables(*tables);
    }
}

TEST_F(PgcTest, NullPathOrSlotlessNumber) {
    EXPECT_EQ(nav::ReadProgramChains(*tables, io, 1, nullptr), E_INVALIDARG);
    // No disc is written in this test, so the slot number has to be refused before the file is
    // opened; otherwise the status would be that of a failed open.
    EXPECT_EQ(nav::ReadProgramChains(*tables, io, 0, "VTS_01_0.IFO"), E_INVALIDARG);
    EXPECT_EQ(kit::FindNonEmpty(*tables), "");
}

TEST_F(PgcTest, EveryAllocationFailureIsReportedAndLosesNothing) {
    kit::WrittenDisc w = kit::WriteDisc(dir, PgcDisc());
    ASSERT_EQ(nav::ReadTitleSet(*tables, io, 1, w.vtsPath(1).c_str()), S_OK);
    ASSERT_EQ(nav::ReadProgramChains(*tables, io, 1, w.vtsPath(1).c_str()), S_OK);
    // Puts the tables back to the state each pass of the loop starts from, title set read and no
    // chains, so that the allocations counted next match those that are made to fail.
    nav::FreePgcTable(tables->pgcTables[1], tables->pgcAllocated[1]);
    SetAllocFailure(0);
    ASSERT_EQ(nav::ReadProgramChains(*tables, io, 1, w.vtsPath(1).c_str()), S_OK);
    const unsigned long sites = ModuleAllocCount();
    // The records alone account for this: one table buffer, one chain array, two program arrays
    // and four cell arrays. The bound also keeps the loop from passing without having tested
    // anything.
    ASSERT_GE(sites, 8u);
    bool sawTableBuffer = false, sawRecords = false;
    // Pass n makes the nth allocation of the same read fail, so every allocation site gets its
    // turn.
    for (unsigned long n = 1; n <= sites; ++n) {
        nav::FreePgcTable(tables->pgcTables[1], tables->pgcAllocated[1]);
        // The free takes the allocated count as an argument, and it is cleared by hand here. A
        // read that fails early might not set it again, and the old count would then describe an
        // array that is gone.
        tables->pgcAllocated[1] = 0;
        SetAllocFailure(n);
        HRESULT status = nav::ReadProgramChains(*tables, io, 1, w.vtsPath(1).c_str());
        // The injected failure is switched off at once, so it cannot reach the checks or the next
        // pass's cleanup.
        SetAllocFailure(0);
        // The disc I/O layer's own allocations fail the open. Those of the second
        // view fail only that view, which says so.
        const bool viewReported =
            status == S_OK && tables->view.chains[1].status == RIPPER_E_OUT_OF_MEMORY;
        EXPECT_TRUE(viewReported || status == E_OUTOFMEMORY || status == RIPPER_E_OUT_OF_MEMORY ||
                    status == RIPPER_E_FILE_OPEN)
            << "allocation " << n << " of " << sites << std::hex << ": status 0x" << status;
        // The two codes tell the failures apart: E_OUTOFMEMORY for the table's buffer,
        // RIPPER_E_OUT_OF_MEMORY for the records. They are gathered over all passes because one
        // pass can show only one of them.
        sawTableBuffer |= status == E_OUTOFMEMORY;
        sawRecords |= status == RIPPER_E_OUT_OF_MEMORY;
        EXPECT_EQ(kit::FindCountWithoutArray(*tables), "") << "allocation " << n;
    }
    EXPECT_TRUE(sawTableBuffer && sawRecords) << "both kinds of allocation failure reported";
}

TEST_F(PgcTest, VideoRmRuleLowersTheCountAndResetStillFreesEveryChain) {
    struct Case {
        size_t pgcs;
        std::vector<std::string> files;
        ULONG want;
    };
    // With all three files present, nine chains become three, and three or fewer become none. With
    // the IFO or the DAT file missing, or no file at all, the count stays as the disc states it.
    const Case cases[] = {
        {9, kit::kAllVideoRmFiles, 3},
        {3, kit::kAllVideoRmFiles, 0},
        {2, kit::kAllVideoRmFiles, 0},
        {1, kit::kAllVideoRmFiles, 0},
        {0, kit::kAllVideoRmFiles, 0},
        {9, {"VIDEO_RM.DAT", "VIDEO_RM.BUP"}, 9},
        {9, {"VIDEO_RM.IFO", "VIDEO_RM.BUP"}, 9},
        {9, {}, 9},
    };
    for (const Case& c : cases) {
        kit::TempDir d;
        kit::Disc disc = PgcDisc();
        std::vector<kit::Pgc> pgcs;
        // Alternates chains 0 and 1 of the sample disc, which both have programs. The chain
        // without programs is left out, so each hidden chain owns arrays that the reset has to
        // free.
        for (size_t i = 0; i < c.pgcs; ++i) pgcs.push_back(disc.titleSets[0].pgcs[i % 2]);
        disc.titleSets[0].pgcs = pgcs;
        disc.videoRmFiles = c.files;
        kit::WrittenDisc w = kit::WriteDisc(d, disc);
        ASSERT_EQ(nav::ReadTitleSet(*tables, io, 1, w.vtsPath(1).c_str()), S_OK);
        // Attached only after the title set has been read, so the names recorded are those the
        // chain reader opens.
        kit::IoRecorder recorder;
        io.SetObserver(&recorder);
        ASSERT_EQ(nav::ReadProgramChains(*tables, io, 1, w.vtsPath(1).c_str()), S_OK);
        io.SetObserver(nullptr);
        EXPECT_EQ(tables->pgcTables[1].pgcCount, c.want)
            << c.pgcs << " chains, " << c.files.size() << " VIDEO_RM files";
        // Each of the three is asked for, whether or not an earlier one is missing.
        std::vector<std::string> probed;
        for (const std::string& name : recorder.OpenedNames())
            if (name.rfind("VIDEO_RM.", 0) == 0) probed.push_back(name);
        EXPECT_EQ(probed, kit::kAllVideoRmFiles) << c.files.size() << " VIDEO_RM files";
        // The visible count may drop to 0 while nine or three chains are still allocated, so
        // freeing has to go by this number and not by pgcCount.
        EXPECT_EQ(tables->pgcAllocated[1], c.pgcs) << "every allocated chain is remembered";
        // The hidden chains still hold arrays; the sanitizer build sees a leak if
        // the reset misses them.
        nav::ResetTables(*tables);
    }
}

// Counts the bytes a stream delivers.
HRESULT STDMETHODCALLTYPE CountBytes(void* context, const BYTE*, LONG length) {
    *static_cast<ULONGLONG*>(context) += static_cast<ULONGLONG>(length);
    return S_OK;
}

// The chain reader and the streamer each work out where a cell ends. The test compares the two
// with each other instead of with fixed numbers, above all for cells whose last sector gives no
// usable end.
TEST_F(PgcTest, TotalBytesAgreeWithWhatStreamingTheCellsDelivers) {
    kit::Disc disc = PgcDisc();
    kit::TitleSet& ts = disc.titleSets[0];
    ts.title.cells = {
        {.vobId = 1, .cellId = 1, .firstSector = 0, .lastSector = 9},
        {.vobId = 1, .cellId = 2, .firstSector = 10, .lastSector = 0xFFFFFFFF},  // no end
        {.vobId = 1, .cellId = 3, .firstSector = 0, .lastSector = 0},            // no end, at 0
        {.vobId = 1, .cellId = 4, .firstSector = 20, .lastSector = 0},           // no end
    };
    // Sets the size of the VOB apart from the cells, as three of them state no end it could be
    // derived from.
    ts.title.vobSectors = 40;
    // One cell per program, so a mismatch names the kind of cell that caused it.
    ts.pgcs = {{.programMap = {1, 2, 3, 4},
                .cells = {{Time(0, 0, 1, 0), 1, 1},
                          {Time(0, 0, 1, 0), 1, 2},
                          {Time(0, 0, 1, 0), 1, 3},
                          {Time(0, 0, 1, 0), 1, 4}}}};
    kit::WrittenDisc w = kit::WriteDisc(dir, disc);
    ASSERT_EQ(Read(w), S_OK);
    const PgcInfo& pgc = tables->pgcTables[1].pgcs[0];
    ASSERT_EQ(pgc.programCount, 4u);
    for (ULONG j = 0; j < pgc.programCount; ++j) {
        const ProgramInfo& p = pgc.programs[j];
        // Starts at 0 for each program, since the callback adds every delivered chunk to it
        // through the context pointer.
        ULONGLONG delivered = 0;
        for (ULONG c = 0; c < p.cellCount; ++c)
            EXPECT_EQ(
                StreamCell(io, tables->basePath, {CountBytes, nullptr, &delivered}, &p.cells[c]),
                S_OK);
        EXPECT_EQ(p.totalBytes, delivered) << "program " << j + 1;
    }
}

}  // namespace
