// What a host may ask of a rip about unreadable sectors (ITolvaneReadErrors):
// the mode's arguments, and the rip of any byte range of a VOB set, which
// reads across the set's files as the cell rips do. The damaged sectors
// themselves are in tests/library/drive_test.cpp, on a failing drive.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/module_host.h"
#include "kit/rip_sink.h"
#include "kit/sample_discs.h"

namespace {

using kit::RipperRef;
using kit::RipSink;

HRESULT STDMETHODCALLTYPE Ignore(void*, const UnreadableRange*) { return S_OK; }

HRESULT STDMETHODCALLTYPE Count(void* context, const UnreadableRange*) {
    ++*static_cast<int*>(context);
    return S_OK;
}

struct Changer {
    ITolvaneReadErrors* errors;
    HRESULT answer = S_OK;
    static HRESULT STDMETHODCALLTYPE Chunk(void* context, const BYTE*, LONG) {
        auto* self = static_cast<Changer*>(context);
        self->answer = self->errors->SetReadErrorMode(TOLVANE_READ_ERRORS_PAD, Ignore, nullptr);
        return E_FAIL;
    }
};

struct ErrorsRef {
    RipperRef ripper = RipperRef::Create();
    ITolvaneReadErrors* errors = nullptr;
    ErrorsRef() {
        if (ripper) {
            EXPECT_EQ(ripper->QueryInterface(IID_ITolvaneReadErrors,
                                             reinterpret_cast<void**>(&errors)),
                      S_OK);
        }
    }
    ~ErrorsRef() {
        if (errors != nullptr) errors->Release();
    }
};

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(ReadErrors, ModesAndRangesAreCheckedAndNothingChangesOnARefusal) {
    ErrorsRef r;
    ASSERT_TRUE(r.errors);
    DWORD mode = 7;
    EXPECT_EQ(r.errors->GetReadErrorMode(nullptr), RIPPER_E_INVALID);
    ASSERT_EQ(r.errors->GetReadErrorMode(&mode), S_OK);
    EXPECT_EQ(mode, TOLVANE_READ_ERRORS_STOP);
    struct Case {
        DWORD mode;
        UnreadableCallback callback;
    };
    // A mode that pads or reports needs a callback; one that stops takes none.
    for (const Case& c : {Case{3, Ignore}, Case{TOLVANE_READ_ERRORS_PAD, nullptr},
                          Case{TOLVANE_READ_ERRORS_REPORT, nullptr},
                          Case{TOLVANE_READ_ERRORS_STOP, Ignore}}) {
        EXPECT_EQ(r.errors->SetReadErrorMode(c.mode, c.callback, nullptr), E_INVALIDARG) << c.mode;
        ASSERT_EQ(r.errors->GetReadErrorMode(&mode), S_OK);
        EXPECT_EQ(mode, TOLVANE_READ_ERRORS_STOP);
    }
    EXPECT_EQ(r.errors->SetReadErrorMode(TOLVANE_READ_ERRORS_PAD, Ignore, nullptr), S_OK);
    ASSERT_EQ(r.errors->GetReadErrorMode(&mode), S_OK);
    EXPECT_EQ(mode, TOLVANE_READ_ERRORS_PAD);

    RipSink sink;
    EXPECT_EQ(r.errors->RipVobSetRange(RipSink::Plain, &sink, 1, 0, 0, 2048), RIPPER_E_INVALID)
        << "no disc is open";
    ASSERT_EQ(r.ripper->Open(kit::SampleDiscs().front().ifoPath().c_str()), S_OK);
    struct Range {
        DataCallback callback;
        ULONG titleSet;
        LONG isMenu;
        ULONGLONG offset, length;
    };
    for (const Range& c : {Range{nullptr, 1, 0, 0, 2048}, Range{RipSink::Plain, 100, 0, 0, 2048},
                           Range{RipSink::Plain, 0, 0, 0, 2048}, Range{RipSink::Plain, 1, 2, 0, 2048},
                           Range{RipSink::Plain, 1, 0, 0, 0},
                           Range{RipSink::Plain, 1, 0, ~0ull - 100, 2048}}) {
        EXPECT_EQ(r.errors->RipVobSetRange(c.callback, &sink, c.titleSet, c.isMenu, c.offset,
                                           c.length),
                  RIPPER_E_INVALID)
            << c.titleSet << " " << c.isMenu << " " << c.offset << " " << c.length;
    }
    EXPECT_TRUE(sink.bytes.empty());
}

// Any range of a VOB set, at any byte, is the bytes of its files run
// together; one that goes past their end gives what they hold, then fails as
// a cell beyond the last file does. Padding asked on a sound disc changes
// nothing and tells nothing.
TEST(ReadErrors, ARangeOfAVobSetIsItsFilesBytes) {
    for (const kit::SampleDisc& disc : kit::SampleDiscs()) {
        SCOPED_TRACE(disc.name);
        ErrorsRef r;
        ASSERT_TRUE(r.errors);
        int told = 0;
        ASSERT_EQ(r.errors->SetReadErrorMode(TOLVANE_READ_ERRORS_PAD, Count, &told), S_OK);
        ASSERT_EQ(r.ripper->Open(disc.ifoPath().c_str()), S_OK);
        const std::string folder = disc.folder() + "/";
        std::vector<uint8_t> titles;
        for (int n = 1; n <= 9; ++n) {
            std::vector<uint8_t> part = FileBytes(folder + "VTS_01_" + std::to_string(n) + ".VOB");
            titles.insert(titles.end(), part.begin(), part.end());
        }
        const std::vector<uint8_t> menu = FileBytes(folder + "VIDEO_TS.VOB");
        ASSERT_GT(titles.size(), 70000u);
        struct Case {
            ULONG titleSet;
            LONG isMenu;
            const std::vector<uint8_t>& bytes;
            ULONGLONG offset, length;
        };
        const Case cases[] = {
            {1, 0, titles, 0, titles.size()},
            {1, 0, titles, 1001, titles.size() - 3000},
            {1, 0, titles, 65535, 65538},
            {0, 1, menu, 2048, menu.size() - 2048},
        };
        for (const Case& c : cases) {
            if (c.bytes.size() <= c.offset) continue;
            RipSink sink;
            EXPECT_EQ(r.errors->RipVobSetRange(RipSink::Plain, &sink, c.titleSet, c.isMenu,
                                               c.offset, c.length),
                      S_OK)
                << c.offset;
            std::vector<uint8_t> want(c.bytes.begin() + c.offset,
                                      c.bytes.begin() + c.offset + c.length);
            EXPECT_EQ(kit::FirstDifference(want, sink.bytes), "") << c.offset;
            for (const RipSink::Chunk& chunk : sink.chunks) EXPECT_LE(chunk.length, 65536u);
        }
        RipSink past;
        EXPECT_EQ(r.errors->RipVobSetRange(RipSink::Plain, &past, 1, 0, titles.size() - 4096, 8192),
                  RIPPER_E_FILE_OPEN);
        EXPECT_EQ(past.bytes.size(), 4096u);
        EXPECT_EQ(told, 0);
    }
}

// The mode holds between rips: a change from inside a rip's callback, or
// while another rip runs, is refused.
TEST(ReadErrors, TheModeCannotChangeDuringARip) {
    ErrorsRef r;
    ASSERT_TRUE(r.errors);
    ASSERT_EQ(r.ripper->Open(kit::SampleDiscs().front().ifoPath().c_str()), S_OK);
    Changer context{r.errors};
    EXPECT_EQ(r.errors->RipVobSetRange(Changer::Chunk, &context, 1, 0, 0, 2048), E_FAIL);
    EXPECT_EQ(context.answer, RIPPER_E_BUSY);
    DWORD mode = 7;
    ASSERT_EQ(r.errors->GetReadErrorMode(&mode), S_OK);
    EXPECT_EQ(mode, TOLVANE_READ_ERRORS_STOP);
}

}  // namespace
