// The tool on disc images: images of the sample discs (genisoimage's UDF
// bridge, xorriso's ISO 9660) dump and rip exactly as the extracted folders
// do, failures name the image, and scrambled sectors are told with their cell.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kit/image_builder.h"
#include "kit/mapped_drive.h"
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
    // Only names ending in .vob are taken, with their whole contents, so two rips compare with a
    // single == that covers names, file count and bytes.
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".vob")
            files.emplace_back(entry.path().filename().string(), Slurp(entry.path().string()));
    // directory_iterator gives entries in no set order; without the sort, two equal folders could
    // compare as different.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ToolImages, DumpAndEveryRipAsFromTheFolder) {
    for (const char* disc : {"pal_disc", "ntsc_disc"}) {
        const std::string folder = kit::SampleDiscNamed(disc).folder();
        // The folder's dump and rip are the reference. They are made once for each disc, and both
        // of its images are held against them.
        ToolResult fromFolder = RunTool({"dump", folder});
        ASSERT_EQ(fromFolder.exitCode, 0) << fromFolder.err;
        kit::TempDir out;
        EXPECT_FALSE(Contains(RunTool({"info", folder}).out, "Volume label"))
            << "a folder has none";
        ToolResult folderRip = RunTool({"rip", folder, "--all", out.file("folder"), "--quiet"});
        ASSERT_EQ(folderRip.exitCode, 0) << folderRip.err;
        const auto expected = RippedFiles(out.file("folder"));
        // Two empty lists compare equal, so without this check a rip that wrote no .vob at all
        // would pass the comparison below.
        ASSERT_FALSE(expected.empty());
        for (const char* form : {"udf", "iso"}) {
            const std::string image = Image(std::string(disc) + "_" + form + ".iso");
            SCOPED_TRACE(image);
            ToolResult dump = RunTool({"dump", image});
            EXPECT_EQ(dump.exitCode, 0) << dump.err;
            // The same tables leaf for leaf; the image also has the label it was made with.
            std::string expectedDump = fromFolder.out;
            const std::string noLabel = "\"volumeLabel\":\"\"";
            const size_t at = expectedDump.find(noLabel);
            // This must stop the test before the replace: std::string::replace throws
            // std::out_of_range when the position is npos.
            ASSERT_NE(at, std::string::npos);
            expectedDump.replace(at, noLabel.size(),
                                 "\"volumeLabel\":\"" + std::string(disc) + "\"");
            // The comparison sits inside EXPECT_TRUE so that a failure prints one short line and
            // not both dumps in full.
            EXPECT_TRUE(dump.out == expectedDump) << "the tables differ";
            // Each form rips to a folder of its own, "udf" or "iso", beside "folder", so no file
            // of one rip can be counted in another.
            const std::string ripped = out.file(form);
            ToolResult rip = RunTool({"rip", image, "--all", ripped, "--quiet"});
            EXPECT_EQ(rip.exitCode, 0) << rip.err;
            EXPECT_FALSE(Contains(rip.err, "scrambled")) << rip.err;
            EXPECT_TRUE(RippedFiles(ripped) == expected) << "the rips byte for byte";
            ToolResult info = RunTool({"info", image});
            EXPECT_EQ(info.exitCode, 0) << info.err;
            EXPECT_TRUE(Contains(info.out, "Disc: " + image)) << info.out;
            EXPECT_TRUE(Contains(info.out, "Volume label: " + std::string(disc))) << info.out;
        }
    }
}

#ifdef _WIN32
// Paths in the system's own forms reach the library as they are given: a
// \\?\ path, and a raw device (the Wine runner of the raw-device test links
// \\.\Q: to the image); a relative path is made absolute by the system.
TEST(ToolImages, RawDeviceAndSystemPathFormsOpenAsGiven) {
    const std::string image = Image("pal_disc_udf.iso");
    const ToolResult plain = RunTool({"dump", image});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    std::vector<std::string> forms = {"\\\\?\\" + fs::absolute(image).string(),
                                      fs::relative(image).string()};
    const std::string device = kit::Variable("TOLVANE_TEST_RAW_DEVICE");
    // Without the variable the raw device is left out, and the test still covers the two path
    // forms.
    if (!device.empty()) forms.push_back(device);
    for (const std::string& form : forms) {
        ToolResult r = RunTool({"dump", form});
        EXPECT_EQ(r.exitCode, 0) << form << ": " << r.err;
        EXPECT_TRUE(r.out == plain.out) << form << ": the tables differ";
    }
}
#endif

TEST(ToolImages, FailuresNameTheImage) {
    kit::TempDir dir;
    const std::string random = dir.file("film.iso");
    // 300 sectors reach past sector 16, where ISO 9660 volume descriptors start, and sector 256,
    // where UDF keeps an anchor. The noise is therefore turned down for what it holds at those
    // places and not for being too short.
    std::string noise(300 * 2048, '\0');
    // The bytes follow from the index alone, so every run writes the same file. For i = 7 the sum
    // is 917 + 1 = 918, which is stored as 918 - 3 * 256 = 150.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 131 + i / 7);
    ASSERT_TRUE(kit::WriteFile(random, noise));

    // This image has a sound file system but no VIDEO_TS folder, and it must get the same message
    // as plain noise.
    const std::string audio = dir.file("audio.iso");
    ASSERT_TRUE(
        kit::BuildImage({{"AUDIO_TS/AUDIO_TS.IFO", std::string(4096, 'a')}}).WriteTo(audio));

    kit::ImageOptions udfOnly;
    // With an ISO 9660 tree in the image the tool could read the files from there and only print a
    // note; leaving that tree out makes the UDF damage fatal.
    udfOnly.iso = false;
    kit::SectorImage broken = kit::BuildImage(kit::SampleDiscFiles("pal_disc"), udfOnly);
    // Byte 4 of a UDF descriptor tag is the checksum of the tag's other 15 bytes. Flipping one bit
    // of it makes the check fail and leaves the rest of the descriptor as it was.
    broken.Sector(broken.where.at("fsd"))[4] ^= 1;
    const std::string damaged = dir.file("damaged.iso");
    ASSERT_TRUE(broken.WriteTo(damaged));

    // The filter looks for "VIDEO_TS." with its dot, so it drops VIDEO_TS/VIDEO_TS.IFO and its
    // siblings but keeps VIDEO_TS/VTS_01_0.IFO, where a separator follows the folder's name. What
    // is left is a disc with title sets and no manager.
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

// ---- What the library found ------------------------------------------------------

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24); }

// The block of a UDF structure named as the kit names it ("entry:VIDEO_TS").
std::string BlockOf(const kit::SectorImage& image, const std::string& what) {
    // UDF block numbers count from the start of the partition, while the kit records sectors of
    // the image. The partition descriptor holds its starting sector at byte 188: with a start of
    // 257, a structure at sector 262 is told as block 5.
    return std::to_string(image.where.at(what) - Le32(image.Find(image.where.at("main.pd")) + 188));
}

// A damaged image of the sample disc, and what each command must say of it:
// which structure is damaged and how, an entry in a form the library does
// not read, an image shorter than its file system, in place of a missing
// file, "a structure points outside the image" or an intact file blamed.
TEST(ToolImages, EachDamageIsToldAsTheLibraryFoundIt) {
    struct Case {
        const char* name;
        // The trees the image is built with. Most cases build only one, so the tool has no second
        // tree to fall back on and has to report the damage itself.
        bool udf, iso;
        // Damages the image; returns the message expected.
        std::function<std::string(kit::SectorImage&)> damage;
        std::vector<std::string> command;  // "IMAGE" stands for the image
        int exitCode;
    };
    // Spoils only the checksum byte of the tag. There must be no Retag after it, since the failing
    // checksum is the damage itself.
    auto tag = [](kit::SectorImage& i, const std::string& what) {
        i.Sector(i.where.at(what))[4] ^= 1;
    };
    const Case cases[] = {
        {"file set descriptor",
         true,
         false,
         [&](kit::SectorImage& i) {
             tag(i, "fsd");
             return ": its file system is damaged: the UDF file set descriptor at block 0 fails "
                    "its tag checksum";
         },
         {"info", "IMAGE"},
         1},
        {"blocks of 4096 bytes",
         true,
         false,
         [](kit::SectorImage& i) {
             // The descriptor is held twice, in the main and in the reserve sequence. Both are
             // changed alike, so the two copies agree on the block size whichever is read.
             for (const char* lvd : {"main.lvd", "reserve.lvd"}) {
                 uint8_t* d = i.Sector(i.where.at(lvd));
                 // The block size is a little-endian 32-bit number at byte 212. 2048 is stored as
                 // 00 08 00 00, so setting the second byte to 0x10 gives 00 10 00 00, which is
                 // 4096.
                 d[212 + 1] = 0x10;  // 4096
                 // The tag has to match the changed contents again, or the tool would report a
                 // failed check and not the block size.
                 i.Retag(i.where.at(lvd));
             }
             return ": its file system has a form the disc-access library does not read: its "
                    "UDF blocks are of 4096 bytes, not 2048";
         },
         {"info", "IMAGE"},
         1},
        {"the video manager's entry",
         true,
         false,
         [&](kit::SectorImage& i) {
             tag(i, "entry:VIDEO_TS/VIDEO_TS.IFO");
             return ": VIDEO_TS\\VIDEO_TS.IFO cannot be read: the UDF file entry at block " +
                    BlockOf(i, "entry:VIDEO_TS/VIDEO_TS.IFO") + " fails its tag checksum";
         },
         {"info", "IMAGE"},
         1},
        {"a title VOB's entry of another kind",
         true,
         false,
         [](kit::SectorImage& i) {
             const uint64_t at = i.where.at("entry:VIDEO_TS/VTS_01_1.VOB");
             // The tag identifier is the little-endian number in bytes 0 and 1, so 1 and 1 read as
             // 0x0101 = 257. The Retag below keeps the tag valid, which leaves the kind as the
             // only thing wrong. Only title set 1 is lost by it, hence the exit code of 0.
             i.Sector(at)[0] = 1;  // tag 257: a file identifier
             i.Sector(at)[1] = 1;
             i.Retag(at);
             return "title set 1 could not be read: VTS_01_1.VOB cannot be read: the UDF file "
                    "entry at block " +
                    BlockOf(i, "entry:VIDEO_TS/VTS_01_1.VOB") +
                    " is a descriptor of another kind (tag 257)";
         },
         {"info", "IMAGE"},
         0},
        {"an interleaved information file",
         false,
         true,
         [](kit::SectorImage& i) {
             // VTS_02_0.IFO's record in VIDEO_TS: a file unit size of 1.
             uint8_t* d = i.Sector(i.where.at("iso.folder:VIDEO_TS"));
             // In an ISO 9660 directory record the file unit size is byte 26 and the name starts
             // at byte 33, so a name found at `at + 33` fixes where its record begins. The bound
             // of 45 is 33 plus the 12 characters compared, which keeps memcmp inside the sector.
             for (int at = 0; at + 45 < 2048; ++at)
                 if (memcmp(d + at + 33, "VTS_02_0.IFO", 12) == 0) d[at + 26] = 1;
             return "title set 2 could not be read: VTS_02_0.IFO cannot be read: its ISO 9660 "
                    "record is of an interleaved file, which this library does not read";
         },
         {"info", "IMAGE"},
         0},
        {"a folder's identifiers cut short",
         true,
         false,
         [](kit::SectorImage& i) {
             // The last identifier of VIDEO_TS claims more bytes than the folder holds.
             uint8_t* d = i.Sector(i.where.at("folder:VIDEO_TS"));
             // File identifiers are padded to a multiple of four bytes, so a step of four meets
             // the start of each one. Bytes 1, 1 are tag 257, and the last match is the final
             // identifier of the folder.
             int last = -1;
             for (int at = 0; at + 38 < 2048; at += 4)
                 if (d[at] == 1 && d[at + 1] == 1) last = at;
             // Byte 36 is the low byte of the length of the implementation use field, which lies
             // before the name. At 255 the name would start past the folder's end, so the name
             // sought cannot be reached.
             d[last + 36] = 0xFF;
             // The tag is made valid again at its offset within the sector, so that the length is
             // found wrong and not the checksum.
             i.Retag(i.where.at("folder:VIDEO_TS"), static_cast<uint32_t>(last));
             return "title set 2 could not be read: VTS_02_1.VOB cannot be read: the UDF entries "
                    "of folder VIDEO_TS are damaged before the name could be found";
         },
         {"info", "IMAGE"},
         0},
        {"cut inside a title VOB",
         true,
         true,
         [](kit::SectorImage& i) {
             // The full size is kept before the cut because the file system inside the image goes
             // on stating it. With the VOB's data at sector 300, the image would end at sector
             // 320, and the message must give both numbers.
             const uint64_t whole = i.sectors;
             i.sectors = i.where.at("data:VIDEO_TS/VTS_01_1.VOB") + 20;
             return ": the image ends at sector " + std::to_string(i.sectors) +
                    " while its file system says " + std::to_string(whole);
         },
         {"rip", "IMAGE", "--title-vob", "1", "-o", "OUT"},
         1},
        {"cut before its folders",
         true,
         true,
         [](kit::SectorImage& i) {
             const uint64_t whole = i.sectors;
             // The cut falls just after the partition descriptor: the tool can still read how
             // large the file system claims to be, but the folders are gone.
             i.sectors = i.where.at("main.pd") + 10;
             return ": the image ends at sector " + std::to_string(i.sectors) +
                    " while its file system says " + std::to_string(whole);
         },
         {"info", "IMAGE"},
         1},
    };
    kit::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::ImageOptions options;
        options.udf = c.udf;
        options.iso = c.iso;
        // The image is built anew for each case, since the damage is done in place and would
        // otherwise pile up from case to case.
        kit::SectorImage image = kit::BuildImage(kit::SampleDiscFiles("pal_disc"), options);
        // The damage has to run before WriteTo: it changes the image in memory and also works out
        // the message, whose block and sector numbers depend on the layout.
        const std::string message = c.damage(image);
        const std::string path = dir.file(std::string(c.name) + ".iso");
        ASSERT_TRUE(image.WriteTo(path));
        // The cases are const, so the placeholders are replaced in a copy of the command.
        std::vector<std::string> command = c.command;
        for (std::string& word : command) {
            if (word == "IMAGE") word = path;
            if (word == "OUT") word = dir.file("out.vob");
        }
        ToolResult r = RunTool(command);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // A leading colon marks a message about the image as a whole, which follows its path
        // directly, as in "tolvane: PATH: its file system is damaged". The other messages begin
        // with the title set and carry no path.
        const std::string expected = "tolvane: " + (message[0] == ':' ? path + message : message);
        EXPECT_TRUE(Contains(r.err, expected)) << "expected: " << expected << "\n" << r.err;
        for (const char* untrue :
             {"no such file", "points outside the image", "is missing", "lie beside",
              "is shorter than its tables say", "damaged sector"})
            EXPECT_FALSE(Contains(r.err, untrue)) << r.err;
    }
}

// A bridge image whose UDF tree cannot give a file reads it from its ISO 9660
// tree, says so once, and rips as the intact image does.
TEST(ToolImages, ADamagedUdfTreeFallsBackToTheIsoTreeAndSaysSoOnce) {
    kit::TempDir dir;
    const std::vector<kit::ImageFile> files = kit::SampleDiscFiles("pal_disc");
    const std::string intact = dir.file("intact.iso");
    ASSERT_TRUE(kit::BuildImage(files).WriteTo(intact));
    // The rip of the undamaged image is what each damaged one has to equal at the end.
    ToolResult expected = RunTool({"rip", intact, "--all", dir.file("intact"), "--quiet"});
    ASSERT_EQ(expected.exitCode, 0) << expected.err;
    struct Case {
        const char* name;
        std::function<std::string(kit::SectorImage&)> damage;  // gives the note's cause
    };
    const Case cases[] = {
        {"a file entry's checksum",
         [](kit::SectorImage& i) {
             i.Sector(i.where.at("entry:VIDEO_TS/VTS_01_1.VOB"))[4] ^= 1;
             return "VIDEO_TS\\VTS_01_1.VOB: the UDF file entry at block " +
                    BlockOf(i, "entry:VIDEO_TS/VTS_01_1.VOB") + " fails its tag checksum";
         }},
        {"VIDEO_TS pointing at the root",
         [](kit::SectorImage& i) {
             // The file set descriptor holds the address of the root folder's entry at byte 400:
             // four bytes of length, then the block number at 404.
             const uint32_t root = Le32(i.Sector(i.where.at("fsd")) + 404);
             uint8_t* d = i.Sector(i.where.at("folder:"));
             // A UDF name begins with a byte for its character width, 8 here, so nine bytes are
             // compared. The name follows 38 fixed bytes, which puts the start of the identifier
             // at `at - 38`.
             for (int at = 0; at + 46 < 2048; ++at)
                 if (memcmp(d + at, "\x08VIDEO_TS", 9) == 0) {
                     // The block number an identifier points to is at its byte 24, little-endian:
                     // a root at block 0x102 is written as 02 01 00 00. VIDEO_TS then opens as the
                     // root folder, which holds no VIDEO_TS.IFO.
                     for (int b = 0; b < 4; ++b) d[at - 38 + 24 + b] = uint8_t(root >> (8 * b));
                     i.Retag(i.where.at("folder:"), static_cast<uint32_t>(at - 38));
                 }
             return std::string("VIDEO_TS\\VIDEO_TS.IFO is not in it");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A bridge image with both trees. Only UDF structures are damaged, so the ISO 9660 tree
        // can still give every file.
        kit::SectorImage image = kit::BuildImage(files);
        const std::string cause = c.damage(image);
        const std::string path = dir.file(std::string(c.name) + ".iso");
        ASSERT_TRUE(image.WriteTo(path));
        const std::string note = "tolvane: " + path + ": its UDF file tree is damaged (" + cause +
                                 "); what it cannot give is read from its ISO 9660 tree";
        // Each command is a separate run and has to print the note itself. The rip goes to a
        // folder with the case's name, which cannot clash with the image because that ends in
        // .iso.
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"info", path},
              std::vector<std::string>{"rip", path, "--all", dir.file(c.name), "--quiet"}}) {
            ToolResult r = RunTool(command);
            EXPECT_EQ(r.exitCode, 0) << command[0] << ": " << r.err;
            const size_t first = r.err.find(note);
            EXPECT_NE(first, std::string::npos) << command[0] << ": " << r.err;
            // The search resumes one character past the first match. If there was none, npos + 1
            // wraps to 0 and the whole text is searched again without a match, so only the
            // expectation above fails.
            EXPECT_EQ(r.err.find(note, first + 1), std::string::npos) << "said twice: " << r.err;
        }
        EXPECT_TRUE(RippedFiles(dir.file(c.name)) == RippedFiles(dir.file("intact")));
    }
}

// What is neither a disc, an information file nor an image is told as such:
// a small file not named like an information file, and (Linux) a FIFO, which
// is refused before anything waits on it.
TEST(ToolImages, WhatIsNoDiscIsToldAsSuch) {
    kit::TempDir dir;
    ASSERT_TRUE(kit::WriteFile(dir.file("notes.txt"), "hello"));
    // The contents are the same five bytes as in notes.txt. The name alone makes the tool treat
    // this one as an information file and complain of its length.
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
    // The name ends in .iso like a real image, so the refusal has to come from the kind of file
    // and not from its name.
    const std::string fifo = dir.file("film.iso");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    cases.push_back({fifo, fifo + ": a FIFO, not a disc folder"});
    // Should the tool wait on the FIFO after all, a writer comes and goes to end the wait.
    std::atomic<bool> done{false};
    // No ASSERT may stand between here and the join: it would return from the test, and destroying
    // a std::thread that is still joinable ends the whole program.
    std::thread release([&] {
        // The thread lives at most 300 * 100 ms = 30 s. For the first 50 rounds, about 5 s, it
        // only waits, so a tool that refuses the FIFO promptly never meets a writer.
        for (int i = 0; i < 300 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (i < 50) continue;
            // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody is reading, so
            // this thread cannot hang itself. When the tool is waiting, the open lets it go on and
            // the close gives it end of file.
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
    // The flag is looked at once a round, so the join takes about 100 ms at most and not the rest
    // of the 30 s.
    done = true;
    release.join();
#endif
}

// ---- Scrambled sectors --------------------------------------------------------------

// Sets the scrambling bits of the first video or audio packet of every pack in
// `path` that has one.
void Scramble(const std::string& path) {
    std::string bytes = Slurp(path);
    // Only whole sectors of 2048 bytes are visited; a shorter tail is written back unchanged.
    for (size_t at = 0; at + 2048 <= bytes.size(); at += 2048) {
        auto* p = reinterpret_cast<uint8_t*>(bytes.data() + at);
        // An MPEG-2 pack header is 14 bytes long plus the stuffing counted in the low three bits
        // of byte 13: 0xF8 means none, 0xFA would mean two.
        size_t pes = 14 + (p[13] & 7);
        // A system header (0xBB) may come before the first packet. Its length is big-endian and
        // leaves out the first 6 bytes: a length of 18 moves `pes` from 14 to 38.
        if (p[pes + 3] == 0xBB) pes += 6 + (p[pes + 4] << 8 | p[pes + 5]);
        const uint8_t id = p[pes + 3];
        // 0xBD is private stream 1, 0xC0 to 0xDF are audio and 0xE0 to 0xEF video. The scrambling
        // field is the 0x30 bits of byte 6, so 0x81 becomes 0x91. Navigation packets (0xBF) have
        // no such field and stay as they are.
        if (id == 0xBD || (id >= 0xC0 && id <= 0xEF)) p[pes + 6] |= 0x10;
    }
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the tool is run on it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(ToolImages, ScrambledCellsAreTold) {
    kit::TempDir dir;
    // The test works on a copy because Scramble rewrites the VOB in place, and other tests read
    // the same sample disc.
    const std::string folder = kit::CopySampleDisc(dir, "pal_disc", "disc");
    Scramble(folder + kit::Separator() + "VTS_01_1.VOB");
    ToolResult title = RunTool({"rip", folder, "--title", "1", "-o", dir.file("t.vob")});
    // Scrambled cells are only reported: the rip still succeeds.
    EXPECT_EQ(title.exitCode, 0) << title.err;
    EXPECT_TRUE(Contains(title.err, "title 1: cells 1:1, 1:2 are scrambled"))
        << title.err;
    ToolResult vob = RunTool({"rip", folder, "--title-vob", "2", "-o", dir.file("v.vob")});
    EXPECT_TRUE(Contains(vob.err, "sectors are scrambled")) << vob.err;
    // The menus are in a VOB of their own, which Scramble did not touch, so nothing may be said of
    // them.
    ToolResult menu = RunTool({"rip", folder, "--menu-vob", "1", "-o", dir.file("m.vob")});
    EXPECT_FALSE(Contains(menu.err, "scrambled")) << menu.err;
}

TEST(ToolImages, WhichSectorsAreScrambled) {
    // A pack header (MPEG-2, no stuffing), then a packet of `id` with flags `flags`.
    auto sector = [](uint8_t id, uint8_t flags, bool mpeg2 = true) {
        std::vector<uint8_t> s(2048, 0);
        // Byte 4 tells the kinds of pack apart: 0x44 begins with the bits 01 of MPEG-2, 0x21 with
        // the 0010 of MPEG-1. The last byte, 0xF8, counts no stuffing, so the packet starts at
        // byte 14.
        const uint8_t pack[] = {0, 0,    1,    0xBA, uint8_t(mpeg2 ? 0x44 : 0x21), 0, 4, 0, 4, 1,
                                1, 0x89, 0xC3, 0xF8};
        memcpy(s.data(), pack, sizeof pack);
        // The length 0x07EC is 2028, which is 2048 less the 14 bytes of the pack header and the 6
        // before the packet's contents, so the packet fills the sector. `flags` lands at byte 20
        // of the sector.
        const uint8_t pes[] = {0, 0, 1, id, 0x07, 0xEC, flags, 0x80};
        memcpy(s.data() + 14, pes, sizeof pes);
        return s;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool scrambled;
    };
    // A set field counts whichever of its bits is on: 0x91 has 0x10 and 0xA1 has 0x20. The
    // navigation packet has both bits on in that byte, yet it is data there, so the stream id must
    // be looked at first. The MPEG-1 case differs from the scrambled video only in its pack
    // header.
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
