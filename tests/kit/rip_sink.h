// What a rip delivered to a host's callback, and how it compares with what
// it should have delivered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tolvane.h"

namespace kit {

// Collects every chunk of a rip; `failAfter` chunks may be delivered before
// the callback answers `failWith` (for a rip that stops in the middle).
struct RipSink {
    struct Chunk {
        LONG vobId;
        LONG cellId;
        size_t length;
    };
    std::vector<uint8_t> bytes;
    std::vector<Chunk> chunks;  // vobId and cellId are -1 for the plain callback
    size_t failAfter = SIZE_MAX;
    HRESULT failWith = S_OK;

    static HRESULT STDMETHODCALLTYPE Plain(void* context, const BYTE* data, LONG length);
    static HRESULT STDMETHODCALLTYPE Extended(void* context, const BYTE* data, LONG length,
                                              LONG vobId, LONG cellId);
};

// Where two byte runs first differ, as a failure message; empty when equal.
std::string FirstDifference(const std::vector<uint8_t>& expected,
                            const std::vector<uint8_t>& actual);

// Checks the extended callback's ids: the chunks, in order, are those of
// `cells` in order, each cell's chunks adding up to its length. Empty when so.
std::string IdMismatch(const std::vector<RipSink::Chunk>& chunks, const CellInfo* cells,
                       ULONG count);

}  // namespace kit
