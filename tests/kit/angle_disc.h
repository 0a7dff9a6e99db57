// Multi-angle discs laid out as the DVD-Video format has them, VOB unit by
// VOB unit, so that a player can play them: a title whose chain holds plain
// cells and angle blocks of 2 to 9 angles. The angles of a block lie in
// interleaved units (ILVUs) that take turns in the VOB set; each unit's NAV
// packs say where the angle goes on:
//   - a seamless block: the DSI's seamless playback information (SML_PBI:
//     the end of the unit, the angle's next unit) and seamless angle
//     information (SML_AGLI: every angle's next unit);
//   - a non-seamless block: the PCI's non-seamless angle information
//     (NSML_AGLI: the VOB unit each angle goes on with).
// The VOB units, the units and the cells differ in size, so a reader that
// takes a wrong turn reads other sectors. Every sector of the title VOB set
// carries its own number (Domain::navPacks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/disc_writer.h"

namespace kit {

struct AngleBlock {
    int angles = 2;         // 2 to 9
    bool seamless = true;   // interleaved and seamless, else non-seamless
    int units = 3;          // interleaved units of each angle
};

// A title: a plain cell first (when `leadingCell`), then each block followed by
// a plain cell. Each plain cell and each block is a program (a chapter).
struct AngleTitle {
    std::vector<AngleBlock> blocks;
    bool leadingCell = true;
    // Sizes of VTS_01_1.VOB, VTS_01_2.VOB, ... in sectors; empty: one file.
    // The last file takes whatever the others leave.
    std::vector<uint32_t> fileSectors;
    // The programs' entry cells (1-based cells of the chain, rising), to cut
    // the title into chapters elsewhere, inside blocks too; empty: each plain
    // cell and each block is a program.
    std::vector<uint8_t> programMap;
    // Every VOB unit this many times as long (1 to 1000: 2 to 5 sectors each,
    // times this), for units of a real disc's size.
    uint32_t sectorScale = 1;
};

// One cell of the chain (0-based) that plays with an angle, and the sectors
// it plays then, in order.
struct PlayedCell {
    int cell = 0;
    std::vector<uint32_t> sectors;
};

struct AngleDisc {
    Disc disc;       // one title set holding title 1, playable
    int angles = 1;  // the title's angle count (AGL_Ns): its largest block
    // For angle 1 to `angles` (index 0 for angle 1): the sectors of the title
    // VOB set that playing the title with that angle reads, in order. In a
    // block with fewer angles than that, a player plays the block's first.
    std::vector<std::vector<uint32_t>> angleSectors;
    std::vector<uint32_t> allSectors;  // every cell in chain order, as a plain rip reads it
    int64_t oneAngleTicks = 0;         // the title's playback time with one angle
    std::vector<int64_t> chapterTicks;  // each program's time with one angle
    // For each angle as angleSectors: the cells that play, in chain order.
    std::vector<std::vector<PlayedCell>> angleCells;
    std::vector<uint8_t> programMap;  // the chain's program map as written
};

AngleDisc MakeAngleDisc(const AngleTitle& title);

// The sectors program `program` (1-based) plays with `angle`: those of its
// cells (from its entry cell to the next program's) that play with it.
std::vector<uint32_t> ProgramSectors(const AngleDisc& disc, int angle, int program);

// The bytes of `sectors` of the domain's VOB set, in that order.
std::vector<uint8_t> SectorBytes(const Domain& domain, const std::vector<uint32_t>& sectors);

// The sector numbers of a rip of such a VOB set, sector by sector: a NAV
// pack's NV_PCK_LBN, any other sector's own number; -1 for a sector that
// carries neither (or a piece shorter than a sector).
std::vector<int64_t> SectorsOf(const std::vector<uint8_t>& bytes);

// Short text of a title's layout for test names: "s2x3+n3x2".
std::string Describe(const AngleTitle& title);

}  // namespace kit
