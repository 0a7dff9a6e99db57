/*
 * Turns a list of files into an in-memory disc image with a UDF volume, an ISO 9660 volume or
 * both. The paths become a tree of items. A first pass over the tree gives each item its sectors,
 * and a second writes the descriptors, because folders and entries name the sectors of others and
 * need every place settled first. Both volumes point at the same file extents, so file data is
 * stored once. The helpers at the top encode numbers, names and descriptor tags, and the image
 * itself is a sparse map from sector number to bytes.
 */
#include "kit/image_builder.h"

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "kit/temp_dir.h"

namespace kit {

namespace {

// The UDF partition begins right after the anchor in sector 256. Block numbers inside the volume
// count from here, so everything allocated for UDF must lie at or above it.
constexpr uint64_t kPartitionStart = 257;
// An allocation descriptor has 30 bits for the length, as the top two hold the extent type. Both
// limits are whole sectors, so a following piece starts on a sector boundary of the file.
constexpr uint64_t kMaxUdfExtent = 0x3FFFF800;  // 1 GiB less a sector
constexpr uint64_t kMaxIsoExtent = 0xFFFFF800;  // 4 GiB less a sector

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
    Put32(p, static_cast<uint32_t>(v));
    Put32(p + 4, static_cast<uint32_t>(v >> 32));
}
// ISO 9660 stores many numbers twice, little-endian and then big-endian: 2048 becomes 00 08 08 00.
void PutBoth16(uint8_t* p, uint32_t v) {
    Put16(p, v);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
void PutBoth32(uint8_t* p, uint32_t v) {
    Put32(p, v);
    for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The CRC of UDF descriptor tags: polynomial 0x1021, start value 0, high bit first.
uint16_t Crc16(const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>(crc ^ (p[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// A descriptor tag over `length` bytes of descriptor, recorded at `location`.
void Tag(uint8_t* d, uint16_t id, uint32_t location, size_t length) {
    Put16(d, id);
    Put16(d + 2, 2);
    Put16(d + 10, static_cast<uint32_t>(length - 16));
    Put32(d + 12, location);
    // The CRC must be stored before the sum is taken, because the sum covers the CRC bytes as
    // well. Byte 4 is left out, as it holds the sum.
    Put16(d + 8, Crc16(d + 16, length - 16));
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4) sum = static_cast<uint8_t>(sum + d[i]);
    d[4] = sum;
}

// Byte 0, the flags, and the rest of the field are left as they are, so the target must already be
// zeroed. No terminator is copied.
void PutEntity(uint8_t* p, const char* id) { memcpy(p + 1, id, strlen(id)); }

std::vector<uint32_t> CodePoints(const std::string& utf8) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < utf8.size();) {
        auto c = static_cast<uint8_t>(utf8[i]);
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        // The mask keeps the payload bits of the lead byte. For C3 A9, `extra` is 1 and the mask
        // 0x1F, which gives 3, and the next byte makes it 3 << 6 | 0x29 = 0xE9. A sequence cut off
        // by the end of the string yields the bits read so far.
        uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            cp = cp << 6 | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        out.push_back(cp);
        i += 1 + extra;
    }
    return out;
}

// A UDF name in compressed Unicode: 8-bit units where every character fits.
std::string UdfName(const std::string& name, bool wide) {
    std::vector<uint32_t> cps = CodePoints(name);
    bool narrow = !wide;
    for (uint32_t c : cps) narrow = narrow && c < 0x100;
    // The first byte tells the reader the unit size, 8 or 16 bits. One character of 0x100 or more
    // switches the whole name to 16 bits.
    std::string out(1, static_cast<char>(narrow ? 8 : 16));
    for (uint32_t c : cps) {
        if (narrow) {
            out += static_cast<char>(c);
        } else {
            auto unit = [&](uint32_t u) {
                out += static_cast<char>(u >> 8);
                out += static_cast<char>(u & 0xFF);
            };
            // Characters beyond 16 bits become a surrogate pair: U+1F600 leaves 0xF600, which
            // splits into D83D and DE00. Units are stored high byte first.
            if (c >= 0x10000) {
                unit(0xD800 + ((c - 0x10000) >> 10));
                unit(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                unit(c);
            }
        }
    }
    return out;
}

// One contiguous extent of a file or of a folder's identifiers. It starts on a sector boundary,
// and its length is in bytes, so the last sector may be partly used.
struct Piece {
    uint64_t sector = 0;  // absolute; none for a hole
    uint64_t length = 0;
    bool hole = false;
};

// A file or folder of the tree, with its place in both volumes. The pointers do not own: items
// belong to the builder, and `file` points into the caller's list, which must outlive the build.
struct Item {
    std::string name;
    std::string path;  // from the root, '/'-separated
    bool folder = false;
    bool hidden = false;
    const ImageFile* file = nullptr;
    std::vector<Item*> children;  // sorted by name
    Item* parent = nullptr;
    // For a file its length in bytes, for a folder the length of its UDF identifiers. The latter
    // is set during allocation and stays 0 without UDF.
    uint64_t size = 0;
    // UDF
    uint64_t entry = 0;  // absolute sector of the file entry
    // Stays 0 unless continuation is asked for. A file with a single piece gets the sector too but
    // does not use it.
    uint64_t aed = 0;    // continuation of the allocation descriptors
    bool embedded = false;
    std::vector<Piece> pieces;  // data (UDF and ISO share them)
    std::string folderData;     // UDF identifiers of a folder
    // ISO 9660
    uint64_t isoSector = 0;
    uint64_t isoSize = 0;
};

// Good for one build: Build moves the image out, and allocation appends to state that is not
// reset.
class Builder {
  public:
    Builder(const std::vector<ImageFile>& files, const ImageOptions& options) : o_(options) {
        root_ = NewItem(nullptr, "", true);
        for (const ImageFile& f : files) Add(f);
        Sort(root_);
    }

    SectorImage Build() {
        // An image with ISO alone needs only sectors 16 and 17 for its descriptors, so allocation
        // starts at 18. With UDF, the files and ISO folders go inside the partition too, and the
        // sectors below it hold the fixed structures.
        next_ = o_.udf ? kPartitionStart : 18;
        if (o_.udf) next_ += 2;  // file set descriptor and its terminator
        Allocate(root_);
        const uint64_t partitionEnd = next_;
        // The total must be set before the writers run: the ISO descriptor records it, and the
        // closing anchor goes in the last sector. That anchor lies just past the end of the
        // partition.
        image_.sectors = next_ + (o_.udf ? 1 : 0);  // the closing anchor
        if (o_.iso) WriteIso();
        if (o_.udf) WriteUdf(partitionEnd);
        for (Item* item : order_)
            if (!item->folder) WriteData(*item);
        return std::move(image_);
    }

  private:
    Item* NewItem(Item* parent, const std::string& name, bool folder) {
        items_.push_back(std::make_unique<Item>());
        Item* item = items_.back().get();
        item->name = name;
        item->folder = folder;
        item->parent = parent;
        // The root has an empty path, so its children get paths without a leading slash, as in
        // "VIDEO_TS" and then "VIDEO_TS/VTS_01_1.VOB".
        item->path = parent == nullptr || parent->path.empty() ? name : parent->path + "/" + name;
        if (parent != nullptr) parent->children.push_back(item);
        return item;
    }

    void Add(const ImageFile& f) {
        Item* at = root_;
        size_t start = 0;
        // Walks the path one part at a time and reuses folders that exist. For "VIDEO_TS/A.IFO"
        // the slash is at 8, so the first part names the folder, and the search resumes at 9,
        // finds no slash and creates the file. A file listed twice gives two items.
        for (;;) {
            size_t slash = f.path.find('/', start);
            std::string part = f.path.substr(start, slash - start);
            if (slash == std::string::npos) {
                Item* file = NewItem(at, part, false);
                file->file = &f;
                file->hidden = f.hidden;
                file->size = f.sparseSize != 0 ? f.sparseSize : f.data.size();
                return;
            }
            Item* next = nullptr;
            for (Item* c : at->children)
                if (c->folder && c->name == part) next = c;
            at = next != nullptr ? next : NewItem(at, part, true);
            start = slash + 1;
        }
    }

    // Order is by the bytes of the name. It fixes the order of allocation as well as of the folder
    // records, so the layout does not depend on the order of the input, as long as names are
    // distinct.
    void Sort(Item* folder) {
        std::sort(folder->children.begin(), folder->children.end(),
                  [](const Item* a, const Item* b) { return a->name < b->name; });
        for (Item* c : folder->children)
            if (c->folder) Sort(c);
    }

    // Length of the entry's fixed part, which is where the allocation descriptors or the embedded
    // data begin.
    uint32_t EntryBase() const { return o_.extendedEntries ? 216 : 176; }

    size_t AdSize() const { return o_.allocation == ImageOptions::Allocation::kLong ? 16 : 8; }

    // 38 fixed bytes plus the name, rounded up to a multiple of 4: a 7-byte name gives 45, so 48.
    // The parent identifier has no name and takes 40.
    static size_t FidLength(size_t nameBytes) { return (38 + nameBytes + 3) & ~size_t{3}; }

    // The total must match what FolderIdentifierBytes produces later, because the folder's size
    // and sectors are fixed from this one. Both go through FidLength and UdfName with the same
    // options.
    std::string FolderIdentifiers(const Item& folder) const {
        // Lengths only: the identifiers are written once every entry has its place.
        std::string sizes(FidLength(0), '\0');
        for (const Item* c : folder.children)
            sizes.append(FidLength(UdfName(c->name, o_.wideNames).size()), '\0');
        return sizes;
    }

    static size_t IsoRecordLength(const std::string& isoName) {
        // 33 fixed bytes plus the name, rounded up to an even length: "VTS_01_1.VOB;1" has 14
        // characters and takes 48. The one-byte names of a folder itself and its parent take 34.
        return (33 + isoName.size() + 1) & ~size_t{1};
    }

    static std::string IsoName(const Item& item) {
        return item.folder ? item.name : item.name + ";1";
    }

    // Rehearses the placement done by WriteIsoFolder, and the two must keep the same rules. A
    // record may not cross a sector boundary, so the tail of a sector can stay empty. After the
    // first two records (68 bytes), 41 records of 48 bytes reach 2036, and the next one opens a
    // second sector. The children must have their pieces already, as a file takes one record per
    // piece.
    uint64_t IsoFolderBytes(const Item& folder) const {
        uint64_t sectors = 1, used = 2 * 34;
        for (const Item* c : folder.children) {
            size_t one = IsoRecordLength(IsoName(*c));
            size_t records = c->folder ? 1 : std::max<size_t>(1, c->pieces.size());
            for (size_t r = 0; r < records; ++r) {
                if (used + one > kImageSector) {
                    ++sectors;
                    used = 0;
                }
                used += one;
            }
        }
        return sectors * kImageSector;
    }

    // Reserves whole sectors: 2049 bytes take two. Zero bytes take none, and the number returned
    // then belongs to whatever is allocated next.
    uint64_t Take(uint64_t bytes) {
        uint64_t first = next_;
        next_ += (bytes + kImageSector - 1) / kImageSector;
        return first;
    }

    void AllocateData(Item& item) {
        // With both volumes the smaller UDF limit applies, since they share the extents. A file of
        // 5 GiB then makes six pieces: five of 1 GiB less a sector, and 10240 bytes left over.
        uint64_t limit = o_.udf ? kMaxUdfExtent : kMaxIsoExtent;
        uint64_t pieceBytes = o_.pieceBytes != 0 ? o_.pieceBytes : limit;
        // An empty file gets no piece at all, and the later steps handle that case.
        for (uint64_t at = 0; at < item.size; at += pieceBytes) {
            Piece piece;
            piece.length = std::min(pieceBytes, item.size - at);
            // The count before the push is the index of this piece, so pieces 1, 3, 5 and so on
            // become holes and the first is always recorded.
            piece.hole = o_.holes && item.pieces.size() % 2 == 1;
            item.pieces.push_back(piece);
        }
        // Explicit pieces go last one first, so that the extents are out of order.
        for (size_t i = item.pieces.size(); i-- > 0;) {
            // With pieces of 2048 bytes, a file of 5000 bytes has pieces of 2048, 2048 and 904.
            // The third takes the first free sector, the second the next and the first the last.
            // Without explicit pieces the index runs upwards and the file lies in order.
            size_t index = o_.pieceBytes != 0 ? i : item.pieces.size() - 1 - i;
            Piece& piece = item.pieces[index];
            if (!piece.hole) piece.sector = Take(piece.length);
        }
    }

    // Places an item and, for a folder, all below it. The order of steps decides the sector
    // numbers: the entry, then a folder's identifiers, then its children, then its ISO records.
    void Allocate(Item* item) {
        order_.push_back(item);
        const bool embed = o_.allocation == ImageOptions::Allocation::kEmbedded;
        if (o_.udf) {
            item->entry = Take(kImageSector);
            if (item->folder) {
                item->folderData = FolderIdentifiers(*item);
                item->size = item->folderData.size();
            }
            // Contents must fit in the rest of the entry's sector: 1872 bytes, or 1832 with
            // extended entries. Larger items get extents with short descriptors.
            item->embedded = embed && item->size <= kImageSector - EntryBase();
        }
        if (item->folder) {
            if (o_.udf && !item->embedded) {
                Piece piece;
                piece.length = item->size;
                piece.sector = Take(item->size);
                item->pieces.push_back(piece);
            }
            for (Item* c : item->children) Allocate(c);
            // This comes after the children because the number of records depends on how many
            // pieces each file was split into.
            if (o_.iso) {
                item->isoSize = IsoFolderBytes(*item);
                item->isoSector = Take(item->isoSize);
            }
            return;
        }
        if (o_.udf && !item->embedded && o_.continuation) item->aed = Take(kImageSector);
        // A file embedded in its UDF entry still needs extents when there is an ISO volume,
        // because ISO records can only point at sectors.
        if (!item->embedded || o_.iso) AllocateData(*item);
    }

    // ---- UDF ------------------------------------------------------------------

    void WriteUdf(uint64_t partitionEnd) {
        uint8_t* d;
        // Volume recognition: after the ISO descriptors, or in their place.
        uint64_t vrs = o_.iso ? 18 : 16;
        for (const char* id : {"BEA01", "NSR02", "TEA01"}) {
            d = image_.Sector(vrs++);
            memcpy(d + 1, id, 5);
            d[6] = 1;
        }
        const uint32_t partitionLength = static_cast<uint32_t>(partitionEnd - kPartitionStart);
        // The volume descriptors are written twice, at 32 and at 48. The copies differ only in
        // their recorded locations, which each tag must state for its own sector.
        for (uint64_t base : {uint64_t{32}, uint64_t{48}}) {
            const char* which = base == 32 ? "main." : "reserve.";
            d = image_.Sector(base);  // primary volume descriptor
            Put32(d + 16, 1);
            memcpy(d + 24, "\x08TOLVANE_TEST", 13);
            // The last byte of the 32-byte field holds the used length, including the leading
            // compression byte.
            d[24 + 31] = 13;
            Tag(d, 1, static_cast<uint32_t>(base), 512);
            d = image_.Sector(base + 1);  // partition
            image_.where[std::string(which) + "pd"] = base + 1;
            Put32(d + 16, 2);
            Put16(d + 20, 1);
            Put16(d + 22, 0);
            PutEntity(d + 24, "+NSR02");
            Put32(d + 184, 1);
            Put32(d + 188, static_cast<uint32_t>(kPartitionStart));
            Put32(d + 192, partitionLength);
            Tag(d, 5, static_cast<uint32_t>(base + 1), 512);
            d = image_.Sector(base + 2);  // logical volume
            image_.where[std::string(which) + "lvd"] = base + 2;
            Put32(d + 16, 3);
            d[20] = 0;
            memcpy(d + 21, "OSTA Compressed Unicode", 23);
            // A longer label is cut at 127 bytes so that it cannot run into the length byte that
            // ends the field.
            memcpy(d + 84, o_.udfLabel.data(), std::min<size_t>(o_.udfLabel.size(), 127));
            d[84 + 127] = static_cast<uint8_t>(std::min<size_t>(o_.udfLabel.size(), 127));
            Put32(d + 212, kImageSector);
            PutEntity(d + 216, "*OSTA UDF Compliant");
            Put16(d + 216 + 24, 0x0102);
            // Two sectors at block 0 of the partition: the file set descriptor and its terminator,
            // the pair that Build reserves before anything else.
            Put32(d + 248, 2 * kImageSector);  // the file set descriptor
            Put32(d + 252, 0);
            // A table of one partition map, 6 bytes long, naming partition 0 as recorded in the
            // partition descriptor. The tag therefore covers 440 + 6 bytes.
            Put32(d + 264, 6);
            Put32(d + 268, 1);
            d[440] = 1;
            d[441] = 6;
            Put16(d + 442, 1);
            Put16(d + 444, 0);
            Tag(d, 6, static_cast<uint32_t>(base + 2), 446);
            d = image_.Sector(base + 3);
            Tag(d, 8, static_cast<uint32_t>(base + 3), 512);
        }
        // Zero stands for an anchor to leave out. Each anchor points to both descriptor sequences,
        // four sectors each.
        for (uint64_t at : {o_.endAnchorOnly ? uint64_t{0} : uint64_t{256}, image_.sectors - 1}) {
            if (at == 0) continue;
            d = image_.Sector(at);
            Put32(d + 16, 4 * kImageSector);
            Put32(d + 20, 32);
            Put32(d + 24, 4 * kImageSector);
            Put32(d + 28, 48);
            Tag(d, 2, static_cast<uint32_t>(at), 512);
            // The first anchor written takes the name "anchor", so with endAnchorOnly that name
            // refers to the last sector and there is no "anchor.end".
            image_.where[image_.where.count("anchor") ? "anchor.end" : "anchor"] = at;
        }
        d = image_.Sector(kPartitionStart);  // file set
        image_.where["fsd"] = kPartitionStart;
        Put16(d + 28, 3);
        Put16(d + 30, 3);
        Put32(d + 32, 1);
        Put32(d + 36, 1);
        d[48] = 0;
        memcpy(d + 49, "OSTA Compressed Unicode", 23);
        memcpy(d + 112, "\x08TOLVANE_TEST", 13);
        d[112 + 127] = 13;
        Put32(d + 400, kImageSector);
        // The root's entry is the first thing allocated after the two reserved sectors, so this is
        // block 2.
        Put32(d + 404, Lbn(root_->entry));
        PutEntity(d + 416, "*OSTA UDF Compliant");
        Put16(d + 416 + 24, 0x0102);
        Tag(d, 256, 0, 512);
        Tag(image_.Sector(kPartitionStart + 1), 8, 1, 512);
        for (Item* item : order_) WriteEntry(*item);
    }

    static uint32_t Lbn(uint64_t sector) { return static_cast<uint32_t>(sector - kPartitionStart); }

    void PutAd(uint8_t* p, const Piece& piece) const {
        // The top two bits give the extent type: 0 is recorded, 2 is neither recorded nor
        // allocated. A hole of 2048 bytes is stored as 0x80000800 with block 0.
        uint32_t length = static_cast<uint32_t>(piece.length) | (piece.hole ? 2u << 30 : 0);
        Put32(p, length);
        Put32(p + 4, piece.hole ? 0 : Lbn(piece.sector));
        // Long form: partition reference 0 and no implementation use.
    }

    void WriteEntry(Item& item) {
        const std::string key = item.path;
        image_.where["entry:" + key] = item.entry;
        uint8_t* d = image_.Sector(item.entry);
        const bool ext = o_.extendedEntries;
        Put16(d + 16 + 4, 4);  // strategy
        Put16(d + 16 + 8, 1);
        d[16 + 11] = item.folder ? 4 : 5;
        // Says how the area after the fixed part is to be read: 3 for the contents themselves, 1
        // for long descriptors, 0 for short. An item too large to embed falls back to short, in
        // step with AdSize.
        const int adType = item.embedded                                      ? 3
                           : o_.allocation == ImageOptions::Allocation::kLong ? 1
                                                                              : 0;
        Put16(d + 16 + 18, adType);
        Put32(d + 36, 0xFFFFFFFF);
        Put32(d + 40, 0xFFFFFFFF);
        Put32(d + 44, 0x14A5);
        Put16(d + 48, 1);
        Put64(d + 56, item.size);
        uint64_t recorded = 0;
        // Counts only sectors that exist, so holes are left out. An embedded item reports 0 below
        // even if it has pieces, as those serve the ISO volume alone.
        for (const Piece& p : item.pieces)
            if (!p.hole) recorded += (p.length + kImageSector - 1) / kImageSector;
        // The extended entry has a second size field at byte 64, which moves the block count and
        // the fields after it further back.
        if (ext) {
            Put64(d + 64, item.size);
            Put64(d + 72, item.embedded ? 0 : recorded);
            Put32(d + 128, 1);
        } else {
            Put64(d + 64, item.embedded ? 0 : recorded);
            Put32(d + 108, 1);
        }
        const uint32_t base = EntryBase();
        uint8_t* ads = d + base;
        uint32_t adLength = 0;

        std::string bytes;
        if (item.folder) bytes = FolderIdentifierBytes(item);
        if (item.embedded) {
            if (!item.folder && item.file != nullptr) bytes = item.file->data;
            memcpy(ads, bytes.data(), bytes.size());
            adLength = static_cast<uint32_t>(bytes.size());
        } else {
            if (item.folder) {
                // A folder that is not embedded has exactly one piece, given to it by Allocate.
                image_.where["folder:" + key] = item.pieces[0].sector;
                WriteBytes(item.pieces[0].sector, bytes);
            }
            const size_t adSize = AdSize();
            size_t inEntry = item.pieces.size();
            // One descriptor stays in the entry and the rest move out. With three short ones, the
            // entry holds the first and the link, 16 bytes in all, and the other two go to bytes
            // 24 to 39 of the continuation sector.
            if (item.aed != 0 && item.pieces.size() > 1) inEntry = 1;
            for (size_t i = 0; i < inEntry; ++i) PutAd(ads + i * adSize, item.pieces[i]);
            adLength = static_cast<uint32_t>(inEntry * adSize);
            if (inEntry < item.pieces.size()) {
                // The rest in an allocation extent descriptor.
                image_.where["aed:" + key] = item.aed;
                // Extent type 3 marks a link to more descriptors instead of file data.
                Put32(ads + adLength, kImageSector | 3u << 30);
                Put32(ads + adLength + 4, Lbn(item.aed));
                adLength += static_cast<uint32_t>(adSize);
                uint8_t* a = image_.Sector(item.aed);
                size_t rest = item.pieces.size() - inEntry;
                for (size_t i = 0; i < rest; ++i)
                    PutAd(a + 24 + i * adSize, item.pieces[inEntry + i]);
                Put32(a + 20, static_cast<uint32_t>(rest * adSize));
                Tag(a, 258, Lbn(item.aed), 24 + rest * adSize);
            }
        }
        Put32(d + (ext ? 212 : 172), adLength);
        // The tag comes last because its CRC covers the descriptors or embedded bytes just
        // written, and its length depends on them.
        Tag(d, ext ? 266 : 261, Lbn(item.entry), base + adLength);
    }

    // Needs the entries of all children and of the parent to be allocated, since each identifier
    // holds the block of its target's entry.
    std::string FolderIdentifierBytes(const Item& folder) const {
        std::string out;
        auto add = [&](const Item* target, const std::string& name, uint8_t characteristics) {
            size_t length = FidLength(name.size());
            std::string fid(length, '\0');
            auto* f = reinterpret_cast<uint8_t*>(fid.data());
            Put16(f + 16, 1);
            f[18] = characteristics;
            f[19] = static_cast<uint8_t>(name.size());
            Put32(f + 20, kImageSector);
            Put32(f + 24, Lbn(target->entry));
            memcpy(f + 38, name.data(), name.size());
            // The location of an identifier is the block it starts in.
            uint64_t first = folder.embedded ? folder.entry
                                             : folder.pieces[0].sector + out.size() / kImageSector;
            Tag(f, 257, Lbn(first), 38 + name.size());
            out += fid;
        };
        // The parent identifier comes first and has no name. 0x0A combines the folder bit (2) with
        // the parent bit (8), and the root names itself as its parent.
        add(folder.parent != nullptr ? folder.parent : &folder, "", 0x0A);
        for (const Item* c : folder.children)
            add(c, UdfName(c->name, o_.wideNames),
                static_cast<uint8_t>((c->folder ? 2 : 0) | (c->hidden ? 1 : 0)));
        return out;
    }

    // ---- ISO 9660 -------------------------------------------------------------

    static void IsoRecord(uint8_t* r, const std::string& name, uint64_t sector, uint64_t size,
                          uint8_t flags) {
        // The length includes the padding byte, so a reader can step from one record to the next.
        r[0] = static_cast<uint8_t>(IsoRecordLength(name));
        PutBoth32(r + 2, static_cast<uint32_t>(sector));
        PutBoth32(r + 10, static_cast<uint32_t>(size));
        r[18] = 120;  // 2020
        r[19] = 1;
        r[20] = 1;
        r[25] = flags;
        PutBoth16(r + 28, 1);
        r[32] = static_cast<uint8_t>(name.size());
        memcpy(r + 33, name.data(), name.size());
    }

    void WriteIso() {
        uint8_t* d = image_.Sector(16);
        image_.where["iso.pvd"] = 16;
        d[0] = 1;
        memcpy(d + 1, "CD001", 5);
        d[6] = 1;
        // Blanks fill both 32-byte identifiers, bytes 8 to 71. The label then overwrites the start
        // of the second, so a short one stays padded with spaces.
        memset(d + 8, ' ', 64);
        memcpy(d + 40, o_.isoLabel.data(), std::min<size_t>(o_.isoLabel.size(), 32));
        PutBoth32(d + 80, static_cast<uint32_t>(image_.sectors));
        PutBoth16(d + 120, 1);
        PutBoth16(d + 124, 1);
        PutBoth16(d + 128, kImageSector);
        // The root's record sits inside the descriptor. Its name is the single zero byte with
        // which a folder refers to itself, so it fills 34 bytes.
        IsoRecord(d + 156, std::string(1, '\0'), root_->isoSector, root_->isoSize, 2);
        d[881] = 1;
        d = image_.Sector(17);
        d[0] = 255;
        memcpy(d + 1, "CD001", 5);
        d[6] = 1;
        for (Item* item : order_)
            if (item->folder) WriteIsoFolder(*item);
    }

    void WriteIsoFolder(const Item& folder) {
        image_.where["iso.folder:" + folder.path] = folder.isoSector;
        uint64_t sector = folder.isoSector;
        size_t used = 0;
        auto place = [&](const std::string& name, uint64_t at, uint64_t size, uint8_t flags) {
            size_t length = IsoRecordLength(name);
            // The same test as in IsoFolderBytes. If they differed, records could run into sectors
            // that belong to something else.
            if (used + length > kImageSector) {
                ++sector;
                used = 0;
            }
            IsoRecord(image_.Sector(sector) + used, name, at, size, flags);
            used += length;
        };
        const Item* parent = folder.parent != nullptr ? folder.parent : &folder;
        place(std::string(1, '\0'), folder.isoSector, folder.isoSize, 2);
        place(std::string(1, '\1'), parent->isoSector, parent->isoSize, 2);
        for (const Item* c : folder.children) {
            uint8_t hidden = c->hidden ? 1 : 0;
            if (c->folder) {
                place(c->name, c->isoSector, c->isoSize, static_cast<uint8_t>(2 | hidden));
            } else if (c->pieces.empty()) {
                // An empty file has no extent, so its record carries sector 0 and length 0.
                place(IsoName(*c), 0, 0, hidden);
            } else {
                for (size_t i = 0; i < c->pieces.size(); ++i) {
                    // A file in several pieces gets one record per piece under the same name. 0x80
                    // on all but the last tells the reader that more follow.
                    bool more = i + 1 < c->pieces.size();
                    place(IsoName(*c), c->pieces[i].sector, c->pieces[i].length,
                          static_cast<uint8_t>(hidden | (more ? 0x80 : 0)));
                }
            }
        }
    }

    // ---- File data ------------------------------------------------------------

    void WriteBytes(uint64_t sector, const std::string& bytes) {
        // The sectors must be consecutive. A short last sector keeps its zeros after the copied
        // bytes.
        for (size_t at = 0; at < bytes.size(); at += kImageSector)
            memcpy(image_.Sector(sector + at / kImageSector), bytes.data() + at,
                   std::min<size_t>(kImageSector, bytes.size() - at));
    }

    // The sector holding byte `offset` of the file; 0 in a hole.
    static uint64_t SectorAt(const Item& item, uint64_t offset) {
        for (const Piece& p : item.pieces) {
            if (offset < p.length) return p.hole ? 0 : p.sector + offset / kImageSector;
            offset -= p.length;
        }
        return 0;
    }

    void WriteData(const Item& item) {
        // Covers empty files and those that live only in their UDF entry.
        if (item.pieces.empty()) return;
        for (const Piece& p : item.pieces)
            if (!p.hole) {
                image_.where["data:" + item.path] = p.sector;
                break;
            }
        if (item.file->sparseSize == 0) {
            uint64_t offset = 0;
            for (const Piece& p : item.pieces) {
                if (!p.hole) WriteBytes(p.sector, item.file->data.substr(offset, p.length));
                offset += p.length;
            }
            return;
        }
        std::vector<uint64_t> marks;
        // The condition admits only marks whose whole sector lies in the file. A file of 5 GiB has
        // 20 of them, and the last sector makes 21. Where the last whole sector is already on the
        // list, the same bytes are simply written twice.
        for (uint64_t at = 0; at + kImageSector <= item.size; at += kSparseMarkEvery)
            marks.push_back(at);
        if (item.size >= kImageSector)
            marks.push_back((item.size / kImageSector - 1) * kImageSector);
        for (uint64_t at : marks)
            if (uint64_t sector = SectorAt(item, at)) WriteBytes(sector, SparseMark(at));
    }

    ImageOptions o_;
    // Held by pointer so that an item's address stays valid while the vector grows, as the tree
    // links items by address.
    std::vector<std::unique_ptr<Item>> items_;
    Item* root_ = nullptr;
    std::vector<Item*> order_;  // folders before what they hold
    // The next free sector. It only moves forward, so no two calls of Take hand out the same
    // sector.
    uint64_t next_ = 0;
    SectorImage image_;
};

}  // namespace

std::string SparseMark(uint64_t offset) {
    std::string mark(kImageSector, '\0');
    for (size_t i = 0; i < kImageSector; i += 8)
        Put64(reinterpret_cast<uint8_t*>(mark.data() + i), offset);
    return mark;
}

// Creates the sector on first use, so even a look through this method makes it stored. The pointer
// stays valid while others are added, which lets WriteEntry fill an entry and its continuation
// side by side.
uint8_t* SectorImage::Sector(uint64_t sector) {
    std::vector<uint8_t>& bytes = data_[sector];
    if (bytes.empty()) bytes.assign(kImageSector, 0);
    return bytes.data();
}

// Returns null for a sector that was not stored, which stands for zeros, and adds nothing to the
// image.
const uint8_t* SectorImage::Find(uint64_t sector) const {
    auto found = data_.find(sector);
    return found == data_.end() ? nullptr : found->second.data();
}

void SectorImage::Retag(uint64_t sector, uint32_t offset) {
    uint8_t* d = Sector(sector) + offset;
    // The covered length is read from the tag itself and capped at the end of the sector. The
    // 16-byte tag must lie wholly within the sector.
    size_t length = 16 + (d[10] | d[11] << 8);
    if (offset + length > kImageSector) length = kImageSector - offset;
    Put16(d + 8, Crc16(d + 16, length - 16));
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4) sum = static_cast<uint8_t>(sum + d[i]);
    d[4] = sum;
}

bool SectorImage::WriteTo(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::vector<uint8_t> zeros(kImageSector, 0);
    for (const auto& [sector, bytes] : data_) {
        // The map runs in ascending order, so the first sector past the end finishes the loop.
        // Lowering `sectors` thus cuts the file short.
        if (sector >= sectors) break;
        out.seekp(static_cast<std::streamoff>(sector * kImageSector));
        out.write(reinterpret_cast<const char*>(bytes.data()), kImageSector);
    }
    // The last sector sets the size, holes and all.
    if (sectors != 0 && !data_.count(sectors - 1)) {
        out.seekp(static_cast<std::streamoff>((sectors - 1) * kImageSector));
        out.write(reinterpret_cast<const char*>(zeros.data()), kImageSector);
    }
    // Closing flushes what is still buffered, so a late write error shows in the state tested
    // next. A file that could not be opened also ends in false.
    out.close();
    return static_cast<bool>(out);
}

SectorImage BuildImage(const std::vector<ImageFile>& files, const ImageOptions& options) {
    return Builder(files, options).Build();
}

std::vector<ImageFile> SampleDiscFiles(const std::string& name) {
    return FolderImageFiles(
        (std::filesystem::path(SourcePath("tests/data/" + name)) / "VIDEO_TS").string());
}

std::vector<ImageFile> FolderImageFiles(const std::string& videoFolder) {
    namespace fs = std::filesystem;
    std::vector<ImageFile> files;
    fs::path folder = videoFolder;
    std::vector<fs::path> paths;
    // A directory is listed in no particular order, hence the sort. Only this one level is read,
    // and a missing folder makes the iterator throw.
    for (const auto& entry : fs::directory_iterator(folder)) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const fs::path& p : paths) {
        std::ifstream in(p, std::ios::binary);
        ImageFile file;
        file.path = "VIDEO_TS/" + p.filename().string();
        file.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        files.push_back(std::move(file));
    }
    return files;
}

}  // namespace kit
