// Turns a disc image into a seed of the image harness: every sector that
// holds something, except the data of the files (which the harness reads
// but the readers do not interpret), each cut after its last non-zero byte.
// Usage: make_image_seed IMAGE SEED
#include <stdio.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "image_input.h"
#include "library/image_file.h"
#include "library/volume.h"

namespace {

void FileSectors(sorvat::Volume& volume, const std::string& path, int depth,
                 std::set<uint64_t>& data) {
    sorvat::Listing listing;
    if (depth > 8 || volume.List(path, listing) != sorvat::Error::kNone) return;
    for (const sorvat::DirEntry& entry : listing.entries) {
        const std::string child = path + "\\" + entry.name;
        sorvat::Node node;
        if (volume.Lookup(child, node) != sorvat::Error::kNone) continue;
        if (node.folder) {
            FileSectors(volume, child, depth + 1, data);
            continue;
        }
        for (const sorvat::Extent& e : node.extents)
            if (!e.hole)
                for (uint64_t s = 0; s < (e.length + 2047) / 2048; ++s) data.insert(e.sector + s);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: make_image_seed IMAGE SEED\n");
        return 2;
    }
    uint32_t systemError = 0;
    std::shared_ptr<sorvat::SectorSource> source = sorvat::OpenImage(argv[1], &systemError);
    std::unique_ptr<sorvat::Volume> volume;
    if (!source || sorvat::Volume::Mount(source, volume) != sorvat::Error::kNone) {
        fprintf(stderr, "make_image_seed: %s: no DVD-Video volume\n", argv[1]);
        return 1;
    }
    std::set<uint64_t> data;
    FileSectors(*volume, "", 0, data);
    const uint64_t sectors = source->SectorCount();
    std::string seed;
    for (int i = 0; i < 4; ++i) seed += static_cast<char>(sectors >> (8 * i));
    std::vector<uint8_t> sector(sorvat::kSectorSize);
    for (uint64_t s = 0; s < sectors && s < imagefuzz::kMaxImageSectors; ++s) {
        if (data.count(s) || source->Read(s, 1, sector.data()) != 1) continue;
        size_t length = sector.size();
        while (length > 0 && sector[length - 1] == 0) --length;
        if (length > 0)
            imagefuzz::AppendRecord(seed, static_cast<uint32_t>(s), sector.data(), length);
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << seed;
    return out ? 0 : 1;
}
