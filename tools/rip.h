// `tolvane rip`: choosing what to rip from the tables, streaming it to the
// output through the component, and telling what happened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "args.h"
#include "damage.h"
#include "module.h"
#include "output.h"
#include "progress.h"
#include "tables.h"

namespace cli {

// One call of a rip operation.
struct RipItem {
    enum Kind {
        kTitle,
        kProgram,
        kTitleVob,
        kTitleCell,
        kMenuVob,
        kMenuCell,
        kTitleAngle,
        kProgramAngle
    };
    Kind kind = kTitle;
    ULONG titleSet = 0;
    LONG a = 0;      // title number or VOB id
    LONG b = 0;      // program number, cell id or (kTitleAngle) angle
    LONG angle = 0;  // kProgramAngle: the angle
    std::string label;
    uint64_t bytes = 0;           // what the tables promise
    bool bytesKnown = true;       // false when a cell has no end
    std::vector<CellInfo> noEnd;  // its cells whose table gives no end
};

struct RipPlan {
    std::vector<RipItem> items;
    uint64_t bytes = 0;
    bool bytesKnown = true;
};

// A run of unreadable sectors a padding rip filled with zeros: where it lies
// in the output, and where on the disc, as the component told it.
struct PaddedRange {
    uint64_t offset = 0;  // first byte in the output
    UnreadableRange range = {};
};

// The VOB file a range lies in: "VTS_01_1.VOB", "VIDEO_TS.VOB".
std::string VobFileName(const UnreadableRange& range);
// "VTS_01_1.VOB sectors 100-101", for warnings.
std::string RangeText(const UnreadableRange& range);
// The warning for `padded` in `target`, with `hint` ending it; empty when none.
std::string PaddedWarning(const std::string& target, const std::vector<PaddedRange>& padded,
                          const std::string& hint);

// Turns the options into the items to rip; false with a message naming the
// missing title, program, VOB or cell.
bool PlanRip(Ripper& ripper, const Options& options, RipPlan& plan, std::string& error);

// After the disc was opened with title set `titleSet` alone (OpenOneTitleSet)
// for the rip (or the chapter marks) of one title the options name: whether
// that open serves the command as the open of every title set would, with the
// same title, numbering, plan and warnings: the title set read whole, no VOB
// file falling short, the disc's title table numbering every title of it
// without a fault and naming this title set for the title, the rip planned
// (the marks made). Else the tool opens every title set, as for any other
// command.
bool OneTitleSetServes(Ripper& ripper, const Options& options, DiscFiles& files, ULONG titleSet);

// A whole title, as --all rips it.
bool PlanTitleRip(Ripper& ripper, ULONG titleSet, LONG title, RipPlan& plan, std::string& error);

// A warning for every cell of the plan whose table gives no end.
std::vector<std::string> NoEndWarnings(const RipPlan& plan);

// Streams every item of the plan into `output`. `files` are those of the
// opened disc, looked at to name a missing VOB file.
// With `padded`, unreadable sectors are delivered as zeros and listed there;
// without, the rip stops at the first and the message names it.
bool RunRip(Ripper& ripper, const RipPlan& plan, Output& output, Progress& progress,
            DiscFiles& files, std::string& error, std::vector<PaddedRange>* padded = nullptr);
// Rips `length` bytes from `offset` of a VOB set into `output`, padding what
// cannot be read (listed in `padded`, at output offsets from `outputOffset`).
bool RipVobSetRange(Ripper& ripper, ULONG titleSet, bool menu, uint64_t offset, uint64_t length,
                    uint64_t outputOffset, Output& output, Progress& progress,
                    std::vector<PaddedRange>& padded, std::string& error);
// The exit status of a rip that was written whole but with padded sectors.
constexpr int kExitPadded = 3;

// The title set a rip addresses when --title-set is not given: 1, or the one
// title set that was opened.
ULONG DefaultTitleSet(Ripper& ripper);

// Whether the open disc or title set has title set `titleSet` (0, the video
// manager, always); false with a message naming the title sets there are.
bool HasTitleSet(Ripper& ripper, ULONG titleSet, std::string& error);

// Title `title` of title set `titleSet`; false with a message that lists the
// titles there are ("title set 1 has no title 9 (its titles: 1, 2)").
bool FindTitle(Ripper& ripper, ULONG titleSet, LONG title, TitleRef& found, std::string& error);

// The title --title N [--title-set T] or --main names.
bool ChosenTitle(Ripper& ripper, const Options& options, TitleRef& found, std::string& error);

// `tolvane rip` as a whole; returns the exit code. `failures` are the title
// sets the disc could not read, already reported. `backups` is given the
// title sets whose VOB files the rip reads (not the video manager), once
// they are known.
int RipCommand(Ripper& ripper, const Options& options, DiscFiles& files,
               const std::vector<TitleSetFailure>& failures, BackupCheck& backups);

}  // namespace cli
