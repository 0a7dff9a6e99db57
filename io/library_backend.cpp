// The disc I/O layer's back end on the disc-access library "SORVAT.dll": loading
// the library, mounting drives, and the file operations on library file objects.
// Every library reference taken here is held by a DiscRef, so each path
// releases exactly what it took; only the map's file systems, the manager and
// the file objects behind handed-out handles outlive a call.
#include <stdio.h>
#include <string.h>

#include "disc_library.h"
#include "io/dvd_io.h"

namespace {

constexpr char kLibraryName[] = "SORVAT.dll";

IDiscFile* AsFile(HANDLE handle) { return static_cast<IDiscFile*>(handle); }

// printf into a MAX_PATH buffer; false when the result would not fit, so a
// candidate that is too long is skipped rather than cut.
template <class... Parts>
bool FormatPath(char (&buffer)[MAX_PATH], const char* format, Parts... parts) {
    int length = snprintf(buffer, sizeof buffer, format, parts...);
    return length >= 0 && length < static_cast<int>(sizeof buffer);
}

// The common program-files folder, as the shell gives it; false when it cannot.
bool CommonProgramFilesFolder(char (&folder)[MAX_PATH]) {
    LPITEMIDLIST list = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_PROGRAM_FILES_COMMON, &list)) ||
        list == nullptr)
        return false;
    folder[0] = 0;
    bool found = SHGetPathFromIDListA(list, folder) && folder[0] != 0;
    DiscRef<IMalloc> shellMalloc;
    if (SUCCEEDED(SHGetMalloc(shellMalloc.Put())) && shellMalloc) shellMalloc->Free(list);
    return found;
}

HMODULE LoadFromCommonFolder() {
    char folder[MAX_PATH];
    char path[MAX_PATH];
    if (!CommonProgramFilesFolder(folder) ||
        !FormatPath(path, "%s\\%s\\%s\\%s", folder, "Merrow Shared", "DVD", kLibraryName))
        return nullptr;
    return LoadLibraryA(path);
}

// Beside the host's executable (not this module).
HMODULE LoadFromExecutableFolder() {
    char executable[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, executable, MAX_PATH);
    // A path that filled the buffer may have been cut: no candidate from it.
    if (length == 0 || length >= MAX_PATH) return nullptr;
    char drive[MAX_PATH];
    char directory[MAX_PATH];
    char path[MAX_PATH];
    if (_splitpath_s(executable, drive, sizeof drive, directory, sizeof directory, nullptr, 0,
                     nullptr, 0) != 0 ||
        !FormatPath(path, "%s%s%s", drive, directory, kLibraryName))
        return nullptr;
    return LoadLibraryA(path);
}

// The bare name through the system's search order, without the current
// folder: a library planted there is never loaded. On Windows the flag keeps
// the search to the application's folder and the system folders; on Linux a
// bare name goes through the loader's own search (LD_LIBRARY_PATH and the
// configured folders), which never looks in the current folder anyway.
HMODULE LoadByName() {
    return LoadLibraryExA(kLibraryName, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

}  // namespace

HRESULT CDvdIO::LoadDiscLibrary() {
    // In this order; the first that loads wins.
    HMODULE (*const candidates[])() = {LoadFromCommonFolder, LoadFromExecutableFolder, LoadByName};
    for (auto candidate : candidates) {
        if (HMODULE module = candidate()) {
            libraryModule = module;
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT CDvdIO::CreateDiscManager(IDiscAccessManager** manager) {
    if (libraryModule == nullptr && FAILED(LoadDiscLibrary())) {
        libraryStatus_ = RIPPER_E_NO_LIBRARY;
        return E_FAIL;
    }
    HRESULT status = MakeDiscManager(manager);
    libraryStatus_ = status;
    return status;
}

HRESULT CDvdIO::MakeDiscManager(IDiscAccessManager** manager) {
    auto getClassObject = reinterpret_cast<DiscGetClassObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(libraryModule, "DllGetClassObject")));
    if (getClassObject == nullptr) return E_FAIL;

    DiscRef<IClassFactory> factory;
    HRESULT status = getClassObject(CLSID_DiscAccessManager, IID_IClassFactory, factory.PutVoid());
    if (FAILED(status)) return status;
    if (!factory) return E_POINTER;
    // The manager is only kept when it comes with a success.
    DiscRef<IDiscAccessManager> created;
    status = factory->CreateInstance(nullptr, IID_IDiscAccessManager, created.PutVoid());
    if (SUCCEEDED(status)) *manager = created.Detach();
    return status;
}

CDvdIO::LibraryAnswer CDvdIO::OpenLibraryFile(char letter, LPCSTR path, HANDLE* handle) {
    lastLibraryDrive_ = letter;
    lastLibraryOpen_ = S_FALSE;
    HRESULT status = S_OK;
    IDiscFileSystem* fileSystem = nullptr;
    // A mount that the map could not take (no memory for the entry): it serves
    // this one open, and the drive is mounted again next time.
    DiscRef<IDiscFileSystem> mounted;
    if (IDiscFileSystem** known = driveFileSystems.Find(letter)) {
        fileSystem = *known;
    } else {
        if (discManager == nullptr) CreateDiscManager(&discManager);
        if (discManager == nullptr) return LibraryAnswer::NotServed;

        DiscRef<IDiscFileSystemObject> object;
        if (FAILED(discManager->CreateFileSystem(0, object.Put())) || !object)
            return LibraryAnswer::NotServed;
        DiscRef<IDiscDevice> device;
        if (FAILED(discManager->GetDevice(static_cast<unsigned char>(letter), device.Put())) ||
            !device)
            return LibraryAnswer::NotServed;
        if (FAILED(status = object->Mount(device.Get(), 0)) ||
            FAILED(status = object->QueryInterface(IID_IDiscFileSystem, mounted.PutVoid())) ||
            !mounted) {
            lastLibraryOpen_ = FAILED(status) ? status : E_POINTER;
            return LibraryAnswer::Refused;
        }
        fileSystem = mounted.Get();
        // The map keeps the query's reference.
        if (driveFileSystems.Insert(letter, fileSystem)) (void)mounted.Detach();
        // The device and the file-system object are released here, before OpenFile.
    }

    // The path below the drive root; a path without a root is offered whole.
    LPCSTR relative = PathSkipRootA(path);
    if (relative == nullptr) relative = path;
    DiscRef<IDiscFile> file;
    if (FAILED(status = fileSystem->OpenFile(relative, 0, file.Put())) || !file) {
        lastLibraryOpen_ = FAILED(status) ? status : E_POINTER;
        return LibraryAnswer::Refused;
    }
    lastLibraryOpen_ = S_OK;
    *handle = file.Detach();
    return LibraryAnswer::Opened;
}

BOOL CDvdIO::LibraryReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read) {
    DWORD got = 0;
    HRESULT status = AsFile(file)->Read(buffer, toRead, &got);
    if (read != nullptr) *read = got;
    return SUCCEEDED(status) ? TRUE : FALSE;
}

DWORD CDvdIO::LibrarySetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    // Without a high word the low word is an unsigned offset: 0x80000000 is 2 GiB.
    ULONGLONG bits = static_cast<DWORD>(distance);
    if (distanceHigh != nullptr)
        bits |= static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32;
    ULONGLONG position = 0;
    if (FAILED(AsFile(file)->Seek(static_cast<LONGLONG>(bits), method, &position)))
        return INVALID_SET_FILE_POINTER;
    if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(position >> 32);
    return static_cast<DWORD>(position);
}

DWORD CDvdIO::LibraryGetFileSize(HANDLE file, LPDWORD sizeHigh) {
    DiscRef<IDiscFileInfo> info;
    // Only the pointer tells whether the description is available.
    AsFile(file)->QueryInterface(IID_IDiscFileInfo, info.PutVoid());
    if (!info) return INVALID_FILE_SIZE;
    DiscFileInformation record = {};
    if (FAILED(info->GetInformation(&record))) return INVALID_FILE_SIZE;
    if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(record.size >> 32);
    return static_cast<DWORD>(record.size);
}

BOOL CDvdIO::LibraryCloseHandle(HANDLE file) {
    AsFile(file)->Release();
    return TRUE;
}

DWORD CDvdIO::LibraryGetFileAttributes(HANDLE file) {
    DiscRef<IDiscFile> owned(AsFile(file));
    DiscRef<IDiscFileInfo> info;
    owned->QueryInterface(IID_IDiscFileInfo, info.PutVoid());
    if (!info) return INVALID_FILE_ATTRIBUTES;
    DiscFileInformation record = {};
    if (FAILED(info->GetInformation(&record))) return INVALID_FILE_ATTRIBUTES;
    return record.attributes;
}

void CDvdIO::GetLibraryState(DiscAccessState* state) const {
    memset(state, 0, sizeof *state);
    state->library = libraryStatus_;
    state->lastOpen = lastLibraryOpen_;
    state->lastDrive = lastLibraryDrive_ >= 'A' && lastLibraryDrive_ <= 'Z' ? lastLibraryDrive_ : 0;
    if (libraryStatus_ == S_OK && libraryModule != nullptr) {
        DWORD length = GetModuleFileNameA(libraryModule, state->libraryPath,
                                          sizeof state->libraryPath);
        // A path cut to fit is no path: none rather than a wrong one.
        if (length == 0 || length >= sizeof state->libraryPath) state->libraryPath[0] = 0;
    }
}

HRESULT CDvdIO::LibraryVolumeLabel(LPCSTR path, char* label, DWORD size) {
    if (label == nullptr || size == 0) return S_FALSE;
    label[0] = 0;
    if (path == nullptr) return S_FALSE;
    IDiscFileSystem** known = driveFileSystems.Find(DriveLetterOf(path));
    if (known == nullptr) return S_FALSE;
    // A library without the interface has no label to tell.
    DiscRef<IDiscVolumeInfo> info;
    if (FAILED((*known)->QueryInterface(IID_IDiscVolumeInfo, info.PutVoid())) || !info)
        return S_FALSE;
    if (info->GetVolumeLabel(label, size) == S_OK && memchr(label, 0, size) != nullptr &&
        label[0] != 0)
        return S_OK;
    label[0] = 0;
    return S_FALSE;
}

void CDvdIO::ReadDamageAfresh() {
    driveFileSystems.ForEach([](char, IDiscFileSystem* fileSystem) {
        DiscRef<IDiscDamage> damage;
        if (SUCCEEDED(fileSystem->QueryInterface(IID_IDiscDamage, damage.PutVoid())) && damage)
            damage->ForgetDamage();
    });
}

void CDvdIO::ReleaseLibraryObjects() {
    if (discManager != nullptr) {
        IDiscAccessManager* manager = discManager;
        discManager = nullptr;
        manager->Release();
    }
    driveFileSystems.ForEach([](char, IDiscFileSystem* fileSystem) { fileSystem->Release(); });
    driveFileSystems.Clear();
}

void CDvdIO::UnloadDiscLibrary() {
    if (libraryModule != nullptr) {
        HMODULE module = libraryModule;
        libraryModule = nullptr;
        FreeLibrary(module);
    }
}
