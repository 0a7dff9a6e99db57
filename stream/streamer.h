// Streaming of a cell's byte range across the VOB files of its VOB set, to a
// plain or an extended callback, in chunks of at most 65536 bytes.
#pragma once

#include "io/dvd_io.h"
#include "platform/win32.h"
#include "tolvane.h"

constexpr DWORD kChunkSize = 65536;

// Streams the whole byte range of `cell` from the VOB files under `basePath`
// (a folder ending in a separator). Exactly one of the callbacks is given;
// `context` is handed to every call untouched. A cell whose endOffset lies
// before its startOffset (no stored end) is its first sector: the 2048 bytes
// from its start, in a menu and a title VOB set alike.
HRESULT StreamCell(CDvdIO& io, LPCSTR basePath, DataCallback callback, DataCallbackEx callbackEx,
                   void* context, const CellInfo* cell);

// One step of the walk: the part of [start, end) that lies in the file at
// `path`; start and end are reduced by what this file held.
HRESULT StreamFileRange(CDvdIO& io, LPCSTR path, DataCallback callback, DataCallbackEx callbackEx,
                        void* context, ULONGLONG& start, ULONGLONG& end, const CellInfo* cell);

// Reads `count` bytes from the open file's current position and hands them
// on in chunks.
HRESULT DeliverRange(CDvdIO& io, HANDLE file, DWORD count, DataCallback callback,
                     DataCallbackEx callbackEx, void* context, const CellInfo* cell);
