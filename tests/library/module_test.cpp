// The built library "SORVAT.dll" through its one export, as the disc I/O
// layer calls it: which letters it serves and from where, how Mount fails,
// and what its file objects answer (reads, positions, sizes over 4 GiB,
// attributes), with the statuses each failure gives.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "kit/image_builder.h"
#include "kit/mapped_drive.h"
#include "kit/temp_dir.h"
#include "platform/win32.h"
#include "sorvat.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using kit::MappedDrive;

// ---- The library, and drive letters mapped for one scope ------------------------

class Library {
  public:
    // A failed load or an export that is not there leaves getClassObject_ null and reports nothing
    // here, because gtest's fatal assertions cannot be used in a constructor; LibraryTest::SetUp
    // checks the pointer instead. With RTLD_NOW, dlopen resolves every function symbol at once, so
    // an unresolved one fails the load and not some later call.
    Library() {
#ifdef _WIN32
        module_ = LoadLibraryA(SORVAT_PATH);
        void* symbol = module_
                           ? reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject"))
                           : nullptr;
#else
        module_ = dlopen(SORVAT_PATH, RTLD_NOW);
        void* symbol = module_ ? dlsym(module_, "DllGetClassObject") : nullptr;
#endif
        getClassObject_ = reinterpret_cast<DiscGetClassObjectFn>(symbol);
    }
    // Objects the library made run code that lives in it, so they have to be released before this
    // destructor unloads it.
    ~Library() {
#ifdef _WIN32
        if (module_) FreeLibrary(module_);
#else
        if (module_) dlclose(module_);
#endif
    }
    // Needs a loaded module, since a null handle would not ask the library at all. SetUp ends the
    // test before this can be reached with one.
    bool HasExport(const char* name) const {
#ifdef _WIN32
        return GetProcAddress(module_, name) != nullptr;
#else
        return dlsym(module_, name) != nullptr;
#endif
    }
    DiscGetClassObjectFn getClassObject() const { return getClassObject_; }

    // A manager, as the disc I/O layer makes one.
    void CreateManager(DiscRef<IDiscAccessManager>& manager) const {
        // The factory serves one call and is released at the end of this scope, while the manager
        // lives on through the caller's reference. A failed step returns no status, so the caller
        // has to test `manager` afterwards, as SetUp does.
        DiscRef<IClassFactory> factory;
        if (getClassObject_ && SUCCEEDED(getClassObject_(CLSID_DiscAccessManager, IID_IClassFactory,
                                                         factory.PutVoid())))
            factory->CreateInstance(nullptr, IID_IDiscAccessManager, manager.PutVoid());
    }

  private:
#ifdef _WIN32
    HMODULE module_ = nullptr;
#else
    void* module_ = nullptr;
#endif
    // Null also stands for "the library did not load", which is what SetUp and CreateManager test.
    DiscGetClassObjectFn getClassObject_ = nullptr;
};

std::string Image(const char* name) {
    return std::string(TOLVANE_IMAGE_DIR) + kit::Separator() + name;
}

// HRESULT is signed, so a plain comparison would print failures as negative decimals. E_INVALIDARG
// comes out here as "0x80070057", which can be looked up. The text takes ten characters and a
// terminator, so 16 bytes are enough.
std::string HexStatus(HRESULT status) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}
// Compares the hexadecimal texts, not the numbers. S_OK and S_FALSE give different texts, so one
// success status does not pass for another.
#define EXPECT_STATUS(expected, actual) EXPECT_EQ(HexStatus(expected), HexStatus(actual))

// Mounts drive `letter` through `manager`; the status of the first step that fails.
HRESULT MountDrive(IDiscAccessManager* manager, char letter, DiscRef<IDiscFileSystem>& mounted) {
    // Each step runs only if the one before succeeded, so `hr` still holds the first failure at
    // the end. Both local references are released on return, and a successful mount has to live on
    // through `mounted` alone; FileSystemObjectKeepsItsStates checks that it does.
    DiscRef<IDiscFileSystemObject> fs;
    DiscRef<IDiscDevice> device;
    HRESULT hr = manager->CreateFileSystem(0, fs.Put());
    if (SUCCEEDED(hr)) hr = manager->GetDevice(static_cast<DWORD>(letter), device.Put());
    if (SUCCEEDED(hr)) hr = fs->Mount(device.Get(), 0);
    // The file system interface is asked for last because the object refuses it until Mount has
    // succeeded.
    if (SUCCEEDED(hr)) hr = fs->QueryInterface(IID_IDiscFileSystem, mounted.PutVoid());
    return hr;
}

class LibraryTest : public testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests use library_ and
    // manager_ without checking them again.
    void SetUp() override {
        ASSERT_TRUE(library_.getClassObject()) << "cannot load " << SORVAT_PATH;
        library_.CreateManager(manager_);
        ASSERT_TRUE(manager_);
    }
    // Declared before manager_ on purpose. Members are destroyed in reverse order, so the manager
    // is released while the library's code is still loaded.
    Library library_;
    DiscRef<IDiscAccessManager> manager_;
};

// ---- The module ------------------------------------------------------------------

TEST_F(LibraryTest, ExportsOnlyItsClassObject) {
    EXPECT_FALSE(library_.HasExport("DllCanUnloadNow"));
    EXPECT_FALSE(library_.HasExport("DllRegisterServer"));
    // Starts as a non-null value that is never dereferenced, so the null found after the failed
    // call must have been written by the library.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_STATUS(CLASS_E_CLASSNOTAVAILABLE,
                  library_.getClassObject()(IID_IDiscFileInfo, IID_IClassFactory, &object));
    EXPECT_EQ(object, nullptr);
    DiscRef<IClassFactory> factory;
    ASSERT_EQ(
        library_.getClassObject()(CLSID_DiscAccessManager, IID_IClassFactory, factory.PutVoid()),
        S_OK);
    // A non-null outer object asks for aggregation, which the factory refuses. The manager is
    // passed simply because it is a COM object at hand.
    EXPECT_STATUS(CLASS_E_NOAGGREGATION,
                  factory->CreateInstance(manager_.Get(), IID_IDiscAccessManager, &object));
    EXPECT_STATUS(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IDiscFileInfo, &object));
}

// ---- Which letters are served ----------------------------------------------------

TEST_F(LibraryTest, ServesMappedLettersOnly) {
    DiscRef<IDiscDevice> device;
    EXPECT_STATUS(SORVAT_E_NOT_MAPPED, manager_->GetDevice('Q', device.Put()));
    EXPECT_STATUS(SORVAT_E_NOT_MAPPED, manager_->GetDevice(kDiscNoDriveLetter, device.Put()));
    {
        // A letter mapped to an empty path counts as not mapped, with the same status as a letter
        // that has no mapping at all.
        MappedDrive empty('Q', "");
        EXPECT_STATUS(SORVAT_E_NOT_MAPPED, manager_->GetDevice('Q', device.Put()));
    }
    // Read at each call, in either case of the letter; a missing image still
    // gives a device, so that the drive is never read from anywhere else.
    MappedDrive mapped('Q', Image("no-such.iso"));
    EXPECT_STATUS(S_OK, manager_->GetDevice('Q', device.Put()));
    EXPECT_STATUS(S_OK, manager_->GetDevice('q', device.Put()));
    EXPECT_STATUS(SORVAT_E_NOT_MAPPED, manager_->GetDevice('R', device.Put()));
    // 0x151 is 0x100 more than 'Q' (0x51), which is mapped at this point. If the library cut the
    // value to a byte it would serve drive Q, so the refusal shows that the whole DWORD is
    // checked.
    EXPECT_STATUS(E_INVALIDARG, manager_->GetDevice(0x151, device.Put()));
}

#ifdef _WIN32
// The registry maps a letter too; the environment wins over it.
TEST_F(LibraryTest, RegistryMapsWhatTheEnvironmentDoesNot) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, SORVAT_DRIVES_KEY, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string image = Image("pal_disc_udf.iso");
    // The length of a REG_SZ value counts its terminator, hence the one added to the size.
    RegSetValueExA(key, "R", 0, REG_SZ, reinterpret_cast<const BYTE*>(image.c_str()),
                   static_cast<DWORD>(image.size() + 1));
    DiscRef<IDiscFileSystem> mounted;
    EXPECT_STATUS(S_OK, MountDrive(manager_.Get(), 'R', mounted));
    {
        kit::TempDir dir;
        std::string other = dir.file("not-a-disc.iso");
        // 600 sectors of 2048 bytes reach well past sector 256, where UDF looks for its first
        // anchor. The file is therefore refused for what it holds and not for being short.
        ASSERT_TRUE(kit::WriteFile(other, std::string(600 * 2048, 'x')));
        MappedDrive overriding('R', other);
        // The registry still names a good image for R, so a mount from there would return S_OK.
        // This status can come only from the file that the environment names.
        EXPECT_STATUS(SORVAT_E_NOT_DVD_VIDEO, MountDrive(manager_.Get(), 'R', mounted));
    }
    // A registry value outlives the process, so it is deleted before the test ends. The lookup
    // below then finds R unmapped through the same manager, which shows that the registry is not
    // read once and remembered.
    RegDeleteValueA(key, "R");
    RegCloseKey(key);
    DiscRef<IDiscDevice> device;
    EXPECT_STATUS(SORVAT_E_NOT_MAPPED, manager_->GetDevice('R', device.Put()));
}
#endif

// ---- Mounting --------------------------------------------------------------------

TEST_F(LibraryTest, MountFailsClearly) {
    kit::TempDir dir;
    const std::string notDisc = dir.file("film.iso");
    ASSERT_TRUE(kit::WriteFile(notDisc, std::string(700 * 2048, '\x5A')));
    // A sound file system without a VIDEO_TS folder. It gives the same status as a file with no
    // file system, but the library has to read the directory to find that out.
    kit::SectorImage noVideo = kit::BuildImage({{"AUDIO_TS/AUDIO_TS.IFO", std::string(4096, 'a')}});
    const std::string noVideoPath = dir.file("audio.iso");
    ASSERT_TRUE(noVideo.WriteTo(noVideoPath));
    struct Case {
        const char* name;
        std::string target;
        HRESULT status;
    };
    // The first two rows fail with Win32 errors turned into HRESULTs, the next two with the
    // library's own status for a readable file that is not DVD-Video. The last two show that UDF
    // is not required.
    const Case cases[] = {
        {"missing image", dir.file("missing.iso"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"a folder", dir.path(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
        {"not a file system", notDisc, SORVAT_E_NOT_DVD_VIDEO},
        {"no VIDEO_TS folder", noVideoPath, SORVAT_E_NOT_DVD_VIDEO},
        {"UDF bridge", Image("pal_disc_udf.iso"), S_OK},
        {"ISO 9660 only", Image("ntsc_disc_iso.iso"), S_OK},
    };
    for (const Case& c : cases) {
        MappedDrive drive('M', c.target);
        DiscRef<IDiscFileSystem> mounted;
        HRESULT hr = MountDrive(manager_.Get(), 'M', mounted);
        EXPECT_STATUS(c.status, hr) << c.name;
        // The output reference has to agree with the status: set after a success, empty after any
        // failure.
        EXPECT_EQ(SUCCEEDED(hr), bool(mounted)) << c.name;
    }
}

// Walks one object through its life: no file system interface before a mount, two refused mounts,
// one that succeeds, and no second one after it. The refused calls must leave the object
// mountable, or the S_OK that follows them would not be reached.
TEST_F(LibraryTest, FileSystemObjectKeepsItsStates) {
    MappedDrive drive('M', Image("pal_disc_udf.iso"));
    DiscRef<IDiscFileSystemObject> fs;
    DiscRef<IDiscDevice> device;
    ASSERT_EQ(manager_->CreateFileSystem(0, fs.Put()), S_OK);
    ASSERT_EQ(manager_->GetDevice('M', device.Put()), S_OK);
    DiscRef<IDiscFileSystem> mounted;
    EXPECT_STATUS(E_NOINTERFACE, fs->QueryInterface(IID_IDiscFileSystem, mounted.PutVoid()));
    EXPECT_STATUS(E_INVALIDARG, fs->Mount(device.Get(), 1));
    // A device of someone else is not mounted.
    EXPECT_STATUS(E_INVALIDARG, fs->Mount(reinterpret_cast<IDiscDevice*>(fs.Get()), 0));
    EXPECT_STATUS(S_OK, fs->Mount(device.Get(), 0));
    // An object mounts once. Even the same device is refused the second time, so a caller that
    // wants a fresh mount has to create another object.
    EXPECT_STATUS(E_UNEXPECTED, fs->Mount(device.Get(), 0));
    EXPECT_STATUS(S_OK, fs->QueryInterface(IID_IDiscFileSystem, mounted.PutVoid()));
    // The mounted file system outlives the objects it came from.
    fs.Reset();
    device.Reset();
    DiscRef<IDiscFile> file;
    EXPECT_STATUS(S_OK, mounted->OpenFile("VIDEO_TS\\VIDEO_TS.IFO", 0, file.Put()));
}

// Mounts of one image alive at the same time read as one; an image put in its
// place since is mounted afresh, and so is one mounted after the last mount went.
TEST_F(LibraryTest, MountsAliveTogetherShareTheirImageButNotAReplacedOne) {
    kit::TempDir dir;
    const std::string path = dir.file("disc.iso");
    // The fill byte tells which image a read came from, and the sector count makes the later
    // images differ in size from the first: 2 sectors for 'a', 40 for 'b' and 'c'.
    auto content = [](char fill, size_t sectors) {
        return kit::BuildImage({{"VIDEO_TS/VIDEO_TS.IFO", std::string(sectors * 2048, fill)}});
    };
    // Returns the first byte of the file, or '?' when opening or reading fails. No image here is
    // filled with '?', so a failure cannot look like a match.
    auto head = [](IDiscFileSystem* mounted) {
        DiscRef<IDiscFile> file;
        char byte = 0;
        DWORD read = 0;
        if (FAILED(mounted->OpenFile("VIDEO_TS\\VIDEO_TS.IFO", 0, file.Put())) ||
            FAILED(file->Read(&byte, 1, &read)) || read != 1)
            return '?';
        return byte;
    };
    ASSERT_TRUE(content('a', 2).WriteTo(path));
    MappedDrive drive('M', path);
    DiscRef<IDiscFileSystem> first, second, replaced, later;
    ASSERT_EQ(S_OK, MountDrive(manager_.Get(), 'M', first));
    ASSERT_EQ(S_OK, MountDrive(manager_.Get(), 'M', second));
    EXPECT_EQ(head(first.Get()), 'a');
    EXPECT_EQ(head(second.Get()), 'a');
#ifndef _WIN32
    // Another image at the same path, while the first mounts are alive (a file
    // open for reading cannot be written over on Windows).
    ASSERT_TRUE(content('b', 40).WriteTo(path));
    ASSERT_EQ(S_OK, MountDrive(manager_.Get(), 'M', replaced));
    EXPECT_EQ(head(replaced.Get()), 'b');
#endif
    // All three references have to go before the next write. Windows does not let the file be
    // written over while a mount holds it open, and the last check is about a mount made when no
    // other is alive.
    first.Reset();
    second.Reset();
    replaced.Reset();
    ASSERT_TRUE(content('c', 40).WriteTo(path));
    ASSERT_EQ(S_OK, MountDrive(manager_.Get(), 'M', later));
    EXPECT_EQ(head(later.Get()), 'c');
}

// What the library found, through its diagnostics: why the last mount or
// open failed ("" after one that succeeded), the notes of the volume, and a
// buffer too small for either refused whole.
TEST_F(LibraryTest, DiagnosticsSayWhatTheLibraryFound) {
    kit::TempDir dir;
    const std::vector<kit::ImageFile> files = {{"VIDEO_TS/VIDEO_TS.IFO", std::string(8192, 'v')},
                                               {"VIDEO_TS/VTS_01_1.VOB", std::string(40960, 'x')}};
    kit::ImageOptions udfOnly;
    // Without an ISO 9660 tree there is nothing to fall back to, so damage to the UDF structures
    // has to surface as an error.
    udfOnly.iso = false;
    kit::SectorImage damaged = kit::BuildImage(files, udfOnly);
    // Byte 4 of a UDF descriptor is the checksum of its tag. Flipping one bit there makes the tag
    // invalid and leaves the rest of the entry as it was.
    damaged.Sector(damaged.where.at("entry:VIDEO_TS/VTS_01_1.VOB"))[4] ^= 1;
    // What its file system says: the end of its partition.
    const uint8_t* pd = damaged.Sector(damaged.where.at("main.pd"));
    // The top byte is widened before its shift, since a value of 128 or more would not fit a
    // signed int when shifted by 24. The 64-bit result keeps the sum below from wrapping.
    auto le32 = [](const uint8_t* p) {
        return uint64_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
    };
    // Offsets 188 and 192 of a partition descriptor hold its first sector and its length in
    // sectors, so the sum is the sector just past the partition. A partition at 257 of 1000
    // sectors gives 1257.
    const uint64_t whole = le32(pd + 188) + le32(pd + 192);
    damaged.sectors = damaged.where.at("data:VIDEO_TS/VTS_01_1.VOB") + 5;  // cut inside the VOB
    const std::string damagedPath = dir.file("damaged.iso");
    ASSERT_TRUE(damaged.WriteTo(damagedPath));
    // The same damage to the same entry, but with the default options, which add an ISO 9660 tree.
    // The file can then still be opened, and the damage shows up as a note.
    kit::SectorImage bridged = kit::BuildImage(files);
    bridged.Sector(bridged.where.at("entry:VIDEO_TS/VTS_01_1.VOB"))[4] ^= 1;
    const std::string bridgedPath = dir.file("bridged.iso");
    ASSERT_TRUE(bridged.WriteTo(bridgedPath));
    kit::SectorImage noFileSet = kit::BuildImage(files, udfOnly);
    noFileSet.Sector(noFileSet.where.at("fsd"))[4] ^= 1;
    const std::string noFileSetPath = dir.file("fsd.iso");
    ASSERT_TRUE(noFileSet.WriteTo(noFileSetPath));

    // A failed call becomes "status 0x...", which matches none of the expected texts and shows the
    // status in the test's output.
    auto text = [](IDiscDiagnostics* d, bool notes) {
        char buffer[512];
        HRESULT hr =
            notes ? d->GetNotes(buffer, sizeof buffer) : d->GetLastProblem(buffer, sizeof buffer);
        return SUCCEEDED(hr) ? std::string(buffer) : "status " + HexStatus(hr);
    };
    // Unlike MountDrive, this leaves the file system object with the caller, because the
    // diagnostics are asked of that object before a mount and after a failed one.
    auto mount = [&](char letter, IDiscFileSystemObject* fs) {
        DiscRef<IDiscDevice> device;
        EXPECT_EQ(manager_->GetDevice(static_cast<DWORD>(letter), device.Put()), S_OK);
        return fs->Mount(device.Get(), 0);
    };
    {
        // A mount that fails, then one of another object that succeeds.
        MappedDrive drive('M', noFileSetPath);
        DiscRef<IDiscFileSystemObject> fs;
        ASSERT_EQ(manager_->CreateFileSystem(0, fs.Put()), S_OK);
        DiscRef<IDiscDiagnostics> diagnostics;
        ASSERT_EQ(fs->QueryInterface(IID_IDiscDiagnostics, diagnostics.PutVoid()), S_OK);
        // The diagnostics interface is there before any mount, unlike the file system interface,
        // or a failed mount could not be explained. It starts with no problem to tell.
        EXPECT_EQ(text(diagnostics.Get(), false), "");
        EXPECT_STATUS(SORVAT_E_CORRUPT, mount('M', fs.Get()));
        EXPECT_EQ(text(diagnostics.Get(), false),
                  "the UDF file set descriptor at block 0 fails its tag checksum");
        EXPECT_EQ(text(diagnostics.Get(), true), "");
        // Holds text beforehand, so the zero checked below shows that the refused call emptied the
        // buffer and did not leave part of a message in it.
        char small[8] = "x";
        EXPECT_STATUS(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER),
                      diagnostics->GetLastProblem(small, sizeof small));
        EXPECT_EQ(small[0], 0);
        EXPECT_STATUS(E_POINTER, diagnostics->GetNotes(nullptr, 10));
    }
    {
        MappedDrive drive('M', damagedPath);
        DiscRef<IDiscFileSystemObject> fs;
        ASSERT_EQ(manager_->CreateFileSystem(0, fs.Put()), S_OK);
        ASSERT_EQ(mount('M', fs.Get()), S_OK);
        DiscRef<IDiscDiagnostics> diagnostics;
        ASSERT_EQ(fs->QueryInterface(IID_IDiscDiagnostics, diagnostics.PutVoid()), S_OK);
        DiscRef<IDiscFileSystem> mounted;
        ASSERT_EQ(fs->QueryInterface(IID_IDiscFileSystem, mounted.PutVoid()), S_OK);
        DiscRef<IDiscFile> file;
        EXPECT_STATUS(SORVAT_E_CORRUPT, mounted->OpenFile("VIDEO_TS\\VTS_01_1.VOB", 0, file.Put()));
        // The message counts blocks from the start of the partition, which is sector 257 in the
        // built images. An entry at sector 300 would be told as block 43.
        const std::string block =
            std::to_string(damaged.where.at("entry:VIDEO_TS/VTS_01_1.VOB") - 257);
        EXPECT_EQ(text(diagnostics.Get(), false),
                  "VIDEO_TS\\VTS_01_1.VOB: the UDF file entry at block " + block +
                      " fails its tag checksum");
        // This open fails too, yet it has to clear the words left by the corrupt file above, so
        // that an old reason is not read as the reason for a newer failure.
        EXPECT_STATUS(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                      mounted->OpenFile("VIDEO_TS\\VTS_09_1.VOB", 0, file.Put()));
        EXPECT_EQ(text(diagnostics.Get(), false), "") << "a missing file is told by its status";
        EXPECT_EQ(text(diagnostics.Get(), true),
                  "the image ends at sector " + std::to_string(damaged.sectors) +
                      " while its file system says " + std::to_string(whole) + "\n");
    }
    {
        // A bridge whose UDF tree cannot give a file: one note, however often it is read.
        MappedDrive drive('M', bridgedPath);
        DiscRef<IDiscFileSystemObject> fs;
        ASSERT_EQ(manager_->CreateFileSystem(0, fs.Put()), S_OK);
        ASSERT_EQ(mount('M', fs.Get()), S_OK);
        DiscRef<IDiscDiagnostics> diagnostics;
        ASSERT_EQ(fs->QueryInterface(IID_IDiscDiagnostics, diagnostics.PutVoid()), S_OK);
        // The mount succeeds and notes nothing, because the damaged entry belongs to a single file
        // and is met only when that file is opened.
        EXPECT_EQ(text(diagnostics.Get(), true), "");
        DiscRef<IDiscFileSystem> mounted;
        ASSERT_EQ(fs->QueryInterface(IID_IDiscFileSystem, mounted.PutVoid()), S_OK);
        for (int i = 0; i < 2; ++i) {
            DiscRef<IDiscFile> file;
            EXPECT_STATUS(S_OK, mounted->OpenFile("VIDEO_TS\\VTS_01_1.VOB", 0, file.Put()));
        }
        const std::string notes = text(diagnostics.Get(), true);
        // rfind with position 0 can match only at the start, so this is a "starts with" test. It
        // leaves the wording after the file's name open.
        EXPECT_EQ(notes.rfind("its UDF file tree is damaged (VIDEO_TS\\VTS_01_1.VOB: ", 0), 0u)
            << notes;
        // Each note ends with a newline, so one newline after two opens means the second added no
        // note.
        EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 1) << notes;
    }
}

// The label through the mounted file system: the UDF one of a bridge, the
// ISO 9660 one of an image without UDF, none told before the mount, and a
// buffer too small refused whole.
TEST_F(LibraryTest, MountedFileSystemTellsItsLabel) {
    DiscRef<IDiscFileSystemObject> unmounted;
    ASSERT_EQ(manager_->CreateFileSystem(0, unmounted.Put()), S_OK);
    DiscRef<IDiscVolumeInfo> info;
    EXPECT_STATUS(E_NOINTERFACE, unmounted->QueryInterface(IID_IDiscVolumeInfo, info.PutVoid()));
    kit::TempDir dir;
    kit::ImageOptions unlabelled;
    unlabelled.udfLabel.clear();
    unlabelled.isoLabel.clear();
    const std::string bare = dir.file("bare.iso");
    ASSERT_TRUE(kit::BuildImage(kit::SampleDiscFiles("pal_disc"), unlabelled).WriteTo(bare));
    const std::pair<std::string, std::string> cases[] = {{Image("pal_disc_udf.iso"), "pal_disc"},
                                                         {Image("ntsc_disc_iso.iso"), "ntsc_disc"},
                                                         {bare, ""}};
    for (const auto& [image, label] : cases) {
        SCOPED_TRACE(image);
        MappedDrive drive('M', image);
        DiscRef<IDiscFileSystem> mounted;
        ASSERT_EQ(MountDrive(manager_.Get(), 'M', mounted), S_OK);
        ASSERT_EQ(mounted->QueryInterface(IID_IDiscVolumeInfo, info.PutVoid()), S_OK);
        char text[256] = "x";
        // An image without a label is not an error. It answers S_FALSE with an empty text, and the
        // "x" put in the buffer beforehand shows that the empty text was written.
        EXPECT_STATUS(label.empty() ? S_FALSE : S_OK, info->GetVolumeLabel(text, sizeof text));
        EXPECT_EQ(std::string(text), label);
        if (label.empty()) continue;
        char exact[9] = "x";  // "pal_disc" and its terminator; one less does not do
        // Nine bytes hold "pal_disc" (8 characters and the terminator) but not "ntsc_disc" (9 and
        // the terminator), so the two labelled images take different branches here.
        EXPECT_STATUS(
            label.size() < sizeof exact ? S_OK : HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER),
            info->GetVolumeLabel(exact, sizeof exact));
        // The size passed equals the label's length, which leaves no room for the terminator. The
        // call has to fail and empty the buffer, not return a shortened label.
        EXPECT_STATUS(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER),
                      info->GetVolumeLabel(text, static_cast<DWORD>(label.size())));
        EXPECT_EQ(text[0], 0);
        EXPECT_STATUS(E_POINTER, info->GetVolumeLabel(nullptr, 10));
    }
}

// ---- Files -----------------------------------------------------------------------

std::string ReadHostFile(const std::string& path) {
    // Binary mode keeps Windows from translating line ends. A file that cannot be opened gives an
    // empty string, which the first test using this rules out before it compares.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(LibraryTest, FilesReadPositionAndDescribeThemselves) {
    MappedDrive drive('M', Image("pal_disc_udf.iso"));
    DiscRef<IDiscFileSystem> mounted;
    ASSERT_EQ(MountDrive(manager_.Get(), 'M', mounted), S_OK);
    const std::string expected =
        ReadHostFile(kit::SourcePath("tests/data/pal_disc/VIDEO_TS/VTS_01_1.VOB"));
    ASSERT_FALSE(expected.empty());

    DiscRef<IDiscFile> file;
    ASSERT_EQ(mounted->OpenFile("video_ts\\vts_01_1.vob", 0, file.Put()), S_OK);
    // From its first byte, in reads of any size.
    std::string got;
    // 65543 bytes is 32 sectors and 7 bytes, so reads after the first start inside a sector: the
    // second at byte 7 of sector 32, the third at byte 14 of sector 64.
    std::vector<char> buffer(65536 + 7);
    // `read` starts at 1 only to enter the loop. The end of the file is S_OK with zero bytes read,
    // not an error.
    for (DWORD read = 1; read != 0;) {
        ASSERT_EQ(file->Read(buffer.data(), static_cast<DWORD>(buffer.size()), &read), S_OK);
        got.append(buffer.data(), read);
    }
    EXPECT_TRUE(got == expected) << "the file's bytes";

    ULONGLONG position = 0;
    // From 100 bytes before the end, the read of 1000 below returns the 100 that are left and
    // still succeeds.
    EXPECT_STATUS(S_OK, file->Seek(-100, kDiscSeekEnd, &position));
    EXPECT_EQ(position, expected.size() - 100);
    DWORD read = 0;
    EXPECT_STATUS(S_OK, file->Read(buffer.data(), 1000, &read));
    EXPECT_EQ(read, 100u);
    EXPECT_STATUS(S_OK, file->Seek(4096, kDiscSeekEnd, &position));  // past the end: allowed
    EXPECT_STATUS(S_OK, file->Read(buffer.data(), 1000, &read));
    EXPECT_EQ(read, 0u);
    EXPECT_STATUS(HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK),
                  file->Seek(-1, kDiscSeekBegin, &position));
    EXPECT_STATUS(S_OK, file->Seek(0, kDiscSeekCurrent, &position));
    EXPECT_EQ(position, expected.size() + 4096) << "a refused seek moves nothing";
    // 3 is not one of the seek origins, and is refused even though a distance of 0 would move
    // nothing.
    EXPECT_STATUS(E_INVALIDARG, file->Seek(0, 3, &position));
    EXPECT_STATUS(E_POINTER, file->Read(buffer.data(), 10, nullptr));

    DiscRef<IDiscFileInfo> info;
    ASSERT_EQ(file->QueryInterface(IID_IDiscFileInfo, info.PutVoid()), S_OK);
    DiscFileInformation information;
    // Fills the structure with a value that is wrong for both fields checked below, so they pass
    // only if the call writes them.
    memset(&information, 0xEE, sizeof information);
    EXPECT_STATUS(S_OK, info->GetInformation(&information));
    EXPECT_EQ(information.attributes, DWORD{FILE_ATTRIBUTE_READONLY});
    EXPECT_EQ(information.size, expected.size());

    // Folders describe themselves but are not read; missing files fail.
    DiscRef<IDiscFile> folder;
    ASSERT_EQ(mounted->OpenFile("VIDEO_TS", 0, folder.Put()), S_OK);
    ASSERT_EQ(folder->QueryInterface(IID_IDiscFileInfo, info.PutVoid()), S_OK);
    EXPECT_STATUS(S_OK, info->GetInformation(&information));
    EXPECT_EQ(information.attributes, DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY});
    EXPECT_STATUS(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), folder->Read(buffer.data(), 10, &read));
    DiscRef<IDiscFile> missing;
    // The two statuses tell where the path broke. VIDEO_TS exists and the file in it does not,
    // whereas VIDEO_RM itself is not on the disc.
    EXPECT_STATUS(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                  mounted->OpenFile("VIDEO_TS\\VTS_07_1.VOB", 0, missing.Put()));
    EXPECT_STATUS(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
                  mounted->OpenFile("VIDEO_RM\\VIDEO_RM.DAT", 0, missing.Put()));
    EXPECT_FALSE(missing);
}

#ifndef _WIN32
// A Linux block device: the image attached read-only to a loop device, when
// this machine lets the test attach one.
// A FIFO as the image is refused without being opened for reading (a read of
// it would wait for a writer); a drive that holds no disc says so.
TEST_F(LibraryTest, AFifoIsRefusedAndAnEmptyDriveHasNoDisc) {
    kit::TempDir dir;
    const std::string fifo = dir.file("film.iso");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // The mount runs in a child process because opening a FIFO can block for good. A hang then
    // costs the child and not the whole test run.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGALRM ends a process by default, so a child still waiting after 20 seconds is killed.
        // WIFEXITED is then false, which tells a hang from a wrong status.
        alarm(20);
        MappedDrive drive('M', fifo);
        DiscRef<IDiscFileSystem> mounted;
        // _exit runs no destructors or exit handlers. The child holds copies of the parent's
        // objects, and cleaning up through them would reach the temporary folder that the parent
        // still uses.
        _exit(MountDrive(manager_.Get(), 'M', mounted) == SORVAT_E_NOT_IMAGE ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the mount waited on the FIFO";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the FIFO was not refused as no image";

    // A loop device with nothing attached: it opens, and holds no sector.
    FILE* output = popen("losetup -f 2>/dev/null", "r");
    char line[128] = {};
    bool found = output != nullptr && fgets(line, sizeof line, output) != nullptr;
    if (output != nullptr) pclose(output);
    // Cuts the name at its newline. The buffer starts zeroed, so output that never came gives an
    // empty name, and the next check skips the test.
    const std::string device(line, strcspn(line, "\n"));
    if (!found || device.rfind("/dev/", 0) != 0 || access(device.c_str(), R_OK) != 0)
        GTEST_SKIP() << "no free loop device to stand for an empty drive";
    MappedDrive drive('M', device);
    DiscRef<IDiscFileSystem> mounted;
    EXPECT_STATUS(HRESULT_FROM_WIN32(21 /* ERROR_NOT_READY */), MountDrive(manager_.Get(), 'M', mounted));
}

TEST_F(LibraryTest, BlockDeviceReadsAsItsImage) {
    // With these options losetup picks a free loop device, attaches the image to it read-only and
    // prints the device's name. The quotes keep a path with spaces in one piece.
    const std::string command =
        "losetup -f --show -r '" + Image("pal_disc_udf.iso") + "' 2>/dev/null";
    FILE* output = popen(command.c_str(), "r");
    char line[128] = {};
    bool attached = output != nullptr && fgets(line, sizeof line, output) != nullptr;
    if (output != nullptr) pclose(output);
    std::string device(line, strcspn(line, "\n"));
    if (!attached || device.rfind("/dev/", 0) != 0)
        GTEST_SKIP() << "no loop device can be attached";
    // Declared before the drive and the mount, so it is destroyed after them and detaches a device
    // that is no longer in use. As a destructor it also runs when a fatal assertion leaves the
    // test early.
    struct Detach {
        std::string device;
        ~Detach() { (void)!system(("losetup -d " + device).c_str()); }
    } detach{device};

    MappedDrive drive('M', device);
    DiscRef<IDiscFileSystem> mounted;
    ASSERT_EQ(MountDrive(manager_.Get(), 'M', mounted), S_OK) << device;
    DiscRef<IDiscFile> file;
    ASSERT_EQ(mounted->OpenFile("VIDEO_TS\\VTS_01_1.VOB", 0, file.Put()), S_OK);
    std::string got, buffer(65536, '\0');
    for (DWORD read = 1; read != 0;) {
        ASSERT_EQ(file->Read(buffer.data(), static_cast<DWORD>(buffer.size()), &read), S_OK);
        got.append(buffer.data(), read);
    }
    EXPECT_TRUE(got == ReadHostFile(kit::SourcePath("tests/data/pal_disc/VIDEO_TS/VTS_01_1.VOB")));
}
#endif

// A file over 4 GiB: its size in 64 bits, and offsets past 4 GiB read where
// they are (the 32-bit build too).
TEST_F(LibraryTest, FilesOverFourGiB) {
    kit::TempDir dir;
    // 5 GiB and three sectors, 5,368,715,264 bytes. Cut to 32 bits this would read as
    // 1,073,747,968, so a truncated size cannot pass. The file is built from a size and no data,
    // which spares holding it in memory.
    const uint64_t size = (uint64_t{5} << 30) + 2048 * 3;
    const std::string image = dir.file("big.iso");
    ASSERT_TRUE(kit::BuildImage({{"VIDEO_TS/VTS_01_1.VOB", "", size}}).WriteTo(image));
    MappedDrive drive('M', image);
    DiscRef<IDiscFileSystem> mounted;
    ASSERT_EQ(MountDrive(manager_.Get(), 'M', mounted), S_OK);
    DiscRef<IDiscFile> file;
    ASSERT_EQ(mounted->OpenFile("VIDEO_TS\\VTS_01_1.VOB", 0, file.Put()), S_OK);
    DiscRef<IDiscFileInfo> info;
    ASSERT_EQ(file->QueryInterface(IID_IDiscFileInfo, info.PutVoid()), S_OK);
    DiscFileInformation information = {};
    ASSERT_EQ(info->GetInformation(&information), S_OK);
    EXPECT_EQ(information.size, size);
    // 4 GiB is the first offset that 32 bits cannot hold; cut, it would become 0 and read the
    // start of the file. The others are a marked sector further on and the last sector of the
    // file. Each is compared with the mark for its own offset.
    for (uint64_t at :
         {uint64_t{4} << 30, (uint64_t{4} << 30) + kit::kSparseMarkEvery, size - 2048}) {
        ULONGLONG position = 0;
        ASSERT_EQ(file->Seek(static_cast<LONGLONG>(at), kDiscSeekBegin, &position), S_OK);
        EXPECT_EQ(position, at);
        std::string bytes(2048, '\0');
        DWORD read = 0;
        ASSERT_EQ(file->Read(bytes.data(), 2048, &read), S_OK);
        EXPECT_EQ(read, 2048u);
        EXPECT_TRUE(bytes == kit::SparseMark(at)) << "the sector at " << at;
    }
}

}  // namespace
