// Win32 file functions over POSIX descriptors, as far as the module uses them:
// it opens existing files to read them, position them and take their size, and
// asks for attributes. A request to write or to create is refused.
//
// A handle carries the descriptor and the access it was opened with:
// ((fd + 1) << 2) | access bits (1 read; 2, write, is never given out). It is
// therefore never 0 and never INVALID_HANDLE_VALUE (all bits set), and a read
// on a handle opened without read access is refused as Windows refuses it.
//
// The layer remembers which handles it gave out, as the system's handle table
// does on Windows: a value it did not give out, or one already closed, is
// refused with ERROR_INVALID_HANDLE even when its descriptor number is open
// for something else, and checking a handle costs no system call.
//
// For a regular file the layer also keeps the file position, as the file
// object does on Windows: a read is one pread at it, and a move costs no
// system call. A handle that may only read a file that no
// one may write while it is open (no FILE_SHARE_WRITE) keeps the size the
// file had when it was opened.
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/win32.h"

namespace {

constexpr uintptr_t kCanRead = 1;
constexpr uintptr_t kRightsMask = 3;

// One entry per descriptor below kTrackedDescriptors: 0 when the layer has no
// open handle on it, else kHandedOut with the handle's access bits. A process
// rarely holds that many descriptors; a handle on a higher one is still
// served, and checked by asking the kernel whether its descriptor is open.
constexpr int kTrackedDescriptors = 16384;
constexpr uint8_t kHandedOut = 4;
std::atomic<uint8_t> handedOut[kTrackedDescriptors];

// What the layer keeps of a regular file behind a tracked descriptor. The
// lock makes each read and move one step, as Windows serialises the
// synchronous operations on one file object. All zero at first, so the table
// takes no room in the module's file.
struct FileState {
    std::mutex lock;
    bool ownPosition = false;  // a regular file: reads go from `position`
    bool sizeFixed = false;    // nobody may change the size while the handle is open
    int64_t position = 0;
    int64_t fixedSize = 0;
};
constinit FileState fileStates[kTrackedDescriptors];

// The layer's state of `fd` when it keeps the file's position, else null (a
// FIFO or a device, read where the kernel is; a descriptor above the table).
FileState* OwnPositionOf(int fd) {
    if (fd >= kTrackedDescriptors) return nullptr;
    FileState& state = fileStates[fd];
    return state.ownPosition ? &state : nullptr;
}

// The table entry of a handle with these low bits.
uint8_t EntryOf(uintptr_t handleValue) {
    return static_cast<uint8_t>(kHandedOut | (handleValue & kRightsMask));
}

// `regular`: the layer keeps the position from 0; `fixedSize`: the size to
// give while the handle is open, or -1 to ask the kernel each time.
HANDLE HandOut(int fd, uintptr_t rights, bool regular, int64_t fixedSize) {
    if (fd < kTrackedDescriptors) {
        {
            const std::lock_guard<std::mutex> guard(fileStates[fd].lock);
            fileStates[fd].ownPosition = regular;
            fileStates[fd].position = 0;
            fileStates[fd].sizeFixed = regular && fixedSize >= 0;
            fileStates[fd].fixedSize = fixedSize;
        }
        handedOut[fd].store(EntryOf(rights), std::memory_order_release);
    }
    return reinterpret_cast<HANDLE>((static_cast<uintptr_t>(fd) + 1) << 2 | rights);
}

// Takes the handle back before its descriptor is closed, so that the number
// is never taken for ours once the kernel has given it to another open. Of
// two threads closing one handle, only one gets it back and closes it.
bool TakeBack(HANDLE handle, int fd) {
    if (fd >= kTrackedDescriptors) return true;
    uint8_t expected = EntryOf(reinterpret_cast<uintptr_t>(handle));
    return handedOut[fd].compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

// The descriptor behind `handle`, or -1 (with ERROR_INVALID_HANDLE) when the
// value is not an open handle of this layer.
int HandleFd(HANDLE handle, uintptr_t* rights) {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    uintptr_t slot = value >> 2;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || slot == 0 ||
        slot - 1 > static_cast<uintptr_t>(INT_MAX)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    int fd = static_cast<int>(slot - 1);
    bool open = fd < kTrackedDescriptors
                    ? handedOut[fd].load(std::memory_order_acquire) == EntryOf(value)
                    : fcntl(fd, F_GETFD) != -1;
    if (!open) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (rights != nullptr) *rights = value & kRightsMask;
    return fd;
}

// The longest path taken, as Wine takes it: MAX_PATH characters before the zero.
constexpr size_t kMaxPathLength = MAX_PATH;
typedef char NativePathBuffer[kMaxPathLength + 1];

// Turns a Win32 path into the native spelling: a backslash becomes '/'. A
// path with a drive letter has no native meaning; like Windows, an empty path
// is not found and a longer path than kMaxPathLength is refused.
bool NativePath(LPCSTR path, NativePathBuffer& out) {
    if (path == nullptr || path[0] == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    size_t length = strnlen(path, kMaxPathLength + 1);
    if (length > kMaxPathLength) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    if (path[1] == ':') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    for (size_t i = 0; i <= length; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
    return true;
}

// Windows tells a missing file (its folder exists) from a missing folder.
DWORD NotFoundError(const char* native) {
    size_t end = strlen(native);
    while (end > 1 && native[end - 1] == '/') --end;  // "a/missing/" names "a/missing"
    size_t slash = end;
    while (slash > 0 && native[slash - 1] != '/') --slash;
    if (slash == 0) return ERROR_FILE_NOT_FOUND;  // relative name: its folder is the current one
    NativePathBuffer parent;
    size_t parentLength = slash > 1 ? slash - 1 : 1;  // keep the root "/"
    memcpy(parent, native, parentLength);
    parent[parentLength] = '\0';
    struct stat st;
    return stat(parent, &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                         : ERROR_PATH_NOT_FOUND;
}

// Win32 names do not depend on case; Linux names do. When a path does not
// exist as spelt, the existing name that differs from it only in (ASCII)
// case is taken instead: for its file name, and for the folder that holds
// it when that folder is missing too (a "video_ts/video_ts.ifo" copy). Both
// are replaced in place, so the path keeps its length.
bool SameIgnoringCase(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y && (x > 0x7F || y > 0x7F || tolower(x) != tolower(y))) return false;
    }
    return true;
}

// In folder `dir`, the entry that equals `name` (of `length` bytes) but for
// case, written over `name`; the first in byte order when there are several,
// so the choice never depends on the order the folder lists them in.
bool MatchInFolder(const char* dir, char* name, size_t length, bool wantFolder) {
    DIR* folder = opendir(dir);
    if (folder == nullptr) return false;
    char best[NAME_MAX + 1] = "";
    bool found = false;
    while (const struct dirent* entry = readdir(folder)) {
        if (strlen(entry->d_name) != length || !SameIgnoringCase(entry->d_name, name, length))
            continue;
        if (found && strcmp(entry->d_name, best) >= 0) continue;
        if (wantFolder) {
            struct stat st;
            if (fstatat(dirfd(folder), entry->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode))
                continue;
        }
        memcpy(best, entry->d_name, length + 1);
        found = true;
    }
    closedir(folder);
    if (found) memcpy(name, best, length);
    return found;
}

// Rewrites `native` to an existing spelling that differs only in case;
// false when there is none and `native` is left as it was.
bool FindCaseVariant(NativePathBuffer& native) {
    const size_t length = strlen(native);
    size_t nameAt = length;
    while (nameAt > 0 && native[nameAt - 1] != '/') --nameAt;
    const size_t nameLength = length - nameAt;
    if (nameLength == 0 || nameLength > NAME_MAX) return false;
    NativePathBuffer copy;
    memcpy(copy, native, length + 1);

    // The folder: as spelt, else one of another case in its own parent.
    NativePathBuffer folder;
    if (nameAt == 0) {
        memcpy(folder, ".", 2);
    } else {
        size_t folderLength = nameAt > 1 ? nameAt - 1 : 1;  // keep the root "/"
        memcpy(folder, copy, folderLength);
        folder[folderLength] = '\0';
        struct stat st;
        if (stat(folder, &st) != 0) {
            size_t at = folderLength;
            while (at > 0 && folder[at - 1] != '/') --at;
            const size_t partLength = folderLength - at;
            if (partLength == 0 || partLength > NAME_MAX) return false;
            char parent[kMaxPathLength + 1];
            if (at == 0) {
                memcpy(parent, ".", 2);
            } else {
                size_t parentLength = at > 1 ? at - 1 : 1;
                memcpy(parent, folder, parentLength);
                parent[parentLength] = '\0';
            }
            if (!MatchInFolder(parent, folder + at, partLength, true)) return false;
            memcpy(copy + at, folder + at, partLength);
        }
    }
    // The file: as spelt in that folder, else one of another case.
    struct stat st;
    if (lstat(copy, &st) != 0 && !MatchInFolder(folder, copy + nameAt, nameLength, false) &&
        memcmp(copy, native, length) == 0)
        return false;
    memcpy(native, copy, length + 1);
    return true;
}

int OpenNative(const char* native, int flags) {
    int fd;
    do {
        fd = open(native, flags);
    } while (fd == -1 && errno == EINTR);
    return fd;
}

DWORD ErrorFromErrno(int error, const char* native) {
    switch (error) {
        case ENOENT:
            return native != nullptr ? NotFoundError(native) : ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ELOOP:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ETXTBSY:
            return ERROR_ACCESS_DENIED;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EINVAL:
        case ESPIPE:
            return ERROR_INVALID_PARAMETER;
        case EFAULT:
            return ERROR_NOACCESS;
        default:
            return ERROR_GEN_FAILURE;
    }
}

}  // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE templateFile) {
    // POSIX has no share modes: every open shares everything. A handle that
    // reads a file others may not write keeps its size (see the top).
    (void)security;
    (void)flags;
    (void)templateFile;
    // Windows checks the disposition before it looks at the path.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The module never writes nor creates a file: such a request is refused
    // before anything is looked at.
    if (disposition != OPEN_EXISTING ||
        (access & (GENERIC_WRITE | GENERIC_ALL | 0x0002u /* FILE_WRITE_DATA */ |
                   0x0004u /* FILE_APPEND_DATA */))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    NativePathBuffer native;
    if (!NativePath(path, native)) return INVALID_HANDLE_VALUE;

    // Read access, or none (a handle only to ask about the file).
    const uintptr_t rights =
        (access & (GENERIC_READ | 0x0001u /* FILE_READ_DATA */)) != 0 ? kCanRead : 0;
    const int oflags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // no blocking open on a FIFO

    int fd = OpenNative(native, oflags);
    if (fd == -1 && errno == ENOENT) {
        if (FindCaseVariant(native))
            fd = OpenNative(native, oflags);
        else
            errno = ENOENT;
    }
    if (fd == -1) {
        SetLastError(ErrorFromErrno(errno, native));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // A folder is not a file: Windows denies opening one as a file.
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // The kernel ignores O_NONBLOCK on a regular file; anything else (a FIFO,
    // a device) is made blocking again, as Windows reads it.
    const bool regular = S_ISREG(st.st_mode);
    if (!regular) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const bool sizeFixed = rights == kCanRead && !(share & FILE_SHARE_WRITE);
    SetLastError(NO_ERROR);
    return HandOut(fd, rights, regular, sizeFixed ? static_cast<int64_t>(st.st_size) : -1);
}

namespace {

// Reads `count` bytes into `into` at the position the layer keeps in `state`,
// or at the kernel's when it is null; a read stops early at the end of the
// file. The position moves past what was read, also when a call fails part
// way. Returns the bytes read; *error is the errno of a failure, else 0.
DWORD Transfer(int fd, FileState* state, char* into, DWORD count, int* error) {
    std::unique_lock<std::mutex> guard;
    if (state != nullptr) guard = std::unique_lock<std::mutex>(state->lock);
    DWORD done = 0;
    *error = 0;
    while (done < count) {
        ssize_t n;
        if (state != nullptr) {
            const off_t at = static_cast<off_t>(state->position + done);
            n = ::pread(fd, into + done, count - done, at);
        } else {
            n = ::read(fd, into + done, count - done);
        }
        if (n > 0) {
            done += static_cast<DWORD>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            *error = errno;
            break;
        }
    }
    if (state != nullptr) state->position += done;
    return done;
}

}  // namespace

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
    if (read != nullptr) *read = 0;
    uintptr_t rights = 0;
    int fd = HandleFd(file, &rights);
    if (fd == -1) return FALSE;
    if (overlapped != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);  // positioned reads are not offered
        return FALSE;
    }
    if (!(rights & kCanRead)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (buffer == nullptr && toRead != 0) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    // A short count means end of file, never an interrupted read.
    int error = 0;
    DWORD done = Transfer(fd, OwnPositionOf(fd), static_cast<char*>(buffer), toRead, &error);
    if (read != nullptr) *read = done;
    if (error != 0) {
        SetLastError(ErrorFromErrno(error, nullptr));
        return FALSE;
    }
    return TRUE;
}

namespace {

// The size of the file behind `fd`: the one fixed at open, else the kernel's.
bool FileSizeOf(int fd, const FileState* state, int64_t* size) {
    if (state != nullptr && state->sizeFixed) {
        *size = state->fixedSize;
        return true;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        SetLastError(ErrorFromErrno(errno, nullptr));
        return false;
    }
    *size = st.st_size;
    return true;
}

}  // namespace

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    int fd = HandleFd(file, nullptr);
    if (fd == -1) return INVALID_SET_FILE_POINTER;
    if (method > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high word the distance is a signed 32-bit value; with one it is high:low.
    int64_t move =
        distanceHigh == nullptr
            ? static_cast<int64_t>(distance)
            : static_cast<int64_t>(static_cast<uint64_t>(static_cast<DWORD>(*distanceHigh)) << 32 |
                                   static_cast<DWORD>(distance));
    FileState* state = OwnPositionOf(fd);
    std::unique_lock<std::mutex> guard;
    if (state != nullptr) guard = std::unique_lock<std::mutex>(state->lock);
    int64_t base = 0;
    if (method == FILE_CURRENT) {
        if (state != nullptr) {
            base = state->position;
        } else {
            off_t current = lseek(fd, 0, SEEK_CUR);
            if (current == -1) {
                SetLastError(ErrorFromErrno(errno, nullptr));
                return INVALID_SET_FILE_POINTER;
            }
            base = current;
        }
    } else if (method == FILE_END) {
        if (!FileSizeOf(fd, state, &base)) return INVALID_SET_FILE_POINTER;
    }
    int64_t position;
    if (__builtin_add_overflow(base, move, &position)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (position < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);  // the position does not move
        return INVALID_SET_FILE_POINTER;
    }
    // As under Wine, a position past 4 GiB is taken even without a high word;
    // the caller then sees only its low 32 bits.
    if (state != nullptr) {
        state->position = position;
    } else if (lseek(fd, static_cast<off_t>(position), SEEK_SET) == -1) {
        SetLastError(ErrorFromErrno(errno, nullptr));
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(position >> 32);
    DWORD low = static_cast<DWORD>(position);
    // A low word of 0xFFFFFFFF is told from a failure by the cleared last error.
    if (low == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
    return low;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    int fd = HandleFd(file, nullptr);
    if (fd == -1) return INVALID_FILE_SIZE;
    int64_t size = 0;
    if (!FileSizeOf(fd, OwnPositionOf(fd), &size)) return INVALID_FILE_SIZE;
    if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
    DWORD low = static_cast<DWORD>(size);
    if (low == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
    return low;
}

BOOL CloseHandle(HANDLE object) {
    int fd = HandleFd(object, nullptr);
    if (fd == -1) return FALSE;
    if (!TakeBack(object, fd)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // On Linux the descriptor is released even when close reports EINTR.
    if (close(fd) != 0 && errno != EINTR) {
        SetLastError(ErrorFromErrno(errno, nullptr));
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR path) {
    NativePathBuffer native;
    if (!NativePath(path, native)) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    int found = stat(native, &st);
    if (found != 0 && errno == ENOENT) {
        if (FindCaseVariant(native))
            found = stat(native, &st);
        else
            errno = ENOENT;
    }
    if (found != 0) {
        SetLastError(ErrorFromErrno(errno, native));
        return INVALID_FILE_ATTRIBUTES;
    }
    // A plain file is marked for archiving, as Windows marks every new file.
    // What its owner may not write is read-only, as Wine shows it.
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}
