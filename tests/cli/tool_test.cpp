// The tool end to end on the sample discs: what it prints, what it rips and
// how it fails, checked against the module's tables (loaded here as any host
// loads it) and against the VOB bytes read directly from the files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "digest.h"
#include "json.h"
#include "kit/module_host.h"
#include "kit/sample_discs.h"
#include "kit/temp_dir.h"
#include "kit/vob_scan.h"
#include "module.h"
#include "run_tool.h"
#include "tables.h"

namespace fs = std::filesystem;
using clitest::Contains;
using clitest::ExpectedBytes;
using clitest::Lines;
using clitest::Member;
using clitest::Opened;
using clitest::RunTool;
using clitest::RunToolOnTerminal;
using clitest::Slurp;
using clitest::ToolResult;

namespace {

// Files left in `dir` besides `keep` (a failed rip leaves neither its target
// nor a temporary file).
std::vector<std::string> Leftovers(const std::string& dir) {
    // Bare names, without the folder and without descending into subfolders. The iterator promises
    // no order, so a caller should expect at most one name or sort the list first.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

// Serves as the reference for the digests the tool prints; sha256_test.cpp holds this class to the
// published vectors.
std::string Sha256Of(const std::string& bytes) {
    cli::Sha256 sha;
    sha.Update(bytes.data(), bytes.size());
    return sha.Finish();
}

std::string Md5Of(const std::string& bytes) {
    cli::Md5 md5;
    md5.Update(bytes.data(), bytes.size());
    return md5.Finish();
}

// The bytes a rip of `pgc` must give: its cells', in play order, from the files.
std::string TitleBytes(const std::string& folder, const PgcInfo& pgc) {
    // The programs are flattened into one list of cells first, because ExpectedBytes takes cells
    // and the order of the list is the order of the bytes.
    std::vector<CellInfo> cells;
    for (const ProgramInfo& p : cli::Programs(pgc))
        for (const CellInfo& c : cli::Cells(p)) cells.push_back(c);
    return ExpectedBytes(folder, cells);
}

// The same for title `number` of title set `titleSet`.
std::string TitleBytes(const std::string& folder, cli::Ripper& ripper, ULONG titleSet,
                       LONG number) {
    // Looks the title up by its number within the set, not by its place in the list. An unknown
    // number gives an empty string, which then differs from whatever bytes a successful rip
    // delivered.
    for (const cli::TitleRef& t : cli::Titles(ripper, titleSet))
        if (t.titleNumber == number) return TitleBytes(folder, *t.pgc);
    return "";
}

class ToolTest : public ::testing::Test {
  protected:
    // Loads the module once before each test and lets it go again. The assertion is fatal, and a
    // fatal failure in SetUp keeps the test body from running, so a module that cannot be loaded
    // is reported as such and not as a string of odd tool failures.
    void SetUp() override {
        std::string error;
        cli::Ripper probe;
        ASSERT_TRUE(probe.Create(kit::ModulePath(), error)) << error;
    }
};

// ------------------------------------------------------------------ info

TEST_F(ToolTest, InfoFullShowsEveryTitleSetDomainAndProgram) {
    // The expected texts come from the kit's description of each disc, not from the module's
    // tables, so an error shared by the module and the tool would still show here.
    for (const kit::SampleDisc& disc : kit::SampleDiscs()) {
        ToolResult r = RunTool({"info", kit::SourcePath("tests/data/" + disc.name), "--full"});
        ASSERT_EQ(r.exitCode, 0) << disc.name << ": " << r.err;
        EXPECT_TRUE(Contains(r.out, "Title sets: " + std::to_string(disc.titleSets.size())))
            << r.out;
        // A disc that is not marked NTSC is expected to be shown as PAL.
        const char* standard = disc.videoStandard == kit::kNtsc ? "NTSC" : "PAL";
        EXPECT_TRUE(Contains(r.out, std::string("MPEG-2, ") + standard)) << r.out;
        for (const kit::SampleTitleSet& ts : disc.titleSets) {
            // The zero before the number is fixed text, so this fits set numbers of one digit: set
            // 2 gives "Title set 2 (VTS_02)".
            std::string n = std::to_string(ts.number);
            EXPECT_TRUE(Contains(r.out, "Title set " + n + " (VTS_0" + n + ")")) << r.out;
            for (const kit::SampleAudio& a : ts.title.audio)
                EXPECT_TRUE(Contains(r.out, a.language)) << disc.name << " set " << n << r.out;
            for (const kit::SampleTitle& t : ts.titles) {
                // The text stops before the disc-wide title number, which is left unchecked. It is
                // also looked for in the whole output, so it does not prove under which title set
                // the title stands.
                std::string line = "Title " + std::to_string(t.titleNumber) + " (disc title ";
                EXPECT_TRUE(Contains(r.out, line)) << "no \"" << line << "\" in\n" << r.out;
                // The comma closes the word, so "1 program," is not found inside "1 programs,".
                // One chapter of the sample counts as one program of the tool.
                std::string programs =
                    std::to_string(t.chapters()) + (t.chapters() == 1 ? " program," : " programs,");
                EXPECT_TRUE(Contains(r.out, programs)) << programs << " missing in\n" << r.out;
            }
        }
    }
}

TEST_F(ToolTest, InfoOnOneTitleSetAndOnEachSpellingOfTheDisc) {
    const kit::SampleDisc& disc = kit::SampleDiscNamed("ntsc_disc");
    std::string root = kit::SourcePath("tests/data/ntsc_disc");
    for (const char* view : {"--full", "--title-set=1"}) {
        // The output for the disc's root is the reference; the video folder and the information
        // file must then give the same text.
        ToolResult whole = RunTool({"info", root, view});
        ASSERT_EQ(whole.exitCode, 0) << whole.err;
        for (const std::string& path : {disc.folder(), disc.ifoPath()}) {
            ToolResult r = RunTool({"info", path, view});
            // The comparison starts at the first line break. Output without one makes substr
            // throw, which fails the test too.
            ASSERT_EQ(r.exitCode, 0) << path << ": " << r.err;
            // Only the first line (the path as given) differs.
            EXPECT_EQ(r.out.substr(r.out.find('\n')), whole.out.substr(whole.out.find('\n')));
        }
    }
    // Opening the information file of set 2 shows that set alone, without the rest of the disc
    // around it.
    ToolResult one = RunTool({"info", disc.ifoPath(2), "-v"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_TRUE(Contains(one.out, "Single title set")) << one.out;
    EXPECT_TRUE(Contains(one.out, "Title set 2 (VTS_02)")) << one.out;
    // The space after the number keeps the text from matching a set whose number merely begins
    // with 1.
    EXPECT_FALSE(Contains(one.out, "Title set 1 ")) << one.out;
    ToolResult overview = RunTool({"info", disc.ifoPath(2)});
    ASSERT_EQ(overview.exitCode, 0) << overview.err;
    EXPECT_TRUE(Contains(overview.out, "One title set (VTS_02_0.IFO), 1 title")) << overview.out;
}

TEST_F(ToolTest, RipOfOneOpenedTitleSetDefaultsToThatTitleSet) {
    const kit::SampleDisc& disc = kit::SampleDiscNamed("ntsc_disc");
    // The tables are opened from the same file the tool is given, so both see title set 2 alone.
    Opened tables(disc.ifoPath(2));
    ASSERT_EQ(tables.status, S_OK);
    const std::string expected =
        TitleBytes(disc.folder(), *cli::Titles(tables.ripper, 2).at(0).pgc);
    kit::TempDir dir;
    // No --title-set is passed. Title 1 also exists in set 1 of this disc, so a wrong default
    // would still rip something, and only the bytes and the message below tell the two apart.
    ToolResult r = RunTool({"rip", disc.ifoPath(2), "--title", "1", "-o", dir.file("t.vob")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Compared inside EXPECT_TRUE and not with EXPECT_EQ, which would print both files into the
    // log when they differ.
    EXPECT_TRUE(Slurp(dir.file("t.vob")) == expected);
    EXPECT_TRUE(Contains(r.err, "title 1 of title set 2")) << r.err;
}

// ------------------------------------------------------------------ dump

void ExpectCell(const cli::JsonValue& j, const CellInfo& c, const std::string& where) {
    // These five are compared as signed 64-bit numbers, whatever type the record holds; isMenu is
    // compared as a number too. The loop names the key in its message, so a failure points at the
    // exact field.
    struct Field {
        const char* key;
        int64_t value;
    } fields[] = {{"titleSet", c.titleSet},
                  {"vobId", c.vobId},
                  {"cellId", c.cellId},
                  {"startPtm", c.startPtm},
                  {"isMenu", c.isMenu}};
    for (const Field& f : fields) {
        int64_t got = 0;
        // A fatal assertion in a helper leaves the helper only. The calling test goes on with its
        // next cell.
        ASSERT_TRUE(j.Find(f.key) && j.Find(f.key)->AsInt(got)) << where << ": no " << f.key;
        EXPECT_EQ(got, f.value) << where << "." << f.key;
    }
    // The offsets are read as unsigned 64-bit numbers, apart from the fields above. Find comes
    // first so that a missing key stops here.
    uint64_t start = 0, end = 0;
    ASSERT_TRUE(j.Find("startOffset") && Member(j, "startOffset").AsUInt(start)) << where;
    ASSERT_TRUE(j.Find("endOffset") && Member(j, "endOffset").AsUInt(end)) << where;
    EXPECT_EQ(start, c.startOffset) << where << ".startOffset";
    EXPECT_EQ(end, c.endOffset) << where << ".endOffset";
}

// Returns a value, so it cannot use the fatal assertions, which need a void function. A missing
// key is recorded as a failure and gives -999999, and the caller's comparison then normally fails
// as well and names the place.
int64_t IntAt(const cli::JsonValue& j, const char* key) {
    int64_t v = -999999;
    const cli::JsonValue* f = j.Find(key);
    if (f == nullptr || !f->AsInt(v)) ADD_FAILURE() << "no integer " << key;
    return v;
}

// Finds an array and checks its length. A wrong length is recorded but the array is still
// returned, so callers must bound their loops by the array's size as well as by the table's count.
const cli::JsonValue& Array(const cli::JsonValue& j, const char* key, size_t size,
                            const std::string& where) {
    // Static, because a reference to it is handed out and has to stay valid after the return.
    static const cli::JsonValue kNone;
    const cli::JsonValue* a = j.Find(key);
    if (a == nullptr || a->kind != cli::JsonValue::kArray) {
        ADD_FAILURE() << where << ": no array " << key;
        return kNone;
    }
    EXPECT_EQ(a->items.size(), size) << where << "." << key;
    return *a;
}

// Holds one domain of the dump to the module's record, down through its VOBs to their cells.
// `where` grows on the way, so a failure reads like "titleDomains.1.vobs[0].cells[2].vobId".
void ExpectDomain(const cli::JsonValue& j, const DomainInfo& d, const std::string& where) {
    const cli::JsonValue* video = j.Find("video");
    ASSERT_NE(video, nullptr) << where;
    EXPECT_EQ(IntAt(*video, "mpegVersion"), d.video.mpegVersion) << where;
    EXPECT_EQ(IntAt(*video, "videoStandard"), d.video.videoStandard) << where;
    EXPECT_EQ(IntAt(*video, "aspectRatio"), d.video.aspectRatio) << where;
    EXPECT_EQ(IntAt(*video, "resolution"), d.video.resolution) << where;
    EXPECT_EQ(IntAt(*video, "filmMode"), d.video.filmMode) << where;
    // The count as the record has it and the length of the array are separate checks: the array is
    // held to what cli::AudioStreams makes of the domain.
    EXPECT_EQ(IntAt(j, "audioCount"), d.audioCount) << where;
    const cli::JsonValue& audio = Array(j, "audio", size_t(cli::AudioStreams(d)), where);
    // The second bound keeps the index into d.audio at 7 or below, however long an array the tool
    // printed.
    for (size_t i = 0; i < audio.items.size() && i < 8; ++i) {
        EXPECT_EQ(IntAt(audio.items[i], "coding"), d.audio[i].coding) << where;
        EXPECT_EQ(IntAt(audio.items[i], "channels"), d.audio[i].channels) << where;
        // The dump writes a language as two character codes: the numbers 101 and 110 become "en".
        // The record's side is built with an explicit length of 2, so it does not depend on a
        // terminating zero.
        const cli::JsonValue& lang = Array(audio.items[i], "language", 2, where);
        if (lang.items.size() == 2) {
            EXPECT_EQ(std::string(1, char(std::stoi(lang.items[0].text))) +
                          char(std::stoi(lang.items[1].text)),
                      std::string(d.audio[i].language, 2))
                << where;
        }
    }
    EXPECT_EQ(IntAt(j, "subpictureCount"), d.subpictureCount) << where;
    Array(j, "subpicture", size_t(cli::SubpictureStreams(d)), where);
    const cli::JsonValue& vobs = Array(j, "vobs", d.vobCount, where);
    // Bounded by both sides, since a length mismatch was only recorded above and must not lead to
    // reading past either list.
    for (size_t v = 0; v < vobs.items.size() && v < d.vobCount; ++v) {
        const VobInfo& vob = d.vobs[v];
        std::string at = where + ".vobs[" + std::to_string(v) + "]";
        EXPECT_EQ(IntAt(vobs.items[v], "vobId"), vob.vobId) << at;
        EXPECT_EQ(IntAt(vobs.items[v], "videoDuration"), vob.videoDuration) << at;
        const cli::JsonValue& cells = Array(vobs.items[v], "cells", vob.cellCount, at);
        for (size_t c = 0; c < cells.items.size() && c < vob.cellCount; ++c)
            ExpectCell(cells.items[c], vob.cells[c], at + ".cells[" + std::to_string(c) + "]");
    }
}

TEST_F(ToolTest, DumpIsJsonThatAgreesWithTheTables) {
    // 0 opens the disc as a whole, 1 and 2 open that title set's information file alone. Every
    // sample disc therefore needs title sets 1 and 2.
    for (const kit::SampleDisc& disc : kit::SampleDiscs())
        for (int opened : {0, 1, 2}) {
            std::string path = disc.ifoPath(opened);
            SCOPED_TRACE(path);
            ToolResult r = RunTool({"dump", path});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            cli::JsonValue doc;
            std::string error;
            ASSERT_TRUE(cli::ParseJson(r.out, doc, error)) << error << "\n" << r.out;
            // The same path is opened in this process, so the dump and the records it is compared
            // with describe the same opening.
            Opened tables(path);
            ASSERT_EQ(tables.status, S_OK);
            cli::Ripper& t = tables.ripper;
            ASSERT_NE(doc.Find("status"), nullptr);
            EXPECT_EQ(Member(doc, "status").text, "0x00000000");
            // A title set opened alone reports 0 title sets, not 1.
            EXPECT_EQ(IntAt(doc, "titleSetCount"),
                      opened == 0 ? int64_t(disc.titleSets.size()) : 0);

            const cli::JsonValue* has = doc.Find("hasMenuVobs");
            ASSERT_NE(has, nullptr);
            for (ULONG i = 0; i < 100; ++i) {
                const cli::JsonValue* flag = has->Find(std::to_string(i));
                EXPECT_EQ(flag != nullptr, t->HasMenuVobs(i) != S_OK) << "hasMenuVobs " << i;
            }
            for (bool menus : {true, false}) {
                const cli::JsonValue* domains = doc.Find(menus ? "menuDomains" : "titleDomains");
                ASSERT_NE(domains, nullptr);
                // Counts the domains that should be printed. Together with the size check after
                // the loop it also catches extra keys, such as "100", that the loop never asks
                // for.
                size_t filled = 0;
                for (ULONG i = 0; i < 100; ++i) {
                    const DomainInfo& d = menus ? cli::MenuDomain(t, i) : cli::TitleDomain(t, i);
                    const cli::JsonValue* j = domains->Find(std::to_string(i));
                    // Both directions in one check: a filled domain must be printed, and an empty
                    // one must be left out instead of printed with zeros.
                    EXPECT_EQ(j != nullptr, !cli::IsEmpty(d)) << (menus ? "menu " : "title ") << i;
                    if (j == nullptr) continue;
                    ++filled;
                    ExpectDomain(*j, d,
                                 (menus ? "menuDomains." : "titleDomains.") + std::to_string(i));
                }
                EXPECT_EQ(domains->members.size(), filled);
            }
            const cli::JsonValue* tablesJson = doc.Find("pgcTables");
            ASSERT_NE(tablesJson, nullptr);
            size_t sets = 0;
            for (const kit::SampleTitleSet& ts : disc.titleSets) {
                // With one title set opened, the tables of the others are not expected, and the
                // count in `sets` leaves them out too.
                if (opened != 0 && opened != ts.number) continue;
                ++sets;
                const cli::JsonValue* table = tablesJson->Find(std::to_string(ts.number));
                ASSERT_NE(table, nullptr) << "no pgcTables." << ts.number;
                const PgcTable& pt = cli::Pgcs(t, ULONG(ts.number));
                std::string at = "pgcTables." + std::to_string(ts.number);
                // Holds the module to the sample's description; the line after holds the dump to
                // the module.
                EXPECT_EQ(pt.pgcCount, ts.titles.size()) << at;
                const cli::JsonValue& pgcs = Array(*table, "pgcs", pt.pgcCount, at);
                for (size_t p = 0; p < pgcs.items.size() && p < pt.pgcCount; ++p) {
                    const PgcInfo& pgc = pt.pgcs[p];
                    std::string pat = at + ".pgcs[" + std::to_string(p) + "]";
                    EXPECT_EQ(IntAt(pgcs.items[p], "titleNumber"), pgc.titleNumber) << pat;
                    const cli::JsonValue& programs =
                        Array(pgcs.items[p], "programs", pgc.programCount, pat);
                    // A chapter of the sample is one program of the module's table. This check
                    // does not involve the dump at all.
                    EXPECT_EQ(pgc.programCount, size_t(ts.titles[p].chapters())) << pat;
                    for (size_t g = 0; g < programs.items.size() && g < pgc.programCount; ++g) {
                        const ProgramInfo& pr = pgc.programs[g];
                        const cli::JsonValue& jp = programs.items[g];
                        std::string gat = pat + ".programs[" + std::to_string(g) + "]";
                        EXPECT_EQ(IntAt(jp, "programNumber"), pr.programNumber) << gat;
                        EXPECT_EQ(IntAt(jp, "startTime"), pr.startTime) << gat;
                        EXPECT_EQ(IntAt(jp, "duration"), pr.duration) << gat;
                        // Read as unsigned 64-bit, like the cell offsets, and not through IntAt.
                        uint64_t total = 0;
                        ASSERT_TRUE(jp.Find("totalBytes") && Member(jp, "totalBytes").AsUInt(total));
                        EXPECT_EQ(total, pr.totalBytes) << gat;
                        const cli::JsonValue& cells = Array(jp, "cells", pr.cellCount, gat);
                        for (size_t c = 0; c < cells.items.size() && c < pr.cellCount; ++c)
                            ExpectCell(cells.items[c], pr.cells[c], gat + ".cells");
                    }
                }
            }
            // As for the domains, the count rules out tables for title sets that should not be
            // there.
            EXPECT_EQ(tablesJson->members.size(), sets);
        }
}

// Joins the keys in the order of the parsed members: {"a":1,"b":2} gives "a,b" and an empty object
// gives an empty string. Comparing the joined text checks names, order and completeness at once,
// so a key added to the dump has to be added to the expected lists below.
std::string Keys(const cli::JsonValue& object) {
    std::string out;
    for (const auto& member : object.members) out += (out.empty() ? "" : ",") + member.first;
    return out;
}

// Every object of the document has exactly the keys of its record, in order.
TEST_F(ToolTest, DumpKeysAreExactlyThoseOfTheRecords) {
    ToolResult r = RunTool({"dump", kit::SampleDiscNamed("pal_disc").ifoPath()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    cli::JsonValue doc;
    std::string error;
    ASSERT_TRUE(cli::ParseJson(r.out, doc, error)) << error;
    // Shared by two checks, since the same cell record is printed under a VOB and under a program.
    const std::string cell = "titleSet,vobId,cellId,startPtm,startOffset,endOffset,isMenu";
    EXPECT_EQ(Keys(doc),
              "status,titleSetCount,hasMenuVobs,menuDomains,titleDomains,pgcTables,"
              "titleSearchTable,programChains,volumeLabel,failedTitleSets");
    // Only the first element of each list is looked at. Where a list is empty, at(0) throws and
    // the test fails. The references point into `doc`, which must outlive them.
    const cli::JsonValue& domain = Member(Member(doc, "titleDomains"), "1");
    EXPECT_EQ(Keys(domain), "video,audioCount,audio,subpictureCount,subpicture,vobCount,vobs");
    EXPECT_EQ(Keys(Member(domain, "video")),
              "mpegVersion,videoStandard,aspectRatio,displayMode,line21Field1,line21Field2,"
              "resolution,letterboxed,filmMode");
    EXPECT_EQ(Keys(Member(domain, "audio").items.at(0)),
              "coding,languageType,application,mpegDrc,lpcmQuantization,sampleRate,channels,"
              "language,codeExtension");
    EXPECT_EQ(Keys(Member(domain, "subpicture").items.at(0)), "coding,language,codeExtension");
    const cli::JsonValue& vob = Member(domain, "vobs").items.at(0);
    EXPECT_EQ(Keys(vob), "titleSet,vobId,videoDuration,cellCount,cells");
    EXPECT_EQ(Keys(Member(vob, "cells").items.at(0)), cell);
    const cli::JsonValue& table = Member(Member(doc, "pgcTables"), "1");
    EXPECT_EQ(Keys(table), "titleSet,pgcCount,pgcs");
    const cli::JsonValue& pgc = Member(table, "pgcs").items.at(0);
    EXPECT_EQ(Keys(pgc), "titleSet,titleNumber,programCount,programs");
    const cli::JsonValue& program = Member(pgc, "programs").items.at(0);
    EXPECT_EQ(Keys(program),
              "titleSet,titleNumber,programNumber,startTime,duration,totalBytes,cellCount,cells");
    EXPECT_EQ(Keys(Member(program, "cells").items.at(0)), cell);
    // Title set 2 of this disc has no menu: its flag and its menu domain are left out.
    EXPECT_EQ(Keys(Member(doc, "hasMenuVobs")), "0,1");
    EXPECT_EQ(Keys(Member(doc, "menuDomains")), "0,1");
    EXPECT_EQ(Keys(Member(doc, "titleDomains")), "1,2");
    EXPECT_EQ(Keys(Member(doc, "pgcTables")), "1,2");
    // The second view.
    const cli::JsonValue& search = Member(doc, "titleSearchTable");
    // The search table is one list for the disc, with its own status, while the program chains
    // below are keyed by title set.
    EXPECT_EQ(Keys(search), "status,titles");
    EXPECT_EQ(Keys(Member(search, "titles").items.at(0)),
              "titleNumber,playbackType,angleCount,chapterCount,parentalIdField,titleSet,"
              "titleSetTitle,titleSetSector");
    EXPECT_EQ(Keys(Member(doc, "programChains")), "1,2");
    const cli::JsonValue& chain =
        Member(Member(Member(doc, "programChains"), "1"), "pgcs").items.at(0);
    EXPECT_EQ(Keys(chain),
              "titleSet,pgcNumber,category,entry,titleNumber,status,programCount,playbackTime,"
              "playbackTimeCode,prohibitedOperations,audio,subpicture,nextPgc,previousPgc,"
              "goUpPgc,playbackMode,stillTime,palette,cellCount,cells");
    // A DVD program chain has control entries for 8 audio and 32 subpicture streams. The dump
    // prints the full set, used or not, and `available` tells them apart.
    EXPECT_EQ(Member(chain, "audio").items.size(), 8u);
    EXPECT_EQ(Keys(Member(chain, "audio").items.at(0)), "available,streamNumber");
    EXPECT_EQ(Member(chain, "subpicture").items.size(), 32u);
    EXPECT_EQ(Keys(Member(chain, "subpicture").items.at(0)),
              "available,streamNumber4x3,streamNumberWide,streamNumberLetterbox,"
              "streamNumberPanScan");
    EXPECT_EQ(Keys(Member(chain, "cells").items.at(0)),
              "vobId,cellId,blockMode,blockType,seamlessPlayback,interleaved,stcDiscontinuity,"
              "seamlessAngleChange,vobuStillMode,accessRestricted,cellType,stillTime,"
              "commandNumber,playbackTime,playbackTimeCode,firstVobuStartSector,"
              "firstIlvuEndSector,lastVobuStartSector,lastVobuEndSector");
}

TEST_F(ToolTest, DumpOfAFailedOpenHasTheStatusAndEmptyTables) {
    // Three ways to fail: a path that does not exist, a text file, and a real file of the disc
    // that is not an information file. The first has a status of its own, the other two share one.
    kit::TempDir dir;
    std::string text = dir.file("notes.txt");
    kit::WriteFile(text, "these are not the files of a disc\n");
    const kit::SampleDisc& disc = kit::SampleDiscNamed("ntsc_disc");
    struct Case {
        std::string path;
        const char* status;
    } cases[] = {
        {dir.file("missing"), "0x80040009"},
        {text, "0x80040005"},
        {disc.folder() + kit::Separator() + "VTS_01_1.VOB", "0x80040005"},
    };
    for (const Case& c : cases) {
        ToolResult r = RunTool({"dump", c.path});
        // The command fails and writes to standard error, yet standard output must still be a
        // complete JSON document, so a script can read the status from it.
        EXPECT_NE(r.exitCode, 0) << c.path;
        EXPECT_FALSE(r.err.empty()) << c.path;
        cli::JsonValue doc;
        std::string error;
        ASSERT_TRUE(cli::ParseJson(r.out, doc, error)) << error << "\n" << r.out;
        ASSERT_NE(doc.Find("status"), nullptr);
        EXPECT_EQ(Member(doc, "status").text, c.status) << c.path;
        EXPECT_EQ(IntAt(doc, "titleSetCount"), 0);
        // The keys must be present with nothing in them. A key left out fails the test, just as a
        // filled one does.
        for (const char* key : {"hasMenuVobs", "menuDomains", "titleDomains", "pgcTables"}) {
            ASSERT_NE(doc.Find(key), nullptr) << key;
            EXPECT_TRUE(doc.Find(key)->members.empty()) << key << " not empty for " << c.path;
        }
    }
}

// ------------------------------------------------------------------ rip

struct RipCase {
    // The arguments that choose the item; the test puts the disc before them and the output file
    // after them.
    std::vector<std::string> what;
    std::vector<CellInfo> cells;  // what the rip must deliver, in order
    // Names the case in the trace of a failed check.
    std::string label;
};

// Takes the cells out of the span into a list the case owns, so it can be stored and extended
// freely.
std::vector<CellInfo> Copy(cli::Span<CellInfo> cells) {
    return std::vector<CellInfo>(cells.begin(), cells.end());
}

// Every rip mode on every item of the disc, with the cells it must deliver.
std::vector<RipCase> RipCases(cli::Ripper& t) {
    // Builds the cases from the module's tables, so the list follows the disc and needs no upkeep
    // when a sample changes. Arguments and expected cells are made side by side from the same
    // record.
    std::vector<RipCase> cases;
    // Starts below any real length, so even a title of 0 ticks is taken. The comparison further
    // down is strict, so of two equally long titles the earlier one stays the main title.
    int64_t longest = -1;
    RipCase main{{"--main"}, {}, "--main"};
    for (ULONG ts : cli::TitleSets(t)) {
        std::string set = std::to_string(ts);
        for (const cli::TitleRef& title : cli::Titles(t, ts)) {
            std::string n = std::to_string(title.titleNumber);
            // Its cells are gathered while the programs are walked, so the case is complete only
            // after that loop. The choice of the main title and the push must both come later.
            RipCase whole{{"--title", n, "--title-set", set}, {}, "title " + n + " set " + set};
            for (const ProgramInfo& p : cli::Programs(*title.pgc)) {
                std::string pn = std::to_string(p.programNumber);
                cases.push_back({{"--title", n, "--title-set", set, "--program", pn},
                                 Copy(cli::Cells(p)),
                                 "program " + pn + " of " + whole.label});
                for (const CellInfo& c : cli::Cells(p)) whole.cells.push_back(c);
            }
            // A title of 3 programs gives the range "2-3". Program numbers start at 1 and indexes
            // at 0, so the loop starts at index 1, which is program 2. A title of one program has
            // no such range.
            if (title.pgc->programCount >= 2) {
                RipCase range{{"--title", n, "--title-set", set, "--program",
                               "2-" + std::to_string(title.pgc->programCount)},
                              {},
                              "programs 2- of " + whole.label};
                for (ULONG g = 1; g < title.pgc->programCount; ++g)
                    for (const CellInfo& c : cli::Cells(title.pgc->programs[g]))
                        range.cells.push_back(c);
                cases.push_back(range);
            }
            if (title.ticks > longest) {
                // The cells are copied here because `whole` lasts only for this turn of the loop.
                longest = title.ticks;
                main.cells = whole.cells;
            }
            cases.push_back(whole);
        }
        for (bool menu : {false, true}) {
            const DomainInfo& d = menu ? cli::MenuDomain(t, ts) : cli::TitleDomain(t, ts);
            // Completed below with "vob" or "cell", which gives the four options --title-vob,
            // --title-cell, --menu-vob and --menu-cell.
            std::string kind = menu ? "--menu-" : "--title-";
            for (const VobInfo& v : cli::Vobs(d)) {
                std::string id = std::to_string(v.vobId);
                cases.push_back({{kind + "vob", id, "--title-set", set},
                                 Copy(cli::Cells(v)),
                                 kind + "vob " + id + " set " + set});
                for (const CellInfo& c : cli::Cells(v)) {
                    // A cell is named by its VOB and its own number, as in "2:1", because cell
                    // numbers start again in each VOB.
                    std::string cell = id + ":" + std::to_string(c.cellId);
                    cases.push_back({{kind + "cell", cell, "--title-set", set},
                                     {c},
                                     kind + "cell " + cell + " set " + set});
                }
            }
        }
    }
    // Title set 0 means the video manager. It has menus but no titles, so its cases are made apart
    // from the loop above, with the first cell standing for the cells of each VOB.
    for (const VobInfo& v : cli::Vobs(cli::MenuDomain(t, 0))) {
        std::string id = std::to_string(v.vobId);
        cases.push_back({{"--menu-vob", id, "--title-set", "0"}, Copy(cli::Cells(v)), "VMG menu"});
        if (v.cellCount > 0)
            cases.push_back(
                {{"--menu-cell", id + ":" + std::to_string(v.cells[0].cellId), "--title-set", "0"},
                 {v.cells[0]},
                 "VMG menu cell"});
    }
    // Pushed last, when all titles have been compared for length.
    cases.push_back(main);
    return cases;
}

TEST_F(ToolTest, EveryRipModeDeliversExactlyTheBytesOfItsCells) {
    for (const kit::SampleDisc& disc : kit::SampleDiscs()) {
        Opened tables(disc.ifoPath());
        ASSERT_EQ(tables.status, S_OK);
        std::vector<RipCase> cases = RipCases(tables.ripper);
        // Guards against tables that give hardly any cases, with which the loop below would pass
        // while testing next to nothing.
        ASSERT_GT(cases.size(), 10u);
        kit::TempDir dir;
        for (const RipCase& c : cases) {
            SCOPED_TRACE(disc.name + ": " + c.label);
            std::string expected = ExpectedBytes(disc.folder(), c.cells);
            // An empty expectation would match an empty output file and prove nothing.
            ASSERT_FALSE(expected.empty());
            // The same target is used for all cases of a disc, so from the second case on the tool
            // also has to replace an existing file.
            std::string out = dir.file("out.vob");
            std::vector<std::string> args = {"rip", disc.folder()};
            args.insert(args.end(), c.what.begin(), c.what.end());
            args.insert(args.end(), {"-o", out, "--sha256"});
            ToolResult r = RunTool(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            std::string got = Slurp(out);
            // The size is compared on its own because the check after it does not print the
            // contents; the two numbers show whether bytes are missing or merely different.
            EXPECT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected) << "bytes differ from the direct reading";
            // The digest, two spaces and the path as given, as sha256sum prints it. With the video
            // in a file, this is the whole of standard output.
            EXPECT_EQ(Lines(r.out), Sha256Of(expected) + "  " + out + "\n");
            // Not a terminal: one plain line per item on standard error.
            EXPECT_TRUE(Contains(r.err, " bytes (")) << r.err;
            // Exactly the target and nothing beside it, so a temporary file left after a
            // successful rip fails the case.
            EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{"out.vob"});
        }
    }
}

TEST_F(ToolTest, OnATerminalTheProgressIsABarNamingTheCell) {
    const kit::SampleDisc& disc = kit::SampleDiscNamed("ntsc_disc");
    kit::TempDir dir;
    ToolResult r;
    if (!RunToolOnTerminal({"rip", disc.folder(), "--title", "1", "-o", dir.file("t.vob")}, r))
        GTEST_SKIP() << "no pseudo-terminal here";
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Title 1 is VOBs 1 and 2; its last cell is 2:2 and its 645120 bytes are 630.0 KiB.
    EXPECT_TRUE(Contains(r.err, "\r[")) << r.err;
    // Both figures must be the full size: 645120 / 1024 = 630.0, so this is the bar as it stands
    // when the rip is complete.
    EXPECT_TRUE(Contains(r.err, "100% 630.0 KiB/630.0 KiB")) << r.err;
    EXPECT_TRUE(Contains(r.err, "left cell 2:2, title 1 ")) << r.err;
    // The plain line is what the tool writes when standard error is not a terminal; the two forms
    // must not mix.
    EXPECT_FALSE(Contains(r.err, " bytes (")) << "a plain line on a terminal: " << r.err;

    ToolResult quiet;
    // An assertion and not a skip: the first run has already shown that a pseudo-terminal can be
    // had.
    ASSERT_TRUE(RunToolOnTerminal(
        {"rip", disc.folder(), "--title", "1", "-o", dir.file("q.vob"), "--quiet"}, quiet));
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(ToolTest, RipToStandardOutputStreamsTheSameBytes) {
    const kit::SampleDisc& disc = kit::SampleDiscNamed("pal_disc");
    Opened tables(disc.ifoPath());
    ASSERT_EQ(tables.status, S_OK);
    const std::string expected = TitleBytes(disc.folder(), tables.ripper, 1, 1);
    // With "-o -" the video takes standard output, so the digest line has to move to standard
    // error or it would end up in the stream. -q silences the rest, which lets the check below
    // compare standard error as a whole.
    ToolResult r = RunTool({"rip", disc.ifoPath(), "--title", "1", "-o", "-", "--md5", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out == expected)
        << "streamed " << r.out.size() << " bytes, expected " << expected.size();
    // The name in the digest line is the "-" that was given as the target.
    EXPECT_EQ(Lines(r.err), Md5Of(expected) + "  -\n");
}

// A rip waits for its files to reach the disc before they take their names,
// unless --no-sync says not to; seen in the system calls that strace records.
TEST_F(ToolTest, RipsSyncTheirFilesUnlessToldNotTo) {
#ifdef _WIN32
    GTEST_SKIP() << "the system calls are traced with strace";
#else
    // Asking strace for its version is the cheapest way to learn whether it can be run; any exit
    // code but 0 skips the test.
    if (clitest::RunProgram("strace", {"-V"}).exitCode != 0) GTEST_SKIP() << "no strace here";
    const kit::SampleDisc& disc = kit::SampleDiscNamed("ntsc_disc");
    kit::TempDir dir;
    const std::string title = dir.file("title.vob"), all = dir.file("all");
    // One rip to a single file and one of the whole disc. `written` is the file whose presence
    // shows that the rip got to its end.
    struct Case {
        std::vector<std::string> what;
        std::string written;
    } cases[] = {
        {{"--title", "1", "-o", title}, title},
        {{"--all", all}, clitest::In(all, "manifest.json")},
    };
    for (const Case& c : cases)
        for (bool noSync : {false, true}) {
            // -f follows threads and child processes, so a sync made outside the main thread is
            // recorded as well. The trace goes to a file of its own and does not mix with what the
            // tool prints.
            std::vector<std::string> args = {"-f", "-e", "trace=fsync,fdatasync"};
            // The leak checker of a sanitizer build cannot run under a tracer.
            args.insert(args.end(), {"-o", dir.file("trace"), "-E", "ASAN_OPTIONS=detect_leaks=0"});
            args.insert(args.end(), {clitest::ToolPath(), "rip", disc.folder(), "-q"});
            args.insert(args.end(), c.what.begin(), c.what.end());
            if (noSync) args.push_back("--no-sync");
            const std::string shown = c.what[0] + (noSync ? " --no-sync" : "");
            // Clears what the run before left, so that the check for the written file speaks of
            // this run. Neither call minds a path that does not exist.
            fs::remove_all(all);
            fs::remove(title);
            ToolResult r = clitest::RunProgram("strace", args);
            ASSERT_EQ(r.exitCode, 0) << shown << ": " << r.err;
            EXPECT_TRUE(fs::exists(c.written)) << shown;
            const std::string trace = Slurp(dir.file("trace"));
            // One comparison for both directions: a sync must appear without --no-sync and must
            // not appear with it. Both names are searched, as "fdatasync(" does not contain
            // "fsync(".
            EXPECT_EQ(Contains(trace, "fsync(") || Contains(trace, "fdatasync("), !noSync)
                << shown << " traced:\n"
                << trace;
        }
#endif
}

TEST_F(ToolTest, RipAllWritesAManifestThatVerifyChecks) {
    const kit::SampleDisc& disc = kit::SampleDiscNamed("ntsc_disc");
    Opened tables(disc.ifoPath());
    ASSERT_EQ(tables.status, S_OK);
    kit::TempDir dir;
    std::string out = dir.file("copy");
    ToolResult r = RunTool({"rip", disc.folder(), "--all", out, "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    cli::JsonValue manifest;
    std::string error;
    ASSERT_TRUE(cli::ParseJson(Slurp(out + kit::Separator() + "manifest.json"), manifest, error))
        << error;
    // The manifest must list the files in this order, since entry i is compared with title i.
    std::vector<cli::TitleRef> titles = cli::Titles(tables.ripper);
    const cli::JsonValue& files = Array(manifest, "files", titles.size(), "manifest");
    for (size_t i = 0; i < files.items.size() && i < titles.size(); ++i) {
        const cli::JsonValue& f = files.items[i];
        // Built here and not through TitleBytes because the number of cells is checked too.
        std::vector<CellInfo> cells;
        for (const ProgramInfo& p : cli::Programs(*titles[i].pgc))
            for (const CellInfo& c : cli::Cells(p)) cells.push_back(c);
        const std::string expected = ExpectedBytes(disc.folder(), cells);
        ASSERT_NE(f.Find("file"), nullptr);
        EXPECT_EQ(IntAt(f, "titleSet"), titles[i].titleSet);
        EXPECT_EQ(IntAt(f, "title"), titles[i].titleNumber);
        Array(f, "programs", titles[i].pgc->programCount, Member(f, "file").text);
        Array(f, "cells", cells.size(), Member(f, "file").text);
        EXPECT_EQ(IntAt(f, "size"), int64_t(expected.size()));
        EXPECT_EQ(Member(f, "sha256").text, Sha256Of(expected));
        EXPECT_TRUE(Slurp(out + kit::Separator() + Member(f, "file").text) == expected)
            << Member(f, "file").text;
    }

    // Checks the untouched copy first, so the complaints further down can only come from the
    // damage done in between.
    ToolResult ok = RunTool({"verify", out});
    EXPECT_EQ(ok.exitCode, 0) << ok.out << ok.err;
    EXPECT_TRUE(Contains(ok.out, std::to_string(titles.size()) + " files match")) << ok.out;

    // Damage: one byte changed, one file cut short, one removed.
    ASSERT_GE(files.items.size(), 3u);
    // Each kind of damage goes to a different file, hence the three files demanded above and the
    // "3 of" expected in the summary.
    std::string first = out + kit::Separator() + Member(files.items[0], "file").text;
    std::string data = Slurp(first);
    // Flips one bit and leaves the size alone, so only the digest can reveal the change.
    data[data.size() / 2] ^= 1;
    kit::WriteFile(first, data);
    std::string second = out + kit::Separator() + Member(files.items[1], "file").text;
    // Cut to 2048 bytes, one sector, so the file can still be read but its size contradicts the
    // manifest.
    fs::resize_file(second, 2048);
    std::string third = out + kit::Separator() + Member(files.items[2], "file").text;
    fs::remove(third);
    ToolResult bad = RunTool({"verify", out});
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_TRUE(Contains(bad.out, "SHA-256 differs")) << bad.out;
    EXPECT_TRUE(Contains(bad.out, "2048 bytes, the manifest says")) << bad.out;
    EXPECT_TRUE(Contains(bad.out, "cannot read it")) << bad.out;
    EXPECT_TRUE(Contains(bad.err, "3 of " + std::to_string(titles.size()))) << bad.err;

    // A manifest that is not one, or that points outside its folder.
    const std::pair<std::string, const char*> manifests[] = {
        {"{\"files\":[", "not valid JSON"},
        {"{\"other\":1}", "no \"files\" list"},
        {"{\"files\":[]}", "lists no files"},
        {"{\"files\":[{\"file\":\"../x\",\"size\":0,\"sha256\":\"\"}]}", "malformed"},
    };
    // Overwrites the real manifest, so nothing that needs the copy to verify may follow. The
    // message may come on either stream, so the two are searched together.
    for (const auto& m : manifests) {
        kit::WriteFile(out + kit::Separator() + "manifest.json", m.first);
        ToolResult v = RunTool({"verify", out});
        EXPECT_NE(v.exitCode, 0) << m.first;
        EXPECT_TRUE(Contains(v.out + v.err, m.second)) << m.first << ": " << v.out << v.err;
    }
}

// ------------------------------------------------- names in any script

// A path in UTF-8, the code page the tool runs in.
std::string Utf8(const fs::path& path) {
    // u8string gives UTF-8 on each platform, whereas string() on Windows converts to the narrow
    // code page and can lose letters. Its char8_t elements are copied one by one into the plain
    // string the tool's arguments need.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Opens the file through the path object, so on Windows the wide name is used and no conversion to
// a narrow one takes place. A file that cannot be opened gives an empty string.
std::string SlurpPath(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(ToolTest, ADiscOrImageUnderANameInAnyScriptOpensRipsAndIsNamedAsSpelled) {
    const kit::SampleDisc& disc = kit::SampleDiscNamed("pal_disc");
    kit::TempDir dir;
    // Cyrillic, CJK and accented Latin: no one legacy code page holds all three.
    const fs::path folder = fs::path(dir.path()) / fs::path(u8"Диск 光盘 Café");
    fs::create_directories(folder);
    // Copies the files of the video folder under the name expected of a disc, so the tool can be
    // given the folder above it.
    fs::copy(fs::path(disc.folder()), folder / "VIDEO_TS");
    const std::string name = Utf8(folder);

    ToolResult info = RunTool({"info", name});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // The whole first line is compared, so a single letter replaced by a question mark on the way
    // would fail.
    EXPECT_EQ(Lines(info.out).substr(0, Lines(info.out).find('\n')), "Disc: " + name);

    Opened tables(disc.ifoPath());
    ASSERT_EQ(tables.status, S_OK);
    // Read from the sample at its plain path, so the reference does not depend on the names under
    // test.
    const std::string expected = TitleBytes(disc.folder(), tables.ripper, 1, 1);
    const fs::path target = folder / fs::path(u8"глава 章节 été.vob");
    ToolResult rip = RunTool({"rip", name, "--title", "1", "-o", Utf8(target), "--sha256", "-q"});
    ASSERT_EQ(rip.exitCode, 0) << rip.err;
    EXPECT_EQ(Lines(rip.out), Sha256Of(expected) + "  " + Utf8(target) + "\n");
    EXPECT_TRUE(SlurpPath(target) == expected) << Utf8(target) << " differs from title 1";

    // The same disc as an image there: the disc-access library opens it by that name too.
    const fs::path image = folder / fs::path(u8"образ 映像 été.iso");
    // The image holds the same disc, so the digest of the folder's title serves as the reference
    // for the rip from the image too.
    fs::copy_file(fs::path(TOLVANE_IMAGE_DIR) / "pal_disc_udf.iso", image);
    const fs::path fromImage = folder / fs::path(u8"из образа.vob");
    ToolResult imageRip =
        RunTool({"rip", Utf8(image), "--title", "1", "-o", Utf8(fromImage), "--sha256", "-q"});
    ASSERT_EQ(imageRip.exitCode, 0) << imageRip.err;
    EXPECT_EQ(Lines(imageRip.out), Sha256Of(expected) + "  " + Utf8(fromImage) + "\n");

    const std::string missing = Utf8(folder / fs::path(u8"нет 无"));
    ToolResult none = RunTool({"info", missing});
    // The name must survive in the error message as well. The line is compared in full, so nothing
    // else may be printed to standard error.
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(Lines(none.err), "tolvane: " + missing + ": no such file or folder\n");
}

// ------------------------------------------------------------------ failures

// A shared library of the system, found by name, that is not ours.
#ifdef _WIN32
const char* const kForeignModule = "kernel32.dll";
#else
// It loads without trouble, which leads the tool past "cannot load the module" to the check
// whether the library is a Tolvane module.
const char* const kForeignModule = "libc.so.6";
#endif

// A copy of the NTSC disc's video folder that a test may damage.
std::string CopyDisc(const kit::TempDir& dir) {
    // The target folder is created by the copy. One call per temporary folder: a second would meet
    // the files of the first, and fs::copy refuses to overwrite them.
    std::string to = dir.file("VIDEO_TS");
    fs::copy(kit::SampleDiscNamed("ntsc_disc").folder(), to);
    return to;
}

TEST_F(ToolTest, FailuresSayWhatHappenedExitNonZeroAndLeaveNoOutput) {
    kit::TempDir dir;
    std::string disc = CopyDisc(dir);
    std::string sep(1, kit::Separator());
    // Title 2 of title set 1 is VOB 3, the last in VTS_01_1.VOB: cut it
    // short inside its last cell, past the cell's first sector.
    std::string cutTitles = dir.file("cut_titles");
    fs::copy(disc, cutTitles);
    // 350 sectors, 716800 bytes. The title VOBs of a set are read as one run across VTS_01_1.VOB,
    // VTS_01_2.VOB and so on, so sectors past the end of the first file are sought in the second;
    // that is why the case below expects VTS_01_2.VOB to be reported missing.
    fs::resize_file(cutTitles + sep + "VTS_01_1.VOB", 350 * 2048);
    std::string cutMenu = dir.file("cut_menu");
    fs::copy(disc, cutMenu);
    // Menus lie in a single file with no successor, so here the complaint is that the file itself
    // is too short.
    fs::resize_file(cutMenu + sep + "VTS_01_0.VOB", 8 * 2048);
    std::string noVob = dir.file("no_vob");
    fs::copy(disc, noVob);
    // Set 2 loses its title video and set 1 stays whole, so one disc shows both that info carries
    // on and that a rip from set 2 is refused.
    fs::remove(noVob + sep + "VTS_02_1.VOB");
    std::string notes = dir.file("notes.txt");
    kit::WriteFile(notes, "not an information file at all\n");
    std::string empty = dir.file("empty");
    fs::create_directory(empty);
    std::string out = dir.file("out");
    // A folder for targets alone. The damaged copies lie outside it, so anything found in it after
    // a run was left by the tool.
    fs::create_directory(out);
    std::string target = out + sep + "x.vob";

    struct Case {
        std::vector<std::string> args;
        // A part of standard error, not the whole of it.
        const char* message;
        // 1 where the command was understood but failed, 2 where the arguments themselves are
        // wrong, 0 where the tool only warns.
        int exitCode;
    };
    // Title numbers count across the disc unless a set is named: sets 1 and 2 hold two titles and
    // one, so title 9 is refused with "1 to 3" for the disc but with "1, 2" for set 1. Two targets
    // are bad in themselves: the folder `out`, and a file in a folder that does not exist.
    const std::vector<Case> cases = {
        {{"info", dir.file("nothing")}, "no such file or folder", 1},
        {{"rip", dir.file("nothing"), "--title", "1", "-o", target}, "no such file or folder", 1},
        {{"info", empty}, "no VIDEO_TS.IFO", 1},
        {{"info", notes}, "not a DVD-Video information file", 1},
        // The other title sets are read alone.
        {{"info", noVob}, "title set 2 could not be read: VTS_02_1.VOB is missing", 0},
        {{"rip", noVob, "--title", "1", "--title-set", "2", "-o", target},
         "title 1 of title set 2 cannot be ripped: VTS_02_1.VOB is missing",
         1},
        {{"rip", disc, "--title", "9", "-o", target},
         "the disc has no title 9 (its titles: 1 to 3)",
         1},
        {{"rip", disc, "--title-set", "1", "--title", "9", "-o", target},
         "title set 1 has no title 9 (its titles: 1, 2)",
         1},
        {{"rip", disc, "--title", "1", "--title-set", "7", "-o", target},
         "the disc has no title set 7 (its title sets: 1, 2)",
         1},
        {{"rip", disc, "--title", "1", "--program", "4", "-o", target},
         "has no program 4 (its programs: 1, 2, 3)",
         1},
        {{"rip", disc, "--title", "1", "--program", "2-4", "-o", target}, "has no program 4", 1},
        {{"rip", disc, "--title-vob", "8", "-o", target},
         "title set 1 has no title VOB 8 (its title VOBs: 1, 2, 3)",
         1},
        {{"rip", disc, "--title-cell", "1:9", "-o", target},
         "title VOB 1 of title set 1 has no cell 9",
         1},
        {{"rip", disc, "--menu-vob", "2", "--title-set", "0", "-o", target},
         "the video manager has no menu VOB 2",
         1},
        {{"rip", cutTitles, "--title", "2", "-o", target}, "VTS_01_2.VOB is missing", 1},
        {{"rip", cutMenu, "--menu-vob", "1", "-o", target},
         "VTS_01_0.VOB is shorter than the tables say",
         1},
        {{"rip", disc, "--title", "1", "-o", out}, "it is a folder", 1},
        {{"rip", disc, "--title", "1", "-o", out + sep + "no" + sep + "x.vob"}, "cannot write", 1},
        {{"--module", dir.file("nothing.so"), "info", disc}, "cannot load the module", 1},
        {{"--module", notes, "info", disc}, "cannot load the module", 1},
        {{"--module", kForeignModule, "info", disc}, "is not a Tolvane module", 1},
        {{"rip", disc, "--title", "1"}, "usage:", 2},
        {{"frobnicate", disc}, "usage:", 2},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << line << "\n" << r.err;
        EXPECT_TRUE(Contains(r.err, c.message))
            << line << "\nexpected \"" << c.message << "\" in: " << r.err;
        // Checked after every case, as the folder is shared. The index [0] is evaluated only when
        // the check fails, and then there is at least one name.
        EXPECT_TRUE(Leftovers(out).empty()) << line << " left " << Leftovers(out)[0];
    }
}

TEST_F(ToolTest, HelpPerCommandVersionAndSuggestions) {
    ToolResult help = RunTool({"help", "rip"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_TRUE(Contains(help.out, "usage: tolvane rip PATH WHAT -o FILE")) << help.out;
    EXPECT_TRUE(Contains(Lines(help.out), "Example:\n  tolvane rip ")) << help.out;
    ToolResult asked = RunTool({"rip", "--help"});
    EXPECT_EQ(asked.exitCode, 0);
    // Both ways of asking must give the same text, so the details need checking only once.
    EXPECT_EQ(asked.out, help.out);

    ToolResult version = RunTool({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // rfind with position 0 can match only at the very start, so this asks whether the output
    // begins with the name.
    EXPECT_EQ(Lines(version.out).rfind("tolvane ", 0), 0u) << version.out;

    // A slip of the keyboard: the option named, the likely one offered, the
    // command's own usage shown.
    ToolResult slip = RunTool({"info", kit::SampleDiscNamed("pal_disc").folder(), "--ful"});
    EXPECT_EQ(slip.exitCode, 2);
    EXPECT_TRUE(Contains(slip.err, "tolvane: unknown option --ful (did you mean --full?)"))
        << slip.err;
    EXPECT_TRUE(Contains(slip.err, "usage: tolvane info PATH")) << slip.err;
    // The usage shown after an error belongs on standard error; a pipe reading standard output
    // gets nothing.
    EXPECT_EQ(slip.out, "");
}

// Damaged information files: whatever the component makes of them, the tool
// prints, dumps valid JSON and rips or refuses, and never crashes.
TEST_F(ToolTest, DamagedInformationFilesNeverCrashTheTool) {
    kit::TempDir dir;
    std::string disc = CopyDisc(dir);
    std::string sep(1, kit::Separator());
    const char* const files[] = {"VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_02_0.IFO"};
    std::vector<std::string> originals;
    // Kept in memory so that each round starts from sound files and damages just one of them.
    for (const char* f : files) originals.push_back(Slurp(disc + sep + f));
    // A fixed seed and a generator written out here give the same damage on each platform, so a
    // failing round can be repeated by its number. The multiplication wraps modulo 2^32, which is
    // well defined for unsigned numbers.
    uint32_t seed = 12345;
    // The low bits of such a generator repeat after few steps, so the users below shift them away
    // before taking a position or a value.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 24; ++round) {
        // 24 rounds over 3 files, so each file is damaged 8 times, by up to 6 bytes within its
        // first 6144.
        size_t which = size_t(round % 3);
        std::string damaged = originals[which];
        // A few bytes of the header and the tables that follow it.
        for (int i = 0; i < 6; ++i)
            damaged[(next() >> 8) % std::min<size_t>(damaged.size(), 6144)] = char(next() >> 16);
        kit::WriteFile(disc + sep + files[which], damaged);
        std::string what = std::string(files[which]) + " round " + std::to_string(round);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"info", disc},
              {"info", disc, "--full"},
              {"dump", disc},
              {"rip", disc, "--main", "-o", dir.file("main.vob"), "-q"}}) {
            ToolResult r = RunTool(args);
            // On Windows a crash ends with its exception code (0xC0000005 and the like).
            char code[16];
            std::snprintf(code, sizeof code, "0x%08X", unsigned(r.exitCode));
            // A refusal is as good as a success here. Exit code 2 is not accepted, since the
            // arguments are correct and only the disc is damaged.
            EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1)
                << what << ": " << args[0] << " ended with " << r.exitCode << " (" << code << "), "
                << r.out.size() << " bytes out, standard error:\n"
                << r.err;
            // Holds for both accepted exit codes: a dump that fails must still print a document
            // that parses.
            if (args[0] == "dump") {
                cli::JsonValue doc;
                std::string error;
                EXPECT_TRUE(cli::ParseJson(r.out, doc, error)) << what << ": " << error;
            }
        }
        // Puts the sound file back, as the next round damages another one and expects this one
        // whole.
        kit::WriteFile(disc + sep + files[which], originals[which]);
    }
}

}  // namespace
