// Opening a disc or one title set, the three states of the tables and every
// transition between them, and the reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "io/dvd_io.h"
#include "kit/disc_tables.h"
#include "kit/disc_writer.h"
#include "kit/io_recorder.h"
#include "kit/temp_dir.h"
#include "nav/navigation.h"

namespace {

using kit::Time;

TEST(TitleSetNumberFromPath, NumberFromTheFileName) {
    const std::pair<const char*, LONG> cases[] = {
        {"C:\\DVD\\VTS_12_0.IFO", 12}, {"VTS_12_0", 12},     {"/media/dvd/VTS_07_0.BUP", 7},
        {"VTS_1X_0.IFO", 1},           {"VTS_ 5_0.IFO", 5},  {"VTS_+5_0.IFO", 5},
        {"VTS_00_0.IFO", 0},           {"VTS_AB_0.IFO", 0},  {"VTS_-1_0.IFO", -1},
        {"vts_12_0.ifo", -1},          {"VTS_7_0.IFO", -1},  {"VTS_12_0.IFO.BAK", -1},
        {"C:\\VTS_12_0.IFO\\", -1},    {"VIDEO_TS.IFO", -1}, {"", -1},
    };
    for (auto [path, want] : cases)
        EXPECT_EQ(nav::TitleSetNumberFromPath(path), want) << "path \"" << path << "\"";
    EXPECT_EQ(nav::TitleSetNumberFromPath(nullptr), -1);
}

// A title set with a menu, a title domain of one VOB with two cells and one
// chain of two programs. `tag` goes into the NAV-pack times, so each title
// set's records can be told apart.
kit::TitleSet SmallTitleSet(uint32_t tag) {
    kit::TitleSet ts;
    ts.hasMenu = true;
    ts.menu.cells = {{.lastSector = 1, .startPtm = tag}};
    ts.title.attributes.audio = kit::AudioField({{0x00, 0x05, 'e', 'n', 0, 0, 0, 0}});
    ts.title.cells = {
        {.vobId = 1,
         .cellId = 1,
         .lastSector = 3,
         .startPtm = tag,
         .videoStart = 0,
         .videoEnd = tag},
        {.vobId = 1, .cellId = 2, .firstSector = 4, .lastSector = 5, .startPtm = tag + 100},
    };
    ts.pgcs = {{.titleNumber = 1,
                .programMap = {1, 2},
                .cells = {{Time(0, 0, 1, 0), 1, 1}, {Time(0, 0, 2, 0), 1, 2}}}};
    return ts;
}

kit::Disc SmallDisc(int titleSets) {
    kit::Disc disc;
    disc.hasMenu = true;
    disc.menu.cells = {{.lastSector = 0, .startPtm = 5}};
    for (int n = 1; n <= titleSets; ++n) disc.titleSets.push_back(SmallTitleSet(1000 * n));
    return disc;
}

// Every path opened through the disc I/O layer, in order.
struct OpenRecorder : DvdIOObserver {
    std::vector<std::string> paths;
    void Opened(LPCSTR path, HANDLE) override { paths.push_back(path); }
};

// Fails every read.
struct ReadBreaker : DvdIOObserver {
    void Read(HANDLE, DWORD, BOOL* result, DWORD* read) override {
        *result = FALSE;
        *read = 0;
    }
};

std::string Name(const std::string& path) {
    size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? path : path.substr(at + 1);
}

class OpenTest : public ::testing::Test {
  protected:
    HRESULT Open(const std::string& path) { return nav::Open(*tables, io, path.c_str()); }
    void TearDown() override { nav::ResetTables(*tables); }

    // The title set n of a disc opened whole, as SmallTitleSet(1000 n) wrote it.
    void ExpectTitleSet(int n, const std::string& context) {
        const DomainInfo& title = tables->titleDomains[n];
        ASSERT_EQ(title.vobCount, 1u) << context << ", title set " << n;
        ASSERT_EQ(title.vobs[0].cellCount, 2u) << context << ", title set " << n;
        EXPECT_EQ(title.vobs[0].titleSet, n) << context;
        EXPECT_EQ(title.vobs[0].videoDuration, 1000 * n) << context;
        EXPECT_EQ(title.vobs[0].cells[1].startPtm, 100) << context;
        EXPECT_EQ(tables->hasMenuVobs[n], 1) << context;
        EXPECT_EQ(tables->menuDomains[n].vobCount, 1u) << context;
        const PgcTable& pgcs = tables->pgcTables[n];
        EXPECT_EQ(pgcs.titleSet, n) << context;
        ASSERT_EQ(pgcs.pgcCount, 1u) << context << ", title set " << n;
        ASSERT_EQ(pgcs.pgcs[0].programCount, 2u) << context;
        EXPECT_EQ(pgcs.pgcs[0].programs[1].startTime, 90000) << context;
    }

    kit::TempDir dir;
    std::unique_ptr<NavigationTables> tables = kit::NewTables();
    CDvdIO io;
};

TEST_F(OpenTest, WholeDisc) {
    kit::WrittenDisc w = kit::WriteDisc(dir, SmallDisc(3));
    ASSERT_EQ(Open(w.vmgPath()), S_OK);
    EXPECT_EQ(tables->titleSetCount, 3);
    EXPECT_EQ(std::string(tables->basePath), w.folder + kit::Separator());
    const size_t used = strlen(tables->basePath);
    for (size_t i = used; i < sizeof tables->basePath; ++i)
        ASSERT_EQ(tables->basePath[i], '\0') << "basePath byte " << i << " after its end";
    EXPECT_EQ(tables->hasMenuVobs[0], 1);
    ASSERT_EQ(tables->menuDomains[0].vobCount, 1u);
    EXPECT_EQ(tables->menuDomains[0].vobs[0].titleSet, 0);
    for (int n = 1; n <= 3; ++n) ExpectTitleSet(n, "disc open");
    EXPECT_EQ(tables->titleDomains[4].vobCount, 0u);
    EXPECT_EQ(kit::FindCountWithoutArray(*tables), "");
}

TEST_F(OpenTest, TitleSetAfterTheWholeDiscReplacesIt) {
    kit::WrittenDisc w = kit::WriteDisc(dir, SmallDisc(3));
    ASSERT_EQ(Open(w.vmgPath()), S_OK);
    ASSERT_EQ(Open(w.vtsPath(2)), S_OK);
    EXPECT_EQ(tables->titleSetCount, 0);
    EXPECT_EQ(tables->hasMenuVobs[0], 0);
    EXPECT_EQ(tables->menuDomains[0].vobCount, 0u);
    ExpectTitleSet(2, "title set open");
    for (int n : {1, 3}) {
        EXPECT_EQ(tables->titleDomains[n].vobCount, 0u) << "title set " << n;
        EXPECT_EQ(tables->pgcTables[n].pgcCount, 0u) << "title set " << n;
        EXPECT_EQ(tables->hasMenuVobs[n], 0) << "title set " << n;
    }
    EXPECT_EQ(std::string(tables->basePath), w.folder + kit::Separator());
}

TEST_F(OpenTest, BackupCopyNamesItsTitleSet) {
    kit::WrittenDisc w = kit::WriteDisc(dir, SmallDisc(7));
    std::vector<uint8_t> ifo = kit::ReadAll(w.vtsPath(7));
    ASSERT_TRUE(kit::WriteFile(w.file("VTS_07_0.BUP"), ifo.data(), ifo.size()));
    ASSERT_EQ(Open(w.file("VTS_07_0.BUP")), S_OK);
    ExpectTitleSet(7, "backup open");
    EXPECT_EQ(tables->titleDomains[1].vobCount, 0u);
}

// Opens that fail before the file is identified change nothing: the tables
// of the open before, and the arrays that pointers were handed out into.
TEST_F(OpenTest, FailureBeforeIdentificationChangesNothing) {
    kit::WrittenDisc w = kit::WriteDisc(dir, SmallDisc(2));
    ASSERT_EQ(Open(w.vmgPath()), S_OK);
    const CellInfo* cell = &tables->titleDomains[2].vobs[0].cells[1];
    const ProgramInfo* program = &tables->pgcTables[1].pgcs[0].programs[1];
    const CellInfo cellBefore = *cell;
    const ProgramInfo programBefore = *program;
    auto before = kit::NewTables();
    *before = *tables;

    ASSERT_TRUE(kit::WriteFile(w.file("SHORT.IFO"), std::string("DVDVIDEO-VM")));
    ReadBreaker breaker;
    struct Row {
        const char* name;
        const char* path;
        DvdIOObserver* observer;
    };
    const std::string missing = w.file("NONE.IFO");
    const std::string shortFile = w.file("SHORT.IFO");
    const Row rows[] = {
        {"null path", nullptr, nullptr},
        {"file missing", missing.c_str(), nullptr},
        {"11 bytes", shortFile.c_str(), nullptr},
        {"the twelve bytes cannot be read", w.vmg.path.c_str(), &breaker},
    };
    for (const Row& r : rows) {
        io.SetObserver(r.observer);
        EXPECT_EQ(nav::Open(*tables, io, r.path), RIPPER_E_INVALID) << r.name;
        io.SetObserver(nullptr);
        EXPECT_EQ(memcmp(before.get(), tables.get(), sizeof(NavigationTables)), 0) << r.name;
        // The sanitizer build sees a read of freed memory here if an array went.
        EXPECT_EQ(memcmp(cell, &cellBefore, sizeof cellBefore), 0) << r.name;
        EXPECT_EQ(memcmp(program, &programBefore, sizeof programBefore), 0) << r.name;
    }
}

// Opens that fail after the file is identified leave the tables empty, also
// after a successful open of a whole disc.
TEST_F(OpenTest, FailureAfterIdentificationLeavesTablesEmpty) {
    struct Row {
        const char* name;
        std::string file;     // written with `content`, or taken from the disc
        std::string content;  // empty: the file is the disc's own
        std::function<void(const kit::WrittenDisc&)> corrupt;
        HRESULT want;
        DvdIOObserver* observer = nullptr;  // attached for the second open only
    };
    using W = const kit::WrittenDisc&;
    auto none = [](W) {};
    // The first read (the identifier) succeeds with fewer than twelve bytes.
    kit::IoRecorder elevenBytes, noBytes;
    elevenBytes.failRead = noBytes.failRead = 1;
    elevenBytes.shortBy = 1;
    noBytes.shortBy = 12;
    const Row rows[] = {
        {"lowercase identifier", "VIDEO_TS.IFO", "",
         [](W w) { kit::SetIdentifier(w.vmgPath(), "dvdvideo-vmg"); }, RIPPER_E_BAD_FORMAT},
        {"unknown identifier", "VTS_01_0.IFO", "",
         [](W w) { kit::SetIdentifier(w.vtsPath(1), "DVDVIDEO-VTX"); }, RIPPER_E_BAD_FORMAT},
        {"exactly twelve bytes", "VTS_01_0.IFO", "DVDVIDEO-VTS", none, RIPPER_E_FILE_READ},
        {"the identifier read gives eleven bytes", "VIDEO_TS.IFO", "", none, RIPPER_E_BAD_FORMAT,
         &elevenBytes},
        {"the identifier read gives none", "VTS_01_0.IFO", "", none, RIPPER_E_BAD_FORMAT, &noBytes},
        {"title set 00", "VTS_00_0.IFO", "DVDVIDEO-VTS", none, RIPPER_E_BAD_FORMAT},
        {"title set -1", "VTS_-1_0.IFO", "DVDVIDEO-VTS", none, RIPPER_E_BAD_FORMAT},
        {"no number in the name", "TITLESET.IFO", "DVDVIDEO-VTS", none, RIPPER_E_BAD_FORMAT},
        {"title VOB of the only title set missing", "VTS_01_0.IFO", "",
         [](W w) { kit::RemoveFile(w.titleVob(1)); }, RIPPER_E_FILE_OPEN},
        {"chains of the title set unreadable", "VTS_01_0.IFO", "",
         [](W w) { kit::PatchU32(w.vtsPath(1), kit::kPgcitSector, 0x4000); }, RIPPER_E_FILE_READ},
        {"last title set of the disc unreadable", "VIDEO_TS.IFO", "",
         [](W w) { kit::RemoveFile(w.vtsPath(2)); }, RIPPER_E_FILE_OPEN},
        {"no title sets", "VIDEO_TS.IFO", "",
         [](W w) { kit::PatchBytes(w.vmgPath(), kit::kVmgTitleSetCount, {0x80}); },
         RIPPER_E_BAD_FORMAT},
    };
    for (const Row& r : rows) {
        kit::TempDir d;
        kit::WrittenDisc w = kit::WriteDisc(d, SmallDisc(2));
        ASSERT_EQ(Open(w.vmgPath()), S_OK) << r.name;
        const std::string path = w.file(r.file);
        if (!r.content.empty()) {
            ASSERT_TRUE(kit::WriteFile(path, r.content));
        }
        r.corrupt(w);
        io.SetObserver(r.observer);
        HRESULT status = Open(path);
        io.SetObserver(nullptr);
        EXPECT_EQ(status, r.want) << r.name << std::hex << ": status 0x" << status;
        EXPECT_EQ(kit::FindNonEmpty(*tables), "") << r.name;
    }
}

TEST_F(OpenTest, EarlierTitleSetFailingStillOpensTheDisc) {
    kit::WrittenDisc w = kit::WriteDisc(dir, SmallDisc(3));
    kit::RemoveFile(w.titleVob(2));
    ASSERT_EQ(Open(w.vmgPath()), S_OK);
    EXPECT_EQ(tables->titleSetCount, 3);
    ExpectTitleSet(1, "before the failing title set");
    ExpectTitleSet(3, "after the failing title set");
    EXPECT_EQ(tables->pgcTables[2].pgcCount, 0u) << "its chains are not read";
    EXPECT_EQ(tables->titleDomains[2].vobCount, 1u) << "it keeps what was read";
    EXPECT_EQ(kit::FindCountWithoutArray(*tables), "");
}

TEST_F(OpenTest, TitleSetsAreReadInOrderFromTheVideoManagersFolder) {
    kit::WrittenDisc w = kit::WriteDisc(dir, SmallDisc(5));
    OpenRecorder recorder;
    io.SetObserver(&recorder);
    ASSERT_EQ(Open(w.vmgPath()), S_OK);
    io.SetObserver(nullptr);
    std::vector<std::string> ifos;
    for (const std::string& p : recorder.paths) {
        // The VIDEO_RM probe opens through the layer too; only the video folder counts here.
        if (p.size() < 4 || p.substr(p.size() - 4) != ".IFO" || Name(p).rfind("VIDEO_RM", 0) == 0)
            continue;
        EXPECT_EQ(p.substr(0, w.folder.size()), w.folder) << p;
        ifos.push_back(Name(p));
    }
    const std::vector<std::string> want = {"VIDEO_TS.IFO", "VIDEO_TS.IFO", "VTS_01_0.IFO",
                                           "VTS_01_0.IFO", "VTS_02_0.IFO", "VTS_02_0.IFO",
                                           "VTS_03_0.IFO", "VTS_03_0.IFO", "VTS_04_0.IFO",
                                           "VTS_04_0.IFO", "VTS_05_0.IFO", "VTS_05_0.IFO"};
    EXPECT_EQ(ifos, want);
}

// The count field allows 127 title sets; only 1 to 99 have slots, and only
// they are read. The count is kept as the disc states it.
TEST_F(OpenTest, TitleSetCountAboveNinetyNineReadsNinetyNine) {
    kit::Disc disc = SmallDisc(99);
    disc.titleSetCountByte = 127;
    kit::WrittenDisc w = kit::WriteDisc(dir, disc);
    OpenRecorder recorder;
    io.SetObserver(&recorder);
    ASSERT_EQ(Open(w.vmgPath()), S_OK);
    io.SetObserver(nullptr);
    EXPECT_EQ(tables->titleSetCount, 127);
    ExpectTitleSet(99, "last title set");
    EXPECT_TRUE(
        std::none_of(recorder.paths.begin(), recorder.paths.end(),
                     [](const std::string& p) { return p.find("VTS_100") != std::string::npos; }));
}

// A video manager file in a folder so deep that its title-set file names no
// longer fit in a path: they are refused, not cut or overflowed.
TEST_F(OpenTest, BasePathTooLongForTitleSetNames) {
    std::string folder = dir.path() + kit::Separator();
    const size_t want = 250;  // the folder with its separator
    ASSERT_LT(folder.size() + 2, want);
    folder += std::string(want - folder.size() - 1, 'd');
    std::filesystem::create_directories(folder);
    const std::string vmg = folder + kit::Separator() + "V.IFO";
    ASSERT_LT(vmg.size(), 260u);
    std::vector<uint8_t> bytes = kit::VmgIfoBytes(SmallDisc(1));
    ASSERT_TRUE(kit::WriteFile(vmg, bytes.data(), bytes.size()));
    EXPECT_EQ(Open(vmg), RIPPER_E_FILE_OPEN);
    EXPECT_EQ(kit::FindNonEmpty(*tables), "");
}

TEST_F(OpenTest, ResetIsIdempotent) {
    kit::WrittenDisc w = kit::WriteDisc(dir, SmallDisc(2));
    nav::ResetTables(*tables);
    EXPECT_EQ(kit::FindNonEmpty(*tables), "") << "reset of empty tables";
    ASSERT_EQ(Open(w.vmgPath()), S_OK);
    tables->sectorBuffer[7] = 0x42;
    nav::ResetTables(*tables);
    EXPECT_EQ(kit::FindNonEmpty(*tables), "");
    EXPECT_EQ(tables->sectorBuffer[7], 0x42) << "the reset leaves the probe's sector alone";
    nav::ResetTables(*tables);  // a second reset frees nothing twice
    EXPECT_EQ(kit::FindNonEmpty(*tables), "");
}

}  // namespace
