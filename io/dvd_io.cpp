// Routing between the back ends, and the native back end.
#include "io/dvd_io.h"

#include <string.h>

#include "platform/alloc.h"

namespace {

// What a handle operation gives for a value that is no open handle of this
// layer, as Win32 does for a bad handle.
template <class Result>
Result NotAHandle(Result failure) {
    SetLastError(ERROR_INVALID_HANDLE);
    return failure;
}

char* CopyPath(LPCSTR path) {
    size_t size = strlen(path) + 1;
    auto* copy = static_cast<char*>(ModuleAlloc(size));
    if (copy != nullptr) memcpy(copy, path, size);
    return copy;
}

}  // namespace

char CDvdIO::DriveLetterOf(LPCSTR path) {
    return static_cast<char>('A' + PathGetDriveNumberA(path));
}

CDvdIO::~CDvdIO() {
    ReleaseLibraryObjects();
    // Handles still open are forgotten, not closed.
    nativeHandles.ForEach([](HANDLE, char* path) { ModuleFree(path); });
    nativeHandles.Clear();
    libraryFiles.Clear();
    UnloadDiscLibrary();
}

HANDLE CDvdIO::DvdCreateFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flags, HANDLE templateFile) {
    if (path == nullptr) return INVALID_HANDLE_VALUE;

    HANDLE handle = INVALID_HANDLE_VALUE;
    switch (OpenLibraryFile(DriveLetterOf(path), path, &handle)) {
        case LibraryAnswer::Opened:
            // As for a native handle: only a handle the layer knows is handed out.
            if (!libraryFiles.Insert(handle, true)) {
                LibraryCloseHandle(handle);
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                handle = INVALID_HANDLE_VALUE;
            }
            DVD_IO_OBSERVE(Opened(path, handle));
            return handle;
        case LibraryAnswer::Refused:
            DVD_IO_OBSERVE(Opened(path, INVALID_HANDLE_VALUE));
            return INVALID_HANDLE_VALUE;
        case LibraryAnswer::NotServed:
            break;
    }

    handle = CreateFileA(path, access, share, security, disposition, flags, templateFile);
    if (handle != INVALID_HANDLE_VALUE) {
        // A handle is only ever handed out when it is in the map: without
        // memory for the entry the open fails and the file is closed again.
        char* copy = CopyPath(path);
        char** previous = copy != nullptr ? nativeHandles.Find(handle) : nullptr;
        if (previous != nullptr) {
            // The table still knew this value (a handle closed behind the layer's back).
            ModuleFree(*previous);
            *previous = copy;
        } else if (copy == nullptr || !nativeHandles.Insert(handle, copy)) {
            ModuleFree(copy);
            CloseHandle(handle);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            handle = INVALID_HANDLE_VALUE;
        }
    }
    DVD_IO_OBSERVE(Opened(path, handle));
    return handle;
}

BOOL CDvdIO::DvdReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                         LPOVERLAPPED /*overlapped*/) {
    if (file == nullptr) return FALSE;
    BOOL result;
    if (IsNative(file))
        result = ReadFile(file, buffer, toRead, read, nullptr);
    else if (IsLibraryFile(file))
        result = LibraryReadFile(file, buffer, toRead, read);
    else
        return NotAHandle<BOOL>(FALSE);
    DVD_IO_OBSERVE(Read(file, toRead, &result, read));
    return result;
}

DWORD CDvdIO::DvdSetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    if (file == nullptr) return INVALID_SET_FILE_POINTER;
    DWORD result;
    if (IsNative(file))
        result = SetFilePointer(file, distance, distanceHigh, method);
    else if (IsLibraryFile(file))
        result = LibrarySetFilePointer(file, distance, distanceHigh, method);
    else
        return NotAHandle<DWORD>(INVALID_SET_FILE_POINTER);
    DVD_IO_OBSERVE(Positioned(file, distance, result));
    return result;
}

DWORD CDvdIO::DvdGetFileSize(HANDLE file, LPDWORD sizeHigh) {
    if (file == nullptr) return INVALID_FILE_SIZE;
    DWORD result;
    if (IsNative(file))
        result = GetFileSize(file, sizeHigh);
    else if (IsLibraryFile(file))
        result = LibraryGetFileSize(file, sizeHigh);
    else
        return NotAHandle<DWORD>(INVALID_FILE_SIZE);
    DVD_IO_OBSERVE(Sized(file, &result));
    return result;
}

BOOL CDvdIO::DvdCloseHandle(HANDLE file) {
    if (file == nullptr) return FALSE;
    // Out of the table before the operating system may hand the value out again.
    char* path = nullptr;
    if (nativeHandles.Remove(file, &path)) {
        DVD_IO_OBSERVE(Closed(file));
        ModuleFree(path);
        return CloseHandle(file);
    }
    if (libraryFiles.Remove(file)) {
        DVD_IO_OBSERVE(Closed(file));
        return LibraryCloseHandle(file);
    }
    return NotAHandle<BOOL>(FALSE);
}

DWORD CDvdIO::DvdGetFileAttributes(LPCSTR path) {
    if (path == nullptr) return INVALID_FILE_ATTRIBUTES;
    // Disposition 0 is refused by the operating system, so only a library file
    // object can come back from this open.
    HANDLE file = DvdCreateFile(path, 0, 0, nullptr, 0, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetFileAttributesA(path);
    if (IsNative(file)) {
        // Not expected: an operating system that accepted disposition 0.
        DvdCloseHandle(file);
        return GetFileAttributesA(path);
    }
    libraryFiles.Remove(file);
    return LibraryGetFileAttributes(file);
}
