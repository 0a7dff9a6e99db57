// A whole disc whose Open failed after it was identified (the last title
// set cannot be read, or the video manager's own menus) read title set by
// title set: each VTS_nn_0.IFO that reads is opened alone, and the tool goes
// on with them as one disc.
#pragma once

#include <string>
#include <vector>

#include "damage.h"
#include "disc_files.h"
#include "module.h"

namespace cli {

// When `vmgName` among `files` is a video manager, opens each title set it
// counts that is not in `failures` on a ripper of its own, and gives
// `ripper` one object with the ripper's interfaces that answers for all of
// them (title set n at index n, the count the video manager gives, nothing
// at index 0). False, with `ripper` as it was, when no title set reads.
bool OpenTitleSetsAlone(Ripper& ripper, DiscFiles& files, const std::string& vmgName,
                        const std::vector<TitleSetFailure>& failures);

}  // namespace cli
