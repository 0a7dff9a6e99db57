// The disc I/O layer's library back end.
//
// This is the back end's seam, without the library: every open is answered
// "not served", so the routing opens every file natively, no library module
// is ever loaded and no library object ever exists. The branches for library
// file objects are therefore never reached; they answer with the failure
// values of the operations they stand for. The real back end replaces this
// file and keeps the member declarations of io/dvd_io.h.
#include "io/dvd_io.h"

CDvdIO::LibraryAnswer CDvdIO::OpenLibraryFile(char /*letter*/, LPCSTR /*path*/, HANDLE* handle) {
    *handle = INVALID_HANDLE_VALUE;
    return LibraryAnswer::NotServed;
}

HRESULT CDvdIO::LoadDiscLibrary() { return E_FAIL; }

HRESULT CDvdIO::CreateDiscManager(IDiscAccessManager** /*manager*/) { return E_FAIL; }

BOOL CDvdIO::LibraryReadFile(HANDLE /*file*/, LPVOID /*buffer*/, DWORD /*toRead*/, LPDWORD read) {
    if (read != nullptr) *read = 0;
    return FALSE;
}

DWORD CDvdIO::LibrarySetFilePointer(HANDLE /*file*/, LONG /*distance*/, PLONG /*distanceHigh*/,
                                    DWORD /*method*/) {
    return INVALID_SET_FILE_POINTER;
}

DWORD CDvdIO::LibraryGetFileSize(HANDLE /*file*/, LPDWORD /*sizeHigh*/) {
    return INVALID_FILE_SIZE;
}

BOOL CDvdIO::LibraryCloseHandle(HANDLE /*file*/) { return FALSE; }

DWORD CDvdIO::LibraryGetFileAttributes(HANDLE /*file*/) { return INVALID_FILE_ATTRIBUTES; }

// Without the library there is no manager, no mounted file system and no
// module to unload.
void CDvdIO::ReleaseLibraryObjects() { discManager = nullptr; }

void CDvdIO::UnloadDiscLibrary() { libraryModule = nullptr; }
