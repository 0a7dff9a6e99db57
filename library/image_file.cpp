#include "library/image_file.h"

#include <algorithm>

namespace sorvat {

namespace {

constexpr uint32_t kMaxRun = 4096;  // sectors: 8 MiB a call
constexpr int kAttempts = 3;        // of a sector that fails on its own

}  // namespace

bool ImageFile::ReadSector(uint64_t sector, char* out) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int64_t got = ReadRun(sector, 1, out);
        if (got == kSectorSize) return true;
        if (got >= 0) return false;  // the end of the file: no use asking again
    }
    return false;
}

uint32_t ImageFile::Read(uint64_t first, uint32_t count, void* buffer) {
    if (first >= sectors_) return 0;
    count = static_cast<uint32_t>(std::min<uint64_t>(count, sectors_ - first));
    auto* out = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        uint32_t want = std::min(count - done, kMaxRun);
        int64_t got = ReadRun(first + done, want, out + size_t{done} * kSectorSize);
        if (got < kSectorSize) {
            // Sector by sector, so that everything before a damaged sector
            // still arrives; each sector that fails is tried a few times.
            while (done < count && ReadSector(first + done, out + size_t{done} * kSectorSize))
                ++done;
            return done;
        }
        // A call may end anywhere (a device or file system splits large
        // reads at its own boundaries): the part of a sector it gave is
        // read again with what follows.
        done += static_cast<uint32_t>(got / kSectorSize);
    }
    return done;
}

}  // namespace sorvat
