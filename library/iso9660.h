// The ISO 9660 reader: the primary volume descriptor and folders of directory
// records, files of one or several extents (the level 3 form of files over
// 4 GiB). For images that carry no UDF volume.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "library/file_system.h"

namespace sorvat {

class IsoFileSystem final : public FileSystem {
  public:
    // kNotFound when the source has no primary volume descriptor.
    static Error Mount(std::shared_ptr<SectorSource> source, std::unique_ptr<IsoFileSystem>& out);
    // The volume space size its primary volume descriptor records; 0 without one.
    static uint64_t RecordedSectors(SectorSource& source);

    Error Root(Node& root) override;
    Error List(const Node& folder, Listing& listing) override;
    Error Open(const DirEntry& entry, Node& node) override;
    // The primary volume descriptor's volume identifier.
    std::string Label() const override { return label_; }

  private:
    explicit IsoFileSystem(std::shared_ptr<SectorSource> source) : source_(std::move(source)) {}
    // The node of one directory record (its extent added to `node`).
    Error AddRecord(const uint8_t* record, Node& node) const;
    // The same for a record of `entry`, its error and problem kept in the entry.
    Error AddEntryRecord(const uint8_t* record, DirEntry& entry) const;

    std::shared_ptr<SectorSource> source_;
    uint64_t volumeSectors_ = 0;  // the volume's recorded size
    Node root_;
    std::string label_;
};

}  // namespace sorvat
