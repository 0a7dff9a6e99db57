#include "output.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "os.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cli {

namespace fs = std::filesystem;

namespace {

// How much written data waits before its writeback to the disc is started.
constexpr uint64_t kWritebackStep = 8 << 20;

// At most `room` bytes of `name`, never cutting a UTF-8 sequence in two.
std::string Shorten(const std::string& name, size_t room) {
    if (name.size() <= room) return name;
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

// The temporary file's name: hidden, saying whose it is and that it is
// partial, and no longer than a name may be whatever the target's length.
std::string TemporaryName(const std::string& name) {
    std::string temporary = ".";
    temporary.append(Shorten(name, 64)).append(".tolvane-").append(RandomHex(8)).append(".part");
    return temporary;
}

#ifdef _WIN32
bool IsReadOnly(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

long WriteSome(int fd, const char* data, size_t size) {
    return _write(fd, data, static_cast<unsigned>(size));
}

// Flushes the file's data to the disc; false with errno set.
bool SyncFile(int fd) { return _commit(fd) == 0; }
void StartWriteback(int, uint64_t, uint64_t) {}
int CloseFile(int fd) { return _close(fd); }
#else
// Read-only to the user, as cp sees it, or to everyone (which keeps even
// the superuser, whom permissions do not stop, from replacing it).
bool IsReadOnly(const std::string& path, const struct stat& st) {
    return (st.st_mode & 0222) == 0 || faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

// A file is replaced by a new one made in its folder: without the right to
// make one there, --force would not help.
bool FolderWritable(const std::string& path) {
    const std::string folder = NarrowPath(FsPath(path).parent_path());
    return faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string ReadOnlyReason(const std::string& path) {
    return FolderWritable(path) ? "it is read-only (--force replaces it)"
                                : "its folder is not writable";
}

long WriteSome(int fd, const char* data, size_t size) { return write(fd, data, size); }

// The descriptor that `target` names when it is one the tool was handed:
// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, or the very file
// standard output was opened on. -1 when it is none of these.
int HandedDescriptor(const std::string& target) {
    int fd = -1;
    if (target == "/dev/stdout") fd = 1;
    if (target == "/dev/stderr") fd = 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const size_t length = std::strlen(prefix);
        if (target.compare(0, length, prefix) != 0 || target.size() == length ||
            target.size() > length + 6)
            continue;
        fd = 0;
        for (size_t i = length; i < target.size() && fd >= 0; ++i)
            fd = target[i] >= '0' && target[i] <= '9' ? fd * 10 + (target[i] - '0') : -1;
    }
    if (fd >= 0) return fcntl(fd, F_GETFD) != -1 ? fd : -1;
    struct stat out, named;
    if (fstat(1, &out) == 0 && S_ISREG(out.st_mode) && stat(target.c_str(), &named) == 0 &&
        named.st_dev == out.st_dev && named.st_ino == out.st_ino)
        return 1;
    return -1;
}

bool SyncFile(int fd) {
    // A file system that cannot sync (EINVAL) keeps the data as it keeps it.
    return fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
}

// Starts writing [from, to) of the file to the disc, without waiting: the disc
// then writes while the rip goes on reading, and the sync before the rename
// finds little left to do.
void StartWriteback(int fd, uint64_t from, uint64_t to) {
#ifdef __linux__
    sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(to - from),
                    SYNC_FILE_RANGE_WRITE);
#else
    (void)fd, (void)from, (void)to;
#endif
}
int CloseFile(int fd) { return close(fd); }
#endif

std::vector<std::string>& Protected() {
    static std::vector<std::string> paths;
    return paths;
}

// "it is a file of the disc being ripped" when `path` is one; else empty.
std::string OwnFileReason(const std::string& path) {
    std::error_code ec;
    for (const std::string& own : Protected())
        if (fs::equivalent(FsPath(path), FsPath(own), ec)) return "it is a file of the disc";
    return {};
}

}  // namespace

void ProtectFiles(std::vector<std::string> paths) { Protected() = std::move(paths); }

Output::~Output() { Discard(); }

std::string Unreplaceable(const std::string& path, bool force) {
    const std::string own = OwnFileReason(path);
    if (!own.empty()) return own;
#ifdef _WIN32
    std::error_code ec;
    fs::file_status status = fs::symlink_status(FsPath(path), ec);
    if (ec || !fs::exists(status) || fs::is_symlink(status)) return {};
    if (fs::is_directory(status)) return "it is a folder";
    if (!fs::is_regular_file(status)) return "it is not a regular file";
    if (!force && IsReadOnly(path)) return "it is read-only (--force replaces it)";
#else
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (!force && IsReadOnly(path, st)) return ReadOnlyReason(path);
#endif
    return {};
}

bool Output::Open(const std::string& target, const std::string& digest, bool force,
                  std::string& error) {
    target_ = target;
    bytes_ = written_ = writtenBack_ = 0;
    gathered_ = 0;
    if (!digest.empty()) digest_ = MakeDigest(digest);
    const std::string cannot = "cannot write " + target + ": ";
    if (target == "-") {
        if (IsTerminal(stdout)) {
            error = "standard output is a terminal; redirect it, or give a file with -o";
            return false;
        }
        SetBinary(stdout);
        fd_ = fileno(stdout);
        mode_ = kStdout;
        onStdout_ = true;
        inPlace_ = true;
        return true;
    }

    std::string real = target;
    bool exists = false, direct = false;
#ifdef _WIN32
    // A device (NUL, a serial port) or a named pipe is told by what opening it gives.
    HANDLE handle = CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(handle);
        DWORD consoleMode = 0;
        if (type == FILE_TYPE_CHAR && GetConsoleMode(handle, &consoleMode)) {
            CloseHandle(handle);
            error = cannot + "it is a terminal";
            return false;
        }
        if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
            direct = true;
            fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
            if (fd_ < 0) CloseHandle(handle);
        } else {
            CloseHandle(handle);
        }
    }
    std::error_code ec;
    fs::file_status status = fs::status(FsPath(target), ec);
    exists = !direct && !ec && fs::exists(status);
    if (exists && fs::is_directory(status)) {
        error = cannot + "it is a folder";
        return false;
    }
    if (exists && !OwnFileReason(target).empty()) {
        error = cannot + OwnFileReason(target);
        return false;
    }
    clearReadOnly_ = exists && force && IsReadOnly(target);
    if (exists && !force && IsReadOnly(target)) {
        error = cannot + "it is read-only (--force replaces it)";
        return false;
    }
#else
    // Written as the shell opened it, never truncated through its name (a log
    // that standard output appends to stays a log).
    const int handed = HandedDescriptor(target);
    if (handed >= 0) {
        if (isatty(handed)) {
            error = cannot + "it is a terminal";
            return false;
        }
        fd_ = fcntl(handed, F_DUPFD_CLOEXEC, 3);
        if (fd_ < 0) {
            error = cannot + LastErrorText();
            return false;
        }
        mode_ = kDirect;
        inPlace_ = true;
        onStdout_ = handed == 1;
        return true;
    }
    struct stat st;
    if (lstat(target.c_str(), &st) == 0) {
        exists = true;
        if (S_ISLNK(st.st_mode)) {
            // The file the link names is replaced; the link stays as it is.
            std::error_code ec;
            if (stat(target.c_str(), &st) != 0) {
                error = cannot + (errno == ENOENT ? std::string("it is a symbolic link to nothing")
                                                  : LastErrorText());
                return false;
            }
            real = fs::canonical(target, ec).string();
            if (ec) {
                error = cannot + ec.message();
                return false;
            }
        }
    } else if (errno != ENOENT) {
        error = cannot + LastErrorText();
        return false;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        error = cannot + "it is a folder";
        return false;
    }
    if (exists && !OwnFileReason(real).empty()) {
        error = cannot + OwnFileReason(real);
        return false;
    }
    direct = exists && !S_ISREG(st.st_mode);
    if (exists && !direct && !force && IsReadOnly(real, st)) {
        error = cannot + ReadOnlyReason(real);
        return false;
    }
    if (direct) {
        // A FIFO opens once its reader does, as for any writer.
        fd_ = open(real.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ >= 0 && isatty(fd_)) {
            close(fd_);
            fd_ = -1;
            error = cannot + "it is a terminal";
            return false;
        }
    }
#endif
    if (direct) {
        if (fd_ < 0) {
            error = cannot + LastErrorText();
            return false;
        }
        mode_ = kDirect;
        inPlace_ = true;
        return true;
    }

    // The temporary file lives in the target's folder, so the rename
    // cannot cross file systems.
    const fs::path path = FsPath(real);
    name_ = NarrowPath(path.filename());
    if (name_.empty()) {
        error = cannot + "it names no file";
        return false;
    }
    std::string reason;
    if (!folder_.Open(NarrowPath(path.parent_path()), reason)) {
        error = cannot + reason;
        return false;
    }
    tempFolder_ = &folder_;
    if (!CreateTemporary(name_, error)) return false;
#ifndef _WIN32
    if (exists) {
        // The new file has the permissions and, where allowed, the owner of the old.
        fchmod(fd_, st.st_mode & 0777);
        int owned = fchown(fd_, st.st_uid, st.st_gid);  // else it stays the ripping user's
        (void)owned;
    }
#endif
    mode_ = kReplace;
    return true;
}

bool Output::OpenStaged(const StagingFolder& staging, size_t index, const std::string& shownAs,
                        const std::string& digest, std::string& error) {
    target_ = shownAs;
    bytes_ = written_ = writtenBack_ = 0;
    gathered_ = 0;
    if (!digest.empty()) digest_ = MakeDigest(digest);
    tempFolder_ = &staging.folder();
    temp_ = StagingFolder::EntryName(index);
    // The staging folder is ours and is removed with its entries by a signal.
    fd_ = tempFolder_->CreateExclusive(temp_);
    if (fd_ < 0) {
        error = "cannot write " + shownAs + ": " + LastErrorText();
        temp_.clear();
        return false;
    }
    mode_ = kStaged;
    return true;
}

bool Output::CreateTemporary(const std::string& name, std::string& error) {
    // What earlier rips to this name left (a SIGKILL, a crash) goes first;
    // the folder is held so that no other rip's cleaning sees ours unheld.
    ClearTemporaries(*tempFolder_, Shorten(name, 64));
    tempFolder_->Lock(true);
    struct Release {
        const Folder* folder;
        ~Release() { folder->Unlock(); }
    } release{tempFolder_};
    SignalBlock block;
    for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
        temp_ = TemporaryName(name);
        fd_ = tempFolder_->CreateExclusive(temp_);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        error = "cannot write " + target_ + ": " + LastErrorText();
        temp_.clear();
        return false;
    }
    HoldFile(fd_);
    slot_ = AddPending(*tempFolder_, temp_);
    return true;
}

bool Output::Write(const void* data, size_t size) {
    if (!error_.empty() || fd_ < 0) return false;
    if (digest_) digest_->Update(data, size);
    bytes_ += size;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (gathered_ == 0 && size >= kBlockSize) {
            // Whole blocks that need no gathering go as they are.
            const size_t whole = size - size % kBlockSize;
            if (!WriteOut(p, whole)) return false;
            p += whole;
            size -= whole;
            continue;
        }
        if (!block_) block_.reset(new char[kBlockSize]);
        const size_t n = size < kBlockSize - gathered_ ? size : kBlockSize - gathered_;
        std::memcpy(block_.get() + gathered_, p, n);
        gathered_ += n;
        p += n;
        size -= n;
        if (gathered_ == kBlockSize && !Flush()) return false;
    }
    return true;
}

bool Output::Flush() {
    if (gathered_ == 0) return error_.empty();
    const size_t n = gathered_;
    gathered_ = 0;
    return WriteOut(block_.get(), n);
}

bool Output::WriteOut(const char* p, size_t size) {
    if (!error_.empty()) return false;
    for (size_t left = size; left > 0;) {
        long n = WriteSome(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0 && errno == EPIPE && onStdout_) readerGone_ = true;
            error_ = (mode_ == kStdout ? std::string("cannot write to standard output")
                                       : "cannot write " + target_) +
                     ": " + (n < 0 ? LastErrorText() : std::string("nothing was written"));
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    written_ += size;
    if (durable_ && (mode_ == kReplace || mode_ == kStaged) &&
        written_ - writtenBack_ >= kWritebackStep) {
        StartWriteback(fd_, writtenBack_, written_);
        writtenBack_ = written_;
    }
    return true;
}

void Output::OpenDescriptor(int fd, const std::string& shownAs) {
    target_ = shownAs;
    bytes_ = written_ = writtenBack_ = 0;
    gathered_ = 0;
    fd_ = fd;
    mode_ = kDirect;
    inPlace_ = true;
}

bool Output::Close(std::string& error) {
    const int fd = fd_;
    fd_ = -1;
    if (durable_ && (mode_ == kReplace || mode_ == kStaged) && !SyncFile(fd)) {
        error = "cannot write " + target_ + ": " + LastErrorText();
        CloseFile(fd);
        return false;
    }
    if (CloseFile(fd) != 0) {
        error = "cannot write " + target_ + ": " + LastErrorText();
        return false;
    }
    return true;
}

bool Output::Commit(std::string& error) {
    if (mode_ != kClosed) Flush();
    if (!error_.empty()) {
        error = error_;
        Discard();
        return false;
    }
    switch (mode_) {
        case kClosed:
            error = "nothing was opened";
            return false;
        case kStdout:
            fd_ = -1;
            break;
        case kDirect:
        case kStaged:
            if (!Close(error)) {
                Discard();
                return false;
            }
            if (mode_ == kStaged) temp_.clear();  // the staging folder moves it in
            break;
        case kReplace: {
            if (!Close(error)) {
                Discard();
                return false;
            }
            SignalBlock block;
#ifdef _WIN32
            if (clearReadOnly_) {
                DWORD attributes = GetFileAttributesA(folder_.PathOf(name_).c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES)
                    SetFileAttributesA(folder_.PathOf(name_).c_str(),
                                       attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
            }
#endif
            std::string reason = folder_.MoveTo(temp_, folder_, name_);
            if (!reason.empty()) {
                error = "cannot write " + target_ + ": " + reason;
                Discard();
                return false;
            }
            DropPending(slot_);
            slot_ = -1;
            temp_.clear();
            if (durable_) folder_.Sync();
            break;
        }
    }
    mode_ = kClosed;
    if (digest_) digestText_ = digest_->Finish();
    return true;
}

void Output::Discard() {
    // A target written in place keeps all that was delivered to it.
    if (inPlace_ && fd_ >= 0) Flush();
    gathered_ = 0;
    if (fd_ >= 0 && mode_ != kStdout) CloseFile(fd_);
    fd_ = -1;
    if (!temp_.empty() && tempFolder_ != nullptr) {
        SignalBlock block;
        tempFolder_->Remove(temp_);
        DropPending(slot_);
        slot_ = -1;
    }
    temp_.clear();
    mode_ = kClosed;
}

}  // namespace cli
