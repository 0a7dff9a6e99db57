// The disc-access library "SORVAT.dll" as its users see it: the interfaces of
// disc_library.h, the drive mapping it serves, and the statuses it fails
// with besides the Win32 errors (as HRESULTs) that say why an image cannot be
// opened, or a file is missing.
#pragma once

#include "disc_library.h"

// Drive X is served from the image or device named by this variable with the
// letter appended (TOLVANE_DRIVE_X); on Windows also by the value X of the key
// HKEY_CURRENT_USER\Software\Tolvane\Drives. The environment wins.
#define SORVAT_DRIVE_VARIABLE "TOLVANE_DRIVE_"
#define SORVAT_DRIVES_KEY "Software\\Tolvane\\Drives"

// The image or device holds no UDF or ISO 9660 file system with a VIDEO_TS folder.
#define SORVAT_E_NOT_DVD_VIDEO ((HRESULT)0x80040A01L)
// A structure of its file system is malformed or points outside its bounds.
#define SORVAT_E_CORRUPT ((HRESULT)0x80040A02L)
// A structure this library does not read (an interleaved file, a logical
// block other than 2048 bytes).
#define SORVAT_E_UNSUPPORTED ((HRESULT)0x80040A03L)
// A sector cannot be read: the status Windows gives for a damaged disc
// (ERROR_CRC as an HRESULT).
#define SORVAT_E_UNREADABLE ((HRESULT)0x80070017L)
// The mapped path is neither an image file nor a device (a FIFO, a socket, a
// terminal): refused before it is opened for reading.
#define SORVAT_E_NOT_IMAGE ((HRESULT)0x80040A04L)
// GetDevice of a letter that is not mapped (ERROR_INVALID_DRIVE as an HRESULT).
#define SORVAT_E_NOT_MAPPED ((HRESULT)0x8007000FL)

// {3E7C1B52-94A6-4F0D-B8E3-27D95A6C10F4}: answered by the library's file-system
// object, before and after it is mounted. What the library found, in words
// for a message.
inline constexpr IID IID_IDiscDiagnostics = {
    0x3e7c1b52, 0x94a6, 0x4f0d, {0xb8, 0xe3, 0x27, 0xd9, 0x5a, 0x6c, 0x10, 0xf4}};

struct IDiscDiagnostics : public IUnknown {
    // Why this object's last Mount or OpenFile failed ("VIDEO_TS\VTS_01_1.VOB:
    // the UDF file entry at block 300 is damaged ..."); "" after one that
    // succeeded. E_NOT_SUFFICIENT_BUFFER, and "" when `size` allows, when the
    // text does not fit in `size` bytes with its terminator.
    virtual HRESULT STDMETHODCALLTYPE GetLastProblem(LPSTR text, DWORD size) = 0;
    // Facts of the volume a message may need, each line ending in "\n": an
    // image shorter than its file system says ("the image ends at sector N
    // while its file system says M", known after any Mount that opened the
    // image), and once the mounted volume has read a file from its ISO 9660
    // tree because its UDF tree could not give it, one note of that naming
    // the first such file and why. "" when there are none. As GetLastProblem
    // for a text that does not fit.
    virtual HRESULT STDMETHODCALLTYPE GetNotes(LPSTR text, DWORD size) = 0;
};
