#include "nav/file_access.h"

#include <string.h>

#include "nav/byte_view.h"

namespace nav {

namespace {

// How far a table may reach: the file's size, or the largest an information
// file can be when the size cannot be had.
ULONGLONG ReadableBytes(DWORD fileSize) {
    return fileSize != INVALID_FILE_SIZE ? fileSize : kMaxInformationFileBytes;
}

}  // namespace

HRESULT ReadTableHeader(OpenFile& file, DWORD fileSize, ULONGLONG offset, BYTE (&header)[8]) {
    if (offset + sizeof header > ReadableBytes(fileSize)) return RIPPER_E_FILE_READ;
    if (!file.Seek(offset) || !file.ReadExactly(header, sizeof header)) return RIPPER_E_FILE_READ;
    return S_OK;
}

HRESULT TableBodyLength(DWORD fileSize, ULONGLONG offset, const BYTE (&header)[8],
                        DWORD& bodyLength) {
    DWORD endAddress = 0;
    if (!ByteView(header, sizeof header).U32(4, endAddress)) return RIPPER_E_BAD_FORMAT;
    if (endAddress < 7) return RIPPER_E_BAD_FORMAT;
    bodyLength = endAddress - 7;
    if (offset + sizeof header + bodyLength > ReadableBytes(fileSize)) return RIPPER_E_FILE_READ;
    return S_OK;
}

bool FolderOf(LPCSTR path, CHAR (&out)[MAX_PATH]) {
    // The whole buffer is written, so that a copy of it into basePath carries no stale bytes.
    memset(out, 0, sizeof out);
    if (path == nullptr) return false;
    CHAR drive[MAX_PATH];
    CHAR dir[MAX_PATH];
    if (_splitpath_s(path, drive, sizeof drive, dir, sizeof dir, nullptr, 0, nullptr, 0) != 0)
        return false;
    const size_t driveLength = strlen(drive);
    const size_t dirLength = strlen(dir);
    if (driveLength + dirLength >= MAX_PATH) return false;
    memcpy(out, drive, driveLength);
    memcpy(out + driveLength, dir, dirLength + 1);
    return true;
}

}  // namespace nav
