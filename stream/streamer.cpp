// Cells to files, files to chunks, chunks to the caller's callback.
#include "stream/streamer.h"

#include <stdio.h>

#include "platform/alloc.h"

namespace {

constexpr int kMaxTitleFiles = TitleVobFiles::kMaxFiles;

// basePath followed by the file name; false, with nothing written that was
// cut short, when the whole path does not fit in MAX_PATH characters.
bool FormatPath(char (&path)[MAX_PATH], LPCSTR basePath, const char* name) {
    int length = snprintf(path, MAX_PATH, "%s%s", basePath, name);
    if (length < 0 || length >= MAX_PATH) {
        path[0] = '\0';
        return false;
    }
    return true;
}

}  // namespace

HRESULT ReadErrors::Flush() {
    if (!pending) return S_OK;
    pending = false;
    return callback(context, &range);
}

HRESULT ChunkSink::Deliver(const BYTE* data, DWORD length, const CellInfo* cell) const {
    if (errors != nullptr) errors->delivered += length;
    if (callbackEx != nullptr)
        return callbackEx(context, data, static_cast<LONG>(length),
                          cell != nullptr ? cell->vobId : 0, cell != nullptr ? cell->cellId : 0);
    if (callback != nullptr) return callback(context, data, static_cast<LONG>(length));
    return E_INVALIDARG;
}

HRESULT StreamCell(CDvdIO& io, LPCSTR basePath, const ChunkSink& sink, const CellInfo* cell) {
    if (cell == nullptr || basePath == nullptr) return RIPPER_E_INVALID;

    // A cell without a usable end is its first sector (TolvaneCellBytes), in
    // either kind of VOB set; the first chunk still begins at its start, which
    // is all a NAV-pack probe needs. No count can wrap.
    ULONGLONG start = cell->startOffset;
    const ULONGLONG bytes = TolvaneCellBytes(cell);
    ULONGLONG end = start <= ~0ull - bytes ? start + bytes : ~0ull;
    // Every file takes its size off `end`, so what it has taken so far is
    // where the next file begins in the VOB set.
    const ULONGLONG setEnd = end;

    char name[MAX_PATH];
    char path[MAX_PATH];
    if (cell->isMenu) {
        if (cell->titleSet == 0)
            snprintf(name, sizeof name, "VIDEO_TS.VOB");
        else
            snprintf(name, sizeof name, "VTS_%02d_0.VOB", static_cast<int>(cell->titleSet));
        if (!FormatPath(path, basePath, name)) return RIPPER_E_FILE_OPEN;
        return StreamFileRange(io, path, {0, 0}, sink, cell, start, end);
    }

    HRESULT status = S_OK;
    for (int n = 1;; ++n) {
        snprintf(name, sizeof name, "VTS_%02d_%d.VOB", static_cast<int>(cell->titleSet), n);
        if (!FormatPath(path, basePath, name)) return RIPPER_E_FILE_OPEN;
        status = StreamFileRange(io, path, {n, setEnd - end}, sink, cell, start, end);
        bool goOn =
            (SUCCEEDED(status) || status == RIPPER_E_NEXT_FILE) && end != 0 && n < kMaxTitleFiles;
        if (!goOn) return status;
    }
}

HRESULT StreamFileRange(CDvdIO& io, LPCSTR path, const FileSpot& spot, const ChunkSink& sink,
                        const CellInfo* cell, ULONGLONG& start, ULONGLONG& end) {
    HANDLE file = io.DvdCreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return RIPPER_E_FILE_OPEN;

    const ULONGLONG size = io.DvdGetFileSize(file, nullptr);
    const HRESULT status = StreamOpenFileRange(io, file, size, spot, sink, cell, start, end);
    io.DvdCloseHandle(file);
    return status;
}

HRESULT StreamOpenFileRange(CDvdIO& io, HANDLE file, ULONGLONG size, const FileSpot& spot,
                            const ChunkSink& sink, const CellInfo* cell, ULONGLONG& start,
                            ULONGLONG& end) {
    HRESULT status;
    if (start > size) {
        start -= size;
        end -= size;
        status = RIPPER_E_NEXT_FILE;
    } else {
        // start <= size < 2^32 from here on, so the position and the count fit in 32 bits.
        const ULONGLONG stop = end <= size ? end : size;
        const DWORD position = static_cast<DWORD>(start);
        // A failed positioning would read the wrong bytes: it fails the read.
        if (io.DvdSetFilePointer(file, static_cast<LONG>(position), nullptr, FILE_BEGIN) !=
            position) {
            status = RIPPER_E_FILE_READ;
        } else {
            status = DeliverRange(io, file, spot, position, static_cast<DWORD>(stop - start), sink,
                                  cell);
        }
        if (end <= size) {
            start = 0;
            end = 0;
        } else {
            start = 0;
            end -= size;
        }
    }
    return status;
}

TitleVobFiles::TitleVobFiles(CDvdIO& io, LPCSTR basePath) : io_(io), basePath_(basePath) {
    for (File& f : files_) f = {INVALID_HANDLE_VALUE, 0};
}

TitleVobFiles::~TitleVobFiles() { CloseAll(); }

void TitleVobFiles::CloseAll() {
    for (File& f : files_) {
        if (f.handle != INVALID_HANDLE_VALUE) io_.DvdCloseHandle(f.handle);
        f = {INVALID_HANDLE_VALUE, 0};
    }
}

HRESULT TitleVobFiles::Stream(const ChunkSink& sink, const CellInfo* cell) {
    if (cell == nullptr || basePath_ == nullptr) return RIPPER_E_INVALID;
    if (cell->isMenu) return StreamCell(io_, basePath_, sink, cell);
    if (cell->titleSet != titleSet_) {
        CloseAll();
        titleSet_ = cell->titleSet;
    }
    // The walk of StreamCell over the title files, each file opened once.
    ULONGLONG start = cell->startOffset;
    const ULONGLONG bytes = TolvaneCellBytes(cell);
    ULONGLONG end = start <= ~0ull - bytes ? start + bytes : ~0ull;
    const ULONGLONG setEnd = end;
    char name[MAX_PATH];
    char path[MAX_PATH];
    for (int n = 1;; ++n) {
        File& f = files_[n - 1];
        if (f.handle == INVALID_HANDLE_VALUE) {
            snprintf(name, sizeof name, "VTS_%02d_%d.VOB", static_cast<int>(cell->titleSet), n);
            if (!FormatPath(path, basePath_, name)) return RIPPER_E_FILE_OPEN;
            HANDLE file = io_.DvdCreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) return RIPPER_E_FILE_OPEN;
            f = {file, io_.DvdGetFileSize(file, nullptr)};
        }
        const HRESULT status =
            StreamOpenFileRange(io_, f.handle, f.size, {n, setEnd - end}, sink, cell, start, end);
        const bool goOn =
            (SUCCEEDED(status) || status == RIPPER_E_NEXT_FILE) && end != 0 && n < kMaxTitleFiles;
        if (!goOn) return status;
    }
}

namespace {

constexpr DWORD kSector = 2048;

bool Position(CDvdIO& io, HANDLE file, DWORD position) {
    return position <= 0x7fffffffu &&
           io.DvdSetFilePointer(file, static_cast<LONG>(position), nullptr, FILE_BEGIN) == position;
}

// A sector of `cell` that could not be read, `at` in the file, `ripOffset`
// into the rip: it joins the range being gathered, or the range gathered so
// far is told and a new one begins with it.
HRESULT Unreadable(const FileSpot& spot, DWORD at, DWORD piece, ULONGLONG ripOffset,
                   ReadErrors& errors, const CellInfo* cell) {
    UnreadableRange& range = errors.range;
    const bool joins = errors.pending && range.titleSet == cell->titleSet &&
                       range.isMenu == (cell->isMenu ? 1 : 0) && range.fileNumber == spot.number &&
                       range.fileOffset + range.bytes == at &&
                       range.ripOffset + range.bytes == ripOffset;
    if (joins) {
        range.bytes += piece;
        range.sectors += 1;
        return S_OK;
    }
    HRESULT told = errors.Flush();
    if (FAILED(told)) return told;
    range = UnreadableRange{};
    range.titleSet = cell->titleSet;
    range.isMenu = cell->isMenu ? 1 : 0;
    range.offset = spot.base + at;
    range.ripOffset = ripOffset;
    range.fileOffset = at;
    range.fileNumber = spot.number;
    range.sectors = 1;
    range.bytes = piece;
    errors.pending = true;
    return S_OK;
}

// A chunk whose read failed, read again sector by sector: each sector that
// still fails is zeros in `buffer` and joins the range being gathered (PAD),
// or is told and ends the stream (REPORT). The file is left positioned just
// past the chunk. What the chunk holds of the ranges is told only once the
// file is positioned there: a chunk that cannot be delivered tells nothing of
// its bytes, and a range that went on into it stays as it was before it.
HRESULT ReadBySector(CDvdIO& io, HANDLE file, const FileSpot& spot, DWORD position, BYTE* buffer,
                     DWORD chunk, ReadErrors& errors, const CellInfo* cell) {
    static_assert(kChunkSize / kSector <= 32, "a chunk's sectors fit in the mask");
    DWORD failed = 0;  // bit i: the chunk's sector i could not be read
    for (DWORD done = 0, i = 0; done < chunk; done += kSector, ++i) {
        const DWORD piece = chunk - done < kSector ? chunk - done : kSector;
        const DWORD at = position + done;
        // A place the file cannot be set to is no sector that failed: the
        // rip ends there, and nothing of the chunk is told or padded.
        if (!Position(io, file, at)) return RIPPER_E_FILE_READ;
        DWORD got = 0;
        if (io.DvdReadFile(file, buffer + done, piece, &got, nullptr) && got == piece) continue;
        for (DWORD b = 0; b < piece; ++b) buffer[done + b] = 0;
        if (errors.mode == TOLVANE_READ_ERRORS_REPORT) {
            HRESULT told = Unreadable(spot, at, piece, errors.delivered + done, errors, cell);
            if (SUCCEEDED(told)) told = errors.Flush();
            return FAILED(told) ? told : RIPPER_E_FILE_READ;
        }
        failed |= 1u << i;
    }
    if (!Position(io, file, position + chunk)) return RIPPER_E_FILE_READ;
    for (DWORD done = 0, i = 0; done < chunk; done += kSector, ++i) {
        const DWORD piece = chunk - done < kSector ? chunk - done : kSector;
        // A sector that read ends the range before it.
        HRESULT told = (failed & (1u << i)) != 0
                           ? Unreadable(spot, position + done, piece, errors.delivered + done,
                                        errors, cell)
                           : errors.Flush();
        if (FAILED(told)) return told;
    }
    return S_OK;
}

}  // namespace

HRESULT DeliverRange(CDvdIO& io, HANDLE file, const FileSpot& spot, DWORD position, DWORD count,
                     const ChunkSink& sink, const CellInfo* cell) {
    if (count == 0) return S_OK;
    // One buffer for the whole run, from the heap: hosts may call on small
    // stacks. No larger than the run, so a probe's one sector costs a sector.
    // It starts on a 64-byte boundary: the system copies from its file cache,
    // whose pages start on one, and a copy whose destination lies a few bytes
    // past its source in a page's offsets runs several times slower on some
    // processors (each load waits on the store just before it), where the
    // heap gives a large block 16 bytes past a page boundary.
    constexpr uintptr_t kAlign = 64;
    auto* block =
        static_cast<BYTE*>(ModuleAlloc((count < kChunkSize ? count : kChunkSize) + kAlign - 1));
    if (block == nullptr) return E_OUTOFMEMORY;
    BYTE* buffer = block + (kAlign - reinterpret_cast<uintptr_t>(block) % kAlign) % kAlign;

    ReadErrors* errors = sink.errors;
    const bool retry = errors != nullptr && errors->mode != TOLVANE_READ_ERRORS_STOP;
    HRESULT status = S_OK;
    while (count != 0) {
        const DWORD chunk = count < kChunkSize ? count : kChunkSize;
        DWORD read = 0;
        // A short read is a failed read: the missing bytes are neither padded
        // nor skipped, and nothing of the chunk is delivered, unless the host
        // asked for unreadable sectors to be told or padded.
        if (!io.DvdReadFile(file, buffer, chunk, &read, nullptr) || read != chunk) {
            status = retry ? ReadBySector(io, file, spot, position, buffer, chunk, *errors, cell)
                           : RIPPER_E_FILE_READ;
        } else if (retry) {
            status = errors->Flush();
        }
        if (FAILED(status)) break;
        status = sink.Deliver(buffer, chunk, cell);
        if (FAILED(status)) break;
        count -= chunk;
        position += chunk;
    }
    ModuleFree(block);
    return FAILED(status) ? status : S_OK;
}
