// The reads of a backup, on a thread of their own: byte ranges of the disc's
// files, in the order given, in large reads, handed over in pieces of up to
// kPieceSize while the caller writes and hashes the ones before. A drive
// then streams on while the bytes it gave are digested.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "disc_files.h"

namespace cli {

// A run of sectors of a file that could not be read, delivered as zeros.
struct BackupRange {
    uint64_t offset = 0;  // first byte in the file
    uint64_t bytes = 0;
    uint64_t sectors = 0;
};

class BackupReader {
  public:
    static constexpr size_t kPieceSize = 512 << 10;  // each read, and each piece at most
    static constexpr uint64_t kSector = 2048;

    // Bytes [from, to) of `name`, whose size is `size`.
    struct Job {
        std::string name;
        uint64_t from = 0, to = 0, size = 0;
    };

    struct Piece {
        enum Kind { kData, kDone, kFailed } kind = kData;
        size_t job = 0;
        const char* data = nullptr;  // kData: `size` bytes of the job, in order
        size_t size = 0;
        std::vector<BackupRange> padded;  // kDone: the job's ranges delivered as zeros
        std::string error;                // kFailed: what failed, naming the file
    };

    // `pad`: an unreadable sector is delivered as zeros and listed in the
    // job's kDone; else it ends the reads with a kFailed naming it.
    BackupReader(DiscFiles& files, std::vector<Job> jobs, bool pad);
    ~BackupReader();  // stops the reads and waits for them
    BackupReader(const BackupReader&) = delete;
    BackupReader& operator=(const BackupReader&) = delete;

    void Start();
    // The next piece; its data stays valid until the next call. After the
    // last job's kDone, or a kFailed, there are no more.
    Piece Next();

  private:
    struct Slot {
        std::unique_ptr<char[]> data;
        bool busy = false;
    };

    void Run();
    bool ReadJob(size_t index);
    // A free slot to fill, or null once stopped.
    char* Take();
    void Push(Piece piece);
    bool Stopped();

    DiscFiles& files_;
    std::vector<Job> jobs_;
    const bool pad_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> ready_;
    std::vector<Slot> slots_;
    const char* handed_ = nullptr;  // the data of the piece the caller holds
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace cli
