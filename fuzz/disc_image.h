// The fuzzers' input format: a small disc packed as a list of records.
//
// Every record starts with a name byte and two bytes of argument (little-endian).
// The low six bits of the name byte, modulo the number of names below, pick
// the file; the top two bits the kind of record:
//   0x00  data: the argument is a length, and that many bytes follow, appended to the file;
//   0x40  a fault of the file, or its presence: no bytes follow; the argument's top four bits
//         are the kind of fault and its low twelve bits its value (see DiscFile);
//   0x80, 0xC0  padding: no bytes follow; the file is padded with zeros up to the next
//         multiple of (argument mod 64 + 1) sectors, so tables at sector positions are cheap
//         to reach.
// A file with bytes, or marked present, is on the disc; the others are not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/memory_disc.h"

namespace fuzz {

// Paths below the drive root, as the disc-access library is asked for them.
inline const char* const kDiscFiles[] = {
    "VIDEO_TS\\VIDEO_TS.IFO",  "VIDEO_TS\\VTS_01_0.IFO",  "VIDEO_TS\\VIDEO_TS.VOB",
    "VIDEO_TS\\VTS_01_0.VOB",  "VIDEO_TS\\VTS_01_1.VOB",  "VIDEO_TS\\VTS_01_2.VOB",
    "VIDEO_TS\\VTS_02_0.IFO",  "VIDEO_TS\\VTS_02_0.VOB",  "VIDEO_TS\\VTS_02_1.VOB",
    "VIDEO_TS\\VTS_01_3.VOB",  "VIDEO_TS\\VTS_01_4.VOB",  "VIDEO_TS\\VTS_01_5.VOB",
    "VIDEO_TS\\VTS_01_6.VOB",  "VIDEO_TS\\VTS_01_7.VOB",  "VIDEO_TS\\VTS_01_8.VOB",
    "VIDEO_TS\\VTS_01_9.VOB",  "VIDEO_TS\\VTS_01_10.VOB", "VIDEO_TS\\VTS_01_11.VOB",
    "VIDEO_TS\\VTS_01_12.VOB", "VIDEO_RM\\VIDEO_RM.DAT",  "VIDEO_RM\\VIDEO_RM.IFO",
    "VIDEO_RM\\VIDEO_RM.BUP",
};
constexpr size_t kDiscFileCount = sizeof(kDiscFiles) / sizeof(kDiscFiles[0]);
// Caps that keep one input's reads short: a VOB file holds at most 1 MiB, an
// information file at most 128 KiB (a large disc's, and small enough for the
// sanitizer's fast allocations).
constexpr size_t kMaxVobBytes = 1u << 20;
constexpr size_t kMaxIfoBytes = 128u << 10;
constexpr size_t MaxFileBytes(size_t file) {
    const std::string_view name = kDiscFiles[file];
    return name.ends_with(".VOB") ? kMaxVobBytes : kMaxIfoBytes;
}
constexpr uint64_t kNoFault = ~0ull;

// Kinds of fault record (the argument's top four bits); v is the low twelve.
enum FaultKind : uint8_t {
    kPresent = 0,           // on the disc even without bytes
    kNoInformation = 1,     // the file has no description: its size cannot be had
    kInformationFails = 2,  // asking for its description fails
    kSizeGrows = 3,         // it reports (v + 1) * 256 bytes more than it holds: they read as 0
    kSizeShrinks = 4,       // it reports (v + 1) * 16 bytes fewer than it holds
    kBadFrom = 5,           // reads that reach sector v fail
    kShortReads = 6,        // a read gives at most (v + 1) * 16 bytes
    kSeekFails = 7,         // positioning fails
    kOpenFails = 8,         // listed, but it cannot be opened
    kSpelling = 9,          // an information file the harness opens is named by a path
                            // with (v bit 0) a lowercase drive letter, (bit 1) slashes,
                            // (bit 2) a lowercase folder and name; with bit 3 it is
                            // opened from a folder holding the disc without its faults,
                            // through the operating system (bits 0 and 2 then unused)
    kBadFor = 10,           // with kBadFrom: only the v + 1 sectors from there fail (reads
                            // that begin after them succeed)
};

// The read-error mode the harness rips the disc again with, after its rips in
// the default mode: the input's size modulo 3 picks none, padding
// (TOLVANE_READ_ERRORS_PAD) or reporting (TOLVANE_READ_ERRORS_REPORT), so one
// or two bytes more after the last record rip the same disc in another mode.
enum class ReadErrorPass { kNone, kPad, kReport };
ReadErrorPass ReadErrorPassOf(size_t size);

// A file as an input describes it: its bytes are extents viewing the input.
struct DiscFile {
    std::vector<MemoryExtent> extents;
    uint64_t length = 0;  // zeros between and after the extents included
    bool present = false;
    bool noInformation = false;
    bool informationFails = false;
    bool seekFails = false;
    bool openFails = false;
    int64_t sizeDelta = 0;  // what the reported size differs by from the bytes held
    uint64_t failFrom = kNoFault;
    uint64_t failLength = 0;  // 0: every read that reaches failFrom fails
    uint32_t maxRead = 0;  // 0: no limit
    uint8_t spelling = 0;  // kSpelling's bits

    uint64_t ReportedSize() const;
};

// The files an input describes, in the order of kDiscFiles; their extents
// point into `data`.
std::vector<DiscFile> UnpackDisc(const uint8_t* data, size_t size);

// The inverse, for seeds: the files' bytes (in the order of kDiscFiles; none
// for a file that is not on the disc) to records. Runs of whole zero sectors
// become padding records, so a seed of a real disc stays small when only its
// NAV packs are kept.
std::vector<uint8_t> PackDisc(const std::vector<std::optional<std::string>>& files);

}  // namespace fuzz
