// The files of the disc being read, where they lie: a folder of the host's
// file system, or the VIDEO_TS folder of an image or device that the
// disc-access library serves. What the tool says about a damaged disc looks
// at its files through this alone, so an image is described in the same
// words as the same disc extracted to a folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace cli {

// One file of the disc opened for reading from its first byte on, as a
// backup streams it.
class DiscFile {
  public:
    virtual ~DiscFile() = default;
    // Up to `size` bytes at the current position into `buffer`; `got` is how
    // many came, 0 at the end. False when the read failed at the position it
    // reached (an unreadable sector): the bytes before it are in `got`, and
    // `error` says what the system said.
    virtual bool Read(void* buffer, size_t size, size_t& got, std::string& error) = 0;
    // Goes to byte `offset` (past an unreadable sector, or back to one).
    virtual bool Seek(uint64_t offset) = 0;
    // The file's size as the disc's file system tells it.
    virtual uint64_t size() const = 0;
};

class DiscFiles {
  public:
    virtual ~DiscFiles() = default;

    struct Facts {
        bool exists = false;
        bool file = false;   // a file rather than a folder or a device
        bool sized = false;  // `size` could be told
        uint64_t size = 0;
        // What keeps the entry from being read as a file, in words after its
        // name ("is a folder, not a file", "cannot be opened: Permission
        // denied"); empty when nothing does, or it is not there.
        std::string problem;
    };

    // What `name` ("VTS_01_0.IFO") is in the disc's folder, found whatever
    // the case of its letters. An entry that is there but cannot be opened
    // counts as a file of unknown size.
    virtual Facts Look(const std::string& name) = 0;

    // The first `size` bytes of `name`, fewer when it is shorter, none when
    // it cannot be read.
    virtual std::string Head(const std::string& name, size_t size) = 0;

    // `size` bytes of `name` from byte `offset`, fewer when it ends sooner.
    virtual std::string Read(const std::string& name, uint64_t offset, size_t size) = 0;

    // The path the component is given for `name`, spelt as the disc reader
    // spells it (a title set is known by its capitals).
    virtual std::string OpenPath(const std::string& name) = 0;

    // The path of `name` as it is spelt where it lies, for what is said about
    // its length.
    virtual std::string SpeltPath(const std::string& name) = 0;

    // `name` opened for streaming; null with `error` when it cannot be.
    virtual std::unique_ptr<DiscFile> Open(const std::string& name, std::string& error) = 0;

    // For the files of an image shorter than its file system says, that fact
    // ("the image ends at sector 1200 while its file system says 2400"): what
    // a read past its end is told as. Empty for a folder, or a whole image.
    virtual std::string CutShort() { return {}; }
};

// The files in `folder` of the host's file system ("" is the current folder).
std::unique_ptr<DiscFiles> FolderFiles(const std::string& folder);

}  // namespace cli
