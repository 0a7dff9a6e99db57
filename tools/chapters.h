// Chapter marks of a title, one per program, in the formats muxers read:
// `tolvane chapters` prints them, `rip --chapters FILE` writes them beside a rip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "args.h"
#include "damage.h"
#include "module.h"

namespace cli {

// One program as a chapter: where it starts and ends, in 90 kHz ticks from
// the start of the first program taken.
struct ChapterMark {
    LONG program = 0;
    uint64_t start = 0;
    uint64_t end = 0;
};

// The programs `first` to `last` of `pgc` (by number, as a rip takes them).
// The chain's playback times count frames at a nominal 30 per second on
// NTSC, where video runs at 30000/1001: for `videoStandard` 0 (NTSC) the
// times are scaled by 1001/1000, so a mark falls on the frame where the
// program starts in the ripped stream rather than 0.1 % early. With
// `programTicks` (one per program in chain order) those are the programs'
// times: a title's with one angle of its angle blocks.
std::vector<ChapterMark> ChapterMarks(const PgcInfo& pgc, LONG first, LONG last,
                                      LONG videoStandard,
                                      const std::vector<int64_t>* programTicks = nullptr);

enum class ChapterFormat { kFfmetadata, kOgm, kMatroska };

// "ffmetadata" (or empty), "ogm", "matroska".
ChapterFormat ChapterFormatNamed(const std::string& name);

// The marks as a file of the format; every chapter is named "Chapter P"
// with P its program number.
std::string FormatChapters(const std::vector<ChapterMark>& marks, ChapterFormat format);

// The chapter file of the title (or programs) a rip with these options
// takes; false with a message when there is no such title.
bool ChaptersOf(Ripper& ripper, const Options& options, std::string& text, std::string& error);

// `tolvane chapters` as a whole; returns the exit code. A title of one of
// `failures` (title sets that could not be read) is refused with its reason.
int ChaptersCommand(Ripper& ripper, const Options& options,
                    const std::vector<TitleSetFailure>& failures);

}  // namespace cli
