#include "damage.h"

#include <cstdio>
#include <cstring>

#include "disc.h"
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

// Whether a title set's information file says it has menus: its menu VOB
// start sector (bytes 0x0C0 to 0x0C3) is not zero.
bool SaysMenus(DiscFiles& files, const std::string& ifo) {
    std::string head = files.Head(ifo, 0xC4);
    return head.size() == 0xC4 && head.compare(0xC0, 4, std::string(4, '\0')) != 0;
}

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
            if (facts.sized && facts.size < 12)
                return ifo + " is too short to be an information file";
            return ifo + " cannot be opened or read";
        }
        case RIPPER_E_BAD_FORMAT:
            if (files.Head(ifo, 12) != "DVDVIDEO-VTS")
                return ifo + " is not a title-set information file";
            return ifo + " is malformed, or a cell of its VOB files does not begin with a NAV pack";
        case RIPPER_E_FILE_OPEN: {
            // The menus are read first, so a missing menu VOB stops the title set there.
            const std::string menu = prefix + "0.VOB";
            if (SaysMenus(files, ifo) && !IsFile(files, menu)) return menu + " is missing";
            return MissingVob(files, ts, false);
        }
        case RIPPER_E_FILE_READ:
            return ifo +
                   " is shorter than its tables say, or a file of the title set cannot be read";
        case RIPPER_E_NEXT_FILE:
            return "a cell begins past the end of its VOB files (" + MissingVob(files, ts, false) +
                   ")";
        default:
            return StatusText(status);
    }
}

}  // namespace

TitleSetFailure ProbeTitleSet(Ripper& probe, DiscFiles& files, ULONG ts) {
    TitleSetFailure f;
    f.titleSet = ts;
    const std::string name = "VTS_" + TwoDigits(ts) + "_0.IFO";
    // Open is given the name as the disc reader builds it (a title set is
    // known by its capitals); this tool reads the file as it is spelt.
    const std::string canonical = files.OpenPath(name);
    // A file that is not a title set's would be read alone as whatever it is.
    const std::string identifier = IsFile(files, name) ? files.Head(name, 12) : std::string();
    const bool foreign = identifier.size() == 12 && identifier != "DVDVIDEO-VTS";
    if (canonical.size() > kMaxPath)
        f.status = RIPPER_E_FILE_OPEN;
    else
        f.status = foreign ? RIPPER_E_BAD_FORMAT : probe->Open(canonical.c_str());
    if (FAILED(f.status)) f.reason = Reason(files, ts, f.status);
    return f;
}

std::vector<TitleSetFailure> FailedTitleSets(Ripper& r, DiscFiles& files) {
    std::vector<TitleSetFailure> out;
    LONG count = 0;
    if (FAILED(r->GetTitleSetCount(&count)) || count <= 0) return out;
    Ripper probe;
    bool created = false;
    std::string error;
    for (ULONG ts = 1; ts <= ULONG(count) && ts < kMaxTitleSets; ++ts) {
        if (!LooksUnread(r, ts)) continue;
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

std::vector<TitleSetFailure> FailedTitleSetsOfUnopened(const std::string& modulePath,
                                                       DiscFiles& files,
                                                       const std::string& vmgName) {
    std::vector<TitleSetFailure> out;
    const std::string head = files.Head(vmgName, 0x40);
    if (head.size() < 0x40 || head.compare(0, 12, "DVDVIDEO-VMG") != 0) return out;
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

const TitleSetFailure* FailureOf(const std::vector<TitleSetFailure>& failures, ULONG ts) {
    for (const TitleSetFailure& f : failures)
        if (f.titleSet == ts) return &f;
    return nullptr;
}

void WriteFailures(JsonWriter& w, const std::vector<TitleSetFailure>& failures) {
    w.Key("failedTitleSets").BeginArray();
    for (const TitleSetFailure& f : failures) {
        w.BeginObject().Key("titleSet").UInt(f.titleSet);
        w.Key("status").String(StatusHex(f.status)).Key("text").String(f.reason).EndObject();
    }
    w.EndArray();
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
    for (ULONG ts = 0; ts < kMaxTitleSets; ++ts)
        for (bool menu : {true, false}) {
            const DomainInfo& d = menu ? MenuDomain(r, ts) : TitleDomain(r, ts);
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

std::string MissingVob(DiscFiles& files, ULONG ts, bool menu) {
    if (menu) {
        std::string name = ts == 0 ? "VIDEO_TS.VOB" : "VTS_" + TwoDigits(ts) + "_0.VOB";
        return IsFile(files, name) ? name + " cannot be opened" : name + " is missing";
    }
    std::string prefix = "VTS_" + TwoDigits(ts) + "_";
    int last = 0;
    while (last < 12 && IsFile(files, prefix + std::to_string(last + 1) + ".VOB")) ++last;
    if (last == 0) return prefix + "1.VOB is missing";
    if (last == 12) return "a VOB file cannot be opened";
    return "the cells run past " + prefix + std::to_string(last) + ".VOB, and " + prefix +
           std::to_string(last + 1) + ".VOB is missing";
}

}  // namespace cli
