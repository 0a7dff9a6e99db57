// A mounted DVD-Video volume: the file system found on a source, and the
// lookup of paths in it.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "library/block_cache.h"
#include "library/file_system.h"

namespace sorvat {

class Volume {
  public:
    enum class Kind { kUdf, kIso9660 };

    // Mounts the UDF file system of `device` when it has a VIDEO_TS folder
    // at its root, else its ISO 9660 file system when that has one. When
    // neither can be used: kUnreadable if sectors could not be read, else
    // kCorrupt (or kUnsupported) if a file system was damaged, else
    // kNotDvdVideo.
    // Every read of the device, for the file system and for the files
    // opened on the volume, goes through one BlockCache: source().
    static Error Mount(std::shared_ptr<SectorSource> device, std::unique_ptr<Volume>& out);
    // The same, also giving RecordedSectors of the device, read through the
    // mount's cache, whether or not the mount succeeds.
    static Error Mount(std::shared_ptr<SectorSource> device, std::unique_ptr<Volume>& out,
                       uint64_t* recordedSectors);

    // The sectors the file systems on `source` say the volume spans (the
    // larger of the two when both are there); 0 when neither says. For a
    // device that will not tell its own length.
    static uint64_t RecordedSectors(SectorSource& source);

    Kind kind() const { return kind_; }
    const std::shared_ptr<SectorSource>& source() const { return source_; }

    // The file or folder at `path`: relative to the root, components
    // separated by '\' or '/', names matched without regard to ASCII case,
    // "." and ".." taken as Windows takes them (never above the root).
    Error Lookup(const std::string& path, Node& node);

    // Sectors that failed are remembered by the cache for the life of the
    // mount, however often the files holding them are opened: the device is
    // asked for each only a few times. After this, each is read afresh.
    void ForgetDamage();

    // The entries of the folder at `path`.
    Error List(const std::string& path, Listing& listing);

    // The label of the file system the volume reads, else its bridge's; "" for none.
    std::string Label() const;

    // True once a lookup of a UDF volume was served by its ISO 9660 bridge,
    // because the UDF tree could not give the file.
    bool fellBack() const { return fellBack_.load(); }
    // Then the one note of it, naming the first file and why ("its UDF file
    // tree is damaged (VIDEO_TS\VTS_01_1.VOB: ...); what it cannot give is
    // read from its ISO 9660 tree"); empty before.
    std::string fallbackNote();

  private:
    struct Folder {
        Node node;
        Listing listing;
    };

    Volume(std::shared_ptr<SectorSource> source, std::unique_ptr<FileSystem> fs, Kind kind)
        : source_(std::move(source)), fs_(std::move(fs)), kind_(kind) {}
    Error Walk(const std::string& path, Node& node, std::shared_ptr<const Folder>* folder);
    // The node of the file `entry`, at `key`: read once, then from files_.
    Error OpenFile(const std::string& key, const DirEntry& entry, Node& node);
    Error FolderAt(const std::string& key, const Node& node, std::shared_ptr<const Folder>& folder);

    std::shared_ptr<SectorSource> source_;  // a BlockCache:
    BlockCache* cache_ = nullptr;
    std::unique_ptr<FileSystem> fs_;
    Kind kind_;
    Node root_;
    // A UDF volume's ISO 9660 bridge, when it has one with a VIDEO_TS folder:
    // it serves a file the UDF tree cannot give (a damaged or unsupported
    // entry, a folder that lost it).
    std::unique_ptr<Volume> bridge_;
    std::atomic<bool> fellBack_{false};
    std::string fallbackNote_;  // under mutex_
    void FellBack(const std::string& path, const std::string& problem);

    // Folders already read, by their path in upper case. Lookups of the files
    // of one folder (a rip opens each VOB file many times) read it once.
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const Folder>> folders_;
    // Files already opened, by the same key: a disc's open and rip open the
    // same few files hundreds of times, and each entry is read once.
    std::map<std::string, Node> files_;
};

}  // namespace sorvat
