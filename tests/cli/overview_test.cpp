// `tolvane info` as a person first meets it, and the main title: the overview
// on the sample discs, its narrowing, and the feature found among decoys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/decoy_disc.h"
#include "kit/sample_discs.h"
#include "kit/temp_dir.h"
#include "run_tool.h"
#include "tables.h"

using clitest::Contains;
using clitest::Lines;
using clitest::RunTool;
using clitest::ToolResult;

namespace {

TEST(Overview, OneLinePerTitleWithItsStreamsAndTheMainTitleMarked) {
    std::string disc = kit::SampleDiscNamed("ntsc_disc").folder();
    ToolResult r = RunTool({"info", disc});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Title 1 plays 58 + 32 + 60 frames: at the nominal 30 per second, 5 s. Titles
    // are numbered across the disc; each lists the streams its chain plays, by the
    // stream ids they carry in the VOBs (title 2 shows no subpicture).
    EXPECT_EQ(Lines(r.out),
              "Disc: " + disc +
                  "\n"
                  "2 title sets, 3 titles\n"
                  "\n"
                  "   title  set  in set     duration  programs  angles       size  video      "
                  "audio                                subpictures  playback\n"
                  "*      1    1       1  00:00:05.00         3       1  630.0 KiB  NTSC 4:3   "
                  "0x80 ac3 2ch en, 0x1c0 mpeg1 2ch fr  0x20 en      sequential\n"
                  "       2    1       2  00:00:02.00         2       1  118.0 KiB  NTSC 4:3   "
                  "0x80 ac3 2ch en, 0x1c0 mpeg1 2ch fr  -            sequential\n"
                  "       3    2       1  00:00:02.00         1       1  248.0 KiB  NTSC 16:9  "
                  "0x80 ac3 6ch de                      -            sequential\n"
                  "\n"
                  "* main title (rip --main): the longest title\n");
}

// The overview's lines of titles: a mark or a space, then the title set's number.
std::vector<std::string> TitleRows(const std::string& out) {
    std::vector<std::string> rows;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end - at);
        size_t number = line.find_first_not_of(' ', 1);
        if (line.size() > 1 && (line[0] == ' ' || line[0] == '*') && line[1] == ' ' &&
            number != std::string::npos && line[number] >= '0' && line[number] <= '9')
            rows.push_back(line);
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return rows;
}

TEST(Overview, TitleSetAndTitleNarrowEitherView) {
    const kit::SampleDisc& disc = kit::SampleDiscNamed("ntsc_disc");
    struct Case {
        std::vector<std::string> narrowing;
        size_t rows;            // overview lines of titles
        const char* fullHas;    // in --full
        const char* fullLacks;  // not in --full
    };
    const Case cases[] = {
        {{"--title-set", "2"}, 1, "Title set 2 (VTS_02)", "Title set 1 (VTS_01)"},
        {{"--title", "2"}, 1, "Title 2 (disc title 2, PGC 2)", "Title 1 ("},
        {{"--title", "3"}, 1, "Title 1 (disc title 3, PGC 1)", "Title set 1"},
        {{"--title", "1", "--title-set", "2"}, 1, "Title set 2 (VTS_02)", "Title set 1"},
        {{"--title-set", "0"}, 0, "Video manager (VIDEO_TS)", "Title set 1"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"info", disc.folder()};
        args.insert(args.end(), c.narrowing.begin(), c.narrowing.end());
        std::string line = c.narrowing[0] + " " + c.narrowing[1];
        ToolResult overview = RunTool(args);
        ASSERT_EQ(overview.exitCode, 0) << line << ": " << overview.err;
        EXPECT_EQ(TitleRows(Lines(overview.out)).size(), c.rows) << line << "\n" << overview.out;
        args.push_back("--full");
        ToolResult full = RunTool(args);
        ASSERT_EQ(full.exitCode, 0) << line << ": " << full.err;
        EXPECT_TRUE(Contains(full.out, c.fullHas)) << line << "\n" << full.out;
        EXPECT_FALSE(Contains(full.out, c.fullLacks)) << line << "\n" << full.out;
    }
    // One title shows the VOBs it plays and no menu; title 2 is VOB 3 alone.
    ToolResult title = RunTool({"info", disc.folder(), "--title", "2", "--full"});
    EXPECT_TRUE(Contains(title.out, "VOB 3: 2 cells")) << title.out;
    EXPECT_FALSE(Contains(title.out, "VOB 1:")) << title.out;
    EXPECT_FALSE(Contains(title.out, "Menus:")) << title.out;
    // Languages carry their names in the tree.
    ToolResult full = RunTool({"info", disc.folder(), "--full"});
    EXPECT_TRUE(Contains(full.out, "  en English  ")) << full.out;
    EXPECT_TRUE(Contains(full.out, "  fr French   ")) << full.out;

    const std::pair<std::vector<std::string>, const char*> refused[] = {
        {{"--title-set", "5"}, "the disc has no title set 5 (its title sets: 1, 2)"},
        {{"--title", "9"}, "the disc has no title 9 (its titles: 1 to 3)"},
        {{"--title", "3", "--title-set", "1"}, "title set 1 has no title 3 (its titles: 1, 2)"},
        {{"--title", "2", "--title-set", "2", "--full"}, "title set 2 has no title 2"},
    };
    for (const auto& [narrowing, message] : refused) {
        std::vector<std::string> args = {"info", disc.folder()};
        args.insert(args.end(), narrowing.begin(), narrowing.end());
        ToolResult r = RunTool(args);
        EXPECT_EQ(r.exitCode, 1) << message;
        EXPECT_TRUE(Contains(r.err, message)) << r.err;
        EXPECT_EQ(r.out, "") << message;
    }
}

// The old rule (the longest title, the first of equals) picks decoy 2 here;
// the feature is the sequential one.
TEST(MainTitle, TheFeatureAmongDecoysIsTheTitleThatPlaysInOrder) {
    kit::TempDir dir;
    kit::WrittenDisc disc = kit::WriteDisc(dir, kit::DecoyDisc());

    ToolResult overview = RunTool({"info", disc.folder});
    ASSERT_EQ(overview.exitCode, 0) << overview.err;
    overview.out = Lines(overview.out);
    std::vector<std::string> rows = TitleRows(overview.out);
    ASSERT_EQ(rows.size(), kit::kDecoyJumps.size()) << overview.out;
    for (size_t i = 0; i < rows.size(); ++i) {
        int jumps = kit::kDecoyJumps[i];
        std::string playback = jumps == 0 ? "sequential" : std::to_string(jumps) + " jumps";
        EXPECT_EQ(rows[i].substr(rows[i].size() - playback.size()), playback) << rows[i];
        EXPECT_EQ(rows[i][0] == '*', int(i) + 1 == kit::kDecoyFeature) << rows[i];
    }
    const std::string reason = "longest sequential title; 3 others of the same length jump";
    EXPECT_TRUE(Contains(overview.out, "* main title (rip --main): " + reason)) << overview.out;

    ToolResult full = RunTool({"info", disc.folder, "--full"});
    full.out = Lines(full.out);
    EXPECT_TRUE(Contains(full.out, "Main title: title 4 (title 4 of title set 1), 01:00:00.00 (" +
                                       reason))
        << full.out;
    EXPECT_TRUE(Contains(full.out,
                         "Title 4 (disc title 4, PGC 4): 3 programs, 01:00:00.00, 48.0 KiB, "
                         "sequential, main title"))
        << full.out;
    EXPECT_TRUE(Contains(full.out,
                         "Title 2 (disc title 2, PGC 2): 7 programs, 01:00:20.00, 52.0 KiB, "
                         "6 jumps\n"))
        << full.out;

    std::string out = dir.file("main.vob");
    ToolResult rip = RunTool({"rip", disc.folder, "--main", "-o", out});
    ASSERT_EQ(rip.exitCode, 0) << rip.err;
    EXPECT_TRUE(Contains(rip.err, "title 4")) << rip.err;
    std::string feature = clitest::Slurp(disc.titleVob(1, 1));
    EXPECT_TRUE(clitest::Slurp(out) == feature.substr(0, kit::kDecoyFeatureSectors * 2048))
        << "the rip is not the feature's cells 1 to 6";
}

// A two-hour decoy whose cells lie in no VOB (VOB 9 has none) would rip
// nothing: it is not called sequential, and the feature is still the main title.
TEST(MainTitle, ATitleWhoseCellsAreNotFoundIsNeitherSequentialNorMain) {
    kit::Disc decoys = kit::DecoyDisc();
    kit::Pgc nowhere;
    nowhere.titleNumber = 6;
    nowhere.programMap = {1, 2};
    nowhere.cells = {{kit::Time(1, 0, 0, 0), 9, 1}, {kit::Time(1, 0, 0, 0), 9, 2}};
    decoys.titleSets[0].pgcs.push_back(nowhere);
    kit::TempDir dir;
    kit::WrittenDisc disc = kit::WriteDisc(dir, decoys);

    ToolResult overview = RunTool({"info", disc.folder});
    ASSERT_EQ(overview.exitCode, 0) << overview.err;
    std::vector<std::string> rows = TitleRows(Lines(overview.out));
    ASSERT_EQ(rows.size(), kit::kDecoyJumps.size() + 1) << overview.out;
    EXPECT_TRUE(Contains(rows.back(), "02:00:00.00")) << rows.back();
    EXPECT_EQ(rows.back().substr(rows.back().size() - 14), "no cells found") << rows.back();
    EXPECT_EQ(rows[kit::kDecoyFeature - 1][0], '*') << overview.out;
    EXPECT_TRUE(Contains(Lines(overview.out), "; 1 other as long or longer has no cells found\n"))
        << overview.out;

    std::string out = dir.file("main.vob");
    ToolResult rip = RunTool({"rip", disc.folder, "--main", "-o", out, "-q"});
    ASSERT_EQ(rip.exitCode, 0) << rip.err;
    EXPECT_EQ(clitest::Slurp(out).size(), size_t(kit::kDecoyFeatureSectors) * 2048);
}

}  // namespace
