#include "library/image_file.h"

#include <algorithm>

namespace sorvat {

namespace {

constexpr uint32_t kMaxRun = 4096;  // sectors: 8 MiB a call

}  // namespace

uint32_t ImageFile::Read(uint64_t first, uint32_t count, void* buffer) {
    if (first >= sectors_) return 0;
    count = static_cast<uint32_t>(std::min<uint64_t>(count, sectors_ - first));
    auto* out = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        uint32_t want = std::min(count - done, kMaxRun);
        int64_t got = ReadRun(first + done, want, out + size_t{done} * kSectorSize);
        if (got < 0 && want > 1) {
            while (done < count &&
                   ReadRun(first + done, 1, out + size_t{done} * kSectorSize) == kSectorSize)
                ++done;
            return done;
        }
        if (got <= 0) break;
        done += static_cast<uint32_t>(got / kSectorSize);
        if (got % kSectorSize != 0) break;
    }
    return done;
}

}  // namespace sorvat
