// Packs a disc folder into one fuzzer input: make_seed DIR OUT [MAX_VOB_BYTES]
// VOB files are cut to MAX_VOB_BYTES (default 256 KiB) to keep seeds small.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "disc_image.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_seed DIR OUT [MAX_VOB_BYTES]\n");
        return 2;
    }
    size_t maxVob = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 256 * 1024;
    std::vector<std::string> files;
    for (size_t i = 0; i < fuzz::kDiscFileCount; ++i) {
        std::ifstream in(std::string(argv[1]) + "/" + fuzz::kDiscFiles[i], std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (i >= 2 && bytes.size() > maxVob) bytes.resize(maxVob);
        files.push_back(bytes);
    }
    std::vector<uint8_t> packed = fuzz::PackDisc(files);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    return out ? 0 : 1;
}
