// Multi-angle titles on the discs the test kit writes, played by libdvdnav
// (an independent player) with each angle selected: the kit writes the
// layout as the format has it when libdvdnav plays, angle by angle, exactly
// the sectors the kit laid out for that angle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvdnav_player.h"
#include "kit/angle_disc.h"
#include "kit/temp_dir.h"

namespace {

// Seamless and non-seamless blocks of 2 to 9 angles; titles that start with a
// block, hold several, and span VOB files.
kit::AngleTitle Title(std::vector<kit::AngleBlock> blocks, bool leadingCell = true,
                      std::vector<uint32_t> fileSectors = {}) {
    kit::AngleTitle t;
    t.blocks = std::move(blocks);
    t.leadingCell = leadingCell;
    t.fileSectors = std::move(fileSectors);
    return t;
}

const std::vector<kit::AngleTitle> kTitles = {
    Title({{2, true, 3}}),
    Title({{9, true, 2}}),
    Title({{3, false, 3}}),
    Title({{4, true, 4}, {2, false, 2}}, false),
    Title({{5, false, 2}, {3, true, 3}}, true, {37}),
};

class KitAngles : public ::testing::TestWithParam<kit::AngleTitle> {};

TEST_P(KitAngles, LibdvdnavPlaysEachAngleAsLaidOut) {
    kit::TempDir dir;
    const kit::AngleDisc disc = kit::MakeAngleDisc(GetParam());
    kit::WriteDisc(dir, disc.disc);
    const kit::Domain& title = disc.disc.titleSets[0].title;
    for (int angle = 1; angle <= disc.angles; ++angle) {
        SCOPED_TRACE("angle " + std::to_string(angle));
        angles::Playback played = angles::PlayTitle(dir.path(), 1, angle);
        ASSERT_TRUE(played.ok) << played.error;
        const std::vector<uint8_t> want = kit::SectorBytes(title, disc.angleSectors[angle - 1]);
        EXPECT_EQ(played.bytes.size(), want.size());
        EXPECT_TRUE(played.bytes == want) << "libdvdnav plays other sectors";
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, KitAngles, ::testing::ValuesIn(kTitles),
                         [](const auto& info) { return kit::Describe(info.param); });

}  // namespace
