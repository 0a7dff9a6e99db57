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

// Frees every array the tables point to and zeroes them. Cannot fail.
void ResetTables(NavigationTables& tables);

}  // namespace nav
