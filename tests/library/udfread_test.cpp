// The UDF reader against Debian's libudfread, an independent reader used here
// as the oracle: on images of the sample discs made by genisoimage and on
// built images of every allocation form, both must see the same folders and
// files, the same sizes, and every block of every file at the same sector.
#include <gtest/gtest.h>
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

}  // namespace
