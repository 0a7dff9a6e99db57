// The sectors of a mounted image or device as a drive likes to be asked for
// them: every read of the device is of whole 64 KiB blocks at a block
// boundary (only the end of the volume, the sector after a damaged one, or a
// large read that goes on from where the last one ended, which goes straight
// to the caller's buffer, starts or ends elsewhere); blocks already read are served from a
// bounded cache shared by every file of the mount, and a sector read alone
// also apart from its block, for a reader that comes back to it; a reader going forward
// through the disc gets reads that grow to kMaxAheadBlocks; a short forward
// gap from where the last read ended is read through rather than sought
// over, and what it held is kept like any block read. A sector that cannot be read is remembered, so that the device is
// asked for it once (its own reader tries it a few times) until
// ForgetDamage, which the host asks for (through the mount) when it means to
// read the disc afresh.
#pragma once

#include <stdint.h>

#include <memory>
#include <mutex>
#include <vector>

#include "library/sector_source.h"

namespace sorvat {

class BlockCache final : public SectorSource {
  public:
    static constexpr uint32_t kBlockSectors = 32;       // 64 KiB
    static constexpr uint32_t kMaxAheadBlocks = 8;      // 512 KiB a read at most
    static constexpr uint32_t kCapacityBlocks = 32;     // 2 MiB held at most
    // A gap a drive reads in less than its shortest seek (80 ms) even at the
    // slow inner edge of a disc (9.2 MB/s), 704 KiB: read through, not sought over.
    static constexpr uint32_t kGapSectors = 352;
    static constexpr size_t kMaxRememberedDamage = 65536;
    // Sectors read alone kept apart from the blocks, 128 KiB at most.
    static constexpr uint32_t kSingleSectors = 64;

    explicit BlockCache(std::shared_ptr<SectorSource> device);
    ~BlockCache() override;

    uint64_t SectorCount() const override { return sectors_; }
    uint32_t Read(uint64_t first, uint32_t count, void* buffer) override;
    void ForgetDamage();

  private:
    // The memory of the held blocks: one region of kCapacityBlocks slots,
    // taken once for the mount, so that filling the cache costs the system
    // one mapping (on Linux one huge page where it gives them) rather than
    // a mapping and the pages of every buffer. A run takes slots that lie
    // together; when none do, its buffer comes from the heap.
    class Region;
    // Buffers on memory-page boundaries: a device or file system read past
    // the page cache splits a read at the pages of the buffer.
    struct PageFree {
        PageFree() noexcept : region(nullptr), blocks(0) {}
        PageFree(Region* from, uint32_t count) noexcept : region(from), blocks(count) {}
        void operator()(uint8_t* p) const;
        Region* region;  // null: from the heap
        uint32_t blocks;
    };
    using Buffer = std::unique_ptr<uint8_t[], PageFree>;
    static Buffer PageBuffer(size_t bytes);
    // A buffer of `blocks` blocks, from the region where it has room.
    Buffer BlockBuffer(uint32_t blocks);

    // Sectors [first, first + count) as the device gave them.
    struct Run {
        uint64_t first = 0;
        uint32_t count = 0;
        uint32_t blocks = 0;  // the blocks its buffer holds
        uint64_t used = 0;
        Buffer data;
    };

    const Run* Find(uint64_t sector);
    // A block's buffer for sectors about to be read through a gap, room made
    // for it; null when they are not to be kept (some of them are held, or
    // the cache is full of the run being filled).
    Buffer KeepRoom(uint64_t first, uint32_t count);
    // Holds the sectors read through a gap into a buffer of KeepRoom.
    void Keep(uint64_t first, uint32_t count, Buffer data);
    // Drops the runs used longest ago until `blocks` more fit.
    void MakeRoom(uint32_t blocks, Buffer* spare);
    // A sector read alone (a probe's NAV pack, a file system's structure) is
    // kept apart from the blocks as well, the one used longest ago giving way:
    // a reader that comes back to it after a long forward stretch has pushed
    // its block out (the probe of a whole VOB at its first cell, after the
    // probes of the VOB's cells) finds it without a seek. Null when not held.
    const uint8_t* Single(uint64_t sector);
    void KeepSingle(uint64_t sector, const uint8_t* data);
    bool Damaged(uint64_t sector) const;
    void NoteDamage(uint64_t sector);
    // Reads [first, first + count) from the device into `out`, reading
    // through a short gap first; the sectors that arrived.
    uint32_t Fetch(uint64_t first, uint32_t count, uint8_t* out);
    // Reads a run of blocks from `first` into the cache: the run, or null
    // when not even its first sector could be read.
    const Run* Fill(uint64_t first, uint32_t atLeast);

    std::shared_ptr<SectorSource> device_;
    const uint64_t sectors_;
    std::mutex mutex_;
    // Before the buffers it lends, so that it is released after them.
    std::unique_ptr<Region> region_;
    bool regionTried_ = false;
    std::vector<Run> runs_;
    uint32_t heldBlocks_ = 0;
    uint64_t clock_ = 0;
    uint64_t next_ = UINT64_MAX;  // the sector after the device's last read
    uint32_t ahead_ = 1;          // blocks the next fill reads when it follows the last one
    uint32_t filling_ = 0;        // blocks of the run a fill is reading, not yet held
    std::vector<uint64_t> damaged_;  // sorted
    struct Alone {
        uint64_t sector = 0;
        uint64_t used = 0;
        std::unique_ptr<uint8_t[]> data;  // one sector
    };
    std::vector<Alone> singles_;
    Buffer scratch_;  // one block, for gaps read through and not kept
};

}  // namespace sorvat
