/*
 * Finds out which title sets of a disc could not be read and why, and gathers other signs of
 * damage as lines of text: cells without an end, cells not found, title sets beyond the count,
 * backups that differ. FailedTitleSets picks suspects by the tables the reader filled,
 * ProbeTitleSet opens each one again, and Reason turns the status into words by looking at the
 * files themselves. Two things keep state between calls: BackupCheck holds fingerprints from Hold
 * until Compare, and NameCellsFrom sets the files UnfoundCell looks names up in.
 */
#include "damage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "digest.h"
#include "disc.h"
#include "format.h"
#include "tables.h"

namespace cli {

namespace {

std::string TwoDigits(ULONG n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02u", unsigned(n % 100));
    return text;
}

// A VOB set read completely: every VOB with its cells.
bool Whole(const DomainInfo& d) {
    // A domain without VOBs passes as whole, which is right for a title set that has no menus;
    // LooksUnread tests the title VOBs for that case itself.
    for (const VobInfo& v : Vobs(d))
        if (v.cellCount == 0 || v.cells == nullptr) return false;
    return true;
}

// A title set whose reading stopped early: no program chains, chains that
// were never filled in (a chain the reader reached carries its title set),
// or a VOB set cut short. Only these are opened again to learn why.
bool LooksUnread(Ripper& r, ULONG ts) {
    const PgcTable& table = Pgcs(r, ts);
    if (table.pgcCount == 0 || table.pgcs == nullptr || table.titleSet != LONG(ts)) return true;
    for (const PgcInfo& pgc : Pgcs(table))
        if (pgc.titleSet != LONG(ts)) return true;
    const DomainInfo& titles = TitleDomain(r, ts);
    return titles.vobCount == 0 || !Whole(titles) || !Whole(MenuDomain(r, ts));
}

bool IsFile(DiscFiles& files, const std::string& name) { return files.Look(name).file; }

// A file that is there for certain: one whose lookup failed on damage around
// it (an image's folder cut short) may not be there at all.
bool Present(DiscFiles& files, const std::string& name) {
    // A lookup problem is forgiven when the size is known, since the file's entry was then found.
    const DiscFiles::Facts facts = files.Look(name);
    return facts.file && (facts.sized || facts.problem.empty());
}

// Whether a title set's information file says it has menus: its menu VOB
// start sector (bytes 0x0C0 to 0x0C3) is not zero.
bool SaysMenus(DiscFiles& files, const std::string& ifo) {
    std::string head = files.Head(ifo, 0xC4);
    // Too short a header counts as no menus, so Reason goes on to the title VOBs.
    return head.size() == 0xC4 && head.compare(0xC0, 4, std::string(4, '\0')) != 0;
}

// Big-endian: the bytes 00 00 01 02 give 258. Data that ends before the four bytes gives 0, which
// the callers take as "no such table", so they need no length check of their own.
uint32_t U32(const std::string& b, size_t at) {
    return b.size() < at + 4 ? 0
                             : uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
                                   uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

// A private-stream-2 packet of `substream` at `at`, as a NAV pack holds two.
bool Packet(const std::string& sector, size_t at, uint8_t substream) {
    // The start code holds zero bytes, so its string is built with an explicit length. Two length
    // bytes follow it, and the substream number comes after them at 6.
    return sector.size() > at + 6 && sector.compare(at, 4, std::string("\0\0\1\xBF", 4)) == 0 &&
           uint8_t(sector[at + 6]) == substream;
}

// The first cell of title set `ts`, menus first as the reader goes, whose
// first sector holds no NAV pack: "title cell 1:2 does not begin with a NAV
// pack (sector 117 of VTS_02_1.VOB)". Empty when every cell's does.
std::string MissingNavPack(DiscFiles& files, ULONG ts) {
    // Goes through the cell address tables of the information file, whose start sectors lie at
    // 0xD8 for the menus and 0xE0 for the titles, places each cell's first sector in a VOB file
    // and reads that sector. It reads one sector per table entry until the first miss, so it is
    // left to the case where a set has already failed as malformed.
    constexpr uint32_t kSector = 2048;
    const std::string prefix = "VTS_" + TwoDigits(ts) + "_";
    const std::string ifo = prefix + "0.IFO";
    const std::string header = files.Head(ifo, 0xE4);
    for (bool menu : {true, false}) {
        const uint32_t table = U32(header, menu ? 0xD8 : 0xE0);
        if (table == 0) continue;
        const uint64_t at = uint64_t(table) * kSector;
        const uint32_t end = U32(files.Read(ifo, at, 8), 4);
        // The end is the offset of the table's last byte, counted from its start; 8 bytes of
        // header come before entries of 12. An end of 247 gives (248 - 8) / 12 = 20 entries. The
        // cap keeps a damaged end from asking for a huge read.
        const size_t entries = end < 8 ? 0 : std::min<size_t>((end + 1 - 8) / 12, 65535);
        const std::string body = files.Read(ifo, at + 8, entries * 12);
        // The domain's VOB files, with the sector each begins at in the set.
        std::vector<std::pair<std::string, uint64_t>> vobs;
        uint64_t sectors = 0;
        for (int k = menu ? 0 : 1; k <= (menu ? 0 : 9); ++k) {
            const std::string name = prefix + std::to_string(k) + ".VOB";
            const DiscFiles::Facts facts = files.Look(name);
            // Stops at the first gap: without this file's size, the start of the ones after it is
            // not known.
            if (!facts.file || !facts.sized) break;
            vobs.push_back({name, sectors});
            sectors += facts.size / kSector;
        }
        for (size_t i = 0; i + 12 <= body.size(); i += 12) {
            // An entry holds the VOB number in bytes 0 and 1, the cell number in byte 2 and the
            // first sector, counted through the whole set, from byte 4.
            const uint32_t first = U32(body, i + 4);
            // From the last file back, the first that begins at or before the sector is the one
            // holding it. If the first file has 524272 sectors, sector 524389 is sector 117 of the
            // second.
            for (size_t v = vobs.size(); v-- > 0;) {
                if (first < vobs[v].second) continue;
                const uint64_t inFile = first - vobs[v].second;
                const std::string sector = files.Read(vobs[v].first, inFile * kSector, kSector);
                // A sector that did not come back whole is passed over: it proves nothing about
                // the pack. A NAV pack has its two packets at fixed places, substream 0 at 0x26
                // and substream 1 at 0x400.
                if (sector.size() == kSector &&
                    (!Packet(sector, 0x26, 0) || !Packet(sector, 0x400, 1)))
                    return std::string(menu ? "menu" : "title") + " cell " +
                           std::to_string((uint8_t(body[i]) << 8) | uint8_t(body[i + 1])) + ":" +
                           std::to_string(uint8_t(body[i + 2])) +
                           " does not begin with a NAV pack (sector " + std::to_string(inFile) +
                           " of " + vobs[v].first + ")";
                break;
            }
        }
    }
    return {};
}

// Words a failed status for the user. The status alone says little, so each case looks at the
// files again and names the most definite cause first, with a general sentence last. The path
// length is tested ahead of them all.
std::string Reason(DiscFiles& files, ULONG ts, HRESULT status) {
    const std::string prefix = "VTS_" + TwoDigits(ts) + "_";
    const std::string ifo = prefix + "0.IFO";
    const std::string path = files.SpeltPath(ifo);
    if (path.size() > kMaxPath)
        return "the path of " + ifo + " is too long (" + std::to_string(path.size()) +
               " characters; at most " + std::to_string(kMaxPath) + ")";
    switch (status) {
        case RIPPER_E_INVALID: {
            const DiscFiles::Facts facts = files.Look(ifo);
            if (!facts.exists) return ifo + " is missing";
            if (!facts.file) return ifo + " is not a file";
            if (!facts.problem.empty()) return ifo + " " + facts.problem;
            // The identifier alone takes 12 bytes.
            if (facts.sized && facts.size < 12)
                return ifo + " is too short to be an information file";
            return ifo + " cannot be opened or read";
        }
        case RIPPER_E_BAD_FORMAT: {
            if (files.Head(ifo, 12) != "DVDVIDEO-VTS")
                return ifo + " is not a title-set information file";
            // Reached with a proper identifier, so the fault lies in the tables or in the cells
            // they point to; a cell without its NAV pack is named if there is one.
            const std::string nav = MissingNavPack(files, ts);
            return nav.empty() ? ifo + " is malformed" : nav;
        }
        case RIPPER_E_FILE_OPEN: {
            // The menus are read first, so a menu VOB that cannot be read stops the title set
            // there.
            const DiscFiles::Facts menu = files.Look(prefix + "0.VOB");
            if (SaysMenus(files, ifo) && (!menu.file || !menu.problem.empty()))
                return MissingVob(files, ts, true);
            return MissingVob(files, ts, false);
        }
        case RIPPER_E_FILE_READ: {
            // A VOB file with a problem of its own comes before an image cut short, because it
            // names the file.
            const std::string vob = VobProblem(files, ts);
            if (!vob.empty()) return vob;
            const std::string cut = files.CutShort();
            if (!cut.empty()) return cut;
            return ifo +
                   " is shorter than its tables say, or a file of the title set cannot be read";
        }
        case RIPPER_E_NEXT_FILE:
            return "a cell begins past the end of its VOB files (" + MissingVob(files, ts, false) +
                   ")";
        default:
            return StatusText(status);
    }
}

}  // namespace

// Opens one title set by its information file and records the status, with a reason only on
// failure. The probe is a separate ripper, so the tables of the disc already opened are left as
// they are.
TitleSetFailure ProbeTitleSet(Ripper& probe, DiscFiles& files, ULONG ts) {
    TitleSetFailure f;
    f.titleSet = ts;
    const std::string name = "VTS_" + TwoDigits(ts) + "_0.IFO";
    // Open is given the name as the disc reader builds it (a title set is
    // known by its capitals); this tool reads the file as it is spelt.
    const std::string canonical = files.OpenPath(name);
    // A file that is not a title set's would be read alone as whatever it is.
    const std::string identifier = IsFile(files, name) ? files.Head(name, 12) : std::string();
    // Less than 12 bytes is not called foreign: Open then gives its own status, and Reason tells
    // missing from too short.
    const bool foreign = identifier.size() == 12 && identifier != "DVDVIDEO-VTS";
    // Too long a path is failed here without calling Open.
    if (canonical.size() > kMaxPath)
        f.status = RIPPER_E_FILE_OPEN;
    else
        f.status = foreign ? RIPPER_E_BAD_FORMAT : probe->Open(canonical.c_str());
    if (FAILED(f.status)) f.reason = Reason(files, ts, f.status);
    return f;
}

// Title sets of an opened disc that did not read. Looking unread is just a suspicion: a set that
// opens well by itself is not listed.
std::vector<TitleSetFailure> FailedTitleSets(Ripper& r, DiscFiles& files) {
    std::vector<TitleSetFailure> out;
    LONG count = 0;
    if (FAILED(r->GetTitleSetCount(&count)) || count <= 0) return out;
    Ripper probe;
    bool created = false;
    std::string error;
    for (ULONG ts = 1; ts <= ULONG(count) && ts < kMaxTitleSets; ++ts) {
        if (!LooksUnread(r, ts)) continue;
        // The probe is made at the first suspect, so a disc in order does not pay for it. If it
        // cannot be made, the suspect is still listed, with E_FAIL, and the next one tries again.
        if (!created && !probe.Create(r.modulePath(), error)) {
            out.push_back({ts, E_FAIL, "its tables came out empty (" + error + ")"});
            continue;
        }
        created = true;
        TitleSetFailure f = ProbeTitleSet(probe, files, ts);
        if (FAILED(f.status)) out.push_back(f);
    }
    return out;
}

// For a disc that did not open there are no tables to judge by, so each title set the video
// manager counts is probed. Without a readable video manager header the list stays empty.
std::vector<TitleSetFailure> FailedTitleSetsOfUnopened(const std::string& modulePath,
                                                       DiscFiles& files,
                                                       const std::string& vmgName) {
    std::vector<TitleSetFailure> out;
    const std::string head = files.Head(vmgName, 0x40);
    if (head.size() < 0x40 || head.compare(0, 12, "DVDVIDEO-VMG") != 0) return out;
    // The low seven bits of the byte: 0x83 gives 3.
    const ULONG count = static_cast<unsigned char>(head[0x3F]) & 0x7F;  // as the reader takes it
    Ripper probe;
    std::string error;
    if (count == 0 || !probe.Create(modulePath, error)) return out;
    for (ULONG ts = 1; ts <= count && ts < kMaxTitleSets; ++ts) {
        TitleSetFailure f = ProbeTitleSet(probe, files, ts);
        if (FAILED(f.status)) out.push_back(f);
    }
    return out;
}

std::string Describe(const TitleSetFailure& f) {
    return "title set " + std::to_string(f.titleSet) + " could not be read: " + f.reason;
}

// The pointer goes into the caller's vector and is good only while that is alive and unchanged;
// null means the set has no failure.
const TitleSetFailure* FailureOf(const std::vector<TitleSetFailure>& failures, ULONG ts) {
    for (const TitleSetFailure& f : failures)
        if (f.titleSet == ts) return &f;
    return nullptr;
}

void WriteFailures(Json& doc, const std::vector<TitleSetFailure>& failures) {
    // Set before the loop, so the document has the key, with an empty array, even when nothing
    // failed.
    Json& list = doc["failedTitleSets"] = Json::array();
    for (const TitleSetFailure& f : failures)
        list.push_back(
            {{"titleSet", f.titleSet}, {"status", StatusHex(f.status)}, {"text", f.reason}});
}

void ReportFailures(const std::vector<TitleSetFailure>& failures) {
    std::vector<std::string> lines;
    for (const TitleSetFailure& f : failures) lines.push_back(Describe(f));
    ReportLines(lines);
}

bool HasNoEnd(const CellInfo& c) { return !TolvaneCellHasEnd(&c); }

std::string NoEndWarning(const std::string& what) {
    return what + " has no end in its table (its last sector is stored as 0 or as all ones): " +
           "a rip gives its first sector only";
}

std::vector<std::string> CellsWithoutEnd(Ripper& r) {
    std::vector<std::string> out;
    // The video manager and the title sets the tables hold: the other slots are empty.
    std::vector<ULONG> sets = TitleSets(r);
    // Set 0 stands for the video manager and is looked at first.
    sets.insert(sets.begin(), 0);
    for (ULONG ts : sets)
        for (bool menu : {true, false}) {
            const DomainInfo& d = menu ? MenuDomain(r, ts) : TitleDomain(r, ts);
            if (Vobs(d).size == 0) continue;
            const std::string set =
                ts == 0 ? "the video manager" : "title set " + std::to_string(ts);
            for (const VobInfo& v : Vobs(d))
                for (const CellInfo& c : Cells(v))
                    if (HasNoEnd(c))
                        out.push_back(NoEndWarning(std::string(menu ? "menu" : "title") + " cell " +
                                                   std::to_string(v.vobId) + ":" +
                                                   std::to_string(c.cellId) + " of " + set));
        }
    return out;
}

void ReportLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) std::fprintf(stderr, "tolvane: %s\n", line.c_str());
    std::fflush(stderr);  // before what goes to standard output, where stderr is buffered
}

namespace {
// Set by NameCellsFrom and not owned: the DiscFiles must outlive its use by UnfoundCell, or be
// replaced by null, with which cells are named by their place in the chain.
DiscFiles* g_cellFiles = nullptr;

// Entry `k` (from 1) of the cell position table of program chain `index`
// of title set `ts`, as "1:9"; empty when the information file does not say.
std::string PositionEntry(DiscFiles& files, ULONG ts, size_t index, size_t k) {
    // Follows the offsets in the information file: the sector at 0xCC leads to the chain table,
    // whose 8-byte entries start after 8 bytes and hold the chain's offset in their last four; the
    // chain has its cell count in byte 3 and the offset of its position table at 0xEA. Index 2
    // reads the entry at 24, and k = 3 the 4 bytes at 8 in the position table.
    const std::string ifo = "VTS_" + TwoDigits(ts) + "_0.IFO";
    const uint64_t table = uint64_t(U32(files.Head(ifo, 0xD0), 0xCC)) * 2048;
    const std::string pointer = files.Read(ifo, table + 8 + 8 * uint64_t(index), 8);
    // Zero also stands for a header too short to hold the sector.
    if (table == 0 || pointer.size() < 8) return {};
    const uint64_t pgc = table + U32(pointer, 4);
    const std::string head = files.Read(ifo, pgc, 0xEC);
    if (head.size() < 0xEC || k == 0 || k > uint8_t(head[3])) return {};
    const uint32_t positions = (uint32_t(uint8_t(head[0xEA])) << 8) | uint8_t(head[0xEB]);
    const std::string entry = files.Read(ifo, pgc + positions + 4 * uint64_t(k - 1), 4);
    if (positions == 0 || entry.size() < 4) return {};
    return std::to_string((uint8_t(entry[0]) << 8) | uint8_t(entry[1])) + ":" +
           std::to_string(uint8_t(entry[3]));
}
}  // namespace

void NameCellsFrom(DiscFiles* files) { g_cellFiles = files; }

// All three must be zero: a cell with either of its numbers set is not meant, even when its end is
// 0.
bool Unfound(const CellInfo& c) { return c.vobId == 0 && c.cellId == 0 && c.endOffset == 0; }

std::string UnfoundCell(Ripper& r, const TitleRef& t) {
    size_t k = 0;
    for (const ProgramInfo& p : Programs(*t.pgc))
        for (const CellInfo& c : Cells(p)) {
            // Counts from 1 through the whole chain and does not restart at each program, as the
            // position table that PositionEntry reads is laid out by chain.
            ++k;
            if (!Unfound(c)) continue;
            const PgcTable& table = Pgcs(r, t.titleSet);
            // Needs t.pgc to point into this very table. The test against pgcCount below keeps an
            // index outside it from being looked up.
            const size_t index = size_t(t.pgc - table.pgcs);
            const std::string named = g_cellFiles != nullptr && index < table.pgcCount
                                          ? PositionEntry(*g_cellFiles, t.titleSet, index, k)
                                          : std::string();
            return named.empty() ? "cell " + std::to_string(k) + " of its program chain"
                                 : "cell " + named;
        }
    return {};
}

// Each information file has a backup copy that should be the same bytes;
// this much of each is compared.
constexpr size_t kMostCompared = 16 << 20;

std::vector<std::string> TitleSetsBeside(Ripper& r, DiscFiles& files) {
    std::vector<std::string> out;
    LONG count = 0;
    if (FAILED(r->GetTitleSetCount(&count)) || count <= 0) return out;
    std::vector<LONG> beside;
    // Starts after the last set the video manager counts, so a file found here is one the count
    // leaves out. Present is used rather than IsFile, lest a damaged folder make up title sets.
    for (ULONG ts = ULONG(count) + 1; ts < kMaxTitleSets; ++ts)
        if (Present(files, "VTS_" + TwoDigits(ts) + "_0.IFO")) beside.push_back(LONG(ts));
    if (!beside.empty())
        out.push_back(std::string(beside.size() == 1 ? "title set " : "title sets ") +
                      NumberList(beside) + (beside.size() == 1 ? " lies" : " lie") +
                      " beside VIDEO_TS.IFO, which counts " + std::to_string(count) +
                      (count == 1 ? " title set" : " title sets") + ": its tables may be damaged");
    return out;
}

// Takes fingerprints of the information files for a later Compare, so their bytes need not be kept
// or read twice. It may be called again with more sets: those already held are skipped. With
// backupsNow false the title sets' backups are left for Compare to read.
void BackupCheck::Hold(DiscFiles& files, const std::vector<ULONG>& titleSets, bool backupsNow) {
    std::vector<ULONG> sets = titleSets;
    std::sort(sets.begin(), sets.end());
    sets.erase(std::unique(sets.begin(), sets.end()), sets.end());
    for (ULONG ts : sets) {
        if (ts >= kMaxTitleSets) continue;
        bool known = false;
        for (const Held& h : held_) known = known || h.titleSet == ts;
        if (known) continue;
        Held held;
        held.titleSet = ts;
        held.stem = ts == 0 ? "VIDEO_TS" : "VTS_" + TwoDigits(ts) + "_0";
        // Without both files there is nothing to compare, and a missing one is not reported here.
        if (!IsFile(files, held.stem + ".IFO") || !IsFile(files, held.stem + ".BUP")) continue;
        held.ifo = Fingerprint(files.Head(held.stem + ".IFO", kMostCompared));
        if (held.ifo.size == 0) continue;
        // The video manager's backup lies before every title set: it is
        // read on the way.
        held.bupHeld = ts == 0 || backupsNow;
        if (held.bupHeld) held.bup = Fingerprint(files.Head(held.stem + ".BUP", kMostCompared));
        held_.push_back(std::move(held));
    }
}

// Size 0 stands for a file that gave no bytes, and a countByte of -1 for one too short to have the
// byte at 0x3F.
BackupCheck::Print BackupCheck::Fingerprint(const std::string& bytes) {
    Print print;
    print.size = bytes.size();
    if (bytes.empty()) return print;
    Sha256 digest;
    digest.Update(bytes.data(), bytes.size());
    print.digest = digest.Finish();
    print.countByte = bytes.size() > 0x3F ? static_cast<unsigned char>(bytes[0x3F]) : -1;
    return print;
}

std::vector<std::string> BackupCheck::Compare(Ripper& r, DiscFiles& files) {
    std::vector<std::string> out;
    // Taken out of the object at once, so what was held is compared a single time and is dropped
    // even if the count below cannot be had.
    std::vector<Held> held = std::move(held_);
    held_.clear();
    LONG count = 0;
    if (FAILED(r->GetTitleSetCount(&count)) || count <= 0) return out;
    std::sort(held.begin(), held.end(),
              [](const Held& a, const Held& b) { return a.titleSet < b.titleSet; });
    for (const Held& h : held) {
        if (h.titleSet > ULONG(count)) continue;
        const Print bup =
            h.bupHeld ? h.bup : Fingerprint(files.Head(h.stem + ".BUP", kMostCompared));
        // A backup that cannot be read is passed over rather than called different. Sizes are of
        // the part read, at most 16 MiB.
        if (bup.size == 0 || (bup.size == h.ifo.size && bup.digest == h.ifo.digest)) continue;
        const std::string backup = h.stem + ".BUP, the backup of " + h.stem + ".IFO, ";
        // For the video manager, differing counts say more than "differs": they show which number
        // of title sets each copy claims.
        if (h.titleSet == 0 && h.ifo.countByte >= 0 && bup.countByte >= 0 &&
            h.ifo.countByte != bup.countByte)
            out.push_back(backup + "counts " + std::to_string(bup.countByte & 0x7F) +
                          " title sets where VIDEO_TS.IFO counts " + std::to_string(count));
        else
            out.push_back(backup + "differs from it: one of them is damaged");
    }
    return out;
}

// Hold and Compare in one go, with the backups read straight away.
std::vector<std::string> BackupsAtOdds(Ripper& r, DiscFiles& files,
                                       const std::vector<ULONG>& titleSets) {
    BackupCheck check;
    check.Hold(files, titleSets, true);
    return check.Compare(r, files);
}

std::string VobProblem(DiscFiles& files, ULONG ts) {
    const std::string prefix = ts == 0 ? "VIDEO_TS" : "VTS_" + TwoDigits(ts) + "_";
    for (int k = 0; k <= (ts == 0 ? 0 : 9); ++k) {
        const std::string name = ts == 0 ? "VIDEO_TS.VOB" : prefix + std::to_string(k) + ".VOB";
        const DiscFiles::Facts facts = files.Look(name);
        if (!facts.problem.empty()) return name + " " + facts.problem;
        // A missing file 0 does not end the search, since a title set without menus has none; a
        // gap among the title VOBs does.
        if (!facts.exists && k > 0) break;
    }
    return {};
}

std::string MissingVob(DiscFiles& files, ULONG ts, bool menu) {
    if (menu) {
        std::string name = ts == 0 ? "VIDEO_TS.VOB" : "VTS_" + TwoDigits(ts) + "_0.VOB";
        const DiscFiles::Facts facts = files.Look(name);
        if (!facts.problem.empty()) return name + " " + facts.problem;
        return facts.file ? name + " cannot be opened" : name + " is missing";
    }
    std::string prefix = "VTS_" + TwoDigits(ts) + "_";
    // The number of title VOBs present in a row from 1. With files 1 to 3 there it ends at 3, and
    // the message names number 4 as missing; a file with a problem is reported before that.
    int last = 0;
    for (; last < 12; ++last) {
        const std::string name = prefix + std::to_string(last + 1) + ".VOB";
        const DiscFiles::Facts facts = files.Look(name);
        if (!facts.problem.empty()) return name + " " + facts.problem;
        if (!facts.file) break;
    }
    if (last == 0) return prefix + "1.VOB is missing";
    if (last == 12) return "a VOB file cannot be opened";
    return "the cells run past " + prefix + std::to_string(last) + ".VOB, and " + prefix +
           std::to_string(last + 1) + ".VOB is missing";
}

}  // namespace cli
