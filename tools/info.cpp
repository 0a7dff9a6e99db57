#include "info.h"

#include "format.h"
#include "tables.h"

namespace cli {

namespace {

std::string Plural(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string CellRange(const CellInfo& c) {
    if (c.endOffset == 0) return std::to_string(c.startOffset) + "-(no end)";
    return std::to_string(c.startOffset) + "-" + std::to_string(c.endOffset);
}

std::string CellSize(const CellInfo& c) { return c.endOffset == 0 ? "?" : HumanSize(CellBytes(c)); }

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
        for (int i = 0; i < AudioStreams(d); ++i) {
            const AudioAttributes& a = d.audio[i];
            rows.push_back({std::to_string(i + 1), AudioCoding(a.coding), SampleRate(a.sampleRate),
                            std::to_string(a.channels), Language(a.language), AudioDetails(a)});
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
            rows.push_back({std::to_string(i + 1), Language(s.language), SubpictureDetails(s)});
        }
        out += Table(rows, indent + 2, "r");
    }
}

void VobList(std::string& out, const DomainInfo& d, int fps, int indent) {
    std::string pad(size_t(indent), ' ');
    for (const VobInfo& v : Vobs(d)) {
        uint64_t bytes = 0;
        for (const CellInfo& c : Cells(v)) bytes += CellBytes(c);
        out += pad + "VOB " + std::to_string(v.vobId) + ": " +
               Plural(v.cellCount, "cell", "cells") + ", " + Timecode(v.videoDuration, fps) + ", " +
               HumanSize(bytes) + "\n";
        std::vector<std::vector<std::string>> rows = {{"cell", "start", "byte range", "size"}};
        for (const CellInfo& c : Cells(v))
            rows.push_back(
                {std::to_string(c.cellId), Timecode(c.startPtm, fps), CellRange(c), CellSize(c)});
        if (v.cellCount > 0) out += Table(rows, indent + 2, "r..r");
    }
}

void Domain(std::string& out, const char* name, const char* files, const DomainInfo& d,
            int indent) {
    std::string pad(size_t(indent), ' ');
    if (IsEmpty(d)) {
        out += pad + name + ": none\n";
        return;
    }
    out += pad + name + ": " + DescribeVideo(d.video) + "\n";
    Streams(out, d, indent + 2);
    out += pad + "  VOBs (" + files + "): " + std::to_string(d.vobCount) + "\n";
    VobList(out, d, FramesPerSecond(d.video), indent + 4);
}

void TitleList(std::string& out, Ripper& r, ULONG ts, int indent) {
    const PgcTable& table = Pgcs(r, ts);
    int fps = FramesPerSecond(TitleDomain(r, ts).video);
    std::string pad(size_t(indent), ' ');
    std::vector<TitleRef> titles = Titles(r, ts);
    out += pad + "Titles: " + std::to_string(titles.size()) + " (" +
           Plural(table.pgcCount, "PGC", "PGCs") + ")\n";
    ULONG index = 0;
    for (const PgcInfo& pgc : Pgcs(table)) {
        ++index;
        uint64_t bytes = 0;
        int64_t ticks = 0;
        for (const ProgramInfo& p : Programs(pgc)) {
            bytes += p.totalBytes;
            ticks += p.duration;
        }
        bool first = false;
        for (const TitleRef& t : titles) first = first || t.pgc == &pgc;
        out += pad + "  Title " + std::to_string(pgc.titleNumber) + " (PGC " +
               std::to_string(index) + (first ? "" : ", not reached by the rips") +
               "): " + Plural(pgc.programCount, "program", "programs") + ", " +
               Timecode(ticks, fps) + ", " + HumanSize(bytes) + "\n";
        std::vector<std::vector<std::string>> rows = {
            {"program", "start", "duration", "size", "cells (VOB:cell)"}};
        for (const ProgramInfo& p : Programs(pgc)) {
            std::string cells;
            for (const CellInfo& c : Cells(p)) {
                if (!cells.empty()) cells += ' ';
                cells += std::to_string(c.vobId) + ":" + std::to_string(c.cellId);
            }
            rows.push_back({std::to_string(p.programNumber), Timecode(p.startTime, fps),
                            Timecode(p.duration, fps), HumanSize(p.totalBytes),
                            cells.empty() ? "none" : cells});
        }
        if (pgc.programCount > 0) out += Table(rows, indent + 4, "r..r");
    }
}

std::string TwoDigits(ULONG n) {
    std::string s = std::to_string(n);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

std::string DescribeDisc(Ripper& r, const std::string& source) {
    std::string out = "Disc: " + source + "\n";
    LONG count = 0;
    if (FAILED(r->GetTitleSetCount(&count))) count = 0;
    std::vector<ULONG> sets = TitleSets(r);
    bool wholeDisc = count > 0 || !IsEmpty(MenuDomain(r, 0)) || r->HasMenuVobs(0) == S_FALSE;
    if (wholeDisc) {
        out += "Title sets: " + std::to_string(count) + "\n";
        out += "Longest title: ";
        const TitleRef* longest = nullptr;
        std::vector<TitleRef> all = Titles(r);
        for (const TitleRef& t : all)
            if (longest == nullptr || t.ticks > longest->ticks) longest = &t;
        if (longest == nullptr)
            out += "none\n";
        else
            out +=
                "title " + std::to_string(longest->titleNumber) + " of title set " +
                std::to_string(longest->titleSet) + ", " +
                Timecode(longest->ticks, FramesPerSecond(TitleDomain(r, longest->titleSet).video)) +
                "\n";
        out += "\nVideo manager (VIDEO_TS)\n";
        Domain(out, "Menus", "VIDEO_TS.VOB", MenuDomain(r, 0), 2);
    } else {
        out += "Single title set\n";
    }
    for (ULONG ts : sets) {
        std::string name = "VTS_" + TwoDigits(ts);
        out += "\nTitle set " + std::to_string(ts) + " (" + name + ")\n";
        Domain(out, "Menus", (name + "_0.VOB").c_str(), MenuDomain(r, ts), 2);
        Domain(out, "Title domain", (name + "_1.VOB...").c_str(), TitleDomain(r, ts), 2);
        TitleList(out, r, ts, 2);
    }
    return out;
}

}  // namespace cli
