#include "disc_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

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
        const std::string spelt = Spelt(name);
        if (spelt.empty()) return Facts();
        for (const auto& known : looked_)
            if (known.first == spelt) return known.second;
        const Facts facts = LookAt(FsPath(spelt));
        looked_.emplace_back(spelt, facts);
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
        // `size` is a bound, often far above what the file holds: the buffer is
        // as long as the file, and grows only for a file that grows meanwhile.
        std::string bytes;
        const fs::path path = FsPath(SpeltPath(name));
        std::FILE* f = OpenFile(path);
        if (f == nullptr) return bytes;
        std::error_code ec;
        const uintmax_t length = fs::file_size(path, ec);
        // One byte more than the file holds, so that one read comes back short.
        size_t want = ec ? 65536 : size_t(std::min<uintmax_t>(length, size - 1) + 1);
        while (bytes.size() < size) {
            const size_t have = bytes.size();
            const size_t piece = std::min(size - have, std::max<size_t>(want, 4096));
            bytes.resize(have + piece);
            const size_t got = std::fread(bytes.data() + have, 1, piece, f);
            bytes.resize(have + got);
            if (got < piece) break;
            want = bytes.size();
        }
        std::fclose(f);
        return bytes;
    }

    std::string OpenPath(const std::string& name) override {
        return NarrowPath(FsPath(folder_) / FsPath(name));
    }

    // As it is spelt in the folder (see FindInFolder), or as given when it is not there.
    std::string SpeltPath(const std::string& name) override {
        std::string found = Spelt(name);
        return found.empty() ? OpenPath(name) : found;
    }

  private:
    static Facts LookAt(const fs::path& path) {
        Facts facts;
        std::error_code ec;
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

    // The path of `name` as FindInFolder finds it (empty when it is not
    // there), from one listing of the folder: a name the listing lacks in any
    // case is not looked for again. A folder that cannot be listed is asked
    // name by name.
    std::string Spelt(const std::string& name) {
        if (!listing_.listed) {
            listing_.listed = true;
            std::error_code ec;
            fs::directory_iterator it(FsPath(folder_.empty() ? "." : folder_), ec), end;
            for (; !ec && it != end; it.increment(ec))
                listing_.names.push_back(NarrowPath(it->path().filename()));
            listedWhole_ = !ec;
        }
        if (!listedWhole_) return FindInFolder(folder_, name, &listing_);
        bool exact = false, other = false;
        for (const std::string& entry : listing_.names) {
            if (entry == name) exact = true;
            else if (!other && entry.size() == name.size() && SameNameIgnoringCase(entry, name))
                other = true;
        }
        if (exact) return InFolder(folder_, name);
        // Only another spelling is listed: a file system that ignores case
        // opens the name as given too, which FindInFolder then answers.
        return other ? FindInFolder(folder_, name, &listing_) : std::string();
    }

    std::string folder_;
    FolderListing listing_;  // the names of many files are looked up: one listing for all
    bool listedWhole_ = false;
    // What each file looked up was found to be, by its path: a command asks of
    // some files several times, and the disc's folder does not change under it.
    std::vector<std::pair<std::string, Facts>> looked_;
};

}  // namespace

std::unique_ptr<DiscFiles> FolderFiles(const std::string& folder) {
    return std::make_unique<HostFolder>(folder);
}

}  // namespace cli
