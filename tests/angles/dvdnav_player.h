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
};

// Plays disc title `title` of the folder (the one holding VIDEO_TS) with angle
// `angle` selected before its first cell, to the end of its program chain.
Playback PlayTitle(const std::string& folder, int title, int angle);

}  // namespace angles
