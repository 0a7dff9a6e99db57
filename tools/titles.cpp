/*
 * Joins two readings of the disc: the titles found in its title sets and the component's table
 * view. NumberTitles matches title table entries to titles by title set and number, and the
 * lookups for number, angle count and name work on its result without touching the disc again.
 * NameTitle goes the other way, from the number a user typed to a title set and a number within
 * it. For streams, ChainOf finds a title's program chain record, the stream functions turn its
 * controls into stream ids, and the list functions format those as text.
 */
#include "titles.h"

#include <algorithm>
#include <cstdio>

#include "disc.h"
#include "format.h"
#include "overview.h"
#include "rip.h"

namespace cli {

namespace {

std::string SetTitleName(ULONG titleSet, LONG number) {
    return "title " + std::to_string(number) + " of title set " + std::to_string(titleSet);
}

// Compares the title set and the number there; the chain pointer a TitleRef also carries plays no
// part.
bool SameTitle(const TitleRef& a, const TitleRef& b) {
    return a.titleSet == b.titleSet && a.titleNumber == b.titleNumber;
}

}  // namespace

// Works in two passes: the table's entries first, in table order, then the titles no entry
// matched. Whatever cannot be matched becomes a line in `problems`, so a partly wrong table still
// numbers the rest.
TitleNumbering NumberTitles(Ripper& r, const std::vector<TitleSetFailure>& failures,
                            ULONG onlyTitleSet) {
    TitleNumbering out;
    LONG sets = 0;
    // With a count of 0 no entry passes the `LONG(ts) <= sets` test below, so when the count
    // cannot be had, entries for other title sets are reported instead of dropped quietly.
    if (onlyTitleSet != 0 && FAILED(r->GetTitleSetCount(&sets))) sets = 0;
    std::vector<TitleRef> all = Titles(r);
    ITolvaneTables* view = r.tables();
    const TT_SRP* entries = nullptr;
    ULONG count = 0;
    // S_FALSE stands for a component without the table view: it is neither S_OK nor a failure, so
    // both branches below are passed over and no problem is reported.
    HRESULT status = view != nullptr ? view->GetTitleSearchTable(&entries, &count) : S_FALSE;
    if (entries == nullptr) count = 0;
    if (status == S_OK) {
        for (ULONG i = 0; i < count; ++i) {
            const TT_SRP& e = entries[i];
            // 0 marks a title set number outside 1 to 99. Such an entry cannot be excused as
            // unread or failed, so it reaches the problem line if no title matches.
            const ULONG ts = e.titleSet >= 1 && e.titleSet <= 99 ? ULONG(e.titleSet) : 0;
            auto found = std::find_if(all.begin(), all.end(), [&](const TitleRef& t) {
                return t.titleSet == ts && t.titleNumber == e.titleSetTitle;
            });
            if (found != all.end()) {
                out.titles.push_back({e.titleNumber, *found});
            } else if (onlyTitleSet != 0 && ts != 0 && ts != onlyTitleSet && LONG(ts) <= sets) {
                continue;  // a title set that was not read
            } else if (ts == 0 || FailureOf(failures, ts) == nullptr) {
                // Prints the entry's own title set number, not `ts`, so an out-of-range value
                // shows as the table has it.
                out.problems.push_back("the disc's title table names title " +
                                       std::to_string(e.titleNumber) + " as " +
                                       SetTitleName(ULONG(e.titleSet), e.titleSetTitle) +
                                       ", which the disc does not have");
            }
        }
    } else if (FAILED(status)) {
        out.problems.push_back("the disc's title table (TT_SRPT) cannot be read (" +
                               StatusText(status) +
                               "): titles are numbered within their title sets");
    }
    // One matched entry is enough. This has to be settled before the next loop, which appends
    // unnumbered titles to the same vector.
    out.disc = !out.titles.empty();
    // Copies the whole table, unmatched entries included: NameTitle looks titles up here, and the
    // copy does not depend on the component's pointer.
    if (out.disc) out.entries.assign(entries, entries + count);
    for (const TitleRef& t : all) {
        // The test for 0 skips titles this loop itself appended. If the table names only title 1
        // of a title set that has two, title 2 is added with number 0.
        bool numbered = std::any_of(out.titles.begin(), out.titles.end(), [&](const auto& n) {
            return n.discNumber != 0 && SameTitle(n.title, t);
        });
        if (numbered) continue;
        out.titles.push_back({0, t});
        if (out.disc)
            out.problems.push_back(SetTitleName(t.titleSet, t.titleNumber) +
                                   " has no number in the disc's title table: name it with "
                                   "--title-set " +
                                   std::to_string(t.titleSet) + " --title " +
                                   std::to_string(t.titleNumber));
    }
    if (status == S_OK && count == 0 && !all.empty())
        out.problems.push_back("the disc's title table (TT_SRPT) lists no titles");
    // A failed read has already said this in its own message, so it is added for a table that was
    // read but matched nothing.
    if (!out.disc && status == S_OK && !out.problems.empty())
        out.problems.push_back("titles are numbered within their title sets");
    return out;
}

// When two entries name the same title, the one earlier in the table gives the number.
LONG DiscNumberOf(const TitleNumbering& numbering, const TitleRef& title) {
    if (numbering.disc)
        for (const NumberedTitle& n : numbering.titles)
            if (n.discNumber != 0 && SameTitle(n.title, title)) return n.discNumber;
    return 0;
}

// Goes by way of the disc number: the title's number is found first, then the entry carrying it. A
// title without a number gives 0, even if an entry has the number 0.
LONG AngleCountOf(const TitleNumbering& numbering, const TitleRef& title) {
    const LONG number = DiscNumberOf(numbering, title);
    for (const TT_SRP& e : numbering.entries)
        if (number != 0 && e.titleNumber == number) return e.angleCount;
    return 0;
}

std::string TitleName(const TitleNumbering& numbering, const TitleRef& title) {
    const LONG number = DiscNumberOf(numbering, title);
    if (number != 0) return "title " + std::to_string(number);
    return SetTitleName(title.titleSet, title.titleNumber);
}

// Without --title-set the number is tried as a disc title; an unknown one is an error there, with
// no fallback to a title set. The default title set is used when the disc does not number its
// titles.
bool NameTitle(Ripper& r, const Options& o, NamedTitle& t, std::string& error) {
    if (!o.titleSetGiven) {
        TitleNumbering numbering = NumberTitles(r);
        if (numbering.disc) {
            // Entry N names its title even where its title set lacks it: FindTitle then says so.
            for (const TT_SRP& e : numbering.entries) {
                if (e.titleNumber != o.title) continue;
                t.titleSet = ULONG(e.titleSet);
                t.number = e.titleSetTitle;
                t.name = "title " + std::to_string(o.title);
                t.byDiscNumber = true;
                return true;
            }
            error = "the disc has no title " + std::to_string(o.title) + " (its titles: 1 to " +
                    std::to_string(numbering.entries.size()) + ")";
            return false;
        }
    }
    t.titleSet = o.titleSetGiven ? ULONG(o.titleSet) : DefaultTitleSet(r);
    t.number = o.title;
    t.name = SetTitleName(t.titleSet, t.number);
    t.byDiscNumber = false;
    return true;
}

// Both views are taken to list a title set's chains in the same order, so the position of
// `title.pgc` in the first view's array serves as the index into the second.
const PGCI* ChainOf(Ripper& r, const TitleRef& title) {
    ITolvaneTables* view = r.tables();
    if (view == nullptr || title.pgc == nullptr) return nullptr;
    // The pointer has to lie inside this array before the subtraction below means anything. A
    // title whose pgc is `table.pgcs + 2` gets index 2.
    const PgcTable& table = Pgcs(r, title.titleSet);
    if (table.pgcs == nullptr || title.pgc < table.pgcs || title.pgc >= table.pgcs + table.pgcCount)
        return nullptr;
    const ULONG index = ULONG(title.pgc - table.pgcs);
    const PGCI* pgcs = nullptr;
    ULONG count = 0;
    // The second view has its own count and a status for each chain, so the index is checked again
    // and a chain that did not read gives null.
    if (view->GetProgramChains(title.titleSet, &pgcs, &count) != S_OK || pgcs == nullptr ||
        index >= count || pgcs[index].status != S_OK)
        return nullptr;
    return &pgcs[index];
}

// `index` remains the stream's place in the title set, not in the result: with stream 0 disabled
// and stream 1 enabled, the first element has index 1.
std::vector<TitleStream> TitleAudio(Ripper& r, const TitleRef& title) {
    const DomainInfo& d = TitleDomain(r, title.titleSet);
    const PGCI* chain = ChainOf(r, title);
    std::vector<TitleStream> out;
    for (int i = 0; i < AudioStreams(d); ++i) {
        if (chain == nullptr) {
            out.push_back({i, -1});
            continue;
        }
        if (!chain->audio[i].available) continue;
        // The id is built from the chain's stream number, which can differ from `i`: AC-3 stream
        // `i` = 0 with number 1 becomes 0x81.
        const LONG n = chain->audio[i].streamNumber;
        LONG id = -1;
        switch (d.audio[i].coding) {
            case 0:  // AC-3
                id = 0x80 + n;
                break;
            case 1:  // MPEG-1 and MPEG-2 audio: MPEG audio streams of their own
            case 2:
                id = 0x1C0 + n;
                break;
            case 3:  // LPCM
                id = 0xA0 + n;
                break;
            case 4:  // DTS
                id = 0x88 + n;
                break;
            // A coding not listed keeps -1: the stream is still returned, but without an id.
            default:
                break;
        }
        out.push_back({i, id});
    }
    return out;
}

// Follows TitleAudio, except that the chain holds several stream numbers for one subpicture and
// the domain's aspect ratio picks among them. A wide number of 1 gives 0x21.
std::vector<TitleStream> TitleSubpictures(Ripper& r, const TitleRef& title) {
    const DomainInfo& d = TitleDomain(r, title.titleSet);
    const PGCI* chain = ChainOf(r, title);
    std::vector<TitleStream> out;
    for (int i = 0; i < SubpictureStreams(d); ++i) {
        if (chain == nullptr) {
            out.push_back({i, -1});
            continue;
        }
        const PGC_SPST_CTL& c = chain->subpicture[i];
        if (!c.available) continue;
        // A 4:3 title plays the 4:3 stream; a 16:9 one the wide stream.
        out.push_back({i, 0x20 + (d.video.aspectRatio == 1 ? c.streamNumberWide : c.streamNumber4x3)});
    }
    return out;
}

std::string AudioStreamList(Ripper& r, const TitleRef& title) {
    const DomainInfo& d = TitleDomain(r, title.titleSet);
    std::string out;
    for (const TitleStream& s : TitleAudio(r, title)) {
        std::string id = StreamIdText(s.streamId);
        // A stream without an id is listed by its description alone, with no leading space.
        out += (out.empty() ? "" : ", ") + (id.empty() ? "" : id + " ") + AudioBrief(d.audio[s.index]);
    }
    return out.empty() ? "-" : out;
}

std::string SubpictureStreamList(Ripper& r, const TitleRef& title) {
    const DomainInfo& d = TitleDomain(r, title.titleSet);
    std::string out;
    for (const TitleStream& s : TitleSubpictures(r, title)) {
        std::string id = StreamIdText(s.streamId);
        out += (out.empty() ? "" : ", ") + (id.empty() ? "" : id + " ") +
               Language(d.subpicture[s.index].language);
    }
    return out.empty() ? "-" : out;
}

std::string StreamIdText(LONG streamId) {
    if (streamId < 0) return "";
    // Ample for "0x", eight hex digits and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", unsigned(streamId));
    return text;
}

}  // namespace cli
