// libFuzzer harness of the disc-access library's readers: a sparse image
// (image_input.h) is mounted as the library mounts a drive, every folder is
// listed and every file looked up and read. Besides no fault of memory or
// behaviour, it holds the readers to what their callers rely on: a listed
// entry can be looked up, a file reads its size and no more, and the same
// bytes come whether it is read in large aligned reads or in small odd ones.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "image_input.h"
#include "library/file_reader.h"
#include "library/volume.h"

namespace {

using sorvat::Error;
using sorvat::FileReader;
using sorvat::Node;
using sorvat::Volume;

constexpr int kMaxDepth = 6;
constexpr int kMaxEntries = 512;            // looked up per input
constexpr uint64_t kReadBudget = 1u << 20;  // bytes of a file compared per input

#define CHECK(condition, what)                                            \
    do {                                                                  \
        if (!(condition)) {                                               \
            fprintf(stderr, "image_fuzzer: %s (%s)\n", what, #condition); \
            abort();                                                      \
        }                                                                 \
    } while (0)

struct Walk {
    Volume& volume;
    int entries = 0;
    uint64_t budget = kReadBudget;
    // The folders listed so far, by where their data lies: one reached again
    // (through a loop of the damage, at every level of the walk, or by another
    // name) lists as it did, and is not read and looked through again.
    std::set<std::string> folders;
};

// Where a node's data lies, as a key: two nodes of the same key read the same bytes.
std::string LayoutKey(const Node& node) {
    std::string key = std::to_string(node.size) + (node.embedded ? "e" : "x");
    if (node.embedded) key.append(node.inlineData.begin(), node.inlineData.end());
    for (const sorvat::Extent& e : node.extents)
        key += ":" + std::to_string(e.sector) + "+" + std::to_string(e.length) + (e.hole ? "h" : "");
    return key;
}

// Reads [offset, offset + length) in reads of `chunk` bytes; stops at the first error.
std::string ReadRange(FileReader& reader, uint64_t offset, uint64_t length, uint32_t chunk,
                      Error& error) {
    std::string out;
    out.reserve(length);
    static std::vector<char> buffer;  // one for every read: allocating it each time cost more
    if (buffer.size() < chunk) buffer.resize(chunk);
    error = Error::kNone;
    while (out.size() < length) {
        uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(chunk, length - out.size()));
        uint32_t done = 0;
        error = reader.Read(offset + out.size(), buffer.data(), want, &done);
        CHECK(done <= want, "a read gave more than it was asked for");
        out.append(buffer.data(), done);
        if (error != Error::kNone || done == 0) break;
    }
    return out;
}

void CheckFile(Walk& walk, const Node& node) {
    uint64_t recorded = 0;
    for (const sorvat::Extent& e : node.extents) recorded += e.length;
    CHECK(node.embedded ? node.size <= node.inlineData.size() : node.size <= recorded,
          "a size beyond what the file records");

    // The head of the file, and its last bytes, in both kinds of reads.
    uint64_t head = std::min<uint64_t>(node.size, std::min<uint64_t>(walk.budget, 256 << 10));
    walk.budget -= head;
    const uint64_t ranges[2][2] = {
        {0, head}, {node.size > 5000 ? node.size - 5000 : 0, std::min<uint64_t>(node.size, 5000)}};
    for (const auto& range : ranges) {
        FileReader large(walk.volume.source(), node);
        FileReader small(walk.volume.source(), node);
        Error largeError, smallError;
        std::string a = ReadRange(large, range[0], range[1], 65536, largeError);
        std::string b = ReadRange(small, range[0], range[1], 3001, smallError);
        CHECK(a.size() <= range[1] && b.size() <= range[1], "a read past the range");
        if (largeError == Error::kNone && smallError == Error::kNone) {
            CHECK(a.size() == range[1], "a file shorter than its size");
            CHECK(a == b, "large and small reads differ");
        } else {
            // A read stops at the damage; what came before it is the same.
            size_t common = std::min(a.size(), b.size());
            CHECK(a.compare(0, common, b, 0, common) == 0, "reads before damage differ");
        }
    }
    // Nothing past the end.
    FileReader reader(walk.volume.source(), node);
    char byte;
    uint32_t done = 1;
    CHECK(reader.Read(node.size, &byte, 1, &done) == Error::kNone && done == 0,
          "a byte past the end");
}

void WalkFolder(Walk& walk, const std::string& path, const Node& folder, int depth) {
    if (!walk.folders.insert(LayoutKey(folder)).second) return;
    sorvat::Listing listing;
    if (walk.volume.List(path, listing) != Error::kNone) return;
    for (const sorvat::DirEntry& entry : listing.entries) {
        if (++walk.entries > kMaxEntries) return;
        // Names with separators cannot be reached by a path.
        if (entry.name.find_first_of("\\/") != std::string::npos || entry.name == "." ||
            entry.name == "..")
            continue;
        const std::string child = path + "\\" + entry.name;
        Node node;
        Error error = walk.volume.Lookup(child, node);
        CHECK(error != Error::kNotFound && error != Error::kPathNotFound,
              "a listed entry cannot be found");
        if (error != Error::kNone) continue;
        if (node.folder) {
            if (depth < kMaxDepth) WalkFolder(walk, child, node, depth + 1);
        } else if (walk.budget > 0) {
            CheckFile(walk, node);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::shared_ptr<sorvat::MemorySource> source = imagefuzz::ParseImage(data, size);
    if (!source) return 0;
    std::unique_ptr<Volume> volume;
    Error error = Volume::Mount(source, volume);
    CHECK((error == Error::kNone) == bool(volume), "a volume without success, or none with it");
    if (error != Error::kNone) return 0;
    Node videoFolder;
    CHECK(volume->Lookup("video_ts", videoFolder) == Error::kNone && videoFolder.folder,
          "a mounted volume without its VIDEO_TS folder");
    Node root;
    CHECK(volume->Lookup("", root) == Error::kNone && root.folder, "a mounted volume without a root");
    Walk walk{*volume, 0, kReadBudget, {}};
    WalkFolder(walk, "", root, 0);
    return 0;
}
