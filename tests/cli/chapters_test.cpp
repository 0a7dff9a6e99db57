// `tolvane chapters` and `rip --chapters` on the sample discs: the marks fall
// where the programs start in the video, and they survive a remux by ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "args.h"
#include "chapters.h"
#include "kit/angle_disc.h"
#include "kit/disc_writer.h"
#include "kit/sample_discs.h"
#include "kit/temp_dir.h"
#include "run_tool.h"
#include "tables.h"
#include "titles.h"

using clitest::Contains;
using clitest::Lines;
using clitest::Opened;
using clitest::RunProgram;
using clitest::RunTool;
using clitest::ToolResult;

namespace {

// The values of every "KEY=" line of an ffmetadata file, in order.
std::vector<uint64_t> Values(const std::string& text, const std::string& key) {
    std::vector<uint64_t> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0) out.push_back(std::stoull(line.substr(key.size() + 1)));
    return out;
}

// Where each program of a title starts in its video, from the NAV packs
// rather than the chain's playback times: the cell's presentation time
// within its VOB, after the whole VOBs played before it. The sample titles
// play their VOBs and cells in order.
std::vector<uint64_t> StartsInTheVideo(cli::Ripper& r, const cli::TitleRef& t) {
    std::vector<uint64_t> starts;
    const DomainInfo& domain = cli::TitleDomain(r, t.titleSet);
    uint64_t before = 0;  // ticks of the VOBs already played
    LONG vob = -1;
    for (const ProgramInfo& p : cli::Programs(*t.pgc))
        for (const CellInfo& c : cli::Cells(p)) {
            if (c.vobId != vob) {
                for (const VobInfo& v : cli::Vobs(domain))
                    if (LONG(v.vobId) == vob) before += uint64_t(v.videoDuration);
                vob = c.vobId;
            }
            if (&c == p.cells) starts.push_back(before + uint64_t(c.startPtm));
        }
    return starts;
}

TEST(Chapters, MarksFallWhereTheProgramsStartInTheVideo) {
    for (const kit::SampleDisc& disc : kit::SampleDiscs()) {
        Opened tables(disc.ifoPath());
        ASSERT_EQ(tables.status, S_OK);
        for (const cli::TitleRef& t : cli::Titles(tables.ripper)) {
            std::string where = disc.name + " title " + std::to_string(t.titleNumber) + " of " +
                                std::to_string(t.titleSet);
            ToolResult r =
                RunTool({"chapters", disc.folder(), "--title", std::to_string(t.titleNumber),
                         "--title-set", std::to_string(t.titleSet)});
            ASSERT_EQ(r.exitCode, 0) << where << ": " << r.err;
            EXPECT_EQ(Lines(r.out).rfind(";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/90000\n", 0), 0u)
                << r.out;
            std::vector<uint64_t> starts = Values(r.out, "START");
            EXPECT_EQ(starts, StartsInTheVideo(tables.ripper, t)) << where << "\n" << r.out;
            std::vector<uint64_t> ends = Values(r.out, "END");
            ASSERT_EQ(ends.size(), starts.size()) << where;
            for (size_t i = 0; i + 1 < starts.size(); ++i) EXPECT_EQ(ends[i], starts[i + 1]);
            // The whole title: its frames at the true rate of the standard.
            EXPECT_EQ(ends.back(), uint64_t(t.ticks) * disc.frameTicks() /
                                       (disc.videoStandard == kit::kNtsc ? 3000 : 3600))
                << where;
        }
    }
}

// The marks of one title, which the tool reads from the video manager and the
// title's title set alone, are those of the disc opened whole, and nothing is
// said beside them: each title of the sample discs, of a disc of four title
// sets that the title table numbers in an order of its own, and of an angle
// disc, named by the disc's number and within its title set.
TEST(Chapters, MarksOfATitleSetReadAloneAreThoseOfTheWholeDisc) {
    kit::TempDir four, angles;
    std::vector<std::pair<std::string, std::string>> discs;  // folder, VIDEO_TS.IFO
    for (const kit::SampleDisc& disc : kit::SampleDiscs())
        discs.push_back({disc.folder(), disc.ifoPath()});
    const kit::WrittenDisc written = kit::WriteDisc(four, kit::FourTitleSets());
    discs.push_back({written.folder, written.vmgPath()});
    kit::AngleTitle title;
    title.blocks = {{3, true, 2}};
    const kit::AngleDisc angled = kit::MakeAngleDisc(title);
    const kit::WrittenDisc withAngles = kit::WriteDisc(angles, angled.disc);
    discs.push_back({withAngles.folder, withAngles.vmgPath()});
    for (const auto& [folder, ifo] : discs) {
        Opened whole(ifo);
        ASSERT_EQ(whole.status, S_OK) << folder;
        const cli::TitleNumbering numbering = cli::NumberTitles(whole.ripper);
        ASSERT_TRUE(numbering.disc) << folder;
        for (const cli::NumberedTitle& n : numbering.titles) {
            const std::string set = std::to_string(n.title.titleSet);
            const std::vector<std::vector<std::string>> cases = {
                {"--title", std::to_string(n.discNumber), "--format", "matroska"},
                {"--title-set", set, "--title", std::to_string(n.title.titleNumber), "--format",
                 "ogm"}};
            for (std::vector<std::string> args : cases) {
                args.insert(args.begin(), {"tolvane", "chapters", folder});
                std::string where;
                for (const std::string& a : args) where += " " + a;
                SCOPED_TRACE(where);
                std::vector<char*> argv;
                for (std::string& a : args) argv.push_back(a.data());
                cli::Options options;
                std::string expected, error;
                ASSERT_TRUE(cli::ParseArgs(int(argv.size()), argv.data(), options, error)) << error;
                ASSERT_TRUE(cli::ChaptersOf(whole.ripper, options, expected, error)) << error;
                ToolResult r = RunTool(std::vector<std::string>(args.begin() + 1, args.end()));
                EXPECT_EQ(r.exitCode, 0);
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(Lines(r.out), expected);
            }
        }
    }
}

TEST(Chapters, CommandAndRipTellWhatIsMissingAndWriteNothing) {
    std::string disc = kit::SampleDiscNamed("ntsc_disc").folder();
    kit::TempDir dir;
    std::string chapters = dir.file("ch.txt");
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"chapters", disc, "--title", "9"}, "the disc has no title 9 (its titles: 1 to 3)"},
        {{"chapters", disc, "--title", "3", "--title-set", "1"},
         "title set 1 has no title 3 (its titles: 1, 2)"},
        {{"chapters", disc, "--title", "1", "--title-set", "4"},
         "the disc has no title set 4 (its title sets: 1, 2)"},
        {{"rip", disc, "--title", "9", "-o", dir.file("t.vob"), "--chapters", chapters},
         "the disc has no title 9"},
        {{"rip", disc, "--title", "1", "--program", "2-5", "-o", dir.file("t.vob"), "--chapters",
          chapters},
         "has no program 4"},
    };
    for (const auto& [args, message] : cases) {
        ToolResult r = RunTool(args);
        EXPECT_EQ(r.exitCode, 1) << message;
        EXPECT_TRUE(Contains(r.err, message)) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(clitest::Slurp(chapters).empty()) << "a chapter file without its rip";
}

// The marks go into a remux with ffmpeg and come back out of it with ffprobe.
TEST(Chapters, RoundTripThroughAnFfmpegRemux) {
#ifdef _WIN32
    GTEST_SKIP() << "ffmpeg runs on the Linux side";
#else
    ASSERT_EQ(RunProgram("ffmpeg", {"-version"}).exitCode, 0)
        << "ffmpeg is missing (.ci/install-deps installs it)";
    const kit::SampleDisc& disc = kit::SampleDiscNamed("ntsc_disc");
    kit::TempDir dir;
    std::string vob = dir.file("title1.vob"), meta = dir.file("title1.txt");
    std::string mkv = dir.file("title1.mkv");
    ToolResult rip = RunTool({"rip", disc.folder(), "--title", "1", "-o", vob, "--chapters", meta});
    ASSERT_EQ(rip.exitCode, 0) << rip.err;
    std::vector<uint64_t> starts = Values(clitest::Slurp(meta), "START");
    ASSERT_EQ(starts.size(), 3u);

    // A program stream carries no timestamps on some packets: genpts fills them in.
    ToolResult remux =
        RunProgram("ffmpeg", {"-v", "error", "-nostdin", "-fflags", "+genpts", "-i", vob, "-i",
                              meta, "-map_metadata", "1", "-c", "copy", mkv});
    ASSERT_EQ(remux.exitCode, 0) << remux.err;
    ToolResult probe =
        RunProgram("ffprobe", {"-v", "error", "-show_entries",
                               "chapter=start_time:chapter_tags=title", "-of", "csv=p=0", mkv});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    std::istringstream lines(probe.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    ASSERT_EQ(got.size(), starts.size()) << probe.out;
    for (size_t i = 0; i < got.size(); ++i) {
        double seconds = std::strtod(got[i].c_str(), nullptr);
        EXPECT_LT(std::fabs(seconds * 1000 - double(starts[i]) / 90), 0.5)
            << "chapter " << i + 1 << ": " << got[i] << ", expected " << starts[i] << " ticks";
        EXPECT_TRUE(Contains(got[i], ",Chapter " + std::to_string(i + 1))) << got[i];
    }
#endif
}

}  // namespace
