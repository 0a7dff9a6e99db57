// The tool on a disc with unreadable sectors: a sample disc's image in a
// failing drive (tests/kit/failing_drive.py), as the FUSE file and as a loop
// device on it, with three damaged ranges. By default a rip stops at the
// first and names it; with --error pad it writes the disc's bytes with those
// sectors zeroed and records them; verify calls such a file incomplete; a rip
// again reads only those sectors and fills them in once they read. Nothing
// else of the files or of the folder changes at any step. Where the drive
// cannot be set up the tests say why and are skipped (ctest runs them as
// cli_bad_sectors_test).
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "json.h"
#include "kit/failing_drive.h"
#include "kit/temp_dir.h"
#include "run_tool.h"

using clitest::Contains;
using clitest::RunTool;
using clitest::Slurp;
using clitest::ToolResult;
using kit::FailingDrive;

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSector = 2048;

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
// a file and its inode and change time, so a file written again (even with
// the same bytes) shows.
struct Entry {
    std::string bytes;
    ino_t inode;
    int64_t changed;
    bool operator==(const Entry& o) const {
        return bytes == o.bytes && inode == o.inode && changed == o.changed;
    }
};
std::map<std::string, Entry> Listing(const std::string& dir) {
    std::map<std::string, Entry> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        struct stat info {};
        stat(e.path().c_str(), &info);
        out[e.path().filename().string()] = {
            Slurp(e.path().string()), info.st_ino,
            int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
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

// A single file: padded, warned about, with the exit status of its own.
TEST_P(OnBadSectors, ASingleFilePadsWithItsOwnStatus) {
    const std::string out = clitest::In(dir_, "title.vob");
    ToolResult failed = RunTool({"rip", drive_->path(), "--title", "2", "-o", out, "-q"});
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_TRUE(Contains(failed.err, "cannot read VTS_01_1.VOB at sector 400 of the file"))
        << failed.err;
    EXPECT_FALSE(fs::exists(out));
    ToolResult padded =
        RunTool({"rip", drive_->path(), "--title", "2", "-o", out, "-q", "--error", "pad"});
    EXPECT_EQ(padded.exitCode, 3) << padded.err;
    EXPECT_TRUE(Contains(padded.err, "VTS_01_1.VOB sector 400 (bytes 190464-192512)"))
        << padded.err;
    EXPECT_TRUE(Slurp(out) == PaddedTitles()[1].bytes);
}

INSTANTIATE_TEST_SUITE_P(Tool, OnBadSectors, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "LoopDevice" : "FuseFile";
                         });

}  // namespace

#endif  // !_WIN32
