// The angle blocks of a title, as its chain's cell playback information has
// them: runs of cells of which a player plays one, the selected angle's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module.h"
#include "tables.h"

namespace cli {

struct TitleAngles {
    bool blocks = false;  // the chain holds angle blocks
    LONG largest = 1;     // the angles of its largest block
    // With the angle (a block's other cells left out): the title's playback
    // time and each program's, in chain order.
    int64_t ticks = 0;
    std::vector<int64_t> programTicks;
    std::vector<bool> programBlocks;  // each program: whether it holds angle cells
    std::vector<bool> cellPlayed;     // each cell in chain order: whether the angle plays it
};

// What the second view of the tables says of the title's angle blocks, the
// times as it plays with `angle` (a block with fewer angles plays its first
// cell); no blocks when the component has no view of its chain, or when its
// programs do not hold every cell of the chain.
TitleAngles AnglesOf(Ripper& ripper, const TitleRef& title, LONG angle = 1);

// The bytes the title plays with `angle`, from the component (which reads the
// NAV packs of the angle's units for it); false when it cannot tell. Asked once
// per title and angle.
bool AngleBytes(Ripper& ripper, const TitleRef& title, LONG angle, uint64_t& bytes);

// The component's rips of one program of a title with one angle
// (ITolvaneProgramAngles of the ripper that rips angles), for as long as this
// lives; null when the module has none.
class ProgramAngles {
  public:
    explicit ProgramAngles(Ripper& ripper);
    ~ProgramAngles();
    ProgramAngles(const ProgramAngles&) = delete;
    ProgramAngles& operator=(const ProgramAngles&) = delete;
    ITolvaneProgramAngles* get() const { return programs_; }

  private:
    ITolvaneProgramAngles* programs_ = nullptr;
};

// The bytes program `program` of the title plays with `angle`, as
// ProgramAngleBytes gives them (0 when none of its cells plays with it);
// false when the component cannot tell.
bool ProgramAngleBytes(Ripper& ripper, const TitleRef& title, LONG program, LONG angle,
                       uint64_t& bytes);

// Whether the title has angle `angle`: any title has angle 1, one with angle
// blocks 1 to its largest. False with a message naming the title `name`.
bool HasAngle(const TitleAngles& angles, const std::string& name, LONG angle, std::string& error);

// The title's time and bytes as it plays with `angle`, for one with angle blocks.
void PlayWithAngle(Ripper& ripper, TitleRef& title, LONG angle);

}  // namespace cli
