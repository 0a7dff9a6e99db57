#include "backup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "backup_reader.h"
#include "digest.h"
#include "folder.h"
#include "format.h"
#include "json.h"
#include "manifest.h"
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

bool EqualUpperCased(const std::string& a, const std::string& b) {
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
    if (EqualUpperCased(name, "VIDEO_TS.IFO") &&
        std::filesystem::is_regular_file(FsPath(resolved), ec))
        return true;
    if (!std::filesystem::exists(FsPath(o.path), ec))
        error = o.path + ": no such file or folder";
    else if (name.size() == 12 && EqualUpperCased(name.substr(0, 4), "VTS_"))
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
        error =
            "the disc has no title set " + std::to_string(o.titleSet) +
            (numbers.empty() ? " (it has none)" : " (its title sets: " + NumberList(numbers) + ")");
        return false;
    }
    sets = {ULONG(o.titleSet)};
    return true;
}

constexpr uint64_t kSector = BackupReader::kSector;

// The earlier backup in DIR, when it is one of the same files that could not
// read some sectors: its entries, one per file of the plan, and their ranges.
struct Earlier {
    bool patch = false;
    std::vector<Json> entries;
    std::vector<std::vector<BackupRange>> padded;
};

Earlier EarlierBackup(const Folder& dir, const std::vector<BackupFile>& plan,
                      const std::vector<std::string>& names) {
    Earlier earlier;
    earlier.entries.resize(plan.size());
    earlier.padded.resize(plan.size());
    Json doc;
    if (!ReadManifest(dir.PathOf(kManifest), doc)) return earlier;
    const auto backup = doc.find("backup");
    // The backup's entries; a rip --all's beside them are not its files.
    std::vector<Json> files;
    for (const Json& e : doc["files"])
        if (IsBackupEntry(e)) files.push_back(e);
    if (backup == doc.end() || *backup != true || files.size() != plan.size()) return earlier;
    bool any = false;
    for (size_t i = 0; i < plan.size(); ++i) {
        const Json& e = files[i];
        const auto file = e.find("file"), size = e.find("size"), sha = e.find("sha256");
        if (file == e.end() || *file != names[i] || size == e.end() ||
            !size->is_number_unsigned() || *size != plan[i].size || sha == e.end() ||
            !sha->is_string())
            return earlier;
        // In order, apart and inside the file: else it is no record of ours.
        std::vector<PaddedRecord> records;
        if (!ReadPaddedRanges(e, records)) return earlier;
        for (const PaddedRecord& p : records) {
            BackupRange range;
            range.offset = p.offset;
            range.bytes = p.bytes;
            range.sectors = (p.bytes + kSector - 1) / kSector;
            earlier.padded[i].push_back(range);
            any = true;
        }
        earlier.entries[i] = e;
    }
    earlier.patch = any;
    return earlier;
}

// Writes what the reader gives for its current job into `output`.
bool Take(BackupReader& reader, Output& output, Progress& progress,
          std::vector<BackupRange>& padded, std::string& error) {
    for (;;) {
        if (Interrupted()) {
            error = "interrupted";
            return false;
        }
        BackupReader::Piece piece = reader.Next();
        switch (piece.kind) {
            case BackupReader::Piece::kData:
                if (!output.Write(piece.data, piece.size)) {
                    error = output.error();
                    return false;
                }
                progress.Advance(piece.size);
                break;
            case BackupReader::Piece::kDone:
                padded.insert(padded.end(), piece.padded.begin(), piece.padded.end());
                return true;
            case BackupReader::Piece::kFailed:
                error = piece.error;
                return false;
        }
    }
}

// The earlier copy of a file with its unread ranges read again: the bytes
// around them come from the copy, which must still be what its manifest says.
bool Patch(BackupReader& reader, DiscFiles& copied, const BackupFile& file,
           const std::vector<BackupRange>& ranges, const Json& entry, Output& output,
           Progress& progress, std::vector<BackupRange>& padded, std::string& error) {
    std::string why;
    std::unique_ptr<DiscFile> old = copied.Open(file.name, why);
    if (!old || old->size() != file.size) {
        error = "the earlier copy of " + file.name + " " + (old ? "changed" : why);
        return false;
    }
    Sha256 check;
    std::unique_ptr<char[]> buffer(new char[BackupReader::kPieceSize]);
    // Old bytes [from, to): written when `keep`, digested always.
    auto copy = [&](uint64_t from, uint64_t to, bool keep) {
        if (!old->Seek(from)) return false;
        while (from < to) {
            size_t got = 0;
            const size_t want = size_t(std::min<uint64_t>(BackupReader::kPieceSize, to - from));
            if (!old->Read(buffer.get(), want, got, why) || got == 0) return false;
            check.Update(buffer.get(), got);
            if (keep) {
                if (!output.Write(buffer.get(), got)) return false;
                progress.Advance(got);
            }
            from += got;
        }
        return true;
    };
    uint64_t at = 0;
    for (const BackupRange& r : ranges) {
        if (!copy(at, r.offset, true) || !copy(r.offset, r.offset + r.bytes, false)) {
            error = output.error().empty()
                        ? "the earlier copy of " + file.name + " cannot be read: " + why
                        : output.error();
            return false;
        }
        if (!Take(reader, output, progress, padded, error)) return false;
        at = r.offset + r.bytes;
    }
    if (!copy(at, file.size, true)) {
        error = output.error().empty()
                    ? "the earlier copy of " + file.name + " cannot be read: " + why
                    : output.error();
        return false;
    }
    if (check.Finish() != entry["sha256"]) {
        error = "the earlier copy of " + file.name + " is not what its manifest says (" +
                "verify names what changed); back up into another folder";
        return false;
    }
    return true;
}

// The "paddedRanges" of file `index` of the plan: where each lies in the
// file and, for a VOB file, in its VOB set.
Json RangesJson(const std::vector<BackupFile>& plan, size_t index,
                const std::vector<BackupRange>& ranges) {
    Json out = Json::array();
    const std::string& name = plan[index].name;
    const bool vob = EndsWith(name, ".VOB");
    const bool menu = name == "VIDEO_TS.VOB" || EndsWith(name, "_0.VOB");
    const ULONG ts = name.rfind("VTS_", 0) == 0 ? ULONG(std::stoul(name.substr(4, 2))) : 0;
    // A title VOB set runs on from one file to the next.
    uint64_t before = 0;
    if (vob && !menu)
        for (size_t j = 0; j < index; ++j)
            if (plan[j].name.compare(0, 7, name, 0, 7) == 0 && EndsWith(plan[j].name, ".VOB") &&
                !EndsWith(plan[j].name, "_0.VOB"))
                before += plan[j].size;
    for (const BackupRange& r : ranges) {
        Json range = {{"offset", r.offset}, {"bytes", r.bytes}, {"sectors", r.sectors}};
        // An information file or its backup lies in no VOB set.
        if (vob) {
            range["titleSet"] = ts;
            range["menu"] = menu;
            range["vobSetOffset"] = before + r.offset;
            range["vobFile"] = name;
            range["vobFileOffset"] = r.offset;
        }
        out.push_back(std::move(range));
    }
    return out;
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
    const Earlier earlier = EarlierBackup(dir, plan, names);
    // The bytes around the ranges come from the earlier copy: it must be of this disc.
    if (earlier.patch && earlier.padded[0].empty()) {
        Sha256 vmg;
        const std::string head = files.Head(plan[0].name, size_t(plan[0].size));
        vmg.Update(head.data(), head.size());
        if (head.size() != plan[0].size || vmg.Finish() != earlier.entries[0]["sha256"]) {
            Fail(o.path + " is not the disc backed up in " + o.backupDir + " (its " + plan[0].name +
                 " differs); back up into another folder" + unchanged);
            return 1;
        }
    }
    // The files to write: every one, or those an earlier backup could not
    // read whole, which only their unread ranges are read again for.
    std::vector<size_t> writing;
    std::vector<std::vector<BackupRange>> unread(plan.size());
    for (size_t i = 0; i < plan.size(); ++i)
        if (!earlier.patch || !earlier.padded[i].empty()) writing.push_back(i);
    std::vector<std::string> commit;
    uint64_t toWrite = 0;
    for (size_t i : writing) {
        commit.push_back(names[i]);
        toWrite += plan[i].size;
    }
    commit.push_back(kManifest);
    std::vector<BackupReader::Job> jobs;
    for (size_t i : writing) {
        if (!earlier.patch) {
            jobs.push_back({plan[i].name, 0, plan[i].size, plan[i].size});
            continue;
        }
        for (const BackupRange& r : earlier.padded[i])
            jobs.push_back({plan[i].name, r.offset, r.offset + r.bytes, plan[i].size});
    }
    // Every file goes to a staging folder in DIR first and all move in
    // together with the manifest, as for rip --all.
    StagingFolder staging(!o.noSync);
    if (!PrepareStaging(staging, dir, commit, o.force, o.backupDir)) return 1;

    Progress progress(Progress::ModeFor(o.quiet), toWrite);
    Json doc = {{"tolvane", 1}, {"source", o.path}, {"backup", true}};
    Json& titleSets = doc["titleSets"] = Json::array();
    for (ULONG ts : sets) titleSets.push_back(ts);
    Json& entries = doc["files"] = Json::array();
    for (size_t i = 0; i < plan.size(); ++i) entries.push_back(earlier.entries[i]);
    BackupReader reader(files, jobs, o.padErrors);
    reader.Start();
    std::unique_ptr<DiscFiles> copied = FolderFiles(NarrowPath(FsPath(video)));
    for (size_t k = 0; k < writing.size(); ++k) {
        const size_t i = writing[k];
        Output output(!o.noSync);
        progress.BeginItem(plan[i].name);
        bool ok = output.OpenStaged(staging, k, dir.PathOf(names[i]), "sha256", error) &&
                  (earlier.patch ? Patch(reader, *copied, plan[i], earlier.padded[i],
                                         earlier.entries[i], output, progress, unread[i], error)
                                 : Take(reader, output, progress, unread[i], error)) &&
                  output.Commit(error);
        progress.EndItem(ok);
        if (!ok) {
            progress.Finish();
            Fail(error + unchanged);
            return 1;
        }
        entries[i] = {{"file", names[i]},
                      {"size", output.bytes()},
                      {"sha256", output.digest()},
                      {"paddedRanges", RangesJson(plan, i, unread[i])}};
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
    // Under the hold of DIR, which no other rip or backup changes meanwhile:
    // the manifest keeps what it holds of a rip --all, and DIR/VIDEO_TS is
    // checked again.
    if (!StageManifest(staging, writing.size(), dir, doc, true, !o.noSync, unchanged)) return 1;
    if (!Strangers(dir, names).empty()) {
        Fail(video + " changed during the backup" + unchanged);
        return 1;
    }
    if (!CommitStaging(staging, dir, commit, o.force, unchanged)) return 1;
    created.Keep();
    // What could not be read is said range by range, and the exit status says so.
    std::vector<std::string> zeros;
    size_t ranges = 0;
    for (size_t i = 0; i < plan.size(); ++i) {
        const Json& left = entries[i]["paddedRanges"];
        for (const Json& r : left) {
            ++ranges;
            if (zeros.size() < 10)
                zeros.push_back(
                    plan[i].name + ": sectors " +
                    std::to_string(r["offset"].get<uint64_t>() / kSector) + "-" +
                    std::to_string((r["offset"].get<uint64_t>() + r["bytes"].get<uint64_t>() - 1) /
                                   kSector) +
                    " of the file (bytes from " + std::to_string(r["offset"].get<uint64_t>()) +
                    ", " + std::to_string(r["bytes"].get<uint64_t>()) +
                    ") could not be read and are zeros in the copy");
        }
    }
    const std::string written =
        (earlier.patch ? std::to_string(writing.size()) + " of " + std::to_string(plan.size()) +
                             " files patched"
                       : std::to_string(plan.size()) + " files (" + HumanSize(total) + ")") +
        " and " + kManifest + " written to " + o.backupDir;
    if (ranges > 0) {
        if (ranges > zeros.size())
            zeros.push_back("... " + std::to_string(ranges - zeros.size()) + " ranges more");
        ReportLines(zeros);
        Fail(written + ", but " + std::to_string(ranges) + (ranges == 1 ? " range" : " ranges") +
             " could not be read; run the same backup again to read only those" +
             (o.padErrors ? "" : " (with --error=pad)"));
        return kExitPadded;
    }
    if (!o.quiet) std::fprintf(stderr, "%s\n", written.c_str());
    return 0;
}

}  // namespace cli
