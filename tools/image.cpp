#include "image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "module.h"
#include "os.h"
#include "sorvat.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace cli {

namespace fs = std::filesystem;

namespace {

// Win32 errors, as the library reports them for an image it cannot open.
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002L);
constexpr HRESULT kPathNotFound = static_cast<HRESULT>(0x80070003L);
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005L);
constexpr HRESULT kNotReady = static_cast<HRESULT>(0x80070015L);

// A file system needs at least the 16 sectors before its first descriptor.
constexpr uintmax_t kSmallestImage = 17 * 2048;

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Decided by the name alone: reading the head of a file first would be one
// more read of a disc image, outside the library and not of whole sectors.
bool LooksLikeDiscFile(const std::string& path) {
    const std::string name = Upper(NarrowPath(FsPath(path).filename()));
    for (const char* suffix : {".IFO", ".BUP", ".VOB"})
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, suffix) == 0) return true;
    return false;
}

std::string VariableName(char letter) { return std::string(SORVAT_DRIVE_VARIABLE) + letter; }

bool IsMapped(char letter) {
#ifdef _WIN32
    if (GetLogicalDrives() & (1u << (letter - 'A'))) return true;
    return GetEnvironmentVariableA(VariableName(letter).c_str(), nullptr, 0) != 0;
#else
    const char* value = std::getenv(VariableName(letter).c_str());
    return value != nullptr && *value != 0;
#endif
}

// The image as the library is to open it, whatever the current folder: a path
// in one of the system's own forms (a device \\.\Q:, a \\?\C:\... path) as
// given, any other made absolute as the system makes it.
std::string AbsoluteImagePath(const std::string& path) {
#ifdef _WIN32
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("\\\\?\\", 0) == 0) return path;
    const std::wstring wide = FsPath(path).wstring();
    std::wstring full(MAX_PATH, L'\0');
    for (int tries = 0; tries < 2; ++tries) {
        const DWORD n = GetFullPathNameW(wide.c_str(), DWORD(full.size()), full.data(), nullptr);
        if (n == 0) return path;
        if (n < full.size()) {
            full.resize(n);
            return NarrowPath(fs::path(full));
        }
        full.resize(n);  // the size it needs, with its terminator
    }
    return path;
#else
    std::error_code ec;
    const fs::path absolute = fs::absolute(FsPath(path), ec);
    return ec ? path : NarrowPath(absolute);
#endif
}

bool SetVariable(const std::string& name, const std::string& value) {
#ifdef _WIN32
    return SetEnvironmentVariableA(name.c_str(), value.c_str()) != 0;
#else
    return setenv(name.c_str(), value.c_str(), 1) == 0;
#endif
}

// The text of one of the library's diagnostics (IDiscDiagnostics), or "".
template <class Get>
std::string DiagnosticText(Get get) {
    std::string text(1024, '\0');
    for (int tries = 0; tries < 3; ++tries) {
        if (SUCCEEDED(get(text.data(), static_cast<DWORD>(text.size())))) {
            text.resize(std::strlen(text.c_str()));
            return text;
        }
        text.assign(text.size() * 8, '\0');
    }
    return {};
}

// Drive `letter` mounted through the library beside the tool, as the
// component mounts it, once for the whole run. Every object of the library
// is released before the library is unloaded.
class LibraryDrive {
  public:
    explicit LibraryDrive(char letter) : letter_(letter) {}
    LibraryDrive(const LibraryDrive&) = delete;
    LibraryDrive& operator=(const LibraryDrive&) = delete;
    ~LibraryDrive() {
        mounted_.Reset();
        diagnostics_.Reset();
        if (module_ != nullptr) UnloadModule(module_);
    }

    // The status of the mount, made when first asked; `why()` says why when
    // the library cannot be loaded.
    HRESULT Mount() {
        if (!tried_) {
            tried_ = true;
            status_ = MountNow();
        }
        return status_;
    }
    const std::string& why() const { return why_; }

    // `path` relative to the drive's root ("VIDEO_TS\VTS_01_0.IFO"), once mounted.
    HRESULT Open(const std::string& path, DiscRef<IDiscFile>& file) {
        if (FAILED(Mount())) return status_;
        return mounted_->OpenFile(path.c_str(), 0, file.Put());
    }

    // What the library found at the last failed mount or open ("" when it
    // does not say), and the notes of the volume, one a line.
    std::string Problem() {
        if (!diagnostics_) return {};
        return DiagnosticText([&](LPSTR t, DWORD n) { return diagnostics_->GetLastProblem(t, n); });
    }
    std::vector<std::string> Notes() {
        std::vector<std::string> lines;
        if (!diagnostics_) return lines;
        const std::string text =
            DiagnosticText([&](LPSTR t, DWORD n) { return diagnostics_->GetNotes(t, n); });
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            if (end > at) lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }

  private:
    HRESULT MountNow() {
        const std::string path = InstalledFile("SORVAT.dll");
        module_ = LoadModule(path, why_);
        if (module_ == nullptr) return E_FAIL;
        auto getClassObject =
            reinterpret_cast<DiscGetClassObjectFn>(ModuleSymbol(module_, "DllGetClassObject"));
        if (getClassObject == nullptr) {
            why_ = path + " has no DllGetClassObject";
            return E_FAIL;
        }
        DiscRef<IClassFactory> factory;
        DiscRef<IDiscAccessManager> manager;
        DiscRef<IDiscFileSystemObject> fileSystem;
        DiscRef<IDiscDevice> device;
        HRESULT hr = getClassObject(CLSID_DiscAccessManager, IID_IClassFactory, factory.PutVoid());
        if (SUCCEEDED(hr))
            hr = factory->CreateInstance(nullptr, IID_IDiscAccessManager, manager.PutVoid());
        if (SUCCEEDED(hr)) hr = manager->CreateFileSystem(0, fileSystem.Put());
        // A library without diagnostics is served all the same, in fewer words.
        if (SUCCEEDED(hr) &&
            FAILED(fileSystem->QueryInterface(IID_IDiscDiagnostics, diagnostics_.PutVoid())))
            diagnostics_.Reset();
        if (SUCCEEDED(hr)) hr = manager->GetDevice(static_cast<DWORD>(letter_), device.Put());
        if (SUCCEEDED(hr)) hr = fileSystem->Mount(device.Get(), 0);
        if (SUCCEEDED(hr)) hr = fileSystem->QueryInterface(IID_IDiscFileSystem, mounted_.PutVoid());
        return hr;
    }

    char letter_;
    bool tried_ = false;
    HRESULT status_ = E_FAIL;
    std::string why_;
    void* module_ = nullptr;
    DiscRef<IDiscDiagnostics> diagnostics_;
    DiscRef<IDiscFileSystem> mounted_;
};

// The one mount of each mapped letter for the run: what the failure
// messages, the files of a damaged disc and the notes look at.
LibraryDrive& DriveOf(char letter) {
    static std::map<char, std::unique_ptr<LibraryDrive>> drives;
    std::unique_ptr<LibraryDrive>& drive = drives[letter];
    if (!drive) drive = std::make_unique<LibraryDrive>(letter);
    return *drive;
}

// What the library said of an open of `path` that failed with `status`, in
// words after the file's name ("cannot be read: the UDF file entry at block
// 300 fails its tag checksum"); empty when it did not say.
std::string OpenProblem(LibraryDrive& drive, const std::string& path, HRESULT status) {
    if (SUCCEEDED(status)) return {};
    std::string problem = drive.Problem();
    if (problem.rfind(path + ": ", 0) == 0) problem.erase(0, path.size() + 2);
    if (problem.empty()) return {};
    return "cannot be read: " + problem;
}

// Notes already said, so that each is said once.
std::set<std::string>& SaidNotes() {
    static std::set<std::string> said;
    return said;
}

// A file of the mapped drive, read through the library.
class LibraryFile final : public DiscFile {
  public:
    LibraryFile(DiscRef<IDiscFile>& file, uint64_t size) : file_(file.Detach()), size_(size) {}

    bool Read(void* buffer, size_t size, size_t& got, std::string& error) override {
        got = 0;
        char* to = static_cast<char*>(buffer);
        while (got < size) {
            DWORD read = 0;
            const DWORD want = static_cast<DWORD>(std::min<size_t>(size - got, 1u << 30));
            const HRESULT hr = file_->Read(to + got, want, &read);
            if (FAILED(hr)) {
                error = hr == SORVAT_E_UNREADABLE ? std::string("the sector cannot be read")
                                                  : "read failed with status " + Hex(hr);
                return false;
            }
            if (read == 0 || read > want) break;
            got += read;
        }
        return true;
    }

    bool Seek(uint64_t offset) override {
        ULONGLONG at = 0;
        return SUCCEEDED(file_->Seek(static_cast<LONGLONG>(offset), kDiscSeekBegin, &at)) &&
               at == offset;
    }

    uint64_t size() const override { return size_; }

  private:
    static std::string Hex(HRESULT hr) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
        return text;
    }

    DiscRef<IDiscFile> file_;
    uint64_t size_;
};

// The VIDEO_TS folder of a mapped drive, read through the library. It is
// mounted when first asked: a disc that reads well never needs it.
class ImageFolder final : public DiscFiles {
  public:
    explicit ImageFolder(char letter) : letter_(letter) {}

    Facts Look(const std::string& name) override {
        Facts facts;
        DiscRef<IDiscFile> file;
        HRESULT hr = OpenFile(name, file);
        if (hr == kFileNotFound || hr == kPathNotFound) return facts;
        facts.exists = true;
        facts.file = true;
        facts.problem = OpenProblem(DriveOf(letter_), "VIDEO_TS\\" + name, hr);
        DiscRef<IDiscFileInfo> info;
        if (FAILED(hr) || FAILED(file->QueryInterface(IID_IDiscFileInfo, info.PutVoid())))
            return facts;
        DiscFileInformation information;
        std::memset(&information, 0, sizeof information);
        if (FAILED(info->GetInformation(&information))) return facts;
        facts.file = (information.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        facts.sized = facts.file;
        facts.size = facts.file ? information.size : 0;
        return facts;
    }

    std::string Head(const std::string& name, size_t size) override {
        // In pieces: `size` is a bound, often far above what the file holds,
        // so a piece is no longer than the file (and a byte, for the read
        // that finds its end) where the library tells its size.
        std::string bytes;
        size_t have = 0;
        DiscRef<IDiscFile> file;
        size_t piece = 1u << 16;
        const bool opened = SUCCEEDED(OpenFile(name, file));
        if (opened) {
            DiscRef<IDiscFileInfo> info;
            DiscFileInformation information;
            std::memset(&information, 0, sizeof information);
            if (SUCCEEDED(file->QueryInterface(IID_IDiscFileInfo, info.PutVoid())) &&
                SUCCEEDED(info->GetInformation(&information)))
                piece = static_cast<size_t>(std::min<uint64_t>(information.size, piece - 1)) + 1;
        }
        if (opened)
            while (have < size) {
                DWORD read = 0;
                const DWORD want = static_cast<DWORD>(std::min<size_t>(size - have, piece));
                bytes.resize(have + want);
                if (FAILED(file->Read(&bytes[have], want, &read)) || read == 0 || read > want)
                    break;
                have += read;
            }
        bytes.resize(have);
        return bytes;
    }

    std::string Read(const std::string& name, uint64_t offset, size_t size) override {
        std::string bytes(size, '\0');
        size_t have = 0;
        DiscRef<IDiscFile> file;
        ULONGLONG at = 0;
        if (SUCCEEDED(OpenFile(name, file)) &&
            SUCCEEDED(file->Seek(static_cast<LONGLONG>(offset), kDiscSeekBegin, &at)) &&
            at == offset)
            while (have < size) {
                DWORD read = 0;
                const DWORD want = static_cast<DWORD>(std::min<size_t>(size - have, 1u << 20));
                if (FAILED(file->Read(&bytes[have], want, &read)) || read == 0 || read > want)
                    break;
                have += read;
            }
        bytes.resize(have);
        return bytes;
    }

    std::string OpenPath(const std::string& name) override {
        return std::string(1, letter_) + ":\\VIDEO_TS\\" + name;
    }

    // The library finds a name whatever the case of its letters.
    std::string SpeltPath(const std::string& name) override { return OpenPath(name); }

    std::unique_ptr<DiscFile> Open(const std::string& name, std::string& error) override {
        DiscRef<IDiscFile> file;
        const HRESULT hr = OpenFile(name, file);
        DiscRef<IDiscFileInfo> info;
        DiscFileInformation information;
        std::memset(&information, 0, sizeof information);
        if (hr == kFileNotFound || hr == kPathNotFound) {
            error = "is missing";
        } else if (FAILED(hr)) {
            error = OpenProblem(DriveOf(letter_), "VIDEO_TS\\" + name, hr);
            if (error.empty())
                error = hr == SORVAT_E_UNREADABLE ? "cannot be opened (an unreadable sector)"
                                                  : "cannot be opened";
        } else if (FAILED(file->QueryInterface(IID_IDiscFileInfo, info.PutVoid())) ||
                   FAILED(info->GetInformation(&information))) {
            error = "cannot be sized";
        } else if ((information.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            error = "is a folder, not a file";
        } else {
            return std::make_unique<LibraryFile>(file, information.size);
        }
        return nullptr;
    }

    std::string CutShort() override {
        for (const std::string& note : DriveOf(letter_).Notes())
            if (note.rfind("the image ends at sector ", 0) == 0) return note;
        return {};
    }

  private:
    HRESULT OpenFile(const std::string& name, DiscRef<IDiscFile>& file) {
        return DriveOf(letter_).Open("VIDEO_TS\\" + name, file);
    }

    char letter_;
};

}  // namespace

std::unique_ptr<DiscFiles> ImageFiles(const DiscImage& image) {
    return std::make_unique<ImageFolder>(image.letter);
}

std::string DiscImage::VideoManager() const {
    return std::string(1, letter) + ":\\VIDEO_TS\\VIDEO_TS.IFO";
}

bool IsDiscImage(const std::string& path) {
#ifdef _WIN32
    if (path.rfind("\\\\.\\", 0) == 0) return true;  // a raw volume or device
#else
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISBLK(info.st_mode)) return true;
#endif
    std::error_code ec;
    const fs::path native = FsPath(path);
    if (!fs::is_regular_file(native, ec)) return false;
    uintmax_t size = fs::file_size(native, ec);
    return !ec && size >= kSmallestImage && !LooksLikeDiscFile(path);
}

bool ReadableKind(const std::string& path, std::string& error) {
#ifdef _WIN32
    (void)path;
    (void)error;
    return true;
#else
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) ||
        S_ISBLK(info.st_mode))
        return true;
    const char* kind = S_ISFIFO(info.st_mode)   ? "a FIFO"
                       : S_ISSOCK(info.st_mode) ? "a socket"
                       : S_ISCHR(info.st_mode)  ? "a character device"
                                                : "not a file";
    error = path + ": " + kind + ", not a disc folder, an information file, an image or a drive";
    return false;
#endif
}

bool MapDiscImage(const std::string& path, DiscImage& image, std::string& error) {
    image = DiscImage();
    image.source = path;
    const std::string target = AbsoluteImagePath(path);
    // L first, as the README shows it; then the letters after it, then before.
    for (const char* letters = "LMNOPQRSTUVWXYZDEFGHIJK"; *letters != 0; ++letters) {
        if (IsMapped(*letters)) continue;
        if (!SetVariable(VariableName(*letters), target)) break;
        image.letter = *letters;
        return true;
    }
    error = path + ": no drive letter is free to map the image to";
    return false;
}

std::string ImageOpenError(const DiscImage& image, const std::string& error) {
    LibraryDrive& drive = DriveOf(image.letter);
    HRESULT mount = drive.Mount();
    const std::string& name = image.source;
    // An image shorter than its file system says is told as such, above
    // whatever its missing sectors made fail.
    std::string cut;
    for (const std::string& note : drive.Notes())
        if (note.rfind("the image ends at sector ", 0) == 0) cut = note;
    if (!cut.empty()) {
        SaidNotes().insert(cut);
        return name + ": " + cut;
    }
    // What the library found, after the kind of failure.
    const std::string problem = drive.Problem();
    auto found = [&](const std::string& what) {
        return name + ": " + what + (problem.empty() ? std::string() : ": " + problem);
    };
    switch (mount) {
        case S_OK: {
            // The video manager the library will not give is told with why.
            DiscRef<IDiscFile> vmg;
            const std::string path = "VIDEO_TS\\VIDEO_TS.IFO";
            const HRESULT opened = drive.Open(path, vmg);
            const std::string why = OpenProblem(drive, path, opened);
            if (!why.empty()) return name + ": " + path + " " + why;
            // The library reads the image: the disc inside it is what fails.
            std::string text = error;
            const std::string root = std::string(1, image.letter) + ":\\";
            if (text.rfind(root, 0) == 0) text = name + ": " + text.substr(root.size());
            return text;
        }
        case SORVAT_E_NOT_DVD_VIDEO:
            return name + ": no DVD-Video file system";
        case SORVAT_E_CORRUPT:
            return problem.empty()
                       ? name +
                             ": its file system is damaged (a structure points outside the image)"
                       : found("its file system is damaged");
        case SORVAT_E_UNSUPPORTED:
            return found("its file system has a form the disc-access library does not read");
        case SORVAT_E_NOT_IMAGE:
            return name + ": not an image file or a drive";
        case SORVAT_E_UNREADABLE:
            return problem.empty() ? name +
                                         ": cannot be read (a damaged sector where its file "
                                         "system lies)"
                                   : found("cannot be read");
        case kFileNotFound:
        case kPathNotFound:
            return name + ": no such file or device";
        case kAccessDenied:
            return name + ": permission denied";
        case kNotReady:
            return name + ": no disc in the drive";
        default:
            break;
    }
    if (!drive.why().empty())
        return name + ": images are read through the disc-access library, which cannot be " +
               "loaded (" + drive.why() + ")";
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(mount));
    return name + ": cannot be opened (status " + hex + "; the component says: " + error + ")";
}

std::vector<std::string> ImageNotes(const DiscImage& image, DiscFiles& files, LONG titleSets) {
    std::vector<std::string> lines;
    LibraryDrive& drive = DriveOf(image.letter);
    if (FAILED(drive.Mount())) return lines;
    // The files the component reads, so that a file the UDF tree cannot give
    // is met here too. (After an open that probed every cell, a drive is far
    // from the video manager's information file: its count comes from the open.)
    unsigned sets = titleSets >= 0 ? static_cast<unsigned>(titleSets) : 0;
    if (titleSets < 0) {
        const std::string vmg = files.Head("VIDEO_TS.IFO", 0x40);
        sets = vmg.size() == 0x40 ? static_cast<unsigned char>(vmg[0x3F]) & 0x7F : 0;
    }
    for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VIDEO_TS.VOB"}) files.Look(name);
    for (unsigned ts = 1; ts <= sets && ts < 100; ++ts) {
        const std::string stem = std::string(ts < 10 ? "VTS_0" : "VTS_") + std::to_string(ts);
        for (const char* suffix : {"_0.IFO", "_0.BUP", "_0.VOB"}) files.Look(stem + suffix);
        for (int k = 1; k <= 9 && files.Look(stem + "_" + std::to_string(k) + ".VOB").exists; ++k) {
        }
    }
    for (const std::string& note : drive.Notes())
        if (SaidNotes().insert(note).second) lines.push_back(image.source + ": " + note);
    return lines;
}

}  // namespace cli
