#include "nav/navigation.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nav/file_access.h"
#include "nav/ifo_reader.h"
#include "nav/pgc_reader.h"
#include "nav/view_reader.h"

namespace nav {

namespace {

constexpr DWORD kIdentifierSize = 12;

HRESULT OpenAs(NavigationTables& tables, CDvdIO& io, LPCSTR path);

}  // namespace

void ResetTables(NavigationTables& tables) {
    tables.titleSetCount = 0;
    memset(tables.hasMenuVobs, 0, sizeof tables.hasMenuVobs);
    const LONG written = tables.domainSlotsWritten;
    const int domains = written < 0 ? 0 : written > kTitleSetSlots ? kTitleSetSlots : int(written);
    for (int k = 0; k < domains; ++k) {
        FreeDomainVobs(tables.titleDomains[k]);
        FreeDomainVobs(tables.menuDomains[k]);
    }
    // Readers fill only the PGC-table slots of title sets (below kTitleSetSlots)
    // and count there every record they allocated, also those a VIDEO_RM count
    // hides. The slots above are part of what queries accept but are never
    // written, so they stay as zero as the ripper's allocation made them; not
    // touching them keeps half a megabyte of every ripper out of memory.
    for (int t = 0; t < kTitleSetSlots; ++t) {
        PgcTable& table = tables.pgcTables[t];
        const ULONG allocated = tables.pgcAllocated[t];
        FreePgcTable(table, allocated > table.pgcCount ? allocated : table.pgcCount);
    }
    memset(tables.titleDomains, 0, size_t(domains) * sizeof tables.titleDomains[0]);
    memset(tables.menuDomains, 0, size_t(domains) * sizeof tables.menuDomains[0]);
    tables.domainSlotsWritten = 0;
    memset(tables.pgcTables, 0, kTitleSetSlots * sizeof tables.pgcTables[0]);
    memset(tables.basePath, 0, sizeof tables.basePath);
    memset(tables.pgcAllocated, 0, sizeof tables.pgcAllocated);
    ResetView(tables.view);
}

LONG TitleSetNumberFromPath(LPCSTR path) {
    if (path == nullptr) return -1;
    CHAR name[MAX_PATH];
    if (_splitpath_s(path, nullptr, 0, nullptr, 0, name, sizeof name, nullptr, 0) != 0) return -1;
    if (strlen(name) != 8 || strncmp(name, "VTS_", 4) != 0) return -1;
    // Characters five and six, read as the text-to-integer conversion does.
    const CHAR digits[3] = {name[4], name[5], '\0'};
    return atoi(digits);
}

HRESULT ReadVideoManager(NavigationTables& tables, CDvdIO& io, LPCSTR path) {
    ResetTables(tables);
    CHAR folder[MAX_PATH];
    if (path == nullptr || !FolderOf(path, folder)) return E_INVALIDARG;
    memcpy(tables.basePath, folder, sizeof folder);

    HRESULT status = ReadVideoManagerMenu(tables, io, path);
    if (FAILED(status)) return status;

    const LONG last =
        tables.titleSetCount < kTitleSetSlots ? tables.titleSetCount : kTitleSetSlots - 1;
    if (tables.onlyTitleSet > last) return E_INVALIDARG;  // the disc has no such title set
    for (LONG n = 1; n <= last; ++n) {
        if (tables.onlyTitleSet != 0 && n != tables.onlyTitleSet) continue;
        CHAR vts[MAX_PATH];
        const int length =
            snprintf(vts, sizeof vts, "%sVTS_%02d_0.IFO", tables.basePath, static_cast<int>(n));
        if (length < 0 || length >= MAX_PATH) {
            status = RIPPER_E_FILE_OPEN;  // a name that does not fit cannot be opened
            continue;
        }
        status = ReadTitleSet(tables, io, n, vts);
        if (SUCCEEDED(status)) status = ReadProgramChains(tables, io, n, vts);
        NoteChainViewFailure(tables, n, status);
    }
    return status;
}

HRESULT Open(NavigationTables& tables, CDvdIO& io, LPCSTR path) {
    return Open(tables, io, path, OpenOptions());
}

HRESULT Open(NavigationTables& tables, CDvdIO& io, LPCSTR path, const OpenOptions& options) {
    tables.skipProbes = options.skipProbes;
    tables.onlyTitleSet = options.onlyTitleSet;
    HRESULT status = OpenAs(tables, io, path);
    // The label of the volume the disc was read from, where the library tells it.
    if (SUCCEEDED(status))
        io.LibraryVolumeLabel(path, tables.view.volumeLabel, sizeof tables.view.volumeLabel);
    tables.skipProbes = false;
    tables.onlyTitleSet = 0;
    return status;
}

namespace {

HRESULT OpenAs(NavigationTables& tables, CDvdIO& io, LPCSTR path) {
    if (path == nullptr) return RIPPER_E_INVALID;
    CHAR identifier[kIdentifierSize + 1] = {};
    {
        OpenFile file(io, path);
        if (!file.ok()) return RIPPER_E_INVALID;
        // A size that cannot be had passes; the read decides.
        if (file.Size() < kIdentifierSize) return RIPPER_E_INVALID;
        // A read that succeeds with fewer bytes leaves zeros behind them: the
        // comparison then decides, as with any other text.
        DWORD got = 0;
        if (!file.Read(identifier, kIdentifierSize, got)) return RIPPER_E_INVALID;
        memset(identifier + got, 0, sizeof identifier - got);
    }

    HRESULT status;
    if (strcmp(identifier, "DVDVIDEO-VMG") == 0) {
        status = ReadVideoManager(tables, io, path);
    } else if (strcmp(identifier, "DVDVIDEO-VTS") == 0) {
        ResetTables(tables);
        const LONG n = TitleSetNumberFromPath(path);
        // Only 1 to 99 have slots: 0 names the video manager's, negatives none.
        if (!IsTitleSetNumber(n)) {
            status = RIPPER_E_BAD_FORMAT;
        } else if (tables.onlyTitleSet != 0 && n != tables.onlyTitleSet) {
            status = E_INVALIDARG;  // a title set's file holds that one only
        } else {
            status = ReadTitleSet(tables, io, n, path);
            if (SUCCEEDED(status)) status = ReadProgramChains(tables, io, n, path);
            NoteChainViewFailure(tables, n, status);
        }
    } else {
        status = RIPPER_E_BAD_FORMAT;
    }
    if (FAILED(status)) ResetTables(tables);
    return status;
}

}  // namespace

}  // namespace nav
