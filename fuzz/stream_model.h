// What a rip must deliver from an in-memory disc: every chunk (which file,
// where, how long, for which cell) and the status it ends with. Written from
// the rules of streaming, not from the streamer, so the fuzz harness can hold
// every byte of every rip against it.
#pragma once

#include <cstdint>
#include <vector>

#include "fuzz/memory_disc.h"
#include "tolvane.h"

namespace fuzz {

struct ExpectedChunk {
    const MemoryFile* file;
    uint64_t offset;
    uint32_t length;
    LONG vobId;  // of the cell being streamed
    LONG cellId;
    uint32_t padded = 0;  // bit k: the chunk's sector k could not be read and is zeros
};

struct Expectation {
    std::vector<ExpectedChunk> chunks;
    HRESULT status = S_OK;
    uint64_t bytes = 0;
    std::vector<UnreadableRange> ranges;  // told to the read-error callback, in order
    bool rangeOpen = false;  // the last range may go on: no read has succeeded since
    bool endedShort = false;  // a cell went on past the last file of its VOB set
};

// Appends streaming `cell` from the video folder of `disc`, unless an earlier
// step already failed, and takes its status. The rules: a cell's bytes are
// its range in its menu file, or in the numbered title files (at most 12)
// taken as one run; a range without a usable end is its first sector; every
// file's part comes in reads of at most 65536 bytes; a file that cannot be
// opened, positioned (a position is set as a signed 32-bit distance) or read
// in full ends the stream.
// With `mode` TOLVANE_READ_ERRORS_PAD or _REPORT a chunk that cannot be read
// in full is read again sector by sector, each sector positioned first: PAD
// delivers each sector that still fails as zeros, consecutive ones of one
// file (in the file and in the rip) making one range, and goes on from the
// chunk's end (which must be a position that can be set, else the stream
// ends there, nothing of that chunk delivered or told); REPORT tells the
// first such sector as a range of its own and ends the stream.
void ExpectCell(const MemoryDisc& disc, const CellInfo& cell, Expectation& expectation,
                DWORD mode = TOLVANE_READ_ERRORS_STOP);

// What a NAV-pack probe of `cell` captures while a disc is opened: the first
// chunk of the cell's first sector, zeros behind it when it is short. Without
// a chunk, `captured` is false and `status` is the stream's: a failure fails
// the probe, a success leaves the probed value 0.
struct ExpectedProbe {
    bool captured = false;
    HRESULT status = S_OK;
    uint8_t sector[2048] = {};
};
ExpectedProbe ExpectProbe(const MemoryDisc& disc, const CellInfo& cell);

// True when `data` holds the chunk's bytes as the library serves them, with
// zeros in its padded sectors.
bool ChunkMatches(const ExpectedChunk& chunk, const BYTE* data, LONG length);

}  // namespace fuzz
