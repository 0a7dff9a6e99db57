/*
 * Reads a UDF volume out of a sector source. Mount looks for an anchor and tries the descriptor
 * sequences it names until Load succeeds; Load builds the partition table that later block
 * addresses are resolved against, and proves that the root folder can be read. Root and Open turn
 * a block address into a Node holding extents or inline bytes, and List parses a folder's bytes
 * into entries that carry the address Open needs. Structures found on disc are checked for tag and
 * bounds before their fields are followed.
 */
#include "library/udf.h"

#include <string.h>

#include <string>

#include "library/bytes.h"
#include "library/file_reader.h"

namespace sorvat {

namespace {

// Descriptor tag identifiers.
constexpr uint16_t kAnchor = 2;
constexpr uint16_t kPointer = 3;
constexpr uint16_t kPartitionDescriptor = 5;
constexpr uint16_t kLogicalVolume = 6;
constexpr uint16_t kTerminator = 8;
constexpr uint16_t kFileSet = 256;
constexpr uint16_t kFileIdentifier = 257;
constexpr uint16_t kAllocationExtent = 258;
constexpr uint16_t kFileEntry = 261;
constexpr uint16_t kExtendedFileEntry = 266;

constexpr uint8_t kFileTypeFolder = 4;
constexpr uint8_t kCharHidden = 1, kCharFolder = 2, kCharDeleted = 4, kCharParent = 8;

// Bounds that no real volume comes near; they keep damaged structures from
// costing unbounded time or memory.
constexpr int kMaxSequenceDescriptors = 256;
constexpr int kMaxSequenceJumps = 16;
// Each jump costs one block read, so a list that loops is given up after 4096 of them.
constexpr int kMaxAllocationJumps = 4096;
constexpr size_t kMaxExtents = 65536;
constexpr size_t kMaxEntries = 65536;

// A descriptor tag: the checksum over its 16 bytes and the identifier. The
// descriptor's CRC and recorded location are not checked: mastering tools
// have been seen to get both wrong on discs that play.
bool HasTag(const uint8_t* d, uint16_t id) {
    // The sum is kept modulo 256, and byte 4 is left out because it holds the checksum itself.
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4) sum = static_cast<uint8_t>(sum + d[i]);
    return sum == d[4] && Le16(d) == id;
}

// How the tag of a descriptor that should be a `what` at `block` fails:
// "the UDF file entry at block 300 fails its tag checksum".
std::string TagProblem(const uint8_t* d, const char* what, uint32_t block) {
    // Repeats the sum made by HasTag to tell its two ways of failing apart. Call it only after
    // HasTag has refused the descriptor: one with a good tag would be described as another kind.
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4) sum = static_cast<uint8_t>(sum + d[i]);
    const std::string where = std::string("the UDF ") + what + " at block " + std::to_string(block);
    if (sum != d[4]) return where + " fails its tag checksum";
    return where + " is a descriptor of another kind (tag " + std::to_string(Le16(d)) + ")";
}

// The identifier of a valid tag, 0 for a sector that holds none.
uint16_t TagOf(const uint8_t* d) { return HasTag(d, Le16(d)) ? Le16(d) : 0; }

// A d-string of OSTA compressed Unicode: 8-bit or 16-bit (big-endian) units
// after a compression byte. Empty for a form that is not one of those.
std::string DecodeName(const uint8_t* bytes, size_t length) {
    std::string name;
    // The compression byte alone carries no characters, so a name needs at least two bytes.
    if (length < 2) return name;
    uint8_t form = bytes[0];
    if (form == 8 || form == 254) {
        for (size_t i = 1; i < length; ++i) AppendUtf8(name, bytes[i]);
    } else if (form == 16 || form == 255) {
        // The bound drops an odd byte left at the end, which cannot form a 16-bit unit.
        for (size_t i = 1; i + 1 < length; i += 2) {
            uint32_t unit = Be16(bytes + i);
            if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < length) {
                uint32_t low = Be16(bytes + i + 2);
                if (low >= 0xDC00 && low < 0xE000) {
                    // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400
                    // + 0x200 = 0x1F600. The extra step of 2 skips the low half. A high half
                    // without a low one after it falls through and is passed on as it stands.
                    AppendUtf8(name, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            AppendUtf8(name, unit);
        }
    }
    return name;
}

struct SequenceContents {
    bool haveVolume = false;
    uint32_t volumeNumber = 0;
    // Left uninitialised, so it may be read only once haveVolume is set.
    uint8_t volume[kSectorSize];
    struct PartitionDescriptor {
        uint16_t number;
        uint32_t sequence;
        // An absolute sector number; block numbers inside the partition are added to it.
        uint32_t start;
        uint32_t length;
    };
    std::vector<PartitionDescriptor> partitions;
};

// Walks a volume descriptor sequence: the newest logical volume descriptor
// and the newest descriptor of each partition.
Error ScanSequence(SectorSource& source, uint32_t location, uint32_t length,
                   SequenceContents& found) {
    uint8_t d[kSectorSize];
    // Held in 64 bits so that stepping past sector 0xFFFFFFFF does not wrap to 0.
    uint64_t at = location;
    uint64_t left = length / kSectorSize;
    int jumps = 0;
    // Pointers count towards the limit as well as ordinary descriptors. Reaching either bound is
    // no error: the caller gets what was gathered so far and judges whether it is enough.
    for (int seen = 0; left > 0 && seen < kMaxSequenceDescriptors; ++seen) {
        Error error = ReadStructure(source, at, d);
        if (error != Error::kNone) return error;
        uint16_t tag = TagOf(d);
        // A zero tag covers both a failed checksum and a blank sector, since sixteen zero bytes
        // sum to 0 and hold identifier 0. Either one ends the sequence as a terminator does.
        if (tag == 0 || tag == kTerminator) break;
        if (tag == kPointer) {
            // The sequence goes on elsewhere.
            if (++jumps > kMaxSequenceJumps)
                return Found(Error::kCorrupt, "the UDF volume descriptors go round in a loop");
            // Position and remaining length are both replaced, so the rest of the old extent is
            // abandoned. A pointer to fewer than 2048 bytes leaves nothing to read and ends the
            // walk.
            left = Le32(d + 20) / kSectorSize;
            at = Le32(d + 24);
            continue;
        }
        uint32_t sequence = Le32(d + 16);
        if (tag == kLogicalVolume) {
            // With equal sequence numbers the later descriptor wins; with 1, 3, 2 the one numbered
            // 3 stays.
            if (!found.haveVolume || sequence >= found.volumeNumber) {
                memcpy(found.volume, d, kSectorSize);
                found.volumeNumber = sequence;
                found.haveVolume = true;
            }
        } else if (tag == kPartitionDescriptor) {
            SequenceContents::PartitionDescriptor p{Le16(d + 22), sequence, Le32(d + 188),
                                                    Le32(d + 192)};
            bool replaced = false;
            for (auto& known : found.partitions)
                if (known.number == p.number) {
                    if (p.sequence >= known.sequence) known = p;
                    // Set even when the known descriptor is the newer one: it means the number is
                    // already listed, so an outdated duplicate is not appended. The list thus
                    // holds one descriptor for each partition number.
                    replaced = true;
                }
            if (!replaced) found.partitions.push_back(p);
        }
        ++at;
        --left;
    }
    return Error::kNone;
}

}  // namespace

// Sets `out` only on success. Finding no anchor, with every candidate sector readable, gives
// kNotFound without a problem text; once an anchor is found, failure is reported as the last
// attempt left it.
Error UdfFileSystem::Mount(std::shared_ptr<SectorSource> source,
                           std::unique_ptr<UdfFileSystem>& out) {
    const uint64_t count = source->SectorCount();
    uint8_t d[kSectorSize];

    // The anchor at sector 256, and those a closed volume also keeps at its
    // end; each names a main and a reserve copy of the volume's descriptors.
    bool anchored = false, unreadable = false;
    Error last = Error::kCorrupt;
    // What the last sequence tried failed on; the failures before it are
    // those of copies that a later one stood in for.
    std::string lastProblem;
    // The problem text pending on entry is set aside and put back later, so that attempts which
    // fail on the way to a good copy leave no trace in it.
    const std::string before = TakeProblem();
    // A zero marks a candidate that does not apply. With 1000 sectors these are 256, 744 and 999;
    // with 300 they are 256, 0 and 299. The comparisons keep the later candidates from repeating
    // sector 256.
    const uint64_t anchors[] = {256, count > 512 ? count - 256 : 0, count > 257 ? count - 1 : 0};
    for (uint64_t at : anchors) {
        if (at == 0 || at >= count) continue;
        if (source->Read(at, 1, d) != 1) {
            unreadable = true;
            continue;
        }
        if (!HasTag(d, kAnchor)) continue;
        anchored = true;
        // Each pair is location, then length, the order Load takes; the anchor stores the length
        // first.
        const uint32_t sequences[2][2] = {{Le32(d + 20), Le32(d + 16)},
                                          {Le32(d + 28), Le32(d + 24)}};
        for (const auto& sequence : sequences) {
            // Load fills its object step by step, so each attempt starts with a new one; otherwise
            // partitions from a failed copy would shift the indexes of the next.
            std::unique_ptr<UdfFileSystem> fs(new UdfFileSystem(source));
            Error error = fs->Load(sequence[0], sequence[1]);
            std::string problem = TakeProblem();
            if (error == Error::kNone) {
                SetProblem(before);
                out = std::move(fs);
                return Error::kNone;
            }
            last = error;
            lastProblem = std::move(problem);
        }
    }
    SetProblem(before);
    if (!anchored) {
        if (!unreadable) return Error::kNotFound;
        return Found(Error::kUnreadable, "the sectors of its UDF anchors cannot be read");
    }
    return Found(last, lastProblem);
}

// Gives the sector just past the furthest partition, or 0 if that cannot be told. A partition at
// 257 with 1000 sectors gives 1257. Only the anchor at sector 256 and its main sequence are
// consulted, and nothing is mounted.
uint64_t UdfFileSystem::RecordedEnd(SectorSource& source) {
    uint8_t d[kSectorSize];
    if (source.Read(256, 1, d) != 1 || !HasTag(d, kAnchor)) return 0;
    std::unique_ptr<SequenceContents> found(new SequenceContents);
    if (ScanSequence(source, Le32(d + 20), Le32(d + 16), *found) != Error::kNone) return 0;
    uint64_t end = 0;
    for (const auto& p : found->partitions)
        if (uint64_t{p.start} + p.length > end) end = uint64_t{p.start} + p.length;
    return end;
}

// The partition maps must be in place before the file set is read, because ReadBlock resolves its
// address through partitions_. An error may leave the object half filled, and Mount then discards
// it.
Error UdfFileSystem::Load(uint32_t location, uint32_t length) {
    std::unique_ptr<SequenceContents> found(new SequenceContents);
    Error error = ScanSequence(*source_, location, length, *found);
    if (error != Error::kNone) return error;
    if (!found->haveVolume || found->partitions.empty())
        return Found(Error::kCorrupt,
                     "the UDF volume descriptors name no logical volume or no partition");

    const uint8_t* lvd = found->volume;
    // The logical volume identifier: a d-string of 128 bytes, its length in the last.
    if (lvd[84 + 127] <= 127) label_ = DecodeName(lvd + 84, lvd[84 + 127]);
    // Cuts the label at its first NUL.
    label_.resize(strlen(label_.c_str()));
    // The code below treats one block as one sector, so no other block size can be served.
    if (Le32(lvd + 212) != kSectorSize)
        return Found(Error::kUnsupported, "its UDF blocks are of %N bytes, not 2048",
                     Le32(lvd + 212));
    const uint32_t tableLength = Le32(lvd + 264);
    const uint32_t mapCount = Le32(lvd + 268);
    // The maps start at byte 440, which leaves 1608 bytes of the sector; this bound keeps `end`
    // inside the buffer.
    if (tableLength > kSectorSize - 440)
        return Found(Error::kCorrupt, "the UDF partition maps are longer than their descriptor");
    const uint8_t* map = lvd + 440;
    const uint8_t* end = map + tableLength;
    for (uint32_t i = 0; i < mapCount; ++i) {
        // The first test must come before map[1] is read. Requiring a length of at least 2 makes
        // each step advance, so the loop ends within 804 maps whatever mapCount claims.
        if (end - map < 2 || map[1] < 2 || map[1] > end - map)
            return Found(Error::kCorrupt, "a UDF partition map is malformed");
        // Each map gets an entry, usable or not, because structures on the volume name a partition
        // by its position in this list and not by its partition number.
        Partition partition;
        partition.otherMap = map[0] != 1;
        if (map[0] == 1 && map[1] == 6) {
            uint16_t number = Le16(map + 4);
            for (const auto& p : found->partitions)
                if (p.number == number) {
                    partition.usable = true;
                    partition.start = p.start;
                    partition.length = p.length;
                }
        }
        // Other maps (virtual, sparable, metadata partitions) are not served:
        // what refers to them is unsupported.
        partitions_.push_back(partition);
        map += map[1];
    }

    // The file set descriptor, and in it the root folder's entry.
    uint8_t d[kSectorSize];
    // The file set's address gives the block at byte 252 and the partition index at byte 256.
    error = ReadBlock(Le16(lvd + 256), Le32(lvd + 252), d, "file set descriptor");
    if (error != Error::kNone) return error;
    if (!HasTag(d, kFileSet))
        return Found(Error::kCorrupt, TagProblem(d, "file set descriptor", Le32(lvd + 252)));
    rootBlock_ = Le32(d + 404);
    rootPartition_ = Le16(d + 408);
    // The node is thrown away. Reading the root here makes a copy of the descriptors that leads to
    // no usable folder fail, so that Mount goes on to the next.
    Node root;
    return Root(root);
}

// Separates three failures: an index outside the map list and a map without its partition
// descriptor are damage, while a map of another type is merely unsupported.
Error UdfFileSystem::CheckPartition(uint16_t partition) const {
    if (partition >= partitions_.size())
        return Found(Error::kCorrupt, "a UDF structure names partition %N, which the volume lacks",
                     partition);
    if (partitions_[partition].usable) return Error::kNone;
    return partitions_[partition].otherMap
               ? Found(Error::kUnsupported,
                       "its UDF partition %N is of a kind this library does not read", partition)
               : Found(Error::kCorrupt, "UDF partition %N has no partition descriptor", partition);
}

// Reads a block addressed relative to its partition: block 3 of a partition that starts at sector
// 257 is sector 260. `what` only names the structure in the problem text; checking the tag is left
// to the caller.
Error UdfFileSystem::ReadBlock(uint16_t partition, uint32_t block, uint8_t* sector,
                               const char* what) {
    Error error = CheckPartition(partition);
    if (error != Error::kNone) return error;
    const Partition& p = partitions_[partition];
    if (block >= p.length)
        return Found(Error::kCorrupt, std::string("its UDF ") + what + " is recorded at block " +
                                          std::to_string(block) +
                                          ", past the end of its partition (" +
                                          std::to_string(p.length) + " blocks)");
    return ReadStructure(*source_, p.start + block, sector);
}

Error UdfFileSystem::Root(Node& root) {
    Error error = ReadFileEntry(rootPartition_, rootBlock_, root);
    if (error == Error::kNone && !root.folder)
        error = Found(Error::kCorrupt, "the UDF root is a file, not a folder");
    return error;
}

Error UdfFileSystem::Open(const DirEntry& entry, Node& node) {
    // An entry may carry an error of its own, which is reported again here without reading
    // anything.
    if (entry.openError != Error::kNone) return Found(entry.openError, entry.openProblem);
    Error error = ReadFileEntry(entry.partition, entry.block, node);
    // Has to follow ReadFileEntry, which resets the whole node; the hidden flag is known only from
    // the folder's entry.
    node.hidden = entry.hidden;
    return error;
}

Error UdfFileSystem::ReadFileEntry(uint16_t partition, uint32_t block, Node& node) {
    node = Node();
    uint8_t d[kSectorSize];
    Error error = ReadBlock(partition, block, d, "file entry");
    if (error != Error::kNone) return error;
    const bool extended = HasTag(d, kExtendedFileEntry);
    if (!extended && !HasTag(d, kFileEntry))
        return Found(Error::kCorrupt, TagProblem(d, "file entry", block));

    node.folder = d[16 + 11] == kFileTypeFolder;
    // The low three bits select the form of the allocation list: 0, 1 and 2 are descriptors of 8,
    // 16 and 20 bytes, and 3 means the data sits in the entry itself.
    const int allocationType = Le16(d + 16 + 18) & 7;
    const uint64_t informationLength = Le64(d + 56);
    // Stays set only if a later step fails, so the caller still learns the length the entry
    // claims. Both successful ways out put UINT64_MAX back.
    node.toldSize = informationLength;
    const uint32_t eaLength = Le32(d + (extended ? 208 : 168));
    const uint32_t adLength = Le32(d + (extended ? 212 : 172));
    const uint32_t base = extended ? 216 : 176;
    // Summed in 64 bits because the lengths come from the disc: in 32 bits, 176 + 0xFFFFFFFF would
    // wrap to 175 and pass.
    if (uint64_t{base} + eaLength + adLength > kSectorSize)
        return Found(Error::kCorrupt,
                     "the UDF file entry at block %N records more than its block holds", block);
    // The allocation area follows the extended attributes; with 100 bytes of those, a plain file
    // entry has it at byte 276.
    const uint8_t* descriptors = d + base + eaLength;

    if (allocationType == 3) {  // the data itself, in the entry
        node.embedded = true;
        node.inlineData.assign(descriptors, descriptors + adLength);
        node.size = informationLength < adLength ? informationLength : adLength;
        node.toldSize = UINT64_MAX;
        return Error::kNone;
    }
    if (allocationType > 2)
        return Found(Error::kCorrupt,
                     "the UDF file entry at block %N has an unknown allocation form", block);
    // UINT64_MAX means that no extent was cut at the partition's end. Otherwise it becomes the
    // number of file bytes up to the cut: with 8192, a file of 8000 bytes is accepted and one of
    // 9000 refused.
    uint64_t readable = UINT64_MAX;
    error = ReadAllocation(descriptors, adLength, allocationType, partition, node, &readable);
    if (error != Error::kNone) return error;
    // Extents that run past their partition are read as far as the file's
    // recorded length goes; a file whose bytes lie past it cannot be read.
    if (informationLength > readable)
        return Found(Error::kCorrupt,
                     "the file of the UDF entry at block %N runs past the end of its partition",
                     block);
    // With two extents of 2048 bytes, a recorded length of 3000 gives size 3000, and one of 5000
    // gives 4096.
    uint64_t recorded = 0;
    for (const Extent& e : node.extents) recorded += e.length;
    // A length beyond what the extents hold cannot be read; report what can.
    node.size = informationLength < recorded ? informationLength : recorded;
    node.toldSize = UINT64_MAX;
    return Error::kNone;
}

// Walks one list that may continue in other blocks, adding its extents to the node in file order.
// `descriptors` and `length` are redirected at each continuation, so they describe the current
// piece and not the whole list.
Error UdfFileSystem::ReadAllocation(const uint8_t* descriptors, uint32_t length, int type,
                                    uint16_t partition, Node& node, uint64_t* readable) {
    const uint32_t size = type == 0 ? 8 : type == 1 ? 16 : 20;
    uint8_t next[kSectorSize];
    int jumps = 0;
    // A remainder too short for a whole descriptor is ignored.
    for (uint32_t at = 0; at + size <= length;) {
        const uint8_t* ad = descriptors + at;
        // The low 30 bits are the length in bytes and the top two the kind: 0xC0000800 is kind 3
        // with 2048 bytes.
        uint32_t lengthField = Le32(ad);
        if ((lengthField & 0x3FFFFFFF) == 0) break;  // the list ends
        uint32_t block = Le32(ad + (type == 2 ? 12 : 4));
        // The short form has no partition field, so its blocks lie in the partition of the file
        // entry.
        uint16_t part = type == 0 ? partition : Le16(ad + (type == 2 ? 16 : 8));
        if (lengthField >> 30 == 3) {
            // The list goes on in an allocation extent descriptor.
            if (++jumps > kMaxAllocationJumps)
                return Found(Error::kCorrupt, "a UDF allocation list goes round in a loop");
            // This may overwrite the buffer `ad` points into; block and part were copied out
            // beforehand.
            Error error = ReadBlock(part, block, next, "allocation extent");
            if (error != Error::kNone) return error;
            if (!HasTag(next, kAllocationExtent))
                return Found(Error::kCorrupt, TagProblem(next, "allocation extent", block));
            length = Le32(next + 20);
            // The header takes 24 bytes, so at most 2024 bytes of descriptors fit in the block.
            if (length > kSectorSize - 24)
                return Found(Error::kCorrupt,
                             "a UDF allocation extent (block %N) records more than its block holds",
                             block);
            descriptors = next + 24;
            at = 0;
            continue;
        }
        // Past the partition's end nothing more can be read.
        if (*readable != UINT64_MAX) break;
        Error error = AddExtent(lengthField, part, block, node, readable);
        if (error != Error::kNone) return error;
        at += size;
    }
    return Error::kNone;
}

Error UdfFileSystem::AddExtent(uint32_t lengthField, uint16_t partition, uint32_t block,
                               Node& node, uint64_t* readable) {
    if (node.extents.size() >= kMaxExtents)
        return Found(Error::kCorrupt, "a UDF file has more extents than a disc's files can have");
    Extent extent;
    extent.length = lengthField & 0x3FFFFFFF;
    // Kind 0 is recorded data. Kinds 1 and 2 become holes, which have a length but no sector, so
    // their address is not checked; the caller has already dealt with kind 3.
    extent.hole = lengthField >> 30 != 0;
    if (!extent.hole) {
        Error error = CheckPartition(partition);
        if (error != Error::kNone) return error;
        const Partition& p = partitions_[partition];
        if (block >= p.length)
            return Found(Error::kCorrupt,
                         "its UDF extent starts at block %N, past the end of its partition", block);
        // Rounds up to whole blocks: 2049 bytes take 2.
        uint64_t blocks = (extent.length + kSectorSize - 1) / kSectorSize;
        if (uint64_t{block} + blocks > p.length) {
            // Recorded longer than the partition holds (padding, as some
            // authoring tools write it): the part inside is the file's.
            uint64_t offset = 0;
            for (const Extent& e : node.extents) offset += e.length;
            // At least one block remains, as the start was checked above. In a partition of 100
            // blocks, an extent of 10000 bytes at block 98 needs 5 and is cut to 2, or 4096 bytes;
            // after earlier extents of 6144 bytes, `readable` becomes 10240.
            extent.length = uint64_t{p.length - block} * kSectorSize;
            *readable = offset + extent.length;
        }
        extent.sector = p.start + block;
    }
    node.extents.push_back(extent);
    return Error::kNone;
}

// Damage inside the folder's data is not an error: the entries read before it are kept and
// listing.damaged is set. An error is returned only when the data itself cannot be read.
Error UdfFileSystem::List(const Node& folder, Listing& listing) {
    listing = Listing();
    std::vector<uint8_t> data;
    Error error = ReadFolderData(source_, folder, data);
    if (error != Error::kNone) return error;
    size_t at = 0;
    while (at < data.size()) {
        const uint8_t* d = data.data() + at;
        size_t left = data.size() - at;
        // The fixed part of an identifier is 38 bytes, so the fields below may be read only after
        // this test.
        if (left < 38 || !HasTag(d, kFileIdentifier)) {
            // Zeros after the last identifier are padding, anything else damage.
            for (size_t i = at; i < data.size() && !listing.damaged; ++i)
                listing.damaged = data[i] != 0;
            break;
        }
        uint8_t characteristics = d[18];
        size_t nameLength = d[19];
        size_t useLength = Le16(d + 36);
        // The name comes after the implementation use bytes, and both lengths vary. The sum must
        // be checked against what is left before the name is touched.
        size_t total = 38 + useLength + nameLength;
        if (total > left) {
            listing.damaged = true;
            break;
        }
        // Identifiers are padded to a multiple of 4, so a total of 43 advances by 44. Advancing
        // before the filters lets `continue` skip an entry without stalling. Padding missing at
        // the very end takes `at` past the data, which just ends the loop.
        at += (total + 3) & ~size_t{3};
        if (characteristics & (kCharDeleted | kCharParent)) continue;
        DirEntry entry;
        entry.name = DecodeName(d + 38 + useLength, nameLength);
        // A name that is empty or in an unknown form is passed over without marking the folder
        // damaged.
        if (entry.name.empty()) continue;
        if (listing.entries.size() >= kMaxEntries) {
            listing.damaged = true;
            break;
        }
        entry.folder = (characteristics & kCharFolder) != 0;
        entry.hidden = (characteristics & kCharHidden) != 0;
        // Block and partition index of the file entry, which Open hands to ReadFileEntry; the
        // entry itself is not read while listing.
        entry.block = Le32(d + 24);
        entry.partition = Le16(d + 28);
        listing.entries.push_back(std::move(entry));
    }
    return Error::kNone;
}

}  // namespace sorvat
