/*
 * Turns a Disc description into the bytes of a DVD-Video folder and writes them. WriteDisc drives
 * it: VmgIfoBytes and VtsIfoBytes each build an IFO in memory, appending tables padded to whole
 * sectors and noting their places in an IfoLayout, while VobSetBytes makes the sectors that
 * WriteVobSet cuts into files. Sizes come before addresses, so header fields that depend on the
 * file's length are filled in after the last table. The playable flags add the tables and
 * disc-wide addresses for navigation. The patch and truncate helpers then alter files already
 * written, by byte offset.
 */
#include "kit/disc_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

namespace kit {

namespace fs = std::filesystem;

namespace {

// Fields are big-endian, and bits above the low 16 are dropped: 0x12345 is stored as 23 45. The
// at() calls throw if a field would fall outside the buffer.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b.at(at) = static_cast<uint8_t>(v >> 8);
    b.at(at + 1) = static_cast<uint8_t>(v);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Bytes past `room` are dropped so that a long field cannot run into the next one in the header; a
// short one leaves the rest as it was.
void PutBytes(std::vector<uint8_t>& b, size_t at, const std::vector<uint8_t>& src, size_t room) {
    for (size_t i = 0; i < src.size() && i < room; ++i) b.at(at + i) = src[i];
}

// Two decimal digits, one per half byte: 59 becomes 0x59. Hundreds are dropped.
uint8_t Bcd(int v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

// Rounds up: 0 bytes need no sector, 1 to kSector bytes need one, kSector + 1 need two.
uint32_t Sectors(size_t bytes) { return static_cast<uint32_t>((bytes + kSector - 1) / kSector); }

void PadToSector(std::vector<uint8_t>& b) { b.resize(size_t(Sectors(b.size())) * kSector); }

// Header fields of one domain's attributes.
void PutAttributes(std::vector<uint8_t>& header, uint32_t video, uint32_t audio, size_t audioRoom,
                   uint32_t subpicture, size_t subpictureRoom, const Attributes& a) {
    header.at(video) = a.video[0];
    header.at(video + 1) = a.video[1];
    PutBytes(header, audio, a.audio, audioRoom);
    PutBytes(header, subpicture, a.subpicture, subpictureRoom);
}

// A cell address table: 8-byte header and 12-byte entries.
std::vector<uint8_t> CellAddressTable(const Domain& d) {
    std::vector<uint8_t> t(8 + 12 * d.cells.size());
    std::set<uint16_t> vobs;
    for (const Cell& c : d.cells) vobs.insert(c.vobId);
    // The header counts distinct VOB IDs, not entries, so seven cells of one VOB give 1. The
    // number of entries follows only from the end address, the offset of the table's last byte: 8
    // + 12 * 7 - 1 = 91 for seven cells.
    Put16(t, 0, static_cast<uint32_t>(vobs.size()));
    Put32(t, 4, static_cast<uint32_t>(t.size() - 1));
    for (size_t i = 0; i < d.cells.size(); ++i) {
        const Cell& c = d.cells[i];
        size_t at = 8 + 12 * i;
        Put16(t, at, c.vobId);
        t[at + 2] = c.cellId;
        Put32(t, at + 4, c.firstSector);
        Put32(t, at + 8, c.lastSector);
    }
    return t;
}

uint32_t VobSetSectors(const Domain& d) {
    // An explicit vobSectors wins over the cells. Otherwise the highest sector named by a cell
    // decides; navPacks do not count, so they need cells or vobSectors that reach them.
    if (d.vobSectors != 0) return d.vobSectors;
    uint32_t n = 0;
    for (const Cell& c : d.cells) {
        n = std::max(n, c.firstSector + 1);
        // A last sector of 0 or 0xFFFFFFFF is not taken as a size; the cell then counts for the
        // one sector at firstSector.
        if (c.lastSector != 0 && c.lastSector != 0xFFFFFFFFu) n = std::max(n, c.lastSector + 1);
    }
    return n;
}

// The VOB set of a domain present: at least one sector, so the file exists.
bool HasVobSet(const Domain& d) { return VobSetSectors(d) != 0 || !d.fileSectors.empty(); }

// VTS_PTT_SRPT: for each title number of the entry chains, from 1 up, the
// programs of its first entry chain as its parts.
std::vector<uint8_t> PartOfTitleTable(const std::vector<Pgc>& pgcs) {
    std::vector<std::vector<std::pair<uint16_t, uint16_t>>> titles;
    for (uint8_t number = 1; number < 100; ++number) {
        bool found = false;
        for (size_t i = 0; i < pgcs.size() && !found; ++i) {
            if (!pgcs[i].entry || pgcs[i].titleNumber != number) continue;
            found = true;
            titles.emplace_back();
            // A part is a pair of chain number and program number, both counted from 1.
            for (size_t k = 0; k < pgcs[i].programMap.size(); ++k)
                titles.back().emplace_back(static_cast<uint16_t>(i + 1), static_cast<uint16_t>(k + 1));
        }
        // Title numbers must run on without a gap: with chains for titles 1 and 3 only, the table
        // ends after title 1.
        if (!found) break;
    }
    std::vector<uint8_t> t(8 + 4 * titles.size());
    Put16(t, 0, static_cast<uint32_t>(titles.size()));
    for (size_t i = 0; i < titles.size(); ++i) {
        // The parts of this title are appended next, so the current size is their offset. With
        // titles of 3 and 1 parts, the pointers end at 16, the titles start at 16 and 28, and the
        // last byte is 31.
        Put32(t, 8 + 4 * i, static_cast<uint32_t>(t.size()));
        for (const auto& part : titles[i]) {
            t.resize(t.size() + 4);
            Put16(t, t.size() - 4, part.first);
            Put16(t, t.size() - 2, part.second);
        }
    }
    Put32(t, 4, static_cast<uint32_t>(t.size() - 1));
    return t;
}

// VTS_VOBU_ADMAP: the first sector of every VOB unit, in order.
std::vector<uint8_t> VobuAddressMap(const Domain& d) {
    std::vector<uint32_t> sectors;
    for (const NavPack& p : d.navPacks) sectors.push_back(p.sector);
    // The map must rise, whatever order the navPacks were listed in. Only navPacks are listed, not
    // the NAV packs made from cells.
    std::sort(sectors.begin(), sectors.end());
    std::vector<uint8_t> t(4 + 4 * sectors.size());
    Put32(t, 0, static_cast<uint32_t>(t.size() - 1));
    for (size_t i = 0; i < sectors.size(); ++i) Put32(t, 4 + 4 * i, sectors[i]);
    return t;
}

std::vector<uint8_t> PgcBytes(const Pgc& p) {
    // The parts follow the fixed header in this order, each placed by the size of the one before.
    // The map is padded to an even length. With 3 programs and 6 cells: map at 236, playback at
    // 240, positions at 240 + 144 = 384, commands at 384 + 24 = 408.
    const size_t mapAt = 0xEC;
    const size_t mapSize = (p.programMap.size() + 1) & ~size_t(1);
    const size_t playbackAt = mapAt + mapSize;
    const size_t positionAt = playbackAt + 24 * p.cells.size();
    const size_t commandsAt = positionAt + 4 * p.cells.size();
    const size_t commandsSize = p.preCommands.empty() ? 0 : 8 + 8 * p.preCommands.size();
    std::vector<uint8_t> b(commandsAt + commandsSize);
    for (int k = 0; k < 4; ++k) b[4 + k] = p.time[k];
    // The command table has its own 8-byte header: the count of pre-commands first, its last byte
    // at offset 6 (15 for one command). The counts between stay 0, as there are no other commands.
    if (commandsSize != 0) {
        Put16(b, 0xE4, static_cast<uint32_t>(commandsAt));
        Put16(b, commandsAt, static_cast<uint32_t>(p.preCommands.size()));
        Put16(b, commandsAt + 6, static_cast<uint32_t>(commandsSize - 1));
        for (size_t i = 0; i < p.preCommands.size(); ++i)
            for (int k = 0; k < 8; ++k) b[commandsAt + 8 + 8 * i + k] = p.preCommands[i][k];
    }
    // An override of 0 or more replaces the true count, so a test can write a count that disagrees
    // with the map or the cells while the tables themselves stay complete.
    b[2] = static_cast<uint8_t>(p.programCountByte >= 0 ? p.programCountByte
                                                        : int(p.programMap.size()));
    b[3] = static_cast<uint8_t>(p.cellCountByte >= 0 ? p.cellCountByte : int(p.cells.size()));
    // An offset left at 0 marks a part that the chain does not have.
    if (!p.programMap.empty()) Put16(b, 0xE6, static_cast<uint32_t>(mapAt));
    if (!p.cells.empty()) {
        Put16(b, 0xE8, static_cast<uint32_t>(playbackAt));
        Put16(b, 0xEA, static_cast<uint32_t>(positionAt));
    }
    PutBytes(b, mapAt, p.programMap, p.programMap.size());
    for (size_t i = 0; i < p.cells.size(); ++i) {
        const PgcCell& c = p.cells[i];
        const size_t at = playbackAt + 24 * i;
        b[at] = c.category;
        for (int k = 0; k < 4; ++k) b[at + 4 + k] = c.time[k];
        Put32(b, at + 8, c.firstVobu);
        Put32(b, at + 12, c.firstIlvuEnd);
        Put32(b, at + 16, c.lastVobu);
        Put32(b, at + 20, c.lastSector);
        // A position entry is a 16-bit VOB ID, a byte left at 0, and the cell ID in its fourth
        // byte.
        Put16(b, positionAt + 4 * i, c.vobId);
        b[positionAt + 4 * i + 3] = c.cellId;
    }
    return b;
}

// The PGCIT; `pgcOffsets` receives each PGC's offset from the table's start.
std::vector<uint8_t> PgcTableBytes(const std::vector<Pgc>& pgcs,
                                   std::vector<uint32_t>& pgcOffsets) {
    std::vector<uint8_t> t(8 + 8 * pgcs.size());
    Put16(t, 0, static_cast<uint32_t>(pgcs.size()));
    for (size_t i = 0; i < pgcs.size(); ++i) {
        std::vector<uint8_t> pgc = PgcBytes(pgcs[i]);
        // Chains are packed one after another without padding, so the offset must be taken before
        // the chain is appended.
        uint32_t at = static_cast<uint32_t>(t.size());
        pgcOffsets.push_back(at);
        // The top bit marks an entry chain and the low seven hold the title number: an entry chain
        // of title 4 gives 0x84.
        t[8 + 8 * i] =
            static_cast<uint8_t>((pgcs[i].entry ? 0x80 : 0) | (pgcs[i].titleNumber & 0x7F));
        Put32(t, 8 + 8 * i + 4, at);
        t.insert(t.end(), pgc.begin(), pgc.end());
    }
    Put32(t, 4, static_cast<uint32_t>(t.size() - 1));
    return t;
}

// Headers point to tables by sector number, so each table must start on a sector. The padding
// after one table gives the next its aligned start, provided the file was aligned to begin with.
void Append(std::vector<uint8_t>& file, const std::vector<uint8_t>& table) {
    file.insert(file.end(), table.begin(), table.end());
    PadToSector(file);
}

// A failed ASSERT returns from this function only. The test is marked as failed, but the caller
// goes on with its next file.
void WriteOrFail(const std::string& path, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(WriteFile(path, bytes.data(), bytes.size())) << "cannot write " << path;
}

std::string TwoDigits(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// Writes a domain's VOB set: one menu file, or the numbered title files.
void WriteVobSet(const WrittenDisc& w, const Domain& d, bool menu, int titleSet) {
    std::vector<uint8_t> set = VobSetBytes(d);
    if (menu) {
        WriteOrFail(w.menuVob(titleSet), set);
        return;
    }
    std::vector<uint32_t> files = d.fileSectors;
    if (files.empty()) files.push_back(Sectors(set.size()));
    size_t at = 0;
    for (size_t k = 0; k < files.size(); ++k) {
        // The files are cut from one run of bytes, with `at` going on from file to file. Each has
        // exactly its listed size: a set of 10 sectors cut as {4, 8} leaves two zero sectors at
        // the end of the second file, and sectors past the sum of the list are not written.
        size_t want = size_t(files[k]) * kSector;
        std::vector<uint8_t> part(want);
        for (size_t i = 0; i < want && at + i < set.size(); ++i) part[i] = set[at + i];
        at += want;
        WriteOrFail(w.titleVob(titleSet, static_cast<int>(k + 1)), part);
    }
}

}  // namespace

// The second byte holds the number of entries given, even if PutAttributes later has room for
// fewer.
std::vector<uint8_t> AudioField(const std::vector<std::array<uint8_t, 8>>& entries) {
    std::vector<uint8_t> f{0x00, static_cast<uint8_t>(entries.size())};
    for (const auto& e : entries) f.insert(f.end(), e.begin(), e.end());
    return f;
}

std::vector<uint8_t> SubpictureField(const std::vector<std::array<uint8_t, 6>>& entries) {
    std::vector<uint8_t> f{0x00, static_cast<uint8_t>(entries.size())};
    for (const auto& e : entries) f.insert(f.end(), e.begin(), e.end());
    return f;
}

// The last byte carries the frame rate in its top two bits, 0x40 for 25 and 0xC0 for 30 frames per
// second, and the BCD frames below: 12 frames at 25 give 0x52.
std::array<uint8_t, 4> Time(int hours, int minutes, int seconds, int frames, bool fps30) {
    return {Bcd(hours), Bcd(minutes), Bcd(seconds),
            static_cast<uint8_t>((fps30 ? 0xC0 : 0x40) | (Bcd(frames) & 0x3F))};
}

std::vector<uint8_t> NavPackBytes(uint32_t startPtm, uint32_t videoStart, uint32_t videoEnd,
                                  NavFault fault) {
    std::vector<uint8_t> s(kSector);
    // Pack header and system header.
    const uint8_t pack[] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04,
                            0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    std::copy(std::begin(pack), std::end(pack), s.begin());
    const uint8_t system[] = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x12};
    std::copy(std::begin(system), std::end(system), s.begin() + 0x0E);
    // PCI packet: private stream 2, substream 0.
    Put32(s, 0x026, 0x000001BF);
    // The two packets fill the sector exactly: 0x02C + 0x03D4 = 0x400, where the DSI packet
    // begins, and 0x406 + 0x03FA = 0x800, the sector's end.
    Put16(s, 0x02A, 0x03D4);
    s[0x02C] = 0x00;
    Put32(s, 0x039, startPtm);  // VOBU_S_PTM
    // DSI packet: private stream 2, substream 1.
    Put32(s, 0x400, 0x000001BF);
    Put16(s, 0x404, 0x03FA);
    s[0x406] = 0x01;
    Put32(s, 0x433, videoStart);  // VOB_V_S_PTM
    Put32(s, 0x437, videoEnd);    // VOB_V_E_PTM
    // The fault goes in last, over a complete pack. Apart from NoNavPack, which overwrites the
    // whole sector, each changes a single byte, so a reader that rejects the pack can only have
    // done so for that byte.
    switch (fault) {
        case NavFault::None:
            break;
        case NavFault::NoNavPack:
            std::fill(s.begin(), s.end(), uint8_t{0x5A});
            break;
        case NavFault::BadPciStartCode:
            s[0x029] = 0xBE;
            break;
        case NavFault::BadPciSubstream:
            s[0x02C] = 0x01;
            break;
        case NavFault::BadDsiStartCode:
            s[0x400] = 0x01;
            break;
        case NavFault::BadDsiSubstream:
            s[0x406] = 0x00;
            break;
    }
    return s;
}

std::vector<uint8_t> NavPackBytes(const NavPack& p) {
    // The other overload lays out the packets and the three times; the fields below are written
    // into that pack and must stay clear of its start codes and lengths.
    std::vector<uint8_t> s = NavPackBytes(p.startPtm, p.videoStart, p.videoEnd);
    // PCI: general information, then the non-seamless angle destinations.
    Put32(s, 0x02D, p.sector);
    Put32(s, 0x03D, p.endPtm);
    for (size_t i = 0; i < 9; ++i) Put32(s, 0x069 + 4 * i, p.nsmlAngle[i]);
    // DSI: general information, seamless playback, seamless angles, search.
    Put32(s, 0x40B, p.sector);
    Put32(s, 0x40F, p.vobuEnd);
    Put16(s, 0x41F, p.vobId);
    s[0x422] = p.cellId;
    Put16(s, 0x427, p.smlCategory);
    Put32(s, 0x429, p.ilvuEnd);
    Put32(s, 0x42D, p.nextIlvu);
    Put16(s, 0x431, p.nextIlvuSize);
    // Each seamless entry is 6 bytes, a 32-bit address and a 16-bit size, so angle 3 is at 0x4BB +
    // 12 = 0x4C7. The non-seamless entries above are 4 bytes without a size, angle 3 at 0x071.
    for (size_t i = 0; i < 9; ++i) {
        Put32(s, 0x4BB + 6 * i, p.smlAngle[i]);
        Put16(s, 0x4BB + 6 * i + 4, p.smlAngleSize[i]);
    }
    Put32(s, 0x541, p.nextVobu);
    Put32(s, 0x545, p.prevVobu);
    return s;
}

std::vector<uint8_t> VobSetBytes(const Domain& d) {
    uint32_t sectors = VobSetSectors(d);
    std::vector<uint8_t> set(size_t(sectors) * kSector);
    // Ordinary sectors carry a pattern that never looks like a NAV pack.
    for (size_t i = 0; i < set.size(); ++i)
        set[i] = static_cast<uint8_t>(0x80 | ((i / kSector + i) & 0x7F));
    if (!d.navPacks.empty()) {
        // The number is spread over four bytes, seven bits in each, to keep the top bits set:
        // sector 300 = 2 * 128 + 44 is stored as 80 80 82 AC. That holds numbers below 2^28.
        for (uint32_t n = 0; n < sectors; ++n)
            for (int k = 0; k < 4; ++k)
                set[size_t(n) * kSector + k] = static_cast<uint8_t>(0x80 | ((n >> (21 - 7 * k)) & 0x7F));
    }
    for (const Cell& c : d.cells) {
        // A cell that starts past the set is skipped, so a table may name a sector the file does
        // not hold.
        if (c.firstSector >= sectors) continue;
        std::vector<uint8_t> nav = NavPackBytes(c.startPtm, c.videoStart, c.videoEnd, c.nav);
        std::copy(nav.begin(), nav.end(), set.begin() + size_t(c.firstSector) * kSector);
    }
    // These come after the cells' packs so that a full NAV pack replaces the plainer one where a
    // cell starts on the same sector.
    for (const NavPack& p : d.navPacks) {
        if (p.sector >= sectors) continue;
        std::vector<uint8_t> nav = NavPackBytes(p);
        std::copy(nav.begin(), nav.end(), set.begin() + size_t(p.sector) * kSector);
    }
    return set;
}

// The sectors of a title set's VOB files.
static uint32_t OwnVobSectors(const TitleSet& ts) {
    uint32_t n = ts.hasMenu ? VobSetSectors(ts.menu) : 0;
    // With a list of files their sizes count, not the set's, because WriteVobSet pads or cuts the
    // set to that list.
    if (ts.title.fileSectors.empty()) return n + VobSetSectors(ts.title);
    for (uint32_t k : ts.title.fileSectors) n += k;
    return n;
}

// A playable title set's sectors: information file, VOBs, backup.
static uint32_t TitleSetSectors(const TitleSet& ts) {
    // The playable flag adds two tables to the IFO, so the size has to be measured with it set, as
    // WriteDisc sets it on its own copy. Otherwise the start sectors in the title search table
    // would not match the files.
    TitleSet playable = ts;
    playable.playable = true;
    return 2 * Sectors(VtsIfoBytes(playable).size()) + OwnVobSectors(ts);
}

static std::vector<TitleEntry> DefaultTitles(const Disc& disc) {
    std::vector<TitleEntry> out;
    for (size_t i = 0; i < disc.titleSets.size(); ++i) {
        std::set<uint8_t> seen;
        for (const Pgc& p : disc.titleSets[i].pgcs) {
            // The first entry chain of a title number gives the title and its chapters; later ones
            // with that number are passed over. `seen` starts afresh for each title set, so title
            // 1 of two sets makes two titles.
            if (!p.entry || !seen.insert(p.titleNumber).second) continue;
            TitleEntry e;
            e.titleSet = static_cast<uint8_t>(i + 1);
            e.titleSetTitle = p.titleNumber;
            e.chapters = static_cast<uint16_t>(p.programMap.size());
            out.push_back(e);
        }
    }
    return out;
}

static std::vector<uint8_t> TitleSearchTable(const std::vector<TitleEntry>& titles) {
    std::vector<uint8_t> t(8 + 12 * titles.size());
    Put16(t, 0, static_cast<uint32_t>(titles.size()));
    Put32(t, 4, static_cast<uint32_t>(t.size() - 1));
    for (size_t i = 0; i < titles.size(); ++i) {
        const TitleEntry& e = titles[i];
        size_t at = 8 + 12 * i;
        // Bytes 8 to 11 of an entry, the title set's first sector, stay 0 here; VmgIfoBytes fills
        // them in for a playable disc, once the sizes are known.
        t[at] = e.playbackType;
        t[at + 1] = e.angles;
        Put16(t, at + 2, e.chapters);
        t[at + 6] = e.titleSet;
        t[at + 7] = e.titleSetTitle;
    }
    return t;
}

std::vector<uint8_t> VmgIfoBytes(const Disc& disc, IfoLayout* layout) {
    std::vector<uint8_t> f(kSector);
    const std::string id = "DVDVIDEO-VMG";
    std::copy(id.begin(), id.end(), f.begin());
    f[0x021] = 0x11;  // version 1.1
    int count = disc.titleSetCountByte >= 0 ? disc.titleSetCountByte
                                            : static_cast<int>(disc.titleSets.size());
    f[0x03E] = 0x00;
    f[0x03F] = static_cast<uint8_t>(count);
    Put32(f, 0x080, 0x15B);  // last byte of the 348-byte header
    if (disc.playable) {
        Put16(f, 0x026, 1);  // one volume, this one, side 0
        Put16(f, 0x028, 1);
        f[0x02A] = 1;
        Put16(f, 0x03E, static_cast<uint32_t>(count));
        // The first-play chain, after the header: JumpTT 1.
        Pgc firstPlay;
        // This chain only runs its command, so it has no programs and its map offset stays 0.
        firstPlay.programMap.clear();
        firstPlay.preCommands = {{0x30, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}};
        std::vector<uint8_t> pgc = PgcBytes(firstPlay);
        PutBytes(f, 0x400, pgc, pgc.size());
        Put32(f, 0x084, 0x400);
        // The header now reaches to the end of the chain behind it: 236 bytes and a 16-byte
        // command table make 252, so its last byte is 0x400 + 251 = 0x4FB.
        Put32(f, 0x080, static_cast<uint32_t>(0x400 + pgc.size() - 1));
    }
    IfoLayout l;
    if (disc.hasMenu) {
        PutAttributes(f, 0x100, 0x102, 10, 0x154, 8, disc.menu.attributes);
        l.menuCadt = static_cast<uint32_t>(f.size());
        Put32(f, kMenuCadtSector, l.menuCadt / kSector);
        Append(f, CellAddressTable(disc.menu));
    }
    l.titleSearch = static_cast<uint32_t>(f.size());
    Put32(f, kTitleSearchSector, l.titleSearch / kSector);
    Append(f, TitleSearchTable(disc.titles ? *disc.titles : DefaultTitles(disc)));
    // The file's length is final only after the last Append, and the menu VOB starts right behind
    // the IFO, so these fields cannot be set earlier.
    uint32_t ifoSectors = Sectors(f.size());
    Put32(f, 0x01C, ifoSectors - 1);  // last sector of the IFO
    if (disc.hasMenu) Put32(f, kMenuVobStart, ifoSectors);
    if (disc.playable) {
        // The video manager's last sector, its backup included; then each
        // title set's first sector in the title search pointers.
        uint32_t vmgSectors = 2 * ifoSectors + (disc.hasMenu ? VobSetSectors(disc.menu) : 0);
        Put32(f, 0x00C, vmgSectors - 1);
        std::vector<uint32_t> starts;
        // The title sets follow the video manager without gaps. With an IFO of 2 sectors and no
        // menu, the manager ends at sector 3 and title set 1 starts at sector 4.
        uint32_t at = vmgSectors;
        for (const TitleSet& ts : disc.titleSets) {
            starts.push_back(at);
            at += TitleSetSectors(ts);
        }
        const std::vector<TitleEntry> titles = disc.titles ? *disc.titles : DefaultTitles(disc);
        for (size_t i = 0; i < titles.size(); ++i) {
            size_t n = titles[i].titleSet;
            // A title that names set 0 or a set the disc does not have keeps a start sector of 0.
            if (n >= 1 && n <= starts.size()) Put32(f, l.titleSearch + 8 + 12 * i + 8, starts[n - 1]);
        }
    }
    l.size = static_cast<uint32_t>(f.size());
    if (layout != nullptr) *layout = l;
    return f;
}

std::vector<uint8_t> VtsIfoBytes(const TitleSet& ts, IfoLayout* layout) {
    std::vector<uint8_t> f(kSector);
    const std::string id = "DVDVIDEO-VTS";
    std::copy(id.begin(), id.end(), f.begin());
    f[0x021] = 0x11;
    Put32(f, 0x080, 0x3D7);  // last byte of the 984-byte header
    IfoLayout l;
    if (ts.hasMenu) PutAttributes(f, 0x100, 0x102, 10, 0x154, 8, ts.menu.attributes);
    // The rooms are a 2-byte head plus the entries: 66 = 2 + 8 * 8 holds eight audio streams and
    // 194 = 2 + 32 * 6 holds 32 subpicture streams. The menu's 10 and 8 hold one of each.
    PutAttributes(f, 0x200, 0x202, 66, 0x254, 194, ts.title.attributes);

    l.pgcit = static_cast<uint32_t>(f.size());
    Put32(f, kPgcitSector, l.pgcit / kSector);
    std::vector<uint32_t> pgcOffsets;
    Append(f, PgcTableBytes(ts.pgcs, pgcOffsets));
    // PgcTableBytes counts from the table's start; the layout keeps offsets from the start of the
    // file, ready for the patch helpers.
    for (uint32_t o : pgcOffsets) l.pgcs.push_back(l.pgcit + o);

    if (ts.hasMenu) {
        l.menuCadt = static_cast<uint32_t>(f.size());
        Put32(f, kMenuCadtSector, l.menuCadt / kSector);
        Append(f, CellAddressTable(ts.menu));
    }
    l.titleCadt = static_cast<uint32_t>(f.size());
    Put32(f, kTitleCadtSector, l.titleCadt / kSector);
    Append(f, CellAddressTable(ts.title));

    if (ts.playable) {
        // Read before the Append: the current length is where the next table starts, and the
        // division is exact because each table was padded.
        Put32(f, 0x0C8, static_cast<uint32_t>(f.size() / kSector));
        Append(f, PartOfTitleTable(ts.pgcs));
        Put32(f, 0x0E4, static_cast<uint32_t>(f.size() / kSector));
        Append(f, VobuAddressMap(ts.title));
    }

    uint32_t ifoSectors = Sectors(f.size());
    Put32(f, 0x01C, ifoSectors - 1);
    if (ts.hasMenu) Put32(f, kMenuVobStart, ifoSectors);
    // The title VOBs come after the IFO and the menu VOB: with 3 and 5 sectors of those, at sector
    // 8.
    Put32(f, 0x0C4, ifoSectors + (ts.hasMenu ? VobSetSectors(ts.menu) : 0));  // title VOBs
    // The last sector counts the IFO twice, for its backup: with an IFO of 5 sectors and 26
    // sectors of VOBs it is 2 * 5 + 26 - 1 = 35.
    if (ts.playable) Put32(f, 0x00C, 2 * ifoSectors + OwnVobSectors(ts) - 1);
    l.size = static_cast<uint32_t>(f.size());
    if (layout != nullptr) *layout = l;
    return f;
}

std::string WrittenDisc::file(const std::string& name) const { return folder + Separator() + name; }

std::string WrittenDisc::menuVob(int n) const {
    return n == 0 ? file("VIDEO_TS.VOB") : file("VTS_" + TwoDigits(n) + "_0.VOB");
}

std::string WrittenDisc::titleVob(int n, int k) const {
    return file("VTS_" + TwoDigits(n) + "_" + std::to_string(k) + ".VOB");
}

Disc FourTitleSets() {
    Disc disc;
    disc.titleSets.resize(4);
    for (uint32_t i = 0; i < 4; ++i) {
        TitleSet& ts = disc.titleSets[i];
        // Sizes and times grow with i, so a reader that mixes up title sets gets other numbers.
        // The sets hold 10, 12, 14 and 16 sectors; in the last, cell 1 is sectors 0 to 6 and cell
        // 2 is 7 to 15.
        ts.title.cells = {{.vobId = 1, .cellId = 1, .lastSector = 3 + i},
                          {.vobId = 1, .cellId = 2, .firstSector = 4 + i, .lastSector = 9 + 2 * i}};
        ts.pgcs = {{.titleNumber = 1,
                    .programMap = {1, 2},
                    .cells = {{Time(0, 0, 1 + i, 0), 1, 1}, {Time(0, 0, 7, 0), 1, 2}}},
                   {.titleNumber = 2, .cells = {{Time(0, 1, i, 0), 1, 2}}}};
    }
    disc.titles = std::vector<TitleEntry>{};
    // The disc's title numbers do not follow the title sets: titles 1 and 2 are in set 3, titles 3
    // and 4 in set 1.
    for (uint8_t ts : {3, 1, 4, 2})
        for (uint8_t t : {1, 2}) disc.titles->push_back({.titleSet = ts, .titleSetTitle = t});
    return disc;
}

WrittenDisc WriteDisc(const TempDir& dir, const Disc& disc) {
    WrittenDisc w;
    w.folder = dir.file("VIDEO_TS");
    std::error_code ec;
    fs::create_directories(w.folder, ec);
    // EXPECT rather than ASSERT, since a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_FALSE(ec) << "cannot create " << w.folder;

    std::vector<uint8_t> vmg = VmgIfoBytes(disc, &w.vmg);
    // The path goes in after the call, because VmgIfoBytes assigns the whole layout and would
    // clear it; the same holds for the title sets below.
    w.vmg.path = w.file("VIDEO_TS.IFO");
    WriteOrFail(w.vmg.path, vmg);
    if (disc.hasMenu && HasVobSet(disc.menu)) WriteVobSet(w, disc.menu, true, 0);

    // One more than the title sets, so that w.vts[n] is title set n; index 0 stays unused.
    w.vts.resize(disc.titleSets.size() + 1);
    for (size_t i = 0; i < disc.titleSets.size(); ++i) {
        int n = static_cast<int>(i + 1);
        // Works on a copy, so that the disc's playable flag can reach each title set without
        // changing the caller's disc.
        TitleSet ts = disc.titleSets[i];
        ts.playable = ts.playable || disc.playable;
        std::vector<uint8_t> ifo = VtsIfoBytes(ts, &w.vts[n]);
        w.vts[n].path = w.file("VTS_" + TwoDigits(n) + "_0.IFO");
        WriteOrFail(w.vts[n].path, ifo);
        if (ts.hasMenu && HasVobSet(ts.menu)) WriteVobSet(w, ts.menu, true, n);
        if (HasVobSet(ts.title)) WriteVobSet(w, ts.title, false, n);
    }

    if (!disc.videoRmFiles.empty()) {
        std::string rm = dir.file("VIDEO_RM");
        fs::create_directories(rm, ec);
        EXPECT_FALSE(ec) << "cannot create " << rm;
        for (const std::string& name : disc.videoRmFiles)
            WriteOrFail(rm + Separator() + name, std::vector<uint8_t>(16, 0));
    }
    return w;
}

// A file that cannot be opened and an empty file both give an empty result.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t CellEntryOffset(const std::string& path, bool title, uint32_t index) {
    std::vector<uint8_t> f = ReadAll(path);
    const uint32_t field = title ? kTitleCadtSector : kMenuCadtSector;
    EXPECT_GE(f.size(), size_t(field) + 4) << path << " has no cell address table field";
    if (f.size() < size_t(field) + 4) return 0;
    // The header field holds a big-endian sector number, which is turned into the byte offset of
    // the table and then of the 12-byte entry. The index is not checked against the table's
    // length.
    const uint32_t sector = uint32_t(f[field]) << 24 | uint32_t(f[field + 1]) << 16 |
                            uint32_t(f[field + 2]) << 8 | f[field + 3];
    return sector * kSector + kTableHeader + index * 12;
}

void PatchBytes(const std::string& path, uint32_t offset, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> f = ReadAll(path);
    ASSERT_FALSE(f.empty()) << "cannot read " << path;
    // A patch that reaches past the end makes the file longer, with zeros in any gap.
    if (f.size() < offset + bytes.size()) f.resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), f.begin() + offset);
    WriteOrFail(path, f);
}

void PatchU16(const std::string& path, uint32_t offset, uint16_t value) {
    PatchBytes(path, offset, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

void PatchU32(const std::string& path, uint32_t offset, uint32_t value) {
    PatchBytes(path, offset,
               {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

void TruncateFile(const std::string& path, uint32_t size) {
    std::error_code ec;
    fs::resize_file(path, size, ec);
    ASSERT_FALSE(ec) << "cannot truncate " << path;
}

// Removing a file that does not exist fails the test too, as fs::remove then returns false.
void RemoveFile(const std::string& path) {
    std::error_code ec;
    ASSERT_TRUE(fs::remove(path, ec)) << "cannot remove " << path;
}

// Exactly 12 bytes are replaced: a shorter identifier is filled up with zeros, a longer one is
// cut.
void SetIdentifier(const std::string& path, const std::string& identifier) {
    std::vector<uint8_t> id(12, 0);
    std::copy_n(identifier.begin(), std::min<size_t>(12, identifier.size()), id.begin());
    PatchBytes(path, 0, id);
}

// `table` is a byte offset as IfoLayout holds it, not a sector number. The entries stay as they
// are, so the table can claim more or less than it holds.
void SetEndAddress(const std::string& path, uint32_t table, uint32_t value) {
    PatchU32(path, table + kTableEndAddress, value);
}

void TruncateInside(const std::string& path, uint32_t table, uint32_t bytesIn) {
    TruncateFile(path, table + bytesIn);
}

}  // namespace kit
