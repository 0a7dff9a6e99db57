#include "manifest.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "digest.h"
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

std::string Join(const std::string& dir, const std::string& name) {
    return (fs::path(dir) / name).string();
}

void Fail(const std::string& message) { std::fprintf(stderr, "tolvane: %s\n", message.c_str()); }

// A manifest names files inside its own folder only.
bool SafeName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
    return true;
}

bool HashFile(const std::string& path, uint64_t& size, std::string& digest, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = LastErrorText();
        return false;
    }
    Sha256 sha;
    std::vector<char> buffer(1 << 16);
    size = 0;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
        sha.Update(buffer.data(), n);
        size += n;
    }
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = "read error";
        return false;
    }
    digest = sha.Finish();
    return true;
}

}  // namespace

std::string TitleFileName(ULONG titleSet, LONG title) {
    char name[48];
    std::snprintf(name, sizeof name, "ts%02u_title%02d.vob", unsigned(titleSet), int(title));
    return name;
}

int RipAllCommand(Ripper& r, const Options& o, const std::string& folder,
                  const std::vector<TitleSetFailure>& failures) {
    std::vector<TitleRef> titles;
    for (const TitleRef& t : Titles(r))
        if (FailureOf(failures, t.titleSet) == nullptr) titles.push_back(t);
    if (titles.empty()) {
        Fail(o.path + ": the disc has no titles");
        return 1;
    }
    std::error_code ec;
    fs::create_directories(o.allDir, ec);
    if (!fs::is_directory(o.allDir, ec)) {
        Fail("cannot create the folder " + o.allDir);
        return 1;
    }
    std::vector<RipPlan> plans(titles.size());
    uint64_t total = 0;
    bool known = true;
    std::string error;
    for (size_t i = 0; i < titles.size(); ++i) {
        if (!PlanTitleRip(r, titles[i].titleSet, titles[i].titleNumber, plans[i], error)) {
            Fail(error);
            return 1;
        }
        total += plans[i].bytes;
        known = known && plans[i].bytesKnown;
        ReportLines(NoEndWarnings(plans[i]));
    }
    Progress progress(Progress::ModeFor(o.quiet), known ? total : 0);
    CatchInterrupt();
    JsonWriter w;
    w.BeginObject().Key("tolvane").Int(1).Key("source").String(o.path);
    w.Key("files").BeginArray();
    for (size_t i = 0; i < titles.size(); ++i) {
        const TitleRef& t = titles[i];
        std::string name = TitleFileName(t.titleSet, t.titleNumber);
        Output output;
        if (!output.Open(Join(o.allDir, name), "sha256", error) ||
            !RunRip(r, plans[i], output, progress, folder, error) || !output.Commit(error)) {
            progress.Finish();
            Fail(error + "; " + name + " not written, and no manifest");
            return 1;
        }
        w.BeginObject().Key("file").String(name);
        w.Key("titleSet").UInt(t.titleSet).Key("title").Int(t.titleNumber);
        w.Key("programs").BeginArray();
        for (const ProgramInfo& p : Programs(*t.pgc)) w.Int(p.programNumber);
        w.EndArray().Key("cells").BeginArray();
        for (const ProgramInfo& p : Programs(*t.pgc))
            for (const CellInfo& c : Cells(p)) {
                w.BeginObject().Key("program").Int(p.programNumber);
                w.Key("vobId").Int(c.vobId).Key("cellId").Int(c.cellId);
                w.Key("startOffset").UInt(c.startOffset).Key("endOffset").UInt(c.endOffset);
                w.EndObject();
            }
        w.EndArray().Key("cellsWithoutEnd").BeginArray();
        for (const RipItem& item : plans[i].items)
            for (const CellInfo& c : item.noEnd)
                w.BeginObject().Key("vobId").Int(c.vobId).Key("cellId").Int(c.cellId).EndObject();
        w.EndArray();
        w.Key("size").UInt(output.bytes()).Key("sha256").String(output.digest());
        w.EndObject();
    }
    progress.Finish();
    w.EndArray();
    WriteFailures(w, failures);
    w.EndObject();
    std::string text = w.text() + "\n";
    Output manifest;
    if (!manifest.Open(Join(o.allDir, kManifest), "", error) ||
        !manifest.Write(text.data(), text.size()) || !manifest.Commit(error)) {
        Fail(error.empty() ? manifest.error() : error);
        return 1;
    }
    if (!failures.empty()) {
        Fail(std::to_string(titles.size()) + " titles and " + kManifest + " written to " +
             o.allDir + ", but " + std::to_string(failures.size()) +
             (failures.size() == 1 ? " title set" : " title sets") + " could not be read");
        return 1;
    }
    if (!o.quiet)
        std::fprintf(stderr, "%zu titles and %s written to %s\n", titles.size(), kManifest,
                     o.allDir.c_str());
    return 0;
}

int VerifyCommand(const Options& o) {
    std::string path = Join(o.path, kManifest);
    std::error_code ec;
    if (!fs::is_directory(o.path, ec)) {
        Fail(o.path + ": no such folder");
        return 1;
    }
    uint64_t size = fs::file_size(path, ec);
    if (ec) {
        Fail(path + ": no manifest here (tolvane rip PATH --all DIR writes one)");
        return 1;
    }
    if (size > kMaxManifestBytes) {
        Fail(path + ": too large to be a manifest");
        return 1;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    JsonValue doc;
    std::string error;
    if (!ParseJson(text, doc, error)) {
        Fail(path + ": not valid JSON (" + error + ")");
        return 1;
    }
    const JsonValue* files = doc.Find("files");
    if (files == nullptr || files->kind != JsonValue::kArray) {
        Fail(path + ": not a tolvane manifest (no \"files\" list)");
        return 1;
    }
    if (files->items.empty()) {
        Fail(path + ": the manifest lists no files");
        return 1;
    }
    size_t failed = 0;
    for (const JsonValue& entry : files->items) {
        const JsonValue* file = entry.Find("file");
        const JsonValue* expectSize = entry.Find("size");
        const JsonValue* expectSha = entry.Find("sha256");
        uint64_t wantSize = 0;
        if (file == nullptr || file->kind != JsonValue::kString || !SafeName(file->text) ||
            expectSize == nullptr || !expectSize->AsUInt(wantSize) || expectSha == nullptr ||
            expectSha->kind != JsonValue::kString) {
            std::printf("FAILED  (entry %zu): malformed manifest entry\n", failed + 1);
            ++failed;
            continue;
        }
        uint64_t gotSize = 0;
        std::string gotSha;
        std::string reason;
        if (!HashFile(Join(o.path, file->text), gotSize, gotSha, reason)) {
            reason = "cannot read it: " + reason;
        } else if (gotSize != wantSize) {
            reason =
                std::to_string(gotSize) + " bytes, the manifest says " + std::to_string(wantSize);
        } else if (gotSha != expectSha->text) {
            reason = "SHA-256 differs from the manifest";
        }
        if (!reason.empty()) {
            std::printf("FAILED  %s: %s\n", file->text.c_str(), reason.c_str());
            ++failed;
        } else if (!o.quiet) {
            std::printf("OK      %s\n", file->text.c_str());
        }
    }
    if (failed > 0) {
        std::fprintf(stderr, "tolvane: %zu of %zu files do not match %s\n", failed,
                     files->items.size(), path.c_str());
        return 1;
    }
    if (!o.quiet) std::printf("%zu files match %s\n", files->items.size(), path.c_str());
    return 0;
}

}  // namespace cli
