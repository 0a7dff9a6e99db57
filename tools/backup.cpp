#include "backup.h"

#include <algorithm>
#include <cstdio>
#include <memory>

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
constexpr uint64_t kSector = 2048;
// The size of each read: large, for a drive, and a multiple of the writes'
// block, so every write goes as it came.
constexpr size_t kReadSize = 1 << 20;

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

// Copies one file of the disc into `output`; false with `error` naming the
// file and where it failed.
bool CopyFile(DiscFiles& files, const BackupFile& file, Output& output, Progress& progress,
              char* buffer, std::string& error) {
    std::string why;
    std::unique_ptr<DiscFile> in = files.Open(file.name, why);
    if (!in) {
        error = file.name + " " + why;
        return false;
    }
    uint64_t done = 0;
    for (;;) {
        if (Interrupted()) {
            error = "interrupted";
            return false;
        }
        size_t got = 0;
        const bool ok = in->Read(buffer, kReadSize, got, why);
        if (got > 0) {
            if (!output.Write(buffer, got)) {
                error = output.error();
                return false;
            }
            progress.Advance(got);
            done += got;
        }
        if (!ok) {
            error = file.name + ": sector " + std::to_string(done / kSector) +
                    " of the file (byte offset " + std::to_string(done / kSector * kSector) +
                    ") cannot be read (" + why + ")";
            return false;
        }
        if (got == 0) break;
    }
    if (done != file.size) {
        error = file.name + ": " + std::to_string(done) + " bytes read, its size is " +
                std::to_string(file.size);
        return false;
    }
    return true;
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

// The title sets the options name; false with `error`.
bool ChooseTitleSets(Ripper& r, const Options& o, std::vector<ULONG>& sets, std::string& error) {
    LONG count = 0;
    if (FAILED(r->GetTitleSetCount(&count)) || count <= 0) {
        error = o.path + ": only one title set was opened; a backup copies a whole disc " +
                "(give its folder, its VIDEO_TS.IFO or its image)";
        return false;
    }
    if (o.what == Options::kMain) {
        TitleRef main;
        if (!ChosenTitle(r, o, main, error)) return false;
        sets = {main.titleSet};
        return true;
    }
    if (o.titleSetGiven) {
        if (!HasTitleSet(r, ULONG(o.titleSet), error)) return false;
        sets = {ULONG(o.titleSet)};
        return true;
    }
    for (LONG ts = 1; ts <= count && ts <= 99; ++ts) sets.push_back(ULONG(ts));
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

int BackupCommand(Ripper& r, const Options& o, DiscFiles& files) {
    std::vector<ULONG> sets;
    std::vector<BackupFile> plan;
    std::vector<std::string> warnings;
    std::string error;
    if (!ChooseTitleSets(r, o, sets, error) || !PlanBackup(files, sets, plan, warnings, error)) {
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

    std::unique_ptr<char[]> buffer(new char[kReadSize]);
    Progress progress(Progress::ModeFor(o.quiet), total);
    Json doc = {{"tolvane", 1}, {"source", o.path}, {"backup", true}};
    Json& titleSets = doc["titleSets"] = Json::array();
    for (ULONG ts : sets) titleSets.push_back(ts);
    Json& entries = doc["files"] = Json::array();
    for (size_t i = 0; i < plan.size(); ++i) {
        Output output(!o.noSync);
        progress.BeginItem(plan[i].name);
        bool ok = output.OpenStaged(staging, i, dir.PathOf(names[i]), "sha256", error) &&
                  CopyFile(files, plan[i], output, progress, buffer.get(), error) &&
                  output.Commit(error);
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
