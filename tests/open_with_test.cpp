// The open that reads only what a host needs (ITolvaneOpen): without the
// NAV-pack probes it reads no VOB file, marks what the probes give as not
// read, and leaves every other table and every rip as a full Open gives them;
// with one title set it reads that one alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kit/disc_writer.h"
#include "kit/module_host.h"
#include "kit/rip_sink.h"
#include "kit/sample_discs.h"
#include "kit/temp_dir.h"

namespace {

using kit::RipperRef;
using kit::RipSink;

// Holds a ripper together with its ITolvaneOpen interface. If creation or the query fails, open
// stays null, so tests check it before use.
struct OpenRef {
    RipperRef ripper = RipperRef::Create();
    ITolvaneOpen* open = nullptr;
    // The check is an EXPECT because a gtest ASSERT returns from the function, which a constructor
    // does not allow.
    OpenRef() {
        if (ripper) {
            EXPECT_EQ(ripper->QueryInterface(IID_ITolvaneOpen, reinterpret_cast<void**>(&open)),
                      S_OK);
        }
    }
    // The query added a reference that must be given back here. The destructor body runs before
    // the members are destroyed, so this happens while ripper still holds its own reference.
    ~OpenRef() {
        if (open != nullptr) open->Release();
    }
};

// Everything of title set `ts` that does not come from a probe, and every
// title's bytes, alike on the two rippers; the lean one's probe values are
// marked as not read.
void ExpectSameTitleSet(ITolvane2* full, ITolvane2* lean, ULONG ts) {
    SCOPED_TRACE("title set " + std::to_string(ts));
    for (bool menu : {true, false}) {
        const VobInfo *a = nullptr, *b = nullptr;
        ULONG na = 0, nb = 0;
        // The two results are compared with each other and not with S_OK, so any answer is
        // accepted as long as both rippers give the same one.
        ASSERT_EQ(menu ? full->GetMenuVobs(ts, &a, &na) : full->GetTitleVobs(ts, &a, &na),
                  menu ? lean->GetMenuVobs(ts, &b, &nb) : lean->GetTitleVobs(ts, &b, &nb));
        ASSERT_EQ(na, nb);
        for (ULONG v = 0; v < na; ++v) {
            EXPECT_EQ(b[v].vobId, a[v].vobId);
            // A duration comes from the probes, so the lean open must give the marker here, while
            // ids, cell counts and offsets must match the full open.
            EXPECT_EQ(b[v].videoDuration, TOLVANE_NOT_READ);
            ASSERT_EQ(b[v].cellCount, a[v].cellCount);
            for (ULONG c = 0; c < a[v].cellCount; ++c) {
                EXPECT_EQ(b[v].cells[c].cellId, a[v].cells[c].cellId);
                EXPECT_EQ(b[v].cells[c].startOffset, a[v].cells[c].startOffset);
                EXPECT_EQ(b[v].cells[c].endOffset, a[v].cells[c].endOffset);
                EXPECT_EQ(b[v].cells[c].startPtm, TOLVANE_NOT_READ);
            }
        }
    }
    const PgcInfo *pa = nullptr, *pb = nullptr;
    ULONG na = 0, nb = 0;
    ASSERT_EQ(full->GetPgcs(ts, &pa, &na), S_OK);
    ASSERT_EQ(lean->GetPgcs(ts, &pb, &nb), S_OK);
    ASSERT_EQ(na, nb);
    for (ULONG p = 0; p < na; ++p) {
        EXPECT_EQ(pb[p].titleNumber, pa[p].titleNumber);
        EXPECT_EQ(pb[p].programCount, pa[p].programCount);
        // Each title gets new sinks, so the bytes compared belong to that title alone.
        RipSink fromFull, fromLean;
        EXPECT_EQ(full->RipTitle(RipSink::Plain, &fromFull, ts, pa[p].titleNumber), S_OK);
        EXPECT_EQ(lean->RipTitle(RipSink::Plain, &fromLean, ts, pb[p].titleNumber), S_OK);
        // Without this check two empty rips would pass as equal.
        EXPECT_FALSE(fromLean.bytes.empty());
        // Comparing inside EXPECT_TRUE makes a mismatch report the title number instead of
        // printing the contents of two long buffers.
        EXPECT_TRUE(fromLean.bytes == fromFull.bytes) << "title " << pa[p].titleNumber;
    }
}

TEST(OpenWith, WithoutProbesEveryRipIsAsAfterAFullOpen) {
    kit::TempDir dir;
    // Pairs of a name for the trace and a path. The written disc lives in dir, which has to
    // outlast the loop below.
    std::vector<std::pair<std::string, std::string>> discs;
    for (const kit::SampleDisc& disc : kit::SampleDiscs())
        discs.push_back({disc.name, disc.ifoPath()});
    discs.push_back({"four title sets", kit::WriteDisc(dir, kit::FourTitleSets()).vmgPath()});
    for (const auto& [name, path] : discs) {
        SCOPED_TRACE(name);
        RipperRef full = RipperRef::Create();
        OpenRef lean;
        ASSERT_TRUE(full && lean.open);
        ASSERT_EQ(full->Open(path.c_str()), S_OK);
        ASSERT_EQ(lean.open->OpenWith(path.c_str(), TOLVANE_OPEN_NO_PROBES, 0), S_OK);
        DWORD flags = 0;
        EXPECT_EQ(lean.open->GetOpenFlags(&flags), S_OK);
        EXPECT_EQ(flags, TOLVANE_OPEN_NO_PROBES);
        LONG sets = 0, leanSets = 0;
        ASSERT_EQ(full->GetTitleSetCount(&sets), S_OK);
        ASSERT_EQ(lean.ripper->GetTitleSetCount(&leanSets), S_OK);
        ASSERT_EQ(leanSets, sets);
        // Starts at 0 and includes the last number, so the tables under 0 are compared as well as
        // those of each title set.
        for (ULONG ts = 0; ts <= static_cast<ULONG>(sets); ++ts)
            ExpectSameTitleSet(full.get(), lean.ripper.get(), ts);

        // One title set at a time: that one as above, the others empty.
        for (ULONG only = 1; only <= static_cast<ULONG>(sets); ++only) {
            // The same lean ripper is opened again for each set, so every OpenWith also has to
            // replace the set read before it.
            ASSERT_EQ(lean.open->OpenWith(path.c_str(),
                                          TOLVANE_OPEN_NO_PROBES | TOLVANE_OPEN_TITLE_SET, only),
                      S_OK);
            ASSERT_EQ(lean.ripper->GetTitleSetCount(&leanSets), S_OK);
            // The count still covers the whole disc although only one set was read; it does not
            // tell which sets have tables.
            EXPECT_EQ(leanSets, sets);
            ExpectSameTitleSet(full.get(), lean.ripper.get(), 0);
            ExpectSameTitleSet(full.get(), lean.ripper.get(), only);
            for (ULONG other = 1; other <= static_cast<ULONG>(sets); ++other) {
                if (other == only) continue;
                const VobInfo* vobs = nullptr;
                ULONG count = 1;
                // The result is left unchecked and only the count matters. It starts at 1, so a
                // call that does not write it fails the check.
                lean.ripper->GetTitleVobs(other, &vobs, &count);
                EXPECT_EQ(count, 0u) << "title set " << other << " with " << only;
            }
        }
    }
}

// A disc copied without its VOB files: the information files are all the
// lean open reads.
TEST(OpenWith, WithoutProbesNoVobFileIsRead) {
    const kit::SampleDisc& disc = kit::SampleDiscs().front();
    kit::TempDir dir;
    namespace fs = std::filesystem;
    // Copies every file except those with the exact extension .VOB, leaving the information files
    // under their own names.
    for (const auto& entry : fs::directory_iterator(disc.folder()))
        if (entry.path().extension() != ".VOB")
            fs::copy_file(entry.path(), fs::path(dir.path()) / entry.path().filename());
    const std::string ifo = dir.file("VIDEO_TS.IFO");
    RipperRef full = RipperRef::Create();
    ASSERT_TRUE(full);
    // This failure proves that the copy really lacks what the probes need. If a full open passed
    // here, the lean one passing would show nothing.
    EXPECT_NE(full->Open(ifo.c_str()), S_OK) << "a full open probes the VOB files";
    OpenRef lean;
    ASSERT_TRUE(lean.open);
    ASSERT_EQ(lean.open->OpenWith(ifo.c_str(), TOLVANE_OPEN_NO_PROBES, 0), S_OK);
    // The reference opens the intact folder, because a full open of the copy fails. Only the chain
    // counts are compared here; the test above compares contents.
    RipperRef reference = RipperRef::Create();
    ASSERT_EQ(reference->Open(disc.ifoPath().c_str()), S_OK);
    LONG sets = 0;
    ASSERT_EQ(lean.ripper->GetTitleSetCount(&sets), S_OK);
    for (ULONG ts = 1; ts <= static_cast<ULONG>(sets); ++ts) {
        const PgcInfo *a = nullptr, *b = nullptr;
        ULONG na = 0, nb = 0;
        EXPECT_EQ(reference->GetPgcs(ts, &a, &na), S_OK);
        EXPECT_EQ(lean.ripper->GetPgcs(ts, &b, &nb), S_OK);
        EXPECT_EQ(nb, na) << "title set " << ts;
    }
}

// Refusals come in two kinds: those decided from the arguments alone, which leave the open disc as
// it was, and those that need the disc's files, after which nothing is open.
TEST(OpenWith, ArgumentsOutsideItsRangeAreRefused) {
    const kit::SampleDisc& disc = kit::SampleDiscs().front();
    const LONG sets = static_cast<LONG>(disc.titleSets.size());
    OpenRef lean;
    ASSERT_TRUE(lean.open);
    ASSERT_EQ(lean.open->OpenWith(disc.ifoPath().c_str(), TOLVANE_OPEN_NO_PROBES, 0), S_OK);
    struct Case {
        const char* what;
        std::string path;
        DWORD flags;
        ULONG titleSet;
        bool tablesKept;  // refused before anything is read
    };
    // The first four rows can be refused without touching the disc: set numbers run from 1 to 99
    // and are accepted only with their flag. The last two need a read, to learn how many sets the
    // disc has or which set the file holds.
    const Case cases[] = {
        {"an unknown flag", disc.ifoPath(), 0x4, 0, true},
        {"a title set without its flag", disc.ifoPath(), TOLVANE_OPEN_NO_PROBES, 1, true},
        {"title set 0", disc.ifoPath(), TOLVANE_OPEN_TITLE_SET, 0, true},
        {"title set 100", disc.ifoPath(), TOLVANE_OPEN_TITLE_SET, 100, true},
        {"a title set the disc lacks", disc.ifoPath(), TOLVANE_OPEN_TITLE_SET,
         static_cast<ULONG>(sets) + 1, false},
        {"another than a title set's file holds", disc.ifoPath(1), TOLVANE_OPEN_TITLE_SET, 2,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opens the disc anew for each case, since a late refusal in the case before has emptied
        // the ripper.
        ASSERT_EQ(lean.open->OpenWith(disc.ifoPath().c_str(), TOLVANE_OPEN_NO_PROBES, 0), S_OK);
        EXPECT_EQ(lean.open->OpenWith(c.path.c_str(), c.flags, c.titleSet), E_INVALIDARG);
        LONG count = -1;
        EXPECT_EQ(lean.ripper->GetTitleSetCount(&count), S_OK);
        // After an early refusal the earlier tables still count; after a late one the call
        // succeeds but reports 0 sets.
        EXPECT_EQ(count, c.tablesKept ? sets : 0);
        DWORD flags = 7;
        EXPECT_EQ(lean.open->GetOpenFlags(&flags), S_OK);
        // The flags follow the tables: they stay those of the last good open, or return to 0 when
        // its tables are gone.
        EXPECT_EQ(flags, c.tablesKept ? TOLVANE_OPEN_NO_PROBES : 0u);
    }
    // A null pointer gives RIPPER_E_INVALID, unlike the E_INVALIDARG of the cases above.
    EXPECT_EQ(lean.open->OpenWith(nullptr, 0, 0), RIPPER_E_INVALID);
    EXPECT_EQ(lean.open->GetOpenFlags(nullptr), RIPPER_E_INVALID);
    // A full Open after a lean one reads everything again.
    ASSERT_EQ(lean.ripper->Open(disc.ifoPath().c_str()), S_OK);
    DWORD flags = 7;
    EXPECT_EQ(lean.open->GetOpenFlags(&flags), S_OK);
    EXPECT_EQ(flags, 0u);
}

}  // namespace
