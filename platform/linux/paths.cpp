// Shell path functions and the CRT's bounded path split.
//
// Both '\' and '/' separate components, so the same rules serve Windows
// spellings and native ones. Everything else follows the Windows functions.
#include <errno.h>
#include <string.h>

#include "platform/win32.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A path whose trailing separator belongs to its root: "\", "X:\", "\\" and
// "\\server\".
bool IsRootWithSeparator(const char* path, size_t length) {
    if (length == 1) return true;
    if (length == 3 && path[1] == ':') return true;
    if (length >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        for (size_t i = 2; i + 1 < length; ++i)
            if (IsSeparator(path[i])) return false;
        return true;
    }
    return false;
}

// Copies `length` characters of `from` as a terminated string into a part of
// `size` bytes; false when it does not fit. A null part is not wanted.
bool PutPart(char* part, size_t size, const char* from, size_t length) {
    if (part == nullptr) return true;
    if (length >= size) return false;
    memcpy(part, from, length);
    part[length] = '\0';
    return true;
}

void ClearPart(char* part, size_t size) {
    if (part != nullptr && size > 0) part[0] = '\0';
}

}  // namespace

int PathGetDriveNumberA(LPCSTR path) {
    if (path == nullptr || path[0] == '\0' || path[1] != ':') return -1;
    char c = path[0];
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    return -1;
}

LPSTR PathSkipRootA(LPCSTR path) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    if (IsSeparator(path[0]) && IsSeparator(path[1])) {
        // \\server\share\ : the root ends after the separator that follows the share.
        const char* p = path + 2;
        while (*p != '\0' && !IsSeparator(*p)) ++p;
        if (*p == '\0') return nullptr;
        ++p;
        while (*p != '\0' && !IsSeparator(*p)) ++p;
        if (*p == '\0') return nullptr;
        return const_cast<LPSTR>(p + 1);
    }
    if (path[1] == ':' && IsSeparator(path[2])) return const_cast<LPSTR>(path + 3);
    // A path that begins with a single separator has no root here, as on Windows.
    return nullptr;
}

LPSTR PathRemoveBackslashA(LPSTR path) {
    if (path == nullptr) return nullptr;
    size_t length = strlen(path);
    if (length == 0) return path;
    char* last = path + length - 1;
    if (IsSeparator(*last) && !IsRootWithSeparator(path, length)) {
        *last = '\0';
        return last;
    }
    return last;
}

BOOL PathRemoveFileSpecA(LPSTR path) {
    if (path == nullptr) return FALSE;
    // The cut goes at the last separator, but a root ("\", "\\", "X:\") stays whole.
    char* p = path;
    char* cut = path;
    if (IsSeparator(*p)) cut = ++p;
    if (IsSeparator(*p)) cut = ++p;
    while (*p != '\0') {
        if (IsSeparator(*p)) {
            cut = p;
        } else if (*p == ':') {
            cut = ++p;
            if (IsSeparator(*p)) cut = ++p;
            continue;
        }
        ++p;
    }
    if (*cut == '\0') return FALSE;
    *cut = '\0';
    return TRUE;
}

errno_t _splitpath_s(const char* path, char* drive, size_t driveSize, char* dir, size_t dirSize,
                     char* fname, size_t fnameSize, char* ext, size_t extSize) {
    // A part is either wanted (a buffer and its size) or not (null and 0).
    if (path == nullptr || (drive == nullptr) != (driveSize == 0) ||
        (dir == nullptr) != (dirSize == 0) || (fname == nullptr) != (fnameSize == 0) ||
        (ext == nullptr) != (extSize == 0)) {
        errno = EINVAL;
        return EINVAL;
    }
    const char* rest = path;
    size_t driveLength = 0;
    if (path[0] != '\0' && path[1] == ':') {
        driveLength = 2;
        rest = path + 2;
    }
    const char* name = rest;
    for (const char* p = rest; *p != '\0'; ++p)
        if (IsSeparator(*p)) name = p + 1;
    const char* end = name + strlen(name);
    const char* dot = nullptr;
    for (const char* p = name; p < end; ++p)
        if (*p == '.') dot = p;
    if (dot == nullptr) dot = end;

    if (!PutPart(drive, driveSize, path, driveLength) ||
        !PutPart(dir, dirSize, rest, static_cast<size_t>(name - rest)) ||
        !PutPart(fname, fnameSize, name, static_cast<size_t>(dot - name)) ||
        !PutPart(ext, extSize, dot, static_cast<size_t>(end - dot))) {
        ClearPart(drive, driveSize);
        ClearPart(dir, dirSize);
        ClearPart(fname, fnameSize);
        ClearPart(ext, extSize);
        errno = ERANGE;
        return ERANGE;
    }
    return 0;
}
