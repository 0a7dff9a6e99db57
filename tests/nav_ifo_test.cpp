// The information-file readers on discs written by the test kit: one valid
// title set, then the same disc corrupted in named ways.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "io/dvd_io.h"
#include "kit/disc_tables.h"
#include "kit/disc_writer.h"
#include "kit/io_recorder.h"
#include "kit/temp_dir.h"
#include "nav/ifo_reader.h"
#include "nav/navigation.h"
#include "platform/alloc.h"

namespace {

using kit::Cell;

// One title set with a menu of one cell and a title domain of two VOBs:
// VOB 1 with three cells (NAV-pack times 1000, 4000, 9000), VOB 2 with one.
kit::Disc BaseDisc() {
    // The tests below lean on these numbers. Each one that needs another shape changes its own
    // copy before writing it.
    kit::Disc disc;
    disc.titleSets.resize(1);
    // The reference points into the vector, so the resize has to come first.
    kit::TitleSet& ts = disc.titleSets[0];
    ts.hasMenu = true;
    // The film bit of 0x21 is set, yet a menu must report filmMode 2, so this byte tells the two
    // flavours apart.
    ts.menu.attributes.video = {0x4C, 0x21};
    ts.menu.attributes.audio = kit::AudioField({{0x00, 0x05, 'e', 'n', 0, 1, 0, 0}});
    ts.menu.attributes.subpicture = kit::SubpictureField({{0x00, 0, 'e', 'n', 0, 1}});
    ts.menu.cells = {
        {.firstSector = 0, .lastSector = 3, .startPtm = 500, .videoStart = 10, .videoEnd = 100}};
    // 0x5C is 01 01 11 00, so version and standard are both 1, and 0x05 sets the letterbox and
    // film bits. These differ from the menu's bytes, which exposes a mix-up of the two domains.
    ts.title.attributes.video = {0x5C, 0x05};
    ts.title.attributes.audio =
        kit::AudioField({{0x04, 0x05, 'e', 'n', 0, 1, 0, 0}, {0x44, 0x00, 'd', 'e', 0, 2, 0, 0}});
    ts.title.attributes.subpicture =
        kit::SubpictureField({{0x00, 0, 'f', 'r', 0, 3}, {0x00, 0, 'e', 's', 0, 4}});
    // The four cells cover ten sectors each without gaps. Only the first cell of each VOB has
    // video times, because the duration is taken from that cell: 10000 - 1000 = 9000 for VOB 1 and
    // 0x5000 - 0x1000 = 0x4000 for VOB 2.
    ts.title.cells = {
        {.vobId = 1,
         .cellId = 1,
         .firstSector = 0,
         .lastSector = 9,
         .startPtm = 1000,
         .videoStart = 1000,
         .videoEnd = 10000},
        {.vobId = 1, .cellId = 2, .firstSector = 10, .lastSector = 19, .startPtm = 4000},
        {.vobId = 1, .cellId = 3, .firstSector = 20, .lastSector = 29, .startPtm = 9000},
        {.vobId = 2,
         .cellId = 1,
         .firstSector = 30,
         .lastSector = 39,
         .startPtm = 77,
         .videoStart = 0x1000,
         .videoEnd = 0x5000},
    };
    return disc;
}

// The table header takes 8 bytes, so entry n starts at titleCadt + 8 + n * kEntry. The patches
// below rely on an entry having its VOB id in bytes 0-1 and its cell id in byte 2.
constexpr uint32_t kEntry = 12;  // bytes per cell address table entry

class IfoTest : public ::testing::Test {
  protected:
    // Every call fills the same tables, so a test that reads more than once calls ResetTables in
    // between.
    HRESULT ReadTitleSet1(const kit::WrittenDisc& w) {
        return nav::ReadTitleSet(*tables, io, 1, w.vtsPath(1).c_str());
    }
    // This also runs when an ASSERT has ended the test body early, so the tables are reset on that
    // path too.
    void TearDown() override { nav::ResetTables(*tables); }

    kit::TempDir dir;
    std::unique_ptr<NavigationTables> tables = kit::NewTables();
    CDvdIO io;
};

// Checks the whole path for an intact disc: attributes from the information file, VOBs and cells
// from the cell address tables, and times from the NAV packs in the VOB files.
TEST_F(IfoTest, ReadsBothDomainsOfATitleSet) {
    kit::WrittenDisc w = kit::WriteDisc(dir, BaseDisc());
    ASSERT_EQ(ReadTitleSet1(w), S_OK);

    // The reader derives basePath from the information file's path, keeping the folder and its
    // trailing separator.
    EXPECT_EQ(std::string(tables->basePath), w.folder + kit::Separator());
    EXPECT_EQ(tables->hasMenuVobs[1], 1);

    const DomainInfo& menu = tables->menuDomains[1];
    EXPECT_EQ(menu.video.filmMode, 2) << "menu flavour";
    EXPECT_EQ(menu.audioCount, 1);
    EXPECT_EQ(menu.audio[0].language[0], 0) << "menu flavour copies no language";
    ASSERT_EQ(menu.vobCount, 1u);
    ASSERT_EQ(menu.vobs[0].cellCount, 1u);
    EXPECT_EQ(menu.vobs[0].cells[0].isMenu, 1);
    // The end offset is exclusive: the last sector is 3, so the cell ends at (3 + 1) * 2048 =
    // 8192.
    EXPECT_EQ(menu.vobs[0].cells[0].endOffset, 4u * 2048);
    // The first cell's video end less its video start: 100 - 10.
    EXPECT_EQ(menu.vobs[0].videoDuration, 90);

    const DomainInfo& title = tables->titleDomains[1];
    EXPECT_EQ(title.video.mpegVersion, 1);
    EXPECT_EQ(title.video.videoStandard, 1);
    EXPECT_EQ(title.video.filmMode, 1);
    ASSERT_EQ(title.audioCount, 2);
    // The second entry's first byte is 0x44, whose top three bits 010 decode to 1.
    EXPECT_EQ(title.audio[1].coding, 1);
    EXPECT_EQ(std::string(title.audio[1].language, 2), "de");
    ASSERT_EQ(title.subpictureCount, 2);
    EXPECT_EQ(std::string(title.subpicture[1].language, 2), "es");

    ASSERT_EQ(title.vobCount, 2u);
    const VobInfo& vob1 = title.vobs[0];
    EXPECT_EQ(vob1.titleSet, 1);
    EXPECT_EQ(vob1.vobId, 1);
    EXPECT_EQ(vob1.videoDuration, 9000);
    ASSERT_EQ(vob1.cellCount, 3u);
    // Start times are stored relative to the VOB's first cell: 1000, 4000 and 9000 become 0, 3000
    // and 8000.
    const LONG wantPtm[] = {0, 3000, 8000};
    for (ULONG j = 0; j < 3; ++j) {
        const CellInfo& c = vob1.cells[j];
        EXPECT_EQ(c.titleSet, 1);
        EXPECT_EQ(c.vobId, 1);
        EXPECT_EQ(c.cellId, LONG(j + 1));
        EXPECT_EQ(c.startPtm, wantPtm[j]) << "cell " << j;
        // Cell j begins at sector 10 * j and its last sector is 10 * j + 9, so its end equals the
        // next cell's start.
        EXPECT_EQ(c.startOffset, 10u * 2048 * j) << "cell " << j;
        EXPECT_EQ(c.endOffset, 10u * 2048 * (j + 1)) << "cell " << j;
        EXPECT_EQ(c.isMenu, 0);
    }
    ASSERT_EQ(title.vobs[1].cellCount, 1u);
    EXPECT_EQ(title.vobs[1].vobId, 2);
    EXPECT_EQ(title.vobs[1].videoDuration, 0x4000);
    // The cell's own time is 77, but as the first of its VOB it is the base that gets subtracted.
    EXPECT_EQ(title.vobs[1].cells[0].startPtm, 0);
    EXPECT_EQ(kit::FindCountWithoutArray(*tables), "");
}

// Reading a domain costs one capture per cell and one more per VOB (its first
// cell, for the VOB's duration), each through its own open of the VOB file.
TEST_F(IfoTest, EveryCellIsProbedOnceAndEveryVobOnceMore) {
    kit::WrittenDisc w = kit::WriteDisc(dir, BaseDisc());
    kit::IoRecorder recorder;
    io.SetObserver(&recorder);
    ASSERT_EQ(ReadTitleSet1(w), S_OK);
    io.SetObserver(nullptr);
    std::map<std::string, int> opens;
    // BaseDisc puts the whole title domain in one VOB file, so each probe of a title cell counts
    // against the same name: four cells plus two VOBs make 6. The menu's single cell gives 1 + 1.
    for (const kit::IoRecorder::Open& o : recorder.opens) ++opens[o.name];
    EXPECT_EQ(opens["VTS_01_0.VOB"], 2) << "the menu's one cell in one VOB";
    EXPECT_EQ(opens["VTS_01_1.VOB"], 6) << "the title domain's four cells in two VOBs";
    EXPECT_EQ(tables->titleDomains[1].vobs[0].videoDuration, 9000);
    EXPECT_EQ(tables->titleDomains[1].vobs[1].videoDuration, 0x4000);
}

TEST_F(IfoTest, TitleSetWithoutMenuVobsLeavesItsMenuDomainZero) {
    kit::Disc disc = BaseDisc();
    disc.titleSets[0].hasMenu = false;
    kit::WrittenDisc w = kit::WriteDisc(dir, disc);
    ASSERT_EQ(ReadTitleSet1(w), S_OK);
    EXPECT_EQ(tables->hasMenuVobs[1], 0);
    // A bytewise comparison covers the attributes as well as the counts and pointers, so it also
    // shows that no menu attributes were decoded.
    DomainInfo zero{};
    EXPECT_EQ(memcmp(&tables->menuDomains[1], &zero, sizeof zero), 0);
    EXPECT_EQ(tables->titleDomains[1].vobCount, 2u);
}

// Cell address tables that parse: the entries, and the VOBs they give.
struct ParseCase {
    const char* name;
    // These replace the title cells of BaseDisc. Fields left out of an entry keep the defaults of
    // Cell.
    std::vector<Cell> cells;
    std::vector<ULONG> cellsPerVob;
};

// The number of VOBs comes from the last entry's VOB id, so a final id of 0 yields none even
// though an earlier entry names VOB 1. The end address is that of the table's last byte, so 7
// means the 8-byte header alone. Both shapes are valid and return S_OK.
TEST_F(IfoTest, CellAddressTableShapes) {
    const ParseCase cases[] = {
        {"no entries (end address 7)", {}, {}},
        {"last entry has VOB id 0", {{.vobId = 1}, {.vobId = 0, .firstSector = 1}}, {}},
        {"two VOBs",
         {{.vobId = 1},
          {.vobId = 1, .cellId = 2, .firstSector = 1},
          {.vobId = 2, .firstSector = 2}},
         {2, 1}},
        {"one cell", {{.vobId = 1, .lastSector = 5}}, {1}},
    };
    for (const ParseCase& c : cases) {
        kit::TempDir d;
        kit::Disc disc = BaseDisc();
        disc.titleSets[0].title.cells = c.cells;
        kit::WrittenDisc w = kit::WriteDisc(d, disc);
        HRESULT status = nav::ReadTitleSet(*tables, io, 1, w.vtsPath(1).c_str());
        EXPECT_EQ(status, S_OK) << c.name;
        const DomainInfo& title = tables->titleDomains[1];
        EXPECT_EQ(title.vobCount, c.cellsPerVob.size()) << c.name;
        // A domain without VOBs must have a null array, not an empty allocation.
        if (c.cellsPerVob.empty()) {
            EXPECT_EQ(title.vobs, nullptr) << c.name;
        }
        // The loop stops at the smaller of the two counts, so a wrong vobCount is reported above
        // without indexing past either array.
        for (size_t i = 0; i < c.cellsPerVob.size() && i < title.vobCount; ++i)
            EXPECT_EQ(title.vobs[i].cellCount, c.cellsPerVob[i]) << c.name << ", VOB " << i;
        // The rows share one set of tables, so a row must not see what the previous one left.
        nav::ResetTables(*tables);
    }
}

TEST_F(IfoTest, CellEndOffsets) {
    kit::Disc disc = BaseDisc();
    disc.titleSets[0].title.cells = {
        {.vobId = 1, .cellId = 1, .firstSector = 10, .lastSector = 19},
        {.vobId = 1, .cellId = 2, .firstSector = 20, .lastSector = 0xFFFFFFFF},
        {.vobId = 1, .cellId = 3, .firstSector = 0, .lastSector = 0},
        {.vobId = 1, .cellId = 4, .firstSector = 30, .lastSector = 0},
    };
    kit::WrittenDisc w = kit::WriteDisc(dir, disc);
    ASSERT_EQ(ReadTitleSet1(w), S_OK);
    const CellInfo* cells = tables->titleDomains[1].vobs[0].cells;
    // Start offsets are the first sector times 2048, so sector 10 gives 20480. The end is normally
    // (last + 1) * 2048, so sector 19 gives 40960. A last sector of 0xFFFFFFFF or 0 gives an end
    // offset of 0 instead; in particular, a last sector of 0 does not give 2048.
    const ULONGLONG want[][2] = {{20480, 40960}, {40960, 0}, {0, 0}, {61440, 0}};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(cells[j].startOffset, want[j][0]) << "cell " << j;
        EXPECT_EQ(cells[j].endOffset, want[j][1]) << "cell " << j;
    }
}

TEST_F(IfoTest, NavPacksAreFoundInLaterTitleFiles) {
    kit::Disc disc = BaseDisc();
    disc.titleSets[0].title.cells = {
        {.vobId = 1,
         .cellId = 1,
         .firstSector = 0,
         .lastSector = 11,
         .startPtm = 100,
         .videoStart = 0,
         .videoEnd = 500},
        {.vobId = 1,
         .cellId = 2,
         .firstSector = 12,
         .lastSector = 14,
         .startPtm = 300},  // file 2's start
        {.vobId = 1,
         .cellId = 3,
         .firstSector = 15,
         .lastSector = 30,
         .startPtm = 700},  // inside file 2
        {.vobId = 2,
         .cellId = 1,
         .firstSector = 33,
         .lastSector = 35,
         .startPtm = 9,
         .videoStart = 1,
         .videoEnd = 4},  // file 3
    };
    // Sectors are numbered across the title files: file 1 holds 0-11, file 2 holds 12-31 and file
    // 3 holds 32-35. Cell 2 at sector 12 is the first sector of file 2, cell 3 at 15 is three
    // sectors into it, and VOB 2 at 33 is the second sector of file 3.
    disc.titleSets[0].title.fileSectors = {12, 20, 4};
    kit::WrittenDisc w = kit::WriteDisc(dir, disc);
    ASSERT_EQ(ReadTitleSet1(w), S_OK);
    const DomainInfo& title = tables->titleDomains[1];
    ASSERT_EQ(title.vobCount, 2u);
    ASSERT_EQ(title.vobs[0].cellCount, 3u);
    // Both times are relative to cell 1's 100: 300 - 100 and 700 - 100. They are right only if the
    // probe read the NAV pack from the second file.
    EXPECT_EQ(title.vobs[0].cells[1].startPtm, 200);
    EXPECT_EQ(title.vobs[0].cells[2].startPtm, 600);
    // The video times of the pack in file 3 are 1 and 4.
    EXPECT_EQ(title.vobs[1].videoDuration, 3);
}

// What the tables must hold after a failed read.
using Check = std::function<void(const NavigationTables&, const std::string&)>;

void NothingWritten(const NavigationTables& t, const std::string& row) {
    EXPECT_EQ(kit::FindNonEmpty(t), "") << row;
}

// The domain's attributes are decoded but it has no VOBs.
Check AttributesNoVobs(bool menu) {
    // BaseDisc gives the menu one audio stream and the title two, so the expected count also shows
    // that the right domain was decoded.
    return [menu](const NavigationTables& t, const std::string& row) {
        const DomainInfo& d = menu ? t.menuDomains[1] : t.titleDomains[1];
        EXPECT_EQ(d.audioCount, menu ? 1 : 2) << row << ": attributes decoded";
        EXPECT_EQ(d.vobCount, 0u) << row;
        EXPECT_EQ(d.vobs, nullptr) << row;
    };
}

// The title domain as far as the probes got: VOB 1 cell 1 probed, cell 2
// filled without its time, cell 3 zero, VOB 2 without cells.
void StoppedAtSecondCell(const NavigationTables& t, const std::string& row) {
    // The counts are asserted before the arrays are indexed. A failing ASSERT leaves only this
    // check, and the caller's loop goes on to reset the tables.
    const DomainInfo& d = t.titleDomains[1];
    ASSERT_EQ(d.vobCount, 2u) << row;
    ASSERT_EQ(d.vobs[0].cellCount, 3u) << row;
    // The time is still the absolute 1000, because the subtraction that makes times relative waits
    // until all cells of the VOB have been probed.
    EXPECT_EQ(d.vobs[0].cells[0].startPtm, 1000) << row;
    // A cell's ids and offsets are stored before its NAV pack is read, so the cell whose probe
    // failed has them but no time.
    EXPECT_EQ(d.vobs[0].cells[1].cellId, 2) << row;
    EXPECT_EQ(d.vobs[0].cells[1].startOffset, 20480u) << row;
    EXPECT_EQ(d.vobs[0].cells[2].cellId, 0) << row;
    // A VOB gets its cell array only when its turn comes, so VOB 2 still has a zero count and a
    // null pointer.
    EXPECT_EQ(d.vobs[1].cellCount, 0u) << row;
    EXPECT_EQ(d.vobs[1].cells, nullptr) << row;
}

// A row spoils the disc in one of two ways: describe changes the description that WriteDisc turns
// into files, and corrupt edits the finished files. NAV pack faults use the first, missing files
// and damaged tables the second.
struct FailureRow {
    const char* name;
    std::function<void(kit::Disc&)> describe;              // before writing
    std::function<void(const kit::WrittenDisc&)> corrupt;  // after writing
    HRESULT want;
    Check check;
};

TEST_F(IfoTest, FailureRows) {
    auto none = [](kit::Disc&) {};
    auto untouched = [](const kit::WrittenDisc&) {};
    using W = const kit::WrittenDisc&;
    // The rows follow the order of the reader's steps, and each check pins how far it got. The
    // title table has four entries, so its body is 48 bytes and its intact end address is 7 + 48 =
    // 55. Ending it at 7 + 13 leaves a 13-byte body, which 12 does not divide. Entry 3, the last,
    // is the only one of VOB 2: its VOB id states the number of VOBs and its cell id the number of
    // cells, so raising either asks for entries the body lacks.
    const FailureRow rows[] = {
        {"information file missing", none, [](W w) { kit::RemoveFile(w.vtsPath(1)); },
         RIPPER_E_FILE_OPEN, NothingWritten},
        {"header cut short", none, [](W w) { kit::TruncateFile(w.vtsPath(1), 983); },
         RIPPER_E_FILE_READ,
         [](const NavigationTables& t, const std::string& row) {
             // basePath is set before the header is read, so it survives this failure, unlike when
             // the information file cannot be opened.
             EXPECT_NE(t.basePath[0], 0) << row << ": basePath stays";
             EXPECT_EQ(t.hasMenuVobs[1], 0) << row;
             EXPECT_EQ(t.titleDomains[1].audioCount, 0) << row;
         }},
        {"menu table past the end", none,
         [](W w) { kit::PatchU32(w.vtsPath(1), kit::kMenuCadtSector, 0x400); }, RIPPER_E_FILE_READ,
         [](const NavigationTables& t, const std::string& row) {
             // The attributes are decoded before the cell address table is located, so they stay
             // although the table cannot be read.
             AttributesNoVobs(true)(t, row);
             EXPECT_EQ(t.titleDomains[1].audioCount, 0) << row << ": title domain not read";
         }},
        {"title table past the end", none,
         [](W w) { kit::PatchU32(w.vtsPath(1), kit::kTitleCadtSector, 0xFFFFFFFF); },
         RIPPER_E_FILE_READ,
         [](const NavigationTables& t, const std::string& row) {
             AttributesNoVobs(false)(t, row);
             // The menu domain is read first and keeps its result when the title domain fails.
             EXPECT_EQ(t.menuDomains[1].vobCount, 1u) << row << ": menu domain complete";
         }},
        {"title table header truncated", none,
         [](W w) { kit::TruncateInside(w.vtsPath(1), w.vts[1].titleCadt, 6); }, RIPPER_E_FILE_READ,
         AttributesNoVobs(false)},
        {"title table body truncated", none,
         [](W w) { kit::TruncateInside(w.vtsPath(1), w.vts[1].titleCadt, 8 + 2 * kEntry + 5); },
         RIPPER_E_FILE_READ, AttributesNoVobs(false)},
        {"end address past the file", none,
         [](W w) { kit::SetEndAddress(w.vtsPath(1), w.vts[1].titleCadt, 0xFFFFFFF0); },
         RIPPER_E_FILE_READ, AttributesNoVobs(false)},
        {"body not a multiple of 12", none,
         [](W w) { kit::SetEndAddress(w.vtsPath(1), w.vts[1].titleCadt, 7 + 13); },
         RIPPER_E_BAD_FORMAT, AttributesNoVobs(false)},
        {"end address below 7", none,
         [](W w) { kit::SetEndAddress(w.vtsPath(1), w.vts[1].titleCadt, 3); }, RIPPER_E_BAD_FORMAT,
         AttributesNoVobs(false)},
        {"VOB with cell count 0", none,
         [](W w) { kit::PatchBytes(w.vtsPath(1), w.vts[1].titleCadt + 8 + 3 * kEntry + 2, {0}); },
         RIPPER_E_BAD_FORMAT, AttributesNoVobs(false)},
        {"VOB ids promise more VOBs than the body holds", none,
         [](W w) { kit::PatchU16(w.vtsPath(1), w.vts[1].titleCadt + 8 + 3 * kEntry, 3); },
         RIPPER_E_BAD_FORMAT, AttributesNoVobs(false)},
        {"more VOBs than entries", none,
         [](W w) { kit::PatchU16(w.vtsPath(1), w.vts[1].titleCadt + 8 + 3 * kEntry, 900); },
         RIPPER_E_BAD_FORMAT, AttributesNoVobs(false)},
        {"cell ids promise more cells than the body holds", none,
         [](W w) { kit::PatchBytes(w.vtsPath(1), w.vts[1].titleCadt + 8 + 3 * kEntry + 2, {5}); },
         RIPPER_E_BAD_FORMAT, AttributesNoVobs(false)},
        {"no PCI start code at the second cell",
         [](kit::Disc& d) { d.titleSets[0].title.cells[1].nav = kit::NavFault::BadPciStartCode; },
         untouched, RIPPER_E_BAD_FORMAT, StoppedAtSecondCell},
        {"wrong PCI substream at the second cell",
         [](kit::Disc& d) { d.titleSets[0].title.cells[1].nav = kit::NavFault::BadPciSubstream; },
         untouched, RIPPER_E_BAD_FORMAT, StoppedAtSecondCell},
        {"no NAV pack at the second cell",
         [](kit::Disc& d) { d.titleSets[0].title.cells[1].nav = kit::NavFault::NoNavPack; },
         untouched, RIPPER_E_BAD_FORMAT, StoppedAtSecondCell},
        {"no DSI start code at the second VOB",
         [](kit::Disc& d) { d.titleSets[0].title.cells[3].nav = kit::NavFault::BadDsiStartCode; },
         untouched, RIPPER_E_BAD_FORMAT,
         [](const NavigationTables& t, const std::string& row) {
             const DomainInfo& d = t.titleDomains[1];
             ASSERT_EQ(d.vobCount, 2u) << row;
             // VOBs are completed one after another, so a fault in the second leaves the first
             // with its duration and relative times.
             EXPECT_EQ(d.vobs[0].videoDuration, 9000) << row << ": first VOB complete";
             EXPECT_EQ(d.vobs[0].cells[2].startPtm, 8000) << row;
             // The cell array exists because the cell itself was probed. Only the later capture
             // for the duration failed, which leaves that at 0.
             ASSERT_EQ(d.vobs[1].cellCount, 1u) << row;
             EXPECT_EQ(d.vobs[1].videoDuration, 0) << row;
         }},
        {"wrong DSI substream at the first VOB",
         [](kit::Disc& d) { d.titleSets[0].title.cells[0].nav = kit::NavFault::BadDsiSubstream; },
         untouched, RIPPER_E_BAD_FORMAT,
         [](const NavigationTables& t, const std::string& row) {
             const DomainInfo& d = t.titleDomains[1];
             ASSERT_EQ(d.vobCount, 2u) << row;
             // The start times are made relative before the duration is read: 9000 - 1000 = 8000
             // is already stored when the DSI check fails. VOB 2 has not been started by then.
             EXPECT_EQ(d.vobs[0].cells[2].startPtm, 8000) << row << ": start times made relative";
             EXPECT_EQ(d.vobs[1].cells, nullptr) << row;
         }},
        {"title VOB missing", none, [](W w) { kit::RemoveFile(w.titleVob(1)); }, RIPPER_E_FILE_OPEN,
         [](const NavigationTables& t, const std::string& row) {
             const DomainInfo& d = t.titleDomains[1];
             ASSERT_EQ(d.vobCount, 2u) << row;
             ASSERT_EQ(d.vobs[0].cellCount, 3u) << row;
             // Cell 1 was filled before its probe failed to open the file, and cell 2 was never
             // reached.
             EXPECT_EQ(d.vobs[0].cells[0].cellId, 1) << row;
             EXPECT_EQ(d.vobs[0].cells[1].cellId, 0) << row;
         }},
        {"menu VOB missing", none, [](W w) { kit::RemoveFile(w.menuVob(1)); }, RIPPER_E_FILE_OPEN,
         [](const NavigationTables& t, const std::string& row) {
             // The menu's table lies in the information file and parses normally; only the probe
             // of its first cell needs the missing VOB file.
             EXPECT_EQ(t.menuDomains[1].vobCount, 1u) << row;
             EXPECT_EQ(t.titleDomains[1].audioCount, 0) << row << ": title domain not read";
         }},
    };
    for (const FailureRow& row : rows) {
        kit::TempDir d;
        kit::Disc disc = BaseDisc();
        // The description must be changed before WriteDisc and the files after it, so these steps
        // cannot trade places.
        row.describe(disc);
        kit::WrittenDisc w = kit::WriteDisc(d, disc);
        row.corrupt(w);
        HRESULT status = nav::ReadTitleSet(*tables, io, 1, w.vtsPath(1).c_str());
        EXPECT_EQ(status, row.want) << row.name << std::hex << ": status 0x" << status;
        row.check(*tables, row.name);
        // This must hold after every failure, wherever it struck: a count above zero with a null
        // array would lead a later loop through a null pointer.
        EXPECT_EQ(kit::FindCountWithoutArray(*tables), "") << row.name;
        nav::ResetTables(*tables);
    }
}

// A layer that cannot give an information file's size (a disc-access library
// that reports none): the reads decide, and a table's end address can no
// longer ask for more than the largest information file holds.
TEST_F(IfoTest, WithoutFileSizesTablesStayWithinTheLargestInformationFile) {
    using W = const kit::WrittenDisc&;
    struct Row {
        const char* name;
        std::function<void(W)> corrupt;
        HRESULT want;
    };
    const Row rows[] = {
        {"an intact title set", [](W) {}, S_OK},
        {"an end address of 4 GiB",
         [](W w) { kit::SetEndAddress(w.vtsPath(1), w.vts[1].titleCadt, 0xFFFFFFF0); },
         RIPPER_E_FILE_READ},
        {"an end address just past the largest file",
         [](W w) {
             // The end address is relative to the table's start, so the last byte would sit at
             // file offset kMaxInformationFileBytes. Offsets count from 0, so that is one byte
             // more than the largest file holds.
             kit::SetEndAddress(w.vtsPath(1), w.vts[1].titleCadt,
                                nav::kMaxInformationFileBytes - w.vts[1].titleCadt);
         },
         RIPPER_E_FILE_READ},
    };
    for (const Row& row : rows) {
        kit::TempDir d;
        kit::WrittenDisc w = kit::WriteDisc(d, BaseDisc());
        row.corrupt(w);
        kit::IoRecorder recorder;
        // Sizes are withheld only for names matching ".IFO".
        recorder.sizeUnknownFor = ".IFO";
        io.SetObserver(&recorder);
        EXPECT_EQ(ReadTitleSet1(w), row.want) << row.name;
        // The recorder lives for one row while io serves them all, so it is detached before the
        // row ends.
        io.SetObserver(nullptr);
        // The status alone would not show an attempt to read 4 GiB, so the largest request is
        // bounded as well.
        EXPECT_LE(recorder.largestRead, nav::kMaxInformationFileBytes) << row.name;
        // Proves that the reader did ask for the size, so the row really ran without an answer to
        // that question.
        EXPECT_GT(recorder.sizes["VTS_01_0.IFO"], 0) << row.name;
        EXPECT_EQ(kit::FindCountWithoutArray(*tables), "") << row.name;
        nav::ResetTables(*tables);
    }
}

TEST_F(IfoTest, NullPathOrSlotlessNumberWritesNothing) {
    // The disc on hand is intact, so a refusal can only come from the arguments. Title sets are
    // numbered 1 to 99: 0 and 100 are the nearest values outside.
    kit::WrittenDisc w = kit::WriteDisc(dir, BaseDisc());
    EXPECT_EQ(nav::ReadTitleSet(*tables, io, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(nav::ReadTitleSet(*tables, io, 0, w.vtsPath(1).c_str()), E_INVALIDARG);
    EXPECT_EQ(nav::ReadTitleSet(*tables, io, 100, w.vtsPath(1).c_str()), E_INVALIDARG);
    EXPECT_EQ(kit::FindNonEmpty(*tables), "");
}

// Shortens one read, counted from the first, by one byte.
struct ShortReader : DvdIOObserver {
    // Reads are counted from 1, so a target of 0 matches none and the observer merely counts.
    int target = 0;
    int reads = 0;
    void Read(HANDLE, DWORD asked, BOOL* result, DWORD* read) override {
        // Only a successful, complete read is cut, and its result stays TRUE. The reader can
        // notice the loss only by comparing the byte count with what it asked for.
        if (++reads == target && *result && asked > 0 && *read == asked) *read = asked - 1;
    }
};

TEST_F(IfoTest, EveryShortReadIsAFailedRead) {
    kit::WrittenDisc w = kit::WriteDisc(dir, BaseDisc());
    // The first pass counts the reads of an undisturbed run, which sets the range of the loop
    // below.
    ShortReader counter;
    io.SetObserver(&counter);
    ASSERT_EQ(ReadTitleSet1(w), S_OK);
    nav::ResetTables(*tables);
    const int reads = counter.reads;
    // Guards against a loop that passes because the observer saw few reads or none.
    ASSERT_GT(reads, 8);
    for (int k = 1; k <= reads; ++k) {
        ShortReader shorten;
        shorten.target = k;
        io.SetObserver(&shorten);
        HRESULT status = ReadTitleSet1(w);
        // Reads up to number k match the counted run, so each k hits a different one. Information
        // file and VOB reads must both report a short count as a read failure.
        EXPECT_EQ(status, RIPPER_E_FILE_READ) << "read " << k << " of " << reads << " cut short";
        EXPECT_EQ(kit::FindCountWithoutArray(*tables), "") << "read " << k;
        nav::ResetTables(*tables);
    }
    io.SetObserver(nullptr);
}

TEST_F(IfoTest, EveryAllocationFailureIsReportedAndLosesNothing) {
    kit::WrittenDisc w = kit::WriteDisc(dir, BaseDisc());
    ASSERT_EQ(ReadTitleSet1(w), S_OK);  // the disc I/O layer grows its handle map once
    nav::ResetTables(*tables);
    // With 0 no allocation is made to fail, and the count taken after this run is the number of
    // failure points to try.
    SetAllocFailure(0);
    ASSERT_EQ(ReadTitleSet1(w), S_OK);
    const unsigned long sites = ModuleAllocCount();
    nav::ResetTables(*tables);
    // Each pass fails a single allocation, the n-th, so every point counted above is hit once.
    for (unsigned long n = 1; n <= sites; ++n) {
        SetAllocFailure(n);
        HRESULT status = ReadTitleSet1(w);
        // Injection is switched off before the checks and the reset, so it cannot reach anything
        // they allocate.
        SetAllocFailure(0);
        // The disc I/O layer's own allocations fail an open.
        EXPECT_TRUE(status == E_OUTOFMEMORY || status == RIPPER_E_OUT_OF_MEMORY ||
                    status == RIPPER_E_FILE_OPEN)
            << "allocation " << n << " of " << sites << std::hex << ": status 0x" << status;
        EXPECT_EQ(kit::FindCountWithoutArray(*tables), "") << "allocation " << n;
        nav::ResetTables(*tables);
    }
}

TEST_F(IfoTest, TableBufferAndRecordArraysReportTheirOwnStatus) {
    kit::Disc disc = BaseDisc();
    // Without a menu only the title domain allocates record arrays, which keeps the numbering
    // below simple.
    disc.titleSets[0].hasMenu = false;
    kit::WrittenDisc w = kit::WriteDisc(dir, disc);
    kit::TempDir otherDir;
    kit::WrittenDisc broken = kit::WriteDisc(otherDir, disc);
    // An end address of 3 is below the smallest valid value, 7, and is refused before a buffer for
    // the table body is requested.
    kit::SetEndAddress(broken.vtsPath(1), broken.vts[1].titleCadt, 3);
    // Count the allocations made before the table buffer: a read that stops
    // just before it makes exactly those.
    ASSERT_EQ(ReadTitleSet1(w), S_OK);
    nav::ResetTables(*tables);
    SetAllocFailure(0);
    ASSERT_EQ(nav::ReadTitleSet(*tables, io, 1, broken.vtsPath(1).c_str()), RIPPER_E_BAD_FORMAT);
    const unsigned long before = ModuleAllocCount();
    nav::ResetTables(*tables);

    // The three allocations after the counted ones are, in order, the table buffer, the VOB array
    // and the first cell array. The first reports E_OUTOFMEMORY, the record arrays
    // RIPPER_E_OUT_OF_MEMORY.
    SetAllocFailure(before + 1);
    EXPECT_EQ(ReadTitleSet1(w), E_OUTOFMEMORY) << "the table buffer";
    AttributesNoVobs(false)(*tables, "table buffer");
    nav::ResetTables(*tables);
    SetAllocFailure(before + 2);
    EXPECT_EQ(ReadTitleSet1(w), RIPPER_E_OUT_OF_MEMORY) << "the VOB array";
    AttributesNoVobs(false)(*tables, "VOB array");
    nav::ResetTables(*tables);
    SetAllocFailure(before + 3);
    EXPECT_EQ(ReadTitleSet1(w), RIPPER_E_OUT_OF_MEMORY) << "the first cell array";
    // The VOB array already exists when this allocation fails, yet the domain must end with no
    // VOBs and a null pointer.
    AttributesNoVobs(false)(*tables, "cell array");
    SetAllocFailure(0);
}

// ------------------------------------------------------------ video manager

TEST_F(IfoTest, VideoManagerHeader) {
    struct Row {
        int countByte;
        HRESULT want;
        LONG count;
    };
    // Only the low seven bits of the byte count: 0x85 gives 5, while 0x80 gives 0 and is refused
    // like 0x00. On refusal titleSetCount stays 0.
    const Row rows[] = {{0x05, S_OK, 5},
                        {0x80, RIPPER_E_BAD_FORMAT, 0},
                        {0x85, S_OK, 5},
                        {0x00, RIPPER_E_BAD_FORMAT, 0}};
    for (const Row& r : rows) {
        kit::TempDir d;
        kit::Disc disc = BaseDisc();
        disc.titleSetCountByte = r.countByte;
        kit::WrittenDisc w = kit::WriteDisc(d, disc);
        // If this byte were read as the high half, the first row would give 0x0105, or 261,
        // instead of 5.
        kit::PatchBytes(w.vmgPath(), 0x03E, {0x01});  // the high byte is not read
        EXPECT_EQ(nav::ReadVideoManagerMenu(*tables, io, w.vmgPath().c_str()), r.want)
            << "count byte " << r.countByte;
        EXPECT_EQ(tables->titleSetCount, r.count) << "count byte " << r.countByte;
        nav::ResetTables(*tables);
    }
}

TEST_F(IfoTest, VideoManagerMenuDomain) {
    kit::Disc disc = BaseDisc();
    disc.hasMenu = true;
    disc.menu.attributes.video = {0x10, 0x00};
    disc.menu.cells = {
        {.vobId = 1, .cellId = 1, .lastSector = 1, .startPtm = 7},
        {.vobId = 1, .cellId = 2, .firstSector = 2, .lastSector = 2, .startPtm = 97}};
    kit::WrittenDisc w = kit::WriteDisc(dir, disc);
    // basePath is filled by hand here, whereas ReadTitleSet derives it from the path it is given.
    // The length is the folder's plus 2, for the separator and the terminating zero.
    memcpy(tables->basePath, (w.folder + kit::Separator()).c_str(), w.folder.size() + 2);
    ASSERT_EQ(nav::ReadVideoManagerMenu(*tables, io, w.vmgPath().c_str()), S_OK);
    // Slot 0 of the per-title-set arrays belongs to the video manager, which is why title sets
    // start at 1.
    EXPECT_EQ(tables->hasMenuVobs[0], 1);
    const DomainInfo& m = tables->menuDomains[0];
    EXPECT_EQ(m.video.videoStandard, 1);
    ASSERT_EQ(m.vobCount, 1u);
    ASSERT_EQ(m.vobs[0].cellCount, 2u);
    EXPECT_EQ(m.vobs[0].titleSet, 0);
    // The second cell's 97 less the first cell's 7.
    EXPECT_EQ(m.vobs[0].cells[1].startPtm, 90);
    EXPECT_EQ(m.vobs[0].cells[1].isMenu, 1);

    nav::ResetTables(*tables);
    // The file still opens but its header is incomplete, which gives a read error. Once the file
    // is removed below, the same call gives an open error instead.
    kit::TruncateFile(w.vmgPath(), 347);
    EXPECT_EQ(nav::ReadVideoManagerMenu(*tables, io, w.vmgPath().c_str()), RIPPER_E_FILE_READ);
    kit::RemoveFile(w.vmgPath());
    EXPECT_EQ(nav::ReadVideoManagerMenu(*tables, io, w.vmgPath().c_str()), RIPPER_E_FILE_OPEN);
}

// The status is a failure code even though the copy succeeded: it is the signal that ends the read
// once the wanted sector is in sectorBuffer.
TEST_F(IfoTest, CaptureSectorCopiesAtMostOneSectorAndStops) {
    std::vector<BYTE> chunk(5000);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<BYTE>(i * 7);
    EXPECT_EQ(nav::CaptureSector(tables.get(), chunk.data(), 5000), RIPPER_E_SECTOR_CAPTURED);
    EXPECT_EQ(memcmp(tables->sectorBuffer, chunk.data(), 2048), 0);
    // Cleared so that bytes from the first capture cannot pass for ones written by the second.
    memset(tables->sectorBuffer, 0, 2048);
    EXPECT_EQ(nav::CaptureSector(tables.get(), chunk.data(), 100), RIPPER_E_SECTOR_CAPTURED);
    EXPECT_EQ(memcmp(tables->sectorBuffer, chunk.data(), 100), 0);
    // The chunk's byte 100 is 700 mod 256 = 188, so copying even one byte too many would leave a
    // nonzero value here.
    EXPECT_EQ(tables->sectorBuffer[100], 0) << "a short chunk fills only its own length";
}

}  // namespace
