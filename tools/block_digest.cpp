// What MD5 and SHA-256 share: block buffering, the closing pad, the hex text.
#include <cstring>

#include "digest.h"

namespace cli {

void BlockDigest::Update(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    length_ += size;
    if (used_ > 0) {
        size_t take = 64 - used_ < size ? 64 - used_ : size;
        std::memcpy(buffer_ + used_, p, take);
        used_ += take;
        p += take;
        size -= take;
        if (used_ < 64) return;
        Blocks(buffer_, 1);
        used_ = 0;
    }
    if (size >= 64) {
        Blocks(p, size / 64);
        p += size - size % 64;
        size %= 64;
    }
    std::memcpy(buffer_, p, size);
    used_ = size;
}

std::string BlockDigest::Close(const uint32_t* words, size_t count) {
    // 0x80, zeros up to 56 bytes into a block, then the length in bits.
    const uint64_t bits = length_ * 8;
    uint8_t pad[72] = {0x80};
    const size_t padLength = used_ < 56 ? 56 - used_ : 120 - used_;
    for (int i = 0; i < 8; ++i)
        pad[padLength + i] = uint8_t(bits >> (8 * (bigEndian_ ? 7 - i : i)));
    Update(pad, padLength + 8);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t w = 0; w < count; ++w) {
        for (int i = 0; i < 4; ++i) {
            uint8_t byte = uint8_t(words[w] >> (8 * (bigEndian_ ? 3 - i : i)));
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

}  // namespace cli
