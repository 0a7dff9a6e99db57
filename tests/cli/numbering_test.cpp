// Titles named as players name them: across the disc by its title table
// (TT_SRPT), and within their title set where that table cannot number
// them; what it could not number is said, and those titles stay reachable.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json.h"
#include "kit/disc_writer.h"
#include "kit/sample_discs.h"
#include "kit/temp_dir.h"
#include "run_tool.h"

using clitest::Contains;
using clitest::Lines;
using clitest::RunTool;
using clitest::Slurp;
using clitest::ToolResult;

namespace {

// Title set 1 with titles 1 and 2, title set 2 with title 1: three VOBs of
// distinct sizes, so every rip tells which title it took.
kit::Disc ThreeTitles() {
    kit::Disc disc;
    disc.titleSets.resize(2);
    kit::TitleSet& one = disc.titleSets[0];
    one.title.cells = {{.vobId = 1, .cellId = 1, .lastSector = 1},
                       {.vobId = 2, .cellId = 1, .firstSector = 2, .lastSector = 4}};
    one.pgcs = {{.titleNumber = 1, .cells = {{kit::Time(0, 0, 1, 0), 1, 1}}},
                {.titleNumber = 2, .cells = {{kit::Time(0, 0, 2, 0), 2, 1}}}};
    kit::TitleSet& two = disc.titleSets[1];
    two.title.cells = {{.vobId = 1, .cellId = 1, .lastSector = 5}};
    two.pgcs = {{.titleNumber = 1, .cells = {{kit::Time(0, 0, 3, 0), 1, 1}}}};
    return disc;
}

// The overview's title rows, as "title set in-set angles".
std::vector<std::string> Numbers(const std::string& out) {
    std::vector<std::string> rows;
    size_t at = out.find("duration");
    at = at == std::string::npos ? at : out.find('\n', at);
    while (at != std::string::npos && at + 1 < out.size() && out[at + 1] != '\n') {
        size_t end = out.find('\n', at + 1);
        std::string line = out.substr(at + 1, end - at - 1);
        char title[8] = {}, set[8] = {}, inSet[8] = {}, angles[8] = {};
        if (std::sscanf(line.c_str() + 1, "%7s %7s %7s %*s %*s %7s", title, set, inSet, angles) ==
            4)
            rows.push_back(std::string(title) + " " + set + " " + inSet + " " + angles);
        at = end;
    }
    return rows;
}

TEST(Numbering, TheTitleTableNumbersTitlesAndWhatItCannotNumberFallsBack) {
    struct Case {
        const char* name;
        std::optional<std::vector<kit::TitleEntry>> titles;  // TT_SRPT; none: as the kit writes it
        bool noTable;                                        // its pointer cleared
        std::vector<std::string> rows;                       // title, set, in set, angles
        std::vector<std::string> said;                       // on standard error
        // --title N alone rips the title of this size in sectors, or fails (0).
        std::vector<std::pair<std::string, size_t>> rips;
    };
    const Case cases[] = {
        {"in title-set order", std::nullopt, false, {"1 1 1 1", "2 1 2 1", "3 2 1 1"}, {},
         {{"1", 2}, {"2", 3}, {"3", 6}, {"4", 0}}},
        {"in an order of its own",
         std::vector<kit::TitleEntry>{{.titleSet = 2, .angles = 3},
                                      {.titleSet = 1, .titleSetTitle = 2},
                                      {.titleSet = 1}},
         false,
         {"1 2 1 3", "2 1 2 1", "3 1 1 1"},
         {},
         {{"1", 6}, {"3", 2}}},
        {"one title missing, one entry naming nothing",
         std::vector<kit::TitleEntry>{{.titleSet = 1}, {.titleSet = 2, .titleSetTitle = 5}},
         false,
         {"1 1 1 1", "- 1 2 -", "- 2 1 -"},
         {"the disc's title table names title 2 as title 5 of title set 2, which the disc does "
          "not have",
          "title 2 of title set 1 has no number in the disc's title table: name it with "
          "--title-set 1 --title 2",
          "title 1 of title set 2 has no number in the disc's title table: name it with "
          "--title-set 2 --title 1"},
         {{"1", 2}, {"2", 0}}},
        {"no title table",
         std::nullopt,
         true,
         {"- 1 1 -", "- 1 2 -", "- 2 1 -"},
         {"the disc's title table (TT_SRPT) cannot be read (the disc's navigation data is "
          "malformed): titles are numbered within their title sets"},
         {{"1", 2}, {"2", 3}, {"3", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::TempDir dir;
        kit::Disc disc = ThreeTitles();
        disc.titles = c.titles;
        kit::WrittenDisc w = kit::WriteDisc(dir, disc);
        if (c.noTable) kit::PatchU32(w.vmgPath(), kit::kTitleSearchSector, 0);

        ToolResult info = RunTool({"info", w.folder});
        ASSERT_EQ(info.exitCode, 0) << info.err;
        EXPECT_EQ(Numbers(Lines(info.out)), c.rows) << info.out;
        std::string said;
        for (const std::string& line : c.said) said += "tolvane: " + line + "\n";
        EXPECT_EQ(Lines(info.err), said);

        for (const auto& [title, sectors] : c.rips) {
            SCOPED_TRACE("--title " + title);
            const std::string out = dir.file("t" + title + ".vob");
            ToolResult rip = RunTool({"rip", w.folder, "--title", title, "-q", "-o", out});
            EXPECT_EQ(rip.exitCode, sectors == 0 ? 1 : 0) << rip.err;
            EXPECT_EQ(Slurp(out).size(), sectors * kit::kSector);
            // A rip of one title, or its chapter marks, reads its title set
            // alone only where that says all the open of every title set would.
            ToolResult marks = RunTool({"chapters", w.folder, "--title", title});
            EXPECT_EQ(marks.exitCode, sectors == 0 ? 1 : 0) << marks.err;
            if (sectors != 0) {
                EXPECT_EQ(Lines(rip.err), said);
                EXPECT_EQ(Lines(marks.err), said);
            }
        }
        // Every title stays reachable by its title set's numbering.
        ToolResult rip = RunTool({"rip", w.folder, "--title-set", "1", "--title", "2", "-q", "-o",
                                  dir.file("set.vob")});
        EXPECT_EQ(rip.exitCode, 0) << rip.err;
        EXPECT_EQ(Slurp(dir.file("set.vob")).size(), 3 * kit::kSector);
    }
}

// A title set opened alone numbers within the set, and names titles so.
TEST(Numbering, ATitleSetAloneNumbersWithinTheSet) {
    kit::TempDir dir;
    kit::WrittenDisc w = kit::WriteDisc(dir, ThreeTitles());
    ToolResult info = RunTool({"info", w.vtsPath(2)});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(Numbers(Lines(info.out)), std::vector<std::string>{"1 2 1 -"}) << info.out;
    EXPECT_EQ(info.err, "");
    ToolResult rip = RunTool({"rip", w.vtsPath(2), "--title", "1", "-o", dir.file("t.vob")});
    EXPECT_EQ(rip.exitCode, 0) << rip.err;
    EXPECT_TRUE(Contains(rip.err, "title 1 of title set 2")) << rip.err;
    EXPECT_EQ(Slurp(dir.file("t.vob")).size(), 6 * kit::kSector);
    rip = RunTool({"rip", w.vtsPath(2), "--title", "3", "-o", dir.file("u.vob")});
    EXPECT_TRUE(Contains(rip.err, "title set 2 has no title 3 (its titles: 1)")) << rip.err;
}

// The dump carries the second view: TT_SRPT, and each chain's stream controls,
// palette and cells, with their statuses.
TEST(Numbering, TheDumpCarriesTheTitleTableAndTheChainsStreamControls) {
    ToolResult dump = RunTool({"dump", kit::SampleDiscNamed("pal_disc").folder()});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    cli::Json doc;
    std::string error;
    ASSERT_TRUE(cli::ParseJson(dump.out, doc, error)) << error;
    const cli::Json& table = doc.at("titleSearchTable");
    EXPECT_EQ(table.value("status", ""), "0x00000000");
    const cli::Json& titles = table.at("titles");
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles[2].value("titleSet", -1), 2);
    EXPECT_EQ(titles[2].value("titleSetTitle", -1), 1);
    EXPECT_EQ(titles[2].value("chapterCount", -1), 2);
    const cli::Json& chains = doc.at("programChains");
    ASSERT_TRUE(chains.contains("1") && chains.contains("2"));
    const cli::Json& pgcs = chains.at("1").at("pgcs");
    ASSERT_EQ(pgcs.size(), 2u);
    const cli::Json& first = pgcs[0];
    const cli::Json& second = pgcs[1];
    EXPECT_EQ(first.at("subpicture").at(0).value("available", -1), 1);
    EXPECT_EQ(second.at("subpicture").at(0).value("available", -1), 0);
    EXPECT_EQ(second.at("audio").at(1).value("available", -1), 1);
    EXPECT_EQ(first.at("palette").size(), 16u);
    EXPECT_EQ(first.at("palette").at(0), 0x108080);
    ASSERT_EQ(first.at("cells").size(), 2u);
    EXPECT_EQ(first.at("cells").at(1).value("firstVobuStartSector", -1), 117);
    EXPECT_EQ(doc.value("volumeLabel", "?"), "");
}

}  // namespace
