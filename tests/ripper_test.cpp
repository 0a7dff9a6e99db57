// Queries and rips of the ripper on discs of the test kit, through the loaded
// module: bounds, first-match lookups, statuses and where a rip stops.
#include <gtest/gtest.h>

#include "kit/disc_writer.h"
#include "kit/module_host.h"
#include "kit/rip_sink.h"
#include "kit/status_text.h"

namespace {

using kit::RipSink;
using kit::Status;

// The high bit makes this a failure status, and the value differs from the RIPPER_E_ codes
// expected here, so getting it back from a rip proves that the callback's own status was passed on
// unchanged.
constexpr HRESULT kCallbackFailure = static_cast<HRESULT>(0x80047777);
// The largest ULONG, which reads as -1 when taken as signed; a bounds check made in signed
// arithmetic would let it through.
constexpr ULONG kBadIndex = 0xFFFFFFFFu;

// Every rip of both interfaces with a plain callback where it takes one.
HRESULT RipWith(ITolvane2* ripper, ITolvane2Ex* ex, int which, bool withCallback, ULONG index,
                RipSink* sink) {
    // The interfaces take different callback types, so both are prepared and the switch uses one.
    // Without a callback both are null, while the sink is still passed as the context. Apart from
    // the index, the rips ask for number 1 throughout: VOB 1, cell 1, title 1, program 1.
    DataCallback plain = withCallback ? RipSink::Plain : nullptr;
    DataCallbackEx extended = withCallback ? RipSink::Extended : nullptr;
    switch (which) {
        case 0:
            return ripper->RipMenuVob(plain, sink, index, 1);
        case 1:
            return ripper->RipMenuCell(plain, sink, index, 1, 1);
        case 2:
            return ripper->RipTitleVob(plain, sink, index, 1);
        case 3:
            return ripper->RipTitleCell(plain, sink, index, 1, 1);
        case 4:
            return ripper->RipTitle(plain, sink, index, 1);
        case 5:
            return ripper->RipProgram(plain, sink, index, 1, 1);
        case 6:
            return ex->RipTitleEx(extended, sink, index, 1);
        // Stands for 7, and would also take any larger number, so loops over the rips must stop at
        // 8 to match the names below.
        default:
            return ex->RipProgramEx(extended, sink, index, 1, 1);
    }
}
// Indexed by the same number as the switch in RipWith, so a rip added or moved there must be added
// or moved here too, or failures are reported under the wrong name.
const char* const kRipNames[] = {"RipMenuVob", "RipMenuCell", "RipTitleVob", "RipTitleCell",
                                 "RipTitle",   "RipProgram",  "RipTitleEx",  "RipProgramEx"};

// Gives each test a ripper of its own that has opened nothing yet, with both of its interfaces at
// hand. Tests that need a disc open one themselves or use the derived fixture below.
class RipperTest : public ::testing::Test {
  protected:
    // A fatal failure here skips the test body but not TearDown, which is why TearDown has to
    // allow for an extended interface that was never obtained.
    void SetUp() override {
        ripper_ = kit::RipperRef::Create();
        ASSERT_TRUE(ripper_);
        ex_ = ripper_.QueryEx();
        ASSERT_NE(ex_, nullptr);
    }
    // QueryEx hands over a reference that the test must give back. TearDown runs before the
    // members are destroyed, so this reference goes before the one ripper_ holds.
    void TearDown() override {
        if (ex_ != nullptr) ex_->Release();
    }

    kit::RipperRef ripper_;
    ITolvane2Ex* ex_ = nullptr;
};

// A fresh ripper: zero tables, every lookup and rip refused.
TEST_F(RipperTest, BeforeAnyOpenTablesAreEmptyAndEveryLookupFails) {
    // Starts at a value the call should not produce, so that the 0 expected below must have been
    // written by it.
    LONG titleSets = -1;
    EXPECT_EQ(Status(ripper_->GetTitleSetCount(&titleSets)), Status(S_OK));
    EXPECT_EQ(titleSets, 0);
    // 0 to 99 is the whole range of domain indexes; the next test shows 100 being refused.
    for (ULONG n = 0; n < 100; ++n) {
        SCOPED_TRACE("index " + std::to_string(n));
        // S_OK is the answer for "no menu VOBs"; a domain that has them answers S_FALSE, as the
        // disc test below shows for title set 1.
        EXPECT_EQ(Status(ripper_->HasMenuVobs(n)), Status(S_OK));
        const DomainInfo* domain = nullptr;
        for (bool menu : {true, false}) {
            ASSERT_EQ(Status(menu ? ripper_->GetMenuDomain(n, &domain)
                                  : ripper_->GetTitleDomain(n, &domain)),
                      Status(S_OK));
            // Comparing the whole structure with a zeroed one also covers fields added to it
            // later.
            const DomainInfo zero{};
            EXPECT_EQ(memcmp(domain, &zero, sizeof zero), 0) << (menu ? "menu" : "title");
            // A non-null pointer that is never followed, and a count of 7: the query must
            // overwrite both with null and 0, not just leave them alone.
            const VobInfo* vobs = reinterpret_cast<const VobInfo*>(1);
            ULONG count = 7;
            EXPECT_EQ(Status(menu ? ripper_->GetMenuVobs(n, &vobs, &count)
                                  : ripper_->GetTitleVobs(n, &vobs, &count)),
                      Status(S_OK));
            EXPECT_EQ(vobs, nullptr);
            EXPECT_EQ(count, 0u);
            const CellInfo* cells = nullptr;
            // Unlike the list queries above, this one names a VOB. With no VOB 1 to find, it fails
            // instead of returning an empty list.
            EXPECT_EQ(Status(menu ? ripper_->GetMenuCells(n, 1, &cells, &count)
                                  : ripper_->GetTitleCells(n, 1, &cells, &count)),
                      Status(RIPPER_E_INVALID));
        }
        const PgcInfo* pgcs = reinterpret_cast<const PgcInfo*>(1);
        ULONG count = 7;
        EXPECT_EQ(Status(ripper_->GetPgcs(n, &pgcs, &count)), Status(S_OK));
        EXPECT_EQ(pgcs, nullptr);
        EXPECT_EQ(count, 0u);
        const ProgramInfo* programs = nullptr;
        // The same split as for cells: listing the chains of an empty table succeeds, but looking
        // up title 1 in it does not.
        EXPECT_EQ(Status(ripper_->GetPrograms(n, 1, &programs, &count)), Status(RIPPER_E_INVALID));
    }
    for (int which = 0; which < 8; ++which) {
        RipSink sink;
        EXPECT_EQ(Status(RipWith(ripper_.get(), ex_, which, true, 1, &sink)),
                  Status(RIPPER_E_INVALID))
            << kRipNames[which];
        EXPECT_TRUE(sink.chunks.empty()) << kRipNames[which];
    }
}

// Out-of-range indexes and null outputs: refused, and no output written.
TEST_F(RipperTest, IndexesOutOfRangeAndNullOutputsAreRefused) {
    EXPECT_EQ(Status(ripper_->GetTitleSetCount(nullptr)), Status(RIPPER_E_INVALID));
    // 100 is the first index past the end. 0x80000000 turns negative if read as a signed number,
    // so a signed "less than 100" check would accept it.
    for (ULONG index : {ULONG(100), ULONG(101), ULONG(0x80000000u), kBadIndex})
        EXPECT_EQ(Status(ripper_->HasMenuVobs(index)), Status(RIPPER_E_INVALID)) << index;

    // A marker address, never followed; it must still be there after the refused calls.
    const DomainInfo* domain = reinterpret_cast<const DomainInfo*>(1);
    for (ULONG index : {ULONG(100), kBadIndex}) {
        EXPECT_EQ(Status(ripper_->GetMenuDomain(index, &domain)), Status(RIPPER_E_INVALID));
        EXPECT_EQ(Status(ripper_->GetTitleDomain(index, &domain)), Status(RIPPER_E_INVALID));
    }
    EXPECT_EQ(domain, reinterpret_cast<const DomainInfo*>(1)) << "output written on failure";
    EXPECT_EQ(Status(ripper_->GetMenuDomain(0, nullptr)), Status(RIPPER_E_INVALID));
    EXPECT_EQ(Status(ripper_->GetTitleDomain(0, nullptr)), Status(RIPPER_E_INVALID));

    const PgcTable* table = nullptr;
    // Chain tables have a wider range than domains: 32767 is the last valid index. Even before any
    // disc is open, the result is a real table with no entries, not a null pointer.
    EXPECT_EQ(Status(ripper_->GetPgcTable(32767, &table)), Status(S_OK));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->pgcCount, 0u);
    EXPECT_EQ(table->pgcs, nullptr);
    const PgcTable* untouched = table;
    for (ULONG index : {ULONG(32768), kBadIndex})
        EXPECT_EQ(Status(ripper_->GetPgcTable(index, &table)), Status(RIPPER_E_INVALID)) << index;
    EXPECT_EQ(table, untouched);
    EXPECT_EQ(Status(ripper_->GetPgcTable(0, nullptr)), Status(RIPPER_E_INVALID));

    const VobInfo* vobs = nullptr;
    const CellInfo* cells = nullptr;
    const PgcInfo* pgcs = nullptr;
    const ProgramInfo* programs = nullptr;
    ULONG count = 0;
    EXPECT_EQ(Status(ripper_->GetMenuVobs(0, nullptr, &count)), Status(RIPPER_E_INVALID));
    EXPECT_EQ(Status(ripper_->GetTitleVobs(1, &vobs, nullptr)), Status(RIPPER_E_INVALID));
    EXPECT_EQ(Status(ripper_->GetMenuVobs(100, &vobs, &count)), Status(RIPPER_E_INVALID));
    EXPECT_EQ(Status(ripper_->GetMenuCells(0, 1, nullptr, &count)), Status(RIPPER_E_INVALID));
    EXPECT_EQ(Status(ripper_->GetTitleCells(1, 1, &cells, nullptr)), Status(RIPPER_E_INVALID));
    EXPECT_EQ(Status(ripper_->GetPgcs(1, nullptr, &count)), Status(RIPPER_E_INVALID));
    // Refused at 32768, the same bound as GetPgcTable, and not at the 100 that limits the domain
    // queries.
    EXPECT_EQ(Status(ripper_->GetPgcs(32768, &pgcs, &count)), Status(RIPPER_E_INVALID));
    EXPECT_EQ(Status(ripper_->GetPrograms(1, 1, &programs, nullptr)), Status(RIPPER_E_INVALID));
    EXPECT_EQ(Status(ripper_->GetPrograms(kBadIndex, 1, &programs, &count)),
              Status(RIPPER_E_INVALID));
}

// ---------------------------------------------------------------------------
// One title set with a menu and, in its title domain:
//   VOB 1: cells 1, 2, 3 of 40 sectors each (two chunks per cell), the second
//          crossing from VTS_01_1.VOB into VTS_01_2.VOB;
//   VOB 2: cell 1;  VOB 3: cell 1.
// Program chains:
//   title 1: cells 1/1 1/2 | 1/3    (two programs)
//   title 1 again: cell 2/1         (a second PGC of the same title)
//   title 2: cell 2/1 | (none) | 3/1 (program map 1 2 2)
//   title 3: no programs
class RipperDiscTest : public RipperTest {
  protected:
    // Describes the disc in memory only; SetUp writes it out. Sector ranges include both ends, so
    // 0 to 39 is 40 sectors, or 81920 bytes, which makes one chunk of 65536 and one of 16384.
    // Changing a range also changes the chunk counts and the byte ranges expected in the tests
    // below.
    static kit::Disc Layout() {
        kit::Disc disc;
        disc.titleSets.resize(1);
        kit::TitleSet& ts = disc.titleSets[0];
        ts.hasMenu = true;
        ts.menu.cells = {{.vobId = 1, .cellId = 1, .firstSector = 0, .lastSector = 4}};
        ts.title.cells = {
            {.vobId = 1, .cellId = 1, .firstSector = 0, .lastSector = 39},
            {.vobId = 1, .cellId = 2, .firstSector = 40, .lastSector = 79},
            {.vobId = 1, .cellId = 3, .firstSector = 80, .lastSector = 119},
            {.vobId = 2, .cellId = 1, .firstSector = 120, .lastSector = 129},
            {.vobId = 3, .cellId = 1, .firstSector = 130, .lastSector = 139},
        };
        // The first file holds sectors 0 to 59 and the second the remaining 80, 60 to 139. Cell 2,
        // sectors 40 to 79, therefore has 20 sectors in each file.
        ts.title.fileSectors = {60, 80};
        auto cell = [](uint16_t vob, uint8_t id) {
            return kit::PgcCell{kit::Time(0, 0, 1, 0), vob, id};
        };
        // A program map lists the number of the first cell of each program, counted from 1, and a
        // program ends where the next begins. {1, 3} gives cells 1 and 2, then cell 3. In {1, 2,
        // 2} the second and third programs both start at cell 2, which leaves the second with
        // none. The order of the chains matters as well, since title 1 must be found in the first
        // of its two.
        ts.pgcs = {
            {.titleNumber = 1, .programMap = {1, 3}, .cells = {cell(1, 1), cell(1, 2), cell(1, 3)}},
            {.titleNumber = 1, .programMap = {1}, .cells = {cell(2, 1)}},
            {.titleNumber = 2, .programMap = {1, 2, 2}, .cells = {cell(2, 1), cell(3, 1)}},
            {.titleNumber = 3, .programMap = {}, .cells = {}, .programCountByte = 0},
        };
        return disc;
    }

    // The base goes first because it creates the ripper opened at the end. The disc must be
    // written before Open, and the expected bytes are built from the layout, not read back through
    // the ripper under test.
    void SetUp() override {
        RipperTest::SetUp();
        disc_ = Layout();
        written_ = kit::WriteDisc(dir_, disc_);
        titleBytes_ = kit::VobSetBytes(disc_.titleSets[0].title);
        menuBytes_ = kit::VobSetBytes(disc_.titleSets[0].menu);
        ASSERT_EQ(Status(ripper_->Open(written_.vmgPath().c_str())), Status(S_OK));
    }

    // The title domain's bytes of sectors [first, last].
    std::vector<uint8_t> Sectors(uint32_t first, uint32_t last) const {
        // The last sector is included, hence the + 1: Sectors(40, 79) is bytes 81920 up to, but
        // not including, 163840. Widening to size_t before multiplying keeps the offset out of
        // 32-bit arithmetic.
        return std::vector<uint8_t>(titleBytes_.begin() + size_t(first) * kit::kSector,
                                    titleBytes_.begin() + size_t(last + 1) * kit::kSector);
    }
    static std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    // Declared before written_, whose files lie in it, so it is destroyed after it. The files are
    // needed after SetUp too, because rips open the VOB files when they run.
    kit::TempDir dir_;
    kit::Disc disc_;
    kit::WrittenDisc written_;
    std::vector<uint8_t> titleBytes_, menuBytes_;
};

TEST_F(RipperDiscTest, QueriesSeeTheDiscAndIndexBounds) {
    EXPECT_EQ(Status(ripper_->HasMenuVobs(0)), Status(S_OK)) << "the video manager has no menu";
    // S_FALSE is still a success code, so a caller has to compare the status itself; SUCCEEDED
    // cannot tell a menu from none.
    EXPECT_EQ(Status(ripper_->HasMenuVobs(1)), Status(S_FALSE)) << "title set 1 has a menu";
    EXPECT_EQ(Status(ripper_->HasMenuVobs(99)), Status(S_OK));
    EXPECT_EQ(Status(ripper_->HasMenuVobs(100)), Status(RIPPER_E_INVALID));

    const VobInfo* vobs = nullptr;
    ULONG count = 0;
    ASSERT_EQ(Status(ripper_->GetTitleVobs(1, &vobs, &count)), Status(S_OK));
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(vobs[0].cellCount, 3u);

    // A domain without VOBs has an empty VOB array but no cells to ask for.
    EXPECT_EQ(Status(ripper_->GetTitleVobs(2, &vobs, &count)), Status(S_OK));
    EXPECT_EQ(count, 0u);
    const CellInfo* cells = nullptr;
    EXPECT_EQ(Status(ripper_->GetTitleCells(2, 1, &cells, &count)), Status(RIPPER_E_INVALID));
    EXPECT_EQ(Status(ripper_->GetTitleCells(1, 9, &cells, &count)), Status(RIPPER_E_INVALID))
        << "no VOB 9";
    ASSERT_EQ(Status(ripper_->GetTitleCells(1, 2, &cells, &count)), Status(S_OK));
    EXPECT_EQ(count, 1u);
    // Offsets count bytes from the start of the whole title domain, not of one file: VOB 2 starts
    // 60 sectors into the second file, yet its offset is 120 sectors, 245760 bytes.
    EXPECT_EQ(cells[0].startOffset, 120u * kit::kSector);

    const PgcInfo* pgcs = nullptr;
    ASSERT_EQ(Status(ripper_->GetPgcs(1, &pgcs, &count)), Status(S_OK));
    // Four chains for three titles, because title 1 has two.
    EXPECT_EQ(count, 4u);
    const PgcTable* table = nullptr;
    ASSERT_EQ(Status(ripper_->GetPgcTable(1, &table)), Status(S_OK));
    // Both queries must hand out the same array, not equal copies.
    EXPECT_EQ(table->pgcs, pgcs);

    // A title whose chain has no programs has an empty program list but nothing to rip.
    const ProgramInfo* programs = nullptr;
    ASSERT_EQ(Status(ripper_->GetPrograms(1, 3, &programs, &count)), Status(S_OK));
    EXPECT_EQ(count, 0u);
    RipSink sink;
    EXPECT_EQ(Status(ripper_->RipTitle(RipSink::Plain, &sink, 1, 3)), Status(RIPPER_E_INVALID));
    // Title 4 is in no chain and is refused, whereas title 3 above exists and simply has nothing
    // in it.
    EXPECT_EQ(Status(ripper_->GetPrograms(1, 4, &programs, &count)), Status(RIPPER_E_INVALID));
    EXPECT_EQ(Status(ripper_->GetPrograms(2, 1, &programs, &count)), Status(RIPPER_E_INVALID))
        << "title set 2 has no chains";
}

TEST_F(RipperDiscTest, ATitleHeldByTwoChainsIsReachedThroughTheFirst) {
    const ProgramInfo* programs = nullptr;
    ULONG count = 0;
    ASSERT_EQ(Status(ripper_->GetPrograms(1, 1, &programs, &count)), Status(S_OK));
    ASSERT_EQ(count, 2u) << "the first chain of title 1 has two programs";
    // Tells the chains apart: the second chain of title 1 plays VOB 2 only.
    EXPECT_EQ(programs[1].cells[0].vobId, 1);

    RipSink title, program, missing;
    ASSERT_EQ(Status(ripper_->RipTitle(RipSink::Plain, &title, 1, 1)), Status(S_OK));
    // Ends at sector 119. Had the second chain been played as well, sectors 120 to 129 would
    // follow.
    EXPECT_EQ(kit::FirstDifference(Sectors(0, 119), title.bytes), "");
    ASSERT_EQ(Status(ripper_->RipProgram(RipSink::Plain, &program, 1, 1, 2)), Status(S_OK));
    EXPECT_EQ(kit::FirstDifference(Sectors(80, 119), program.bytes), "");
    // The chains are not numbered through: program 3 does not carry on into the first program of
    // the second chain.
    EXPECT_EQ(Status(ripper_->RipProgram(RipSink::Plain, &missing, 1, 1, 3)),
              Status(RIPPER_E_INVALID));
    EXPECT_TRUE(missing.chunks.empty());
}

TEST_F(RipperDiscTest, ATitleStopsAtItsProgramWithoutCells) {
    RipSink plain, extended, empty, third;
    // The failure comes after data has been delivered: the ten sectors of the first program, 20480
    // bytes, have reached the sink by the time the empty second program ends the rip.
    EXPECT_EQ(Status(ripper_->RipTitle(RipSink::Plain, &plain, 1, 2)), Status(RIPPER_E_INVALID));
    EXPECT_EQ(kit::FirstDifference(Sectors(120, 129), plain.bytes), "")
        << "the first program is delivered, the third never";
    EXPECT_EQ(Status(ex_->RipTitleEx(RipSink::Extended, &extended, 1, 2)),
              Status(RIPPER_E_INVALID));
    EXPECT_EQ(kit::FirstDifference(Sectors(120, 129), extended.bytes), "");
    for (const RipSink::Chunk& chunk : extended.chunks)
        EXPECT_TRUE(chunk.vobId == 2 && chunk.cellId == 1) << chunk.vobId << "/" << chunk.cellId;

    // Asked for directly, the empty program fails with nothing delivered, while the third, which
    // the title rip never reached, rips on its own.
    EXPECT_EQ(Status(ripper_->RipProgram(RipSink::Plain, &empty, 1, 2, 2)),
              Status(RIPPER_E_INVALID));
    EXPECT_TRUE(empty.chunks.empty());
    ASSERT_EQ(Status(ripper_->RipProgram(RipSink::Plain, &third, 1, 2, 3)), Status(S_OK));
    EXPECT_EQ(kit::FirstDifference(Sectors(130, 139), third.bytes), "");
}

// VOB 1's three cells come as six chunks: 65536 and 16384 bytes for cells 1
// and 3, and for cell 2 one chunk from each side of the file boundary.
TEST_F(RipperDiscTest, ACallbackStatusEndsTheRipWhereItCame) {
    struct Case {
        const char* name;
        size_t failAfter;  // chunks accepted before the failing one
        HRESULT failWith;
        HRESULT expected;
        std::vector<uint8_t> delivered;
    };
    // For failAfter 3, the accepted chunks are sectors 0 to 31, 32 to 39 and 40 to 59, the last
    // ending at the file boundary. For 5, sectors 60 to 79 and 80 to 111 follow, and the chunk
    // refused is 112 to 119.
    const Case cases[] = {
        {"on the first chunk", 0, kCallbackFailure, kCallbackFailure, {}},
        {"inside the second cell", 3, kCallbackFailure, kCallbackFailure, Sectors(0, 59)},
        {"on the last chunk", 5, E_FAIL, E_FAIL, Sectors(0, 111)},
        {"a positive status goes on", 0, S_FALSE, S_OK, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RipSink sink;
        sink.failAfter = c.failAfter;
        sink.failWith = c.failWith;
        EXPECT_EQ(Status(ripper_->RipTitleVob(RipSink::Plain, &sink, 1, 1)), Status(c.expected));
        // Only negative statuses stop a rip. After S_FALSE all six chunks arrive and the rip
        // itself returns S_OK, so this case has no delivered bytes to compare.
        if (SUCCEEDED(c.failWith)) {
            EXPECT_EQ(sink.chunks.size(), 6u) << "every chunk of three cells";
            continue;
        }
        EXPECT_EQ(kit::FirstDifference(c.delivered, sink.bytes), "");
        // The sink lists the refused chunk but does not keep its bytes, hence one more chunk than
        // were accepted.
        EXPECT_EQ(sink.chunks.size(), c.failAfter + 1) << "no chunk after the failing one";
    }
}

TEST_F(RipperDiscTest, CellsAndVobsOfBothDomainsAreTheirRanges) {
    RipSink vob, cell, menuVob, menuCell, none;
    ASSERT_EQ(Status(ripper_->RipTitleVob(RipSink::Plain, &vob, 1, 1)), Status(S_OK));
    EXPECT_EQ(kit::FirstDifference(Sectors(0, 119), vob.bytes), "");
    // The cell that crosses the file boundary must come out as one unbroken range.
    ASSERT_EQ(Status(ripper_->RipTitleCell(RipSink::Plain, &cell, 1, 1, 2)), Status(S_OK));
    EXPECT_EQ(kit::FirstDifference(Sectors(40, 79), cell.bytes), "");
    ASSERT_EQ(Status(ripper_->RipMenuVob(RipSink::Plain, &menuVob, 1, 1)), Status(S_OK));
    EXPECT_EQ(kit::FirstDifference(menuBytes_, menuVob.bytes), "");
    // The menu's VOB has a single cell, so the cell rip and the VOB rip must give the same bytes.
    ASSERT_EQ(Status(ripper_->RipMenuCell(RipSink::Plain, &menuCell, 1, 1, 1)), Status(S_OK));
    EXPECT_EQ(kit::FirstDifference(menuBytes_, menuCell.bytes), "");

    // Cell 4 is one past the last cell of VOB 1, and VOB 4 one past the last VOB. The three
    // refused rips share one sink, which must stay empty.
    EXPECT_EQ(Status(ripper_->RipTitleCell(RipSink::Plain, &none, 1, 1, 4)),
              Status(RIPPER_E_INVALID));
    EXPECT_EQ(Status(ripper_->RipTitleVob(RipSink::Plain, &none, 1, 4)), Status(RIPPER_E_INVALID));
    EXPECT_EQ(Status(ripper_->RipMenuCell(RipSink::Plain, &none, 0, 1, 1)),
              Status(RIPPER_E_INVALID))
        << "the video manager has no menu VOBs";
    EXPECT_TRUE(none.chunks.empty());
}

// A cell rip looks in every VOB with the id, in order: the first VOB 1 here
// holds only cell 2, the second VOB 1 holds cell 1 (a VOB's cell count is the
// cell id of the last entry with its id, so the table splits into the two).
TEST_F(RipperTest, ACellRipSearchesEveryVobWithTheId) {
    kit::Disc disc;
    disc.titleSets.resize(1);
    kit::TitleSet& ts = disc.titleSets[0];
    ts.title.cells = {
        {.vobId = 1, .cellId = 2, .firstSector = 0, .lastSector = 9},
        {.vobId = 1, .cellId = 1, .firstSector = 10, .lastSector = 19},
        {.vobId = 2, .cellId = 1, .firstSector = 20, .lastSector = 29},
    };
    // The chain plays only VOB 2, so cell 1 of VOB 1 has to be found through the VOB table, not
    // through a program.
    ts.pgcs = {{.titleNumber = 1,
                .programMap = {1},
                .cells = {kit::PgcCell{kit::Time(0, 0, 1, 0), 2, 1}}}};
    kit::TempDir dir;
    const kit::WrittenDisc written = kit::WriteDisc(dir, disc);
    ASSERT_EQ(Status(ripper_->Open(written.vmgPath().c_str())), Status(S_OK));
    const VobInfo* vobs = nullptr;
    ULONG count = 0;
    ASSERT_EQ(Status(ripper_->GetTitleVobs(1, &vobs, &count)), Status(S_OK));
    // Fatal, since without two entries for VOB 1 the search past the first one would go untested.
    ASSERT_EQ(count, 2u);
    ASSERT_EQ(vobs[0].vobId, 1);
    ASSERT_EQ(vobs[1].vobId, 1) << "the layout this test needs";

    const std::vector<uint8_t> bytes = kit::VobSetBytes(ts.title);
    RipSink cell;
    ASSERT_EQ(Status(ripper_->RipTitleCell(RipSink::Plain, &cell, 1, 1, 1)), Status(S_OK));
    // Sectors 10 to 19, the range of the second entry; sectors 0 to 9 would mean that cell 2 was
    // ripped in its place.
    EXPECT_EQ(kit::FirstDifference(std::vector<uint8_t>(bytes.begin() + 10 * kit::kSector,
                                                        bytes.begin() + 20 * kit::kSector),
                                   cell.bytes),
              "");
}

// From inside its own callback a ripper rips and answers queries as ever; an
// Open there, which would free the tables the outer rip walks, is refused.
// The rip then ends whole, and the ripper opens again afterwards.
struct Reentry {
    // Keeps only the pointer to the path, so the caller's string must outlive the rip.
    Reentry(ITolvane2* r, const char* path) : ripper(r), ifo(path) {}
    ITolvane2* ripper;
    const char* ifo;
    RipSink outer, inner;
    // Preset to failures, so a callback that never made the nested calls cannot pass for one that
    // did.
    HRESULT nestedRip = E_FAIL, nestedOpen = E_FAIL;
    LONG titleSets = -1;

    static HRESULT STDMETHODCALLTYPE OnChunk(void* context, const BYTE* data, LONG length) {
        auto* self = static_cast<Reentry*>(context);
        // True for the first chunk only, as the outer sink is filled at the end of this function.
        // The nested rip uses the plain callback with the inner sink, so it does not come back
        // here.
        if (self->outer.chunks.empty()) {
            self->nestedRip = self->ripper->RipTitleCell(RipSink::Plain, &self->inner, 1, 1, 2);
            self->nestedOpen = self->ripper->Open(self->ifo);
            self->ripper->GetTitleSetCount(&self->titleSets);
        }
        // The outer chunk is copied after the nested rip has run, so a nested rip that overwrote
        // its data would show up in the comparison of the outer bytes.
        return RipSink::Plain(&self->outer, data, length);
    }
};

TEST_F(RipperDiscTest, FromInsideItsCallbackTheRipperRipsAndQueriesButDoesNotOpen) {
    // Held in a named string because Reentry stores its c_str() and reads it during the rip.
    const std::string ifo = written_.vmgPath();
    Reentry reentry(ripper_.get(), ifo.c_str());
    ASSERT_EQ(Status(ripper_->RipTitleVob(Reentry::OnChunk, &reentry, 1, 1)), Status(S_OK));
    EXPECT_EQ(kit::FirstDifference(Sectors(0, 119), reentry.outer.bytes), "");
    EXPECT_EQ(Status(reentry.nestedRip), Status(S_OK));
    EXPECT_EQ(kit::FirstDifference(Sectors(40, 79), reentry.inner.bytes), "");
    EXPECT_EQ(Status(reentry.nestedOpen), Status(RIPPER_E_BUSY));
    // The query made right after the refused Open still sees the disc's one title set, so the
    // refusal left the tables in place.
    EXPECT_EQ(reentry.titleSets, 1);
    EXPECT_EQ(Status(ripper_->Open(ifo.c_str())), Status(S_OK))
        << "the hold goes with the outermost rip";
}

// A null callback is refused before any lookup or file: with the VOB files
// gone, the same rip with a callback reports the missing file instead.
TEST_F(RipperDiscTest, ANullCallbackIsRefusedBeforeAnyLookupOrFile) {
    // Removed only after SetUp has opened the disc: the tables are already loaded, so lookups
    // still succeed and only reading the VOB data can fail.
    kit::RemoveFile(written_.menuVob(1));
    kit::RemoveFile(written_.titleVob(1, 1));
    kit::RemoveFile(written_.titleVob(1, 2));
    for (int which = 0; which < 8; ++which) {
        SCOPED_TRACE(kRipNames[which]);
        RipSink sink;
        // Were a file opened before the callback was checked, the status would be
        // RIPPER_E_FILE_OPEN.
        EXPECT_EQ(Status(RipWith(ripper_.get(), ex_, which, false, 1, &sink)),
                  Status(RIPPER_E_INVALID));
        EXPECT_EQ(Status(RipWith(ripper_.get(), ex_, which, false, kBadIndex, &sink)),
                  Status(RIPPER_E_INVALID));
        // The control: with a callback the same arguments pass the lookup and get as far as the
        // missing file, so the refusals above cannot come from the index or the ids.
        EXPECT_EQ(Status(RipWith(ripper_.get(), ex_, which, true, 1, &sink)),
                  Status(RIPPER_E_FILE_OPEN));
        EXPECT_TRUE(sink.chunks.empty());
    }
}

}  // namespace
