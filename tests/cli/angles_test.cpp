// `tolvane rip --angle`, `info` and `chapters` on multi-angle discs of the
// test kit: a title with angle blocks rips, times and counts one angle. The
// kit's layout of each angle is the one libdvdnav plays (tests/angles/).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "format.h"
#include "kit/angle_disc.h"
#include "kit/temp_dir.h"
#include "run_tool.h"
#include "tables.h"

using clitest::Contains;
using clitest::Opened;
using clitest::RunTool;
using clitest::Slurp;
using clitest::ToolResult;

namespace {

kit::AngleTitle Title(std::vector<kit::AngleBlock> blocks, bool leadingCell = true,
                      std::vector<uint32_t> fileSectors = {}) {
    kit::AngleTitle t;
    t.blocks = std::move(blocks);
    t.leadingCell = leadingCell;
    t.fileSectors = std::move(fileSectors);
    return t;
}

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(Angles, EachAngleRipsAsItPlays) {
    for (const kit::AngleTitle& title : {Title({{3, true, 3}}), Title({{4, true, 2}, {2, false, 3}}, false, {29})}) {
        SCOPED_TRACE(kit::Describe(title));
        kit::TempDir dir;
        const kit::AngleDisc disc = kit::MakeAngleDisc(title);
        kit::WriteDisc(dir, disc.disc);
        const kit::Domain& domain = disc.disc.titleSets[0].title;
        for (int angle = 0; angle <= disc.angles; ++angle) {
            SCOPED_TRACE("angle " + std::to_string(angle));
            std::vector<std::string> args = {"rip", dir.path(), "--title", "1", "-q", "-o",
                                             dir.file("a.vob"), "--force"};
            if (angle != 0) args.insert(args.end(), {"--angle", std::to_string(angle)});
            ToolResult r = RunTool(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const int played = angle == 0 ? 1 : angle;  // angle 1 when none is given
            EXPECT_TRUE(Slurp(dir.file("a.vob")) ==
                        Bytes(kit::SectorBytes(domain, disc.angleSectors[played - 1])));
        }
        ToolResult none = RunTool({"rip", dir.path(), "--title", "1", "--angle",
                                   std::to_string(disc.angles + 1), "-o", dir.file("b.vob")});
        EXPECT_EQ(none.exitCode, 1);
        EXPECT_TRUE(Contains(none.err, "title 1 has no angle " + std::to_string(disc.angles + 1) +
                                           " (its angles: 1 to " + std::to_string(disc.angles) +
                                           ")"))
            << none.err;
    }
}

// --program P and P-Q with --angle: each program as it plays with the angle,
// programs cut inside a block too; a program that plays nothing with the
// angle is left out of a range, and alone is an error.
TEST(Angles, ProgramsRipAsTheyPlayWithTheAngle) {
    kit::AngleTitle title = Title({{3, true, 3}}, true, {19});
    title.programMap = {1, 3, 5};  // p a1 | a2 a3 | p
    kit::TempDir dir;
    const kit::AngleDisc disc = kit::MakeAngleDisc(title);
    kit::WriteDisc(dir, disc.disc);
    const kit::Domain& domain = disc.disc.titleSets[0].title;
    for (int angle = 1; angle <= disc.angles; ++angle) {
        for (const std::string& range : {std::string("1"), std::string("2"), std::string("1-3")}) {
            SCOPED_TRACE("angle " + std::to_string(angle) + ", --program " + range);
            const int first = range[0] - '0', last = range.back() - '0';
            std::vector<uint32_t> sectors;
            for (int p = first; p <= last; ++p) {
                const std::vector<uint32_t> s = kit::ProgramSectors(disc, angle, p);
                sectors.insert(sectors.end(), s.begin(), s.end());
            }
            ToolResult r =
                RunTool({"rip", dir.path(), "--title", "1", "--program", range, "--angle",
                         std::to_string(angle), "-q", "-o", dir.file("p.vob"), "-f"});
            if (sectors.empty()) {
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_TRUE(Contains(r.err, "program 2 of title 1 plays nothing with angle 1"))
                    << r.err;
                continue;
            }
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(Slurp(dir.file("p.vob")) == Bytes(kit::SectorBytes(domain, sectors)));
        }
    }
    ToolResult none = RunTool({"rip", dir.path(), "--title", "1", "--program", "4", "--angle", "2",
                               "-o", dir.file("b.vob")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(Contains(none.err, "title 1 has no program 4 (its programs: 1, 2, 3)")) << none.err;
}

// info --full gives each program's size with one angle, angle 1 or the one
// --angle names, and the title's with it; a title without that angle is an
// error.
TEST(Angles, InfoSizesEachProgramWithOneAngle) {
    kit::AngleTitle title = Title({{3, true, 3}});
    title.programMap = {1, 3, 5};  // p a1 | a2 a3 | p
    kit::TempDir dir;
    const kit::AngleDisc disc = kit::MakeAngleDisc(title);
    kit::WriteDisc(dir, disc.disc);
    for (int angle : {0, 1, 3}) {
        SCOPED_TRACE("angle " + std::to_string(angle));
        std::vector<std::string> args = {"info", dir.path(), "--full", "--title", "1"};
        if (angle != 0) args.insert(args.end(), {"--angle", std::to_string(angle)});
        ToolResult r = RunTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const int played = angle == 0 ? 1 : angle;
        const char* cells[] = {"1:1 2:1", "3:1 4:1", "5:1"};  // each program's, VOB:cell
        for (int p = 1; p <= 3; ++p) {
            const size_t bytes = kit::ProgramSectors(disc, played, p).size() * kit::kSector;
            EXPECT_TRUE(Contains(r.out, "  " + cli::HumanSize(bytes) + "  " + cells[p - 1]))
                << "program " << p << ": " << r.out;
        }
        EXPECT_FALSE(Contains(r.out, " - ")) << r.out;
        EXPECT_TRUE(Contains(
            r.out, cli::HumanSize(disc.angleSectors[played - 1].size() * kit::kSector) + ", "))
            << r.out;
    }
    ToolResult none = RunTool({"info", dir.path(), "--title", "1", "--angle", "4"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(Contains(none.err, "has no angle 4 (its angles: 1 to 3)")) << none.err;
    ToolResult alone = RunTool({"info", dir.path(), "--angle", "2"});
    EXPECT_EQ(alone.exitCode, 2);
    EXPECT_TRUE(Contains(alone.err, "--angle goes with --title")) << alone.err;
}

// The title's duration and size are one angle's, and its chapters follow one
// angle's times.
TEST(Angles, OneAngleIsTimedCountedAndChaptered) {
    kit::TempDir dir;
    const kit::AngleDisc disc = kit::MakeAngleDisc(Title({{5, false, 2}, {3, true, 3}}));
    const kit::WrittenDisc written = kit::WriteDisc(dir, disc.disc);
    {
        Opened opened(written.vmgPath());
        ASSERT_EQ(opened.status, S_OK);
        std::vector<cli::TitleRef> titles = cli::Titles(opened.ripper);
        ASSERT_EQ(titles.size(), 1u);
        EXPECT_EQ(titles[0].ticks, disc.oneAngleTicks);
        EXPECT_EQ(titles[0].bytes, disc.angleSectors[0].size() * kit::kSector);
    }
    ToolResult info = RunTool({"info", dir.path()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // One angle plays its units in disc order.
    EXPECT_TRUE(Contains(info.out, "00:00:12.00         5       5  98.0 KiB  NTSC 4:3  -      -            sequential"))
        << info.out;
    ToolResult chapters = RunTool({"chapters", dir.path(), "--title", "1"});
    ASSERT_EQ(chapters.exitCode, 0) << chapters.err;
    std::vector<uint64_t> starts;
    std::istringstream in(chapters.out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("START=", 0) == 0) starts.push_back(std::stoull(line.substr(6)));
    std::vector<uint64_t> want;
    uint64_t at = 0;
    for (int64_t ticks : disc.chapterTicks) {
        want.push_back(at);
        at += (uint64_t(ticks) * 1001 + 500) / 1000;  // NTSC marks
    }
    EXPECT_EQ(starts, want);
}

// --all rips angle 1 of such a title, says so in the manifest, and verifies.
TEST(Angles, AllRipsTheFirstAngle) {
    kit::TempDir dir;
    const kit::AngleDisc disc = kit::MakeAngleDisc(Title({{2, true, 3}}));
    kit::WriteDisc(dir, disc.disc);
    const std::string out = dir.file("all");
    ToolResult r = RunTool({"rip", dir.path(), "--all", out, "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Slurp(clitest::In(out, "ts01_title01.vob")) ==
                Bytes(kit::SectorBytes(disc.disc.titleSets[0].title, disc.angleSectors[0])));
    EXPECT_TRUE(Contains(Slurp(clitest::In(out, "manifest.json")), "\"angle\":1"));
    ToolResult verify = RunTool({"verify", out});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
}

// A disc whose video manager is damaged is read title set by title set: its
// angles rip there as from the intact disc (padding too).
TEST(Angles, EachAngleRipsFromADiscReadTitleSetByTitleSet) {
    kit::TempDir dir;
    const kit::AngleDisc disc = kit::MakeAngleDisc(Title({{3, true, 2}, {2, false, 3}}, true, {29}));
    const kit::WrittenDisc written = kit::WriteDisc(dir, disc.disc);
    std::vector<std::string> intact;
    for (int angle = 1; angle <= disc.angles; ++angle) {
        const std::string file = dir.file("intact" + std::to_string(angle) + ".vob");
        ToolResult r = RunTool({"rip", dir.path(), "--title", "1", "--angle",
                                std::to_string(angle), "-q", "-o", file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        intact.push_back(Slurp(file));
    }
    // Menus the video manager says it has, whose cell table lies past its end.
    kit::PatchBytes(written.vmgPath(), kit::kMenuVobStart, {0, 0, 0, 1});
    kit::PatchBytes(written.vmgPath(), kit::kMenuCadtSector, {0, 0, 0x10, 0});
    for (int angle = 1; angle <= disc.angles; ++angle) {
        SCOPED_TRACE("angle " + std::to_string(angle));
        for (bool pad : {false, true}) {
            const std::string file = dir.file("alone.vob");
            std::vector<std::string> args = {"rip", dir.path(), "--title", "1", "--angle",
                                             std::to_string(angle), "-q", "-o", file, "--force"};
            if (pad) args.insert(args.end(), {"--error", "pad"});
            ToolResult r = RunTool(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(Contains(r.err, "its title sets are read one by one")) << r.err;
            EXPECT_TRUE(Slurp(file) == intact[size_t(angle - 1)]);
        }
    }
    ToolResult none = RunTool({"rip", dir.path(), "--title", "1", "--angle",
                               std::to_string(disc.angles + 1), "-o", dir.file("b.vob")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(Contains(none.err, "(its angles: 1 to " + std::to_string(disc.angles) + ")"))
        << none.err;
    // Its programs too: the second, a block, with each angle.
    const kit::Domain& domain = disc.disc.titleSets[0].title;
    for (int angle = 1; angle <= disc.angles; ++angle) {
        SCOPED_TRACE("program 2, angle " + std::to_string(angle));
        const std::string file = dir.file("program.vob");
        ToolResult r = RunTool({"rip", dir.path(), "--title", "1", "--program", "2", "--angle",
                                std::to_string(angle), "-q", "-o", file, "--force"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Slurp(file) ==
                    Bytes(kit::SectorBytes(domain, kit::ProgramSectors(disc, angle, 2))));
    }
}

TEST(Angles, AngleGoesWithWholeTitles) {
    ToolResult r = RunTool({"rip", "disc", "--title-vob", "1", "--angle", "2", "-o", "x"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "--angle goes with --title or --main")) << r.err;
    r = RunTool({"rip", "disc", "--title", "1", "--angle", "10", "-o", "x"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "--angle needs a number from 1 to 9")) << r.err;
}

}  // namespace
