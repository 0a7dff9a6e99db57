// The disc-access library "SORVAT.dll": its interfaces, its record and its
// four identifiers, as the disc I/O layer and the library agree on them. The
// library, the disc I/O layer, the tool, the fuzz harness's library and the
// tests' scriptable library all implement or call this contract; it rests on
// the COM base types alone (the system's headers on Windows).
//
// The library is an in-process component server. Its module exports
// DllGetClassObject; the class object of CLSID_DiscAccessManager makes the
// manager, and every other object comes from the manager:
//
//   manager      IDiscAccessManager      CreateFileSystem, GetDevice
//   file system  IDiscFileSystemObject   Mount; once mounted it also answers IDiscFileSystem
//   device       IDiscDevice             only handed to Mount
//   mounted fs   IDiscFileSystem         OpenFile
//   file         IDiscFile               Read, Seek; answers IDiscFileInfo
//   information  IDiscFileInfo           GetInformation
//   volume       IDiscVolumeInfo         GetVolumeLabel; answered by a mounted file system
//   damage       IDiscDamage             ForgetDamage; answered by a mounted file system
//
// Vtable order is the declaration order below, after the three IUnknown
// slots. Every operation returns a status in the HRESULT convention.
#pragma once

#include <stddef.h>

#include <bit>

#ifdef _WIN32
#include <windows.h>
// unknwn.h needs what windows.h declares
#include <unknwn.h>
#else
#include "tolvane_com.h"
#endif

// {6A9A4262-4B70-450F-987E-E646500E844F}: the manager class.
inline constexpr CLSID CLSID_DiscAccessManager = {
    0x6a9a4262, 0x4b70, 0x450f, {0x98, 0x7e, 0xe6, 0x46, 0x50, 0x0e, 0x84, 0x4f}};
// {D0B14A4F-9DB7-473B-A86F-E37A6C767F10}
inline constexpr IID IID_IDiscAccessManager = {
    0xd0b14a4f, 0x9db7, 0x473b, {0xa8, 0x6f, 0xe3, 0x7a, 0x6c, 0x76, 0x7f, 0x10}};
// {0A4FBFEE-E369-4007-AFD2-7D37DE3B902A}
inline constexpr IID IID_IDiscFileSystem = {
    0x0a4fbfee, 0xe369, 0x4007, {0xaf, 0xd2, 0x7d, 0x37, 0xde, 0x3b, 0x90, 0x2a}};
// {17EECCFA-9F94-44C1-B9B9-93C9DFA0073A}
inline constexpr IID IID_IDiscFileInfo = {
    0x17eeccfa, 0x9f94, 0x44c1, {0xb9, 0xb9, 0x93, 0xc9, 0xdf, 0xa0, 0x07, 0x3a}};

// What GetInformation fills: a 304-byte little-endian block. The caller
// zeroes all of it before the call; the layer reads only `attributes` and `size`.
struct DiscFileInformation {
    DWORD attributes;     //   0: file-attribute bits as GetFileAttributesA reports them
    BYTE reserved1[28];   //   4: not read
    ULONGLONG size;       //  32: size in bytes; low word at 32, high word at 36
    BYTE reserved2[264];  //  40: not read
};
static_assert(std::endian::native == std::endian::little,
              "DiscFileInformation is exchanged as a little-endian block");
static_assert(sizeof(DiscFileInformation) == 304, "DiscFileInformation is 304 bytes");
static_assert(offsetof(DiscFileInformation, attributes) == 0, "attributes at 0");
static_assert(offsetof(DiscFileInformation, size) == 32, "size at 32");
static_assert(offsetof(DiscFileInformation, reserved2) == 40, "reserved tail at 40");

// The attribute bits the library reports, with their Win32 values (the
// system's headers define them on Windows).
#ifndef _WIN32
#ifndef FILE_ATTRIBUTE_READONLY
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#endif
#ifndef FILE_ATTRIBUTE_HIDDEN
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#endif
#ifndef FILE_ATTRIBUTE_DIRECTORY
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#endif
#endif

// Seek origins: those of the Win32 move methods.
inline constexpr DWORD kDiscSeekBegin = 0;
inline constexpr DWORD kDiscSeekCurrent = 1;
inline constexpr DWORD kDiscSeekEnd = 2;

// Where IDiscFile::Seek moves a file of `size` bytes now at `current`:
// `distance` from `origin` (kDiscSeek*). E_INVALIDARG for another origin or a
// position that cannot be represented; ERROR_NEGATIVE_SEEK as an HRESULT for
// one before the first byte. As with a file of the operating system, a
// position past the end is allowed; reads there deliver nothing.
inline constexpr HRESULT kDiscNegativeSeek = static_cast<HRESULT>(0x80070083L);
inline HRESULT DiscSeekTarget(ULONGLONG current, ULONGLONG size, LONGLONG distance,
                              DWORD origin, ULONGLONG* target) {
    LONGLONG base;
    switch (origin) {
        case kDiscSeekBegin:
            base = 0;
            break;
        case kDiscSeekCurrent:
            base = static_cast<LONGLONG>(current);
            break;
        case kDiscSeekEnd:
            base = static_cast<LONGLONG>(size);
            break;
        default:
            return E_INVALIDARG;
    }
    LONGLONG moved;
    if (__builtin_add_overflow(base, distance, &moved)) return E_INVALIDARG;
    if (moved < 0) return kDiscNegativeSeek;
    *target = static_cast<ULONGLONG>(moved);
    return S_OK;
}

// The drive a path without a drive letter is offered as.
inline constexpr DWORD kDiscNoDriveLetter = 0x40;

// A device as GetDevice gives it; it has no operations of its own.
struct IDiscDevice : public IUnknown {};

// A file object, open for reading and positioned at its first byte. The last
// Release closes it.
struct IDiscFile : public IUnknown {
    // Reads up to `count` bytes at the current position; `*read` receives how many came.
    virtual HRESULT STDMETHODCALLTYPE Read(void* buffer, DWORD count, DWORD* read) = 0;
    // Moves by `distance` from `origin` (kDiscSeek*); `*position` receives the new position.
    virtual HRESULT STDMETHODCALLTYPE Seek(LONGLONG distance, DWORD origin,
                                           ULONGLONG* position) = 0;
};

// Answered by a file object when its description is available.
struct IDiscFileInfo : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetInformation(DiscFileInformation* information) = 0;
};

// A mounted file system: the one a file-system object answers after Mount.
struct IDiscFileSystem : public IUnknown {
    // `path` is relative to the drive root and backslash-separated
    // ("VIDEO_TS\VTS_01_1.VOB"); flags are 0.
    virtual HRESULT STDMETHODCALLTYPE OpenFile(LPCSTR path, DWORD flags, IDiscFile** file) = 0;
};

// A new file system, not yet mounted.
struct IDiscFileSystemObject : public IUnknown {
    // Mounts `device` (flags 0); afterwards the object answers IID_IDiscFileSystem.
    virtual HRESULT STDMETHODCALLTYPE Mount(IDiscDevice* device, DWORD flags) = 0;
};

// The library's manager, one per disc I/O layer.
struct IDiscAccessManager : public IUnknown {
    // A new, unmounted file-system object (flags 0).
    virtual HRESULT STDMETHODCALLTYPE CreateFileSystem(DWORD flags,
                                                       IDiscFileSystemObject** fileSystem) = 0;
    // The device of drive `letter` ('A' to 'Z', or kDiscNoDriveLetter).
    virtual HRESULT STDMETHODCALLTYPE GetDevice(DWORD letter, IDiscDevice** device) = 0;
};

// {052EDDFF-FF18-47E2-8966-BD36457F2F06}: answered by a mounted file system
// (the object that answers IDiscFileSystem), for what the volume says of itself.
inline constexpr IID IID_IDiscVolumeInfo = {
    0x052eddff, 0xff18, 0x47e2, {0x89, 0x66, 0xbd, 0x36, 0x45, 0x7f, 0x2f, 0x06}};

struct IDiscVolumeInfo : public IUnknown {
    // The volume's label in UTF-8 with its terminator (at most 253 bytes): the
    // UDF logical volume identifier of a volume read through UDF, the ISO 9660
    // volume identifier (its padding removed) of one read through ISO 9660,
    // and where that one is empty the other's. S_OK with it; S_FALSE and ""
    // when the volume has none; ERROR_INSUFFICIENT_BUFFER as an HRESULT, and
    // "" when `size` allows, when it does not fit in `size` bytes.
    virtual HRESULT STDMETHODCALLTYPE GetVolumeLabel(LPSTR label, DWORD size) = 0;
};

// {8ACF74AB-FB04-442F-A400-0022B18BDA44}: answered by a mounted file system.
// A sector that could not be read is remembered by the mount (by every mount
// of the same image alive at the time), so that the drive is asked for it only
// a few times however often the files holding it are opened and read; reads of
// it fail at once until the last mount is released or ForgetDamage is called.
inline constexpr IID IID_IDiscDamage = {
    0x8acf74ab, 0xfb04, 0x442f, {0xa4, 0x00, 0x00, 0x22, 0xb1, 0x8b, 0xda, 0x44}};

struct IDiscDamage : public IUnknown {
    // The next read of each sector remembered as damaged asks the drive again
    // (a disc cleaned, a drive that recovered). S_OK.
    virtual HRESULT STDMETHODCALLTYPE ForgetDamage() = 0;
};

// The library's DllGetClassObject.
typedef HRESULT(STDAPICALLTYPE* DiscGetClassObjectFn)(REFCLSID clsid, REFIID iid, void** object);

// Owns one reference to a library object and releases it when it goes, so
// that every path out of a function releases exactly what it took.
template <class T>
class DiscRef {
  public:
    DiscRef() = default;
    explicit DiscRef(T* adopted) : object_(adopted) {}
    ~DiscRef() { Reset(); }
    DiscRef(const DiscRef&) = delete;
    DiscRef& operator=(const DiscRef&) = delete;

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Releases what is held and gives the slot to an out parameter.
    T** Put() {
        Reset();
        return &object_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    // Hands the reference over to the caller.
    T* Detach() {
        T* object = object_;
        object_ = nullptr;
        return object;
    }
    void Reset() {
        if (object_ != nullptr) {
            T* object = object_;
            object_ = nullptr;
            object->Release();
        }
    }

  private:
    T* object_ = nullptr;
};
