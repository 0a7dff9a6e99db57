// The tool on damaged copies of the sample discs: it says what failed, in
// every command, and rips what it can.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "json.h"
#include "kit/disc_writer.h"
#include "kit/image_builder.h"
#include "kit/sample_discs.h"
#include "kit/temp_dir.h"
#include "run_tool.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using clitest::Contains;
using clitest::In;
using clitest::Lines;
using clitest::RunTool;
using clitest::Slurp;
using clitest::ToolResult;

namespace {

cli::Json Parse(const std::string& text) {
    cli::Json doc;
    std::string error;
    EXPECT_TRUE(cli::ParseJson(text, doc, error)) << error << "\n" << text;
    return doc;
}

// The one failed title set a document lists: "titleSet status text".
std::string FailureLine(const cli::Json& doc) {
    if (!doc.contains("failedTitleSets") || !doc.at("failedTitleSets").is_array())
        return "no failedTitleSets list";
    std::string out;
    for (const cli::Json& f : doc.at("failedTitleSets")) {
        if (!f.contains("titleSet") || !f.at("titleSet").is_number_integer() ||
            !f.contains("status") || !f.at("status").is_string() || !f.contains("text") ||
            !f.at("text").is_string())
            return "malformed entry";
        out += (out.empty() ? "" : "; ") + std::to_string(f.at("titleSet").get<int64_t>()) + " " +
               f.at("status").get<std::string>() + " " + f.at("text").get<std::string>();
    }
    return out;
}

// Title set 1 of the PAL disc (titles 1 and 2; title set 2 has title 1)
// damaged so that it cannot be read, while title set 2, the last, reads.
struct FailedSetCase {
    const char* damage;
    std::function<void(const std::string& folder)> apply;
    const char* status;
    const char* reason;
};

const std::vector<FailedSetCase>& FailedSetCases() {
    static const std::vector<FailedSetCase> cases = {
        {"information file removed",
         [](const std::string& f) { kit::RemoveFile(In(f, "VTS_01_0.IFO")); }, "0x80040009",
         "VTS_01_0.IFO is missing"},
        {"information file cut inside its header",
         [](const std::string& f) { kit::TruncateFile(In(f, "VTS_01_0.IFO"), 1024); }, "0x80040003",
         "VTS_01_0.IFO is shorter than its tables say"},
        {"menu VOB removed", [](const std::string& f) { kit::RemoveFile(In(f, "VTS_01_0.VOB")); },
         "0x80040002", "VTS_01_0.VOB is missing"},
        {"title VOB cut before its later cells",
         [](const std::string& f) { kit::TruncateFile(In(f, "VTS_01_1.VOB"), 100 * 2048); },
         "0x80040002", "the cells run past VTS_01_1.VOB, and VTS_01_2.VOB is missing"},
        {"program chain table past the end of the file",
         [](const std::string& f) { kit::PatchU32(In(f, "VTS_01_0.IFO"), kit::kPgcitSector, 99); },
         "0x80040003", "VTS_01_0.IFO is shorter than its tables say"},
    };
    return cases;
}

TEST(ToolOnDamagedDisc, EveryCommandNamesTheTitleSetThatFailedAndWhy) {
    for (const FailedSetCase& c : FailedSetCases()) {
        SCOPED_TRACE(c.damage);
        kit::TempDir dir;
        std::string disc = kit::CopySampleDisc(dir, "pal_disc", "disc");
        c.apply(disc);
        const std::string said = std::string("title set 1 could not be read: ") + c.reason;
        const std::string listed = std::string("1 ") + c.status + " " + c.reason;

        ToolResult info = RunTool({"info", disc});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_TRUE(Contains(info.err, said)) << info.err;
        // The overview names it below its titles, and a look into it gives the reason.
        EXPECT_TRUE(Contains(Lines(info.out), "\n\n" + said)) << info.out;
        for (const std::vector<std::string>& into :
             {std::vector<std::string>{"info", disc, "--title", "2"},
              {"info", disc, "--title-set", "1", "--full"},
              {"chapters", disc, "--title", "1"}}) {
            ToolResult r = RunTool(into);
            EXPECT_EQ(r.exitCode, 1) << into[0] << " " << into[2];
            EXPECT_EQ(r.out, "") << into[0] << " " << into[2];
            EXPECT_TRUE(Contains(r.err, said)) << r.err;
            EXPECT_FALSE(Contains(r.err, "has no title")) << r.err;
        }

        ToolResult dump = RunTool({"dump", disc});
        EXPECT_EQ(dump.exitCode, 0) << dump.err;
        EXPECT_TRUE(Contains(dump.err, said)) << dump.err;
        EXPECT_EQ(FailureLine(Parse(dump.out)).substr(0, listed.size()), listed);

        // A title of the failed set gives the reason, not "has no title": named as the
        // disc numbers it, and as its title set does.
        ToolResult title = RunTool({"rip", disc, "--title", "2", "-o", dir.file("t.vob")});
        EXPECT_EQ(title.exitCode, 1);
        EXPECT_TRUE(
            Contains(title.err,
                     std::string("title 2 (title 2 of title set 1) cannot be ripped: ") + c.reason))
            << title.err;
        EXPECT_FALSE(Contains(title.err, "has no title")) << title.err;
        title = RunTool({"rip", disc, "--title-set", "1", "--title", "2", "-o", dir.file("t.vob")});
        EXPECT_EQ(title.exitCode, 1);
        EXPECT_TRUE(Contains(title.err,
                             std::string("title 2 of title set 1 cannot be ripped: ") + c.reason))
            << title.err;
        EXPECT_FALSE(Contains(title.err, "has no title")) << title.err;

        // --main rips the longest title that could be read, and says what is missing.
        ToolResult main = RunTool({"rip", disc, "--main", "-o", dir.file("m.vob"), "-q"});
        EXPECT_EQ(main.exitCode, 0) << main.err;
        EXPECT_TRUE(Contains(main.err, said)) << main.err;

        // --all rips title set 2, lists the failure in its manifest and fails.
        std::string out = dir.file("all");
        ToolResult all = RunTool({"rip", disc, "--all", out, "-q"});
        EXPECT_EQ(all.exitCode, 1);
        EXPECT_TRUE(Contains(all.err, said)) << all.err;
        cli::Json manifest = Parse(Slurp(In(out, "manifest.json")));
        ASSERT_TRUE(manifest.contains("files"));
        const cli::Json& files = manifest.at("files");
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files.at(0).value("file", ""), "ts02_title01.vob");
        EXPECT_EQ(FailureLine(manifest).substr(0, listed.size()), listed);
        // The copy lacks what was never ripped: verify says so.
        ToolResult verify = RunTool({"verify", out});
        EXPECT_EQ(verify.exitCode, 1) << verify.out << verify.err;
        EXPECT_TRUE(Contains(verify.out, "OK      ts02_title01.vob")) << verify.out;
        EXPECT_TRUE(
            Contains(verify.out, std::string("FAILED  title set 1: never ripped (") + c.reason))
            << verify.out;
        EXPECT_TRUE(Contains(verify.err, "1 title set of the disc was never ripped into " + out))
            << verify.err;
    }
}

TEST(ToolOnDamagedDisc, ALastTitleSetThatFailsIsNamedWhenTheDiscDoesNotOpen) {
    kit::TempDir dir;
    std::string disc = kit::CopySampleDisc(dir, "pal_disc", "disc");
    kit::RemoveFile(In(disc, "VTS_01_0.IFO"));
    kit::RemoveFile(In(disc, "VTS_02_1.VOB"));
    ToolResult r = RunTool({"dump", disc});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "title set 1 could not be read: VTS_01_0.IFO is missing")) << r.err;
    EXPECT_TRUE(Contains(r.err, "title set 2 could not be read: VTS_02_1.VOB is missing")) << r.err;
    EXPECT_EQ(FailureLine(Parse(r.out)),
              "1 0x80040009 VTS_01_0.IFO is missing; 2 0x80040002 VTS_02_1.VOB is missing");
}

#ifndef _WIN32
// A VOB file that is there but cannot be read as one is named with what is
// wrong with it, not taken for a short information file or a missing VOB.
TEST(ToolOnDamagedDisc, AVobThatCannotBeReadIsNamedWithItsFault) {
    struct Case {
        const char* damage;
        std::function<void(const std::string& folder)> apply;
        bool asNobody;  // the superuser reads any file whatever its mode
        const char* said;
    } cases[] = {
        {"a FIFO",
         [](const std::string& f) {
             kit::RemoveFile(In(f, "VTS_01_1.VOB"));
             ASSERT_EQ(mkfifo(In(f, "VTS_01_1.VOB").c_str(), 0644), 0);
         },
         false, "title set 1 could not be read: VTS_01_1.VOB is a FIFO, not a file"},
        {"a folder",
         [](const std::string& f) {
             kit::RemoveFile(In(f, "VTS_01_1.VOB"));
             std::filesystem::create_directory(In(f, "VTS_01_1.VOB"));
         },
         false, "title set 1 could not be read: VTS_01_1.VOB is a folder, not a file"},
        {"unreadable",
         [](const std::string& f) {
             std::filesystem::permissions(In(f, "VTS_01_1.VOB"), std::filesystem::perms::none);
         },
         true, "title set 1 could not be read: VTS_01_1.VOB cannot be opened: Permission denied"},
        {"a NAV pack spoilt",
         [](const std::string& f) {
             kit::PatchBytes(In(f, "VTS_02_1.VOB"), 30 * 2048 + 0x26, {0xFF});
         },
         false,
         "title set 2 could not be read: title cell 1:2 does not begin with a NAV pack (sector 30 "
         "of VTS_02_1.VOB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        kit::TempDir dir;
        std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
        std::string disc = kit::CopySampleDisc(dir, "pal_disc", "disc");
        c.apply(disc);
        // The overview opens without reading NAV packs; the tree reads them.
        std::vector<std::string> args = {"info", disc, "--full"};
        ToolResult r;
        if (c.asNobody) {
            if (geteuid() != 0) continue;
            args.insert(args.begin(),
                        {"--reuid=65534", "--regid=65534", "--clear-groups", clitest::ToolPath()});
            r = clitest::RunProgram("setpriv", args);
        } else {
            r = RunTool(args);
        }
        EXPECT_TRUE(Contains(r.err, c.said)) << r.err;
        EXPECT_FALSE(Contains(r.err, "is missing") || Contains(r.err, "shorter than")) << r.err;
    }
}
#endif

// A video manager whose title-set count is damaged reads as a smaller disc:
// the title sets beside it and its backup copy say so.
TEST(ToolOnDamagedDisc, TitleSetsTheTablesDoNotCountAreNamed) {
    kit::TempDir dir;
    std::string disc = kit::CopySampleDisc(dir, "pal_disc", "disc");
    kit::PatchBytes(In(disc, "VIDEO_TS.IFO"), kit::kVmgTitleSetCount, {1});
    const std::string image = dir.file("disc.iso");
    ASSERT_TRUE(kit::BuildImage(kit::FolderImageFiles(disc)).WriteTo(image));
    for (const std::string& path : {disc, image})
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"info", path},
              {"rip", path, "--all", dir.file("all"), "-q"}}) {
            ToolResult r = RunTool(args);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(Contains(r.err,
                                 "title set 2 lies beside VIDEO_TS.IFO, which counts 1 "
                                 "title set: its tables may be damaged"))
                << r.err;
            EXPECT_TRUE(Contains(r.err,
                                 "VIDEO_TS.BUP, the backup of VIDEO_TS.IFO, counts 2 "
                                 "title sets where VIDEO_TS.IFO counts 1"))
                << r.err;
        }
    // A backup that differs elsewhere is named too; an intact disc says nothing (above).
    kit::PatchBytes(In(disc, "VIDEO_TS.IFO"), kit::kVmgTitleSetCount, {2});
    kit::PatchBytes(In(disc, "VTS_02_0.BUP"), 0x100, {0xEE});
    ToolResult r = RunTool({"info", disc});
    EXPECT_EQ(Lines(r.err),
              "tolvane: VTS_02_0.BUP, the backup of VTS_02_0.IFO, differs from it: one of "
              "them is damaged\n");
    // A rip compares the backup of the title set it reads (once it is done),
    // and only that one; so do the chapter marks of one title.
    ASSERT_TRUE(kit::BuildImage(kit::FolderImageFiles(disc)).WriteTo(image));
    for (const std::string& path : {disc, image}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"rip", path, "--title-set", "2", "--title", "1", "-o",
                                       dir.file("t.vob"), "-q", "--force"},
              {"chapters", path, "--title-set", "2", "--title", "1"}}) {
            r = RunTool(args);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(Lines(r.err),
                      "tolvane: VTS_02_0.BUP, the backup of VTS_02_0.IFO, differs from it: one of "
                      "them is damaged\n")
                << args[0] << " " << path;
        }
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"rip", path, "--title", "1", "-o", dir.file("t.vob"), "-q",
                                       "--force"},
              {"chapters", path, "--title", "1"}}) {
            r = RunTool(args);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "") << args[0] << " " << path;
        }
    }
}

// A disc whose last title set cannot be read does not open whole: its other
// title sets are read alone, from the folder or from an image of it.
TEST(ToolOnDamagedDisc, ADiscThatDoesNotOpenWholeIsReadTitleSetByTitleSet) {
    kit::TempDir dir;
    std::string disc = kit::CopySampleDisc(dir, "pal_disc", "disc");
    kit::RemoveFile(In(disc, "VTS_02_1.VOB"));
    const std::string image = dir.file("disc.iso");
    ASSERT_TRUE(kit::BuildImage(kit::FolderImageFiles(disc)).WriteTo(image));
    const std::string said = "title set 2 could not be read: VTS_02_1.VOB is missing";
    const std::string whole = dir.file("whole.vob");
    ASSERT_EQ(RunTool({"rip", kit::SampleDiscNamed("pal_disc").folder(), "--title", "1", "-o",
                       whole, "-q"})
                  .exitCode,
              0);
    // An image is opened whole for the tree; the overview and the rips of
    // titles look at its VOB files only as they rip.
    for (const std::string& path : {disc, image}) {
        SCOPED_TRACE(path);
        const bool folder = path == disc;
        ToolResult info = RunTool({"info", path, "--full"});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_TRUE(Contains(info.err, said)) << info.err;
        EXPECT_TRUE(Contains(info.out, "Title set 1 (VTS_01)")) << info.out;
        if (!folder) continue;
        ToolResult overview = RunTool({"info", path});
        EXPECT_EQ(overview.exitCode, 0) << overview.err;
        EXPECT_TRUE(Contains(overview.out, "2 title sets, 2 titles")) << overview.out;
        EXPECT_TRUE(Contains(Lines(overview.out), "\n\n" + said)) << overview.out;

        const std::string title = dir.file("t.vob");
        ToolResult rip =
            RunTool({"rip", path, "--title-set", "1", "--title", "1", "-o", title, "-q"});
        EXPECT_EQ(rip.exitCode, 0) << rip.err;
        EXPECT_TRUE(Contains(rip.err, said)) << rip.err;
        EXPECT_TRUE(Slurp(title) == Slurp(whole)) << "title 1 differs";
        ToolResult failed =
            RunTool({"rip", path, "--title-set", "2", "--title", "1", "-o", title, "-q"});
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_TRUE(Contains(failed.err,
                             "title 1 of title set 2 cannot be ripped: VTS_02_1.VOB "
                             "is missing"))
            << failed.err;

        const std::string out = dir.file("all");
        ToolResult all = RunTool({"rip", path, "--all", out, "-q"});
        EXPECT_EQ(all.exitCode, 1);
        cli::Json manifest = Parse(Slurp(In(out, "manifest.json")));
        ASSERT_TRUE(manifest.contains("files"));
        EXPECT_EQ(manifest.at("files").size(), 2u);
        EXPECT_EQ(FailureLine(manifest), "2 0x80040002 VTS_02_1.VOB is missing");
        std::filesystem::remove_all(out);
    }
}

// A program's cell that the cell address table lacks is named as the chain
// gives it, and its title is neither called sequential nor chosen as main.
TEST(ToolOnDamagedDisc, ACellNotInTheCellAddressTableIsNamed) {
    kit::TempDir dir;
    kit::Disc disc;
    disc.titleSets.resize(1);
    disc.titleSets[0].title.cells = {
        {.vobId = 1, .cellId = 1, .firstSector = 0, .lastSector = 9},
        {.vobId = 1, .cellId = 2, .firstSector = 10, .lastSector = 19}};
    disc.titleSets[0].pgcs = {
        {.titleNumber = 1,
         .programMap = {1, 2},
         .cells = {{kit::Time(0, 0, 5, 0), 1, 1}, {kit::Time(0, 0, 5, 0), 1, 9}}},
        {.titleNumber = 2,
         .programMap = {1},
         .cells = {{kit::Time(0, 0, 2, 0), 1, 1}, {kit::Time(0, 0, 2, 0), 1, 2}}},
    };
    const kit::WrittenDisc written = kit::WriteDisc(dir, disc);
    ToolResult info = RunTool({"info", written.folder});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    std::string one, two;
    const std::string out = Lines(info.out);
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = out.substr(at, end - at);
        if (Contains(line, "00:00:10")) one = line;
        if (Contains(line, "00:00:04")) two = line;
    }
    EXPECT_TRUE(Contains(one, "cell 1:9 not in the table")) << info.out;
    EXPECT_FALSE(Contains(one, "*")) << info.out;
    EXPECT_EQ(two.substr(0, 1), "*") << info.out;

    ToolResult rip = RunTool(
        {"rip", written.folder, "--title-set", "1", "--title", "1", "-o", dir.file("t.vob"), "-q"});
    EXPECT_EQ(rip.exitCode, 1);
    EXPECT_TRUE(
        Contains(rip.err, "title 1 of title set 1: cell 1:9 is not in the cell address table"))
        << rip.err;
    EXPECT_FALSE(Contains(rip.err, "0:0") || Contains(rip.err, "is missing")) << rip.err;
    EXPECT_EQ(RunTool({"rip", written.folder, "--main", "-o", dir.file("m.vob"), "-q"}).exitCode,
              0);
}

// Lines of standard error that name a title set that could not be read.
std::string FailureLines(const std::string& err) {
    std::string out;
    size_t at = 0;
    while (at < err.size()) {
        size_t end = std::min(err.find('\n', at), err.size());
        std::string line = err.substr(at, end - at);
        if (Contains(line, "could not be read")) out += line + "\n";
        at = end + 1;
    }
    return out;
}

// An image of a damaged copy holds the damage in its own files: what is said
// of it is what is said of the copy in its folder, not of files beside the tool.
TEST(ToolOnDamagedDisc, AnImageOfADamagedCopyIsDescribedAsTheCopyIs) {
    std::vector<FailedSetCase> cases = FailedSetCases();
    cases.push_back({"the last title set fails too, so the disc does not open",
                     [](const std::string& f) {
                         kit::RemoveFile(In(f, "VTS_01_0.IFO"));
                         kit::RemoveFile(In(f, "VTS_02_1.VOB"));
                     },
                     "0x80040009", "VTS_01_0.IFO is missing"});
    for (const FailedSetCase& c : cases) {
        SCOPED_TRACE(c.damage);
        kit::TempDir dir;
        std::string disc = kit::CopySampleDisc(dir, "pal_disc", "disc");
        c.apply(disc);
        const std::string image = dir.file("damaged.iso");
        ASSERT_TRUE(kit::BuildImage(kit::FolderImageFiles(disc)).WriteTo(image));

        ToolResult fromFolder = RunTool({"dump", disc}), fromImage = RunTool({"dump", image});
        EXPECT_EQ(fromImage.exitCode, fromFolder.exitCode) << fromImage.err;
        const std::string listed = FailureLine(Parse(fromFolder.out));
        const std::string first = std::string("1 ") + c.status + " " + c.reason;
        EXPECT_EQ(listed.substr(0, first.size()), first);
        EXPECT_EQ(FailureLine(Parse(fromImage.out)), listed);
        EXPECT_EQ(FailureLines(fromImage.err), FailureLines(fromFolder.err));
    }
}

TEST(ToolOnDamagedDisc, AnIntactDiscListsNoFailure) {
    for (const char* name : {"ntsc_disc", "pal_disc"}) {
        ToolResult r = RunTool({"dump", kit::SampleDiscNamed(name).folder()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(FailureLine(Parse(r.out)), "") << name;
    }
}

// Title set 1 of the PAL disc: VOB 1 holds cells 1 (sectors 0-116) and 2
// (117-306), which are title 1's programs 1 and 2.
TEST(ToolOnDamagedDisc, ACellWithoutAnEndIsNamedWhereverItIsShownOrRipped) {
    struct Case {
        uint32_t entry;
        uint32_t lastSector;
        const char* outcome;
        size_t ripped;  // bytes of title 1
    } cases[] = {
        {1, 0, "a rip gives its first sector only", 117 * 2048 + 2048},
        {1, 0xFFFFFFFF, "a rip gives its first sector only", 117 * 2048 + 2048},
        {0, 0, "a rip gives its first sector only", 2048 + 190 * 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("entry " + std::to_string(c.entry) + " last sector " +
                     std::to_string(c.lastSector));
        kit::TempDir dir;
        std::string disc = kit::CopySampleDisc(dir, "pal_disc", "disc");
        std::string ifo = In(disc, "VTS_01_0.IFO");
        kit::PatchU32(ifo, kit::CellEntryOffset(ifo, true, c.entry) + 8, c.lastSector);
        const std::string cell = "1:" + std::to_string(c.entry + 1);
        const std::string noEnd =
            " has no end in its table (its last sector is stored as 0 or "
            "as all ones): " +
            std::string(c.outcome);

        ToolResult info = RunTool({"info", disc});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_TRUE(Contains(info.err, "title cell " + cell + " of title set 1" + noEnd))
            << info.err;

        ToolResult rip = RunTool({"rip", disc, "--title", "1", "-o", dir.file("t.vob"), "-q"});
        EXPECT_EQ(rip.exitCode, 0) << rip.err;
        EXPECT_TRUE(Contains(rip.err, "cell " + cell + " of title 1" + noEnd)) << rip.err;
        EXPECT_EQ(Slurp(dir.file("t.vob")).size(), c.ripped);

        std::string out = dir.file("all");
        ToolResult all = RunTool({"rip", disc, "--all", out, "-q"});
        EXPECT_EQ(all.exitCode, 0) << all.err;
        cli::Json manifest = Parse(Slurp(In(out, "manifest.json")));
        const cli::Json& first = manifest.at("files").at(0);
        ASSERT_EQ(first.value("file", ""), "ts01_title01.vob");
        ASSERT_TRUE(first.contains("cellsWithoutEnd"));
        const cli::Json& listed = first.at("cellsWithoutEnd");
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed.at(0).value("vobId", -1), 1);
        EXPECT_EQ(listed.at(0).value("cellId", -1), int64_t(c.entry + 1));
        EXPECT_TRUE(manifest.at("files").at(1).at("cellsWithoutEnd").empty());
    }
}

// A copy whose folder and file names are all lower case, as some file
// systems and copies present a disc, reads as the disc itself.
TEST(ToolOnUsersCopies, ADiscWhoseNamesAreLowerCaseReadsAsTheOriginal) {
    namespace fs = std::filesystem;
    kit::TempDir dir;
    const std::string lower = dir.file("disc") + kit::Separator() + "video_ts";
    fs::create_directories(lower);
    for (const auto& entry : fs::directory_iterator(kit::SampleDiscNamed("pal_disc").folder())) {
        std::string name = entry.path().filename().string();
        for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        fs::copy_file(entry.path(), In(lower, name));
    }
    const std::string original = kit::SampleDiscNamed("pal_disc").folder();
    struct Case {
        std::vector<std::string> args;  // after the disc's path
    } cases[] = {{{"info"}}, {{"rip", "--title", "1", "-o", "-", "-q"}}};
    for (const Case& c : cases)
        for (const std::string& path : {dir.file("disc"), In(lower, "vts_01_0.ifo")}) {
            std::vector<std::string> args = {c.args[0], path}, want = {c.args[0], original};
            if (path != dir.file("disc")) want[1] = In(original, "VTS_01_0.IFO");
            args.insert(args.end(), c.args.begin() + 1, c.args.end());
            want.insert(want.end(), c.args.begin() + 1, c.args.end());
            ToolResult got = RunTool(args), expected = RunTool(want);
            EXPECT_EQ(got.exitCode, 0) << path << ": " << got.err;
            EXPECT_EQ(got.err, expected.err) << path;
            // Only the first line of info (the path as given) differs.
            auto body = [&](const std::string& out) {
                const size_t line = c.args[0] == "info" ? out.find('\n') : 0;
                return line == std::string::npos ? out : out.substr(line);
            };
            EXPECT_TRUE(body(got.out) == body(expected.out)) << c.args[0] << " " << path;
        }
}

// Where names differ in case only, the file named is the one opened: a title
// set's file named in small letters is not swapped for another file whose
// name is that one in capitals.
TEST(ToolOnUsersCopies, TheFileNamedIsOpenedWhereAnotherDiffersOnlyInCase) {
    namespace fs = std::filesystem;
    kit::TempDir dir;
    const std::string disc = kit::CopySampleDisc(dir, "pal_disc", "disc");
    const std::string lower = In(disc, "vts_01_0.ifo");
    if (fs::exists(lower)) GTEST_SKIP() << "names here do not differ by case";
    const std::string original = kit::SampleDiscNamed("pal_disc").folder();
    const ToolResult set1 = RunTool({"info", In(original, "VTS_01_0.IFO")});
    ASSERT_EQ(set1.exitCode, 0) << set1.err;

    // The same file under both names: it opens as title set 1.
    fs::create_hard_link(In(disc, "VTS_01_0.IFO"), lower);
    ToolResult same = RunTool({"info", lower});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(same.out.substr(same.out.find('\n')), set1.out.substr(set1.out.find('\n')));

    // Another file: it is not opened in place of the one named.
    fs::remove(lower);
    fs::copy_file(In(disc, "VTS_02_0.IFO"), lower);
    ToolResult other = RunTool({"info", lower});
    EXPECT_EQ(other.exitCode, 1) << other.out;
    EXPECT_TRUE(Contains(other.err, lower + ": a title set is opened by its name in capitals, " +
                                        "and VTS_01_0.IFO beside it is another file"))
        << other.err;
}

}  // namespace
