// The sample discs under tests/data/, authored by tools no one here wrote:
// their VOB bytes agree with the facts they were authored with.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>

#include "kit/sample_discs.h"
#include "kit/vob_scan.h"

namespace {

using kit::SampleDisc;
using kit::SampleDomain;
using kit::VobSet;

struct DomainCase {
    const SampleDisc* disc;
    int titleSet;
    bool menu;
    const SampleDomain* facts;
};

std::string Name(const DomainCase& c) {
    return c.disc->name + (c.menu ? " menu " : " titles ") + std::to_string(c.titleSet);
}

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

VobSet Load(const DomainCase& c) {
    return c.menu ? VobSet::Menu(c.disc->folder(), c.titleSet)
                  : VobSet::Title(c.disc->folder(), c.titleSet);
}

// Every VOB unit of every domain begins with a well-formed NAV pack that
// names its own sector, and the VOBs and cells they name are those authored.
TEST(SampleDiscVobs, NavPacksMatchTheAuthoredVobs) {
    for (const DomainCase& c : AllDomains()) {
        SCOPED_TRACE(Name(c));
        VobSet set = Load(c);
        ASSERT_EQ(c.facts->present, set.ok())
            << "expected the VOB set to be there: " << c.facts->present;
        if (!set.ok()) continue;
        ASSERT_EQ(0u, set.size() % kit::kVobSectorSize) << "size " << set.size();

        std::set<std::pair<int, int>> seen;
        for (const VobSet::Unit& unit : set.NavPacks()) {
            ASSERT_TRUE(unit.nav.ok) << "sector " << unit.sector << ": " << unit.nav.error;
            EXPECT_EQ(0x26u, unit.nav.pciOffset) << "sector " << unit.sector;
            EXPECT_EQ(0x400u, unit.nav.dsiOffset) << "sector " << unit.sector;
            EXPECT_EQ(unit.sector, unit.nav.pciSector);
            EXPECT_EQ(unit.sector, unit.nav.dsiSector);
            seen.insert({unit.nav.vobId, unit.nav.cellId});
        }
        std::set<std::pair<int, int>> authored;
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
        if (!c.facts->present) continue;
        SCOPED_TRACE(Name(c));
        VobSet set = Load(c);
        ASSERT_TRUE(set.ok());
        for (const kit::SampleVob& vob : c.facts->vobs) {
            const VobSet::Unit* first = set.FirstUnitOf(uint16_t(vob.vobId), 1);
            ASSERT_NE(nullptr, first) << "VOB " << vob.vobId;
            uint32_t duration = first->nav.vobVideoEndPtm - first->nav.vobVideoStartPtm;
            EXPECT_EQ(vob.frames * c.disc->frameTicks(), duration) << "VOB " << vob.vobId;
            for (const VobSet::Unit& unit : set.NavPacks()) {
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
    for (const SampleDisc& disc : kit::SampleDiscs()) {
        for (const kit::SampleTitleSet& ts : disc.titleSets) {
            SCOPED_TRACE(disc.name + " title set " + std::to_string(ts.number));
            uint32_t titleFrames = 0, vobFrames = 0;
            int titleCells = 0, vobCells = 0;
            for (const kit::SampleTitle& t : ts.titles) {
                titleFrames += t.frames;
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

TEST(VobScan, RefusesWhatIsNoNavPack) {
    VobSet set = VobSet::Title(kit::SampleDiscNamed("ntsc_disc").folder(), 1);
    ASSERT_TRUE(set.ok());
    std::vector<uint8_t> sector;
    ASSERT_TRUE(set.Read(0, kit::kVobSectorSize, &sector));
    ASSERT_TRUE(kit::ParseNavPack(sector.data(), sector.size()).ok);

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
        std::vector<uint8_t> bad = sector;
        bad[c.at] = c.value;
        kit::NavPack nav = kit::ParseNavPack(bad.data(), bad.size());
        EXPECT_FALSE(nav.ok) << c.what;
        EXPECT_NE(std::string::npos, nav.error.find(c.error))
            << c.what << ": expected \"" << c.error << "\", got \"" << nav.error << "\"";
    }
    EXPECT_FALSE(kit::ParseNavPack(sector.data(), sector.size() - 1).ok) << "short sector";

    // A sector past the end of the set is refused, and so is a range that leaves it.
    EXPECT_FALSE(set.NavPackAt(uint32_t(set.size() / kit::kVobSectorSize)).ok);
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_FALSE(set.Read(set.size() - 10, 11, &out));
    EXPECT_EQ(3u, out.size()) << "a refused read leaves the output as it was";
    EXPECT_TRUE(set.Read(set.size(), 0, &out));
    EXPECT_TRUE(out.empty());
}

}  // namespace
