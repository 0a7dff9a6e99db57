// The reference for angle rips: Debian's libdvdnav, an independent player,
// plays a title of a disc folder with one angle selected, and every block it
// hands out (the NAV packs and the data blocks, in the order it returns them)
// is recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace angles {

struct Playback {
    bool ok = false;
    std::string error;           // what went wrong when not ok
    std::vector<uint8_t> bytes;  // the blocks as libdvdnav returned them, 2048 bytes each
    int navPacks = 0;            // how many of them it returned as NAV packs
    // The same blocks split by the part of title (chapter) libdvdnav said it
    // was playing at each cell change: index 0 for part 1.
    std::vector<std::vector<uint8_t>> parts;
};

// Plays disc title `title` of the folder (the one holding VIDEO_TS) with angle
// `angle` selected before its first cell, to the end of its program chain.
Playback PlayTitle(const std::string& folder, int title, int angle);

// Plays part `part` of the title alone with angle `angle` selected: from the
// part's jump (dvdnav_part_play) to the first cell of another part.
Playback PlayPart(const std::string& folder, int title, int part, int angle);

}  // namespace angles
