// Reads the bytes of one file from its extents. A read that starts on a
// sector boundary goes straight into the caller's buffer in one request per
// extent; only the unaligned head and tail of a read pass through a small
// buffer of whole sectors, which also serves the next small read.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "library/file_system.h"

namespace sorvat {

class FileReader {
  public:
    FileReader(std::shared_ptr<SectorSource> source, Node node);
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    const Node& node() const { return node_; }
    uint64_t size() const { return node_.size; }

    // Reads up to `count` bytes at `offset` into `out`. `*done` receives the
    // bytes that arrived; the result is kNone when they are all there are
    // (fewer only at the end of the file), else why the read stopped early.
    Error Read(uint64_t offset, void* out, uint32_t count, uint32_t* done);

  private:
    size_t ExtentAt(uint64_t offset);
    Error ReadRecorded(const Extent& extent, uint64_t inExtent, uint8_t* out, uint32_t count,
                       uint32_t* done);

    std::shared_ptr<SectorSource> source_;
    Node node_;
    std::vector<uint64_t> starts_;  // file offset of each extent
    size_t hint_ = 0;               // the extent of the last read

    static constexpr uint32_t kBounceSectors = 16;
    std::unique_ptr<uint8_t[]> bounce_;  // sector-aligned copy of [bounceFirst_, +bounceCount_)
    uint64_t bounceFirst_ = 0;
    uint32_t bounceCount_ = 0;
};

}  // namespace sorvat
