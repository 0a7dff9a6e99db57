// The tool on a disc with unreadable sectors: a sample disc's image in a
// failing drive (tests/kit/failing_drive.py), as the FUSE file and as a loop
// device on it, with three damaged ranges. By default a rip stops at the
// first and names it; with --error pad it writes the disc's bytes with those
// sectors zeroed and records them; verify calls such a file incomplete; a rip
// again reads only those sectors and fills them in once they read. Nothing
// else of the files or of the folder changes at any step. Where the drive
// cannot be set up the tests say why and are skipped (ctest runs them as
// cli_bad_sectors_test; under Wine tests/kit/failing_drive_wine.sh serves the
// drive to the Windows build's tool). The records themselves, edited by hand as a rip
// would have written them, are read back on every platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "digest.h"
#include "json.h"
#include "kit/sample_discs.h"
#include "kit/temp_dir.h"
#include "run_tool.h"

#include "kit/failing_drive.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

using clitest::Contains;
using clitest::RunTool;
using clitest::Slurp;
using clitest::ToolResult;
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSector = 2048;

std::string Sha256Of(const std::string& bytes) {
    cli::Sha256 sha;
    sha.Update(bytes.data(), bytes.size());
    return sha.Finish();
}

// A rip --all of the sound sample disc whose manifest then says that sectors
// 3 and 4 of title 1's file were padded, as a rip of a damaged disc would
// have left it: the file zeroed there and its digest that of the zeros.
struct PaddedFolder {
    kit::TempDir temp;
    std::string dir = temp.file("rip");
    std::string file = clitest::In(dir, "ts01_title01.vob");
    std::string whole;
    cli::Json manifest;

    bool Make() {
        const std::string disc = kit::SampleDiscNamed("pal_disc").folder();
        ToolResult rip = RunTool({"rip", disc, "--all", dir, "-q", "--no-sync"});
        EXPECT_EQ(rip.exitCode, 0) << rip.err;
        whole = Slurp(file);
        std::string error;
        if (whole.size() < 5 * kSector ||
            !cli::ParseJson(Slurp(clitest::In(dir, "manifest.json")), manifest, error))
            return false;
        std::string padded = whole;
        padded.replace(3 * kSector, 2 * kSector, 2 * kSector, '\0');
        kit::WriteFile(file, padded);
        cli::Json& entry = manifest["files"][0];
        entry["sha256"] = Sha256Of(padded);
        entry["paddedRanges"] = cli::Json::array();
        entry["paddedRanges"].push_back({{"offset", 3 * kSector},
                                         {"bytes", 2 * kSector},
                                         {"sectors", 2},
                                         {"titleSet", 1},
                                         {"menu", false},
                                         {"vobSetOffset", 3 * kSector},
                                         {"vobFile", "VTS_01_1.VOB"},
                                         {"vobFileOffset", 3 * kSector}});
        return Save();
    }
    bool Save() {
        return kit::WriteFile(clitest::In(dir, "manifest.json"), cli::JsonText(manifest) + "\n");
    }
};

// verify tells the incomplete file from a sound one; the same rip again reads
// the recorded sectors from the disc and leaves the file whole.
TEST(PaddedRecords, AnIncompleteFileIsToldAndFilledIn) {
    PaddedFolder f;
    ASSERT_TRUE(f.Make());
    ToolResult verify = RunTool({"verify", f.dir});
    EXPECT_EQ(verify.exitCode, 3) << verify.out << verify.err;
    EXPECT_TRUE(Contains(clitest::Lines(verify.out),
                         "INCOMPLETE ts01_title01.vob: 2 sectors unreadable when ripped"))
        << verify.out;
    EXPECT_TRUE(Contains(clitest::Lines(verify.out), "OK      ts01_title02.vob")) << verify.out;

    const std::string disc = kit::SampleDiscNamed("pal_disc").folder();
    ToolResult again = RunTool({"rip", disc, "--all", f.dir, "--no-sync"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(Contains(again.err, "it is complete")) << again.err;
    EXPECT_TRUE(Slurp(f.file) == f.whole);
    verify = RunTool({"verify", f.dir});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
}

// A record this tool could not have written is no reason to trust the file:
// verify fails it, and a rip again makes the whole rip anew.
TEST(PaddedRecords, AMalformedRecordFailsAndIsNotFilledIn) {
    struct Case {
        const char* what;
        const char* key;
        cli::Json value;
    };
    const Case cases[] = {
        {"a range past the file", "offset", uint64_t(1) << 40},
        {"no bytes", "bytes", 0},
        {"a title set past 99", "titleSet", 100},
        {"the video manager's title files", "titleSet", 0},
        {"an offset as text", "offset", "6144"},
        {"no menu flag", "menu", "no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PaddedFolder f;
        ASSERT_TRUE(f.Make());
        cli::Json& range = f.manifest["files"][0]["paddedRanges"][0];
        range[c.key] = c.value;
        ASSERT_TRUE(f.Save());
        ToolResult verify = RunTool({"verify", f.dir});
        EXPECT_EQ(verify.exitCode, 1) << verify.out;
        EXPECT_TRUE(Contains(verify.out, "FAILED  ts01_title01.vob: its list of padded ranges"))
            << verify.out;
        const std::string disc = kit::SampleDiscNamed("pal_disc").folder();
        ToolResult again = RunTool({"rip", disc, "--all", f.dir, "-q", "--no-sync"});
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_TRUE(Slurp(f.file) == f.whole);
        EXPECT_EQ(RunTool({"verify", f.dir}).exitCode, 0);
    }
}

// A scratch across a disc gives a range on every turn: a manifest holding a
// range for every other sector of a file is still one verify reads.
TEST(PaddedRecords, AFileDamagedEveryOtherSectorIsIncompleteNotRefused) {
    kit::TempDir dir;
    const std::string bytes(4 << 20, '\0');
    ASSERT_TRUE(kit::WriteFile(dir.file("title.vob"), bytes));
    cli::Json ranges = cli::Json::array();
    for (uint64_t sector = 0; sector * kSector < bytes.size(); sector += 2)
        ranges.push_back({{"offset", sector * kSector},
                          {"bytes", kSector},
                          {"sectors", 1},
                          {"titleSet", 1},
                          {"menu", false},
                          {"vobSetOffset", 1000000000 + sector * kSector},
                          {"vobFile", "VTS_01_1.VOB"},
                          {"vobFileOffset", 1000000000 + sector * kSector}});
    cli::Json manifest = {{"tolvane", 1},
                          {"files",
                           {{{"file", "title.vob"},
                             {"size", bytes.size()},
                             {"sha256", Sha256Of(bytes)},
                             {"paddedRanges", ranges}}}}};
    const std::string text = cli::JsonText(manifest);
    ASSERT_GT(text.size(), 128u << 10);
    ASSERT_TRUE(kit::WriteFile(dir.file("manifest.json"), text));
    ToolResult verify = RunTool({"verify", dir.path()});
    EXPECT_EQ(verify.exitCode, 3) << verify.out << verify.err;
    EXPECT_TRUE(Contains(verify.out, "INCOMPLETE title.vob: 1024 sectors")) << verify.out;
}

}  // namespace

using kit::FailingDrive;

namespace {

std::string Image() { return std::string(TOLVANE_IMAGE_DIR) + "/pal_disc_udf.iso"; }
std::string Vob(const std::string& name) {
    return Slurp(kit::SourcePath("tests/data/pal_disc/VIDEO_TS/" + name));
}

// The three damaged ranges, as sectors of VTS_01_1.VOB: two in title 1 (one
// of two sectors), one in title 2. Title set 2 is sound.
struct Damage {
    uint64_t first, count;
};
const Damage kDamage[] = {{10, 1}, {100, 2}, {400, 1}};

// What each file of the rip holds on the sound disc (title 1 is the first
// 628736 bytes of VTS_01_1.VOB, title 2 the rest, title set 2's title its VOB).
struct Title {
    std::string file;
    uint64_t start;  // in VTS_01_1.VOB, for title set 1
    std::string bytes;
};

std::vector<Title> SoundTitles() {
    const std::string vts1 = Vob("VTS_01_1.VOB");
    return {{"ts01_title01.vob", 0, vts1.substr(0, 628736)},
            {"ts01_title02.vob", 628736, vts1.substr(628736)},
            {"ts02_title01.vob", 0, Vob("VTS_02_1.VOB")}};
}

// The titles as a padding rip of the damaged disc writes them.
std::vector<Title> PaddedTitles() {
    std::vector<Title> titles = SoundTitles();
    for (int t = 0; t < 2; ++t)
        for (const Damage& d : kDamage) {
            const uint64_t at = d.first * kSector;
            if (at >= titles[t].start && at < titles[t].start + titles[t].bytes.size())
                titles[t].bytes.replace(at - titles[t].start, d.count * kSector,
                                        d.count * kSector, '\0');
        }
    return titles;
}

// Every entry of the folder with what identifies its version: the bytes of
// a file and its inode and change time (on Windows its file index and time
// of writing), so a file written again (even with the same bytes) shows.
struct Entry {
    std::string bytes;
    uint64_t inode;
    int64_t changed;
    bool operator==(const Entry& o) const {
        return bytes == o.bytes && inode == o.inode && changed == o.changed;
    }
};
std::map<std::string, Entry> Listing(const std::string& dir) {
    std::map<std::string, Entry> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        Entry entry{Slurp(e.path().string()), 0, 0};
#ifdef _WIN32
        HANDLE file = CreateFileW(e.path().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        BY_HANDLE_FILE_INFORMATION info{};
        if (file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info)) {
            entry.inode = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
            entry.changed = int64_t(uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32 |
                                    info.ftLastWriteTime.dwLowDateTime);
        }
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
#else
        struct stat info {};
        stat(e.path().c_str(), &info);
        entry.inode = info.st_ino;
        entry.changed = int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
#endif
        out[e.path().filename().string()] = entry;
    }
    return out;
}

class OnBadSectors : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        const std::string image = Slurp(Image());
        const std::string vob = Vob("VTS_01_1.VOB");
        ASSERT_GT(vob.size(), 4096u);
        const size_t at = image.find(vob.substr(0, 4096));
        ASSERT_NE(at, std::string::npos);
        vobSector_ = at / kSector;
        drive_.reset(new FailingDrive(Image(), Bad(), GetParam()));
        if (!drive_->unavailable().empty()) GTEST_SKIP() << drive_->unavailable();
        dir_ = temp_.file("rip");
        fs::create_directory(dir_);
        kit::WriteFile(clitest::In(dir_, "notes.txt"), "not the tool's\n");
    }

    std::vector<FailingDrive::Range> Bad() const {
        std::vector<FailingDrive::Range> bad;
        for (const Damage& d : kDamage)
            bad.push_back({vobSector_ + d.first, vobSector_ + d.first + d.count - 1});
        return bad;
    }

    ToolResult Rip(bool pad) {
        std::vector<std::string> args = {"rip", drive_->path(), "--all", dir_, "--no-sync", "-q"};
        if (pad) args.insert(args.end(), {"--error", "pad"});
        return RunTool(args);
    }

    // The files of the rip are `titles`, the manifest records `left` of the
    // damage as padded, and the rest of the folder is `others`.
    void ExpectFolder(const std::vector<Title>& titles, const std::vector<Damage>& left) {
        for (const Title& t : titles)
            EXPECT_TRUE(Slurp(clitest::In(dir_, t.file)) == t.bytes) << t.file;
        cli::Json manifest;
        std::string error;
        ASSERT_TRUE(cli::ParseJson(Slurp(clitest::In(dir_, "manifest.json")), manifest, error))
            << error;
        std::vector<std::pair<uint64_t, uint64_t>> recorded, expected;
        for (const cli::Json& entry : manifest["files"]) {
            const std::string file = entry["file"].get<std::string>();
            const uint64_t start = file == "ts01_title02.vob" ? 628736 : 0;
            for (const cli::Json& r : entry["paddedRanges"]) {
                EXPECT_EQ(r["vobFile"], "VTS_01_1.VOB");
                EXPECT_EQ(r["titleSet"], 1);
                EXPECT_EQ(r["menu"], false);
                EXPECT_EQ(r["vobSetOffset"].get<uint64_t>(), r["vobFileOffset"].get<uint64_t>());
                EXPECT_EQ(r["offset"].get<uint64_t>() + start, r["vobSetOffset"].get<uint64_t>())
                    << file;
                EXPECT_EQ(r["bytes"].get<uint64_t>(), r["sectors"].get<uint64_t>() * kSector);
                recorded.push_back({r["vobFileOffset"].get<uint64_t>() / kSector,
                                    r["sectors"].get<uint64_t>()});
            }
        }
        for (const Damage& d : left) expected.push_back({d.first, d.count});
        EXPECT_EQ(recorded, expected);
    }

    uint64_t vobSector_ = 0;
    std::unique_ptr<FailingDrive> drive_;
    kit::TempDir temp_;
    std::string dir_;
};

TEST_P(OnBadSectors, ADiscWithThreeBadRanges) {
    const auto before = Listing(dir_);

    // By default: the first damaged sector named, with what to do; nothing written.
    ToolResult failed = Rip(false);
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_TRUE(Contains(failed.err, "cannot read VTS_01_1.VOB at sector 10 of the file "
                                     "(byte offset 20480"))
        << failed.err;
    EXPECT_TRUE(Contains(failed.err, "--error pad")) << failed.err;
    EXPECT_TRUE(Listing(dir_) == before);

    // Padded: the disc's bytes with exactly the damaged sectors zeroed, each
    // range warned about and recorded; its own exit status.
    ToolResult padded = Rip(true);
    EXPECT_EQ(padded.exitCode, 3) << padded.err;
    EXPECT_TRUE(Contains(padded.err, "VTS_01_1.VOB sector 10 (bytes 20480-22528)")) << padded.err;
    EXPECT_TRUE(Contains(padded.err, "VTS_01_1.VOB sectors 100-101")) << padded.err;
    EXPECT_TRUE(Contains(padded.err, "VTS_01_1.VOB sector 400")) << padded.err;
    ExpectFolder(PaddedTitles(), {kDamage[0], kDamage[1], kDamage[2]});
    const auto afterPad = Listing(dir_);
    EXPECT_TRUE(afterPad.at("notes.txt") == before.at("notes.txt"));

    ToolResult verify = RunTool({"verify", dir_});
    EXPECT_EQ(verify.exitCode, 3) << verify.out << verify.err;
    EXPECT_TRUE(Contains(verify.out, "INCOMPLETE ts01_title01.vob: 3 sectors")) << verify.out;
    EXPECT_TRUE(Contains(verify.out, "INCOMPLETE ts01_title02.vob: 1 sector")) << verify.out;
    EXPECT_TRUE(Contains(verify.out, "OK      ts02_title01.vob")) << verify.out;
    EXPECT_FALSE(Contains(verify.out, "FAILED")) << verify.out;

    // Again while still damaged: only the damaged sectors are asked of the
    // drive, and nothing in the folder is written.
    const size_t seen = drive_->Requests().size();
    ToolResult still = Rip(true);
    EXPECT_EQ(still.exitCode, 3) << still.err;
    EXPECT_TRUE(Listing(dir_) == afterPad) << "a file was written again with nothing healed";
    const std::vector<FailingDrive::Request> requests = drive_->Requests();
    const uint64_t vobEnd = vobSector_ + Vob("VTS_01_1.VOB").size() / kSector;
    for (size_t i = seen; i < requests.size(); ++i) {
        const uint64_t first = requests[i].offset / kSector;
        const uint64_t last = (requests[i].offset + requests[i].length - 1) / kSector;
        // Each 64 KiB block of the library's reads that holds VOB data alone
        // must hold a damaged sector (the ones at the file's ends hold the
        // file system's or an information file's sectors too).
        for (uint64_t block = first / 32; block <= last / 32; ++block) {
            if (block * 32 < vobSector_ || block * 32 + 32 > vobEnd) continue;
            bool damaged = false;
            for (const Damage& d : kDamage)
                damaged = damaged || (vobSector_ + d.first) / 32 == block ||
                          (vobSector_ + d.first + d.count - 1) / 32 == block;
            EXPECT_TRUE(damaged) << "read of sectors " << first << "-" << last
                                 << " of the disc: VOB data away from the damage";
        }
    }

    // Partly healed, then healed: the healed sectors filled in, the manifest
    // keeping what is left; then the complete rip. Title set 2's file, sound
    // from the first, is never written again.
    std::vector<FailingDrive::Range> partly = Bad();
    partly.erase(partly.begin());
    drive_->SetBad(partly);
    ToolResult some = Rip(true);
    EXPECT_EQ(some.exitCode, 3) << some.err;
    std::vector<Title> half = SoundTitles();
    for (const Damage& d : {kDamage[1]})
        half[0].bytes.replace(d.first * kSector, d.count * kSector, d.count * kSector, '\0');
    half[1].bytes.replace(400 * kSector - 628736, kSector, kSector, '\0');
    ExpectFolder(half, {kDamage[1], kDamage[2]});
    EXPECT_TRUE(Listing(dir_).at("ts01_title02.vob") == afterPad.at("ts01_title02.vob"))
        << "nothing of title 2 healed";

    drive_->SetBad({});
    ToolResult whole = Rip(true);
    EXPECT_EQ(whole.exitCode, 0) << whole.err;
    ExpectFolder(SoundTitles(), {});
    const auto healed = Listing(dir_);
    EXPECT_TRUE(healed.at("notes.txt") == before.at("notes.txt"));
    EXPECT_TRUE(healed.at("ts02_title01.vob") == afterPad.at("ts02_title01.vob"));
    std::vector<std::string> names;
    for (const auto& [name, entry] : healed) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"manifest.json", "notes.txt", "ts01_title01.vob",
                                               "ts01_title02.vob", "ts02_title01.vob"}));
    verify = RunTool({"verify", dir_});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
}

// A single file: padded, warned about, with the exit status of its own, its
// ranges recorded beside it; ripped again, only they are read, and the file
// is replaced once any of them reads.
TEST_P(OnBadSectors, ASingleFileIsPaddedAndFilledIn) {
    const std::string out = clitest::In(dir_, "title.vob");
    const std::string record = out + ".padded.json";
    const std::vector<std::string> rip = {"rip", drive_->path(), "--title", "2", "-o", out, "-q"};
    std::vector<std::string> pad = rip;
    pad.insert(pad.end(), {"--error", "pad"});
    ToolResult failed = RunTool(rip);
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_TRUE(Contains(failed.err, "cannot read VTS_01_1.VOB at sector 400 of the file"))
        << failed.err;
    EXPECT_FALSE(fs::exists(out));

    ToolResult padded = RunTool(pad);
    EXPECT_EQ(padded.exitCode, 3) << padded.err;
    EXPECT_TRUE(Contains(padded.err, "VTS_01_1.VOB sector 400 (bytes 190464-192512)"))
        << padded.err;
    EXPECT_TRUE(Slurp(out) == PaddedTitles()[1].bytes);
    cli::Json doc;
    std::string error;
    ASSERT_TRUE(cli::ParseJson(Slurp(record), doc, error)) << error;
    ASSERT_EQ(doc["paddedRanges"].size(), 1u);
    EXPECT_EQ(doc["paddedRanges"][0]["offset"], 190464);
    EXPECT_EQ(doc["paddedRanges"][0]["vobSetOffset"], 400 * kSector);

    const auto before = Listing(dir_);
    ToolResult still = RunTool(pad);
    EXPECT_EQ(still.exitCode, 3) << still.err;
    EXPECT_TRUE(Listing(dir_) == before) << "written again with nothing healed";

    drive_->SetBad({});
    ToolResult whole = RunTool(rip);
    EXPECT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_TRUE(Slurp(out) == SoundTitles()[1].bytes);
    EXPECT_FALSE(fs::exists(record));
    const auto after = Listing(dir_);
    EXPECT_TRUE(after.at("notes.txt") == before.at("notes.txt"));
    EXPECT_EQ(after.size(), 2u);
}

// Under Wine the FUSE file is read through Z:, as any Linux file is; a loop
// device is Linux's alone.
#ifdef _WIN32
#define DRIVES testing::Values(false)
#else
#define DRIVES testing::Values(false, true)
#endif
INSTANTIATE_TEST_SUITE_P(Tool, OnBadSectors, DRIVES,
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "LoopDevice" : "FuseFile";
                         });

}  // namespace
