#include "library/iso9660.h"

#include <string.h>

#include <algorithm>

#include "library/bytes.h"
#include "library/file_reader.h"

namespace sorvat {

namespace {

constexpr uint8_t kFlagHidden = 1, kFlagFolder = 2, kFlagMultiExtent = 0x80;
constexpr int kMaxDescriptors = 64;
constexpr size_t kMaxEntries = 65536;
constexpr size_t kMaxExtents = 65536;

// A record is its length, the fields up to the name (33 bytes) and the name.
bool RecordFits(const uint8_t* r, size_t left) {
    return left >= 34 && r[0] >= 34 && r[0] <= left && size_t{33} + r[32] <= r[0];
}

// "VIDEO_TS.IFO;1" is VIDEO_TS.IFO; a name without an extension may keep its dot.
std::string RecordName(const uint8_t* r) {
    std::string name(reinterpret_cast<const char*>(r + 33), r[32]);
    size_t version = name.find(';');
    if (version != std::string::npos) name.erase(version);
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

}  // namespace

// A record's error belongs to its entry, told when the entry is opened: a
// folder is listed whole, and the record of another file must not stand as
// the reason a lookup fails.
Error IsoFileSystem::AddEntryRecord(const uint8_t* record, DirEntry& entry) const {
    std::string before = TakeProblem();
    entry.openError = AddRecord(record, entry.node);
    entry.openProblem = TakeProblem();
    SetProblem(std::move(before));
    return entry.openError;
}

Error IsoFileSystem::Mount(std::shared_ptr<SectorSource> source,
                           std::unique_ptr<IsoFileSystem>& out) {
    uint8_t d[kSectorSize];
    for (uint64_t at = 16; at < 16 + kMaxDescriptors; ++at) {
        if (at >= source->SectorCount()) return Error::kNotFound;
        Error error = ReadStructure(*source, at, d);
        if (error != Error::kNone) return error;
        if (memcmp(d + 1, "CD001", 5) != 0 || d[0] == 255) return Error::kNotFound;
        if (d[0] != 1) continue;
        if (Le16(d + 128) != kSectorSize)
            return Found(Error::kUnsupported, "its ISO 9660 blocks are of %N bytes, not 2048",
                         Le16(d + 128));
        std::unique_ptr<IsoFileSystem> fs(new IsoFileSystem(source));
        fs->volumeSectors_ = Le32(d + 80);
        // The volume identifier: 32 bytes padded with spaces (or zeros).
        size_t length = 0;
        while (length < 32 && d[40 + length] != 0) ++length;
        while (length > 0 && d[40 + length - 1] == ' ') --length;
        for (size_t i = 0; i < length; ++i) AppendUtf8(fs->label_, d[40 + i]);
        const uint8_t* root = d + 156;
        if (!RecordFits(root, 34) || !(root[25] & kFlagFolder))
            return Found(Error::kCorrupt, "the ISO 9660 root record is malformed");
        fs->root_.folder = true;
        error = fs->AddRecord(root, fs->root_);
        if (error != Error::kNone) return error;
        out = std::move(fs);
        return Error::kNone;
    }
    return Error::kNotFound;
}

uint64_t IsoFileSystem::RecordedSectors(SectorSource& source) {
    uint8_t d[kSectorSize];
    for (uint64_t at = 16; at < 16 + kMaxDescriptors; ++at) {
        if (source.Read(at, 1, d) != 1 || memcmp(d + 1, "CD001", 5) != 0 || d[0] == 255) return 0;
        if (d[0] == 1) return Le32(d + 80);
    }
    return 0;
}

Error IsoFileSystem::AddRecord(const uint8_t* r, Node& node) const {
    // Interleaved files (units and gaps) are not served.
    if (r[26] != 0 || r[27] != 0)
        return Found(
            Error::kUnsupported,
            "its ISO 9660 record is of an interleaved file, which this library does not read");
    if (node.extents.size() >= kMaxExtents)
        return Found(Error::kCorrupt,
                     "its ISO 9660 records give more extents than a disc's files have");
    Extent extent;
    // The data follows the extended attribute record, when there is one.
    extent.sector = uint64_t{Le32(r + 2)} + r[1];
    extent.length = Le32(r + 10);
    uint64_t sectors = (extent.length + kSectorSize - 1) / kSectorSize;
    if (extent.length != 0 && extent.sector + sectors > volumeSectors_)
        return Found(Error::kCorrupt,
                     "an ISO 9660 record points at sector %N, past the end of its volume",
                     extent.sector);
    node.extents.push_back(extent);
    node.size += extent.length;
    return Error::kNone;
}

Error IsoFileSystem::Root(Node& root) {
    root = root_;
    return Error::kNone;
}

Error IsoFileSystem::Open(const DirEntry& entry, Node& node) {
    if (entry.openError != Error::kNone) return Found(entry.openError, entry.openProblem);
    node = entry.node;
    return Error::kNone;
}

Error IsoFileSystem::List(const Node& folder, Listing& listing) {
    listing = Listing();
    std::vector<uint8_t> data;
    Error error = ReadFolderData(source_, folder, data);
    if (error != Error::kNone) return error;
    bool continuing = false;  // the last entry's record announced a further extent
    for (size_t sector = 0; sector < data.size(); sector += kSectorSize) {
        size_t end = std::min(data.size(), sector + kSectorSize);
        // Records never cross a sector; a zero length pads to the next one.
        for (size_t at = sector; at < end && data[at] != 0;) {
            const uint8_t* r = data.data() + at;
            if (!RecordFits(r, end - at)) {
                listing.damaged = true;
                break;
            }
            at += r[0];
            if (r[32] == 1 && (r[33] == 0 || r[33] == 1)) continue;  // itself, its parent
            std::string name = RecordName(r);
            if (continuing && !listing.entries.empty() && listing.entries.back().name == name) {
                DirEntry& last = listing.entries.back();
                if (last.openError == Error::kNone) AddEntryRecord(r, last);
            } else {
                if (listing.entries.size() >= kMaxEntries) {
                    listing.damaged = true;
                    return Error::kNone;
                }
                DirEntry entry;
                entry.name = std::move(name);
                entry.folder = (r[25] & kFlagFolder) != 0;
                entry.hidden = (r[25] & kFlagHidden) != 0;
                entry.node.folder = entry.folder;
                entry.node.hidden = entry.hidden;
                AddEntryRecord(r, entry);
                listing.entries.push_back(std::move(entry));
            }
            continuing = (r[25] & kFlagMultiExtent) != 0;
        }
    }
    return Error::kNone;
}

}  // namespace sorvat
