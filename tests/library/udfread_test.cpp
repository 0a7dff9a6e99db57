// The UDF reader against Debian's libudfread, an independent reader used here
// as the oracle: on images of the sample discs made by genisoimage and on
// built images of every allocation form, both must see the same folders and
// files, the same sizes, and every block of every file at the same sector.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <udfread/udfread.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "kit/image_builder.h"
#include "kit/temp_dir.h"
#include "library/file_reader.h"
#include "library/image_file.h"
#include "library/volume.h"

namespace {

using sorvat::Error;
using sorvat::Node;
using sorvat::Volume;

// What a reader sees of one entry: a folder, or a file with its size, the
// sector of each of its blocks (0 for an unrecorded block; none for data held
// in the file entry) and, for a file of at most kCompared bytes, its bytes.
struct Seen {
    bool folder = false;
    uint64_t size = 0;
    std::vector<uint64_t> blocks;
    std::string bytes;
};
constexpr uint64_t kCompared = 1 << 20;
using Tree = std::map<std::string, Seen>;

constexpr int kMaxDepth = 8;  // the images have no deeper folders; a loop stops here

std::vector<uint64_t> BlocksOf(const Node& node) {
    std::vector<uint64_t> blocks;
    uint64_t left = (node.size + 2047) / 2048;
    for (const sorvat::Extent& e : node.extents)
        for (uint64_t b = 0; b < (e.length + 2047) / 2048 && left > 0; ++b, --left)
            blocks.push_back(e.hole ? 0 : e.sector + b);
    return blocks;
}

void WalkOurs(Volume& volume, const std::string& path, int depth, Tree& tree) {
    sorvat::Listing listing;
    ASSERT_EQ(volume.List(path, listing), Error::kNone) << path;
    EXPECT_FALSE(listing.damaged) << path;
    for (const sorvat::DirEntry& entry : listing.entries) {
        std::string child = path + "/" + entry.name;
        Node node;
        ASSERT_EQ(volume.Lookup(child, node), Error::kNone) << child;
        Seen& seen = tree[child];
        seen.folder = node.folder;
        if (node.folder) {
            if (depth < kMaxDepth) WalkOurs(volume, child, depth + 1, tree);
        } else {
            seen.size = node.size;
            seen.blocks = BlocksOf(node);
            if (node.size <= kCompared) {
                seen.bytes.assign(node.size, '\0');
                sorvat::FileReader reader(volume.source(), node);
                uint32_t done = 0;
                EXPECT_EQ(
                    reader.Read(0, seen.bytes.data(), static_cast<uint32_t>(node.size), &done),
                    Error::kNone);
                EXPECT_EQ(done, node.size) << child;
            }
        }
    }
}

void WalkOracle(udfread* udf, const std::string& path, int depth, Tree& tree) {
    UDFDIR* dir = udfread_opendir(udf, path.empty() ? "/" : path.c_str());
    ASSERT_NE(dir, nullptr) << "libudfread cannot open " << path;
    udfread_dirent entry;
    while (udfread_readdir(dir, &entry) != nullptr) {
        std::string name = entry.d_name;
        if (name == "." || name == "..") continue;
        std::string child = path + "/" + name;
        Seen& seen = tree[child];
        seen.folder = entry.d_type == UDF_DT_DIR;
        if (seen.folder) {
            if (depth < kMaxDepth) WalkOracle(udf, child, depth + 1, tree);
            continue;
        }
        UDFFILE* file = udfread_file_open(udf, child.c_str());
        ASSERT_NE(file, nullptr) << "libudfread cannot open " << child;
        seen.size = static_cast<uint64_t>(udfread_file_size(file));
        for (uint64_t b = 0; b < (seen.size + 2047) / 2048; ++b)
            seen.blocks.push_back(udfread_file_lba(file, static_cast<uint32_t>(b)));
        if (seen.size <= kCompared) {
            seen.bytes.assign(seen.size, '\0');
            EXPECT_EQ(udfread_file_read(file, seen.bytes.data(), seen.size),
                      static_cast<ssize_t>(seen.size));
        }
        udfread_file_close(file);
    }
    udfread_closedir(dir);
}

void ExpectSameAsOracle(const std::string& image) {
    uint32_t systemError = 0;
    std::shared_ptr<sorvat::SectorSource> source = sorvat::OpenImage(image, &systemError);
    ASSERT_TRUE(source) << image << ": error " << systemError;
    std::unique_ptr<Volume> volume;
    ASSERT_EQ(Volume::Mount(source, volume), Error::kNone) << image;
    ASSERT_EQ(volume->kind(), Volume::Kind::kUdf) << image;
    Tree ours, oracle;
    WalkOurs(*volume, "", 0, ours);

    udfread* udf = udfread_init();
    ASSERT_NE(udf, nullptr);
    ASSERT_GE(udfread_open(udf, image.c_str()), 0) << "libudfread cannot mount " << image;
    WalkOracle(udf, "", 0, oracle);
    udfread_close(udf);

    EXPECT_FALSE(ours.empty());
    for (const auto& [path, seen] : oracle) {
        auto found = ours.find(path);
        if (found == ours.end()) {
            ADD_FAILURE() << image << ": libudfread sees " << path << ", we do not";
            continue;
        }
        EXPECT_EQ(found->second.folder, seen.folder) << path;
        EXPECT_EQ(found->second.size, seen.size) << path;
        // Data in the file entry has no blocks of its own to compare.
        if (!found->second.blocks.empty()) {
            EXPECT_TRUE(found->second.blocks == seen.blocks) << path << ": blocks differ";
        }
        EXPECT_TRUE(found->second.bytes == seen.bytes) << path << ": bytes differ";
    }
    for (const auto& [path, seen] : ours)
        if (!oracle.count(path))
            ADD_FAILURE() << image << ": we see " << path << ", libudfread does not";
}

TEST(Udfread, SameAsOracleOnAuthoredImages) {
    for (const char* disc : {"pal_disc", "ntsc_disc"})
        ExpectSameAsOracle(std::string(TOLVANE_IMAGE_DIR) + "/" + disc + "_udf.iso");
}

TEST(Udfread, SameAsOracleOnEveryAllocationForm) {
    kit::TempDir dir;
    std::vector<kit::ImageFile> files = kit::SampleDiscFiles("pal_disc");
    files.push_back({"VIDEO_TS/SMALL.DAT", std::string(100, 'x')});
    files.push_back({"VIDEO_TS/EMPTY.BUP", ""});
    files.push_back({"JACKET_P/J00___5L.MP2", std::string(5000, 'j')});
    files.push_back({"VIDEO_TS/VTS_03_1.VOB", "", (uint64_t{5} << 30) + 4096});
    using Allocation = kit::ImageOptions::Allocation;
    const std::pair<const char*, std::function<void(kit::ImageOptions&)>> forms[] = {
        {"short", [](kit::ImageOptions&) {}},
        {"long", [](kit::ImageOptions& o) { o.allocation = Allocation::kLong; }},
        {"embedded", [](kit::ImageOptions& o) { o.allocation = Allocation::kEmbedded; }},
        {"extended", [](kit::ImageOptions& o) { o.extendedEntries = true; }},
        {"pieces", [](kit::ImageOptions& o) { o.pieceBytes = 5 * 2048; }},
        {"continued",
         [](kit::ImageOptions& o) {
             o.pieceBytes = 64 * 2048;
             o.continuation = true;
         }},
        {"wide", [](kit::ImageOptions& o) { o.wideNames = true; }},
    };
    for (const auto& [name, change] : forms) {
        SCOPED_TRACE(name);
        kit::ImageOptions options;
        change(options);
        std::vector<kit::ImageFile> chosen = files;
        // Pieces small enough to fit a continuation leave out the 5 GiB file.
        if (options.pieceBytes != 0) chosen.pop_back();
        std::string image = dir.file(std::string(name) + ".iso");
        ASSERT_TRUE(kit::BuildImage(chosen, options).WriteTo(image));
        ExpectSameAsOracle(image);
    }
}

// ---- Volume labels ---------------------------------------------------------------------

// What blkid, an independent reader, reads as `tag` of the image at `path`
// ("" when it reads none, or cannot be run).
std::string Blkid(const std::string& path, const char* tag) {
    const std::string command =
        std::string("blkid -p -o value -s ") + tag + " '" + path + "' 2>/dev/null";
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr) return {};
    std::string text;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, output) != nullptr) text += buffer;
    pclose(output);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The volume identifier of the ISO 9660 volume, as isoinfo reads it.
std::string Isoinfo(const std::string& path) {
    FILE* output = popen(("isoinfo -d -i '" + path + "' 2>/dev/null").c_str(), "r");
    if (output == nullptr) return {};
    std::string id;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, output) != nullptr)
        if (strncmp(buffer, "Volume id: ", 11) == 0) id = buffer + 11;
    pclose(output);
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

std::string LabelOf(const std::string& image) {
    uint32_t systemError = 0;
    std::shared_ptr<sorvat::SectorSource> source = sorvat::OpenImage(image, &systemError);
    std::unique_ptr<Volume> volume;
    if (!source || Volume::Mount(source, volume) != Error::kNone) return "(no mount)";
    return volume->Label();
}

// The label is the UDF logical volume identifier (blkid's LOGICAL_VOLUME_ID)
// of a volume read through UDF, the ISO 9660 volume identifier (isoinfo's) of
// one read through ISO 9660; where the first is empty, the second. The
// authored images also against blkid's LABEL and libudfread's volume
// identifier.
TEST(Udfread, VolumeLabelsAsTheOraclesReadThem) {
    ASSERT_EQ(Blkid(std::string(TOLVANE_IMAGE_DIR) + "/pal_disc_udf.iso", "TYPE"), "udf")
        << "blkid cannot be run";
    for (const char* disc : {"pal_disc", "ntsc_disc"}) {
        const std::string udfImage = std::string(TOLVANE_IMAGE_DIR) + "/" + disc + "_udf.iso";
        const std::string isoImage = std::string(TOLVANE_IMAGE_DIR) + "/" + disc + "_iso.iso";
        EXPECT_EQ(LabelOf(udfImage), Blkid(udfImage, "LOGICAL_VOLUME_ID"));
        EXPECT_EQ(LabelOf(udfImage), disc);
        EXPECT_EQ(LabelOf(isoImage), Blkid(isoImage, "LABEL"));
        EXPECT_EQ(LabelOf(isoImage), Isoinfo(isoImage));
        udfread* udf = udfread_init();
        ASSERT_NE(udf, nullptr);
        ASSERT_GE(udfread_open(udf, udfImage.c_str()), 0);
        EXPECT_EQ(LabelOf(udfImage), udfread_get_volume_id(udf));
        udfread_close(udf);
    }
    struct Case {
        const char* name;
        std::string udfLabel;  // as recorded, with its compression byte; "" for none
        std::string isoLabel;
        bool udf, iso;
        const char* oracle;  // who must read our label: blkid's tag, or "isoinfo"
        std::string expected;
    };
    const Case cases[] = {
        {"8-bit UDF label over an ISO 9660 one",
         "\x08"
         "Film 1: \xC9t\xE9",
         "FILM_ISO", true, true, "LOGICAL_VOLUME_ID", "Film 1: \xC3\x89t\xC3\xA9"},
        {"16-bit UDF label", std::string("\x10\x00H\x00i\x26\x3A", 7), "HI", true, true,
         "LOGICAL_VOLUME_ID", "Hi\xE2\x98\xBA"},
        {"the longest 8-bit UDF label", "\x08" + std::string(126, 'L'), "L", true, true,
         "LOGICAL_VOLUME_ID", std::string(126, 'L')},
        {"ISO 9660 alone, padded", "", "DISC_9660", false, true, "isoinfo", "DISC_9660"},
        {"an empty UDF label over an ISO 9660 one", "", "ONLY_ISO", true, true, "isoinfo",
         "ONLY_ISO"},
        {"no label at all", "", "", true, true, nullptr, ""},
    };
    kit::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::ImageOptions options;
        options.udf = c.udf;
        options.iso = c.iso;
        options.udfLabel = c.udfLabel;
        options.isoLabel = c.isoLabel;
        const std::string image = dir.file("label.iso");
        ASSERT_TRUE(kit::BuildImage(kit::SampleDiscFiles("pal_disc"), options).WriteTo(image));
        EXPECT_EQ(LabelOf(image), c.expected);
        if (c.oracle != nullptr) {
            EXPECT_EQ(std::string(c.oracle) == "isoinfo" ? Isoinfo(image) : Blkid(image, c.oracle),
                      c.expected);
        }
    }
}

}  // namespace
