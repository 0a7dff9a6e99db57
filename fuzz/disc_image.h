// The fuzzers' input format: a small disc folder packed as a list of records.
//
// Each record is one byte naming the file (the low three bits, modulo the
// number of names), two bytes of length (little-endian) and that many bytes,
// appended to the file. A record whose name byte has bit 7 set carries no
// bytes: it pads its file with zeros up to the next multiple of (length mod
// 64 + 1) sectors, so that tables at sector positions are cheap to reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

inline const char* const kDiscFiles[] = {
    "VIDEO_TS.IFO", "VTS_01_0.IFO", "VIDEO_TS.VOB", "VTS_01_0.VOB", "VTS_01_1.VOB", "VTS_01_2.VOB",
};
constexpr size_t kDiscFileCount = sizeof(kDiscFiles) / sizeof(kDiscFiles[0]);
constexpr size_t kMaxFileBytes = 1u << 20;  // keeps one input cheap to write out

// The files an input describes, in the order of kDiscFiles.
std::vector<std::string> UnpackDisc(const uint8_t* data, size_t size);

// The inverse, for seeds: files (in the order of kDiscFiles) to records.
std::vector<uint8_t> PackDisc(const std::vector<std::string>& files);

}  // namespace fuzz
