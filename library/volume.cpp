#include "library/volume.h"

#include <algorithm>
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
    parts.reserve(4);  // a disc's paths are short: one allocation, not one a step
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = at;
        while (end < path.size() && path[end] != '\\' && path[end] != '/') ++end;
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
    return Mount(std::move(device), out, nullptr);
}

Error Volume::Mount(std::shared_ptr<SectorSource> device, std::unique_ptr<Volume>& out,
                    uint64_t* recordedSectors) {
    // Everything of the mount reads through one cache.
    auto cache = std::make_shared<BlockCache>(std::move(device));
    std::shared_ptr<SectorSource> source = cache;
    // Read when the mount is done, from the sectors it left in the cache.
    auto record = [&] {
        if (recordedSectors != nullptr) *recordedSectors = RecordedSectors(*source);
    };
    // Why no volume could be used, the gravest reason first: sectors that
    // cannot be read, then damaged structures, then no VIDEO_TS folder.
    // Each attempt's problem text goes with its error: the one given in the
    // end is that of the reason chosen.
    Error reason = Error::kNotDvdVideo;
    std::string reasonText;
    ClearProblem();
    auto note = [&](Error error) {
        std::string text = TakeProblem();
        if (error == Error::kUnreadable ||
            ((error == Error::kCorrupt || error == Error::kUnsupported) &&
             reason == Error::kNotDvdVideo)) {
            reason = error;
            reasonText = std::move(text);
        }
    };
    auto tryMount = [&](std::unique_ptr<FileSystem> fs, Kind kind) {
        std::unique_ptr<Volume> volume(new Volume(source, std::move(fs), kind));
        volume->cache_ = cache.get();
        Error error = volume->fs_->Root(volume->root_);
        Node videoFolder;
        if (error == Error::kNone) error = volume->Lookup("VIDEO_TS", videoFolder);
        if (error == Error::kNone && videoFolder.folder) {
            ClearProblem();
            out = std::move(volume);
            return true;
        }
        note(error);
        return false;
    };

    // The first descriptors of the volume before the anchor at sector 256: a
    // drive then goes forward from the start of the disc, reading through to
    // the anchor, and what lies between is held for the descriptors it names.
    uint8_t descriptor[kSectorSize];
    if (source->SectorCount() > 16) source->Read(16, 1, descriptor);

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
        if (tryMount(std::move(iso), Kind::kIso9660)) isoVolume = std::move(out);
    }
    record();
    if (udfVolume) {
        ClearProblem();
        udfVolume->bridge_ = std::move(isoVolume);
        out = std::move(udfVolume);
        return Error::kNone;
    }
    if (isoVolume) {
        ClearProblem();
        out = std::move(isoVolume);
        return Error::kNone;
    }
    SetProblem(std::move(reasonText));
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
                return Found(
                    Error::kCorrupt,
                    std::string(kind_ == Kind::kUdf ? "the UDF" : "the ISO 9660") + " entries of " +
                        (key.empty() ? std::string("the root folder") : "folder " + key.substr(1)) +
                        " are damaged before the name could be found");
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
// answer is taken where it has the file and, when the UDF entry could still
// tell the file's length, agrees on it. Otherwise the UDF answer stands (and
// its problem text with it).
Error Volume::Lookup(const std::string& path, Node& node) {
    node = Node();
    Error error = Walk(path, node, nullptr);
    if (error == Error::kNone || error == Error::kOutOfMemory || !bridge_) return error;
    std::string problem = TakeProblem();
    Node bridged;
    if (bridge_->Lookup(path, bridged) != Error::kNone ||
        (node.toldSize != UINT64_MAX && !bridged.folder && bridged.size != node.toldSize)) {
        SetProblem(std::move(problem));
        return error;
    }
    FellBack(path, problem);
    ClearProblem();
    node = std::move(bridged);
    return Error::kNone;
}

void Volume::ForgetDamage() { cache_->ForgetDamage(); }

Error Volume::List(const std::string& path, Listing& listing) {
    Node node;
    std::shared_ptr<const Folder> folder;
    Error error = Walk(path, node, &folder);
    if (error == Error::kNone && !node.folder) return Error::kPathNotFound;
    if (error != Error::kNone) {
        if (error == Error::kOutOfMemory || !bridge_) return error;
        std::string problem = TakeProblem();
        if (bridge_->List(path, listing) != Error::kNone) {
            SetProblem(std::move(problem));
            return error;
        }
        FellBack(path, problem);
        ClearProblem();
        return Error::kNone;
    }
    listing = folder->listing;
    return Error::kNone;
}

std::string Volume::Label() const {
    std::string label = fs_->Label();
    if (label.empty() && bridge_) label = bridge_->Label();
    return label;
}

void Volume::FellBack(const std::string& path, const std::string& problem) {
    if (fellBack_) return;
    std::string named = path;
    std::replace(named.begin(), named.end(), '/', '\\');
    std::string note = "its UDF file tree is damaged (" + named +
                       (problem.empty() ? std::string(" is not in it") : ": " + problem) +
                       "); what it cannot give is read from its ISO 9660 tree";
    std::lock_guard<std::mutex> lock(mutex_);
    if (fellBack_) return;
    fallbackNote_.swap(note);
    fellBack_ = true;
}

std::string Volume::fallbackNote() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fallbackNote_;
}

}  // namespace sorvat
