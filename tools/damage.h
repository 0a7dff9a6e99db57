// What an opened disc lacks, in words a user can act on: the title sets the
// video manager counts that could not be read, the cells whose table gives
// no end, and the VOB files a failed read points at.
#pragma once

#include <string>
#include <vector>

#include "disc_files.h"
#include "json.h"
#include "module.h"
#include "tables.h"

namespace cli {

// A title set that Open skipped: a failing title set other than the last
// leaves the disc open with that title set's tables empty or cut short.
struct TitleSetFailure {
    ULONG titleSet = 0;
    HRESULT status = S_OK;  // what its information file gives when opened alone
    std::string reason;     // "VTS_01_0.IFO is missing"
};

// The title sets from 1 to the video manager's count whose tables came out
// empty or cut short, in order, each with the status and the reason found by
// opening its VTS_nn_0.IFO alone on a second ripper of the same module. A
// title set that reads alone (one with no program chains at all) is not a
// failure. `files` are those of the folder of the opened VIDEO_TS.IFO. Empty
// when a single title set is open: there a failure fails Open itself.
std::vector<TitleSetFailure> FailedTitleSets(Ripper& ripper, DiscFiles& files);

// For a whole disc that did not open (`vmgName` is the name of the file
// given to Open among `files`): the title sets its video manager counts that
// fail when opened alone, since the last of them failing fails Open. Empty
// when the file is no video manager or every title set reads.
std::vector<TitleSetFailure> FailedTitleSetsOfUnopened(const std::string& modulePath,
                                                       DiscFiles& files,
                                                       const std::string& vmgName);

// Title set `titleSet` of the disc whose files are `files` opened alone on
// `probe`: S_OK with an empty reason when it reads, else its status and reason.
TitleSetFailure ProbeTitleSet(Ripper& probe, DiscFiles& files, ULONG titleSet);

// "title set 1 could not be read: VTS_01_0.IFO is missing"
std::string Describe(const TitleSetFailure& failure);

// The failure of `titleSet` in `failures`, or null.
const TitleSetFailure* FailureOf(const std::vector<TitleSetFailure>& failures, ULONG titleSet);

// Adds key "failedTitleSets" to `doc`: a list of {"titleSet", "status" (hex), "text"}.
void WriteFailures(Json& doc, const std::vector<TitleSetFailure>& failures);

// Prints Describe() of each failure on standard error, one line each.
void ReportFailures(const std::vector<TitleSetFailure>& failures);

// A cell whose table gives no usable end (TolvaneCellHasEnd: its last sector
// stored as 0 or as all ones, or an end before its start) rips as its first
// sector only: the warning for one, named by `what` ("title cell 1:2 of title set 1").
bool HasNoEnd(const CellInfo& cell);
std::string NoEndWarning(const std::string& what);

// The warnings for every cell without an end in the VOB tables of the open
// disc or title set, menus and titles, in order.
std::vector<std::string> CellsWithoutEnd(Ripper& ripper);

// Warnings for a whole disc whose video manager's tables disagree with the
// files beside it: the title sets beside the video manager that it does not
// count (from the listing alone, no read of a file), and the backup copies
// (".BUP") of `titleSets` (0: the video manager's) that differ from their
// information files.
std::vector<std::string> TitleSetsBeside(Ripper& ripper, DiscFiles& files);
std::vector<std::string> BackupsAtOdds(Ripper& ripper, DiscFiles& files,
                                       const std::vector<ULONG>& titleSets);

// The comparison of backup copies in steps, each where a drive passes the
// files: Hold takes the digests of the information files of `titleSets`
// and reads the video manager's backup (it lies before every title set);
// with `backupsNow` it reads the title sets' backups too, in disc order (a
// title set's backup lies after its VOB files, just before the next title
// set's information file). Compare reads the backups not read yet (a rip's
// own, once the rip has brought a drive there; those of an open that
// probed every cell, after the probes) and gives what BackupsAtOdds gives
// for the held title sets the disc counts.
class BackupCheck {
  public:
    void Hold(DiscFiles& files, const std::vector<ULONG>& titleSets, bool backupsNow);
    std::vector<std::string> Compare(Ripper& ripper, DiscFiles& files);

  private:
    struct Print {
        size_t size = 0;  // 0: not read
        std::string digest;
        int countByte = -1;  // byte 0x3F, the video manager's count of title sets
    };
    struct Held {
        ULONG titleSet = 0;
        std::string stem;  // "VTS_01_0"
        Print ifo;
        bool bupHeld = false;
        Print bup;
    };
    static Print Fingerprint(const std::string& bytes);
    std::vector<Held> held_;
};

// A cell of a program that the title domain's cell address table lacks (the
// component leaves it all zero). UnfoundCell names the first of title `t`:
// "cell 1:9" as its chain's position table gives it (from the files given
// to NameCellsFrom), else "cell 9 of its program chain"; empty when it has
// none.
bool Unfound(const CellInfo& cell);
void NameCellsFrom(DiscFiles* files);
std::string UnfoundCell(Ripper& ripper, const TitleRef& title);

// Prints each line on standard error after the tool's name.
void ReportLines(const std::vector<std::string>& lines);

// The first VOB file of title set `titleSet` (0: the video manager) that is
// there but cannot be read as a file, with what is wrong with it
// ("VTS_01_1.VOB is a FIFO, not a file"); empty when there is none.
std::string VobProblem(DiscFiles& files, ULONG titleSet);

// Names the VOB file that stops a read of a domain's VOB set among `files`:
// "VTS_01_1.VOB is missing", "the cells run past VTS_01_1.VOB, and
// VTS_01_2.VOB is missing", "VIDEO_TS.VOB cannot be opened".
std::string MissingVob(DiscFiles& files, ULONG titleSet, bool menu);

}  // namespace cli
