/*
 * Lays out a one-title-set test disc with interleaved angle blocks and, alongside it, the sectors,
 * cells and times that playing each angle should give. MakeAngleDisc sizes the per-angle lists,
 * then a Builder appends plain cells and blocks at a running sector cursor, writing navigation
 * packs, cells, programs and expected results in the same pass. ProgramSectors selects from those
 * results by program. SectorBytes turns sector numbers into the bytes expected there, and
 * SectorsOf goes the other way, so delivered bytes can be compared as sector numbers.
 */
#include "kit/angle_disc.h"

#include <algorithm>

namespace kit {

namespace {

constexpr uint32_t kEndOfCell = 0x3FFFFFFF;  // VOBU_SRI: no next unit in the cell
constexpr uint32_t kNoUnit = 0x7FFFFFFF;     // SML_PBI, SML_AGLI: no next interleaved unit
constexpr uint32_t kForward = 0x80000000;    // VOBU_SRI: a next unit exists
constexpr uint32_t kBackward = 0x80000000;   // NSML_AGLI: the destination lies before
// Ticks of the 90 kHz clock in one second.
constexpr int64_t kTicks = 90000;
constexpr int kPlainSeconds = 2;
constexpr int kAngleSeconds = 3;

// Position and length are in sectors, and last() is inclusive: start 9 with size 3 ends at 11.
struct Vobu {
    uint32_t start = 0;
    uint32_t size = 0;
    uint32_t last() const { return start + size - 1; }
};

// One angle's interleaved unit: VOB units placed back to back, so its first and last sectors bound
// it without gaps. It must hold at least one before start(), last() or size() is called.
struct Unit {
    std::vector<Vobu> vobus;
    uint32_t start() const { return vobus.front().start; }
    uint32_t last() const { return vobus.back().last(); }
    uint32_t size() const { return last() - start() + 1; }
};

// NSML_AGLI's form of a relative address: a magnitude, bit 31 when backwards.
uint32_t Relative(uint32_t from, uint32_t to) {
    // From sector 16 to 12 gives 0x80000004; from 12 to 16 gives plain 4.
    return to >= from ? to - from : kBackward | (from - to);
}

std::array<uint8_t, 4> Seconds(int64_t seconds) {
    return Time(static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60), 0);
}

// Holds references into the disc being built, so the title set and its first program chain must
// exist beforehand and the title set list must not be resized while it is in use.
class Builder {
  public:
    Builder(AngleDisc& out, uint32_t scale)
        : out_(out), domain_(out.disc.titleSets[0].title), scale_(std::clamp(scale, 1u, 1000u)) {}

    // Appends a cell of three VOB units that all angles share. VOB 1 at scale 1 gets units of 3, 4
    // and 2 sectors.
    void Plain() {
        const uint16_t vob = nextVob_++;
        startProgram();
        std::vector<Vobu> vobus;
        for (int k = 0; k < 3; ++k) vobus.push_back(Place(2 + (vob + k) % 3));
        for (size_t k = 0; k < vobus.size(); ++k) {
            NavPack p = Pack(vobus[k], vob);
            // The units are adjacent, so the distance forward is this unit's own size and the
            // distance back is the previous unit's.
            if (k + 1 < vobus.size()) p.nextVobu = kForward | vobus[k].size;
            if (k > 0) p.prevVobu = kForward | vobus[k - 1].size;
            domain_.navPacks.push_back(p);
        }
        AddCell(vob, 0, vobus.front().start, vobus.front().last(), vobus.back().start,
                vobus.back().last(), kPlainSeconds);
        std::vector<uint32_t> sectors = Range(vobus.front().start, vobus.back().last());
        for (auto& angle : out_.angleSectors)
            angle.insert(angle.end(), sectors.begin(), sectors.end());
        // AddCell has already run, so cell() - 1 is the 0-based index of the cell just added.
        for (auto& angle : out_.angleCells) angle.push_back({cell() - 1, sectors});
        cellTicks_.push_back(kPlainSeconds * kTicks);
        out_.oneAngleTicks += kPlainSeconds * kTicks;
        out_.chapterTicks.back() += kPlainSeconds * kTicks;
    }

    // Appends one cell per angle, with the angles' units interleaved on disc. Everything is placed
    // before any pack is written, because packs point ahead to units of other angles. The block
    // needs at least one angle and one unit.
    void Block(const AngleBlock& block) {
        const int n = block.angles;
        const int u = block.units;
        startProgram();
        std::vector<std::vector<Unit>> units(n, std::vector<Unit>(u));
        std::vector<uint16_t> vobs(n);
        for (int a = 0; a < n; ++a) vobs[a] = nextVob_++;
        // Unit k of every angle is placed before unit k + 1 of any. With two angles at scale 1,
        // counting from the block's start, angle 0 takes sectors 0-1, angle 1 takes 2-8, then
        // angle 0 takes 9-15 and angle 1 continues at 16.
        for (int k = 0; k < u; ++k) {
            for (int a = 0; a < n; ++a) {
                const int count = 1 + (a + k) % 2;
                for (int v = 0; v < count; ++v)
                    units[a][k].vobus.push_back(Place(2 + (a * 3 + k * 5 + v) % 4));
            }
        }
        // Packs are written angle by angle, so their list is not in sector order and the
        // presentation times run through one whole angle before the next.
        for (int a = 0; a < n; ++a) {
            for (int k = 0; k < u; ++k) {
                const Unit& unit = units[a][k];
                const bool lastUnit = k + 1 == u;
                for (size_t v = 0; v < unit.vobus.size(); ++v) {
                    const Vobu& vobu = unit.vobus[v];
                    const uint32_t s = vobu.start;
                    const bool lastInUnit = v + 1 == unit.vobus.size();
                    NavPack p = Pack(vobu, vobs[a]);
                    // Zero can stand for "none" because a following unit always has something
                    // placed before it and so never starts at sector 0.
                    uint32_t next = 0;  // the angle's next VOB unit, 0 at the cell's end
                    if (!lastInUnit) next = unit.vobus[v + 1].start;
                    else if (!lastUnit) next = units[a][k + 1].start();
                    if (next != 0) p.nextVobu = kForward | (next - s);
                    if (block.seamless) {
                        // A VOB unit that is alone in its interleaved unit is both first and last,
                        // giving 0x7000.
                        p.smlCategory = static_cast<uint16_t>(0x4000 | (v == 0 ? 0x2000 : 0) |
                                                              (lastInUnit ? 0x1000 : 0));
                        // Distances count from this VOB unit, not from the start of its
                        // interleaved unit, so they shrink from one VOB unit to the next.
                        p.ilvuEnd = unit.last() - s;
                        p.nextIlvu = lastUnit ? kNoUnit : units[a][k + 1].start() - s;
                        p.nextIlvuSize =
                            static_cast<uint16_t>(lastUnit ? 0 : units[a][k + 1].size());
                        for (int i = 0; i < n; ++i) {
                            p.smlAngle[i] = lastUnit ? kNoUnit : units[i][k + 1].start() - s;
                            // A unit has at most 9 sectors before scaling, so even at scale 1000
                            // its size of 9000 fits in 16 bits.
                            p.smlAngleSize[i] =
                                static_cast<uint16_t>(lastUnit ? 0 : units[i][k + 1].size());
                        }
                    } else {
                        // Each angle goes on with its VOB unit that follows this one.
                        for (int i = 0; i < n; ++i) {
                            // Another angle's target may lie behind. In the two-angle layout
                            // above, angle 1's unit at 16 points to angle 0's second VOB unit at
                            // 12, which is stored as 0x80000004.
                            uint32_t to = 0;
                            if (i == a) to = next;
                            else if (v + 1 < units[i][k].vobus.size()) to = units[i][k].vobus[v + 1].start;
                            else if (!lastUnit) to = units[i][k + 1].start();
                            p.nsmlAngle[i] = to == 0 ? 0 : Relative(s, to);
                        }
                    }
                    domain_.navPacks.push_back(p);
                }
            }
            // The first, middle and last cells of the block get 1, 2 and 3 in the top two bits. A
            // seamless block of three angles has categories 0x5D, 0x9D and 0xDD; a non-seamless
            // one has 0x54, 0x94 and 0xD4.
            const int mode = a == 0 ? 1 : (a + 1 == n ? 3 : 2);
            const uint8_t category = static_cast<uint8_t>(
                mode << 6 | 1 << 4 | (block.seamless ? 0x08 : 0) | 0x04 | (block.seamless ? 1 : 0));
            AddCell(vobs[a], category, units[a][0].start(), units[a][0].last(),
                    units[a][u - 1].vobus.back().start, units[a][u - 1].last(), kAngleSeconds);
        }
        const int firstCell = cell() - n;
        for (size_t angle = 0; angle < out_.angleSectors.size(); ++angle) {
            // An angle number this block does not have plays the block's first angle.
            const size_t a = static_cast<int>(angle) < n ? angle : 0;
            PlayedCell played{firstCell + static_cast<int>(a), {}};
            for (const Unit& unit : units[a]) {
                std::vector<uint32_t> sectors = Range(unit.start(), unit.last());
                out_.angleSectors[angle].insert(out_.angleSectors[angle].end(), sectors.begin(),
                                                sectors.end());
                played.sectors.insert(played.sectors.end(), sectors.begin(), sectors.end());
            }
            out_.angleCells[angle].push_back(std::move(played));
        }
        // Just one cell of a block is played, so the others count no time; summing a range of
        // cells then gives the time of a single angle.
        for (int a = 0; a < n; ++a) cellTicks_.push_back(a == 0 ? kAngleSeconds * kTicks : 0);
        out_.oneAngleTicks += kAngleSeconds * kTicks;
        out_.chapterTicks.back() += kAngleSeconds * kTicks;
    }

    uint32_t sectors() const { return cursor_; }
    // Each cell's time with one angle (a block's first cell plays it).
    const std::vector<int64_t>& cellTicks() const { return cellTicks_; }

  private:
    // Call order alone decides the disc layout, since each unit starts where the previous one
    // ended.
    Vobu Place(uint32_t size) {
        Vobu v{cursor_, size * scale_};
        cursor_ += v.size;
        return v;
    }

    NavPack Pack(const Vobu& vobu, uint16_t vob) {
        NavPack p;
        p.sector = vobu.start;
        p.vobuEnd = vobu.size - 1;
        p.vobId = vob;
        p.cellId = 1;
        p.startPtm = ptm_;
        // 3003 ticks is one frame at 29.97 frames per second. Cell times come from the fixed
        // seconds passed to AddCell, not from these stamps.
        ptm_ += 3003;
        p.endPtm = ptm_;
        return p;
    }

    int cell() const { return static_cast<int>(out_.disc.titleSets[0].pgcs[0].cells.size()); }

    // Must run before the program's first AddCell: the map entry is the 1-based number of the cell
    // about to be added. It also opens the chapter time that the caller then adds to.
    void startProgram() {
        Pgc& pgc = out_.disc.titleSets[0].pgcs[0];
        pgc.programMap.push_back(static_cast<uint8_t>(pgc.cells.size() + 1));
        out_.chapterTicks.push_back(0);
    }

    void AddCell(uint16_t vob, uint8_t category, uint32_t first, uint32_t firstUnitEnd,
                 uint32_t lastVobu, uint32_t last, int seconds) {
        domain_.cells.push_back({.vobId = vob, .cellId = 1, .firstSector = first, .lastSector = last});
        PgcCell c;
        c.time = Seconds(seconds);
        c.vobId = vob;
        c.cellId = 1;
        c.category = category;
        c.firstVobu = first;
        c.firstIlvuEnd = (category & 0x04) != 0 ? firstUnitEnd : 0;
        c.lastVobu = lastVobu;
        c.lastSector = last;
        out_.disc.titleSets[0].pgcs[0].cells.push_back(c);
        // An angle's cell spans the other angles' units between its own, so sectors of a block
        // appear here more than once.
        std::vector<uint32_t> sectors = Range(first, last);
        out_.allSectors.insert(out_.allSectors.end(), sectors.begin(), sectors.end());
    }

    static std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
        std::vector<uint32_t> r;
        for (uint32_t s = first; s <= last; ++s) r.push_back(s);
        return r;
    }

    AngleDisc& out_;
    Domain& domain_;
    const uint32_t scale_;
    uint32_t cursor_ = 0;
    uint16_t nextVob_ = 1;
    uint32_t ptm_ = 0;
    std::vector<int64_t> cellTicks_;
};

}  // namespace

AngleDisc MakeAngleDisc(const AngleTitle& title) {
    AngleDisc out;
    out.disc.playable = true;
    out.disc.titleSets.resize(1);
    out.disc.titleSets[0].pgcs.resize(1);
    // Leaves the Builder's own entries as the only ones in the map.
    out.disc.titleSets[0].pgcs[0].programMap.clear();
    for (const AngleBlock& b : title.blocks) out.angles = std::max(out.angles, b.angles);
    // Plain and Block append to the lists they find here, so these must have their final size
    // before building starts.
    out.angleSectors.resize(out.angles);
    out.angleCells.resize(out.angles);

    Builder builder(out, title.sectorScale);
    if (title.leadingCell) builder.Plain();
    for (const AngleBlock& b : title.blocks) {
        builder.Block(b);
        // A plain cell after every block keeps blocks from touching and ends the title outside
        // one.
        builder.Plain();
    }
    Domain& domain = out.disc.titleSets[0].title;
    domain.vobSectors = builder.sectors();
    if (!title.fileSectors.empty()) {
        uint32_t used = 0;
        for (uint32_t n : title.fileSectors) {
            domain.fileSectors.push_back(n);
            used += n;
        }
        // The remainder becomes one more file: sizes 30 and 40 for 100 sectors add a third of 30.
        if (used < domain.vobSectors) domain.fileSectors.push_back(domain.vobSectors - used);
    }
    Pgc& pgc = out.disc.titleSets[0].pgcs[0];
    // A given map replaces the Builder's, so chapter times are summed again. Entries are 1-based
    // cell numbers within the title, in rising order. For a plain cell, a two-angle block and a
    // plain cell, map {1, 2} gives 180000 and 450000 ticks.
    if (!title.programMap.empty()) {
        pgc.programMap = title.programMap;
        out.chapterTicks.assign(pgc.programMap.size(), 0);
        for (size_t j = 0; j < pgc.programMap.size(); ++j) {
            const size_t end = j + 1 < pgc.programMap.size() ? pgc.programMap[j + 1] - 1
                                                             : builder.cellTicks().size();
            for (size_t c = pgc.programMap[j] - 1; c < end; ++c)
                out.chapterTicks[j] += builder.cellTicks()[c];
        }
    }
    out.programMap = pgc.programMap;
    pgc.time = Seconds(out.oneAngleTicks / kTicks);
    TitleEntry entry;
    entry.chapters = static_cast<uint16_t>(pgc.programMap.size());
    entry.angles = static_cast<uint8_t>(out.angles);
    out.disc.titles = std::vector<TitleEntry>{entry};
    return out;
}

// Angle and program both count from 1. The program runs up to, but not including, the next
// program's first cell; the last one gets a bound above any cell index.
std::vector<uint32_t> ProgramSectors(const AngleDisc& disc, int angle, int program) {
    const std::vector<uint8_t>& map = disc.programMap;
    const int first = map[program - 1] - 1;
    const int end = static_cast<size_t>(program) < map.size() ? map[program] - 1 : 1 << 30;
    std::vector<uint32_t> out;
    for (const PlayedCell& c : disc.angleCells[angle - 1])
        if (c.cell >= first && c.cell < end)
            out.insert(out.end(), c.sectors.begin(), c.sectors.end());
    return out;
}

std::vector<uint8_t> SectorBytes(const Domain& domain, const std::vector<uint32_t>& sectors) {
    const std::vector<uint8_t> set = VobSetBytes(domain);
    std::vector<uint8_t> out;
    out.reserve(sectors.size() * kSector);
    for (uint32_t s : sectors) {
        const size_t at = size_t(s) * kSector;
        // Stops at the first sector beyond the set, so the result can be shorter than the list
        // asked for.
        if (at + kSector > set.size()) break;
        out.insert(out.end(), set.begin() + at, set.begin() + at + kSector);
    }
    return out;
}

// Gives one number per sector, or -1 where none can be read; a trailing partial sector also gives
// -1.
std::vector<int64_t> SectorsOf(const std::vector<uint8_t>& bytes) {
    std::vector<int64_t> out;
    for (size_t at = 0; at < bytes.size(); at += kSector) {
        if (bytes.size() - at < kSector) {
            out.push_back(-1);
            break;
        }
        const uint8_t* s = bytes.data() + at;
        // A sector opening with a pack start code carries its number big-endian at 0x2D.
        if (s[0] == 0x00 && s[1] == 0x00 && s[2] == 0x01 && s[3] == 0xBA) {
            out.push_back(int64_t(s[0x2D]) << 24 | int64_t(s[0x2E]) << 16 | int64_t(s[0x2F]) << 8 |
                          s[0x30]);
            continue;
        }
        // Other sectors carry it in their first four bytes, seven bits each with the top bit set:
        // 80 80 82 05 reads as 2 * 128 + 5 = 261. One clear top bit makes the result -1.
        int64_t n = 0;
        bool stamped = true;
        for (int k = 0; k < 4; ++k) {
            stamped = stamped && (s[k] & 0x80) != 0;
            n = n << 7 | (s[k] & 0x7F);
        }
        out.push_back(stamped ? n : -1);
    }
    return out;
}

// Builds a short label such as "p_s3x4_n2x2_pg_1_2". File sizes and sector scale are not spelled
// out, so titles differing in those alone get the same text.
std::string Describe(const AngleTitle& title) {
    std::string text = title.leadingCell ? "p" : "";
    for (const AngleBlock& b : title.blocks) {
        if (!text.empty()) text += "_";
        text += b.seamless ? 's' : 'n';
        text += std::to_string(b.angles) + "x" + std::to_string(b.units);
    }
    if (!title.fileSectors.empty()) text += "_files";
    if (!title.programMap.empty()) {
        text += "_pg";
        for (uint8_t e : title.programMap) {
            text += '_';
            text += std::to_string(e);
        }
    }
    return text;
}

}  // namespace kit
