#include "backup.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <cstdio>
#include <memory>

#include "backup_reader.h"
#include "folder.h"
#include "format.h"
#include "json.h"
#include "os.h"
#include "output.h"
#include "progress.h"
#include "rip.h"

namespace cli {

namespace {

constexpr const char* kManifest = "manifest.json";
constexpr const char* kVideoFolder = "VIDEO_TS";

void Fail(const std::string& message) { std::fprintf(stderr, "tolvane: %s\n", message.c_str()); }

std::string SetStem(ULONG ts) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "VTS_%02u", unsigned(ts % 100));
    return stem;
}

// The files of one set in disc order: the information file first, the
// backup of it last, the VOBs between.
std::vector<std::string> SetFiles(ULONG ts) {
    if (ts == 0) return {"VIDEO_TS.IFO", "VIDEO_TS.VOB", "VIDEO_TS.BUP"};
    const std::string stem = SetStem(ts);
    std::vector<std::string> names = {stem + "_0.IFO"};
    for (int k = 0; k <= 9; ++k) names.push_back(stem + "_" + std::to_string(k) + ".VOB");
    names.push_back(stem + "_0.BUP");
    return names;
}

bool EndsWith(const std::string& s, const char* tail) {
    const std::string t = tail;
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// What of DIR/VIDEO_TS the copy would not replace: a copy that left it there
// would be a mixture of two discs.
std::vector<std::string> Strangers(const Folder& dir, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    Folder video;
    std::string why;
    if (!video.OpenIn(dir, kVideoFolder, why)) return out;
    for (const std::string& entry : video.List())
        if (std::find(names.begin(), names.end(), BackupEntryName(entry)) == names.end())
            out.push_back(entry);
    std::sort(out.begin(), out.end());
    return out;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Whether the PATH is a whole disc: its video manager, in a folder or in an
// image. False with `error` saying what it is instead.
bool WholeDisc(const Options& o, DiscFiles& files, const DiscImage* image,
               const std::string& resolved, std::string& error) {
    if (image != nullptr) {
        const DiscFiles::Facts facts = files.Look("VIDEO_TS.IFO");
        if (facts.exists && facts.sized) return true;
        const std::string root = std::string(1, image->letter) + ":\\";
        error = ImageOpenError(*image, root + "VIDEO_TS\\VIDEO_TS.IFO " +
                                           (facts.exists ? "cannot be read" : "is missing"));
        return false;
    }
    const std::string name = NarrowPath(FsPath(resolved).filename());
    std::error_code ec;
    if (SameIgnoringCase(name, "VIDEO_TS.IFO") && std::filesystem::is_regular_file(FsPath(resolved), ec))
        return true;
    if (!std::filesystem::exists(FsPath(o.path), ec))
        error = o.path + ": no such file or folder";
    else if (name.size() == 12 && SameIgnoringCase(name.substr(0, 4), "VTS_"))
        error = o.path + ": a title set alone; a backup copies a whole disc (give its folder, " +
                "its VIDEO_TS.IFO or its image)";
    else
        error = o.path + ": no VIDEO_TS.IFO in this folder or in its VIDEO_TS subfolder";
    return false;
}

// The title sets whose files the disc has: its information file, the backup
// of it or its first title VOB.
std::vector<ULONG> PresentTitleSets(DiscFiles& files) {
    std::vector<ULONG> sets;
    for (ULONG ts = 1; ts <= 99; ++ts) {
        const std::string stem = SetStem(ts);
        for (const char* tail : {"_0.IFO", "_0.BUP", "_1.VOB"})
            if (files.Look(stem + tail).exists) {
                sets.push_back(ts);
                break;
            }
    }
    return sets;
}

// The title sets the options name; false with `error`.
bool ChooseTitleSets(Ripper* r, const Options& o, DiscFiles& files, std::vector<ULONG>& sets,
                     std::string& error) {
    if (o.what == Options::kMain && r != nullptr) {
        TitleRef main;
        if (!ChosenTitle(*r, o, main, error)) return false;
        sets = {main.titleSet};
        return true;
    }
    const std::vector<ULONG> present = PresentTitleSets(files);
    if (!o.titleSetGiven) {
        sets = present;
        return true;
    }
    if (std::find(present.begin(), present.end(), ULONG(o.titleSet)) == present.end()) {
        std::vector<LONG> numbers(present.begin(), present.end());
        error = "the disc has no title set " + std::to_string(o.titleSet) +
                (numbers.empty() ? " (it has none)"
                                 : " (its title sets: " + NumberList(numbers) + ")");
        return false;
    }
    sets = {ULONG(o.titleSet)};
    return true;
}

}  // namespace

std::string BackupEntryName(const std::string& file) {
    return std::string(kVideoFolder) + "/" + file;
}

bool PlanBackup(DiscFiles& files, const std::vector<ULONG>& titleSets,
                std::vector<BackupFile>& plan, std::vector<std::string>& warnings,
                std::string& error) {
    plan.clear();
    std::vector<ULONG> sets = {0};
    sets.insert(sets.end(), titleSets.begin(), titleSets.end());
    for (ULONG ts : sets)
        for (const std::string& name : SetFiles(ts)) {
            const DiscFiles::Facts facts = files.Look(name);
            const bool information = EndsWith(name, ".IFO");
            if (!facts.exists) {
                if (information) {
                    error = name + " is missing: " +
                            (ts == 0 ? std::string("the disc has no video manager")
                                     : "title set " + std::to_string(ts) + " cannot be copied");
                    return false;
                }
                if (EndsWith(name, ".BUP"))
                    warnings.push_back(name + " is missing from the disc; the copy has none");
                continue;
            }
            if (!facts.problem.empty() || !facts.file || !facts.sized) {
                error = name + " " + (facts.problem.empty() ? "cannot be sized" : facts.problem);
                return false;
            }
            plan.push_back({name, facts.size});
        }
    return true;
}

int BackupCommand(Ripper* r, const Options& o, DiscFiles& files, const DiscImage* image,
                  const std::string& resolved) {
    std::vector<ULONG> sets;
    std::vector<BackupFile> plan;
    std::vector<std::string> warnings;
    std::string error;
    if (!WholeDisc(o, files, image, resolved, error) ||
        !ChooseTitleSets(r, o, files, sets, error) ||
        !PlanBackup(files, sets, plan, warnings, error)) {
        Fail(error);
        return 1;
    }
    ReportLines(warnings);
    std::vector<std::string> names;
    uint64_t total = 0;
    for (const BackupFile& f : plan) {
        names.push_back(BackupEntryName(f.name));
        total += f.size;
    }
    names.push_back(kManifest);

    InstallSignalCleanup();
    CreatedFolders created;
    const std::string video = NarrowPath(FsPath(o.backupDir) / kVideoFolder);
    if (!created.Make(video, error)) {
        Fail(error);
        return 1;
    }
    Folder dir;
    if (!dir.Open(o.backupDir, error)) {
        Fail("cannot write into " + o.backupDir + ": " + error);
        return 1;
    }
    const std::string unchanged = "; nothing in " + o.backupDir + " was changed";
    const std::vector<std::string> strangers = Strangers(dir, names);
    if (!strangers.empty()) {
        std::string list;
        for (size_t i = 0; i < strangers.size() && i < 3; ++i)
            list += (i ? ", " : "") + strangers[i];
        if (strangers.size() > 3) list += ", ...";
        Fail(video + " holds what this backup would not replace (" + list +
             "): give an empty folder, or the folder of an earlier backup of the same files" +
             unchanged);
        return 1;
    }
    for (const std::string& name : names) {
        const std::string reason = Unreplaceable(dir.PathOf(name), o.force);
        if (!reason.empty()) {
            Fail("cannot write " + dir.PathOf(name) + ": " + reason + "; nothing written");
            return 1;
        }
    }
    // Every file goes to a staging folder in DIR first and all move in
    // together with the manifest, as for rip --all.
    ClearLeftovers(dir);
    StagingFolder staging(!o.noSync);
    if (!staging.Create(dir, error)) {
        Fail("cannot write into " + o.backupDir + ": " + error);
        return 1;
    }
    staging.SetEntries(names.size());

    Progress progress(Progress::ModeFor(o.quiet), total);
    Json doc = {{"tolvane", 1}, {"source", o.path}, {"backup", true}};
    Json& titleSets = doc["titleSets"] = Json::array();
    for (ULONG ts : sets) titleSets.push_back(ts);
    Json& entries = doc["files"] = Json::array();
    std::vector<BackupReader::Job> jobs;
    for (const BackupFile& f : plan) jobs.push_back({f.name, 0, f.size, f.size});
    BackupReader reader(files, jobs, false);
    reader.Start();
    for (size_t i = 0; i < plan.size(); ++i) {
        Output output(!o.noSync);
        progress.BeginItem(plan[i].name);
        bool ok = output.OpenStaged(staging, i, dir.PathOf(names[i]), "sha256", error);
        for (bool more = ok; more;) {
            if (Interrupted()) {
                error = "interrupted";
                ok = false;
                break;
            }
            const BackupReader::Piece piece = reader.Next();
            switch (piece.kind) {
                case BackupReader::Piece::kData:
                    ok = output.Write(piece.data, piece.size);
                    if (!ok) error = output.error();
                    progress.Advance(piece.size);
                    more = ok;
                    break;
                case BackupReader::Piece::kDone:
                    more = false;
                    break;
                case BackupReader::Piece::kFailed:
                    error = piece.error;
                    more = ok = false;
                    break;
            }
        }
        ok = ok && output.Commit(error);
        progress.EndItem(ok);
        if (!ok) {
            progress.Finish();
            Fail(error + unchanged);
            return 1;
        }
        entries.push_back(
            {{"file", names[i]}, {"size", output.bytes()}, {"sha256", output.digest()}});
    }
    progress.Finish();
    // Each information file has a backup copy that should be the same bytes.
    std::vector<std::string> odds;
    for (size_t i = 0; i < plan.size(); ++i) {
        if (!EndsWith(plan[i].name, ".BUP")) continue;
        const std::string ifo = plan[i].name.substr(0, plan[i].name.size() - 3) + "IFO";
        for (size_t j = 0; j < i; ++j)
            if (plan[j].name == ifo && entries[j]["sha256"] != entries[i]["sha256"])
                odds.push_back(plan[i].name + ", the backup of " + ifo +
                               ", differs from it: one of them is damaged (both are copied as "
                               "they are)");
    }
    ReportLines(odds);
    const std::string text = JsonText(doc) + "\n";
    Output manifest(!o.noSync);
    if (!manifest.OpenStaged(staging, plan.size(), dir.PathOf(kManifest), "", error) ||
        !manifest.Write(text.data(), text.size()) || !manifest.Commit(error)) {
        Fail((error.empty() ? manifest.error() : error) + unchanged);
        return 1;
    }
    // Checked again under the hold of DIR, which no other rip or backup
    // changes meanwhile.
    staging.LockTarget();
    if (!Strangers(dir, names).empty()) {
        Fail(video + " changed during the backup" + unchanged);
        return 1;
    }
    for (const std::string& name : names) {
        const std::string reason = Unreplaceable(dir.PathOf(name), o.force);
        if (!reason.empty()) {
            Fail("cannot write " + dir.PathOf(name) + ": " + reason + unchanged);
            return 1;
        }
    }
    if (!staging.Commit(names, error)) {
        Fail(error);
        return 1;
    }
    created.Keep();
    if (!o.quiet)
        std::fprintf(stderr, "%zu files (%s) and %s written to %s\n", plan.size(),
                     HumanSize(total).c_str(), kManifest, o.backupDir.c_str());
    return 0;
}

}  // namespace cli
