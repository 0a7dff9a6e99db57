// Readers of the information files: the video manager's header and menu
// domain, a title set's menu and title domains, their cell address tables,
// and the NAV-pack probes that give cell start times and VOB durations.
#pragma once

#include "io/dvd_io.h"
#include "nav/byte_view.h"
#include "nav/file_access.h"
#include "nav/tables.h"
#include "platform/win32.h"

namespace nav {

// Header sizes of VIDEO_TS.IFO and VTS_nn_0.IFO.
constexpr DWORD kVmgHeaderSize = 348;
constexpr DWORD kVtsHeaderSize = 984;

// Reads the header of VIDEO_TS.IFO at `path`: titleSetCount, hasMenuVobs[0]
// and, when the video manager has menu VOBs, menuDomains[0]. Expects the
// tables reset and basePath set.
HRESULT ReadVideoManagerMenu(NavigationTables& tables, CDvdIO& io, LPCSTR path);

// Reads VTS_nn_0.IFO at `path` into hasMenuVobs[n], menuDomains[n] (when the
// title set has menu VOBs) and titleDomains[n]; sets basePath from `path`.
// Expects those slots empty. n must be 1 to 99 (E_INVALIDARG otherwise).
HRESULT ReadTitleSet(NavigationTables& tables, CDvdIO& io, LONG titleSet, LPCSTR path);

// Opens VTS_nn_0.IFO at `path` into `file`, sets basePath to its folder and
// reads the header into `header`; `fileSize` is the file's size as the layer
// gives it. E_INVALIDARG, before any file is opened, unless n is 1 to 99.
HRESULT OpenTitleSetFile(NavigationTables& tables, LONG titleSet, LPCSTR path, OpenFile& file,
                         DWORD& fileSize, BYTE (&header)[kVtsHeaderSize]);

// Turns a cell address table's body into the domain's VOBs and cells,
// probing the NAV pack of every cell and of every VOB's first cell. A
// malformed body leaves the domain with no VOBs; a failing probe leaves the
// VOBs and cells filled so far (every count with its array).
HRESULT ParseCellAddressTable(NavigationTables& tables, CDvdIO& io, LONG titleSet,
                              DomainInfo& domain, const ByteView& body, LONG isMenu);

// Stream the cell's first sector into sectorBuffer and read a NAV-pack
// field: the VOB unit's start time, or the VOB's video end minus start time.
// When the cell's range delivers no byte the destination keeps its value.
HRESULT ProbeCellStartPtm(NavigationTables& tables, CDvdIO& io, const CellInfo& cell,
                          LONG& startPtm);
HRESULT ProbeVobVideoDuration(NavigationTables& tables, CDvdIO& io, const CellInfo& cell,
                              LONG& duration);

// A DataCallback whose context is the NavigationTables: copies the first
// 2048 bytes of the chunk (all of a shorter one) into sectorBuffer and stops
// the stream with RIPPER_E_SECTOR_CAPTURED.
HRESULT STDMETHODCALLTYPE CaptureSector(void* context, const BYTE* data, LONG length);

// Frees a domain's VOB and cell arrays and leaves it with no VOBs.
void FreeDomainVobs(DomainInfo& domain);

}  // namespace nav
