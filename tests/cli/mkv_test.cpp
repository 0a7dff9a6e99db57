// `tolvane rip ... -o FILE.mkv`: every title of every sample disc into
// Matroska through ffmpeg, read back with ffprobe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "kit/sample_discs.h"
#include "kit/temp_dir.h"
#include "run_tool.h"

using clitest::Contains;
using clitest::RunProgram;
using clitest::RunTool;
using clitest::ToolResult;

namespace {

#ifndef _WIN32
std::vector<std::string> LinesOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}
#endif

// The streams as the sample discs' tables give them (tests/data/README.md):
// "codec,language" (Matroska's ISO 639-2 codes) in the order the tool maps them (video, audio, subpictures).
struct TitleCase {
    const char* disc;
    int title;
    std::vector<std::string> streams;
};

const TitleCase kTitles[] = {
    {"ntsc_disc", 1, {"mpeg2video,", "ac3,eng", "mp2,fre", "dvd_subtitle,eng"}},
    {"ntsc_disc", 2, {"mpeg2video,", "ac3,eng", "mp2,fre"}},
    {"ntsc_disc", 3, {"mpeg2video,", "ac3,ger"}},
    // LPCM goes into FLAC, losslessly.
    {"pal_disc", 1, {"mpeg2video,", "flac,jpn", "ac3,eng", "dvd_subtitle,ger"}},
    {"pal_disc", 2, {"mpeg2video,", "flac,jpn", "ac3,eng"}},
    {"pal_disc", 3, {"mpeg2video,", "mp2,ita"}},
};

TEST(Matroska, EveryTitleOfEverySampleDiscHasItsStreamsLanguagesAndChapters) {
#ifdef _WIN32
    GTEST_SKIP() << "Matroska output runs ffmpeg, on Linux";
#else
    ASSERT_EQ(RunProgram("ffprobe", {"-version"}).exitCode, 0) << "ffprobe is missing";
    for (const TitleCase& c : kTitles) {
        SCOPED_TRACE(std::string(c.disc) + " title " + std::to_string(c.title));
        const std::string disc = kit::SampleDiscNamed(c.disc).folder();
        kit::TempDir dir;
        const std::string mkv = dir.file("film.mkv");
        const std::string n = std::to_string(c.title);
        ToolResult rip = RunTool({"rip", disc, "--title", n, "-o", mkv, "--quiet"});
        ASSERT_EQ(rip.exitCode, 0) << rip.err;
        ToolResult streams = RunProgram(
            "ffprobe", {"-v", "error", "-show_entries", "stream=codec_name:stream_tags=language",
                        "-of", "csv=p=0", mkv});
        ASSERT_EQ(streams.exitCode, 0) << streams.err;
        std::vector<std::string> got = LinesOf(streams.out);
        EXPECT_EQ(got, c.streams);

        // Chapter starts as `tolvane chapters` gives them from the chain.
        ToolResult marks = RunTool({"chapters", disc, "--title", n});
        ASSERT_EQ(marks.exitCode, 0) << marks.err;
        std::vector<double> want;
        for (const std::string& line : LinesOf(marks.out))
            if (line.rfind("START=", 0) == 0) want.push_back(std::strtod(line.c_str() + 6, nullptr) / 90000);
        ToolResult chapters = RunProgram(
            "ffprobe", {"-v", "error", "-show_entries", "chapter=start_time", "-of", "csv=p=0", mkv});
        std::vector<std::string> starts = LinesOf(chapters.out);
        ASSERT_EQ(starts.size(), want.size()) << chapters.out;
        for (size_t i = 0; i < starts.size(); ++i)
            EXPECT_LT(std::fabs(std::strtod(starts[i].c_str(), nullptr) - want[i]), 0.001)
                << "chapter " << i + 1;
    }
#endif
}

TEST(Matroska, WithoutFfmpegOrOnARefusedTargetNothingIsWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "Matroska output runs ffmpeg, on Linux";
#else
    const std::string disc = kit::SampleDiscNamed("ntsc_disc").folder();
    kit::TempDir dir;
    const std::string mkv = dir.file("film.mkv");
    const char* path = std::getenv("PATH");
    const std::string saved = path != nullptr ? path : "";
    setenv("PATH", dir.path().c_str(), 1);
    ToolResult missing = RunTool({"rip", disc, "--title", "1", "-o", mkv});
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(Contains(missing.err, "needs ffmpeg, which is not on the PATH")) << missing.err;

    // --format mkv whatever the name; not to standard output, nor with a digest.
    ToolResult named = RunTool({"rip", disc, "--title", "3", "--format", "mkv", "-o", dir.file("film.bin")});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    ToolResult probe = RunProgram("ffprobe", {"-v", "error", "-show_entries", "format=format_name",
                                              "-of", "csv=p=0", dir.file("film.bin")});
    EXPECT_TRUE(Contains(probe.out, "matroska")) << probe.out;
    EXPECT_EQ(RunTool({"rip", disc, "--title", "1", "--format", "mkv", "-o", "-"}).exitCode, 1);
    EXPECT_EQ(RunTool({"rip", disc, "--title", "1", "--md5", "-o", mkv}).exitCode, 1);
    EXPECT_EQ(RunTool({"chapters", disc, "--title", "1", "--format", "mkv"}).exitCode, 2);  // a usage error

    // An ffmpeg that fails part way: the tool fails too, and leaves no file and no
    // temporary behind.
    kit::TempDir bin;
    {
        std::FILE* f = std::fopen(bin.file("ffmpeg").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("#!/bin/sh\nhead -c 1000 >/dev/null\nexit 3\n", f);
        std::fclose(f);
        chmod(bin.file("ffmpeg").c_str(), 0755);
    }
    setenv("PATH", (bin.path() + ":" + saved).c_str(), 1);
    ToolResult failed = RunTool({"rip", disc, "--title", "1", "-o", mkv});
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(Contains(failed.err, "ffmpeg failed (exit status 3)")) << failed.err;
    ToolResult ls = RunProgram("ls", {"-A", dir.path()});
    EXPECT_EQ(LinesOf(ls.out), std::vector<std::string>{"film.bin"});
#endif
}

}  // namespace
