// `tolvane rip ... -o FILE.mkv`: every title of every sample disc into
// Matroska through ffmpeg, read back with ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <filesystem>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <sys/stat.h>
#endif

#include "kit/sample_discs.h"
#include "kit/temp_dir.h"
#include "mkv.h"
#include "run_tool.h"

using clitest::Contains;
using clitest::RunProgram;
using clitest::RunTool;
using clitest::ToolResult;

namespace {

namespace fs = std::filesystem;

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

// ---- The same ffmpeg run on every platform -------------------------------------------

// The quoting of a Windows command line, as CommandLineToArgvW (the parser ffmpeg
// uses) and the C runtime read it: quotation marks, runs of backslashes before
// them and at the end, spaces and tabs, an empty argument.
TEST(Matroska, TheWindowsCommandLineGivesEveryArgumentBackAsItWas) {
    struct Case {
        const char* arg;
        const char* quoted;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"file:C:\\a folder\\film.mkv", "\"file:C:\\a folder\\film.mkv\""},
        {"C:\\no space\\", "\"C:\\no space\\\\\""},
        {"C:\\folder\\", "C:\\folder\\"},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"\\\\\"", "\"\\\\\\\\\\\"\""},
        {"two\\\\ \\\\", "\"two\\\\ \\\\\\\\\""},
        {"new\nline", "\"new\nline\""},
        {"\xd0\x94\xd0\xb8\xd1\x81\xd0\xba \xe5\x85\x89", "\"\xd0\x94\xd0\xb8\xd1\x81\xd0\xba \xe5\x85\x89\""},
    };
    std::vector<std::string> args = {"C:\\Program Files\\ffmpeg\\bin\\ffmpeg.exe"};
    std::string expected = "\"C:\\Program Files\\ffmpeg\\bin\\ffmpeg.exe\"";
    for (const Case& c : cases) {
        args.push_back(c.arg);
        expected += std::string(" ") + c.quoted;
    }
    std::string line;
    ASSERT_TRUE(cli::WindowsCommandLine(args, line));
    EXPECT_EQ(line, expected);
    std::string refused;
    EXPECT_FALSE(cli::WindowsCommandLine({"C:\\a\"b.exe", "x"}, refused)) << refused;
#ifdef _WIN32
    // Read back by the system's own parser.
    std::wstring wide(line.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, line.data(), int(line.size()), &wide[0],
                                      int(wide.size()));
    ASSERT_GT(n, 0);
    wide.resize(size_t(n));
    int count = 0;
    LPWSTR* parsed = CommandLineToArgvW(wide.c_str(), &count);
    ASSERT_NE(parsed, nullptr);
    std::vector<std::string> back;
    for (int i = 0; i < count; ++i) {
        char text[1024];
        const int k = WideCharToMultiByte(CP_UTF8, 0, parsed[i], -1, text, sizeof text, nullptr,
                                          nullptr);
        back.push_back(k > 0 ? text : "<unconvertible>");
    }
    LocalFree(parsed);
    EXPECT_EQ(back, args);
#endif
}

std::string EnvVar(const char* name, bool& set) {
#ifdef _WIN32
    char value[32768];
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    set = n > 0 && n < sizeof value;
    return set ? std::string(value, n) : "";
#else
    const char* value = std::getenv(name);
    set = value != nullptr;
    return set ? value : "";
#endif
}

void SetEnvVar(const char* name, const std::string* value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name, value != nullptr ? value->c_str() : nullptr);
#else
    if (value != nullptr)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
#endif
}

// An environment variable for one scope, as the tool started from here sees it.
class EnvFor {
  public:
    EnvFor(const char* name, const std::string* value) : name_(name) {
        old_ = EnvVar(name, had_);
        SetEnvVar(name, value);
    }
    ~EnvFor() { SetEnvVar(name_, had_ ? &old_ : nullptr); }
    EnvFor(const EnvFor&) = delete;
    EnvFor& operator=(const EnvFor&) = delete;

  private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

#ifdef _WIN32
constexpr char kPathListSeparator = ';';
#else
constexpr char kPathListSeparator = ':';

// The stand-in for ffmpeg on Linux, doing what tests/cli/fake_ffmpeg.c does on Windows.
const char kFakeFfmpeg[] = R"(#!/bin/sh
rec=$TOLVANE_TEST_FFMPEG_RECORD
: >"$rec/args.txt"
p3= p2= p1= out=
for a; do
    printf '%s\n' "$a" >>"$rec/args.txt"
    if [ "$p3" = -f ] && [ "$p2" = ffmetadata ] && [ "$p1" = -i ]; then
        cat "${a#file:}" >"$rec/chapters.txt" || exit 103
    fi
    p3=$p2 p2=$p1 p1=$a out=$a
done
if [ -n "${TOLVANE_TEST_FFMPEG_EXIT:-}" ]; then
    head -c 1000 >"$rec/stdin.bin"
    exit "$TOLVANE_TEST_FFMPEG_EXIT"
fi
cat >"$rec/stdin.bin"
cat "$rec/stdin.bin" >"${out#file:}"
)";
#endif

// A stand-in for ffmpeg first on the PATH, which records what it was given
// (its arguments, the chapters file it was pointed at, its standard input) and
// writes what it read to its output.
class FakeFfmpeg {
  public:
    FakeFfmpeg() {
#ifdef _WIN32
        folder_ = TOLVANE_FAKE_FFMPEG_DIR;
#else
        folder_ = bin_.path();
        kit::WriteFile(bin_.file("ffmpeg"), kFakeFfmpeg);
        chmod(bin_.file("ffmpeg").c_str(), 0755);
#endif
        bool had = false;
        const std::string path = folder_ + kPathListSeparator + EnvVar("PATH", had);
        path_ = std::make_unique<EnvFor>("PATH", &path);
        const std::string where = record_.path();
        record_env_ = std::make_unique<EnvFor>("TOLVANE_TEST_FFMPEG_RECORD", &where);
    }

    std::vector<std::string> Args() const {
        std::istringstream in(clitest::Slurp(record_.file("args.txt")));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    std::string Input() const { return clitest::Slurp(record_.file("stdin.bin")); }
    std::string Chapters() const { return clitest::Slurp(record_.file("chapters.txt")); }

  private:
    kit::TempDir bin_, record_;
    std::string folder_;
    std::unique_ptr<EnvFor> path_, record_env_;
};

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string SlurpPath(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(Utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// What the Linux build hands ffmpeg for title 1 of pal_disc (LPCM into FLAC, two audio
// streams and a subpicture stream, each tagged), with the chapters file and the
// output as placeholders: the Windows build must hand over the very same list.
const std::vector<std::string> kPalTitle1Arguments = {
    "-hide_banner", "-nostdin", "-loglevel", "error", "-probesize", "200M",
    "-analyzeduration", "600M", "-fflags", "+genpts", "-f", "mpeg", "-i", "pipe:0",
    "-f", "ffmetadata", "-i", "<chapters>", "-map", "0:i:0x1e0", "-map", "0:i:0xa0",
    "-map", "0:i:0x80", "-map", "0:i:0x20", "-map_metadata", "-1", "-map_chapters", "1",
    "-c", "copy", "-c:a:0", "flac", "-metadata:s:a:0", "language=jpn", "-metadata:s:a:1",
    "language=eng", "-metadata:s:s:0", "language=ger", "-f", "matroska", "-y", "<output>",
};

// The title streamed into ffmpeg on its standard input, with the arguments of
// the Linux build on every platform (the program's own parser reads them back
// as they were, in a folder whose name needs quoting and is in no one legacy
// code page), the chapters as `tolvane chapters` gives them, and ffmpeg's
// output taking the target's name only once ffmpeg and the rip succeeded.
TEST(Matroska, FfmpegGetsTheSameArgumentsAndTheTitlesBytesOnEveryPlatform) {
    const kit::SampleDisc& disc = kit::SampleDiscNamed("pal_disc");
    kit::TempDir dir;
    const fs::path folder = fs::path(dir.path()) / fs::path(u8"Фильм 光盘 Café");
    fs::create_directories(folder);
    const std::string mkv = Utf8(folder / "film.mkv");
    kit::TempDir plain;
    ToolResult vob = RunTool({"rip", disc.folder(), "--title", "1", "-o", plain.file("title.vob"), "-q"});
    ASSERT_EQ(vob.exitCode, 0) << vob.err;
    const std::string title = clitest::Slurp(plain.file("title.vob"));
    ASSERT_FALSE(title.empty());
    ToolResult marks = RunTool({"chapters", disc.folder(), "--title", "1", "--format", "ffmetadata"});
    ASSERT_EQ(marks.exitCode, 0) << marks.err;

    {
        FakeFfmpeg ffmpeg;
        ToolResult rip = RunTool({"rip", disc.folder(), "--title", "1", "-o", mkv, "-q"});
        ASSERT_EQ(rip.exitCode, 0) << rip.err;
        std::vector<std::string> args = ffmpeg.Args();
        ASSERT_EQ(args.size(), kPalTitle1Arguments.size()) << ::testing::PrintToString(args);
        // The chapters and the output as each platform names them: descriptors
        // handed to ffmpeg on Linux, files beside the target on Windows.
        std::string& chapters = args[17];
        std::string& output = args.back();
#ifdef _WIN32
        const std::string beside = "file:" + Utf8(folder) + "\\.";
        EXPECT_EQ(chapters.rfind(beside + "tolvane-", 0), 0u) << chapters;
        EXPECT_EQ(output.rfind(beside + "film.mkv.tolvane-", 0), 0u) << output;
#else
        EXPECT_EQ(chapters, "file:/dev/fd/4");
        EXPECT_EQ(output, "file:/dev/fd/3");
#endif
        chapters = "<chapters>";
        output = "<output>";
        EXPECT_EQ(args, kPalTitle1Arguments);
        EXPECT_EQ(ffmpeg.Chapters(), clitest::Lines(marks.out));
        EXPECT_TRUE(ffmpeg.Input() == title)
            << "ffmpeg read " << ffmpeg.Input().size() << " bytes of the title's " << title.size();
        EXPECT_TRUE(SlurpPath(folder / "film.mkv") == title) << "the target is not what ffmpeg wrote";
        EXPECT_EQ(Names(folder), std::vector<std::string>{"film.mkv"});

        // ffmpeg failing part way: the tool fails too, and the earlier file
        // stays as it was, with nothing beside it.
        const std::string three = "3";
        EnvFor fail("TOLVANE_TEST_FFMPEG_EXIT", &three);
        ToolResult failed = RunTool({"rip", disc.folder(), "--title", "2", "-o", mkv, "-q"});
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_TRUE(Contains(failed.err, "ffmpeg failed (exit status 3)")) << failed.err;
        EXPECT_EQ(ffmpeg.Input().size(), 1000u);
        EXPECT_TRUE(SlurpPath(folder / "film.mkv") == title);
        EXPECT_EQ(Names(folder), std::vector<std::string>{"film.mkv"});
    }

    // No ffmpeg on the PATH: said, and nothing written.
    const std::string nowhere = plain.path();
    EnvFor path("PATH", &nowhere);
    ToolResult missing = RunTool({"rip", disc.folder(), "--title", "1", "-o", Utf8(folder / "other.mkv")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(Contains(missing.err, "needs ffmpeg, which is not on the PATH")) << missing.err;
    EXPECT_EQ(Names(folder), std::vector<std::string>{"film.mkv"});
}

}  // namespace
