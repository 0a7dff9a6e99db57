// The sample discs under tests/data/, authored by tools no one here wrote:
// their VOB bytes agree with the facts they were authored with, and the
// navigation tables read from them agree with both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "kit/sample_discs.h"
#include "kit/vob_scan.h"
#include "nav/navigation.h"
#include "stream/streamer.h"

namespace {

using kit::SampleDisc;
using kit::SampleDomain;
using kit::ScannedVobSet;

// Checks the sample discs three ways: the raw VOB files against the authored facts, the navigation
// tables against both, and streamed cells against the file bytes. One case names a menu or title
// domain of a disc together with its facts. AllDomains lists the cases, Load scans the matching
// VOB files and DomainOf picks the matching table entry, so a check can hold all three sources
// side by side. The pointers are borrowed from the sample disc list, which has to outlive every
// case.
struct DomainCase {
    const SampleDisc* disc;
    int titleSet;
    bool menu;
    const SampleDomain* facts;
};

// Gives labels such as "ntsc_disc menu 0" for failure traces; number 0 with "menu" is the
// disc-wide menu.
std::string Name(const DomainCase& c) {
    return c.disc->name + (c.menu ? " menu " : " titles ") + std::to_string(c.titleSet);
}

// Lists one disc-wide menu per disc, then a menu and a title domain per title set, so a disc with
// two title sets gives five cases. Absent menus are listed too, and each caller decides what
// absence means. The cases hold addresses into SampleDiscs(), and later tests compare c.disc with
// &disc from a separate call, so that function must hand out the same objects each time.
std::vector<DomainCase> AllDomains() {
    std::vector<DomainCase> out;
    for (const SampleDisc& disc : kit::SampleDiscs()) {
        out.push_back({&disc, 0, true, &disc.vmgMenu});
        for (const kit::SampleTitleSet& ts : disc.titleSets) {
            out.push_back({&disc, ts.number, true, &ts.menu});
            out.push_back({&disc, ts.number, false, &ts.title});
        }
    }
    return out;
}

// Title set 0 reaches this only with menu set, because AllDomains makes no title case for it.
ScannedVobSet Load(const DomainCase& c) {
    return c.menu ? ScannedVobSet::Menu(c.disc->folder(), c.titleSet)
                  : ScannedVobSet::Title(c.disc->folder(), c.titleSet);
}

// Every VOB unit of every domain begins with a well-formed NAV pack that
// names its own sector, and the VOBs and cells they name are those authored.
TEST(SampleDiscVobs, NavPacksMatchTheAuthoredVobs) {
    for (const DomainCase& c : AllDomains()) {
        SCOPED_TRACE(Name(c));
        ScannedVobSet set = Load(c);
        // The comparison works both ways: a domain marked absent must fail to load, just as one
        // marked present must load. Only then may the next line skip the absent one.
        ASSERT_EQ(c.facts->present, set.ok())
            << "expected the VOB set to be there: " << c.facts->present;
        if (!set.ok()) continue;
        // Sector numbers are turned into byte offsets by multiplying with the sector size, which
        // holds only if the set is a whole number of sectors.
        ASSERT_EQ(0u, set.size() % kit::kVobSectorSize) << "size " << set.size();

        std::set<std::pair<int, int>> seen;
        for (const ScannedVobSet::Unit& unit : set.NavPacks()) {
            ASSERT_TRUE(unit.nav.ok) << "sector " << unit.sector << ": " << unit.nav.error;
            // The first packet follows a 14-byte pack header and a 24-byte system header: 14 + 24
            // = 38 = 0x26.
            EXPECT_EQ(0x26u, unit.nav.pciOffset) << "sector " << unit.sector;
            EXPECT_EQ(0x400u, unit.nav.dsiOffset) << "sector " << unit.sector;
            // Both packets carry the sector number separately, so each is compared with the place
            // where the unit was really found.
            EXPECT_EQ(unit.sector, unit.nav.pciSector);
            EXPECT_EQ(unit.sector, unit.nav.dsiSector);
            // A cell usually spans several units; the set folds their repeats into one pair.
            seen.insert({unit.nav.vobId, unit.nav.cellId});
        }
        std::set<std::pair<int, int>> authored;
        // Cell ids count from 1 within each VOB, so a VOB 2 with three cells adds (2,1), (2,2) and
        // (2,3). Comparing whole sets catches a missing pair as well as one that was never
        // authored.
        for (const kit::SampleVob& vob : c.facts->vobs)
            for (int cell = 1; cell <= vob.cells; ++cell) authored.insert({vob.vobId, cell});
        EXPECT_EQ(authored, seen) << "(VOB id, cell id) pairs named by the NAV packs";

        // The first sector of a domain is the first NAV pack of its first VOB.
        ASSERT_FALSE(set.NavPacks().empty());
        EXPECT_EQ(0u, set.NavPacks().front().sector);
    }
}

// The video of every VOB lasts as many frames as were authored into it,
// and every unit of a VOB repeats the VOB's video start and end times.
TEST(SampleDiscVobs, VobVideoDurationsAreTheAuthoredFrames) {
    for (const DomainCase& c : AllDomains()) {
        // Whether an absent domain really has no files is settled by NavPacksMatchTheAuthoredVobs,
        // so here it is just passed over.
        if (!c.facts->present) continue;
        SCOPED_TRACE(Name(c));
        ScannedVobSet set = Load(c);
        ASSERT_TRUE(set.ok());
        for (const kit::SampleVob& vob : c.facts->vobs) {
            // Cell 1 opens the VOB, so its first unit serves as the reference that the loop below
            // holds all other units of the VOB to.
            const ScannedVobSet::Unit* first = set.FirstUnitOf(uint16_t(vob.vobId), 1);
            ASSERT_NE(nullptr, first) << "VOB " << vob.vobId;
            // Both times are in 90 kHz ticks and the start need not be zero, so only the
            // difference says how long the video lasts. At 3003 ticks a frame, 30 frames come to
            // 90090.
            uint32_t duration = first->nav.vobVideoEndPtm - first->nav.vobVideoStartPtm;
            EXPECT_EQ(vob.frames * c.disc->frameTicks(), duration) << "VOB " << vob.vobId;
            for (const ScannedVobSet::Unit& unit : set.NavPacks()) {
                if (unit.nav.vobId != vob.vobId) continue;
                EXPECT_EQ(first->nav.vobVideoStartPtm, unit.nav.vobVideoStartPtm)
                    << "sector " << unit.sector;
                EXPECT_EQ(first->nav.vobVideoEndPtm, unit.nav.vobVideoEndPtm)
                    << "sector " << unit.sector;
            }
        }
    }
}

// The sample facts agree with themselves: a title plays whole VOBs, so the
// frames of the titles of a title set add up to those of its VOBs.
TEST(SampleDiscFacts, TitlesCoverTheTitleVobs) {
    // No disc file is parsed here; only the fact tables are added up. ExpectPrograms leans on the
    // result, since it pairs the cells of the titles one to one with those of the title domain.
    for (const SampleDisc& disc : kit::SampleDiscs()) {
        for (const kit::SampleTitleSet& ts : disc.titleSets) {
            SCOPED_TRACE(disc.name + " title set " + std::to_string(ts.number));
            uint32_t titleFrames = 0, vobFrames = 0;
            int titleCells = 0, vobCells = 0;
            for (const kit::SampleTitle& t : ts.titles) {
                titleFrames += t.frames;
                // Adds the cells of each program, so a title with programs of 2 and 1 cells counts
                // 3.
                for (int cells : t.cellsPerProgram) titleCells += cells;
            }
            for (const kit::SampleVob& v : ts.title.vobs) {
                vobFrames += v.frames;
                vobCells += v.cells;
            }
            EXPECT_EQ(vobFrames, titleFrames);
            EXPECT_EQ(vobCells, titleCells);
        }
    }
}

// Damages one byte at a time in a real NAV pack and expects the parser to name the matching fault.
TEST(VobScan, RefusesWhatIsNoNavPack) {
    ScannedVobSet set = ScannedVobSet::Title(kit::SampleDiscNamed("ntsc_disc").folder(), 1);
    ASSERT_TRUE(set.ok());
    std::vector<uint8_t> sector;
    ASSERT_TRUE(set.Read(0, kit::kVobSectorSize, &sector));
    // The untouched sector must parse first; otherwise the refusals below could come from
    // something other than the changed byte.
    ASSERT_TRUE(kit::ParseNavPack(sector.data(), sector.size()).ok);

    // Offsets follow from the packet starts 0x26 and 0x400. A packet has a 4-byte start code and a
    // 2-byte length, so the substream byte lies 6 further on, at 0x2C and 0x406, and the high byte
    // of the DSI length at 0x404. Setting that byte to 0x7F claims at least 0x7F00 = 32512 bytes,
    // far more than a 2048-byte sector holds.
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        const char* error;
    } cases[] = {
        {"pack start code", 3, 0xBB, "no MPEG-2 pack header"},
        {"MPEG-1 pack header", 4, 0x21, "no MPEG-2 pack header"},
        {"PCI substream", 0x2C, 0x05, "no PCI packet"},
        {"DSI substream", 0x406, 0x05, "no DSI packet"},
        {"DSI length past the sector", 0x404, 0x7F, "runs past the sector"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so the damage never adds up across cases.
        std::vector<uint8_t> bad = sector;
        bad[c.at] = c.value;
        kit::ScannedNavPack nav = kit::ParseNavPack(bad.data(), bad.size());
        EXPECT_FALSE(nav.ok) << c.what;
        EXPECT_NE(std::string::npos, nav.error.find(c.error))
            << c.what << ": expected \"" << c.error << "\", got \"" << nav.error << "\"";
    }
    EXPECT_FALSE(kit::ParseNavPack(sector.data(), sector.size() - 1).ok) << "short sector";

    // A sector past the end of the set is refused, and so is a range that leaves it.
    EXPECT_FALSE(set.NavPackAt(uint32_t(set.size() / kit::kVobSectorSize)).ok);
    std::vector<uint8_t> out = {1, 2, 3};
    // Ten bytes remain at this offset and eleven are asked for, so the range leaves the set by a
    // single byte.
    EXPECT_FALSE(set.Read(set.size() - 10, 11, &out));
    EXPECT_EQ(3u, out.size()) << "a refused read leaves the output as it was";
    // An empty range exactly at the end is still inside the set. It succeeds and clears the three
    // bytes left in the output, unlike the refused read before it.
    EXPECT_TRUE(set.Read(set.size(), 0, &out));
    EXPECT_TRUE(out.empty());
}

// ---------------------------------------------------------------------------
// The navigation tables of each disc, opened as a whole and title set by title set.

// Owns a heap-allocated table record (it is large) and empties it at the end.
class OpenedDisc {
  public:
    // make_unique value-initialises the record before Open fills it.
    OpenedDisc() : tables_(std::make_unique<NavigationTables>()) {}
    // Runs before the members are destroyed, so the record still exists when it is emptied, and it
    // also runs when a failed ASSERT leaves a test early.
    ~OpenedDisc() { nav::ResetTables(*tables_); }
    HRESULT Open(const std::string& path) { return nav::Open(*tables_, io_, path.c_str()); }
    const NavigationTables& tables() const { return *tables_; }

  private:
    // Being a unique_ptr, it also rules out copies of OpenedDisc, so two objects can never reset
    // the same tables.
    std::unique_ptr<NavigationTables> tables_;
    CDvdIO io_;
};

// The two characters have no terminator, so the length is given outright. Zero bytes survive as
// well: an unset language becomes a string of two NULs, not an empty one, which is what the menu
// check compares with.
std::string Lang(const char (&language)[2]) { return std::string(language, 2); }

// Checks a domain's attributes against what was authored into it.
void ExpectAttributes(const DomainCase& c, const DomainInfo& d) {
    // A failed ASSERT in this helper and the ones below returns only from the helper, so the
    // calling test goes on to its next check.
    const SampleDomain& f = *c.facts;
    EXPECT_EQ(1, d.video.mpegVersion) << "MPEG-2";
    EXPECT_EQ(c.disc->videoStandard, d.video.videoStandard);
    EXPECT_EQ(f.aspectRatio, d.video.aspectRatio);
    EXPECT_EQ(f.resolution, d.video.resolution);
    EXPECT_EQ(c.menu ? 2 : 0, d.video.filmMode);
    // Must stop the function on a mismatch, because the loop uses the authored count to index
    // d.audio.
    ASSERT_EQ(LONG(f.audio.size()), d.audioCount);
    for (size_t i = 0; i < f.audio.size(); ++i) {
        SCOPED_TRACE("audio stream " + std::to_string(i));
        EXPECT_EQ(f.audio[i].coding, d.audio[i].coding);
        EXPECT_EQ(f.audio[i].channels, d.audio[i].channels);
        EXPECT_EQ(f.audio[i].sampleRate, d.audio[i].sampleRate);
        if (c.menu)
            EXPECT_EQ(std::string(2, '\0'), Lang(d.audio[i].language)) << "menus copy no language";
        else
            EXPECT_EQ(f.audio[i].language, Lang(d.audio[i].language));
    }
    ASSERT_EQ(f.subpictureCount, d.subpictureCount);
    // Only the first subpicture stream is looked at closely; for the others the count is all that
    // is checked.
    if (f.subpictureCount > 0) {
        EXPECT_EQ(0, d.subpicture[0].coding);
        EXPECT_EQ(f.subpictureLanguage, Lang(d.subpicture[0].language));
    }
}

// Checks a domain's VOBs and cells against the authored VOBs and, byte for
// byte, against the NAV packs of its VOB files: every cell starts at the
// first VOB unit that carries its ids and ends where the next cell's units
// begin; its start time is its first unit's VOBU_S_PTM less that of its
// VOB's first cell; the VOB's video duration is VOB_V_E_PTM - VOB_V_S_PTM.
void ExpectVobsAndCells(const DomainCase& c, const DomainInfo& d) {
    const SampleDomain& f = *c.facts;
    ScannedVobSet set = Load(c);
    ASSERT_TRUE(set.ok());
    std::vector<ScannedVobSet::Unit> units = set.NavPacks();
    // The authored VOBs and those of the table are walked with one index, so both the count and
    // the order have to agree.
    ASSERT_EQ(f.vobs.size(), d.vobCount);
    ASSERT_NE(nullptr, d.vobs);
    for (size_t v = 0; v < f.vobs.size(); ++v) {
        const VobInfo& vob = d.vobs[v];
        SCOPED_TRACE("VOB " + std::to_string(f.vobs[v].vobId));
        EXPECT_EQ(c.titleSet, vob.titleSet);
        EXPECT_EQ(f.vobs[v].vobId, vob.vobId);
        ASSERT_EQ(ULONG(f.vobs[v].cells), vob.cellCount);
        ASSERT_NE(nullptr, vob.cells);

        // The VOB's first unit is the zero point for the start times of all its cells.
        const ScannedVobSet::Unit* first = set.FirstUnitOf(uint16_t(vob.vobId), 1);
        ASSERT_NE(nullptr, first);
        EXPECT_EQ(LONG(first->nav.vobVideoEndPtm - first->nav.vobVideoStartPtm), vob.videoDuration)
            << "video duration from the VOB's NAV packs";
        EXPECT_EQ(LONG(f.vobs[v].frames * c.disc->frameTicks()), vob.videoDuration)
            << "video duration as authored";

        for (ULONG k = 0; k < vob.cellCount; ++k) {
            const CellInfo& cell = vob.cells[k];
            SCOPED_TRACE("cell " + std::to_string(k + 1));
            EXPECT_EQ(c.titleSet, cell.titleSet);
            EXPECT_EQ(vob.vobId, cell.vobId);
            EXPECT_EQ(LONG(k + 1), cell.cellId);
            EXPECT_EQ(c.menu ? 1 : 0, cell.isMenu);

            const ScannedVobSet::Unit* unit =
                set.FirstUnitOf(uint16_t(cell.vobId), uint8_t(cell.cellId));
            ASSERT_NE(nullptr, unit) << "no NAV pack carries this cell";
            // Widening before the multiplication keeps large offsets whole: sector 2097152 already
            // lies at 4 GiB, one more than 32 bits can hold.
            EXPECT_EQ(uint64_t(unit->sector) * kit::kVobSectorSize, cell.startOffset);
            // Start times count from the VOB, not from the title. If the VOB's first unit starts
            // at 45045 and this cell's at 135135, the cell starts at 90090; cell 1 gives 0.
            EXPECT_EQ(LONG(unit->nav.vobuStartPtm - first->nav.vobuStartPtm), cell.startPtm)
                << "VOBU_S_PTM " << unit->nav.vobuStartPtm << " less " << first->nav.vobuStartPtm;

            // The cell ends where the first later unit of another cell begins.
            uint64_t end = set.size();
            // Relies on the units being in ascending sector order, as the first match ends the
            // search. If the next cell's first unit is at sector 120, this one ends at 120 * 2048
            // = 245760. The last cell finds no match and keeps the size of the set.
            for (const ScannedVobSet::Unit& u : units)
                if (u.sector > unit->sector &&
                    (u.nav.vobId != cell.vobId || u.nav.cellId != cell.cellId)) {
                    end = uint64_t(u.sector) * kit::kVobSectorSize;
                    break;
                }
            EXPECT_EQ(end, cell.endOffset);
        }
    }
}

// The reference points into the tables, so it is good only while the OpenedDisc that owns them
// lives.
const DomainInfo& DomainOf(const NavigationTables& t, const DomainCase& c) {
    return c.menu ? t.menuDomains[c.titleSet] : t.titleDomains[c.titleSet];
}

// Returns the first cell with these ids as a pointer into the domain itself, or null. Callers can
// therefore compare addresses, not just values.
const CellInfo* FindCell(const DomainInfo& d, LONG vobId, LONG cellId) {
    for (ULONG v = 0; v < d.vobCount; ++v)
        for (ULONG k = 0; k < d.vobs[v].cellCount; ++k)
            if (d.vobs[v].vobId == vobId && d.vobs[v].cells[k].cellId == cellId)
                return &d.vobs[v].cells[k];
    return nullptr;
}

// Compares field by field, so a program's copy counts as equal wherever it is stored and padding
// plays no part.
bool SameCell(const CellInfo& a, const CellInfo& b) {
    return a.titleSet == b.titleSet && a.vobId == b.vobId && a.cellId == b.cellId &&
           a.startPtm == b.startPtm && a.startOffset == b.startOffset &&
           a.endOffset == b.endOffset && a.isMenu == b.isMenu;
}

// Checks a title set's program chains: one per title, its chapters, the cells
// of each program (copies of title-domain cells, taken in order), and the
// title's length within one frame of what was authored.
void ExpectPrograms(const SampleDisc& disc, const kit::SampleTitleSet& ts,
                    const NavigationTables& t) {
    const PgcTable& table = t.pgcTables[ts.number];
    EXPECT_EQ(ts.number, table.titleSet);
    // Chains are matched to titles by position, so the table has to hold them in the authored
    // title order.
    ASSERT_EQ(ts.titles.size(), table.pgcCount);
    ASSERT_NE(nullptr, table.pgcs);
    const DomainInfo& titles = t.titleDomains[ts.number];

    // The cells of the chains, in chain order, are the title domain's cells in table order.
    std::vector<const CellInfo*> domainCells;
    for (ULONG v = 0; v < titles.vobCount; ++v)
        for (ULONG k = 0; k < titles.vobs[v].cellCount; ++k)
            domainCells.push_back(&titles.vobs[v].cells[k]);
    // Carries on from title to title and is never reset: if the first title plays three cells, the
    // second begins at index 3.
    size_t next = 0;

    for (size_t i = 0; i < ts.titles.size(); ++i) {
        const kit::SampleTitle& title = ts.titles[i];
        const PgcInfo& pgc = table.pgcs[i];
        SCOPED_TRACE("title " + std::to_string(title.titleNumber));
        EXPECT_EQ(ts.number, pgc.titleSet);
        EXPECT_EQ(title.titleNumber, pgc.titleNumber);
        ASSERT_EQ(ULONG(title.chapters()), pgc.programCount);
        ASSERT_NE(nullptr, pgc.programs);
        int64_t length = 0;
        for (ULONG j = 0; j < pgc.programCount; ++j) {
            const ProgramInfo& p = pgc.programs[j];
            SCOPED_TRACE("program " + std::to_string(j + 1));
            EXPECT_EQ(ts.number, p.titleSet);
            EXPECT_EQ(title.titleNumber, p.titleNumber);
            EXPECT_EQ(LONG(j + 1), p.programNumber);
            // Checked before this program's own duration is added. Durations of 900 and 600 thus
            // give starts of 0 and 900, and a total length of 1500.
            EXPECT_EQ(length, p.startTime) << "the sum of the programs before it";
            length += p.duration;
            ASSERT_EQ(ULONG(title.cellsPerProgram[j]), p.cellCount);
            ASSERT_NE(nullptr, p.cells);
            uint64_t bytes = 0;
            for (ULONG k = 0; k < p.cellCount; ++k) {
                // Guards the index below, as the tables could name more program cells than the
                // title domain has.
                ASSERT_LT(next, domainCells.size()) << "more program cells than title cells";
                const CellInfo* expected = domainCells[next++];
                EXPECT_TRUE(SameCell(*expected, p.cells[k]))
                    << "program cell " << k + 1 << " is VOB " << p.cells[k].vobId << " cell "
                    << p.cells[k].cellId << ", expected VOB " << expected->vobId << " cell "
                    << expected->cellId;
                // The lookup must lead back to the very same cell. A second title cell with the
                // same VOB and cell ids would fail here, because FindCell stops at the first.
                EXPECT_EQ(expected, FindCell(titles, p.cells[k].vobId, p.cells[k].cellId));
                bytes += p.cells[k].endOffset - p.cells[k].startOffset;
            }
            EXPECT_EQ(bytes, p.totalBytes);
        }
        int64_t authored = int64_t(title.frames) * disc.frameTicks();
        // Signed 64-bit values let the length miss in either direction. For 300 frames of 3003
        // ticks, authored as 900900, anything from 897897 to 903903 passes.
        EXPECT_LE(std::llabs(length - authored), int64_t(disc.frameTicks()))
            << "title length " << length << " ticks, authored " << authored << " ticks ("
            << title.frames << " frames)";
    }
    // Together with the bound check in the loop, this shows that the cells pair off exactly, with
    // none left over.
    EXPECT_EQ(domainCells.size(), next) << "every title cell is played by one program";
}

TEST(RealDisc, WholeDiscTablesMatchTheAuthoredDiscAndItsVobBytes) {
    for (const SampleDisc& disc : kit::SampleDiscs()) {
        SCOPED_TRACE(disc.name);
        OpenedDisc opened;
        ASSERT_EQ(S_OK, opened.Open(disc.ifoPath())) << disc.ifoPath();
        const NavigationTables& t = opened.tables();
        EXPECT_EQ(LONG(disc.titleSets.size()), t.titleSetCount);

        for (const DomainCase& c : AllDomains()) {
            // Compares addresses, not names, to pick out this disc's cases.
            if (c.disc != &disc) continue;
            SCOPED_TRACE(Name(c));
            const DomainInfo& d = DomainOf(t, c);
            if (c.menu) {
                // The flag is checked before absent domains are skipped, so it is tested for
                // missing menus too.
                EXPECT_EQ(c.facts->present ? 1 : 0, t.hasMenuVobs[c.titleSet]);
            }
            if (!c.facts->present) {
                DomainInfo zero{};
                // Compares raw bytes, so the counts, the attributes and the vobs pointer must all
                // have been left at zero.
                EXPECT_EQ(0, std::memcmp(&zero, &d, sizeof zero))
                    << "an absent menu stays all zero";
                continue;
            }
            ExpectAttributes(c, d);
            ExpectVobsAndCells(c, d);
        }
        for (const kit::SampleTitleSet& ts : disc.titleSets) {
            SCOPED_TRACE("programs of title set " + std::to_string(ts.number));
            ExpectPrograms(disc, ts, t);
        }
        // Nothing beyond the disc's title sets is filled.
        size_t last = disc.titleSets.size();
        EXPECT_EQ(0u, t.titleDomains[0].vobCount);
        EXPECT_EQ(0u, t.titleDomains[last + 1].vobCount);
        EXPECT_EQ(0u, t.pgcTables[last + 1].pgcCount);
    }
}

// Opens the IFO of a single title set and holds it to the same authored facts as the whole disc,
// while every other slot must stay empty.
TEST(RealDisc, EachTitleSetOpensAloneWithTheSameTables) {
    for (const SampleDisc& disc : kit::SampleDiscs()) {
        OpenedDisc whole;
        ASSERT_EQ(S_OK, whole.Open(disc.ifoPath()));
        for (const kit::SampleTitleSet& ts : disc.titleSets) {
            SCOPED_TRACE(disc.name + " " + disc.ifoPath(ts.number));
            OpenedDisc one;
            ASSERT_EQ(S_OK, one.Open(disc.ifoPath(ts.number)));
            const NavigationTables& t = one.tables();
            EXPECT_EQ(0, t.titleSetCount);
            EXPECT_EQ(0u, t.menuDomains[0].vobCount) << "the video manager is not read";
            for (int n = 1; n < kTitleSetSlots; ++n) {
                if (n == ts.number) continue;
                EXPECT_EQ(0u, t.menuDomains[n].vobCount) << "title set " << n;
                EXPECT_EQ(0u, t.titleDomains[n].vobCount) << "title set " << n;
                EXPECT_EQ(0u, t.pgcTables[n].pgcCount) << "title set " << n;
            }
            // This flag is compared with the whole-disc result, so both ways of opening must agree
            // about the menu.
            EXPECT_EQ(whole.tables().hasMenuVobs[ts.number], t.hasMenuVobs[ts.number]);
            // Points at the same facts as the whole-disc test, so both ways of opening are judged
            // by one standard.
            DomainCase title{&disc, ts.number, false, &ts.title};
            ExpectAttributes(title, t.titleDomains[ts.number]);
            ExpectVobsAndCells(title, t.titleDomains[ts.number]);
            if (ts.menu.present) {
                DomainCase menu{&disc, ts.number, true, &ts.menu};
                ExpectAttributes(menu, t.menuDomains[ts.number]);
                ExpectVobsAndCells(menu, t.menuDomains[ts.number]);
            }
            ExpectPrograms(disc, ts, t);
        }
    }
}

struct Collected {
    std::vector<uint8_t> bytes;
    LONG largest = 0;
};

// Appends each chunk in the order of the calls, so a chunk delivered out of order shows up as a
// byte difference. It also notes the largest chunk for the size limit, and it never asks the
// stream to stop.
HRESULT STDMETHODCALLTYPE Collect(void* context, const BYTE* data, LONG length) {
    auto* out = static_cast<Collected*>(context);
    out->bytes.insert(out->bytes.end(), data, data + length);
    if (length > out->largest) out->largest = length;
    return S_OK;
}

// Streaming any cell of the tables delivers exactly the bytes that lie in its
// range of the VOB files.
TEST(RealDisc, EveryCellStreamsTheBytesOfItsRange) {
    for (const SampleDisc& disc : kit::SampleDiscs()) {
        OpenedDisc opened;
        ASSERT_EQ(S_OK, opened.Open(disc.ifoPath())) << disc.ifoPath();
        const NavigationTables& t = opened.tables();
        // Streaming gets its own CDvdIO, apart from the one that read the tables, and uses it for
        // all cells of the disc in turn.
        CDvdIO io;
        for (const DomainCase& c : AllDomains()) {
            if (c.disc != &disc || !c.facts->present) continue;
            SCOPED_TRACE(Name(c));
            ScannedVobSet set = Load(c);
            ASSERT_TRUE(set.ok());
            const DomainInfo& d = DomainOf(t, c);
            for (ULONG v = 0; v < d.vobCount; ++v) {
                for (ULONG k = 0; k < d.vobs[v].cellCount; ++k) {
                    const CellInfo& cell = d.vobs[v].cells[k];
                    SCOPED_TRACE("VOB " + std::to_string(cell.vobId) + " cell " +
                                 std::to_string(cell.cellId));
                    std::vector<uint8_t> expected;
                    // The expected bytes come straight from the VOB files through the scanner, not
                    // through StreamCell, so the two sides of the comparison are read separately.
                    ASSERT_TRUE(
                        set.Read(cell.startOffset, cell.endOffset - cell.startOffset, &expected))
                        << "cell range " << cell.startOffset << " to " << cell.endOffset
                        << " outside the VOB set of " << set.size() << " bytes";
                    Collected got;
                    ASSERT_EQ(S_OK, StreamCell(io, t.basePath, {Collect, nullptr, &got}, &cell));
                    EXPECT_LE(got.largest, LONG(kChunkSize));
                    // Sizes are compared first, so a short or overlong stream is reported by its
                    // numbers before the contents are looked at.
                    ASSERT_EQ(expected.size(), got.bytes.size());
                    EXPECT_TRUE(expected == got.bytes) << "streamed bytes differ from the file's";
                }
            }
        }
    }
}

}  // namespace
