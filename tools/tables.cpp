/*
 * Reads the component's tables for the rest of the tool and turns refused queries into empty
 * records, so that callers can walk the results without checking for errors. The title sets are
 * found first, then the titles of each from its PGC table, with sizes and durations summed from
 * the programs or taken from angle 1. The records and the PGC pointers handed out lie in the
 * component's own tables, not in copies.
 */
#include "tables.h"

#include <cstring>

#include "angles.h"

namespace cli {

namespace {

// These have static lifetime, so a reference to one stays valid after a refused query. The zero
// domain is also the pattern IsEmpty compares with.
const DomainInfo kNoDomain{};
const PgcTable kNoTable{};

// The Zero functions test named fields, so padding bytes have no say. A field added to a record
// has to be added here too, or IsEmpty will overlook it.
bool Zero(const VideoAttributes& v) {
    return v.mpegVersion == 0 && v.videoStandard == 0 && v.aspectRatio == 0 && v.displayMode == 0 &&
           v.line21Field1 == 0 && v.line21Field2 == 0 && v.resolution == 0 && v.letterboxed == 0 &&
           v.filmMode == 0;
}

bool Zero(const AudioAttributes& a) {
    return a.coding == 0 && a.languageType == 0 && a.application == 0 && a.mpegDrc == 0 &&
           a.lpcmQuantization == 0 && a.sampleRate == 0 && a.channels == 0 && a.language[0] == 0 &&
           a.language[1] == 0 && a.codeExtension == 0 && a.spare == 0;
}

bool Zero(const SubpictureAttributes& s) {
    return s.coding == 0 && s.language[0] == 0 && s.language[1] == 0 && s.codeExtension == 0 &&
           s.spare == 0;
}

}  // namespace

// A count of -1 gives 0 and one of 12 gives 8, so the result can bound a loop over the streams.
int AudioStreams(const DomainInfo& d) {
    return d.audioCount < 0 ? 0 : d.audioCount > 8 ? 8 : d.audioCount;
}

int SubpictureStreams(const DomainInfo& d) {
    return d.subpictureCount < 0 ? 0 : d.subpictureCount > 32 ? 32 : d.subpictureCount;
}

bool IsEmpty(const DomainInfo& d) {
    // Most domains of a disc are the component's zero-filled slots: those are
    // told by one comparison, field by field only where a byte is set.
    if (std::memcmp(&d, &kNoDomain, sizeof d) == 0) return true;
    // Reached also when only padding differs, so a mismatch above does not yet mean that the
    // domain holds something.
    if (!Zero(d.video) || d.audioCount != 0 || d.subpictureCount != 0 || d.vobCount != 0 ||
        d.vobs != nullptr)
        return false;
    // Looks at every slot, whatever the counts say: a filled stream under a count of 0 still makes
    // the domain non-empty.
    for (const auto& a : d.audio)
        if (!Zero(a)) return false;
    for (const auto& s : d.subpicture)
        if (!Zero(s)) return false;
    return true;
}

// A failed call and a null record are treated alike; the caller can't tell either from a domain
// that is really empty.
const DomainInfo& MenuDomain(Ripper& r, ULONG index) {
    const DomainInfo* d = nullptr;
    if (FAILED(r->GetMenuDomain(index, &d)) || d == nullptr) return kNoDomain;
    return *d;
}

const DomainInfo& TitleDomain(Ripper& r, ULONG index) {
    const DomainInfo* d = nullptr;
    if (FAILED(r->GetTitleDomain(index, &d)) || d == nullptr) return kNoDomain;
    return *d;
}

const PgcTable& Pgcs(Ripper& r, ULONG index) {
    const PgcTable* t = nullptr;
    if (FAILED(r->GetPgcTable(index, &t)) || t == nullptr) return kNoTable;
    return *t;
}

// The size is asked for only once the cell is known to have an end.
uint64_t CellBytes(const CellInfo& c) {
    return TolvaneCellHasEnd(&c) ? TolvaneCellBytes(&c) : 0;
}

std::vector<ULONG> TitleSets(Ripper& r) {
    LONG count = 0;
    // A failed query is taken as a count of 0, which leads to the search through all slots.
    if (FAILED(r->GetTitleSetCount(&count))) count = 0;
    std::vector<ULONG> out;
    // A whole disc's tables hold the title sets its video manager counts and
    // no others; a title set opened alone leaves the count 0 and fills its own
    // slot, which is looked for among them all.
    const ULONG last = count > 0 && ULONG(count) < kMaxTitleSets ? ULONG(count) : kMaxTitleSets - 1;
    for (ULONG i = 1; i <= last; ++i) {
        // With a positive count the first test holds for every index reached, so a counted title
        // set is listed even when its tables are empty. The other tests decide only when there is
        // no count.
        bool present = LONG(i) <= count || r->HasMenuVobs(i) == S_FALSE ||
                       !IsEmpty(MenuDomain(r, i)) || !IsEmpty(TitleDomain(r, i)) ||
                       Pgcs(r, i).pgcCount != 0;
        if (present) out.push_back(i);
    }
    return out;
}

std::vector<TitleRef> Titles(Ripper& r, ULONG titleSet) {
    std::vector<TitleRef> out;
    // PGCs numbered 1, 1, 2 give two titles, the first of them with the first PGC; the programs of
    // the second PGC are not added.
    for (const PgcInfo& pgc : Pgcs(Pgcs(r, titleSet))) {
        bool seen = false;
        for (const TitleRef& t : out) seen = seen || t.titleNumber == pgc.titleNumber;
        if (seen) continue;
        TitleRef t;
        t.titleSet = titleSet;
        t.titleNumber = pgc.titleNumber;
        t.pgc = &pgc;
        for (const ProgramInfo& p : Programs(pgc)) {
            t.bytes += p.totalBytes;
            t.ticks += p.duration;
        }
        // A title with angle blocks plays one angle: its time and its bytes are
        // those of angle 1.
        const TitleAngles angles = AnglesOf(r, t);
        if (angles.blocks) {
            t.ticks = angles.ticks;
            uint64_t bytes = 0;
            // When the bytes of angle 1 can't be told, the sum over all programs stays.
            if (AngleBytes(r, t, 1, bytes)) t.bytes = bytes;
        }
        out.push_back(t);
    }
    return out;
}

std::vector<TitleRef> Titles(Ripper& r) {
    std::vector<TitleRef> out;
    for (ULONG ts : TitleSets(r))
        for (const TitleRef& t : Titles(r, ts)) out.push_back(t);
    return out;
}

std::string VolumeLabelLine(Ripper& r) {
    LPCSTR label = nullptr;
    // Only S_OK counts: another success code, such as S_FALSE, gives no line.
    if (r.tables() == nullptr || r.tables()->GetVolumeLabel(&label) != S_OK || label == nullptr ||
        *label == 0)
        return {};
    std::string text = label;
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return "Volume label: " + text + "\n";
}

}  // namespace cli
