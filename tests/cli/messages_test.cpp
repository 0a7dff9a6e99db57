// What the tool says is true and points at what helps: plurals, hints, the
// title set that was opened, folders it made and folders it cannot write.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/sample_discs.h"
#include "kit/temp_dir.h"
#include "run_tool.h"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using clitest::Contains;
using clitest::In;
using clitest::RunTool;
using clitest::ToolResult;

namespace {

std::string PalDisc() { return kit::SampleDiscNamed("pal_disc").folder(); }

TEST(ToolMessages, SayWhatIsThereAndWhatHelps) {
    kit::TempDir dir;
    const std::string second = kit::SampleDiscNamed("pal_disc").ifoPath(2);
    kit::WriteFile(dir.file("afile"), "x");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string said;  // in standard output and error
    } cases[] = {
        // One title set opened alone: the others are not "empty".
        {{"rip", second, "--title-set", "1", "--title", "1", "-o", dir.file("t.vob")},
         1,
         "only title set 2 was opened (VTS_02_0.IFO), not title set 1"},
        {{"info", second, "--title-set", "1"},
         1,
         "only title set 2 was opened (VTS_02_0.IFO), not title set 1"},
        {{"rip", PalDisc(), "--title-set", "7", "--title", "1", "-o", dir.file("t.vob")},
         1,
         "the disc has no title set 7 (its title sets: 1, 2)"},
        {{"info", PalDisc(), "--title-set", "0"}, 0, "--full"},
        {{"rip", second, "--all", dir.file("one")},
         0,
         "1 title and manifest.json written to " + dir.file("one")},
        {{"rip", PalDisc(), "--all", dir.file("three")},
         0,
         "3 titles and manifest.json written to " + dir.file("three")},
        {{"rip", PalDisc(), "--all", dir.file("afile")}, 1, "afile is a file, not a folder"},
        {{"verify", dir.file("three")}, 0, "3 files match"},
    };
    for (const Case& c : cases) {
        ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << c.args[1] << ": " << r.err;
        EXPECT_TRUE(Contains(r.out + r.err, c.said)) << c.said << " in:\n" << r.out << r.err;
        EXPECT_FALSE(Contains(r.err, "has no title 1")) << r.err;
        EXPECT_FALSE(Contains(r.err, "MB/s")) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir.file("afile") + kit::Separator() + "manifest.json"));
}

#ifndef _WIN32

// The bar on a terminal gives sizes and rates in the same (binary) units.
TEST(ToolMessages, TheProgressBarCountsInOneBase) {
    ToolResult r;
    kit::TempDir dir;
    if (!clitest::RunToolOnTerminal({"rip", PalDisc(), "--title", "1", "-o", dir.file("t.vob")}, r))
        GTEST_SKIP() << "no pseudo-terminal";
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "KiB") && Contains(r.err, " MiB/s ")) << r.err;
    EXPECT_FALSE(Contains(r.err, "MB/s")) << r.err;
}

// A user who may not make files in the target's folder is not sent to --force.
TEST(ToolMessages, AFolderThatCannotBeWrittenIsNamedAsTheCause) {
    if (geteuid() != 0) GTEST_SKIP() << "needs to run the tool as another user";
    kit::TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const std::string folder = dir.file("locked"), target = In(folder, "x.vob");
    fs::create_directory(folder);
    kit::WriteFile(target, "earlier");
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    for (const std::vector<std::string>& more :
         {std::vector<std::string>{"--title", "1", "-o", target},
          {"--title", "1", "-o", target, "--force"}}) {
        std::vector<std::string> args = {"--reuid=65534",     "--regid=65534", "--clear-groups",
                                         clitest::ToolPath(), "rip",           PalDisc()};
        args.insert(args.end(), more.begin(), more.end());
        ToolResult r = clitest::RunProgram("setpriv", args);
        if (r.exitCode == 127) GTEST_SKIP() << "no setpriv";
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_FALSE(Contains(r.err, "--force")) << r.err;
        EXPECT_TRUE(Contains(r.err, "cannot write " + target)) << r.err;
        EXPECT_EQ(clitest::Slurp(target), "earlier");
    }
}

// A folder --all made goes again when the rip is stopped, as every other file of it.
TEST(ToolMessages, AStoppedRipAllLeavesNoFolderItMade) {
    kit::TempDir dir;
    const std::string made = dir.file("new"), all = In(made, "rip");
    ToolResult r;
    ASSERT_TRUE(clitest::RunToolAndSignal(
        {"rip", PalDisc(), "--all", all}, SIGTERM,
        [&] {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(all, ec))
                if (e.is_directory() && fs::exists(e.path() / "0")) return true;
            return false;
        },
        r));
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
    EXPECT_FALSE(fs::exists(made)) << "the folder it made is left";
}

#endif

}  // namespace
