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

    // For the files of an image shorter than its file system says, that fact
    // ("the image ends at sector 1200 while its file system says 2400"): what
    // a read past its end is told as. Empty for a folder, or a whole image.
    virtual std::string CutShort() { return {}; }
};

// The files in `folder` of the host's file system ("" is the current folder).
std::unique_ptr<DiscFiles> FolderFiles(const std::string& folder);

}  // namespace cli
