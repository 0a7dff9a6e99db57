// The disc I/O layer without the disc-access library: every file is served
// natively, handles are tracked in nativeHandles, failures keep the Win32 values.
#include "io/dvd_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "kit/io_recorder.h"
#include "kit/temp_dir.h"
#include "kit/vob_set.h"
#include "platform/alloc.h"

struct DvdIOTestAccess {
    static char DriveLetterOf(const char* path) { return CDvdIO::DriveLetterOf(path); }
    static size_t NativeCount(CDvdIO& io) { return io.nativeHandles.Size(); }
    static const char* NativePath(CDvdIO& io, HANDLE h) {
        char** path = io.nativeHandles.Find(h);
        return path != nullptr ? *path : nullptr;
    }
};

namespace {

using Access = DvdIOTestAccess;

HANDLE OpenForReading(CDvdIO& io, const std::string& path) {
    return io.DvdCreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
}

class DvdIOTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(vobs.WriteTitle(1, 1, 10000));
        file = vobs.PathOf(1, 1);
    }

    kit::TempDir dir;
    kit::VobSet vobs{dir};
    std::string file;
};

TEST(DvdIORouting, DriveLetterIsUppercaseOrTheCharacterBeforeA) {
    const struct {
        const char* path;
        char letter;
    } cases[] = {
        {"c:\\VIDEO_TS\\VIDEO_TS.IFO", 'C'},
        {"C:\\VIDEO_TS\\VIDEO_TS.IFO", 'C'},
        {"z:\\x", 'Z'},
        {"a:", 'A'},
        {"\\VIDEO_TS\\VIDEO_TS.IFO", '@'},
        {"VIDEO_TS.IFO", '@'},
        {"/tmp/VIDEO_TS.IFO", '@'},
    };
    for (const auto& c : cases) EXPECT_EQ(Access::DriveLetterOf(c.path), c.letter) << c.path;
}

TEST_F(DvdIOTest, NativeFileIsReadPositionedSizedAndClosed) {
    CDvdIO io;
    HANDLE h = OpenForReading(io, file);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(Access::NativeCount(io), 1u);
    ASSERT_NE(Access::NativePath(io, h), nullptr) << "the open handle is not in nativeHandles";
    EXPECT_EQ(std::string(Access::NativePath(io, h)), file);

    DWORD high = 7;
    EXPECT_EQ(io.DvdGetFileSize(h, &high), 10000u);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(io.DvdGetFileSize(h, nullptr), 10000u);
    EXPECT_EQ(io.DvdSetFilePointer(h, 4097, nullptr, FILE_BEGIN), 4097u);

    BYTE buffer[16] = {};
    DWORD read = 0;
    ASSERT_TRUE(io.DvdReadFile(h, buffer, sizeof buffer, &read, nullptr));
    ASSERT_EQ(read, sizeof buffer);
    for (DWORD i = 0; i < read; ++i)
        ASSERT_EQ(buffer[i], kit::VobSet::PatternByte(1, 1, 4097 + i)) << "byte " << i;

    EXPECT_EQ(io.DvdSetFilePointer(h, -16, nullptr, FILE_CURRENT), 4097u);
    EXPECT_EQ(io.DvdSetFilePointer(h, -1, nullptr, FILE_END), 9999u);

    EXPECT_TRUE(io.DvdCloseHandle(h));
    EXPECT_EQ(Access::NativeCount(io), 0u) << "a closed handle stays in nativeHandles";
}

// The seven arguments reach the operating system unchanged: the disposition
// and the access decide what happens. (Our Linux layer refuses to create, as
// the module never asks it to: there the refusal shows the disposition came
// through.)
TEST_F(DvdIOTest, NativeOpenPassesItsArgumentsThrough) {
    CDvdIO io;
    const std::string fresh = dir.file("fresh.bin");
#ifdef _WIN32
    const bool creates = true;
#else
    const bool creates = false;
#endif
    struct Case {
        const char* what;
        std::string path;
        DWORD access;
        DWORD disposition;
        bool opens;
        DWORD error;  // the last error of a failed open
    } cases[] = {
        {"missing file, OPEN_EXISTING", dir.file("missing.bin"), GENERIC_READ, OPEN_EXISTING,
         false, ERROR_FILE_NOT_FOUND},
        {"new file, CREATE_NEW", fresh, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, creates,
         ERROR_ACCESS_DENIED},
        {"existing file, CREATE_NEW", creates ? fresh : file, GENERIC_READ | GENERIC_WRITE,
         CREATE_NEW, false, creates ? DWORD(ERROR_FILE_EXISTS) : DWORD(ERROR_ACCESS_DENIED)},
        {"existing file, OPEN_EXISTING", file, GENERIC_READ, OPEN_EXISTING, true, 0},
        {"disposition 0", file, GENERIC_READ, 0, false, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        HANDLE h = io.DvdCreateFile(c.path.c_str(), c.access, FILE_SHARE_READ, nullptr,
                                    c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.what;
        if (h == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), c.error) << c.what;
        }
        EXPECT_EQ(Access::NativeCount(io), c.opens ? 1u : 0u) << c.what;
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(io.DvdCloseHandle(h)) << c.what;
        }
    }
    EXPECT_EQ(std::filesystem::exists(fresh), creates) << "CREATE_NEW reached the system";
}

TEST_F(DvdIOTest, NullHandleIsRefusedWithoutCallingAnything) {
    CDvdIO io;
    kit::IoRecorder recorder;
    io.SetObserver(&recorder);
    BYTE buffer[4];
    DWORD read = 1234;
    DWORD high = 5;
    EXPECT_EQ(io.DvdReadFile(nullptr, buffer, sizeof buffer, &read, nullptr), FALSE);
    EXPECT_EQ(read, 1234u) << "the out count was written for a refused read";
    EXPECT_EQ(io.DvdSetFilePointer(nullptr, 0, nullptr, FILE_BEGIN), 0xFFFFFFFFu);
    EXPECT_EQ(io.DvdGetFileSize(nullptr, &high), 0xFFFFFFFFu);
    EXPECT_EQ(high, 5u);
    EXPECT_EQ(io.DvdCloseHandle(nullptr), FALSE);
    EXPECT_EQ(recorder.TotalReads() + recorder.closes, 0);
    EXPECT_TRUE(recorder.positions.empty() && recorder.sizes.empty());
}

// Values that are no open handle of the layer: a handle closed already (the
// second close), a handle of the operating system's that the layer never
// opened, and values that point at nothing or at memory that is no file.
// Every operation gives its failure value; none of them is looked into.
TEST_F(DvdIOTest, ValuesThatAreNoOpenHandleOfTheLayerAreRefused) {
    CDvdIO io;
    HANDLE closed = OpenForReading(io, file);
    ASSERT_NE(closed, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(io.DvdCloseHandle(closed));
    HANDLE foreign = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(foreign, INVALID_HANDLE_VALUE);
    void* zeros[8] = {};  // would read as an object whose function table is null
    const struct {
        const char* what;
        HANDLE value;
    } values[] = {
        {"a handle closed already", closed},
        {"a handle the layer did not open", foreign},
        {"memory that is no file object", zeros},
        {"a small number", reinterpret_cast<HANDLE>(uintptr_t{0x1234})},
        {"the invalid handle", INVALID_HANDLE_VALUE},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.what);
        BYTE buffer[4];
        DWORD read = 0;
        SetLastError(0);
        EXPECT_EQ(io.DvdReadFile(v.value, buffer, sizeof buffer, &read, nullptr), FALSE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        EXPECT_EQ(io.DvdSetFilePointer(v.value, 0, nullptr, FILE_BEGIN), 0xFFFFFFFFu);
        EXPECT_EQ(io.DvdGetFileSize(v.value, nullptr), 0xFFFFFFFFu);
        EXPECT_EQ(io.DvdCloseHandle(v.value), FALSE);
    }
    EXPECT_EQ(GetFileSize(foreign, nullptr), 10000u) << "the layer closed a handle not its own";
    EXPECT_TRUE(CloseHandle(foreign));
}

TEST_F(DvdIOTest, AttributeProbeAsksTheOperatingSystemAndLeavesNoHandle) {
    CDvdIO io;
    const std::string missing = dir.file("missing.bin");
    for (const std::string& path : {file, dir.path(), missing}) {
        EXPECT_EQ(io.DvdGetFileAttributes(path.c_str()), GetFileAttributesA(path.c_str())) << path;
    }
    EXPECT_EQ(io.DvdGetFileAttributes(missing.c_str()), 0xFFFFFFFFu);
    EXPECT_NE(io.DvdGetFileAttributes(dir.path().c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(io.DvdGetFileAttributes(file.c_str()), 0xFFFFFFFFu);
    EXPECT_EQ(Access::NativeCount(io), 0u);
}

// Many handles at once make the map grow; each close removes exactly its own
// handle, and a reopened file is recorded again.
TEST_F(DvdIOTest, EveryOpenHandleIsTrackedUntilItIsClosed) {
    CDvdIO io;
    constexpr int kOpen = 40;
    HANDLE handles[kOpen];
    for (int i = 0; i < kOpen; ++i) {
        handles[i] = OpenForReading(io, file);
        ASSERT_NE(handles[i], INVALID_HANDLE_VALUE) << "open " << i;
    }
    ASSERT_EQ(Access::NativeCount(io), size_t{kOpen});
    // Close every other one, then check which remain.
    for (int i = 0; i < kOpen; i += 2) ASSERT_TRUE(io.DvdCloseHandle(handles[i])) << i;
    for (int i = 0; i < kOpen; ++i) {
        bool tracked = Access::NativePath(io, handles[i]) != nullptr;
        EXPECT_EQ(tracked, i % 2 == 1) << "handle " << i;
        if (i % 2 == 1) {
            EXPECT_EQ(io.DvdGetFileSize(handles[i], nullptr), 10000u) << i;
        }
    }
    for (int i = 1; i < kOpen; i += 2) ASSERT_TRUE(io.DvdCloseHandle(handles[i])) << i;
    EXPECT_EQ(Access::NativeCount(io), 0u);

    HANDLE again = OpenForReading(io, file);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_NE(Access::NativePath(io, again), nullptr);
    EXPECT_TRUE(io.DvdCloseHandle(again));
}

// Another thread may open a file the moment a handle is closed and be given
// the same value: the layer lets go of a value before the operating system
// does. At the moment of closing, the handle is out of the table and the file
// still open.
TEST_F(DvdIOTest, AClosedHandleLeavesTheTableBeforeTheSystemClosesIt) {
    struct AtClose : DvdIOObserver {
        CDvdIO* io = nullptr;
        int closes = 0;
        bool trackedAtClose = false, openAtClose = false;
        void Closed(HANDLE file) override {
            ++closes;
            trackedAtClose = Access::NativePath(*io, file) != nullptr;
            openAtClose = GetFileSize(file, nullptr) == 10000u;
        }
    } observer;
    CDvdIO io;
    observer.io = &io;
    HANDLE h = OpenForReading(io, file);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    io.SetObserver(&observer);
    EXPECT_TRUE(io.DvdCloseHandle(h));
    io.SetObserver(nullptr);
    ASSERT_EQ(observer.closes, 1);
    EXPECT_FALSE(observer.trackedAtClose) << "still in the table when the system closed it";
    EXPECT_TRUE(observer.openAtClose) << "the system closed it before it left the table";
    EXPECT_EQ(Access::NativeCount(io), 0u);
}

TEST_F(DvdIOTest, TeardownForgetsOpenHandlesWithoutClosingThem) {
    auto io = std::make_unique<CDvdIO>();
    HANDLE h = OpenForReading(*io, file);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    io.reset();
    // The handle is still the operating system's, and still open.
    EXPECT_EQ(GetFileSize(h, nullptr), 10000u);
    EXPECT_TRUE(CloseHandle(h));
}

// Every allocation of an open made to fail in turn: the open fails, nothing
// is tracked, and the file was closed again (no native handle escapes).
TEST_F(DvdIOTest, OpenWithoutMemoryForItsEntryFailsAndClosesTheFile) {
#ifndef _WIN32
    auto openDescriptors = [] {
        auto it = std::filesystem::directory_iterator("/proc/self/fd");
        return std::distance(it, std::filesystem::directory_iterator{});
    };
    const auto descriptorsBefore = openDescriptors();
#endif
    // Six open handles fill the smallest table; the seventh open must grow it.
    for (int alreadyOpen : {0, 6}) {
        unsigned long sites = 0;
        {
            CDvdIO io;
            HANDLE held[6];
            for (int i = 0; i < alreadyOpen; ++i) held[i] = OpenForReading(io, file);
            SetAllocFailure(0);
            HANDLE h = OpenForReading(io, file);
            sites = ModuleAllocCount();
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            io.DvdCloseHandle(h);
            for (int i = 0; i < alreadyOpen; ++i) io.DvdCloseHandle(held[i]);
        }
        ASSERT_GE(sites, 1u) << "an open that stores its entry allocates";
        for (unsigned long n = 1; n <= sites; ++n) {
            CDvdIO io;
            HANDLE held[6];
            for (int i = 0; i < alreadyOpen; ++i) held[i] = OpenForReading(io, file);
            SetAllocFailure(n);
            HANDLE h = OpenForReading(io, file);
            SetAllocFailure(0);
            EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "allocation " << n << " of " << sites
                                               << " failed, " << alreadyOpen << " already open";
            EXPECT_EQ(Access::NativeCount(io), size_t(alreadyOpen));
            for (int i = 0; i < alreadyOpen; ++i) {
                EXPECT_NE(Access::NativePath(io, held[i]), nullptr);
                io.DvdCloseHandle(held[i]);
            }
        }
    }
#ifndef _WIN32
    EXPECT_EQ(openDescriptors(), descriptorsBefore) << "a failed open left a descriptor open";
#endif
    // No handle of the failed opens is left open: the file can be removed
    // (Windows refuses to delete a file that is still open).
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::remove(file, ec)) << ec.message();
}

}  // namespace
