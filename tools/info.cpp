/*
 * Builds the text of `tolvane info` and prints it. InfoCommand first checks that the title set,
 * title and angle asked for exist, then takes either the full tree from DescribeDisc or the short
 * text from DescribeOverview, and writes the finished string in one go, so a refusal puts nothing
 * on standard output. DescribeDisc settles the narrowing once in a Scope and walks the title sets,
 * with Domain appending the video, streams and VOBs of a domain and TitleList the PGCs with their
 * programs. These helpers append to one shared string, so the order of the calls is the order of
 * the output.
 */
#include "info.h"

#include <algorithm>
#include <cstdio>

#include "angles.h"
#include "format.h"
#include "languages.h"
#include "main_title.h"
#include "overview.h"
#include "rip.h"
#include "tables.h"
#include "titles.h"

namespace cli {

namespace {

// Only exactly 1 takes the singular: 0 gives "0 cells".
std::string Plural(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The end offset is read only after TolvaneCellHasEnd has confirmed it, so a cell without one
// shows its start alone, as in "4096-(no end)".
std::string CellRange(const CellInfo& c) {
    if (!TolvaneCellHasEnd(&c)) return std::to_string(c.startOffset) + "-(no end)";
    return std::to_string(c.startOffset) + "-" + std::to_string(c.endOffset);
}

// A "?" keeps an unknown size apart from a size of zero.
std::string CellSize(const CellInfo& c) { return TolvaneCellHasEnd(&c) ? HumanSize(CellBytes(c)) : "?"; }

// "en English", or the code alone when it names no language we know.
std::string NamedLanguage(const CHAR code[2]) {
    std::string text = Language(code);
    std::string name = LanguageName(text);
    return name.empty() ? text : text + " " + name;
}

// What the tree shows: everything, or one title set, or one title of it.
struct Scope {
    // The defaults describe the tree that is not narrowed; DescribeDisc changes them only when a
    // title set or a title is asked for.
    bool videoManager = true;
    bool allSets = true;
    // Means something only while allSets is false, as title does only while oneTitle is true.
    ULONG titleSet = 0;
    bool oneTitle = false;
    LONG title = 0;
    LONG angle = 1;  // the angle the times and sizes of angle blocks are of
    // The main title is kept as an index into this vector and PlayedBy hands out pointers to its
    // elements, so it must not change once the Scope is filled.
    std::vector<PlayedTitle> titles;
    MainTitle main;
    TitleNumbering numbering;

    bool ShowsSet(ULONG ts) const { return allSets || ts == titleSet; }
};

// A negative count marks a stream count that was out of range and is told apart from zero: the
// first is a fault of the disc's tables, the second a domain without such streams.
void Streams(std::string& out, const DomainInfo& d, int indent) {
    std::string pad(size_t(indent), ' ');
    if (d.audioCount < 0) {
        out += pad + "Audio: stream count out of range\n";
    } else if (AudioStreams(d) == 0) {
        out += pad + "Audio: none\n";
    } else {
        out += pad + "Audio: " + Plural(unsigned(AudioStreams(d)), "stream", "streams") + "\n";
        std::vector<std::vector<std::string>> rows = {
            {"#", "coding", "rate", "channels", "language", "details"}};
        // Streams are numbered from 1 in the output while the array counts from 0, so d.audio[0]
        // is shown as stream 1.
        for (int i = 0; i < AudioStreams(d); ++i) {
            const AudioAttributes& a = d.audio[i];
            rows.push_back({std::to_string(i + 1), AudioCoding(a.coding), SampleRate(a.sampleRate),
                            std::to_string(a.channels), NamedLanguage(a.language),
                            AudioDetails(a)});
        }
        out += Table(rows, indent + 2, "r..r");
    }
    if (d.subpictureCount < 0) {
        out += pad + "Subpictures: stream count out of range\n";
    } else if (SubpictureStreams(d) == 0) {
        out += pad + "Subpictures: none\n";
    } else {
        out += pad + "Subpictures: " + Plural(unsigned(SubpictureStreams(d)), "stream", "streams") +
               "\n";
        std::vector<std::vector<std::string>> rows = {{"#", "language", "details"}};
        for (int i = 0; i < SubpictureStreams(d); ++i) {
            const SubpictureAttributes& s = d.subpicture[i];
            rows.push_back(
                {std::to_string(i + 1), NamedLanguage(s.language), SubpictureDetails(s)});
        }
        out += Table(rows, indent + 2, "r");
    }
}

// A title's VOBs are those whose cells its programs play.
bool Plays(const PgcInfo& pgc, const VobInfo& v) {
    // Both the VOB number and the title set must agree, so a cell that names the same VOB number
    // in another title set does not count.
    for (const ProgramInfo& p : Programs(pgc))
        for (const CellInfo& c : Cells(p))
            if (c.vobId == LONG(v.vobId) && c.titleSet == LONG(v.titleSet)) return true;
    return false;
}

// With `only` set, VOBs the title never plays are skipped, but a VOB that is listed shows all its
// cells and its whole size, even when the title plays just one of them.
void VobList(std::string& out, const DomainInfo& d, int fps, int indent, const PgcInfo* only) {
    std::string pad(size_t(indent), ' ');
    for (const VobInfo& v : Vobs(d)) {
        if (only != nullptr && !Plays(*only, v)) continue;
        uint64_t bytes = 0;
        for (const CellInfo& c : Cells(v)) bytes += CellBytes(c);
        out += pad + "VOB " + std::to_string(v.vobId) + ": " +
               Plural(v.cellCount, "cell", "cells") + ", " + Timecode(v.videoDuration, fps) + ", " +
               HumanSize(bytes) + "\n";
        std::vector<std::vector<std::string>> rows = {{"cell", "start", "byte range", "size"}};
        for (const CellInfo& c : Cells(v))
            rows.push_back(
                {std::to_string(c.cellId), Timecode(c.startPtm, fps), CellRange(c), CellSize(c)});
        // A VOB without cells gets its summary line but no table, which would be a bare header.
        if (v.cellCount > 0) out += Table(rows, indent + 2, "r..r");
    }
}

// With `only` set, the VOB count is left out, because vobCount covers the whole domain and not
// what the title plays.
void Domain(std::string& out, const char* name, const char* files, const DomainInfo& d, int indent,
            const PgcInfo* only = nullptr) {
    std::string pad(size_t(indent), ' ');
    if (IsEmpty(d)) {
        out += pad + name + ": none\n";
        return;
    }
    out += pad + name + ": " + DescribeVideo(d.video) + "\n";
    Streams(out, d, indent + 2);
    if (only == nullptr)
        out += pad + "  VOBs (" + files + "): " + std::to_string(d.vobCount) + "\n";
    else
        out += pad + "  VOBs (" + files + ") the title plays:\n";
    VobList(out, d, FramesPerSecond(d.video), indent + 4, only);
}

// Matches by address, not by number, so the PGC passed in must be the entry of the component's
// table itself: a copy would never be found. Null means that no played title starts at this PGC.
const PlayedTitle* PlayedBy(const Scope& scope, const PgcInfo& pgc) {
    for (const PlayedTitle& t : scope.titles)
        if (t.title.pgc == &pgc) return &t;
    return nullptr;
}

// Lists the title set's PGCs, not just its titles, so those that the rips do not reach appear as
// well and are marked so.
void TitleList(std::string& out, Ripper& r, ULONG ts, int indent, const Scope& scope) {
    const PgcTable& table = Pgcs(r, ts);
    int fps = FramesPerSecond(TitleDomain(r, ts).video);
    std::string pad(size_t(indent), ' ');
    std::vector<TitleRef> titles = Titles(r, ts);
    if (!scope.oneTitle)
        out += pad + "Titles: " + std::to_string(titles.size()) + " (" +
               Plural(table.pgcCount, "PGC", "PGCs") + ")\n";
    ULONG index = 0;
    for (const PgcInfo& pgc : Pgcs(table)) {
        // Counted before the filter below, so that the PGC number stays its place in the table: if
        // the one title shown has the fourth PGC, it still says "PGC 4".
        ++index;
        if (scope.oneTitle && pgc.titleNumber != scope.title) continue;
        uint64_t bytes = 0;
        int64_t ticks = 0;
        for (const ProgramInfo& p : Programs(pgc)) {
            bytes += p.totalBytes;
            ticks += p.duration;
        }
        // Only a title's first PGC is reached by the rips; it alone has a playback order.
        const PlayedTitle* played = PlayedBy(scope, pgc);
        // A title with angle blocks plays one angle of each.
        const TitleAngles angles =
            played != nullptr ? AnglesOf(r, played->title, scope.angle) : TitleAngles();
        // The sums over the programs are replaced here by the figures for one angle. `played` is
        // used without a check, which rests on a default TitleAngles having no blocks.
        if (angles.blocks) {
            TitleRef withAngle = played->title;
            // Works on a copy, so the title in the Scope keeps its own times. Angle 1 needs no
            // call, as its figures are taken from the TitleRef as it stands.
            if (scope.angle != 1) PlayWithAngle(r, withAngle, scope.angle);
            ticks = withAngle.ticks;
            bytes = withAngle.bytes;
        }
        std::string playback;
        if (played != nullptr) {
            playback = ", " + PlaybackText(*played);
            if (scope.main.found && &scope.titles[scope.main.index] == played)
                playback += ", main title";
        }
        std::string discTitle;
        // A disc number of 0 means the title has none, and the prefix is then dropped.
        if (played != nullptr && DiscNumberOf(scope.numbering, played->title) != 0)
            discTitle = "disc title " +
                        std::to_string(DiscNumberOf(scope.numbering, played->title)) + ", ";
        // For title 2 of the set, with disc number 5 and the third PGC, this begins "Title 2 (disc
        // title 5, PGC 3): ".
        out += pad + "  Title " + std::to_string(pgc.titleNumber) + " (" + discTitle + "PGC " +
               std::to_string(index) + (played != nullptr ? "" : ", not reached by the rips") +
               "): " + Plural(pgc.programCount, "program", "programs") + ", " +
               Timecode(ticks, fps) + ", " + HumanSize(bytes) + playback + "\n";
        if (played != nullptr)
            out += pad + "    Streams: audio " + AudioStreamList(r, played->title) +
                   "; subpictures " + SubpictureStreamList(r, played->title) + "\n";
        std::vector<std::vector<std::string>> rows = {
            {"program", "start", "duration", "size", "cells (VOB:cell)"}};
        // Replaces p.startTime where there are angle blocks, being the sum of the chosen angle's
        // durations so far: programs of 100, 50 and 70 ticks start at 0, 100 and 150.
        int64_t start = 0;
        // Index into programTicks and programBlocks, which hold one entry per program in table
        // order; it must advance with every program.
        size_t program = 0;
        for (const ProgramInfo& p : Programs(pgc)) {
            std::string cells;
            for (const CellInfo& c : Cells(p)) {
                if (!cells.empty()) cells += ' ';
                cells += std::to_string(c.vobId) + ":" + std::to_string(c.cellId);
            }
            // With angle blocks, a program's time and size are one angle's; the
            // size of one that holds angle cells is the component's count (it
            // walks the NAV packs of the angle's units), "-" when it cannot tell.
            const int64_t duration = angles.blocks ? angles.programTicks[program] : p.duration;
            std::string size = HumanSize(p.totalBytes);
            uint64_t angleBytes = 0;
            if (angles.blocks && angles.programBlocks[program])
                size = ProgramAngleBytes(r, played->title, p.programNumber, scope.angle, angleBytes)
                           ? HumanSize(angleBytes)
                           : "-";
            rows.push_back({std::to_string(p.programNumber),
                            Timecode(angles.blocks ? start : p.startTime, fps),
                            Timecode(duration, fps), size, cells.empty() ? "none" : cells});
            start += duration;
            ++program;
        }
        if (pgc.programCount > 0) out += Table(rows, indent + 4, "r..r");
    }
}

// Pads to the form used in the file names: 1 gives "01", 12 stays "12".
std::string TwoDigits(ULONG n) {
    std::string s = std::to_string(n);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

// The failures are looked up before HasTitleSet and FindTitle, so a title set that could not be
// read is reported with its damage and not as one the disc lacks.
bool CheckNarrowing(Ripper& r, const Options& o, const std::vector<TitleSetFailure>& failures,
                    std::string& error) {
    ULONG ts = o.titleSetGiven ? ULONG(o.titleSet) : DefaultTitleSet(r);
    NamedTitle named;
    if (o.what == Options::kTitle) {
        if (!NameTitle(r, o, named, error)) return false;
        ts = named.titleSet;
    }
    const TitleSetFailure* failed = FailureOf(failures, ts);
    // A failed default title set is no reason to refuse when neither a title set nor a title was
    // named: the rest of the disc can still be shown.
    if (failed != nullptr && (o.titleSetGiven || o.what == Options::kTitle)) {
        error = Describe(*failed);
        return false;
    }
    if (o.titleSetGiven && !HasTitleSet(r, ts, error)) return false;
    TitleRef title;
    // Without a title to find, the check ends here with success; otherwise only a failed FindTitle
    // goes on, and its message is reworded for the name the user gave.
    if (o.what != Options::kTitle || FindTitle(r, ts, named.number, title, error)) return true;
    error = named.About(error);
    return false;
}

// With --angle, that the title named has that angle.
static bool CheckAngle(Ripper& r, const Options& o, std::string& error) {
    if (!o.angleGiven) return true;
    NamedTitle named;
    TitleRef title;
    if (!NameTitle(r, o, named, error) || !FindTitle(r, named.titleSet, named.number, title, error))
        return false;
    const std::string name =
        named.name.empty() ? "title " + std::to_string(named.number) : named.name;
    return HasAngle(AnglesOf(r, title), name, o.angle, error);
}

// Expects CheckNarrowing to have passed, as InfoCommand makes sure: it reports no errors of its
// own and drops the message of NameTitle.
std::string DescribeDisc(Ripper& r, const Options& o) {
    Scope scope;
    scope.titles = PlayedTitles(r);
    scope.main = ChooseMainTitle(scope.titles);
    scope.numbering = NumberTitles(r);
    if (o.titleSetGiven || o.what == Options::kTitle) {
        scope.allSets = false;
        scope.titleSet = o.titleSetGiven ? ULONG(o.titleSet) : DefaultTitleSet(r);
        scope.oneTitle = o.what == Options::kTitle;
        scope.title = o.title;
        scope.angle = o.angle;
        NamedTitle named;
        std::string unused;
        // The number given may count across the disc, so both the title set and the number are
        // replaced by those the title has within its own set.
        if (scope.oneTitle && NameTitle(r, o, named, unused)) {
            scope.titleSet = named.titleSet;
            scope.title = named.number;
        }
        scope.videoManager = scope.titleSet == 0;
    }

    std::string out = "Disc: " + o.path + "\n";
    out += VolumeLabelLine(r);
    LONG count = 0;
    // A failed count is treated as 0, which leaves the decision below to the video manager's
    // menus.
    if (FAILED(r->GetTitleSetCount(&count))) count = 0;
    std::vector<ULONG> sets = TitleSets(r);
    // Any one of the three signs is enough. S_FALSE is itself a success code, so the comparison
    // must be exact: SUCCEEDED would also let S_OK through.
    bool wholeDisc = count > 0 || !IsEmpty(MenuDomain(r, 0)) || r->HasMenuVobs(0) == S_FALSE;
    if (wholeDisc)
        out += "Title sets: " + std::to_string(count) + "\n";
    else
        out += "Single title set\n";
    // Chosen from all played titles even when the tree is narrowed, so it may name a title that is
    // not shown below.
    out += "Main title: ";
    if (!scope.main.found) {
        out += "none\n";
    } else {
        const TitleRef& t = scope.titles[scope.main.index].title;
        out += TitleName(scope.numbering, t) +
               (DiscNumberOf(scope.numbering, t) != 0
                    ? " (title " + std::to_string(t.titleNumber) + " of title set " +
                          std::to_string(t.titleSet) + ")"
                    : std::string()) +
               ", " +
               Timecode(t.ticks, FramesPerSecond(TitleDomain(r, t.titleSet).video)) + " (" +
               scope.main.reason + ")\n";
    }
    if (wholeDisc && scope.videoManager) {
        out += "\nVideo manager (VIDEO_TS)\n";
        Domain(out, "Menus", "VIDEO_TS.VOB", MenuDomain(r, 0), 2);
    }
    for (ULONG ts : sets) {
        if (!scope.ShowsSet(ts)) continue;
        std::string name = "VTS_" + TwoDigits(ts);
        out += "\nTitle set " + std::to_string(ts) + " (" + name + ")\n";
        // Stays null unless one title is asked for; it then makes Domain list just that title's
        // VOBs and leaves out the menus.
        const PgcInfo* only = nullptr;
        if (scope.oneTitle)
            for (const TitleRef& t : Titles(r, ts))
                if (t.titleNumber == scope.title && only == nullptr) only = t.pgc;
        if (only == nullptr) Domain(out, "Menus", (name + "_0.VOB").c_str(), MenuDomain(r, ts), 2);
        Domain(out, "Title domain", (name + "_1.VOB...").c_str(), TitleDomain(r, ts), 2, only);
        TitleList(out, r, ts, 2, scope);
    }
    return out;
}

int InfoCommand(Ripper& r, const Options& o, const std::vector<TitleSetFailure>& failures) {
    std::string error;
    if (!CheckNarrowing(r, o, failures, error) || !CheckAngle(r, o, error)) {
        std::fprintf(stderr, "tolvane: %s\n", error.c_str());
        return 1;
    }
    std::string text = o.full ? DescribeDisc(r, o) : DescribeOverview(r, o, failures);
    std::fputs(text.c_str(), stdout);
    // Output is buffered, so a full disk or a closed pipe may show only at the flush; its result
    // therefore decides the exit code.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace cli
