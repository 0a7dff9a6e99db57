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

// The full path of `program` on the PATH; empty when it is not there. On
// Windows a name without an extension is looked for as NAME.exe, and only the
// PATH's folders are searched (not the current one).
std::string FindOnPath(const std::string& program);

// The command line of a Windows program: `args`[0] is the program's path, the
// rest its arguments, each quoted so that CommandLineToArgvW (and the C
// runtime's parser) give them back exactly. False when the path holds a
// quotation mark, which no quoting of a program's name can carry.
bool WindowsCommandLine(const std::vector<std::string>& args, std::string& line);

// The Matroska rip as a whole, once the plan is made; returns the exit code.
int MatroskaRip(Ripper& ripper, const Options& options, const RipPlan& plan, DiscFiles& files);

}  // namespace cli
