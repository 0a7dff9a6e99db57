// The disc-access library back end of the disc I/O layer, against the
// scriptable library of tests/disclib: which copy is loaded, the order of
// calls, what is remembered about a drive, the 64-bit rules of positioning and
// size, the attribute probe, and that every reference taken is released.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "disclib/disclib_control.h"
#include "disc_library.h"
#include "io/dvd_io.h"
#include "kit/disc_tables.h"
#include "kit/sample_discs.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "nav/navigation.h"
#include "platform/win32.h"
#include "rip/ripper.h"
#include "stream/streamer.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// The layer's library state, as the tests look at it.
struct DvdIOTestAccess {
    static HMODULE Module(const CDvdIO& io) { return io.libraryModule; }
    static bool HasManager(const CDvdIO& io) { return io.discManager != nullptr; }
    static size_t MountedDrives(CDvdIO& io) { return io.driveFileSystems.Size(); }
    static bool IsMounted(CDvdIO& io, char letter) {
        return io.driveFileSystems.Find(letter) != nullptr;
    }
};

namespace {

using Access = DvdIOTestAccess;
namespace fs = std::filesystem;

// ---- The scriptable library, loaded by the test itself ------------------------

void* OsLoad(const std::string& path) {
#ifdef _WIN32
    return LoadLibraryA(path.c_str());
#else
    return dlopen(path.c_str(), RTLD_NOW);
#endif
}

void* OsSymbol(void* module, const char* name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
    return dlsym(module, name);
#endif
}

void OsFree(void* module) {
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
}

// True while some part of the process still holds the module at `path`.
bool OsIsLoaded(const std::string& path) {
#ifdef _WIN32
    return GetModuleHandleA(path.c_str()) != nullptr;
#else
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module != nullptr) dlclose(module);
    return module != nullptr;
#endif
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += "  " + line + "\n";
    return text;
}

// What the library sees on the first open of VIDEO_TS\VIDEO_TS.IFO on drive
// D: the manager made, the drive mounted, the file opened.
std::vector<std::string> FirstOpenOfVideoManagerOnD() {
    return {
        "DllGetClassObject",
        "Factory.CreateInstance",
        "Release Factory 0",
        "Manager.CreateFileSystem 0",
        "Manager.GetDevice D",
        "FileSystem.Mount D 0",
        "FileSystem.QueryInterface IDiscFileSystem D",
        "Release Device D 0",
        "Release FileSystem D 1",
        "FileSystem.OpenFile D VIDEO_TS\\VIDEO_TS.IFO 0",
    };
}

// One load of a copy of the scriptable library, with its scripting table. The
// test's own reference keeps the library's state alive across the disc I/O
// layer's teardown, so the log and the live count can be read afterwards.
class ScriptedLibrary {
  public:
    // A fresh script, unless `keepScript` (for a module that is loaded already).
    explicit ScriptedLibrary(const std::string& path, bool keepScript = false)
        : module_(OsLoad(path)) {
        if (module_ == nullptr) return;
        auto get = reinterpret_cast<GetDiscLibControlFn>(OsSymbol(module_, "GetDiscLibControl"));
        control_ = get != nullptr ? get() : nullptr;
        if (control_ != nullptr && !keepScript) control_->reset();
    }
    ~ScriptedLibrary() {
        if (module_ != nullptr) OsFree(module_);
    }
    ScriptedLibrary(const ScriptedLibrary&) = delete;
    ScriptedLibrary& operator=(const ScriptedLibrary&) = delete;

    bool ok() const { return control_ != nullptr; }
    void* module() const { return module_; }
    const DiscLibControl& control() const { return *control_; }

    void Serve(char letter, const std::string& folder) {
        control_->serve(static_cast<unsigned char>(letter), folder.c_str());
    }
    void Fail(const char* operation, const char* target = "") { control_->fail(operation, target); }
    LONG Live() const { return control_->liveObjects(); }
    std::vector<std::string> Calls() const {
        std::string text(control_->log(nullptr, 0), '\0');
        control_->log(text.data(), text.size() + 1);
        return SplitLines(text);
    }
    // Calls that begin with `prefix`.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& call : Calls())
            if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
        return found;
    }
    void ClearLog() { control_->clearLog(); }

    DiscGetClassObjectFn ClassObjectExport() const {
        return reinterpret_cast<DiscGetClassObjectFn>(OsSymbol(module_, "DllGetClassObject"));
    }

  private:
    void* module_;
    const DiscLibControl* control_ = nullptr;
};

// ---- The library on its own, through its exported DllGetClassObject ----------

class ScriptedLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(library_.ok()) << "could not load " << DISCLIB_PATH;
        ASSERT_NE(nullptr, library_.ClassObjectExport()) << "no DllGetClassObject export";
        // A small drive: VIDEO_TS\VIDEO_TS.IFO with 5000 known bytes.
        std::string folder = dir_.file("VIDEO_TS");
        ASSERT_TRUE(fs::create_directory(folder));
        for (int i = 0; i < 5000; ++i) bytes_.push_back(static_cast<char>(i * 7));
        ASSERT_TRUE(kit::WriteFile(folder + kit::Separator() + "VIDEO_TS.IFO", bytes_));
        library_.Serve('D', dir_.path());
    }
    void TearDown() override {
        EXPECT_EQ(0, library_.Live()) << "library objects still alive; calls:\n"
                                      << Joined(library_.Calls());
    }

    // Manager, file system mounted on `letter`, all by hand.
    HRESULT Mount(char letter, DiscRef<IDiscAccessManager>& manager,
                  DiscRef<IDiscFileSystem>& mounted) {
        DiscRef<IClassFactory> factory;
        HRESULT status = library_.ClassObjectExport()(CLSID_DiscAccessManager, IID_IClassFactory,
                                                      factory.PutVoid());
        if (FAILED(status)) return status;
        status = factory->CreateInstance(nullptr, IID_IDiscAccessManager, manager.PutVoid());
        factory.Reset();
        if (FAILED(status)) return status;
        DiscRef<IDiscFileSystemObject> object;
        if (FAILED(status = manager->CreateFileSystem(0, object.Put()))) return status;
        DiscRef<IDiscDevice> device;
        if (FAILED(status = manager->GetDevice(static_cast<unsigned char>(letter), device.Put())))
            return status;
        if (FAILED(status = object->Mount(device.Get(), 0))) return status;
        return object->QueryInterface(IID_IDiscFileSystem, mounted.PutVoid());
    }

    kit::TempDir dir_;
    std::string bytes_;
    ScriptedLibrary library_{DISCLIB_PATH};
};

TEST_F(ScriptedLibraryTest, ServesAFolderAndLogsEveryCall) {
    {
        DiscRef<IDiscAccessManager> manager;
        DiscRef<IDiscFileSystem> mounted;
        ASSERT_EQ(S_OK, Mount('D', manager, mounted));
        DiscRef<IDiscFile> file;
        ASSERT_EQ(S_OK, mounted->OpenFile("VIDEO_TS\\VIDEO_TS.IFO", 0, file.Put()));

        char buffer[16] = {};
        DWORD got = 99;
        ASSERT_EQ(S_OK, file->Read(buffer, 12, &got));
        EXPECT_EQ(12u, got);
        EXPECT_EQ(0, memcmp(buffer, bytes_.data(), 12)) << "a new file starts at offset 0";

        ULONGLONG position = 0;
        ASSERT_EQ(S_OK, file->Seek(-4, kDiscSeekEnd, &position));
        EXPECT_EQ(4996u, position);
        ASSERT_EQ(S_OK, file->Read(buffer, 16, &got));
        EXPECT_EQ(4u, got) << "a read stops at the end of the file";
        EXPECT_NE(S_OK, file->Seek(-1, kDiscSeekBegin, &position)) << "before the start";

        DiscRef<IDiscFileInfo> info;
        ASSERT_EQ(S_OK, file->QueryInterface(IID_IDiscFileInfo, info.PutVoid()));
        DiscFileInformation record = {};
        ASSERT_EQ(S_OK, info->GetInformation(&record));
        EXPECT_EQ(5000u, record.size);
        EXPECT_EQ(kDiscLibAttributes, record.attributes);
    }
    const std::vector<std::string> afterOpen = {
        "File.Read VIDEO_TS.IFO 12",
        "File.Seek VIDEO_TS.IFO -4 2",
        "File.Read VIDEO_TS.IFO 16",
        "File.Seek VIDEO_TS.IFO -1 0",
        "File.QueryInterface IDiscFileInfo VIDEO_TS.IFO",
        "Info.GetInformation VIDEO_TS.IFO",
        "Release Info VIDEO_TS.IFO 0",
        "Release File VIDEO_TS.IFO 1",  // the information object's own reference
        "Release File VIDEO_TS.IFO 0",
        "Release FileSystem D 0",
        "Release Manager 0",
    };
    std::vector<std::string> expected = FirstOpenOfVideoManagerOnD();
    expected.insert(expected.end(), afterOpen.begin(), afterOpen.end());
    EXPECT_EQ(expected, library_.Calls()) << "calls seen:\n" << Joined(library_.Calls());
}

TEST_F(ScriptedLibraryTest, FailsWhatItIsTold) {
    struct Case {
        const char* operation;
        const char* target;
    } cases[] = {
        {"DllGetClassObject", ""}, {"CreateInstance", ""}, {"CreateFileSystem", ""},
        {"GetDevice", "D"},        {"Mount", "D"},         {"QueryFileSystem", "D"},
    };
    for (const Case& c : cases) {
        library_.control().reset();
        library_.Serve('D', dir_.path());
        library_.Fail(c.operation, c.target);
        DiscRef<IDiscAccessManager> manager;
        DiscRef<IDiscFileSystem> mounted;
        EXPECT_TRUE(FAILED(Mount('D', manager, mounted))) << c.operation << " did not fail";
        EXPECT_FALSE(mounted) << c.operation;
    }
    // An unserved letter has no device.
    library_.control().reset();
    DiscRef<IDiscAccessManager> manager;
    DiscRef<IDiscFileSystem> mounted;
    EXPECT_TRUE(FAILED(Mount('E', manager, mounted))) << "E is not served";
}

TEST_F(ScriptedLibraryTest, FailsFileOperationsAndReportsVirtualSizes) {
    DiscRef<IDiscAccessManager> manager;
    DiscRef<IDiscFileSystem> mounted;
    ASSERT_EQ(S_OK, Mount('D', manager, mounted));
    const ULONGLONG big = (1ull << 32) + 2048;
    library_.control().setSize("VIDEO_TS.IFO", big);

    DiscRef<IDiscFile> file;
    ASSERT_EQ(S_OK, mounted->OpenFile("VIDEO_TS\\VIDEO_TS.IFO", 0, file.Put()));
    ULONGLONG position = 0;
    ASSERT_EQ(S_OK, file->Seek(0, kDiscSeekEnd, &position));
    EXPECT_EQ(big, position);
    ASSERT_EQ(S_OK, file->Seek(4999, kDiscSeekBegin, &position));
    char buffer[4] = {1, 1, 1, 1};
    DWORD got = 0;
    ASSERT_EQ(S_OK, file->Read(buffer, 4, &got));
    EXPECT_EQ(4u, got);
    EXPECT_EQ(bytes_[4999], buffer[0]);
    EXPECT_EQ(0, buffer[1]) << "past the real data a virtual file reads as zeros";

    library_.Fail("Read", "VIDEO_TS.IFO");
    library_.Fail("Seek", "VIDEO_TS.IFO");
    library_.Fail("GetInformation", "VIDEO_TS.IFO");
    EXPECT_EQ(E_FAIL, file->Read(buffer, 4, &got));
    EXPECT_EQ(E_FAIL, file->Seek(0, kDiscSeekBegin, &position));
    DiscRef<IDiscFileInfo> info;
    ASSERT_EQ(S_OK, file->QueryInterface(IID_IDiscFileInfo, info.PutVoid()));
    DiscFileInformation record = {};
    EXPECT_EQ(E_FAIL, info->GetInformation(&record));
    info.Reset();

    library_.Fail("QueryFileInfo", "VIDEO_TS.IFO");
    EXPECT_TRUE(FAILED(file->QueryInterface(IID_IDiscFileInfo, info.PutVoid())));
    EXPECT_FALSE(info);
    library_.Fail("OpenFile", "VIDEO_TS.IFO");
    DiscRef<IDiscFile> second;
    EXPECT_EQ(E_FAIL, mounted->OpenFile("VIDEO_TS\\VIDEO_TS.IFO", 0, second.Put()));
    EXPECT_FALSE(second);
}

// ---- The layer's library back end ------------------------------------------------

HANDLE OpenForReading(CDvdIO& io, const std::string& path) {
    return io.DvdCreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string Pattern(size_t size, int seed) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i * 31 + seed));
    return bytes;
}

// How a host path is offered to the library: its drive letter (0x40 without
// one) and the host folder that serves the drive root, so that the library
// can be told to serve the host's own files.
struct HostDrive {
    char letter;
    std::string root;
};
HostDrive DriveOf(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':')
        return {static_cast<char>(toupper(static_cast<unsigned char>(path[0]))), path.substr(0, 2)};
    return {'@', ""};
}

#ifndef _WIN32
// The first candidate on Linux comes from this variable; each test sets it or
// clears it, and puts back what the process had.
using kit::ScopedEnv;
#endif

// A disc folder on a drive the library serves as 'D', a layer, and the
// scriptable library loaded by the test, so that the layer's bare-name
// candidate finds this copy. After each test the layer is torn down and the
// library must have no object left alive, and no load of the layer's own.
class LibraryBackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(library_.ok()) << "could not load " << DISCLIB_PATH;
        ASSERT_TRUE(fs::create_directory(dir_.file("VIDEO_TS")));
        ifo_ = Pattern(5000, 1);
        vob_ = Pattern(3 * 2048, 2);
        ASSERT_TRUE(kit::WriteFile(HostFile("VIDEO_TS.IFO"), ifo_));
        ASSERT_TRUE(kit::WriteFile(HostFile("VTS_01_1.VOB"), vob_));
        library_.Serve('D', dir_.path());
        io_ = std::make_unique<CDvdIO>();
    }
    void TearDown() override {
        io_.reset();
        EXPECT_EQ(0, library_.Live()) << "library objects alive after teardown; calls:\n"
                                      << Joined(library_.Calls());
    }

    std::string HostFile(const std::string& name) const {
        return dir_.file("VIDEO_TS") + kit::Separator() + name;
    }
    // The host file `name` as the layer sees it when the library serves the
    // host's own drive (see ServeHostDrive).
    void ServeHostDrive() {
        HostDrive drive = DriveOf(HostFile("VIDEO_TS.IFO"));
        library_.Serve(drive.letter, drive.root);
    }
    char HostLetter() const { return DriveOf(HostFile("VIDEO_TS.IFO")).letter; }
    std::string HostLetterText() const { return std::string(1, HostLetter()); }

    size_t Count(const std::string& prefix) const {
        return library_.CallsStartingWith(prefix).size();
    }

#ifndef _WIN32
    ScopedEnv noCommonFolder_{"CommonProgramFiles", nullptr};
#endif
    kit::TempDir dir_;
    std::string ifo_;
    std::string vob_;
    ScriptedLibrary library_{DISCLIB_PATH};
    std::unique_ptr<CDvdIO> io_;
};

TEST_F(LibraryBackendTest, FirstOpenMountsLaterOpensOnlyOpenAndTeardownReleasesInOrder) {
    HANDLE ifo = OpenForReading(*io_, "D:\\VIDEO_TS\\VIDEO_TS.IFO");
    ASSERT_NE(INVALID_HANDLE_VALUE, ifo);
    std::vector<std::string> first = FirstOpenOfVideoManagerOnD();
    EXPECT_EQ(first, library_.Calls()) << "calls seen:\n" << Joined(library_.Calls());

    // A new file object starts at offset 0: the first read needs no Seek.
    char buffer[16] = {};
    DWORD got = 0;
    ASSERT_TRUE(io_->DvdReadFile(ifo, buffer, 12, &got, nullptr));
    EXPECT_EQ(12u, got);
    EXPECT_EQ(ifo_.substr(0, 12), std::string(buffer, 12));

    library_.ClearLog();
    HANDLE vob = OpenForReading(*io_, "d:\\VIDEO_TS\\VTS_01_1.VOB");
    ASSERT_NE(INVALID_HANDLE_VALUE, vob);
    std::vector<std::string> second = {"FileSystem.OpenFile D VIDEO_TS\\VTS_01_1.VOB 0"};
    EXPECT_EQ(second, library_.Calls()) << "a lowercase letter shares the mount of D";
    EXPECT_EQ(1u, Access::MountedDrives(*io_));
    EXPECT_TRUE(Access::IsMounted(*io_, 'D'));

    EXPECT_TRUE(io_->DvdCloseHandle(ifo));
    EXPECT_TRUE(io_->DvdCloseHandle(vob));
    EXPECT_EQ(2, library_.Live()) << "only the manager and the mounted file system remain";

    library_.ClearLog();
    io_.reset();
    std::vector<std::string> teardown = {"Release Manager 0", "Release FileSystem D 0"};
    EXPECT_EQ(teardown, library_.Calls()) << "the manager goes first, then the file systems";
}

TEST_F(LibraryBackendTest, PathWithoutDriveLetterIsOfferedAsAt) {
    // Served: the library maps drive 0x40 onto the host root of the file.
    HostDrive drive = DriveOf(HostFile("VIDEO_TS.IFO"));
    std::string letterless = HostFile("VIDEO_TS.IFO").substr(drive.root.size());
    fs::path previous = fs::current_path();
    fs::current_path(dir_.path());  // a letterless path lies on the current drive
    library_.Serve('@', drive.root);
    HANDLE file = OpenForReading(*io_, letterless);
    EXPECT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_EQ(1u, Count("Manager.GetDevice @"));
    EXPECT_EQ(1u, Count("FileSystem.OpenFile @ ")) << "calls:\n" << Joined(library_.Calls());
    EXPECT_TRUE(Access::IsMounted(*io_, '@'));
    if (file != INVALID_HANDLE_VALUE) io_->DvdCloseHandle(file);

    // Not served: no device for 0x40, so the operating system opens it.
    library_.control().reset();
    CDvdIO native;
    file = OpenForReading(native, letterless);
    EXPECT_NE(INVALID_HANDLE_VALUE, file) << "native open of " << letterless;
    EXPECT_EQ(1u, Count("Manager.GetDevice @"));
    EXPECT_EQ(0u, Count("FileSystem.OpenFile"));
    char buffer[8] = {};
    DWORD got = 0;
    EXPECT_TRUE(native.DvdReadFile(file, buffer, 8, &got, nullptr));
    EXPECT_EQ(ifo_.substr(0, 8), std::string(buffer, got));
    if (file != INVALID_HANDLE_VALUE) native.DvdCloseHandle(file);
    fs::current_path(previous);
}

// A drive the library gives a device for but cannot mount is refused on every
// open, and each open tries the whole mount again; nothing is remembered.
TEST_F(LibraryBackendTest, RefusedMountFailsEveryOpenAndIsRetried) {
    for (const char* operation : {"Mount", "QueryFileSystem"}) {
        SCOPED_TRACE(operation);
        library_.control().reset();
        ServeHostDrive();
        library_.Fail(operation, HostLetterText().c_str());
        CDvdIO io;
        for (int open = 1; open <= 2; ++open) {
            // The file exists on the host: a native retry would open it.
            EXPECT_EQ(INVALID_HANDLE_VALUE, OpenForReading(io, HostFile("VIDEO_TS.IFO")))
                << "open " << open;
            EXPECT_EQ(size_t(open), Count("Manager.CreateFileSystem")) << "open " << open;
            EXPECT_EQ(size_t(open), Count("FileSystem.Mount")) << "open " << open;
            EXPECT_EQ(0u, Access::MountedDrives(io));
            EXPECT_EQ(1, library_.Live()) << "only the manager may remain; calls:\n"
                                          << Joined(library_.Calls());
        }
        EXPECT_EQ(1u, Count("DllGetClassObject")) << "the manager is made once";
    }
}

// No file system object or no device: every open goes to the operating system,
// after the file-system object has been made and released again.
TEST_F(LibraryBackendTest, NoFileSystemOrNoDeviceSendsEveryOpenToTheOperatingSystem) {
    for (const char* operation : {"GetDevice", "CreateFileSystem"}) {
        SCOPED_TRACE(operation);
        library_.control().reset();
        ServeHostDrive();
        library_.Fail(operation, "*");
        CDvdIO io;
        for (int open = 1; open <= 2; ++open) {
            HANDLE file = OpenForReading(io, HostFile("VIDEO_TS.IFO"));
            ASSERT_NE(INVALID_HANDLE_VALUE, file) << "open " << open << " was not native";
            char buffer[4] = {};
            DWORD got = 0;
            EXPECT_TRUE(io.DvdReadFile(file, buffer, 4, &got, nullptr));
            EXPECT_EQ(ifo_.substr(0, 4), std::string(buffer, got));
            EXPECT_TRUE(io.DvdCloseHandle(file));
            EXPECT_EQ(size_t(open), Count("Manager.CreateFileSystem"));
            EXPECT_EQ(size_t(std::string(operation) == "GetDevice" ? open : 0),
                      Count("Manager.GetDevice"));
            EXPECT_EQ(0u, Count("File.")) << "nothing read through the library";
            EXPECT_EQ(1, library_.Live()) << "calls:\n" << Joined(library_.Calls());
        }
    }
}

// On a mounted drive a file the library cannot open fails; the operating
// system is not asked, although the host has the file.
TEST_F(LibraryBackendTest, FileTheLibraryCannotOpenOnAMountedDriveFails) {
    ServeHostDrive();
    library_.Fail("OpenFile", "VTS_01_1.VOB");
    HANDLE ifo = OpenForReading(*io_, HostFile("VIDEO_TS.IFO"));
    ASSERT_NE(INVALID_HANDLE_VALUE, ifo);
    EXPECT_EQ(INVALID_HANDLE_VALUE, OpenForReading(*io_, HostFile("VTS_01_1.VOB")));
    EXPECT_EQ(1u, Count("FileSystem.Mount")) << "the drive stays mounted";
    io_->DvdCloseHandle(ifo);
}

TEST_F(LibraryBackendTest, PositioningUsesTheLowWordUnsignedWithoutAHighWord) {
    library_.control().setSize("VTS_01_1.VOB", (1ull << 32) + 2048);
    HANDLE file = OpenForReading(*io_, "D:\\VIDEO_TS\\VTS_01_1.VOB");
    ASSERT_NE(INVALID_HANDLE_VALUE, file);

    EXPECT_EQ(0x80000000u, io_->DvdSetFilePointer(file, LONG(0x80000000u), nullptr, FILE_BEGIN));
    EXPECT_EQ(1u, Count("File.Seek VTS_01_1.VOB 2147483648 0")) << "calls:\n"
                                                                << Joined(library_.Calls());
    // With a high word the distance is 64-bit, and the high word comes back.
    LONG high = 1;
    EXPECT_EQ(0x10u, io_->DvdSetFilePointer(file, 0x10, &high, FILE_BEGIN));
    EXPECT_EQ(1, high);
    high = -1;
    EXPECT_EQ(0x100000000u - 0x20, io_->DvdSetFilePointer(file, -0x30, &high, FILE_CURRENT))
        << "back 0x30 bytes from 4 GiB + 0x10";
    EXPECT_EQ(0, high);
    high = 0;
    EXPECT_EQ(2048u, io_->DvdSetFilePointer(file, 0, &high, FILE_END))
        << "the end of a 4 GiB + 2048 byte file";
    EXPECT_EQ(1, high);

    // The library refuses: 0xFFFFFFFF, the high word untouched.
    high = 7;
    EXPECT_EQ(INVALID_SET_FILE_POINTER, io_->DvdSetFilePointer(file, -1, &high, FILE_BEGIN));
    EXPECT_EQ(7, high);
    library_.Fail("Seek", "VTS_01_1.VOB");
    EXPECT_EQ(INVALID_SET_FILE_POINTER, io_->DvdSetFilePointer(file, 0, &high, FILE_BEGIN));
    EXPECT_EQ(7, high);
    io_->DvdCloseHandle(file);
}

TEST_F(LibraryBackendTest, SizeAboveFourGigabytesAndItsFailures) {
    const ULONGLONG big = (1ull << 32) + 2048;
    library_.control().setSize("VTS_01_1.VOB", big);
    HANDLE file = OpenForReading(*io_, "D:\\VIDEO_TS\\VTS_01_1.VOB");
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD high = 0;
    EXPECT_EQ(2048u, io_->DvdGetFileSize(file, &high));
    EXPECT_EQ(1u, high);
    EXPECT_EQ(2048u, io_->DvdGetFileSize(file, nullptr));
    EXPECT_EQ(2, int(Count("Release Info VTS_01_1.VOB 0"))) << "each query releases its interface";

    for (const char* operation : {"GetInformation", "QueryFileInfo"}) {
        library_.Fail(operation, "VTS_01_1.VOB");
        high = 5;
        EXPECT_EQ(INVALID_FILE_SIZE, io_->DvdGetFileSize(file, &high)) << operation;
        EXPECT_EQ(5u, high) << operation;
    }
    io_->DvdCloseHandle(file);
}

TEST_F(LibraryBackendTest, ReadsThroughTheLibraryAndReportsItsFailure) {
    HANDLE file = OpenForReading(*io_, "D:\\VIDEO_TS\\VTS_01_1.VOB");
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    std::string buffer(4096, '\0');
    DWORD got = 0;
    ASSERT_EQ(2048u, io_->DvdSetFilePointer(file, 2048, nullptr, FILE_BEGIN));
    ASSERT_TRUE(io_->DvdReadFile(file, buffer.data(), 4096, &got, nullptr));
    EXPECT_EQ(4096u, got);
    EXPECT_TRUE(buffer == vob_.substr(2048, 4096)) << "bytes of the second and third sector";
    ASSERT_TRUE(io_->DvdReadFile(file, buffer.data(), 4096, &got, nullptr));
    EXPECT_EQ(0u, got) << "at the end of the file";

    library_.Fail("Read", "VTS_01_1.VOB");
    got = 99;
    EXPECT_FALSE(io_->DvdReadFile(file, buffer.data(), 16, &got, nullptr));
    EXPECT_EQ(0u, got);
    io_->DvdCloseHandle(file);
}

// A library file closed twice: the second close finds no handle of the layer
// and gives 0, and the file object got exactly one release.
TEST_F(LibraryBackendTest, ALibraryFileClosedTwiceIsReleasedOnce) {
    HANDLE file = OpenForReading(*io_, "D:\\VIDEO_TS\\VTS_01_1.VOB");
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_TRUE(io_->DvdCloseHandle(file));
    EXPECT_FALSE(io_->DvdCloseHandle(file));
    DWORD got = 0;
    char byte;
    EXPECT_FALSE(io_->DvdReadFile(file, &byte, 1, &got, nullptr));
    EXPECT_EQ(INVALID_FILE_SIZE, io_->DvdGetFileSize(file, nullptr));
    EXPECT_EQ(1u, Count("Release File VTS_01_1.VOB 0")) << "calls:\n" << Joined(library_.Calls());
}

TEST_F(LibraryBackendTest, AttributeProbe) {
    ServeHostDrive();
    const std::string path = HostFile("VIDEO_TS.IFO");
    const DWORD native = GetFileAttributesA(path.c_str());
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, native);
    ASSERT_NE(kDiscLibAttributes, native) << "the test needs the two answers to differ";
    struct Case {
        const char* failure;  // scripted for VIDEO_TS.IFO, or null
        DWORD expected;
    } cases[] = {
        {nullptr, kDiscLibAttributes},  // the library describes the file
        {"GetInformation", INVALID_FILE_ATTRIBUTES},
        {"QueryFileInfo", INVALID_FILE_ATTRIBUTES},
        {"OpenFile", native},  // cannot open it: the operating system answers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure != nullptr ? c.failure : "no failure");
        if (c.failure != nullptr) library_.Fail(c.failure, "VIDEO_TS.IFO");
        EXPECT_EQ(c.expected, io_->DvdGetFileAttributes(path.c_str()));
        EXPECT_EQ(2, library_.Live()) << "the probe keeps no file object; calls:\n"
                                      << Joined(library_.Calls());
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, io_->DvdGetFileAttributes(HostFile("NONE.IFO").c_str()));
}

// Without memory for the map's entry, a mount serves the one open and is not
// remembered: the next open mounts again.
TEST_F(LibraryBackendTest, MountThatCannotBeRememberedServesTheOpen) {
    SetAllocFailure(1);
    HANDLE file = OpenForReading(*io_, "D:\\VIDEO_TS\\VIDEO_TS.IFO");
    SetAllocFailure(0);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_EQ(0u, Access::MountedDrives(*io_));
    EXPECT_EQ(2, library_.Live()) << "manager and file; the mount went with the open";
    HANDLE again = OpenForReading(*io_, "D:\\VIDEO_TS\\VIDEO_TS.IFO");
    ASSERT_NE(INVALID_HANDLE_VALUE, again);
    EXPECT_EQ(2u, Count("FileSystem.Mount"));
    EXPECT_EQ(1u, Access::MountedDrives(*io_));
    io_->DvdCloseHandle(file);
    io_->DvdCloseHandle(again);
}

// ---- A whole disc through the library -------------------------------------------

HRESULT STDMETHODCALLTYPE Collect(void* context, const BYTE* data, LONG length) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), length);
    return S_OK;
}

std::string ReadWhole(const fs::path& path) {
    std::string bytes;
    FILE* f = fopen(path.string().c_str(), "rb");
    if (f == nullptr) return bytes;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    fclose(f);
    return bytes;
}

// Every VOB set of the sample discs, streamed as one range through a layer on
// the operating system and through a layer on the library: the same bytes,
// which are those of the files.
TEST_F(LibraryBackendTest, SampleDiscVobSetsStreamTheSameBytesAsNatively) {
    for (const kit::SampleDisc& disc : kit::SampleDiscs()) {
        SCOPED_TRACE(disc.name);
        const std::string base = disc.folder() + kit::Separator();
        const HostDrive drive = DriveOf(base);
        CDvdIO native;
        CDvdIO viaLibrary;

        // titleSet 0 is the video manager's menu; each title set has its menu and its titles.
        struct Range {
            LONG titleSet;
            LONG isMenu;
            std::vector<std::string> files;
        };
        std::vector<Range> ranges = {{0, 1, {"VIDEO_TS.VOB"}}};
        for (const kit::SampleTitleSet& set : disc.titleSets) {
            char name[32];
            snprintf(name, sizeof name, "VTS_%02d_0.VOB", set.number);
            if (fs::exists(base + name)) ranges.push_back({set.number, 1, {name}});
            Range titles{set.number, 0, {}};
            for (int k = 1; k <= 9; ++k) {
                snprintf(name, sizeof name, "VTS_%02d_%d.VOB", set.number, k);
                if (fs::exists(base + name)) titles.files.push_back(name);
            }
            ranges.push_back(titles);
        }
        for (const Range& range : ranges) {
            std::string expected;
            for (const std::string& file : range.files) expected += ReadWhole(base + file);
            SCOPED_TRACE(range.files.front());
            ASSERT_FALSE(expected.empty());
            CellInfo cell = {};
            cell.titleSet = range.titleSet;
            cell.vobId = 1;
            cell.cellId = 1;
            cell.isMenu = range.isMenu;
            cell.endOffset = expected.size();

            std::string bytes[2];
            CDvdIO* layers[2] = {&native, &viaLibrary};
            for (int which = 0; which < 2; ++which) {
                // Both layers load the library; for the native one it gives no device.
                library_.control().reset();
                library_.Serve(drive.letter, drive.root);
                if (which == 0) library_.Fail("GetDevice", "*");
                EXPECT_EQ(S_OK, StreamCell(*layers[which], base.c_str(),
                                           {Collect, nullptr, &bytes[which]}, &cell));
                EXPECT_EQ(which == 0 ? 0u : range.files.size(), Count("FileSystem.OpenFile"))
                    << (which == 0 ? "native" : "library") << " layer; calls:\n"
                    << Joined(library_.Calls());
            }
            EXPECT_TRUE(bytes[0] == expected)
                << "native: " << bytes[0].size() << " bytes of " << expected.size();
            EXPECT_TRUE(bytes[1] == expected)
                << "library: " << bytes[1].size() << " bytes of " << expected.size();
        }
    }
}

// The tables as bytes, pointers left out and arrays followed, so two opens
// compare equal exactly when callers would see the same records.
template <class T>
void AppendBytes(std::string& out, const T& record, size_t length = sizeof(T)) {
    out.append(reinterpret_cast<const char*>(&record), length);
}

void AppendCells(std::string& out, const CellInfo* cells, ULONG count) {
    for (ULONG i = 0; i < count && cells != nullptr; ++i) AppendBytes(out, cells[i]);
}

void AppendDomain(std::string& out, const DomainInfo& domain) {
    AppendBytes(out, domain, offsetof(DomainInfo, vobs));
    for (ULONG v = 0; v < domain.vobCount && domain.vobs != nullptr; ++v) {
        AppendBytes(out, domain.vobs[v], offsetof(VobInfo, cells));
        AppendCells(out, domain.vobs[v].cells, domain.vobs[v].cellCount);
    }
}

std::string TablesBytes(const NavigationTables& tables) {
    std::string out;
    AppendBytes(out, tables.titleSetCount);
    AppendBytes(out, tables.hasMenuVobs);
    out.append(tables.basePath, strnlen(tables.basePath, sizeof tables.basePath));  // the text only
    for (int t = 0; t < kTitleSetSlots; ++t) {
        AppendDomain(out, tables.menuDomains[t]);
        AppendDomain(out, tables.titleDomains[t]);
    }
    for (const PgcTable& table : tables.pgcTables) {
        AppendBytes(out, table, offsetof(PgcTable, pgcs));
        for (ULONG p = 0; p < table.pgcCount && table.pgcs != nullptr; ++p) {
            const PgcInfo& pgc = table.pgcs[p];
            AppendBytes(out, pgc, offsetof(PgcInfo, programs));
            for (ULONG g = 0; g < pgc.programCount && pgc.programs != nullptr; ++g) {
                AppendBytes(out, pgc.programs[g], offsetof(ProgramInfo, cells));
                AppendCells(out, pgc.programs[g].cells, pgc.programs[g].cellCount);
            }
        }
    }
    return out;
}

// Every cell of the tables' domains, streamed in table order.
HRESULT RipEveryCell(CDvdIO& io, const NavigationTables& tables, std::string& bytes) {
    for (int t = 0; t < kTitleSetSlots; ++t) {
        for (const DomainInfo* domain : {&tables.menuDomains[t], &tables.titleDomains[t]}) {
            for (ULONG v = 0; v < domain->vobCount; ++v) {
                const VobInfo& vob = domain->vobs[v];
                for (ULONG c = 0; c < vob.cellCount; ++c) {
                    HRESULT status =
                        StreamCell(io, tables.basePath, {Collect, nullptr, &bytes}, &vob.cells[c]);
                    if (FAILED(status)) return status;
                }
            }
        }
    }
    return S_OK;
}

// Each sample disc opened and ripped cell by cell through the library gives the
// tables and the bytes it gives natively.
TEST_F(LibraryBackendTest, SampleDiscsOpenAndRipThroughTheLibraryAsNatively) {
    for (const kit::SampleDisc& disc : kit::SampleDiscs()) {
        SCOPED_TRACE(disc.name);
        const HostDrive drive = DriveOf(disc.folder());
        std::unique_ptr<NavigationTables> tables[2] = {kit::NewTables(), kit::NewTables()};
        std::string bytes[2];
        for (int which = 0; which < 2; ++which) {
            library_.control().reset();
            library_.Serve(drive.letter, drive.root);
            if (which == 0) library_.Fail("GetDevice", "*");  // the native layer
            CDvdIO io;
            ASSERT_EQ(S_OK, nav::Open(*tables[which], io, disc.ifoPath().c_str()));
            ASSERT_EQ(S_OK, RipEveryCell(io, *tables[which], bytes[which]));
            EXPECT_EQ(which == 0, Count("FileSystem.OpenFile") == 0)
                << (which == 0 ? "native" : "library") << " layer; calls:\n"
                << Joined(library_.Calls());
        }
        EXPECT_GT(tables[0]->titleSetCount, 0);
        EXPECT_STREQ(tables[1]->view.volumeLabel, "") << "a library that tells no label";
        const std::string native = TablesBytes(*tables[0]), viaLibrary = TablesBytes(*tables[1]);
        size_t at = 0;
        while (at < native.size() && at < viaLibrary.size() && native[at] == viaLibrary[at]) ++at;
        EXPECT_TRUE(native == viaLibrary)
            << "the tables differ between the back ends at byte " << at << " of " << native.size();
        EXPECT_FALSE(bytes[0].empty());
        EXPECT_TRUE(bytes[0] == bytes[1])
            << "native " << bytes[0].size() << " bytes, library " << bytes[1].size();
        for (auto& t : tables) nav::ResetTables(*t);
    }
}

// Every title of each sample disc ripped through a ripper whose layer is on the
// library, and through one on the operating system: the same bytes.
HRESULT STDMETHODCALLTYPE CollectRip(void* context, const BYTE* data, LONG length) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), length);
    return S_OK;
}

TEST_F(LibraryBackendTest, SampleDiscTitlesRipThroughTheRipperAsNatively) {
    for (const kit::SampleDisc& disc : kit::SampleDiscs()) {
        SCOPED_TRACE(disc.name);
        const HostDrive drive = DriveOf(disc.folder());
        std::string bytes[2];
        for (int which = 0; which < 2; ++which) {
            library_.control().reset();
            library_.Serve(drive.letter, drive.root);
            if (which == 0) library_.Fail("GetDevice", "*");  // the native ripper
            CRipper* ripper = CRipper::New(nullptr);
            ASSERT_NE(nullptr, ripper);
            ITolvane2* api = nullptr;
            ASSERT_EQ(S_OK, ripper->QueryInterface(IID_ITolvane2, reinterpret_cast<void**>(&api)));
            ASSERT_EQ(S_OK, api->Open(disc.ifoPath().c_str()));
            for (const kit::SampleTitleSet& set : disc.titleSets)
                for (const kit::SampleTitle& title : set.titles)
                    EXPECT_EQ(S_OK, api->RipTitle(CollectRip, &bytes[which], set.number,
                                                  title.titleNumber))
                        << "title set " << set.number << " title " << title.titleNumber;
            EXPECT_EQ(which == 0, Count("FileSystem.OpenFile") == 0)
                << (which == 0 ? "native" : "library") << " ripper; calls:\n"
                << Joined(library_.Calls());
            api->Release();
            EXPECT_EQ(0, library_.Live()) << "the ripper's last release tears its layer down";
        }
        EXPECT_FALSE(bytes[0].empty());
        EXPECT_TRUE(bytes[0] == bytes[1])
            << "native " << bytes[0].size() << " bytes, library " << bytes[1].size();
    }
}

// ---- Loading ------------------------------------------------------------------------

// The file the first candidate names (defined below).
std::string CommonLibraryPath();

// Nothing loads: every open is native, and each open on an unmounted drive
// tries the candidates again, so a library that appears later is found.
TEST(LibraryLoading, NowhereEveryOpenIsNativeAndTheLoadIsRetried) {
#ifndef _WIN32
    ScopedEnv noCommonFolder("CommonProgramFiles", nullptr);
#else
    // The common folder belongs to the whole Wine prefix: a library left there (by
    // the package test, or the common-folder case run beside) is found first.
    ASSERT_FALSE(fs::exists(CommonLibraryPath())) << CommonLibraryPath() << " is in the way";
#endif
    kit::TempDir dir;
    const std::string path = dir.file("VIDEO_TS.IFO");
    ASSERT_TRUE(kit::WriteFile(path, "DVDVIDEO-VMG"));
    auto io = std::make_unique<CDvdIO>();
    for (int open = 0; open < 2; ++open) {
        HANDLE file = OpenForReading(*io, path);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        EXPECT_EQ(nullptr, Access::Module(*io));
        EXPECT_TRUE(io->DvdCloseHandle(file));
    }
    {
        // Now the library can be found (the bare name matches the loaded copy).
        ScriptedLibrary library(DISCLIB_PATH);
        ASSERT_TRUE(library.ok());
        HANDLE file = OpenForReading(*io, path);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        EXPECT_EQ(library.module(), Access::Module(*io)) << "the later open loaded it";
        EXPECT_EQ(1u, library.CallsStartingWith("Manager.GetDevice").size());
        io->DvdCloseHandle(file);
        io.reset();
        EXPECT_EQ(0, library.Live());
    }
    EXPECT_FALSE(OsIsLoaded(DISCLIB_PATH)) << "the layer unloaded the library at teardown";
}

// What the layer tells a host of the library (ITolvaneDiscAccess): not looked
// for yet, not found anywhere, loaded (and from where), and its answer to the
// last open: served, refused with its status, or not served.
TEST(LibraryLoading, TheStateTellsAMissingLibraryFromARefusalAndAMissingFile) {
#ifndef _WIN32
    ScopedEnv noCommonFolder("CommonProgramFiles", nullptr);
#else
    // The common folder belongs to the whole Wine prefix: a library left there (by
    // the package test, or the common-folder case run beside) is found first.
    ASSERT_FALSE(fs::exists(CommonLibraryPath())) << CommonLibraryPath() << " is in the way";
#endif
    kit::TempDir dir;
    const std::string path = dir.file("VIDEO_TS.IFO");
    ASSERT_TRUE(kit::WriteFile(path, "DVDVIDEO-VMG"));
    const HostDrive drive = DriveOf(path);
    // A path without a drive letter ('@' to the layer) is told as no letter.
    const char letter = drive.letter >= 'A' ? drive.letter : 0;
    DiscAccessState state;
    {
        CDvdIO io;
        io.GetLibraryState(&state);
        EXPECT_EQ(state.library, S_FALSE) << "not looked for before the first open";
        EXPECT_EQ(state.lastDrive, 0);
        HANDLE file = OpenForReading(io, path);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        io.DvdCloseHandle(file);
        io.GetLibraryState(&state);
        EXPECT_EQ(state.library, RIPPER_E_NO_LIBRARY);
        EXPECT_EQ(state.lastOpen, S_FALSE);
        EXPECT_EQ(state.lastDrive, letter);
        EXPECT_EQ(state.libraryPath[0], 0);
    }
    ScriptedLibrary library(DISCLIB_PATH);
    ASSERT_TRUE(library.ok());
    library.Serve(drive.letter, drive.root);
    CDvdIO io;
    HANDLE file = OpenForReading(io, path);
    io.GetLibraryState(&state);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << std::hex << state.library << " " << state.lastOpen
                                          << " " << path << "\n" << Joined(library.Calls());
    io.DvdCloseHandle(file);
    EXPECT_EQ(state.library, S_OK);
    EXPECT_EQ(state.lastOpen, S_OK);
    const std::string loaded = state.libraryPath;
    const std::string name = fs::path(DISCLIB_PATH).filename().string();
    EXPECT_TRUE(loaded.size() >= name.size() &&
                loaded.compare(loaded.size() - name.size(), name.size(), name) == 0)
        << loaded;
    // The library refuses a file of its drive: its status, and no file.
    library.Fail("OpenFile", "MISSING.IFO");
    EXPECT_EQ(INVALID_HANDLE_VALUE, OpenForReading(io, dir.file("MISSING.IFO")));
    io.GetLibraryState(&state);
    EXPECT_EQ(state.library, S_OK);
    EXPECT_EQ(state.lastOpen, E_FAIL);
}

// A module without DllGetClassObject stays loaded until teardown; every open
// is native and looks the export up again.
TEST(LibraryLoading, MissingExportOpensNativelyAndUnloadsAtTeardown) {
#ifndef _WIN32
    ScopedEnv noCommonFolder("CommonProgramFiles", nullptr);
#else
    // The common folder belongs to the whole Wine prefix: a library left there (by
    // the package test, or the common-folder case run beside) is found first.
    ASSERT_FALSE(fs::exists(CommonLibraryPath())) << CommonLibraryPath() << " is in the way";
#endif
    kit::TempDir dir;
    const std::string path = dir.file("VIDEO_TS.IFO");
    ASSERT_TRUE(kit::WriteFile(path, "DVDVIDEO-VMG"));
    {
        ScriptedLibrary library(DISCLIB_NOEXPORT_PATH);
        ASSERT_TRUE(library.ok());
        ASSERT_EQ(nullptr, library.ClassObjectExport());
        auto io = std::make_unique<CDvdIO>();
        for (int open = 0; open < 2; ++open) {
            HANDLE file = OpenForReading(*io, path);
            ASSERT_NE(INVALID_HANDLE_VALUE, file);
            EXPECT_EQ(library.module(), Access::Module(*io)) << "stays loaded, open " << open;
            EXPECT_FALSE(Access::HasManager(*io));
            io->DvdCloseHandle(file);
        }
        io.reset();
        EXPECT_EQ(0, library.Live());
        EXPECT_TRUE(library.Calls().empty());
    }
    EXPECT_FALSE(OsIsLoaded(DISCLIB_NOEXPORT_PATH)) << "the layer unloaded it at teardown";
}

#ifndef _WIN32
// A common folder whose candidate would not fit in 260 characters is skipped,
// not cut and not overflowed, although the file is there.
TEST(LibraryLoading, CandidateThatDoesNotFitIsSkipped) {
    kit::TempDir root;
    std::string folder = root.path();
    while (folder.size() < 240) folder += "/" + std::string(20, 'f');
    folder.resize(240);
    const fs::path library = fs::path(folder) / "Merrow Shared" / "DVD" / "SORVAT.dll";
    ASSERT_GT(library.string().size(), size_t(MAX_PATH));
    fs::create_directories(library.parent_path());
    fs::copy_file(DISCLIB_PATH, library);
    ScopedEnv commonFolder("CommonProgramFiles", folder.c_str());

    const std::string path = root.file("VIDEO_TS.IFO");
    ASSERT_TRUE(kit::WriteFile(path, "DVDVIDEO-VMG"));
    CDvdIO io;
    HANDLE file = OpenForReading(io, path);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_EQ(nullptr, Access::Module(io)) << "loaded through a candidate longer than 260";
    io.DvdCloseHandle(file);
    EXPECT_FALSE(OsIsLoaded(library.string()));
}
#endif

// ---- Candidate order, in a copy of this executable ----------------------------------
//
// Which folder the executable lies in is fixed for a process, so these cases
// run a copy of this test program from a folder of their own, with the
// library beside it. The copy runs LibraryChild.LoadsTheExpectedCopy, which
// checks which copy of the library the layer loaded and writes "ok" to the
// file named by TOLVANE_LIBRARY_CHILD_RESULT when everything held.

constexpr char kChildScenario[] = "TOLVANE_LIBRARY_CHILD";
constexpr char kChildResult[] = "TOLVANE_LIBRARY_CHILD_RESULT";
constexpr char kChildExpected[] = "TOLVANE_LIBRARY_CHILD_EXPECTED";  // scenario "search"

std::string SelfPath() {
#ifdef _WIN32
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
#else
    return fs::read_symlink("/proc/self/exe").string();
#endif
}

void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name, value.c_str());
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

// The file the first candidate names.
std::string CommonLibraryPath() {
#ifdef _WIN32
    char folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, folder)))
        return "";
    return std::string(folder) + "\\Merrow Shared\\DVD\\SORVAT.dll";
#else
    const char* folder = getenv("CommonProgramFiles");
    return folder != nullptr ? std::string(folder) + "/Merrow Shared/DVD/SORVAT.dll" : "";
#endif
}

// Runs the copy `exe` with `scenario`, in the folder `cwd` when one is given;
// true when it ran and reported "ok".
bool RunChild(const std::string& exe, const std::string& scenario, const std::string& result,
              const std::string& cwd = "") {
    SetEnv(kChildScenario, scenario);
    SetEnv(kChildResult, result);
    const std::string filter = "--gtest_filter=LibraryChild.*";
#ifdef _WIN32
    std::string command = "\"" + exe + "\" " + filter;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    bool ran = CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              cwd.empty() ? nullptr : cwd.c_str(), &startup, &process);
    if (ran) {
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
#else
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execl(exe.c_str(), exe.c_str(), filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    bool ran = child > 0 && waitpid(child, &status, 0) == child;
#endif
    SetEnv(kChildScenario, "");
    FILE* f = fopen(result.c_str(), "rb");
    char text[3] = {};
    if (f != nullptr) {
        (void)fread(text, 1, 2, f);
        fclose(f);
    }
    return ran && std::string(text) == "ok";
}

// A folder holding a copy of this executable with the library beside it.
class ExecutableCopy {
  public:
    ExecutableCopy() {
        fs::path self = SelfPath();
        exe_ = (fs::path(dir_.path()) / self.filename()).string();
        fs::copy_file(self, exe_);
        fs::copy_file(DISCLIB_PATH, fs::path(dir_.path()) / "SORVAT.dll");
    }
    const std::string& exe() const { return exe_; }
    std::string result() const { return dir_.file("result.txt"); }

  private:
    kit::TempDir dir_;
    std::string exe_;
};

TEST(CandidateOrder, OnlyBesideTheExecutableTheSecondCandidateLoadsIt) {
#ifndef _WIN32
    ScopedEnv noCommonFolder("CommonProgramFiles", nullptr);
#endif
    ExecutableCopy copy;
    EXPECT_TRUE(RunChild(copy.exe(), "beside", copy.result()))
        << "the copy in " << copy.exe() << " did not load the library beside it (output above)";
}

// On Windows the common folder belongs to the whole Wine prefix: this case
// runs alone, as its own test entry with TOLVANE_COMMON_FILES_TEST set.
TEST(CandidateOrder, CommonLocationWinsOverTheExecutableFolder) {
#ifdef _WIN32
    const char* allowed = getenv("TOLVANE_COMMON_FILES_TEST");
    if (allowed == nullptr || *allowed == 0)
        GTEST_SKIP() << "runs as library_backend_common_files, alone in the prefix";
#else
    kit::TempDir commonRoot;
    ScopedEnv commonFolder("CommonProgramFiles", commonRoot.path().c_str());
#endif
    const fs::path common = CommonLibraryPath();
    ASSERT_FALSE(common.empty());
    ASSERT_FALSE(fs::exists(common)) << common.string() << " is in the way";
    // Take away only what this test put there.
    std::vector<fs::path> created;
    for (fs::path folder = common.parent_path(); !fs::exists(folder); folder = folder.parent_path())
        created.push_back(folder);
    fs::create_directories(common.parent_path());
    fs::copy_file(DISCLIB_PATH, common);
    ExecutableCopy copy;
    EXPECT_TRUE(RunChild(copy.exe(), "common", copy.result()))
        << "the copy in " << copy.exe() << " did not load " << common.string() << " (output above)";
    std::error_code ignored;
    fs::remove(common, ignored);
    for (const fs::path& folder : created) fs::remove(folder, ignored);
}

// The third candidate, the bare name: a copy planted in the current folder is
// never loaded. (Windows keeps the search to the application's folder and the
// system folders; on Linux the loader's own search never looks there.)
TEST(CandidateOrder, TheBareNameNeverLoadsACopyInTheCurrentFolder) {
#ifndef _WIN32
    ScopedEnv noCommonFolder("CommonProgramFiles", nullptr);
#else
    const std::string common = CommonLibraryPath();
    ASSERT_FALSE(!common.empty() && fs::exists(common)) << common << " is in the way";
#endif
    kit::TempDir planted;
    fs::copy_file(DISCLIB_PATH, fs::path(planted.path()) / "SORVAT.dll");
    EXPECT_TRUE(RunChild(SelfPath(), "none", planted.file("result.txt"), planted.path()))
        << "a program run in " << planted.path() << " loaded the copy there (output above)";
}

#ifndef _WIN32
// On Linux the bare name goes through the loader's own search, so a library
// installed in a folder of LD_LIBRARY_PATH (or a configured one) is found.
TEST(CandidateOrder, OnLinuxTheBareNameIsFoundThroughTheLoadersSearch) {
    ScopedEnv noCommonFolder("CommonProgramFiles", nullptr);
    kit::TempDir installed;
    const std::string library = (fs::path(installed.path()) / "SORVAT.dll").string();
    fs::copy_file(DISCLIB_PATH, library);
    ScopedEnv searchPath("LD_LIBRARY_PATH", installed.path().c_str());
    ScopedEnv expected(kChildExpected, library.c_str());
    EXPECT_TRUE(RunChild(SelfPath(), "search", installed.file("result.txt")))
        << "the library on LD_LIBRARY_PATH was not loaded (output above)";
}
#endif

TEST(LibraryChild, LoadsTheExpectedCopy) {
    const char* scenario = getenv(kChildScenario);
    const char* result = getenv(kChildResult);
    if (scenario == nullptr || *scenario == 0 || result == nullptr)
        GTEST_SKIP() << "runs in a copy of this program, started by CandidateOrder";
    const std::string beside = (fs::path(SelfPath()).parent_path() / "SORVAT.dll").string();
    const std::string common = CommonLibraryPath();
    const std::string which = scenario;
    auto io = std::make_unique<CDvdIO>();
    HANDLE file = OpenForReading(*io, SelfPath());
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << "no library serves any drive: a native open";
    io->DvdCloseHandle(file);
    if (which == "none") {
        EXPECT_EQ(nullptr, Access::Module(*io)) << "a candidate loaded";
        if (!HasFailure()) kit::WriteFile(result, "ok");
        return;
    }
    const char* searched = getenv(kChildExpected);
    const std::string expected = which == "common"   ? common
                                 : which == "search" ? std::string(searched ? searched : "")
                                                     : beside;
    const std::string& other = which == "common" ? beside : common;
    ASSERT_TRUE(fs::exists(expected)) << expected;
    ASSERT_NE(nullptr, Access::Module(*io)) << "no candidate loaded";
    EXPECT_TRUE(OsIsLoaded(expected)) << "expected the layer to load " << expected;
    if (!other.empty()) {
        EXPECT_FALSE(OsIsLoaded(other)) << "loaded " << other;
    }
    {
        ScriptedLibrary loaded(expected, true);  // the same module, one more reference
        ASSERT_TRUE(loaded.ok());
        EXPECT_EQ(loaded.module(), Access::Module(*io));
        EXPECT_EQ(1u, loaded.CallsStartingWith("DllGetClassObject").size());
        io.reset();
        EXPECT_EQ(0, loaded.Live()) << "calls:\n" << Joined(loaded.Calls());
    }
    EXPECT_FALSE(OsIsLoaded(expected)) << "unloaded at teardown";
    if (!HasFailure()) kit::WriteFile(result, "ok");
}

}  // namespace
