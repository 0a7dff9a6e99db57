// Where ripped bytes go. A file is written to a temporary file beside it,
// made durable and renamed over it only when the rip succeeds, so the old
// file or the new one is there, never a part; a device or a FIFO is written
// directly; "-" is standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "digest.h"
#include "folder.h"

namespace cli {

class Output {
  public:
    // `durable`: Commit waits until the data is on the disc before the file
    // takes its name, and the rename too; without, both are left to the
    // system's writeback.
    explicit Output(bool durable = true) : durable_(durable) {}
    ~Output();  // discards the temporary file unless Commit succeeded
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Opens `target` ("-" for standard output; refused when that is a
    // terminal). A target that exists and is neither a regular file nor a
    // folder (a device, a FIFO; a terminal is refused) is written directly.
    // Otherwise a new temporary file ".NAME.tolvane-RANDOM.part" is created
    // beside the target (beside the file a symbolic link names), exclusively;
    // it takes the permissions of the file it replaces. An existing target
    // that is read-only is refused unless `force`. `digest` is "", "md5" or
    // "sha256".
    bool Open(const std::string& target, const std::string& digest, bool force, std::string& error);

    // Entry `index` of `staging` (rip --all), shown as `shownAs` in messages.
    // Commit makes it durable and leaves it there for the staging folder to
    // move in.
    bool OpenStaged(const StagingFolder& staging, size_t index, const std::string& shownAs,
                    const std::string& digest, std::string& error);

    // Writes into `fd` (a pipe to another program), which Commit closes; named
    // `shownAs` in messages.
    void OpenDescriptor(int fd, const std::string& shownAs);

    // Appends bytes; false once a write has failed (see error()). The bytes
    // are gathered into blocks of kBlockSize, written whole at offsets that
    // are multiples of it; Commit writes the last, shorter one.
    bool Write(const void* data, size_t size);

    // The size of the writes: the largest whose gathering costs nothing
    // measurable (bench/tool_vs_peers.sh, the rip_host rows). The block and
    // the chunk being copied into it stay in a core's cache (512 KiB of L2
    // where it was measured); writes of 512 KiB took 30 % more processor time
    // and of 1 MiB 60 % more.
    static constexpr size_t kBlockSize = 256 << 10;

    // Makes the data durable (unless the output is not), closes the file and
    // renames it to the target.
    bool Commit(std::string& error);

    // Closes and removes the temporary file.
    void Discard();

    uint64_t bytes() const { return bytes_; }
    const std::string& error() const { return error_; }
    // Standard output's reader went away (EPIPE with SIGPIPE ignored): the
    // rip ends without a message, as the reader asked.
    bool readerGone() const { return readerGone_; }
    const std::string& target() const { return target_; }
    // The file being written (the temporary file of a replaced target).
    int descriptor() const { return fd_; }
    // A replaced target: the folder of its temporary file, and that file's path,
    // for a program that writes the file itself (Matroska output on Windows).
    const Folder* temporaryFolder() const { return tempFolder_; }
    std::string temporaryPath() const {
        return tempFolder_ != nullptr && !temp_.empty() ? tempFolder_->PathOf(temp_) : "";
    }
    // The bytes go to the target as they come (standard output, a device, a
    // FIFO): a failed rip leaves there what it wrote.
    bool inPlace() const { return inPlace_; }
    // The bytes go to standard output, however it was named.
    bool onStdout() const { return onStdout_; }
    // The digest of what was written; empty when none was asked for.
    const std::string& digest() const { return digestText_; }

  private:
    enum Mode { kClosed, kStdout, kDirect, kReplace, kStaged };

    bool CreateTemporary(const std::string& name, std::string& error);
    // Writes the gathered bytes; false with error_ set when that fails.
    bool Flush();
    bool WriteOut(const char* data, size_t size);
    bool Close(std::string& error);

    Mode mode_ = kClosed;
    std::string target_;  // as shown in messages
    Folder folder_;       // kReplace: the target's folder
    std::string name_;    // kReplace: the target's name in it
    const Folder* tempFolder_ = nullptr;
    std::string temp_;  // kReplace, kStaged: the file written
    int slot_ = -1;     // its registration for removal by a signal
    int fd_ = -1;
    std::unique_ptr<Digest> digest_;
    std::string digestText_;
    std::string error_;
    bool readerGone_ = false;
    bool inPlace_ = false;
    bool onStdout_ = false;
    bool clearReadOnly_ = false;  // Windows: --force over a read-only file
    bool durable_ = true;
    uint64_t bytes_ = 0;
    uint64_t written_ = 0;      // bytes handed to the system
    uint64_t writtenBack_ = 0;  // kReplace, kStaged: bytes whose writeback has started
    std::unique_ptr<char[]> block_;  // the bytes not yet written, allocated at the first
    size_t gathered_ = 0;            // and how many they are
};

// The files of the disc being read: a rip never writes over one of them.
void ProtectFiles(std::vector<std::string> paths);

// Why `path` must not be replaced by a rip: "it is a folder", "it is not a
// regular file", "it is read-only (--force replaces it)"; empty when it may
// be (also when it does not exist, or is a symbolic link, which is replaced
// and not followed).
std::string Unreplaceable(const std::string& path, bool force);

}  // namespace cli
