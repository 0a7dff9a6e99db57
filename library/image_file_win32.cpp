// Image files and raw volumes (\\.\D:) on Windows, read with positioned ReadFile.
#ifdef _WIN32

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <new>

#include "library/image_file.h"

namespace sorvat {

namespace {

class Win32Image final : public SectorSource {
  public:
    Win32Image(HANDLE file, uint64_t sectors) : file_(file), sectors_(sectors) {}
    ~Win32Image() override { CloseHandle(file_); }

    uint64_t SectorCount() const override { return sectors_; }

    uint32_t Read(uint64_t first, uint32_t count, void* buffer) override {
        if (first >= sectors_) return 0;
        count = static_cast<uint32_t>(std::min<uint64_t>(count, sectors_ - first));
        auto* out = static_cast<char*>(buffer);
        uint32_t done = 0;
        while (done < count) {
            uint32_t want = std::min<uint32_t>(count - done, kMaxRequest);
            DWORD got = 0;
            if (!ReadAt(first + done, out + size_t{done} * kSectorSize, want, &got)) {
                if (want == 1) break;
                // A damaged sector somewhere in the run: take it sector by
                // sector, to return everything before the first bad one.
                while (done < count &&
                       ReadAt(first + done, out + size_t{done} * kSectorSize, 1, &got) &&
                       got == kSectorSize)
                    ++done;
                return done;
            }
            done += got / kSectorSize;
            if (got != want * kSectorSize) break;
        }
        return done;
    }

  private:
    static constexpr uint32_t kMaxRequest = 4096;  // sectors: 8 MiB a request

    bool ReadAt(uint64_t sector, char* out, uint32_t sectors, DWORD* got) {
        OVERLAPPED at = {};
        uint64_t offset = sector * kSectorSize;
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        *got = 0;
        return ReadFile(file_, out, sectors * kSectorSize, got, &at) != FALSE;
    }

    HANDLE file_;
    uint64_t sectors_;
};

}  // namespace

std::unique_ptr<SectorSource> OpenImage(const NativePath& path, uint32_t* systemError) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *systemError = GetLastError();
        return nullptr;
    }
    // A file knows its size; a volume answers the disk's length query instead.
    uint64_t bytes = 0;
    LARGE_INTEGER size;
    GET_LENGTH_INFORMATION length;
    DWORD returned = 0;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        bytes = static_cast<uint64_t>(size.QuadPart);
    } else if (DeviceIoControl(file, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length,
                               &returned, nullptr)) {
        bytes = static_cast<uint64_t>(length.Length.QuadPart);
    } else if (GetFileSizeEx(file, &size)) {
        bytes = static_cast<uint64_t>(size.QuadPart);
    } else {
        *systemError = GetLastError();
        CloseHandle(file);
        return nullptr;
    }
    auto* image = new (std::nothrow) Win32Image(file, bytes / kSectorSize);
    if (image == nullptr) {
        CloseHandle(file);
        *systemError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    *systemError = 0;
    return std::unique_ptr<SectorSource>(image);
}

}  // namespace sorvat

#endif  // _WIN32
