// Whole DVD-Video discs for tests, described in a few lines and written as
// real files: VIDEO_TS.IFO, VTS_nn_0.IFO with their cell address tables and
// program chains, and VOB files with a NAV pack at the start of every cell.
//
//   kit::Disc disc;
//   disc.titleSets.resize(1);
//   disc.titleSets[0].title.cells = {{.vobId = 1, .cellId = 1, .lastSector = 9}};
//   disc.titleSets[0].pgcs = {{.programMap = {1}, .cells = {{kit::Time(0, 0, 1, 0), 1, 1}}}};
//   kit::WrittenDisc written = kit::WriteDisc(dir, disc);
//
// Faults are then applied to the written files by name (see the helpers at
// the end), so a failure case is one short line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/temp_dir.h"

namespace kit {

constexpr uint32_t kSector = 2048;

// Attribute bytes of one domain, as stored in the information file's header.
// `audio` and `subpicture` are the count field followed by the entries; they
// are written as given, cut to the room the header has.
struct Attributes {
    std::array<uint8_t, 2> video{0x40, 0x00};  // MPEG-2, NTSC, 4:3
    std::vector<uint8_t> audio{0x00, 0x00};
    std::vector<uint8_t> subpicture{0x00, 0x00};
};

// A count field and the entries after it.
std::vector<uint8_t> AudioField(const std::vector<std::array<uint8_t, 8>>& entries);
std::vector<uint8_t> SubpictureField(const std::vector<std::array<uint8_t, 6>>& entries);

// How the NAV pack at a cell's first sector is spoilt, if at all.
enum class NavFault {
    None,
    NoNavPack,        // the sector holds ordinary data
    BadPciStartCode,  // 0x026 is not 00 00 01 BF
    BadPciSubstream,  // 0x02C is not 00
    BadDsiStartCode,  // 0x400 is not 00 00 01 BF
    BadDsiSubstream,  // 0x406 is not 01
};

// One entry of a cell address table, and the NAV pack at its first sector.
struct Cell {
    uint16_t vobId = 1;
    uint8_t cellId = 1;
    uint32_t firstSector = 0;
    uint32_t lastSector = 0;  // inclusive; 0 and 0xFFFFFFFF are written as they stand
    uint32_t startPtm = 0;    // VOBU_S_PTM
    uint32_t videoStart = 0;  // VOB_V_S_PTM
    uint32_t videoEnd = 0;    // VOB_V_E_PTM
    NavFault nav = NavFault::None;
};

// A NAV pack written field by field, as a player follows it from one VOB unit
// to the next. Relative addresses count sectors from the pack itself.
struct NavPack {
    uint32_t sector = 0;      // NV_PCK_LBN: its sector in the VOB set
    uint32_t startPtm = 0;    // VOBU_S_PTM
    uint32_t endPtm = 0;      // VOBU_E_PTM
    uint32_t vobuEnd = 0;     // VOBU_EA: the unit's last sector
    uint16_t vobId = 1;       // VOBU_VOB_IDN
    uint8_t cellId = 1;       // VOBU_C_IDN
    uint16_t smlCategory = 0; // SML_PBI category: 0x4000 interleaved unit, 0x2000 its start, 0x1000 its end
    uint32_t ilvuEnd = 0;     // ILVU_EA: the interleaved unit's last sector
    uint32_t nextIlvu = 0;    // NXT_ILVU_SA: the angle's next unit, 0x7FFFFFFF none
    uint16_t nextIlvuSize = 0;            // NXT_ILVU_SZ
    std::array<uint32_t, 9> smlAngle{};   // SML_AGLI: each angle's next unit, 0x7FFFFFFF none
    std::array<uint16_t, 9> smlAngleSize{};
    std::array<uint32_t, 9> nsmlAngle{};  // NSML_AGLI: where to go on in each angle; bit 31 backwards
    uint32_t nextVobu = 0x3FFFFFFF;       // VOBU_SRI: 0x80000000 | next unit, 0x3FFFFFFF end of cell
    uint32_t prevVobu = 0x3FFFFFFF;
    uint32_t videoStart = 0;  // VOB_V_S_PTM
    uint32_t videoEnd = 0;    // VOB_V_E_PTM
};

// A menu or title domain: its attributes, its cell address table and its VOB set.
struct Domain {
    Attributes attributes;
    std::vector<Cell> cells;
    // Sectors of the VOB set; 0 means just past the last sector that a cell names.
    uint32_t vobSectors = 0;
    // Title domains: the sizes in sectors of VTS_nn_1.VOB, VTS_nn_2.VOB, ...;
    // empty means one file holding the whole set. Bytes past them are not written.
    std::vector<uint32_t> fileSectors;
    // NAV packs written over the VOB set (after the cells' own): a domain laid
    // out VOB unit by VOB unit. When there are any, every other sector of the
    // set carries its own sector number in its first four bytes (0x80 | 7 bits
    // each), so that no two sectors read alike.
    std::vector<NavPack> navPacks{};
};

// Four bytes of a cell playback time: BCD hours, minutes, seconds, and the
// frame byte (bits 7-6 11 for 30 frames per second, 01 for 25).
std::array<uint8_t, 4> Time(int hours, int minutes, int seconds, int frames, bool fps30 = false);

// One cell of a program chain: its playback time and its position entry.
struct PgcCell {
    std::array<uint8_t, 4> time{0, 0, 0, 0x40};
    uint16_t vobId = 1;
    uint8_t cellId = 1;
    // C_CAT's first byte: block mode (bits 7-6), block type (5-4), seamless,
    // interleaved, STC discontinuity, seamless angle change (bits 3 to 0).
    uint8_t category = 0;
    uint32_t firstVobu = 0;      // C_FVOBU_SA
    uint32_t firstIlvuEnd = 0;   // C_FILVU_EA
    uint32_t lastVobu = 0;       // C_LVOBU_SA
    uint32_t lastSector = 0;     // C_LVOBU_EA
};

struct Pgc {
    uint8_t titleNumber = 1;  // bits 6-0 of the search pointer's first byte
    bool entry = true;        // bit 7 of it
    std::vector<uint8_t> programMap{1};
    std::vector<PgcCell> cells;
    int programCountByte = -1;  // PGC byte 0x02; -1: programMap.size()
    int cellCountByte = -1;     // PGC byte 0x03; -1: cells.size()
    std::array<uint8_t, 4> time{0, 0, 0, 0};  // PGC_PB_TM
    // Pre-commands, 8 bytes each (a first-play chain's jump to a title).
    std::vector<std::array<uint8_t, 8>> preCommands{};
};

struct TitleSet {
    bool hasMenu = false;
    Domain menu;
    Domain title;
    std::vector<Pgc> pgcs;
    // Also the tables a player needs beyond the ones above: the part-of-title
    // table (each entry chain's programs as its parts), the title VOB unit
    // address map (the sectors of `title.navPacks`) and the set's last sector.
    bool playable = false;
};

// One entry of the video manager's title search pointer table (TT_SRPT).
struct TitleEntry {
    uint8_t titleSet = 1;       // VTSN
    uint8_t titleSetTitle = 1;  // VTS_TTN
    uint16_t chapters = 1;      // PTT_Ns
    uint8_t angles = 1;         // AGL_Ns
    uint8_t playbackType = 0;   // TT_PB_TY
};

struct Disc {
    // TT_SRPT as written; not given: one entry per title (an entry chain's
    // title number) of each title set in turn, chapters its program count.
    std::optional<std::vector<TitleEntry>> titles;
    bool hasMenu = false;
    Domain menu;  // the video manager's menu domain
    std::vector<TitleSet> titleSets;
    int titleSetCountByte = -1;  // VIDEO_TS.IFO byte 0x03F; -1: titleSets.size()
    // Files written into a VIDEO_RM folder beside the video folder.
    std::vector<std::string> videoRmFiles;
    // Also what a player starts from: a first-play chain that jumps to title 1,
    // the disc's volume fields and the title sets' sizes. Makes every title set
    // playable too.
    bool playable = false;
};

inline const std::vector<std::string> kAllVideoRmFiles{"VIDEO_RM.DAT", "VIDEO_RM.IFO",
                                                       "VIDEO_RM.BUP"};

// Where the writer put the tables of one information file (byte offsets).
struct IfoLayout {
    std::string path;
    uint32_t size = 0;
    uint32_t titleSearch = 0;    // TT_SRPT, video manager only
    uint32_t menuCadt = 0;       // 0 when absent
    uint32_t titleCadt = 0;      // title sets only
    uint32_t pgcit = 0;          // title sets only
    std::vector<uint32_t> pgcs;  // each PGC's offset in the file
};

struct WrittenDisc {
    std::string folder;  // the video folder, without a final separator
    IfoLayout vmg;
    std::vector<IfoLayout> vts;  // index n for title set n; index 0 unused

    std::string file(const std::string& name) const;  // a path in the video folder
    std::string vmgPath() const { return vmg.path; }
    std::string vtsPath(int n) const { return vts.at(n).path; }
    std::string menuVob(int n) const;              // VIDEO_TS.VOB or VTS_nn_0.VOB
    std::string titleVob(int n, int k = 1) const;  // VTS_nn_k.VOB
};

// Writes the disc into `dir`/VIDEO_TS (and `dir`/VIDEO_RM). Title set i of
// `disc.titleSets` becomes VTS_(i+1). Fails the calling test on an I/O error.
WrittenDisc WriteDisc(const TempDir& dir, const Disc& disc);

// Four title sets of two titles each, every cell of its own size and every
// title set's times its own, the title table numbering them in an order of
// its own (3, 1, 4, 2): each title set read alone must hold what it holds in
// the open of all of them.
Disc FourTitleSets();

// The bytes of the information files alone, for callers that write them elsewhere.
std::vector<uint8_t> VmgIfoBytes(const Disc& disc, IfoLayout* layout = nullptr);
std::vector<uint8_t> VtsIfoBytes(const TitleSet& titleSet, IfoLayout* layout = nullptr);
// The bytes of a domain's VOB set as one run (NAV packs at every cell start).
std::vector<uint8_t> VobSetBytes(const Domain& domain);
// A NAV pack as a probe expects it.
std::vector<uint8_t> NavPackBytes(uint32_t startPtm, uint32_t videoStart, uint32_t videoEnd,
                                  NavFault fault = NavFault::None);
// A NAV pack with every field of `pack`.
std::vector<uint8_t> NavPackBytes(const NavPack& pack);

// ------------------------------------------------------------ named faults
// Each changes one written file in place and fails the calling test when the
// file cannot be changed.

void PatchBytes(const std::string& path, uint32_t offset, const std::vector<uint8_t>& bytes);
void PatchU16(const std::string& path, uint32_t offset, uint16_t value);  // big-endian
void PatchU32(const std::string& path, uint32_t offset, uint32_t value);  // big-endian
void TruncateFile(const std::string& path, uint32_t size);
void RemoveFile(const std::string& path);

// Header fields and table fields by name.
constexpr uint32_t kVmgTitleSetCount = 0x03F;  // one byte
constexpr uint32_t kMenuVobStart = 0x0C0;
constexpr uint32_t kTitleSearchSector = 0x0C4;  // video manager
constexpr uint32_t kPgcitSector = 0x0CC;
constexpr uint32_t kMenuCadtSector = 0x0D8;
constexpr uint32_t kTitleCadtSector = 0x0E0;
constexpr uint32_t kTableEndAddress = 0x04;  // in a cell address table or the PGCIT
constexpr uint32_t kTableHeader = 8;

// The first twelve bytes of an information file replaced by `identifier`.
void SetIdentifier(const std::string& path, const std::string& identifier);
// A table's end address (table at byte `table` of the file) set to `value`.
void SetEndAddress(const std::string& path, uint32_t table, uint32_t value);
// The file cut so that it ends `bytesIn` bytes into the table at `table`.
void TruncateInside(const std::string& path, uint32_t table, uint32_t bytesIn);

// The byte offset in information file `path` of entry `index` (from 0) of its
// menu or title cell address table, whose last sector lies 8 bytes further.
uint32_t CellEntryOffset(const std::string& path, bool title, uint32_t index);

// Reads a whole file; empty when it cannot be read.
std::vector<uint8_t> ReadAll(const std::string& path);

}  // namespace kit
