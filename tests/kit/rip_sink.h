// What a rip delivered to a host's callback, and the bytes it should have
// delivered, read straight from the VOB files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kit/vob_scan.h"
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

// The VOB sets of one disc folder, loaded once each.
class DiscBytes {
  public:
    explicit DiscBytes(std::string folder) : folder_(std::move(folder)) {}

    const VobSet& Set(LONG titleSet, bool menu);
    // The concatenation of the cells' byte ranges; false (with a message in
    // `error`) when a range does not lie in its VOB set.
    bool Expected(const CellInfo* cells, ULONG count, std::vector<uint8_t>* out,
                  std::string* error);

  private:
    std::string folder_;
    std::map<std::pair<LONG, bool>, VobSet> sets_;
};

// Where two byte runs first differ, as a failure message; empty when equal.
std::string FirstDifference(const std::vector<uint8_t>& expected,
                            const std::vector<uint8_t>& actual);

// Checks the extended callback's ids: the chunks, in order, are those of
// `cells` in order, each cell's chunks adding up to its length. Empty when so.
std::string IdMismatch(const std::vector<RipSink::Chunk>& chunks, const CellInfo* cells,
                       ULONG count);

}  // namespace kit
