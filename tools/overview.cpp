/*
 * Builds the text of the disc summary and returns it rather than printing it. DescribeOverview
 * gathers the played titles and the disc's title numbering separately, then joins them on title
 * set and title number, so a title gets a row only when both lists hold it. Options narrow the
 * rows, and the helpers turn counts and stream attributes into short cells. The heading comes
 * first, then the table, the failures and the main-title note.
 */
#include "overview.h"

#include "angles.h"
#include "format.h"
#include "main_title.h"
#include "rip.h"
#include "tables.h"
#include "titles.h"

namespace cli {

namespace {

std::string VideoBrief(const VideoAttributes& v) {
    // Codes other than 0 and 1 print as "other"; standard 0 with aspect 1 gives "NTSC 16:9".
    std::string standard = v.videoStandard == 0 ? "NTSC" : v.videoStandard == 1 ? "PAL" : "other";
    std::string aspect = v.aspectRatio == 0 ? "4:3" : v.aspectRatio == 1 ? "16:9" : "other";
    return standard + " " + aspect;
}

// The title's angle count from the disc's title table; "-" where it has none.
std::string Angles(const TitleNumbering& numbering, const TitleRef& title) {
    const LONG angles = AngleCountOf(numbering, title);
    return angles > 0 ? std::to_string(angles) : "-";
}

std::string Count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string AudioBrief(const AudioAttributes& a) {
    std::string out = AudioCodingBrief(a.coding) + " " + std::to_string(a.channels) + "ch";
    std::string language = Language(a.language);
    // "--" is how Language spells a missing language, so this test has to match that spelling.
    return language == "--" ? out : out + " " + language;
}

std::string DescribeOverview(Ripper& r, const Options& o,
                             const std::vector<TitleSetFailure>& failures) {
    std::vector<PlayedTitle> titles = PlayedTitles(r);
    MainTitle main = ChooseMainTitle(titles);
    LONG count = 0;
    // A failed call counts as zero whatever it left in count, and the heading then falls back to
    // the list of sets.
    if (FAILED(r->GetTitleSetCount(&count))) count = 0;
    std::vector<ULONG> sets = TitleSets(r);

    std::string out = "Disc: " + o.path + "\n";
    out += VolumeLabelLine(r);
    // The count wins when there is one. Without it, a single set 5 is padded to "VTS_05_0.IFO".
    if (count > 0)
        out += Count(size_t(count), "title set", "title sets");
    else if (sets.size() == 1)
        out += "One title set (VTS_" + std::string(sets[0] < 10 ? "0" : "") +
               std::to_string(sets[0]) + "_0.IFO)";
    else
        out += "No title sets";
    out += ", " + Count(titles.size(), "title", "titles") + "\n";

    TitleNumbering numbering = NumberTitles(r, failures);
    NamedTitle only;
    std::string unused;
    // NameTitle runs only when one title was asked for. If it fails, its message is dropped,
    // oneTitle is false and the table is not narrowed to a title.
    const bool oneTitle = o.what == Options::kTitle && NameTitle(r, o, only, unused);
    std::vector<std::vector<std::string>> rows = {{"", "title", "set", "in set", "duration",
                                                   "programs", "angles", "size", "video",
                                                   "audio", "subpictures", "playback"}};
    bool mainShown = false;
    for (const NumberedTitle& n : numbering.titles) {
        TitleRef t = n.title;
        if (oneTitle && (t.titleSet != only.titleSet || t.titleNumber != only.number)) continue;
        if (!oneTitle && o.titleSetGiven && t.titleSet != ULONG(o.titleSet)) continue;
        // The search ends with i at titles.size() when the title is not among the played ones, and
        // the row is skipped.
        size_t i = 0;
        while (i < titles.size() && (titles[i].title.titleSet != t.titleSet ||
                                     titles[i].title.titleNumber != t.titleNumber))
            ++i;
        if (i == titles.size()) continue;
        // --angle A: the title as it plays with that angle.
        if (oneTitle && o.angle != 1) PlayWithAngle(r, t, o.angle);
        const DomainInfo& d = TitleDomain(r, t.titleSet);
        // main.index is a position in titles, the list ChooseMainTitle was given, so it is
        // compared with i and not with the row's place.
        bool isMain = main.found && main.index == i;
        mainShown = mainShown || isMain;
        // The number --title takes alone: the disc's, or within the one title set opened.
        std::string number = numbering.disc  ? (n.discNumber != 0 ? std::to_string(n.discNumber) : "-")
                             : count > 0     ? "-"
                                             : std::to_string(t.titleNumber);
        // The cells follow the order of the header row, so a new column needs its place in both.
        rows.push_back({isMain ? "*" : "", number, std::to_string(t.titleSet),
                        std::to_string(t.titleNumber), Timecode(t.ticks, FramesPerSecond(d.video)),
                        std::to_string(t.pgc->programCount), Angles(numbering, t),
                        HumanSize(t.bytes),
                        VideoBrief(d.video), AudioStreamList(r, t), SubpictureStreamList(r, t),
                        PlaybackText(titles[i])});
    }
    out += "\n";
    // The header is itself a row, so more than one means a title was listed.
    if (rows.size() > 1)
        out += Table(rows, 0, ".rrrrrrr");
    else if (o.titleSetGiven && o.titleSet == 0)
        out +=
            "No titles: the video manager holds the disc's menus (info --full --title-set 0 "
            "shows them).\n";
    else
        out += "No titles.\n";
    if (!failures.empty()) out += "\n";
    for (const TitleSetFailure& f : failures) out += Describe(f) + "\n";
    // Left out when the options filtered the main title away, since no row then carries the star.
    if (mainShown) out += "\n* main title (rip --main): " + main.reason + "\n";
    return out;
}

}  // namespace cli
