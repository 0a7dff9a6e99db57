// Readers of the second view of the tables: the video manager's title search
// pointer table (TT_SRPT) and, for each title set, its program chains' stream
// controls, palettes and cell playback information. They read only what the
// information file holds, each field through a bounded view, and record what
// they found (or why they could not) in tables.view; they never touch the
// other tables, and their failures are not the caller's.
#pragma once

#include "nav/byte_view.h"
#include "nav/file_access.h"
#include "nav/tables.h"
#include "platform/win32.h"

namespace nav {

// Reads TT_SRPT of the open VIDEO_TS.IFO, whose header is `header`, into
// tables.view (titlesRead, titlesStatus, titles).
void ReadTitleSearchTable(NavigationTables& tables, OpenFile& file, DWORD fileSize,
                          const ByteView& header);

// Turns the body of title set n's VTS_PGCIT (the table after its 8-byte
// header; `count` from that header) into tables.view.chains[n]. A chain whose
// fields do not lie inside the body gets a status of its own; the others are
// read all the same.
void ReadChainView(NavigationTables& tables, LONG titleSet, WORD count, const ByteView& body);

// Records `status` as the reason title set n's chains could not be had,
// unless they were read.
void NoteChainViewFailure(NavigationTables& tables, LONG titleSet, HRESULT status);

// Frees every array of tables.view and zeroes it.
void ResetView(TablesView& view);

}  // namespace nav
