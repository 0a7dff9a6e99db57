// Image files and block devices on POSIX systems, read with pread.
#ifndef _WIN32

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "library/image_file.h"

static_assert(sizeof(off_t) == 8, "image offsets are 64-bit");

namespace sorvat {

namespace {

// Win32 error codes for what POSIX reports.
constexpr uint32_t kFileNotFound = 2, kPathNotFound = 3, kAccessDenied = 5, kNotEnoughMemory = 8,
                   kNotReady = 21, kOpenFailed = 110;

uint32_t Win32Error(int error) {
    switch (error) {
        case ENOENT:
            return kFileNotFound;
        case ENOTDIR:
            return kPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
            return kAccessDenied;
#ifdef ENOMEDIUM
        case ENOMEDIUM:
            return kNotReady;
#endif
        default:
            return kOpenFailed;
    }
}

class PosixImage final : public ImageFile {
  public:
    PosixImage(int fd, uint64_t sectors, bool direct)
        : ImageFile(sectors), fd_(fd), direct_(direct) {}
    ~PosixImage() override {
        close(fd_);
        free(bounce_);
    }

  private:
    static constexpr size_t kAlign = 4096;
    static constexpr uint32_t kBounceSectors = 128;  // 256 KiB

    int64_t Pread(char* out, size_t bytes, uint64_t first) {
        for (;;) {
            ssize_t got = pread(fd_, out, bytes, static_cast<off_t>(first * kSectorSize));
            if (got >= 0 || errno != EINTR) return got;
        }
    }

    int64_t ReadRun(uint64_t first, uint32_t count, char* out) override {
        if (!direct_ || reinterpret_cast<uintptr_t>(out) % kAlign == 0) {
            int64_t got = Pread(out, size_t{count} * kSectorSize, first);
            if (got < 0 && direct_ && errno == EINVAL && Buffered())
                got = Pread(out, size_t{count} * kSectorSize, first);
            return got;
        }
        // A device read past its page cache wants an aligned buffer.
        if (bounce_ == nullptr &&
            posix_memalign(&bounce_, kAlign, size_t{kBounceSectors} * kSectorSize) != 0) {
            bounce_ = nullptr;
            errno = ENOMEM;
            return -1;
        }
        int64_t done = 0;
        while (count > 0) {
            uint32_t piece = std::min(count, kBounceSectors);
            int64_t got = ReadRun(first, piece, static_cast<char*>(bounce_));
            if (got < 0) return done > 0 ? done : got;
            memcpy(out, bounce_, static_cast<size_t>(got));
            done += got;
            if (got < int64_t{piece} * kSectorSize) break;
            out += got;
            first += piece;
            count -= piece;
        }
        return done;
    }

    // Falls back to reads through the page cache, where the device refuses
    // them past it.
    bool Buffered() {
#ifdef O_DIRECT
        int flags = fcntl(fd_, F_GETFL);
        if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_DIRECT) != 0) return false;
#endif
        direct_ = false;
        return true;
    }

    int fd_;
    bool direct_;
    void* bounce_ = nullptr;
};

// A block device is read past the page cache: through it, a damaged sector
// would take the other sectors of its memory page with it, and its
// read-ahead would move a drive's head where nobody asked.
bool ReadPastPageCache(int fd) {
#if defined(__linux__) && defined(O_DIRECT) && defined(BLKSSZGET)
    int logical = 0;
    if (ioctl(fd, BLKSSZGET, &logical) != 0 || logical <= 0 ||
        static_cast<uint32_t>(logical) > kSectorSize)
        return false;
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_DIRECT) == 0;
#else
    (void)fd;
    return false;
#endif
}

}  // namespace

// An image is a regular file or a block device: anything else (a FIFO, a
// socket, a terminal) could keep a read waiting for ever.
bool ImageKind(mode_t mode) { return S_ISREG(mode) || S_ISBLK(mode); }

std::unique_ptr<SectorSource> OpenImage(const NativePath& path, uint32_t* systemError) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && !ImageKind(info.st_mode)) {
        *systemError = kNotAnImage;
        return nullptr;
    }
    // Without blocking, in case the name was replaced by a FIFO since.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *systemError = Win32Error(errno);
        return nullptr;
    }
    uint64_t bytes = 0;
    bool sized = false, direct = false;
    if (fstat(fd, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            close(fd);
            *systemError = Win32Error(EISDIR);
            return nullptr;
        }
        if (!ImageKind(info.st_mode)) {
            close(fd);
            *systemError = kNotAnImage;
            return nullptr;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (S_ISREG(info.st_mode)) {
            bytes = static_cast<uint64_t>(info.st_size);
            sized = true;
        }
#ifdef BLKGETSIZE64
        if (S_ISBLK(info.st_mode)) sized = ioctl(fd, BLKGETSIZE64, &bytes) == 0;
#endif
        if (S_ISBLK(info.st_mode)) direct = ReadPastPageCache(fd);
    }
    if (!sized) {
        off_t end = lseek(fd, 0, SEEK_END);
        if (end < 0) {
            *systemError = Win32Error(errno);
            close(fd);
            return nullptr;
        }
        bytes = static_cast<uint64_t>(end);
    }
    // A drive that opens but holds nothing has no disc in it.
    if (bytes < kSectorSize && S_ISBLK(info.st_mode)) {
        close(fd);
        *systemError = kNotReady;
        return nullptr;
    }
    // A partial sector at the end is not part of the volume.
    auto* image = new (std::nothrow) PosixImage(fd, bytes / kSectorSize, direct);
    if (image == nullptr) {
        close(fd);
        *systemError = kNotEnoughMemory;
        return nullptr;
    }
    *systemError = 0;
    return std::unique_ptr<SectorSource>(image);
}

}  // namespace sorvat

#endif  // !_WIN32
