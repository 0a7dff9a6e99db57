#include "output.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "os.h"

namespace cli {

namespace fs = std::filesystem;

Output::~Output() { Discard(); }

bool Output::Open(const std::string& target, const std::string& digest, std::string& error) {
    target_ = target;
    bytes_ = 0;
    if (!digest.empty()) digest_ = MakeDigest(digest);
    if (target == "-") {
        if (IsTerminal(stdout)) {
            error = "standard output is a terminal; redirect it, or give a file with -o";
            return false;
        }
        SetBinary(stdout);
        file_ = stdout;
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        return true;
    }
    std::error_code ec;
    if (fs::is_directory(FsPath(target), ec)) {
        error = "cannot write " + target + ": it is a folder";
        return false;
    }
    // The temporary file lives in the target's folder so the rename cannot
    // cross file systems; its name starts with a dot and says it is partial.
    const fs::path path = FsPath(target);
    std::string name = NarrowPath(path.filename());
    std::string dir = NarrowPath(path.parent_path());
    temp_ = (dir.empty() ? "" : dir + PathSeparator()) + "." + name + ".tolvane-" +
            std::to_string(ProcessId()) + ".part";
    file_ = std::fopen(temp_.c_str(), "wb");
    if (file_ == nullptr) {
        error = "cannot write " + target + ": " + LastErrorText();
        temp_.clear();
        return false;
    }
    // The component hands over chunks of up to 64 KiB: each goes to the system
    // in one write, with no copy through a stream buffer.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    return true;
}

bool Output::Write(const void* data, size_t size) {
    if (!error_.empty() || file_ == nullptr) return false;
    if (std::fwrite(data, 1, size, file_) != size) {
        error_ = "cannot write " + target_ + ": " + LastErrorText();
        return false;
    }
    if (digest_) digest_->Update(data, size);
    bytes_ += size;
    return true;
}

bool Output::Commit(std::string& error) {
    if (!error_.empty()) {
        error = error_;
        Discard();
        return false;
    }
    if (file_ == stdout) {
        if (std::fflush(stdout) != 0) {
            error = "cannot write to standard output: " + LastErrorText();
            return false;
        }
        file_ = nullptr;
    } else if (file_ != nullptr) {
        int closed = std::fclose(file_);
        file_ = nullptr;
        if (closed != 0) {
            error = "cannot write " + target_ + ": " + LastErrorText();
            Discard();
            return false;
        }
        std::string reason = MoveOver(temp_, target_);
        if (!reason.empty()) {
            error = "cannot write " + target_ + ": " + reason;
            Discard();
            return false;
        }
        temp_.clear();
    }
    if (digest_) digestText_ = digest_->Finish();
    return true;
}

void Output::Discard() {
    if (file_ != nullptr && file_ != stdout) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) std::remove(temp_.c_str());
    temp_.clear();
}

}  // namespace cli
