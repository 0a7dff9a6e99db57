#include "library/block_cache.h"

#include <string.h>
#ifdef __linux__
#include <sys/mman.h>
#endif

#include <algorithm>
#include <new>

namespace sorvat {

namespace {

constexpr size_t kBlockBytes = size_t{BlockCache::kBlockSectors} * kSectorSize;
constexpr std::align_val_t kPage{4096};

}  // namespace

class BlockCache::Region {
  public:
    static constexpr size_t kBytes = size_t{kCapacityBlocks} * kBlockBytes;
    static_assert(kCapacityBlocks <= 32, "a slot a bit of `taken_`");

    // The region, or null when the system has no room for it.
    static std::unique_ptr<Region> Make() {
#ifdef __linux__
        // 2 MiB on a 2 MiB boundary, where the system can map it as one
        // huge page: what it then costs is one fault, not one for every
        // 4 KiB page the reads fill. Recent systems place a mapping of that
        // size on such a boundary themselves; elsewhere twice as much is
        // mapped and what lies outside the boundaries given back.
        auto map = [](size_t bytes) {
            void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            return mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
        };
        uint8_t* base = map(kBytes);
        if (base == nullptr) return nullptr;
        if (reinterpret_cast<uintptr_t>(base) % kBytes != 0) {
            munmap(base, kBytes);
            const size_t span = 2 * kBytes;
            uint8_t* start = map(span);
            if (start == nullptr) return nullptr;
            const uintptr_t skip =
                (kBytes - reinterpret_cast<uintptr_t>(start) % kBytes) % kBytes;
            if (skip > 0) munmap(start, skip);
            if (span - skip > kBytes) munmap(start + skip + kBytes, span - skip - kBytes);
            base = start + skip;
        }
        madvise(base, kBytes, MADV_HUGEPAGE);  // a hint: refused, the pages are small
#else
        auto* base = static_cast<uint8_t*>(::operator new[](kBytes, kPage, std::nothrow));
        if (base == nullptr) return nullptr;
#endif
        return std::unique_ptr<Region>(new Region(base));
    }

    ~Region() {
#ifdef __linux__
        munmap(base_, kBytes);
#else
        ::operator delete[](base_, kPage);
#endif
    }

    // `blocks` slots that lie together, the lowest free; null when there are none.
    uint8_t* Take(uint32_t blocks) {
        if (blocks == 0 || blocks > kCapacityBlocks) return nullptr;
        const uint32_t mask = blocks == 32 ? UINT32_MAX : (uint32_t{1} << blocks) - 1;
        for (uint32_t slot = 0; slot + blocks <= kCapacityBlocks; ++slot)
            if ((taken_ & (mask << slot)) == 0) {
                taken_ |= mask << slot;
                return base_ + size_t{slot} * kBlockBytes;
            }
        return nullptr;
    }

    void Give(uint8_t* p, uint32_t blocks) {
        const auto slot = static_cast<uint32_t>(static_cast<size_t>(p - base_) / kBlockBytes);
        const uint32_t mask = blocks == 32 ? UINT32_MAX : (uint32_t{1} << blocks) - 1;
        taken_ &= ~(mask << slot);
    }

  private:
    explicit Region(uint8_t* base) : base_(base) {}
    uint8_t* const base_;
    uint32_t taken_ = 0;
};

void BlockCache::PageFree::operator()(uint8_t* p) const {
    if (region != nullptr)
        region->Give(p, blocks);
    else
        ::operator delete[](p, kPage);
}

BlockCache::Buffer BlockCache::PageBuffer(size_t bytes) {
    return Buffer(static_cast<uint8_t*>(::operator new[](bytes, kPage)));
}

BlockCache::Buffer BlockCache::BlockBuffer(uint32_t blocks) {
    if (!regionTried_) {
        regionTried_ = true;
        region_ = Region::Make();
    }
    if (region_)
        if (uint8_t* p = region_->Take(blocks)) return Buffer(p, PageFree{region_.get(), blocks});
    return PageBuffer(size_t{blocks} * kBlockBytes);
}

BlockCache::BlockCache(std::shared_ptr<SectorSource> device)
    : device_(std::move(device)), sectors_(device_->SectorCount()) {}

BlockCache::~BlockCache() {
    // The buffers go back to the region before it goes.
    runs_.clear();
    scratch_.reset();
}

const BlockCache::Run* BlockCache::Find(uint64_t sector) {
    for (Run& run : runs_)
        if (sector >= run.first && sector - run.first < run.count) {
            run.used = ++clock_;
            return &run;
        }
    return nullptr;
}

const uint8_t* BlockCache::Single(uint64_t sector) {
    for (Alone& single : singles_)
        if (single.sector == sector) {
            single.used = ++clock_;
            return single.data.get();
        }
    return nullptr;
}

void BlockCache::KeepSingle(uint64_t sector, const uint8_t* data) {
    Alone* slot = nullptr;
    for (Alone& single : singles_)
        if (single.sector == sector) slot = &single;
    if (slot == nullptr && singles_.size() < kSingleSectors) {
        Alone single;
        single.data.reset(new uint8_t[kSectorSize]);
        singles_.push_back(std::move(single));
        slot = &singles_.back();
    }
    if (slot == nullptr)
        slot = &*std::min_element(singles_.begin(), singles_.end(),
                                  [](const Alone& a, const Alone& b) { return a.used < b.used; });
    slot->sector = sector;
    slot->used = ++clock_;
    memcpy(slot->data.get(), data, kSectorSize);
}

void BlockCache::ForgetDamage() {
    std::lock_guard<std::mutex> lock(mutex_);
    damaged_.clear();
}

bool BlockCache::Damaged(uint64_t sector) const {
    return std::binary_search(damaged_.begin(), damaged_.end(), sector);
}

void BlockCache::NoteDamage(uint64_t sector) {
    if (sector >= sectors_ || damaged_.size() >= kMaxRememberedDamage) return;
    auto at = std::lower_bound(damaged_.begin(), damaged_.end(), sector);
    if (at == damaged_.end() || *at != sector) damaged_.insert(at, sector);
}

void BlockCache::MakeRoom(uint32_t blocks, Buffer* spare) {
    while (!runs_.empty() && heldBlocks_ + filling_ + blocks > kCapacityBlocks) {
        auto oldest = std::min_element(runs_.begin(), runs_.end(),
                                       [](const Run& a, const Run& b) { return a.used < b.used; });
        heldBlocks_ -= oldest->blocks;
        if (spare != nullptr && !*spare && oldest->blocks == blocks)
            *spare = std::move(oldest->data);
        runs_.erase(oldest);
    }
}

BlockCache::Buffer BlockCache::KeepRoom(uint64_t first, uint32_t count) {
    for (const Run& run : runs_)
        if (run.first < first + count && first < run.first + run.count) return nullptr;
    Buffer spare;
    MakeRoom(1, &spare);
    if (heldBlocks_ + filling_ + 1 > kCapacityBlocks) return nullptr;
    return spare ? std::move(spare) : BlockBuffer(1);
}

void BlockCache::Keep(uint64_t first, uint32_t count, Buffer data) {
    Run run;
    run.first = first;
    run.count = count;
    run.blocks = 1;
    run.data = std::move(data);
    run.used = ++clock_;
    heldBlocks_ += 1;
    runs_.push_back(std::move(run));
}

uint32_t BlockCache::Fetch(uint64_t first, uint32_t count, uint8_t* out) {
    // A short way ahead of where the device stopped: reading on costs less
    // than a seek on a drive. What is read there is kept (a mount reads the
    // structures before and after its gaps); a sector of the gap that fails
    // ends the reading through, and a gap with a sector known to be damaged
    // is sought over.
    auto damage = std::lower_bound(damaged_.begin(), damaged_.end(), next_);
    if (next_ < first && first - next_ <= kGapSectors &&
        (damage == damaged_.end() || *damage >= first)) {
        for (uint64_t at = next_; at < first;) {
            auto want = static_cast<uint32_t>(std::min<uint64_t>(kBlockSectors, first - at));
            // Read straight into the block that keeps it, when it is kept.
            Buffer kept = KeepRoom(at, want);
            if (!kept && !scratch_) scratch_ = PageBuffer(kBlockBytes);
            uint32_t got = device_->Read(at, want, kept ? kept.get() : scratch_.get());
            if (got > 0 && kept) Keep(at, got, std::move(kept));
            if (got < want) {
                NoteDamage(at + got);
                break;
            }
            at += got;
        }
    }
    uint32_t got = device_->Read(first, count, out);
    next_ = first + got;
    if (got < count) {
        // The sector after the last one that came could not be read; the
        // next read starts afresh.
        NoteDamage(first + got);
        next_ = UINT64_MAX;
    }
    return got;
}

const BlockCache::Run* BlockCache::Fill(uint64_t sector, uint32_t atLeast) {
    // From the start of the sector's block, unless a damaged sector lies
    // before it in the block, or the block's first sectors are held already.
    // `sector` itself is neither damaged nor held, so this ends there at the latest.
    uint64_t start = sector - sector % kBlockSectors;
    for (bool moved = true; moved && start < sector;) {
        moved = false;
        if (Damaged(start)) {
            ++start;
            moved = true;
            continue;
        }
        for (const Run& run : runs_)
            if (run.first <= start && start - run.first < run.count) {
                start = run.first + run.count;
                moved = true;
            }
    }

    // A reader going on from where the device stopped gets longer reads.
    ahead_ = start == next_ ? std::min(ahead_ * 2, kMaxAheadBlocks) : 1;
    const uint64_t wanted = sector + atLeast;
    uint64_t end = start - start % kBlockSectors;
    uint32_t blocks = 0;
    while (blocks < kMaxAheadBlocks && end < sectors_ && (blocks < ahead_ || end < wanted)) {
        end += kBlockSectors;
        ++blocks;
    }
    end = std::min(end, sectors_);
    // Not over what is held already or known to be damaged.
    for (const Run& run : runs_)
        if (run.first >= start && run.first < end) end = run.first;
    auto damage = std::lower_bound(damaged_.begin(), damaged_.end(), start);
    if (damage != damaged_.end() && *damage < end) end = *damage;

    if (end <= start) return nullptr;
    blocks = static_cast<uint32_t>((end - 1) / kBlockSectors - start / kBlockSectors + 1);

    // Room: the runs used longest ago go. A buffer of the size wanted is
    // used again (a reader going forward needs one of the same size each
    // time): a fresh one costs the system a mapping and its pages.
    Buffer spare;
    MakeRoom(blocks, &spare);
    Run run;
    run.first = start;
    run.blocks = blocks;
    run.data = spare ? std::move(spare) : BlockBuffer(blocks);
    // What a gap before it keeps leaves room for this run.
    filling_ = blocks;
    run.count = Fetch(start, static_cast<uint32_t>(end - start), run.data.get());
    filling_ = 0;
    if (run.count == 0) return nullptr;
    run.used = ++clock_;
    heldBlocks_ += blocks;
    runs_.push_back(std::move(run));
    return &runs_.back();
}

uint32_t BlockCache::Read(uint64_t first, uint32_t count, void* buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (first >= sectors_) return 0;
    count = static_cast<uint32_t>(std::min<uint64_t>(count, sectors_ - first));
    auto* out = static_cast<uint8_t*>(buffer);
    if (count == 1 && !Damaged(first) && Find(first) == nullptr)
        if (const uint8_t* kept = Single(first)) {
            memcpy(out, kept, kSectorSize);
            return 1;
        }
    uint32_t done = 0;
    while (done < count) {
        const uint64_t at = first + done;
        const uint32_t left = count - done;
        if (Damaged(at)) break;
        const Run* run = Find(at);
        // A large read goes straight into the caller's buffer: from a block
        // boundary whole blocks; going on from where the device stopped, all
        // of it (a drive streams on, and a rip's pieces need no copy).
        const bool follows = at == next_ && count >= kBlockSectors;
        if (run == nullptr && (follows || (at % kBlockSectors == 0 && left >= kBlockSectors))) {
            uint32_t whole = follows ? left : left - left % kBlockSectors;
            auto damage = std::lower_bound(damaged_.begin(), damaged_.end(), at);
            if (damage != damaged_.end() && *damage - at < whole)
                whole = static_cast<uint32_t>(*damage - at);
            uint32_t got = Fetch(at, whole, out + size_t{done} * kSectorSize);
            ahead_ = kMaxAheadBlocks;
            done += got;
            if (got < whole) break;
            continue;
        }
        if (run == nullptr) {
            const size_t known = damaged_.size();
            run = Fill(at, left);
            if (run == nullptr) {
                // The device failed at the fill's first sector alone: `at`,
                // or damage before it in its block, remembered now, so the
                // next fill starts past it. Only a sector that failed alone
                // is reported.
                if (Damaged(at)) break;
                if (damaged_.size() > known) continue;
                // Damage that cannot be remembered any more: `at` alone.
                if (Fetch(at, 1, out + size_t{done} * kSectorSize) == 0) break;
                ++done;
                continue;
            }
            // The device stopped at damage before `at` in its block: that is
            // known now, and the next try starts past it.
            if (at - run->first >= run->count) continue;
        }
        auto take = static_cast<uint32_t>(std::min<uint64_t>(left, run->first + run->count - at));
        memcpy(out + size_t{done} * kSectorSize, run->data.get() + (at - run->first) * kSectorSize,
               size_t{take} * kSectorSize);
        done += take;
    }
    if (count == 1 && done == 1) KeepSingle(first, out);
    return done;
}

}  // namespace sorvat
