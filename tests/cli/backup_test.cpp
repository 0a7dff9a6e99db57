// tolvane backup: every file of the disc byte for byte from a folder and from
// its images, one title set with the video manager, a manifest verify
// checks, and a folder that holds the old backup or the new one, never a part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kit/disc_writer.h"
#include "kit/sample_discs.h"
#include "kit/temp_dir.h"
#include "run_tool.h"

#ifndef _WIN32
#include <signal.h>

#include "kit/failing_drive.h"
#endif

namespace fs = std::filesystem;
using clitest::Contains;
using clitest::In;
using clitest::RunTool;
using clitest::Slurp;
using clitest::ToolResult;

namespace {

// Every regular file below `dir` by its path there ("VIDEO_TS/VTS_01_1.VOB"),
// with its bytes; folders as "/".
std::map<std::string, std::string> Tree(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out[fs::relative(e.path(), dir).generic_string()] =
            e.is_directory() ? std::string("/") : Slurp(e.path().string());
    return out;
}

// The disc's files as a backup holds them: "VIDEO_TS/NAME", those of the
// video manager and of the title sets given (all when none are).
std::map<std::string, std::string> DiscFiles(const std::string& folder,
                                             const std::vector<std::string>& sets = {}) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        const bool wanted = sets.empty() || name.rfind("VIDEO_TS.", 0) == 0 ||
                            std::any_of(sets.begin(), sets.end(), [&](const std::string& s) {
                                return name.rfind("VTS_" + s + "_", 0) == 0;
                            });
        if (wanted) out["VIDEO_TS/" + name] = Slurp(e.path().string());
    }
    return out;
}

// What the backup in `dir` holds besides its manifest.
std::map<std::string, std::string> Copied(const std::string& dir) {
    std::map<std::string, std::string> out = Tree(dir);
    EXPECT_EQ(out.erase("manifest.json"), 1u) << "no manifest";
    EXPECT_EQ(out.erase("VIDEO_TS"), 1u) << "no VIDEO_TS folder";
    return out;
}

std::string Image(const std::string& name) {
    return std::string(TOLVANE_IMAGE_DIR) + kit::Separator() + name;
}

std::string PalDisc() { return kit::SampleDiscNamed("pal_disc").folder(); }

TEST(Backup, EveryFileByteForByteFromTheFolderAndItsImages) {
    for (const kit::SampleDisc& disc : kit::SampleDiscs()) {
        const auto expected = DiscFiles(disc.folder());
        ASSERT_GE(expected.size(), 10u);
        for (const std::string& source :
             {disc.folder(), Image(disc.name + "_udf.iso"), Image(disc.name + "_iso.iso")}) {
            SCOPED_TRACE(source);
            kit::TempDir out;
            const std::string dir = out.file("copy");
            ToolResult r = RunTool({"backup", source, dir});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(Copied(dir) == expected) << "the files byte for byte";
            EXPECT_TRUE(Contains(r.err, "VTS_01_1.VOB")) << "progress names each file: " << r.err;
            ToolResult verify = RunTool({"verify", dir});
            EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
            EXPECT_TRUE(Contains(verify.out, std::to_string(expected.size()) + " files match"))
                << verify.out;
            // The copy is a disc: it reads as the source does.
            EXPECT_EQ(RunTool({"dump", dir}).out, RunTool({"dump", disc.folder()}).out);
        }
    }
}

TEST(Backup, OneTitleSetWithTheVideoManager) {
    const std::string pal = PalDisc();
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> sets;
    } cases[] = {
        {{"--title-set", "2"}, {"02"}},
        {{"--title-set=1"}, {"01"}},
        {{"--main"}, {"01"}},  // title 1 of title set 1 is the longest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        kit::TempDir out;
        std::vector<std::string> args = {"backup", pal, out.file("copy"), "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolResult r = RunTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Copied(out.file("copy")) == DiscFiles(pal, c.sets));
        EXPECT_EQ(RunTool({"verify", out.file("copy")}).exitCode, 0);
    }
    kit::TempDir out;
    ToolResult none = RunTool({"backup", pal, out.file("copy"), "--title-set", "7"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(Contains(none.err, "no title set 7 (its title sets: 1, 2)")) << none.err;
    EXPECT_FALSE(fs::exists(out.file("copy"))) << "a folder made for nothing";
}

TEST(Backup, UsageErrors) {
    const std::string pal = PalDisc();
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"backup", pal}, "backup needs a folder DIR"},
        {{"backup", pal, "x", "y"}, "unexpected argument y"},
        {{"backup", pal, "x", "--main", "--title-set", "1"}, "either --title-set T or --main"},
        {{"backup", pal, "x", "--title-set", "0"}, "the video manager is always copied"},
        {{"backup", pal, "x", "--title", "1"}, "backup does not take --title"},
    };
    for (const Case& c : cases) {
        ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.says;
        EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
        EXPECT_TRUE(Contains(r.err, "usage: tolvane backup")) << r.err;
    }
    ToolResult alone = RunTool({"backup", In(pal, "VTS_01_0.IFO"), "x"});
    EXPECT_EQ(alone.exitCode, 1);
    EXPECT_TRUE(Contains(alone.err, "a backup copies a whole disc")) << alone.err;
}

// A backup that cannot be made, and one that would mix two discs, leave the
// folder as it was; a backup over an earlier one of the same files replaces it.
TEST(Backup, TheFolderHoldsTheOldBackupOrTheNew) {
    kit::TempDir dir;
    const std::string copy = dir.file("copy");
    ASSERT_EQ(RunTool({"backup", PalDisc(), copy, "-q"}).exitCode, 0);
    const auto before = Tree(copy);

    ToolResult mixed = RunTool({"backup", PalDisc(), copy, "-q", "--title-set", "1"});
    EXPECT_EQ(mixed.exitCode, 1);
    EXPECT_TRUE(Contains(mixed.err,
                         "holds what this backup would not replace (VTS_02_0.BUP, "
                         "VTS_02_0.IFO, VTS_02_1.VOB)"))
        << mixed.err;
    EXPECT_TRUE(Tree(copy) == before);

    // A title set the video manager names has no information file; another a
    // folder where a VOB file should be.
    const std::string lacking = kit::CopySampleDisc(dir, "pal_disc", "lacking");
    fs::remove(In(lacking, "VTS_02_0.IFO"));
    const std::string folder = kit::CopySampleDisc(dir, "pal_disc", "folder");
    fs::remove(In(folder, "VTS_02_1.VOB"));
    fs::create_directory(In(folder, "VTS_02_1.VOB"));
    for (const auto& [disc, says] : {std::pair{lacking, "VTS_02_0.IFO is missing"},
                                     std::pair{folder, "VTS_02_1.VOB is a folder"}}) {
        ToolResult r = RunTool({"backup", disc, copy, "-q"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(Contains(r.err, says)) << r.err;
        EXPECT_TRUE(Tree(copy) == before);
    }

    const std::string changed = kit::CopySampleDisc(dir, "pal_disc", "changed");
    std::string vob = Slurp(In(changed, "VTS_01_1.VOB"));
    vob[5000] ^= 1;
    kit::WriteFile(In(changed, "VTS_01_1.VOB"), vob);
    std::string bup = Slurp(In(changed, "VTS_01_0.BUP"));
    bup[0x100] ^= 1;
    kit::WriteFile(In(changed, "VTS_01_0.BUP"), bup);
    ToolResult again = RunTool({"backup", changed, copy, "-q"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(Contains(again.err, "VTS_01_0.BUP, the backup of VTS_01_0.IFO, differs from it"))
        << again.err;
    EXPECT_TRUE(Copied(copy) == DiscFiles(changed));
    EXPECT_EQ(RunTool({"verify", copy}).exitCode, 0);
    EXPECT_EQ(Tree(copy).size(), before.size()) << "nothing left beside the new backup";
}

// A rip --all and a backup into one folder keep each other's files in its
// manifest, whichever comes first and however often either runs again.
TEST(Backup, ARipOfEveryTitleAndABackupShareAFolder) {
    kit::TempDir dir;
    const std::string rips = dir.file("rips");
    ASSERT_EQ(RunTool({"rip", PalDisc(), "--all", rips, "-q"}).exitCode, 0);
    auto expected = Tree(rips);
    ASSERT_EQ(expected.erase("manifest.json"), 1u);
    for (auto& [name, bytes] : DiscFiles(PalDisc())) expected[name] = bytes;
    expected["VIDEO_TS"] = "/";
    for (bool backupFirst : {false, true}) {
        SCOPED_TRACE(backupFirst ? "backup first" : "rip first");
        const std::string out = dir.file(backupFirst ? "backup-first" : "rip-first");
        std::vector<std::string> rip = {"rip", PalDisc(), "--all", out, "-q"},
                                 backup = {"backup", PalDisc(), out, "-q"};
        if (backupFirst) std::swap(rip, backup);
        ASSERT_EQ(RunTool(rip).exitCode, 0);
        for (const auto& run : {backup, rip}) {
            ToolResult r = RunTool(run);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            ToolResult verify = RunTool({"verify", out});
            EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
            EXPECT_TRUE(Contains(verify.out, "13 files match")) << verify.out;
            for (const char* name : {"ts01_title02.vob", "VIDEO_TS/VTS_02_1.VOB"})
                EXPECT_TRUE(Contains(verify.out, std::string("OK      ") + name)) << verify.out;
        }
        auto tree = Tree(out);
        EXPECT_EQ(tree.erase("manifest.json"), 1u);
        EXPECT_TRUE(tree == expected);
    }
}

#ifndef _WIN32
// Stopped while it copies, a backup leaves the earlier one as it was.
TEST(Backup, ASignalLeavesTheEarlierBackup) {
    kit::TempDir dir;
    const std::string copy = dir.file("copy");
    ASSERT_EQ(RunTool({"backup", PalDisc(), copy, "-q"}).exitCode, 0);
    const auto before = Tree(copy);
    const std::string ntsc = kit::SampleDiscNamed("ntsc_disc").folder();
    ToolResult r;
    ASSERT_TRUE(clitest::RunToolAndSignal(
        {"backup", ntsc, copy}, SIGTERM,
        [&] {
            for (const auto& e : fs::directory_iterator(copy))
                if (e.is_directory() && fs::exists(e.path() / "0")) return true;
            return false;
        },
        r));
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
    EXPECT_TRUE(Tree(copy) == before) << "the earlier backup changed";
}

// The image in a drive whose sectors fail: the backup stops at the first,
// naming the file, its sector and byte offset, and changes nothing.
TEST(Backup, AnUnreadableSectorStopsItNamingWhere) {
    const std::string image = Image("pal_disc_udf.iso");
    const std::string whole = Slurp(image);
    const std::string vob = Slurp(In(PalDisc(), "VTS_01_1.VOB"));
    const size_t at = whole.find(vob.substr(0, 64 * 2048));
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(at % 2048, 0u);
    const uint64_t first = at / 2048;
    kit::FailingDrive drive(image, {{first + 100, first + 102}}, false);
    if (!drive.unavailable().empty()) GTEST_SKIP() << drive.unavailable();
    kit::TempDir dir;
    const std::string copy = dir.file("copy");
    ToolResult r = RunTool({"backup", drive.path(), copy, "-q"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err,
                         "VTS_01_1.VOB: sector 100 of the file (byte offset 204800) "
                         "cannot be read"))
        << r.err;
    EXPECT_FALSE(fs::exists(copy)) << "the folder made for it stays";
}

// With --error=pad the backup is the image's files with the unreadable
// sectors zeroed, listed in the manifest; once they heal, the same backup
// again reads only those and the copy is whole. Nothing else changes.
TEST(Backup, PaddedSectorsAreRecordedAndReadAgainUntilWhole) {
    const std::string image = Image("pal_disc_udf.iso");
    const std::string whole = Slurp(image);
    const auto expected = DiscFiles(PalDisc());
    const std::string& vob = expected.at("VIDEO_TS/VTS_01_1.VOB");
    const size_t at = whole.find(vob.substr(0, 64 * 2048));
    ASSERT_NE(at, std::string::npos);
    const uint64_t first = at / 2048;
    // Three ranges, the last one at the end of the file, and one of an information file.
    const uint64_t last = vob.size() / 2048 - 1;
    const size_t ifoAt = whole.find(expected.at("VIDEO_TS/VTS_01_0.IFO"));
    ASSERT_NE(ifoAt, std::string::npos);
    const uint64_t ifo = ifoAt / 2048;
    kit::FailingDrive drive(image,
                            {{ifo + 1, ifo + 1},
                             {first + 3, first + 3},
                             {first + 40, first + 44},
                             {first + last, first + last}},
                            false);
    if (!drive.unavailable().empty()) GTEST_SKIP() << drive.unavailable();
    kit::TempDir dir;
    const std::string copy = dir.file("copy");
    ToolResult padded = RunTool({"backup", drive.path(), copy, "-q", "--error=pad"});
    EXPECT_EQ(padded.exitCode, 3) << padded.err;
    EXPECT_TRUE(Contains(padded.err, "VTS_01_1.VOB: sectors 40-44 of the file")) << padded.err;
    EXPECT_TRUE(Contains(padded.err, "4 ranges could not be read")) << padded.err;
    auto zeroed = expected;
    std::fill_n(zeroed["VIDEO_TS/VTS_01_0.IFO"].begin() + 2048, 2048, '\0');
    std::string& holed = zeroed["VIDEO_TS/VTS_01_1.VOB"];
    for (auto [from, to] : {std::pair<uint64_t, uint64_t>{3, 3}, {40, 44}, {last, last}})
        std::fill(holed.begin() + from * 2048, holed.begin() + (to + 1) * 2048, '\0');
    EXPECT_TRUE(Copied(copy) == zeroed) << "the files with those sectors zeroed";
    const std::string manifest = Slurp(In(copy, "manifest.json"));
    EXPECT_TRUE(Contains(manifest, "{\"offset\":81920,\"bytes\":10240,\"sectors\":5,")) << manifest;
    EXPECT_TRUE(Contains(manifest, "\"vobFile\":\"VTS_01_1.VOB\"")) << manifest;
    const auto first_ = Tree(copy);
    ToolResult incomplete = RunTool({"verify", copy});
    EXPECT_EQ(incomplete.exitCode, 3) << incomplete.out << incomplete.err;
    EXPECT_TRUE(Contains(incomplete.out, "INCOMPLETE VIDEO_TS/VTS_01_1.VOB: 7 sectors"))
        << incomplete.out;
    EXPECT_TRUE(Contains(incomplete.out, "INCOMPLETE VIDEO_TS/VTS_01_0.IFO: 1 sector"))
        << incomplete.out;

    // Still unreadable: the default stops at the first range, changing nothing.
    ToolResult stops = RunTool({"backup", drive.path(), copy, "-q"});
    EXPECT_EQ(stops.exitCode, 1);
    EXPECT_TRUE(Contains(stops.err, "VTS_01_0.IFO: sector 1 of the file")) << stops.err;
    EXPECT_TRUE(Tree(copy) == first_);

    // One range heals: only the ranges are read again, the rest stays.
    drive.SetBad({{first + 40, first + 44}});
    const size_t before = drive.Requests().size();
    ToolResult again = RunTool({"backup", drive.path(), copy, "-q", "--error=pad"});
    EXPECT_EQ(again.exitCode, 3) << again.err;
    EXPECT_TRUE(Contains(again.err, "2 of 10 files patched")) << again.err;
    EXPECT_TRUE(Contains(again.err, "1 range could not be read")) << again.err;
    // Far from every range, no sector of the file was read again.
    const auto requests = drive.Requests();
    const uint64_t quiet = (first + 100) * 2048, loud = (first + 400) * 2048;
    for (size_t i = before; i < requests.size(); ++i)
        EXPECT_TRUE(requests[i].offset + requests[i].length <= quiet || requests[i].offset >= loud)
            << "read again at " << requests[i].offset;

    drive.SetBad({});
    ToolResult healed = RunTool({"backup", drive.path(), copy, "-q"});
    EXPECT_EQ(healed.exitCode, 0) << healed.err;
    EXPECT_TRUE(Copied(copy) == expected) << "the complete files";
    ToolResult verify = RunTool({"verify", copy});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
}

// A padded backup and a padded rip --all in one folder: each one's re-run
// reads only its own ranges again and keeps the other's entries.
TEST(Backup, PaddedRipsAndBackupsInOneFolderAreFilledInApart) {
    const std::string image = Image("pal_disc_udf.iso");
    const std::string whole = Slurp(image);
    const std::string vob = Slurp(In(PalDisc(), "VTS_01_1.VOB"));
    const size_t at = whole.find(vob.substr(0, 64 * 2048));
    ASSERT_NE(at, std::string::npos);
    const uint64_t first = at / 2048;
    kit::FailingDrive drive(image, {{first + 40, first + 41}}, false);
    if (!drive.unavailable().empty()) GTEST_SKIP() << drive.unavailable();
    kit::TempDir dir;
    const std::string out = dir.file("out");
    const std::vector<std::string> backup = {"backup", drive.path(), out, "--error=pad"},
                                   rip = {"rip", drive.path(), "--all", out, "--error", "pad"};
    ASSERT_EQ(RunTool(backup).exitCode, 3);
    ASSERT_EQ(RunTool(rip).exitCode, 3);
    ToolResult verify = RunTool({"verify", out});
    EXPECT_EQ(verify.exitCode, 3) << verify.out << verify.err;
    EXPECT_TRUE(Contains(verify.out, "INCOMPLETE VIDEO_TS/VTS_01_1.VOB: 2 sectors")) << verify.out;
    EXPECT_TRUE(Contains(verify.out, "INCOMPLETE ts01_title01.vob: 2 sectors")) << verify.out;
    EXPECT_TRUE(Contains(verify.out, "OK      ts02_title01.vob")) << verify.out;

    drive.SetBad({});
    ToolResult ripped = RunTool(rip);
    EXPECT_EQ(ripped.exitCode, 0) << ripped.err;
    EXPECT_TRUE(Contains(ripped.err, "read the unreadable sectors of 1 file")) << ripped.err;
    verify = RunTool({"verify", out});
    EXPECT_EQ(verify.exitCode, 3) << verify.out << verify.err;
    EXPECT_TRUE(Contains(verify.out, "INCOMPLETE VIDEO_TS/VTS_01_1.VOB")) << verify.out;
    EXPECT_TRUE(Contains(verify.out, "OK      ts01_title01.vob")) << verify.out;
    ToolResult backedUp = RunTool(backup);
    EXPECT_EQ(backedUp.exitCode, 0) << backedUp.err;
    EXPECT_TRUE(Contains(backedUp.err, "1 of 10 files patched")) << backedUp.err;
    verify = RunTool({"verify", out});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    EXPECT_TRUE(Contains(verify.out, "13 files match")) << verify.out;
    EXPECT_TRUE(Slurp(In(out, "VIDEO_TS/VTS_01_1.VOB")) == vob);
}

// A rip compares its title set's backup copy with the information file after
// the rip, where it has brought the drive: no request reaches the backup
// before the last one of the VOB file (a seek to the end of the title set and
// back cost a one-title rip a tenth of its time). The cell is larger than the
// library's cache, so that the rip's reads reach the drive.
TEST(Backup, ARipReadsItsTitleSetsBackupAfterItsVobFiles) {
    kit::TempDir dir;
    kit::Disc disc;
    disc.titleSets.resize(1);
    disc.titleSets[0].title.cells = {{.vobId = 1, .cellId = 1, .lastSector = 2047}};
    disc.titleSets[0].pgcs = {{.programMap = {1}, .cells = {{kit::Time(0, 0, 1, 0), 1, 1}}}};
    const kit::WrittenDisc written = kit::WriteDisc(dir, disc);
    for (const char* stem : {"VIDEO_TS", "VTS_01_0"})
        fs::copy_file(written.file(std::string(stem) + ".IFO"),
                      written.file(std::string(stem) + ".BUP"));
    // Laid out as DVD-Video images are: each information file, its VOB files, its backup.
    kit::TempDir out;
    const std::string image = out.file("disc.iso"), order = out.file("order");
    {
        std::ofstream weights(order);
        int weight = 9;
        for (const char* name :
             {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_1.VOB", "VTS_01_0.BUP"})
            weights << written.file(name) << " " << weight-- << "\n";
    }
    ASSERT_EQ(std::system(("genisoimage -quiet -udf -sort '" + order + "' -o '" + image + "' '" +
                           fs::path(written.folder).parent_path().string() + "'")
                              .c_str()),
              0);
    const std::string whole = Slurp(image);
    const uint64_t vob = whole.find(Slurp(written.titleVob(1)).substr(0, 64 * 2048));
    const uint64_t backup = whole.rfind(Slurp(written.file("VTS_01_0.BUP")));
    ASSERT_TRUE(vob != std::string::npos && backup != std::string::npos);
    ASSERT_GT(backup, vob);
    kit::FailingDrive drive(image, {}, false);
    if (!drive.unavailable().empty()) GTEST_SKIP() << drive.unavailable();
    ToolResult r = RunTool({"rip", drive.path(), "--title", "1", "-o", out.file("t.vob"), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto requests = drive.Requests();
    size_t lastVob = 0, firstBackup = requests.size();
    for (size_t i = 0; i < requests.size(); ++i) {
        const uint64_t from = requests[i].offset, to = from + requests[i].length;
        if (from < backup && vob < to) lastVob = i;
        if (backup < to && from < backup + 2048 && firstBackup == requests.size()) firstBackup = i;
    }
    EXPECT_LT(firstBackup, requests.size()) << "the backup was not compared";
    EXPECT_GE(firstBackup, lastVob) << "the backup was read before the rip";
}

// A rip of one title, and the chapter marks of one, read the video manager and
// the title set that holds the title, no other title set's information file:
// on a disc of four title sets laid out in disc order, each title set's VOB
// file larger than what the library reads ahead or through, no request
// reaches another title set's information file but the first's (just past the
// video manager's backup) and the next one's (just past the backup compared),
// and the rip's own is read no later than its VOB file. The title table
// numbers the title sets in an order of its own.
TEST(Backup, ARipOfOneTitleReadsNoOtherTitleSetsInformationFile) {
    kit::TempDir dir;
    kit::Disc disc;
    disc.titleSets.resize(4);
    for (uint32_t i = 0; i < 4; ++i) {
        disc.titleSets[i].title.cells = {{.vobId = 1, .cellId = 1, .lastSector = 1023 + 8 * i}};
        disc.titleSets[i].pgcs = {{.programMap = {1}, .cells = {{kit::Time(0, 0, 1, 0), 1, 1}}}};
    }
    disc.titles = std::vector<kit::TitleEntry>{
        {.titleSet = 3}, {.titleSet = 1}, {.titleSet = 4}, {.titleSet = 2}};
    const kit::WrittenDisc written = kit::WriteDisc(dir, disc);
    std::vector<std::string> order = {"VIDEO_TS.IFO", "VIDEO_TS.BUP"};
    fs::copy_file(written.file("VIDEO_TS.IFO"), written.file("VIDEO_TS.BUP"));
    for (const char* stem : {"VTS_01", "VTS_02", "VTS_03", "VTS_04"}) {
        const std::string s(stem);
        fs::copy_file(written.file(s + "_0.IFO"), written.file(s + "_0.BUP"));
        order.insert(order.end(), {s + "_0.IFO", s + "_1.VOB", s + "_0.BUP"});
    }
    kit::TempDir out;
    const std::string image = out.file("disc.iso"), weights = out.file("order");
    {
        std::ofstream list(weights);
        int weight = 20;
        for (const std::string& name : order) list << written.file(name) << " " << weight-- << "\n";
    }
    ASSERT_EQ(std::system(("genisoimage -quiet -udf -sort '" + weights + "' -o '" + image + "' '" +
                           fs::path(written.folder).parent_path().string() + "'")
                              .c_str()),
              0);
    const std::string whole = Slurp(image);
    std::vector<uint64_t> ifo(5), vob(5);
    for (int ts = 1; ts <= 4; ++ts) {
        ifo[ts] = whole.find(Slurp(written.vtsPath(ts)));
        vob[ts] = whole.find(Slurp(written.titleVob(ts)).substr(0, 64 * 2048), ifo[ts]);
        ASSERT_TRUE(ifo[ts] != std::string::npos && vob[ts] != std::string::npos);
        ASSERT_LT(ifo[ts], vob[ts]);
    }
    kit::FailingDrive drive(image, {}, false);
    if (!drive.unavailable().empty()) GTEST_SKIP() << drive.unavailable();
    // Disc titles 1 to 4 are those of title sets 3, 1, 4 and 2.
    const int holder[] = {0, 3, 1, 4, 2};
    size_t seen = 0;
    for (int title = 1; title <= 8; ++title) {
        const bool rip = title <= 4;
        const int ts = holder[(title - 1) % 4 + 1];
        const std::string number = std::to_string((title - 1) % 4 + 1);
        SCOPED_TRACE(std::string(rip ? "rip" : "chapters") + " of title " + number +
                     " of title set " + std::to_string(ts));
        ToolResult r = RunTool(rip ? std::vector<std::string>{"rip", drive.path(), "--title",
                                                              number, "-o", out.file("t.vob"),
                                                              "-q", "--force"}
                                   : std::vector<std::string>{"chapters", drive.path(), "--title",
                                                              number});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        if (rip) {
            EXPECT_TRUE(Slurp(out.file("t.vob")) == Slurp(written.titleVob(ts)));
        } else {
            EXPECT_TRUE(Contains(r.out, "[CHAPTER]")) << r.out;
        }
        const auto requests = drive.Requests();
        size_t firstIfo = requests.size(), firstVob = requests.size();
        for (size_t i = seen; i < requests.size(); ++i) {
            const uint64_t from = requests[i].offset, to = from + requests[i].length;
            for (int other = 2; other <= 4; ++other) {
                if (other == ts || other == ts + 1) continue;
                EXPECT_FALSE(from < ifo[other] + 2048 && ifo[other] < to)
                    << "request " << i << " reads VTS_0" << other << "_0.IFO";
            }
            if (from < ifo[ts] + 2048 && ifo[ts] < to) firstIfo = std::min(firstIfo, i);
            if (from < vob[ts] + 2048 && vob[ts] < to) firstVob = std::min(firstVob, i);
        }
        seen = requests.size();
        if (rip) {
            EXPECT_LE(firstIfo, firstVob) << "its information file is read before its VOB file";
        }
    }
}
#endif

}  // namespace
