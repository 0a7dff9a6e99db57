// Streaming of a cell's byte range across the VOB files of its VOB set, to a
// plain or an extended callback, in chunks of at most 65536 bytes.
#pragma once

#include "io/dvd_io.h"
#include "platform/win32.h"
#include "tolvane.h"

constexpr DWORD kChunkSize = 65536;

// How a rip treats sectors that cannot be read (ITolvaneReadErrors), and the
// range of them it is gathering. One per rip; a stream without one stops at
// the first failed read.
struct ReadErrors {
    DWORD mode = TOLVANE_READ_ERRORS_STOP;
    UnreadableCallback callback = nullptr;
    void* context = nullptr;
    ULONGLONG delivered = 0;  // bytes handed to the host so far
    bool pending = false;     // `range` holds a range not yet told
    UnreadableRange range = {};

    // Tells the pending range, if there is one; the callback's status.
    HRESULT Flush();
};

// Where the chunks of a stream go: exactly one of the two callbacks (the other
// null) and the host's context, handed to every call untouched. One value for
// the whole walk of a rip, from the ripper down to each chunk.
struct ChunkSink {
    DataCallback callback;
    DataCallbackEx callbackEx;
    void* context;
    ReadErrors* errors = nullptr;  // null: a failed read ends the stream

    // Hands one chunk of `cell` on: an extended callback also gets the cell's
    // VOB and cell ids. E_INVALIDARG when neither callback is given.
    HRESULT Deliver(const BYTE* data, DWORD length, const CellInfo* cell) const;
};

// Streams the whole byte range of `cell` from the VOB files under `basePath`
// (a folder ending in a separator) to `sink`. A cell without a usable end is
// its first sector (TolvaneCellBytes), in a menu and a title VOB set alike.
HRESULT StreamCell(CDvdIO& io, LPCSTR basePath, const ChunkSink& sink, const CellInfo* cell);

// The file a run of bytes is read from: its number in the VOB set (0 the menu
// file) and the VOB-set offset of its first byte.
struct FileSpot {
    LONG number;
    ULONGLONG base;
};

// The title VOB files of a title set held open for a walk that streams many
// short ranges of one VOB set (the interleaved units of an angle and their NAV
// packs): each file is opened when a range first reaches it and closed with
// the object, where StreamCell opens every file up to the range's for each
// range. A stream reads what StreamCell reads for the same cell, in the same
// reads; a file that cannot be opened is tried again by the next stream.
class TitleVobFiles {
  public:
    static constexpr int kMaxFiles = 12;  // VTS_nn_1.VOB to VTS_nn_12.VOB

    TitleVobFiles(CDvdIO& io, LPCSTR basePath);
    ~TitleVobFiles();
    TitleVobFiles(const TitleVobFiles&) = delete;
    TitleVobFiles& operator=(const TitleVobFiles&) = delete;

    // As StreamCell(io, basePath, sink, cell); a menu cell is streamed by it.
    HRESULT Stream(const ChunkSink& sink, const CellInfo* cell);

  private:
    struct File {
        HANDLE handle;
        ULONGLONG size;  // as DvdGetFileSize gave it when the file was opened
    };
    void CloseAll();

    CDvdIO& io_;
    LPCSTR basePath_;
    LONG titleSet_ = -1;  // whose files are held
    File files_[kMaxFiles];
};

// One step of the walk: the part of [start, end) that lies in the file at
// `path`; start and end are reduced by what this file held.
HRESULT StreamFileRange(CDvdIO& io, LPCSTR path, const FileSpot& spot, const ChunkSink& sink,
                        const CellInfo* cell, ULONGLONG& start, ULONGLONG& end);

// The same step on a file already open, of `size` bytes.
HRESULT StreamOpenFileRange(CDvdIO& io, HANDLE file, ULONGLONG size, const FileSpot& spot,
                            const ChunkSink& sink, const CellInfo* cell, ULONGLONG& start,
                            ULONGLONG& end);

// Reads `count` bytes from the open file from byte `position` on (the file
// already positioned there) and hands them on in chunks.
HRESULT DeliverRange(CDvdIO& io, HANDLE file, const FileSpot& spot, DWORD position, DWORD count,
                     const ChunkSink& sink, const CellInfo* cell);
