#include "overview.h"

#include "format.h"
#include "main_title.h"
#include "rip.h"
#include "tables.h"

namespace cli {

namespace {

std::string VideoBrief(const VideoAttributes& v) {
    std::string standard = v.videoStandard == 0 ? "NTSC" : v.videoStandard == 1 ? "PAL" : "other";
    std::string aspect = v.aspectRatio == 0 ? "4:3" : v.aspectRatio == 1 ? "16:9" : "other";
    return standard + " " + aspect;
}

std::string AudioList(const DomainInfo& d) {
    std::string out;
    for (int i = 0; i < AudioStreams(d); ++i) out += (i == 0 ? "" : ", ") + AudioBrief(d.audio[i]);
    return out.empty() ? "-" : out;
}

std::string SubpictureList(const DomainInfo& d) {
    std::string out;
    for (int i = 0; i < SubpictureStreams(d); ++i)
        out += (i == 0 ? "" : ", ") + Language(d.subpicture[i].language);
    return out.empty() ? "-" : out;
}

std::string Count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string AudioBrief(const AudioAttributes& a) {
    std::string out = AudioCodingBrief(a.coding) + " " + std::to_string(a.channels) + "ch";
    std::string language = Language(a.language);
    return language == "--" ? out : out + " " + language;
}

std::string DescribeOverview(Ripper& r, const Options& o,
                             const std::vector<TitleSetFailure>& failures) {
    std::vector<PlayedTitle> titles = PlayedTitles(r);
    MainTitle main = ChooseMainTitle(titles);
    LONG count = 0;
    if (FAILED(r->GetTitleSetCount(&count))) count = 0;
    std::vector<ULONG> sets = TitleSets(r);

    std::string out = "Disc: " + o.path + "\n";
    if (count > 0)
        out += Count(size_t(count), "title set", "title sets");
    else if (sets.size() == 1)
        out += "One title set (VTS_" + std::string(sets[0] < 10 ? "0" : "") +
               std::to_string(sets[0]) + "_0.IFO)";
    else
        out += "No title sets";
    out += ", " + Count(titles.size(), "title", "titles") + "\n";

    ULONG onlySet = o.titleSetGiven ? ULONG(o.titleSet) : DefaultTitleSet(r);
    bool narrowSet = o.titleSetGiven || o.what == Options::kTitle;
    std::vector<std::vector<std::string>> rows = {{"", "set", "title", "duration", "programs",
                                                   "size", "video", "audio", "subpictures",
                                                   "playback"}};
    bool mainShown = false;
    for (size_t i = 0; i < titles.size(); ++i) {
        const TitleRef& t = titles[i].title;
        if (narrowSet && t.titleSet != onlySet) continue;
        if (o.what == Options::kTitle && t.titleNumber != o.title) continue;
        const DomainInfo& d = TitleDomain(r, t.titleSet);
        bool isMain = main.found && main.index == i;
        mainShown = mainShown || isMain;
        rows.push_back({isMain ? "*" : "", std::to_string(t.titleSet),
                        std::to_string(t.titleNumber), Timecode(t.ticks, FramesPerSecond(d.video)),
                        std::to_string(t.pgc->programCount), HumanSize(t.bytes),
                        VideoBrief(d.video), AudioList(d), SubpictureList(d),
                        PlaybackText(titles[i])});
    }
    out += "\n";
    if (rows.size() > 1)
        out += Table(rows, 0, ".rrrrr");
    else if (narrowSet && onlySet == 0)
        out +=
            "No titles: the video manager holds the disc's menus (info --full --title-set 0 "
            "shows them).\n";
    else
        out += "No titles.\n";
    if (!failures.empty()) out += "\n";
    for (const TitleSetFailure& f : failures) out += Describe(f) + "\n";
    if (mainShown) out += "\n* main title (rip --main): " + main.reason + "\n";
    return out;
}

}  // namespace cli
