#include "fuzz/stream_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fuzz {

namespace {

constexpr uint64_t kSector = 2048;
constexpr uint32_t kChunk = 65536;
constexpr int kTitleFiles = 12;
constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;
constexpr uint64_t kLastPosition = 0x7FFFFFFFu;  // the farthest a signed 32-bit distance sets

bool ReadsWhole(const MemoryFile& file, uint64_t position, uint32_t count) {
    uint32_t got = 0;
    return ReadMemoryFile(file, position, nullptr, count, &got) && got == count;
}

// One piece (a sector, or a file's short last one) that cannot be read, at
// `at` in the file, which the rip would have delivered after `ripOffset`
// bytes: joined to the last range when it goes on from it in the file and in
// the rip, else a range of its own.
void Unreadable(Expectation& expectation, const CellInfo& cell, LONG fileNumber, uint64_t base,
                uint64_t at, uint32_t piece, uint64_t ripOffset, bool joinable) {
    if (joinable && !expectation.ranges.empty()) {
        UnreadableRange& last = expectation.ranges.back();
        if (last.titleSet == cell.titleSet && last.isMenu == (cell.isMenu ? 1 : 0) &&
            last.fileNumber == fileNumber && last.fileOffset + last.bytes == at &&
            last.ripOffset + last.bytes == ripOffset) {
            last.bytes += piece;
            last.sectors += 1;
            return;
        }
    }
    UnreadableRange range = {};
    range.titleSet = cell.titleSet;
    range.isMenu = cell.isMenu ? 1 : 0;
    range.offset = base + at;
    range.ripOffset = ripOffset;
    range.fileOffset = at;
    range.fileNumber = fileNumber;
    range.sectors = 1;
    range.bytes = piece;
    expectation.ranges.push_back(range);
}

// The part of [start, end) that lies in one file; start and end move on by
// the file's size as the component sees it (32 bits, or all ones when it
// cannot be had). `fileNumber` and `base` name the file in its VOB set.
HRESULT ExpectFilePart(const MemoryDisc& disc, const char* name, const CellInfo& cell,
                       uint64_t& start, uint64_t& end, Expectation& expectation, DWORD mode,
                       LONG fileNumber, uint64_t base) {
    char path[64];
    snprintf(path, sizeof path, "VIDEO_TS\\%s", name);
    const MemoryFile* file = FindMemoryFile(&disc, path);
    if (file == nullptr || file->openFails) return RIPPER_E_FILE_OPEN;
    const uint64_t size = file->noInformation || file->informationFails
                              ? kUnknownSize
                              : static_cast<uint32_t>(file->size);
    if (start > size) {
        start -= size;
        end -= size;
        return RIPPER_E_NEXT_FILE;
    }
    uint64_t position = start;
    uint64_t count = (end < size ? end : size) - start;
    if (end <= size)
        start = end = 0;
    else
        start = 0, end -= size;
    // Positioning to all ones cannot be told from its failure; nothing is read from there.
    if ((file->seekFails || position > kLastPosition) && position != kUnknownSize)
        return RIPPER_E_FILE_READ;
    while (count != 0) {
        const uint32_t chunk = count < kChunk ? static_cast<uint32_t>(count) : kChunk;
        ExpectedChunk expected = {file, position, chunk, cell.vobId, cell.cellId};
        if (!ReadsWhole(*file, position, chunk)) {
            if (mode == TOLVANE_READ_ERRORS_STOP) return RIPPER_E_FILE_READ;
            // A chunk the file cannot be positioned past is not delivered:
            // nothing of its bytes is told, and a range that went on into it
            // is told as it was before it.
            const std::vector<UnreadableRange> told = expectation.ranges;
            const bool wasOpen = expectation.rangeOpen;
            for (uint32_t done = 0, k = 0; done < chunk; done += kSector, ++k) {
                const uint32_t piece = chunk - done < kSector ? chunk - done : uint32_t(kSector);
                const uint64_t at = position + done;
                if (at > kLastPosition) break;  // told as the chunk's end below
                if (ReadsWhole(*file, at, piece)) {
                    expectation.rangeOpen = false;
                    continue;
                }
                Unreadable(expectation, cell, fileNumber, base, at, piece,
                           expectation.bytes + done, expectation.rangeOpen);
                if (mode == TOLVANE_READ_ERRORS_REPORT) return RIPPER_E_FILE_READ;
                expected.padded |= 1u << k;
                expectation.rangeOpen = true;
            }
            if (position + chunk > kLastPosition) {
                expectation.ranges = told;
                expectation.rangeOpen = wasOpen;
                return RIPPER_E_FILE_READ;
            }
        } else {
            expectation.rangeOpen = false;
        }
        expectation.chunks.push_back(expected);
        expectation.bytes += chunk;
        position += chunk;
        count -= chunk;
    }
    return S_OK;
}

}  // namespace

void ExpectCell(const MemoryDisc& disc, const CellInfo& cell, Expectation& expectation,
                DWORD mode) {
    if (FAILED(expectation.status)) return;
    uint64_t start = cell.startOffset;
    uint64_t end = cell.endOffset;
    if (end == 0 || end < start) end = start <= ~0ull - kSector ? start + kSector : ~0ull;
    const uint64_t setEnd = end;
    char name[32];
    if (cell.isMenu) {
        if (cell.titleSet == 0)
            snprintf(name, sizeof name, "VIDEO_TS.VOB");
        else
            snprintf(name, sizeof name, "VTS_%02d_0.VOB", static_cast<int>(cell.titleSet));
        expectation.status = ExpectFilePart(disc, name, cell, start, end, expectation, mode, 0, 0);
        expectation.endedShort = expectation.endedShort || end != 0;
        return;
    }
    for (int n = 1; n <= kTitleFiles; ++n) {
        snprintf(name, sizeof name, "VTS_%02d_%d.VOB", static_cast<int>(cell.titleSet), n);
        // Each file takes its size off `end`: what it took so far is where this one begins.
        const HRESULT status =
            ExpectFilePart(disc, name, cell, start, end, expectation, mode, n, setEnd - end);
        expectation.status = status;
        if ((FAILED(status) && status != RIPPER_E_NEXT_FILE) || end == 0) return;
    }
    expectation.endedShort = true;
}

ExpectedProbe ExpectProbe(const MemoryDisc& disc, const CellInfo& cell) {
    // The probe streams the cell's first sector alone.
    CellInfo probe = cell;
    const uint64_t sectorEnd = probe.startOffset + kSector;
    if (probe.endOffset < probe.startOffset || probe.endOffset > sectorEnd)
        probe.endOffset = sectorEnd;
    Expectation stream;
    ExpectCell(disc, probe, stream);
    ExpectedProbe result;
    if (stream.chunks.empty()) {
        result.status = stream.status;
        return result;
    }
    const ExpectedChunk& first = stream.chunks.front();
    uint32_t got = 0;
    ReadMemoryFile(*first.file, first.offset, result.sector,
                   first.length < kSector ? first.length : uint32_t(kSector), &got);
    result.captured = true;
    return result;
}

bool ChunkMatches(const ExpectedChunk& chunk, const BYTE* data, LONG length) {
    if (data == nullptr || length < 0 || static_cast<uint32_t>(length) != chunk.length)
        return false;
    static const uint8_t kZeros[4096] = {};
    for (uint32_t done = 0, k = 0; done < chunk.length; done += kSector, ++k) {
        if ((chunk.padded >> k & 1) == 0) continue;
        const uint32_t piece = std::min<uint32_t>(kSector, chunk.length - done);
        if (memcmp(data + done, kZeros, piece) != 0) return false;
    }
    return ForEachRun(*chunk.file, chunk.offset, chunk.length,
                      [data, &chunk](uint64_t at, const uint8_t* bytes, uint64_t n) {
                          // Padded sectors were held to zeros above.
                          if (chunk.padded != 0) {
                              for (uint64_t i = 0; i < n;) {
                                  const uint64_t k = (at + i) / kSector;
                                  const uint64_t stop = std::min(n, (k + 1) * kSector - at);
                                  if ((chunk.padded >> k & 1) == 0 &&
                                      (bytes != nullptr
                                           ? memcmp(data + at + i, bytes + i, stop - i) != 0
                                           : memcmp(data + at + i, kZeros, stop - i) != 0))
                                      return false;
                                  i = stop;
                              }
                              return true;
                          }
                          if (bytes != nullptr) return memcmp(data + at, bytes, n) == 0;
                          for (uint64_t done = 0; done < n; done += sizeof kZeros) {
                              const uint64_t part = std::min<uint64_t>(sizeof kZeros, n - done);
                              if (memcmp(data + at + done, kZeros, part) != 0) return false;
                          }
                          return true;
                      });
}

}  // namespace fuzz
