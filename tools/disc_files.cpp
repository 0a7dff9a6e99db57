#include "disc_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "disc.h"
#include "os.h"

namespace cli {

namespace fs = std::filesystem;

namespace {

bool Seek(std::FILE* f, uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(f, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// A regular file (never a FIFO, which could block) for reading.
std::FILE* OpenFile(const fs::path& path) {
#ifdef _WIN32
    return _wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

class HostFolder final : public DiscFiles {
  public:
    explicit HostFolder(std::string folder) : folder_(std::move(folder)) {}

    Facts Look(const std::string& name) override {
        Facts facts;
        std::error_code ec;
        const fs::path path = FsPath(SpeltPath(name));
        const fs::file_status status = fs::status(path, ec);
        facts.exists = fs::exists(status);
        facts.file = fs::is_regular_file(status);
        if (facts.file) {
            facts.size = fs::file_size(path, ec);
            facts.sized = !ec;
            std::FILE* f = OpenFile(path);
            if (f == nullptr)
                facts.problem = "cannot be opened: " + LastErrorText();
            else
                std::fclose(f);
        } else if (fs::is_directory(status)) {
            facts.problem = "is a folder, not a file";
        } else if (fs::is_fifo(status)) {
            facts.problem = "is a FIFO, not a file";
        } else if (facts.exists) {
            facts.problem = "is not a regular file";
        }
        return facts;
    }

    std::string Read(const std::string& name, uint64_t offset, size_t size) override {
        std::string bytes;
        std::error_code ec;
        const fs::path path = FsPath(SpeltPath(name));
        std::FILE* f = fs::is_regular_file(path, ec) ? OpenFile(path) : nullptr;
        if (f == nullptr) return bytes;
        bytes.resize(size);
        size_t have = 0;
        if (Seek(f, offset)) have = std::fread(bytes.data(), 1, size, f);
        std::fclose(f);
        bytes.resize(have);
        return bytes;
    }

    std::string Head(const std::string& name, size_t size) override {
        // In pieces: `size` is a bound, often far above what the file holds.
        std::ifstream in(FsPath(SpeltPath(name)), std::ios::binary);
        std::string bytes;
        char piece[65536];
        while (bytes.size() < size && in) {
            in.read(piece, std::streamsize(std::min(sizeof piece, size - bytes.size())));
            bytes.append(piece, size_t(in.gcount()));
        }
        return bytes;
    }

    std::string OpenPath(const std::string& name) override {
        return NarrowPath(FsPath(folder_) / FsPath(name));
    }

    // As it is spelt in the folder (see FindInFolder), or as given when it is not there.
    std::string SpeltPath(const std::string& name) override {
        std::string found = FindInFolder(folder_, name, &listing_);
        return found.empty() ? OpenPath(name) : found;
    }

  private:
    std::string folder_;
    FolderListing listing_;  // the names of many files are looked up: one listing for all
};

}  // namespace

std::unique_ptr<DiscFiles> FolderFiles(const std::string& folder) {
    return std::make_unique<HostFolder>(folder);
}

}  // namespace cli
