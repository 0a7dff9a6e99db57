// The tool numbers the titles of every sample disc as lsdvd (Debian's,
// through libdvdread) does, and lists for each the duration, chapter count
// angle count and audio and subpicture languages lsdvd finds; `rip --title N` of disc
// title N gives the bytes of the title-set title it names, whose audio and
// subpicture streams are, by stream id, those the tool lists for it (ffprobe).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kit/sample_discs.h"
#include "kit/temp_dir.h"
#include "run_tool.h"

using clitest::Lines;
using clitest::RunProgram;
using clitest::RunTool;
using clitest::Slurp;
using clitest::ToolResult;

namespace {

struct Track {
    int number = 0, titleSet = 0, inSet = 0, chapters = 0, angles = 0;
    double seconds = 0;
    std::vector<std::string> audio, subpictures;  // languages, in order
};

// The text of each <tag>...</tag> in `xml` from `from` up to `to`.
std::vector<std::string> Elements(const std::string& xml, const std::string& tag, size_t from,
                                  size_t to) {
    std::vector<std::string> out;
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    for (size_t at = xml.find(open, from); at != std::string::npos && at < to;
         at = xml.find(open, at + 1)) {
        size_t end = xml.find(close, at);
        if (end == std::string::npos || end > to) break;
        out.push_back(xml.substr(at + open.size(), end - at - open.size()));
    }
    return out;
}

// lsdvd -x -Ox: every <track> with what the test compares.
std::vector<Track> LsdvdTracks(const std::string& xml) {
    std::vector<Track> out;
    for (size_t at = xml.find("<track>"); at != std::string::npos;
         at = xml.find("<track>", at + 1)) {
        const size_t end = xml.find("</track>", at);
        Track t;
        // The track's own fields come before its first nested element.
        const size_t own = std::min(xml.find("<palette>", at), end);
        t.number = std::stoi(Elements(xml, "ix", at, own).at(0));
        t.seconds = std::stod(Elements(xml, "length", at, own).at(0));
        t.titleSet = std::stoi(Elements(xml, "vts", at, own).at(0));
        t.inSet = std::stoi(Elements(xml, "ttn", at, own).at(0));
        t.angles = std::stoi(Elements(xml, "angles", at, end).at(0));
        for (size_t a = xml.find("<audio>", at); a != std::string::npos && a < end;
             a = xml.find("<audio>", a + 1))
            t.audio.push_back(Elements(xml, "langcode", a, xml.find("</audio>", a)).at(0));
        for (size_t s = xml.find("<subp>", at); s != std::string::npos && s < end;
             s = xml.find("<subp>", s + 1))
            t.subpictures.push_back(Elements(xml, "langcode", s, xml.find("</subp>", s)).at(0));
        t.chapters = int(Elements(xml, "chapter", at, end).size());
        out.push_back(t);
    }
    return out;
}

// The cells of a row of the overview: columns are two or more spaces apart.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> out;
    size_t at = line.find_first_not_of(" *");
    while (at != std::string::npos && at < line.size()) {
        size_t end = line.find("  ", at);
        out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
    }
    return out;
}

// The languages of a list of streams ("0xa0 lpcm 1ch ja, 0x80 ac3 2ch en", "0x20 de", "-").
std::vector<std::string> Languages(const std::string& list) {
    std::vector<std::string> out;
    if (list == "-") return out;
    std::stringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        const std::string word = item.substr(item.find_last_of(' ') + 1);
        out.push_back(word.size() == 2 && word[0] != '0' ? word : "");
    }
    return out;
}

// The stream ids of a list of streams, in order.
std::vector<std::string> StreamIds(const std::string& list) {
    std::vector<std::string> out;
    std::stringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        size_t at = item.find("0x");
        if (at != std::string::npos) out.push_back(item.substr(at, item.find(' ', at) - at));
    }
    return out;
}

// The audio and subtitle stream ids ffprobe finds in a rip, in its order.
std::vector<std::string> ProbedIds(const std::string& file) {
    ToolResult probe = RunProgram("ffprobe", {"-v", "error", "-show_entries",
                                              "stream=id,codec_type", "-of", "csv=p=0", file});
    std::vector<std::string> out;
    std::stringstream lines(probe.out);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("audio,", 0) == 0 || line.rfind("subtitle,", 0) == 0)
            out.push_back(line.substr(line.find(',') + 1));
    return out;
}

double Seconds(const std::string& timecode, int fps) {
    int h = 0, m = 0, s = 0, f = 0;
    std::sscanf(timecode.c_str(), "%d:%d:%d.%d", &h, &m, &s, &f);
    return h * 3600.0 + m * 60 + s + double(f) / fps;
}

TEST(AgainstLsdvd, EverySampleDiscIsNumberedAndListedAsLsdvdListsIt) {
    for (const kit::SampleDisc& disc : kit::SampleDiscs()) {
        SCOPED_TRACE(disc.name);
        ToolResult lsdvd = RunProgram("lsdvd", {"-x", "-Ox", disc.folder()});
        if (lsdvd.exitCode == -1) GTEST_SKIP() << "lsdvd runs on Linux only";
        ASSERT_EQ(lsdvd.exitCode, 0) << lsdvd.err;
        std::vector<Track> tracks = LsdvdTracks(lsdvd.out);
        ASSERT_FALSE(tracks.empty());

        ToolResult info = RunTool({"info", disc.folder()});
        ASSERT_EQ(info.exitCode, 0) << info.err;
        EXPECT_EQ(info.err, "");
        std::vector<std::vector<std::string>> rows;
        std::stringstream lines(Lines(info.out));
        std::string line, header;
        bool inTable = false;
        while (std::getline(lines, line)) {
            if (line.find(" title ") != std::string::npos && line.find("duration") != line.npos) {
                header = line;
                inTable = true;
            } else if (inTable && line.empty()) {
                inTable = false;
            } else if (inTable) {
                rows.push_back(Cells(line));
            }
        }
        ASSERT_EQ(Cells(header),
                  (std::vector<std::string>{"title", "set", "in set", "duration", "programs",
                                            "angles", "size", "video", "audio", "subpictures",
                                            "playback"}));
        ASSERT_EQ(rows.size(), tracks.size()) << info.out;
        for (size_t i = 0; i < tracks.size(); ++i) {
            const Track& t = tracks[i];
            const std::vector<std::string>& row = rows[i];
            SCOPED_TRACE("lsdvd title " + std::to_string(t.number));
            ASSERT_EQ(row.size(), 11u) << info.out;
            EXPECT_EQ(row[0], std::to_string(t.number));
            EXPECT_EQ(row[1], std::to_string(t.titleSet));
            EXPECT_EQ(row[2], std::to_string(t.inSet));
            const int fps = row[7].rfind("PAL", 0) == 0 ? 25 : 30;
            EXPECT_NEAR(Seconds(row[3], fps), t.seconds, 1.0) << row[3];
            EXPECT_EQ(row[4], std::to_string(t.chapters));
            EXPECT_EQ(row[5], std::to_string(t.angles));
            EXPECT_EQ(Languages(row[8]), t.audio) << row[8];
            EXPECT_EQ(Languages(row[9]), t.subpictures) << row[9];

            // The same bytes whichever way the title is named.
            kit::TempDir dir;
            const std::string byDisc = clitest::In(dir.path(), "disc.vob");
            const std::string bySet = clitest::In(dir.path(), "set.vob");
            ToolResult a = RunTool({"rip", disc.folder(), "--title", std::to_string(t.number),
                                    "-q", "-o", byDisc});
            ToolResult b = RunTool({"rip", disc.folder(), "--title-set", std::to_string(t.titleSet),
                                    "--title", std::to_string(t.inSet), "-q", "-o", bySet});
            ASSERT_EQ(a.exitCode, 0) << a.err;
            ASSERT_EQ(b.exitCode, 0) << b.err;
            EXPECT_FALSE(Slurp(byDisc).empty());
            EXPECT_EQ(Slurp(byDisc), Slurp(bySet));

            // The streams the title lists are those its rip carries, by the ids ffmpeg gives them.
            std::vector<std::string> ids = StreamIds(row[8]), subpictures = StreamIds(row[9]);
            ids.insert(ids.end(), subpictures.begin(), subpictures.end());
            EXPECT_EQ(ids, ProbedIds(byDisc)) << row[8] << "; " << row[9];
        }
    }
}

}  // namespace
