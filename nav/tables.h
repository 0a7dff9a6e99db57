// The navigation tables: everything the ripper learns from a disc's
// information files, held in fixed-capacity members so that one ripper is a
// single allocation. Readers fill them, ResetTables frees and zeroes them,
// queries hand out pointers into them.
#pragma once

#include "platform/win32.h"
#include "tolvane.h"

constexpr int kTitleSetSlots = 100;    // 0 the video manager, 1 to 99 title sets
constexpr int kPgcTableSlots = 32768;  // queries accept any index below this
constexpr int kSectorSize = 2048;

// The second view of the tables (ITolvaneTables), read beside the records
// above and never changing them. Zero is "not read": a query then answers
// S_FALSE with no records.
struct ChainViewSlot {
    bool read;       // the title set's VTS_PGCIT was looked for
    HRESULT status;  // what reading it gave
    ULONG count;
    PGCI* pgcs;  // each with its own cell array
};

struct TablesView {
    bool titlesRead;  // a video manager's TT_SRPT was looked for
    HRESULT titlesStatus;
    ULONG titleCount;
    TT_SRP* titles;
    ChainViewSlot chains[kTitleSetSlots];  // by title set; slot 0 unused
    CHAR volumeLabel[256];                 // empty when the disc does not tell it
};

struct NavigationTables {
    LONG hasMenuVobs[kTitleSetSlots];
    CHAR basePath[MAX_PATH];  // drive and directory of the opened file, ending in a separator
    LONG titleSetCount;
    DomainInfo menuDomains[kTitleSetSlots];
    DomainInfo titleDomains[kTitleSetSlots];
    PgcTable pgcTables[kPgcTableSlots];
    BYTE sectorBuffer[kSectorSize];  // the sector a NAV-pack probe captured

    // Not part of what callers see: the number of PgcInfo records allocated
    // per title set, which a reduced pgcCount no longer tells.
    ULONG pgcAllocated[kTitleSetSlots];
    // How the open that is under way reads: without the NAV-pack probes (the
    // values they give are then TOLVANE_NOT_READ), and only the title set
    // `onlyTitleSet` of a disc (0: every one). Open sets both for its run.
    bool skipProbes;
    LONG onlyTitleSet;
    // The domain slots below this one are all a reader has written since the
    // last reset (a reader raises it before it writes slot n). ResetTables
    // clears only those: the 113 KB of domains a disc leaves unused are never
    // touched, so a new ripper costs no page of them.
    LONG domainSlotsWritten;

    TablesView view;
};

namespace nav {

// The first cell with this id in the domain's VOBs with this id, scanned in
// order: a VOB that lacks the cell does not hide a later VOB of the same id
// that has it. Null when there is none.
inline const CellInfo* FindCell(const DomainInfo& domain, LONG vobId, LONG cellId) {
    if (domain.vobs == nullptr) return nullptr;
    for (ULONG i = 0; i < domain.vobCount; ++i) {
        const VobInfo& vob = domain.vobs[i];
        if (vob.vobId != vobId || vob.cells == nullptr) continue;
        for (ULONG c = 0; c < vob.cellCount; ++c)
            if (vob.cells[c].cellId == cellId) return &vob.cells[c];
    }
    return nullptr;
}

}  // namespace nav
