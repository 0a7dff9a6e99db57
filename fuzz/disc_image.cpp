/*
 * Converts between a flat byte string and a set of sparse files with faults. UnpackDisc reads
 * records in order and changes the file each one names, so a record's effect depends on those
 * before it: data and padding both continue from the file's current length. PackDisc writes
 * records through Record and counts on the exact rounding UnpackDisc applies to padding.
 */
#include "fuzz/disc_image.h"

#include <algorithm>
#include <array>

namespace fuzz {

namespace {

constexpr size_t kSector = 2048;

// A later record overwrites an earlier one of the same kind, and growing and shrinking share
// sizeDelta, so the last of either wins. Kinds 11 to 15 change nothing.
void ApplyFault(DiscFile& file, unsigned kind, unsigned v) {
    switch (kind) {
        case kPresent:
            file.present = true;
            break;
        case kNoInformation:
            file.noInformation = true;
            break;
        case kInformationFails:
            file.informationFails = true;
            break;
        case kSizeGrows:
            file.sizeDelta = int64_t(v + 1) * 256;
            break;
        case kSizeShrinks:
            // The cast comes before the minus: negating the unsigned v + 1 would wrap to a huge
            // positive number.
            file.sizeDelta = -int64_t(v + 1) * 16;
            break;
        case kBadFrom:
            file.failFrom = uint64_t(v) * kSector;
            break;
        case kShortReads:
            file.maxRead = (v + 1) * 16;
            break;
        case kSeekFails:
            file.seekFails = true;
            break;
        case kOpenFails:
            file.openFails = true;
            break;
        case kSpelling:
            file.spelling = static_cast<uint8_t>(v & 15);
            break;
        case kBadFor:
            file.failLength = uint64_t(v + 1) * kSector;
            break;
        default:
            break;  // kinds not (yet) given a meaning
    }
}

// The argument must fit in 16 bits; higher bits are lost.
void Record(std::vector<uint8_t>& out, uint8_t name, size_t argument) {
    out.push_back(name);
    out.push_back(static_cast<uint8_t>(argument & 0xFF));
    out.push_back(static_cast<uint8_t>(argument >> 8));
}

}  // namespace

// Relies on the enumerators' order: 7 bytes give 7 % 3 = 1, kPad.
ReadErrorPass ReadErrorPassOf(size_t size) { return static_cast<ReadErrorPass>(size % 3); }

uint64_t DiscFile::ReportedSize() const {
    // Without this, a 10-byte file shrunk by 16 would wrap to an enormous size; it reports 0
    // instead.
    if (sizeDelta < 0 && uint64_t(-sizeDelta) > length) return 0;
    return length + sizeDelta;
}

std::vector<DiscFile> UnpackDisc(const uint8_t* data, size_t size) {
    static const auto kCaps = [] {
        std::array<uint64_t, kDiscFileCount> caps{};
        for (size_t i = 0; i < kDiscFileCount; ++i) caps[i] = MaxFileBytes(i);
        return caps;
    }();
    std::vector<DiscFile> files(kDiscFileCount);
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t name = data[at];
        const size_t argument = data[at + 1] | (size_t(data[at + 2]) << 8);
        at += 3;
        // The six bits reach 63 but there are 22 files, so 22 picks file 0 again.
        const size_t index = (name & 0x3F) % kDiscFileCount;
        DiscFile& file = files[index];
        const uint64_t cap = kCaps[index];
        if (name & 0x80) {
            const uint64_t unit = kSector * (argument % 64 + 1);
            uint64_t padded = (file.length + unit - 1) / unit * unit;
            // A file already on a boundary still grows by a whole unit, so an empty one gains
            // zeros too. PackDisc's step calculation depends on this.
            if (padded == file.length) padded += unit;
            file.length = std::min<uint64_t>(padded, cap);
        } else if (name & 0x40) {
            ApplyFault(file, unsigned(argument >> 12), unsigned(argument & 0xFFF));
        } else {
            const size_t length = std::min(argument, size - at);
            // The subtraction cannot wrap, as both branches that change length keep it within cap.
            const uint64_t kept = std::min<uint64_t>(length, cap - file.length);
            if (kept != 0) {
                file.extents.push_back({file.length, data + at, kept});
                file.length += kept;
            }
            // Skips the whole payload, including bytes dropped at the cap, so the next record is
            // read from its true start.
            at += length;
        }
    }
    return files;
}

// Caps are not applied here: bytes beyond MaxFileBytes are written, but UnpackDisc drops them.
std::vector<uint8_t> PackDisc(const std::vector<std::optional<std::string>>& files) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < files.size() && i < kDiscFileCount; ++i) {
        if (!files[i]) continue;
        const std::string& f = *files[i];
        const uint8_t name = static_cast<uint8_t>(i);
        size_t at = 0;
        while (at < f.size()) {
            // A run of whole zero sectors from a sector boundary: padding records.
            size_t zeros = 0;
            if (at % kSector == 0) {
                while (at + (zeros + 1) * kSector <= f.size() &&
                       std::all_of(f.begin() + at + zeros * kSector,
                                   f.begin() + at + (zeros + 1) * kSector,
                                   [](char c) { return c == 0; }))
                    ++zeros;
            }
            if (zeros != 0) {
                while (zeros != 0) {
                    // The largest unit whose step from here stays inside the run.
                    const size_t sector = at / kSector;
                    // At sector 5 with 10 zero sectors left, unit 10 steps 10 - 5 = 5 sectors to
                    // sector 10, then unit 5 steps the last 5. Unit 1 steps one sector, so the run
                    // always ends.
                    for (size_t unit = std::min<size_t>(64, zeros); unit >= 1; --unit) {
                        const size_t step = unit - sector % unit;
                        if (step <= zeros) {
                            Record(out, name | 0x80, unit - 1);
                            zeros -= step;
                            at += step * kSector;
                            break;
                        }
                    }
                }
                continue;
            }
            // Data up to the next sector boundary that starts a zero sector, or the end.
            size_t stop = std::min(f.size(), (at / kSector + 1) * kSector);
            // Checked before adding a sector, the limit keeps a run to at most 63486 + 2048 =
            // 65534 bytes, which fits Record's argument.
            while (stop < f.size() && stop - at < 0xFFFF - kSector &&
                   !(stop + kSector <= f.size() &&
                     std::all_of(f.begin() + stop, f.begin() + stop + kSector,
                                 [](char c) { return c == 0; })))
                stop = std::min(f.size(), stop + kSector);
            Record(out, name, stop - at);
            out.insert(out.end(), f.begin() + at, f.begin() + stop);
            at = stop;
        }
        // The loop writes nothing for an empty file, so without this record it would unpack as
        // absent.
        if (f.empty()) Record(out, name | 0x40, size_t(kPresent) << 12);
    }
    return out;
}

}  // namespace fuzz
