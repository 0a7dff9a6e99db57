// Streaming of cells across VOB files, checked byte for byte against the
// test kit's pattern, with the files opened, positioned and read counted.
#include "stream/streamer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kit/io_recorder.h"
#include "kit/temp_dir.h"
#include "kit/vob_set.h"
#include "platform/alloc.h"

namespace {

using Names = std::vector<std::string>;

struct Sink {
    std::vector<uint8_t> bytes;
    std::vector<LONG> chunks;
    std::vector<std::pair<LONG, LONG>> ids;  // extended callback only
    int stopOnChunk = -1;                    // 0-based chunk whose call fails
    HRESULT stopStatus = E_UNEXPECTED;

    HRESULT Take(const BYTE* data, LONG length) {
        bytes.insert(bytes.end(), data, data + length);
        chunks.push_back(length);
        return static_cast<int>(chunks.size()) - 1 == stopOnChunk ? stopStatus : S_OK;
    }
};

HRESULT STDMETHODCALLTYPE Plain(void* context, const BYTE* data, LONG length) {
    return static_cast<Sink*>(context)->Take(data, length);
}

// Takes every chunk and answers S_FALSE, a status that is not a failure.
HRESULT STDMETHODCALLTYPE PlainPositive(void* context, const BYTE* data, LONG length) {
    static_cast<Sink*>(context)->Take(data, length);
    return S_FALSE;
}

HRESULT STDMETHODCALLTYPE Extended(void* context, const BYTE* data, LONG length, LONG vobId,
                                   LONG cellId) {
    auto* sink = static_cast<Sink*>(context);
    sink->ids.emplace_back(vobId, cellId);
    return sink->Take(data, length);
}

CellInfo TitleCell(ULONGLONG start, ULONGLONG end, LONG titleSet = 1) {
    CellInfo cell{};
    cell.titleSet = titleSet;
    cell.vobId = 3;
    cell.cellId = 7;
    cell.startOffset = start;
    cell.endOffset = end;
    cell.isMenu = 0;
    return cell;
}

CellInfo MenuCell(ULONGLONG start, ULONGLONG end, LONG titleSet) {
    CellInfo cell = TitleCell(start, end, titleSet);
    cell.isMenu = 1;
    return cell;
}

std::string Hex(HRESULT status) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

// First difference of two byte runs, as a message; empty when they are equal.
std::string Compare(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& got) {
    size_t n = expected.size() < got.size() ? expected.size() : got.size();
    for (size_t i = 0; i < n; ++i) {
        if (expected[i] != got[i])
            return "byte " + std::to_string(i) + ": expected " + std::to_string(expected[i]) +
                   ", got " + std::to_string(got[i]);
    }
    if (expected.size() != got.size())
        return "expected " + std::to_string(expected.size()) + " bytes, got " +
               std::to_string(got.size());
    return "";
}

Names TitleNames(int from, int to) {
    Names out;
    for (int k = from; k <= to; ++k) out.push_back(kit::VobSet::FileName(1, k));
    return out;
}

class StreamerTest : public ::testing::Test {
  protected:
    void SetUp() override { io.SetObserver(&recorder); }
    void TearDown() override { EXPECT_EQ(recorder.openHandles, 0) << "a file was left open"; }

    HRESULT Stream(const CellInfo& cell, Sink& sink, bool extended = false) {
        return StreamCell(io, vobs.BasePath().c_str(),
                          {extended ? nullptr : Plain, extended ? Extended : nullptr, &sink},
                          &cell);
    }

    kit::TempDir dir;
    kit::VobSet vobs{dir};
    kit::IoRecorder recorder;
    CDvdIO io;
};

// ------------------------------------------------------------ title ranges

struct TitleCase {
    const char* what;
    std::vector<uint64_t> sizes;  // VTS_01_1.VOB, VTS_01_2.VOB, ...
    ULONGLONG start, end;
    HRESULT status;
    std::vector<LONG> chunks;  // the chunk lengths, in order
    Names opened;              // every open, successful or not
};

const uint64_t k12 = 12 * 4096;

const TitleCase kTitleCases[] = {
    {"exactly one full chunk", {200000}, 1000, 1000 + 65536, S_OK, {65536}, TitleNames(1, 1)},
    {"one byte more than a chunk",
     {200000},
     1000,
     1000 + 65537,
     S_OK,
     {65536, 1},
     TitleNames(1, 1)},
    {"ends exactly at the end of file 1",
     {70000, 70000},
     100,
     70000,
     S_OK,
     {65536, 4364},
     TitleNames(1, 1)},
    {"starts exactly at the end of file 1",
     {70000, 70000},
     70000,
     70100,
     S_OK,
     {100},
     TitleNames(1, 2)},
    {"starts inside file 2", {70000, 70000}, 75000, 80000, S_OK, {5000}, TitleNames(1, 2)},
    {"spans files 1 and 2",
     {70000, 70000},
     60000,
     140000,
     S_OK,
     {10000, 65536, 4464},
     TitleNames(1, 2)},
    {"starts in file 3 past a small file 2",
     {70000, 10, 9000},
     70010 + 8000,
     70010 + 9000,
     S_OK,
     {1000},
     TitleNames(1, 3)},
    {"runs past the last file that exists",
     {70000, 70000},
     60000,
     200000,
     RIPPER_E_FILE_OPEN,
     {10000, 65536, 4464},
     TitleNames(1, 3)},
    {"starts past the last file that exists",
     {70000},
     80000,
     90000,
     RIPPER_E_FILE_OPEN,
     {},
     TitleNames(1, 2)},
    {"runs past the twelfth file",
     std::vector<uint64_t>(13, 4096),
     k12 - 5000,
     k12 + 10000,
     S_OK,
     {904, 4096},
     TitleNames(1, 12)},
    {"starts past the twelfth file",
     std::vector<uint64_t>(13, 4096),
     k12 + 100,
     k12 + 200,
     RIPPER_E_NEXT_FILE,
     {},
     TitleNames(1, 12)},
    {"empty range inside file 2", {70000, 70000}, 75000, 75000, S_OK, {}, TitleNames(1, 2)},
    // A cell without a stored end is its first sector alone, wherever it starts.
    {"no end at 0: one sector", {70000}, 0, 0, S_OK, {2048}, TitleNames(1, 1)},
    {"no end at 0 without files", {}, 0, 0, RIPPER_E_FILE_OPEN, {}, TitleNames(1, 1)},
    {"end before start: one sector", {70000, 70000}, 10240, 0, S_OK, {2048}, TitleNames(1, 1)},
    {"end before start at the end of file 1",
     {70000, 70000},
     70000,
     0,
     S_OK,
     {2048},
     TitleNames(1, 2)},
    {"end before start across files",
     {70000, 70000},
     69000,
     0,
     S_OK,
     {1000, 1048},
     TitleNames(1, 2)},
    {"end before start in a later file",
     {70000, 70000},
     100000,
     4096,
     S_OK,
     {2048},
     TitleNames(1, 2)},
};

class TitleRangeTest : public StreamerTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(TitleRangeTest, DeliversTheRangeByteForByte) {
    const TitleCase& c = GetParam();
    ASSERT_TRUE(vobs.WriteTitles(1, c.sizes));
    const CellInfo cell = TitleCell(c.start, c.end);
    ULONGLONG expectedEnd = c.end == 0 || c.end < c.start ? c.start + 2048 : c.end;
    const std::vector<uint8_t> expected = vobs.TitleBytes(1, c.start, expectedEnd);

    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended callback" : "plain callback");
        Sink sink;
        recorder = kit::IoRecorder{};
        EXPECT_EQ(Hex(Stream(cell, sink, extended)), Hex(c.status));
        EXPECT_EQ(sink.chunks, c.chunks);
        EXPECT_EQ(Compare(expected, sink.bytes), "");
        EXPECT_EQ(recorder.OpenedNames(), c.opened);
        for (const auto& [vob, id] : sink.ids) {
            ASSERT_EQ(vob, 3);
            ASSERT_EQ(id, 7);
        }
        EXPECT_EQ(sink.ids.size(), extended ? sink.chunks.size() : 0u);
        EXPECT_EQ(recorder.openHandles, 0) << "a file was left open";
    }
    EXPECT_EQ(cell.startOffset, c.start) << "the cell was changed";
    EXPECT_EQ(cell.endOffset, c.end) << "the cell was changed";

    // The title set's files held open (TitleVobFiles): the cell streamed twice
    // gives the same each time, in the reads StreamCell makes each time; each
    // file is opened and sized once, one that cannot be opened is tried again,
    // and none is left open.
    Sink once;
    recorder = kit::IoRecorder{};
    Stream(cell, once);
    const kit::IoRecorder alone = recorder;
    recorder = kit::IoRecorder{};
    {
        const std::string base = vobs.BasePath();
        TitleVobFiles files(io, base.c_str());
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE("held files, pass " + std::to_string(pass + 1));
            Sink sink;
            EXPECT_EQ(Hex(files.Stream({Plain, nullptr, &sink}, &cell)), Hex(c.status));
            EXPECT_EQ(sink.chunks, c.chunks);
            EXPECT_EQ(Compare(expected, sink.bytes), "");
        }
    }
    Names opened = alone.OpenedNames();
    for (const kit::IoRecorder::Open& o : alone.opens)
        if (!o.ok) opened.push_back(o.name);
    EXPECT_EQ(recorder.OpenedNames(), opened);
    EXPECT_EQ(recorder.sizes, alone.sizes);
    std::map<std::string, int> reads = alone.reads;
    for (auto& [name, count] : reads) count *= 2;
    EXPECT_EQ(recorder.reads, reads);
    std::map<std::string, std::vector<LONG>> positions = alone.positions;
    for (auto& [name, at] : positions) {
        const std::vector<LONG> first = at;
        at.insert(at.end(), first.begin(), first.end());
    }
    EXPECT_EQ(recorder.positions, positions);
    EXPECT_EQ(recorder.openHandles, 0) << "a file was left open";
}

INSTANTIATE_TEST_SUITE_P(Ranges, TitleRangeTest, ::testing::ValuesIn(kTitleCases),
                         [](const ::testing::TestParamInfo<TitleCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A file before the range is only opened, sized and closed; a file where the
// range begins at its very end is positioned there but not read.
TEST_F(StreamerTest, FilesBeforeTheRangeAreSizedButNotRead) {
    ASSERT_TRUE(vobs.WriteTitles(1, {70000, 70000, 70000}));
    Sink sink;
    EXPECT_EQ(Hex(Stream(TitleCell(140000, 140100), sink)), Hex(S_OK));
    EXPECT_EQ(recorder.OpenedNames(), TitleNames(1, 3));
    EXPECT_EQ(recorder.sizes["VTS_01_1.VOB"], 1);
    EXPECT_EQ(recorder.reads["VTS_01_1.VOB"], 0);
    EXPECT_EQ(recorder.positions["VTS_01_1.VOB"], std::vector<LONG>{});
    EXPECT_EQ(recorder.positions["VTS_01_2.VOB"], std::vector<LONG>{70000});
    EXPECT_EQ(recorder.reads["VTS_01_2.VOB"], 0);
    EXPECT_EQ(recorder.positions["VTS_01_3.VOB"], std::vector<LONG>{0});
    EXPECT_EQ(recorder.reads["VTS_01_3.VOB"], 1);
    EXPECT_EQ(Compare(vobs.TitleBytes(1, 140000, 140100), sink.bytes), "");
}

// ------------------------------------------------------------- menu ranges

struct MenuCase {
    const char* what;
    int titleSet;
    uint64_t size;  // 0: no menu file
    ULONGLONG start, end;
    HRESULT status;
    std::vector<LONG> chunks;
};

const MenuCase kMenuCases[] = {
    {"video manager menu", 0, 100000, 100, 90000, S_OK, {65536, 24364}},
    {"title set menu", 2, 100000, 0, 4096, S_OK, {4096}},
    {"runs past its file", 2, 10000, 5000, 20000, S_OK, {5000}},
    {"starts past its file", 2, 10000, 20000, 30000, RIPPER_E_NEXT_FILE, {}},
    {"starts exactly at its end", 2, 10000, 10000, 30000, S_OK, {}},
    {"end before start: its first sector", 2, 100000, 4096, 0, S_OK, {2048}},
    {"end before start in the last sector", 2, 10000, 9000, 0, S_OK, {1000}},
    {"missing file", 3, 0, 0, 2048, RIPPER_E_FILE_OPEN, {}},
};

class MenuRangeTest : public StreamerTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuRangeTest, DeliversTheRangeFromTheOneMenuFile) {
    const MenuCase& c = GetParam();
    if (c.size != 0) {
        ASSERT_TRUE(vobs.WriteMenu(c.titleSet, c.size));
    }
    // A title file beside it must never be touched by a menu cell.
    ASSERT_TRUE(vobs.WriteTitle(c.titleSet == 0 ? 1 : c.titleSet, 1, 100000));
    Sink sink;
    EXPECT_EQ(Hex(Stream(MenuCell(c.start, c.end, c.titleSet), sink)), Hex(c.status));
    EXPECT_EQ(sink.chunks, c.chunks);
    ULONGLONG end = c.end < c.start ? c.start + 2048 : c.end;
    EXPECT_EQ(Compare(vobs.MenuBytes(c.titleSet, c.start, end), sink.bytes), "");
    EXPECT_EQ(recorder.OpenedNames(), Names{kit::VobSet::FileName(c.titleSet, 0)});
}

INSTANTIATE_TEST_SUITE_P(Ranges, MenuRangeTest, ::testing::ValuesIn(kMenuCases),
                         [](const ::testing::TestParamInfo<MenuCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// ------------------------------------------------------- stops and failures

TEST_F(StreamerTest, NegativeCallbackStatusStopsAtOnceAndIsReturned) {
    ASSERT_TRUE(vobs.WriteTitles(1, {140000, 140000}));
    const CellInfo cell = TitleCell(0, 280000);  // chunks 65536, 65536, 8928 | 65536, ...
    struct Case {
        int stopOnChunk;
        HRESULT status;
        size_t files;
    } cases[] = {{0, E_UNEXPECTED, 1}, {2, RIPPER_E_SECTOR_CAPTURED, 1}, {4, E_FAIL, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("stop on chunk " + std::to_string(c.stopOnChunk));
        Sink sink;
        sink.stopOnChunk = c.stopOnChunk;
        sink.stopStatus = c.status;
        recorder = kit::IoRecorder{};
        EXPECT_EQ(Hex(Stream(cell, sink)), Hex(c.status));
        EXPECT_EQ(sink.chunks.size(), size_t(c.stopOnChunk + 1));
        EXPECT_EQ(recorder.TotalReads(), c.stopOnChunk + 1) << "a chunk was read after the stop";
        EXPECT_EQ(recorder.opens.size(), c.files);
        EXPECT_EQ(recorder.openHandles, 0);
        EXPECT_EQ(Compare(vobs.TitleBytes(1, 0, sink.bytes.size()), sink.bytes), "");
    }
}

TEST_F(StreamerTest, PositiveCallbackStatusGoesOnAndGivesSOk) {
    ASSERT_TRUE(vobs.WriteTitles(1, {140000}));
    Sink sink;
    CellInfo cell = TitleCell(0, 140000);
    EXPECT_EQ(Hex(StreamCell(io, vobs.BasePath().c_str(), {PlainPositive, nullptr, &sink}, &cell)),
              Hex(S_OK));
    EXPECT_EQ(sink.bytes.size(), 140000u);
}

TEST_F(StreamerTest, SameCellTwiceDeliversTheSameBytesTwice) {
    ASSERT_TRUE(vobs.WriteTitles(1, {70000, 70000}));
    const CellInfo cell = TitleCell(60000, 100000);
    Sink first, second;
    EXPECT_EQ(Hex(Stream(cell, first)), Hex(S_OK));
    EXPECT_EQ(Hex(Stream(cell, second)), Hex(S_OK));
    EXPECT_EQ(Compare(vobs.TitleBytes(1, 60000, 100000), first.bytes), "");
    EXPECT_EQ(Compare(first.bytes, second.bytes), "");
    EXPECT_EQ(first.chunks, second.chunks);
}

TEST_F(StreamerTest, WithoutCallbackTheFirstChunkIsReadAndRefused) {
    ASSERT_TRUE(vobs.WriteTitles(1, {200000}));
    CellInfo cell = TitleCell(0, 200000);
    EXPECT_EQ(Hex(StreamCell(io, vobs.BasePath().c_str(), {nullptr, nullptr, nullptr}, &cell)),
              Hex(E_INVALIDARG));
    EXPECT_EQ(recorder.TotalReads(), 1);
}

// A read that fails, or that brings fewer bytes than the file's size
// promised, ends the stream: nothing of that chunk is delivered.
TEST_F(StreamerTest, FailedOrShortReadGivesFileReadAndDeliversOnlyWholeChunks) {
    ASSERT_TRUE(vobs.WriteTitles(1, {140000, 140000}));
    const CellInfo cell = TitleCell(1000, 250000);  // 65536, 65536, 7928 | 65536, 44464
    struct Case {
        int failRead;
        DWORD shortBy;
    } cases[] = {{1, 0}, {1, 1}, {3, 100}, {4, 0}, {5, 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE("read " + std::to_string(c.failRead) + " short by " +
                     std::to_string(c.shortBy));
        Sink sink;
        recorder = kit::IoRecorder{};
        recorder.failRead = c.failRead;
        recorder.shortBy = c.shortBy;
        EXPECT_EQ(Hex(Stream(cell, sink)), Hex(RIPPER_E_FILE_READ));
        EXPECT_EQ(sink.chunks.size(), size_t(c.failRead - 1));
        EXPECT_EQ(recorder.TotalReads(), c.failRead) << "the stream went on after the failure";
        EXPECT_EQ(recorder.opens.size(), c.failRead <= 3 ? 1u : 2u);
        EXPECT_EQ(recorder.openHandles, 0);
        EXPECT_EQ(Compare(vobs.TitleBytes(1, 1000, 1000 + sink.bytes.size()), sink.bytes), "");
    }
}

// The position is given as a signed 32-bit distance without a high word, so
// a start at 2 GiB or more in one file cannot be reached; that is reported,
// not read from the wrong place. (VOB files are at most 1 GiB.)
TEST_F(StreamerTest, UnreachablePositionIsReportedNotReadFromElsewhere) {
    const std::string path = vobs.PathOf(1, 1);
    ASSERT_TRUE(vobs.WriteTitle(1, 1, 4096));
    std::error_code ec;
    std::filesystem::resize_file(path, 0xC0000000ull, ec);  // 3 GiB, sparse
    if (ec) GTEST_SKIP() << "cannot make a 3 GiB file here: " << ec.message();
    Sink sink;
    EXPECT_EQ(Hex(Stream(TitleCell(0x80000000ull, 0x80000000ull + 4096), sink)),
              Hex(RIPPER_E_FILE_READ));
    EXPECT_TRUE(sink.chunks.empty());
    EXPECT_EQ(Hex(Stream(TitleCell(0x7FFFF000ull, 0x80000000ull), sink)), Hex(S_OK));
    EXPECT_EQ(sink.chunks, std::vector<LONG>{4096});
}

// A path that would not fit in MAX_PATH characters is refused before any open,
// never cut short; one that just fits is opened as it stands.
TEST_F(StreamerTest, PathLongerThanMaxPathIsRefusedUntruncated) {
    const std::string name = "VTS_01_1.VOB";  // 12 characters
    for (size_t total : {size_t{MAX_PATH} - 1, size_t{MAX_PATH}, size_t{MAX_PATH} + 40}) {
        SCOPED_TRACE("path of " + std::to_string(total) + " characters");
        std::string base = vobs.BasePath();
        base += std::string(total - name.size() - base.size() - 1, 'd');
        base += kit::Separator();
        ASSERT_EQ(base.size() + name.size(), total);
        recorder = kit::IoRecorder{};
        Sink sink;
        CellInfo cell = TitleCell(0, 100);
        EXPECT_EQ(Hex(StreamCell(io, base.c_str(), {Plain, nullptr, &sink}, &cell)),
                  Hex(RIPPER_E_FILE_OPEN));
        if (total < MAX_PATH) {
            ASSERT_EQ(recorder.opens.size(), 1u);
            EXPECT_EQ(recorder.lastPath, base + name);
        } else {
            EXPECT_TRUE(recorder.opens.empty()) << "opened " << recorder.lastPath;
        }
        CellInfo menu = MenuCell(0, 100, 1);
        recorder = kit::IoRecorder{};
        EXPECT_EQ(Hex(StreamCell(io, base.c_str(), {Plain, nullptr, &sink}, &menu)),
                  Hex(RIPPER_E_FILE_OPEN));
        EXPECT_EQ(recorder.opens.size(), total < MAX_PATH ? 1u : 0u);
    }
}

// Every allocation of a stream made to fail in turn: a failure status, no
// chunk, no file left open; the chunk buffer's failure is E_OUTOFMEMORY.
TEST_F(StreamerTest, AllocationFailuresGiveAStatusAndLeaveNothingOpen) {
    ASSERT_TRUE(vobs.WriteTitles(1, {70000, 70000}));
    const CellInfo cell = TitleCell(60000, 100000);
    auto run = [&](unsigned long failAt, Sink& sink, kit::IoRecorder& seen) {
        CDvdIO fresh;  // a layer of its own each time, so every run allocates alike
        fresh.SetObserver(&seen);
        SetAllocFailure(failAt);
        HRESULT status = StreamCell(fresh, vobs.BasePath().c_str(), {Plain, nullptr, &sink}, &cell);
        return status;
    };
    Sink probe;
    kit::IoRecorder probeSeen;
    ASSERT_EQ(Hex(run(0, probe, probeSeen)), Hex(S_OK));
    const unsigned long sites = ModuleAllocCount();
    bool sawOutOfMemory = false;
    for (unsigned long n = 1; n <= sites; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(sites));
        Sink sink;
        kit::IoRecorder seen;
        HRESULT status = run(n, sink, seen);
        SetAllocFailure(0);
        EXPECT_TRUE(status == E_OUTOFMEMORY || status == RIPPER_E_FILE_OPEN) << Hex(status);
        sawOutOfMemory |= status == E_OUTOFMEMORY;
        EXPECT_EQ(Compare(vobs.TitleBytes(1, 60000, 60000 + sink.bytes.size()), sink.bytes), "");
        EXPECT_EQ(seen.openHandles, 0);
    }
    EXPECT_TRUE(sawOutOfMemory) << "no allocation failure reached the chunk buffer";
}

}  // namespace

// ------------------------------------------------------- unreadable sectors

// A drive whose chosen sectors of the VOB set cannot be read: any read that
// touches one fails, as a drive's read command does (or, with `shortReads`,
// reports success with fewer bytes). Tracks each file's position for it.
class DamagedSet : public DvdIOObserver {
  public:
    DamagedSet(std::vector<uint64_t> bad, uint64_t fileSize, bool shortReads,
               bool sizeUnknown = false)
        : bad_(std::move(bad)), fileSize_(fileSize), short_(shortReads), unknown_(sizeUnknown) {}
    void Opened(LPCSTR path, HANDLE result) override {
        std::string p = path;
        // VTS_01_N.VOB: file N begins at (N - 1) file sizes into the set.
        const size_t at = p.rfind('_');
        if (result != INVALID_HANDLE_VALUE && at != std::string::npos)
            base_[result] = (std::stoul(p.substr(at + 1)) - 1) * fileSize_;
    }
    void Positioned(HANDLE file, LONG, DWORD result) override {
        if (result != INVALID_SET_FILE_POINTER) position_[file] = result;
    }
    void Sized(HANDLE, DWORD* result) override {
        if (unknown_) *result = INVALID_FILE_SIZE;
    }
    void Read(HANDLE file, DWORD asked, BOOL* result, DWORD* read) override {
        const uint64_t from = base_[file] + position_[file];
        position_[file] += asked;
        for (uint64_t sector : bad_)
            if (sector * 2048 < from + asked && from < sector * 2048 + 2048) {
                if (short_) {
                    *read = asked / 2;
                } else {
                    *result = FALSE;
                    *read = 0;
                }
                return;
            }
    }

  private:
    std::vector<uint64_t> bad_;
    uint64_t fileSize_;
    bool short_;
    bool unknown_;
    std::map<HANDLE, uint64_t> base_;
    std::map<HANDLE, DWORD> position_;
};

struct Told {
    std::vector<UnreadableRange> ranges;
    static HRESULT STDMETHODCALLTYPE Range(void* context, const UnreadableRange* range) {
        static_cast<Told*>(context)->ranges.push_back(*range);
        return S_OK;
    }
    // What a stream is given to gather into `ranges`, in `mode`.
    ReadErrors Errors(DWORD mode) {
        ReadErrors errors;
        errors.mode = mode;
        errors.callback = Range;
        errors.context = this;
        return errors;
    }
};

// Asked to pad, the stream delivers each damaged sector as zeros, every other
// byte as the files hold it, in chunks no larger than before, and tells each
// run of damaged sectors once: consecutive ones as one range, but never one
// range across two files. Asked to report, it stops where it always did,
// telling the first. A failed read and a short one are alike.
TEST_F(StreamerTest, UnreadableSectorsArePaddedAndToldOrReportedAndStopped) {
    constexpr uint64_t kFile = 40 * 2048;
    ASSERT_TRUE(vobs.WriteTitles(1, {kFile, kFile}));
    // Sectors of the set: two together, one alone, the last of file 1 and the first of file 2.
    const std::vector<uint64_t> bad = {5, 6, 20, 39, 40};
    const CellInfo cell = TitleCell(2048, 2 * kFile - 4096);  // sectors 1 to 77
    struct Want {
        uint64_t sector;
        ULONG sectors;
        LONG file;
    };
    const Want want[] = {{5, 2, 1}, {20, 1, 1}, {39, 1, 1}, {40, 1, 2}};
    for (bool shortReads : {false, true}) {
        SCOPED_TRACE(shortReads ? "short reads" : "failed reads");
        DamagedSet drive(bad, kFile, shortReads);
        io.SetObserver(&drive);
        Told told;
        ReadErrors errors = told.Errors(TOLVANE_READ_ERRORS_PAD);
        Sink sink;
        ChunkSink chunks{Plain, nullptr, &sink, &errors};
        ASSERT_EQ(Hex(StreamCell(io, vobs.BasePath().c_str(), chunks, &cell)), Hex(S_OK));
        EXPECT_EQ(Hex(errors.Flush()), Hex(S_OK));
        std::vector<uint8_t> expected = vobs.TitleBytes(1, cell.startOffset, cell.endOffset);
        for (uint64_t s : bad)
            std::fill_n(expected.begin() + (s * 2048 - cell.startOffset), 2048, 0);
        EXPECT_EQ(Compare(expected, sink.bytes), "");
        for (LONG length : sink.chunks) EXPECT_LE(length, 65536);
        ASSERT_EQ(told.ranges.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE("range " + std::to_string(i));
            const UnreadableRange& r = told.ranges[i];
            EXPECT_EQ(r.titleSet, 1);
            EXPECT_EQ(r.isMenu, 0);
            EXPECT_EQ(r.offset, want[i].sector * 2048);
            EXPECT_EQ(r.ripOffset, want[i].sector * 2048 - cell.startOffset);
            EXPECT_EQ(r.fileNumber, want[i].file);
            EXPECT_EQ(r.fileOffset, want[i].sector * 2048 - (want[i].file - 1) * kFile);
            EXPECT_EQ(r.sectors, want[i].sectors);
            EXPECT_EQ(r.bytes, want[i].sectors * 2048);
        }

        told.ranges.clear();
        errors = told.Errors(TOLVANE_READ_ERRORS_REPORT);
        Sink stopped;
        ChunkSink report{Plain, nullptr, &stopped, &errors};
        EXPECT_EQ(Hex(StreamCell(io, vobs.BasePath().c_str(), report, &cell)),
                  Hex(RIPPER_E_FILE_READ));
        ASSERT_EQ(told.ranges.size(), 1u);
        EXPECT_EQ(told.ranges[0].offset, 5 * 2048u);
        EXPECT_EQ(told.ranges[0].sectors, 1u);
        EXPECT_TRUE(stopped.bytes.empty()) << "the failed chunk is the first";
        io.SetObserver(&recorder);
    }
}

// A padded chunk that the file cannot be positioned past (it reaches beyond
// 2 GiB - 1, where no position can be set) ends the stream with a failed read
// and is not delivered: no range is told of its bytes, and a range that went
// on into it is told as it was before it. The ranges of the chunks delivered
// are told. Whether the file tells its size or not.
TEST_F(StreamerTest, AChunkThatCannotBeDeliveredTellsNoRangeOfItsBytes) {
    constexpr uint64_t kFile = 0xC0000000ull;  // 3 GiB, sparse
    ASSERT_TRUE(vobs.WriteTitle(1, 1, 4096));
    std::error_code ec;
    std::filesystem::resize_file(vobs.PathOf(1, 1), kFile, ec);
    if (ec) GTEST_SKIP() << "cannot make a 3 GiB file here: " << ec.message();
    // Chunks [0x7FFE8000, 0x7FFF8000) and [0x7FFF8000, 0x80008000): a sector
    // inside the first, its last sector and the first of the second.
    const CellInfo cell = TitleCell(0x7FFE8000ull, 0x80008000ull);
    const uint64_t first = 0x7FFE8000ull / 2048;
    struct Case {
        const char* what;
        DWORD mode;
        std::vector<uint64_t> bad;
        std::vector<uint64_t> told;  // the sectors of the one-sector ranges told
    };
    const Case cases[] = {
        {"PAD",
         TOLVANE_READ_ERRORS_PAD,
         {first + 3, first + 31, first + 32},
         {first + 3, first + 31}},
        // Told at its first unreadable sector, a rip is told no sector it
        // only could not be positioned to: the damage lies past where the
        // file can be set, and the rip ends there with nothing told.
        {"REPORT", TOLVANE_READ_ERRORS_REPORT, {first + 52}, {}},
    };
    for (const Case& c : cases)
        for (bool sizeUnknown : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (sizeUnknown ? ", size not told" : ", size told"));
            DamagedSet drive(c.bad, kFile, false, sizeUnknown);
            io.SetObserver(&drive);
            Told told;
            ReadErrors errors = told.Errors(c.mode);
            Sink sink;
            ChunkSink chunks{Plain, nullptr, &sink, &errors};
            EXPECT_EQ(Hex(StreamCell(io, vobs.BasePath().c_str(), chunks, &cell)),
                      Hex(RIPPER_E_FILE_READ));
            EXPECT_EQ(Hex(errors.Flush()), Hex(S_OK));  // as the rip does when it ends
            EXPECT_EQ(sink.chunks, std::vector<LONG>{65536});
            ASSERT_EQ(told.ranges.size(), c.told.size());
            for (size_t i = 0; i < c.told.size(); ++i) {
                EXPECT_EQ(told.ranges[i].fileOffset, c.told[i] * 2048);
                EXPECT_EQ(told.ranges[i].sectors, 1u);
            }
            if (!told.ranges.empty()) {
                EXPECT_EQ(told.ranges.back().ripOffset + told.ranges.back().bytes,
                          sink.bytes.size());
            }
            io.SetObserver(&recorder);
        }
}
