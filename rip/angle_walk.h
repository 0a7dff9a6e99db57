// A title played with one angle selected: which cells of its chain play, and
// the sectors of an angle cell, found through the NAV packs of its units.
#pragma once

#include "io/dvd_io.h"
#include "platform/win32.h"
#include "stream/streamer.h"
#include "tolvane.h"

namespace angles {

constexpr LONG kMaxAngles = 9;

// The angle the cell at `index` of the chain's cells plays for, when it plays
// with `angle` selected: 0 for a cell outside angle blocks, its place in the
// block (1 to 9) for the one cell of the block that plays, -1 for a cell
// that does not play. A block with fewer angles plays its first cell.
LONG PlayedAngle(const C_PBI* cells, ULONG count, ULONG index, LONG angle);

// The largest angle block of the chain (1 when it has none).
LONG LargestBlock(const C_PBI* cells, ULONG count);

// Where a walk's runs of sectors go: `Run` gets each run (inclusive sector
// numbers of the title VOB set) in playback order.
class RunSink {
  public:
    virtual HRESULT Run(DWORD first, DWORD last) = 0;

  protected:
    ~RunSink() = default;
};

// Walks the angle cell `cell` (its place in its block `place`, 1 to 9) of title
// set `titleSet` from its first VOB unit to its end through its NAV packs,
// read from `files` (the title set's, held open for the whole rip).
// RIPPER_E_BAD_FORMAT when a NAV pack is missing where the walk leads, or a
// unit lies outside the cell, or the next one does not lie after it.
HRESULT WalkAngleCell(TitleVobFiles& files, LONG titleSet, const C_PBI& cell, LONG place,
                      RunSink& runs);

}  // namespace angles
