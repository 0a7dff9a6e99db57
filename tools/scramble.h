// Sectors whose PES header says they are scrambled (an encrypted disc): the
// tool copies them as they are, and says which cells will not play.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tolvane.h"

namespace cli {

// True when the pack in `sector` (`length` bytes of it) carries a video or
// audio packet whose scrambling bits are set.
bool SectorIsScrambled(const BYTE* sector, size_t length);

class ScrambleWatch {
  public:
    // Looks at the next `length` bytes of a rip item, which belong to cell
    // `vobId`:`cellId` (0:0 when the callback does not name it).
    void See(const BYTE* data, size_t length, LONG vobId, LONG cellId);

    // The warning for item `label` when some of its sectors were scrambled
    // ("title 1 of title set 1: cells 1:1, 1:2 are scrambled (the disc is
    // encrypted) ..."), empty when none were; then starts over for the next item.
    std::string TakeWarning(const std::string& label);

  private:
    uint64_t offset_ = 0;  // bytes of the item seen, for where its sectors begin
    bool scrambled_ = false;
    std::vector<std::pair<LONG, LONG>> cells_;  // the cells named, in order, each once
};

}  // namespace cli
