// The platform layer against the real Win32 functions: every case here runs
// on Windows (under Wine) and against our own layer on Linux, so both are held
// to the same behaviour. Paths are joined with '\', which both builds accept.
#include <ctype.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/temp_dir.h"
#include "platform/win32.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// A last-error value no function sets: a case that expects it expects the
// function to leave the last error alone.
constexpr DWORD kUntouched = 0xBEEF;

// The backslash is added unconditionally, so a folder that already ends in a separator would come
// out with two.
std::string Join(const std::string& folder, const std::string& name) {
    return folder + "\\" + name;
}

// Shares reading but not writing, so on Windows a writer cannot open the file while this handle
// lives. A case that needs a writer beside it calls CreateFileA itself with FILE_SHARE_WRITE.
HANDLE Open(const std::string& path, DWORD access, DWORD disposition) {
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// --------------------------------------------------------------- path functions

TEST(DriveNumber, LettersOfEitherCaseAndNothingElse) {
    // The expected number counts from A as 0, so "c:" is 2 and "z:" is 25. A digit before the
    // colon is no drive, and -1 is the answer for a path without one.
    struct Case {
        const char* path;
        int drive;
    } cases[] = {
        {"c:\\x", 2}, {"C:\\x", 2}, {"\\x", -1}, {"x", -1},     {"/x", -1},
        {"z:", 25},   {"A:x", 0},   {"", -1},    {"1:\\x", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathGetDriveNumberA(c.path), c.drive) << "path \"" << c.path << "\"";
    // A null path gets the same -1 as a path without a drive.
    EXPECT_EQ(PathGetDriveNumberA(nullptr), -1);
}

// A root counts only when its closing separator is there: "C:\" has one and "C:" has none, and a
// share needs a separator after the share name.
TEST(SkipRoot, SkipsDriveRootsAndSharesOnly) {
    // The offset is the number of characters skipped. For "\\server\share\x" that is 2 + 6 + 1 + 5
    // + 1 = 15, which lands on the "x".
    struct Case {
        const char* path;
        int offset;  // -1: no root
    } cases[] = {
        {"C:\\x", 3},
        {"c:\\", 3},
        {"C:\\VIDEO_TS\\VTS_01_1.VOB", 3},
        {"\\\\server\\share\\x", 15},
        {"C:", -1},
        {"C:x", -1},
        {"\\x", -1},  // a leading separator alone is no root
        {"\\", -1},
        {"x", -1},
        {"\\\\server\\share", -1},
        {"\\\\server", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        const char* rest = PathSkipRootA(c.path);
        // The returned pointer points into c.path, so the difference is an offset. Null cannot
        // take part in the subtraction and is mapped to -1 first.
        int offset = rest == nullptr ? -1 : static_cast<int>(rest - c.path);
        EXPECT_EQ(offset, c.offset) << "path \"" << c.path << "\"";
    }
}

TEST(RemoveFileSpec, CutsTheLastComponentButKeepsTheRoot) {
    // The return value says whether the text changed: each FALSE row has a result equal to its
    // path. The separator before the last component goes too, except where it is the root, so
    // "C:\a\b" gives "C:\a" but "C:\a" gives "C:\".
    struct Case {
        const char* path;
        BOOL changed;
        const char* result;
    } cases[] = {
        {"C:\\a\\b", TRUE, "C:\\a"},
        {"C:\\a", TRUE, "C:\\"},
        {"C:\\a\\b\\", TRUE, "C:\\a\\b"},
        {"C:\\", FALSE, "C:\\"},
        {"C:", FALSE, "C:"},
        {"\\a\\b", TRUE, "\\a"},
        {"\\a", TRUE, "\\"},
        {"\\", FALSE, "\\"},
        {"a\\b", TRUE, "a"},
        {"a", TRUE, ""},
        {"", FALSE, ""},
        {"\\\\server\\share\\a", TRUE, "\\\\server\\share"},
        {"\\\\server", TRUE, "\\\\"},
    };
    for (const Case& c : cases) {
        // The function edits the string in place and takes no size, so the literal is copied into
        // a writable buffer of the MAX_PATH length that it assumes.
        char buffer[MAX_PATH];
        strcpy(buffer, c.path);
        EXPECT_EQ(PathRemoveFileSpecA(buffer), c.changed) << "path \"" << c.path << "\"";
        EXPECT_STREQ(buffer, c.result) << "path \"" << c.path << "\"";
    }
}

TEST(RemoveBackslash, DropsOneTrailingSeparatorUnlessItIsTheRoot) {
    // The returned offset tells the two outcomes apart. After a cut it is the new terminator:
    // "C:\a\" becomes four characters and gives 4. Without a cut it is the last character: "C:\a"
    // gives 3 and "C:\" gives 2. An empty string gives 0.
    struct Case {
        const char* path;
        const char* result;
        int returned;  // offset of the pointer returned
    } cases[] = {
        {"C:\\a\\", "C:\\a", 4},
        {"C:\\a", "C:\\a", 3},
        {"C:\\a\\b\\\\", "C:\\a\\b\\", 7},
        {"C:\\", "C:\\", 2},
        {"\\", "\\", 0},
        {"\\\\", "\\\\", 1},
        {"\\\\server\\", "\\\\server\\", 8},
        {"\\\\server\\share\\", "\\\\server\\share", 14},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        char buffer[MAX_PATH];
        strcpy(buffer, c.path);
        const char* returned = PathRemoveBackslashA(buffer);
        EXPECT_STREQ(buffer, c.result) << "path \"" << c.path << "\"";
        EXPECT_EQ(returned - buffer, c.returned) << "path \"" << c.path << "\"";
    }
}

TEST(SplitPath, PartsAndTheirBounds) {
    // Sizes count the terminating zero. In the exact-fit row "\dir\" has five characters and gets
    // 6, while "file" and ".ext" have four and get 5. One less in any of these places, or 2 for
    // "C:", gives ERANGE.
    struct Case {
        const char* path;
        size_t driveSize, dirSize, fnameSize, extSize;  // 0: part not asked for
        errno_t result;
        const char *drive, *dir, *fname, *ext;  // expected contents of the parts asked for
    } cases[] = {
        {"C:\\VIDEO_TS\\VTS_01_0.IFO", 3, 260, 260, 260, 0, "C:", "\\VIDEO_TS\\", "VTS_01_0",
         ".IFO"},
        {"C:\\VIDEO_TS\\VIDEO_TS.IFO", 3, 260, 0, 0, 0, "C:", "\\VIDEO_TS\\", "", ""},
        {"/dir/sub/file.tar.gz", 3, 260, 260, 260, 0, "", "/dir/sub/", "file.tar", ".gz"},
        {"dir.d\\file", 3, 260, 260, 260, 0, "", "dir.d\\", "file", ""},
        {"file", 3, 260, 260, 260, 0, "", "", "file", ""},
        {".hidden", 3, 260, 260, 260, 0, "", "", "", ".hidden"},
        {"C:file.e", 3, 260, 260, 260, 0, "C:", "", "file", ".e"},
        {"a.b.c/", 3, 260, 260, 260, 0, "", "a.b.c/", "", ""},
        {"\\\\server\\share\\f.x", 3, 260, 260, 260, 0, "", "\\\\server\\share\\", "f", ".x"},
        {"", 3, 260, 260, 260, 0, "", "", "", ""},
        // A part that fits exactly, with its zero, is taken.
        {"C:\\dir\\file.ext", 3, 6, 5, 5, 0, "C:", "\\dir\\", "file", ".ext"},
        // A part that does not fit refuses the split and empties every part.
        {"C:\\dir\\sub\\file.ext", 2, 260, 260, 260, ERANGE, "", "", "", ""},
        {"C:\\dir\\sub\\file.ext", 3, 5, 260, 260, ERANGE, "", "", "", ""},
        {"C:\\dir\\file.ext", 3, 260, 4, 260, ERANGE, "", "", "", ""},
        {"C:\\dir\\file.ext", 3, 260, 260, 4, ERANGE, "", "", "", ""},
    };
    for (const Case& c : cases) {
        // Each buffer starts as "?" so that an expected empty string proves the function wrote the
        // terminator, rather than finding a zero already there.
        char drive[260] = "?", dir[260] = "?", fname[260] = "?", ext[260] = "?";
        // A part that is not asked for is passed as a null pointer together with size 0. The two
        // must agree, because one without the other is refused with EINVAL, as the next test
        // checks.
        errno_t result =
            _splitpath_s(c.path, c.driveSize ? drive : nullptr, c.driveSize,
                         c.dirSize ? dir : nullptr, c.dirSize, c.fnameSize ? fname : nullptr,
                         c.fnameSize, c.extSize ? ext : nullptr, c.extSize);
        EXPECT_EQ(result, c.result) << "path \"" << c.path << "\"";
        // The contents are compared on failing rows as well, since ERANGE has to leave the
        // requested parts empty. Parts that were not asked for are skipped, because their buffers
        // were never passed.
        if (c.driveSize) {
            EXPECT_STREQ(drive, c.drive) << "drive of \"" << c.path << "\"";
        }
        if (c.dirSize) {
            EXPECT_STREQ(dir, c.dir) << "dir of \"" << c.path << "\"";
        }
        if (c.fnameSize) {
            EXPECT_STREQ(fname, c.fname) << "name of \"" << c.path << "\"";
        }
        if (c.extSize) {
            EXPECT_STREQ(ext, c.ext) << "extension of \"" << c.path << "\"";
        }
    }
}

// EINVAL differs from ERANGE in its effect on the output: bad arguments leave the buffers as they
// were, while a part that does not fit empties them.
TEST(SplitPath, BadArgumentsAreRefusedAndNothingIsWritten) {
    char drive[3] = "?", dir[9] = "?";
    EXPECT_EQ(_splitpath_s(nullptr, drive, 3, dir, 9, nullptr, 0, nullptr, 0), EINVAL);
    EXPECT_EQ(_splitpath_s("C:\\a\\b.c", drive, 3, nullptr, 9, nullptr, 0, nullptr, 0), EINVAL)
        << "a null part with a size";
    EXPECT_EQ(_splitpath_s("C:\\a\\b.c", drive, 3, dir, 0, nullptr, 0, nullptr, 0), EINVAL)
        << "a part without a size";
    // The three refused calls share these buffers, so a write by any one of them would show here.
    EXPECT_STREQ(drive, "?");
    EXPECT_STREQ(dir, "?");
}

// ----------------------------------------------------------------------- files

class Files : public ::testing::Test {
  protected:
    // Runs before each test of the fixture, so a test may rewrite, grow or re-permission the file
    // without affecting the others. The members hold backslash spellings for the functions under
    // test, while the helpers and std::filesystem get their paths from dir_.file().
    void SetUp() override {
        file_ = Join(dir_.path(), "file.bin");
        ASSERT_TRUE(kit::WriteFile(dir_.file("file.bin"), "0123456789"));
        folder_ = Join(dir_.path(), "sub");
        ASSERT_TRUE(std::filesystem::create_directory(dir_.file("sub")));
    }

    // A missing file in the folder whose path has `length` characters.
    std::string PathOfLength(size_t length) const {
        // The separator counts towards the length. With a 20-character folder and length 260, the
        // prefix is 21 characters and 239 letters follow. The length must not be below the prefix,
        // since the subtraction is unsigned.
        std::string path = dir_.path() + "\\";
        return path + std::string(length - path.size(), 'a');
    }

    kit::TempDir dir_;
    std::string file_;    // ten bytes, "0123456789"
    std::string folder_;  // an empty folder
};

TEST_F(Files, InvalidDispositionsAreRefusedBeforeThePathIsLookedAt) {
    std::string missing = Join(dir_.path(), "missing");
    // An existing file, a missing one and a folder would fail or succeed in different ways if the
    // path were examined first. The same error for all three shows that the disposition is checked
    // before it.
    for (const std::string& path : {file_, missing, folder_}) {
        // The valid dispositions run from CREATE_NEW (1) to TRUNCATE_EXISTING (5), so 0 and 6 are
        // the values just outside the range.
        for (DWORD disposition : {0u, 6u}) {
            SetLastError(kUntouched);
            HANDLE h = CreateFileA(path.c_str(), 0, 0, nullptr, disposition, 0, nullptr);
            EXPECT_EQ(h, INVALID_HANDLE_VALUE) << path << " disposition " << disposition;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER))
                << path << " disposition " << disposition;
        }
    }
}

TEST_F(Files, OpenFailuresGiveTheWindowsErrors) {
    // The error depends on which part of the path is missing. A missing last component is
    // ERROR_FILE_NOT_FOUND, and a missing folder, or a file used as a folder, is
    // ERROR_PATH_NOT_FOUND. A path of MAX_PATH characters is still looked up, and one more is
    // refused for its length.
    struct Case {
        std::string path;
        DWORD access, disposition, error;
    } cases[] = {
        {Join(dir_.path(), "missing"), GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {Join(dir_.path(), "missing\\x"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {Join(file_, "x"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        // A folder is not opened as a file.
        {folder_, GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {dir_.path() + "\\", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {PathOfLength(MAX_PATH), GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {PathOfLength(MAX_PATH + 1), GENERIC_READ, OPEN_EXISTING, ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case& c : cases) {
        // Reset for each row, so that an error left by the row before cannot pass for this one.
        SetLastError(kUntouched);
        EXPECT_EQ(Open(c.path, c.access, c.disposition), INVALID_HANDLE_VALUE) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path << " disposition " << c.disposition;
    }
    SetLastError(kUntouched);
    // A null path is tried apart from the table, because c_str() of a std::string cannot give one.
    // It fails like the empty path.
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

#ifndef _WIN32
// The module only reads existing files: the layer refuses to write or to
// create, before it looks at the path, and changes nothing.
TEST_F(Files, WritingOrCreatingIsRefused) {
    const std::string fresh = Join(dir_.path(), "fresh.bin");
    // Covers write access by generic and by specific bits, and dispositions that may create or
    // truncate even though the access asked for is only reading.
    const struct {
        DWORD access, disposition;
    } cases[] = {
        {GENERIC_WRITE, OPEN_EXISTING},        {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING},
        {GENERIC_ALL, OPEN_EXISTING},          {0x0002u /* FILE_WRITE_DATA */, OPEN_EXISTING},
        {0x0004u /* FILE_APPEND_DATA */, OPEN_EXISTING},
        {GENERIC_READ, CREATE_NEW},            {GENERIC_READ, CREATE_ALWAYS},
        {GENERIC_READ, OPEN_ALWAYS},           {GENERIC_WRITE, TRUNCATE_EXISTING},
    };
    for (const auto& c : cases)
        for (const std::string& path : {file_, fresh}) {
            // The missing path must also give ERROR_ACCESS_DENIED. With OPEN_EXISTING a lookup
            // would have given ERROR_FILE_NOT_FOUND, so this shows that the refusal comes first.
            SetLastError(kUntouched);
            EXPECT_EQ(Open(path, c.access, c.disposition), INVALID_HANDLE_VALUE)
                << path << " access " << std::hex << c.access << " disposition " << c.disposition;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << path;
        }
    EXPECT_FALSE(std::filesystem::exists(dir_.file("fresh.bin"))) << "a file was created";
    // CREATE_ALWAYS and TRUNCATE_EXISTING would cut the file to nothing, so its ten bytes show
    // that neither took effect.
    EXPECT_EQ(std::filesystem::file_size(dir_.file("file.bin")), 10u) << "the file was changed";
}
#endif

TEST_F(Files, ReadsRunToTheCountOrTheEndOfTheFile) {
    HANDLE h = Open(file_, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buffer[16] = {};
    // 77 is a count that no read here can give, so a function that forgot to set it would be
    // noticed.
    DWORD read = 77;
    EXPECT_TRUE(ReadFile(h, buffer, 4, &read, nullptr));
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // Sixteen bytes are asked for with six left. A short read succeeds and reports what it got.
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 6u) << "the rest of the file";
    EXPECT_EQ(std::string(buffer, 6), "456789");
    SetLastError(kUntouched);
    read = 77;
    // The end of the file is a success with a count of zero and no last error, so a reading loop
    // must stop on the count and not on the return value.
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &read, nullptr)) << "a read at the end";
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(GetLastError(), kUntouched);
    EXPECT_TRUE(CloseHandle(h));

    // A handle without read access can be positioned, not read.
    HANDLE query = CreateFileA(file_.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    // The handle was opened with access 0, which is enough for its position and size but not for
    // its contents.
    ASSERT_NE(query, INVALID_HANDLE_VALUE);
    SetLastError(kUntouched);
    read = 77;
    EXPECT_FALSE(ReadFile(query, buffer, 4, &read, nullptr));
    // A failed read still sets the count to zero, so a caller that looks only at the count sees no
    // data.
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(SetFilePointer(query, 2, nullptr, FILE_BEGIN), 2u);
    EXPECT_EQ(GetFileSize(query, nullptr), 10u);
    EXPECT_TRUE(CloseHandle(query));
}

// A refused handle is reported in each function's own way: FALSE, INVALID_SET_FILE_POINTER or
// INVALID_FILE_SIZE. The read also takes the count from 77 to 0.
TEST_F(Files, NullHandlesAreRefused) {
    char buffer[4];
    DWORD read = 77;
    SetLastError(kUntouched);
    EXPECT_FALSE(ReadFile(nullptr, buffer, 1, &read, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SetFilePointer(nullptr, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetFileSize(nullptr, nullptr), INVALID_FILE_SIZE);
    EXPECT_FALSE(CloseHandle(nullptr));
}

// One handle on the ten-byte file, moved step by step; each step gives the
// result, the last error, the high word that comes back and where the file
// position is afterwards (a failed move leaves it where it was).
TEST_F(Files, SetFilePointerFollowsTheWin32RulesForTheLowAndTheHighWord) {
    // No step passes this as a real high word, so the loop can use it to decide between a null
    // pointer and the address of a variable.
    constexpr LONG kNoHigh = 0x7EEEEEEE;  // marks a step without a high-word pointer
    struct Step {
        LONG distance;
        LONG high;  // the high word passed in, or kNoHigh
        DWORD method;
        DWORD result;
        // Stays kUntouched after an ordinary success. It becomes NO_ERROR when a successful move
        // returns the low word 0xFFFFFFFF, which equals INVALID_SET_FILE_POINTER, so the last
        // error is what tells the two apart.
        DWORD error;
        // Compared only in steps that pass a high word. A success returns the high half of the new
        // position, and the failing step leaves the -1 that was passed in.
        LONG highOut;
        LONGLONG positionAfter;
    } steps[] = {
        {5, kNoHigh, FILE_BEGIN, 5, kUntouched, 0, 5},
        {-3, kNoHigh, FILE_CURRENT, 2, kUntouched, 0, 2},
        {-100, kNoHigh, FILE_CURRENT, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK, 0, 2},
        // Without a high word the distance is signed: -1 is not 4 GiB - 1.
        {-1, kNoHigh, FILE_BEGIN, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK, 0, 2},
        {LONG(0x80000000), kNoHigh, FILE_BEGIN, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK, 0,
         2},
        {0, kNoHigh, FILE_END, 10, kUntouched, 0, 10},
        {3, kNoHigh, FILE_END, 13, kUntouched, 0, 13},  // past the end is allowed
        {0, kNoHigh, 3, INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER, 0, 13},
        // With a high word the distance is high:low; 0xFFFFFFFF is then a position.
        {-1, 0, FILE_BEGIN, 0xFFFFFFFF, NO_ERROR, 0, 0xFFFFFFFFLL},
        {-1, -1, FILE_BEGIN, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK, -1, 0xFFFFFFFFLL},
        {-2, -1, FILE_END, 8, kUntouched, 0, 8},
        {5, 1, FILE_BEGIN, 5, kUntouched, 1, 0x100000005LL},
        {-16, 0, FILE_BEGIN, 0xFFFFFFF0, kUntouched, 0, 0xFFFFFFF0LL},
        // Without a high word a move past 4 GiB is made; only the low word comes back.
        {0x20, kNoHigh, FILE_CURRENT, 0x10, kUntouched, 0, 0x100000010LL},
        {-0x11, kNoHigh, FILE_CURRENT, 0xFFFFFFFF, NO_ERROR, 0, 0xFFFFFFFFLL},
        {0, 0, FILE_BEGIN, 0, kUntouched, 0, 0},
    };
    HANDLE h = Open(file_, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    int index = 0;
    for (const Step& s : steps) {
        // A copy, because the function writes the new high word back through the pointer.
        LONG high = s.high;
        SetLastError(kUntouched);
        DWORD result = SetFilePointer(h, s.distance, s.high == kNoHigh ? nullptr : &high, s.method);
        // Taken at once, since the position query below is another SetFilePointer call and may set
        // the last error itself.
        DWORD error = GetLastError();
        LONG nowHigh = 0;
        // A move of zero from the current position, with a high word, reads the full 64-bit
        // position without changing it.
        DWORD nowLow = SetFilePointer(h, 0, &nowHigh, FILE_CURRENT);
        // The high word goes through DWORD so that its sign is not extended into the upper bits.
        // High 1 and low 0x10 join to 0x100000010.
        LONGLONG now = (LONGLONG)((ULONGLONG)(DWORD)nowHigh << 32 | nowLow);
        EXPECT_EQ(result, s.result) << "step " << index;
        EXPECT_EQ(error, s.error) << "step " << index;
        if (s.high != kNoHigh) {
            EXPECT_EQ(high, s.highOut) << "step " << index;
        }
        EXPECT_EQ(now, s.positionAfter) << "step " << index;
        ++index;
    }
    EXPECT_EQ(GetFileSize(h, nullptr), 10u) << "moving never changes the size";
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(Files, SizesPastFourGigabytesComeWithTheirHighWord) {
    // A size splits into two 32-bit words: 0x100000005 is high 1 and low 5. For 0xFFFFFFFF the low
    // word equals INVALID_FILE_SIZE, so the success has to be marked by setting the last error to
    // NO_ERROR.
    struct Case {
        ULONGLONG size;
        DWORD low, high, error;
    } cases[] = {
        {10, 10, 0, kUntouched},
        {0x100000005ULL, 5, 1, kUntouched},
        {0xFFFFFFFFULL, 0xFFFFFFFF, 0, NO_ERROR},  // told from a failure by the last error
    };
    std::string big = Join(dir_.path(), "big.bin");
    for (const Case& c : cases) {
        // Each row starts again from an empty file, so the resize below only grows it.
        ASSERT_TRUE(kit::WriteFile(dir_.file("big.bin"), ""));
        std::error_code ec;
        std::filesystem::resize_file(dir_.file("big.bin"), c.size,
                                     ec);  // sparse: nothing is written
        ASSERT_FALSE(ec) << ec.message();
        HANDLE h = Open(big, GENERIC_READ, OPEN_EXISTING);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD high = 77;
        SetLastError(kUntouched);
        EXPECT_EQ(GetFileSize(h, &high), c.low) << "size " << c.size;
        EXPECT_EQ(high, c.high) << "size " << c.size;
        EXPECT_EQ(GetLastError(), c.error) << "size " << c.size;
        SetLastError(kUntouched);
        // Without the pointer the low word comes back alone. A file of 4 GiB and 5 bytes reports
        // 5, and the last error gives no hint of the lost part.
        EXPECT_EQ(GetFileSize(h, nullptr), c.low) << "size " << c.size << " without a high word";
        EXPECT_EQ(GetLastError(), c.error) << "size " << c.size << " without a high word";
        EXPECT_TRUE(CloseHandle(h));
    }
}

// Reads and moves of one handle go from one position.
TEST_F(Files, ReadsAndMovesShareTheHandlesPosition) {
    HANDLE h = Open(file_, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buffer[16] = {};
    DWORD done = 0;
    // The position runs 0 to 3 by the read, to 5 by the move and to 7 by the next read, which
    // therefore gets "56". A position kept apart for reads would still have been at 3 and given
    // "34".
    EXPECT_TRUE(ReadFile(h, buffer, 3, &done, nullptr));
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 3u) << "after a read";
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_CURRENT), 5u);
    EXPECT_TRUE(ReadFile(h, buffer, 2, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "56");
    EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 7u);
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "789");
    // Moving past the end is allowed, and a read from there counts as a read at the end: it
    // succeeds with zero bytes.
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_END), 12u) << "past the end";
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(CloseHandle(h));
}

// A handle that lets others write sees the file as they leave it.
TEST_F(Files, AReaderThatSharesWritingSeesTheFileGrow) {
    // The write share is needed because the stream below opens the same file for writing while the
    // reader is open. Windows would refuse that open without it.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE reader = CreateFileA(file_.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(reader, nullptr), 10u);
    {
        // The stream lives in its own block so that it is flushed and closed before the reader
        // looks again.
        std::ofstream writer(dir_.file("file.bin"), std::ios::binary | std::ios::app);
        writer << "abc";
    }
    DWORD done = 0;
    EXPECT_EQ(GetFileSize(reader, nullptr), 13u);
    // The end is taken afresh: 13 - 2 = 11, which leaves "bc". An end remembered from the open
    // would have given 8.
    EXPECT_EQ(SetFilePointer(reader, -2, nullptr, FILE_END), 11u);
    char buffer[8] = {};
    EXPECT_TRUE(ReadFile(reader, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "bc");
    EXPECT_TRUE(CloseHandle(reader));
}

// Threads reading one handle each get records no other thread got: a read
// takes its bytes and moves the position in one step.
TEST_F(Files, ThreadsReadingOneHandleNeverReadTheSameBytes) {
    std::vector<std::string> records;
    std::string content;
    for (int i = 0; i < 2000; ++i) {
        // Seven digits, a newline and the terminator fill the nine bytes, and only the first eight
        // go into the file. The zero padding makes text order the same as number order, which the
        // sort below relies on.
        char record[9];
        snprintf(record, sizeof record, "%07d\n", i);
        records.push_back(record);
        content += record;
    }
    ASSERT_TRUE(kit::WriteFile(dir_.file("file.bin"), content));
    HANDLE h = Open(file_, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // One list per thread, so the threads need no lock between them. The outer vector has its full
    // size before they start, which keeps the references they hold valid.
    std::vector<std::vector<std::string>> got(4);
    std::vector<std::thread> threads;
    for (auto& mine : got)
        threads.emplace_back([h, &mine] {
            // The buffer is exactly one record long. As long as taking bytes and moving the
            // position are one step, each read starts on a record boundary. Otherwise two threads
            // would get the same record, or one would be skipped.
            char record[8];
            DWORD read = 0;
            // A read at the end succeeds with a count of zero, so the count is what ends the loop.
            while (ReadFile(h, record, sizeof record, &read, nullptr) && read != 0)
                mine.emplace_back(record, read);
        });
    // The lists are merged only after all threads have finished writing to them.
    for (std::thread& t : threads) t.join();
    std::vector<std::string> all;
    for (const auto& mine : got) all.insert(all.end(), mine.begin(), mine.end());
    // Which thread got which record is left to chance, so the merged list is sorted before it is
    // compared. A duplicate or a missing record makes it differ from the original.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, records) << "every record read exactly once";
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(Files, AttributesOfFilesFoldersAndMissingPaths) {
    // A trailing separator is accepted after a folder but makes a file an ERROR_PATH_NOT_FOUND, as
    // if something were looked up inside it. A successful query leaves the last error alone.
    struct Case {
        std::string path;
        DWORD attributes, error;
    } cases[] = {
        {file_, FILE_ATTRIBUTE_ARCHIVE, kUntouched},
        {folder_, FILE_ATTRIBUTE_DIRECTORY, kUntouched},
        {folder_ + "\\", FILE_ATTRIBUTE_DIRECTORY, kUntouched},
        {dir_.path(), FILE_ATTRIBUTE_DIRECTORY, kUntouched},
        {Join(dir_.path(), "missing"), INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {Join(dir_.path(), "missing\\x"), INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {Join(file_, "x"), INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {file_ + "\\", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        // Up to MAX_PATH characters a path is looked up; past that it is refused.
        {PathOfLength(MAX_PATH), INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {PathOfLength(MAX_PATH + 1), INVALID_FILE_ATTRIBUTES, ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case& c : cases) {
        SetLastError(kUntouched);
        EXPECT_EQ(GetFileAttributesA(c.path.c_str()), c.attributes) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
}

TEST_F(Files, WhatItsOwnerMayNotWriteIsReadOnly) {
    namespace fs = std::filesystem;
    // All three write bits are taken away first, so the read-only flag must appear whichever of
    // them is consulted.
    const fs::perms write =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(dir_.file("file.bin"), write, fs::perm_options::remove);
    EXPECT_EQ(GetFileAttributesA(file_.c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
    // Only the owner's bit comes back, and the flag must go. The bits still missing for group and
    // others do not keep a file read-only.
    fs::permissions(dir_.file("file.bin"), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(GetFileAttributesA(file_.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
}

// Win32 names do not depend on case: a file and the folder that holds it are
// found whatever case the path spells them in, for reading and for creating.
TEST_F(Files, FilesAndTheirFoldersAreFoundWhateverTheirCase) {
    namespace fs = std::filesystem;
    const std::string folder = dir_.file("video_ts");
    // Builds a path with the platform's own separator, because it goes to the file helper and not
    // to the functions under test.
    auto inFolder = [&](const char* name) { return folder + kit::Separator() + name; };
    ASSERT_TRUE(fs::create_directory(folder));
    // One name is stored in lower case and the other in upper case, so the lookups below have to
    // match in both directions.
    ASSERT_TRUE(kit::WriteFile(inFolder("video_ts.ifo"), "ifo"));
    ASSERT_TRUE(kit::WriteFile(inFolder("VTS_01_0.IFO"), "vts"));
    struct Case {
        const char* path;  // below the test's folder
        const char* contents;
        // Left at 0 and not checked for rows that are found.
        DWORD error;  // when it is not found
    } cases[] = {
        {"VIDEO_TS\\VIDEO_TS.IFO", "ifo", 0},
        {"video_ts\\VIDEO_TS.IFO", "ifo", 0},
        {"VIDEO_TS\\video_ts.ifo", "ifo", 0},
        {"Video_Ts\\vts_01_0.ifo", "vts", 0},
        {"VIDEO_TS\\VTS_02_0.IFO", nullptr, ERROR_FILE_NOT_FOUND},
        {"AUDIO_TS\\VIDEO_TS.IFO", nullptr, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        const std::string path = Join(dir_.path(), c.path);
        SetLastError(kUntouched);
        HANDLE h = Open(path, GENERIC_READ, OPEN_EXISTING);
        // Reset after the open, so the last error checked below for a missing path is the one set
        // by GetFileAttributesA.
        SetLastError(kUntouched);
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (c.contents == nullptr) {
            EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.path;
            EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES) << c.path;
            EXPECT_EQ(GetLastError(), c.error) << c.path;
            continue;
        }
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.path;
        char bytes[8] = {};
        DWORD read = 0;
        // One byte is held back so that the zero-filled buffer stays a terminated string for the
        // comparison.
        EXPECT_TRUE(ReadFile(h, bytes, sizeof bytes - 1, &read, nullptr));
        EXPECT_STREQ(bytes, c.contents) << c.path;
        CloseHandle(h);
        EXPECT_EQ(attributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE)) << c.path;
    }
}

// ------------------------------------------------------ interlocked, threads

TEST(Interlocked, CompareExchangeSwapsOnlyOnAMatchAndReturnsWhatWasThere) {
    LONG volatile value = 5;
    // The new value comes before the one compared with: 9 would be stored only if the variable
    // held 4. The returned 5 tells the caller that the swap did not happen.
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 4), 5) << "no match";
    EXPECT_EQ(value, 5);
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 5), 5) << "a match";
    EXPECT_EQ(value, 9);
    EXPECT_EQ(InterlockedExchange(&value, -1), 9);
    EXPECT_EQ(value, -1);
}

TEST(Threads, EveryLiveThreadHasANonzeroIdentifierOfItsOwn) {
    const DWORD mine = GetCurrentThreadId();
    DWORD other = 0;
    // The join comes before `other` is read, so the write is finished by then. The main thread is
    // alive throughout, which is why the two identifiers must differ, although a system may reuse
    // that of a finished thread.
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(mine, 0u);
    EXPECT_NE(other, 0u);
    EXPECT_NE(mine, other);
    EXPECT_EQ(GetCurrentThreadId(), mine);
}


}  // namespace

// --------------------------------------------------------------------- modules

namespace modules {

#ifdef _WIN32
// The name and the export must belong together, since the tests load this module and then look the
// function up in it.
const char kSystemModule[] = "kernel32.dll";
const char kSystemExport[] = "GetTickCount";
// Kept in lower case, because it is compared with a file name that has gone through Lower().
const char kExecutableEnd[] = "platform_test.exe";
#else
const char kSystemModule[] = "libc.so.6";
const char kSystemExport[] = "qsort";
const char kExecutableEnd[] = "platform_test";
#endif

std::string Lower(std::string s) {
    // tolower() is undefined for negative values other than EOF, so a char above 127 has to become
    // unsigned first.
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string FileName(const std::string& path) {
    // Either separator ends the folder part, so both spellings of a path work. A path without one
    // is returned whole.
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExecutablePath() {
    char buffer[MAX_PATH + 1] = {};
    // A null module means the running executable. The returned length leaves out the terminator
    // and gives the size of the string.
    DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    return std::string(buffer, n);
}

TEST(ModuleFileName, IsTheExecutableWithWin32Truncation) {
    char buffer[MAX_PATH];
    SetLastError(kUntouched);
    DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    std::string path = buffer;
    // The row with size 5 below needs a name longer than that, or it would not be a truncation.
    ASSERT_GT(length, 5u);
    EXPECT_EQ(length, path.size());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(Lower(FileName(path)), kExecutableEnd) << path;
    EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << path;

    // A buffer too small gives back its own size as the result, with ERROR_INSUFFICIENT_BUFFER. A
    // size equal to the length also counts as too small, because the terminator needs one more.
    struct Case {
        DWORD size, result, error;
    } cases[] = {
        {0, 0, ERROR_INSUFFICIENT_BUFFER},
        {5, 5, ERROR_INSUFFICIENT_BUFFER},
        {length, length, ERROR_INSUFFICIENT_BUFFER},  // no room for the zero
        {length + 1, length, NO_ERROR},
    };
    for (const Case& c : cases) {
        char out[MAX_PATH];
        // The filler makes a write beyond the given size visible in the check at the end of the
        // loop.
        memset(out, '#', sizeof out);
        SetLastError(kUntouched);
        EXPECT_EQ(GetModuleFileNameA(nullptr, out, c.size), c.result) << "size " << c.size;
        EXPECT_EQ(GetLastError(), c.error) << "size " << c.size;
        // With size 0 the subtraction c.size - 1 would wrap around. Otherwise only size - 1
        // characters are compared, as the last place may hold a terminator or a character: for
        // size 5 that is the first four.
        if (c.size > 0) {
            EXPECT_EQ(std::string(out, c.size - 1), path.substr(0, c.size - 1))
                << "size " << c.size;
        }
#ifndef _WIN32
        // Windows since Vista terminates a cut name (Wine does not); ours always does.
        if (c.size > 0) {
            // The index is the smaller of size - 1 and the length: 4 for size 5, and the end of
            // the full name when it fits.
            EXPECT_EQ(out[c.size - 1 < length ? c.size - 1 : length], '\0') << "size " << c.size;
        }
#endif
        EXPECT_EQ(out[c.size], '#') << "written past the size " << c.size;
    }
}

TEST(Modules, LoadLookUpNameAndFree) {
    HMODULE module = LoadLibraryA(kSystemModule);
    ASSERT_NE(module, nullptr) << kSystemModule;
    EXPECT_NE(GetProcAddress(module, kSystemExport), nullptr) << kSystemExport;
    // Set after the successful lookup, so that the error checked next comes from the missing
    // export.
    SetLastError(kUntouched);
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport_zz"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    ASSERT_GT(length, 0u);
    std::string name = Lower(FileName(path));
    // Only the first four characters have to match, "kern" or "libc", so a loaded file whose name
    // differs further on is accepted. A result of 0 from rfind with position 0 means that the name
    // starts with them.
    EXPECT_EQ(name.rfind(Lower(kSystemModule).substr(0, 4), 0), 0u) << path;
    EXPECT_NE(GetFileAttributesA(path), INVALID_FILE_ATTRIBUTES) << path;
    EXPECT_TRUE(DisableThreadLibraryCalls(module));
    EXPECT_TRUE(FreeLibrary(module));

    SetLastError(kUntouched);
    EXPECT_EQ(LoadLibraryA("no_such_module_zz.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// The safe search for a bare name finds a module already loaded (and the
// system's), but never one planted in the current folder, which a plain
// LoadLibraryA on Windows would load.
TEST(Modules, DefaultFolderSearchIgnoresTheCurrentFolder) {
    // The plain load comes first, so the module is certainly loaded when the safe search asks for
    // it, and both must give the same handle. Each load takes its own reference and is freed
    // separately.
    HMODULE plain = LoadLibraryA(kSystemModule);
    HMODULE safe = LoadLibraryExA(kSystemModule, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    EXPECT_NE(safe, nullptr) << kSystemModule;
    EXPECT_EQ(safe, plain);
    if (safe != nullptr) FreeLibrary(safe);
    if (plain != nullptr) FreeLibrary(plain);

#ifdef _WIN32
    const std::string module = std::string(TOLVANE_BINARY_DIR) + "\\tolvane.dll";
#else
    const std::string module = std::string(TOLVANE_BINARY_DIR) + "/libtolvane.so";
#endif
    kit::TempDir dir;
    std::error_code ec;
    // The planted file is a copy of a real module, so a failed load is owed to the search and not
    // to the file's contents.
    std::filesystem::copy_file(module, dir.file("planted_zz.dll"), ec);
    ASSERT_FALSE(ec) << "copying " << module << ": " << ec.message();
    // The current folder belongs to the whole process. It is restored before the results are
    // checked, so later tests are not affected, and before the temporary folder goes away.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    SetLastError(kUntouched);
    HMODULE planted = LoadLibraryExA("planted_zz.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    // Kept now, because the Windows load below and the change of folder may both overwrite the
    // last error.
    DWORD error = GetLastError();
#ifdef _WIN32
    HMODULE unsafe = LoadLibraryA("planted_zz.dll");  // the classic search takes the current folder
    // Shows that the planted copy can be loaded from here, which gives the refusal by the safe
    // search its meaning.
    EXPECT_NE(unsafe, nullptr);
    if (unsafe != nullptr) FreeLibrary(unsafe);
#endif
    std::filesystem::current_path(before);
    EXPECT_EQ(planted, nullptr) << "a module planted in the current folder was loaded";
    if (planted != nullptr) FreeLibrary(planted);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace modules

// --------------------------------------------------------------- shell folders

TEST(ShellFolders, CommonProgramFilesIsTheFolderOfItsEnvironmentVariable) {
#ifndef _WIN32
    // Windows keeps the folder in its own settings and gives processes the
    // variable; here the variable is the setting.
    setenv("CommonProgramFiles", "/opt/common files", 1);
#endif
    // Read from the environment on both platforms, so no install path is written into the test.
    const char* expected = getenv("CommonProgramFiles");
    ASSERT_NE(expected, nullptr);
    LPITEMIDLIST list = nullptr;
    // The folder comes in two steps, first an item list and then its path. The list belongs to the
    // caller, who must give it back.
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_PROGRAM_FILES_COMMON, &list), S_OK);
    ASSERT_NE(list, nullptr);
    char path[MAX_PATH] = "?";
    EXPECT_TRUE(SHGetPathFromIDListA(list, path));
    EXPECT_STREQ(path, expected);
    IMalloc* shellMalloc = nullptr;
    ASSERT_EQ(SHGetMalloc(&shellMalloc), S_OK);
    ASSERT_NE(shellMalloc, nullptr);
    // The list is freed through the shell's allocator, and the reference to the allocator is
    // released only after that.
    shellMalloc->Free(list);
    shellMalloc->Release();
}

#ifndef _WIN32
// What only the Linux layer has to answer: native spellings, drive letters
// without a meaning, and the shell folder without its variable.
TEST(LinuxLayer, DriveLettersHaveNoNativeMeaning) {
    // Tries both separators and a bare drive. The open and the attribute query must agree on
    // ERROR_PATH_NOT_FOUND rather than read the letter as the name of a folder.
    for (const char* path : {"D:\\VIDEO_TS\\VIDEO_TS.IFO", "c:/x", "C:"}) {
        SetLastError(kUntouched);
        EXPECT_EQ(
            CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE)
            << path;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << path;
        SetLastError(kUntouched);
        EXPECT_EQ(GetFileAttributesA(path), INVALID_FILE_ATTRIBUTES) << path;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << path;
    }
    SetLastError(kUntouched);
    // The loader reports the same kind of path in its own terms, as a module that was not found.
    EXPECT_EQ(LoadLibraryA("D:\\lib\\x.so"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(LinuxLayer, SlashesSeparateLikeBackslashes) {
    // The folder above a video folder, as the module finds it from its base path.
    char base[MAX_PATH] = "/media/disc/VIDEO_TS/";
    // The trailing separator has to go first. RemoveFileSpec on "/media/disc/VIDEO_TS/" would cut
    // only the empty part after it and stay in the video folder.
    PathRemoveBackslashA(base);
    EXPECT_STREQ(base, "/media/disc/VIDEO_TS");
    EXPECT_TRUE(PathRemoveFileSpecA(base));
    EXPECT_STREQ(base, "/media/disc");
    char top[MAX_PATH] = "/x";
    EXPECT_TRUE(PathRemoveFileSpecA(top));
    EXPECT_STREQ(top, "/");
    char root[MAX_PATH] = "/";
    PathRemoveBackslashA(root);
    EXPECT_STREQ(root, "/");
    const char* drive = "C:/x";
    // With a drive the forward slash closes the root, giving an offset of 3. A leading slash alone
    // is no root, just like a leading backslash.
    EXPECT_EQ(PathSkipRootA(drive), drive + 3);
    EXPECT_EQ(PathSkipRootA("/x"), nullptr);

    // A backslash-spelled path names the native file.
    kit::TempDir dir;
    ASSERT_TRUE(kit::WriteFile(dir.file("a.bin"), "xyz"));
    std::string spelled = dir.path() + "\\a.bin";
    // The separators of the temporary folder's own path are turned as well, the leading one
    // included, so no forward slash is left to help the lookup.
    for (char& c : spelled) c = c == '/' ? '\\' : c;
    HANDLE h = CreateFileA(spelled.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << spelled;
    EXPECT_EQ(GetFileSize(h, nullptr), 3u);
    EXPECT_TRUE(CloseHandle(h));
    SetLastError(kUntouched);
    // The first close ended the handle's life, so the second must fail with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseHandle(h)) << "a handle closed twice";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

namespace {

// A handle as the layer spells one: ((descriptor + 1) << 2) | access bits (1 read, 2 write).
HANDLE HandleOn(int fd, uintptr_t rights) {
    return reinterpret_cast<HANDLE>((static_cast<uintptr_t>(fd) + 1) << 2 | rights);
}

// Every handle operation on `h` fails as on a bad handle, and does nothing.
void ExpectRefused(HANDLE h, const std::string& what) {
    char buffer[4];
    DWORD done = 77;
    SetLastError(kUntouched);
    EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, &done, nullptr)) << what;
    EXPECT_EQ(done, 0u) << what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << what << ": read";
    // The move to 1 is more than a check of the result: if it reached the descriptor, ExpectIntact
    // would find the position changed.
    EXPECT_EQ(SetFilePointer(h, 1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER) << what;
    EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE) << what;
    SetLastError(kUntouched);
    EXPECT_FALSE(CloseHandle(h)) << what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << what << ": close";
}

// The descriptor is open, at its start, and reads what the file holds.
void ExpectIntact(int fd, const std::string& content, const std::string& what) {
    char buffer[16] = {};
    // pread() takes an offset and leaves the position alone, so the lseek() below sees only what
    // the refused calls may have done.
    EXPECT_EQ(pread(fd, buffer, sizeof buffer, 0), static_cast<ssize_t>(content.size())) << what;
    EXPECT_EQ(std::string(buffer, content.size()), content) << what;
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << what << ": the position moved";
}

}  // namespace

// Only what CreateFileA gave out, and has not been closed, is a handle: a
// descriptor of the process's own, a handle whose access bits were changed,
// and a closed handle whose number the kernel gave to another open are all
// refused, and the descriptor behind them is left alone.
TEST(LinuxLayer, OnlyOpenHandlesOfTheLayerAreHandles) {
    kit::TempDir dir;
    std::string path = dir.file("a.bin");
    ASSERT_TRUE(kit::WriteFile(path, "abc"));

    // Opened for reading and writing, so the descriptor itself would permit both of the forged
    // access values. The refusal has to come from the layer not having opened it.
    int own = open(path.c_str(), O_RDWR);
    ASSERT_NE(own, -1);
    ExpectRefused(HandleOn(own, 1), "a descriptor the layer did not open");
    ExpectRefused(HandleOn(own, 3), "a descriptor the layer did not open, read and write");
    ExpectIntact(own, "abc", "the process's own descriptor");
    close(own);

    HANDLE h = Open(path, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    uintptr_t value = reinterpret_cast<uintptr_t>(h);
    // Differs from the valid handle in the write bit alone: access bits 1 become 3. The descriptor
    // number is right, so a check of the number by itself would let it pass.
    ExpectRefused(reinterpret_cast<HANDLE>(value | 2), "a read handle with the write bit set");
    EXPECT_EQ(GetFileSize(h, nullptr), 3u) << "the real handle still works";
    EXPECT_TRUE(CloseHandle(h));

    // Opened straight after the close, so it gets the descriptor that was just freed. If that is
    // 7, the old handle and HandleOn(7, 1) are both (7 + 1) << 2 | 1 = 33.
    int reused = open(path.c_str(), O_RDWR);
    ASSERT_NE(reused, -1);
    // Confirms the premise of the next check. If the numbers differed, the refusal of h would say
    // nothing about reuse.
    EXPECT_EQ(HandleOn(reused, 1), h) << "the kernel gives out the lowest free descriptor";
    ExpectRefused(h, "a closed handle whose descriptor was given to another open");
    ExpectIntact(reused, "abc", "the descriptor of the other open");
    close(reused);
}

// A handle on a descriptor higher than any table the layer keeps works, and is
// refused once closed.
TEST(LinuxLayer, HandlesOnHighDescriptorsWork) {
    // The limit holds for the whole process, so the old one is kept and put back at the end.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit raised = saved;
    // A process may raise its soft limit up to the hard one. The cap of 65536 bounds the number of
    // descriptors the loop below has to open.
    raised.rlim_cur = saved.rlim_max < 65536 ? saved.rlim_max : 65536;
    // With a limit below 16400 the open could not be relied on to get a descriptor above the 16000
    // checked later, so the test is skipped.
    if (raised.rlim_cur < 16400 || setrlimit(RLIMIT_NOFILE, &raised) != 0)
        GTEST_SKIP() << "this process may not hold enough descriptors";

    kit::TempDir dir;
    std::string path = dir.file("a.bin");
    ASSERT_TRUE(kit::WriteFile(path, "abc"));
    // Every lower descriptor is taken, so the open gets one near the limit.
    std::vector<int> fillers;
    // The highest descriptor is the limit minus one. Filling up to the limit minus two leaves just
    // that one: with 65536 the last filler is 65534 and the open gets 65535.
    const int last = static_cast<int>(raised.rlim_cur) - 2;
    // dup() gives the lowest free descriptor, so the numbers climb and fill any gaps. The loop
    // ends once `last` is taken or when a dup fails.
    for (int fd = open(path.c_str(), O_RDONLY); fd != -1; fd = fd < last ? dup(fd) : -1)
        fillers.push_back(fd);
    HANDLE h = Open(path, GENERIC_READ, OPEN_EXISTING);
    // Freed before anything is checked, so the rest of the test, and gtest itself, can open files
    // again.
    for (int fd : fillers) close(fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Shifting out the access bits leaves the descriptor plus one, 65536 in the example above.
    EXPECT_GT(reinterpret_cast<uintptr_t>(h) >> 2, 16000u) << "the open got a low descriptor";
    char buffer[4] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "abc");
    EXPECT_EQ(GetFileSize(h, nullptr), 3u);
    EXPECT_TRUE(CloseHandle(h));
    // The closed state has to be remembered for high descriptors too, and not just for low ones.
    ExpectRefused(h, "a closed handle on a high descriptor");
    setrlimit(RLIMIT_NOFILE, &saved);
}

// Without its variable the common folder is /usr/local/lib; no other folder
// is known, and one too long for a MAX_PATH buffer is not given.
TEST(LinuxLayer, TheCommonFolderWithoutItsVariableIsUsrLocalLib) {
    const char* saved = getenv("CommonProgramFiles");
    // A copy is needed, because changing the variable may invalidate the pointer from getenv().
    // Afterwards `saved` serves only to tell whether the variable was set.
    std::string keep = saved != nullptr ? saved : "";
    // An empty variable counts like a missing one. The last row sets the variable but asks for
    // another folder, which must fail all the same.
    struct Case {
        const char* value;  // null: unset
        int folder;
        const char* given;  // null: E_FAIL
    } cases[] = {
        {nullptr, CSIDL_PROGRAM_FILES_COMMON, "/usr/local/lib"},
        {"", CSIDL_PROGRAM_FILES_COMMON, "/usr/local/lib"},
        {"/opt/x", 0x0026 /* CSIDL_PROGRAM_FILES */, nullptr},
    };
    // MAX_PATH characters need one more place for the terminator, so this is the shortest value
    // that cannot fit.
    std::string tooLong(MAX_PATH, 'a');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value == nullptr)
            unsetenv("CommonProgramFiles");
        else
            setenv("CommonProgramFiles", c.value, 1);
        // Starts as a non-null pointer that is not a list, so the failing row shows that the
        // function clears it.
        LPITEMIDLIST list = reinterpret_cast<LPITEMIDLIST>(&keep);
        HRESULT hr = SHGetSpecialFolderLocation(nullptr, c.folder, &list);
        if (c.given == nullptr) {
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_EQ(list, nullptr);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        char path[MAX_PATH] = {};
        EXPECT_TRUE(SHGetPathFromIDListA(list, path));
        EXPECT_STREQ(path, c.given);
        IMalloc* shell = nullptr;
        ASSERT_EQ(SHGetMalloc(&shell), S_OK);
        shell->Free(list);
        shell->Release();
    }
    setenv("CommonProgramFiles", tooLong.c_str(), 1);
    LPITEMIDLIST list = nullptr;
    EXPECT_TRUE(FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_PROGRAM_FILES_COMMON, &list)))
        << "a folder no MAX_PATH buffer can take";
    EXPECT_EQ(list, nullptr);
    // An unset variable is unset again rather than left empty, so the environment ends as it
    // began.
    if (saved != nullptr)
        setenv("CommonProgramFiles", keep.c_str(), 1);
    else
        unsetenv("CommonProgramFiles");
}

TEST(LinuxLayer, ModuleFromAddressIsTheLoadersHandleAndHoldsNoReference) {
    HMODULE libc = LoadLibraryA(modules::kSystemModule);
    ASSERT_NE(libc, nullptr);
    // An exported function serves as an address known to lie inside the module.
    FARPROC inLibc = GetProcAddress(libc, modules::kSystemExport);
    ASSERT_NE(inLibc, nullptr);
    EXPECT_EQ(LinuxModuleFromAddress(reinterpret_cast<const void*>(inLibc)), libc);
    // One load is matched by one free. The handle found from the address is not freed, since that
    // lookup takes no reference.
    EXPECT_TRUE(FreeLibrary(libc));

    // An address in the executable gives the executable's handle.
    HMODULE self = LinuxModuleFromAddress(reinterpret_cast<const void*>(&modules::FileName));
    ASSERT_NE(self, nullptr);
    char path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(self, path, MAX_PATH), 0u);
    EXPECT_EQ(path, modules::ExecutablePath());

    // A local variable lies on the stack, which belongs to no module, so the lookup must fail as
    // for a module that is not found.
    int onTheStack = 0;
    SetLastError(kUntouched);
    EXPECT_EQ(LinuxModuleFromAddress(&onTheStack), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(LinuxModuleFromAddress(nullptr), nullptr);
}
#endif
