// The disc-access library back end of the disc I/O layer, against the
// scriptable library of tests/disclib: which copy is loaded, the order of
// calls, what is remembered about a drive, the 64-bit rules of positioning and
// size, the attribute probe, and that every reference taken is released.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "disclib/disclib_control.h"
#include "io/disc_library.h"
#include "kit/temp_dir.h"
#include "platform/win32.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <sys/stat.h>
#endif

namespace {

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

// One load of a copy of the scriptable library, with its scripting table. The
// test's own reference keeps the library's state alive across the disc I/O
// layer's teardown, so the log and the live count can be read afterwards.
class ScriptedLibrary {
  public:
    explicit ScriptedLibrary(const std::string& path) : path_(path), module_(OsLoad(path)) {
        if (module_ == nullptr) return;
        auto get = reinterpret_cast<GetDiscLibControlFn>(OsSymbol(module_, "GetDiscLibControl"));
        control_ = get != nullptr ? get() : nullptr;
        if (control_ != nullptr) control_->reset();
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
    std::string path_;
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
#ifdef _WIN32
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
#else
        ASSERT_EQ(0, mkdir(folder.c_str(), 0777));
#endif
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
    std::vector<std::string> expected = {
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

}  // namespace
