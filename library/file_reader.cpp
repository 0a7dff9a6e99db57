/*
 * Reads a file's bytes by mapping offsets to extents and extents to sectors, and holds the helpers
 * that load folders and single structures. A read is cut at extent borders: holes become zeros,
 * recorded parts come from the sector source, whole sectors directly and partial ones through a
 * bounce buffer. The extent hint and that buffer carry over from one read to the next, and no lock
 * is taken here. Failures return an error code, and the helpers also leave a text for the calling
 * thread.
 */
#include "library/file_reader.h"

#include <string.h>

#include <algorithm>
#include <string>

namespace sorvat {

// `starts_` holds the file offset at which each extent begins: lengths 4096 and 2048 give 0 and
// 4096. The loop goes over `node_`, as the parameter has been moved from.
FileReader::FileReader(std::shared_ptr<SectorSource> source, Node node)
    : source_(std::move(source)), node_(std::move(node)) {
    starts_.reserve(node_.extents.size());
    uint64_t at = 0;
    for (const Extent& extent : node_.extents) {
        starts_.push_back(at);
        at += extent.length;
    }
}

size_t FileReader::ExtentAt(uint64_t offset) {
    // Sequential reads stay in the extent of the last read or move to the next.
    for (size_t i = hint_; i < starts_.size() && i <= hint_ + 1; ++i)
        if (offset >= starts_[i] && offset - starts_[i] < node_.extents[i].length) return hint_ = i;
    // The last extent starting at or before `offset`. With lengths 4096, 0 and 2048 the starts are
    // 0, 4096, 4096, and offset 4096 gives index 2, past the empty extent.
    auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return hint_ = static_cast<size_t>(after - starts_.begin()) - 1;
}

Error FileReader::Read(uint64_t offset, void* out, uint32_t count, uint32_t* done) {
    *done = 0;
    if (offset >= node_.size || count == 0) return Error::kNone;
    uint64_t left = std::min<uint64_t>(count, node_.size - offset);
    auto* to = static_cast<uint8_t*>(out);
    if (node_.embedded) {
        memcpy(to, node_.inlineData.data() + offset, static_cast<size_t>(left));
        *done = static_cast<uint32_t>(left);
        return Error::kNone;
    }
    while (left > 0) {
        size_t index = ExtentAt(offset);
        const Extent& extent = node_.extents[index];
        uint64_t inExtent = offset - starts_[index];
        auto part = static_cast<uint32_t>(std::min(left, extent.length - inExtent));
        uint32_t got = part;
        Error error = Error::kNone;
        if (extent.hole)
            memset(to, 0, part);
        else
            error = ReadRecorded(extent, inExtent, to, part, &got);
        *done += got;
        to += got;
        offset += got;
        left -= got;
        if (error != Error::kNone) return error;
    }
    return Error::kNone;
}

Error FileReader::ReadRecorded(const Extent& extent, uint64_t inExtent, uint8_t* out,
                               uint32_t count, uint32_t* done) {
    *done = 0;
    uint64_t sector = extent.sector + inExtent / kSectorSize;
    auto within = static_cast<uint32_t>(inExtent % kSectorSize);
    // Rounded up, so the last, partly used sector belongs to the extent: 5000 bytes take 3 sectors
    // of 2048.
    const uint64_t extentEnd = extent.sector + (extent.length + kSectorSize - 1) / kSectorSize;
    while (count > 0) {
        if (within == 0 && count >= kSectorSize) {
            uint32_t whole = count / kSectorSize;
            uint32_t got = source_->Read(sector, whole, out);
            uint32_t bytes = got * kSectorSize;
            *done += bytes;
            out += bytes;
            count -= bytes;
            sector += got;
            if (got < whole) return Error::kUnreadable;
            continue;
        }
        // A part of a sector: through the buffer, filled with the sectors that
        // follow in the extent too, for the small reads that usually come next.
        if (bounceCount_ == 0 || sector < bounceFirst_ || sector - bounceFirst_ >= bounceCount_) {
            if (!bounce_) bounce_.reset(new uint8_t[size_t{kBounceSectors} * kSectorSize]);
            auto want =
                static_cast<uint32_t>(std::min<uint64_t>(kBounceSectors, extentEnd - sector));
            bounceFirst_ = sector;
            // Fewer sectors than wanted are no error yet: the one needed now is there. A later one
            // that is missing falls outside the buffer, is asked for again as the first of a new
            // fill, and fails only then.
            bounceCount_ = source_->Read(sector, want, bounce_.get());
            if (bounceCount_ == 0) return Error::kUnreadable;
        }
        auto index = static_cast<uint32_t>(sector - bounceFirst_);
        uint32_t available = (bounceCount_ - index) * kSectorSize - within;
        uint32_t take = std::min(available, count);
        memcpy(out, bounce_.get() + size_t{index} * kSectorSize + within, take);
        *done += take;
        out += take;
        count -= take;
        // From byte 2000 of a sector, taking 100 moves on one sector and leaves `within` at 52.
        // Once it is 0, whole sectors bypass the buffer again.
        sector += (within + take) / kSectorSize;
        within = (within + take) % kSectorSize;
    }
    return Error::kNone;
}

namespace {
// One text per thread, so threads do not overwrite each other's.
thread_local std::string problem;
}  // namespace

// The first problem recorded stays until it is taken, cleared or replaced, so the callers further
// up can add their general text without hiding the precise cause. UINT64_MAX means there is no
// number to put in for `%N`.
Error Found(Error error, const char* what, uint64_t number) {
    if (problem.empty()) {
        problem = what;
        if (number != UINT64_MAX) {
            const size_t at = problem.find("%N");
            if (at != std::string::npos) problem.replace(at, 2, std::to_string(number));
        }
    }
    return error;
}

Error Found(Error error, const std::string& what) {
    if (problem.empty()) problem = what;
    return error;
}

const std::string& LastProblem() { return problem; }
void ClearProblem() { problem.clear(); }

// Leaves the thread's text empty, so the next `Found` records again; `SetProblem` can put the
// taken text back, replacing whatever came in between.
std::string TakeProblem() {
    std::string taken;
    taken.swap(problem);
    return taken;
}

void SetProblem(std::string text) { problem.swap(text); }

Error ReadFolderData(std::shared_ptr<SectorSource> source, const Node& folder,
                     std::vector<uint8_t>& data) {
    // Checked before the allocation, as the size comes from the node and may be damaged.
    if (folder.size > kMaxFolderBytes)
        return Found(Error::kCorrupt, "a folder is larger than a disc's folders can be");
    data.assign(static_cast<size_t>(folder.size), 0);
    FileReader reader(std::move(source), folder);
    uint32_t done = 0;
    Error error = reader.Read(0, data.data(), static_cast<uint32_t>(data.size()), &done);
    if (error == Error::kNone && done != data.size())
        error = Found(Error::kCorrupt, "a folder's data runs past the end of the image");
    else if (error == Error::kUnreadable)
        error = Found(error, "the sectors of a folder cannot be read");
    return error;
}

Error ReadStructure(SectorSource& source, uint64_t sector, uint8_t* out) {
    // Tested apart from the read, because a source may return 0 sectors for both cases, and a bad
    // pointer is to be told from a bad sector.
    if (sector >= source.SectorCount())
        return Found(Error::kCorrupt, "a structure points at sector %N, past the end of the image",
                     sector);
    if (source.Read(sector, 1, out) == 1) return Error::kNone;
    return Found(Error::kUnreadable, "sector %N cannot be read", sector);
}

// Only ASCII letters are folded, whatever the locale; the bytes of other UTF-8 characters must
// match exactly, so "é" and "É" differ.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace sorvat
