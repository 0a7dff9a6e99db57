#include "manifest.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "digest.h"
#include "folder.h"
#include "json.h"
#include "os.h"
#include "output.h"
#include "progress.h"
#include "rip.h"
#include "tables.h"

namespace cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kManifest = "manifest.json";
constexpr uint64_t kMaxManifestBytes = 64ull << 20;
// A disc has at most 99 title sets of 127 title numbers, one file each, and
// a backup beside them copies its video manager's 3 files and each title
// set's 12 at most.
constexpr size_t kMaxEntries = 99 * 127 + 3 + 99 * 12;
// One entry as rip --all writes it, for a title of 255 cells, with room to spare.
constexpr uint64_t kMaxEntryBytes = 64 << 10;

std::string Join(const std::string& dir, const std::string& name) {
    return NarrowPath(FsPath(dir) / FsPath(name));
}

void Fail(const std::string& message) { std::fprintf(stderr, "tolvane: %s\n", message.c_str()); }

std::string Count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A manifest names files inside its own folder only, or inside its VIDEO_TS
// subfolder (a backup's "VIDEO_TS/VTS_01_1.VOB").
bool SafeName(const std::string& name) {
    const std::string video = "VIDEO_TS/";
    if (name.compare(0, video.size(), video) == 0) return SafeName(name.substr(video.size()));
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
    return true;
}

// The pieces of a file, read on a thread of its own while the caller hashes
// the ones before: a read from the page cache costs about a fifth of the
// time of the hash, which then waits on none. The first piece is read by the
// caller's thread; a file that ends within it (an information file) starts
// no thread. At most kSlots pieces are held.
class PieceReader {
  public:
    static constexpr size_t kPiece = 512 << 10;
    static constexpr size_t kSlots = 3;  // one being hashed, two read ahead

    // Reads until more than `most` bytes are read or the file ends.
    PieceReader(std::FILE* file, uint64_t most) : file_(file), most_(most) {
        slots_[0].data.reset(new char[kPiece]);
        ReadInto(slots_[0]);
        filled_ = 1;
        if (!done_) {
            for (size_t i = 1; i < kSlots; ++i) slots_[i].data.reset(new char[kPiece]);
            thread_ = std::thread([this] {
                // The signals that end the tool go to its main thread.
                SignalBlock block;
                Run();
            });
        }
    }
    ~PieceReader() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;

    // The next piece, valid until the next call; empty once all are given.
    void Next(const char*& data, size_t& size) {
        std::unique_lock<std::mutex> hold(mutex_);
        released_ = taken_;  // the piece given last is hashed
        changed_.notify_all();
        changed_.wait(hold, [this] { return filled_ > taken_ || done_; });
        if (filled_ == taken_) {
            data = nullptr;
            size = 0;
            return;
        }
        const Slot& slot = slots_[taken_++ % kSlots];
        data = slot.data.get();
        size = slot.size;
    }

    // After the last piece: whether a read failed.
    bool failed() {
        std::lock_guard<std::mutex> hold(mutex_);
        return failed_;
    }

  private:
    struct Slot {
        std::unique_ptr<char[]> data;
        size_t size = 0;
    };

    // One piece into `slot`; done_ (and failed_) set when it is the last.
    void ReadInto(Slot& slot) {
        slot.size = std::fread(slot.data.get(), 1, kPiece, file_);
        read_ += slot.size;
        if (slot.size < kPiece || read_ > most_) {
            done_ = true;
            failed_ = std::ferror(file_) != 0;
        }
    }

    void Run() {
        for (;;) {
            size_t next;
            {
                std::unique_lock<std::mutex> hold(mutex_);
                changed_.wait(hold, [this] { return stop_ || filled_ - released_ < kSlots; });
                if (stop_) return;
                next = filled_;
            }
            // The slot is the caller's no more, nor yet again.
            Slot& slot = slots_[next % kSlots];
            const size_t got = std::fread(slot.data.get(), 1, kPiece, file_);
            bool last;
            {
                std::lock_guard<std::mutex> hold(mutex_);
                slot.size = got;
                read_ += got;
                last = got < kPiece || read_ > most_;
                if (last) failed_ = std::ferror(file_) != 0;
                if (got > 0) ++filled_;
                done_ = last;
            }
            changed_.notify_all();
            if (last) return;
        }
    }

    std::FILE* const file_;
    const uint64_t most_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Slot slots_[kSlots];
    uint64_t read_ = 0;
    size_t filled_ = 0;    // pieces read; piece k is in slot k % kSlots
    size_t taken_ = 0;     // pieces given to the caller
    size_t released_ = 0;  // pieces the caller is done with
    bool done_ = false;
    bool failed_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// Hashes at most `limit` + 1 bytes of a regular file: a file that goes on
// past what the manifest says is a mismatch without being read to its end.
bool HashFile(const std::string& path, uint64_t limit, uint64_t& size, std::string& digest,
              std::string& error) {
    std::FILE* f = OpenRegularFile(path, error);
    if (f == nullptr) return false;
    Sha256 sha;
    size = 0;
    bool failed;
    {
        PieceReader reader(f, limit);
        for (;;) {
            const char* data;
            size_t n;
            reader.Next(data, n);
            if (n == 0) break;
            sha.Update(data, n);
            size += n;
        }
        failed = reader.failed();
    }
    std::fclose(f);
    if (failed) {
        error = "read error";
        return false;
    }
    digest = sha.Finish();
    return true;
}

// The regular files in `dir` besides the manifest, and in its VIDEO_TS
// subfolder (a backup's), counted up to `most` + 1, and the most their
// entries may take: one of rip --all, with a padded range for every other
// sector of the file (the most ranges it can have, each apart from the next
// by a sector that was read).
constexpr uint64_t kMaxRangeBytes = 256;
size_t CountFiles(const std::string& dir, size_t most, uint64_t& room) {
    size_t count = 0;
    room = 0;
    for (const fs::path& folder : {FsPath(dir), FsPath(dir) / "VIDEO_TS"}) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end && count <= most;
             it.increment(ec))
            if (it->is_regular_file(ec) && it->path().filename() != kManifest) {
                ++count;
                std::error_code sized;
                const uint64_t size = it->file_size(sized);
                room += kMaxEntryBytes + (sized ? 0 : (size / 4096 + 1) * kMaxRangeBytes);
            }
    }
    return count;
}

// The files an earlier manifest at `path` lists; none when there is none
// or it cannot be read.
std::vector<std::string> EarlierFiles(const std::string& path) {
    std::vector<std::string> out;
    Json doc;
    if (!ReadManifest(path, doc)) return out;
    for (const Json& entry : doc["files"]) {
        const auto file = entry.find("file");
        if (file != entry.end() && file->is_string() && !IsBackupEntry(entry) &&
            SafeName(file->get_ref<const std::string&>()))
            out.push_back(file->get<std::string>());
    }
    return out;
}


}  // namespace

// The earlier manifest of `path`, whole; false when there is none or it
// cannot be read as one.
bool ReadManifest(const std::string& path, Json& doc) {
    std::string why;
    std::FILE* in = OpenRegularFile(path, why);
    if (in == nullptr) return false;
    std::string text;
    std::vector<char> buffer(1 << 16);
    for (size_t n; text.size() <= kMaxManifestBytes &&
                   (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
        text.append(buffer.data(), n);
    std::fclose(in);
    std::string error;
    return text.size() <= kMaxManifestBytes && ParseJson(text, doc, error) &&
           doc.is_object() && doc.contains("files") && doc["files"].is_array();
}

bool IsBackupEntry(const Json& entry) {
    const auto file = entry.find("file");
    return file != entry.end() && file->is_string() &&
           file->get_ref<const std::string&>().rfind("VIDEO_TS/", 0) == 0;
}

bool StageManifest(StagingFolder& staging, size_t index, const Folder& dir, Json mine, bool backup,
                   bool durable, const std::string& unchanged) {
    staging.LockTarget();
    Json earlier;
    if (ReadManifest(dir.PathOf(kManifest), earlier)) {
        // The members one kind alone writes go with its entries.
        const std::vector<std::string> own =
            backup ? std::vector<std::string>{"backup", "titleSets"}
                   : std::vector<std::string>{"failedTitleSets"};
        for (auto it = earlier.begin(); it != earlier.end(); ++it)
            if (it.key() != "files" && !mine.contains(it.key()) &&
                std::find(own.begin(), own.end(), it.key()) == own.end())
                mine[it.key()] = it.value();
        Json& entries = mine["files"];
        for (const Json& entry : earlier["files"])
            if (entry.is_object() && entry.contains("file") && IsBackupEntry(entry) != backup)
                entries.push_back(entry);
    }
    const std::string text = JsonText(mine) + "\n";
    Output manifest(durable);
    std::string error;
    if (!manifest.OpenStaged(staging, index, dir.PathOf(kManifest), "", error) ||
        !manifest.Write(text.data(), text.size()) || !manifest.Commit(error)) {
        Fail((error.empty() ? manifest.error() : error) + unchanged);
        return false;
    }
    return true;
}

std::string TitleFileName(ULONG titleSet, LONG title) {
    char name[48];
    std::snprintf(name, sizeof name, "ts%02u_title%02d.vob", unsigned(titleSet), int(title));
    return name;
}

Json PaddedRangesJson(const std::vector<PaddedRange>& padded) {
    Json out = Json::array();
    for (const PaddedRange& p : padded)
        out.push_back({{"offset", p.offset},
                       {"bytes", p.range.bytes},
                       {"sectors", p.range.sectors},
                       {"titleSet", p.range.titleSet},
                       {"menu", p.range.isMenu != 0},
                       {"vobSetOffset", p.range.offset},
                       {"vobFile", VobFileName(p.range)},
                       {"vobFileOffset", p.range.fileOffset}});
    return out;
}

bool ReadPaddedRanges(const Json& entry, std::vector<PaddedRecord>& out) {
    out.clear();
    const auto list = entry.find("paddedRanges");
    if (list == entry.end()) return true;
    const auto size = entry.find("size");
    if (!list->is_array() || size == entry.end() || !size->is_number_unsigned()) return false;
    const uint64_t fileSize = size->get<uint64_t>();
    if (list->size() > fileSize / 2048 + 1) return false;
    uint64_t end = 0;
    for (const Json& r : *list) {
        if (!r.is_object()) return false;
        auto number = [&](const char* key, uint64_t& value) {
            const auto at = r.find(key);
            if (at == r.end() || !at->is_number_unsigned()) return false;
            value = at->get<uint64_t>();
            return true;
        };
        PaddedRecord p;
        if (!number("offset", p.offset) || !number("bytes", p.bytes) || p.bytes == 0 ||
            p.offset < end || p.offset > fileSize || p.bytes > fileSize - p.offset)
            return false;
        end = p.offset + p.bytes;
        // Where on the disc: all of it, or none.
        const bool any = r.contains("titleSet") || r.contains("menu") || r.contains("vobSetOffset");
        if (any) {
            uint64_t ts = 0;
            const auto menu = r.find("menu");
            if (!number("titleSet", ts) || !number("vobSetOffset", p.vobSetOffset) ||
                menu == r.end() || !menu->is_boolean() || ts > 99 ||
                (ts == 0 && !menu->get<bool>()) || p.vobSetOffset > ~0ull - p.bytes)
                return false;
            p.inVobSet = true;
            p.titleSet = ULONG(ts);
            p.menu = menu->get<bool>();
        }
        out.push_back(p);
    }
    return true;
}

namespace {

// Whether every range can be read again from the disc.
bool OnDisc(const std::vector<PaddedRecord>& ranges) {
    for (const PaddedRecord& p : ranges)
        if (!p.inVobSet) return false;
    return true;
}

bool SameRanges(const std::vector<PaddedRecord>& had, const std::vector<PaddedRange>& still) {
    if (still.size() != had.size()) return false;
    for (size_t i = 0; i < had.size(); ++i)
        if (still[i].offset != had[i].offset || still[i].range.bytes != had[i].bytes) return false;
    return true;
}

// Writes the `size` bytes of `in` (named `shownAs`) into `output`, but for
// the ranges `had`, which are read from the disc again: what still fails is
// zeros again, listed in `still`. One pass, in order.
bool FillIn(Ripper& r, std::FILE* in, const std::string& shownAs, uint64_t size,
            const std::vector<PaddedRecord>& had, Output& output, Progress& progress,
            std::vector<PaddedRange>& still, std::string& error) {
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    auto copy = [&](uint64_t upTo) {
        while (ok && output.bytes() < upTo) {
            const size_t n = size_t(std::min<uint64_t>(buffer.size(), upTo - output.bytes()));
            if (std::fread(buffer.data(), 1, n, in) != n) {
                error = "cannot read " + shownAs + ": it came short";
                ok = false;
            } else if (!output.Write(buffer.data(), n)) {
                error = output.error();
                ok = false;
            }
        }
    };
    for (const PaddedRecord& p : had) {
        copy(p.offset);
        if (!ok) return false;
        if (!RipVobSetRange(r, p.titleSet, p.menu, p.vobSetOffset, p.bytes, p.offset, output,
                            progress, still, error))
            return false;
        // Past the old bytes of the range.
        for (uint64_t gone = 0; gone < p.bytes;) {
            const size_t n = size_t(std::min<uint64_t>(buffer.size(), p.bytes - gone));
            if (std::fread(buffer.data(), 1, n, in) != n) {
                error = "cannot read " + shownAs + ": it came short";
                return false;
            }
            gone += n;
        }
    }
    copy(size);
    return ok;
}

}  // namespace

// Whether the earlier manifest `doc` describes this very rip of the disc
// (the same files, each of the same title and cells) with padded ranges,
// and its files are still what it says. Then the padded ranges alone are
// read again and each file holding them is rewritten into the staging
// folder, from its old bytes and the new ones; the files and the new
// manifest move in together. Returns the exit code, or -1 when the earlier
// rip is not one to fill in (then the whole rip is made as always).
int PatchPadded(Ripper& r, const Options& o, Folder& dir, const std::vector<TitleRef>& titles,
                const std::vector<RipPlan>& plans, Json& doc) {
    // The entries of the rip; a backup's beside them are left as they are.
    Json files = Json::array();
    for (const Json& entry : doc["files"])
        if (!IsBackupEntry(entry)) files.push_back(entry);
    if (files.size() != titles.size()) return -1;
    std::vector<std::vector<PaddedRecord>> ranges(titles.size());
    std::vector<size_t> patch;  // entries with ranges
    uint64_t total = 0;
    for (size_t i = 0; i < titles.size(); ++i) {
        const Json& entry = files[i];
        const TitleRef& t = titles[i];
        const auto file = entry.find("file");
        const auto size = entry.find("size");
        const auto sha = entry.find("sha256");
        if (file == entry.end() || !file->is_string() ||
            file->get<std::string>() != TitleFileName(t.titleSet, t.titleNumber) ||
            size == entry.end() || !size->is_number_unsigned() ||
            size->get<uint64_t>() != plans[i].bytes || sha == entry.end() || !sha->is_string() ||
            !ReadPaddedRanges(entry, ranges[i]) || !OnDisc(ranges[i]))
            return -1;
        // The same cells, in the same order.
        Json cells = Json::array();
        for (const ProgramInfo& p : Programs(*t.pgc))
            for (const CellInfo& c : Cells(p))
                cells.push_back({{"program", p.programNumber},
                                 {"vobId", c.vobId},
                                 {"cellId", c.cellId},
                                 {"startOffset", c.startOffset},
                                 {"endOffset", c.endOffset}});
        const auto had = entry.find("cells");
        if (had == entry.end() || *had != cells) return -1;
        if (!ranges[i].empty()) {
            patch.push_back(i);
            for (const PaddedRecord& p : ranges[i]) total += p.bytes;
        }
    }
    if (patch.empty()) return -1;
    // Each file to fill in must still be the one the manifest describes.
    for (size_t i : patch) {
        const std::string name = files[i]["file"].get<std::string>();
        uint64_t size = 0;
        std::string digest, why;
        const uint64_t want = files[i]["size"].get<uint64_t>();
        if (!HashFile(dir.PathOf(name), want, size, digest, why) || size != want ||
            digest != files[i]["sha256"].get<std::string>()) {
            Fail(dir.PathOf(name) + " is not the file " + kManifest +
                 " describes; ripping the disc whole");
            return -1;
        }
    }
    std::vector<std::string> names;
    for (size_t i : patch) names.push_back(files[i]["file"].get<std::string>());
    names.push_back(kManifest);
    std::string error;
    StagingFolder staging(!o.noSync);
    if (!PrepareStaging(staging, dir, names, o.force, o.allDir)) return 1;
    const std::string unchanged = "; nothing in " + o.allDir + " was changed";
    Progress progress(Progress::ModeFor(o.quiet), total);
    std::vector<std::string> warnings, moved;
    uint64_t left = 0;
    size_t filledIn = 0;
    for (size_t k = 0; k < patch.size(); ++k) {
        Json& entry = files[patch[k]];
        const std::string& name = names[k];
        const std::vector<PaddedRecord>& had = ranges[patch[k]];
        progress.BeginItem(name + ": " + Count(had.size(), "padded range", "padded ranges"));
        std::string why;
        std::FILE* in = OpenRegularFile(dir.PathOf(name), why);
        if (in == nullptr) {
            progress.Finish();
            Fail("cannot read " + dir.PathOf(name) + ": " + why + unchanged);
            return 1;
        }
        // Written as the next entry of the staging folder; one that gains
        // nothing is dropped again and its entry taken by the next.
        Output output(!o.noSync);
        std::vector<PaddedRange> still;
        bool ok = output.OpenStaged(staging, moved.size(), dir.PathOf(name), "sha256", error) &&
                  FillIn(r, in, dir.PathOf(name), entry["size"].get<uint64_t>(), had, output,
                         progress, still, error);
        std::fclose(in);
        const bool same = ok && SameRanges(had, still);
        if (same) {
            output.Discard();
        } else if (!ok || !output.Commit(error)) {
            progress.EndItem(false);
            progress.Finish();
            Fail(error + unchanged);
            return 1;
        }
        progress.EndItem(true);
        for (const PaddedRange& p : still) left += p.range.sectors;
        if (!still.empty()) warnings.push_back(PaddedWarning(dir.PathOf(name), still, ""));
        if (same) continue;
        entry["sha256"] = output.digest();
        entry["paddedRanges"] = PaddedRangesJson(still);
        moved.push_back(name);
        ++filledIn;
    }
    progress.Finish();
    if (!moved.empty()) {
        moved.push_back(kManifest);
        doc["files"] = std::move(files);
        if (!StageManifest(staging, moved.size() - 1, dir, std::move(doc), false, !o.noSync,
                           unchanged) ||
            !CommitStaging(staging, dir, moved, o.force, unchanged))
            return 1;
    }
    const std::string filled = Count(patch.size(), "file", "files") + " of " + o.allDir;
    if (left > 0) {
        for (const std::string& w : warnings) Fail(w);
        Fail("read the unreadable sectors of " + filled + " again; " + std::to_string(left) +
             (left == 1 ? " sector is" : " sectors are") + " still unreadable" +
             (filledIn == 0 ? " (nothing in " + o.allDir + " was changed)" : "") +
             ": run the same rip again to try them again");
        return kExitPadded;
    }
    if (!o.quiet)
        std::fprintf(stderr, "%s\n",
                     ("read the unreadable sectors of " + filled + " again: " +
                      (patch.size() == 1 ? "it is" : "they are") + " complete")
                         .c_str());
    return 0;
}

int RipAllCommand(Ripper& r, const Options& o, DiscFiles& files,
                  const std::vector<TitleSetFailure>& failures) {
    std::vector<TitleRef> titles;
    for (const TitleRef& t : Titles(r))
        if (FailureOf(failures, t.titleSet) == nullptr) titles.push_back(t);
    if (titles.empty()) {
        Fail(o.path + ": the disc has no titles");
        return 1;
    }
    // A folder made for this rip goes again when the rip does not complete.
    InstallSignalCleanup();
    CreatedFolders created;
    std::string error;
    if (!created.Make(o.allDir, error)) {
        Fail(error);
        return 1;
    }
    std::vector<RipPlan> plans(titles.size());
    uint64_t total = 0;
    bool known = true;
    for (size_t i = 0; i < titles.size(); ++i) {
        if (!PlanTitleRip(r, titles[i].titleSet, titles[i].titleNumber, plans[i], error)) {
            Fail(error);
            return 1;
        }
        total += plans[i].bytes;
        known = known && plans[i].bytesKnown;
        ReportLines(NoEndWarnings(plans[i]));
    }
    // Every file goes to a staging folder first and moves in only when the
    // whole rip and its manifest are written: a failure, or a signal, leaves
    // an earlier rip in the folder as it was.
    std::vector<std::string> names;
    for (const TitleRef& t : titles) names.push_back(TitleFileName(t.titleSet, t.titleNumber));
    names.push_back(kManifest);
    Folder dir;
    if (!dir.Open(o.allDir, error)) {
        Fail("cannot write into " + o.allDir + ": " + error);
        return 1;
    }
    // An earlier rip of this disc with padded sectors is filled in: only
    // those sectors are read again.
    {
        ClearLeftovers(dir);
        Json earlier;
        if (failures.empty() && ReadManifest(dir.PathOf(kManifest), earlier)) {
            const int patched = PatchPadded(r, o, dir, titles, plans, earlier);
            if (patched >= 0) {
                created.Keep();
                return patched;
            }
        }
    }
    // A rip that could not read the whole disc does not replace an earlier
    // one holding titles that this one lacks.
    if (!failures.empty()) {
        std::vector<std::string> lost;
        for (const std::string& name : EarlierFiles(dir.PathOf(kManifest)))
            if (std::find(names.begin(), names.end(), name) == names.end()) lost.push_back(name);
        if (!lost.empty()) {
            std::string list;
            for (size_t i = 0; i < lost.size() && i < 3; ++i) list += (i ? ", " : "") + lost[i];
            if (lost.size() > 3) list += ", ...";
            Fail("the earlier rip in " + o.allDir + " has titles this one could not read (" + list +
                 "); nothing in " + o.allDir + " was changed");
            return 1;
        }
    }
    StagingFolder staging(!o.noSync);
    if (!PrepareStaging(staging, dir, names, o.force, o.allDir)) return 1;
    const std::string unchanged = "; nothing in " + o.allDir + " was changed";

    Progress progress(Progress::ModeFor(o.quiet), known ? total : 0);
    Json doc = {{"tolvane", 1}, {"source", o.path}};
    Json& entries = doc["files"] = Json::array();
    std::vector<std::string> paddedFiles;
    for (size_t i = 0; i < titles.size(); ++i) {
        const TitleRef& t = titles[i];
        Output output(!o.noSync);
        std::vector<PaddedRange> padded;
        if (!output.OpenStaged(staging, i, dir.PathOf(names[i]), "sha256", error) ||
            !RunRip(r, plans[i], output, progress, files, error,
                    o.padErrors ? &padded : nullptr) ||
            !output.Commit(error)) {
            progress.Finish();
            Fail(error + unchanged);
            return 1;
        }
        Json programs = Json::array(), cells = Json::array(), noEnd = Json::array();
        for (const ProgramInfo& p : Programs(*t.pgc)) {
            programs.push_back(p.programNumber);
            for (const CellInfo& c : Cells(p))
                cells.push_back({{"program", p.programNumber},
                                 {"vobId", c.vobId},
                                 {"cellId", c.cellId},
                                 {"startOffset", c.startOffset},
                                 {"endOffset", c.endOffset}});
        }
        for (const RipItem& item : plans[i].items)
            for (const CellInfo& c : item.noEnd)
                noEnd.push_back({{"vobId", c.vobId}, {"cellId", c.cellId}});
        entries.push_back({{"file", names[i]},
                           {"titleSet", t.titleSet},
                           {"title", t.titleNumber},
                           {"programs", std::move(programs)},
                           {"cells", std::move(cells)},
                           {"cellsWithoutEnd", std::move(noEnd)},
                           {"size", output.bytes()},
                           {"sha256", output.digest()},
                           {"paddedRanges", PaddedRangesJson(padded)}});
        // A title with angle blocks holds the angle it was ripped with.
        for (const RipItem& item : plans[i].items)
            if (item.kind == RipItem::kTitleAngle) entries.back()["angle"] = item.b;
        if (!padded.empty()) paddedFiles.push_back(PaddedWarning(dir.PathOf(names[i]), padded, ""));
    }
    progress.Finish();
    WriteFailures(doc, failures);
    if (!StageManifest(staging, titles.size(), dir, std::move(doc), false, !o.noSync, unchanged) ||
        !CommitStaging(staging, dir, names, o.force, unchanged))
        return 1;
    created.Keep();
    const std::string written =
        Count(titles.size(), "title", "titles") + " and " + kManifest + " written to " + o.allDir;
    if (!failures.empty()) {
        Fail(written + ", but " + Count(failures.size(), "title set", "title sets") +
             " could not be read");
        return 1;
    }
    if (!paddedFiles.empty()) {
        for (const std::string& warning : paddedFiles) Fail(warning);
        Fail(written + "; " + Count(paddedFiles.size(), "file is", "files are") +
             " incomplete: run the same rip again to read only their unreadable sectors again");
        return kExitPadded;
    }
    if (!o.quiet) std::fprintf(stderr, "%s\n", written.c_str());
    return 0;
}

bool AllReplaceable(const Folder& dir, const std::vector<std::string>& names, bool force,
                    const std::string& unchanged) {
    for (const std::string& name : names) {
        const std::string reason = Unreplaceable(dir.PathOf(name), force);
        if (!reason.empty()) {
            Fail("cannot write " + dir.PathOf(name) + ": " + reason + unchanged);
            return false;
        }
    }
    return true;
}

bool PrepareStaging(StagingFolder& staging, const Folder& dir,
                    const std::vector<std::string>& names, bool force,
                    const std::string& shownDir) {
    if (!AllReplaceable(dir, names, force, "; nothing written")) return false;
    ClearLeftovers(dir);
    std::string error;
    if (!staging.Create(dir, error)) {
        Fail("cannot write into " + shownDir + ": " + error);
        return false;
    }
    staging.SetEntries(names.size());
    return true;
}

bool CommitStaging(StagingFolder& staging, const Folder& dir,
                   const std::vector<std::string>& names, bool force,
                   const std::string& unchanged) {
    // Under the hold of the folder, no other rip moves its files in meanwhile.
    staging.LockTarget();
    if (!AllReplaceable(dir, names, force, unchanged)) return false;
    std::string error;
    if (!staging.Commit(names, error)) {
        Fail(error);
        return false;
    }
    return true;
}

std::string PaddedRecordPath(const std::string& output) { return output + ".padded.json"; }

namespace {

// A target the record can be kept beside: a regular file (or one to be).
bool RecordedTarget(const std::string& output) {
    if (output.empty() || output == "-") return false;
    std::error_code ec;
    const fs::file_status status = fs::status(FsPath(output), ec);
    return !fs::exists(status) || fs::is_regular_file(status);
}

Json PlanItems(const RipPlan& plan) {
    Json items = Json::array();
    for (const RipItem& item : plan.items) items.push_back(item.label);
    return items;
}

}  // namespace

bool WritePaddedRecord(const Options& o, const RipPlan& plan,
                       const std::vector<PaddedRange>& padded, std::string& error) {
    if (!RecordedTarget(o.output)) return true;
    const std::string record = PaddedRecordPath(o.output);
    std::error_code ec;
    if (padded.empty()) {
        // A complete file has no record; one of an earlier rip goes.
        if (fs::is_regular_file(fs::symlink_status(FsPath(record), ec)))
            fs::remove(FsPath(record), ec);
        return true;
    }
    uint64_t size = 0;
    std::string digest, why;
    if (!HashFile(o.output, plan.bytes, size, digest, why)) {
        error = "cannot read " + o.output + " back: " + why;
        return false;
    }
    Json doc = {{"tolvane", 1},       {"source", o.path},  {"items", PlanItems(plan)},
                {"size", size},       {"sha256", digest},  {"paddedRanges", PaddedRangesJson(padded)}};
    const std::string text = JsonText(doc) + "\n";
    Output out(!o.noSync);
    if (!out.Open(record, "", o.force, error) || !out.Write(text.data(), text.size()) ||
        !out.Commit(error)) {
        if (error.empty()) error = out.error();
        return false;
    }
    return true;
}

int FillInPaddedFile(Ripper& r, const Options& o, const RipPlan& plan) {
    if (!RecordedTarget(o.output)) return -1;
    const std::string record = PaddedRecordPath(o.output);
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(FsPath(record), ec)) ||
        fs::file_size(FsPath(record), ec) > kMaxManifestBytes)
        return -1;
    std::string why;
    std::FILE* file = OpenRegularFile(record, why);
    if (file == nullptr) return -1;
    std::string text;
    std::vector<char> buffer(1 << 16);
    for (size_t n; text.size() <= kMaxManifestBytes &&
                   (n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;)
        text.append(buffer.data(), n);
    std::fclose(file);
    Json doc;
    std::string error;
    std::vector<PaddedRecord> had;
    if (!ParseJson(text, doc, error) || !doc.is_object() || !doc.contains("items") ||
        doc["items"] != PlanItems(plan) || !doc.contains("size") ||
        !doc["size"].is_number_unsigned() || doc["size"].get<uint64_t>() != plan.bytes ||
        !doc.contains("sha256") || !doc["sha256"].is_string() || !ReadPaddedRanges(doc, had) ||
        had.empty() || !OnDisc(had))
        return -1;
    uint64_t size = 0;
    std::string digest;
    if (!HashFile(o.output, plan.bytes, size, digest, why) || size != plan.bytes ||
        digest != doc["sha256"].get<std::string>()) {
        Fail(o.output + " is not the file " + record + " describes; ripping it whole");
        return -1;
    }
    std::FILE* in = OpenRegularFile(o.output, why);
    if (in == nullptr) return -1;
    uint64_t total = 0;
    for (const PaddedRecord& p : had) total += p.bytes;
    InstallSignalCleanup();
    Output output(!o.noSync);
    Progress progress(Progress::ModeFor(o.quiet), total);
    progress.BeginItem(o.output + ": " + Count(had.size(), "padded range", "padded ranges"));
    std::vector<PaddedRange> still;
    bool ok = output.Open(o.output, "", o.force, error) &&
              FillIn(r, in, o.output, plan.bytes, had, output, progress, still, error);
    std::fclose(in);
    const bool same = ok && SameRanges(had, still);
    if (same) {
        output.Discard();
    } else if (!ok || !output.Commit(error)) {
        output.Discard();
        progress.EndItem(false);
        progress.Finish();
        Fail(error + "; " + o.output + " was not changed");
        return 1;
    }
    progress.EndItem(true);
    progress.Finish();
    if (!same && !WritePaddedRecord(o, plan, still, error)) {
        Fail(o.output + " was filled in, but its record of unreadable sectors could not be "
             "written: " + error);
        return 1;
    }
    if (!still.empty()) {
        Fail(PaddedWarning(o.output, still, std::string(same ? o.output + " was not changed; " : "") +
                                                "run the same rip again to try them again"));
        return kExitPadded;
    }
    if (!o.quiet)
        std::fprintf(stderr, "%s\n",
                     ("read the unreadable sectors of " + o.output + " again: it is complete")
                         .c_str());
    return 0;
}

int VerifyCommand(const Options& o) {
    std::string path = Join(o.path, kManifest);
    std::error_code ec;
    if (!fs::is_directory(FsPath(o.path), ec)) {
        Fail(o.path + ": no such folder");
        return 1;
    }
    // A rip into the folder that was killed while it moved its files in is
    // undone first, so the folder holds a whole rip to check.
    Folder folder;
    std::string why;
    if (folder.Open(o.path, why)) ClearLeftovers(folder);
    std::FILE* in = OpenRegularFile(path, why);
    if (in == nullptr) {
        Fail(path + (why == "no such file"
                         ? std::string(": no manifest here (tolvane rip PATH --all DIR and tolvane backup PATH DIR "
                           "write one)")
                         : ": cannot be read as a manifest: " + why));
        return 1;
    }
    // A manifest is refused before it is read when it is larger than the
    // entries for the files beside it could be, so memory stays bounded.
    uint64_t size = fs::file_size(FsPath(path), ec);
    uint64_t room = 0;
    const size_t beside = CountFiles(o.path, kMaxEntries, room);
    room += 4096;
    if (ec || size > kMaxManifestBytes || size > room) {
        std::fclose(in);
        Fail(path + ": too large to be the manifest of the " + std::to_string(beside) +
             (beside == 1 ? " file" : " files") + " beside it");
        return 1;
    }
    std::string text(size_t(size), '\0');
    text.resize(std::fread(text.data(), 1, text.size(), in));
    std::fclose(in);
    Json doc;
    std::string error;
    if (!ParseJson(text, doc, error)) {
        Fail(path + ": not valid JSON (" + error + ")");
        return 1;
    }
    const auto list = doc.find("files");
    if (list == doc.end() || !list->is_array()) {
        Fail(path + ": not a tolvane manifest (no \"files\" list)");
        return 1;
    }
    const Json& files = *list;
    if (files.empty()) {
        Fail(path + ": the manifest lists no files");
        return 1;
    }
    if (files.size() > kMaxEntries) {
        Fail(path + ": lists " + std::to_string(files.size()) +
             " files, more than a disc can hold");
        return 1;
    }
    // A member of the type given, or null.
    auto member = [](const Json& entry, const char* key, bool (Json::*is)() const) {
        const auto at = entry.find(key);
        return at != entry.end() && ((*at).*is)() ? &*at : nullptr;
    };
    size_t failed = 0, incomplete = 0;
    for (size_t index = 0; index < files.size(); ++index) {
        const Json& entry = files[index];
        const Json* name = member(entry, "file", &Json::is_string);
        const Json* expectSize = member(entry, "size", &Json::is_number_unsigned);
        const Json* expectSha = member(entry, "sha256", &Json::is_string);
        if (name == nullptr || !SafeName(name->get_ref<const std::string&>()) ||
            expectSize == nullptr || expectSha == nullptr) {
            std::printf("FAILED  (entry %zu): malformed manifest entry\n", index + 1);
            ++failed;
            continue;
        }
        const std::string& file = name->get_ref<const std::string&>();
        const uint64_t wantSize = expectSize->get<uint64_t>();
        uint64_t gotSize = 0;
        std::string gotSha;
        std::string reason;
        if (!HashFile(Join(o.path, file), wantSize, gotSize, gotSha, reason)) {
            reason = "cannot read it: " + reason;
        } else if (gotSize != wantSize) {
            reason = (gotSize > wantSize ? "more than " + std::to_string(wantSize)
                                         : std::to_string(gotSize)) +
                     " bytes, the manifest says " + std::to_string(wantSize);
        } else if (gotSha != expectSha->get_ref<const std::string&>()) {
            reason = "SHA-256 differs from the manifest";
        }
        std::vector<PaddedRecord> padded;
        if (reason.empty() && !ReadPaddedRanges(entry, padded))
            reason = "its list of padded ranges is malformed";
        if (!reason.empty()) {
            std::printf("FAILED  %s: %s\n", file.c_str(), reason.c_str());
            ++failed;
        } else if (!padded.empty()) {
            uint64_t sectors = 0;
            for (const PaddedRecord& p : padded) sectors += (p.bytes + 2047) / 2048;
            std::printf("INCOMPLETE %s: %s unreadable when ripped, written as zeros (%s)\n",
                        file.c_str(),
                        (std::to_string(sectors) + (sectors == 1 ? " sector" : " sectors")).c_str(),
                        Count(padded.size(), "range", "ranges").c_str());
            ++incomplete;
        } else if (!o.quiet) {
            std::printf("OK      %s\n", file.c_str());
        }
    }
    // A rip that could not read a title set lists it: the copy lacks its titles.
    size_t unripped = 0;
    const auto failedSets = doc.find("failedTitleSets");
    if (failedSets != doc.end() && failedSets->is_array())
        for (const Json& f : *failedSets) {
            const Json* number = member(f, "titleSet", &Json::is_number_integer);
            const Json* text = member(f, "text", &Json::is_string);
            std::string what = number != nullptr
                                   ? "title set " + std::to_string(number->get<int64_t>())
                                   : std::string("a title set");
            const std::string why = text != nullptr ? text->get<std::string>() : "";
            std::printf("FAILED  %s: never ripped%s\n", what.c_str(),
                        why.empty() ? "" : (" (" + why + ")").c_str());
            ++unripped;
        }
    if (failed > 0)
        std::fprintf(stderr, "tolvane: %zu of %zu files do not match %s\n", failed,
                     files.size(), path.c_str());
    if (unripped > 0)
        Fail(Count(unripped, "title set", "title sets") + " of the disc " +
             (unripped == 1 ? "was" : "were") + " never ripped into " + o.path);
    if (failed > 0 || unripped > 0) return 1;
    if (incomplete > 0) {
        Fail(Count(incomplete, "file", "files") + " of " + path + " " +
             (incomplete == 1 ? "is" : "are") +
             " incomplete: they match it, but hold sectors that could not be read (run the same "
             "rip again to read them again)");
        return kExitPadded;
    }
    if (!o.quiet)
        std::printf("%s %s %s\n", Count(files.size(), "file", "files").c_str(),
                    files.size() == 1 ? "matches" : "match", path.c_str());
    return 0;
}

}  // namespace cli
