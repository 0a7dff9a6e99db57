// Writes VOB sets into a TempDir: menu files (VIDEO_TS.VOB, VTS_nn_0.VOB) and
// numbered title files (VTS_nn_k.VOB), each filled with a pattern that tells
// the file and the offset of every byte, and computes the bytes that a range
// of a VOB set should deliver.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kit/temp_dir.h"

namespace kit {

class VobSet {
  public:
    // Files go into `dir`, which must outlive the set.
    explicit VobSet(const TempDir& dir) : dir_(dir) {}

    // VIDEO_TS.VOB for title set 0, else VTS_nn_0.VOB; false when it cannot be written.
    bool WriteMenu(int titleSet, uint64_t size) { return Write(titleSet, 0, size); }
    // VTS_nn_k.VOB with k = number (1 to 12, or beyond, to test that it is not read).
    bool WriteTitle(int titleSet, int number, uint64_t size) {
        return Write(titleSet, number, size);
    }
    // Numbered files 1, 2, ... of title set `titleSet` with the given sizes.
    bool WriteTitles(int titleSet, const std::vector<uint64_t>& sizes);

    // The folder with its final separator, as the streamer wants it.
    std::string BasePath() const { return dir_.path() + Separator(); }
    std::string PathOf(int titleSet, int number) const {
        return dir_.file(FileName(titleSet, number));
    }

    // The bytes that [start, end) of the menu VOB set of `titleSet` holds, as far
    // as the written file reaches.
    std::vector<uint8_t> MenuBytes(int titleSet, uint64_t start, uint64_t end) const;
    // The bytes that [start, end) of the title VOB set holds, taking the
    // numbered files that were written, from 1 up to the first missing one and
    // at most 12, as one run of bytes.
    std::vector<uint8_t> TitleBytes(int titleSet, uint64_t start, uint64_t end) const;

    // Offset of the first byte of numbered file `number` in the title VOB set.
    uint64_t TitleFileStart(int titleSet, int number) const;

    // "VIDEO_TS.VOB", "VTS_01_0.VOB", "VTS_01_3.VOB", ...
    static std::string FileName(int titleSet, int number);
    // The byte at `offset` of a file of the set: each 4-byte little-endian
    // word encodes (titleSet * 16 + number) in its top 11 bits and the word's
    // index in the file in its low 21 bits (unique for files up to 8 MiB).
    static uint8_t PatternByte(int titleSet, int number, uint64_t offset);

  private:
    bool Write(int titleSet, int number, uint64_t size);
    std::vector<uint8_t> FileBytes(int titleSet, int number, uint64_t from, uint64_t to) const;

    const TempDir& dir_;
    std::map<std::pair<int, int>, uint64_t> sizes_;  // (titleSet, number) -> size
};

}  // namespace kit
