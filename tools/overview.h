// `tolvane info`: the disc on one screen, one line per title.
#pragma once

#include <string>
#include <vector>

#include "args.h"
#include "damage.h"
#include "module.h"

namespace cli {

// The disc, then a table of its titles (title set, title, duration, programs,
// size, video, audio, subpictures, how it plays) with the main title marked,
// narrowed by --title-set and --title, then `failures` (one line each, for
// title sets that could not be read). The same text on a terminal and in a pipe.
std::string DescribeOverview(Ripper& ripper, const Options& options,
                             const std::vector<TitleSetFailure>& failures);

// "ac3 2ch en": an audio stream in three words (the language left out when
// the stream has none).
std::string AudioBrief(const AudioAttributes& audio);

}  // namespace cli
