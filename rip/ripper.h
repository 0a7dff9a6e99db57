// The ripper: one object that opens a disc, hands out its navigation tables
// and rips menus, titles, programs, VOBs and cells to a host's callback.
#pragma once

#include "io/dvd_io.h"
#include "nav/navigation.h"
#include "nav/tables.h"
#include "platform/win32.h"
#include "stream/streamer.h"
#include "tolvane.h"

class CRipper final : public ITolvane2,
                      public ITolvane2Ex,
                      public ITolvaneDiscAccess,
                      public ITolvaneTables,
                      public ITolvaneOpen,
                      public ITolvaneReadErrors,
                      public ITolvaneAngles,
                      public ITolvaneProgramAngles,
                      public CDvdIO {
  public:
    // A new ripper with no references and empty tables, or null when it cannot
    // be allocated. While it lives it counts one in `liveObjects` (the module's
    // object count, which keeps the module loaded), when that is not null.
    static CRipper* New(LONG volatile* liveObjects);
    // Destroys the ripper exactly as its last Release does.
    static void Delete(CRipper* ripper);

    // IUnknown, the same on both interface pointers.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // ITolvane
    HRESULT STDMETHODCALLTYPE Open(LPCSTR path) override;
    HRESULT STDMETHODCALLTYPE GetTitleSetCount(LONG* count) override;
    HRESULT STDMETHODCALLTYPE HasMenuVobs(ULONG index) override;
    HRESULT STDMETHODCALLTYPE GetMenuDomain(ULONG index, const DomainInfo** domain) override;
    HRESULT STDMETHODCALLTYPE GetMenuVobs(ULONG index, const VobInfo** vobs, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE GetMenuCells(ULONG index, LONG vobId, const CellInfo** cells,
                                           ULONG* count) override;
    HRESULT STDMETHODCALLTYPE RipMenuVob(DataCallback callback, void* context, ULONG index,
                                         LONG vobId) override;
    HRESULT STDMETHODCALLTYPE RipMenuCell(DataCallback callback, void* context, ULONG index,
                                          LONG vobId, LONG cellId) override;
    HRESULT STDMETHODCALLTYPE GetTitleDomain(ULONG index, const DomainInfo** domain) override;
    HRESULT STDMETHODCALLTYPE GetTitleVobs(ULONG index, const VobInfo** vobs,
                                           ULONG* count) override;
    HRESULT STDMETHODCALLTYPE GetTitleCells(ULONG index, LONG vobId, const CellInfo** cells,
                                            ULONG* count) override;
    HRESULT STDMETHODCALLTYPE RipTitleVob(DataCallback callback, void* context, ULONG index,
                                          LONG vobId) override;
    HRESULT STDMETHODCALLTYPE RipTitleCell(DataCallback callback, void* context, ULONG index,
                                           LONG vobId, LONG cellId) override;

    // ITolvane2
    HRESULT STDMETHODCALLTYPE GetPgcTable(ULONG index, const PgcTable** table) override;
    HRESULT STDMETHODCALLTYPE GetPgcs(ULONG index, const PgcInfo** pgcs, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE GetPrograms(ULONG index, LONG titleNumber,
                                          const ProgramInfo** programs, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE RipTitle(DataCallback callback, void* context, ULONG index,
                                       LONG titleNumber) override;
    HRESULT STDMETHODCALLTYPE RipProgram(DataCallback callback, void* context, ULONG index,
                                         LONG titleNumber, LONG programNumber) override;

    // ITolvane2Ex
    HRESULT STDMETHODCALLTYPE RipTitleEx(DataCallbackEx callback, void* context, ULONG index,
                                         LONG titleNumber) override;
    HRESULT STDMETHODCALLTYPE RipProgramEx(DataCallbackEx callback, void* context, ULONG index,
                                           LONG titleNumber, LONG programNumber) override;

    // ITolvaneDiscAccess
    HRESULT STDMETHODCALLTYPE GetDiscAccess(DiscAccessState* state) override;

    // ITolvaneTables
    HRESULT STDMETHODCALLTYPE GetTitleSearchTable(const TT_SRP** titles, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE GetProgramChains(ULONG index, const PGCI** pgcs,
                                               ULONG* count) override;
    HRESULT STDMETHODCALLTYPE GetVolumeLabel(LPCSTR* label) override;

    // ITolvaneOpen
    HRESULT STDMETHODCALLTYPE OpenWith(LPCSTR path, DWORD flags, ULONG titleSet) override;
    HRESULT STDMETHODCALLTYPE GetOpenFlags(DWORD* flags) override;

    // ITolvaneReadErrors
    HRESULT STDMETHODCALLTYPE SetReadErrorMode(DWORD mode, UnreadableCallback callback,
                                               void* context) override;
    HRESULT STDMETHODCALLTYPE GetReadErrorMode(DWORD* mode) override;
    HRESULT STDMETHODCALLTYPE RipVobSetRange(DataCallback callback, void* context, ULONG titleSet,
                                             LONG isMenu, ULONGLONG offset,
                                             ULONGLONG length) override;
    // ITolvaneAngles (rip/ripper_angles.cpp)
    HRESULT STDMETHODCALLTYPE RipTitleAngle(DataCallbackEx callback, void* context, ULONG index,
                                            LONG titleNumber, LONG angle) override;
    HRESULT STDMETHODCALLTYPE GetTitleAngleBytes(ULONG index, LONG titleNumber, LONG angle,
                                                 ULONGLONG* bytes) override;
    // ITolvaneProgramAngles (rip/ripper_angles.cpp)
    HRESULT STDMETHODCALLTYPE RipProgramAngle(DataCallbackEx callback, void* context, ULONG index,
                                              LONG titleNumber, LONG programNumber,
                                              LONG angle) override;
    HRESULT STDMETHODCALLTYPE GetProgramAngleBytes(ULONG index, LONG titleNumber,
                                                   LONG programNumber, LONG angle,
                                                   ULONGLONG* bytes) override;

  private:
    explicit CRipper(LONG volatile* liveObjects);
    ~CRipper() override;

    // Open and the rips hold the ripper for their whole run; a call that finds
    // it held by another thread gets RIPPER_E_BUSY at once instead of racing.
    // The holding thread may rip again from inside its own callback, but not
    // Open, which would free the tables the outer rip walks. Each hold that
    // is not inside another starts an operation: the library reads what it
    // found damaged before afresh (CDvdIO::ReadDamageAfresh).
    class Hold {
      public:
        Hold(CRipper& ripper, bool reentrant);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        bool held() const { return held_; }

      private:
        CRipper& ripper_;
        bool held_ = false;
    };

    // A query that reads the tables counts itself in `readers` while it runs.
    // One that comes while another thread's Open rebuilds the tables gets
    // RIPPER_E_BUSY; Open waits for the queries already running to finish
    // before it frees anything.
    class Look {
      public:
        explicit Look(CRipper& ripper);
        ~Look();
        Look(const Look&) = delete;
        Look& operator=(const Look&) = delete;
        bool allowed() const { return allowed_; }

      private:
        CRipper& ripper_;
        bool allowed_ = false;
    };

    // A reference of the ripper's own for the length of a rip: a host that
    // gives up its last reference from inside a callback destroys the ripper
    // only once the rip has returned.
    class KeepAlive {
      public:
        explicit KeepAlive(CRipper& ripper) : ripper_(ripper) { ripper_.AddRef(); }
        ~KeepAlive() { ripper_.Release(); }
        KeepAlive(const KeepAlive&) = delete;
        KeepAlive& operator=(const KeepAlive&) = delete;

      private:
        CRipper& ripper_;
    };

    // Open under the hold: it waits for running queries, then rebuilds.
    HRESULT Rebuild(LPCSTR path, const nav::OpenOptions& options, DWORD flags);

    // A rip's own copy of the read-error mode, taken when it begins, and its
    // sink with it; after the walk, the range still gathered is told (Finish
    // returns the walk's status, or the callback's failure).
    class Errors {
      public:
        Errors(const CRipper& ripper, const ChunkSink& sink);
        Errors(const Errors&) = delete;
        Errors& operator=(const Errors&) = delete;
        const ChunkSink& sink() const { return sink_; }
        HRESULT Finish(HRESULT status);

      private:
        ReadErrors errors_;
        ChunkSink sink_;
    };

    // The program and title rips of both interfaces; exactly one callback is given.
    HRESULT StreamProgram(const ChunkSink& sink, ULONG index, LONG titleNumber, LONG programNumber);
    HRESULT StreamTitle(const ChunkSink& sink, ULONG index, LONG titleNumber);
    // Streams one program's cells; a missing program or one without cells
    // gives RIPPER_E_INVALID.
    HRESULT StreamProgramCells(const ChunkSink& sink, const ProgramInfo* program);
    // Streams `count` cells in order; the first failure ends the walk.
    HRESULT StreamCells(const ChunkSink& sink, const CellInfo* cells, ULONG count);

    // The VOB and cell rips of the menu or the title domains.
    HRESULT RipVob(const DomainInfo (&domains)[kTitleSetSlots], DataCallback callback,
                   void* context, ULONG index, LONG vobId);
    HRESULT RipCell(const DomainInfo (&domains)[kTitleSetSlots], DataCallback callback,
                    void* context, ULONG index, LONG vobId, LONG cellId);
    HRESULT FindPgc(ULONG index, LONG titleNumber, const PgcInfo** pgc);
    // The title's first chain played with `angle`: each cell that plays, in
    // order, streamed to `sink` or (with a null sink) counted into `bytes`.
    // With `programNumber`, only that program's cells; S_FALSE when none of
    // them plays.
    HRESULT PlayTitleAngle(ULONG index, LONG titleNumber, const LONG* programNumber, LONG angle,
                           const ChunkSink* sink, ULONGLONG* bytes);
    // Cells `first` to `end` (one past) of the chain.
    HRESULT PlayChain(ULONG index, const PGCI& chain, ULONG first, ULONG end, LONG angle,
                      const ChunkSink* sink, ULONGLONG* bytes);

    LONG volatile refCount = 0;
    LONG volatile* const liveObjects;
    LONG volatile holder = 0;  // the thread that holds the ripper, or 0
    LONG holdDepth = 0;        // nested holds of that thread; only it touches this
    LONG volatile readers = 0;  // queries reading the tables now
    LONG volatile opening = 0;  // 1 while Open rebuilds the tables
    DWORD openFlags = 0;       // how the tables held were read (ITolvaneOpen)
    // What the rips do with unreadable sectors (ITolvaneReadErrors).
    DWORD readErrorMode = TOLVANE_READ_ERRORS_STOP;
    UnreadableCallback readErrorCallback = nullptr;
    void* readErrorContext = nullptr;
    // Zero from the allocation and emptied by ResetTables before any use.
    NavigationTables tables;
};
