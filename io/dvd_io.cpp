// Routing between the back ends, and the native back end.
#include "io/dvd_io.h"

#include <string.h>

#include "platform/alloc.h"

namespace {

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
    UnloadDiscLibrary();
}

HANDLE CDvdIO::DvdCreateFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flags, HANDLE templateFile) {
    if (path == nullptr) return INVALID_HANDLE_VALUE;

    HANDLE handle = INVALID_HANDLE_VALUE;
    switch (OpenLibraryFile(DriveLetterOf(path), path, &handle)) {
        case LibraryAnswer::Opened:
            if (observer_ != nullptr) observer_->Opened(path, handle);
            return handle;
        case LibraryAnswer::Refused:
            if (observer_ != nullptr) observer_->Opened(path, INVALID_HANDLE_VALUE);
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
    if (observer_ != nullptr) observer_->Opened(path, handle);
    return handle;
}

BOOL CDvdIO::DvdReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                         LPOVERLAPPED /*overlapped*/) {
    if (file == nullptr) return FALSE;
    BOOL result = IsNative(file) ? ReadFile(file, buffer, toRead, read, nullptr)
                                 : LibraryReadFile(file, buffer, toRead, read);
    if (observer_ != nullptr) observer_->Read(file, toRead, &result, read);
    return result;
}

DWORD CDvdIO::DvdSetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    if (file == nullptr) return INVALID_SET_FILE_POINTER;
    DWORD result = IsNative(file) ? SetFilePointer(file, distance, distanceHigh, method)
                                  : LibrarySetFilePointer(file, distance, distanceHigh, method);
    if (observer_ != nullptr) observer_->Positioned(file, distance, result);
    return result;
}

DWORD CDvdIO::DvdGetFileSize(HANDLE file, LPDWORD sizeHigh) {
    if (file == nullptr) return INVALID_FILE_SIZE;
    DWORD result =
        IsNative(file) ? GetFileSize(file, sizeHigh) : LibraryGetFileSize(file, sizeHigh);
    if (observer_ != nullptr) observer_->Sized(file, &result);
    return result;
}

BOOL CDvdIO::DvdCloseHandle(HANDLE file) {
    if (file == nullptr) return FALSE;
    if (observer_ != nullptr) observer_->Closed(file);
    char* path = nullptr;
    // Out of the table before the operating system may hand the value out again.
    if (nativeHandles.Remove(file, &path)) {
        ModuleFree(path);
        return CloseHandle(file);
    }
    return LibraryCloseHandle(file);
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
    return LibraryGetFileAttributes(file);
}
