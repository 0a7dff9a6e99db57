#include "rip/ripper.h"

#include <new>
#include <thread>

#include "nav/navigation.h"
#include "platform/alloc.h"
#include "stream/streamer.h"

namespace {

// Title-set slots of the domain tables, and of the PGC tables a query accepts.
constexpr ULONG kDomainSlots = kTitleSetSlots;
constexpr ULONG kPgcSlots = kPgcTableSlots;

// First VOB of the domain with this id, or null.
const VobInfo* FindVob(const DomainInfo* domain, LONG vobId) {
    for (ULONG i = 0; i < domain->vobCount; ++i)
        if (domain->vobs[i].vobId == vobId) return &domain->vobs[i];
    return nullptr;
}

const ProgramInfo* FindProgram(const PgcInfo* pgc, LONG programNumber) {
    for (ULONG i = 0; i < pgc->programCount; ++i)
        if (pgc->programs[i].programNumber == programNumber) return &pgc->programs[i];
    return nullptr;
}

using DomainTable = DomainInfo[kTitleSetSlots];

// The domain at `index` of the menu or the title domains.
HRESULT DomainAt(const DomainTable& domains, ULONG index, const DomainInfo** domain) {
    if (index >= kDomainSlots || domain == nullptr) return RIPPER_E_INVALID;
    *domain = &domains[index];
    return S_OK;
}

// The VOB array of a domain, even when it is empty.
HRESULT DomainVobs(const DomainTable& domains, ULONG index, const VobInfo** vobs, ULONG* count) {
    if (vobs == nullptr || count == nullptr) return RIPPER_E_INVALID;
    const DomainInfo* domain;
    HRESULT hr = DomainAt(domains, index, &domain);
    if (FAILED(hr)) return hr;
    *vobs = domain->vobs;
    *count = domain->vobCount;
    return S_OK;
}

// The cell array of the domain's first VOB with this id, even when it is empty.
HRESULT DomainCells(const DomainTable& domains, ULONG index, LONG vobId, const CellInfo** cells,
                    ULONG* count) {
    if (cells == nullptr || count == nullptr) return RIPPER_E_INVALID;
    const DomainInfo* domain;
    HRESULT hr = DomainAt(domains, index, &domain);
    if (FAILED(hr)) return hr;
    if (domain->vobCount == 0) return RIPPER_E_INVALID;
    const VobInfo* vob = FindVob(domain, vobId);
    if (vob == nullptr) return RIPPER_E_INVALID;
    *cells = vob->cells;
    *count = vob->cellCount;
    return S_OK;
}

}  // namespace

// ------------------------------------------------------------------ lifetime

CRipper::CRipper(LONG volatile* liveObjects) : liveObjects(liveObjects) {
    if (liveObjects != nullptr) InterlockedIncrement(liveObjects);
}

// The tables' arrays go first; the disc I/O layer is torn down by its own
// destructor after this body.
CRipper::~CRipper() { nav::ResetTables(tables); }

CRipper* CRipper::New(LONG volatile* liveObjects) {
    void* memory = ModuleAlloc(sizeof(CRipper));
    if (memory == nullptr) return nullptr;
    CRipper* ripper = new (memory) CRipper(liveObjects);
    nav::ResetTables(ripper->tables);
    return ripper;
}

void CRipper::Delete(CRipper* ripper) {
    LONG volatile* liveObjects = ripper->liveObjects;
    ripper->~CRipper();
    ModuleFree(ripper);
    // Last: once the count is back to zero the module may be unloaded.
    if (liveObjects != nullptr) InterlockedDecrement(liveObjects);
}

CRipper::Hold::Hold(CRipper& ripper, bool reentrant) : ripper_(ripper) {
    const LONG self = static_cast<LONG>(GetCurrentThreadId());
    const LONG owner = InterlockedCompareExchange(&ripper.holder, self, 0);
    if (owner == 0 || (owner == self && reentrant)) {
        ++ripper.holdDepth;
        held_ = true;
    }
    // An operation of the host's own (not one called from inside a rip's
    // callback) reads the disc as it is now: damage the library remembered
    // from the last one is asked of the drive again.
    if (owner == 0) ripper.ReadDamageAfresh();
}

CRipper::Hold::~Hold() {
    if (held_ && --ripper_.holdDepth == 0) InterlockedExchange(&ripper_.holder, 0);
}

// Counted first, then the check: Open sets `opening` before it counts the
// readers, so of a query and an Open that meet, at least one sees the other.
CRipper::Look::Look(CRipper& ripper) : ripper_(ripper) {
    InterlockedIncrement(&ripper.readers);
    allowed_ = InterlockedCompareExchange(&ripper.opening, 0, 0) == 0;
    if (!allowed_) InterlockedDecrement(&ripper.readers);
}

CRipper::Look::~Look() {
    if (allowed_) InterlockedDecrement(&ripper_.readers);
}

HRESULT STDMETHODCALLTYPE CRipper::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    IUnknown* given;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ITolvane) ||
        IsEqualGUID(riid, IID_ITolvane2)) {
        given = static_cast<ITolvane2*>(this);
    } else if (IsEqualGUID(riid, IID_ITolvane2Ex)) {
        given = static_cast<ITolvane2Ex*>(this);
    } else if (IsEqualGUID(riid, IID_ITolvaneDiscAccess)) {
        given = static_cast<ITolvaneDiscAccess*>(this);
    } else if (IsEqualGUID(riid, IID_ITolvaneTables)) {
        given = static_cast<ITolvaneTables*>(this);
    } else if (IsEqualGUID(riid, IID_ITolvaneOpen)) {
        given = static_cast<ITolvaneOpen*>(this);
    } else if (IsEqualGUID(riid, IID_ITolvaneAngles)) {
        given = static_cast<ITolvaneAngles*>(this);
    } else if (IsEqualGUID(riid, IID_ITolvaneProgramAngles)) {
        given = static_cast<ITolvaneProgramAngles*>(this);
    } else if (IsEqualGUID(riid, IID_ITolvaneReadErrors)) {
        given = static_cast<ITolvaneReadErrors*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    given->AddRef();
    *object = given;
    return S_OK;
}

ULONG STDMETHODCALLTYPE CRipper::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&refCount));
}

ULONG STDMETHODCALLTYPE CRipper::Release() {
    LONG count = InterlockedDecrement(&refCount);
    if (count == 0) Delete(this);
    return static_cast<ULONG>(count);
}

// ------------------------------------------------------------------- queries

HRESULT STDMETHODCALLTYPE CRipper::Open(LPCSTR path) {
    if (path == nullptr) return RIPPER_E_INVALID;
    Hold hold(*this, false);
    if (!hold.held()) return RIPPER_E_BUSY;
    return Rebuild(path, nav::OpenOptions(), 0);
}

// Queries never call out, so the ones running finish soon; new ones are
// turned away until the tables are whole again.
HRESULT CRipper::Rebuild(LPCSTR path, const nav::OpenOptions& options, DWORD flags) {
    InterlockedExchange(&opening, 1);
    while (InterlockedCompareExchange(&readers, 0, 0) != 0) std::this_thread::yield();
    HRESULT status = nav::Open(tables, *this, path, options);
    // A failure before the file is identified keeps the tables of the last open.
    if (SUCCEEDED(status) || tables.titleSetCount == 0) openFlags = SUCCEEDED(status) ? flags : 0;
    InterlockedExchange(&opening, 0);
    return status;
}

HRESULT STDMETHODCALLTYPE CRipper::OpenWith(LPCSTR path, DWORD flags, ULONG titleSet) {
    if (path == nullptr) return RIPPER_E_INVALID;
    Hold hold(*this, false);
    if (!hold.held()) return RIPPER_E_BUSY;
    const bool oneSet = (flags & TOLVANE_OPEN_TITLE_SET) != 0;
    if ((flags & ~(TOLVANE_OPEN_NO_PROBES | TOLVANE_OPEN_TITLE_SET)) != 0 ||
        (oneSet && (titleSet < 1 || titleSet >= static_cast<ULONG>(kTitleSetSlots))) ||
        (!oneSet && titleSet != 0))
        return E_INVALIDARG;
    nav::OpenOptions options;
    options.skipProbes = (flags & TOLVANE_OPEN_NO_PROBES) != 0;
    options.onlyTitleSet = oneSet ? static_cast<LONG>(titleSet) : 0;
    return Rebuild(path, options, flags);
}

HRESULT STDMETHODCALLTYPE CRipper::GetOpenFlags(DWORD* flags) {
    if (flags == nullptr) return RIPPER_E_INVALID;
    Look look(*this);
    if (!look.allowed()) return RIPPER_E_BUSY;
    *flags = openFlags;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CRipper::GetTitleSetCount(LONG* count) {
    if (count == nullptr) return RIPPER_E_INVALID;
    Look look(*this);
    if (!look.allowed()) return RIPPER_E_BUSY;
    *count = tables.titleSetCount;
    return S_OK;
}

// The stored flag is the status: 0 (S_OK) without menu VOBs, 1 (S_FALSE) with.
HRESULT STDMETHODCALLTYPE CRipper::HasMenuVobs(ULONG index) {
    if (index >= kDomainSlots) return RIPPER_E_INVALID;
    Look look(*this);
    if (!look.allowed()) return RIPPER_E_BUSY;
    return tables.hasMenuVobs[index];
}

HRESULT STDMETHODCALLTYPE CRipper::GetMenuDomain(ULONG index, const DomainInfo** domain) {
    return DomainAt(tables.menuDomains, index, domain);
}

HRESULT STDMETHODCALLTYPE CRipper::GetTitleDomain(ULONG index, const DomainInfo** domain) {
    return DomainAt(tables.titleDomains, index, domain);
}

HRESULT STDMETHODCALLTYPE CRipper::GetMenuVobs(ULONG index, const VobInfo** vobs, ULONG* count) {
    Look look(*this);
    if (!look.allowed()) return RIPPER_E_BUSY;
    return DomainVobs(tables.menuDomains, index, vobs, count);
}

HRESULT STDMETHODCALLTYPE CRipper::GetTitleVobs(ULONG index, const VobInfo** vobs, ULONG* count) {
    Look look(*this);
    if (!look.allowed()) return RIPPER_E_BUSY;
    return DomainVobs(tables.titleDomains, index, vobs, count);
}

HRESULT STDMETHODCALLTYPE CRipper::GetMenuCells(ULONG index, LONG vobId, const CellInfo** cells,
                                                ULONG* count) {
    Look look(*this);
    if (!look.allowed()) return RIPPER_E_BUSY;
    return DomainCells(tables.menuDomains, index, vobId, cells, count);
}

HRESULT STDMETHODCALLTYPE CRipper::GetTitleCells(ULONG index, LONG vobId, const CellInfo** cells,
                                                 ULONG* count) {
    Look look(*this);
    if (!look.allowed()) return RIPPER_E_BUSY;
    return DomainCells(tables.titleDomains, index, vobId, cells, count);
}

HRESULT STDMETHODCALLTYPE CRipper::GetPgcTable(ULONG index, const PgcTable** table) {
    if (index >= kPgcSlots || table == nullptr) return RIPPER_E_INVALID;
    *table = &tables.pgcTables[index];
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CRipper::GetPgcs(ULONG index, const PgcInfo** pgcs, ULONG* count) {
    if (pgcs == nullptr || count == nullptr) return RIPPER_E_INVALID;
    Look look(*this);
    if (!look.allowed()) return RIPPER_E_BUSY;
    const PgcTable* table;
    HRESULT hr = GetPgcTable(index, &table);
    if (FAILED(hr)) return hr;
    *pgcs = table->pgcs;
    *count = table->pgcCount;
    return S_OK;
}

// The first PGC of the title set with this title number: a title made of
// several PGCs is reached through its first one.
HRESULT CRipper::FindPgc(ULONG index, LONG titleNumber, const PgcInfo** pgc) {
    const PgcTable* table;
    HRESULT hr = GetPgcTable(index, &table);
    if (FAILED(hr)) return hr;
    for (ULONG i = 0; i < table->pgcCount; ++i) {
        if (table->pgcs[i].titleNumber == titleNumber) {
            *pgc = &table->pgcs[i];
            return S_OK;
        }
    }
    return RIPPER_E_INVALID;
}

HRESULT STDMETHODCALLTYPE CRipper::GetPrograms(ULONG index, LONG titleNumber,
                                               const ProgramInfo** programs, ULONG* count) {
    if (programs == nullptr || count == nullptr) return RIPPER_E_INVALID;
    Look look(*this);
    if (!look.allowed()) return RIPPER_E_BUSY;
    const PgcInfo* pgc;
    HRESULT hr = FindPgc(index, titleNumber, &pgc);
    if (FAILED(hr)) return hr;
    *programs = pgc->programs;
    *count = pgc->programCount;
    return S_OK;
}

// ---------------------------------------------------------------------- rips

HRESULT CRipper::StreamCells(const ChunkSink& sink, const CellInfo* cells, ULONG count) {
    HRESULT hr = S_OK;
    for (ULONG i = 0; i < count; ++i) {
        hr = StreamCell(*this, tables.basePath, sink, &cells[i]);
        if (FAILED(hr)) return hr;
    }
    return hr;
}

// Every rip refuses a null callback before it looks anything up or opens a file.

HRESULT CRipper::RipVob(const DomainInfo (&domains)[kTitleSetSlots], DataCallback callback,
                        void* context, ULONG index, LONG vobId) {
    if (callback == nullptr) return RIPPER_E_INVALID;
    KeepAlive keep(*this);
    Hold hold(*this, true);
    if (!hold.held()) return RIPPER_E_BUSY;
    const DomainInfo* domain;
    HRESULT hr = DomainAt(domains, index, &domain);
    if (FAILED(hr)) return hr;
    if (domain->vobCount == 0) return RIPPER_E_INVALID;
    const VobInfo* vob = FindVob(domain, vobId);
    if (vob == nullptr || vob->cellCount == 0) return RIPPER_E_INVALID;
    Errors errors(*this, {callback, nullptr, context});
    return errors.Finish(StreamCells(errors.sink(), vob->cells, vob->cellCount));
}

HRESULT CRipper::RipCell(const DomainInfo (&domains)[kTitleSetSlots], DataCallback callback,
                         void* context, ULONG index, LONG vobId, LONG cellId) {
    if (callback == nullptr) return RIPPER_E_INVALID;
    KeepAlive keep(*this);
    Hold hold(*this, true);
    if (!hold.held()) return RIPPER_E_BUSY;
    const DomainInfo* domain;
    HRESULT hr = DomainAt(domains, index, &domain);
    if (FAILED(hr)) return hr;
    const CellInfo* cell = nav::FindCell(*domain, vobId, cellId);
    if (cell == nullptr) return RIPPER_E_INVALID;
    Errors errors(*this, {callback, nullptr, context});
    return errors.Finish(StreamCells(errors.sink(), cell, 1));
}

HRESULT STDMETHODCALLTYPE CRipper::RipMenuVob(DataCallback callback, void* context, ULONG index,
                                              LONG vobId) {
    return RipVob(tables.menuDomains, callback, context, index, vobId);
}

HRESULT STDMETHODCALLTYPE CRipper::RipTitleVob(DataCallback callback, void* context, ULONG index,
                                               LONG vobId) {
    return RipVob(tables.titleDomains, callback, context, index, vobId);
}

HRESULT STDMETHODCALLTYPE CRipper::RipMenuCell(DataCallback callback, void* context, ULONG index,
                                               LONG vobId, LONG cellId) {
    return RipCell(tables.menuDomains, callback, context, index, vobId, cellId);
}

HRESULT STDMETHODCALLTYPE CRipper::RipTitleCell(DataCallback callback, void* context, ULONG index,
                                                LONG vobId, LONG cellId) {
    return RipCell(tables.titleDomains, callback, context, index, vobId, cellId);
}

HRESULT CRipper::StreamProgram(const ChunkSink& sink, ULONG index, LONG titleNumber,
                               LONG programNumber) {
    KeepAlive keep(*this);
    Hold hold(*this, true);
    if (!hold.held()) return RIPPER_E_BUSY;
    const PgcInfo* pgc;
    HRESULT hr = FindPgc(index, titleNumber, &pgc);
    if (FAILED(hr)) return hr;
    const ProgramInfo* program = FindProgram(pgc, programNumber);
    if (program == nullptr || program->cellCount == 0) return RIPPER_E_INVALID;
    Errors errors(*this, sink);
    return errors.Finish(StreamProgramCells(errors.sink(), program));
}

HRESULT CRipper::StreamProgramCells(const ChunkSink& sink, const ProgramInfo* program) {
    if (program == nullptr || program->cellCount == 0) return RIPPER_E_INVALID;
    return StreamCells(sink, program->cells, program->cellCount);
}

// Streams the programs of the title's first PGC in order; a program without
// cells ends the title with RIPPER_E_INVALID after the earlier ones.
HRESULT CRipper::StreamTitle(const ChunkSink& sink, ULONG index, LONG titleNumber) {
    KeepAlive keep(*this);
    Hold hold(*this, true);
    if (!hold.held()) return RIPPER_E_BUSY;
    const PgcInfo* pgc;
    HRESULT hr = FindPgc(index, titleNumber, &pgc);
    if (FAILED(hr)) return hr;
    if (pgc->programCount == 0) return RIPPER_E_INVALID;
    Errors errors(*this, sink);
    for (ULONG i = 0; i < pgc->programCount; ++i) {
        hr = StreamProgramCells(errors.sink(), &pgc->programs[i]);
        if (FAILED(hr)) break;
    }
    return errors.Finish(hr);
}

HRESULT STDMETHODCALLTYPE CRipper::RipTitle(DataCallback callback, void* context, ULONG index,
                                            LONG titleNumber) {
    if (callback == nullptr) return RIPPER_E_INVALID;
    return StreamTitle({callback, nullptr, context}, index, titleNumber);
}

HRESULT STDMETHODCALLTYPE CRipper::RipProgram(DataCallback callback, void* context, ULONG index,
                                              LONG titleNumber, LONG programNumber) {
    if (callback == nullptr) return RIPPER_E_INVALID;
    return StreamProgram({callback, nullptr, context}, index, titleNumber, programNumber);
}

HRESULT STDMETHODCALLTYPE CRipper::RipTitleEx(DataCallbackEx callback, void* context, ULONG index,
                                              LONG titleNumber) {
    if (callback == nullptr) return RIPPER_E_INVALID;
    return StreamTitle({nullptr, callback, context}, index, titleNumber);
}

HRESULT STDMETHODCALLTYPE CRipper::RipProgramEx(DataCallbackEx callback, void* context, ULONG index,
                                                LONG titleNumber, LONG programNumber) {
    if (callback == nullptr) return RIPPER_E_INVALID;
    return StreamProgram({nullptr, callback, context}, index, titleNumber, programNumber);
}

// ---------------------------------------------------------- read errors

CRipper::Errors::Errors(const CRipper& ripper, const ChunkSink& sink) : sink_(sink) {
    if (ripper.readErrorMode == TOLVANE_READ_ERRORS_STOP) return;
    errors_.mode = ripper.readErrorMode;
    errors_.callback = ripper.readErrorCallback;
    errors_.context = ripper.readErrorContext;
    sink_.errors = &errors_;
}

HRESULT CRipper::Errors::Finish(HRESULT status) {
    if (sink_.errors == nullptr) return status;
    // Told even when the walk failed: its zeros were delivered.
    HRESULT told = errors_.Flush();
    return FAILED(status) || SUCCEEDED(told) ? status : told;
}

// Changed only between rips, so a rip keeps the mode it began with.
HRESULT STDMETHODCALLTYPE CRipper::SetReadErrorMode(DWORD mode, UnreadableCallback callback,
                                                    void* context) {
    const bool stop = mode == TOLVANE_READ_ERRORS_STOP;
    if ((!stop && mode != TOLVANE_READ_ERRORS_REPORT && mode != TOLVANE_READ_ERRORS_PAD) ||
        stop != (callback == nullptr))
        return E_INVALIDARG;
    Hold hold(*this, false);
    if (!hold.held()) return RIPPER_E_BUSY;
    readErrorMode = mode;
    readErrorCallback = callback;
    readErrorContext = stop ? nullptr : context;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CRipper::GetReadErrorMode(DWORD* mode) {
    if (mode == nullptr) return RIPPER_E_INVALID;
    *mode = readErrorMode;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CRipper::RipVobSetRange(DataCallback callback, void* context,
                                                  ULONG titleSet, LONG isMenu, ULONGLONG offset,
                                                  ULONGLONG length) {
    if (callback == nullptr) return RIPPER_E_INVALID;
    KeepAlive keep(*this);
    Hold hold(*this, true);
    if (!hold.held()) return RIPPER_E_BUSY;
    if (tables.basePath[0] == '\0' || titleSet >= kDomainSlots || (isMenu != 0 && isMenu != 1) ||
        (titleSet == 0 && isMenu == 0) || length == 0 || offset > ~0ull - length)
        return RIPPER_E_INVALID;
    CellInfo range = {};
    range.titleSet = static_cast<LONG>(titleSet);
    range.isMenu = isMenu;
    range.startOffset = offset;
    range.endOffset = offset + length;
    Errors errors(*this, {callback, nullptr, context});
    return errors.Finish(StreamCells(errors.sink(), &range, 1));
}

// -------------------------------------------------------------- disc access

// The layer's state changes in Open and in the rips, so this holds the ripper
// as they do (from inside a callback too).
HRESULT STDMETHODCALLTYPE CRipper::GetDiscAccess(DiscAccessState* state) {
    if (state == nullptr) return RIPPER_E_INVALID;
    Hold hold(*this, true);
    if (!hold.held()) return RIPPER_E_BUSY;
    GetLibraryState(state);
    return S_OK;
}

// ------------------------------------------------------ the tables, second view

HRESULT STDMETHODCALLTYPE CRipper::GetTitleSearchTable(const TT_SRP** titles, ULONG* count) {
    if (titles == nullptr || count == nullptr) return RIPPER_E_INVALID;
    Look look(*this);
    if (!look.allowed()) return RIPPER_E_BUSY;
    const TablesView& view = tables.view;
    *titles = view.titles;
    *count = view.titles != nullptr ? view.titleCount : 0;
    if (!view.titlesRead) return S_FALSE;
    return view.titlesStatus;
}

HRESULT STDMETHODCALLTYPE CRipper::GetProgramChains(ULONG index, const PGCI** pgcs,
                                                    ULONG* count) {
    if (pgcs == nullptr || count == nullptr || index == 0 || index >= kDomainSlots)
        return RIPPER_E_INVALID;
    Look look(*this);
    if (!look.allowed()) return RIPPER_E_BUSY;
    const ChainViewSlot& slot = tables.view.chains[index];
    *pgcs = slot.pgcs;
    *count = slot.pgcs != nullptr ? slot.count : 0;
    if (!slot.read) return S_FALSE;
    return slot.status;
}

HRESULT STDMETHODCALLTYPE CRipper::GetVolumeLabel(LPCSTR* label) {
    if (label == nullptr) return RIPPER_E_INVALID;
    Look look(*this);
    if (!look.allowed()) return RIPPER_E_BUSY;
    *label = tables.view.volumeLabel;
    return tables.view.volumeLabel[0] != '\0' ? S_OK : S_FALSE;
}
