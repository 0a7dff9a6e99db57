// What the tool writes and what it reads back never harm a file: targets
// that are not regular files, read-only targets, an earlier rip --all, a
// signal in the middle of a rip, and a manifest that is not what it seems.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "digest.h"
#include "kit/disc_writer.h"
#include "kit/image_builder.h"
#include "kit/sample_discs.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "output.h"
#include "run_tool.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using clitest::Contains;
using clitest::In;
using clitest::RunTool;
using clitest::Slurp;
using clitest::ToolResult;

namespace {

// Every name in `dir` with the bytes of each regular file (folders as "/",
// anything else as "?").
std::map<std::string, std::string> Contents(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir))
        out[entry.path().filename().string()] = entry.is_directory() ? std::string("/")
                                                : entry.is_regular_file()
                                                    ? Slurp(entry.path().string())
                                                    : std::string("?");
    return out;
}

std::string PalDisc() { return kit::SampleDiscNamed("pal_disc").folder(); }

// Title 1 of the PAL disc is 628736 bytes, title 2 290816.
constexpr size_t kTitle1 = 628736, kTitle2 = 290816;

void MakeReadOnly(const std::string& path) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

TEST(ToolOutput, AReadOnlyTargetIsReplacedOnlyWithForce) {
    kit::TempDir dir;
    std::string target = dir.file("x.vob");
    ASSERT_EQ(RunTool({"rip", PalDisc(), "--title", "2", "-o", target, "-q"}).exitCode, 0);
    MakeReadOnly(target);
    ToolResult refused = RunTool({"rip", PalDisc(), "--title", "1", "-o", target, "-q"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(Contains(refused.err, "cannot write " + target + ": it is read-only"))
        << refused.err;
    EXPECT_EQ(Slurp(target).size(), kTitle2);
    EXPECT_EQ(Contents(dir.path()).size(), 1u) << "a temporary file was left";

    ToolResult forced = RunTool({"rip", PalDisc(), "--title", "1", "-o", target, "-q", "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(Slurp(target).size(), kTitle1);
#ifndef _WIN32
    // The new file keeps the permissions of the one it replaced.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#endif

    // rip --all refuses before it writes anything.
    std::string all = dir.file("all");
    ASSERT_EQ(RunTool({"rip", PalDisc(), "--all", all, "-q"}).exitCode, 0);
    MakeReadOnly(In(all, "ts01_title02.vob"));
    kit::TempDir other;
    std::string ntsc = kit::CopySampleDisc(other, "ntsc_disc", "disc");
    auto before = Contents(all);
    ToolResult allRefused = RunTool({"rip", ntsc, "--all", all, "-q"});
    EXPECT_EQ(allRefused.exitCode, 1);
    EXPECT_TRUE(Contains(allRefused.err, "ts01_title02.vob: it is read-only")) << allRefused.err;
    EXPECT_TRUE(Contents(all) == before);
    ToolResult allForced = RunTool({"rip", ntsc, "--all", all, "-q", "--force"});
    EXPECT_EQ(allForced.exitCode, 0) << allForced.err;
    EXPECT_EQ(RunTool({"verify", all}).exitCode, 0);
    // Windows removes no read-only file, nor the folder that holds one.
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
}

TEST(ToolOutput, AFailedRipAllLeavesAnEarlierRipAsItWas) {
    kit::TempDir dir;
    std::string all = dir.file("all");
    ASSERT_EQ(RunTool({"rip", PalDisc(), "--all", all, "-q"}).exitCode, 0);
    auto before = Contents(all);
    // The last title of the copy cannot be read to its end.
    std::string disc = kit::CopySampleDisc(dir, "pal_disc", "disc");
    kit::TruncateFile(In(disc, "VTS_02_1.VOB"), 40 * 2048);
    ToolResult r = RunTool({"rip", disc, "--all", all, "-q"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "nothing in " + all + " was changed")) << r.err;
    EXPECT_TRUE(Contents(all) == before) << "the earlier rip was changed";
    ToolResult verify = RunTool({"verify", all});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
}

// A rip reads the disc's files: none of them is ever its target.
TEST(ToolOutput, NoRipWritesOverAFileOfTheDiscItReads) {
    kit::TempDir dir;
    std::string disc = kit::CopySampleDisc(dir, "pal_disc", "disc");
    const std::string image = dir.file("disc.iso");
    ASSERT_TRUE(kit::BuildImage(kit::FolderImageFiles(disc)).WriteTo(image));
    const std::string vob = In(disc, "VTS_01_1.VOB"), ifo = In(disc, "VTS_01_0.IFO");
    const auto before = Contents(disc);
    const std::string imageBytes = Slurp(image);
    const std::vector<std::vector<std::string>> cases = {
        {"rip", disc, "--title", "2", "-o", vob},
        {"rip", In(disc, "VTS_01_0.IFO"), "--title", "2", "-o", ifo, "--force"},
        {"rip", disc, "--title", "1", "-o", dir.file("t.vob"), "--chapters", ifo},
        {"rip", image, "--title", "1", "-o", image},
    };
    for (const std::vector<std::string>& args : cases) {
        ToolResult r = RunTool(args);
        EXPECT_EQ(r.exitCode, 1) << args[5] << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, "it is a file of the disc")) << r.err;
    }
    EXPECT_TRUE(Contents(disc) == before) << "a file of the disc changed";
    EXPECT_TRUE(Slurp(image) == imageBytes) << "the image changed";
    EXPECT_FALSE(fs::exists(dir.file("t.vob")));
}

// A rip --all of a disc with a title set it could not read keeps an earlier
// rip that has that title set's titles, as every other failure does.
TEST(ToolOutput, ARipThatLacksTitlesOfAnEarlierOneLeavesItAsItWas) {
    kit::TempDir dir;
    std::string all = dir.file("all");
    ASSERT_EQ(RunTool({"rip", PalDisc(), "--all", all, "-q"}).exitCode, 0);
    const auto before = Contents(all);
    std::string disc = kit::CopySampleDisc(dir, "pal_disc", "disc");
    kit::RemoveFile(In(disc, "VTS_01_0.IFO"));
    ToolResult r = RunTool({"rip", disc, "--all", all, "-q"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "the earlier rip in " + all + " has titles this one could not " +
                                    "read (ts01_title01.vob, ts01_title02.vob)"))
        << r.err;
    EXPECT_TRUE(Contents(all) == before) << "the earlier rip was changed";
    EXPECT_EQ(RunTool({"verify", all}).exitCode, 0);
}

#ifdef _WIN32

TEST(ToolOutput, TheNullDeviceTakesTheRipDirectly) {
    ToolResult r = RunTool({"rip", PalDisc(), "--title", "1", "-o", "NUL", "-q"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

#else

TEST(ToolOutput, DevicesAndFifosAreWrittenDirectlyAndTerminalsRefused) {
    kit::TempDir dir;
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    size_t read = 0;
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        read = std::string((std::istreambuf_iterator<char>(in)), {}).size();
    });
    ToolResult viaFifo = RunTool({"rip", PalDisc(), "--title", "1", "-o", fifo, "-q"});
    reader.join();
    EXPECT_EQ(viaFifo.exitCode, 0) << viaFifo.err;
    EXPECT_EQ(read, kTitle1);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Contents(dir.path()).size(), 1u) << "a temporary file beside the FIFO";

    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const std::string terminalPath = ptsname(terminal);

    struct Case {
        std::string target;
        int exitCode;
        const char* message;
    } cases[] = {
        {"/dev/null", 0, ""},
        {"/dev/full", 1, "cannot write /dev/full: No space left on device"},
        {terminalPath, 1, "it is a terminal"},
    };
    for (const Case& c : cases) {
        ToolResult r = RunTool({"rip", PalDisc(), "--title", "1", "-o", c.target, "-q"});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.target << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << c.target << ": " << r.err;
        EXPECT_TRUE(fs::is_character_file(c.target)) << c.target << " was replaced";
    }
    close(terminal);
}

// A name for standard output is standard output as the shell opened it: a
// log that it appends to keeps what it held.
TEST(ToolOutput, StandardOutputByAnyNameIsWrittenAsTheShellOpenedIt) {
    kit::TempDir dir;
    const std::string log = dir.file("log");
    for (const std::string& target : {std::string("/dev/stdout"), std::string("/dev/fd/1"),
                                      std::string("/proc/self/fd/1"), log}) {
        kit::WriteFile(log, "earlier\n");
        const std::string command = clitest::ToolPath() + " rip " + PalDisc() +
                                    " --title 1 -q --md5 -o " + target + " >> " + log +
                                    " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << target;
        const std::string text = Slurp(log);
        EXPECT_EQ(text.size(), 8 + kTitle1) << target;
        EXPECT_EQ(text.substr(0, 8), "earlier\n") << target;
    }
}

TEST(ToolOutput, ALongNameIsNotMadeTooLongByItsTemporaryFile) {
    kit::TempDir dir;
    std::string target = dir.file(std::string(251, 'n') + ".vob");
    ToolResult r = RunTool({"rip", PalDisc(), "--title", "1", "-o", target, "-q"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Slurp(target).size(), kTitle1);
}

// The data reaches the disc before the rename, and the rename after it.
TEST(ToolOutput, TheFileIsSyncedBeforeItIsRenamedAndTheFolderAfter) {
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot trace here";
    kit::TempDir dir;
    std::string trace = dir.file("trace"), target = dir.file("x.vob");
    // The leak checker of the sanitizer build cannot run under a tracer.
    std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o " + trace +
                          " -e trace=openat,fsync,rename,renameat," + "renameat2 " +
                          clitest::ToolPath() + " rip " + PalDisc() + " --title 1 -q -o " + target;
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Calls of the tool's own process, in order, with the temporary file's descriptor.
    std::string calls = Slurp(trace);
    std::smatch created;
    ASSERT_TRUE(std::regex_search(calls, created,
                                  std::regex("openat\\((\\d+), \"(\\.x\\.vob\\.tolvane-[0-9a-f]{16}"
                                             "\\.part)\", [^\\n]*O_EXCL[^\\n]*\\) = (\\d+)")))
        << calls;
    const std::string fd = created[3].str();
    const size_t open = size_t(created.position(0));
    const size_t sync = calls.find("fsync(" + fd + ")", open);
    const size_t rename = calls.find("renameat", open);
    ASSERT_NE(sync, std::string::npos) << calls;
    ASSERT_NE(rename, std::string::npos) << calls;
    EXPECT_LT(sync, rename) << calls;
    EXPECT_NE(calls.find("fsync(" + created[1].str() + ")", rename), std::string::npos)
        << "the folder is not synced after the rename:\n"
        << calls;
}

// The rip reaches its file in whole blocks at offsets that are multiples of
// the block, only the last one shorter.
TEST(ToolOutput, ARipIsWrittenInWholeAlignedBlocks) {
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot trace here";
    kit::TempDir dir;
    std::string trace = dir.file("trace"), target = dir.file("x.vob");
    std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o " + trace +
                          " -e trace=openat,write,pwrite64,writev,close " + clitest::ToolPath() +
                          " rip " + PalDisc() + " --title 1 -q -o " + target;
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string calls = Slurp(trace);
    std::smatch created;
    ASSERT_TRUE(std::regex_search(calls, created,
                                  std::regex("openat\\([^\\n]*\\.part\", [^\\n]*\\) = (\\d+)")))
        << calls;
    // The file's calls: from its opening to its closing (the descriptor's number
    // serves others before and after).
    const std::string fd = created[1].str();
    const size_t from = size_t(created.position(0));
    const std::string file = calls.substr(from, calls.find("close(" + fd + ")", from) - from);
    const std::regex write("(write|pwrite64|writev)\\(" + fd + ", [^\\n]*\\) = (\\d+)");
    std::vector<size_t> sizes;
    for (auto it = std::sregex_iterator(file.begin(), file.end(), write);
         it != std::sregex_iterator(); ++it) {
        EXPECT_EQ((*it)[1].str(), "write") << "the file is written in order";
        sizes.push_back(std::stoul((*it)[2].str()));
    }
    const size_t block = cli::Output::kBlockSize;
    ASSERT_EQ(sizes.size(), (kTitle1 + block - 1) / block) << calls;
    for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], block) << "write " << i;
    EXPECT_EQ(sizes.back(), kTitle1 - (sizes.size() - 1) * block);
    EXPECT_EQ(Slurp(target), RunTool({"rip", PalDisc(), "--title", "1", "-q", "-o", "-"}).out);
}

HRESULT STDMETHODCALLTYPE Collect(void* context, const BYTE* data, LONG length) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size_t(length));
    return S_OK;
}

// A rip that fails part way into a target written in place (standard output,
// a FIFO) leaves there every byte the component delivered, gathered or not.
TEST(ToolOutput, AFailedRipInPlaceKeepsAllThatWasDelivered) {
    kit::TempDir dir;
    const std::string disc = dir.file("disc");
    fs::copy(PalDisc(), disc);
    // Title 2 (its one cell from byte 628736) cut short where no block ends.
    fs::resize_file(In(disc, "VTS_01_1.VOB"), 628736 + 150000);
    std::string delivered;
    {
        clitest::Opened opened(In(disc, "VIDEO_TS.IFO"));
        ASSERT_TRUE(SUCCEEDED(opened.status));
        EXPECT_TRUE(FAILED(opened.ripper->RipTitle(Collect, &delivered, 1, 2)));
    }
    ASSERT_GT(delivered.size() % cli::Output::kBlockSize, 0u) << "a case that shows nothing";
    ToolResult r = RunTool({"rip", disc, "--title", "2", "-q", "-o", "-"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "the output is incomplete")) << r.err;
    EXPECT_EQ(r.out.size(), delivered.size());
    EXPECT_TRUE(r.out == delivered);
}

// A rip stopped by any signal that ends it leaves the folder as it was.
TEST(ToolOutput, EverySignalThatEndsARipRemovesWhatItWrote) {
    const int signals[] = {SIGHUP,  SIGINT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
                           SIGABRT, SIGBUS, SIGSEGV, SIGILL,  SIGFPE,  SIGSYS,  SIGTRAP};
    // The signals that dump core do so as before, here without a core file;
    // a sanitizer's own report of them is not wanted either.
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const char* asan = getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan != nullptr ? asan : "") +
                                ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:"
                                "handle_sigill=0";
    kit::ScopedEnv quiet("ASAN_OPTIONS", options.c_str());
    const std::regex temporary("\\.x\\.vob\\.tolvane-[0-9a-f]{16}\\.part");
    std::set<std::string> names;
    kit::TempDir dir;
    std::string target = dir.file("x.vob");
    std::string all = dir.file("all");
    kit::WriteFile(target, "an earlier file");
    ASSERT_EQ(RunTool({"rip", PalDisc(), "--all", all, "-q"}).exitCode, 0);
    const auto earlier = Contents(dir.path()), earlierAll = Contents(all);
    for (int signal : signals) {
        SCOPED_TRACE(strsignal(signal));
        ToolResult one;
        ASSERT_TRUE(clitest::RunToolAndSignal(
            {"rip", PalDisc(), "--title", "1", "-o", target}, signal,
            [&] {
                for (const auto& e : fs::directory_iterator(dir.path()))
                    if (e.path().filename().string().find(".part") != std::string::npos) {
                        names.insert(e.path().filename().string());
                        return true;
                    }
                return false;
            },
            one));
        EXPECT_EQ(one.exitCode, 128 + signal) << one.err;
        EXPECT_TRUE(Contents(dir.path()) == earlier) << "the folder changed";

        ToolResult whole;
        ASSERT_TRUE(clitest::RunToolAndSignal(
            {"rip", PalDisc(), "--all", all}, signal,
            [&] {
                for (const auto& e : fs::directory_iterator(all))
                    if (e.is_directory() && fs::exists(e.path() / "0")) return true;
                return false;
            },
            whole));
        EXPECT_EQ(whole.exitCode, 128 + signal) << whole.err;
        EXPECT_TRUE(Contents(all) == earlierAll) << "the earlier rip changed";
    }
    // Each run made a temporary file of a new name that no one could guess.
    EXPECT_EQ(names.size(), std::size(signals));
    for (const std::string& name : names) EXPECT_TRUE(std::regex_match(name, temporary)) << name;
}

bool CanTrace() {
    static const bool can = std::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
    return can;
}

// The tool under strace, with `fault` ("error=EPERM", "signal=SIGKILL")
// injected into its `nth` rename; its exit code (128 + a signal).
int RunWithRenameFault(const std::vector<std::string>& args, int nth, const std::string& fault) {
    const std::string renames = "rename,renameat,renameat2";
    std::string command =
        "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e trace=" + renames +
        " -e inject=" + renames + ":" + fault + ":when=" + std::to_string(nth) + " " +
        clitest::ToolPath();
    for (const std::string& arg : args) command += " '" + arg + "'";
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What the folder holds once an earlier rip (`before`) is replaced by a
// complete new one (`fresh`, the same rip into an empty folder).
std::map<std::string, std::string> Over(std::map<std::string, std::string> before,
                                        const std::map<std::string, std::string>& fresh) {
    for (const auto& [name, bytes] : fresh) before[name] = bytes;
    return before;
}

// rip --all over an earlier rip, a move of its commit failing at each point
// in turn, then a kill at each point: the folder always holds the old rip
// or the new one, whole (after a kill, once the next run has mended it).
TEST(ToolOutput, ACommitStoppedAtAnyMoveLeavesTheOldRipOrTheNew) {
    if (!CanTrace()) GTEST_SKIP() << "strace cannot trace here";
    kit::TempDir dir;
    const std::string ntsc = kit::CopySampleDisc(dir, "ntsc_disc", "disc");
    const std::string fresh = dir.file("fresh");
    ASSERT_EQ(RunTool({"rip", ntsc, "--all", fresh, "-q"}).exitCode, 0);
    for (const char* fault : {"error=EPERM", "signal=SIGKILL"}) {
        SCOPED_TRACE(fault);
        int nth = 1;
        for (bool done = false; !done && nth < 40; ++nth) {
            SCOPED_TRACE("rename " + std::to_string(nth));
            const std::string all = dir.file("all" + std::to_string(nth) + fault);
            ASSERT_EQ(RunTool({"rip", PalDisc(), "--all", all, "-q"}).exitCode, 0);
            const auto before = Contents(all);
            std::vector<std::string> args = {"rip", ntsc, "--all", all, "-q"};
            if (std::string(fault) != "error=EPERM") args.push_back("--no-sync");
            const int code = RunWithRenameFault(args, nth, fault);
            done = code == 0;  // there was no nth rename
            EXPECT_EQ(code, done ? 0 : fault[0] == 'e' ? 1 : 128 + SIGKILL);
            // verify mends what a kill left, and finds a whole rip.
            ToolResult verify = RunTool({"verify", all});
            EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
            const auto after = Contents(all);
            if (done || (fault[0] == 's' && after != before))
                EXPECT_TRUE(after == Over(before, Contents(fresh))) << "neither old nor new";
            else
                EXPECT_TRUE(after == before) << "the earlier rip changed";
        }
        EXPECT_GT(nth, 5) << "the commit made too few moves to be tested";
    }
}

// Two rips into one folder at once: the second waits while the first holds
// the folder, and moves in nothing meanwhile.
TEST(ToolOutput, ARipAllWaitsWhileAnotherHoldsItsFolder) {
    kit::TempDir dir;
    const std::string all = dir.file("all");
    ASSERT_EQ(RunTool({"rip", PalDisc(), "--all", all, "-q"}).exitCode, 0);
    const auto before = Contents(all);
    const std::string ntsc = kit::CopySampleDisc(dir, "ntsc_disc", "disc");
    const int held = open(all.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ToolResult second;
    std::thread rip([&] { second = RunTool({"rip", ntsc, "--all", all, "-q"}); });
    usleep(500 * 1000);
    EXPECT_TRUE(Contents(all) == before) << "it moved in while the folder was held";
    flock(held, LOCK_UN);
    close(held);
    rip.join();
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_FALSE(Contents(all) == before);
    EXPECT_EQ(RunTool({"verify", all}).exitCode, 0);
}

// What a rip killed outright left (its temporary file, its staging folder)
// goes with the next rip to the same target, unless a live process holds
// it or it is newer than that rip.
TEST(ToolOutput, TheNextRipClearsWhatAKilledOneLeft) {
    kit::TempDir dir;
    const std::string all = dir.file("all"), target = dir.file("x.vob");
    ASSERT_EQ(RunTool({"rip", PalDisc(), "--all", all, "-q"}).exitCode, 0);
    // A real kill of each, then leftovers of every kind made by hand.
    ToolResult killed;
    ASSERT_TRUE(clitest::RunToolAndSignal(
        {"rip", PalDisc(), "--title", "1", "-o", target}, SIGKILL,
        [&] {
            for (const auto& e : fs::directory_iterator(dir.path()))
                if (e.path().filename().string().find(".part") != std::string::npos) return true;
            return false;
        },
        killed));
    ASSERT_TRUE(clitest::RunToolAndSignal(
        {"rip", PalDisc(), "--all", all}, SIGKILL,
        [&] {
            for (const auto& e : fs::directory_iterator(all))
                if (e.is_directory() && fs::exists(e.path() / "0")) return true;
            return false;
        },
        killed));
    const std::string hex = "0123456789abcdef";
    const std::string heldFile = dir.file(".x.vob.tolvane-" + hex + ".part");
    const std::string newerFile = dir.file(".x.vob.tolvane-fedcba9876543210.part");
    const std::string otherFile = dir.file(".y.vob.tolvane-" + hex + ".part");
    const std::string heldFolder = In(all, ".tolvane-" + hex + ".part");
    for (const std::string& file : {heldFile, newerFile, otherFile}) kit::WriteFile(file, "x");
    fs::create_directory(heldFolder);
    kit::WriteFile(In(heldFolder, "0"), "x");
    fs::last_write_time(newerFile, fs::file_time_type::clock::now() + std::chrono::hours(1));
    const int holdFile = open(heldFile.c_str(), O_RDONLY);
    const int holdFolder = open(heldFolder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(holdFile, LOCK_EX), 0);
    ASSERT_EQ(flock(holdFolder, LOCK_EX), 0);

    ASSERT_EQ(RunTool({"rip", PalDisc(), "--title", "1", "-o", target, "-q"}).exitCode, 0);
    ASSERT_EQ(RunTool({"rip", PalDisc(), "--all", all, "-q"}).exitCode, 0);
    std::set<std::string> left;
    for (const std::string& folder : {dir.path(), all})
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().find(".part") != std::string::npos)
                left.insert(e.path().string());
    EXPECT_TRUE(left == (std::set<std::string>{heldFile, newerFile, otherFile, heldFolder}))
        << left.size() << " leftovers";
    close(holdFile);
    close(holdFolder);
}

TEST(ToolOutput, StandardOutputClosedByItsReaderEndsTheRipQuietly) {
    for (bool ignorePipe : {false, true}) {
        ToolResult r;
        ASSERT_TRUE(clitest::RunToolIntoClosedPipe({"rip", PalDisc(), "--title", "1", "-o", "-"},
                                                   1000, ignorePipe, r));
        EXPECT_EQ(r.out.size(), 1000u);
        EXPECT_EQ(r.exitCode, ignorePipe ? 1 : 128 + SIGPIPE) << r.err;
        EXPECT_EQ(r.err, "") << (ignorePipe ? "with" : "without") << " SIGPIPE ignored";
    }
}

#endif

// ------------------------------------------------------------------ verify

std::string Entry(const std::string& file, size_t size, const std::string& sha) {
    return "{\"file\":\"" + file + "\",\"size\":" + std::to_string(size) + ",\"sha256\":\"" + sha +
           "\"}";
}

#ifndef _WIN32

TEST(Verify, EntriesThatAreNotRegularFilesFailWithoutBeingOpened) {
    kit::TempDir dir, elsewhere;
    const std::string sha = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
    kit::WriteFile(dir.file("real.bin"), "hello");
    kit::WriteFile(elsewhere.file("outside.bin"), "hello");
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    fs::create_symlink("real.bin", dir.file("inside"));
    fs::create_symlink(elsewhere.file("outside.bin"), dir.file("outside"));
    fs::create_symlink("/dev/zero", dir.file("device-link"));
    bool device = mknod(dir.file("device").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
    struct Case {
        const char* file;
        const char* line;
    } cases[] = {
        {"real.bin", "OK      real.bin"},
        {"fifo", "FAILED  fifo: cannot read it: it is a FIFO"},
        {"inside", "FAILED  inside: cannot read it: it is a symbolic link"},
        {"outside", "FAILED  outside: cannot read it: it is a symbolic link"},
        {"device-link", "FAILED  device-link: cannot read it: it is a symbolic link"},
        {"device", device ? "FAILED  device: cannot read it: it is a device"
                          : "FAILED  device: cannot read it: no such file"},
    };
    std::string manifest = "{\"files\":[";
    for (const Case& c : cases)
        manifest += std::string(c.file == cases[0].file ? "" : ",") + Entry(c.file, 5, sha);
    kit::WriteFile(dir.file("manifest.json"), manifest + "]}");
    ToolResult r = RunTool({"verify", dir.path()});
    EXPECT_EQ(r.exitCode, 1);
    for (const Case& c : cases) EXPECT_TRUE(Contains(r.out, c.line)) << c.line << " in\n" << r.out;
    EXPECT_TRUE(Contains(r.err, "5 of 6 files")) << r.err;
}

#endif

// verify reads a file in pieces of half a MiB on a thread of its own while it
// hashes the ones before: files of every length around those pieces match
// whole, a byte changed in any piece fails its file alone, and a file that
// goes on past its entry fails without more.
TEST(Verify, FilesOfEveryLengthAroundItsReadsMatchWholeAndFailAlone) {
    constexpr size_t kPiece = 512 << 10;
    const size_t sizes[] = {0,         1,          kPiece - 1,         kPiece,
                            kPiece + 1, 2 * kPiece, 3 * kPiece + 77, 7 * kPiece + 5};
    constexpr size_t kCount = std::size(sizes);
    std::mt19937 random(11);
    kit::TempDir dir;
    std::string manifest = "{\"files\":[";
    for (size_t i = 0; i < kCount; ++i) {
        std::string bytes(sizes[i], '\0');
        for (char& c : bytes) c = char(random());
        kit::WriteFile(dir.file("f" + std::to_string(i) + ".bin"), bytes);
        cli::Sha256 sha(cli::Sha256::kSoftware);
        sha.Update(bytes.data(), bytes.size());
        manifest += (i == 0 ? "" : ",") + Entry("f" + std::to_string(i) + ".bin", sizes[i],
                                                sha.Finish());
    }
    kit::WriteFile(dir.file("manifest.json"), manifest + "]}");
    ToolResult r = RunTool({"verify", dir.path()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, std::to_string(kCount) + " files match")) << r.out;

    // The last byte of the last piece, the first of a second piece, and one
    // byte past the end of a file one byte longer than a piece.
    const auto patch = [&](size_t file, size_t at) {
        std::fstream f(dir.file("f" + std::to_string(file) + ".bin"),
                       std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(std::streamoff(at));
        const int c = f.get();
        f.seekp(std::streamoff(at));
        f.put(char(c ^ 0x5A));
    };
    patch(7, sizes[7] - 1);
    patch(5, kPiece);
    std::ofstream(dir.file("f4.bin"), std::ios::app | std::ios::binary).put('x');
    r = RunTool({"verify", dir.path()});
    EXPECT_EQ(r.exitCode, 1);
    for (size_t i = 0; i < kCount; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        const std::string line =
            i == 7 || i == 5 ? "FAILED  " + name + ": SHA-256 differs from the manifest"
            : i == 4 ? "FAILED  " + name + ": more than " + std::to_string(sizes[4]) +
                           " bytes, the manifest says " + std::to_string(sizes[4])
                     : "OK      " + name;
        EXPECT_TRUE(Contains(r.out, line)) << line << " in\n" << r.out;
    }
    EXPECT_TRUE(Contains(r.err, "3 of " + std::to_string(kCount) + " files")) << r.err;
}

TEST(Verify, AManifestThatCannotBeOneIsRefusedBeforeItIsRead) {
    struct Case {
        const char* what;
        std::function<void(const kit::TempDir&)> make;
        const char* message;
    };
    const std::string good = "{\"file\":\"a.bin\",\"size\":1,\"sha256\":\"x\"}";
    std::vector<Case> cases = {
        {"larger than one file's entry",
         [](const kit::TempDir& d) {
             kit::WriteFile(d.file("manifest.json"),
                            "{\"files\":[" + std::string(1 << 20, ' ') + "]}");
         },
         "too large to be the manifest of the 1 file beside it"},
        {"more entries than a disc holds",
         [&](const kit::TempDir& d) {
             std::string many = "{\"files\":[" + good;
             // A rip of every title and a backup of every file beside it, and one more.
             for (int i = 0; i < 99 * 127 + 3 + 99 * 12; ++i) many += ",{}";
             kit::WriteFile(d.file("manifest.json"), many + "]}");
         },
         "more than a disc can hold"},
        {"a malformed second entry",
         [&](const kit::TempDir& d) {
             kit::WriteFile(d.file("manifest.json"), "{\"files\":[" + good + ",{\"file\":1}]}");
         },
         "FAILED  (entry 2): malformed manifest entry"},
    };
#ifndef _WIN32
    cases.push_back({"a FIFO",
                     [](const kit::TempDir& d) { mkfifo(d.file("manifest.json").c_str(), 0600); },
                     "cannot be read as a manifest: it is a FIFO"});
    cases.push_back({"a symbolic link",
                     [](const kit::TempDir& d) {
                         kit::WriteFile(d.file("real.json"), "{}");
                         fs::create_symlink("real.json", d.file("manifest.json"));
                     },
                     "cannot be read as a manifest: it is a symbolic link"});
#endif
    for (const Case& c : cases) {
        kit::TempDir dir;
        kit::WriteFile(dir.file("a.bin"), "a");
        c.make(dir);
        ToolResult r = RunTool({"verify", dir.path()});
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_TRUE(Contains(r.out + r.err, c.message)) << c.what << ": " << r.out << r.err;
    }
}

}  // namespace
