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

// Opens the image file or the device at `path` for reading: a regular file,
// a Linux block device (/dev/sr0), a Windows volume (\\.\D:). On failure
// returns null with `*systemError` set to the Win32 error code that says why.
std::unique_ptr<SectorSource> OpenImage(const NativePath& path, uint32_t* systemError);

}  // namespace sorvat
