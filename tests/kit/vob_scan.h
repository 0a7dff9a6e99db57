// An independent reading of VOB bytes for tests: the NAV packs of a VOB set
// parsed straight from the MPEG-2 program stream, so that what the ripper
// reports (cell offsets, cell start times, VOB video durations, ripped bytes)
// can be checked against the files themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kit {

constexpr size_t kVobSectorSize = 2048;

// What one NAV pack (the first pack of every VOB unit) says. All times are
// 90 kHz ticks; `sector` fields count from the start of the VOB set.
struct ScannedNavPack {
    bool ok = false;    // a pack header, a PCI packet and a DSI packet were found
    std::string error;  // why not, when !ok

    size_t pciOffset = 0;  // byte offset of the PCI packet's start code in the sector (0x26)
    size_t dsiOffset = 0;  // byte offset of the DSI packet's start code in the sector (0x400)

    // PCI general information.
    uint32_t pciSector = 0;     // NV_PCK_LBN
    uint32_t vobuStartPtm = 0;  // VOBU_S_PTM
    uint32_t vobuEndPtm = 0;    // VOBU_E_PTM

    // DSI general information and seamless playback information.
    uint32_t dsiSector = 0;         // NV_PCK_LBN
    uint32_t vobuEndSector = 0;     // VOBU_EA: last sector of the VOB unit, relative to this one
    uint16_t vobId = 0;             // VOBU_VOB_IDN
    uint8_t cellId = 0;             // VOBU_C_IDN
    uint32_t vobVideoStartPtm = 0;  // VOB_V_S_PTM
    uint32_t vobVideoEndPtm = 0;    // VOB_V_E_PTM
};

// Parses the NAV pack in the 2048 bytes at `sector`. The pack header, the
// system header and the two private-stream-2 packets are walked by their own
// length fields, so a misplaced packet shows as a wrong pciOffset/dsiOffset
// rather than as garbage times. `size` shorter than a sector gives !ok.
ScannedNavPack ParseNavPack(const uint8_t* sector, size_t size);

// ParseNavPack on sector number `sector` of `bytes` (a whole VOB file or set).
ScannedNavPack ParseNavPackAt(const std::vector<uint8_t>& bytes, uint32_t sector);

// Whether the sector at `sector` starts with a pack header followed by a
// system header and a PCI packet: the signature of a NAV pack.
bool IsNavPack(const uint8_t* sector, size_t size);

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out);

// The VOB files of one domain taken as one run of bytes, the way cell offsets
// count them: the single menu file (VIDEO_TS.VOB for title set 0,
// VTS_nn_0.VOB otherwise), or the numbered title files VTS_nn_1.VOB,
// VTS_nn_2.VOB, ... for as long as they exist.
class ScannedVobSet {
  public:
    // `folder` is the video folder (holding VIDEO_TS.IFO) in the platform's spelling.
    static ScannedVobSet Menu(const std::string& folder, int titleSet);
    static ScannedVobSet Title(const std::string& folder, int titleSet);

    // False when no file of the set exists or one could not be read.
    bool ok() const { return ok_; }
    const std::vector<std::string>& files() const { return files_; }
    const std::vector<uint64_t>& fileSizes() const { return sizes_; }
    uint64_t size() const { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    // The bytes in [offset, offset + count) of the run; false (and `out`
    // untouched) when the range does not lie inside the set.
    bool Read(uint64_t offset, uint64_t count, std::vector<uint8_t>* out) const;

    // The NAV pack at sector number `sector` of the run.
    ScannedNavPack NavPackAt(uint32_t sector) const;

    // Every NAV pack of the run, in order, each with the sector it lies in.
    struct Unit {
        uint32_t sector;
        ScannedNavPack nav;
    };
    std::vector<Unit> NavPacks() const;

    // The first NAV pack that carries `vobId` and `cellId`, or null.
    const Unit* FirstUnitOf(uint16_t vobId, uint8_t cellId) const;

  private:
    bool Load(const std::vector<std::string>& candidates, bool stopAtMissing);

    bool ok_ = false;
    std::vector<std::string> files_;
    std::vector<uint64_t> sizes_;
    std::vector<uint8_t> bytes_;
    mutable std::vector<Unit> units_;
    mutable bool scanned_ = false;
};

}  // namespace kit
