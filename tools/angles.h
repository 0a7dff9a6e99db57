// The angle blocks of a title, as its chain's cell playback information has
// them: runs of cells of which a player plays one, the selected angle's.
#pragma once

#include <cstdint>
#include <vector>

#include "module.h"
#include "tables.h"

namespace cli {

struct TitleAngles {
    bool blocks = false;  // the chain holds angle blocks
    LONG largest = 1;     // the angles of its largest block
    // With one angle (a block's other cells left out): the title's playback
    // time and each program's, in chain order.
    int64_t ticks = 0;
    std::vector<int64_t> programTicks;
    std::vector<bool> programBlocks;  // each program: whether it holds angle cells
    std::vector<bool> cellPlayed;     // each cell in chain order: whether angle 1 plays it
};

// What the second view of the tables says of the title's angle blocks; no
// blocks when the component has no view of its chain.
TitleAngles AnglesOf(Ripper& ripper, const TitleRef& title);

// The bytes the title plays with `angle`, from the component (which reads the
// NAV packs of the angle's units for it); false when it cannot tell. Asked once
// per title and angle.
bool AngleBytes(Ripper& ripper, const TitleRef& title, LONG angle, uint64_t& bytes);

}  // namespace cli
