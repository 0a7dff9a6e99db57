// Image files and raw volumes (\\.\D:) on Windows, read with positioned ReadFile.
#ifdef _WIN32

#include <windows.h>
#include <winioctl.h>

#include <new>

#include "library/image_file.h"

namespace sorvat {

namespace {

class Win32Image final : public ImageFile {
  public:
    Win32Image(HANDLE file, uint64_t sectors) : ImageFile(sectors), file_(file) {}
    ~Win32Image() override { CloseHandle(file_); }

  private:
    int64_t ReadRun(uint64_t first, uint32_t count, char* out) override {
        OVERLAPPED at = {};
        uint64_t offset = first * kSectorSize;
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(file_, out, count * kSectorSize, &got, &at)) return -1;
        return got;
    }

    HANDLE file_;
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
