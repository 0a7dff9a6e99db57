// The disc I/O layer: the only way the ripper touches files. Six operations
// with the arguments, results and failure values of the Win32 functions they
// mirror; each file is served either by the disc-access library (when it has
// mounted the file's drive) or by the operating system. Callers cannot tell
// which: a handle is one opaque value either way.
#pragma once

#include "io/handle_map.h"
#include "platform/win32.h"
#include "tolvane.h"

// The disc-access library's interfaces (declared with the library back end).
struct IDiscAccessManager;
struct IDiscFileSystem;

#ifdef TOLVANE_TEST_SEAMS
// Test seam, in the tests' build only: sees every call that reaches a back
// end. A test may shorten a read, or withhold a size, to show how callers cope.
struct DvdIOObserver {
    virtual void Opened(LPCSTR /*path*/, HANDLE /*result*/) {}
    virtual void Read(HANDLE /*file*/, DWORD /*asked*/, BOOL* /*result*/, DWORD* /*read*/) {}
    virtual void Positioned(HANDLE /*file*/, LONG /*distance*/, DWORD /*result*/) {}
    virtual void Sized(HANDLE /*file*/, DWORD* /*result*/) {}
    virtual void Closed(HANDLE /*file*/) {}

  protected:
    ~DvdIOObserver() = default;
};
#define DVD_IO_OBSERVE(call) \
    do {                     \
        if (observer_ != nullptr) observer_->call; \
    } while (0)
#else
#define DVD_IO_OBSERVE(call) \
    do {                     \
    } while (0)
#endif

class CDvdIO {
  public:
    CDvdIO() = default;
    virtual ~CDvdIO();
    CDvdIO(const CDvdIO&) = delete;
    CDvdIO& operator=(const CDvdIO&) = delete;

    // As CreateFileA; INVALID_HANDLE_VALUE on failure. The library back end
    // is offered the open first; only an open it does not serve goes to the
    // operating system, with all seven arguments unchanged.
    HANDLE DvdCreateFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                         DWORD disposition, DWORD flags, HANDLE templateFile);
    // As ReadFile (the overlapped pointer is ignored: reads are synchronous); 0 on failure.
    BOOL DvdReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                     LPOVERLAPPED overlapped);
    // As SetFilePointer; 0xFFFFFFFF on failure.
    DWORD DvdSetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
    // As GetFileSize; 0xFFFFFFFF on failure.
    DWORD DvdGetFileSize(HANDLE file, LPDWORD sizeHigh);
    // As CloseHandle; 0 on failure.
    BOOL DvdCloseHandle(HANDLE file);
    // As GetFileAttributesA; 0xFFFFFFFF for no such file.
    DWORD DvdGetFileAttributes(LPCSTR path);

    // What the library back end last met: whether the library loaded, and
    // its answer to the last open offered to it (ITolvaneDiscAccess).
    void GetLibraryState(DiscAccessState* state) const;

    // The volume label of the drive of `path`, when the library serves that
    // drive, has it mounted and tells one: S_OK with it in `label` (UTF-8 with
    // its terminator); otherwise S_FALSE with "" (a file of the operating
    // system, a volume without a label, one that does not fit `size` bytes).
    HRESULT LibraryVolumeLabel(LPCSTR path, char* label, DWORD size);

    // Each drive the library has mounted reads its damaged sectors afresh:
    // within one operation (an Open, a rip) the library asks the drive for a
    // damaged sector only a few times, and each operation starts anew, so a
    // disc cleaned meanwhile reads whole. A library that cannot is left alone.
    void ReadDamageAfresh();

#ifdef TOLVANE_TEST_SEAMS
    // The tests' build only: see DvdIOObserver.
    void SetObserver(DvdIOObserver* observer) { observer_ = observer; }
#endif

  private:
#ifdef TOLVANE_TEST_SEAMS
    friend struct DvdIOTestAccess;
#endif

    // ---- The library back end (io/library_backend.cpp) ----------------------
    // Everything that knows the disc-access library lives in that one file; this
    // file's routing only sees the answers below. The members stay as declared
    // here so that the back end can be replaced without touching the routing.
    enum class LibraryAnswer {
        Opened,     // *handle is a library file object, owning one reference
        Refused,    // the library serves the drive but cannot open the file: fail, no retry
        NotServed,  // the library does not serve the drive: open natively
    };
    LibraryAnswer OpenLibraryFile(char letter, LPCSTR path, HANDLE* handle);
    HRESULT LoadDiscLibrary();
    HRESULT CreateDiscManager(IDiscAccessManager** manager);
    HRESULT MakeDiscManager(IDiscAccessManager** manager);
    // The handle operations and the attribute probe on a library file object,
    // with the arguments, results and failure values of the six operations.
    BOOL LibraryReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read);
    DWORD LibrarySetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
    DWORD LibraryGetFileSize(HANDLE file, LPDWORD sizeHigh);
    BOOL LibraryCloseHandle(HANDLE file);
    // Also releases the file object, on every path.
    DWORD LibraryGetFileAttributes(HANDLE file);
    // Teardown, first part: releases the manager, then every mounted file system.
    void ReleaseLibraryObjects();
    // Teardown, last part: unloads the library module.
    void UnloadDiscLibrary();

    // 'A' plus the path's drive number, so always uppercase; a path without a
    // drive letter gets '@', the character before 'A', routed like any letter.
    static char DriveLetterOf(LPCSTR path);

    bool IsNative(HANDLE file) { return nativeHandles.Find(file) != nullptr; }
    bool IsLibraryFile(HANDLE file) { return libraryFiles.Find(file) != nullptr; }

    HMODULE libraryModule = nullptr;
    IDiscAccessManager* discManager = nullptr;           // one reference
    HandleMap<char, IDiscFileSystem*> driveFileSystems;  // one reference per value
    HandleMap<HANDLE, char*> nativeHandles;  // every open native handle -> its path (owned copy)
    // Every library file object handed out and not yet closed: a value that is
    // in neither map is no handle of this layer and is never dereferenced.
    HandleMap<HANDLE, bool> libraryFiles;

    // For GetLibraryState: S_FALSE until the library is first looked for.
    HRESULT libraryStatus_ = S_FALSE;
    HRESULT lastLibraryOpen_ = S_FALSE;
    char lastLibraryDrive_ = 0;

#ifdef TOLVANE_TEST_SEAMS
    DvdIOObserver* observer_ = nullptr;
#endif
};
