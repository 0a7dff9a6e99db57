// Image files and raw volumes (\\.\D:) on Windows, read with positioned ReadFile.
#ifdef _WIN32

#include <windows.h>
#include <winioctl.h>

#include <new>

#include "library/image_file.h"
#include "library/volume.h"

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
    // A pipe or a console could keep a read waiting for ever.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        *systemError = kNotAnImage;
        return nullptr;
    }
    // A file knows its size; a volume answers the disk's length query instead.
    // A volume that answers neither (Wine's drive letter linked to a block
    // device) is sized by what its file system records.
    const bool volume = path.rfind(L"\\\\.\\", 0) == 0;
    uint64_t bytes = 0;
    bool byFileSystem = false;
    LARGE_INTEGER size;
    GET_LENGTH_INFORMATION length;
    DWORD returned = 0;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        bytes = static_cast<uint64_t>(size.QuadPart);
    } else if (DeviceIoControl(file, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length,
                               &returned, nullptr)) {
        bytes = static_cast<uint64_t>(length.Length.QuadPart);
    } else if (GetLastError() == ERROR_NOT_READY) {
        CloseHandle(file);
        *systemError = ERROR_NOT_READY;
        return nullptr;
    } else if (volume) {
        byFileSystem = true;
    } else if (GetFileSizeEx(file, &size)) {
        bytes = static_cast<uint64_t>(size.QuadPart);
    } else {
        *systemError = GetLastError();
        CloseHandle(file);
        return nullptr;
    }
    // As many sectors as a DVD can hold while the file system is looked at.
    constexpr uint64_t kLargestDisc = uint64_t{9} << 30 >> 11;
    auto* image = new (std::nothrow)
        Win32Image(file, byFileSystem ? kLargestDisc : bytes / kSectorSize);
    if (image == nullptr) {
        CloseHandle(file);
        *systemError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    std::unique_ptr<SectorSource> source(image);
    if (byFileSystem) image->SetSectorCount(Volume::RecordedSectors(*image));
    // A drive that opens but holds nothing has no disc in it.
    if (volume && image->SectorCount() == 0) {
        *systemError = ERROR_NOT_READY;
        return nullptr;
    }
    *systemError = 0;
    return source;
}

}  // namespace sorvat

#endif  // _WIN32
