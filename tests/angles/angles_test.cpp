// Multi-angle titles on the discs the test kit writes, played by libdvdnav
// (an independent player) with each angle selected: the kit writes the
// layout as the format has it when libdvdnav plays, angle by angle, exactly
// the sectors the kit laid out for that angle; and the ripper's angle rip
// (ITolvaneAngles) and `tolvane rip --angle` deliver for every angle the
// bytes libdvdnav plays; and so does each program (chapter) alone, through
// ITolvaneProgramAngles and `tolvane rip --program`, against the chapters
// libdvdnav tells it plays, also where programs are cut inside blocks.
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
                      std::vector<uint32_t> fileSectors = {},
                      std::vector<uint8_t> programMap = {}) {
    kit::AngleTitle t;
    t.blocks = std::move(blocks);
    t.leadingCell = leadingCell;
    t.fileSectors = std::move(fileSectors);
    t.programMap = std::move(programMap);
    return t;
}

// The last three cut programs inside blocks: p a1 | a2 a3 | p, then
// p a1 | a2 p b1 | b2 b3 p, then every cell a program.
const std::vector<kit::AngleTitle> kTitles = {
    Title({{2, true, 3}}),
    Title({{9, true, 2}}),
    Title({{3, false, 3}}),
    Title({{4, true, 4}, {2, false, 2}}, false),
    Title({{5, false, 2}, {3, true, 3}}, true, {37}),
    Title({{3, true, 3}}, true, {}, {1, 3, 5}),
    Title({{2, true, 2}, {3, false, 2}}, true, {}, {1, 3, 6}),
    Title({{4, true, 2}}, true, {}, {1, 2, 3, 4, 5, 6}),
};

// Whether the program's entry cell is a block's second cell or later: there
// libdvdnav, told to play the chapter, plays that cell whatever the angle
// ("did not enter at first cell").
bool EntersInsideABlock(const kit::AngleDisc& disc, int program) {
    const kit::Pgc& pgc = disc.disc.titleSets[0].pgcs[0];
    const uint8_t mode = pgc.cells[disc.programMap[program - 1] - 1].category >> 6;
    return mode == 2 || mode == 3;
}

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

// Each program with each angle: libdvdnav's chapters as it plays the title
// (the part it says each cell is in) are the kit's layout, the program rip
// and its count deliver them, and so does libdvdnav playing the chapter alone
// wherever it enters the chapter at a block's first cell or outside blocks.
TEST_P(KitAngles, EachProgramRipsAsLibdvdnavPlaysTheChapter) {
    kit::TempDir dir;
    const kit::AngleDisc disc = kit::MakeAngleDisc(GetParam());
    const kit::WrittenDisc written = kit::WriteDisc(dir, disc.disc);
    const kit::Domain& title = disc.disc.titleSets[0].title;
    kit::RipperRef ripper = kit::RipperRef::Create();
    ASSERT_TRUE(ripper);
    ASSERT_EQ(kit::StatusText(ripper->Open(written.vmgPath().c_str())), kit::StatusText(S_OK));
    ITolvaneProgramAngles* programs = nullptr;
    ASSERT_EQ(kit::StatusText(ripper->QueryInterface(IID_ITolvaneProgramAngles,
                                                     reinterpret_cast<void**>(&programs))),
              kit::StatusText(S_OK));
    const int count = int(disc.programMap.size());
    for (int angle = 1; angle <= disc.angles; ++angle) {
        angles::Playback played = angles::PlayTitle(dir.path(), 1, angle);
        ASSERT_TRUE(played.ok) << played.error;
        ASSERT_LE(played.parts.size(), size_t(count));
        played.parts.resize(size_t(count));
        for (int p = 1; p <= count; ++p) {
            SCOPED_TRACE("angle " + std::to_string(angle) + ", program " + std::to_string(p));
            const std::vector<uint8_t>& chapter = played.parts[size_t(p - 1)];
            EXPECT_EQ(kit::FirstDifference(
                          kit::SectorBytes(title, kit::ProgramSectors(disc, angle, p)), chapter),
                      "")
                << "libdvdnav's chapter is not the kit's";
            kit::RipSink sink;
            ASSERT_EQ(kit::StatusText(
                          programs->RipProgramAngle(kit::RipSink::Extended, &sink, 1, 1, p, angle)),
                      kit::StatusText(chapter.empty() ? S_FALSE : S_OK));
            EXPECT_EQ(kit::FirstDifference(chapter, sink.bytes), "");
            ULONGLONG bytes = 0;
            EXPECT_TRUE(SUCCEEDED(programs->GetProgramAngleBytes(1, 1, p, angle, &bytes)));
            EXPECT_EQ(bytes, chapter.size());
            if (EntersInsideABlock(disc, p) || chapter.empty()) continue;
            angles::Playback alone = angles::PlayPart(dir.path(), 1, p, angle);
            ASSERT_TRUE(alone.ok) << alone.error;
            EXPECT_EQ(kit::FirstDifference(alone.bytes, sink.bytes), "")
                << "libdvdnav plays the chapter alone otherwise";
        }
    }
    programs->Release();
}

// `rip --program P --angle A` and a range of programs write what libdvdnav
// plays of those chapters.
TEST_P(KitAngles, TheToolRipsProgramsOfAnAngleAsLibdvdnavPlaysThem) {
    kit::TempDir dir;
    const kit::AngleDisc disc = kit::MakeAngleDisc(GetParam());
    kit::WriteDisc(dir, disc.disc);
    const int count = int(disc.programMap.size());
    for (int angle = 1; angle <= disc.angles; angle += disc.angles > 2 ? disc.angles - 1 : 1) {
        angles::Playback played = angles::PlayTitle(dir.path(), 1, angle);
        ASSERT_TRUE(played.ok) << played.error;
        played.parts.resize(size_t(count));
        struct Range {
            int first, last;
        };
        for (const Range& r : {Range{count > 1 ? 2 : 1, count > 1 ? 2 : 1}, Range{1, count}}) {
            SCOPED_TRACE("angle " + std::to_string(angle) + ", programs " +
                         std::to_string(r.first) + "-" + std::to_string(r.last));
            std::vector<uint8_t> want;
            for (int p = r.first; p <= r.last; ++p)
                want.insert(want.end(), played.parts[size_t(p - 1)].begin(),
                            played.parts[size_t(p - 1)].end());
            const std::string out = dir.file("program.vob");
            clitest::ToolResult result =
                clitest::RunTool({"rip", dir.path(), "--title", "1", "--program",
                                  std::to_string(r.first) + "-" + std::to_string(r.last), "--angle",
                                  std::to_string(angle), "-q", "-o", out, "-f"});
            if (want.empty()) {
                EXPECT_NE(result.exitCode, 0) << "nothing to write is not a rip";
                continue;
            }
            ASSERT_EQ(result.exitCode, 0) << result.err;
            const std::string ripped = clitest::Slurp(out);
            EXPECT_EQ(
                kit::FirstDifference(want, std::vector<uint8_t>(ripped.begin(), ripped.end())), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, KitAngles, ::testing::ValuesIn(kTitles),
                         [](const auto& info) { return kit::Describe(info.param); });

}  // namespace
