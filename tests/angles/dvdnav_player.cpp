#include "dvdnav_player.h"

#include <dvdnav/dvdnav.h>

namespace angles {

namespace {

struct Nav {
    dvdnav_t* nav = nullptr;
    ~Nav() {
        if (nav != nullptr) dvdnav_close(nav);
    }
};

// part 0: the whole title; else that part alone.
Playback Play(const std::string& folder, int title, int part, int angle) {
    Playback out;
    Nav n;
    if (dvdnav_open(&n.nav, folder.c_str()) != DVDNAV_STATUS_OK) {
        out.error = "libdvdnav cannot open " + folder;
        return out;
    }
    auto fail = [&](const std::string& what) {
        out.error = what + ": " + dvdnav_err_to_string(n.nav);
        return out;
    };
    dvdnav_set_readahead_flag(n.nav, 0);
    // The angle register can be set only inside the title; the title is then
    // started again, so that its first angle block already plays that angle.
    if (dvdnav_title_play(n.nav, title) != DVDNAV_STATUS_OK) return fail("title_play");
    if (dvdnav_angle_change(n.nav, angle) != DVDNAV_STATUS_OK) return fail("angle_change");
    if (part == 0) {
        if (dvdnav_title_play(n.nav, title) != DVDNAV_STATUS_OK) return fail("title_play again");
    } else if (dvdnav_part_play(n.nav, title, part) != DVDNAV_STATUS_OK) {
        return fail("part_play");
    }

    uint8_t block[DVD_VIDEO_LB_LEN];
    bool inTitle = false;
    int playing = 0;  // the part of the cell being played, 1-based
    for (int steps = 0; steps < 10000000; ++steps) {
        int event = 0, length = 0;
        if (dvdnav_get_next_block(n.nav, block, &event, &length) != DVDNAV_STATUS_OK)
            return fail("get_next_block");
        switch (event) {
            case DVDNAV_BLOCK_OK:
            case DVDNAV_NAV_PACKET:
                if (length != DVD_VIDEO_LB_LEN) {
                    out.error = "a block of " + std::to_string(length) + " bytes";
                    return out;
                }
                out.bytes.insert(out.bytes.end(), block, block + length);
                if (playing >= 1) {
                    if (out.parts.size() < size_t(playing)) out.parts.resize(size_t(playing));
                    out.parts[size_t(playing) - 1].insert(out.parts[size_t(playing) - 1].end(),
                                                          block, block + length);
                }
                if (event == DVDNAV_NAV_PACKET) ++out.navPacks;
                break;
            case DVDNAV_STILL_FRAME:
                dvdnav_still_skip(n.nav);
                break;
            case DVDNAV_WAIT:
                dvdnav_wait_skip(n.nav);
                break;
            case DVDNAV_CELL_CHANGE: {
                int32_t t = 0, p = 0;
                // Past the end of the title's chain the player leaves the title.
                const bool now =
                    dvdnav_current_title_info(n.nav, &t, &p) == DVDNAV_STATUS_OK && t == title;
                // A part played alone ends where another part's cell begins.
                if ((inTitle && !now) || (part != 0 && now && playing != 0 && p != part)) {
                    out.ok = true;
                    return out;
                }
                inTitle = now;
                playing = now ? p : 0;
                break;
            }
            case DVDNAV_STOP:
                out.ok = true;
                return out;
            default:
                break;
        }
    }
    out.error = "libdvdnav did not stop";
    return out;
}

}  // namespace

Playback PlayTitle(const std::string& folder, int title, int angle) {
    return Play(folder, title, 0, angle);
}

Playback PlayPart(const std::string& folder, int title, int part, int angle) {
    return Play(folder, title, part, angle);
}

}  // namespace angles
