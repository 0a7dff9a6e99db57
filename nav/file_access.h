// Small owners and checked reads that the information-file readers share.
#pragma once

#include "io/dvd_io.h"
#include "nav/tables.h"
#include "platform/alloc.h"
#include "platform/win32.h"

namespace nav {

// An information file opened for reading through the disc I/O layer, closed
// exactly once when the owner goes.
class OpenFile {
  public:
    // Callers ask ok() whether it opened.
    OpenFile(CDvdIO& io, LPCSTR path) : io_(io) { (void)Open(path); }
    // Nothing open yet: Open names the file once its caller has checked its arguments.
    explicit OpenFile(CDvdIO& io) : io_(io) {}
    ~OpenFile() {
        if (ok()) io_.DvdCloseHandle(handle_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

    // Opens `path` for reading; only for an owner that holds no file yet.
    [[nodiscard]] bool Open(LPCSTR path) {
        handle_ = io_.DvdCreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        return ok();
    }

    // Reads exactly `count` bytes from the current position. A short read is
    // a failed read, so no caller ever looks at bytes that were not delivered.
    [[nodiscard]] bool ReadExactly(void* buffer, DWORD count) {
        DWORD read = 0;
        return io_.DvdReadFile(handle_, buffer, count, &read, nullptr) && read == count;
    }

    // Reads up to `count` bytes from the current position; true when the read
    // succeeded, however many bytes it gave (`got`, at most `count`).
    [[nodiscard]] bool Read(void* buffer, DWORD count, DWORD& got) {
        got = 0;
        const bool ok = io_.DvdReadFile(handle_, buffer, count, &got, nullptr) != FALSE;
        if (got > count) got = count;
        return ok;
    }

    // The file's size, or INVALID_FILE_SIZE when it cannot be had.
    DWORD Size() { return io_.DvdGetFileSize(handle_, nullptr); }

    // Positions at `offset` from the start; false when the layer cannot.
    [[nodiscard]] bool Seek(ULONGLONG offset) {
        if (offset > 0x7FFFFFFFull) return false;  // no information file is that large
        const DWORD low = static_cast<DWORD>(offset);
        return io_.DvdSetFilePointer(handle_, static_cast<LONG>(low), nullptr, FILE_BEGIN) == low;
    }

  private:
    CDvdIO& io_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A block from ModuleAlloc, freed when the owner goes.
class HeapBlock {
  public:
    explicit HeapBlock(size_t bytes) : block_(static_cast<BYTE*>(ModuleAlloc(bytes))) {}
    ~HeapBlock() { ModuleFree(block_); }
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
    BYTE* get() const { return block_; }

  private:
    BYTE* block_;
};

// No information file is larger: real ones hold kilobytes to a few megabytes.
// When the disc I/O layer cannot give a file's size, tables are read as if the
// file had this size, so a header field never decides an allocation beyond it.
constexpr DWORD kMaxInformationFileBytes = 64u << 20;

// Reads the 8-byte header of a table (cell address table or program chain
// table) at byte `offset` of `file`, leaving the file at the table's body. A
// table that the file cannot reach gives RIPPER_E_FILE_READ.
HRESULT ReadTableHeader(OpenFile& file, DWORD fileSize, ULONGLONG offset, BYTE (&header)[8]);

// The body length (end address - 7) of the table whose header is `header`.
// An end address below 7, whose length would wrap, gives RIPPER_E_BAD_FORMAT;
// a body running past the file's end (or past kMaxInformationFileBytes when
// the size is unknown) gives RIPPER_E_FILE_READ (a truncated table), before
// anything is allocated for it.
HRESULT TableBodyLength(DWORD fileSize, ULONGLONG offset, const BYTE (&header)[8],
                        DWORD& bodyLength);

// The drive and directory of `path` (with its final separator) into `out`;
// false, with `out` empty, when `path` is null or they do not fit.
bool FolderOf(LPCSTR path, CHAR (&out)[MAX_PATH]);

// True for a title-set number that has slots in the tables.
inline bool IsTitleSetNumber(LONG n) { return n >= 1 && n < kTitleSetSlots; }

}  // namespace nav
