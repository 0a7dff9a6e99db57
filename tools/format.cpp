/*
 * Turns raw numbers and attribute codes into short English text: byte sizes, 90 kHz times, video,
 * audio and subpicture attributes, language codes and number lists, plus a plain-text table laid
 * out from finished cells. The functions keep no state between calls and share only constant
 * tables, so they can be called in any order. A code without a name does not fail: it becomes a
 * neutral word such as "other", is printed as its number, or is left out.
 */
#include "format.h"

#include <cstdio>
#include <iterator>

namespace cli {

// Sizes below 1024 are printed exactly, larger ones with one decimal: 1536 gives "1.5 KiB".
std::string HumanSize(uint64_t bytes) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // The bound on `unit` keeps the index inside kUnits, so sizes past the last unit stay in TiB:
    // 2048 TiB prints as "2048.0 TiB".
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

// Splits a time in ticks of 1/90000 second into hours, minutes, seconds and a frame number. At 25
// frames per second 5445000 ticks are 60 seconds and 45000 ticks over, which gives "00:01:00.12".
std::string Timecode(int64_t ticks, int framesPerSecond) {
    bool negative = ticks < 0;
    // The sign is taken off first and printed in front, so the divisions and remainders below work
    // on a magnitude.
    uint64_t t = negative ? uint64_t(-ticks) : uint64_t(ticks);
    uint64_t seconds = t / 90000;
    // Multiplies before dividing, since the other order would always give 0. The result is rounded
    // down and so stays below `framesPerSecond`: 45000 * 25 / 90000 is 12.5, shown as frame 12.
    uint64_t frame = (t % 90000) * uint64_t(framesPerSecond) / 90000;
    char text[48];
    std::snprintf(text, sizeof text, "%s%02llu:%02llu:%02llu.%02llu", negative ? "-" : "",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60),
                  static_cast<unsigned long long>(seconds % 60),
                  static_cast<unsigned long long>(frame));
    return text;
}

// A whole rate for numbering frames, not the exact NTSC rate of 30000/1001. Every standard other
// than 1 (PAL) counts as 30.
int FramesPerSecond(const VideoAttributes& video) { return video.videoStandard == 1 ? 25 : 30; }

namespace {

std::string Resolution(const VideoAttributes& v) {
    // The row is the video standard (0 NTSC, 1 PAL), the column the resolution code: standard 1
    // with code 3 gives "352x288".
    const char* lines[2][4] = {{"480", "480", "480", "240"}, {"576", "576", "576", "288"}};
    const char* widths[4] = {"720", "704", "352", "352"};
    // Both codes index the arrays below, so each is checked before its use. With an unknown
    // standard the height cannot be told, but the width still can.
    if (v.resolution < 0 || v.resolution > 3) return "other resolution";
    if (v.videoStandard != 0 && v.videoStandard != 1)
        return std::string(widths[v.resolution]) + " wide";
    return std::string(widths[v.resolution]) + "x" + lines[v.videoStandard][v.resolution];
}

}  // namespace

std::string DescribeVideo(const VideoAttributes& v) {
    std::string out;
    switch (v.mpegVersion) {
        case 0:
            out = "MPEG-1";
            break;
        case 1:
            out = "MPEG-2";
            break;
        default:
            out = "other MPEG";
            break;
    }
    switch (v.videoStandard) {
        case 0:
            out += ", NTSC";
            break;
        case 1:
            out += ", PAL";
            break;
        default:
            out += ", other standard";
            break;
    }
    switch (v.aspectRatio) {
        case 0:
            out += ", 4:3";
            break;
        case 1:
            out += ", 16:9";
            break;
        default:
            out += ", other aspect";
            break;
    }
    out += ", " + Resolution(v);
    switch (v.displayMode) {
        case 0:
            out += ", pan-scan and letterbox";
            break;
        case 1:
            out += ", pan-scan only";
            break;
        case 2:
            out += ", letterbox only";
            break;
        default:  // 3: no display mode given, as on 4:3 pictures
            break;
    }
    if (v.letterboxed == 1) out += ", letterboxed";
    // Two separate tests, so that a value other than 0 or 1 adds nothing.
    if (v.filmMode == 1) out += ", film";
    if (v.filmMode == 0) out += ", camera";
    // Names the fields that carry captions: " 1", " 2" or " 1 and 2".
    if (v.line21Field1 == 1 || v.line21Field2 == 1) {
        out += ", line-21 captions in field";
        if (v.line21Field1 == 1) out += " 1";
        if (v.line21Field1 == 1 && v.line21Field2 == 1) out += " and";
        if (v.line21Field2 == 1) out += " 2";
    }
    return out;
}

namespace {

// The names of each audio coding code, in the tree and in the overview.
struct CodingNames {
    const char* full;
    const char* brief;
};
// The position is the coding code, so entries must keep their order.
constexpr CodingNames kAudioCodings[] = {
    {"AC-3", "ac3"},         // 0
    {"MPEG-1", "mpeg1"},     // 1
    {"MPEG-2", "mpeg2"},     // 2
    {"LPCM", "lpcm"},        // 3
    {"DTS", "dts"},          // 4
    {"coding 111", "sdds"},  // 5: the pattern 111
};
constexpr CodingNames kOtherCoding = {"other", "other"};

const CodingNames& NamesOf(LONG coding) {
    // Range check first, as the code is used as an index. Both results are constants with static
    // lifetime, so the returned reference stays valid.
    return coding >= 0 && coding < LONG(std::size(kAudioCodings)) ? kAudioCodings[coding]
                                                                  : kOtherCoding;
}

}  // namespace

std::string AudioCoding(LONG coding) { return NamesOf(coding).full; }
std::string AudioCodingBrief(LONG coding) { return NamesOf(coding).brief; }

std::string SampleRate(LONG code) {
    switch (code) {
        case 0:
            return "48 kHz";
        case 1:
            return "96 kHz";
        default:
            return "other";
    }
}

std::string AudioDetails(const AudioAttributes& a) {
    std::string out;
    // Puts the separator only between words, because any of the details below may be absent.
    auto add = [&out](const std::string& word) {
        if (!out.empty()) out += ", ";
        out += word;
    };
    // Codes 0, 1 and 2 give 16, 20 and 24 bits; the field is read only for LPCM (coding 3).
    if (a.coding == 3 && a.lpcmQuantization >= 0 && a.lpcmQuantization <= 2)
        add(std::to_string(16 + 4 * a.lpcmQuantization) + "-bit");
    if ((a.coding == 1 || a.coding == 2) && a.mpegDrc == 1) add("dynamic range control");
    switch (a.application) {
        case 1:
            add("karaoke");
            break;
        case 2:
            add("surround");
            break;
        default:
            break;
    }
    switch (a.codeExtension) {
        case 0:
            break;
        case 1:
            add("normal");
            break;
        case 2:
            add("visually impaired");
            break;
        case 3:
            add("director's comments");
            break;
        case 4:
            add("alternate director's comments");
            break;
        default:
            // An unnamed code is shown by its number rather than dropped; code 0 adds nothing.
            add("extension " + std::to_string(a.codeExtension));
            break;
    }
    return out.empty() ? "-" : out;
}

std::string SubpictureDetails(const SubpictureAttributes& s) {
    // `out` starts with a word in either case, so the additions below can begin with a comma
    // without a check.
    std::string out = s.coding == 0 ? "run-length" : "other coding";
    switch (s.codeExtension) {
        case 0:
            break;
        case 1:
            out += ", normal";
            break;
        case 2:
            out += ", large";
            break;
        case 3:
            out += ", children";
            break;
        case 5:
            out += ", normal captions";
            break;
        case 6:
            out += ", large captions";
            break;
        case 7:
            out += ", children's captions";
            break;
        case 9:
            out += ", forced";
            break;
        case 13:
            out += ", director's comments";
            break;
        case 14:
            out += ", large director's comments";
            break;
        case 15:
            out += ", director's comments for children";
            break;
        default:
            out += ", extension " + std::to_string(s.codeExtension);
            break;
    }
    return out;
}

std::string NumberList(const std::vector<LONG>& numbers) {
    std::string out;
    for (LONG n : numbers) out += (out.empty() ? "" : ", ") + std::to_string(n);
    return out;
}

std::string Language(const CHAR language[2]) {
    // Compares against ASCII ranges, so the result does not depend on the locale.
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(language[0]) || !letter(language[1])) return "--";
    // The length is given because the two characters have no terminating zero.
    return std::string(language, 2);
}

// Lays out rows in columns two spaces apart, in two passes: the first finds the widest cell of
// each column, the second pads to it. Rows may differ in length. Widths count bytes, so columns
// line up where one byte takes one place on screen. `indent` must not be negative, as it becomes
// an unsigned length.
std::string Table(const std::vector<std::vector<std::string>>& rows, int indent,
                  const std::string& align) {
    std::vector<size_t> width;
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) {
            if (width.size() <= i) width.push_back(0);
            if (row[i].size() > width[i]) width[i] = row[i].size();
        }
    std::string out;
    for (const auto& row : rows) {
        std::string line(static_cast<size_t>(indent), ' ');
        for (size_t i = 0; i < row.size(); ++i) {
            std::string pad(width[i] - row[i].size(), ' ');
            // Only an 'r' at the column's position aligns right; another letter, or an `align` too
            // short for the column, means left. With "lr", the rows {"a", "10"} and {"bbb", "5"}
            // become "a    10" and "bbb   5".
            bool right = i < align.size() && align[i] == 'r';
            line += right ? pad + row[i] : row[i] + pad;
            if (i + 1 < row.size()) line += "  ";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        // The padding of the last cells is gone by now, and a row with only blank cells has lost
        // its indent too and becomes an empty line.
        out += line + '\n';
    }
    return out;
}

}  // namespace cli
