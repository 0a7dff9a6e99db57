/*
 * Turns input bytes into a sparse in-memory disc and writes single records of the same format;
 * input shorter than four bytes gives null.
 */
#include "image_input.h"

#include <string.h>

namespace imagefuzz {

namespace {

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

std::shared_ptr<sorvat::MemorySource> ParseImage(const uint8_t* data, size_t size) {
    if (size < 4) return nullptr;
    uint64_t sectors = Le32(data);
    if (sectors > kMaxImageSectors) sectors = kMaxImageSectors;
    auto source = std::make_shared<sorvat::MemorySource>(sectors);
    for (size_t at = 4; at + 6 <= size;) {
        uint32_t number = Le32(data + at);
        size_t length = data[at + 4] | data[at + 5] << 8;
        at += 6;
        // A length of 3000 is used as 2048, and the bytes after those are read as the next record.
        if (length > sorvat::kSectorSize) length = sorvat::kSectorSize;
        // `at` is no greater than `size` here, so the subtraction cannot wrap.
        if (length > size - at) length = size - at;
        const uint64_t sector = number & 0x7FFFFFFF;
        if (number & 0x80000000u) source->MarkUnreadable(sector);
        if (uint8_t* bytes = source->Sector(sector)) memcpy(bytes, data + at, length);
        at += length;
    }
    return source;
}

void AppendRecord(std::string& out, uint32_t sector, const uint8_t* bytes, size_t length,
                  bool unreadable) {
    if (unreadable) sector |= 0x80000000u;
    for (int i = 0; i < 4; ++i) out += static_cast<char>(sector >> (8 * i));
    // The length is stored in 16 bits, low byte first: 2048 becomes 00 08.
    out += static_cast<char>(length & 0xFF);
    out += static_cast<char>(length >> 8);
    out.append(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace imagefuzz
