// Builds disc images for the disc-access library's tests: a UDF volume and an
// ISO 9660 volume over the same file data (the bridge form DVD-Video discs
// use), either one alone, with the allocation forms the readers must know
// (short, long and embedded allocation, extended file entries, files in
// several extents out of order, unrecorded extents, continued allocation
// lists, 16-bit names, files over 4 GiB). Images are sparse: only sectors
// that hold something are stored, so a file of 5 GiB costs a few sectors.
// `where` names the sectors of every structure, so that tests can corrupt
// them in named ways.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace kit {

constexpr uint32_t kImageSector = 2048;

// A file of the image.
struct ImageFile {
    std::string path;         // below the root, '/'-separated: "VIDEO_TS/VTS_01_1.VOB"
    std::string data;         // its bytes, or:
    uint64_t sparseSize = 0;  // this many bytes, zero except for the marks of SparseMark
    bool hidden = false;
};

// A sparse file's bytes are zero except for one marked sector at every
// multiple of kSparseMarkEvery and at its last whole sector: each holds the
// sector's file offset as 8 little-endian bytes, repeated.
constexpr uint64_t kSparseMarkEvery = uint64_t{256} << 20;
std::string SparseMark(uint64_t offset);

struct ImageOptions {
    bool udf = true;
    bool iso = true;
    enum class Allocation { kShort, kLong, kEmbedded };
    Allocation allocation = Allocation::kShort;  // kEmbedded: data in the entry where it fits
    bool extendedEntries = false;                // extended file entries in place of file entries
    // Splits each file's data into pieces of this many bytes (a multiple of
    // 2048), laid out last piece first; 0: as few pieces as the formats allow.
    uint64_t pieceBytes = 0;
    bool holes = false;          // every second piece unrecorded (UDF only: reads as zeros)
    bool continuation = false;   // allocation descriptors after the first in a continuation
    bool wideNames = false;      // UDF names in the 16-bit form
    bool endAnchorOnly = false;  // the UDF anchor in the last sector, not in sector 256
    // The labels: the UDF logical volume identifier (a d-string of 128 bytes:
    // its compression byte, 8 or 16, then the units as given, at most 126
    // bytes) and the ISO 9660 volume identifier (at most 32 bytes).
    std::string udfLabel = std::string("\x08TOLVANE_TEST", 13);
    std::string isoLabel = "TOLVANE_TEST";
};

class SectorImage {
  public:
    uint64_t sectors = 0;
    // Sectors of the structures: "anchor" (the first), "anchor.end" (when
    // there are two), "main.pd", "main.lvd", "reserve.lvd",
    // "fsd", "iso.pvd", "entry:PATH" (a UDF file entry, "entry:" for the
    // root), "folder:PATH" (a UDF folder's first sector of identifiers),
    // "aed:PATH", "iso.folder:PATH", "data:PATH" (first sector of the data).
    std::map<std::string, uint64_t> where;

    // The bytes of `sector` (zeros until written).
    uint8_t* Sector(uint64_t sector);
    const uint8_t* Find(uint64_t sector) const;
    // Recomputes the checksum and CRC of the descriptor tag at `offset` in
    // `sector`, so that a corruption of its contents is not also one of its tag.
    void Retag(uint64_t sector, uint32_t offset = 0);
    // Writes the image as a (sparse) file; false on failure.
    bool WriteTo(const std::string& path) const;
    const std::map<uint64_t, std::vector<uint8_t>>& stored() const { return data_; }

  private:
    std::map<uint64_t, std::vector<uint8_t>> data_;
};

SectorImage BuildImage(const std::vector<ImageFile>& files, const ImageOptions& options = {});

// The files of a sample disc's VIDEO_TS folder (tests/data/NAME), as an image builds them.
std::vector<ImageFile> SampleDiscFiles(const std::string& name);
// The files of a VIDEO_TS folder anywhere (a damaged copy of a sample disc), in name order.
std::vector<ImageFile> FolderImageFiles(const std::string& videoFolder);

}  // namespace kit
