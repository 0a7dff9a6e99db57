// Streaming of a cell's byte range across the VOB files of its VOB set, to a
// plain or an extended callback, in chunks of at most 65536 bytes.
#pragma once

#include "io/dvd_io.h"
#include "platform/win32.h"
#include "tolvane.h"

constexpr DWORD kChunkSize = 65536;

// Where the chunks of a stream go: exactly one of the two callbacks (the other
// null) and the host's context, handed to every call untouched. One value for
// the whole walk of a rip, from the ripper down to each chunk.
struct ChunkSink {
    DataCallback callback;
    DataCallbackEx callbackEx;
    void* context;

    // Hands one chunk of `cell` on: an extended callback also gets the cell's
    // VOB and cell ids. E_INVALIDARG when neither callback is given.
    HRESULT Deliver(const BYTE* data, DWORD length, const CellInfo* cell) const;
};

// Streams the whole byte range of `cell` from the VOB files under `basePath`
// (a folder ending in a separator) to `sink`. A cell without a usable end is
// its first sector (TolvaneCellBytes), in a menu and a title VOB set alike.
HRESULT StreamCell(CDvdIO& io, LPCSTR basePath, const ChunkSink& sink, const CellInfo* cell);

// One step of the walk: the part of [start, end) that lies in the file at
// `path`; start and end are reduced by what this file held.
HRESULT StreamFileRange(CDvdIO& io, LPCSTR path, const ChunkSink& sink, const CellInfo* cell,
                        ULONGLONG& start, ULONGLONG& end);

// Reads `count` bytes from the open file's current position and hands them
// on in chunks.
HRESULT DeliverRange(CDvdIO& io, HANDLE file, DWORD count, const ChunkSink& sink,
                     const CellInfo* cell);
