// The disc-access library's readers on images built in memory: every
// allocation form of UDF and ISO 9660 read back byte for byte, files over
// 4 GiB, how paths are looked up, and images damaged in named ways.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/image_builder.h"
#include "library/file_reader.h"
#include "library/volume.h"

namespace {

using kit::ImageFile;
using kit::ImageOptions;
using kit::SectorImage;
using sorvat::Error;
using sorvat::FileReader;
using sorvat::MemorySource;
using sorvat::Node;
using sorvat::Volume;

// The switch has no default, so compilers that check enum switches can point out an Error added
// without a name. The "?" after it covers a value outside the enum.
const char* ErrorName(Error e) {
    switch (e) {
        case Error::kNone:
            return "none";
        case Error::kNotFound:
            return "not found";
        case Error::kPathNotFound:
            return "path not found";
        case Error::kUnreadable:
            return "unreadable";
        case Error::kCorrupt:
            return "corrupt";
        case Error::kUnsupported:
            return "unsupported";
        case Error::kNotDvdVideo:
            return "not DVD-Video";
        case Error::kOutOfMemory:
            return "out of memory";
    }
    return "?";
}

}  // namespace

namespace sorvat {
// gtest finds PrintTo through the namespace of the argument's type, so it has to be in sorvat and
// not in the unnamed namespace. Failed comparisons then print words in place of a number.
void PrintTo(Error e, std::ostream* out) { *out << ErrorName(e); }
}  // namespace sorvat

namespace {

// Copies the stored sectors, so an image has to be fully changed before it is passed in. Sectors
// at or past image.sectors are left out, which means that lowering the count cuts an image short
// and a sector added at its end needs the count raised.
std::shared_ptr<MemorySource> SourceOf(const SectorImage& image) {
    auto source = std::make_shared<MemorySource>(image.sectors);
    for (const auto& [sector, bytes] : image.stored())
        if (sector < image.sectors) memcpy(source->Sector(sector), bytes.data(), bytes.size());
    return source;
}

// i * 7 alone repeats every 256 bytes and would make all sectors alike. Adding i / 2048 shifts
// each sector by one, so sectors read in the wrong order show. With seed 3, byte 0 is 3, byte 1 is
// 10 and byte 2048 is 4. The seed keeps files apart.
std::string Pattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 2048 + seed) & 0xFF);
    return bytes;
}

// The sample disc's files, and a few that exercise corners: empty, small
// enough to sit in its entry, hidden, and one in a second folder.
std::vector<ImageFile> TestFiles() {
    std::vector<ImageFile> files = kit::SampleDiscFiles("pal_disc");
    // An empty file has no data to record, yet it has to be found and to read as zero bytes
    // without an error.
    files.push_back({"VIDEO_TS/EMPTY.BUP", ""});
    files.push_back({"VIDEO_TS/SMALL.DAT", Pattern(100, 3)});
    files.push_back({"VIDEO_TS/HIDDEN.DAT", Pattern(5000, 4), 0, true});
    // 17 bytes past three whole sectors, so the last sector is partly used and a reader that
    // returned whole sectors would give too much.
    files.push_back({"JACKET_P/J00___5L.MP2", Pattern(3 * 2048 + 17, 5)});
    return files;
}

// What a file reads as: its data, with the unrecorded pieces as zeros.
std::string Expected(const ImageFile& file, const ImageOptions& options) {
    std::string bytes = file.data;
    // Pieces alternate, recorded first and then a hole. With pieces of 4096 bytes, bytes 4096 to
    // 8191 and 12288 to 16383 become zeros. The minimum keeps the last hole within the file.
    if (options.holes && options.pieceBytes != 0)
        for (uint64_t at = options.pieceBytes; at < bytes.size(); at += 2 * options.pieceBytes)
            memset(bytes.data() + at, 0, std::min<uint64_t>(options.pieceBytes, bytes.size() - at));
    return bytes;
}

// Reads a whole file in reads of `chunk` bytes, as a host might.
std::string ReadAll(const std::shared_ptr<MemorySource>& source, const Node& node, uint32_t chunk) {
    // Each read starts where the one before ended, and the loop ends on a read of zero bytes,
    // which is how the reader tells the end. Errors are noted with EXPECT because gtest's fatal
    // assertions need a function returning void; the caller then also sees the data come out
    // short.
    FileReader reader(source, node);
    std::string out;
    std::vector<char> buffer(chunk);
    for (uint64_t at = 0;;) {
        uint32_t done = 0;
        Error error = reader.Read(at, buffer.data(), chunk, &done);
        EXPECT_EQ(error, Error::kNone) << "at " << at;
        if (done == 0 || error != Error::kNone) break;
        out.append(buffer.data(), done);
        at += done;
    }
    return out;
}

// Records a failed mount without stopping the test, since a function that returns a value cannot
// use a fatal assertion. Callers have to check the pointer before they use it.
std::unique_ptr<Volume> MountOrFail(const std::shared_ptr<MemorySource>& source) {
    std::unique_ptr<Volume> volume;
    Error error = Volume::Mount(source, volume);
    EXPECT_EQ(error, Error::kNone);
    return volume;
}

// ---- Every form, read back ---------------------------------------------------------

struct Form {
    // Also becomes part of the test's name, so it may hold only letters and digits.
    const char* name;
    ImageOptions options;
    Volume::Kind kind;
};

// Lets a table row state only what differs from the default options, as an expression that can
// stand in an initializer.
ImageOptions With(std::function<void(ImageOptions&)> change) {
    ImageOptions options;
    change(options);
    return options;
}

// Without this gtest would print a failing parameter as raw bytes.
void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }

class Forms : public testing::TestWithParam<Form> {};

TEST_P(Forms, EveryFileReadsBackByteForByte) {
    const Form& form = GetParam();
    std::vector<ImageFile> files = TestFiles();
    auto source = SourceOf(kit::BuildImage(files, form.options));
    std::unique_ptr<Volume> volume = MountOrFail(source);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->kind(), form.kind);
    for (const ImageFile& file : files) {
        Node node;
        ASSERT_EQ(volume->Lookup(file.path, node), Error::kNone) << file.path;
        EXPECT_FALSE(node.folder) << file.path;
        EXPECT_EQ(node.size, file.data.size()) << file.path;
        EXPECT_EQ(node.hidden, file.hidden) << file.path;
        const std::string expected = Expected(file, form.options);
        // Unaligned small reads and large ones take different paths.
        EXPECT_TRUE(ReadAll(source, node, 5000) == expected) << file.path << " in reads of 5000";
        // Reads of 5000 bytes begin at 0, 5000, 10000 and so on, mostly inside a sector, while
        // 65536 is exactly 32 sectors and keeps every read aligned.
        EXPECT_TRUE(ReadAll(source, node, 65536) == expected) << file.path << " in reads of 65536";
    }
    Node folder;
    // The folder is asked for in lower case, though the image was built with JACKET_P.
    ASSERT_EQ(volume->Lookup("jacket_p", folder), Error::kNone);
    EXPECT_TRUE(folder.folder);
}

// Each row changes one aspect of how the builder lays out the same files, so a failing row points
// at the form that is misread. The default options write both file systems, and those rows expect
// kUdf: UDF is used when both are there.
const Form kForms[] = {
    {"UdfShort", {}, Volume::Kind::kUdf},
    {"UdfLong", With([](ImageOptions& o) { o.allocation = ImageOptions::Allocation::kLong; }),
     Volume::Kind::kUdf},
    {"UdfEmbedded",
     With([](ImageOptions& o) { o.allocation = ImageOptions::Allocation::kEmbedded; }),
     Volume::Kind::kUdf},
    {"UdfExtendedEntries", With([](ImageOptions& o) { o.extendedEntries = true; }),
     Volume::Kind::kUdf},
    {"UdfExtentsOutOfOrder", With([](ImageOptions& o) { o.pieceBytes = 3 * 2048; }),
     Volume::Kind::kUdf},
    {"UdfUnrecordedExtents", With([](ImageOptions& o) {
         // ISO 9660 has no way to record a hole in a file, so this form is built with UDF alone.
         o.iso = false;
         o.pieceBytes = 2 * 2048;
         o.holes = true;
     }),
     Volume::Kind::kUdf},
    {"UdfContinuedAllocation", With([](ImageOptions& o) {
         // Long allocation descriptors take 16 bytes, twice the size of short ones, so a file in
         // many pieces fills the space in its entry sooner and its list has to go on in another
         // block.
         o.pieceBytes = 16 * 2048;
         o.continuation = true;
         o.allocation = ImageOptions::Allocation::kLong;
     }),
     Volume::Kind::kUdf},
    {"UdfWideNames", With([](ImageOptions& o) { o.wideNames = true; }), Volume::Kind::kUdf},
    {"UdfAnchorAtTheEndOnly", With([](ImageOptions& o) { o.endAnchorOnly = true; }),
     Volume::Kind::kUdf},
    {"Iso9660", With([](ImageOptions& o) { o.udf = false; }), Volume::Kind::kIso9660},
    {"Iso9660MultiExtent", With([](ImageOptions& o) {
         // With UDF off, pieces of two sectors give a longer file several directory records, which
         // the reader has to join into one file.
         o.udf = false;
         o.pieceBytes = 2 * 2048;
     }),
     Volume::Kind::kIso9660},
};

INSTANTIATE_TEST_SUITE_P(Library, Forms, testing::ValuesIn(kForms),
                         [](const testing::TestParamInfo<Form>& info) { return info.param.name; });

// ---- Files over 4 GiB ---------------------------------------------------------------

class LargeFile : public testing::TestWithParam<bool> {};

TEST_P(LargeFile, SizeAndOffsetsAreSixtyFourBit) {
    // 5 GiB, two whole sectors and 100 bytes. The size does not fit 32 bits, and the file ends
    // inside a sector.
    const uint64_t size = (uint64_t{5} << 30) + 4096 + 100;
    ImageOptions options;
    options.udf = GetParam();
    std::vector<ImageFile> files = {{"VIDEO_TS/VTS_01_1.VOB", "", size}};
    auto source = SourceOf(kit::BuildImage(files, options));
    std::unique_ptr<Volume> volume = MountOrFail(source);
    ASSERT_TRUE(volume);
    Node node;
    ASSERT_EQ(volume->Lookup("VIDEO_TS\\VTS_01_1.VOB", node), Error::kNone);
    EXPECT_EQ(node.size, size);
    EXPECT_GT(node.extents.size(), 1u) << "no extent holds more than 4 GiB";

    FileReader reader(source, node);
    // The last sector that is wholly filled. The size divided by 2048 is 2,621,442 whole sectors,
    // so the last of them has number 2,621,441 and starts at 5 GiB + 2048.
    const uint64_t last = (size / 2048 - 1) * 2048;
    // A UDF extent's length has 30 bits, so extents there stay below 1 GiB, and an ISO 9660 length
    // has 32. These offsets therefore fall in different extents and on both sides of the 4 GiB
    // line.
    for (uint64_t at :
         {uint64_t{0}, uint64_t{1} << 30, uint64_t{4} << 30, uint64_t{5} << 30, last}) {
        std::string bytes(2048, '\0');
        uint32_t done = 0;
        EXPECT_EQ(reader.Read(at, bytes.data(), 2048, &done), Error::kNone);
        EXPECT_EQ(done, 2048u);
        EXPECT_TRUE(bytes == kit::SparseMark(at)) << "the marked sector at offset " << at;
    }
    // The tail after the last whole sector, and nothing past the end.
    char tail[200];
    uint32_t done = 0;
    // Asks for 200 bytes where 100 are left: the read is shortened and succeeds. A read that
    // starts exactly at the end gives zero bytes, also without an error.
    EXPECT_EQ(reader.Read(last + 2048, tail, sizeof tail, &done), Error::kNone);
    EXPECT_EQ(done, 100u);
    EXPECT_EQ(reader.Read(size, tail, sizeof tail, &done), Error::kNone);
    EXPECT_EQ(done, 0u);
}

INSTANTIATE_TEST_SUITE_P(Library, LargeFile, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Udf" : "Iso9660";
                         });

// ---- Paths ---------------------------------------------------------------------------

TEST(Lookup, PathsAreTakenAsWindowsTakesThem) {
    auto source = SourceOf(kit::BuildImage(TestFiles()));
    std::unique_ptr<Volume> volume = MountOrFail(source);
    ASSERT_TRUE(volume);
    struct Case {
        const char* path;
        Error error;
        bool folder;
    };
    // Extra separators are skipped, and ".." at the root stays there: VIDEO_TS\.\..\.. ends at the
    // root, from which the rest is found. A last name that does not exist gives kNotFound. A
    // folder on the way that does not exist, or a file used as a folder, gives kPathNotFound.
    // Names match whole, so "VTS_01_1.VO" does not find the VOB.
    const Case cases[] = {
        {"VIDEO_TS\\VTS_01_1.VOB", Error::kNone, false},
        {"video_ts/vts_01_1.vob", Error::kNone, false},
        {"\\VIDEO_TS\\\\VTS_01_1.VOB", Error::kNone, false},
        {"VIDEO_TS\\.\\..\\..\\VIDEO_TS\\VTS_01_1.VOB", Error::kNone, false},
        {"", Error::kNone, true},
        {"Video_Ts", Error::kNone, true},
        {"VIDEO_TS\\VTS_09_1.VOB", Error::kNotFound, false},
        {"VIDEO_RM\\VIDEO_RM.DAT", Error::kPathNotFound, false},
        {"VIDEO_TS\\VIDEO_TS.IFO\\X", Error::kPathNotFound, false},
        {"VIDEO_TS\\VTS_01_1.VO", Error::kNotFound, false},
    };
    for (const Case& c : cases) {
        Node node;
        EXPECT_EQ(volume->Lookup(c.path, node), c.error) << c.path;
        // The node is looked at only after a success, as the test relies on nothing about its
        // content after a failure.
        if (c.error == Error::kNone) {
            EXPECT_EQ(node.folder, c.folder) << c.path;
        }
    }
}

// More folders than the volume keeps read: each is read again when it is
// needed, and every path still finds what it names, in both file systems.
TEST(Lookup, MoreFoldersThanTheVolumeKeepsAreAllFound) {
    std::vector<ImageFile> files = kit::SampleDiscFiles("pal_disc");
    const int kFolders = 300;
    for (int i = 0; i < kFolders; ++i)
        files.push_back({"EXTRA/F" + std::to_string(i) + "/DATA.BIN", Pattern(100, i)});
    for (bool udf : {true, false}) {
        SCOPED_TRACE(udf ? "UDF" : "ISO 9660");
        kit::ImageOptions options;
        options.udf = udf;
        auto source = SourceOf(kit::BuildImage(files, options));
        std::unique_ptr<Volume> volume = MountOrFail(source);
        ASSERT_TRUE(volume);
        // The first round reads more folders than are kept, so early ones have been dropped by its
        // end. The second round asks for those again and has to get the same answers.
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < kFolders; ++i) {
                const std::string path = "EXTRA\\F" + std::to_string(i) + "\\DATA.BIN";
                Node node;
                ASSERT_EQ(volume->Lookup(path, node), Error::kNone) << path;
                EXPECT_EQ(node.size, 100u) << path;
                sorvat::Listing listing;
                // Lists the folder the lookup has just been through, so both ways into the folder
                // have to agree on its one file.
                ASSERT_EQ(volume->List("EXTRA\\F" + std::to_string(i), listing), Error::kNone);
                ASSERT_EQ(listing.entries.size(), 1u);
                EXPECT_EQ(listing.entries[0].name, "DATA.BIN");
            }
    }
}

// ---- Damage ----------------------------------------------------------------------------

// A corruption of a built image, and what the volume makes of it.
struct Damage {
    const char* name;
    bool iso;                                 // the image has an ISO 9660 bridge
    std::function<void(SectorImage&)> apply;  // the damage
    Error mount;                              // what Mount says
    Volume::Kind kind = Volume::Kind::kUdf;   // when it mounts: which file system
    const char* path = nullptr;               // then: a lookup ...
    Error lookup = Error::kNone;              // ... and its result
    const char* says = "";                    // what the failure is told as, when one fails
};

// The name has to be one the builder recorded; at() throws on an unknown one, so a misspelt name
// stops the test and does not damage the wrong place. The pointer leads into the image itself, so
// writing through it changes the image.
uint8_t* At(SectorImage& image, const char* what) { return image.Sector(image.where.at(what)); }

// Writes the low byte first whatever the host's byte order: 4096 (0x1000) becomes 00 10 00 00.
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Changes a field of the descriptor that starts `what`'s sector and keeps its tag valid.
void Patch32(SectorImage& image, const char* what, size_t offset, uint32_t value) {
    // The field is changed first and the tag made anew afterwards. In the other order the tag
    // check would refuse the descriptor, and the test would never reach the check meant for the
    // field.
    PutLe32(At(image, what) + offset, value);
    image.Retag(image.where.at(what));
}

// Spelled with a slash like the paths of the sample files, because some tests find the file in
// that list by comparing with this text. The library's messages use a backslash.
const char kVob[] = "VIDEO_TS/VTS_01_1.VOB";

// An image has an anchor near its start and another at its end, and either is enough to find the
// volume. Both have to go before UDF counts as absent.
void BreakAnchors(SectorImage& image) {
    At(image, "anchor")[4] ^= 1;
    At(image, "anchor.end")[4] ^= 1;
}

// Rows fall into three groups: the damage is recovered from within UDF, the ISO 9660 tree takes
// over, or the mount or a lookup fails. Damage meant to stick is done to every copy of a
// structure, because the reader turns to the reserve sequence or the end anchor when the first one
// fails.
const Damage kDamage[] = {
    {"NoFileSystemAtAll", false,
     [](SectorImage& i) {
         // Replaces the built image with one of 600 sectors in which nothing is stored, long
         // enough to contain the places where both file systems are looked for.
         i = SectorImage();
         i.sectors = 600;
     },
     Error::kNotDvdVideo},
    {"FirstAnchorChecksumWrong", false, [](SectorImage& i) { At(i, "anchor")[4] ^= 1; },
     Error::kNone, Volume::Kind::kUdf, kVob},
    {"AnchorsChecksumsWrong", false, BreakAnchors, Error::kNotDvdVideo},
    {"AnchorsChecksumsWrongButIsoBridge", true, BreakAnchors, Error::kNone, Volume::Kind::kIso9660,
     kVob},
    {"MainSequenceBrokenReserveIntact", false, [](SectorImage& i) { At(i, "main.lvd")[0] = 0x77; },
     Error::kNone, Volume::Kind::kUdf, kVob},
    {"FirstAnchorsSequencesPastTheEnd", false,
     [](SectorImage& i) {
         // Offsets 20 and 28 of an anchor hold where the main and the reserve descriptor sequences
         // start. The tag stays valid, so the anchor is accepted and only following it fails; the
         // end anchor still leads to good sequences.
         Patch32(i, "anchor", 20, 0x7FFFFFFF);
         Patch32(i, "anchor", 28, 0x7FFFFFFF);
     },
     Error::kNone, Volume::Kind::kUdf, kVob},
    {"EverySequencePastTheEnd", false,
     [](SectorImage& i) {
         // With both anchors pointing away no sequence can be reached. 0x7FFFFFFF is the sector
         // 2147483647 that the expected message names.
         for (const char* anchor : {"anchor", "anchor.end"}) {
             Patch32(i, anchor, 20, 0x7FFFFFFF);
             Patch32(i, anchor, 28, 0x7FFFFFFF);
         }
     },
     Error::kCorrupt, Volume::Kind::kUdf, nullptr, Error::kNone,
     "a structure points at sector 2147483647, past the end of the image"},
    {"PartitionPastTheEnd", true,
     [](SectorImage& i) {
         // Moves the start of the partition, at offset 188, in both sequences. If only the main
         // one were changed, the reserve could still give a good partition and the bridge would
         // not be needed.
         Patch32(i, "main.pd", 188, 0x7FFFFF00);
         Patch32(i, "reserve.pd", 188, 0x7FFFFF00);
     },
     Error::kNone, Volume::Kind::kIso9660, kVob},
    {"BlockSizeNot2048", false,
     [](SectorImage& i) {
         // Offset 212 of the logical volume descriptor is the block size. The descriptor stays
         // well formed, hence "unsupported" and not "corrupt".
         Patch32(i, "main.lvd", 212, 4096);
         Patch32(i, "reserve.lvd", 212, 4096);
     },
     Error::kUnsupported, Volume::Kind::kUdf, nullptr, Error::kNone,
     "its UDF blocks are of 4096 bytes, not 2048"},
    {"PartitionMapOfAnotherType", false,
     [](SectorImage& i) {
         // The partition maps start at offset 440, and the first byte of a map is its type. A
         // single byte is set, so the tag is renewed here and not through Patch32.
         for (const char* lvd : {"main.lvd", "reserve.lvd"}) {
             At(i, lvd)[440] = 2;
             i.Retag(i.where.at(lvd));
         }
     },
     Error::kUnsupported, Volume::Kind::kUdf, nullptr, Error::kNone,
     "its UDF partition 0 is of a kind this library does not read"},
    {"FileSetTagWrong", false, [](SectorImage& i) { At(i, "fsd")[4] ^= 1; }, Error::kCorrupt,
     Volume::Kind::kUdf, nullptr, Error::kNone,
     "the UDF file set descriptor at block 0 fails its tag checksum"},
    {"RootPastThePartition", false, [](SectorImage& i) { Patch32(i, "fsd", 404, 0x01000000); },
     Error::kCorrupt, Volume::Kind::kUdf, nullptr, Error::kNone,
     "its UDF file entry is recorded at block 16777216, past the end of its partition"},
    // The root's entry copied to a sector past the partition's end, and the file
    // set pointing there: a block outside its partition is refused even where
    // the image holds a valid entry.
    {"RootPastThePartitionOnACopyOfIt", false,
     [](SectorImage& i) {
         // The old count is the index of the new sector, and raising it keeps SourceOf from
         // leaving the copy out. The file set descriptor is block 0 of the partition, so
         // subtracting its sector turns the copy's sector into a block number.
         const uint64_t copy = i.sectors++;
         memcpy(i.Sector(copy), At(i, "entry:"), 2048);
         Patch32(i, "fsd", 404, static_cast<uint32_t>(copy - i.where.at("fsd")));
     },
     Error::kCorrupt, Volume::Kind::kUdf, nullptr, Error::kNone, "past the end of its partition"},
    {"NoVideoFolder", false,
     [](SectorImage& i) {
         // The identifier of VIDEO_TS renamed to VIDEO_TX.
         uint8_t* d = At(i, "folder:");
         // Looks for the name as recorded: the byte 8, which marks one byte per character, then
         // the eight letters. The identifier's fixed part is 38 bytes, so it starts at `at - 38`,
         // and its tag is renewed there and not at the start of the sector.
         for (int at = 0; at + 46 < 2048; ++at)
             if (memcmp(d + at, "\x08VIDEO_TS", 9) == 0) {
                 d[at + 8] = 'X';
                 i.Retag(i.where.at("folder:"), static_cast<uint32_t>(at - 38));
             }
     },
     Error::kNotDvdVideo},
    {"AllocationLengthBeyondTheEntry", false,
     [](SectorImage& i) { Patch32(i, "entry:VIDEO_TS/VTS_01_1.VOB", 172, 4000); }, Error::kNone,
     Volume::Kind::kUdf, kVob, Error::kCorrupt, "records more than its block holds"},
    {"ExtentPastThePartition", false,
     [](SectorImage& i) { Patch32(i, "entry:VIDEO_TS/VTS_01_1.VOB", 180, 0x00FFFFFF); },
     Error::kNone, Volume::Kind::kUdf, kVob, Error::kCorrupt,
     "its UDF extent starts at block 16777215, past the end of its partition"},
    // A length beyond what the extents record: what they record is read.
    {"AbsurdInformationLength", false,
     [](SectorImage& i) {
         // Offset 60 is the upper half of the 64-bit length, so 0x100 there adds 1 TiB. The
         // extents are left alone, and they are what limits the folder and the file.
         Patch32(i, "entry:VIDEO_TS", 60, 0x100);
         Patch32(i, "entry:VIDEO_TS/VTS_01_1.VOB", 60, 0x100);
     },
     Error::kNone, Volume::Kind::kUdf, kVob},
    {"FileEntryTagWrong", false,
     [](SectorImage& i) { At(i, "entry:VIDEO_TS/VTS_01_1.VOB")[0] = 0; }, Error::kNone,
     Volume::Kind::kUdf, kVob, Error::kCorrupt, "fails its tag checksum"},
    {"IdentifiersCutShort", false,
     [](SectorImage& i) {
         // The last identifier of VIDEO_TS claims more bytes than the folder holds.
         uint8_t* d = At(i, "folder:VIDEO_TS");
         // A file identifier's tag number is 257, stored as two bytes of value 1, and identifiers
         // start at multiples of four. The last match is the folder's last entry. Offset 36 is the
         // length of an optional area before the name; 255 there pushes the entry's end past the
         // folder's.
         int last = -1;
         for (int at = 0; at + 38 < 2048; at += 4)
             if (d[at] == 1 && d[at + 1] == 1) last = at;
         d[last + 36] = 0xFF;
         i.Retag(i.where.at("folder:VIDEO_TS"), static_cast<uint32_t>(last));
     },
     Error::kNone, Volume::Kind::kUdf, "VIDEO_TS/VTS_02_1.VOB", Error::kCorrupt,
     "the UDF entries of folder VIDEO_TS are damaged before the name could be found"},
    {"IsoRootPastTheVolume", false,
     [](SectorImage& i) {
         // ISO 9660 alone, its root record moved past the volume's end.
         i = kit::BuildImage(kit::SampleDiscFiles("pal_disc"),
                             With([](ImageOptions& o) { o.udf = false; }));
         // The root's record is at offset 156 of the primary volume descriptor, and its sector
         // number starts 2 bytes in. 0x00FFFFFF is the sector 16777215 told in the message.
         PutLe32(At(i, "iso.pvd") + 156 + 2, 0x00FFFFFF);
     },
     Error::kCorrupt, Volume::Kind::kIso9660, nullptr, Error::kNone,
     "an ISO 9660 record points at sector 16777215, past the end of its volume"},
    {"IsoRecordOverrunsItsSector", false,
     [](SectorImage& i) {
         i = kit::BuildImage(kit::SampleDiscFiles("pal_disc"),
                             With([](ImageOptions& o) { o.udf = false; }));
         // The records for "." and ".." take 34 bytes each, so the first named entry starts at
         // offset 68 and its first byte is its length. A record needs 33 bytes before its name, so
         // 20 cannot be right.
         uint8_t* d = At(i, "iso.folder:VIDEO_TS");
         d[34 + 34] = 20;  // the first entry after "." and "..", shorter than its name
     },
     Error::kNone, Volume::Kind::kIso9660, kVob, Error::kCorrupt,
     "the ISO 9660 entries of folder VIDEO_TS are damaged before the name could be found"},
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class Damaged : public testing::TestWithParam<Damage> {};

TEST_P(Damaged, FailsClearlyOrFallsBack) {
    const Damage& damage = GetParam();
    ImageOptions options;
    options.iso = damage.iso;
    SectorImage image = kit::BuildImage(kit::SampleDiscFiles("pal_disc"), options);
    damage.apply(image);
    auto source = SourceOf(image);
    std::unique_ptr<Volume> volume;
    // Fatal, because the checks below depend on whether there is a volume. After the expected
    // failure the test goes no further than the message.
    ASSERT_EQ(Volume::Mount(source, volume), damage.mount);
    // What failed is told; what was recovered from leaves nothing behind.
    const bool mountFails = damage.mount != Error::kNone && damage.mount != Error::kNotDvdVideo;
    // kNotDvdVideo is left out because its status already says everything; the table gives no
    // words for it.
    if (mountFails) {
        EXPECT_NE(sorvat::LastProblem().find(damage.says), std::string::npos)
            << "told: " << sorvat::LastProblem();
    }
    if (damage.mount != Error::kNone) return;
    EXPECT_EQ(sorvat::LastProblem(), "");
    EXPECT_EQ(volume->kind(), damage.kind);
    Node node;
    // Starts the lookup with no problem recorded, so whatever is told afterwards comes from the
    // lookup.
    sorvat::ClearProblem();
    EXPECT_EQ(volume->Lookup(damage.path, node), damage.lookup) << damage.path;
    if (damage.lookup != Error::kNone) {
        EXPECT_NE(sorvat::LastProblem().find(damage.says), std::string::npos)
            << "told: " << sorvat::LastProblem();
    } else {
        EXPECT_EQ(sorvat::LastProblem(), "");
    }
    // Guards the table itself. An empty `says` is found in any message, so a row whose lookup
    // fails without stating its words would pass unnoticed.
    EXPECT_TRUE(*damage.says != 0 || (!mountFails && damage.lookup == Error::kNone))
        << "a failure without the words it is told in";
}

INSTANTIATE_TEST_SUITE_P(Library, Damaged, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<Damage>& info) {
                             return info.param.name;
                         });

// Structures that point back at themselves end within their bounds.
TEST(Damaged, LoopsEnd) {
    ImageOptions options;
    options.iso = false;
    // Pieces of 8 sectors split the VOB into many extents, so that its list of them goes on in a
    // further block, which is the one changed below.
    options.pieceBytes = 8 * 2048;
    options.continuation = true;
    SectorImage image = kit::BuildImage(kit::SampleDiscFiles("pal_disc"), options);
    // The continuation of VTS_01_1.VOB's allocation names itself as its last entry.
    uint64_t aed = image.where.at("aed:VIDEO_TS/VTS_01_1.VOB");
    uint8_t* a = image.Sector(aed);
    // In a continuation block the byte length of the list is at offset 20 and the list itself
    // starts at 24. Short descriptors are 8 bytes, so the last one begins 8 bytes before the end
    // of the list.
    uint32_t length = a[20] | a[21] << 8;
    // The top two bits of an extent's length give its kind, and 3 means that the list goes on at
    // the place named. The block number is counted from the partition's start at sector 257, so
    // the block names itself.
    PutLe32(a + 24 + length - 8, 2048 | 3u << 30);
    PutLe32(a + 24 + length - 4, static_cast<uint32_t>(aed - 257));
    image.Retag(aed);
    // The main sequence goes on in itself.
    uint8_t* pointer = image.Sector(35);
    memset(pointer, 0, 2048);
    // Builds a volume descriptor pointer, which has tag number 3 and the next part of the sequence
    // at offsets 20 and 24. That part is sectors 32 to 35 and contains this pointer at 35, so
    // following it without a limit would never end.
    PutLe32(pointer + 20, 4 * 2048);
    PutLe32(pointer + 24, 32);
    pointer[0] = 3;
    image.Retag(35);
    auto source = SourceOf(image);
    std::unique_ptr<Volume> volume = MountOrFail(source);
    ASSERT_TRUE(volume);
    Node node;
    EXPECT_EQ(volume->Lookup(kVob, node), Error::kCorrupt);
    // Damage to one file's list leaves the rest of the folder usable.
    EXPECT_EQ(volume->Lookup("VIDEO_TS/VTS_01_0.IFO", node), Error::kNone);
}

// A bridge image whose UDF tree is damaged where a file is reached reads that
// file from its intact ISO 9660 tree, and says it did.
TEST(Damaged, ADamagedUdfTreeFallsBackToTheBridgePerFile) {
    const std::vector<ImageFile> files = kit::SampleDiscFiles("pal_disc");
    const ImageFile* vob = nullptr;
    for (const ImageFile& file : files)
        if (file.path == kVob) vob = &file;
    ASSERT_NE(vob, nullptr);
    const std::pair<const char*, std::function<void(SectorImage&)>> damages[] = {
        {"a file entry's checksum", [](SectorImage& i) { At(i, "entry:VIDEO_TS/VTS_01_1.VOB")[4] ^= 1; }},
        {"VIDEO_TS pointing at the root",
         [](SectorImage& i) {
             const uint8_t* fsd = At(i, "fsd");
             // Offset 404 of the file set descriptor is the block of the root folder's entry.
             const uint32_t root = uint32_t(fsd[404] | fsd[405] << 8 | fsd[406] << 16 | fsd[407] << 24);
             uint8_t* d = At(i, "folder:");
             for (int at = 0; at + 46 < 2048; ++at)
                 if (memcmp(d + at, "\x08VIDEO_TS", 9) == 0) {
                     // The identifier starts 38 bytes before the name, and the block of the entry
                     // it leads to is at its offset 24. VIDEO_TS then leads back to the root, with
                     // every tag valid, so the fault is in the tree and not in a checksum.
                     PutLe32(d + at - 38 + 24, root);
                     i.Retag(i.where.at("folder:"), static_cast<uint32_t>(at - 38));
                 }
         }},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        SectorImage image = kit::BuildImage(files);
        damage(image);
        auto source = SourceOf(image);
        std::unique_ptr<Volume> volume = MountOrFail(source);
        ASSERT_TRUE(volume);
        EXPECT_EQ(volume->kind(), Volume::Kind::kUdf);
        // The mount itself does not find the damage. The flag changes with the first lookup that
        // has to use the other tree.
        EXPECT_FALSE(volume->fellBack());
        Node node;
        ASSERT_EQ(volume->Lookup(kVob, node), Error::kNone);
        EXPECT_TRUE(volume->fellBack());
        EXPECT_EQ(node.size, vob->data.size());
        // The node found through the ISO 9660 tree is read by the same reader from the same
        // source, and has to give the original bytes.
        EXPECT_TRUE(ReadAll(source, node, 65536) == vob->data);
        // One note for the mount, naming the first file and why.
        ASSERT_EQ(volume->Lookup("VIDEO_TS/VTS_01_0.IFO", node), Error::kNone);
        const std::string note = volume->fallbackNote();
        // Checked after a second file has been looked up, so the note has to keep the name of the
        // first.
        EXPECT_EQ(note.rfind("its UDF file tree is damaged (VIDEO_TS\\VTS_01_1.VOB", 0), 0u)
            << note;
        EXPECT_NE(note.find("read from its ISO 9660 tree"), std::string::npos) << note;
    }
}

// An entry that still tells the file's length, though the file cannot be
// read from it (its allocation runs past its block): the ISO 9660 copy is
// taken only when it is of that length.
TEST(Damaged, TheBridgeIsTakenOnlyWhereItAgreesOnTheSize) {
    const std::vector<ImageFile> files = kit::SampleDiscFiles("pal_disc");
    const char entry[] = "entry:VIDEO_TS/VTS_01_1.VOB";
    for (bool agrees : {true, false}) {
        SCOPED_TRACE(agrees ? "same size" : "another size");
        SectorImage image = kit::BuildImage(files);
        // Offset 172 is the byte length of the entry's allocation list. 4000 cannot fit a block of
        // 2048, but the file's length elsewhere in the entry stays good and can be compared with
        // the bridge's.
        Patch32(image, entry, 172, 4000);
        if (!agrees) {
            // The size in the bridge's record of the file, both byte orders, one sector less.
            uint8_t* d = At(image, "iso.folder:VIDEO_TS");
            for (int at = 0; at + 45 < 2048; ++at)
                if (memcmp(d + at + 33, "VTS_01_1.VOB", 12) == 0) {
                    // In an ISO 9660 record the size is at offset 10 with its low byte first and
                    // again at 14 with its high byte first, and the name is at 33. Both copies are
                    // changed alike, so the record stays consistent and only its size disagrees
                    // with UDF.
                    const uint32_t size = uint32_t(d[at + 10] | d[at + 11] << 8 | d[at + 12] << 16 |
                                                   d[at + 13] << 24) -
                                          2048;
                    PutLe32(d + at + 10, size);
                    for (int b = 0; b < 4; ++b) d[at + 14 + b] = uint8_t(size >> (24 - 8 * b));
                }
        }
        auto source = SourceOf(image);
        std::unique_ptr<Volume> volume = MountOrFail(source);
        ASSERT_TRUE(volume);
        Node node;
        sorvat::ClearProblem();
        EXPECT_EQ(volume->Lookup(kVob, node), agrees ? Error::kNone : Error::kCorrupt);
        EXPECT_EQ(volume->fellBack(), agrees);
        if (!agrees) {
            // When the bridge is turned down, the caller is told what was wrong with the UDF
            // entry.
            EXPECT_NE(sorvat::LastProblem().find("records more than its block holds"),
                      std::string::npos)
                << sorvat::LastProblem();
        }
    }
}

// An extent recorded longer than its partition holds, as some authoring tools
// pad it: the bytes the file's recorded length covers are read; a recorded
// length that itself runs past the partition is refused.
TEST(Damaged, AnExtentPastThePartitionReadsWhatTheFilesLengthCovers) {
    ImageOptions options;
    // With no second tree, the result can come only from how the UDF extent is read.
    options.iso = false;
    const std::vector<ImageFile> files = kit::SampleDiscFiles("pal_disc");
    const ImageFile* vob = nullptr;
    for (const ImageFile& file : files)
        if (file.path == kVob) vob = &file;
    ASSERT_NE(vob, nullptr);
    const char entry[] = "entry:VIDEO_TS/VTS_01_1.VOB";
    for (bool lengthPastToo : {false, true}) {
        SCOPED_TRACE(lengthPastToo ? "the recorded length past the partition too" : "padding");
        SectorImage image = kit::BuildImage(files, options);
        auto le32 = [](const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24); };
        // Offset 192 of the partition descriptor is its length in blocks, and offset 180 of this
        // entry is the first block of the file's first extent, counted from the partition's start.
        const uint32_t partitionLength = le32(At(image, "main.pd") + 192);
        const uint32_t block = le32(At(image, entry) + 180);
        // Keeps the unsigned subtraction below from wrapping.
        ASSERT_LT(block, partitionLength);
        // Ten blocks more than the partition has left. In a partition of 1000 blocks with the file
        // at 400, that is 610 blocks or 1,249,280 bytes.
        const uint32_t past = (partitionLength - block + 10) * 2048;
        // Offset 176 is the length of the extent and offset 56 the low half of the file's own
        // length. Changing the first alone leaves a file shorter than its extent; changing both
        // makes the file itself claim blocks outside the partition.
        Patch32(image, entry, 176, past);
        if (lengthPastToo) Patch32(image, entry, 56, past);
        auto source = SourceOf(image);
        std::unique_ptr<Volume> volume = MountOrFail(source);
        ASSERT_TRUE(volume);
        Node node;
        if (lengthPastToo) {
            EXPECT_EQ(volume->Lookup(kVob, node), Error::kCorrupt);
            continue;
        }
        ASSERT_EQ(volume->Lookup(kVob, node), Error::kNone);
        EXPECT_EQ(node.size, vob->data.size());
        EXPECT_TRUE(ReadAll(source, node, 65536) == vob->data);
    }
}

// What a device that will not tell its length is sized by: the sectors its
// file systems record (the larger, for a bridge), none without one.
TEST(RecordedSize, IsWhatTheFileSystemsSay) {
    for (bool udf : {true, false})
        for (bool iso : {true, false}) {
            if (!udf && !iso) continue;
            SCOPED_TRACE(std::string(udf ? "UDF " : "") + (iso ? "ISO 9660" : ""));
            ImageOptions options;
            options.udf = udf;
            options.iso = iso;
            SectorImage image = kit::BuildImage(kit::SampleDiscFiles("pal_disc"), options);
            // The source reads on past the volume, as a device read in whole sectors does.
            image.sectors += 5000;
            auto source = SourceOf(image);
            const uint64_t recorded = Volume::RecordedSectors(*source);
            // The count has to reach at least the first sector of the VOB, and must not include
            // the 5000 sectors added after the volume. The test gives bounds because the two file
            // systems need not record the same end.
            EXPECT_GE(recorded, image.where.at("data:VIDEO_TS/VTS_01_1.VOB") + 1);
            EXPECT_LE(recorded, image.sectors - 5000);
        }
    MemorySource blank(1000);
    EXPECT_EQ(Volume::RecordedSectors(blank), 0u);
}

TEST(Damaged, UnreadableSectorsStopAReadWhereTheyAre) {
    ImageOptions options;
    options.iso = false;
    std::vector<ImageFile> files = {{"VIDEO_TS/VTS_01_1.VOB", Pattern(10 * 2048, 1)}};
    SectorImage image = kit::BuildImage(files, options);
    const uint64_t data = image.where.at("data:VIDEO_TS/VTS_01_1.VOB");
    auto source = SourceOf(image);
    // The fifth of the file's ten sectors, so good data lies on both sides of it.
    source->MarkUnreadable(data + 4);
    std::unique_ptr<Volume> volume = MountOrFail(source);
    ASSERT_TRUE(volume);
    Node node;
    ASSERT_EQ(volume->Lookup(kVob, node), Error::kNone);
    FileReader reader(source, node);
    std::string bytes(10 * 2048, '\0');
    uint32_t done = 0;
    // Everything before the bad sector arrives, and nothing after it.
    EXPECT_EQ(reader.Read(100, bytes.data(), 9 * 2048, &done), Error::kUnreadable);
    // The read starts at byte 100 and the bad sector at byte 8192, so 8092 bytes arrive. The count
    // is set although the read fails, and the caller may use that much.
    EXPECT_EQ(done, 4 * 2048u - 100);
    EXPECT_EQ(bytes.substr(0, done), files[0].data.substr(100, done));
    // Starts inside the bad sector, so there is nothing before it to return.
    EXPECT_EQ(reader.Read(4 * 2048 + 10, bytes.data(), 100, &done), Error::kUnreadable);
    EXPECT_EQ(done, 0u);
    // The sectors after it read as before.
    EXPECT_EQ(reader.Read(5 * 2048, bytes.data(), 5 * 2048, &done), Error::kNone);
    EXPECT_EQ(bytes.substr(0, done), files[0].data.substr(5 * 2048));

    // A source whose anchor cannot be read, with nothing else on it.
    auto blank = std::make_shared<MemorySource>(1000);
    // Sector 256 is where UDF's first anchor is looked for. As it cannot be read, the mount
    // reports kUnreadable and not kNotDvdVideo: what could not be read does not count as evidence
    // that there is no disc.
    blank->MarkUnreadable(256);
    EXPECT_EQ(Volume::Mount(blank, volume), Error::kUnreadable);
}

}  // namespace
