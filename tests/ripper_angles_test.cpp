// The angle rips (ITolvaneAngles, and ITolvaneProgramAngles for one program)
// on multi-angle discs of the test kit, through the loaded module: which
// NAV-pack fields they follow in each kind of block, which cells a program
// cut inside a block plays, and what they answer for bad arguments, damaged
// NAV packs and a ripper held by another thread. Held against libdvdnav in
// tests/angles/.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "kit/angle_disc.h"
#include "kit/io_recorder.h"
#include "kit/module_host.h"
#include "kit/rip_sink.h"
#include "kit/status_text.h"
#include "rip/ripper.h"

namespace {

using kit::RipSink;
using kit::Status;

std::vector<int64_t> Wide(const std::vector<uint32_t>& sectors) {
    return std::vector<int64_t>(sectors.begin(), sectors.end());
}

kit::AngleTitle Title(std::vector<kit::AngleBlock> blocks, std::vector<uint8_t> programMap = {}) {
    kit::AngleTitle t;
    t.blocks = std::move(blocks);
    t.programMap = std::move(programMap);
    return t;
}

// A written angle disc, and a ripper that opens it once it is damaged.
struct AngleRip {
    explicit AngleRip(const kit::AngleTitle& title)
        : disc(kit::MakeAngleDisc(title)), written(kit::WriteDisc(dir, disc.disc)) {}
    ~AngleRip() {
        if (angles != nullptr) angles->Release();
        if (programs != nullptr) programs->Release();
    }
    void Open() {
        ripper = kit::RipperRef::Create();
        ASSERT_TRUE(ripper);
        ASSERT_EQ(Status(ripper->Open(written.vmgPath().c_str())), Status(S_OK));
        ASSERT_EQ(
            Status(ripper->QueryInterface(IID_ITolvaneAngles, reinterpret_cast<void**>(&angles))),
            Status(S_OK));
        ASSERT_EQ(Status(ripper->QueryInterface(IID_ITolvaneProgramAngles,
                                                reinterpret_cast<void**>(&programs))),
                  Status(S_OK));
    }
    // The NAV packs of the angle's cell in the title's first block, in order.
    std::vector<kit::NavPack> PacksOf(int angle) const {
        const kit::Pgc& pgc = disc.disc.titleSets[0].pgcs[0];
        uint16_t vob = 0;
        for (size_t i = 0; i < pgc.cells.size() && vob == 0; ++i)
            if ((pgc.cells[i].category & 0x30) == 0x10) vob = pgc.cells[i + angle - 1].vobId;
        std::vector<kit::NavPack> packs;
        for (const kit::NavPack& p : disc.disc.titleSets[0].title.navPacks)
            if (p.vobId == vob) packs.push_back(p);
        return packs;
    }
    void PatchPack(const kit::NavPack& p, uint32_t field, uint32_t value) const {
        kit::PatchU32(written.titleVob(1), p.sector * kit::kSector + field, value);
    }

    kit::TempDir dir;
    kit::AngleDisc disc;
    kit::WrittenDisc written;
    kit::RipperRef ripper;
    ITolvaneAngles* angles = nullptr;
    ITolvaneProgramAngles* programs = nullptr;
};

constexpr uint32_t kVobuSri = 0x541;    // VOBU_SRI's next VOB unit
constexpr uint32_t kIlvuEnd = 0x429;    // SML_PBI's ILVU_EA
constexpr uint32_t kNextIlvu = 0x42D;   // SML_PBI's NXT_ILVU_SA
constexpr uint32_t kNsmlAngle = 0x069;  // NSML_AGLI, angle 1

// With the search information of every angle unit saying "end of cell", an
// angle still plays to its end: a seamless block is followed through SML_PBI
// and a non-seamless one through NSML_AGLI.
TEST(AngleRipTest, FollowsTheAngleInformationOfEachKindOfBlock) {
    for (bool seamless : {true, false}) {
        SCOPED_TRACE(seamless ? "seamless" : "non-seamless");
        AngleRip t(Title({{3, seamless, 3}}));
        for (int angle = 1; angle <= 3; ++angle)
            for (const kit::NavPack& p : t.PacksOf(angle)) t.PatchPack(p, kVobuSri, 0x3FFFFFFF);
        ASSERT_NO_FATAL_FAILURE(t.Open());
        for (int angle = 1; angle <= 3; ++angle) {
            SCOPED_TRACE("angle " + std::to_string(angle));
            RipSink sink;
            ASSERT_EQ(Status(t.angles->RipTitleAngle(RipSink::Extended, &sink, 1, 1, angle)),
                      Status(S_OK));
            EXPECT_EQ(kit::SectorsOf(sink.bytes), Wide(t.disc.angleSectors[angle - 1]));
        }
    }
}

// An angle rip, and its count, open each VOB file of the title set once,
// however many units and NAV packs they read in it, and leave none open: on a
// title over three files, two blocks with their units in each, and their
// plain cells.
TEST(AngleRipTest, OpensEachVobFileOncePerRip) {
    kit::AngleTitle title = Title({{3, true, 4}, {2, false, 3}});
    title.fileSectors = {30, 40};
    AngleRip t(title);
    ASSERT_TRUE(std::ifstream(t.written.titleVob(1, 3)).good()) << "the title is in three files";
    // In this process, to watch its file operations; held by a reference of
    // the test's, as a rip keeps the ripper alive with one of its own.
    struct Releaser {
        void operator()(CRipper* r) const { r->Release(); }
    };
    std::unique_ptr<CRipper, Releaser> ripper{CRipper::New(nullptr)};
    ASSERT_TRUE(ripper);
    ripper->AddRef();
    ASSERT_EQ(Status(ripper->Open(t.written.vmgPath().c_str())), Status(S_OK));
    for (int angle = 1; angle <= t.disc.angles; ++angle) {
        for (bool rip : {true, false}) {
            SCOPED_TRACE("angle " + std::to_string(angle) + (rip ? ", rip" : ", count"));
            kit::IoRecorder recorder;
            ripper->SetObserver(&recorder);
            RipSink sink;
            ULONGLONG bytes = 0;
            EXPECT_EQ(Status(rip ? ripper->RipTitleAngle(RipSink::Extended, &sink, 1, 1, angle)
                                 : ripper->GetTitleAngleBytes(1, 1, angle, &bytes)),
                      Status(S_OK));
            ripper->SetObserver(nullptr);
            std::map<std::string, int> opens;
            for (const kit::IoRecorder::Open& o : recorder.opens) ++opens[o.name];
            EXPECT_EQ(opens, (std::map<std::string, int>{
                                 {"VTS_01_1.VOB", 1}, {"VTS_01_2.VOB", 1}, {"VTS_01_3.VOB", 1}}));
            EXPECT_EQ(recorder.openHandles, 0) << "a file was left open";
            const size_t expected = t.disc.angleSectors[angle - 1].size() * kit::kSector;
            if (rip) {
                EXPECT_EQ(kit::SectorsOf(sink.bytes), Wide(t.disc.angleSectors[angle - 1]));
            } else {
                EXPECT_EQ(bytes, expected);
            }
        }
    }
}

// A title without angle blocks has angle 1 only, and rips as RipTitleEx does.
TEST(AngleRipTest, ATitleWithoutBlocksRipsAsRipTitleEx) {
    AngleRip t(Title({}));
    ASSERT_NO_FATAL_FAILURE(t.Open());
    ITolvaneAngles* angles_ = t.angles;
    ITolvane2Ex* ex = t.ripper.QueryEx();
    ASSERT_NE(ex, nullptr);
    RipSink plain, angle;
    ASSERT_EQ(Status(ex->RipTitleEx(RipSink::Extended, &plain, 1, 1)), Status(S_OK));
    ex->Release();
    ASSERT_EQ(Status(angles_->RipTitleAngle(RipSink::Extended, &angle, 1, 1, 1)), Status(S_OK));
    EXPECT_EQ(kit::FirstDifference(plain.bytes, angle.bytes), "");
    ASSERT_EQ(plain.chunks.size(), angle.chunks.size());
    for (size_t i = 0; i < plain.chunks.size(); ++i) {
        EXPECT_EQ(plain.chunks[i].vobId, angle.chunks[i].vobId);
        EXPECT_EQ(plain.chunks[i].cellId, angle.chunks[i].cellId);
    }
    ULONGLONG bytes = 0;
    EXPECT_EQ(Status(angles_->GetTitleAngleBytes(1, 1, 1, &bytes)), Status(S_OK));
    EXPECT_EQ(bytes, plain.bytes.size());
    EXPECT_EQ(Status(angles_->RipTitleAngle(RipSink::Extended, &angle, 1, 1, 2)),
              Status(RIPPER_E_INVALID));
}

// A program outside angle blocks, of a title with or without them, rips with
// any of its angles as RipProgramEx rips it: the same chunks, with the ids.
TEST(ProgramAngleRipTest, AProgramOutsideBlocksRipsAsRipProgramEx) {
    struct Case {
        kit::AngleTitle title;
        std::vector<LONG> plain;  // its programs of plain cells
    };
    for (Case c : {Case{Title({}), {1}}, Case{Title({{2, true, 2}}), {1, 3}}}) {
        c.title.fileSectors = {5};  // the first cell spans two files
        SCOPED_TRACE(kit::Describe(c.title));
        AngleRip t(c.title);
        ASSERT_NO_FATAL_FAILURE(t.Open());
        ITolvane2Ex* ex = t.ripper.QueryEx();
        ASSERT_NE(ex, nullptr);
        const ProgramInfo* programs = nullptr;
        ULONG count = 0;
        ASSERT_EQ(Status(t.ripper->GetPrograms(1, 1, &programs, &count)), Status(S_OK));
        for (LONG p : c.plain) {
            RipSink plain;
            ASSERT_EQ(Status(ex->RipProgramEx(RipSink::Extended, &plain, 1, 1, p)), Status(S_OK));
            for (int angle = 1; angle <= t.disc.angles; ++angle) {
                SCOPED_TRACE("program " + std::to_string(p) + ", angle " + std::to_string(angle));
                RipSink sink;
                ASSERT_EQ(
                    Status(t.programs->RipProgramAngle(RipSink::Extended, &sink, 1, 1, p, angle)),
                    Status(S_OK));
                EXPECT_EQ(kit::FirstDifference(plain.bytes, sink.bytes), "");
                ASSERT_EQ(plain.chunks.size(), sink.chunks.size());
                for (size_t i = 0; i < plain.chunks.size(); ++i) {
                    EXPECT_EQ(plain.chunks[i].length, sink.chunks[i].length);
                    EXPECT_EQ(plain.chunks[i].vobId, sink.chunks[i].vobId);
                    EXPECT_EQ(plain.chunks[i].cellId, sink.chunks[i].cellId);
                }
                ULONGLONG bytes = 0;
                EXPECT_EQ(Status(t.programs->GetProgramAngleBytes(1, 1, p, angle, &bytes)),
                          Status(S_OK));
                EXPECT_EQ(bytes, programs[p - 1].totalBytes);
            }
        }
        ex->Release();
    }
}

// Programs cut anywhere, inside blocks too: each plays those of its cells the
// title plays with the angle (a block's one cell, in the program that holds
// it), in chunks of at most 64 KiB with the cell's ids; one that holds none
// of them delivers nothing and says so; and the programs one after another
// are the title's angle rip.
TEST(ProgramAngleRipTest, AProgramPlaysTheCellsOfTheAngleItHolds) {
    // Cells: p=plain, then the blocks' cells; the entry cells cut as noted.
    const std::vector<kit::AngleTitle> titles = {
        Title({{3, true, 3}}, {1, 3, 5}),                 // p a1 | a2 a3 | p
        Title({{3, false, 2}}, {1, 2, 4}),                // p | a1 a2 | a3 p
        Title({{2, true, 2}, {3, false, 2}}, {1, 3, 6}),  // p a1 | a2 p b1 | b2 b3 p
        Title({{4, true, 2}}, {1, 2, 3, 4, 5, 6}),        // every cell a program
    };
    for (const kit::AngleTitle& title : titles) {
        SCOPED_TRACE(kit::Describe(title));
        AngleRip t(title);
        ASSERT_NO_FATAL_FAILURE(t.Open());
        const int count = int(t.disc.programMap.size());
        for (int angle = 1; angle <= t.disc.angles; ++angle) {
            SCOPED_TRACE("angle " + std::to_string(angle));
            RipSink whole;
            ASSERT_EQ(Status(t.angles->RipTitleAngle(RipSink::Extended, &whole, 1, 1, angle)),
                      Status(S_OK));
            std::vector<uint8_t> joined;
            for (int p = 1; p <= count; ++p) {
                SCOPED_TRACE("program " + std::to_string(p));
                const std::vector<uint32_t> want = kit::ProgramSectors(t.disc, angle, p);
                RipSink sink;
                ULONGLONG bytes = 7;
                const HRESULT expected = want.empty() ? S_FALSE : S_OK;
                ASSERT_EQ(
                    Status(t.programs->RipProgramAngle(RipSink::Extended, &sink, 1, 1, p, angle)),
                    Status(expected));
                EXPECT_EQ(kit::SectorsOf(sink.bytes), Wide(want));
                for (const RipSink::Chunk& c : sink.chunks) EXPECT_LE(c.length, 65536u);
                EXPECT_EQ(Status(t.programs->GetProgramAngleBytes(1, 1, p, angle, &bytes)),
                          Status(expected));
                EXPECT_EQ(bytes, sink.bytes.size());
                joined.insert(joined.end(), sink.bytes.begin(), sink.bytes.end());
            }
            EXPECT_EQ(kit::FirstDifference(whole.bytes, joined), "");
        }
    }
}

TEST(AngleRipTest, RefusesWhatNamesNoAngleOfATitle) {
    AngleRip t(Title({{2, true, 2}}));
    ASSERT_NO_FATAL_FAILURE(t.Open());
    ITolvaneAngles* angles_ = t.angles;
    RipSink sink;
    ULONGLONG bytes = 7;
    struct Case {
        const char* what;
        ULONG index;
        LONG title;
        LONG angle;
    };
    for (const Case& c : {Case{"angle 0", 1, 1, 0}, Case{"angle 3", 1, 1, 3},
                          Case{"angle 10", 1, 1, 10}, Case{"title 2", 1, 2, 1},
                          Case{"title set 2", 2, 1, 1}, Case{"title set 0", 0, 1, 1},
                          Case{"title set 40000", 40000, 1, 1}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Status(angles_->RipTitleAngle(RipSink::Extended, &sink, c.index, c.title, c.angle)),
                  Status(RIPPER_E_INVALID));
        EXPECT_EQ(Status(angles_->GetTitleAngleBytes(c.index, c.title, c.angle, &bytes)),
                  Status(RIPPER_E_INVALID));
    }
    EXPECT_EQ(Status(angles_->RipTitleAngle(nullptr, &sink, 1, 1, 1)), Status(RIPPER_E_INVALID));
    EXPECT_EQ(Status(angles_->GetTitleAngleBytes(1, 1, 1, nullptr)), Status(RIPPER_E_INVALID));
    EXPECT_TRUE(sink.bytes.empty());
    EXPECT_EQ(bytes, 7u);
}

TEST(ProgramAngleRipTest, RefusesWhatNamesNoProgramOrAngleOfATitle) {
    AngleRip t(Title({{2, true, 2}}));
    ASSERT_NO_FATAL_FAILURE(t.Open());
    RipSink sink;
    ULONGLONG bytes = 7;
    struct Case {
        const char* what;
        ULONG index;
        LONG title, program, angle;
    };
    for (const Case& c :
         {Case{"angle 0", 1, 1, 1, 0}, Case{"angle 3", 1, 1, 2, 3}, Case{"angle 10", 1, 1, 1, 10},
          Case{"program 0", 1, 1, 0, 1}, Case{"program 4", 1, 1, 4, 1},
          Case{"program -1", 1, 1, -1, 2}, Case{"title 2", 1, 2, 1, 1},
          Case{"title set 2", 2, 1, 1, 1}, Case{"title set 0", 0, 1, 1, 1},
          Case{"title set 40000", 40000, 1, 1, 1}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Status(t.programs->RipProgramAngle(RipSink::Extended, &sink, c.index, c.title,
                                                     c.program, c.angle)),
                  Status(RIPPER_E_INVALID));
        EXPECT_EQ(
            Status(t.programs->GetProgramAngleBytes(c.index, c.title, c.program, c.angle, &bytes)),
            Status(RIPPER_E_INVALID));
    }
    EXPECT_EQ(Status(t.programs->RipProgramAngle(nullptr, &sink, 1, 1, 1, 1)),
              Status(RIPPER_E_INVALID));
    EXPECT_EQ(Status(t.programs->GetProgramAngleBytes(1, 1, 1, 1, nullptr)),
              Status(RIPPER_E_INVALID));
    EXPECT_TRUE(sink.bytes.empty());
    EXPECT_EQ(bytes, 7u);
}

// While one thread rips, another's program rip or count is refused at once
// with RIPPER_E_BUSY and delivers nothing; from inside the callback, on the
// ripping thread, both run.
TEST(ProgramAngleRipTest, AnotherThreadFindsTheRipperBusy) {
    AngleRip t(Title({{2, true, 2}}));
    ASSERT_NO_FATAL_FAILURE(t.Open());
    struct During {
        ITolvaneProgramAngles* programs = nullptr;
        bool asked = false;
        HRESULT otherRip = S_OK, otherCount = S_OK, ownCount = S_OK;
        ULONGLONG ownBytes = 0;
        RipSink other;
        static HRESULT STDMETHODCALLTYPE Chunk(void* context, const BYTE*, LONG, LONG, LONG) {
            auto* self = static_cast<During*>(context);
            if (self->asked) return S_OK;
            self->asked = true;
            std::thread([self] {
                ULONGLONG bytes = 0;
                self->otherRip =
                    self->programs->RipProgramAngle(RipSink::Extended, &self->other, 1, 1, 2, 2);
                self->otherCount = self->programs->GetProgramAngleBytes(1, 1, 2, 2, &bytes);
            }).join();
            self->ownCount = self->programs->GetProgramAngleBytes(1, 1, 2, 2, &self->ownBytes);
            return S_OK;
        }
    } during;
    during.programs = t.programs;
    ASSERT_EQ(Status(t.programs->RipProgramAngle(During::Chunk, &during, 1, 1, 2, 2)),
              Status(S_OK));
    EXPECT_EQ(Status(during.otherRip), Status(RIPPER_E_BUSY));
    EXPECT_EQ(Status(during.otherCount), Status(RIPPER_E_BUSY));
    EXPECT_TRUE(during.other.bytes.empty());
    EXPECT_EQ(Status(during.ownCount), Status(S_OK));
    EXPECT_EQ(during.ownBytes, kit::ProgramSectors(t.disc, 2, 2).size() * kit::kSector);
}

// A NAV pack that is not there, a unit that ends past its cell, a next unit
// that does not lie after the one before: a clear status, after every sector
// up to the fault, and never a loop.
TEST(AngleRipTest, DamagedNavPacksEndTheRipWithBadFormat) {
    struct Case {
        const char* what;
        bool seamless;
        std::function<void(const AngleRip&, const std::vector<kit::NavPack>&)> damage;
        int unitsBefore;  // units of angle 2 delivered before the fault; -1: its first VOB unit
    };
    const std::vector<Case> cases = {
        {"second unit has no NAV pack", true,
         [](const AngleRip& t, const std::vector<kit::NavPack>& p) {
             for (const kit::NavPack& n : p)
                 if (n.sector == p[0].sector + p[0].nextIlvu)
                     kit::PatchBytes(t.written.titleVob(1), n.sector * kit::kSector, {0x5A, 0x5A, 0x5A, 0x5A});
         },
         1},
        {"first unit ends past the cell", true,
         [](const AngleRip& t, const std::vector<kit::NavPack>& p) { t.PatchPack(p[0], kIlvuEnd, 100000); },
         0},
        {"next unit lies inside the first", true,
         [](const AngleRip& t, const std::vector<kit::NavPack>& p) { t.PatchPack(p[0], kNextIlvu, 1); },
         1},
        {"next VOB unit lies back", false,
         [](const AngleRip& t, const std::vector<kit::NavPack>& p) {
             t.PatchPack(p[0], kNsmlAngle + 4, 0x80000000u | 1);
         },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AngleRip t(Title({{2, c.seamless, 3}}));
        const std::vector<kit::NavPack> packs = t.PacksOf(2);
        c.damage(t, packs);
        ASSERT_NO_FATAL_FAILURE(t.Open());
        RipSink sink;
        EXPECT_EQ(Status(t.angles->RipTitleAngle(RipSink::Extended, &sink, 1, 1, 2)),
                  Status(RIPPER_E_BAD_FORMAT));
        ULONGLONG bytes = 0;
        EXPECT_EQ(Status(t.angles->GetTitleAngleBytes(1, 1, 2, &bytes)), Status(RIPPER_E_BAD_FORMAT));
        // The leading plain cell, then the units before the fault.
        size_t want = t.disc.disc.titleSets[0].title.cells[0].lastSector + 1;
        if (c.unitsBefore >= 0) {
            std::vector<kit::NavPack> firsts;
            for (const kit::NavPack& n : packs)
                if ((n.smlCategory & 0x2000) != 0) firsts.push_back(n);
            for (int u = 0; u < c.unitsBefore; ++u) want += firsts[u].ilvuEnd + 1;
        } else {
            want += packs[0].vobuEnd + 1;
        }
        EXPECT_EQ(sink.bytes.size(), want * kit::kSector);
    }
}

}  // namespace
