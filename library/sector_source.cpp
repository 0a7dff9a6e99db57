/*
 * Keeps an in-memory volume as a vector ordered by sector number, so lookup is a binary search and
 * a sector takes memory only once Sector has been asked for it. Read creates nothing: it fills
 * gaps with zeros.
 */
#include "library/sector_source.h"

#include <string.h>

#include <algorithm>

namespace sorvat {

const MemorySource::Stored* MemorySource::Find(uint64_t sector) const {
    auto at = std::lower_bound(stored_.begin(), stored_.end(), sector,
                               [](const Stored& s, uint64_t n) { return s.sector < n; });
    return at != stored_.end() && at->sector == sector ? &*at : nullptr;
}

uint8_t* MemorySource::Sector(uint64_t sector) {
    if (sector >= sectorCount_) return nullptr;
    if (const Stored* found = Find(sector)) return found->data.get();
    auto at = std::lower_bound(stored_.begin(), stored_.end(), sector,
                               [](const Stored& s, uint64_t n) { return s.sector < n; });
    Stored fresh{sector, std::unique_ptr<uint8_t[]>(new uint8_t[kSectorSize]())};
    // Inserting at the lower bound keeps the order Find depends on. Later inserts move the owning
    // pointers, not the bytes, so a pointer returned earlier stays valid.
    return stored_.insert(at, std::move(fresh))->data.get();
}

uint32_t MemorySource::Read(uint64_t first, uint32_t count, void* buffer) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    for (; done < count && first + done < sectorCount_; ++done) {
        uint64_t sector = first + done;
        // Stopping here makes the result count only the sectors before the damaged one.
        if (std::find(unreadable_.begin(), unreadable_.end(), sector) != unreadable_.end()) break;
        const Stored* stored = Find(sector);
        if (stored != nullptr)
            memcpy(out + size_t{done} * kSectorSize, stored->data.get(), kSectorSize);
        else
            memset(out + size_t{done} * kSectorSize, 0, kSectorSize);
    }
    return done;
}

}  // namespace sorvat
