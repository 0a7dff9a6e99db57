// The image harness's input: a sparse disc image in a few bytes.
//
//   u32  sectors in the image (little-endian; at most kMaxImageSectors)
//   then records, to the end of the input:
//   u32  sector number; bit 31 set: the sector cannot be read
//   u16  bytes that follow (at most 2048)
//   ...  the sector's first bytes; the rest of it is zero
//
// Sectors without a record read as zeros, so a volume's structures fit in a
// few kilobytes although they lie hundreds of sectors apart.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "library/sector_source.h"

namespace imagefuzz {

constexpr uint64_t kMaxImageSectors = uint64_t{1} << 24;  // 32 GiB

std::shared_ptr<sorvat::MemorySource> ParseImage(const uint8_t* data, size_t size);

// One record of the format.
void AppendRecord(std::string& out, uint32_t sector, const uint8_t* bytes, size_t length,
                  bool unreadable = false);

}  // namespace imagefuzz
