// Multi-angle titles on the discs the test kit writes, played by libdvdnav
// (an independent player) with each angle selected: the kit writes the
// layout as the format has it when libdvdnav plays, angle by angle, exactly
// the sectors the kit laid out for that angle; and the ripper's angle rip
// (ITolvaneAngles) and `tolvane rip --angle` deliver for every angle the
// bytes libdvdnav plays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvdnav_player.h"
#include "kit/angle_disc.h"
#include "kit/module_host.h"
#include "kit/rip_sink.h"
#include "kit/status_text.h"
#include "kit/temp_dir.h"
#include "run_tool.h"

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

ITolvaneAngles* AnglesOf(const kit::RipperRef& ripper) {
    ITolvaneAngles* angles = nullptr;
    EXPECT_EQ(kit::StatusText(ripper->QueryInterface(IID_ITolvaneAngles,
                                                     reinterpret_cast<void**>(&angles))),
              kit::StatusText(S_OK));
    return angles;
}

TEST_P(KitAngles, EachAngleRipsAsLibdvdnavPlaysIt) {
    kit::TempDir dir;
    const kit::AngleDisc disc = kit::MakeAngleDisc(GetParam());
    const kit::WrittenDisc written = kit::WriteDisc(dir, disc.disc);
    kit::RipperRef ripper = kit::RipperRef::Create();
    ASSERT_TRUE(ripper);
    ASSERT_EQ(kit::StatusText(ripper->Open(written.vmgPath().c_str())), kit::StatusText(S_OK));
    ITolvaneAngles* angles = AnglesOf(ripper);
    ASSERT_NE(angles, nullptr);
    for (int angle = 1; angle <= disc.angles; ++angle) {
        SCOPED_TRACE("angle " + std::to_string(angle));
        angles::Playback played = angles::PlayTitle(dir.path(), 1, angle);
        ASSERT_TRUE(played.ok) << played.error;
        kit::RipSink sink;
        ASSERT_EQ(kit::StatusText(angles->RipTitleAngle(kit::RipSink::Extended, &sink, 1, 1, angle)),
                  kit::StatusText(S_OK));
        EXPECT_EQ(kit::FirstDifference(played.bytes, sink.bytes), "");
        ULONGLONG bytes = 0;
        EXPECT_EQ(kit::StatusText(angles->GetTitleAngleBytes(1, 1, angle, &bytes)),
                  kit::StatusText(S_OK));
        EXPECT_EQ(bytes, played.bytes.size());
    }
    // Past the largest block there is no such angle; the plain title rip still
    // reads every cell's whole range, as it always has.
    kit::RipSink none;
    EXPECT_EQ(kit::StatusText(angles->RipTitleAngle(kit::RipSink::Extended, &none, 1, 1,
                                                    disc.angles + 1)),
              kit::StatusText(RIPPER_E_INVALID));
    EXPECT_TRUE(none.bytes.empty());
    kit::RipSink plain;
    ASSERT_EQ(kit::StatusText(ripper->RipTitle(kit::RipSink::Plain, &plain, 1, 1)),
              kit::StatusText(S_OK));
    EXPECT_EQ(kit::FirstDifference(kit::SectorBytes(disc.disc.titleSets[0].title, disc.allSectors),
                                   plain.bytes),
              "");
    angles->Release();
}

TEST_P(KitAngles, TheToolRipsEachAngleAsLibdvdnavPlaysIt) {
    kit::TempDir dir;
    const kit::AngleDisc disc = kit::MakeAngleDisc(GetParam());
    kit::WriteDisc(dir, disc.disc);
    for (int angle = 1; angle <= disc.angles; ++angle) {
        SCOPED_TRACE("angle " + std::to_string(angle));
        angles::Playback played = angles::PlayTitle(dir.path(), 1, angle);
        ASSERT_TRUE(played.ok) << played.error;
        const std::string out = dir.file("angle.vob");
        clitest::ToolResult r = clitest::RunTool({"rip", dir.path(), "--title", "1", "--angle",
                                                  std::to_string(angle), "-q", "-o", out, "-f"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string ripped = clitest::Slurp(out);
        EXPECT_EQ(kit::FirstDifference(played.bytes,
                                       std::vector<uint8_t>(ripped.begin(), ripped.end())),
                  "");
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, KitAngles, ::testing::ValuesIn(kTitles),
                         [](const auto& info) { return kit::Describe(info.param); });

}  // namespace
