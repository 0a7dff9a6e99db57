// A scriptable stand-in for the disc-access library, for tests: it serves a
// host folder per drive letter, fails the operations it is told to fail,
// reports virtual sizes, counts its live objects and logs every call.
// Built twice: with DllGetClassObject, and without it (DISCLIB_NO_CLASS_OBJECT).
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "disclib/disclib_control.h"
#include "disc_library.h"

#ifdef _WIN32
#define DISCLIB_EXPORT
#else
// Keeps the two entry points visible by name in the shared object even when the rest is built with
// hidden visibility.
#define DISCLIB_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// ---- The script and the log ----------------------------------------------

struct Script {
    // Keyed by drive letter. GetDevice and Mount both look here and fail for a letter without an
    // entry.
    std::map<DWORD, std::string> folders;
    // The target is a file name, a drive letter as text, "*" for any target, or "" for operations
    // that have none.
    std::set<std::pair<std::string, std::string>> failures;  // operation, target
    // Keyed by bare file name, so files of one name in different folders share the entry.
    std::map<std::string, ULONGLONG> sizes;
    std::string log;
    bool logging = true;
};

// Built on first use and shared by all objects of the library, so a change to the script also
// reaches objects that already exist.
Script& TheScript() {
    static Script script;
    return script;
}

// Kept outside Script so that ControlReset does not lose count of objects still held.
std::atomic<LONG> liveObjects{0};

// Letter 0 is a file system that has not been mounted yet and is logged as "-"; 68 gives "D".
std::string LetterText(DWORD letter) {
    return letter == 0 ? std::string("-") : std::string(1, static_cast<char>(letter));
}

// While logging is off new lines are dropped, but those already gathered stay.
void Log(const std::string& line) {
    if (!TheScript().logging) return;
    TheScript().log += line;
    TheScript().log += '\n';
}

// True if the script names this operation with exactly this target or with "*". After
// ControlFail("Read", "*") a read of any file fails.
bool Fails(const char* operation, const std::string& target) {
    const auto& failures = TheScript().failures;
    return failures.count({operation, target}) != 0 || failures.count({operation, "*"}) != 0;
}

// Accepts both separators: "VIDEO_TS\\A.VOB" gives "A.VOB", and a path without a separator comes
// back whole.
std::string FileNameOf(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Plain ftell returns a long, which has 32 bits on Windows and cannot report positions of 2 GB and
// more.
int64_t Tell64(FILE* file) {
#ifdef _WIN32
    return _ftelli64(file);
#else
    return ftello(file);
#endif
}

// Turns the C convention round: true means the seek worked.
bool Seek64(FILE* file, int64_t offset, int origin) {
#ifdef _WIN32
    return _fseeki64(file, offset, origin) == 0;
#else
    return fseeko(file, offset, origin) == 0;
#endif
}

// ---- Objects ---------------------------------------------------------------

// Reference counting and the live count, shared by every object.
// An object starts with one reference, the creator's.
template <class Derived>
class Counted {
  public:
    // Gives up the creator's reference without a log line: for objects that
    // are handed out through their own QueryInterface.
    void Drop() {
        // After a successful QueryInterface the count goes from 2 to 1 and the caller's reference
        // remains. After a refused one it goes from 1 to 0 and the object is deleted, so both
        // outcomes need the same single call.
        if (--refs_ == 0) delete this;
    }

  protected:
    Counted() { ++liveObjects; }
    // Virtual because "delete this" runs in this base class; the derived destructor must still run
    // to close a stream or release a file.
    virtual ~Counted() { --liveObjects; }

    ULONG AddRefImpl() { return ++refs_; }
    ULONG ReleaseImpl(const std::string& name) {
        // The result is kept in a local because refs_ no longer exists once the object has been
        // deleted.
        ULONG refs = --refs_;
        // Logged before the delete, so an object's own line comes ahead of any releases its
        // destructor causes.
        Log("Release " + name + " " + std::to_string(refs));
        if (refs == 0) delete this;
        return refs;
    }

  private:
    std::atomic<ULONG> refs_{1};
};

// Info holds a File and File creates Infos, so the Info members that use File are defined after
// both classes.
class File;

// An object of its own with its own count, not a second interface of File. Its reference keeps the
// File, and so the stream, open after the client has released the file itself.
class Info final : public IDiscFileInfo, public Counted<Info> {
  public:
    explicit Info(File* file);
    ~Info() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDiscFileInfo) {
            *object = static_cast<IDiscFileInfo*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetInformation(DiscFileInformation* information) override;

  private:
    File* file_;  // one reference
};

// Serves size_ bytes, of which those below realSize_ come from the stream and those beyond it are
// zeros. A size_ below realSize_ cuts the file short. Owns the stream and closes it when the last
// reference goes.
class File final : public IDiscFile, public Counted<File> {
  public:
    File(FILE* stream, std::string name, ULONGLONG realSize, ULONGLONG size)
        : stream_(stream), name_(std::move(name)), realSize_(realSize), size_(size) {}
    ~File() override { fclose(stream_); }

    const std::string& name() const { return name_; }
    ULONGLONG size() const { return size_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IDiscFileInfo) {
            Log("File.QueryInterface IDiscFileInfo " + name_);
            if (Fails("QueryFileInfo", name_)) {
                *object = nullptr;
                return E_NOINTERFACE;
            }
            *object = static_cast<IDiscFileInfo*>(new Info(this));
            // The new Info starts with one reference, which passes to the caller, so there is no
            // AddRef here.
            return S_OK;
        }
        if (iid == IID_IUnknown) {
            *object = static_cast<IDiscFile*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl("File " + name_); }

    HRESULT STDMETHODCALLTYPE Read(void* buffer, DWORD count, DWORD* read) override {
        Log("File.Read " + name_ + " " + std::to_string(count));
        // Cleared before the checks that follow, so a failed read reports 0 bytes.
        if (read != nullptr) *read = 0;
        // A null buffer is accepted only together with a count of 0.
        if (read == nullptr || (buffer == nullptr && count != 0)) return E_POINTER;
        if (Fails("Read", name_)) return E_FAIL;
        // The comparison keeps a position beyond the end from wrapping round to a huge unsigned
        // remainder.
        ULONGLONG left = position_ < size_ ? size_ - position_ : 0;
        // Reading at the end gives a short count, or 0, with S_OK. With 3000 real bytes, a size of
        // 5000, position 2048 and count 4096, wanted is 2952: 952 bytes come from the stream and
        // 2000 are zeros.
        DWORD wanted = left < count ? static_cast<DWORD>(left) : count;
        DWORD got = 0;
        // From the real end onwards the stream is not touched at all.
        if (position_ < realSize_) {
            ULONGLONG realLeft = realSize_ - position_;
            DWORD fromFile = realLeft < wanted ? static_cast<DWORD>(realLeft) : wanted;
            if (streamAt_ != position_) {
                if (!Seek64(stream_, static_cast<int64_t>(position_), SEEK_SET)) return E_FAIL;
                streamAt_ = position_;
            }
            got = static_cast<DWORD>(fread(buffer, 1, fromFile, stream_));
            // Advanced by what was really read, before the check for a short read, so it stays
            // true to the stream. position_ has not moved on failure, and a retry then seeks back.
            streamAt_ += got;
            if (got != fromFile) return E_FAIL;
        }
        // Fills the part beyond the real file, so the caller gets defined bytes and not what the
        // buffer held before.
        memset(static_cast<BYTE*>(buffer) + got, 0, wanted - got);
        position_ += wanted;
        *read = wanted;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Seek(LONGLONG distance, DWORD origin, ULONGLONG* position) override {
        Log("File.Seek " + name_ + " " + std::to_string(distance) + " " + std::to_string(origin));
        if (Fails("Seek", name_)) return E_FAIL;
        // Works from size_, the size the client is told, not the real one. The stream itself stays
        // where it is; the next Read moves it if needed.
        HRESULT status = DiscSeekTarget(position_, size_, distance, origin, &position_);
        if (FAILED(status)) return status;
        if (position != nullptr) *position = position_;
        return S_OK;
    }

  private:
    FILE* stream_;
    std::string name_;
    ULONGLONG realSize_;
    ULONGLONG size_;
    ULONGLONG position_ = 0;
    ULONGLONG streamAt_ = 0;  // where the stream stands, so a sequential read needs no seek
};

Info::Info(File* file) : file_(file) { file_->AddRef(); }
// May drop the last reference to the File, in which case the File is deleted here and its stream
// closed.
Info::~Info() { file_->Release(); }
ULONG Info::Release() { return ReleaseImpl("Info " + file_->name()); }

HRESULT Info::GetInformation(DiscFileInformation* information) {
    Log("Info.GetInformation " + file_->name());
    if (information == nullptr) return E_POINTER;
    if (Fails("GetInformation", file_->name())) return E_FAIL;
    information->attributes = kDiscLibAttributes;
    // The same size that Read stops at, so a client that reads this many bytes from the start
    // meets the end exactly.
    information->size = file_->size();
    return S_OK;
}

class Device final : public IDiscDevice, public Counted<Device> {
  public:
    explicit Device(DWORD letter) : letter_(letter) {}
    DWORD letter() const { return letter_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown) {
            *object = static_cast<IDiscDevice*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override {
        return ReleaseImpl("Device " + LetterText(letter_));
    }

  private:
    DWORD letter_;
};

// One object for both sides of a file system: unmounted, then mounted.
class FileSystem final : public IDiscFileSystemObject,
                         public IDiscFileSystem,
                         public Counted<FileSystem> {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (iid == IID_IDiscFileSystem) {
            Log("FileSystem.QueryInterface IDiscFileSystem " + LetterText(letter_));
            // The mounted side can be had only after Mount has succeeded; before that the request
            // is refused like an unknown interface.
            if (!mounted_ || Fails("QueryFileSystem", LetterText(letter_))) return E_NOINTERFACE;
            *object = static_cast<IDiscFileSystem*>(this);
            AddRef();
            return S_OK;
        }
        // Both bases derive from IUnknown, so one of them has to be chosen for good: COM compares
        // IUnknown pointers to tell whether two interfaces belong to one object.
        if (iid == IID_IUnknown) {
            *object = static_cast<IDiscFileSystemObject*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override {
        return ReleaseImpl("FileSystem " + LetterText(letter_));
    }

    HRESULT STDMETHODCALLTYPE Mount(IDiscDevice* device, DWORD flags) override {
        if (device == nullptr) return E_POINTER;
        // The cast requires a device made by this library's GetDevice. The letter is stored before
        // the checks so that the log lines name the drive even when the mount fails.
        letter_ = static_cast<Device*>(device)->letter();
        Log("FileSystem.Mount " + LetterText(letter_) + " " + std::to_string(flags));
        if (mounted_ || Fails("Mount", LetterText(letter_))) return E_FAIL;
        auto found = TheScript().folders.find(letter_);
        if (found == TheScript().folders.end()) return E_FAIL;
        // A copy, so that a later ControlServe or ControlReset does not move a file system that is
        // already mounted.
        folder_ = found->second;
        mounted_ = true;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE OpenFile(LPCSTR path, DWORD flags, IDiscFile** file) override {
        if (file == nullptr) return E_POINTER;
        *file = nullptr;
        if (path == nullptr) return E_POINTER;
        Log("FileSystem.OpenFile " + LetterText(letter_) + " " + path + " " +
            std::to_string(flags));
        // Scripted failures and sizes go by the bare name, while the log line above has the path
        // as the client gave it.
        std::string name = FileNameOf(path);
        if (!mounted_ || Fails("OpenFile", name)) return E_FAIL;
        std::string host = folder_;
#ifdef _WIN32
        host += '\\';
        host += path;
#else
        host += '/';
        // Clients may pass backslashes, which are ordinary characters in file names here. With
        // folder "/d", the path "VIDEO_TS\\A.VOB" opens "/d/VIDEO_TS/A.VOB".
        for (const char* c = path; *c != 0; ++c) host += *c == '\\' ? '/' : *c;
#endif
        FILE* stream = fopen(host.c_str(), "rb");
        if (stream == nullptr) return E_FAIL;
        // Stays -1 if the seek to the end fails, so one test below catches a failed seek and a
        // failed tell alike.
        int64_t realSize = -1;
        if (Seek64(stream, 0, SEEK_END)) realSize = Tell64(stream);
        // The stream must be back at the start, because a new File takes it to stand at 0.
        if (realSize < 0 || !Seek64(stream, 0, SEEK_SET)) {
            // No File owns the stream yet, so it has to be closed here.
            fclose(stream);
            return E_FAIL;
        }
        ULONGLONG size = static_cast<ULONGLONG>(realSize);
        // Looked up once, at opening; a size scripted later does not change a File that is already
        // open.
        auto virtualSize = TheScript().sizes.find(name);
        if (virtualSize != TheScript().sizes.end()) size = virtualSize->second;
        *file = new File(stream, name, static_cast<ULONGLONG>(realSize), size);
        return S_OK;
    }

  private:
    DWORD letter_ = 0;
    bool mounted_ = false;
    std::string folder_;
};

class Manager final : public IDiscAccessManager, public Counted<Manager> {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDiscAccessManager) {
            *object = static_cast<IDiscAccessManager*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl("Manager"); }

    HRESULT STDMETHODCALLTYPE CreateFileSystem(DWORD flags,
                                               IDiscFileSystemObject** fileSystem) override {
        if (fileSystem == nullptr) return E_POINTER;
        *fileSystem = nullptr;
        Log("Manager.CreateFileSystem " + std::to_string(flags));
        // The operation has no target, so a script makes it fail with "", a null target or "*".
        if (Fails("CreateFileSystem", "")) return E_FAIL;
        *fileSystem = new FileSystem();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDevice(DWORD letter, IDiscDevice** device) override {
        if (device == nullptr) return E_POINTER;
        *device = nullptr;
        Log("Manager.GetDevice " + LetterText(letter));
        if (Fails("GetDevice", LetterText(letter))) return E_FAIL;
        // A letter that has not been served acts like a drive that is not there, even with no
        // failure scripted.
        if (TheScript().folders.count(letter) == 0) return E_FAIL;
        *device = new Device(letter);
        return S_OK;
    }
};

class Factory final : public IClassFactory, public Counted<Factory> {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl("Factory"); }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        Log(std::string("Factory.CreateInstance") + (outer != nullptr ? " outer" : ""));
        // The log line above marks such a call with "outer", so a test can tell it from a plain
        // one.
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        if (Fails("CreateInstance", "")) return E_FAIL;
        auto* manager = new Manager();
        HRESULT status = manager->QueryInterface(iid, object);
        // Leaves the client's reference alone, or deletes the manager if it does not have the
        // interface asked for. No Release line appears in the log.
        manager->Drop();
        return status;
    }
    // Keeps no count: locks do not show up in the live objects or in the log.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// ---- Scripting ---------------------------------------------------------------

void ControlReset() { TheScript() = Script(); }

// A null folder is stored as an empty string, and the letter then still counts as served. Serving
// a letter again replaces its folder.
void ControlServe(DWORD letter, const char* folder) {
    TheScript().folders[letter] = folder != nullptr ? folder : "";
}

void ControlFail(const char* operation, const char* target) {
    TheScript().failures.insert({operation, target != nullptr ? target : ""});
}

// The name must come without its folder, since OpenFile looks it up by the last part of the path.
void ControlSetSize(const char* fileName, ULONGLONG size) { TheScript().sizes[fileName] = size; }

LONG ControlLiveObjects() { return liveObjects.load(); }

// Returns the full length without the terminator, whatever was copied. A log of 10 bytes and a
// size of 4 give 3 bytes and a terminator, and the result 10. A null buffer just asks for the
// length; the whole log then needs that length plus 1.
size_t ControlLog(char* buffer, size_t size) {
    const std::string& log = TheScript().log;
    if (buffer != nullptr && size != 0) {
        size_t copied = log.size() < size - 1 ? log.size() : size - 1;
        memcpy(buffer, log.data(), copied);
        buffer[copied] = 0;
    }
    return log.size();
}

void ControlClearLog() { TheScript().log.clear(); }

void ControlSetLogging(BOOL on) { TheScript().logging = on != FALSE; }

// Filled by position, so the order here must follow the fields of DiscLibControl.
const DiscLibControl kControl = {ControlReset,    ControlServe,       ControlFail,
                                 ControlSetSize,  ControlLiveObjects, ControlLog,
                                 ControlClearLog, ControlSetLogging};

}  // namespace

// Present in both builds, so a test can script and inspect the library even where it has no class
// object. The table is static and the caller does not free it.
extern "C" DISCLIB_EXPORT const DiscLibControl* STDAPICALLTYPE GetDiscLibControl() {
    return &kControl;
}

#ifndef DISCLIB_NO_CLASS_OBJECT
extern "C" DISCLIB_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                   void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    Log("DllGetClassObject");
    // Tested before the class is looked at, so a scripted failure gives E_FAIL for an unknown
    // class too.
    if (Fails("DllGetClassObject", "")) return E_FAIL;
    if (clsid != CLSID_DiscAccessManager) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new Factory();
    HRESULT status = factory->QueryInterface(iid, object);
    // On success the client holds the one remaining reference; if the interface was refused, this
    // deletes the factory.
    factory->Drop();
    return status;
}
#endif
