// The scripting side of the test disc-access library: one export,
// "GetDiscLibControl", gives the table below. A test loads the library itself,
// scripts it, lets the disc I/O layer load the same module, and afterwards
// reads the calls the library saw and the number of its objects still alive.
#pragma once

#include <stddef.h>

#include "platform/win32.h"

struct DiscLibControl {
    // Forgets the served folders, the scripted failures, the virtual sizes and the log.
    void (*reset)();
    // Serves drive `letter` ('A' to 'Z', or 0x40) from the host `folder`; a file
    // "X\Y" on the drive is folder + separator + "X" + separator + "Y".
    void (*serve)(DWORD letter, const char* folder);
    // Makes `operation` fail for `target`: a drive letter ("D", "@") for
    // GetDevice, Mount and QueryFileSystem; a file name ("VTS_01_1.VOB") for
    // OpenFile, Read, Seek, QueryFileInfo and GetInformation; ignored for
    // DllGetClassObject, CreateInstance and CreateFileSystem.
    void (*fail)(const char* operation, const char* target);
    // The file named `fileName` reports `size` bytes; what lies past its real
    // data reads as zeros.
    void (*setSize)(const char* fileName, ULONGLONG size);
    // Objects of the library still alive (class objects, managers, devices,
    // file systems, files, information objects).
    LONG (*liveObjects)();
    // The calls seen since the last reset, one per line; copies at most
    // `size` - 1 bytes and a terminating zero, returns the full length.
    size_t (*log)(char* buffer, size_t size);
    // Forgets the log, keeping the script.
    void (*clearLog)();
    // Logging on (the default after a reset) or off, for measurements.
    void (*setLogging)(BOOL on);
};

typedef const DiscLibControl*(STDAPICALLTYPE* GetDiscLibControlFn)();

// Attributes that GetInformation reports for every file.
inline constexpr DWORD kDiscLibAttributes = FILE_ATTRIBUTE_READONLY;
