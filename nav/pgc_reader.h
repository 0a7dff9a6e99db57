// The program chain table of a title set: its chains, their programs, and
// the program cells, copied from the title domain by VOB id and cell id.
#pragma once

#include "io/dvd_io.h"
#include "nav/tables.h"
#include "platform/win32.h"

namespace nav {

// Reads the VTS_PGCIT of VTS_nn_0.IFO at `path` into pgcTables[n]. Expects
// titleDomains[n] read and pgcTables[n] empty; sets basePath from `path`.
// n must be 1 to 99 (E_INVALIDARG otherwise).
HRESULT ReadProgramChains(NavigationTables& tables, CDvdIO& io, LONG titleSet, LPCSTR path);

// The first cell of titleDomains[n] with this VOB id and cell id (FindCell).
HRESULT FindTitleCell(const NavigationTables& tables, LONG titleSet, LONG vobId, LONG cellId,
                      const CellInfo** cell);

// A playback-time byte read as decimal digits: 0x59 gives 59, 0x1A gives 1
// (the digits before the first letter), 0xA1 gives 0.
LONG BcdToNumber(BYTE value);

// 90 kHz ticks of a 4-byte cell playback time (BCD hours, minutes, seconds,
// frame-rate bits and BCD frames), through 64 bits; the low 32 bits.
DWORD PlaybackTicks(const BYTE (&time)[4]);

// True when VIDEO_RM.DAT, VIDEO_RM.IFO and VIDEO_RM.BUP all lie in a
// VIDEO_RM folder beside the video folder that basePath names.
bool HasVideoRmFiles(const NavigationTables& tables, CDvdIO& io);

// Frees the program and cell arrays of every chain allocated for pgcTables[n]
// and its chain array, and leaves it empty.
void FreePgcTable(PgcTable& table, ULONG allocated);

}  // namespace nav
