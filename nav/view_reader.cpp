/*
 * Turns a disc's title search table and its title sets' program chains into arrays that
 * tables.view owns. ReadTitleSearchTable does its own file reads, while ReadChainView works on a
 * table body already in memory and hands each chain to ReadChain, which hands each cell to
 * ReadCell. Every outcome is left as a status beside the data, so a table that failed is told from
 * one not read. ResetView frees the pointers it finds, so the view must be zeroed before its first
 * use.
 */
#include "nav/view_reader.h"

#include <string.h>

#include "nav/pgc_reader.h"
#include "platform/alloc.h"

namespace nav {

namespace {

constexpr DWORD kTitleSearchSector = 0x0C4;  // in the video manager's header
constexpr DWORD kTitleEntrySize = 12;
constexpr DWORD kSearchPointerSize = 8;
// Ends just past the last header field ReadChain takes, the word at 0xEA.
constexpr DWORD kChainHeaderSize = 0xEC;
constexpr DWORD kCellPlaybackSize = 24;
constexpr DWORD kCellPositionSize = 4;

// A playback time field: ticks and the four bytes as stored; false when it
// does not lie inside the view.
bool ReadTime(const ByteView& view, DWORD at, LONG& ticks, ULONG& code) {
    BYTE time[4] = {};
    DWORD stored = 0;
    if (!view.U32(at, stored)) return false;
    // High byte first, the order PlaybackTicks expects: 0x01020304 becomes 1, 2, 3, 4.
    for (DWORD k = 0; k < 4; ++k) time[k] = static_cast<BYTE>(stored >> (24 - 8 * k));
    ticks = static_cast<LONG>(PlaybackTicks(time));
    code = stored;
    return true;
}

// False when the cell's entries do not lie inside the two views.
bool ReadCell(const ByteView& playback, const ByteView& position, ULONG i, C_PBI& cell) {
    const DWORD at = i * kCellPlaybackSize;
    const BYTE first = playback.ByteOrZero(at);
    const BYTE second = playback.ByteOrZero(at + 1);
    // For example, a first byte of 0x5A (0101 1010) gives block mode 1, block type 1, seamless
    // playback 1, interleaved 0, STC discontinuity 1 and angle change 0.
    cell.blockMode = first >> 6;
    cell.blockType = (first >> 4) & 0x03;
    cell.seamlessPlayback = (first >> 3) & 1;
    cell.interleaved = (first >> 2) & 1;
    cell.stcDiscontinuity = (first >> 1) & 1;
    cell.seamlessAngleChange = first & 1;
    cell.vobuStillMode = (second >> 6) & 1;
    cell.accessRestricted = (second >> 5) & 1;
    cell.cellType = second & 0x1F;
    cell.stillTime = playback.ByteOrZero(at + 2);
    cell.commandNumber = playback.ByteOrZero(at + 3);
    WORD vobId = 0;
    // ByteOrZero reports no failure, so these reads do the bounds check for the playback entry:
    // the last one ends at its byte 24.
    if (!ReadTime(playback, at + 4, cell.playbackTime, cell.playbackTimeCode) ||
        !playback.U32(at + 8, cell.firstVobuStartSector) ||
        !playback.U32(at + 12, cell.firstIlvuEndSector) ||
        !playback.U32(at + 16, cell.lastVobuStartSector) ||
        !playback.U32(at + 20, cell.lastVobuEndSector) ||
        !position.U16(i * kCellPositionSize, vobId))
        return false;
    cell.vobId = vobId;
    // The U16 above checks only bytes 0 and 1 of the entry; byte 3 lies inside because ReadChain
    // cuts the view to 4 bytes per cell.
    cell.cellId = position.ByteOrZero(i * kCellPositionSize + 3);
    return true;
}

// One chain at `offset` (from the table's first byte; the body starts at
// table byte 8). The header must lie inside the body, and the cell tables
// too when the chain has cells; what does not leaves the chain's status.
HRESULT ReadChain(const ByteView& body, DWORD offset, PGCI& pgc) {
    ByteView header;
    // The test for 8 comes first because the subtraction is unsigned: an offset of 4 would wrap to
    // 0xFFFFFFFC.
    if (offset < 8 || !body.Sub(offset - 8, kChainHeaderSize, header)) return RIPPER_E_BAD_FORMAT;
    pgc.programCount = header.ByteOrZero(0x02) & 0x7F;
    if (!ReadTime(header, 0x04, pgc.playbackTime, pgc.playbackTimeCode) ||
        !header.U32(0x08, pgc.prohibitedOperations))
        return RIPPER_E_BAD_FORMAT;
    for (DWORD i = 0; i < 8; ++i) {
        const BYTE b = header.ByteOrZero(0x0C + 2 * i);
        pgc.audio[i].available = b >> 7;
        pgc.audio[i].streamNumber = b & 0x07;
    }
    for (DWORD i = 0; i < 32; ++i) {
        // Four bytes for each of 32 streams: the last entry starts at 0x98 and ends where the
        // next-chain word at 0x9C begins.
        const DWORD at = 0x1C + 4 * i;
        const BYTE b = header.ByteOrZero(at);
        PGC_SPST_CTL& s = pgc.subpicture[i];
        s.available = b >> 7;
        s.streamNumber4x3 = b & 0x1F;
        s.streamNumberWide = header.ByteOrZero(at + 1) & 0x1F;
        s.streamNumberLetterbox = header.ByteOrZero(at + 2) & 0x1F;
        s.streamNumberPanScan = header.ByteOrZero(at + 3) & 0x1F;
    }
    WORD next = 0, previous = 0, goUp = 0;
    if (!header.U16(0x9C, next) || !header.U16(0x9E, previous) || !header.U16(0xA0, goUp))
        return RIPPER_E_BAD_FORMAT;
    pgc.nextPgc = next;
    pgc.previousPgc = previous;
    pgc.goUpPgc = goUp;
    pgc.playbackMode = header.ByteOrZero(0xA2);
    pgc.stillTime = header.ByteOrZero(0xA3);
    for (DWORD i = 0; i < 16; ++i)
        if (!header.U32(0xA4 + 4 * i, pgc.palette[i])) return RIPPER_E_BAD_FORMAT;

    const ULONG cells = header.ByteOrZero(0x03);
    if (cells == 0) return S_OK;
    WORD playbackAt = 0, positionAt = 0;
    if (!header.U16(0xE8, playbackAt) || !header.U16(0xEA, positionAt))
        return RIPPER_E_BAD_FORMAT;
    // Both cell table offsets count from the chain's own first byte, not the body's. The sums are
    // 64-bit, so a large offset cannot wrap back into the body.
    const ULONGLONG start = offset - 8;
    ByteView playback, position;
    if (!body.Sub(start + playbackAt, ULONGLONG(cells) * kCellPlaybackSize, playback) ||
        !body.Sub(start + positionAt, ULONGLONG(cells) * kCellPositionSize, position))
        return RIPPER_E_BAD_FORMAT;
    auto* array = static_cast<C_PBI*>(ModuleAllocArray(cells, sizeof(C_PBI)));
    if (array == nullptr) return RIPPER_E_OUT_OF_MEMORY;
    for (ULONG i = 0; i < cells; ++i) {
        if (!ReadCell(playback, position, i, array[i])) {
            ModuleFree(array);
            return RIPPER_E_BAD_FORMAT;
        }
    }
    // Set only once every cell is read, so a failed chain never points at the array freed above.
    pgc.cellCount = cells;
    pgc.cells = array;
    return S_OK;
}

void FreeChains(ChainViewSlot& slot) {
    if (slot.pgcs != nullptr) {
        // Chains that were never filled have null cells, since the array came zero-filled, and
        // ModuleFree ignores null.
        for (ULONG i = 0; i < slot.count; ++i) ModuleFree(const_cast<C_PBI*>(slot.pgcs[i].cells));
        ModuleFree(slot.pgcs);
    }
    slot = ChainViewSlot{};
}

}  // namespace

void ReadTitleSearchTable(NavigationTables& tables, OpenFile& file, DWORD fileSize,
                          const ByteView& header) {
    TablesView& view = tables.view;
    // Raised before anything can fail, so each early return below leaves its reason with the table
    // marked as looked for.
    view.titlesRead = true;
    DWORD sector = 0;
    // Sector 0 is the header itself: the disc has no table.
    if (!header.U32(kTitleSearchSector, sector) || sector == 0) {
        view.titlesStatus = RIPPER_E_BAD_FORMAT;
        return;
    }
    BYTE tableHeader[8] = {};
    DWORD bodyLength = 0;
    // Widened before multiplying: sector 0x200000 times 2048 is 4 GiB, which would be 0 in 32
    // bits.
    const ULONGLONG offset = static_cast<ULONGLONG>(sector) * kSectorSize;
    HRESULT status = ReadTableHeader(file, fileSize, offset, tableHeader);
    if (SUCCEEDED(status)) status = TableBodyLength(fileSize, offset, tableHeader, bodyLength);
    WORD count = 0;
    if (SUCCEEDED(status) && !ByteView(tableHeader, sizeof tableHeader).U16(0, count))
        status = RIPPER_E_BAD_FORMAT;
    if (SUCCEEDED(status) && ULONGLONG(count) * kTitleEntrySize > bodyLength)
        status = RIPPER_E_BAD_FORMAT;  // more entries than the table holds
    // An empty table is a success: the status stays a success code and titles stays null.
    if (FAILED(status) || count == 0) {
        view.titlesStatus = status;
        return;
    }
    const DWORD length = count * kTitleEntrySize;
    HeapBlock buffer(length);
    if (buffer.get() == nullptr) {
        view.titlesStatus = RIPPER_E_OUT_OF_MEMORY;
        return;
    }
    // ReadExactly takes no offset, so this relies on the file position ReadTableHeader left.
    // Another read or seek in between would shift every entry.
    if (!file.ReadExactly(buffer.get(), length)) {
        view.titlesStatus = RIPPER_E_FILE_READ;
        return;
    }
    auto* titles = static_cast<TT_SRP*>(ModuleAllocArray(count, sizeof(TT_SRP)));
    if (titles == nullptr) {
        view.titlesStatus = RIPPER_E_OUT_OF_MEMORY;
        return;
    }
    const ByteView body(buffer.get(), length);
    for (ULONG i = 0; i < count; ++i) {
        const DWORD at = i * kTitleEntrySize;
        TT_SRP& t = titles[i];
        WORD chapters = 0, parental = 0;
        if (!body.U16(at + 2, chapters) || !body.U16(at + 4, parental) ||
            !body.U32(at + 8, t.titleSetSector)) {
            ModuleFree(titles);
            view.titlesStatus = RIPPER_E_BAD_FORMAT;
            return;
        }
        t.titleNumber = static_cast<LONG>(i + 1);
        t.playbackType = body.ByteOrZero(at);
        t.angleCount = body.ByteOrZero(at + 1);
        t.chapterCount = chapters;
        t.parentalIdField = parental;
        t.titleSet = body.ByteOrZero(at + 6);
        t.titleSetTitle = body.ByteOrZero(at + 7);
    }
    // The array is handed to the view only when complete; the failure path above can therefore
    // free it without leaving a stale pointer.
    view.titlesStatus = S_OK;
    view.titleCount = count;
    view.titles = titles;
}

void ReadChainView(NavigationTables& tables, LONG titleSet, WORD count, const ByteView& body) {
    if (!IsTitleSetNumber(titleSet)) return;
    ChainViewSlot& slot = tables.view.chains[titleSet];
    // Drops the chains of an earlier read of this title set, and zeroes the slot so that its
    // status starts as S_OK.
    FreeChains(slot);
    slot.read = true;
    if (!body.Contains(0, ULONGLONG(count) * kSearchPointerSize)) {
        slot.status = RIPPER_E_BAD_FORMAT;  // more search pointers than the table holds
        return;
    }
    if (count == 0) return;
    auto* pgcs = static_cast<PGCI*>(ModuleAllocArray(count, sizeof(PGCI)));
    if (pgcs == nullptr) {
        slot.status = RIPPER_E_OUT_OF_MEMORY;
        return;
    }
    // Stored before the loop so that FreeChains can release the chains built so far if memory runs
    // out midway.
    slot.count = count;
    slot.pgcs = pgcs;
    for (ULONG i = 0; i < count; ++i) {
        PGCI& pgc = pgcs[i];
        DWORD category = 0, offset = 0;
        pgc.titleSet = titleSet;
        pgc.pgcNumber = static_cast<LONG>(i + 1);
        if (!body.U32(i * kSearchPointerSize, category) ||
            !body.U32(i * kSearchPointerSize + 4, offset)) {
            pgc.status = RIPPER_E_BAD_FORMAT;
            continue;
        }
        pgc.category = category;
        // For example, category 0x82000000 gives entry 1 and title number 2.
        pgc.entry = static_cast<LONG>(category >> 31);
        pgc.titleNumber = static_cast<LONG>((category >> 24) & 0x7F);
        // ReadChain fills a copy, so a chain that fails partway keeps only its numbers, category
        // and status, with no half-read fields.
        PGCI read = pgc;
        HRESULT status = ReadChain(body, offset, read);
        if (status == RIPPER_E_OUT_OF_MEMORY) {
            // Nothing half-built is handed out: the whole table goes.
            FreeChains(slot);
            // FreeChains has cleared the slot, so this must be set again or the table would pass
            // for one not read.
            slot.read = true;
            slot.status = status;
            return;
        }
        if (SUCCEEDED(status)) {
            pgc = read;
        } else {
            pgc.status = status;
        }
    }
}

void NoteChainViewFailure(NavigationTables& tables, LONG titleSet, HRESULT status) {
    if (!IsTitleSetNumber(titleSet) || !FAILED(status)) return;
    ChainViewSlot& slot = tables.view.chains[titleSet];
    // The first outcome stands: an earlier failure is kept as well as a successful read.
    if (slot.read) return;
    slot.read = true;
    slot.status = status;
}

void ResetView(TablesView& view) {
    ModuleFree(view.titles);
    // The arrays must go before the memset, which wipes the only pointers to them. It clears the
    // volume label too.
    for (ChainViewSlot& slot : view.chains) FreeChains(slot);
    memset(&view, 0, sizeof view);
}

}  // namespace nav
