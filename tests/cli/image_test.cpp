// The tool on disc images: images of the sample discs (genisoimage's UDF
// bridge, xorriso's ISO 9660) dump and rip exactly as the extracted folders
// do, failures name the image, and scrambled sectors are told with their cell.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

#include "kit/image_builder.h"
#include "kit/sample_discs.h"
#include "kit/temp_dir.h"
#include "run_tool.h"
#include "scramble.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using clitest::Contains;
using clitest::RunTool;
using clitest::Slurp;
using clitest::ToolResult;

namespace {

namespace fs = std::filesystem;

std::string Image(const std::string& name) {
    return std::string(TOLVANE_IMAGE_DIR) + kit::Separator() + name;
}

// The ripped files of an --all folder by name (the manifest names its source, so it differs).
std::vector<std::pair<std::string, std::string>> RippedFiles(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".vob")
            files.emplace_back(entry.path().filename().string(), Slurp(entry.path().string()));
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ToolImages, DumpAndEveryRipAsFromTheFolder) {
    for (const char* disc : {"pal_disc", "ntsc_disc"}) {
        const std::string folder = kit::SampleDiscNamed(disc).folder();
        ToolResult fromFolder = RunTool({"dump", folder});
        ASSERT_EQ(fromFolder.exitCode, 0) << fromFolder.err;
        kit::TempDir out;
        ToolResult folderRip = RunTool({"rip", folder, "--all", out.file("folder"), "--quiet"});
        ASSERT_EQ(folderRip.exitCode, 0) << folderRip.err;
        const auto expected = RippedFiles(out.file("folder"));
        ASSERT_FALSE(expected.empty());
        for (const char* form : {"udf", "iso"}) {
            const std::string image = Image(std::string(disc) + "_" + form + ".iso");
            SCOPED_TRACE(image);
            ToolResult dump = RunTool({"dump", image});
            EXPECT_EQ(dump.exitCode, 0) << dump.err;
            EXPECT_EQ(dump.out, fromFolder.out) << "the tables leaf for leaf";
            const std::string ripped = out.file(form);
            ToolResult rip = RunTool({"rip", image, "--all", ripped, "--quiet"});
            EXPECT_EQ(rip.exitCode, 0) << rip.err;
            EXPECT_FALSE(Contains(rip.err, "scrambled")) << rip.err;
            EXPECT_TRUE(RippedFiles(ripped) == expected) << "the rips byte for byte";
            ToolResult info = RunTool({"info", image});
            EXPECT_EQ(info.exitCode, 0) << info.err;
            EXPECT_TRUE(Contains(info.out, "Disc: " + image)) << info.out;
        }
    }
}

TEST(ToolImages, FailuresNameTheImage) {
    kit::TempDir dir;
    const std::string random = dir.file("film.iso");
    std::string noise(300 * 2048, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 131 + i / 7);
    ASSERT_TRUE(kit::WriteFile(random, noise));

    const std::string audio = dir.file("audio.iso");
    ASSERT_TRUE(
        kit::BuildImage({{"AUDIO_TS/AUDIO_TS.IFO", std::string(4096, 'a')}}).WriteTo(audio));

    kit::ImageOptions udfOnly;
    udfOnly.iso = false;
    kit::SectorImage broken = kit::BuildImage(kit::SampleDiscFiles("pal_disc"), udfOnly);
    broken.Sector(broken.where.at("fsd"))[4] ^= 1;
    const std::string damaged = dir.file("damaged.iso");
    ASSERT_TRUE(broken.WriteTo(damaged));

    std::vector<kit::ImageFile> titleSetsOnly;
    for (const kit::ImageFile& f : kit::SampleDiscFiles("pal_disc"))
        if (f.path.find("VIDEO_TS.") == std::string::npos) titleSetsOnly.push_back(f);
    const std::string noManager = dir.file("no-vmg.iso");
    ASSERT_TRUE(kit::BuildImage(titleSetsOnly).WriteTo(noManager));

    struct Case {
        std::string image;
        std::string message;
    };
    const Case cases[] = {
        {random, random + ": no DVD-Video file system"},
        {audio, audio + ": no DVD-Video file system"},
        {damaged, damaged + ": its file system is damaged"},
        {noManager, noManager + ": VIDEO_TS\\VIDEO_TS.IFO: no such file"},
    };
    for (const Case& c : cases)
        for (const char* command : {"info", "dump"}) {
            ToolResult r = RunTool({command, c.image});
            EXPECT_EQ(r.exitCode, 1) << command << " " << c.image;
            EXPECT_TRUE(Contains(r.err, "tolvane: " + c.message)) << command << ": " << r.err;
        }
}

// What is neither a disc, an information file nor an image is told as such:
// a small file not named like an information file, and (Linux) a FIFO, which
// is refused before anything waits on it.
TEST(ToolImages, WhatIsNoDiscIsToldAsSuch) {
    kit::TempDir dir;
    ASSERT_TRUE(kit::WriteFile(dir.file("notes.txt"), "hello"));
    ASSERT_TRUE(kit::WriteFile(dir.file("VTS_01_0.IFO"), "hello"));
    struct Case {
        std::string path;
        std::string message;
    };
    std::vector<Case> cases = {
        {dir.file("notes.txt"), ": not a disc image, a disc folder or an information file"},
        {dir.file("VTS_01_0.IFO"), ": too short to be a DVD-Video information file"},
    };
#ifndef _WIN32
    const std::string fifo = dir.file("film.iso");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    cases.push_back({fifo, fifo + ": a FIFO, not a disc folder"});
    // Should the tool wait on the FIFO after all, a writer comes and goes to end the wait.
    std::atomic<bool> done{false};
    std::thread release([&] {
        for (int i = 0; i < 300 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (i < 50) continue;
            int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
        }
    });
#endif
    for (const Case& c : cases) {
        ToolResult r = RunTool({"info", c.path});
        EXPECT_EQ(r.exitCode, 1) << c.path;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    }
#ifndef _WIN32
    done = true;
    release.join();
#endif
}

// ---- Scrambled sectors --------------------------------------------------------------

// Sets the scrambling bits of the first video or audio packet of every pack in
// `path` that has one.
void Scramble(const std::string& path) {
    std::string bytes = Slurp(path);
    for (size_t at = 0; at + 2048 <= bytes.size(); at += 2048) {
        auto* p = reinterpret_cast<uint8_t*>(bytes.data() + at);
        size_t pes = 14 + (p[13] & 7);
        if (p[pes + 3] == 0xBB) pes += 6 + (p[pes + 4] << 8 | p[pes + 5]);
        const uint8_t id = p[pes + 3];
        if (id == 0xBD || (id >= 0xC0 && id <= 0xEF)) p[pes + 6] |= 0x10;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(ToolImages, ScrambledCellsAreTold) {
    kit::TempDir dir;
    const std::string folder = kit::CopySampleDisc(dir, "pal_disc", "disc");
    Scramble(folder + kit::Separator() + "VTS_01_1.VOB");
    ToolResult title = RunTool({"rip", folder, "--title", "1", "-o", dir.file("t.vob")});
    EXPECT_EQ(title.exitCode, 0) << title.err;
    EXPECT_TRUE(Contains(title.err, "title 1: cells 1:1, 1:2 are scrambled"))
        << title.err;
    ToolResult vob = RunTool({"rip", folder, "--title-vob", "2", "-o", dir.file("v.vob")});
    EXPECT_TRUE(Contains(vob.err, "sectors are scrambled")) << vob.err;
    ToolResult menu = RunTool({"rip", folder, "--menu-vob", "1", "-o", dir.file("m.vob")});
    EXPECT_FALSE(Contains(menu.err, "scrambled")) << menu.err;
}

TEST(ToolImages, WhichSectorsAreScrambled) {
    // A pack header (MPEG-2, no stuffing), then a packet of `id` with flags `flags`.
    auto sector = [](uint8_t id, uint8_t flags, bool mpeg2 = true) {
        std::vector<uint8_t> s(2048, 0);
        const uint8_t pack[] = {0, 0,    1,    0xBA, uint8_t(mpeg2 ? 0x44 : 0x21), 0, 4, 0, 4, 1,
                                1, 0x89, 0xC3, 0xF8};
        memcpy(s.data(), pack, sizeof pack);
        const uint8_t pes[] = {0, 0, 1, id, 0x07, 0xEC, flags, 0x80};
        memcpy(s.data() + 14, pes, sizeof pes);
        return s;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool scrambled;
    };
    const Case cases[] = {
        {"video, clear", sector(0xE0, 0x81), false},
        {"video, scrambled", sector(0xE0, 0x91), true},
        {"private stream 1, scrambled", sector(0xBD, 0xA1), true},
        {"navigation packet", sector(0xBF, 0xB0), false},
        {"MPEG-1 pack", sector(0xE0, 0x91, false), false},
        {"no pack header", std::vector<uint8_t>(2048, 0xFF), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cli::SectorIsScrambled(c.bytes.data(), c.bytes.size()), c.scrambled) << c.name;
}

}  // namespace
