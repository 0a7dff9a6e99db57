// Image files and raw devices as sector sources.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "library/sector_source.h"

namespace sorvat {

// A path as the operating system takes it: UTF-16 on Windows, bytes elsewhere.
#ifdef _WIN32
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif

// An image file or a device, read in runs of sectors with one call of the
// operating system each. Long runs go in pieces; a run that fails is read
// again one sector at a time, so that everything before a damaged sector
// still arrives, and a sector that fails on its own is tried a few times
// (kAttempts in all) before the read stops there. A failed call never
// delivers bytes: its sectors count as not read.
class ImageFile : public SectorSource {
  public:
    explicit ImageFile(uint64_t sectors) : sectors_(sectors) {}
    uint64_t SectorCount() const final { return sectors_; }
    // For a device whose length is learnt from its file system.
    void SetSectorCount(uint64_t sectors) { sectors_ = sectors; }
    uint32_t Read(uint64_t first, uint32_t count, void* buffer) final;

  protected:
    // Reads `count` sectors from `first` in one call: the bytes that came
    // (fewer at the end of the file), or -1 when the call failed.
    virtual int64_t ReadRun(uint64_t first, uint32_t count, char* out) = 0;

  private:
    bool ReadSector(uint64_t sector, char* out);

    uint64_t sectors_;
};

// What OpenImage reports for a path that is neither a regular file nor a
// device it reads (a FIFO, a socket, a terminal): refused before it is opened
// for reading. No Win32 error has this value.
constexpr uint32_t kNotAnImage = 0xFFFFFFFFu;

// Opens the image file or the device at `path` for reading: a regular file,
// a Linux block device (/dev/sr0), a Windows volume (\\.\D:). On failure
// returns null with `*systemError` set to the Win32 error code that says why,
// or kNotAnImage; a device without a disc in it is ERROR_NOT_READY.
std::unique_ptr<SectorSource> OpenImage(const NativePath& path, uint32_t* systemError);

}  // namespace sorvat
