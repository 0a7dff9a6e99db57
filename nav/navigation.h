// Reading a disc's navigation into the tables, and emptying them again.
#pragma once

#include "io/dvd_io.h"
#include "nav/tables.h"
#include "platform/win32.h"

namespace nav {

// Opens the information file at `path` (a VIDEO_TS.IFO or a VTS_nn_0.IFO,
// told apart by its first twelve bytes) and fills the tables. A failure
// before the file is identified changes nothing; any later failure leaves
// the tables empty.
HRESULT Open(NavigationTables& tables, CDvdIO& io, LPCSTR path);

// How much an open reads, for hosts that need less than every table.
struct OpenOptions {
    bool skipProbes = false;  // no NAV-pack probes: start times and durations TOLVANE_NOT_READ
    LONG onlyTitleSet = 0;    // of a disc, the video manager and this title set only (0: all)
};
// Open as `options` say. E_INVALIDARG (tables empty) for a title set the
// disc does not have, or another than the one a title set's file holds.
HRESULT Open(NavigationTables& tables, CDvdIO& io, LPCSTR path, const OpenOptions& options);

// Frees every array the tables point to and zeroes them. Cannot fail.
void ResetTables(NavigationTables& tables);

// Resets the tables, then reads VIDEO_TS.IFO at `path` and every title set
// it names from the same folder. The status is that of the last title set;
// an earlier one that fails keeps what it read. Title sets above 99, which
// the tables cannot hold, are not read.
HRESULT ReadVideoManager(NavigationTables& tables, CDvdIO& io, LPCSTR path);

// The title-set number in a file name of the form VTS_nn_x.ext (base name of
// eight characters starting "VTS_"): nn read as a decimal number. -1 when
// the name does not have that form.
LONG TitleSetNumberFromPath(LPCSTR path);

}  // namespace nav
