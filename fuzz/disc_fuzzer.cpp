// The disc harness. Each input is a small disc (see disc_image.h), served on
// drive F: by the in-memory disc-access library that lies beside the fuzzer,
// which the component loads as it loads the real one; so every byte goes
// through the module's entry points, Open, the readers, the streamer and the
// library back end. The ripper opens the disc as a whole, then a title set
// that is not there, then the disc's first title set; each open is held to
// what its file's first bytes make it, and after each one that reads a disc
// the harness walks every table a host can reach, holds it to what a host
// relies on, and rips every VOB, cell, title and program, each byte held
// against a model of what the files give. No file of the library stays open
// after an input, and no object of the library or the module outlives the
// ripper.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/disc_image.h"
#include "fuzz/memory_disc.h"
#include "fuzz/stream_model.h"
#include "tolvane.h"

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow(void);

namespace {

using fuzz::Expectation;
using fuzz::ExpectCell;

constexpr ULONG kTitleSetSlots = 100;
constexpr ULONG kPgcSlots = 32768;
constexpr HRESULT kStop = static_cast<HRESULT>(0x80004004L);  // E_ABORT: the callback's own stop
constexpr uint64_t kByteBudget = 4u << 20;  // bytes held against the model per input, in full

[[noreturn]] void Fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fprintf(stderr, "disc_fuzzer: ");
    vfprintf(stderr, format, args);
    fprintf(stderr, "\n");
    va_end(args);
    abort();
}

#define EXPECT(condition, ...)               \
    do {                                     \
        if (!(condition)) Fail(__VA_ARGS__); \
    } while (0)

// ---- The library beside the executable --------------------------------------

struct Library {
    MemoryDiscServeFn serve = nullptr;
    MemoryDiscCountersFn counters = nullptr;

    MemoryDiscCounters Counters() const {
        MemoryDiscCounters c = {};
        counters(&c);
        return c;
    }
};

// Loads the library the component will find beside the executable, and keeps
// it loaded, so that the component's every load of it is only a count.
Library LoadLibraryBesideExecutable() {
    // The shared program-files folder would be tried before the executable's.
    unsetenv("CommonProgramFiles");
    char executable[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    EXPECT(length > 0, "cannot find the executable's folder");
    executable[length] = '\0';
    std::string path(executable);
    path = path.substr(0, path.rfind('/') + 1) + "SORVAT.dll";
    void* module = dlopen(path.c_str(), RTLD_NOW);
    EXPECT(module != nullptr, "no in-memory disc-access library at %s: %s", path.c_str(),
           dlerror());
    Library library;
    library.serve = reinterpret_cast<MemoryDiscServeFn>(dlsym(module, "MemoryDiscServe"));
    library.counters =
        reinterpret_cast<MemoryDiscCountersFn>(dlsym(module, "MemoryDiscGetCounters"));
    EXPECT(library.serve != nullptr && library.counters != nullptr,
           "%s is not the in-memory disc-access library", path.c_str());
    return library;
}

// ---- The ripper, through the module's entry points ---------------------------

struct Ripper {
    ITolvane2* main = nullptr;
    ITolvane2Ex* ex = nullptr;
    ITolvaneTables* view = nullptr;
    ITolvaneAngles* angles = nullptr;
    ITolvaneProgramAngles* programAngles = nullptr;
    ITolvaneReadErrors* errors = nullptr;

    Ripper() {
        IClassFactory* factory = nullptr;
        EXPECT(SUCCEEDED(DllGetClassObject(CLSID_TolvaneRipper, IID_IClassFactory,
                                           reinterpret_cast<void**>(&factory))) &&
                   factory != nullptr,
               "no class object");
        HRESULT status =
            factory->CreateInstance(nullptr, IID_ITolvane2, reinterpret_cast<void**>(&main));
        factory->Release();
        EXPECT(SUCCEEDED(status) && main != nullptr, "no ripper: 0x%08X", unsigned(status));
        status = main->QueryInterface(IID_ITolvane2Ex, reinterpret_cast<void**>(&ex));
        EXPECT(SUCCEEDED(status) && ex != nullptr, "no extended interface");
        status = main->QueryInterface(IID_ITolvaneTables, reinterpret_cast<void**>(&view));
        EXPECT(SUCCEEDED(status) && view != nullptr, "no second view of the tables");
        status = main->QueryInterface(IID_ITolvaneAngles, reinterpret_cast<void**>(&angles));
        EXPECT(SUCCEEDED(status) && angles != nullptr, "no angle rips");
        status = main->QueryInterface(IID_ITolvaneProgramAngles,
                                      reinterpret_cast<void**>(&programAngles));
        EXPECT(SUCCEEDED(status) && programAngles != nullptr, "no program angle rips");
        status = main->QueryInterface(IID_ITolvaneReadErrors, reinterpret_cast<void**>(&errors));
        EXPECT(SUCCEEDED(status) && errors != nullptr, "no read-error modes");
    }
    ~Ripper() {
        errors->Release();
        programAngles->Release();
        angles->Release();
        view->Release();
        ex->Release();
        EXPECT(main->Release() == 0, "the ripper outlives its last reference");
    }
};

// ---- Rips held against the model ---------------------------------------------

struct RipCheck {
    const char* what;
    const Expectation* expected;
    bool stopAtFirst;
    size_t delivered = 0;
};

void CheckChunk(RipCheck& check, const BYTE* data, LONG length, const LONG* ids) {
    EXPECT(length >= 1 && length <= 65536, "%s: chunk of %d bytes", check.what, int(length));
    const auto& chunks = check.expected->chunks;
    EXPECT(check.delivered < chunks.size(), "%s: chunk %zu of %d bytes, beyond the %zu expected",
           check.what, check.delivered, int(length), chunks.size());
    const fuzz::ExpectedChunk& chunk = chunks[check.delivered];
    EXPECT(fuzz::ChunkMatches(chunk, data, length),
           "%s: chunk %zu: expected %u bytes of %s at %llu, got %d bytes that differ", check.what,
           check.delivered, unsigned(chunk.length), chunk.file->path,
           static_cast<unsigned long long>(chunk.offset), int(length));
    EXPECT(ids == nullptr || (ids[0] == chunk.vobId && ids[1] == chunk.cellId),
           "%s: chunk %zu names cell %d:%d, expected %d:%d", check.what, check.delivered,
           int(ids[0]), int(ids[1]), int(chunk.vobId), int(chunk.cellId));
    ++check.delivered;
}

HRESULT STDMETHODCALLTYPE Plain(void* context, const BYTE* data, LONG length) {
    auto* check = static_cast<RipCheck*>(context);
    CheckChunk(*check, data, length, nullptr);
    return check->stopAtFirst ? kStop : S_OK;
}

HRESULT STDMETHODCALLTYPE Extended(void* context, const BYTE* data, LONG length, LONG vobId,
                                   LONG cellId) {
    auto* check = static_cast<RipCheck*>(context);
    const LONG ids[2] = {vobId, cellId};
    CheckChunk(*check, data, length, ids);
    return check->stopAtFirst ? kStop : S_OK;
}

// How far a rip is held to its expectation: in full, or to its first chunk,
// after which the callback asks it to stop.
enum class Depth { Full, FirstChunk };

// Runs a rip and holds it to the expectation; a full check is made to its
// first chunk once the input's byte budget is spent.
class Rips {
  public:
    explicit Rips(const MemoryDisc& disc) : disc_(disc) {}
    const MemoryDisc& disc() const { return disc_; }

    template <class Rip>
    void Check(const char* what, Depth depth, const Expectation& expected, Rip rip) {
        RipCheck check{what, &expected, depth == Depth::FirstChunk || expected.bytes > budget_};
        if (!check.stopAtFirst) budget_ -= expected.bytes;
        const HRESULT status = rip(&check);
        if (check.stopAtFirst && !expected.chunks.empty()) {
            EXPECT(status == kStop && check.delivered == 1,
                   "%s: a stop at the first chunk gave 0x%08X after %zu chunks", what,
                   unsigned(status), check.delivered);
            return;
        }
        EXPECT(check.delivered == expected.chunks.size(), "%s: %zu chunks, expected %zu", what,
               check.delivered, expected.chunks.size());
        EXPECT(status == expected.status, "%s: status 0x%08X, expected 0x%08X", what,
               unsigned(status), unsigned(expected.status));
    }

  private:
    const MemoryDisc& disc_;
    uint64_t budget_ = kByteBudget;
};

// ---- Rips that pad or report unreadable sectors ------------------------------

// One rip in a read-error mode: its chunks and the ranges told, held against
// the model of that mode.
struct ErrorRipCheck {
    RipCheck chunks;
    DWORD mode;
    std::vector<UnreadableRange> told;
};

HRESULT STDMETHODCALLTYPE Told(void* context, const UnreadableRange* range) {
    auto* check = *static_cast<ErrorRipCheck**>(context);
    EXPECT(check != nullptr && range != nullptr, "a range told outside a rip");
    check->told.push_back(*range);
    return S_OK;
}

bool SameRange(const UnreadableRange& a, const UnreadableRange& b) {
    return a.titleSet == b.titleSet && a.isMenu == b.isMenu && a.offset == b.offset &&
           a.ripOffset == b.ripOffset && a.fileOffset == b.fileOffset &&
           a.fileNumber == b.fileNumber && a.sectors == b.sectors && a.bytes == b.bytes &&
           a.spare == 0;
}

// The rips of every cell and title again, with the ripper padding or
// reporting unreadable sectors. Besides the model of each mode, what a host
// relies on: a padded rip that succeeds is as long as its cells say (unless
// they go on past the last file of their VOB set), its ranges lie in it in
// order, apart, each of whole sectors but a file's short last one; a reported
// one stops with RIPPER_E_FILE_READ after telling exactly one sector.
class ErrorRips {
  public:
    ErrorRips(Ripper& r, const MemoryDisc& disc, DWORD mode) : r_(r), disc_(disc), mode_(mode) {
        EXPECT(r.errors->SetReadErrorMode(mode, Told, &current_) == S_OK,
               "read-error mode %u refused", unsigned(mode));
        DWORD now = 0;
        EXPECT(r.errors->GetReadErrorMode(&now) == S_OK && now == mode,
               "read-error mode %u reads back as %u", unsigned(mode), unsigned(now));
    }
    ~ErrorRips() {
        if (getenv("DISC_FUZZER_VERBOSE") != nullptr)
            fprintf(stderr, "disc_fuzzer: mode %u: %zu rips, %zu ranges told\n", unsigned(mode_),
                    rips_, ranges_);
        EXPECT(r_.errors->SetReadErrorMode(TOLVANE_READ_ERRORS_STOP, nullptr, nullptr) == S_OK,
               "the default read-error mode refused");
    }
    ErrorRips(const ErrorRips&) = delete;
    ErrorRips& operator=(const ErrorRips&) = delete;

    void Cells(const char* what, const CellInfo* const* cells, size_t count,
               const std::function<HRESULT(ErrorRipCheck*)>& rip) {
        fuzz::Expectation expected;
        uint64_t tableBytes = 0;
        for (size_t c = 0; c < count; ++c) {
            fuzz::ExpectCell(disc_, *cells[c], expected, mode_);
            tableBytes += TolvaneCellBytes(cells[c]);
        }
        if (count == 0) expected.status = RIPPER_E_INVALID;
        if (expected.bytes > budget_) return;
        budget_ -= expected.bytes;
        ErrorRipCheck check{{what, &expected, false}, mode_, {}};
        current_ = &check;
        const HRESULT status = rip(&check);
        current_ = nullptr;
        ++rips_;
        ranges_ += check.told.size();
        EXPECT(check.chunks.delivered == expected.chunks.size() && status == expected.status,
               "%s (mode %u): %zu chunks and 0x%08X, expected %zu and 0x%08X", what,
               unsigned(mode_), check.chunks.delivered, unsigned(status), expected.chunks.size(),
               unsigned(expected.status));
        EXPECT(check.told.size() == expected.ranges.size(),
               "%s (mode %u): %zu ranges told, expected %zu", what, unsigned(mode_),
               check.told.size(), expected.ranges.size());
        for (size_t i = 0; i < check.told.size(); ++i) {
            const UnreadableRange& t = check.told[i];
            EXPECT(SameRange(t, expected.ranges[i]),
                   "%s (mode %u): range %zu told as %u sectors (%u bytes) at %llu of file %d, "
                   "rip offset %llu, set offset %llu; expected %u (%u) at %llu of file %d, %llu, "
                   "%llu",
                   what, unsigned(mode_), i, unsigned(t.sectors), unsigned(t.bytes),
                   static_cast<unsigned long long>(t.fileOffset), int(t.fileNumber),
                   static_cast<unsigned long long>(t.ripOffset),
                   static_cast<unsigned long long>(t.offset),
                   unsigned(expected.ranges[i].sectors), unsigned(expected.ranges[i].bytes),
                   static_cast<unsigned long long>(expected.ranges[i].fileOffset),
                   int(expected.ranges[i].fileNumber),
                   static_cast<unsigned long long>(expected.ranges[i].ripOffset),
                   static_cast<unsigned long long>(expected.ranges[i].offset));
            EXPECT(t.sectors >= 1 && t.bytes > (t.sectors - 1) * 2048u &&
                       t.bytes <= t.sectors * 2048u &&
                       (i == 0 || check.told[i - 1].ripOffset + check.told[i - 1].bytes <=
                                      t.ripOffset),
                   "%s (mode %u): range %zu is out of order or not of whole sectors", what,
                   unsigned(mode_), i);
        }
        if (mode_ == TOLVANE_READ_ERRORS_REPORT && !check.told.empty())
            EXPECT(status == RIPPER_E_FILE_READ && check.told.size() == 1 &&
                       check.told[0].sectors == 1,
                   "%s: a reported sector gave 0x%08X after %zu ranges", what, unsigned(status),
                   check.told.size());
        if (mode_ == TOLVANE_READ_ERRORS_PAD && status == S_OK) {
            EXPECT(expected.bytes == tableBytes || expected.endedShort,
                   "%s: a padded rip of %llu bytes, its cells hold %llu", what,
                   static_cast<unsigned long long>(expected.bytes),
                   static_cast<unsigned long long>(tableBytes));
            for (const UnreadableRange& t : check.told)
                EXPECT(t.ripOffset + t.bytes <= expected.bytes,
                       "%s: a range told past the rip's end", what);
        }
    }

  private:
    Ripper& r_;
    const MemoryDisc& disc_;
    DWORD mode_;
    ErrorRipCheck* current_ = nullptr;
    uint64_t budget_ = kByteBudget;
    size_t rips_ = 0, ranges_ = 0;  // for DISC_FUZZER_VERBOSE
};

HRESULT STDMETHODCALLTYPE PlainErrors(void* context, const BYTE* data, LONG length) {
    CheckChunk(static_cast<ErrorRipCheck*>(context)->chunks, data, length, nullptr);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ExtendedErrors(void* context, const BYTE* data, LONG length, LONG vobId,
                                         LONG cellId) {
    const LONG ids[2] = {vobId, cellId};
    CheckChunk(static_cast<ErrorRipCheck*>(context)->chunks, data, length, ids);
    return S_OK;
}

// ---- Lookups as a host reads them: the first match wins ----------------------

const VobInfo* FirstVob(const DomainInfo& domain, LONG vobId) {
    for (ULONG i = 0; i < domain.vobCount; ++i)
        if (domain.vobs[i].vobId == vobId) return &domain.vobs[i];
    return nullptr;
}

const CellInfo* FirstCell(const DomainInfo& domain, LONG vobId, LONG cellId) {
    for (ULONG i = 0; i < domain.vobCount; ++i) {
        const VobInfo& vob = domain.vobs[i];
        if (vob.vobId != vobId) continue;
        for (ULONG c = 0; c < vob.cellCount; ++c)
            if (vob.cells[c].cellId == cellId) return &vob.cells[c];
    }
    return nullptr;
}

// The records are the component's own, whole and valid: their bytes are read
// without the sanitizer's check of every load, which would cost more than the
// rest of a walk.
__attribute__((no_sanitize("address"))) bool IsZero(const void* record, size_t size) {
    // Word by word: records are multiples of 8 bytes, but any tail is looked at too.
    const auto* bytes = static_cast<const uint8_t*>(record);
    uint64_t any = 0;
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        uint64_t word;
        memcpy(&word, bytes + at, sizeof word);
        any |= word;
    }
    for (; at < size; ++at) any |= bytes[at];
    return any == 0;
}

uint64_t CellBytes(const CellInfo& cell) {
    return cell.endOffset != 0 && cell.endOffset >= cell.startOffset
               ? cell.endOffset - cell.startOffset
               : 2048;
}

// ---- The tables --------------------------------------------------------------

uint32_t BigEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// A NAV pack's field as a probe reads it: false when the private-stream-2
// packet of `substream` does not start at `at`.
bool NavField(const fuzz::ExpectedProbe& probe, uint32_t at, uint8_t substream, uint32_t field,
              uint32_t& value) {
    static const uint8_t kPrivateStream2[4] = {0x00, 0x00, 0x01, 0xBF};
    if (memcmp(probe.sector + at, kPrivateStream2, 4) != 0 || probe.sector[at + 6] != substream)
        return false;
    value = BigEndian32(probe.sector + field);
    return true;
}

// The start times and durations the NAV packs give: every VOB the reader got
// to, whose probes all succeed on the disc, has its cells' start times from
// their NAV packs (counted from its first cell's) and its duration from its
// first cell's.
void CheckProbes(const MemoryDisc& disc, const DomainInfo& d, ULONG n, const char* kind) {
    for (ULONG v = 0; v < d.vobCount; ++v) {
        const VobInfo& vob = d.vobs[v];
        if (vob.titleSet != LONG(n) || vob.cellCount == 0) continue;
        std::vector<uint32_t> times(vob.cellCount);
        bool complete = true;
        for (ULONG c = 0; c < vob.cellCount && complete; ++c) {
            const fuzz::ExpectedProbe probe = fuzz::ExpectProbe(disc, vob.cells[c]);
            times[c] = 0;
            complete = probe.captured ? NavField(probe, 0x026, 0x00, 0x039, times[c])
                                      : SUCCEEDED(probe.status);
        }
        uint32_t start = 0, end = 0;
        if (complete) {
            const fuzz::ExpectedProbe probe = fuzz::ExpectProbe(disc, vob.cells[0]);
            complete = probe.captured ? NavField(probe, 0x400, 0x01, 0x433, start) &&
                                            NavField(probe, 0x400, 0x01, 0x437, end)
                                      : SUCCEEDED(probe.status);
        }
        if (!complete) continue;  // the read ended in this VOB
        for (ULONG c = 0; c < vob.cellCount; ++c)
            EXPECT(uint32_t(vob.cells[c].startPtm) == times[c] - times[0],
                   "%s %u VOB %u cell %u starts at %d, its NAV pack says %u", kind, unsigned(n),
                   unsigned(v), unsigned(c), int(vob.cells[c].startPtm),
                   unsigned(times[c] - times[0]));
        EXPECT(uint32_t(vob.videoDuration) == end - start,
               "%s %u VOB %u lasts %d, its first NAV pack says %u", kind, unsigned(n), unsigned(v),
               int(vob.videoDuration), unsigned(end - start));
    }
}

enum class Opened { Nothing, Disc, TitleSet };

void CheckDomainShape(const DomainInfo& d, ULONG n, LONG isMenu, const char* kind) {
    EXPECT(d.audioCount >= -1 && d.audioCount <= 8, "%s domain %u: %d audio streams", kind,
           unsigned(n), int(d.audioCount));
    EXPECT(d.subpictureCount >= -1 && d.subpictureCount <= 32,
           "%s domain %u: %d subpicture streams", kind, unsigned(n), int(d.subpictureCount));
    EXPECT((d.vobCount == 0) == (d.vobs == nullptr), "%s domain %u: %u VOBs at %p", kind,
           unsigned(n), unsigned(d.vobCount), static_cast<const void*>(d.vobs));
    for (ULONG v = 0; v < d.vobCount; ++v) {
        const VobInfo& vob = d.vobs[v];
        EXPECT((vob.cellCount == 0) == (vob.cells == nullptr), "%s %u VOB %u: %u cells at %p", kind,
               unsigned(n), unsigned(v), unsigned(vob.cellCount),
               static_cast<const void*>(vob.cells));
        // A title set that failed part-way keeps what it read; the rest stays zero.
        EXPECT(vob.titleSet == LONG(n) || IsZero(&vob, sizeof vob), "%s %u VOB %u of title set %d",
               kind, unsigned(n), unsigned(v), int(vob.titleSet));
        EXPECT(vob.cellCount <= 255, "%s %u VOB %u: %u cells", kind, unsigned(n), unsigned(v),
               unsigned(vob.cellCount));
        for (ULONG c = 0; c < vob.cellCount; ++c) {
            const CellInfo& cell = vob.cells[c];
            if (IsZero(&cell, sizeof cell)) continue;
            EXPECT(cell.titleSet == LONG(n) && cell.vobId == vob.vobId && cell.isMenu == isMenu &&
                       cell.startOffset % 2048 == 0 && cell.endOffset % 2048 == 0,
                   "%s %u VOB %u cell %u: title set %d, VOB id %d (of %d), menu %d, %llu-%llu",
                   kind, unsigned(n), unsigned(v), unsigned(c), int(cell.titleSet), int(cell.vobId),
                   int(vob.vobId), int(cell.isMenu),
                   static_cast<unsigned long long>(cell.startOffset),
                   static_cast<unsigned long long>(cell.endOffset));
        }
    }
}

void CheckPgcShape(const PgcTable& table, const DomainInfo& titles, ULONG n) {
    EXPECT(table.pgcCount == 0 || table.pgcs != nullptr, "PGC table %u: %u PGCs without an array",
           unsigned(n), unsigned(table.pgcCount));
    EXPECT(table.pgcCount == 0 || table.titleSet == LONG(n), "PGC table %u of title set %d",
           unsigned(n), int(table.titleSet));
    for (ULONG p = 0; p < table.pgcCount; ++p) {
        const PgcInfo& pgc = table.pgcs[p];
        EXPECT(pgc.titleNumber >= 0 && pgc.titleNumber <= 127 && pgc.programCount <= 127 &&
                   (pgc.programCount == 0 || pgc.programs != nullptr) &&
                   (pgc.programCount == 0 || pgc.titleSet == LONG(n)),
               "PGC %u of table %u: title %d, %u programs at %p, title set %d", unsigned(p),
               unsigned(n), int(pgc.titleNumber), unsigned(pgc.programCount),
               static_cast<const void*>(pgc.programs), int(pgc.titleSet));
        ULONG expectedStart = 0;
        for (ULONG g = 0; g < pgc.programCount; ++g) {
            const ProgramInfo& program = pgc.programs[g];
            EXPECT(program.titleSet == LONG(n) && program.titleNumber == pgc.titleNumber &&
                       program.programNumber == LONG(g + 1) && program.cellCount <= 255 &&
                       (program.cellCount == 0) == (program.cells == nullptr),
                   "program %u of PGC %u of table %u: title set %d, title %d, number %d, %u "
                   "cells at %p",
                   unsigned(g), unsigned(p), unsigned(n), int(program.titleSet),
                   int(program.titleNumber), int(program.programNumber),
                   unsigned(program.cellCount), static_cast<const void*>(program.cells));
            EXPECT(ULONG(program.startTime) == expectedStart,
                   "program %u of PGC %u of table %u starts at %d, expected %u", unsigned(g),
                   unsigned(p), unsigned(n), int(program.startTime), unsigned(expectedStart));
            expectedStart += ULONG(program.duration);
            // Its cells are copies of the title domain's, found by id; one not found is zero.
            uint64_t total = 0;
            for (ULONG c = 0; c < program.cellCount; ++c) {
                const CellInfo& cell = program.cells[c];
                const CellInfo* found = FirstCell(titles, cell.vobId, cell.cellId);
                if (found != nullptr && memcmp(found, &cell, sizeof cell) == 0) {
                    total += CellBytes(*found);
                } else {
                    EXPECT(IsZero(&cell, sizeof cell),
                           "program %u of PGC %u of table %u: cell %u (%d:%d) is not a copy of a "
                           "title cell",
                           unsigned(g), unsigned(p), unsigned(n), unsigned(c), int(cell.vobId),
                           int(cell.cellId));
                    // A zero copy is right only when no title cell has ids 0:0.
                    EXPECT(FirstCell(titles, 0, 0) == nullptr ||
                               IsZero(FirstCell(titles, 0, 0), sizeof(CellInfo)),
                           "program %u of PGC %u of table %u: cell %u left zero", unsigned(g),
                           unsigned(p), unsigned(n), unsigned(c));
                }
            }
            EXPECT(program.totalBytes == total,
                   "program %u of PGC %u of table %u: %llu bytes, "
                   "its cells hold %llu",
                   unsigned(g), unsigned(p), unsigned(n),
                   static_cast<unsigned long long>(program.totalBytes),
                   static_cast<unsigned long long>(total));
        }
    }
}

// What may be filled after an open, slot by slot.
bool MayBeFilled(Opened opened, LONG titleSetCount, ULONG n) {
    switch (opened) {
        case Opened::Disc:
            return n <= ULONG(titleSetCount);
        case Opened::TitleSet:
            return n == 1;
        case Opened::Nothing:
            return false;
    }
    return false;
}

// Walks every slot through the queries and checks each record's shape.
void CheckTables(ITolvane2* ripper, const MemoryDisc& disc, Opened opened) {
    LONG count = -1;
    EXPECT(ripper->GetTitleSetCount(&count) == S_OK, "GetTitleSetCount failed");
    if (opened == Opened::Disc)
        EXPECT(count >= 1 && count <= 127, "a disc open with %d title sets", int(count));
    else
        EXPECT(count == 0, "%d title sets after %s", int(count),
               opened == Opened::TitleSet ? "a title-set open" : "a failed open");

    for (ULONG n = 0; n < kTitleSetSlots; ++n) {
        const bool filled = MayBeFilled(opened, count, n);
        const HRESULT flag = ripper->HasMenuVobs(n);
        EXPECT(flag == S_OK || (flag == S_FALSE && filled), "slot %u: menu flag 0x%08X",
               unsigned(n), unsigned(flag));
        const DomainInfo* menu = nullptr;
        const DomainInfo* title = nullptr;
        const PgcTable* table = nullptr;
        EXPECT(ripper->GetMenuDomain(n, &menu) == S_OK && menu != nullptr &&
                   ripper->GetTitleDomain(n, &title) == S_OK && title != nullptr &&
                   ripper->GetPgcTable(n, &table) == S_OK && table != nullptr,
               "slot %u cannot be queried", unsigned(n));
        EXPECT(flag == S_FALSE || IsZero(menu, sizeof *menu),
               "slot %u: a menu domain without the menu flag", unsigned(n));
        EXPECT((filled && n != 0) || (IsZero(title, sizeof *title) && IsZero(table, sizeof *table)),
               "slot %u: titles after this open", unsigned(n));
        CheckDomainShape(*menu, n, 1, "menu");
        CheckDomainShape(*title, n, 0, "title");
        CheckProbes(disc, *menu, n, "menu");
        CheckProbes(disc, *title, n, "title");
        CheckPgcShape(*table, *title, n);
    }
    // The slots past the title sets are never written: those a title-set count
    // of up to 127 could reach, and the last.
    auto checkEmpty = [ripper](ULONG n) {
        const PgcTable* table = nullptr;
        EXPECT(ripper->GetPgcTable(n, &table) == S_OK && table != nullptr &&
                   IsZero(table, sizeof *table),
               "PGC table %u is not empty", unsigned(n));
    };
    for (ULONG n = kTitleSetSlots; n <= 127; ++n) checkEmpty(n);
    checkEmpty(kPgcSlots - 1);
    // Past the slots: refused, nothing written.
    const DomainInfo* domain = nullptr;
    const PgcTable* table = nullptr;
    EXPECT(ripper->GetMenuDomain(kTitleSetSlots, &domain) == RIPPER_E_INVALID &&
               ripper->GetTitleDomain(kTitleSetSlots, &domain) == RIPPER_E_INVALID &&
               domain == nullptr && ripper->HasMenuVobs(kTitleSetSlots) == RIPPER_E_INVALID &&
               ripper->GetPgcTable(kPgcSlots, &table) == RIPPER_E_INVALID && table == nullptr,
           "a slot past the tables was answered");
}

// The second view: every count with its array, every record reachable (the
// sanitizers see any read past one), a status from the view's own set, and
// nothing where this open read nothing.
void CheckView(ITolvaneTables* view, Opened opened, LONG titleSetCount) {
    auto known = [](HRESULT s) {
        return s == S_OK || s == S_FALSE || s == RIPPER_E_BAD_FORMAT || s == RIPPER_E_FILE_READ ||
               s == RIPPER_E_FILE_OPEN || s == RIPPER_E_OUT_OF_MEMORY || s == E_OUTOFMEMORY ||
               s == RIPPER_E_NEXT_FILE || s == RIPPER_E_INVALID || s == E_INVALIDARG;
    };
    const TT_SRP* titles = nullptr;
    ULONG count = 0;
    HRESULT status = view->GetTitleSearchTable(&titles, &count);
    EXPECT(known(status) && (count == 0) == (titles == nullptr) &&
               (opened == Opened::Disc || (status == S_FALSE && count == 0)),
           "title search table: 0x%08X with %u titles", unsigned(status), unsigned(count));
    volatile LONG sum = 0;
    for (ULONG i = 0; i < count; ++i) sum = sum + titles[i].titleSetTitle;
    for (ULONG n = 1; n < kTitleSetSlots; ++n) {
        const PGCI* pgcs = nullptr;
        status = view->GetProgramChains(n, &pgcs, &count);
        EXPECT(known(status) && (count == 0) == (pgcs == nullptr) &&
                   (MayBeFilled(opened, titleSetCount, n) || (status == S_FALSE && count == 0)),
               "program chains of slot %u: 0x%08X with %u", unsigned(n), unsigned(status),
               unsigned(count));
        for (ULONG i = 0; i < count; ++i) {
            const PGCI& p = pgcs[i];
            EXPECT((p.cellCount == 0) == (p.cells == nullptr) &&
                       (SUCCEEDED(p.status) || p.cellCount == 0),
                   "slot %u chain %u: status 0x%08X with %u cells", unsigned(n), unsigned(i),
                   unsigned(p.status), unsigned(p.cellCount));
            for (ULONG c = 0; c < p.cellCount; ++c) sum = sum + p.cells[c].cellId;
        }
    }
}

// What the queries show of every slot: counts, flags and array pointers, to
// compare before and after a call.
using TableHandles = std::array<uint64_t, 1 + 7 * kTitleSetSlots>;

TableHandles Handles(ITolvane2* ripper) {
    TableHandles values{};
    LONG count = 0;
    ripper->GetTitleSetCount(&count);
    values[0] = uint64_t(count);
    for (ULONG n = 0; n < kTitleSetSlots; ++n) {
        const DomainInfo* menu = nullptr;
        const DomainInfo* title = nullptr;
        const PgcTable* table = nullptr;
        ripper->GetMenuDomain(n, &menu);
        ripper->GetTitleDomain(n, &title);
        ripper->GetPgcTable(n, &table);
        uint64_t* slot = &values[1 + 7 * n];
        slot[0] = uint64_t(ripper->HasMenuVobs(n));
        slot[1] = menu->vobCount;
        slot[2] = uint64_t(uintptr_t(menu->vobs));
        slot[3] = title->vobCount;
        slot[4] = uint64_t(uintptr_t(title->vobs));
        slot[5] = table->pgcCount;
        slot[6] = uint64_t(uintptr_t(table->pgcs));
    }
    return values;
}

// ---- The rips ----------------------------------------------------------------

void RipDomain(Ripper& r, Rips& rips, ULONG n, bool menu) {
    const DomainInfo* domain = nullptr;
    (menu ? r.main->GetMenuDomain(n, &domain) : r.main->GetTitleDomain(n, &domain));
    const char* vobWhat = menu ? "RipMenuVob" : "RipTitleVob";
    const char* cellWhat = menu ? "RipMenuCell" : "RipTitleCell";
    for (ULONG v = 0; v < domain->vobCount; ++v) {
        const VobInfo& vob = domain->vobs[v];
        if (FirstVob(*domain, vob.vobId) == &vob) {
            const CellInfo* cells = nullptr;
            ULONG count = 0;
            const HRESULT status = menu ? r.main->GetMenuCells(n, vob.vobId, &cells, &count)
                                        : r.main->GetTitleCells(n, vob.vobId, &cells, &count);
            EXPECT(status == S_OK && cells == vob.cells && count == vob.cellCount,
                   "slot %u: the cells of VOB %d are not the VOB's", unsigned(n), int(vob.vobId));
            Expectation expected;
            if (vob.cellCount == 0) expected.status = RIPPER_E_INVALID;
            for (ULONG c = 0; c < vob.cellCount; ++c)
                ExpectCell(rips.disc(), vob.cells[c], expected);
            rips.Check(vobWhat, Depth::Full, expected, [&](RipCheck* check) {
                return menu ? r.main->RipMenuVob(Plain, check, n, vob.vobId)
                            : r.main->RipTitleVob(Plain, check, n, vob.vobId);
            });
        }
        for (ULONG c = 0; c < vob.cellCount; ++c) {
            const CellInfo& cell = vob.cells[c];
            if (FirstCell(*domain, cell.vobId, cell.cellId) != &cell) continue;
            Expectation expected;
            ExpectCell(rips.disc(), cell, expected);
            rips.Check(cellWhat, Depth::Full, expected, [&](RipCheck* check) {
                return menu ? r.main->RipMenuCell(Plain, check, n, cell.vobId, cell.cellId)
                            : r.main->RipTitleCell(Plain, check, n, cell.vobId, cell.cellId);
            });
        }
    }
}

void ExpectProgram(const MemoryDisc& disc, const ProgramInfo* program, Expectation& expected) {
    if (FAILED(expected.status)) return;
    if (program == nullptr || program->cellCount == 0) {
        expected.status = RIPPER_E_INVALID;
        return;
    }
    for (ULONG c = 0; c < program->cellCount; ++c) ExpectCell(disc, program->cells[c], expected);
}

// Chunks of an angle rip: each of 1 to 65536 bytes, never more in all than
// the count of the same walk.
HRESULT STDMETHODCALLTYPE CountAngleChunk(void* context, const BYTE* data, LONG length, LONG,
                                          LONG) {
    EXPECT(data != nullptr && length > 0 && length <= 65536, "an angle chunk of %ld bytes",
           long(length));
    *static_cast<ULONGLONG*>(context) += ULONGLONG(length);
    return S_OK;
}

// Angle rips of a title and of each of its programs: whatever the NAV packs
// say, a status and bounded chunks, and no more bytes than the count when both
// succeed; a program that plays nothing (S_FALSE) delivers nothing.
// Whether PGC `p` is the first of its title in `table`, the one a title's
// rips play.
bool OpensItsTitle(const PgcTable& table, ULONG p) {
    for (ULONG q = 0; q < p; ++q)
        if (table.pgcs[q].titleNumber == table.pgcs[p].titleNumber) return false;
    return true;
}

void RipAngles(Ripper& r, ULONG n, LONG title, ULONG programs) {
    for (LONG angle : {1, 2, 9}) {
        ULONGLONG delivered = 0, counted = 0;
        HRESULT ripped = r.angles->RipTitleAngle(CountAngleChunk, &delivered, n, title, angle);
        HRESULT count = r.angles->GetTitleAngleBytes(n, title, angle, &counted);
        EXPECT(FAILED(ripped) || FAILED(count) || delivered <= counted,
               "angle %ld of title %ld delivered more than it counts", long(angle), long(title));
        for (LONG p = 1; p <= LONG(programs) + 1 && p <= 4; ++p) {
            delivered = counted = 0;
            ripped =
                r.programAngles->RipProgramAngle(CountAngleChunk, &delivered, n, title, p, angle);
            count = r.programAngles->GetProgramAngleBytes(n, title, p, angle, &counted);
            EXPECT(FAILED(ripped) || FAILED(count) || delivered <= counted,
                   "angle %ld of program %ld of title %ld delivered more than it counts",
                   long(angle), long(p), long(title));
            EXPECT(ripped != S_FALSE || delivered == 0, "a program that plays nothing delivered");
        }
    }
}

void RipTitles(Ripper& r, Rips& rips, ULONG n) {
    const PgcTable* table = nullptr;
    r.main->GetPgcTable(n, &table);
    for (ULONG p = 0; p < table->pgcCount; ++p) {
        const PgcInfo& pgc = table->pgcs[p];
        if (!OpensItsTitle(*table, p)) continue;
        const ProgramInfo* programs = nullptr;
        ULONG count = 0;
        EXPECT(r.main->GetPrograms(n, pgc.titleNumber, &programs, &count) == S_OK &&
                   programs == pgc.programs && count == pgc.programCount,
               "table %u: the programs of title %d are not its first PGC's", unsigned(n),
               int(pgc.titleNumber));

        Expectation title;
        if (pgc.programCount == 0) title.status = RIPPER_E_INVALID;
        for (ULONG g = 0; g < pgc.programCount; ++g)
            ExpectProgram(rips.disc(), &pgc.programs[g], title);
        rips.Check("RipTitle", Depth::FirstChunk, title, [&](RipCheck* check) {
            return r.main->RipTitle(Plain, check, n, pgc.titleNumber);
        });
        rips.Check("RipTitleEx", Depth::Full, title, [&](RipCheck* check) {
            return r.ex->RipTitleEx(Extended, check, n, pgc.titleNumber);
        });
        RipAngles(r, n, pgc.titleNumber, pgc.programCount);
        for (ULONG g = 0; g < pgc.programCount; ++g) {
            const ProgramInfo& program = pgc.programs[g];
            Expectation expected;
            ExpectProgram(rips.disc(), &program, expected);
            rips.Check("RipProgram", Depth::Full, expected, [&](RipCheck* check) {
                return r.main->RipProgram(Plain, check, n, pgc.titleNumber, program.programNumber);
            });
            rips.Check("RipProgramEx", Depth::FirstChunk, expected, [&](RipCheck* check) {
                return r.ex->RipProgramEx(Extended, check, n, pgc.titleNumber,
                                          program.programNumber);
            });
        }
    }
}

// Every cell of both domains and every title of every slot, again, in `mode`.
void RipEverythingWith(Ripper& r, const MemoryDisc& disc, DWORD mode) {
    ErrorRips rips(r, disc, mode);
    for (ULONG n = 0; n < kTitleSetSlots; ++n) {
        for (bool menu : {true, false}) {
            const DomainInfo* domain = nullptr;
            (menu ? r.main->GetMenuDomain(n, &domain) : r.main->GetTitleDomain(n, &domain));
            for (ULONG v = 0; v < domain->vobCount; ++v)
                for (ULONG c = 0; c < domain->vobs[v].cellCount; ++c) {
                    const CellInfo* cell = &domain->vobs[v].cells[c];
                    if (FirstCell(*domain, cell->vobId, cell->cellId) != cell) continue;
                    rips.Cells(menu ? "RipMenuCell" : "RipTitleCell", &cell, 1,
                               [&](ErrorRipCheck* check) {
                                   return menu ? r.main->RipMenuCell(PlainErrors, check, n,
                                                                     cell->vobId, cell->cellId)
                                               : r.main->RipTitleCell(PlainErrors, check, n,
                                                                      cell->vobId, cell->cellId);
                               });
                }
        }
        const PgcTable* table = nullptr;
        r.main->GetPgcTable(n, &table);
        for (ULONG p = 0; p < table->pgcCount; ++p) {
            const PgcInfo& pgc = table->pgcs[p];
            if (!OpensItsTitle(*table, p)) continue;
            // A title's cells, its programs' in order; a program without cells fails it.
            std::vector<const CellInfo*> cells;
            bool whole = pgc.programCount != 0;
            for (ULONG g = 0; g < pgc.programCount; ++g) {
                whole = whole && pgc.programs[g].cellCount != 0;
                for (ULONG c = 0; c < pgc.programs[g].cellCount; ++c)
                    cells.push_back(&pgc.programs[g].cells[c]);
            }
            if (!whole) continue;
            rips.Cells("RipTitleEx", cells.data(), cells.size(), [&](ErrorRipCheck* check) {
                return r.ex->RipTitleEx(ExtendedErrors, check, n, pgc.titleNumber);
            });
        }
    }
}

void RipEverything(Ripper& r, const MemoryDisc& disc) {
    Rips rips(disc);
    for (ULONG n = 0; n < kTitleSetSlots; ++n) {
        RipDomain(r, rips, n, true);
        RipDomain(r, rips, n, false);
        RipTitles(r, rips, n);
    }
}

// What Open makes of the file at `path`, from the library's rules: a file it
// cannot open, whose size is below 12 or whose first read fails is never
// identified; otherwise the bytes that came (zeros behind a short read) decide.
enum class Identity { Unreadable, Other, VideoManager, TitleSet };

Identity IdentityOf(const MemoryDisc& disc, const char* relative) {
    const MemoryFile* file = FindMemoryFile(&disc, relative);
    if (file == nullptr || file->openFails) return Identity::Unreadable;
    const bool sized = !file->noInformation && !file->informationFails;
    if (sized && static_cast<uint32_t>(file->size) < 12) return Identity::Unreadable;
    uint8_t identifier[12] = {};
    uint32_t got = 0;
    if (!ReadMemoryFile(*file, 0, identifier, sizeof identifier, &got)) return Identity::Unreadable;
    if (memcmp(identifier, "DVDVIDEO-VMG", 12) == 0) return Identity::VideoManager;
    if (memcmp(identifier, "DVDVIDEO-VTS", 12) == 0) return Identity::TitleSet;
    return Identity::Other;
}

// Opens `path` and holds the outcome to its identity: an open that never
// identifies its file fails with RIPPER_E_INVALID and changes nothing; one
// that does leaves the tables of what it read, or empty tables when it fails.
// The tables are then walked and everything is ripped.
void OpenAndWalk(Ripper& r, const MemoryDisc& disc, const std::string& opened,
                 const char* relative, fuzz::ReadErrorPass pass) {
    const char* path = opened.c_str();
    const Identity identity = IdentityOf(disc, relative);
    const TableHandles before = identity == Identity::Unreadable ? Handles(r.main) : TableHandles{};
    const HRESULT status = r.main->Open(path);
    // DISC_FUZZER_VERBOSE=1 tells what each open of an input gave, for triage.
    static const bool verbose = getenv("DISC_FUZZER_VERBOSE") != nullptr;
    if (verbose) fprintf(stderr, "disc_fuzzer: %s: 0x%08X\n", path, unsigned(status));
    if (identity == Identity::Unreadable) {
        EXPECT(status == RIPPER_E_INVALID && Handles(r.main) == before,
               "%s cannot be identified, yet its open gave 0x%08X%s", path, unsigned(status),
               Handles(r.main) == before ? "" : " and changed the tables");
        return;
    }
    EXPECT(identity != Identity::Other || status == RIPPER_E_BAD_FORMAT,
           "%s is no information file, yet its open gave 0x%08X", path, unsigned(status));
    Opened kind = Opened::Nothing;
    if (SUCCEEDED(status))
        kind = identity == Identity::VideoManager ? Opened::Disc : Opened::TitleSet;
    CheckTables(r.main, disc, kind);
    LONG titleSets = 0;
    r.main->GetTitleSetCount(&titleSets);
    CheckView(r.view, kind, titleSets);
    if (FAILED(status)) return;
    RipEverything(r, disc);
    if (pass != fuzz::ReadErrorPass::kNone)
        RipEverythingWith(r, disc,
                          pass == fuzz::ReadErrorPass::kPad ? TOLVANE_READ_ERRORS_PAD
                                                            : TOLVANE_READ_ERRORS_REPORT);
}

// ---- One input ---------------------------------------------------------------

struct ServedDisc {
    std::vector<fuzz::DiscFile> files;
    std::vector<MemoryFile> memory;
    std::vector<MemoryFile> plainMemory;
    MemoryDisc disc = {};
    MemoryDisc plain = {};  // the same files without their faults, as a folder holds them

    ServedDisc(const uint8_t* data, size_t size) : files(fuzz::UnpackDisc(data, size)) {
        for (size_t i = 0; i < fuzz::kDiscFileCount; ++i) {
            const fuzz::DiscFile& f = files[i];
            if (f.length == 0 && !f.present) continue;
            MemoryFile m = {};
            m.path = fuzz::kDiscFiles[i];
            m.extents = f.extents.data();
            m.extentCount = f.extents.size();
            m.dataSize = m.size = f.length;
            m.failFrom = fuzz::kNoFault;
            plainMemory.push_back(m);
            m.size = f.ReportedSize();
            m.failFrom = f.failFrom;
            m.failLength = f.failLength;
            m.maxRead = f.maxRead;
            m.openFails = f.openFails;
            m.noInformation = f.noInformation;
            m.informationFails = f.informationFails;
            m.seekFails = f.seekFails;
            memory.push_back(m);
        }
        disc = {memory.data(), memory.size()};
        plain = {plainMemory.data(), plainMemory.size()};
    }

    // Whether the harness opens information file `i` from a folder, not from drive F:.
    bool FromFolder(size_t i) const { return (files[i].spelling & 8) != 0; }

    // The path by which the harness opens file `i` of kDiscFiles, spelled as the input asks:
    // on drive F:, or below `folder` (where only the separators may change).
    std::string PathOf(size_t i, const std::string& folder) const {
        const uint8_t spelling = files[i].spelling;
        const bool fromFolder = FromFolder(i);
        std::string path =
            (fromFolder ? folder : std::string(1, kMemoryDrive) + ":") + "\\" + fuzz::kDiscFiles[i];
        const size_t root = fromFolder ? folder.size() : 3;
        for (size_t at = 0; at < path.size(); ++at) {
            char& c = path[at];
            if (!fromFolder && (spelling & 1) && at == 0) c = static_cast<char>(c - 'A' + 'a');
            if ((spelling & 2) && c == '\\') c = '/';
            if (!fromFolder && (spelling & 4) && at >= root && c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return path;
    }
};

// ---- The same disc in a folder, for opens through the operating system ------

// A folder of the harness's own (in /dev/shm when it can be written there)
// that holds a copy of an input's disc while the input is run, for the inputs
// that ask for an open from a folder.
class DiscFolder {
  public:
    // Writes every file of `plain` into a new folder.
    explicit DiscFolder(const MemoryDisc& plain) {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/tolvane-disc-fuzz-XXXXXX";
        EXPECT(mkdtemp(pattern.data()) != nullptr, "cannot make a folder in %s", base);
        root_ = pattern;
        for (const char* sub : {"/VIDEO_TS", "/VIDEO_RM"})
            EXPECT(mkdir((root_ + sub).c_str(), 0700) == 0, "cannot make %s%s", root_.c_str(), sub);
        // Only the extents are written; the rest is a hole, which reads as zeros.
        for (size_t i = 0; i < plain.fileCount; ++i) {
            const MemoryFile& file = plain.files[i];
            const std::string path = HostPath(file.path);
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            bool written = fd >= 0 && ftruncate(fd, off_t(file.dataSize)) == 0;
            for (size_t e = 0; written && e < file.extentCount; ++e) {
                const MemoryExtent& extent = file.extents[e];
                written = pwrite(fd, extent.bytes, size_t(extent.length), off_t(extent.offset)) ==
                          ssize_t(extent.length);
            }
            EXPECT(fd >= 0 && close(fd) == 0 && written, "cannot write %s", path.c_str());
        }
    }
    ~DiscFolder() {
        for (size_t i = 0; i < fuzz::kDiscFileCount; ++i)
            unlink(HostPath(fuzz::kDiscFiles[i]).c_str());
        for (const char* sub : {"/VIDEO_TS", "/VIDEO_RM", ""}) rmdir((root_ + sub).c_str());
    }
    DiscFolder(const DiscFolder&) = delete;
    DiscFolder& operator=(const DiscFolder&) = delete;

    const std::string& root() const { return root_; }

  private:
    std::string HostPath(const char* relative) const {
        std::string path = root_ + "/" + relative;
        for (char& c : path)
            if (c == '\\') c = '/';
        return path;
    }

    std::string root_;
};

// File descriptors the process holds: an open through the operating system
// leaves none behind.
size_t OpenDescriptors() {
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

}  // namespace

// A host keeps its ripper from one disc to the next, and so does the harness:
// each input starts from empty tables, after an open of a file that is not an
// information file, on a drive the layer has mounted once. Every so many
// inputs the ripper goes and a new one comes, and then nothing of the
// library or the module may be left.
constexpr unsigned kInputsPerRipper = 4096;
constexpr char kResetPath[] = "F:\\VIDEO_TS\\RESET.IFO";
const uint8_t kResetBytes[] = "DVDVIDEO-NONE";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Library library = LoadLibraryBesideExecutable();
    static Ripper* ripper = nullptr;
    static unsigned inputs = 0;
    if (ripper != nullptr && ++inputs % kInputsPerRipper == 0) {
        delete ripper;
        ripper = nullptr;
        EXPECT(library.Counters().liveObjects == 0, "%ld objects of the library outlive the ripper",
               library.Counters().liveObjects);
        EXPECT(DllCanUnloadNow() == S_OK, "the module cannot unload after the last ripper");
    }
    if (ripper == nullptr) ripper = new Ripper();
    Ripper& r = *ripper;

    ServedDisc served(data, size);
    const MemoryExtent resetExtent = {0, kResetBytes, sizeof kResetBytes - 1};
    MemoryFile reset = {};
    reset.path = kResetPath + 3;
    reset.extents = &resetExtent;
    reset.extentCount = 1;
    reset.dataSize = reset.size = resetExtent.length;
    reset.failFrom = fuzz::kNoFault;
    served.memory.push_back(reset);
    served.disc = {served.memory.data(), served.memory.size()};
    library.serve(&served.disc);

    EXPECT(r.main->Open(kResetPath) == RIPPER_E_BAD_FORMAT, "the reset open did not fail");
    const bool fromFolder = served.FromFolder(0) || served.FromFolder(1);
    const size_t descriptors = fromFolder ? OpenDescriptors() : 0;
    std::unique_ptr<DiscFolder> folder;
    if (fromFolder) folder = std::make_unique<DiscFolder>(served.plain);
    const std::string root = fromFolder ? folder->root() : std::string();
    const fuzz::ReadErrorPass pass = fuzz::ReadErrorPassOf(size);
    auto openFile = [&](size_t i) {
        OpenAndWalk(r, served.FromFolder(i) ? served.plain : served.disc, served.PathOf(i, root),
                    fuzz::kDiscFiles[i], pass);
    };
    openFile(0);
    // The drive is the library's from the first open on; when it is not, the
    // harness fuzzes nothing.
    EXPECT(served.FromFolder(0) || library.Counters().fileOpens != 0,
           "the component did not open the disc through the library beside the executable");
    OpenAndWalk(r, served.disc, "F:\\VIDEO_TS\\VTS_77_0.IFO", "VIDEO_TS\\VTS_77_0.IFO", pass);
    openFile(1);
    EXPECT(!fromFolder || OpenDescriptors() == descriptors, "files of the folder are still open");
    EXPECT(library.Counters().liveFiles == 0, "%ld files of the library are still open",
           library.Counters().liveFiles);
    library.serve(nullptr);
    return 0;
}
