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

// The part of [start, end) that lies in one file; start and end move on by
// the file's size as the component sees it (32 bits, or all ones when it
// cannot be had).
HRESULT ExpectFilePart(const MemoryDisc& disc, const char* name, const CellInfo& cell,
                       uint64_t& start, uint64_t& end, Expectation& expectation) {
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
    if (file->seekFails && position != kUnknownSize) return RIPPER_E_FILE_READ;
    while (count != 0) {
        const uint32_t chunk = count < kChunk ? static_cast<uint32_t>(count) : kChunk;
        uint32_t got = 0;
        if (!ReadMemoryFile(*file, position, nullptr, chunk, &got) || got != chunk)
            return RIPPER_E_FILE_READ;
        expectation.chunks.push_back({file, position, chunk, cell.vobId, cell.cellId});
        expectation.bytes += chunk;
        position += chunk;
        count -= chunk;
    }
    return S_OK;
}

}  // namespace

void ExpectCell(const MemoryDisc& disc, const CellInfo& cell, Expectation& expectation) {
    if (FAILED(expectation.status)) return;
    uint64_t start = cell.startOffset;
    uint64_t end = cell.endOffset;
    if (end == 0 || end < start) end = start <= ~0ull - kSector ? start + kSector : ~0ull;
    char name[32];
    if (cell.isMenu) {
        if (cell.titleSet == 0)
            snprintf(name, sizeof name, "VIDEO_TS.VOB");
        else
            snprintf(name, sizeof name, "VTS_%02d_0.VOB", static_cast<int>(cell.titleSet));
        expectation.status = ExpectFilePart(disc, name, cell, start, end, expectation);
        return;
    }
    for (int n = 1; n <= kTitleFiles; ++n) {
        snprintf(name, sizeof name, "VTS_%02d_%d.VOB", static_cast<int>(cell.titleSet), n);
        const HRESULT status = ExpectFilePart(disc, name, cell, start, end, expectation);
        expectation.status = status;
        if ((FAILED(status) && status != RIPPER_E_NEXT_FILE) || end == 0) return;
    }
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
    return ForEachRun(*chunk.file, chunk.offset, chunk.length,
                      [data](uint64_t at, const uint8_t* bytes, uint64_t n) {
                          if (bytes != nullptr) return memcmp(data + at, bytes, n) == 0;
                          for (uint64_t done = 0; done < n; done += sizeof kZeros) {
                              const uint64_t part = std::min<uint64_t>(sizeof kZeros, n - done);
                              if (memcmp(data + at + done, kZeros, part) != 0) return false;
                          }
                          return true;
                      });
}

}  // namespace fuzz
