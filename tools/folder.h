// Where the tool writes files: a folder held open, in which names are
// created exclusively, renamed into place and removed; the partial files a
// signal must not leave behind; and the hidden folder in which `rip --all`
// gathers a whole rip before it moves it in.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cli {

// A folder held open. On POSIX every name is taken relative to a descriptor
// of the folder, so it is never resolved through a path that changed since,
// and no path length limit applies beyond that of the name.
class Folder {
  public:
    Folder() = default;
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // `path` empty is the current folder. False with the system's reason.
    bool Open(const std::string& path, std::string& error);
    // The subfolder `name` of `parent`, never through a link at the name (POSIX).
    bool OpenIn(const Folder& parent, const std::string& name, std::string& error);

    // Creates `name` for writing, exclusively: never an existing file, and
    // never through a link at the name. A descriptor, or -1 with errno set.
    int CreateExclusive(const std::string& name) const;

    // Creates a subfolder `name` that only its owner may enter, exclusively.
    bool MakeFolder(const std::string& name, std::string& error) const;

    // Renames `from` in this folder to `to` in `target`, replacing what is
    // there. Empty on success, else the system's reason.
    std::string MoveTo(const std::string& from, const Folder& target, const std::string& to) const;

    void Remove(const std::string& name) const;
    void RemoveFolder(const std::string& name) const;

    // Whether `name` is there (a symbolic link at it is not followed).
    bool Has(const std::string& name) const;
    // The names in the folder, "." and ".." aside.
    std::vector<std::string> List() const;
    // Holds the folder against every other process that asks for it too
    // (POSIX; elsewhere always granted). `wait` false: false at once while
    // another holds it. Released by Unlock or when the process ends.
    bool Lock(bool wait) const;
    void Unlock() const;

    // Makes the names in the folder (a rename into it) durable, as far as the
    // file system allows.
    void Sync() const;

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }

    // `name` in this folder, for messages and for the platforms without
    // descriptors of folders.
    std::string PathOf(const std::string& name) const;

  private:
    std::string path_;
    int fd_ = -1;
};

// In `dir`, the staging folders of rips that ended without removing them (a
// SIGKILL, a crash, a power cut), older than this process and held by no
// live one: a commit they began is undone, then they are removed. Nothing
// on Windows.
void ClearLeftovers(const Folder& dir);

// In `folder`, the temporary files of earlier rips to `name` that ended
// without removing them, older than this process and held by no live one.
// Nothing on Windows.
void ClearTemporaries(const Folder& folder, const std::string& name);

// Holds a file created by this process (its descriptor) for as long as it
// is open, so ClearTemporaries of another process leaves it alone.
void HoldFile(int fd);

// Lowercase hex of `bytes` random bytes from the system's generator, for
// names that another process cannot guess.
std::string RandomHex(size_t bytes);

// Installs, once, a handler for every signal that ends the process by
// default and is not ignored (HUP, INT, QUIT, PIPE, ALRM, TERM, USR1, USR2,
// XCPU, XFSZ, VTALRM, PROF and the real-time signals), and for those that
// dump core (ABRT, BUS, SEGV, ILL, FPE, SYS, TRAP): it removes every
// pending name, then lets the signal end the process as it would have. On
// Windows Ctrl-C and Ctrl-Break set a flag the rip reads (Interrupted()).
void InstallSignalCleanup();

// Names a signal removes before the process ends. Each is a file `name` in
// `folder`, or a folder of this tool's with `entries` files named "0", "1",
// ... inside (StagingFolder). Register while signals are blocked
// (SignalBlock) around the creation, so nothing is ever left unregistered.
int AddPending(const Folder& folder, const std::string& name, const Folder* inner = nullptr);
// An empty folder at `path` (as the process names it), removed when still empty.
int AddPendingFolder(const std::string& path);
void SetPendingEntries(int slot, size_t entries);
void DropPending(int slot);

// The folders a command made for its output (a path and the parents it
// lacked), removed again, when still empty, unless Keep() is called: on
// destruction, or by a signal that ends the process.
class CreatedFolders {
  public:
    CreatedFolders() = default;
    ~CreatedFolders();
    CreatedFolders(const CreatedFolders&) = delete;
    CreatedFolders& operator=(const CreatedFolders&) = delete;

    // Makes `path` a folder, with the parents it lacks. False with a message
    // ("cannot create the folder X: ...", "X is a file, not a folder").
    bool Make(const std::string& path, std::string& error);
    void Keep();

  private:
    std::vector<std::string> made_;  // outermost first
    std::vector<int> slots_;
};

// Blocks the signals of InstallSignalCleanup for its lifetime: a creation
// and its registration, or the renames of a commit, are never cut in two.
class SignalBlock {
  public:
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

  private:
    unsigned long long saved_[16];  // the previous mask (a sigset_t on POSIX)
};

// True once Ctrl-C or Ctrl-Break came (Windows; elsewhere the signal itself
// ends the process).
bool Interrupted();

// A hidden folder inside `dir`, ".tolvane-RANDOM.part", in which files are
// gathered under the names "0", "1", ... and then moved in all at once: a
// failure before the commit leaves `dir` as it was.
class StagingFolder {
  public:
    // `durable`: Commit makes the renames durable.
    explicit StagingFolder(bool durable = true) : durable_(durable) {}
    ~StagingFolder();  // removes the folder and what is in it unless committed
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    bool Create(const Folder& dir, std::string& error);

    // The folder itself, and the name of its entry `index`.
    const Folder& folder() const { return folder_; }
    static std::string EntryName(size_t index);
    // Entries 0 to `count` - 1 may exist: a signal removes them.
    void SetEntries(size_t count);

    // Holds `dir` for the commit, against other rips into it: waits while
    // another one commits.
    void LockTarget();

    // Moves entry i to `names`[i] in `dir` (the last name being the
    // manifest; a name may lie in a subfolder of `dir` that exists,
    // "VIDEO_TS/VIDEO_TS.IFO"), with signals blocked and `dir` held. A kill at any moment
    // leaves the old set or the new one, once ClearLeftovers has run: the
    // names are written down first, the old files (manifest first) are moved
    // into the staging folder, the new ones in (manifest last), each stage
    // made durable unless the folder is not; then the staging folder goes.
    // False with a message when a move fails, all moves then undone.
    bool Commit(const std::vector<std::string>& names, std::string& error);

  private:
    void RemoveAll();

    const Folder* dir_ = nullptr;
    Folder folder_;
    std::string name_;
    size_t entries_ = 0;
    int slot_ = -1;
    bool durable_ = true;
    bool locked_ = false;
    bool committed_ = false;
};

}  // namespace cli
