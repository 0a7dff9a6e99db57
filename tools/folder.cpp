#include "folder.h"

#include <atomic>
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
#include <fcntl.h>
#include <sys/stat.h>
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

bool StagingFolder::Create(const Folder& dir, std::string& error) {
    dir_ = &dir;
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
    slot_ = AddPending(dir, name_, &folder_);
    return true;
}

void StagingFolder::SetEntries(size_t count) {
    entries_ = count;
    SetPendingEntries(slot_, count);
}

bool StagingFolder::Commit(const std::vector<std::string>& names, bool force, std::string& error) {
    SignalBlock block;
    for (size_t i = 0; i < names.size(); ++i) {
#ifdef _WIN32
        const std::string to = dir_->PathOf(names[i]);
        const DWORD attributes = GetFileAttributesA(to.c_str());
        if (force && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_READONLY) != 0)
            SetFileAttributesA(to.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
#else
        (void)force;
#endif
        std::string reason = folder_.MoveTo(EntryName(i), *dir_, names[i]);
        if (!reason.empty()) {
            error = "cannot move " + dir_->PathOf(names[i]) + " into place: " + reason;
            return false;
        }
    }
    RemoveAll();
    if (durable_) dir_->Sync();
    return true;
}

void StagingFolder::RemoveAll() {
    if (name_.empty()) return;
    for (size_t i = 0; i < entries_; ++i) folder_.Remove(EntryName(i));
    dir_->RemoveFolder(name_);
    DropPending(slot_);
    slot_ = -1;
    name_.clear();
}

StagingFolder::~StagingFolder() {
    SignalBlock block;
    RemoveAll();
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

void Folder::Remove(const std::string& name) const { DeleteFileA(PathOf(name).c_str()); }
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

// Async-signal-safe: only unlinkat, signal and raise.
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
    // this runs, so it is delivered, with its default action, on return.
    std::signal(signal, SIG_DFL);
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
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&fatal, s) != 1) continue;
        struct sigaction old;
        // A signal the caller ignores (nohup, a pipeline that ignores SIGPIPE) stays ignored.
        if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = OnFatalSignal;
        action.sa_mask = fatal;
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
    const sigset_t fatal = FatalSignals();
    sigprocmask(SIG_BLOCK, &fatal, reinterpret_cast<sigset_t*>(saved_));
}

SignalBlock::~SignalBlock() {
    sigprocmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
}

#endif

}  // namespace cli
