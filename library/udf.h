// The UDF reader, for the UDF 1.02 volumes that DVD-Video discs carry (and the
// later revisions' extended file entries): anchor, volume descriptor
// sequence, partition, logical volume, file set, and from there folders of
// file identifiers and file entries with their allocation descriptors.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "library/file_system.h"

namespace sorvat {

class UdfFileSystem final : public FileSystem {
  public:
    // Finds and checks the volume's structures down to the root folder's
    // location. kNotFound when the source has no UDF anchor at all.
    static Error Mount(std::shared_ptr<SectorSource> source, std::unique_ptr<UdfFileSystem>& out);
    // The end of the volume's partitions as its main descriptor sequence (from
    // the anchor at sector 256) records them; 0 when it records none.
    static uint64_t RecordedEnd(SectorSource& source);

    Error Root(Node& root) override;
    Error List(const Node& folder, Listing& listing) override;
    Error Open(const DirEntry& entry, Node& node) override;
    // The logical volume identifier.
    std::string Label() const override { return label_; }

  private:
    struct Partition {
        bool usable = false;    // a plain (type 1) map onto a partition descriptor found
        bool otherMap = false;  // a map of another type (virtual, sparable, metadata)
        uint64_t start = 0;     // absolute sector
        uint32_t length = 0;    // sectors
    };

    explicit UdfFileSystem(std::shared_ptr<SectorSource> source) : source_(std::move(source)) {}
    // Reads the descriptor sequence at `location` down to the root folder.
    Error Load(uint32_t location, uint32_t length);
    // kNone for a usable partition reference, else why it cannot be used.
    Error CheckPartition(uint16_t partition) const;
    // `what` names the structure for a message ("file entry").
    Error ReadBlock(uint16_t partition, uint32_t block, uint8_t* sector, const char* what);
    Error ReadFileEntry(uint16_t partition, uint32_t block, Node& node);
    // `*readable` receives the file offset past which the extents run out of
    // their partition (UINT64_MAX when none does).
    Error ReadAllocation(const uint8_t* descriptors, uint32_t length, int type, uint16_t partition,
                         Node& node, uint64_t* readable);
    Error AddExtent(uint32_t lengthField, uint16_t partition, uint32_t block, Node& node,
                    uint64_t* readable);

    std::shared_ptr<SectorSource> source_;
    std::vector<Partition> partitions_;  // by partition reference number
    uint16_t rootPartition_ = 0;
    uint32_t rootBlock_ = 0;
    std::string label_;
};

}  // namespace sorvat
