#include "rip/angle_walk.h"

#include <string.h>

#include "nav/byte_view.h"

namespace angles {

namespace {

constexpr DWORD kSector = 2048;
constexpr WORD kInterleavedUnit = 0x4000;  // SML_PBI category
constexpr DWORD kNoUnit = 0x7FFFFFFF;      // NXT_ILVU_SA after the last unit
constexpr DWORD kEndOfCell = 0x3FFFFFFF;   // VOBU_SRI at the cell's last VOB unit
constexpr DWORD kAddress = 0x3FFFFFFF;     // the address bits of NSML_AGLI and VOBU_SRI
constexpr DWORD kBackward = 0x80000000;    // NSML_AGLI: the destination lies before

bool IsAngleCell(const C_PBI& cell) { return cell.blockType == 1 && cell.blockMode != 0; }

// An angle block begins with its first cell (block mode 1), or with any angle
// cell that follows no angle cell or the last cell of a block (mode 3).
bool StartsBlock(const C_PBI* cells, ULONG i) {
    return IsAngleCell(cells[i]) && (i == 0 || !IsAngleCell(cells[i - 1]) ||
                                     cells[i].blockMode == 1 || cells[i - 1].blockMode == 3);
}

// One past the last cell of the block that begins at `first`.
ULONG BlockEnd(const C_PBI* cells, ULONG count, ULONG first) {
    ULONG end = first + 1;
    while (end < count && IsAngleCell(cells[end]) && !StartsBlock(cells, end)) ++end;
    return end;
}

// One sector gathered from the chunks of a one-sector stream.
struct Capture {
    BYTE data[kSector];
    DWORD length;
};

HRESULT STDMETHODCALLTYPE Gather(void* context, const BYTE* data, LONG length) {
    auto* capture = static_cast<Capture*>(context);
    if (length < 0 || DWORD(length) > kSector - capture->length) return RIPPER_E_BAD_FORMAT;
    memcpy(capture->data + capture->length, data, DWORD(length));
    capture->length += DWORD(length);
    return S_OK;
}

// The NAV pack at `sector`: a pack header, then the PCI and DSI packets
// (private stream 2, substreams 0 and 1) where the format puts them.
HRESULT ReadNavPack(TitleVobFiles& files, LONG titleSet, const C_PBI& cell, DWORD sector,
                    Capture& capture) {
    static const BYTE kPack[4] = {0x00, 0x00, 0x01, 0xBA};
    static const BYTE kPrivateStream2[4] = {0x00, 0x00, 0x01, 0xBF};
    CellInfo range{};
    range.titleSet = titleSet;
    range.vobId = cell.vobId;
    range.cellId = cell.cellId;
    range.startOffset = ULONGLONG(sector) * kSector;
    range.endOffset = range.startOffset + kSector;
    capture.length = 0;
    HRESULT status = files.Stream({Gather, nullptr, &capture}, &range);
    if (FAILED(status)) return status;
    if (capture.length != kSector) return RIPPER_E_FILE_READ;
    nav::ByteView view(capture.data, kSector);
    BYTE pci = 0, dsi = 0;
    if (!view.Matches(0, kPack, 4) || !view.Matches(0x026, kPrivateStream2, 4) ||
        !view.Matches(0x400, kPrivateStream2, 4) || !view.U8(0x02C, pci) || !view.U8(0x406, dsi) ||
        pci != 0x00 || dsi != 0x01)
        return RIPPER_E_BAD_FORMAT;
    return S_OK;
}

}  // namespace

LONG PlayedAngle(const C_PBI* cells, ULONG count, ULONG index, LONG angle) {
    if (cells == nullptr || index >= count) return -1;
    if (!IsAngleCell(cells[index])) return 0;
    ULONG first = index;
    while (!StartsBlock(cells, first)) --first;
    const ULONG size = BlockEnd(cells, count, first) - first;
    const ULONG played = first + (angle >= 1 && ULONG(angle) <= size ? ULONG(angle) - 1 : 0);
    return index == played ? LONG(index - first + 1) : -1;
}

LONG LargestBlock(const C_PBI* cells, ULONG count) {
    ULONG largest = 1;
    if (cells == nullptr) return 1;
    for (ULONG i = 0; i < count; ++i) {
        if (!StartsBlock(cells, i)) continue;
        const ULONG size = BlockEnd(cells, count, i) - i;
        if (size > largest) largest = size;
    }
    return LONG(largest);
}

HRESULT WalkAngleCell(TitleVobFiles& files, LONG titleSet, const C_PBI& cell, LONG place,
                      RunSink& runs) {
    const DWORD last = cell.lastVobuEndSector;
    DWORD at = cell.firstVobuStartSector;
    if (at > last || place < 1 || place > kMaxAngles) return RIPPER_E_BAD_FORMAT;
    Capture capture;
    for (;;) {
        HRESULT status = ReadNavPack(files, titleSet, cell, at, capture);
        if (FAILED(status)) return status;
        nav::ByteView pack(capture.data, kSector);
        WORD category = 0;
        DWORD unitEnd = 0, nextUnit = 0, vobuEnd = 0, destination = 0, nextVobu = 0;
        if (!pack.U16(0x427, category) || !pack.U32(0x429, unitEnd) ||
            !pack.U32(0x42D, nextUnit) || !pack.U32(0x40F, vobuEnd) ||
            !pack.U32(0x069 + 4 * DWORD(place - 1), destination) || !pack.U32(0x541, nextVobu))
            return RIPPER_E_BAD_FORMAT;
        ULONGLONG end;
        ULONGLONG next = 0;  // 0: the cell ends with this run
        bool back = false;   // the next unit lies before this one
        if ((category & kInterleavedUnit) != 0) {
            end = ULONGLONG(at) + unitEnd;
            if (nextUnit != kNoUnit && nextUnit != 0) next = ULONGLONG(at) + nextUnit;
        } else {
            end = ULONGLONG(at) + vobuEnd;
            if ((destination & kAddress) != 0) {
                back = (destination & kBackward) != 0;
                next = ULONGLONG(at) + (destination & kAddress);
            } else if ((nextVobu & kAddress) != kEndOfCell && (nextVobu & kAddress) != 0) {
                next = ULONGLONG(at) + (nextVobu & kAddress);
            }
        }
        if (end > last) return RIPPER_E_BAD_FORMAT;
        status = runs.Run(at, DWORD(end));
        if (FAILED(status)) return status;
        if (next == 0) return S_OK;
        // Only forward, inside the cell: a walk cannot come back to a unit.
        if (back || next <= end || next > last) return RIPPER_E_BAD_FORMAT;
        at = DWORD(next);
    }
}

}  // namespace angles
