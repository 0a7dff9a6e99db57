#include "library/volume.h"

#include <vector>

#include "library/block_cache.h"
#include "library/iso9660.h"
#include "library/udf.h"

namespace sorvat {

namespace {

constexpr size_t kMaxCachedFolders = 256;
constexpr size_t kMaxCachedFiles = 4096;

std::vector<std::string> PathComponents(const std::string& path) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find_first_of("\\/", at);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        at = end + 1;
    }
    return parts;
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

Error Volume::Mount(std::shared_ptr<SectorSource> device, std::unique_ptr<Volume>& out) {
    // Everything of the mount reads through one cache.
    auto cache = std::make_shared<BlockCache>(std::move(device));
    std::shared_ptr<SectorSource> source = cache;
    // Why no volume could be used, the gravest reason first: sectors that
    // cannot be read, then damaged structures, then no VIDEO_TS folder.
    Error reason = Error::kNotDvdVideo;
    auto note = [&](Error error) {
        if (error == Error::kUnreadable)
            reason = error;
        else if ((error == Error::kCorrupt || error == Error::kUnsupported) &&
                 reason == Error::kNotDvdVideo)
            reason = error;
    };
    auto tryMount = [&](std::unique_ptr<FileSystem> fs, Kind kind) {
        std::unique_ptr<Volume> volume(new Volume(source, std::move(fs), kind));
        volume->cache_ = cache.get();
        Error error = volume->fs_->Root(volume->root_);
        Node videoFolder;
        if (error == Error::kNone) error = volume->Lookup("VIDEO_TS", videoFolder);
        if (error == Error::kNone && videoFolder.folder) {
            out = std::move(volume);
            return true;
        }
        note(error);
        return false;
    };

    std::unique_ptr<UdfFileSystem> udf;
    Error error = UdfFileSystem::Mount(source, udf);
    note(error);
    std::unique_ptr<Volume> udfVolume;
    if (error == Error::kNone && tryMount(std::move(udf), Kind::kUdf)) udfVolume = std::move(out);

    std::unique_ptr<IsoFileSystem> iso;
    error = IsoFileSystem::Mount(source, iso);
    if (!udfVolume) note(error);
    std::unique_ptr<Volume> isoVolume;
    if (error == Error::kNone) {
        Error before = reason;
        if (tryMount(std::move(iso), Kind::kIso9660)) isoVolume = std::move(out);
        if (udfVolume) reason = before;
    }
    if (udfVolume) {
        udfVolume->bridge_ = std::move(isoVolume);
        out = std::move(udfVolume);
        return Error::kNone;
    }
    if (isoVolume) {
        out = std::move(isoVolume);
        return Error::kNone;
    }
    return reason;
}

uint64_t Volume::RecordedSectors(SectorSource& source) {
    uint64_t iso = IsoFileSystem::RecordedSectors(source);
    uint64_t udf = UdfFileSystem::RecordedEnd(source);
    return iso > udf ? iso : udf;
}

Error Volume::FolderAt(const std::string& key, const Node& node,
                       std::shared_ptr<const Folder>& folder) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = folders_.find(key);
        if (found != folders_.end()) {
            folder = found->second;
            return Error::kNone;
        }
    }
    auto read = std::make_shared<Folder>();
    read->node = node;
    Error error = fs_->List(node, read->listing);
    if (error != Error::kNone) return error;
    std::lock_guard<std::mutex> lock(mutex_);
    if (folders_.size() >= kMaxCachedFolders) folders_.clear();
    folders_[key] = read;
    folder = std::move(read);
    return Error::kNone;
}

Error Volume::OpenFile(const std::string& key, const DirEntry& entry, Node& node) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = files_.find(key);
        if (found != files_.end()) {
            node = found->second;
            return Error::kNone;
        }
    }
    Error error = fs_->Open(entry, node);
    if (error != Error::kNone) return error;
    std::lock_guard<std::mutex> lock(mutex_);
    if (files_.size() >= kMaxCachedFiles) files_.clear();
    files_[key] = node;
    return Error::kNone;
}

Error Volume::Walk(const std::string& path, Node& node, std::shared_ptr<const Folder>* listed) {
    std::vector<std::string> parts = PathComponents(path);
    std::string key;
    std::shared_ptr<const Folder> folder;
    Error error = FolderAt(key, root_, folder);
    for (size_t i = 0; error == Error::kNone && i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const DirEntry* entry = nullptr;
        for (const DirEntry& candidate : folder->listing.entries)
            if (SameName(candidate.name, parts[i])) {
                entry = &candidate;
                break;
            }
        if (entry == nullptr) {
            // A folder cut short by damage may have held the name.
            if (folder->listing.damaged)
                return Found(Error::kCorrupt, "a folder's entries are damaged where the name would be");
            return last ? Error::kNotFound : Error::kPathNotFound;
        }
        key += '\\';
        key += Upper(parts[i]);
        if (last && listed == nullptr) return OpenFile(key, *entry, node);
        // A folder on the way: its node and entries, read once.
        std::shared_ptr<const Folder> cached;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = folders_.find(key);
            if (found != folders_.end()) cached = found->second;
        }
        if (cached) {
            folder = std::move(cached);
            continue;
        }
        Node next;
        error = fs_->Open(*entry, next);
        if (error != Error::kNone) return error;
        if (!next.folder) {
            if (!last) return Error::kPathNotFound;
            node = std::move(next);
            return Error::kNone;
        }
        error = FolderAt(key, next, folder);
    }
    if (error != Error::kNone) return error;
    node = folder->node;
    if (listed != nullptr) *listed = folder;
    return Error::kNone;
}

// Where the UDF tree cannot give a file, the ISO 9660 bridge is asked; its
// answer is taken only for a file of the same kind, and the UDF answer stands
// otherwise (a bridge without the file adds nothing).
Error Volume::Lookup(const std::string& path, Node& node) {
    // A file opened again is read afresh where it was damaged: a disc
    // cleaned in between may read now.
    cache_->ForgetDamage();
    Error error = Walk(path, node, nullptr);
    if (error == Error::kNone || error == Error::kOutOfMemory || !bridge_) return error;
    Node bridged;
    if (bridge_->Lookup(path, bridged) != Error::kNone) return error;
    node = std::move(bridged);
    fellBack_ = true;
    return Error::kNone;
}

Error Volume::List(const std::string& path, Listing& listing) {
    Node node;
    std::shared_ptr<const Folder> folder;
    Error error = Walk(path, node, &folder);
    if (error == Error::kNone && !node.folder) return Error::kPathNotFound;
    if (error != Error::kNone) {
        if (error == Error::kOutOfMemory || !bridge_ || bridge_->List(path, listing) != Error::kNone)
            return error;
        fellBack_ = true;
        return Error::kNone;
    }
    listing = folder->listing;
    return Error::kNone;
}

}  // namespace sorvat
