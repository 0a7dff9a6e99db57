// Every rip of the sample discs, through the loaded module, compared byte for
// byte with the cells' ranges read straight from the VOB files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <utility>

#include "kit/module_host.h"
#include "kit/rip_sink.h"
#include "kit/sample_discs.h"
#include "kit/status_text.h"
#include "kit/temp_dir.h"
#include "kit/vob_scan.h"

namespace {

using kit::RipSink;
using kit::Status;

// The VOB sets of one disc folder, loaded once each.
class DiscBytes {
  public:
    explicit DiscBytes(std::string folder) : folder_(std::move(folder)) {}

    // The reference stays valid while further sets are loaded, because a std::map does not move
    // its elements on insertion.
    const kit::ScannedVobSet& Set(LONG titleSet, bool menu);
    // The concatenation of the cells' byte ranges; false (with a message in
    // `error`) when a range does not lie in its VOB set.
    bool Expected(const CellInfo* cells, ULONG count, std::vector<uint8_t>* out,
                  std::string* error);

  private:
    std::string folder_;
    // Keyed by title set number and menu flag, since the menu and the titles of one title set are
    // separate VOB sets with offsets of their own.
    std::map<std::pair<LONG, bool>, kit::ScannedVobSet> sets_;
};

const kit::ScannedVobSet& DiscBytes::Set(LONG titleSet, bool menu) {
    auto key = std::make_pair(titleSet, menu);
    auto it = sets_.find(key);
    // Reads the files only on the first request for a set; the many cells that share a set then
    // reuse it.
    if (it == sets_.end())
        it = sets_
                 .emplace(key, menu ? kit::ScannedVobSet::Menu(folder_, titleSet)
                                    : kit::ScannedVobSet::Title(folder_, titleSet))
                 .first;
    return it->second;
}

bool DiscBytes::Expected(const CellInfo* cells, ULONG count, std::vector<uint8_t>* out,
                         std::string* error) {
    // Starts from an empty result. When a cell fails, `out` keeps the bytes of the cells before
    // it, and `error` is written in that case only.
    out->clear();
    for (ULONG i = 0; i < count; ++i) {
        const CellInfo& cell = cells[i];
        const kit::ScannedVobSet& set = Set(cell.titleSet, cell.isMenu != 0);
        std::vector<uint8_t> part;
        // Ranges are half-open, so the length is end minus start: [4096, 10240) has 6144 bytes.
        // The order is tested first, so that a reversed range is refused before the subtraction
        // can give a meaningless length.
        if (cell.endOffset < cell.startOffset ||
            !set.Read(cell.startOffset, cell.endOffset - cell.startOffset, &part)) {
            *error = "cell " + std::to_string(cell.vobId) + "/" + std::to_string(cell.cellId) +
                     " [" + std::to_string(cell.startOffset) + ", " +
                     std::to_string(cell.endOffset) + ") does not lie in its VOB set of " +
                     std::to_string(set.size()) + " bytes";
            return false;
        }
        out->insert(out->end(), part.begin(), part.end());
    }
    return true;
}

class SampleDiscRips : public ::testing::TestWithParam<std::string> {
  protected:
    // Opens the whole disc through the IFO of number 0. A failed ASSERT here makes gtest skip the
    // test body but still run TearDown, with whatever members were set by then.
    void SetUp() override {
        disc_ = &kit::SampleDiscNamed(GetParam());
        bytes_ = std::make_unique<DiscBytes>(disc_->folder());
        ripper_ = kit::RipperRef::Create();
        ASSERT_TRUE(ripper_);
        ASSERT_EQ(Status(ripper_->Open(disc_->ifoPath(0).c_str())), Status(S_OK))
            << disc_->ifoPath(0);
        ex_ = ripper_.QueryEx();
        ASSERT_NE(ex_, nullptr);
    }
    void TearDown() override {
        // The pointer is still null when SetUp stopped before QueryEx. Otherwise the fixture holds
        // a counted reference that it must give back itself.
        if (ex_ != nullptr) ex_->Release();
    }

    // The cells' bytes from the files, after checking that each cell starts
    // with the NAV pack of its own VOB and cell.
    std::vector<uint8_t> Expected(const CellInfo* cells, ULONG count) {
        // Checks the ripper's cell list against the disc's own data, so that a wrong offset cannot
        // pass merely because the list and the rip agree with each other. These are EXPECTs
        // because gtest's ASSERT cannot be used in a function that returns a value.
        for (ULONG i = 0; i < count; ++i) {
            const CellInfo& cell = cells[i];
            EXPECT_EQ(cell.startOffset % kit::kVobSectorSize, 0u);
            // NavPackAt takes a sector number, hence the division; with the 2048-byte sectors of a
            // DVD, byte 6144 is sector 3. The check above it reports an offset that the division
            // would round down.
            kit::ScannedNavPack nav =
                bytes_->Set(cell.titleSet, cell.isMenu != 0)
                    .NavPackAt(uint32_t(cell.startOffset / kit::kVobSectorSize));
            EXPECT_TRUE(nav.ok && nav.vobId == cell.vobId && nav.cellId == cell.cellId)
                << "cell " << cell.vobId << "/" << cell.cellId << " at byte " << cell.startOffset
                << " starts with the NAV pack of " << nav.vobId << "/" << int(nav.cellId) << " "
                << nav.error;
        }
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_TRUE(bytes_->Expected(cells, count, &out, &error)) << error;
        return out;
    }

    // Only the joined bytes must match; where the ripper cuts its chunks is left open, as long as
    // each holds 1 to 65536 bytes. An empty chunk is therefore an error. The ASSERT stops at the
    // first bad chunk to keep the report short.
    void ExpectBytes(const char* what, const RipSink& sink, const std::vector<uint8_t>& expected) {
        EXPECT_EQ(kit::FirstDifference(expected, sink.bytes), "") << what;
        for (const RipSink::Chunk& chunk : sink.chunks)
            ASSERT_TRUE(chunk.length >= 1 && chunk.length <= 65536)
                << what << ": a chunk of " << chunk.length << " bytes";
    }

    // Besides the bytes, checks the ids that came with the chunks against the cells. `cells` must
    // be the same list, in the same order, that `expected` was built from.
    void ExpectExtended(const char* what, const RipSink& sink, const std::vector<uint8_t>& expected,
                        const CellInfo* cells, ULONG count) {
        ExpectBytes(what, sink, expected);
        EXPECT_EQ(kit::IdMismatch(sink.chunks, cells, count), "") << what;
    }

    const kit::SampleDisc* disc_ = nullptr;
    std::unique_ptr<DiscBytes> bytes_;
    kit::RipperRef ripper_;
    // A raw pointer that owns one reference, released in TearDown.
    ITolvane2Ex* ex_ = nullptr;
};

TEST_P(SampleDiscRips, MenuVobsAndCellsAreTheirFileRanges) {
    LONG titleSets = 0;
    ASSERT_EQ(Status(ripper_->GetTitleSetCount(&titleSets)), Status(S_OK));
    ASSERT_EQ(titleSets, LONG(disc_->titleSets.size()));
    // `present` counts as 0 or 1, so this adds up the disc's own menu and one for each title set
    // that has a menu.
    int menusRipped = 0, menusAuthored = disc_->vmgMenu.present ? 1 : 0;
    for (const kit::SampleTitleSet& ts : disc_->titleSets) menusAuthored += ts.menu.present;

    // Domain 0 is the disc's own menu and 1 to `titleSets` are the menus of the title sets, hence
    // the <=: three title sets give four domains.
    for (ULONG n = 0; n <= ULONG(titleSets); ++n) {
        SCOPED_TRACE("menu domain " + std::to_string(n));
        const VobInfo* vobs = nullptr;
        ULONG vobCount = 0;
        // A domain without a menu must also answer S_OK, with a count of zero; the loop over its
        // VOBs then does nothing.
        ASSERT_EQ(Status(ripper_->GetMenuVobs(n, &vobs, &vobCount)), Status(S_OK));
        if (vobCount > 0) ++menusRipped;
        for (ULONG v = 0; v < vobCount; ++v) {
            const VobInfo& vob = vobs[v];
            SCOPED_TRACE("VOB " + std::to_string(vob.vobId));
            RipSink sink;
            ASSERT_EQ(Status(ripper_->RipMenuVob(RipSink::Plain, &sink, n, vob.vobId)),
                      Status(S_OK));
            ExpectBytes("RipMenuVob", sink, Expected(vob.cells, vob.cellCount));
            // Rips each cell again by itself, so a cell that is right only as part of its VOB is
            // noticed.
            for (ULONG c = 0; c < vob.cellCount; ++c) {
                RipSink cellSink;
                ASSERT_EQ(Status(ripper_->RipMenuCell(RipSink::Plain, &cellSink, n, vob.vobId,
                                                      vob.cells[c].cellId)),
                          Status(S_OK));
                ExpectBytes("RipMenuCell", cellSink, Expected(&vob.cells[c], 1));
            }
        }
    }
    // Without this count, a ripper that reported no menu VOBs at all would pass, because the loops
    // above would have nothing to compare.
    EXPECT_EQ(menusRipped, menusAuthored) << "menu domains with VOBs";
}

TEST_P(SampleDiscRips, TitleVobsAndCellsAreTheirFileRanges) {
    for (const kit::SampleTitleSet& ts : disc_->titleSets) {
        SCOPED_TRACE("title set " + std::to_string(ts.number));
        const VobInfo* vobs = nullptr;
        ULONG vobCount = 0;
        ASSERT_EQ(Status(ripper_->GetTitleVobs(ts.number, &vobs, &vobCount)), Status(S_OK));
        // Must come before the loop, which uses `v` to index the authored VOBs as well as the
        // ripper's list.
        ASSERT_EQ(vobCount, ts.title.vobs.size());
        for (ULONG v = 0; v < vobCount; ++v) {
            const VobInfo& vob = vobs[v];
            SCOPED_TRACE("VOB " + std::to_string(vob.vobId));
            ASSERT_EQ(vob.cellCount, ULONG(ts.title.vobs[v].cells));
            RipSink sink;
            ASSERT_EQ(Status(ripper_->RipTitleVob(RipSink::Plain, &sink, ts.number, vob.vobId)),
                      Status(S_OK));
            // A VOB's expected bytes are those of its cells joined in list order, so bytes between
            // two cells, if there were some, must not be delivered.
            ExpectBytes("RipTitleVob", sink, Expected(vob.cells, vob.cellCount));
            for (ULONG c = 0; c < vob.cellCount; ++c) {
                RipSink cellSink;
                ASSERT_EQ(Status(ripper_->RipTitleCell(RipSink::Plain, &cellSink, ts.number,
                                                       vob.vobId, vob.cells[c].cellId)),
                          Status(S_OK));
                ExpectBytes("RipTitleCell", cellSink, Expected(&vob.cells[c], 1));
            }
        }
    }
}

TEST_P(SampleDiscRips, TitlesAndProgramsAreTheirCellsInPlaybackOrder) {
    for (const kit::SampleTitleSet& ts : disc_->titleSets) {
        for (const kit::SampleTitle& title : ts.titles) {
            SCOPED_TRACE("title set " + std::to_string(ts.number) + " title " +
                         std::to_string(title.titleNumber));
            const ProgramInfo* programs = nullptr;
            ULONG programCount = 0;
            ASSERT_EQ(Status(ripper_->GetPrograms(ts.number, title.titleNumber, &programs,
                                                  &programCount)),
                      Status(S_OK));
            // One program is expected for each chapter. The equal counts also keep the index into
            // `cellsPerProgram` below in range.
            ASSERT_EQ(programCount, ULONG(title.chapters()));

            // Gathers the cells of the programs in order, so that the whole title is held to the
            // same lists as its programs.
            std::vector<CellInfo> titleCells;
            for (ULONG p = 0; p < programCount; ++p) {
                const ProgramInfo& program = programs[p];
                SCOPED_TRACE("program " + std::to_string(program.programNumber));
                ASSERT_EQ(program.cellCount, ULONG(title.cellsPerProgram[p]));
                std::vector<uint8_t> expected = Expected(program.cells, program.cellCount);
                // The reported total must be the sum of the cell lengths: cells [0, 4096) and
                // [8192, 10240) make 4096 + 2048 = 6144 bytes.
                EXPECT_EQ(expected.size(), program.totalBytes);

                RipSink plain, extended;
                ASSERT_EQ(Status(ripper_->RipProgram(RipSink::Plain, &plain, ts.number,
                                                     title.titleNumber, program.programNumber)),
                          Status(S_OK));
                ExpectBytes("RipProgram", plain, expected);
                // The extended rip is held to the same bytes as the plain one, so the two paths
                // cannot drift apart unnoticed.
                ASSERT_EQ(Status(ex_->RipProgramEx(RipSink::Extended, &extended, ts.number,
                                                   title.titleNumber, program.programNumber)),
                          Status(S_OK));
                ExpectExtended("RipProgramEx", extended, expected, program.cells,
                               program.cellCount);
                // Appends without removing repeats: a cell that is listed twice is expected twice
                // in the title's bytes.
                titleCells.insert(titleCells.end(), program.cells,
                                  program.cells + program.cellCount);
            }

            std::vector<uint8_t> expected = Expected(titleCells.data(), ULONG(titleCells.size()));
            RipSink plain, extended;
            ASSERT_EQ(
                Status(ripper_->RipTitle(RipSink::Plain, &plain, ts.number, title.titleNumber)),
                Status(S_OK));
            ExpectBytes("RipTitle", plain, expected);
            ASSERT_EQ(
                Status(ex_->RipTitleEx(RipSink::Extended, &extended, ts.number, title.titleNumber)),
                Status(S_OK));
            ExpectExtended("RipTitleEx", extended, expected, titleCells.data(),
                           ULONG(titleCells.size()));
        }
    }
}

// A title set opened alone rips the same bytes as in the whole disc.
TEST_P(SampleDiscRips, ATitleSetOpenedAloneRipsTheSameTitles) {
    // The fixture's ripper has the whole disc open and stays open while a second one opens the
    // single title set. Both are asked for the same title set number, the one from the disc.
    for (const kit::SampleTitleSet& ts : disc_->titleSets) {
        std::vector<std::vector<uint8_t>> whole;
        for (const kit::SampleTitle& title : ts.titles) {
            RipSink sink;
            ASSERT_EQ(
                Status(ripper_->RipTitle(RipSink::Plain, &sink, ts.number, title.titleNumber)),
                Status(S_OK));
            // Kept in the order of `ts.titles`, so that whole[t] belongs to the same title in the
            // second loop.
            whole.push_back(std::move(sink.bytes));
        }
        kit::RipperRef alone = kit::RipperRef::Create();
        ASSERT_TRUE(alone);
        ASSERT_EQ(Status(alone->Open(disc_->ifoPath(ts.number).c_str())), Status(S_OK));
        for (size_t t = 0; t < ts.titles.size(); ++t) {
            SCOPED_TRACE("title set " + std::to_string(ts.number) + " title " +
                         std::to_string(ts.titles[t].titleNumber));
            RipSink sink;
            ASSERT_EQ(
                Status(alone->RipTitle(RipSink::Plain, &sink, ts.number, ts.titles[t].titleNumber)),
                Status(S_OK));
            // Compares one rip with the other; the test of titles and programs checks the
            // whole-disc rip against the files.
            EXPECT_EQ(kit::FirstDifference(whole[t], sink.bytes), "");
        }
    }
}

// `path` in the process code page, as a host without a UTF-8 code page names files;
// false when that page cannot spell it.
bool InCodePage(const std::filesystem::path& path, std::string* narrow) {
#ifdef _WIN32
    const std::wstring& wide = path.native();
    BOOL lost = FALSE;
    // The first call has no output buffer and only returns the size needed. WC_NO_BEST_FIT_CHARS
    // makes a letter without an exact match set `lost`, where Windows might otherwise put in a
    // similar one and so name another folder. The length is given explicitly, so no terminating
    // zero is counted.
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()),
                                nullptr, 0, nullptr, &lost);
    // Zero means that the conversion failed, which includes an empty path. `narrow` is untouched
    // when the answer is false.
    if (n <= 0 || lost) return false;
    narrow->assign(size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), narrow->data(),
                        n, nullptr, nullptr);
    return true;
#else
    *narrow = path.string();
    return true;
#endif
}

// A host that keeps the system's code page passes its narrow names to Open as they
// are: a disc under a name with letters beyond ASCII rips as from anywhere else.
TEST(HostCodePage, ADiscNamedInTheHostsCodePageRipsTheSameBytes) {
    namespace fs = std::filesystem;
    const kit::SampleDisc& disc = kit::SampleDiscNamed("pal_disc");
    kit::TempDir dir;
    const fs::path folder = fs::path(dir.path()) / fs::path(u8"Café Ñandú");
    std::string narrow;
    // Comes before anything is created on disk, so a skipped run has nothing to copy.
    if (!InCodePage(folder, &narrow)) GTEST_SKIP() << "the code page cannot spell the folder";
    fs::create_directories(folder);
    // Copies the files that lie directly in the disc folder and creates VIDEO_TS for them. The
    // parent must exist already, hence the call before.
    fs::copy(fs::path(disc.folder()), folder / "VIDEO_TS");
    const std::string sep(1, kit::Separator());
    // Built from the converted bytes and not from `folder` again, so that Open gets exactly the
    // code page's spelling.
    const std::string ifo = narrow + sep + "VIDEO_TS" + sep + "VIDEO_TS.IFO";

    kit::RipperRef original = kit::RipperRef::Create(), copy = kit::RipperRef::Create();
    ASSERT_TRUE(original && copy);
    ASSERT_EQ(Status(original->Open(disc.ifoPath().c_str())), Status(S_OK));
    ASSERT_EQ(Status(copy->Open(ifo.c_str())), Status(S_OK)) << ifo;
    for (const kit::SampleTitleSet& ts : disc.titleSets)
        for (const kit::SampleTitle& title : ts.titles) {
            SCOPED_TRACE("title set " + std::to_string(ts.number) + " title " +
                         std::to_string(title.titleNumber));
            RipSink expected, actual;
            ASSERT_EQ(
                Status(original->RipTitle(RipSink::Plain, &expected, ts.number, title.titleNumber)),
                Status(S_OK));
            ASSERT_EQ(Status(copy->RipTitle(RipSink::Plain, &actual, ts.number, title.titleNumber)),
                      Status(S_OK));
            EXPECT_EQ(kit::FirstDifference(expected.bytes, actual.bytes), "");
        }
}

// A host that gives up its last reference from inside the ripper's own
// callback: the ripper lives on until the rip returns, delivers the rest of
// what it was asked for, and goes then.
struct Releasing {
    IUnknown* last = nullptr;  // released at the first chunk
    uint64_t bytes = 0;
    // Starts as E_FAIL, so a rip that never reaches the callback cannot be taken for one that
    // found the module still in use.
    HRESULT unloadDuring = E_FAIL;
    static void Chunk(Releasing* self, LONG length) {
        // True at most once: the pointer is cleared after the release, so later chunks only add to
        // the count. With `last` left null from the start, the struct is a plain byte counter. The
        // module is asked right after the release, while the rip is still running.
        if (self->last != nullptr) {
            self->last->Release();
            self->last = nullptr;
            self->unloadDuring = kit::ModuleHost::Get().CanUnloadNow();
        }
        self->bytes += uint64_t(length);
    }
    static HRESULT STDMETHODCALLTYPE Plain(void* context, const BYTE*, LONG length) {
        Chunk(static_cast<Releasing*>(context), length);
        return S_OK;
    }
    // Ignores the two ids, since this test compares only the number of bytes.
    static HRESULT STDMETHODCALLTYPE Extended(void* context, const BYTE*, LONG length, LONG, LONG) {
        Chunk(static_cast<Releasing*>(context), length);
        return S_OK;
    }
};

TEST(HostLifetime, TheLastReleaseFromInsideACallbackTakesEffectWhenTheRipReturns) {
    const kit::SampleDisc& disc = kit::SampleDiscNamed("ntsc_disc");
    const kit::SampleTitleSet& set = disc.titleSets.front();
    const LONG title = set.titles.front().titleNumber;
    const LONG vob = set.title.vobs.front().vobId;
    enum Kind { kTitle, kProgram, kTitleVob, kTitleCell, kMenuVob, kTitleEx, kProgramEx };
    const std::pair<Kind, const char*> kinds[] = {
        {kTitle, "RipTitle"},     {kProgram, "RipProgram"},   {kTitleVob, "RipTitleVob"},
        {kTitleCell, "RipTitleCell"}, {kMenuVob, "RipMenuVob"}, {kTitleEx, "RipTitleEx"},
        {kProgramEx, "RipProgramEx"}};
    for (const auto& [kind, name] : kinds) {
        SCOPED_TRACE(name);
        // What the same rip delivers to a host that keeps its reference.
        kit::RipperRef keeper = kit::RipperRef::Create();
        ASSERT_TRUE(keeper);
        ASSERT_EQ(Status(keeper->Open(disc.ifoPath().c_str())), Status(S_OK));
        ITolvane2Ex* keeperEx = keeper.QueryEx();
        ASSERT_NE(keeperEx, nullptr);
        // Runs the rip selected by `kind`. Only the two Ex kinds use `ex` and only the others use
        // `ripper`, so the pointer that is not needed may be null or hold no reference.
        auto rip = [&](ITolvane2* ripper, ITolvane2Ex* ex, Releasing* sink) {
            switch (kind) {
                case kTitle:
                    return ripper->RipTitle(Releasing::Plain, sink, set.number, title);
                case kProgram:
                    return ripper->RipProgram(Releasing::Plain, sink, set.number, title, 1);
                case kTitleVob:
                    return ripper->RipTitleVob(Releasing::Plain, sink, set.number, vob);
                case kTitleCell:
                    return ripper->RipTitleCell(Releasing::Plain, sink, set.number, vob, 1);
                case kMenuVob:
                    return ripper->RipMenuVob(Releasing::Plain, sink, 0,
                                              disc.vmgMenu.vobs.front().vobId);
                case kTitleEx:
                    return ex->RipTitleEx(Releasing::Extended, sink, set.number, title);
                case kProgramEx:
                    return ex->RipProgramEx(Releasing::Extended, sink, set.number, title, 1);
            }
            return E_FAIL;
        };
        Releasing whole;
        ASSERT_EQ(Status(rip(keeper.get(), keeperEx, &whole)), Status(S_OK));
        // Both references must go before the question below: CanUnloadNow speaks for the whole
        // module, and one object left alive would spoil this check and the later ones.
        keeperEx->Release();
        keeper.reset();
        // At least one chunk must arrive, or the release inside the callback would never happen in
        // the second run.
        ASSERT_GT(whole.bytes, 0u);
        ASSERT_EQ(Status(kit::ModuleHost::Get().CanUnloadNow()), Status(S_OK));

        // The host's only reference is the one it rips through.
        kit::RipperRef created = kit::RipperRef::Create();
        ASSERT_TRUE(created);
        ASSERT_EQ(Status(created->Open(disc.ifoPath().c_str())), Status(S_OK));
        // A borrowed pointer that holds no reference; the branches below settle who keeps the
        // object alive.
        ITolvane2* ripper = created.get();
        ITolvane2Ex* ex = nullptr;
        if (kind == kTitleEx || kind == kProgramEx) {
            ex = created.QueryEx();
            ASSERT_NE(ex, nullptr);
            created.reset();  // the extended pointer holds the last reference
        } else {
            // Takes its own reference before `created` lets go. In the other order the count would
            // reach zero and the ripper would be gone before the rip began.
            ripper->AddRef();
            created.reset();
        }
        Releasing sink;
        sink.last = ex != nullptr ? static_cast<IUnknown*>(ex) : static_cast<IUnknown*>(ripper);
        // The callback uses up the last reference during this call. Afterwards neither `ripper`
        // nor `ex` may be touched, and nothing is left to release.
        EXPECT_EQ(Status(rip(ripper, ex, &sink)), Status(S_OK));
        EXPECT_EQ(Status(sink.unloadDuring), Status(S_FALSE)) << "the ripper lives while it rips";
        // Equal totals show that the rip was not cut short when the reference went away at the
        // first chunk.
        EXPECT_EQ(sink.bytes, whole.bytes);
        EXPECT_EQ(Status(kit::ModuleHost::Get().CanUnloadNow()), Status(S_OK))
            << "the ripper goes once the rip returns";
    }
}

std::vector<std::string> DiscNames() {
    // Names serve as test parameters, and SetUp looks the disc up again by its name.
    std::vector<std::string> names;
    for (const kit::SampleDisc& disc : kit::SampleDiscs()) names.push_back(disc.name);
    return names;
}

// Runs each SampleDiscRips test once per disc and puts the disc's name into the test's name. Disc
// names must therefore be unique and made of letters, digits and underscores, as gtest demands.
INSTANTIATE_TEST_SUITE_P(Discs, SampleDiscRips, ::testing::ValuesIn(DiscNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
