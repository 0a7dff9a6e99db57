// `tolvane rip ... -o film.mkv`: a title into Matroska in one command. The
// title's program stream is streamed into ffmpeg (found on the PATH), which
// maps the video and every audio and subpicture stream the title's chain
// enables by MPEG stream id, tags their languages, turns LPCM into FLAC
// (Matroska has no codec for DVD LPCM), copies the rest, and takes the
// title's chapters. ffmpeg writes into the rip's temporary file, which takes
// the target's name only when both the rip and ffmpeg succeeded.
#pragma once

#include <string>
#include <vector>

#include "args.h"
#include "disc_files.h"
#include "module.h"
#include "rip.h"

namespace cli {

// True when the rip goes into Matroska: --format mkv, or a target ending in ".mkv".
bool WantsMatroska(const Options& options);

// The ffmpeg arguments (after the program name) for the title: input on
// standard input, chapters (ffmetadata) read from `chaptersPath`, output
// written to `outputPath`.
std::vector<std::string> MatroskaArguments(Ripper& ripper, const TitleRef& title,
                                           const std::string& chaptersPath,
                                           const std::string& outputPath);

// The full path of `program` on the PATH; empty when it is not there.
std::string FindOnPath(const std::string& program);

// The Matroska rip as a whole, once the plan is made; returns the exit code.
int MatroskaRip(Ripper& ripper, const Options& options, const RipPlan& plan, DiscFiles& files);

}  // namespace cli
