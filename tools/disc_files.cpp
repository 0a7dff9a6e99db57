#include "disc_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "disc.h"
#include "os.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// A file of the host's file system, read through its descriptor.
class HostFile final : public DiscFile {
  public:
    HostFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~HostFile() override {
#ifdef _WIN32
        _close(fd_);
#else
        close(fd_);
#endif
    }

    bool Read(void* buffer, size_t size, size_t& got, std::string& error) override {
        got = 0;
        char* to = static_cast<char*>(buffer);
        while (got < size) {
            const size_t want = std::min<size_t>(size - got, 1u << 30);
#ifdef _WIN32
            const long n = _read(fd_, to + got, static_cast<unsigned>(want));
#else
            const long n = read(fd_, to + got, want);
            if (n < 0 && errno == EINTR) continue;
#endif
            if (n < 0) {
                error = LastErrorText();
                return false;
            }
            if (n == 0) break;
            got += size_t(n);
        }
        return true;
    }

    bool Seek(uint64_t offset) override {
#ifdef _WIN32
        return _lseeki64(fd_, static_cast<long long>(offset), SEEK_SET) >= 0;
#else
        return lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
#endif
    }

    uint64_t size() const override { return size_; }

  private:
    int fd_;
    uint64_t size_;
};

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

    std::unique_ptr<DiscFile> Open(const std::string& name, std::string& error) override {
        const std::string path = SpeltPath(name);
        std::error_code ec;
        const fs::file_status status = fs::status(FsPath(path), ec);
        if (!fs::is_regular_file(status)) {
            error = fs::exists(status) ? "is not a regular file" : "is missing";
            return nullptr;
        }
#ifdef _WIN32
        const int fd = _wopen(FsPath(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
#endif
        if (fd < 0) {
            error = "cannot be opened: " + LastErrorText();
            return nullptr;
        }
        uint64_t size = 0;
#ifdef _WIN32
        const long long end = _lseeki64(fd, 0, SEEK_END);
        const bool regular = end >= 0 && _lseeki64(fd, 0, SEEK_SET) == 0;
        size = regular ? uint64_t(end) : 0;
#else
        // What was opened is what was looked at: a regular file, never a FIFO.
        struct stat st;
        const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (regular) {
            size = uint64_t(st.st_size);
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        }
#endif
        if (!regular) {
            error = "is not a regular file";
#ifdef _WIN32
            _close(fd);
#else
            close(fd);
#endif
            return nullptr;
        }
        return std::make_unique<HostFile>(fd, size);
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
