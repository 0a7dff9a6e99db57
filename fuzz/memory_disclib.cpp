// The in-memory disc-access library "SORVAT.dll" of the fuzz harness: it lies
// beside the fuzzer, so the component's library back end loads it as it would
// load the real one, and it serves drive F: from the disc the harness handed
// over for the current input. Every other drive gets no device, so the
// component would read it natively.
#include <stdint.h>

#include "fuzz/memory_disc.h"
#include "disc_library.h"

// C linkage keeps the exported names unmangled, so a loader can find them by name, and default
// visibility exports them even from a build that hides its symbols.
#define MEMORY_DISCLIB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Borrowed from the harness. While it is null, FindMemoryFile finds nothing and every OpenFile
// fails.
const MemoryDisc* currentDisc = nullptr;
long liveObjects = 0;
long liveFiles = 0;
unsigned long fileOpens = 0;

// Reference counting and the live count, shared by every object. An object
// starts with the one reference its creator hands out.
class Counted {
  protected:
    Counted() { ++liveObjects; }
    // Virtual because ReleaseImpl deletes through Counted: the derived destructor has to run too,
    // so that Information gives back its file and FileCounted counts down.
    virtual ~Counted() { --liveObjects; }
    ULONG AddRefImpl() { return ++refs_; }
    ULONG ReleaseImpl() {
        // Kept in a local because refs_ is gone once the object has deleted itself.
        ULONG refs = --refs_;
        if (refs == 0) delete this;
        return refs;
    }

  private:
    ULONG refs_ = 1;
};

// QueryInterface for an object that answers IUnknown and at most one interface of its own.
template <class Interface>
HRESULT QueryOne(Interface* self, REFIID iid, const IID* own, void** object) {
    if (object == nullptr) return E_POINTER;
    // With a null `own` the object answers IUnknown alone. The pointer handed out is the Interface
    // one, so callers get the right base of a class that has several.
    if (iid == IID_IUnknown || (own != nullptr && iid == *own)) {
        self->AddRef();
        *object = self;
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

class File;

// Counts the live file objects and descriptions apart from the rest.
struct FileCounted {
    FileCounted() { ++liveFiles; }
    ~FileCounted() { --liveFiles; }
};

class Information final : public IDiscFileInfo, public Counted, FileCounted {
  public:
    // Defined after File, because the bodies call into File and need its full type.
    explicit Information(File* file);
    ~Information() override;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return QueryOne<IDiscFileInfo>(this, iid, &IID_IDiscFileInfo, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
    HRESULT STDMETHODCALLTYPE GetInformation(DiscFileInformation* information) override;

  private:
    File* file_;  // one reference
};

class File final : public IDiscFile, public Counted, FileCounted {
  public:
    explicit File(const MemoryFile& file) : file_(file) {}
    const MemoryFile& file() const { return file_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        // Each query makes a new description, whose starting reference goes to the caller, so no
        // AddRef follows. The cast comes before the conversion to void*, so that the caller
        // receives the interface's own address.
        if (iid == IID_IDiscFileInfo) {
            *object =
                file_.noInformation ? nullptr : static_cast<IDiscFileInfo*>(new Information(this));
            return *object != nullptr ? S_OK : E_NOINTERFACE;
        }
        return QueryOne<IDiscFile>(this, iid, nullptr, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

    HRESULT STDMETHODCALLTYPE Read(void* buffer, DWORD count, DWORD* read) override {
        // A null buffer is accepted only for a read of zero bytes.
        if (read == nullptr || (buffer == nullptr && count != 0)) return E_POINTER;
        uint32_t got = 0;
        bool ok = ReadMemoryFile(file_, position_, static_cast<uint8_t*>(buffer), count, &got);
        *read = got;
        // A failed read reports zero bytes and leaves the position where it was, so a repeated
        // read meets the same offset.
        if (!ok) return E_FAIL;
        // Moves by what was given, not by what was asked: with maxRead 1000, a read of 2048 at
        // offset 0 gives 1000 bytes and the next starts at 1000. At the reported end a read
        // succeeds with zero bytes.
        position_ += got;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Seek(LONGLONG distance, DWORD origin, ULONGLONG* position) override {
        if (file_.seekFails) return E_FAIL;
        // The target is worked out against the reported size, not dataSize, the same size that
        // GetInformation gives.
        HRESULT status = DiscSeekTarget(position_, file_.size, distance, origin, &position_);
        if (FAILED(status)) return status;
        if (position != nullptr) *position = position_;
        return S_OK;
    }

  private:
    // A reference into the served disc, not a copy: the MemoryFile must outlive this object, even
    // when another disc is served meanwhile.
    const MemoryFile& file_;
    ULONGLONG position_ = 0;
};

// The reference keeps the file object alive for as long as its description, even if the caller
// lets go of the file first.
Information::Information(File* file) : file_(file) { file_->AddRef(); }
Information::~Information() { file_->Release(); }

HRESULT Information::GetInformation(DiscFileInformation* information) {
    if (information == nullptr) return E_POINTER;
    // Unlike noInformation, which refuses the interface itself, this failure comes only after the
    // caller holds a description.
    if (file_->file().informationFails) return E_FAIL;
    information->attributes = FILE_ATTRIBUTE_READONLY;
    information->size = file_->file().size;
    return S_OK;
}

class Device final : public IDiscDevice, public Counted {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return QueryOne<IDiscDevice>(this, iid, nullptr, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
};

// Both sides of a file system: unmounted, then mounted. A mounted one serves
// whatever disc is current, so a ripper kept across inputs sees the new one.
class FileSystem final : public IDiscFileSystemObject, public IDiscFileSystem, public Counted {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // The file interface is refused until Mount has succeeded, so a caller has to mount first
        // and query afterwards.
        if (iid == IID_IDiscFileSystem) {
            if (!mounted_) return E_NOINTERFACE;
            *object = static_cast<IDiscFileSystem*>(this);
        } else if (iid == IID_IUnknown) {
            *object = static_cast<IDiscFileSystemObject*>(this);
        } else {
            return E_NOINTERFACE;
        }
        // Both interfaces share one count, since the single AddRef and Release override those of
        // both bases.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

    HRESULT STDMETHODCALLTYPE Mount(IDiscDevice* device, DWORD flags) override {
        if (device == nullptr) return E_POINTER;
        // A file system mounts once; a second Mount fails and leaves it mounted. The device is
        // only checked for null, and no reference to it is kept.
        if (mounted_ || flags != 0) return E_FAIL;
        mounted_ = true;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE OpenFile(LPCSTR path, DWORD flags, IDiscFile** file) override {
        if (file == nullptr) return E_POINTER;
        *file = nullptr;
        if (path == nullptr) return E_POINTER;
        // Counted before the lookup, so refused opens count as well; calls with a null argument
        // have already returned.
        ++fileOpens;
        // The current disc is looked up anew at each open, which is how a file system mounted
        // earlier comes to serve a later disc.
        const MemoryFile* found = FindMemoryFile(currentDisc, path);
        if (!mounted_ || flags != 0 || found == nullptr || found->openFails) return E_FAIL;
        *file = new File(*found);
        return S_OK;
    }

  private:
    bool mounted_ = false;
};

class Manager final : public IDiscAccessManager, public Counted {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return QueryOne<IDiscAccessManager>(this, iid, &IID_IDiscAccessManager, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

    HRESULT STDMETHODCALLTYPE CreateFileSystem(DWORD flags,
                                               IDiscFileSystemObject** fileSystem) override {
        if (fileSystem == nullptr) return E_POINTER;
        *fileSystem = flags == 0 ? new FileSystem() : nullptr;
        // Nonzero flags are the one reason for a null result here.
        return *fileSystem != nullptr ? S_OK : E_INVALIDARG;
    }

    HRESULT STDMETHODCALLTYPE GetDevice(DWORD letter, IDiscDevice** device) override {
        // The letter is compared exactly: 'F' gets a new device, while 'f' is refused like any
        // other drive.
        if (device == nullptr) return E_POINTER;
        *device = letter == static_cast<DWORD>(kMemoryDrive) ? new Device() : nullptr;
        return *device != nullptr ? S_OK : E_FAIL;
    }
};

class Factory final : public IClassFactory, public Counted {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return QueryOne<IClassFactory>(this, iid, &IID_IClassFactory, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* manager = new Manager();
        // The query adds the caller's reference and the Release below drops the creator's. On
        // success the manager is left with one reference; if the interface is refused, the Release
        // deletes it.
        HRESULT status = manager->QueryInterface(iid, object);
        manager->Release();
        return status;
    }
    // Accepted without effect: no lock is counted.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

}  // namespace

MEMORY_DISCLIB_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                               void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_DiscAccessManager) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new Factory();
    HRESULT status = factory->QueryInterface(iid, object);
    // As in CreateInstance, this leaves the caller's reference alone or deletes a factory whose
    // interface was refused.
    factory->Release();
    return status;
}

MEMORY_DISCLIB_EXPORT void MemoryDiscServe(const MemoryDisc* disc) {
    // Only the pointer is kept, so the disc and its files must stay in place while they are
    // served.
    currentDisc = disc;
    // The live counts are not reset: objects kept from an earlier disc still exist, and their
    // destructors will count down later.
    fileOpens = 0;
}

MEMORY_DISCLIB_EXPORT void MemoryDiscGetCounters(MemoryDiscCounters* counters) {
    if (counters == nullptr) return;
    counters->liveObjects = liveObjects;
    counters->liveFiles = liveFiles;
    counters->fileOpens = fileOpens;
}
