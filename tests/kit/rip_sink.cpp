/*
 * Records what a rip's callbacks receive and words the first deviation from the expected bytes or
 * cells. Plain forwards to Extended with ids of -1, so one path fills both bytes and chunks. The
 * compare functions work on those two records after the rip.
 */
#include "kit/rip_sink.h"

namespace kit {

HRESULT STDMETHODCALLTYPE RipSink::Plain(void* context, const BYTE* data, LONG length) {
    return Extended(context, data, length, -1, -1);
}

HRESULT STDMETHODCALLTYPE RipSink::Extended(void* context, const BYTE* data, LONG length,
                                            LONG vobId, LONG cellId) {
    auto* sink = static_cast<RipSink*>(context);
    // The refused chunk is listed but its data is not kept: with failAfter 2, the third call
    // leaves three chunks and the bytes of two.
    if (sink->chunks.size() >= sink->failAfter) {
        sink->chunks.push_back({vobId, cellId, static_cast<size_t>(length)});
        return sink->failWith;
    }
    sink->bytes.insert(sink->bytes.end(), data, data + length);
    sink->chunks.push_back({vobId, cellId, static_cast<size_t>(length)});
    return S_OK;
}

std::string FirstDifference(const std::vector<uint8_t>& expected,
                            const std::vector<uint8_t>& actual) {
    size_t n = std::min(expected.size(), actual.size());
    for (size_t i = 0; i < n; ++i)
        if (expected[i] != actual[i])
            return "bytes differ first at offset " + std::to_string(i) + " (expected " +
                   std::to_string(expected[i]) + ", got " + std::to_string(actual[i]) + ")";
    // The common part is equal here, so a size difference means one run is a prefix of the other.
    if (expected.size() != actual.size())
        return "expected " + std::to_string(expected.size()) + " bytes, got " +
               std::to_string(actual.size());
    return "";
}

std::string IdMismatch(const std::vector<RipSink::Chunk>& chunks, const CellInfo* cells,
                       ULONG count) {
    size_t next = 0;
    for (ULONG i = 0; i < count; ++i) {
        const CellInfo& cell = cells[i];
        uint64_t want = cell.endOffset - cell.startOffset, got = 0;
        // `next` carries on from cell to cell. A cell of 4096 bytes uses up two chunks of 2048;
        // one with equal start and end offsets uses none.
        while (got < want) {
            if (next == chunks.size())
                return "chunks end inside cell " + std::to_string(cell.vobId) + "/" +
                       std::to_string(cell.cellId);
            const RipSink::Chunk& chunk = chunks[next++];
            if (chunk.vobId != cell.vobId || chunk.cellId != cell.cellId)
                return "chunk " + std::to_string(next - 1) + " has ids " +
                       std::to_string(chunk.vobId) + "/" + std::to_string(chunk.cellId) +
                       ", expected " + std::to_string(cell.vobId) + "/" +
                       std::to_string(cell.cellId);
            got += chunk.length;
        }
        // Only an overshoot gets here, from a chunk that crosses the cell's end: one of 4096 bytes
        // for a cell of 2048.
        if (got != want)
            return "cell " + std::to_string(cell.vobId) + "/" + std::to_string(cell.cellId) +
                   " got " + std::to_string(got) + " bytes, expected " + std::to_string(want);
    }
    if (next != chunks.size())
        return std::to_string(chunks.size() - next) + " chunks after the last cell";
    return "";
}

}  // namespace kit
