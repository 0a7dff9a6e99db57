// How each title plays its cells, and which title is the main one: the
// feature among the decoys some discs carry (titles of the same length that
// play the same cells in a scrambled order).
#pragma once

#include <string>
#include <vector>

#include "tables.h"

namespace cli {

// A title with the number of times its playback jumps: from one cell to a
// cell that starts before the end of the one before (backwards, or the same
// cell again), or forward over a cell that some program of the title set
// plays. 0 means it plays its cells in the order they lie in the VOB files.
struct PlayedTitle {
    TitleRef title;
    ULONG jumps = 0;
    // False when none of its programs' cells was found in the title domain:
    // it plays nothing and would rip no byte.
    bool cellsFound = true;
    // Its first cell that is not in the cell address table ("cell 1:9"); it
    // cannot be ripped whole.
    std::string unfound;
};

// Every title of every title set (as Titles() gives them), with its jumps.
std::vector<PlayedTitle> PlayedTitles(Ripper& ripper);

// "sequential", "1 jump", "12 jumps", "no cells found"
std::string PlaybackText(const PlayedTitle& title);

struct MainTitle {
    bool found = false;
    size_t index = 0;    // into the titles given
    std::string reason;  // "longest sequential title; 12 others of the same length jump"
};

// Among the titles whose duration is within 1 % of the longest: the one with
// the fewest jumps, then the most programs, then the first. Titles whose
// cells were not found take no part, not even as the longest, unless no
// title has a cell that was.
MainTitle ChooseMainTitle(const std::vector<PlayedTitle>& titles);

}  // namespace cli
