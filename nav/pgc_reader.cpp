#include "nav/pgc_reader.h"

#include <stdio.h>
#include <string.h>

#include "nav/byte_view.h"
#include "nav/file_access.h"
#include "nav/ifo_reader.h"
#include "nav/view_reader.h"
#include "platform/alloc.h"

namespace nav {

namespace {

constexpr DWORD kPgcitSector = 0x0CC;
constexpr DWORD kSearchPointerSize = 8;
constexpr DWORD kPgcHeaderSize = 0xEC;
constexpr DWORD kPlaybackEntrySize = 24;
constexpr DWORD kPositionEntrySize = 4;

// One chain's tables, checked to lie inside the body before anything is
// allocated for the chain.
struct Chain {
    ByteView programMap;  // programCount entry-cell numbers
    ByteView playback;    // 24 bytes per walked cell
    ByteView position;    // 4 bytes per walked cell
    ULONG programCount = 0;
    ULONG cellCount = 0;  // byte 0x03 of the chain
};

// Finds chain `offset` (counted from the table's first byte; the body starts
// at table byte 8) and checks what the walk will read: the header, the
// program map, and the playback and position entries of every walked cell.
// The map must start at 1 or more, never fall and never pass the chain's
// cell count, so no program gets a negative or oversized cell count.
HRESULT LocateChain(const ByteView& body, DWORD offset, Chain& chain) {
    ByteView pgc;
    if (offset < 8 || !body.Sub(offset - 8, kPgcHeaderSize, pgc)) return RIPPER_E_BAD_FORMAT;
    BYTE programs = 0, cells = 0;
    WORD mapAt = 0, playbackAt = 0, positionAt = 0;
    if (!pgc.U8(0x02, programs) || !pgc.U8(0x03, cells) || !pgc.U16(0xE6, mapAt) ||
        !pgc.U16(0xE8, playbackAt) || !pgc.U16(0xEA, positionAt))
        return RIPPER_E_BAD_FORMAT;
    chain.programCount = programs & 0x7F;
    chain.cellCount = cells;
    if (chain.programCount == 0) return S_OK;

    const ULONGLONG start = offset - 8;  // the chain's first byte in the body
    if (!body.Sub(start + mapAt, chain.programCount, chain.programMap)) return RIPPER_E_BAD_FORMAT;
    BYTE previous = 0;
    for (ULONG j = 0; j < chain.programCount; ++j) {
        BYTE entry = 0;
        if (!chain.programMap.U8(j, entry)) return RIPPER_E_BAD_FORMAT;
        if (entry == 0 || entry < previous || entry > chain.cellCount) return RIPPER_E_BAD_FORMAT;
        previous = entry;
    }
    BYTE first = 0;
    if (!chain.programMap.U8(0, first)) return RIPPER_E_BAD_FORMAT;
    const ULONG walked = chain.cellCount + 1 - first;
    if (!body.Sub(start + playbackAt, ULONGLONG(walked) * kPlaybackEntrySize, chain.playback) ||
        !body.Sub(start + positionAt, ULONGLONG(walked) * kPositionEntrySize, chain.position))
        return RIPPER_E_BAD_FORMAT;
    return S_OK;
}

// Fills one chain's programs from its checked tables.
HRESULT ReadChain(const NavigationTables& tables, LONG titleSet, const Chain& chain, PgcInfo& pgc) {
    // Entry cells of the programs (at most 127), then one past the chain's last cell.
    ULONG entries[0x80] = {};
    for (ULONG j = 0; j < chain.programCount; ++j) {
        BYTE b = 0;
        if (!chain.programMap.U8(j, b)) return RIPPER_E_BAD_FORMAT;
        entries[j] = b;
    }
    entries[chain.programCount] = chain.cellCount + 1;
    auto entry = [&](ULONG j) { return entries[j]; };

    auto* programs =
        static_cast<ProgramInfo*>(ModuleAllocArray(chain.programCount, sizeof(ProgramInfo)));
    if (programs == nullptr) return RIPPER_E_OUT_OF_MEMORY;
    pgc.programCount = chain.programCount;
    pgc.programs = programs;

    for (ULONG j = 0; j < chain.programCount; ++j) {
        ProgramInfo& program = programs[j];
        program.titleSet = titleSet;
        program.titleNumber = pgc.titleNumber;
        program.programNumber = static_cast<LONG>(j + 1);
        const ULONG cellCount = entry(j + 1) - entry(j);
        if (cellCount != 0) {
            auto* cells = static_cast<CellInfo*>(ModuleAllocArray(cellCount, sizeof(CellInfo)));
            if (cells == nullptr) return RIPPER_E_OUT_OF_MEMORY;
            program.cellCount = cellCount;
            program.cells = cells;
        }
    }

    // The cursors run on from one program to the next, from the chain's first cell.
    ULONG cursor = 0;
    for (ULONG j = 0; j < chain.programCount; ++j) {
        ProgramInfo& program = programs[j];
        if (j > 0)
            program.startTime = static_cast<LONG>(static_cast<ULONG>(programs[j - 1].startTime) +
                                                  static_cast<ULONG>(programs[j - 1].duration));
        auto* cells = const_cast<CellInfo*>(program.cells);
        for (ULONG c = 0; c < program.cellCount; ++c, ++cursor) {
            WORD vobId = 0;
            BYTE cellId = 0;
            if (!chain.position.U16(cursor * kPositionEntrySize, vobId) ||
                !chain.position.U8(cursor * kPositionEntrySize + 3, cellId))
                return RIPPER_E_BAD_FORMAT;
            const CellInfo* found = nullptr;
            if (SUCCEEDED(FindTitleCell(tables, titleSet, vobId, cellId, &found))) {
                cells[c] = *found;
                program.totalBytes += TolvaneCellBytes(found);
            }
            BYTE time[4] = {};
            for (DWORD k = 0; k < 4; ++k)
                if (!chain.playback.U8(cursor * kPlaybackEntrySize + 4 + k, time[k]))
                    return RIPPER_E_BAD_FORMAT;
            program.duration =
                static_cast<LONG>(static_cast<ULONG>(program.duration) + PlaybackTicks(time));
        }
    }
    return S_OK;
}

}  // namespace

LONG BcdToNumber(BYTE value) {
    // The byte printed in hexadecimal and read back as a decimal number: the
    // digits before the first letter count.
    const LONG high = value >> 4;
    const LONG low = value & 0x0F;
    if (high == 0) return low <= 9 ? low : 0;
    if (high > 9) return 0;
    return low <= 9 ? high * 10 + low : high;
}

DWORD PlaybackTicks(const BYTE (&time)[4]) {
    const DWORD rate = (time[3] & 0xC0) == 0xC0 ? 30 : 25;
    const DWORD hours = static_cast<DWORD>(BcdToNumber(time[0]));
    const DWORD minutes = static_cast<DWORD>(BcdToNumber(time[1]));
    const DWORD seconds = static_cast<DWORD>(BcdToNumber(time[2]));
    const DWORD frames = static_cast<DWORD>(BcdToNumber(time[3] & 0x3F));
    const DWORD total = ((hours * 60 + minutes) * 60 + seconds) * rate + frames;
    return static_cast<DWORD>(static_cast<ULONGLONG>(total) * 90000 / rate);
}

HRESULT FindTitleCell(const NavigationTables& tables, LONG titleSet, LONG vobId, LONG cellId,
                      const CellInfo** cell) {
    if (cell == nullptr) return RIPPER_E_INVALID;
    if (titleSet < 0 || titleSet >= kTitleSetSlots) return RIPPER_E_INVALID;
    const CellInfo* found = FindCell(tables.titleDomains[titleSet], vobId, cellId);
    if (found == nullptr) return RIPPER_E_INVALID;
    *cell = found;
    return S_OK;
}

bool HasVideoRmFiles(const NavigationTables& tables, CDvdIO& io) {
    CHAR parent[MAX_PATH];
    memcpy(parent, tables.basePath, sizeof parent);
    parent[MAX_PATH - 1] = '\0';
    PathRemoveBackslashA(parent);
    PathRemoveFileSpecA(parent);
    static const char* const kNames[] = {"VIDEO_RM.DAT", "VIDEO_RM.IFO", "VIDEO_RM.BUP"};
    bool all = true;
    for (const char* name : kNames) {
        CHAR path[MAX_PATH];
        const int length = snprintf(path, sizeof path, "%s\\VIDEO_RM\\%s", parent, name);
        // A name that does not fit cannot be asked for: it counts as absent.
        const bool fits = length > 0 && length < MAX_PATH;
        if (!fits || io.DvdGetFileAttributes(path) == INVALID_FILE_ATTRIBUTES) all = false;
    }
    return all;
}

void FreePgcTable(PgcTable& table, ULONG allocated) {
    if (table.pgcs != nullptr) {
        for (ULONG i = 0; i < allocated; ++i) {
            const PgcInfo& pgc = table.pgcs[i];
            if (pgc.programs == nullptr) continue;
            for (ULONG j = 0; j < pgc.programCount; ++j)
                ModuleFree(const_cast<CellInfo*>(pgc.programs[j].cells));
            ModuleFree(const_cast<ProgramInfo*>(pgc.programs));
        }
        ModuleFree(const_cast<PgcInfo*>(table.pgcs));
    }
    table = PgcTable{};
}

HRESULT ReadProgramChains(NavigationTables& tables, CDvdIO& io, LONG titleSet, LPCSTR path) {
    HRESULT status = S_OK;
    {
        OpenFile file(io);
        DWORD fileSize = 0;
        BYTE bytes[kVtsHeaderSize];
        status = OpenTitleSetFile(tables, titleSet, path, file, fileSize, bytes);
        if (FAILED(status)) return status;
        DWORD sector = 0;
        if (!ByteView(bytes, sizeof bytes).U32(kPgcitSector, sector)) return RIPPER_E_BAD_FORMAT;

        BYTE tableHeader[8];
        DWORD bodyLength = 0;
        const ULONGLONG offset = static_cast<ULONGLONG>(sector) * kSectorSize;
        status = ReadTableHeader(file, fileSize, offset, tableHeader);
        if (FAILED(status)) return status;

        PgcTable& table = tables.pgcTables[titleSet];
        table.titleSet = titleSet;
        WORD count = 0;
        if (!ByteView(tableHeader, sizeof tableHeader).U16(0, count)) return RIPPER_E_BAD_FORMAT;
        PgcInfo* pgcs = nullptr;
        if (count != 0) {
            pgcs = static_cast<PgcInfo*>(ModuleAllocArray(count, sizeof(PgcInfo)));
            if (pgcs == nullptr) return RIPPER_E_OUT_OF_MEMORY;
        }
        table.pgcCount = count;
        table.pgcs = pgcs;
        tables.pgcAllocated[titleSet] = count;

        // The body: the rest of the table after its 8-byte header.
        status = TableBodyLength(fileSize, offset, tableHeader, bodyLength);
        if (FAILED(status)) return status;
        HeapBlock buffer(bodyLength);
        if (buffer.get() == nullptr) return E_OUTOFMEMORY;
        if (!file.ReadExactly(buffer.get(), bodyLength)) return RIPPER_E_FILE_READ;
        const ByteView body(buffer.get(), bodyLength);
        ReadChainView(tables, titleSet, count, body);
        if (!body.Contains(0, ULONGLONG(count) * kSearchPointerSize)) return RIPPER_E_BAD_FORMAT;

        for (ULONG i = 0; i < count; ++i) {
            BYTE first = 0;
            if (!body.U8(i * kSearchPointerSize, first)) return RIPPER_E_BAD_FORMAT;
            pgcs[i].titleNumber = first & 0x7F;
        }
        for (ULONG i = 0; i < count; ++i) {
            DWORD chainOffset = 0;
            if (!body.U32(i * kSearchPointerSize + 4, chainOffset)) return RIPPER_E_BAD_FORMAT;
            Chain chain;
            status = LocateChain(body, chainOffset, chain);
            if (FAILED(status)) return status;
            pgcs[i].titleSet = titleSet;
            if (chain.programCount == 0) continue;
            status = ReadChain(tables, titleSet, chain, pgcs[i]);
            if (FAILED(status)) return status;
        }
    }
    // The reduced count of a disc with a VIDEO_RM folder: count / 2 - 1,
    // which a count of 0 or 1 would take below zero; they keep none.
    if (HasVideoRmFiles(tables, io)) {
        PgcTable& table = tables.pgcTables[titleSet];
        table.pgcCount = table.pgcCount < 2 ? 0 : table.pgcCount / 2 - 1;
    }
    return status;
}

}  // namespace nav
