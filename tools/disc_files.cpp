#include "disc_files.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "disc.h"
#include "os.h"

namespace cli {

namespace fs = std::filesystem;

namespace {

class HostFolder final : public DiscFiles {
  public:
    explicit HostFolder(std::string folder) : folder_(std::move(folder)) {}

    Facts Look(const std::string& name) override {
        Facts facts;
        std::error_code ec;
        const fs::path path = FsPath(SpeltPath(name));
        facts.exists = fs::exists(path, ec);
        facts.file = fs::is_regular_file(path, ec);
        if (facts.file) {
            facts.size = fs::file_size(path, ec);
            facts.sized = !ec;
        }
        return facts;
    }

    std::string Head(const std::string& name, size_t size) override {
        std::ifstream in(FsPath(SpeltPath(name)), std::ios::binary);
        std::string bytes(size, '\0');
        in.read(bytes.data(), std::streamsize(size));
        bytes.resize(size_t(in.gcount()));
        return bytes;
    }

    std::string OpenPath(const std::string& name) override {
        return NarrowPath(FsPath(folder_) / FsPath(name));
    }

    // As it is spelt in the folder (see FindInFolder), or as given when it is not there.
    std::string SpeltPath(const std::string& name) override {
        std::string found = FindInFolder(folder_, name);
        return found.empty() ? OpenPath(name) : found;
    }

  private:
    std::string folder_;
};

}  // namespace

std::unique_ptr<DiscFiles> FolderFiles(const std::string& folder) {
    return std::make_unique<HostFolder>(folder);
}

}  // namespace cli
