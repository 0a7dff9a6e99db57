#include "main_title.h"

#include <algorithm>
#include <limits>

#include "angles.h"
#include "damage.h"

namespace cli {

namespace {

// A cell that the component could not find in the title domain is all zero:
// it lies nowhere, so it neither jumps nor is jumped over.
bool Found(const CellInfo& c) { return c.vobId != 0 || c.cellId != 0 || c.endOffset != 0; }

// Where a cell ends for ordering; a cell without an end is ripped as its first sector.
uint64_t EndOf(const CellInfo& c) { return c.startOffset + TolvaneCellBytes(&c); }

// `cellPlayed`, when not empty, leaves out the cells of angle blocks that
// angle 1 does not play.
ULONG CountJumps(const PgcInfo& pgc, const std::vector<uint64_t>& playedStarts,
                 const std::vector<bool>& cellPlayed) {
    ULONG jumps = 0;
    const CellInfo* previous = nullptr;
    size_t index = 0;
    for (const ProgramInfo& p : Programs(pgc))
        for (const CellInfo& c : Cells(p)) {
            const size_t at = index++;
            if (!Found(c) || (at < cellPlayed.size() && !cellPlayed[at])) continue;
            if (previous != nullptr) {
                uint64_t end = EndOf(*previous);
                // Any played cell starting in [end, c.start) is skipped over.
                auto skipped = std::lower_bound(playedStarts.begin(), playedStarts.end(), end);
                if (c.startOffset < end ||
                    (skipped != playedStarts.end() && *skipped < c.startOffset))
                    ++jumps;
            }
            previous = &c;
        }
    return jumps;
}

bool SameLength(int64_t ticks, int64_t longest) {
    if (longest <= 0) return ticks == longest;
    return longest - ticks <= longest / 100;
}

// "1 other of the same length jumps", "12 others of the same length jump"
std::string Others(size_t n, const std::string& what, const char* one, const char* many) {
    return std::to_string(n) + (n == 1 ? " other " : " others ") + what + " " +
           (n == 1 ? one : many);
}

}  // namespace

std::vector<PlayedTitle> PlayedTitles(Ripper& r) {
    std::vector<PlayedTitle> out;
    for (ULONG ts : TitleSets(r)) {
        // Every cell that any program chain of the title set plays, by its start.
        std::vector<uint64_t> played;
        for (const PgcInfo& pgc : Pgcs(Pgcs(r, ts)))
            for (const ProgramInfo& p : Programs(pgc))
                for (const CellInfo& c : Cells(p))
                    if (Found(c)) played.push_back(c.startOffset);
        std::sort(played.begin(), played.end());
        played.erase(std::unique(played.begin(), played.end()), played.end());
        for (const TitleRef& t : Titles(r, ts)) {
            bool found = false;
            for (const ProgramInfo& p : Programs(*t.pgc))
                for (const CellInfo& c : Cells(p)) found = found || Found(c);
            out.push_back({t, CountJumps(*t.pgc, played, AnglesOf(r, t).cellPlayed), found,
                           found ? UnfoundCell(r, t) : ""});
        }
    }
    return out;
}

std::string PlaybackText(const PlayedTitle& t) {
    if (!t.cellsFound) return "no cells found";
    if (!t.unfound.empty()) return t.unfound + " not in the table";
    if (t.jumps == 0) return "sequential";
    return std::to_string(t.jumps) + (t.jumps == 1 ? " jump" : " jumps");
}

MainTitle ChooseMainTitle(const std::vector<PlayedTitle>& titles) {
    MainTitle main;
    if (titles.empty()) return main;
    // A title that plays nothing, however long its tables say it is, is a
    // decoy or a casualty of damage: it is chosen only when all are so.
    const bool anyFound = std::any_of(titles.begin(), titles.end(),
                                      [](const PlayedTitle& t) { return t.cellsFound; });
    // Nor does one with a cell the cell address table lacks, while a whole one is there.
    const bool anyWhole = std::any_of(titles.begin(), titles.end(), [](const PlayedTitle& t) {
        return t.cellsFound && t.unfound.empty();
    });
    auto takesPart = [&](const PlayedTitle& t) {
        return anyWhole ? t.cellsFound && t.unfound.empty() : t.cellsFound || !anyFound;
    };
    int64_t longest = std::numeric_limits<int64_t>::min();
    for (const PlayedTitle& t : titles)
        if (takesPart(t)) longest = std::max(longest, t.title.ticks);
    std::vector<size_t> candidates;
    size_t passedOver = 0;  // titles without cells as long as the candidates or longer
    for (size_t i = 0; i < titles.size(); ++i) {
        const int64_t ticks = titles[i].title.ticks;
        if (!takesPart(titles[i]))
            passedOver +=
                !titles[i].cellsFound && (ticks >= longest || SameLength(ticks, longest)) ? 1 : 0;
        else if (SameLength(ticks, longest))
            candidates.push_back(i);
    }
    auto better = [&](size_t a, size_t b) {
        const PlayedTitle &x = titles[a], &y = titles[b];
        if (x.jumps != y.jumps) return x.jumps < y.jumps;
        return x.title.pgc->programCount > y.title.pgc->programCount;
    };
    size_t best = candidates[0];
    for (size_t i : candidates)
        if (better(i, best)) best = i;
    main.found = true;
    main.index = best;

    const PlayedTitle& chosen = titles[best];
    size_t jumpMore = 0, fewerPrograms = 0, later = 0;
    for (size_t i : candidates) {
        if (i == best) continue;
        if (titles[i].jumps > chosen.jumps)
            ++jumpMore;
        else if (titles[i].title.pgc->programCount < chosen.title.pgc->programCount)
            ++fewerPrograms;
        else
            ++later;
    }
    const std::string noCells = passedOver == 0
                                    ? std::string()
                                    : "; " + Others(passedOver, "as long or longer",
                                                    "has no cells found", "have no cells found");
    if (candidates.size() == 1) {
        main.reason =
            (passedOver == 0 ? "the longest title" : "the longest title with cells found") +
            noCells;
        return main;
    }
    main.reason = chosen.jumps == 0 ? "longest sequential title"
                                    : "longest title with the fewest jumps (" +
                                          std::to_string(chosen.jumps) + ")";
    const std::string same = "of the same length";
    if (jumpMore > 0)
        main.reason +=
            "; " + (chosen.jumps == 0 ? Others(jumpMore, same, "jumps", "jump")
                                      : Others(jumpMore, same, "jumps more", "jump more"));
    if (fewerPrograms > 0)
        main.reason +=
            "; " + Others(fewerPrograms, same, "has fewer programs", "have fewer programs");
    if (later > 0)
        main.reason += "; " + Others(later, same, "ties and comes later", "tie and come later");
    main.reason += noCells;
    return main;
}

}  // namespace cli
