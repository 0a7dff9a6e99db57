/*
 * Tolvane: DVD-Video navigation reader and ripper component.
 *
 * The one header a host compiles against: status codes, the navigation
 * records the ripper hands out, the data callbacks, the interfaces and the
 * class and interface identifiers. Usable from C and from C++.
 *
 * Records belong to the ripper; a host reads them through the pointers the
 * queries return and never frees or changes them. A pointer to a DomainInfo
 * or PgcTable stays a valid address while the ripper lives; a pointer into an
 * array (vobs, cells, pgcs, programs) stays valid until the next Open that
 * gets past identifying its file, or the ripper's destruction.
 *
 * Threads: the ripper class is registered for the apartment model, so a host
 * uses each ripper from one thread. One shared between threads all the same
 * stays sound: Open and the rips each hold the ripper while they run, and one
 * that finds it held by another thread returns RIPPER_E_BUSY at once. A query
 * that reads the tables while another thread's Open rebuilds them returns
 * RIPPER_E_BUSY too (what it hands out stays valid only until the next Open).
 * Callbacks run on the thread that rips, which may query and rip from inside
 * them, but not call Open (RIPPER_E_BUSY). The ripper holds a reference of its
 * own while it calls out: a host that releases its last reference from inside
 * a callback destroys the ripper when the rip returns.
 */
#ifndef TOLVANE_H
#define TOLVANE_H

#ifdef _WIN32
#include <windows.h>
/* unknwn.h needs what windows.h declares */
#include <unknwn.h>
#else
#include "tolvane_com.h"
#endif

#include <stddef.h>

#ifndef TOLVANE_MAYBE_UNUSED
#if defined(__GNUC__)
#define TOLVANE_MAYBE_UNUSED __attribute__((unused))
#else
#define TOLVANE_MAYBE_UNUSED
#endif
#endif

#ifdef __cplusplus
#define TOLVANE_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define TOLVANE_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ---------------------------------------------------------------- statuses */

#define RIPPER_E_FILE_OPEN ((HRESULT)0x80040002L)     /* a file cannot be opened */
#define RIPPER_E_FILE_READ ((HRESULT)0x80040003L)     /* a read failed or came short */
#define RIPPER_E_BAD_FORMAT ((HRESULT)0x80040005L)    /* not an information file, or malformed */
#define RIPPER_E_NEXT_FILE ((HRESULT)0x80040006L)     /* range begins past the last VOB file */
#define RIPPER_E_OUT_OF_MEMORY ((HRESULT)0x80040008L) /* no memory for an array of records */
#define RIPPER_E_INVALID ((HRESULT)0x80040009L)       /* bad argument, or no such item */
/* The ripper is busy: Open or a rip came while another thread was opening or
 * ripping with the same ripper, or Open came from inside one of the ripper's
 * own callbacks. Nothing was done; the call may be made again once the other
 * one has returned. A ripper serves one call of Open or of a rip at a time
 * (from inside a callback, rips and queries of the same ripper are fine). */
#define RIPPER_E_BUSY ((HRESULT)0x8004000AL)
#define RIPPER_E_SECTOR_CAPTURED ((HRESULT)0x80041192L) /* internal: a NAV-pack probe's stop */
/* ITolvaneDiscAccess: the disc-access library could not be loaded from any of
 * the places it is looked for (no step of Open returns it). */
#define RIPPER_E_NO_LIBRARY ((HRESULT)0x8004000BL)

/* ITolvaneOpen::OpenWith flags. */
#define TOLVANE_OPEN_NO_PROBES 0x1u /* no NAV-pack probes: only the information files are read */
#define TOLVANE_OPEN_TITLE_SET 0x2u /* of a disc, the video manager and one title set only */
/* startPtm and videoDuration of an open that did not read them. */
#define TOLVANE_NOT_READ ((LONG)0x80000000L)

/* ITolvaneReadErrors::SetReadErrorMode modes: what a rip does with a sector
 * the disc will not give. */
#define TOLVANE_READ_ERRORS_STOP 0u   /* the rip stops with RIPPER_E_FILE_READ (the default) */
#define TOLVANE_READ_ERRORS_REPORT 1u /* the same stop, the first unreadable sector told first */
#define TOLVANE_READ_ERRORS_PAD 2u    /* each unreadable sector delivered as 2048 zero bytes */

/* Standard statuses the component returns, for hosts without the Windows headers. */
#ifndef CLASS_E_NOAGGREGATION
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#endif
#ifndef CLASS_E_CLASSNOTAVAILABLE
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#endif
#ifndef SELFREG_E_CLASS
#define SELFREG_E_CLASS ((HRESULT)0x80040201L)
#endif

/* ----------------------------------------------------------------- records */

/* Times are 90 kHz ticks; byte offsets count from the first byte of the
 * domain's VOB set (the menu file, or the numbered title files as one run). */

typedef struct VideoAttributes {
    LONG mpegVersion;   /* 0 MPEG-1, 1 MPEG-2, 2 other */
    LONG videoStandard; /* 0 NTSC, 1 PAL, 2 other */
    LONG aspectRatio;   /* 0 4:3, 1 16:9, 2 other */
    LONG displayMode;   /* 0 to 3 as stored */
    LONG line21Field1;  /* 0 or 1 */
    LONG line21Field2;  /* 0 or 1 */
    LONG resolution;    /* 0 to 3 as stored, 4 other */
    LONG letterboxed;   /* 0 or 1 */
    LONG filmMode;      /* title domains: 0 or 1; menu domains: always 2 */
} VideoAttributes;

typedef struct AudioAttributes {
    LONG coding; /* 0 AC-3, 1 MPEG-1, 2 MPEG-2, 3 LPCM, 4 DTS, 5 pattern 111, 6 other */
    LONG languageType;
    LONG application;
    LONG mpegDrc;
    LONG lpcmQuantization;
    LONG sampleRate;  /* 0 48 kHz, 1 96 kHz, 2 other */
    LONG channels;    /* 1 to 8 */
    CHAR language[2]; /* as stored; title domains only */
    BYTE codeExtension;
    BYTE spare;
} AudioAttributes;

typedef struct SubpictureAttributes {
    LONG coding; /* 0 run-length, 2 other */
    CHAR language[2];
    BYTE codeExtension;
    BYTE spare;
} SubpictureAttributes;

typedef struct CellInfo {
    LONG titleSet; /* 0 the video manager, 1 to 99 a title set */
    LONG vobId;
    LONG cellId;           /* 1-based within its VOB */
    LONG startPtm;         /* ticks after the first cell of the same VOB */
    ULONGLONG startOffset; /* first byte of the cell */
    ULONGLONG endOffset;   /* just past the last byte; 0 when the table gives no end */
    LONG isMenu;           /* 1 in VIDEO_TS.VOB or VTS_nn_0.VOB, 0 in the numbered title files */
} CellInfo;

/* Whether the cell's table gives it a usable end. One that does not (its last
 * sector stored as 0 or as all ones, which reads as endOffset 0, or an end
 * before its start) is ripped as its first sector alone, wherever it starts:
 * the VOB files go on with other cells. */
static inline int TolvaneCellHasEnd(const CellInfo* cell) {
    return cell->endOffset != 0 && cell->endOffset >= cell->startOffset;
}

/* The bytes a rip of the cell delivers when its files hold them: end minus
 * start, or 2048 (its first sector) for a cell without a usable end. */
static inline ULONGLONG TolvaneCellBytes(const CellInfo* cell) {
    return TolvaneCellHasEnd(cell) ? cell->endOffset - cell->startOffset : 2048;
}

typedef struct VobInfo {
    LONG titleSet;
    LONG vobId;
    LONG videoDuration; /* ticks, end minus start of the VOB's video */
    ULONG cellCount;
    const CellInfo* cells;
} VobInfo;

typedef struct DomainInfo {
    VideoAttributes video;
    LONG audioCount; /* -1 when the stored count is out of range */
    AudioAttributes audio[8];
    LONG subpictureCount; /* -1 when the stored count is out of range */
    SubpictureAttributes subpicture[32];
    ULONG vobCount;
    const VobInfo* vobs;
} DomainInfo;

typedef struct ProgramInfo {
    LONG titleSet;
    LONG titleNumber;
    LONG programNumber; /* 1-based position in its chain */
    LONG startTime;     /* ticks from the start of the chain */
    LONG duration;      /* ticks, the sum of its cells' playback times */
    ULONGLONG totalBytes;
    ULONG cellCount;
    const CellInfo* cells; /* copies of the title-domain cells, in playback order */
} ProgramInfo;

typedef struct PgcInfo {
    LONG titleSet;
    LONG titleNumber;
    ULONG programCount;
    const ProgramInfo* programs;
} PgcInfo;

typedef struct PgcTable {
    LONG titleSet;
    ULONG pgcCount;
    const PgcInfo* pgcs;
} PgcTable;

#if defined(_WIN64) || defined(__x86_64__) || defined(__aarch64__)
#define TOLVANE_P64 1
#else
#define TOLVANE_P64 0
#endif

TOLVANE_STATIC_ASSERT(sizeof(VideoAttributes) == 36, "VideoAttributes layout");
TOLVANE_STATIC_ASSERT(sizeof(AudioAttributes) == 32, "AudioAttributes layout");
TOLVANE_STATIC_ASSERT(offsetof(AudioAttributes, language) == 28, "AudioAttributes layout");
TOLVANE_STATIC_ASSERT(offsetof(AudioAttributes, codeExtension) == 30, "AudioAttributes layout");
TOLVANE_STATIC_ASSERT(sizeof(SubpictureAttributes) == 8, "SubpictureAttributes layout");
TOLVANE_STATIC_ASSERT(offsetof(SubpictureAttributes, codeExtension) == 6, "Subpicture layout");
TOLVANE_STATIC_ASSERT(offsetof(CellInfo, startOffset) == 16, "CellInfo layout");
TOLVANE_STATIC_ASSERT(offsetof(CellInfo, endOffset) == 24, "CellInfo layout");
TOLVANE_STATIC_ASSERT(offsetof(CellInfo, isMenu) == 32, "CellInfo layout");
TOLVANE_STATIC_ASSERT(sizeof(CellInfo) == 40, "CellInfo layout");
TOLVANE_STATIC_ASSERT(offsetof(VobInfo, cellCount) == 12, "VobInfo layout");
TOLVANE_STATIC_ASSERT(offsetof(DomainInfo, audioCount) == 36, "DomainInfo layout");
TOLVANE_STATIC_ASSERT(offsetof(DomainInfo, audio) == 40, "DomainInfo layout");
TOLVANE_STATIC_ASSERT(offsetof(DomainInfo, subpictureCount) == 296, "DomainInfo layout");
TOLVANE_STATIC_ASSERT(offsetof(DomainInfo, subpicture) == 300, "DomainInfo layout");
TOLVANE_STATIC_ASSERT(offsetof(DomainInfo, vobCount) == 556, "DomainInfo layout");
TOLVANE_STATIC_ASSERT(offsetof(ProgramInfo, totalBytes) == 24, "ProgramInfo layout");
TOLVANE_STATIC_ASSERT(offsetof(ProgramInfo, cellCount) == 32, "ProgramInfo layout");
TOLVANE_STATIC_ASSERT(offsetof(PgcInfo, programCount) == 8, "PgcInfo layout");
TOLVANE_STATIC_ASSERT(offsetof(PgcTable, pgcCount) == 4, "PgcTable layout");
#if TOLVANE_P64
TOLVANE_STATIC_ASSERT(offsetof(VobInfo, cells) == 16 && sizeof(VobInfo) == 24, "VobInfo layout");
TOLVANE_STATIC_ASSERT(offsetof(DomainInfo, vobs) == 560 && sizeof(DomainInfo) == 568,
                      "DomainInfo layout");
TOLVANE_STATIC_ASSERT(offsetof(ProgramInfo, cells) == 40 && sizeof(ProgramInfo) == 48,
                      "ProgramInfo layout");
TOLVANE_STATIC_ASSERT(offsetof(PgcInfo, programs) == 16 && sizeof(PgcInfo) == 24, "PgcInfo layout");
TOLVANE_STATIC_ASSERT(offsetof(PgcTable, pgcs) == 8 && sizeof(PgcTable) == 16, "PgcTable layout");
#else /* 32-bit Windows: pointers of 4 bytes, 64-bit integers aligned to 8 */
TOLVANE_STATIC_ASSERT(offsetof(VobInfo, cells) == 16 && sizeof(VobInfo) == 20, "VobInfo layout");
TOLVANE_STATIC_ASSERT(offsetof(DomainInfo, vobs) == 560 && sizeof(DomainInfo) == 564,
                      "DomainInfo layout");
TOLVANE_STATIC_ASSERT(offsetof(ProgramInfo, cells) == 36 && sizeof(ProgramInfo) == 40,
                      "ProgramInfo layout");
TOLVANE_STATIC_ASSERT(offsetof(PgcInfo, programs) == 12 && sizeof(PgcInfo) == 16, "PgcInfo layout");
TOLVANE_STATIC_ASSERT(offsetof(PgcTable, pgcs) == 8 && sizeof(PgcTable) == 12, "PgcTable layout");
#endif

/* What ITolvaneDiscAccess tells of the disc-access library, the module that
 * serves drive letters mapped to images and devices ("SORVAT.dll", looked for
 * in the common program-files folder under "Merrow Shared\DVD", beside the
 * host's executable, then by its bare name through the system's search). */
typedef struct DiscAccessState {
    /* S_OK: loaded, from libraryPath. S_FALSE: not needed yet (no file has
     * been opened). RIPPER_E_NO_LIBRARY: no place held a library that loads
     * (each later open looks again). Any other failure: it loaded, but would
     * not make its manager; that status. */
    HRESULT library;
    /* The library's answer to the last open offered to it: S_OK when it
     * opened the file; S_FALSE when it does not serve that drive (the file
     * went to the operating system, or no library was there to ask); else
     * its status for refusing the drive or the file (the open then failed). */
    HRESULT lastOpen;
    CHAR lastDrive;          /* that open's drive letter ('A' to 'Z'); 0 before any */
    CHAR libraryPath[260];   /* the loaded library's path; empty unless library is S_OK */
    CHAR spare[3];
} DiscAccessState;

TOLVANE_STATIC_ASSERT(offsetof(DiscAccessState, lastDrive) == 8, "DiscAccessState layout");
TOLVANE_STATIC_ASSERT(offsetof(DiscAccessState, libraryPath) == 9, "DiscAccessState layout");
TOLVANE_STATIC_ASSERT(sizeof(DiscAccessState) == 272, "DiscAccessState layout");

/* A run of unreadable sectors a rip met (ITolvaneReadErrors). Sectors count
 * 2048 bytes from the start of the read run that met them, so on a disc they
 * are the disc's sectors. Consecutive unreadable sectors of one VOB file are
 * one range; a range never crosses from one file into the next. */
typedef struct UnreadableRange {
    LONG titleSet;        /* 0 the video manager, 1 to 99 a title set */
    LONG isMenu;          /* 1 the menu VOB set, 0 the numbered title files as one run */
    ULONGLONG offset;     /* first byte, from the first byte of the VOB set (as CellInfo) */
    ULONGLONG ripOffset;  /* the bytes the rip delivered before the range's first byte */
    ULONGLONG fileOffset; /* first byte within its VOB file */
    LONG fileNumber;      /* the file: 0 the menu file, 1 to 12 VTS_nn_1.VOB to VTS_nn_12.VOB */
    ULONG sectors;        /* 1 or more; the last one is short only where a file ends short */
    ULONG bytes;          /* the range's bytes: 2048 per sector but that last one */
    ULONG spare;          /* 0 */
} UnreadableRange;

TOLVANE_STATIC_ASSERT(offsetof(UnreadableRange, offset) == 8, "UnreadableRange layout");
TOLVANE_STATIC_ASSERT(offsetof(UnreadableRange, ripOffset) == 16, "UnreadableRange layout");
TOLVANE_STATIC_ASSERT(offsetof(UnreadableRange, fileOffset) == 24, "UnreadableRange layout");
TOLVANE_STATIC_ASSERT(offsetof(UnreadableRange, fileNumber) == 32, "UnreadableRange layout");
TOLVANE_STATIC_ASSERT(offsetof(UnreadableRange, sectors) == 36, "UnreadableRange layout");
TOLVANE_STATIC_ASSERT(offsetof(UnreadableRange, bytes) == 40, "UnreadableRange layout");
TOLVANE_STATIC_ASSERT(sizeof(UnreadableRange) == 48, "UnreadableRange layout");

/* --------------------------------------------------------------- callbacks */

/* Called once per chunk, in byte order, on the thread that rips. `data` is
 * valid only during the call; `length` is 1 to 65536. A negative status stops
 * the rip at once and becomes its result. */
typedef HRESULT(STDMETHODCALLTYPE* DataCallback)(void* context, const BYTE* data, LONG length);

/* As DataCallback, plus the VOB id and cell id of the cell being streamed. */
typedef HRESULT(STDMETHODCALLTYPE* DataCallbackEx)(void* context, const BYTE* data, LONG length,
                                                   LONG vobId, LONG cellId);

/* Called once for each range of unreadable sectors (ITolvaneReadErrors), on
 * the thread that rips; `range` is valid only during the call. A negative
 * status stops the rip at once and becomes its result. */
typedef HRESULT(STDMETHODCALLTYPE* UnreadableCallback)(void* context,
                                                       const UnreadableRange* range);

/* ------------------------------------------------------------- identifiers */

/* {CEE21B07-2A7D-448D-8BFA-020D130A3BD6} */
static const CLSID TOLVANE_MAYBE_UNUSED CLSID_TolvaneRipper = {
    0xcee21b07, 0x2a7d, 0x448d, {0x8b, 0xfa, 0x02, 0x0d, 0x13, 0x0a, 0x3b, 0xd6}};
/* {F780AA4C-00D5-498B-AA09-7B73FABF523B} */
static const IID TOLVANE_MAYBE_UNUSED IID_ITolvane = {
    0xf780aa4c, 0x00d5, 0x498b, {0xaa, 0x09, 0x7b, 0x73, 0xfa, 0xbf, 0x52, 0x3b}};
/* {4097E4CF-F5F7-456F-8A2B-B40E352E33AF} */
static const IID TOLVANE_MAYBE_UNUSED IID_ITolvane2 = {
    0x4097e4cf, 0xf5f7, 0x456f, {0x8a, 0x2b, 0xb4, 0x0e, 0x35, 0x2e, 0x33, 0xaf}};
/* {A02B4BB2-6503-48E7-B233-DB947C1FC23D} */
static const IID TOLVANE_MAYBE_UNUSED IID_ITolvane2Ex = {
    0xa02b4bb2, 0x6503, 0x48e7, {0xb2, 0x33, 0xdb, 0x94, 0x7c, 0x1f, 0xc2, 0x3d}};
/* {6C1E0B5A-93D4-4F2E-8B7C-2D5A41E9F036} */
static const IID TOLVANE_MAYBE_UNUSED IID_ITolvaneOpen = {
    0x6c1e0b5a, 0x93d4, 0x4f2e, {0x8b, 0x7c, 0x2d, 0x5a, 0x41, 0xe9, 0xf0, 0x36}};

/* {8E4F2A17-3C6B-4D90-A1E5-7B2C9D0F6A43} */
static const IID TOLVANE_MAYBE_UNUSED IID_ITolvaneReadErrors = {
    0x8e4f2a17, 0x3c6b, 0x4d90, {0xa1, 0xe5, 0x7b, 0x2c, 0x9d, 0x0f, 0x6a, 0x43}};

/* {5C3E8A61-0F2B-4D7A-9E14-B6A2D3C47F08} */
static const IID TOLVANE_MAYBE_UNUSED IID_ITolvaneDiscAccess = {
    0x5c3e8a61, 0x0f2b, 0x4d7a, {0x9e, 0x14, 0xb6, 0xa2, 0xd3, 0xc4, 0x7f, 0x08}};

#ifdef __cplusplus
} /* extern "C" */

/* -------------------------------------------------------- interfaces, C++ */

/* Opening, the domains, their VOBs and cells, and the VOB and cell rips. */
struct ITolvane : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Open(LPCSTR path) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTitleSetCount(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE HasMenuVobs(ULONG index) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMenuDomain(ULONG index, const DomainInfo** domain) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMenuVobs(ULONG index, const VobInfo** vobs,
                                                  ULONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMenuCells(ULONG index, LONG vobId, const CellInfo** cells,
                                                   ULONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE RipMenuVob(DataCallback callback, void* context, ULONG index,
                                                 LONG vobId) = 0;
    virtual HRESULT STDMETHODCALLTYPE RipMenuCell(DataCallback callback, void* context, ULONG index,
                                                  LONG vobId, LONG cellId) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTitleDomain(ULONG index, const DomainInfo** domain) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTitleVobs(ULONG index, const VobInfo** vobs,
                                                   ULONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTitleCells(ULONG index, LONG vobId, const CellInfo** cells,
                                                    ULONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE RipTitleVob(DataCallback callback, void* context, ULONG index,
                                                  LONG vobId) = 0;
    virtual HRESULT STDMETHODCALLTYPE RipTitleCell(DataCallback callback, void* context,
                                                   ULONG index, LONG vobId, LONG cellId) = 0;
};

/* Program chains: their tables, programs, and the title and program rips. */
struct ITolvane2 : public ITolvane {
    virtual HRESULT STDMETHODCALLTYPE GetPgcTable(ULONG index, const PgcTable** table) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPgcs(ULONG index, const PgcInfo** pgcs, ULONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPrograms(ULONG index, LONG titleNumber,
                                                  const ProgramInfo** programs, ULONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE RipTitle(DataCallback callback, void* context, ULONG index,
                                               LONG titleNumber) = 0;
    virtual HRESULT STDMETHODCALLTYPE RipProgram(DataCallback callback, void* context, ULONG index,
                                                 LONG titleNumber, LONG programNumber) = 0;
};

/* Title and program rips to the extended callback. */
struct ITolvane2Ex : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RipTitleEx(DataCallbackEx callback, void* context,
                                                 ULONG index, LONG titleNumber) = 0;
    virtual HRESULT STDMETHODCALLTYPE RipProgramEx(DataCallbackEx callback, void* context,
                                                   ULONG index, LONG titleNumber,
                                                   LONG programNumber) = 0;
};

/* The disc-access library as the ripper met it: after an Open that failed
 * with RIPPER_E_INVALID, tells "the library could not be loaded" (library is
 * RIPPER_E_NO_LIBRARY) and "the library refused the image" (lastOpen) from
 * "no such file". RIPPER_E_BUSY while another thread opens or rips. */
struct ITolvaneDiscAccess : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetDiscAccess(DiscAccessState* state) = 0;
};

/* An open that reads only what the host needs. OpenWith is Open, reading
 * less as `flags` say: TOLVANE_OPEN_NO_PROBES reads the information files
 * alone, and every cell's startPtm and VOB's videoDuration is then
 * TOLVANE_NOT_READ (offsets, programs, times of the program chains and the
 * rips are as after Open); TOLVANE_OPEN_TITLE_SET reads, of a disc, the video
 * manager and title set `titleSet` only (the title-set count is the disc's;
 * the other title sets are empty), and of a title set's file only when
 * `titleSet` is its number (without the flag, `titleSet` is 0). Other flag
 * bits or a title set out of 1 to 99 give E_INVALIDARG and change nothing; a
 * title set the disc does not have gives E_INVALIDARG and empty tables.
 * GetOpenFlags gives the flags of the open whose tables the ripper holds (0
 * after Open). */
struct ITolvaneOpen : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OpenWith(LPCSTR path, DWORD flags, ULONG titleSet) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOpenFlags(DWORD* flags) = 0;
};

/* Unreadable sectors. SetReadErrorMode chooses what every later rip of the
 * ripper (the rips of every interface, and RipVobSetRange) does with a sector
 * that cannot be read: TOLVANE_READ_ERRORS_STOP (after creation) stops the rip
 * with RIPPER_E_FILE_READ, nothing of the failed chunk delivered;
 * TOLVANE_READ_ERRORS_REPORT stops the same way, after telling the callback the
 * first unreadable sector (one sector; ripOffset is where it would have been);
 * TOLVANE_READ_ERRORS_PAD delivers each unreadable sector as 2048 zero bytes
 * (every byte stays at the offset the tables give it) and tells the callback
 * each range. A range is told once, as soon as it is known to end: after the
 * chunk holding its last byte, before the next chunk, at the latest when the
 * rip ends (a failed one too). The callback is required for REPORT and PAD, and
 * null for STOP; another mode gives E_INVALIDARG and changes nothing. The mode
 * is taken when a rip begins: during a rip (from its callbacks too)
 * SetReadErrorMode gives RIPPER_E_BUSY. Open and its NAV-pack probes are not
 * affected.
 * RipVobSetRange rips `length` bytes from byte `offset` of a VOB set (the menu
 * file when isMenu is 1, else the numbered title files as one run) of the disc
 * the ripper has open, in chunks of at most 65536 bytes, as the rips read
 * cells: RIPPER_E_INVALID for a null callback, no open disc, a title set out of
 * 0 to 99, the video manager's title files, a length of 0 or a range past 2^64;
 * the rips' statuses otherwise (RIPPER_E_FILE_OPEN when the files end before
 * the range does, after what they hold). */
struct ITolvaneReadErrors : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetReadErrorMode(DWORD mode, UnreadableCallback callback,
                                                       void* context) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetReadErrorMode(DWORD* mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE RipVobSetRange(DataCallback callback, void* context,
                                                     ULONG titleSet, LONG isMenu,
                                                     ULONGLONG offset, ULONGLONG length) = 0;
};

#else /* --------------------------------------------------- interfaces, C */

typedef struct ITolvane ITolvane;
typedef struct ITolvane2 ITolvane2;
typedef struct ITolvane2Ex ITolvane2Ex;
typedef struct ITolvaneOpen ITolvaneOpen;

/* Each vtable lists every slot of its interface, the inherited ones first. */
typedef struct ITolvaneVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(ITolvane* self, REFIID riid, void** object);
    ULONG(STDMETHODCALLTYPE* AddRef)(ITolvane* self);
    ULONG(STDMETHODCALLTYPE* Release)(ITolvane* self);
    HRESULT(STDMETHODCALLTYPE* Open)(ITolvane* self, LPCSTR path);
    HRESULT(STDMETHODCALLTYPE* GetTitleSetCount)(ITolvane* self, LONG* count);
    HRESULT(STDMETHODCALLTYPE* HasMenuVobs)(ITolvane* self, ULONG index);
    HRESULT(STDMETHODCALLTYPE* GetMenuDomain)
    (ITolvane* self, ULONG index, const DomainInfo** domain);
    HRESULT(STDMETHODCALLTYPE* GetMenuVobs)
    (ITolvane* self, ULONG index, const VobInfo** vobs, ULONG* count);
    HRESULT(STDMETHODCALLTYPE* GetMenuCells)
    (ITolvane* self, ULONG index, LONG vobId, const CellInfo** cells, ULONG* count);
    HRESULT(STDMETHODCALLTYPE* RipMenuVob)
    (ITolvane* self, DataCallback callback, void* context, ULONG index, LONG vobId);
    HRESULT(STDMETHODCALLTYPE* RipMenuCell)
    (ITolvane* self, DataCallback callback, void* context, ULONG index, LONG vobId, LONG cellId);
    HRESULT(STDMETHODCALLTYPE* GetTitleDomain)
    (ITolvane* self, ULONG index, const DomainInfo** domain);
    HRESULT(STDMETHODCALLTYPE* GetTitleVobs)
    (ITolvane* self, ULONG index, const VobInfo** vobs, ULONG* count);
    HRESULT(STDMETHODCALLTYPE* GetTitleCells)
    (ITolvane* self, ULONG index, LONG vobId, const CellInfo** cells, ULONG* count);
    HRESULT(STDMETHODCALLTYPE* RipTitleVob)
    (ITolvane* self, DataCallback callback, void* context, ULONG index, LONG vobId);
    HRESULT(STDMETHODCALLTYPE* RipTitleCell)
    (ITolvane* self, DataCallback callback, void* context, ULONG index, LONG vobId, LONG cellId);
} ITolvaneVtbl;
struct ITolvane {
    const ITolvaneVtbl* lpVtbl;
};

typedef struct ITolvane2Vtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(ITolvane2* self, REFIID riid, void** object);
    ULONG(STDMETHODCALLTYPE* AddRef)(ITolvane2* self);
    ULONG(STDMETHODCALLTYPE* Release)(ITolvane2* self);
    /* ITolvane */
    HRESULT(STDMETHODCALLTYPE* Open)(ITolvane2* self, LPCSTR path);
    HRESULT(STDMETHODCALLTYPE* GetTitleSetCount)(ITolvane2* self, LONG* count);
    HRESULT(STDMETHODCALLTYPE* HasMenuVobs)(ITolvane2* self, ULONG index);
    HRESULT(STDMETHODCALLTYPE* GetMenuDomain)
    (ITolvane2* self, ULONG index, const DomainInfo** domain);
    HRESULT(STDMETHODCALLTYPE* GetMenuVobs)
    (ITolvane2* self, ULONG index, const VobInfo** vobs, ULONG* count);
    HRESULT(STDMETHODCALLTYPE* GetMenuCells)
    (ITolvane2* self, ULONG index, LONG vobId, const CellInfo** cells, ULONG* count);
    HRESULT(STDMETHODCALLTYPE* RipMenuVob)
    (ITolvane2* self, DataCallback callback, void* context, ULONG index, LONG vobId);
    HRESULT(STDMETHODCALLTYPE* RipMenuCell)
    (ITolvane2* self, DataCallback callback, void* context, ULONG index, LONG vobId, LONG cellId);
    HRESULT(STDMETHODCALLTYPE* GetTitleDomain)
    (ITolvane2* self, ULONG index, const DomainInfo** domain);
    HRESULT(STDMETHODCALLTYPE* GetTitleVobs)
    (ITolvane2* self, ULONG index, const VobInfo** vobs, ULONG* count);
    HRESULT(STDMETHODCALLTYPE* GetTitleCells)
    (ITolvane2* self, ULONG index, LONG vobId, const CellInfo** cells, ULONG* count);
    HRESULT(STDMETHODCALLTYPE* RipTitleVob)
    (ITolvane2* self, DataCallback callback, void* context, ULONG index, LONG vobId);
    HRESULT(STDMETHODCALLTYPE* RipTitleCell)
    (ITolvane2* self, DataCallback callback, void* context, ULONG index, LONG vobId, LONG cellId);
    /* ITolvane2 */
    HRESULT(STDMETHODCALLTYPE* GetPgcTable)(ITolvane2* self, ULONG index, const PgcTable** table);
    HRESULT(STDMETHODCALLTYPE* GetPgcs)
    (ITolvane2* self, ULONG index, const PgcInfo** pgcs, ULONG* count);
    HRESULT(STDMETHODCALLTYPE* GetPrograms)
    (ITolvane2* self, ULONG index, LONG titleNumber, const ProgramInfo** programs, ULONG* count);
    HRESULT(STDMETHODCALLTYPE* RipTitle)
    (ITolvane2* self, DataCallback callback, void* context, ULONG index, LONG titleNumber);
    HRESULT(STDMETHODCALLTYPE* RipProgram)
    (ITolvane2* self, DataCallback callback, void* context, ULONG index, LONG titleNumber,
     LONG programNumber);
} ITolvane2Vtbl;
struct ITolvane2 {
    const ITolvane2Vtbl* lpVtbl;
};

typedef struct ITolvane2ExVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(ITolvane2Ex* self, REFIID riid, void** object);
    ULONG(STDMETHODCALLTYPE* AddRef)(ITolvane2Ex* self);
    ULONG(STDMETHODCALLTYPE* Release)(ITolvane2Ex* self);
    HRESULT(STDMETHODCALLTYPE* RipTitleEx)
    (ITolvane2Ex* self, DataCallbackEx callback, void* context, ULONG index, LONG titleNumber);
    HRESULT(STDMETHODCALLTYPE* RipProgramEx)
    (ITolvane2Ex* self, DataCallbackEx callback, void* context, ULONG index, LONG titleNumber,
     LONG programNumber);
} ITolvane2ExVtbl;
struct ITolvane2Ex {
    const ITolvane2ExVtbl* lpVtbl;
};

typedef struct ITolvaneDiscAccess ITolvaneDiscAccess;
typedef struct ITolvaneDiscAccessVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)
    (ITolvaneDiscAccess* self, REFIID riid, void** object);
    ULONG(STDMETHODCALLTYPE* AddRef)(ITolvaneDiscAccess* self);
    ULONG(STDMETHODCALLTYPE* Release)(ITolvaneDiscAccess* self);
    HRESULT(STDMETHODCALLTYPE* GetDiscAccess)(ITolvaneDiscAccess* self, DiscAccessState* state);
} ITolvaneDiscAccessVtbl;
struct ITolvaneDiscAccess {
    const ITolvaneDiscAccessVtbl* lpVtbl;
};

typedef struct ITolvaneOpenVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(ITolvaneOpen* self, REFIID riid, void** object);
    ULONG(STDMETHODCALLTYPE* AddRef)(ITolvaneOpen* self);
    ULONG(STDMETHODCALLTYPE* Release)(ITolvaneOpen* self);
    HRESULT(STDMETHODCALLTYPE* OpenWith)
    (ITolvaneOpen* self, LPCSTR path, DWORD flags, ULONG titleSet);
    HRESULT(STDMETHODCALLTYPE* GetOpenFlags)(ITolvaneOpen* self, DWORD* flags);
} ITolvaneOpenVtbl;
struct ITolvaneOpen {
    const ITolvaneOpenVtbl* lpVtbl;
};

typedef struct ITolvaneReadErrors ITolvaneReadErrors;
typedef struct ITolvaneReadErrorsVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)
    (ITolvaneReadErrors* self, REFIID riid, void** object);
    ULONG(STDMETHODCALLTYPE* AddRef)(ITolvaneReadErrors* self);
    ULONG(STDMETHODCALLTYPE* Release)(ITolvaneReadErrors* self);
    HRESULT(STDMETHODCALLTYPE* SetReadErrorMode)
    (ITolvaneReadErrors* self, DWORD mode, UnreadableCallback callback, void* context);
    HRESULT(STDMETHODCALLTYPE* GetReadErrorMode)(ITolvaneReadErrors* self, DWORD* mode);
    HRESULT(STDMETHODCALLTYPE* RipVobSetRange)
    (ITolvaneReadErrors* self, DataCallback callback, void* context, ULONG titleSet, LONG isMenu,
     ULONGLONG offset, ULONGLONG length);
} ITolvaneReadErrorsVtbl;
struct ITolvaneReadErrors {
    const ITolvaneReadErrorsVtbl* lpVtbl;
};

#endif /* __cplusplus */

/* ------------------------------------------------- the tables, second view
 *
 * ITolvaneTables, found with QueryInterface on the ripper, hands out what the
 * information files say beyond the records above, named as the DVD-Video
 * format names them: the disc's titles as the video manager's title search
 * pointer table (TT_SRPT) lists them, and for every program chain of a title
 * set (VTS_PGCIT) its audio and subpicture stream control (PGC_AST_CTL,
 * PGC_SPST_CTL), its subpicture palette (PGC_SP_PLT) and the playback
 * information of its cells (C_PBI, with C_POSI). It is read from the
 * information files by Open and follows the same lifetime rule: a pointer it
 * hands out stays valid until the next Open that gets past identifying its
 * file, or the ripper's destruction. What this view finds damaged never
 * changes what Open returns nor any record above: each of its tables carries
 * its own status instead. */

#ifdef __cplusplus
extern "C" {
#endif

/* One entry of TT_SRPT: a title as players number it. */
typedef struct TT_SRP {
    LONG titleNumber;     /* the disc title number: 1-based position in TT_SRPT */
    LONG playbackType;    /* TT_PB_TY, the byte as stored */
    LONG angleCount;      /* AGL_Ns */
    LONG chapterCount;    /* PTT_Ns: parts of title */
    LONG parentalIdField; /* TT_PTL_ID_FLD */
    LONG titleSet;        /* VTSN */
    LONG titleSetTitle;   /* VTS_TTN: the title's number within its title set */
    ULONG titleSetSector; /* VTS_SA: the title set's first sector on the disc */
} TT_SRP;

/* One audio stream control entry of a program chain (decoding stream i). */
typedef struct PGC_AST_CTL {
    LONG available;    /* 1 when the chain plays title-set audio stream i */
    LONG streamNumber; /* the stream number it carries in the VOBs, 0 to 7 */
} PGC_AST_CTL;

/* One subpicture stream control entry: the stream number for each display mode. */
typedef struct PGC_SPST_CTL {
    LONG available;             /* 1 when the chain plays title-set subpicture stream i */
    LONG streamNumber4x3;       /* 0 to 31: on 4:3 video */
    LONG streamNumberWide;      /* on 16:9 video shown wide */
    LONG streamNumberLetterbox; /* on 16:9 video shown letterboxed */
    LONG streamNumberPanScan;   /* on 16:9 video shown pan-scan */
} PGC_SPST_CTL;

/* The playback information of one cell of a chain (C_PBI), with its position (C_POSI). */
typedef struct C_PBI {
    LONG vobId;                 /* C_POSI: VOB id */
    LONG cellId;                /* C_POSI: cell id */
    LONG blockMode;             /* C_CAT: 0 not in a block, 1 first, 2 inside, 3 last cell */
    LONG blockType;             /* C_CAT: 0 none, 1 angle block */
    LONG seamlessPlayback;      /* C_CAT: 0 or 1 */
    LONG interleaved;           /* C_CAT: 0 or 1, the cell lies in interleaved units */
    LONG stcDiscontinuity;      /* C_CAT: 0 or 1 */
    LONG seamlessAngleChange;   /* C_CAT: 0 or 1 */
    LONG vobuStillMode;         /* C_CAT: 1 stills after every VOB unit */
    LONG accessRestricted;      /* C_CAT: 0 or 1 */
    LONG cellType;              /* C_CAT: application cell type, 0 to 31 */
    LONG stillTime;             /* C_STILL_TM: seconds, 255 for ever */
    LONG commandNumber;         /* C_CMD_NR: 0 none */
    LONG playbackTime;          /* C_PBTM in ticks */
    ULONG playbackTimeCode;     /* C_PBTM as stored: BCD hours, minutes, seconds, frames */
    ULONG firstVobuStartSector; /* C_FVOBU_SA */
    ULONG firstIlvuEndSector;   /* C_FILVU_EA */
    ULONG lastVobuStartSector;  /* C_LVOBU_SA */
    ULONG lastVobuEndSector;    /* C_LVOBU_EA */
} C_PBI;

/* One program chain of a title set's VTS_PGCIT, in table order. */
typedef struct PGCI {
    LONG titleSet;
    LONG pgcNumber;             /* 1-based position in VTS_PGCIT */
    ULONG category;             /* VTS_PGC_CAT as stored */
    LONG entry;                 /* 1 for an entry chain (the category's top bit) */
    LONG titleNumber;           /* VTS_TTN from the category, as PgcInfo gives it */
    HRESULT status;             /* S_OK, or RIPPER_E_BAD_FORMAT when the chain's header or its
                                   cell tables do not lie inside VTS_PGCIT (then every field
                                   below is zero and the chain has no cells) */
    LONG programCount;          /* PGC_PG_Ns */
    LONG playbackTime;          /* PGC_PB_TM in ticks */
    ULONG playbackTimeCode;     /* PGC_PB_TM as stored */
    ULONG prohibitedOperations; /* PGC_UOP_CTL */
    PGC_AST_CTL audio[8];
    PGC_SPST_CTL subpicture[32];
    LONG nextPgc;      /* PGC_NV_CTL: next, previous and go-up chain numbers, 0 none */
    LONG previousPgc;
    LONG goUpPgc;
    LONG playbackMode; /* PG_PB_MODE: 0 sequential, else random or shuffle */
    LONG stillTime;    /* PGC_STILL_TM */
    ULONG palette[16]; /* PGC_SP_PLT: 0x00YYCRCB, Y, Cr, Cb as stored */
    ULONG cellCount;   /* PGC_C_Ns, when the cell tables lie inside; else 0 */
    const C_PBI* cells;
} PGCI;

TOLVANE_STATIC_ASSERT(sizeof(TT_SRP) == 32, "TT_SRP layout");
TOLVANE_STATIC_ASSERT(sizeof(PGC_AST_CTL) == 8, "PGC_AST_CTL layout");
TOLVANE_STATIC_ASSERT(sizeof(PGC_SPST_CTL) == 20, "PGC_SPST_CTL layout");
TOLVANE_STATIC_ASSERT(sizeof(C_PBI) == 76, "C_PBI layout");
TOLVANE_STATIC_ASSERT(offsetof(PGCI, audio) == 40, "PGCI layout");
TOLVANE_STATIC_ASSERT(offsetof(PGCI, subpicture) == 104, "PGCI layout");
TOLVANE_STATIC_ASSERT(offsetof(PGCI, palette) == 764, "PGCI layout");
TOLVANE_STATIC_ASSERT(offsetof(PGCI, cellCount) == 828, "PGCI layout");
#if TOLVANE_P64
TOLVANE_STATIC_ASSERT(offsetof(PGCI, cells) == 832 && sizeof(PGCI) == 840, "PGCI layout");
#else
TOLVANE_STATIC_ASSERT(offsetof(PGCI, cells) == 832 && sizeof(PGCI) == 836, "PGCI layout");
#endif

/* {5B0E6C1D-8F42-4E7A-9C3B-2D61A7F04E95} */
static const IID TOLVANE_MAYBE_UNUSED IID_ITolvaneTables = {
    0x5b0e6c1d, 0x8f42, 0x4e7a, {0x9c, 0x3b, 0x2d, 0x61, 0xa7, 0xf0, 0x4e, 0x95}};

#ifdef __cplusplus
} /* extern "C" */

/* Every method refuses a null out-pointer with RIPPER_E_INVALID. */
struct ITolvaneTables : public IUnknown {
    /* The disc's titles in TT_SRPT order. S_OK with the table as stored (no
     * check against the title sets); S_FALSE with none when no video manager
     * is open (nothing, or a title set alone); RIPPER_E_BAD_FORMAT,
     * RIPPER_E_FILE_READ or RIPPER_E_OUT_OF_MEMORY with none when the table
     * cannot be had (no pointer to it, entries past its end or past the file). */
    virtual HRESULT STDMETHODCALLTYPE GetTitleSearchTable(const TT_SRP** titles,
                                                          ULONG* count) = 0;
    /* The program chains of title set `index` (1 to 99, else RIPPER_E_INVALID)
     * in VTS_PGCIT order. S_OK with them; S_FALSE with none when that title set
     * was not read; the reason, with none, when its VTS_PGCIT cannot be had. */
    virtual HRESULT STDMETHODCALLTYPE GetProgramChains(ULONG index, const PGCI** pgcs,
                                                       ULONG* count) = 0;
    /* The volume label of the disc, when the disc is read through the
     * disc-access library and it tells one: S_OK with the label (UTF-8; the
     * UDF logical volume identifier of a volume read through UDF, at most 126
     * characters, else the ISO 9660 volume identifier, at most 32); S_FALSE
     * with an empty text otherwise (a folder of the file system has none). An
     * Open that succeeds reads it with the tables. */
    virtual HRESULT STDMETHODCALLTYPE GetVolumeLabel(LPCSTR* label) = 0;
};

#else

typedef struct ITolvaneTables ITolvaneTables;
typedef struct ITolvaneTablesVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(ITolvaneTables* self, REFIID riid, void** object);
    ULONG(STDMETHODCALLTYPE* AddRef)(ITolvaneTables* self);
    ULONG(STDMETHODCALLTYPE* Release)(ITolvaneTables* self);
    HRESULT(STDMETHODCALLTYPE* GetTitleSearchTable)
    (ITolvaneTables* self, const TT_SRP** titles, ULONG* count);
    HRESULT(STDMETHODCALLTYPE* GetProgramChains)
    (ITolvaneTables* self, ULONG index, const PGCI** pgcs, ULONG* count);
    HRESULT(STDMETHODCALLTYPE* GetVolumeLabel)(ITolvaneTables* self, LPCSTR* label);
} ITolvaneTablesVtbl;
struct ITolvaneTables {
    const ITolvaneTablesVtbl* lpVtbl;
};

#endif /* __cplusplus */

/* ----------------------------------------------------- angles of a title
 *
 * ITolvaneAngles, found with QueryInterface on the ripper, rips a title as a
 * player plays it with one angle selected. A title's chain may hold angle
 * blocks: runs of cells (C_PBI block type 1) of which a player plays one, the
 * cell of the selected angle, or the block's first cell when the block has
 * fewer angles. The angles of a block lie in interleaved units (ILVUs) that
 * take turns in the VOB files, so the cell's range in the cell address table
 * holds the other angles' units too: the angle's own sectors are found
 * through the NAV packs, from the cell's first VOB unit (C_FVOBU_SA) to its
 * end (C_LVOBU_EA):
 *   - a NAV pack whose seamless playback information (SML_PBI) marks an
 *     interleaved unit: the unit up to its end (ILVU_EA), then the angle's
 *     next unit (NXT_ILVU_SA), none after the last (0x7FFFFFFF);
 *   - any other: the VOB unit up to its end (VOBU_EA), then the destination
 *     the non-seamless angle information (NSML_AGLI) gives for the cell's
 *     angle, or where it gives none, the next VOB unit of the search
 *     information (VOBU_SRI), none at the end of the cell (0x3FFFFFFF).
 * Cells outside angle blocks stream as RipTitleEx streams them, so a title
 * without angle blocks streams exactly as RipTitleEx does. The chain is the
 * title's first, as for RipTitle; its cell categories come from the second
 * view of the tables (ITolvaneTables). Callbacks, lifetime and the read-error
 * mode (ITolvaneReadErrors, for the units streamed) are those of the other
 * rips; a NAV pack that cannot be read ends the rip, as the angle's way is
 * lost. The extended callback gets each cell's VOB and cell ids. */

/* {8C2F4A71-3D9E-4B0C-A6E5-71F3B92D0C48} */
static const IID TOLVANE_MAYBE_UNUSED IID_ITolvaneAngles = {
    0x8c2f4a71, 0x3d9e, 0x4b0c, {0xa6, 0xe5, 0x71, 0xf3, 0xb9, 0x2d, 0x0c, 0x48}};

#ifdef __cplusplus

struct ITolvaneAngles : public IUnknown {
    /* Streams title `titleNumber` of title set `index` with angle `angle`
     * selected. RIPPER_E_INVALID for a null callback, an angle outside 1 to 9,
     * a title the title set does not have, or one whose largest angle block has
     * fewer angles than `angle` (any title has angle 1); RIPPER_E_BAD_FORMAT,
     * with what came before delivered, when the chain's playback information
     * cannot be had or a NAV pack is missing where the angle leads, or leads
     * outside its cell or back; a failure of the files or the callback as for
     * RipTitleEx. */
    virtual HRESULT STDMETHODCALLTYPE RipTitleAngle(DataCallbackEx callback, void* context,
                                                    ULONG index, LONG titleNumber,
                                                    LONG angle) = 0;
    /* The bytes RipTitleAngle delivers for the same title and angle when the
     * files hold them, found by reading the NAV packs alone; it reads the disc,
     * so it holds the ripper as a rip does. The same statuses; a null `bytes`
     * is RIPPER_E_INVALID. */
    virtual HRESULT STDMETHODCALLTYPE GetTitleAngleBytes(ULONG index, LONG titleNumber, LONG angle,
                                                         ULONGLONG* bytes) = 0;
};

#else

typedef struct ITolvaneAngles ITolvaneAngles;
typedef struct ITolvaneAnglesVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(ITolvaneAngles* self, REFIID riid, void** object);
    ULONG(STDMETHODCALLTYPE* AddRef)(ITolvaneAngles* self);
    ULONG(STDMETHODCALLTYPE* Release)(ITolvaneAngles* self);
    HRESULT(STDMETHODCALLTYPE* RipTitleAngle)
    (ITolvaneAngles* self, DataCallbackEx callback, void* context, ULONG index, LONG titleNumber,
     LONG angle);
    HRESULT(STDMETHODCALLTYPE* GetTitleAngleBytes)
    (ITolvaneAngles* self, ULONG index, LONG titleNumber, LONG angle, ULONGLONG* bytes);
} ITolvaneAnglesVtbl;
struct ITolvaneAngles {
    const ITolvaneAnglesVtbl* lpVtbl;
};

#endif /* __cplusplus */

/* ------------------------------------------------- angles of a program
 *
 * ITolvaneProgramAngles, found with QueryInterface on the ripper, rips one
 * program (chapter) of a title as a player plays it with one angle selected:
 * of the program's cells (those ProgramInfo gives it, the cells RipProgram
 * streams, in the title's first chain) each cell that the title plays with
 * that angle, streamed as RipTitleAngle streams it. Whether a cell plays is
 * decided by its angle block in the whole chain, as for RipTitleAngle, so a
 * block that a program boundary cuts plays its one cell in the program that
 * holds that cell: a program that begins inside a block holds only the
 * block's cells from there on, and plays nothing of the block when the
 * selected angle's cell lies before it. The programs of a title, ripped one
 * after the other with the same angle, are RipTitleAngle of it wherever its
 * programs hold every cell of its chain, each in order. A program of which
 * no cell plays with that angle (all of its cells other angles' cells of a
 * block) delivers nothing and returns S_FALSE. Arguments, callbacks,
 * lifetime, the read-error mode and the statuses are those of
 * ITolvaneAngles; the angles a title has are the same for all its programs
 * (1 to its largest block). */

/* {E00C1BDE-6A1E-4CEA-AE04-FB715DBA70B0} */
static const IID TOLVANE_MAYBE_UNUSED IID_ITolvaneProgramAngles = {
    0xe00c1bde, 0x6a1e, 0x4cea, {0xae, 0x04, 0xfb, 0x71, 0x5d, 0xba, 0x70, 0xb0}};

#ifdef __cplusplus

struct ITolvaneProgramAngles : public IUnknown {
    /* Streams program `programNumber` of title `titleNumber` of title set
     * `index` with angle `angle` selected. S_OK, or S_FALSE with nothing
     * delivered when none of the program's cells plays with that angle;
     * RIPPER_E_INVALID for a null callback, an angle outside 1 to 9 or above
     * the title's largest angle block, a title the title set does not have, a
     * program its first chain does not have or one without cells;
     * RIPPER_E_BAD_FORMAT, with what came before delivered, as for
     * RipTitleAngle (and when the program's cells are not cells of the chain's
     * playback information); a failure of the files or the callback as for
     * RipProgramEx. */
    virtual HRESULT STDMETHODCALLTYPE RipProgramAngle(DataCallbackEx callback, void* context,
                                                      ULONG index, LONG titleNumber,
                                                      LONG programNumber, LONG angle) = 0;
    /* The bytes RipProgramAngle delivers for the same program and angle when
     * the files hold them, found by reading the NAV packs of the program's
     * angle cells alone; it reads the disc, so it holds the ripper as a rip
     * does. The same statuses (S_FALSE with 0); a null `bytes` is
     * RIPPER_E_INVALID. */
    virtual HRESULT STDMETHODCALLTYPE GetProgramAngleBytes(ULONG index, LONG titleNumber,
                                                           LONG programNumber, LONG angle,
                                                           ULONGLONG* bytes) = 0;
};

#else

typedef struct ITolvaneProgramAngles ITolvaneProgramAngles;
typedef struct ITolvaneProgramAnglesVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)
    (ITolvaneProgramAngles* self, REFIID riid, void** object);
    ULONG(STDMETHODCALLTYPE* AddRef)(ITolvaneProgramAngles* self);
    ULONG(STDMETHODCALLTYPE* Release)(ITolvaneProgramAngles* self);
    HRESULT(STDMETHODCALLTYPE* RipProgramAngle)
    (ITolvaneProgramAngles* self, DataCallbackEx callback, void* context, ULONG index,
     LONG titleNumber, LONG programNumber, LONG angle);
    HRESULT(STDMETHODCALLTYPE* GetProgramAngleBytes)
    (ITolvaneProgramAngles* self, ULONG index, LONG titleNumber, LONG programNumber, LONG angle,
     ULONGLONG* bytes);
} ITolvaneProgramAnglesVtbl;
struct ITolvaneProgramAngles {
    const ITolvaneProgramAnglesVtbl* lpVtbl;
};

/* The slots in the order of the C++ view, one pointer each on both builds. */
TOLVANE_STATIC_ASSERT(offsetof(ITolvaneProgramAnglesVtbl, RipProgramAngle) == 3 * sizeof(void*),
                      "ITolvaneProgramAnglesVtbl layout");
TOLVANE_STATIC_ASSERT(offsetof(ITolvaneProgramAnglesVtbl, GetProgramAngleBytes) ==
                              4 * sizeof(void*) &&
                          sizeof(ITolvaneProgramAnglesVtbl) == 5 * sizeof(void*),
                      "ITolvaneProgramAnglesVtbl layout");

#endif /* __cplusplus */

/* The module's exports, as a host looks them up. */
typedef HRESULT(STDAPICALLTYPE* TolvaneDllGetClassObjectFn)(REFCLSID clsid, REFIID riid,
                                                            void** object);
typedef HRESULT(STDAPICALLTYPE* TolvaneDllCanUnloadNowFn)(void);

#endif /* TOLVANE_H */
