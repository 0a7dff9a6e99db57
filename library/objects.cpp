// The library's component objects: class object, manager, device, file
// system and file, as the disc I/O layer calls them. Every object counts its
// own references and starts with its creator's; no exception leaves an
// interface call.
#include <string.h>

#include <atomic>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "library/drive_map.h"
#include "library/file_reader.h"
#include "library/volume.h"
#include "sorvat.h"

#ifdef _WIN32
#define SORVAT_EXPORT
#else
#define SORVAT_EXPORT __attribute__((visibility("default")))
#endif

namespace sorvat {

namespace {

// {AF57D936-A952-4163-81CC-1533ADB4ED02}: what Mount asks of a device, so
// that it mounts only devices of this library.
constexpr IID IID_SorvatDevice = {
    0xaf57d936, 0xa952, 0x4163, {0x81, 0xcc, 0x15, 0x33, 0xad, 0xb4, 0xed, 0x02}};

HRESULT FromWin32(uint32_t error) {
    return error == 0 ? E_FAIL : static_cast<HRESULT>(0x80070000u | (error & 0xFFFF));
}

HRESULT StatusOf(Error error) {
    switch (error) {
        case Error::kNone:
            return S_OK;
        case Error::kNotFound:
            return FromWin32(2);  // ERROR_FILE_NOT_FOUND
        case Error::kPathNotFound:
            return FromWin32(3);  // ERROR_PATH_NOT_FOUND
        case Error::kUnreadable:
            return SORVAT_E_UNREADABLE;
        case Error::kCorrupt:
            return SORVAT_E_CORRUPT;
        case Error::kUnsupported:
            return SORVAT_E_UNSUPPORTED;
        case Error::kNotDvdVideo:
            return SORVAT_E_NOT_DVD_VIDEO;
        case Error::kOutOfMemory:
            return E_OUTOFMEMORY;
    }
    return E_FAIL;
}

// Runs `body`, turning an exception into a status.
template <class Body>
HRESULT Guarded(Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

class Counted {
  protected:
    virtual ~Counted() = default;
    ULONG Add() { return ++refs_; }
    // Answers QueryInterface from the identifiers the object has: the pointer
    // for `iid` (a null one is not had now) with a reference of its own, or
    // E_NOINTERFACE and null.
    HRESULT Answer(REFIID iid, void** object,
                   std::initializer_list<std::pair<const IID*, void*>> answers) {
        if (object == nullptr) return E_POINTER;
        for (const auto& [id, pointer] : answers)
            if (*id == iid && pointer != nullptr) {
                *object = pointer;
                Add();
                return S_OK;
            }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG Drop() {
        ULONG refs = --refs_;
        if (refs == 0) delete this;
        return refs;
    }

  private:
    std::atomic<ULONG> refs_{1};
};

class Device final : public IDiscDevice, public Counted {
  public:
    explicit Device(NativePath path) : path_(std::move(path)) {}
    const NativePath& path() const { return path_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return Answer(
            iid, object,
            {{&IID_IUnknown, static_cast<IDiscDevice*>(this)}, {&IID_SorvatDevice, this}});
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Add(); }
    ULONG STDMETHODCALLTYPE Release() override { return Drop(); }

  private:
    NativePath path_;
};

class File final : public IDiscFile, public IDiscFileInfo, public Counted {
  public:
    File(std::shared_ptr<SectorSource> source, Node node)
        : reader_(std::move(source), std::move(node)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return Answer(iid, object,
                      {{&IID_IUnknown, static_cast<IDiscFile*>(this)},
                       {&IID_IDiscFileInfo, static_cast<IDiscFileInfo*>(this)}});
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Add(); }
    ULONG STDMETHODCALLTYPE Release() override { return Drop(); }

    // Bytes that arrived before a damaged sector are delivered as a short
    // read; the read that starts at the damaged sector fails.
    HRESULT STDMETHODCALLTYPE Read(void* buffer, DWORD count, DWORD* read) override {
        if (read == nullptr) return E_POINTER;
        *read = 0;
        if (buffer == nullptr && count != 0) return E_POINTER;
        if (reader_.node().folder) return FromWin32(5);  // ERROR_ACCESS_DENIED, as for a folder
        return Guarded([&] {
            uint32_t done = 0;
            Error error = reader_.Read(position_, buffer, count, &done);
            position_ += done;
            *read = done;
            return done == 0 ? StatusOf(error) : S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE Seek(LONGLONG distance, DWORD origin, ULONGLONG* position) override {
        HRESULT status = DiscSeekTarget(position_, reader_.size(), distance, origin, &position_);
        if (FAILED(status)) return status;
        if (position != nullptr) *position = position_;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetInformation(DiscFileInformation* information) override {
        if (information == nullptr) return E_POINTER;
        const Node& node = reader_.node();
        memset(information, 0, sizeof *information);
        information->attributes = FILE_ATTRIBUTE_READONLY;
        if (node.hidden) information->attributes |= FILE_ATTRIBUTE_HIDDEN;
        if (node.folder) information->attributes |= FILE_ATTRIBUTE_DIRECTORY;
        information->size = node.folder ? 0 : node.size;
        return S_OK;
    }

  private:
    FileReader reader_;
    ULONGLONG position_ = 0;
};

// Mounts of one image that are alive at the same time share its volume: a
// host that reads a disc beside the component it loads then has the disc's
// structures and blocks read once, not once for each. An image is the same
// while its path, its size in sectors and, for a file, its size and time of
// writing are.
struct ImageStamp {
    bool known = false;
    uintmax_t bytes = 0;
    std::filesystem::file_time_type written;
    bool operator==(const ImageStamp& o) const {
        return known == o.known && (!known || (bytes == o.bytes && written == o.written));
    }
};

ImageStamp StampOf(const NativePath& path) {
    ImageStamp stamp;
    std::error_code ec;
    const std::filesystem::path native(path);
    if (!std::filesystem::is_regular_file(native, ec) || ec) return stamp;
    stamp.bytes = std::filesystem::file_size(native, ec);
    if (ec) return stamp;
    stamp.written = std::filesystem::last_write_time(native, ec);
    stamp.known = !ec;
    return stamp;
}

class SharedVolumes {
  public:
    // The volume of a live mount of the image, and the sectors its file systems record.
    std::shared_ptr<Volume> Find(const NativePath& path, uint64_t sectors,
                                 const ImageStamp& stamp, uint64_t* recorded) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : entries_)
            if (e.path == path && e.sectors == sectors && e.stamp == stamp)
                if (std::shared_ptr<Volume> volume = e.volume.lock()) {
                    *recorded = e.recorded;
                    return volume;
                }
        return nullptr;
    }
    void Add(const NativePath& path, uint64_t sectors, const ImageStamp& stamp,
             uint64_t recorded, const std::shared_ptr<Volume>& volume) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Entry> alive;
        for (Entry& e : entries_)
            if (!e.volume.expired()) alive.push_back(std::move(e));
        entries_ = std::move(alive);
        entries_.push_back({path, sectors, stamp, recorded, volume});
    }

  private:
    struct Entry {
        NativePath path;
        uint64_t sectors;
        ImageStamp stamp;
        uint64_t recorded;
        std::weak_ptr<Volume> volume;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

SharedVolumes& Mounted() {
    static SharedVolumes volumes;
    return volumes;
}

// `text` into a caller's buffer of `size` bytes, or refused when it does not fit.
HRESULT CopyText(const std::string& text, LPSTR out, DWORD size) {
    if (out == nullptr) return E_POINTER;
    if (text.size() >= size) {
        if (size > 0) out[0] = 0;
        return static_cast<HRESULT>(0x8007007AL);  // ERROR_INSUFFICIENT_BUFFER
    }
    memcpy(out, text.c_str(), text.size() + 1);
    return S_OK;
}

// One object for a file system before and after it is mounted.
class MountedFileSystem final : public IDiscFileSystemObject,
                                public IDiscFileSystem,
                                public IDiscDiagnostics,
                                public IDiscVolumeInfo,
                                public IDiscDamage,
                                public Counted {
  public:
    // IDiscFileSystem, IDiscVolumeInfo and IDiscDamage once mounted.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        IDiscFileSystem* mounted = volume_ ? static_cast<IDiscFileSystem*>(this) : nullptr;
        IDiscVolumeInfo* info = volume_ ? static_cast<IDiscVolumeInfo*>(this) : nullptr;
        IDiscDamage* damage = volume_ ? static_cast<IDiscDamage*>(this) : nullptr;
        return Answer(iid, object,
                      {{&IID_IUnknown, static_cast<IDiscFileSystemObject*>(this)},
                       {&IID_IDiscFileSystem, mounted},
                       {&IID_IDiscDiagnostics, static_cast<IDiscDiagnostics*>(this)},
                       {&IID_IDiscVolumeInfo, info},
                       {&IID_IDiscDamage, damage}});
    }

    HRESULT STDMETHODCALLTYPE ForgetDamage() override {
        if (!volume_) return E_UNEXPECTED;
        volume_->ForgetDamage();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetVolumeLabel(LPSTR label, DWORD size) override {
        if (label == nullptr) return E_POINTER;
        if (!volume_) return E_UNEXPECTED;
        return Guarded([&] {
            HRESULT status = CopyText(volume_->Label(), label, size);
            return status == S_OK && label[0] == 0 ? S_FALSE : status;
        });
    }

    HRESULT STDMETHODCALLTYPE GetLastProblem(LPSTR text, DWORD size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return CopyText(problem_, text, size);
    }

    HRESULT STDMETHODCALLTYPE GetNotes(LPSTR text, DWORD size) override {
        return Guarded([&] {
            std::string notes;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (recorded_ > imageSectors_)
                    notes += "the image ends at sector " + std::to_string(imageSectors_) +
                             " while its file system says " + std::to_string(recorded_) + "\n";
            }
            if (volume_ && volume_->fellBack()) notes += volume_->fallbackNote() + "\n";
            return CopyText(notes, text, size);
        });
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Add(); }
    ULONG STDMETHODCALLTYPE Release() override { return Drop(); }

    HRESULT STDMETHODCALLTYPE Mount(IDiscDevice* device, DWORD flags) override {
        if (device == nullptr) return E_POINTER;
        if (flags != 0) return E_INVALIDARG;
        if (volume_) return E_UNEXPECTED;
        Device* own = nullptr;
        if (FAILED(device->QueryInterface(IID_SorvatDevice, reinterpret_cast<void**>(&own))) ||
            own == nullptr)
            return E_INVALIDARG;
        ClearProblem();
        HRESULT status = Guarded([&] {
            uint32_t systemError = 0;
            std::shared_ptr<SectorSource> source = OpenImage(own->path(), &systemError);
            if (!source)
                return systemError == kNotAnImage ? SORVAT_E_NOT_IMAGE : FromWin32(systemError);
            const uint64_t have = source->SectorCount();
            const ImageStamp stamp = StampOf(own->path());
            uint64_t recorded = 0;
            std::shared_ptr<Volume> shared = Mounted().Find(own->path(), have, stamp, &recorded);
            Error error = Error::kNone;
            if (!shared) {
                std::unique_ptr<Volume> volume;
                error = Volume::Mount(std::move(source), volume, &recorded);
                if (error == Error::kNone) {
                    shared = std::move(volume);
                    Mounted().Add(own->path(), have, stamp, recorded, shared);
                }
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                imageSectors_ = have;
                recorded_ = recorded;
            }
            if (error == Error::kNone) volume_ = std::move(shared);
            return StatusOf(error);
        });
        own->Release();
        Guarded([&] {
            Remember(SUCCEEDED(status) ? std::string() : LastProblem());
            return S_OK;
        });
        return status;
    }

    HRESULT STDMETHODCALLTYPE OpenFile(LPCSTR path, DWORD flags, IDiscFile** file) override {
        if (file == nullptr) return E_POINTER;
        *file = nullptr;
        if (path == nullptr) return E_POINTER;
        if (flags != 0) return E_INVALIDARG;
        if (!volume_) return E_UNEXPECTED;
        ClearProblem();
        HRESULT status = Guarded([&] {
            Node node;
            Error error = volume_->Lookup(path, node);
            if (error != Error::kNone) return StatusOf(error);
            *file = new File(volume_->source(), std::move(node));
            return S_OK;
        });
        if (SUCCEEDED(status) || LastProblem().empty())
            Remember(std::string());
        else
            Guarded([&] {
                Remember(std::string(path) + ": " + LastProblem());
                return S_OK;
            });
        return status;
    }

  private:
    // Moves in, so that it cannot fail once the text is made.
    void Remember(std::string problem) {
        std::lock_guard<std::mutex> lock(mutex_);
        problem_.swap(problem);
    }

    std::shared_ptr<Volume> volume_;
    std::mutex mutex_;
    // Of the last mount that opened its image, under mutex_: the sectors the
    // image holds, and those its file systems record.
    uint64_t imageSectors_ = 0;
    uint64_t recorded_ = 0;
    std::string problem_;
};

class Manager final : public IDiscAccessManager, public Counted {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        auto* self = static_cast<IDiscAccessManager*>(this);
        return Answer(iid, object, {{&IID_IUnknown, self}, {&IID_IDiscAccessManager, self}});
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Add(); }
    ULONG STDMETHODCALLTYPE Release() override { return Drop(); }

    HRESULT STDMETHODCALLTYPE CreateFileSystem(DWORD flags,
                                               IDiscFileSystemObject** fileSystem) override {
        if (fileSystem == nullptr) return E_POINTER;
        *fileSystem = nullptr;
        if (flags != 0) return E_INVALIDARG;
        return Guarded([&] {
            *fileSystem = new MountedFileSystem();
            return S_OK;
        });
    }

    // A device for every mapped letter, whether or not its image can be
    // opened: a mapped drive is never left to the operating system, so a
    // missing image makes Mount fail instead of reading another disc.
    HRESULT STDMETHODCALLTYPE GetDevice(DWORD letter, IDiscDevice** device) override {
        if (device == nullptr) return E_POINTER;
        *device = nullptr;
        if (letter > 0x7F) return E_INVALIDARG;
        return Guarded([&] {
            NativePath path = MappedDevice(static_cast<char>(letter));
            if (path.empty()) return SORVAT_E_NOT_MAPPED;
            *device = new Device(std::move(path));
            return S_OK;
        });
    }
};

// The class object is static: its references are counted by nobody.
class ManagerClass final : public IClassFactory {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        return Guarded([&] {
            auto* manager = new Manager();
            HRESULT status = manager->QueryInterface(iid, object);
            manager->Release();
            return status;
        });
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

ManagerClass managerClass;

}  // namespace

}  // namespace sorvat

extern "C" SORVAT_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                  void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_DiscAccessManager) return CLASS_E_CLASSNOTAVAILABLE;
    return sorvat::managerClass.QueryInterface(iid, object);
}
