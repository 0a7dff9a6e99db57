#include "folder.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "os.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace cli {

std::string Folder::PathOf(const std::string& name) const {
    if (path_.empty()) return name;
    char last = path_.back();
    if (last == '/' || last == PathSeparator()) return path_ + name;
    return path_ + PathSeparator() + name;
}

std::string RandomHex(size_t bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::random_device device;
    std::string out;
    while (out.size() < bytes * 2) {
        unsigned value = device();
        for (int i = 0; i < 4 && out.size() < bytes * 2; ++i, value >>= 8) {
            out += kDigits[(value >> 4) & 15];
            out += kDigits[value & 15];
        }
    }
    return out;
}

bool CreatedFolders::Make(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target = FsPath(path);
    fs::file_status status = fs::status(target, ec);
    if (fs::is_directory(status)) return true;
    if (fs::exists(status)) {
        error = path + " is " + (fs::is_regular_file(status) ? "a file" : "in the way") +
                ", not a folder";
        return false;
    }
    // The levels that are missing, innermost first.
    std::vector<fs::path> missing;
    for (fs::path at = target; !at.empty(); at = at.parent_path()) {
        if (fs::exists(fs::symlink_status(at, ec))) break;
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        SignalBlock block;
        if (!fs::create_directory(*it, ec)) {
            std::error_code again;
            if (!ec && fs::is_directory(*it, again)) continue;  // made by another meanwhile
            error = "cannot create the folder " + NarrowPath(*it) + ": " +
                    (ec ? ec.message() : std::string("something else is in the way"));
            return false;
        }
        made_.push_back(NarrowPath(*it));
        slots_.push_back(AddPendingFolder(made_.back()));
    }
    if (!fs::is_directory(target, ec)) {
        error = "cannot create the folder " + path;
        return false;
    }
    return true;
}

void CreatedFolders::Keep() {
    SignalBlock block;
    for (int slot : slots_) DropPending(slot);
    slots_.clear();
    made_.clear();
}

CreatedFolders::~CreatedFolders() {
    SignalBlock block;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        std::error_code ec;
        std::filesystem::remove(FsPath(*it), ec);  // only an empty folder goes
    }
    for (int slot : slots_) DropPending(slot);
}

std::string StagingFolder::EntryName(size_t index) { return std::to_string(index); }

namespace {

std::FILE* FdOpen(int fd, const char* mode);
void CloseFd(int fd);
bool SyncFd(int fd);

constexpr const char* kJournal = "names";
const std::string kOld = "old-";

// Where the file that `name` replaces waits during a commit: a name of the
// staging folder itself, also for a name in a subfolder ("VIDEO_TS/X.IFO").
std::string OldName(const std::string& name) {
    std::string old = kOld + name;
    std::replace(old.begin(), old.end(), '/', '+');
    return old;
}

// Holds a folder for one scope.
class FolderLock {
  public:
    explicit FolderLock(const Folder& folder) : folder_(folder) { folder_.Lock(true); }
    ~FolderLock() { folder_.Unlock(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    const Folder& folder_;
};

bool WriteJournal(const Folder& staging, const std::vector<std::string>& names, bool durable) {
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    const int fd = staging.CreateExclusive(kJournal);
    if (fd < 0) return false;
    std::FILE* f = FdOpen(fd, "wb");
    if (f == nullptr) {
        CloseFd(fd);
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0 &&
              (!durable || SyncFd(fd));
    return std::fclose(f) == 0 && ok;
}

#ifndef _WIN32
// What a commit wrote down (ClearLeftovers, which Windows does without).
std::vector<std::string> ReadJournal(const Folder& staging) {
    std::vector<std::string> names;
    std::string why;
    std::FILE* f = OpenRegularFile(staging.PathOf(kJournal), why);
    if (f == nullptr) return names;
    std::string text;
    char buffer[4096];
    for (size_t n; text.size() < (4u << 20) && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        text.append(buffer, n);
    std::fclose(f);
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        names.push_back(text.substr(at, end - at));
    return names;
}
#endif

// Puts the old set back as far as a commit into `dir` from `staging` went:
// a new file moved in goes back to its entry, an old one moved aside comes
// back. Safe to repeat, so a kill during it is mended by the next run.
void UndoCommit(const Folder& dir, const Folder& staging, const std::vector<std::string>& names,
                bool durable) {
    for (size_t i = names.size(); i-- > 0;) {
        const std::string entry = StagingFolder::EntryName(i);
        if (!staging.Has(entry) && dir.Has(names[i])) dir.MoveTo(names[i], staging, entry);
        if (staging.Has(OldName(names[i]))) staging.MoveTo(OldName(names[i]), dir, names[i]);
    }
    if (durable) dir.Sync();
}

// Everything in a staging folder, then the folder. `keepOld`: left whole
// while it holds an old file that could not be put back, for the next run
// to mend (after a commit, the old files are what it replaced).
void RemoveStaging(const Folder& dir, const Folder& staging, const std::string& name,
                   bool keepOld) {
    const std::vector<std::string> entries = staging.List();
    for (const std::string& entry : entries)
        if (keepOld && entry.compare(0, kOld.size(), kOld) == 0) return;
    for (const std::string& entry : entries) staging.Remove(entry);
    dir.RemoveFolder(name);
}

}  // namespace

bool StagingFolder::Create(const Folder& dir, std::string& error) {
    dir_ = &dir;
    // A cleaner holds `dir` while it looks: it never sees the folder before it is held.
    FolderLock hold(dir);
    SignalBlock block;
    for (int attempt = 0; attempt < 8; ++attempt) {
        name_ = ".tolvane-" + RandomHex(8) + ".part";
        if (dir.MakeFolder(name_, error)) break;
        name_.clear();
        if (errno != EEXIST) return false;
    }
    if (name_.empty()) return false;
    if (!folder_.OpenIn(dir, name_, error)) {
        dir.RemoveFolder(name_);
        name_.clear();
        return false;
    }
    folder_.Lock(false);  // for as long as this process lives
    slot_ = AddPending(dir, name_, &folder_);
    return true;
}

void StagingFolder::SetEntries(size_t count) {
    entries_ = count;
    SetPendingEntries(slot_, count);
}

void StagingFolder::LockTarget() {
    if (!locked_) dir_->Lock(true);
    locked_ = true;
}

bool StagingFolder::Commit(const std::vector<std::string>& names, std::string& error) {
    LockTarget();
    SignalBlock block;
    // From here a signal that cannot be blocked (a crash) leaves the folder
    // for the next run to mend: it removes nothing.
    SetPendingEntries(slot_, 0);
    DropPending(slot_);
    slot_ = -1;
    const std::string unchanged = "; nothing in " + dir_->path() + " was changed";
    if (!WriteJournal(folder_, names, durable_)) {
        error = "cannot write into " + folder_.path() + ": " + LastErrorText() + unchanged;
        return false;
    }
    if (durable_) folder_.Sync();
    // The old files aside, the manifest first: from then on no manifest
    // describes files that are being replaced.
    for (size_t i = names.size(); i-- > 0;) {
        if (!dir_->Has(names[i])) continue;
        std::string reason = dir_->MoveTo(names[i], folder_, OldName(names[i]));
        if (!reason.empty()) {
            UndoCommit(*dir_, folder_, names, durable_);
            error = "cannot move " + dir_->PathOf(names[i]) + " aside: " + reason + unchanged;
            return false;
        }
        if (durable_ && i + 1 == names.size()) {
            folder_.Sync();
            dir_->Sync();
        }
    }
    // The new files in, the manifest last, once the others are durable.
    for (size_t i = 0; i < names.size(); ++i) {
        if (durable_ && i + 1 == names.size()) {
            dir_->Sync();
            folder_.Sync();
        }
        std::string reason = folder_.MoveTo(EntryName(i), *dir_, names[i]);
        if (!reason.empty()) {
            UndoCommit(*dir_, folder_, names, durable_);
            error = "cannot move " + dir_->PathOf(names[i]) + " into place: " + reason + unchanged;
            return false;
        }
    }
    if (durable_) dir_->Sync();
    committed_ = true;
    RemoveAll();
    if (durable_) dir_->Sync();
    return true;
}

void StagingFolder::RemoveAll() {
    if (name_.empty()) return;
    // After a commit that was undone the entries are back; the journal and
    // the old files go too.
    RemoveStaging(*dir_, folder_, name_, !committed_);
    DropPending(slot_);
    slot_ = -1;
    name_.clear();
}

StagingFolder::~StagingFolder() {
    SignalBlock block;
    RemoveAll();
    if (locked_) dir_->Unlock();
}

#ifdef _WIN32

namespace {
volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void OnInterrupt(int) { g_interrupted = 1; }
}  // namespace

Folder::~Folder() = default;

bool Folder::OpenIn(const Folder& parent, const std::string& name, std::string& error) {
    return Open(parent.PathOf(name), error);
}

bool Folder::Open(const std::string& path, std::string& error) {
    path_ = path;
    DWORD attributes = GetFileAttributesA(path.empty() ? "." : path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = attributes == INVALID_FILE_ATTRIBUTES ? SystemErrorText(GetLastError())
                                                      : "not a folder";
        return false;
    }
    return true;
}

int Folder::CreateExclusive(const std::string& name) const {
    return _open(PathOf(name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
}

bool Folder::MakeFolder(const std::string& name, std::string& error) const {
    if (CreateDirectoryA(PathOf(name).c_str(), nullptr)) return true;
    DWORD code = GetLastError();
    errno = code == ERROR_ALREADY_EXISTS ? EEXIST : EIO;
    error = SystemErrorText(code);
    return false;
}

std::string Folder::MoveTo(const std::string& from, const Folder& target,
                           const std::string& to) const {
    if (MoveFileExA(PathOf(from).c_str(), target.PathOf(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return SystemErrorText(GetLastError());
}

namespace {
std::FILE* FdOpen(int fd, const char* mode) { return _fdopen(fd, mode); }
void CloseFd(int fd) { _close(fd); }
bool SyncFd(int fd) { return _commit(fd) == 0; }
}  // namespace

bool Folder::Has(const std::string& name) const {
    return GetFileAttributesA(PathOf(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> Folder::List() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(FsPath(path_.empty() ? "." : path_), ec), end;
         !ec && it != end; it.increment(ec))
        out.push_back(NarrowPath(it->path().filename()));
    return out;
}

bool Folder::Lock(bool) const { return true; }
void Folder::Unlock() const {}
void ClearLeftovers(const Folder&) {}
void ClearTemporaries(const Folder&, const std::string&) {}
void HoldFile(int) {}

void Folder::Remove(const std::string& name) const {
    // An old file moved aside by a commit may be read-only; it goes all the same.
    const std::string path = PathOf(name);
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesA(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    DeleteFileA(path.c_str());
}
void Folder::RemoveFolder(const std::string& name) const { RemoveDirectoryA(PathOf(name).c_str()); }
void Folder::Sync() const {}

void InstallSignalCleanup() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    std::signal(SIGBREAK, OnInterrupt);
}

bool Interrupted() { return g_interrupted != 0; }

// Windows has no signal that ends the process between two statements: a
// rip stops at the next chunk after Ctrl-C and removes its files itself.
int AddPending(const Folder&, const std::string&, const Folder*) { return -1; }
int AddPendingFolder(const std::string&) { return -1; }
void SetPendingEntries(int, size_t) {}
void DropPending(int) {}
SignalBlock::SignalBlock() {}
SignalBlock::~SignalBlock() {}

#else

namespace {

// Room for the temporary file of a rip, the staging folder of --all and its
// manifest: a few slots, each written only while its `used` is 0.
constexpr int kSlots = 16;
constexpr size_t kNameRoom = 4096;

struct PendingSlot {
    volatile std::sig_atomic_t used;
    int dirFd;    // -1: `name` is the path of an empty folder, removed last
    int innerFd;  // -1 for a file; else the folder's descriptor, entries "0".. inside
    volatile std::sig_atomic_t entries;
    char name[kNameRoom];
};

PendingSlot g_pending[kSlots];

// The signals whose default action ends the process and that can be caught.
sigset_t FatalSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU,
                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO})
        sigaddset(&set, s);
#ifdef SIGSTKFLT
    sigaddset(&set, SIGSTKFLT);
#endif
#ifdef SIGPWR
    sigaddset(&set, SIGPWR);
#endif
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
    return set;
}

// The signals that dump core: they too remove what is pending. Blocked with
// the others around a creation and its registration, so that one sent by
// kill never comes between them (a fault of the process itself there ends
// it at once, as it would have).
constexpr int kCoreSignals[] = {SIGABRT, SIGBUS, SIGSEGV, SIGILL, SIGFPE, SIGSYS, SIGTRAP};

struct sigaction g_previous[NSIG];

// Async-signal-safe: only unlinkat, rmdir, sigaction and raise.
extern "C" void OnFatalSignal(int signal) {
    const int saved = errno;
    for (PendingSlot& slot : g_pending) {
        if (!slot.used || slot.dirFd < 0) continue;
        if (slot.innerFd >= 0) {
            for (std::sig_atomic_t i = 0; i < slot.entries; ++i) {
                char name[24];
                int at = int(sizeof name) - 1;
                name[at] = '\0';
                unsigned long n = static_cast<unsigned long>(i);
                do {
                    name[--at] = char('0' + n % 10);
                    n /= 10;
                } while (n != 0 && at > 0);
                unlinkat(slot.innerFd, name + at, 0);
            }
            unlinkat(slot.dirFd, slot.name, AT_REMOVEDIR);
        } else {
            unlinkat(slot.dirFd, slot.name, 0);
        }
    }
    // Folders this run made, once emptied, innermost (made last) first.
    for (int i = kSlots - 1; i >= 0; --i)
        if (g_pending[i].used && g_pending[i].dirFd < 0) rmdir(g_pending[i].name);
    // Ends the process as the signal would have: the signal is blocked while
    // this runs, so it is delivered, with the action it had before (its
    // default, or a sanitizer's report), on return; a fault comes again.
    sigaction(signal, &g_previous[signal], nullptr);
    std::raise(signal);
    errno = saved;
}

}  // namespace

Folder::~Folder() {
    if (fd_ >= 0) close(fd_);
}

bool Folder::Open(const std::string& path, std::string& error) {
    path_ = path;
    fd_ = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) error = LastErrorText();
    return fd_ >= 0;
}

bool Folder::OpenIn(const Folder& parent, const std::string& name, std::string& error) {
    path_ = parent.PathOf(name);
    fd_ = openat(parent.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) error = LastErrorText();
    return fd_ >= 0;
}

int Folder::CreateExclusive(const std::string& name) const {
    // O_EXCL also refuses a symbolic link at the name, dangling or not.
    return openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

bool Folder::MakeFolder(const std::string& name, std::string& error) const {
    if (mkdirat(fd_, name.c_str(), 0700) == 0) return true;
    error = LastErrorText();
    return false;
}

std::string Folder::MoveTo(const std::string& from, const Folder& target,
                           const std::string& to) const {
    if (renameat(fd_, from.c_str(), target.fd_, to.c_str()) == 0) return {};
    return LastErrorText();
}

namespace {
std::FILE* FdOpen(int fd, const char* mode) { return fdopen(fd, mode); }
void CloseFd(int fd) { close(fd); }
bool SyncFd(int fd) { return fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP; }

// When this process started, as the clock of file times counts.
const struct timespec kStarted = [] {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}();

bool Before(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// ".tolvane-" and 16 hex digits and ".part" at the end of `name`, after `head`.
bool LeftoverName(const std::string& name, const std::string& head) {
    const std::string middle = ".tolvane-", tail = ".part";
    const size_t size = head.size() + middle.size() + 16 + tail.size();
    if (name.size() != size || name.compare(0, head.size(), head) != 0 ||
        name.compare(head.size(), middle.size(), middle) != 0 ||
        name.compare(size - tail.size(), tail.size(), tail) != 0)
        return false;
    for (size_t i = head.size() + middle.size(); i < size - tail.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(name[i]))
            return false;
    return true;
}

// Whether `name` in `dir`, of the type `mode` asks, is a leftover: older
// than this process, ours to remove, and held by no live process (the
// descriptor, locked, is kept in `held` for the removal).
bool Abandoned(const Folder& dir, const std::string& name, mode_t type, int& held) {
    held = -1;
    struct stat st;
    if (fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        (st.st_mode & S_IFMT) != type || !Before(st.st_mtim, kStarted))
        return false;
    if (st.st_uid != geteuid() && geteuid() != 0) return false;
    const int flags =
        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (type == S_IFDIR ? O_DIRECTORY : 0);
    const int fd = openat(dir.fd(), name.c_str(), flags);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    held = fd;
    return true;
}
}  // namespace

bool Folder::Has(const std::string& name) const {
    struct stat st;
    return fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::vector<std::string> Folder::List() const {
    std::vector<std::string> out;
    const int copy = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = copy >= 0 ? fdopendir(copy) : nullptr;
    if (d == nullptr) {
        if (copy >= 0) close(copy);
        return out;
    }
    while (const struct dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") out.push_back(name);
    }
    closedir(d);
    return out;
}

bool Folder::Lock(bool wait) const {
    while (flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0)
        if (errno != EINTR) return false;
    return true;
}

void Folder::Unlock() const { flock(fd_, LOCK_UN); }

void HoldFile(int fd) { flock(fd, LOCK_EX | LOCK_NB); }

void ClearLeftovers(const Folder& dir) {
    FolderLock hold(dir);
    for (const std::string& name : dir.List()) {
        int held = -1;
        if (!LeftoverName(name, "") || !Abandoned(dir, name, S_IFDIR, held)) continue;
        Folder left;
        std::string ignored;
        if (left.OpenIn(dir, name, ignored)) {
            const std::vector<std::string> names = ReadJournal(left);
            // A commit whose manifest moved in is complete; any other is undone.
            const bool committed =
                !names.empty() && !left.Has(StagingFolder::EntryName(names.size() - 1));
            if (!names.empty() && !committed) UndoCommit(dir, left, names, true);
            RemoveStaging(dir, left, name, !committed);
        }
        close(held);
    }
}

void ClearTemporaries(const Folder& folder, const std::string& name) {
    const std::string head = "." + name;
    FolderLock hold(folder);
    for (const std::string& entry : folder.List()) {
        int held = -1;
        if (!LeftoverName(entry, head) || !Abandoned(folder, entry, S_IFREG, held)) continue;
        folder.Remove(entry);
        close(held);
    }
}

void Folder::Remove(const std::string& name) const { unlinkat(fd_, name.c_str(), 0); }
void Folder::RemoveFolder(const std::string& name) const {
    unlinkat(fd_, name.c_str(), AT_REMOVEDIR);
}
void Folder::Sync() const { fsync(fd_); }

void InstallSignalCleanup() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    const sigset_t fatal = FatalSignals();
    sigset_t handled = fatal;
    for (int s : kCoreSignals) sigaddset(&handled, s);
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&handled, s) != 1) continue;
        struct sigaction old;
        // A signal the caller ignores (nohup, a pipeline that ignores SIGPIPE) stays ignored.
        if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        g_previous[s] = old;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = OnFatalSignal;
        action.sa_mask = handled;
        sigaction(s, &action, nullptr);
    }
}

bool Interrupted() { return false; }

int AddPending(const Folder& folder, const std::string& name, const Folder* inner) {
    if (name.size() >= kNameRoom) return -1;
    for (int i = 0; i < kSlots; ++i) {
        PendingSlot& slot = g_pending[i];
        if (slot.used) continue;
        slot.dirFd = folder.fd();
        slot.innerFd = inner != nullptr ? inner->fd() : -1;
        slot.entries = 0;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.used = 1;
        return i;
    }
    return -1;
}

int AddPendingFolder(const std::string& path) {
    if (path.size() >= kNameRoom) return -1;
    for (int i = 0; i < kSlots; ++i) {
        PendingSlot& slot = g_pending[i];
        if (slot.used) continue;
        slot.dirFd = -1;
        slot.innerFd = -1;
        slot.entries = 0;
        std::memcpy(slot.name, path.c_str(), path.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.used = 1;
        return i;
    }
    return -1;
}

void SetPendingEntries(int slot, size_t entries) {
    if (slot >= 0 && slot < kSlots) g_pending[slot].entries = std::sig_atomic_t(entries);
}

void DropPending(int slot) {
    if (slot >= 0 && slot < kSlots) g_pending[slot].used = 0;
}

SignalBlock::SignalBlock() {
    static_assert(sizeof(sigset_t) <= sizeof saved_, "room for a signal mask");
    sigset_t blocked = FatalSignals();
    for (int s : kCoreSignals) sigaddset(&blocked, s);
    sigprocmask(SIG_BLOCK, &blocked, reinterpret_cast<sigset_t*>(saved_));
}

SignalBlock::~SignalBlock() {
    sigprocmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
}

#endif

}  // namespace cli
