// Packs a disc folder into one fuzzer input: make_seed DISC OUT
// DISC is the folder that holds VIDEO_TS (or VIDEO_TS itself). Information
// files are kept whole; of the VOB files only the NAV packs are kept, every
// other sector becomes zeros, so the seed is small and still opens and rips.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/disc_image.h"

namespace {

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsNavPack(const char* sector) {
    static const char kPack[4] = {0, 0, 1, char(0xBA)};
    static const char kPrivate2[4] = {0, 0, 1, char(0xBF)};
    return memcmp(sector, kPack, 4) == 0 && memcmp(sector + 0x26, kPrivate2, 4) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seed DISC OUT\n");
        return 2;
    }
    std::string root = argv[1];
    if (!IsFolder(root + "/VIDEO_TS")) root += "/..";
    std::vector<std::optional<std::string>> files(fuzz::kDiscFileCount);
    for (size_t i = 0; i < fuzz::kDiscFileCount; ++i) {
        std::string path = root + "/" + fuzz::kDiscFiles[i];
        for (char& c : path)
            if (c == '\\') c = '/';
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() > fuzz::MaxFileBytes(i)) bytes.resize(fuzz::MaxFileBytes(i));
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".VOB") == 0) {
            for (size_t at = 0; at + 2048 <= bytes.size(); at += 2048)
                if (!IsNavPack(&bytes[at])) memset(&bytes[at], 0, 2048);
        }
        files[i] = bytes;
    }
    std::vector<uint8_t> packed = fuzz::PackDisc(files);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(packed.data()),
              static_cast<std::streamsize>(packed.size()));
    return out ? 0 : 1;
}
