// A disc whose feature hides among decoys, as some discs are authored to
// mislead copiers: titles of about the same length that play the same cells
// in scrambled orders, one of them a little longer than the feature, and the
// feature itself neither first nor longest.
#pragma once

#include <vector>

#include "kit/disc_writer.h"

namespace kit {

// One title set, seven cells in VOB 1 (cells 1 to 6 of ten minutes, cell 7
// of twenty seconds), and these titles:
//   1  decoy  cells 3 1 5 2 6 4      6 programs  60:00, 5 jumps
//   2  decoy  cells 2 1 4 3 6 5 7    7 programs  60:20, 6 jumps (the longest)
//   3  decoy  cells 6 5 4 3 2 1      6 programs  60:00, 5 jumps
//   4  feature cells 1 2 3 4 5 6     3 programs  60:00, sequential
//   5  trailer cell 7                1 program   00:20, sequential
Disc DecoyDisc();

constexpr int kDecoyFeature = 4;
// Jumps of titles 1 to 5, in order.
inline const std::vector<int> kDecoyJumps{5, 6, 5, 0, 0};
// The feature's bytes: cells 1 to 6, sectors 0 to 23 of VTS_01_1.VOB.
constexpr uint32_t kDecoyFeatureSectors = 24;

}  // namespace kit
