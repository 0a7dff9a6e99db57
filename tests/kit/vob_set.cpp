/*
 * Writes patterned test files and recomputes, without reading them back, the bytes a range of them
 * holds. A successful write records the file's size under its title set and number. The range
 * methods look sizes up there and regenerate content from the same pattern function, so files must
 * be written first.
 */
#include "kit/vob_set.h"

#include <cstdio>

namespace kit {

namespace {

constexpr int kMaxTitleFiles = 12;

// Numbers 0 to 15 keep ids of neighbouring title sets apart; number 16 of set 1 would give 32, the
// same as number 0 of set 2.
uint32_t PatternWord(int titleSet, int number, uint64_t wordIndex) {
    uint32_t id = static_cast<uint32_t>(titleSet * 16 + number) & 0x7FF;
    return (id << 21) | static_cast<uint32_t>(wordIndex & 0x1FFFFF);
}

}  // namespace

std::string VobSet::FileName(int titleSet, int number) {
    char name[32];
    if (number == 0 && titleSet == 0)
        std::snprintf(name, sizeof name, "VIDEO_TS.VOB");
    else
        std::snprintf(name, sizeof name, "VTS_%02d_%d.VOB", titleSet, number);
    return name;
}

uint8_t VobSet::PatternByte(int titleSet, int number, uint64_t offset) {
    uint32_t word = PatternWord(titleSet, number, offset / 4);
    // Shifts out the low byte first: set 1, number 3 has id 19, so offsets 4 to 7 hold word
    // 0x02600001 as 01 00 60 02.
    return static_cast<uint8_t>(word >> (8 * (offset % 4)));
}

bool VobSet::Write(int titleSet, int number, uint64_t size) {
    std::FILE* f = std::fopen(PathOf(titleSet, number).c_str(), "wb");
    if (f == nullptr) return false;
    std::vector<uint8_t> block(1 << 16);
    bool ok = true;
    for (uint64_t at = 0; ok && at < size; at += block.size()) {
        size_t n = static_cast<size_t>(size - at < block.size() ? size - at : block.size());
        for (size_t i = 0; i < n; ++i) block[i] = PatternByte(titleSet, number, at + i);
        ok = std::fwrite(block.data(), 1, n, f) == n;
    }
    // fclose stands first so that the file is closed even after a failed write; it also reports
    // errors in flushing buffered data.
    ok = std::fclose(f) == 0 && ok;
    if (ok) sizes_[{titleSet, number}] = size;
    return ok;
}

bool VobSet::WriteTitles(int titleSet, const std::vector<uint64_t>& sizes) {
    for (size_t k = 0; k < sizes.size(); ++k)
        if (!WriteTitle(titleSet, static_cast<int>(k + 1), sizes[k])) return false;
    return true;
}

std::vector<uint8_t> VobSet::FileBytes(int titleSet, int number, uint64_t from, uint64_t to) const {
    std::vector<uint8_t> out;
    // Needs from <= to, since the unsigned difference would otherwise wrap to a huge reservation;
    // both callers check this.
    out.reserve(static_cast<size_t>(to - from));
    for (uint64_t at = from; at < to; ++at) out.push_back(PatternByte(titleSet, number, at));
    return out;
}

std::vector<uint8_t> VobSet::MenuBytes(int titleSet, uint64_t start, uint64_t end) const {
    auto it = sizes_.find({titleSet, 0});
    if (it == sizes_.end()) return {};
    uint64_t size = it->second;
    uint64_t to = end < size ? end : size;
    return start < to ? FileBytes(titleSet, 0, start, to) : std::vector<uint8_t>{};
}

std::vector<uint8_t> VobSet::TitleBytes(int titleSet, uint64_t start, uint64_t end) const {
    std::vector<uint8_t> out;
    uint64_t base = 0;  // offset of file k's first byte in the run
    for (int k = 1; k <= kMaxTitleFiles; ++k) {
        auto it = sizes_.find({titleSet, k});
        if (it == sizes_.end()) break;
        uint64_t size = it->second;
        uint64_t from = start > base ? start - base : 0;
        // When end lies before base the subtraction wraps, but the end > base test below then
        // rejects the file. With sizes 2048 and 4096, the range [1000, 3000) takes 1000 to 2048 of
        // file 1 and 0 to 952 of file 2.
        uint64_t to = end - base < size ? end - base : size;
        if (end > base && from < to) {
            std::vector<uint8_t> part = FileBytes(titleSet, k, from, to);
            out.insert(out.end(), part.begin(), part.end());
        }
        base += size;
    }
    return out;
}

uint64_t VobSet::TitleFileStart(int titleSet, int number) const {
    uint64_t base = 0;
    for (int k = 1; k < number; ++k) {
        auto it = sizes_.find({titleSet, k});
        if (it != sizes_.end()) base += it->second;
    }
    return base;
}

}  // namespace kit
