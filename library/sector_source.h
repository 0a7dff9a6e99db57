// Where a volume's sectors come from: an image file, a raw device, or memory.
// Every read is of whole 2048-byte sectors at a sector boundary, so the same
// code serves regular files, block devices and handles that demand alignment.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

namespace sorvat {

constexpr uint32_t kSectorSize = 2048;

class SectorSource {
  public:
    virtual ~SectorSource() = default;

    // Sectors in the source. Nothing at or past this number is ever read.
    virtual uint64_t SectorCount() const = 0;

    // Reads `count` sectors from `first` into `buffer` and returns how many
    // arrived whole, in order: fewer than `count` when the sector after the
    // last one returned cannot be read or lies past the end.
    virtual uint32_t Read(uint64_t first, uint32_t count, void* buffer) = 0;
};

// A source held in memory: the given sectors, zeros for the rest up to
// `sectorCount`, and any sector listed in `unreadable` failing as a damaged
// one does. For tests and fuzzing.
class MemorySource final : public SectorSource {
  public:
    explicit MemorySource(uint64_t sectorCount) : sectorCount_(sectorCount) {}

    // The data of `sector` (zeros until written); null past the end.
    uint8_t* Sector(uint64_t sector);
    void MarkUnreadable(uint64_t sector) { unreadable_.push_back(sector); }
    void MarkAllReadable() { unreadable_.clear(); }

    uint64_t SectorCount() const override { return sectorCount_; }
    uint32_t Read(uint64_t first, uint32_t count, void* buffer) override;

  private:
    struct Stored {
        uint64_t sector;
        std::unique_ptr<uint8_t[]> data;
    };
    const Stored* Find(uint64_t sector) const;

    uint64_t sectorCount_;
    std::vector<Stored> stored_;  // sorted by sector
    std::vector<uint64_t> unreadable_;
};

}  // namespace sorvat
