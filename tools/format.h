// Human-readable words and units for the records the component hands out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tolvane.h"

namespace cli {

// "1.4 MiB", "512 B": binary units, one decimal above bytes.
std::string HumanSize(uint64_t bytes);

// 90 kHz ticks as hh:mm:ss.ff, where ff is the frame within the second at
// `framesPerSecond` (25 PAL, 30 NTSC); negative ticks get a leading '-'.
std::string Timecode(int64_t ticks, int framesPerSecond);

// Frames per second of a video standard code: 25 for PAL, else 30.
int FramesPerSecond(const VideoAttributes& video);

// "MPEG-2, NTSC, 16:9, 720x480, ..." from the codes of a domain's video.
std::string DescribeVideo(const VideoAttributes& video);

// Words for the codes of one stream.
std::string AudioCoding(LONG coding);       // "AC-3"
std::string AudioCodingBrief(LONG coding);  // "ac3", for the overview
std::string SampleRate(LONG code);
std::string AudioDetails(const AudioAttributes& audio);
std::string SubpictureDetails(const SubpictureAttributes& subpicture);

// "1, 2, 5"
std::string NumberList(const std::vector<LONG>& numbers);

// Two language characters as stored, or "--" when they are not letters.
std::string Language(const CHAR language[2]);

// Prints rows of cells with the columns aligned, each column as wide as its
// widest cell, each row indented by `indent`. Columns whose letter in `align`
// is 'r' are right-aligned (numbers and sizes); the others left-aligned.
std::string Table(const std::vector<std::vector<std::string>>& rows, int indent,
                  const std::string& align = "");

}  // namespace cli
