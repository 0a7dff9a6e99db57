/*
 * Reads VIDEO_TS.IFO and VTS_nn_0.IFO files into NavigationTables: the header gives stream
 * attributes and the sector of a cell address table, which becomes a domain's arrays of VOBs and
 * cells. ReadVideoManagerMenu and ReadTitleSet pass their open file to ReadDomain, which hands the
 * table's body to ParseCellAddressTable. Unless skipProbes is set, that parser also streams one
 * sector per cell, and one more per VOB, for times held only in the video data. The probes share
 * tables.sectorBuffer, so each overwrites the one before, and they stream from tables.basePath,
 * which must be set first. Domain slots must be empty on entry, because their pointers are
 * replaced without being freed.
 */
#include "nav/ifo_reader.h"

#include <string.h>

#include "nav/attributes.h"
#include "nav/file_access.h"
#include "nav/view_reader.h"
#include "platform/alloc.h"
#include "stream/streamer.h"

namespace nav {

namespace {

// Where a domain's fields lie in its information file's header.
struct DomainFields {
    // These are byte offsets into the header, except the two sizes, which are byte lengths.
    DWORD video;
    DWORD audio;
    DWORD audioSize;
    DWORD subpicture;
    DWORD subpictureSize;
    // Offset of the header field that holds the cell address table's sector, counted from the
    // start of the file.
    DWORD tableSector;
    // Tells the attribute decoders which kind of domain this is, and becomes the inverse isMenu
    // flag on its cells.
    bool title;
};

constexpr DomainFields kMenuFields = {
    0x100, 0x102, kMenuAudioFieldSize, 0x154, kMenuSubpictureFieldSize, 0x0D8, false};
constexpr DomainFields kTitleFields = {
    0x200, 0x202, kTitleAudioFieldSize, 0x254, kTitleSubpictureFieldSize, 0x0E0, true};
// A zero in this field means the file has no menu VOBs, and its menu domain is then not read.
constexpr DWORD kMenuVobStart = 0x0C0;
constexpr DWORD kTitleSetCount = 0x03F;
constexpr DWORD kCellEntrySize = 12;

// Decodes a domain's attributes from the header, then reads its cell address
// table from the open file. The attributes stay even when the table fails.
HRESULT ReadDomain(NavigationTables& tables, CDvdIO& io, OpenFile& file, DWORD fileSize,
                   const ByteView& header, const DomainFields& fields, LONG titleSet,
                   DomainInfo& domain) {
    // Every slice is taken before any decoding, so a header that is too short leaves the domain
    // untouched.
    ByteView video, audio, subpicture;
    DWORD sector = 0;
    if (!header.Sub(fields.video, kVideoAttributesSize, video) ||
        !header.Sub(fields.audio, fields.audioSize, audio) ||
        !header.Sub(fields.subpicture, fields.subpictureSize, subpicture) ||
        !header.U32(fields.tableSector, sector))
        return RIPPER_E_BAD_FORMAT;  // a header shorter than its fields: not reached
    DecodeVideoAttributes(domain, video, fields.title);
    DecodeAudioAttributes(domain, audio, fields.title);
    DecodeSubpictureAttributes(domain, subpicture, fields.title);

    BYTE tableHeader[8];
    DWORD bodyLength = 0;
    // Widened before multiplying: sector 0x200000 times 2048 is 2^32, which would wrap to 0 in 32
    // bits and point at the file's header.
    const ULONGLONG offset = static_cast<ULONGLONG>(sector) * kSectorSize;
    HRESULT status = ReadTableHeader(file, fileSize, offset, tableHeader);
    if (SUCCEEDED(status)) status = TableBodyLength(fileSize, offset, tableHeader, bodyLength);
    if (FAILED(status)) return status;
    HeapBlock body(bodyLength);
    if (body.get() == nullptr) return E_OUTOFMEMORY;
    // No seek is needed, since ReadTableHeader left the file at the first byte after the 8-byte
    // table header.
    if (!file.ReadExactly(body.get(), bodyLength)) return RIPPER_E_FILE_READ;
    return ParseCellAddressTable(tables, io, titleSet, domain, ByteView(body.get(), bodyLength),
                                 fields.title ? 0 : 1);
}

// Streams the cell's first sector into sectorBuffer and checks that a
// private-stream-2 packet of `substream` starts at `at`. The probe streams a
// copy whose range ends after that sector: the first chunk, all a capture
// keeps, begins at the same byte and ends at the same file boundary, but no
// more than a sector of the cell is read. RIPPER_E_SECTOR_CAPTURED, with
// `sector` viewing the capture, when the packet is there; RIPPER_E_BAD_FORMAT
// when it is not; any other status of the streamer as it came.
HRESULT CaptureNavPacket(NavigationTables& tables, CDvdIO& io, const CellInfo& cell, DWORD at,
                         BYTE substream, ByteView& sector) {
    static const BYTE kPrivateStream2[4] = {0x00, 0x00, 0x01, 0xBF};
    // Cleared first so that a chunk shorter than a sector is followed by zeros, not by bytes of
    // the previously probed cell.
    memset(tables.sectorBuffer, 0, sizeof tables.sectorBuffer);
    CellInfo probe = cell;
    const ULONGLONG bytes = TolvaneCellBytes(&cell);
    probe.endOffset = probe.startOffset + (bytes < kSectorSize ? bytes : kSectorSize);
    HRESULT status = StreamCell(io, tables.basePath, {CaptureSector, nullptr, &tables}, &probe);
    // CaptureSector ends the stream with this status, so it is the good outcome here. A plain
    // success means the stream ended without the callback stopping it, and the buffer holds
    // nothing to read.
    if (status != RIPPER_E_SECTOR_CAPTURED) return status;
    sector = ByteView(tables.sectorBuffer, sizeof tables.sectorBuffer);
    BYTE got = 0;
    // The substream number follows the 4-byte start code and a 2-byte packet length, hence at + 6:
    // for a packet at 0x026 it is byte 0x02C.
    if (!sector.Matches(at, kPrivateStream2, sizeof kPrivateStream2) || !sector.U8(at + 6, got) ||
        got != substream)
        return RIPPER_E_BAD_FORMAT;
    return status;
}

}  // namespace

void FreeDomainVobs(DomainInfo& domain) {
    if (domain.vobs != nullptr) {
        for (ULONG i = 0; i < domain.vobCount; ++i)
            ModuleFree(const_cast<CellInfo*>(domain.vobs[i].cells));
        ModuleFree(const_cast<VobInfo*>(domain.vobs));
    }
    // Clearing both fields makes a second call on the same domain harmless, as when ResetTables
    // later visits a slot that the parser has already emptied.
    domain.vobs = nullptr;
    domain.vobCount = 0;
}

HRESULT STDMETHODCALLTYPE CaptureSector(void* context, const BYTE* data, LONG length) {
    auto* tables = static_cast<NavigationTables*>(context);
    if (tables != nullptr && data != nullptr && length > 0) {
        const size_t n = length < kSectorSize ? static_cast<size_t>(length) : kSectorSize;
        memcpy(tables->sectorBuffer, data, n);
    }
    // Returned even when nothing was copied, so the stream stops at its first chunk in every case.
    return RIPPER_E_SECTOR_CAPTURED;
}

HRESULT ProbeCellStartPtm(NavigationTables& tables, CDvdIO& io, const CellInfo& cell,
                          LONG& startPtm) {
    ByteView sector;
    DWORD ptm = 0;
    HRESULT status = CaptureNavPacket(tables, io, cell, 0x026, 0x00, sector);
    // This may be a success code, when no byte was delivered; startPtm then keeps the caller's
    // value.
    if (status != RIPPER_E_SECTOR_CAPTURED) return status;
    if (!sector.U32(0x039, ptm)) return RIPPER_E_BAD_FORMAT;
    startPtm = static_cast<LONG>(ptm);
    return S_OK;
}

HRESULT ProbeVobVideoDuration(NavigationTables& tables, CDvdIO& io, const CellInfo& cell,
                              LONG& duration) {
    ByteView sector;
    DWORD start = 0, end = 0;
    HRESULT status = CaptureNavPacket(tables, io, cell, 0x400, 0x01, sector);
    if (status != RIPPER_E_SECTOR_CAPTURED) return status;
    if (!sector.U32(0x433, start) || !sector.U32(0x437, end)) return RIPPER_E_BAD_FORMAT;
    // Subtracted unsigned, so a clock that wraps between the two still gives the right length:
    // start 0xFFFFFFF0 and end 0x10 give 0x20.
    duration = static_cast<LONG>(end - start);  // wraps: an end below the start is negative
    return S_OK;
}

HRESULT ParseCellAddressTable(NavigationTables& tables, CDvdIO& io, LONG titleSet,
                              DomainInfo& domain, const ByteView& body, LONG isMenu) {
    if (body.size() % kCellEntrySize != 0) return RIPPER_E_BAD_FORMAT;
    const DWORD entries = body.size() / kCellEntrySize;
    // A body without entries is an empty domain, as is one whose last VOB id is 0.
    WORD lastVobId = 0;
    // The last entry's VOB id serves as the number of VOBs, which relies on ids counting up from 1
    // through the table.
    if (entries == 0 || !body.U16((entries - 1) * kCellEntrySize, lastVobId) || lastVobId == 0) {
        domain.vobCount = 0;
        domain.vobs = nullptr;
        return S_OK;
    }
    // Every VOB takes at least one entry, so more VOBs than entries cannot be.
    if (lastVobId > entries) return RIPPER_E_BAD_FORMAT;

    // FreeDomainVobs can run before every record is filled, so it relies on the cells pointers of
    // unfilled records being null.
    auto* vobs = static_cast<VobInfo*>(ModuleAllocArray(lastVobId, sizeof(VobInfo)));
    if (vobs == nullptr) return RIPPER_E_OUT_OF_MEMORY;
    domain.vobCount = lastVobId;
    domain.vobs = vobs;

    DWORD cursor = 0;  // the next entry not yet consumed
    for (ULONG i = 0; i < domain.vobCount; ++i) {
        VobInfo& vob = vobs[i];
        WORD vobId = 0;
        if (cursor >= entries || !body.U16(cursor * kCellEntrySize, vobId)) {
            FreeDomainVobs(domain);  // ids promise more VOBs than the body holds
            return RIPPER_E_BAD_FORMAT;
        }
        vob.titleSet = titleSet;
        vob.vobId = vobId;

        // The VOB's cell count is the cell id of its last entry in the body.
        BYTE cellCount = 0;
        // Searched from the end, so the first match is the VOB's last entry. With entries (VOB 1,
        // cell 1), (1, 2), (2, 1), VOB 1 matches at index 1 and gets 2 cells; the cursor then
        // moves to index 2 for VOB 2.
        for (DWORD e = entries; e-- > 0;) {
            WORD id = 0;
            if (!body.U16(e * kCellEntrySize, id)) {
                FreeDomainVobs(domain);
                return RIPPER_E_BAD_FORMAT;
            }
            if (id == vobId) {
                if (!body.U8(e * kCellEntrySize + 2, cellCount)) {
                    FreeDomainVobs(domain);
                    return RIPPER_E_BAD_FORMAT;
                }
                break;
            }
        }
        // The second test keeps the fill loop below inside the body, as it advances the cursor
        // once per cell.
        if (cellCount == 0 || cellCount > entries - cursor) {
            FreeDomainVobs(domain);  // no cells, or more cells than entries are left
            return RIPPER_E_BAD_FORMAT;
        }
        auto* cells = static_cast<CellInfo*>(ModuleAllocArray(cellCount, sizeof(CellInfo)));
        if (cells == nullptr) {
            FreeDomainVobs(domain);
            return RIPPER_E_OUT_OF_MEMORY;
        }
        // Count and array are set together before any probe can fail, so an early return leaves a
        // domain that FreeDomainVobs can walk.
        vob.cellCount = cellCount;
        vob.cells = cells;

        for (ULONG j = 0; j < vob.cellCount; ++j, ++cursor) {
            const DWORD at = cursor * kCellEntrySize;
            BYTE cellId = 0;
            DWORD first = 0, last = 0;
            if (!body.U8(at + 2, cellId) || !body.U32(at + 4, first) || !body.U32(at + 8, last))
                return RIPPER_E_BAD_FORMAT;
            CellInfo& cell = cells[j];
            cell.titleSet = titleSet;
            cell.vobId = vob.vobId;
            cell.cellId = cellId;
            cell.startOffset = static_cast<ULONGLONG>(first) * kSectorSize;
            if (last == 0xFFFFFFFFu) last = 0;
            // The last sector is inclusive, hence the + 1: sectors 100 to 149 give offsets 204800
            // to 307200, which is 50 sectors. An end of 0 marks a cell whose last sector is
            // absent.
            cell.endOffset = last == 0 ? 0 : (static_cast<ULONGLONG>(last) + 1) * kSectorSize;
            cell.isMenu = isMenu;
            if (tables.skipProbes) {
                cell.startPtm = TOLVANE_NOT_READ;
                // The loop header still advances the cursor, so skipping probes does not upset the
                // walk.
                continue;
            }
            LONG ptm = 0;
            HRESULT status = ProbeCellStartPtm(tables, io, cell, ptm);
            if (FAILED(status)) return status;
            cell.startPtm = ptm;
        }
        if (tables.skipProbes) {
            vob.videoDuration = TOLVANE_NOT_READ;
            continue;
        }
        // Start times become relative to the VOB's first cell: 9000 and 54000 turn into 0 and
        // 45000. The base is copied out because the loop sets cell 0 to zero first.
        const ULONG base = static_cast<ULONG>(cells[0].startPtm);
        for (ULONG j = 0; j < vob.cellCount; ++j)
            cells[j].startPtm = static_cast<LONG>(static_cast<ULONG>(cells[j].startPtm) - base);

        LONG duration = 0;
        HRESULT status = ProbeVobVideoDuration(tables, io, cells[0], duration);
        if (FAILED(status)) return status;
        vob.videoDuration = duration;
    }
    return S_OK;
}

HRESULT ReadVideoManagerMenu(NavigationTables& tables, CDvdIO& io, LPCSTR path) {
    if (path == nullptr) return E_INVALIDARG;
    OpenFile file(io, path);
    if (!file.ok()) return RIPPER_E_FILE_OPEN;
    const DWORD fileSize = file.Size();
    BYTE bytes[kVmgHeaderSize];
    if (!file.ReadExactly(bytes, sizeof bytes)) return RIPPER_E_FILE_READ;
    const ByteView header(bytes, sizeof bytes);

    BYTE count = 0;
    DWORD menuStart = 0;
    if (!header.U8(kTitleSetCount, count) || !header.U32(kMenuVobStart, menuStart))
        return RIPPER_E_BAD_FORMAT;
    // Only the low seven bits count, so 0x83 gives 3 title sets.
    tables.titleSetCount = count & 0x7F;
    if (tables.titleSetCount == 0) return RIPPER_E_BAD_FORMAT;
    ReadTitleSearchTable(tables, file, fileSize, header);
    tables.hasMenuVobs[0] = menuStart != 0 ? 1 : 0;
    // ResetTables frees only slots below this mark, so it is raised before ReadDomain can
    // allocate, and a domain that fails halfway is still released.
    if (tables.domainSlotsWritten < 1) tables.domainSlotsWritten = 1;
    if (tables.hasMenuVobs[0])
        return ReadDomain(tables, io, file, fileSize, header, kMenuFields, 0,
                          tables.menuDomains[0]);
    return S_OK;
}

HRESULT OpenTitleSetFile(NavigationTables& tables, LONG titleSet, LPCSTR path, OpenFile& file,
                         DWORD& fileSize, BYTE (&header)[kVtsHeaderSize]) {
    CHAR folder[MAX_PATH];
    if (path == nullptr || !IsTitleSetNumber(titleSet) || !FolderOf(path, folder))
        return E_INVALIDARG;
    // The arguments are checked and the folder worked out before this, and basePath changes only
    // once the file is open, so a failure up to here leaves the tables as they were.
    if (!file.Open(path)) return RIPPER_E_FILE_OPEN;
    memcpy(tables.basePath, folder, sizeof folder);
    fileSize = file.Size();
    if (!file.ReadExactly(header, sizeof header)) return RIPPER_E_FILE_READ;
    return S_OK;
}

HRESULT ReadTitleSet(NavigationTables& tables, CDvdIO& io, LONG titleSet, LPCSTR path) {
    OpenFile file(io);
    DWORD fileSize = 0;
    BYTE bytes[kVtsHeaderSize];
    HRESULT opened = OpenTitleSetFile(tables, titleSet, path, file, fileSize, bytes);
    if (FAILED(opened)) return opened;
    const ByteView header(bytes, sizeof bytes);

    DWORD menuStart = 0;
    if (!header.U32(kMenuVobStart, menuStart)) return RIPPER_E_BAD_FORMAT;
    tables.hasMenuVobs[titleSet] = menuStart != 0 ? 1 : 0;
    // The mark is one past the highest slot used: title set 5 raises it to 6. It is never lowered
    // here, so title sets may be read in any order.
    if (tables.domainSlotsWritten <= titleSet) tables.domainSlotsWritten = titleSet + 1;
    if (tables.hasMenuVobs[titleSet]) {
        HRESULT status = ReadDomain(tables, io, file, fileSize, header, kMenuFields, titleSet,
                                    tables.menuDomains[titleSet]);
        // A failed menu domain ends the read, leaving the title domain unread.
        if (FAILED(status)) return status;
    }
    return ReadDomain(tables, io, file, fileSize, header, kTitleFields, titleSet,
                      tables.titleDomains[titleSet]);
}

}  // namespace nav
