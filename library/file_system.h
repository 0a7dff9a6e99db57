// What the two readers of a disc's file system (UDF and ISO 9660) have in
// common: how they fail, what a file is to them, and the three operations
// the volume asks of them.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "library/sector_source.h"

namespace sorvat {

enum class Error {
    kNone,
    kNotFound,      // no such file or folder
    kPathNotFound,  // a folder on the way is missing, or is a file
    kUnreadable,    // a sector could not be read, or lies past the end of the source
    kCorrupt,       // a structure is malformed or points outside its bounds
    kUnsupported,   // a structure this reader does not serve (e.g. an interleaved file)
    kNotDvdVideo,   // no file system with a VIDEO_TS folder at its root
    kOutOfMemory,
};

// A run of a file's bytes on the source.
struct Extent {
    uint64_t sector = 0;  // first sector, absolute on the source; unused for a hole
    uint64_t length = 0;  // bytes
    bool hole = false;    // allocated but unrecorded, or unallocated: reads as zeros
};

// A file or folder as its data is laid out.
struct Node {
    bool folder = false;
    bool hidden = false;
    uint64_t size = 0;                // bytes that can be read
    std::vector<Extent> extents;      // in file order, together covering `size`
    bool embedded = false;            // the data lies in the descriptor itself:
    std::vector<uint8_t> inlineData;  // these bytes
    // The length its entry records, when the entry was read that far though
    // the file could not be opened (UINT64_MAX otherwise): what another tree's
    // copy of the file must agree with.
    uint64_t toldSize = UINT64_MAX;
};

// One entry of a folder, not yet opened.
struct DirEntry {
    std::string name;  // UTF-8, as recorded (version suffixes removed)
    bool folder = false;
    bool hidden = false;
    // How the reader finds the entry's node: an information control block
    // (UDF), or the node itself, complete from the directory record (ISO 9660).
    uint32_t block = 0;
    uint16_t partition = 0;
    Node node;
    Error openError = Error::kNone;  // set when the record itself is unusable
    std::string openProblem;         // and what is wrong with it, in words
};

struct Listing {
    std::vector<DirEntry> entries;
    bool damaged = false;  // parsing stopped early at a malformed record
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    virtual Error Root(Node& root) = 0;
    virtual Error List(const Node& folder, Listing& listing) = 0;
    virtual Error Open(const DirEntry& entry, Node& node) = 0;
    // The volume's label as the file system records it, in UTF-8; "" for none.
    virtual std::string Label() const = 0;
};

// Folders larger than this are refused as corrupt: a DVD's folders hold a
// few dozen entries, and the limit keeps a damaged length from costing memory.
constexpr uint64_t kMaxFolderBytes = 8u << 20;

// What a reader found when it failed, in words for a message ("the UDF file
// entry at block 300 is damaged"), kept per thread from the first failure
// after ClearProblem; Found records it (unless one is recorded already: the
// innermost cause stands; "%N" in `what` becomes `number`) and returns
// `error`. Code that recovers from a failure takes the text it recorded
// (TakeProblem) and puts back what stood before (SetProblem).
Error Found(Error error, const char* what, uint64_t number = UINT64_MAX);
Error Found(Error error, const std::string& what);
const std::string& LastProblem();
void ClearProblem();
std::string TakeProblem();
void SetProblem(std::string problem);

// Reads one sector of a structure: kCorrupt when it lies past the end of the
// source (a structure points outside the image), kUnreadable when it cannot
// be read.
Error ReadStructure(SectorSource& source, uint64_t sector, uint8_t* out);

// Reads all of a folder's data (at most kMaxFolderBytes).
Error ReadFolderData(std::shared_ptr<SectorSource> source, const Node& folder,
                     std::vector<uint8_t>& data);

// Names compare as Windows compares them on a disc: ASCII letters without
// regard to case, every other byte as it stands.
bool SameName(const std::string& a, const std::string& b);

}  // namespace sorvat
