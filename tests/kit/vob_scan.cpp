/*
 * Finds and decodes NAV packs in raw sectors, and joins the VOB files of a menu or title domain
 * into one byte run to search. WalkPack notes where a sector's PCI and DSI packets lie;
 * ParseNavPack reads the fields from there, while IsNavPack only answers yes or no. A
 * ScannedVobSet is filled by Load, after which its sector numbers count from the start of the
 * first file. Its list of NAV packs is made on first demand and then kept.
 */
#include "kit/vob_scan.h"

#include <cstdio>

#include "kit/temp_dir.h"

namespace kit {

namespace {

// MPEG-2 program stream start codes (the byte after 00 00 01).
constexpr uint8_t kPackStart = 0xBA;
constexpr uint8_t kSystemHeader = 0xBB;
constexpr uint8_t kPrivateStream2 = 0xBF;
// Substream numbers that open the two private-stream-2 packets of a NAV pack.
constexpr uint8_t kPciSubstream = 0x00;
constexpr uint8_t kDsiSubstream = 0x01;

// Offsets inside the PCI and DSI data, counted from the byte after the substream number.
constexpr size_t kPciLbn = 0x00;
constexpr size_t kPciVobuStartPtm = 0x0C;
constexpr size_t kPciVobuEndPtm = 0x10;
// End of the last PCI field read, 0x10 + 4; it has to grow if a later field is added. kDsiNeeded
// follows the same rule with 0x30 + 4.
constexpr size_t kPciNeeded = 0x14;
constexpr size_t kDsiLbn = 0x04;
constexpr size_t kDsiVobuEnd = 0x08;
constexpr size_t kDsiVobId = 0x18;
constexpr size_t kDsiCellId = 0x1B;
constexpr size_t kDsiVideoStartPtm = 0x2C;
constexpr size_t kDsiVideoEndPtm = 0x30;
constexpr size_t kDsiNeeded = 0x34;

uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

bool StartCode(const uint8_t* p, size_t at, size_t size, uint8_t code) {
    return at + 4 <= size && p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1 && p[at + 3] == code;
}

// Length of the MPEG-2 pack header at the start of `p`, 0 when there is none.
size_t PackHeaderLength(const uint8_t* p, size_t size) {
    if (!StartCode(p, 0, size, kPackStart) || size < 14) return 0;
    if ((p[4] & 0xC0) != 0x40) return 0;  // not the MPEG-2 layout
    // The low three bits count the stuffing bytes after the 14 fixed ones: 0xF8 gives 14, 0xFB
    // gives 17.
    size_t length = 14 + (p[13] & 0x07);
    return length <= size ? length : 0;
}

// A length of 0 means the packet was not found; a found one is at least 1, since it includes the
// substream byte. When error is set, the walk stopped early and the other fields hold what was
// seen until then.
struct Walk {
    size_t packLength = 0;
    bool systemHeader = false;
    size_t pci = 0, pciLength = 0;  // packet offset and payload length (after the length field)
    size_t dsi = 0, dsiLength = 0;
    std::string error;
};

// Walks the packets of one pack by their length fields.
Walk WalkPack(const uint8_t* p, size_t size) {
    Walk w;
    w.packLength = PackHeaderLength(p, size);
    if (w.packLength == 0) {
        w.error = "no MPEG-2 pack header";
        return w;
    }
    size_t at = w.packLength;
    // Start code and length field take six bytes; a shorter rest at the end of the sector is
    // ignored.
    while (at + 6 <= size) {
        if (p[at] != 0 || p[at + 1] != 0 || p[at + 2] != 1) {
            w.error = "no packet start code at byte " + std::to_string(at);
            return w;
        }
        uint8_t code = p[at + 3];
        size_t length = Be16(p + at + 4);
        // Checked before the payload is touched, so the substream byte read below lies inside the
        // sector.
        if (at + 6 + length > size) {
            w.error = "packet at byte " + std::to_string(at) + " runs past the sector";
            return w;
        }
        if (code == kSystemHeader) {
            w.systemHeader = true;
        } else if (code == kPrivateStream2 && length >= 1) {
            uint8_t sub = p[at + 6];
            // The first packet of each kind wins, because a nonzero length marks it as found.
            if (sub == kPciSubstream && w.pciLength == 0) {
                w.pci = at;
                w.pciLength = length;
            } else if (sub == kDsiSubstream && w.dsiLength == 0) {
                w.dsi = at;
                w.dsiLength = length;
            }
        }
        // The length field does not count its own six leading bytes. After a 14-byte pack header,
        // a system header of length 18 puts the next packet at 38; length 980 there leads to 1024,
        // and length 1018 to 2048, the end.
        at += 6 + length;
    }
    return w;
}

}  // namespace

ScannedNavPack ParseNavPack(const uint8_t* sector, size_t size) {
    ScannedNavPack nav;
    if (sector == nullptr || size < kVobSectorSize) {
        nav.error = "fewer than 2048 bytes";
        return nav;
    }
    Walk w = WalkPack(sector, kVobSectorSize);
    if (!w.error.empty()) {
        nav.error = w.error;
        return nav;
    }
    // Both zero checks must stay ahead of the size check, which subtracts 1 from these unsigned
    // lengths and would wrap at 0.
    if (w.pciLength == 0) {
        nav.error = "no PCI packet";
        return nav;
    }
    if (w.dsiLength == 0) {
        nav.error = "no DSI packet";
        return nav;
    }
    // Payload after the substream byte must hold every field read.
    if (w.pciLength - 1 < kPciNeeded || w.dsiLength - 1 < kDsiNeeded) {
        nav.error = "PCI or DSI packet too short";
        return nav;
    }
    // Skips the four-byte start code, the two-byte length and the substream byte: a packet at 38
    // has its data at 45.
    const uint8_t* pci = sector + w.pci + 7;
    const uint8_t* dsi = sector + w.dsi + 7;
    nav.pciOffset = w.pci;
    nav.dsiOffset = w.dsi;
    nav.pciSector = Be32(pci + kPciLbn);
    nav.vobuStartPtm = Be32(pci + kPciVobuStartPtm);
    nav.vobuEndPtm = Be32(pci + kPciVobuEndPtm);
    nav.dsiSector = Be32(dsi + kDsiLbn);
    nav.vobuEndSector = Be32(dsi + kDsiVobuEnd);
    nav.vobId = Be16(dsi + kDsiVobId);
    nav.cellId = dsi[kDsiCellId];
    nav.vobVideoStartPtm = Be32(dsi + kDsiVideoStartPtm);
    nav.vobVideoEndPtm = Be32(dsi + kDsiVideoEndPtm);
    nav.ok = true;
    return nav;
}

ScannedNavPack ParseNavPackAt(const std::vector<uint8_t>& bytes, uint32_t sector) {
    // Widened first, since a 32-bit product would overflow from sector 2097152 on.
    uint64_t at = uint64_t(sector) * kVobSectorSize;
    if (at + kVobSectorSize > bytes.size()) {
        ScannedNavPack nav;
        nav.error = "sector " + std::to_string(sector) + " lies past the end";
        return nav;
    }
    return ParseNavPack(bytes.data() + at, kVobSectorSize);
}

bool IsNavPack(const uint8_t* sector, size_t size) {
    if (sector == nullptr || size < kVobSectorSize) return false;
    Walk w = WalkPack(sector, kVobSectorSize);
    // Looser than ParseNavPack about the DSI packet, which is not asked for here, but stricter in
    // wanting a system header. A sector can therefore pass and still fail to parse.
    return w.error.empty() && w.systemHeader && w.pciLength != 0;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 both at the end and on an error; only ferror tells them apart. `out` is left
    // alone on an error.
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (ok) out->swap(bytes);
    return ok;
}

namespace {

// Tests whether the file opens for reading, so one that cannot be opened counts as missing.
bool Exists(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

std::string VobName(int titleSet, int part) {
    char name[32];
    if (titleSet == 0)
        std::snprintf(name, sizeof name, "VIDEO_TS.VOB");
    else
        std::snprintf(name, sizeof name, "VTS_%02d_%d.VOB", titleSet, part);
    return name;
}

}  // namespace

ScannedVobSet ScannedVobSet::Menu(const std::string& folder, int titleSet) {
    ScannedVobSet set;
    set.Load({folder + Separator() + VobName(titleSet, 0)}, false);
    return set;
}

ScannedVobSet ScannedVobSet::Title(const std::string& folder, int titleSet) {
    ScannedVobSet set;
    std::vector<std::string> names;
    // The format allows nine title files per title set; look a little further.
    for (int part = 1; part <= 12; ++part)
        names.push_back(folder + Separator() + VobName(titleSet, part));
    // The first gap ends the set: with parts 1, 2 and 4 on disc, only 1 and 2 are loaded.
    set.Load(names, true);
    return set;
}

// Appends the files in the order given, which fixes the sector numbering, and expects a fresh set,
// as Menu and Title supply. Finding no file gives false; so does a failed read, which leaves the
// earlier files in place.
bool ScannedVobSet::Load(const std::vector<std::string>& candidates, bool stopAtMissing) {
    ok_ = false;
    for (const std::string& path : candidates) {
        if (!Exists(path)) {
            if (stopAtMissing) break;
            continue;
        }
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(path, &bytes)) return false;
        files_.push_back(path);
        sizes_.push_back(bytes.size());
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    ok_ = !files_.empty();
    return ok_;
}

bool ScannedVobSet::Read(uint64_t offset, uint64_t count, std::vector<uint8_t>* out) const {
    // Comparing with the remaining bytes avoids offset + count, which could wrap; the first test
    // keeps the subtraction from going below zero.
    if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
    out->assign(bytes_.begin() + offset, bytes_.begin() + offset + count);
    return true;
}

ScannedNavPack ScannedVobSet::NavPackAt(uint32_t sector) const {
    return ParseNavPackAt(bytes_, sector);
}

std::vector<ScannedVobSet::Unit> ScannedVobSet::NavPacks() const {
    if (!scanned_) {
        // A partial sector at the end is skipped: 5000 bytes give sectors 0 and 1.
        for (uint64_t at = 0; at + kVobSectorSize <= bytes_.size(); at += kVobSectorSize) {
            if (!IsNavPack(bytes_.data() + at, kVobSectorSize)) continue;
            // Kept even when parsing fails, so users of the list have to look at nav.ok.
            units_.push_back(
                {uint32_t(at / kVobSectorSize), ParseNavPack(bytes_.data() + at, kVobSectorSize)});
        }
        scanned_ = true;
    }
    return units_;
}

const ScannedVobSet::Unit* ScannedVobSet::FirstUnitOf(uint16_t vobId, uint8_t cellId) const {
    // Called only to fill units_; the returned copy is dropped. The search runs over the member,
    // so the pointer handed back stays valid after the call, as one into the copy would not.
    NavPacks();
    for (const Unit& unit : units_)
        if (unit.nav.ok && unit.nav.vobId == vobId && unit.nav.cellId == cellId) return &unit;
    return nullptr;
}

}  // namespace kit
