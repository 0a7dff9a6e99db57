/*
 * Works out what a title plays when one angle is selected. Times are added up here from the
 * chain's cells: blocks are found first, one cell of each is marked as played, and the marks are
 * then summed program by program. Byte counts come from the component instead, and those of whole
 * titles are remembered. PlayWithAngle joins the two and overwrites the title's figures.
 */
#include "angles.h"

#include <map>
#include <tuple>

#include "titles.h"

namespace cli {

namespace {

bool IsAngleCell(const C_PBI& c) { return c.blockType == 1 && c.blockMode != 0; }

// A block begins with its first cell (mode 1), or with an angle cell after no
// angle cell or after a block's last cell (mode 3): the component's rule.
bool StartsBlock(const C_PBI* cells, ULONG i) {
    // The test for i == 0 has to come first, as the later ones read the cell before.
    return IsAngleCell(cells[i]) && (i == 0 || !IsAngleCell(cells[i - 1]) ||
                                     cells[i].blockMode == 1 || cells[i - 1].blockMode == 3);
}

}  // namespace

TitleAngles AnglesOf(Ripper& r, const TitleRef& title, LONG angle) {
    TitleAngles out;
    const PGCI* chain = ChainOf(r, title);
    if (chain == nullptr || chain->cells == nullptr || title.pgc == nullptr) return out;
    const ULONG count = chain->cellCount;
    ULONG cellsInPrograms = 0;
    for (const ProgramInfo& p : Programs(*title.pgc)) cellsInPrograms += p.cellCount;
    std::vector<bool> played(count, true);
    for (ULONG i = 0; i < count; ++i) {
        if (!StartsBlock(chain->cells, i)) continue;
        out.blocks = true;
        // With a block in cells 4 to 6, i is 4 and end becomes 7: angle 2 plays cell 5, while
        // angle 4 is past the block and plays cell 4.
        ULONG end = i + 1;
        while (end < count && IsAngleCell(chain->cells[end]) && !StartsBlock(chain->cells, end))
            ++end;
        // The block plays one cell: the angle's, or its first.
        const ULONG plays = angle >= 1 && ULONG(angle) <= end - i ? i + ULONG(angle) - 1 : i;
        for (ULONG k = i; k < end; ++k) played[k] = k == plays;
        if (LONG(end - i) > out.largest) out.largest = LONG(end - i);
    }
    // The loop below walks the chain by the programs' cell counts, so a different sum would
    // misplace cells or run past the array.
    if (!out.blocks || cellsInPrograms != count) return TitleAngles();
    out.cellPlayed = played;
    ULONG at = 0;
    for (const ProgramInfo& p : Programs(*title.pgc)) {
        int64_t ticks = 0;
        bool block = false;
        for (ULONG k = 0; k < p.cellCount; ++k, ++at) {
            if (played[at]) ticks += chain->cells[at].playbackTime;
            // Set by unplayed cells too, so a program can hold angle cells and still have 0 ticks.
            block = block || IsAngleCell(chain->cells[at]);
        }
        out.programTicks.push_back(ticks);
        out.programBlocks.push_back(block);
        out.ticks += ticks;
    }
    return out;
}

bool AngleBytes(Ripper& r, const TitleRef& title, LONG angle, uint64_t& bytes) {
    // Only successful answers are kept; a failed question is asked again next time.
    static std::map<std::tuple<ITolvaneAngles*, ULONG, LONG, LONG>, uint64_t> known;
    ITolvaneAngles* angles = r.angles();
    if (angles == nullptr) return false;
    const auto key = std::make_tuple(angles, title.titleSet, title.titleNumber, angle);
    auto found = known.find(key);
    if (found == known.end()) {
        ULONGLONG counted = 0;
        if (FAILED(angles->GetTitleAngleBytes(title.titleSet, title.titleNumber, angle, &counted)))
            return false;
        found = known.emplace(key, counted).first;
    }
    bytes = found->second;
    return true;
}

ProgramAngles::ProgramAngles(Ripper& r) {
    void* object = nullptr;
    // A successful query gives a reference of its own, which the destructor releases.
    if (r.angles() != nullptr &&
        SUCCEEDED(r.angles()->QueryInterface(IID_ITolvaneProgramAngles, &object)))
        programs_ = static_cast<ITolvaneProgramAngles*>(object);
}

ProgramAngles::~ProgramAngles() {
    if (programs_ != nullptr) programs_->Release();
}

bool ProgramAngleBytes(Ripper& r, const TitleRef& title, LONG program, LONG angle,
                       uint64_t& bytes) {
    ProgramAngles programs(r);
    // bytes is left untouched on both failures.
    if (programs.get() == nullptr) return false;
    ULONGLONG counted = 0;
    if (FAILED(programs.get()->GetProgramAngleBytes(title.titleSet, title.titleNumber, program,
                                                    angle, &counted)))
        return false;
    bytes = counted;
    return true;
}

bool HasAngle(const TitleAngles& angles, const std::string& name, LONG angle, std::string& error) {
    if (!angles.blocks && angle != 1) {
        error = name + " has no angle " + std::to_string(angle) + " (it has no angle blocks)";
        return false;
    }
    if (angles.blocks && angle > angles.largest) {
        error = name + " has no angle " + std::to_string(angle) + " (its angles: 1 to " +
                std::to_string(angles.largest) + ")";
        return false;
    }
    return true;
}

void PlayWithAngle(Ripper& r, TitleRef& title, LONG angle) {
    const TitleAngles angles = AnglesOf(r, title, angle);
    if (!angles.blocks) return;
    title.ticks = angles.ticks;
    uint64_t bytes = 0;
    // When the component cannot tell, the title keeps its earlier byte count beside the new time.
    if (AngleBytes(r, title, angle, bytes)) title.bytes = bytes;
}

}  // namespace cli
