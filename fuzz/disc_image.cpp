#include "disc_image.h"

#include <algorithm>

namespace fuzz {

std::vector<std::string> UnpackDisc(const uint8_t* data, size_t size) {
    std::vector<std::string> files(kDiscFileCount);
    size_t at = 0;
    while (at + 3 <= size) {
        uint8_t name = data[at];
        size_t length = data[at + 1] | (size_t(data[at + 2]) << 8);
        at += 3;
        std::string& file = files[(name & 0x7F) % kDiscFileCount];
        if (name & 0x80) {
            size_t unit = 2048 * (length % 64 + 1);
            size_t padded = (file.size() + unit - 1) / unit * unit;
            if (padded == file.size()) padded += unit;
            file.resize(std::min(padded, kMaxFileBytes), '\0');
            continue;
        }
        length = std::min(length, size - at);
        size_t room = kMaxFileBytes - std::min(kMaxFileBytes, file.size());
        file.append(reinterpret_cast<const char*>(data + at), std::min(length, room));
        at += length;
    }
    return files;
}

std::vector<uint8_t> PackDisc(const std::vector<std::string>& files) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < files.size() && i < kDiscFileCount; ++i) {
        const std::string& f = files[i];
        for (size_t at = 0; at < f.size(); at += 0xFFFF) {
            size_t n = std::min<size_t>(0xFFFF, f.size() - at);
            out.push_back(static_cast<uint8_t>(i));
            out.push_back(static_cast<uint8_t>(n & 0xFF));
            out.push_back(static_cast<uint8_t>(n >> 8));
            out.insert(out.end(), f.begin() + at, f.begin() + at + n);
        }
    }
    return out;
}

}  // namespace fuzz
