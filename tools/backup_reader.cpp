/*
 * Reads byte ranges of files on a thread of its own and hands them to the caller through three
 * reused buffers. Run takes the jobs in order; ReadJob gets a free buffer from Take, fills it and
 * queues it with Push, and Next gives the oldest piece to the caller and frees the buffer of the
 * one before. One mutex guards the busy flags, the queue and the stop flag, and one condition
 * variable wakes both sides. Start comes before the first Next, which would otherwise wait for
 * good.
 */
#include "backup_reader.h"

#include <algorithm>
#include <cstring>

#include "folder.h"

namespace cli {

namespace {

// Three pieces: one being read, one being written, one waiting between.
constexpr size_t kSlots = 3;

}  // namespace

BackupReader::BackupReader(DiscFiles& files, std::vector<Job> jobs, bool pad)
    : files_(files), jobs_(std::move(jobs)), pad_(pad), slots_(kSlots) {}

BackupReader::~BackupReader() {
    {
        // Set under the mutex, so that a reader between its test of stop_ and its wait in Take
        // cannot miss the wake-up.
        std::lock_guard<std::mutex> hold(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BackupReader::Start() {
    for (Slot& slot : slots_) slot.data.reset(new char[kPieceSize]);
    thread_ = std::thread([this] {
        // The signals that end the tool go to the thread that writes, which
        // holds them off while it moves files.
        SignalBlock block;
        Run();
    });
}

void BackupReader::Run() {
    for (size_t i = 0; i < jobs_.size(); ++i)
        if (!ReadJob(i)) return;
}

bool BackupReader::Stopped() {
    std::lock_guard<std::mutex> hold(mutex_);
    return stop_;
}

char* BackupReader::Take() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        if (stop_) return nullptr;
        // With all three slots busy the reader waits below, so at most 3 x 512 KiB are held
        // however slow the caller is.
        for (Slot& slot : slots_)
            if (!slot.busy) {
                slot.busy = true;
                return slot.data.get();
            }
        changed_.wait(hold);
    }
}

void BackupReader::Push(Piece piece) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ready_.push_back(std::move(piece));
    }
    changed_.notify_all();
}

BackupReader::Piece BackupReader::Next() {
    std::unique_lock<std::mutex> hold(mutex_);
    // The caller is done with the piece it had: its slot goes back to the reader, which may
    // overwrite the data from here on.
    if (handed_ != nullptr)
        for (Slot& slot : slots_)
            if (slot.data.get() == handed_) slot.busy = false;
    handed_ = nullptr;
    changed_.notify_all();
    changed_.wait(hold, [this] { return !ready_.empty(); });
    Piece piece = std::move(ready_.front());
    ready_.pop_front();
    if (piece.kind == Piece::kData) handed_ = piece.data;
    return piece;
}

bool BackupReader::ReadJob(size_t index) {
    const Job& job = jobs_[index];
    auto fail = [&](const std::string& error) {
        Piece piece;
        piece.kind = Piece::kFailed;
        piece.job = index;
        piece.error = error;
        Push(std::move(piece));
        return false;
    };
    std::string why;
    std::unique_ptr<DiscFile> in = files_.Open(job.name, why);
    if (!in) return fail(job.name + " " + why);
    uint64_t done = job.from;
    if (!in->Seek(done)) return fail(job.name + ": cannot go to byte " + std::to_string(done));
    char* buffer = nullptr;
    size_t fill = 0;
    // Runs before each kDone or kFailed that follows data, so that the caller has the bytes before
    // the news.
    auto flush = [&] {
        if (fill > 0) {
            Piece piece;
            piece.job = index;
            piece.data = buffer;
            piece.size = fill;
            Push(std::move(piece));
        } else if (buffer != nullptr) {
            // A slot taken but left empty never reaches Next, so it is freed here.
            std::lock_guard<std::mutex> hold(mutex_);
            for (Slot& slot : slots_)
                if (slot.data.get() == buffer) slot.busy = false;
        }
        buffer = nullptr;
        fill = 0;
    };
    std::vector<BackupRange> padded;
    while (done < job.to) {
        if (buffer == nullptr && (buffer = Take()) == nullptr) return false;
        size_t got = 0;
        const size_t want = size_t(std::min<uint64_t>(kPieceSize - fill, job.to - done));
        const bool ok = in->Read(buffer + fill, want, got, why);
        // A read may deliver bytes and still fail: they count before ok is looked at, so done
        // stands at the first byte missing.
        fill += got;
        done += got;
        if (fill == kPieceSize) flush();
        if (ok && got == 0) break;  // the file ends sooner than its size
        if (ok) continue;
        if (!pad_) {
            flush();
            return fail(job.name + ": sector " + std::to_string(done / kSector) +
                        " of the file (byte offset " + std::to_string(done / kSector * kSector) +
                        ") cannot be read (" + why + ")");
        }
        // Zeros sector by sector from the one that failed (which the reader
        // below has tried already) until a sector reads again.
        BackupRange range;
        // May lie inside a sector: at 5000 the first round zeros 1144 bytes, up to 6144, and
        // counts one sector.
        range.offset = done;
        uint64_t zeroed = done;  // the end of the zeros
        for (bool first = true; done < job.to;) {
            if (Stopped()) return false;
            if (buffer == nullptr && (buffer = Take()) == nullptr) return false;
            const uint64_t sectorEnd = std::min<uint64_t>(job.to, (done / kSector + 1) * kSector);
            const size_t n = size_t(sectorEnd - done);
            // A sector's zeros are not split between pieces: with less room than n the piece goes
            // out short and the next round takes a new slot.
            if (kPieceSize - fill < n) {
                flush();
                continue;
            }
            size_t one = 0;
            if (!first && in->Seek(done) && in->Read(buffer + fill, n, one, why) && one > 0) {
                fill += one;
                done += one;
                if (fill == kPieceSize) flush();
                break;
            }
            first = false;
            std::memset(buffer + fill, 0, n);
            fill += n;
            done = zeroed = sectorEnd;
            ++range.sectors;
            if (fill == kPieceSize) flush();
        }
        // Up to zeroed, not done, which may already include the good bytes that ended the run.
        range.bytes = zeroed - range.offset;
        if (!padded.empty() && padded.back().offset + padded.back().bytes == range.offset) {
            padded.back().bytes += range.bytes;
            padded.back().sectors += range.sectors;
        } else {
            padded.push_back(range);
        }
        if (!in->Seek(done)) {
            flush();
            return fail(job.name + ": cannot go to byte " + std::to_string(done));
        }
    }
    flush();
    if (done != job.to)
        return fail(job.name + ": " + std::to_string(done) + " bytes read, its size is " +
                    std::to_string(job.size));
    // A job whose from equals its to gives just this piece.
    Piece piece;
    piece.kind = Piece::kDone;
    piece.job = index;
    piece.padded = std::move(padded);
    Push(std::move(piece));
    return true;
}

}  // namespace cli
