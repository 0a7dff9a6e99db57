/*
 * Turns the programs of a title into chapter marks and writes them as text in one of three
 * formats. ChaptersCommand calls ChaptersOf, which picks the title, the range of programs and the
 * times of the chosen angle; ChapterMarks adds the times up to starts and ends, and FormatChapters
 * writes them out. Times stay in 90 kHz ticks until the text is made, and nothing is kept between
 * calls.
 */
#include "chapters.h"

#include <climits>
#include <cstdio>

#include "angles.h"
#include "rip.h"
#include "tables.h"
#include "titles.h"

namespace cli {

namespace {

// Ticks as hh:mm:ss with `digits` decimals of the second (3: milliseconds, 9: nanoseconds).
std::string Clock(uint64_t ticks, int digits) {
    uint64_t scale = digits == 3 ? 1000 : 1000000000;
    // Whole seconds apart, so that no product overflows; the fraction rounded.
    uint64_t seconds = ticks / 90000;
    // The remainder is below 90000, so even times 1000000000 it fits 64 bits. With 3 digits,
    // 135045 ticks are 1 second and 45045 left, which is 500.5 ms and rounds to 501.
    uint64_t fraction = (ticks % 90000 * scale + 45000) / 90000;
    // Rounding can reach a whole second: 89999 ticks left give 1000 ms, which would print as a
    // fourth digit instead of a carry.
    if (fraction == scale) {
        ++seconds;
        fraction = 0;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu.%0*llu",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60),
                  static_cast<unsigned long long>(seconds % 60), digits,
                  static_cast<unsigned long long>(fraction));
    return text;
}

std::string Name(const ChapterMark& m) { return "Chapter " + std::to_string(m.program); }

}  // namespace

// Takes first to last inclusive. A number that no program has is passed over without a gap: the
// next mark starts where the one before ended.
std::vector<ChapterMark> ChapterMarks(const PgcInfo& pgc, LONG first, LONG last,
                                      LONG videoStandard, const std::vector<int64_t>* programTicks) {
    std::vector<ChapterMark> marks;
    // Durations add up in 64 bits: a long title's start times do not wrap.
    uint64_t at = 0;
    for (LONG n = first; n <= last; ++n) {
        const ProgramInfo* program = nullptr;
        for (const ProgramInfo& p : Programs(pgc))
            if (p.programNumber == n && program == nullptr) program = &p;
        if (program != nullptr) {
            // The place in the chain, not the program number, finds the entry in programTicks;
            // past its end the program's own duration serves.
            const size_t index = size_t(program - pgc.programs);
            uint64_t ticks = programTicks != nullptr && index < programTicks->size()
                                 ? uint64_t((*programTicks)[index])
                                 : uint32_t(program->duration);
            // Rounded to the nearest tick: 90000 becomes 90090. It is done per program before
            // adding, so one mark's end is exactly the next one's start.
            if (videoStandard == 0) ticks = (ticks * 1001 + 500) / 1000;
            marks.push_back({n, at, at + ticks});
            at += ticks;
        }
        // Stepping past the largest LONG would overflow, and n <= last could not end the loop.
        if (n == LONG(INT_MAX)) break;
    }
    return marks;
}

ChapterFormat ChapterFormatNamed(const std::string& name) {
    if (name == "ogm") return ChapterFormat::kOgm;
    if (name == "matroska") return ChapterFormat::kMatroska;
    return ChapterFormat::kFfmetadata;
}

std::string FormatChapters(const std::vector<ChapterMark>& marks, ChapterFormat format) {
    std::string out;
    switch (format) {
        case ChapterFormat::kFfmetadata:
            out = ";FFMETADATA1\n";
            for (const ChapterMark& m : marks)
                out += "[CHAPTER]\nTIMEBASE=1/90000\nSTART=" + std::to_string(m.start) +
                       "\nEND=" + std::to_string(m.end) + "\ntitle=" + Name(m) + "\n";
            break;
        case ChapterFormat::kOgm:
            for (size_t i = 0; i < marks.size(); ++i) {
                char key[32];
                // Keys count from 1 by position, whatever the programs are: programs 3 and 4
                // become CHAPTER01 and CHAPTER02, named "Chapter 3" and "Chapter 4".
                std::snprintf(key, sizeof key, "CHAPTER%02zu", i + 1);
                out += std::string(key) + "=" + Clock(marks[i].start, 3) + "\n" + key +
                       "NAME=" + Name(marks[i]) + "\n";
            }
            break;
        case ChapterFormat::kMatroska:
            out =
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<!DOCTYPE Chapters SYSTEM \"matroskachapters.dtd\">\n"
                "<Chapters>\n"
                "  <EditionEntry>\n";
            for (const ChapterMark& m : marks)
                out +=
                    "    <ChapterAtom>\n"
                    "      <ChapterTimeStart>" +
                    Clock(m.start, 9) +
                    "</ChapterTimeStart>\n"
                    "      <ChapterTimeEnd>" +
                    Clock(m.end, 9) +
                    "</ChapterTimeEnd>\n"
                    "      <ChapterDisplay>\n"
                    "        <ChapterString>" +
                    Name(m) +
                    "</ChapterString>\n"
                    "        <ChapterLanguage>eng</ChapterLanguage>\n"
                    "      </ChapterDisplay>\n"
                    "    </ChapterAtom>\n";
            out += "  </EditionEntry>\n</Chapters>\n";
            break;
    }
    return out;
}

bool ChaptersOf(Ripper& r, const Options& o, std::string& text, std::string& error) {
    TitleRef title;
    if (!ChosenTitle(r, o, title, error)) return false;
    // Programs are numbered from 1 in chain order.
    LONG first = 1, last = LONG(title.pgc->programCount);
    // A range of programs narrows the marks only when a title was asked for; their times then
    // start at 0 with the first program taken.
    if (o.what == Options::kTitle && o.programGiven) {
        first = o.programFirst;
        last = o.programLast;
    }
    const TitleAngles angles = AnglesOf(r, title, o.angle);
    std::vector<ChapterMark> marks =
        ChapterMarks(*title.pgc, first, last, TitleDomain(r, title.titleSet).video.videoStandard,
                     angles.blocks ? &angles.programTicks : nullptr);
    if (marks.empty()) {
        error = "title " + std::to_string(title.titleNumber) + " of title set " +
                std::to_string(title.titleSet) + " has no programs";
        return false;
    }
    text = FormatChapters(marks, ChapterFormatNamed(o.chapterFormat));
    return true;
}

int ChaptersCommand(Ripper& r, const Options& o, const std::vector<TitleSetFailure>& failures) {
    std::string text, error;
    if (!ChaptersOf(r, o, text, error)) {
        NamedTitle named;
        std::string unused;
        // Finds the title set the options meant, since a set that could not be read explains the
        // error better than the missing title does. A title that can be named overrides the set
        // given or the default.
        ULONG ts = o.titleSetGiven ? ULONG(o.titleSet) : DefaultTitleSet(r);
        if (o.what == Options::kTitle && NameTitle(r, o, named, unused)) ts = named.titleSet;
        const TitleSetFailure* failed = FailureOf(failures, ts);
        if (failed != nullptr && o.what != Options::kMain) error = Describe(*failed);
        std::fprintf(stderr, "tolvane: %s\n", error.c_str());
        return 1;
    }
    std::fputs(text.c_str(), stdout);
    // Output is buffered, so a failed write may show up only at the flush; it makes the exit code
    // 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace cli
