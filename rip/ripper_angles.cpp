// ITolvaneAngles and ITolvaneProgramAngles: a title, or one of its programs,
// as it plays with one angle selected.
#include "nav/tables.h"
#include "rip/angle_walk.h"
#include "rip/ripper.h"

namespace {

// The runs of an angle cell, streamed as ranges of the cell or counted.
class AngleRuns final : public angles::RunSink {
  public:
    AngleRuns(TitleVobFiles& files, const ChunkSink* sink, ULONGLONG& bytes, const CellInfo& cell)
        : files_(files), sink_(sink), bytes_(bytes), cell_(cell) {}

    HRESULT Run(DWORD first, DWORD last) override {
        CellInfo range = cell_;
        range.startOffset = ULONGLONG(first) * kSectorSize;
        range.endOffset = (ULONGLONG(last) + 1) * kSectorSize;
        bytes_ += range.endOffset - range.startOffset;
        return sink_ == nullptr ? S_OK : files_.Stream(*sink_, &range);
    }

  private:
    TitleVobFiles& files_;
    const ChunkSink* sink_;
    ULONGLONG& bytes_;
    const CellInfo& cell_;
};

}  // namespace

HRESULT CRipper::PlayTitleAngle(ULONG index, LONG titleNumber, const LONG* programNumber,
                                LONG angle, const ChunkSink* sink, ULONGLONG* bytes) {
    KeepAlive keep(*this);
    Hold hold(*this, true);
    if (!hold.held()) return RIPPER_E_BUSY;
    if (angle < 1 || angle > angles::kMaxAngles || index == 0 ||
        index >= static_cast<ULONG>(kTitleSetSlots))
        return RIPPER_E_INVALID;
    const PgcInfo* pgc;
    HRESULT hr = FindPgc(index, titleNumber, &pgc);
    if (FAILED(hr)) return hr;
    if (pgc->programCount == 0) return RIPPER_E_INVALID;
    // The program's cells: those the programs before it leave, as many as it
    // has (the first match of its number, as RipProgram finds it).
    ULONG first = 0, count = 0;
    bool found = programNumber == nullptr;
    for (ULONG i = 0; i < pgc->programCount && !found; ++i) {
        if (pgc->programs[i].programNumber == *programNumber) {
            found = true;
            count = pgc->programs[i].cellCount;
        } else {
            first += pgc->programs[i].cellCount;
        }
    }
    if (!found || (programNumber != nullptr && count == 0)) return RIPPER_E_INVALID;
    // The same chain in the second view: the chains of both stand in
    // VTS_PGCIT order, the first view's perhaps fewer.
    const ChainViewSlot& slot = tables.view.chains[index];
    const ULONG position = static_cast<ULONG>(pgc - tables.pgcTables[index].pgcs);
    if (!slot.read || FAILED(slot.status) || slot.pgcs == nullptr || position >= slot.count)
        return RIPPER_E_BAD_FORMAT;
    const PGCI& chain = slot.pgcs[position];
    if (chain.status != S_OK || chain.titleNumber != titleNumber || chain.cells == nullptr)
        return RIPPER_E_BAD_FORMAT;
    if (angle > angles::LargestBlock(chain.cells, chain.cellCount)) return RIPPER_E_INVALID;
    ULONG end = chain.cellCount;
    if (programNumber != nullptr) {
        if (first > chain.cellCount || count > chain.cellCount - first) return RIPPER_E_BAD_FORMAT;
        end = first + count;
        // A program whose cells are all other angles' plays nothing.
        bool plays = false;
        for (ULONG i = first; i < end && !plays; ++i)
            plays = angles::PlayedAngle(chain.cells, chain.cellCount, i, angle) >= 0;
        if (!plays) {
            if (bytes != nullptr) *bytes = 0;
            return S_FALSE;
        }
    }

    // The rip takes the ripper's read-error mode for the units it streams; a
    // NAV pack that cannot be read still ends it, as the angle's way is lost.
    if (sink != nullptr) {
        Errors errors(*this, *sink);
        return errors.Finish(PlayChain(index, chain, first, end, angle, &errors.sink(), nullptr));
    }
    return PlayChain(index, chain, first, end, angle, nullptr, bytes);
}

HRESULT CRipper::PlayChain(ULONG index, const PGCI& chain, ULONG first, ULONG end, LONG angle,
                           const ChunkSink* sink, ULONGLONG* bytes) {
    HRESULT hr = S_OK;
    const DomainInfo& domain = tables.titleDomains[index];
    ULONGLONG total = 0;
    // The title set's VOB files, opened once each for the whole walk.
    TitleVobFiles files(*this, tables.basePath);
    for (ULONG i = first; i < end; ++i) {
        const C_PBI& c = chain.cells[i];
        const LONG place = angles::PlayedAngle(chain.cells, chain.cellCount, i, angle);
        if (place < 0) continue;
        const CellInfo* cell = nav::FindCell(domain, c.vobId, c.cellId);
        if (cell == nullptr) return RIPPER_E_BAD_FORMAT;
        if (place == 0) {
            total += TolvaneCellBytes(cell);
            if (sink != nullptr) hr = files.Stream(*sink, cell);
        } else {
            AngleRuns runs(files, sink, total, *cell);
            hr = angles::WalkAngleCell(files, static_cast<LONG>(index), c, place, runs);
        }
        if (FAILED(hr)) return hr;
    }
    if (bytes != nullptr) *bytes = total;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CRipper::RipTitleAngle(DataCallbackEx callback, void* context,
                                                 ULONG index, LONG titleNumber, LONG angle) {
    if (callback == nullptr) return RIPPER_E_INVALID;
    const ChunkSink sink{nullptr, callback, context};
    return PlayTitleAngle(index, titleNumber, nullptr, angle, &sink, nullptr);
}

HRESULT STDMETHODCALLTYPE CRipper::GetTitleAngleBytes(ULONG index, LONG titleNumber, LONG angle,
                                                      ULONGLONG* bytes) {
    if (bytes == nullptr) return RIPPER_E_INVALID;
    return PlayTitleAngle(index, titleNumber, nullptr, angle, nullptr, bytes);
}

// ITolvaneProgramAngles: one program of such a title.

HRESULT STDMETHODCALLTYPE CRipper::RipProgramAngle(DataCallbackEx callback, void* context,
                                                   ULONG index, LONG titleNumber,
                                                   LONG programNumber, LONG angle) {
    if (callback == nullptr) return RIPPER_E_INVALID;
    const ChunkSink sink{nullptr, callback, context};
    return PlayTitleAngle(index, titleNumber, &programNumber, angle, &sink, nullptr);
}

HRESULT STDMETHODCALLTYPE CRipper::GetProgramAngleBytes(ULONG index, LONG titleNumber,
                                                        LONG programNumber, LONG angle,
                                                        ULONGLONG* bytes) {
    if (bytes == nullptr) return RIPPER_E_INVALID;
    return PlayTitleAngle(index, titleNumber, &programNumber, angle, nullptr, bytes);
}
