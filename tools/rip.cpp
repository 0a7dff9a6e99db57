/*
 * Turns the user's options into a plan of items to rip, then streams each item from the ripper
 * component into an output file. Planning checks the request against the disc's tables and fills
 * in expected sizes; a failed check returns false with a message in `error`. Running the plan
 * hands the component callbacks that share one Sink, through which data reaches the Output and the
 * Progress and the reason for a stop comes back. Bytes delivered are compared with the planned
 * size, so a plan has to be made before it is run. RipCommand ties the steps together, refusing
 * what it can before the output is opened and writing chapters and the record of padded sectors
 * only after the rip is committed.
 */
#include "rip.h"

#include <algorithm>
#include <cstdio>

#include "angles.h"
#include "chapters.h"
#include "damage.h"
#include "disc.h"
#include "folder.h"
#include "format.h"
#include "main_title.h"
#include "manifest.h"
#include "mkv.h"
#include "os.h"
#include "scramble.h"
#include "tables.h"
#include "titles.h"

namespace cli {

namespace {

// What our callbacks return to stop a rip; the reason is kept in the Sink.
constexpr HRESULT kStopped = static_cast<HRESULT>(0x80004004L);  // E_ABORT

// The context pointer of the callbacks below. RunRip uses one for a whole plan: itemStart and
// reported are set again for each item, while interrupted and the scrambling watch carry over from
// item to item.
struct Sink {
    Output* output;
    Progress* progress;
    bool interrupted = false;
    ScrambleWatch scramble;
    // Unreadable sectors: padded ones go to `padded`, at output offsets from
    // `itemStart`; without it, the first one the component reports.
    std::vector<PaddedRange>* padded = nullptr;
    uint64_t itemStart = 0;
    bool reported = false;
    UnreadableRange first = {};
};

// Returns S_OK in both modes and only takes notes. When padding, the range's offset within the
// item becomes an offset in the output: a range 4096 bytes into an item that starts at output byte
// 10240 is stored at 14336. Otherwise just the first range of the item is kept, for RipFailure to
// name.
HRESULT STDMETHODCALLTYPE OnUnreadable(void* context, const UnreadableRange* range) {
    Sink& sink = *static_cast<Sink*>(context);
    if (sink.padded != nullptr) {
        sink.padded->push_back({sink.itemStart + range->ripOffset, *range});
    } else if (!sink.reported) {
        sink.reported = true;
        sink.first = *range;
    }
    return S_OK;
}

// The component's read-error mode for this rip; a module without the
// interface rips as it always did (and cannot pad).
class ReadErrorMode {
  public:
    // ok() stays false in two cases: the module lacks the interface, and get() is null, or it has
    // the interface but refused the mode, and the pointer is still held for the destructor to
    // release. A rip without padding goes on in either case; padding and range reads need ok().
    ReadErrorMode(Ripper& r, Sink& sink, bool pad) {
        void* object = nullptr;
        if (FAILED(r->QueryInterface(IID_ITolvaneReadErrors, &object)) || object == nullptr)
            return;
        errors_ = static_cast<ITolvaneReadErrors*>(object);
        ok_ = SUCCEEDED(errors_->SetReadErrorMode(
            pad ? TOLVANE_READ_ERRORS_PAD : TOLVANE_READ_ERRORS_REPORT, OnUnreadable, &sink));
    }
    // The mode belongs to the component, not to this object, so it is set back to stopping at
    // errors, with no callback or context, before the reference is given up.
    ~ReadErrorMode() {
        if (errors_ == nullptr) return;
        errors_->SetReadErrorMode(TOLVANE_READ_ERRORS_STOP, nullptr, nullptr);
        errors_->Release();
    }
    // A copy would release the same interface pointer twice.
    ReadErrorMode(const ReadErrorMode&) = delete;
    ReadErrorMode& operator=(const ReadErrorMode&) = delete;
    bool ok() const { return ok_; }
    ITolvaneReadErrors* get() const { return errors_; }

  private:
    ITolvaneReadErrors* errors_ = nullptr;
    bool ok_ = false;
};

// The common end of both rip callbacks. The interrupt is tested first, so a block that arrives
// after it is not written, and progress counts only bytes that were written. Interrupts and failed
// writes both return kStopped; RunRip tells them apart by `interrupted` and the output's own
// error.
HRESULT Deliver(Sink& sink, const BYTE* data, LONG length) {
    if (Interrupted()) {
        sink.interrupted = true;
        return kStopped;
    }
    if (length < 0 || !sink.output->Write(data, size_t(length))) return kStopped;
    sink.progress->Advance(uint64_t(length));
    return S_OK;
}

// This callback gets no VOB or cell ids, so the scrambling watch is given 0 and 0, and the bar
// shows no cell for such items.
HRESULT STDMETHODCALLTYPE OnData(void* context, const BYTE* data, LONG length) {
    Sink& sink = *static_cast<Sink*>(context);
    if (length > 0) sink.scramble.See(data, size_t(length), 0, 0);
    return Deliver(sink, data, length);
}

HRESULT STDMETHODCALLTYPE OnDataEx(void* context, const BYTE* data, LONG length, LONG vobId,
                                   LONG cellId) {
    Sink& sink = *static_cast<Sink*>(context);
    sink.progress->Cell(vobId, cellId);
    if (length > 0) sink.scramble.See(data, size_t(length), vobId, cellId);
    return Deliver(sink, data, length);
}

std::string SetName(ULONG ts) {
    return ts == 0 ? "the video manager" : "title set " + std::to_string(ts);
}

const VobInfo* FindVob(const DomainInfo& d, LONG vobId) {
    for (const VobInfo& v : Vobs(d))
        if (v.vobId == vobId) return &v;
    return nullptr;
}

// The cell a cell rip streams: first VOB with the id that holds the cell.
const CellInfo* FindCell(const DomainInfo& d, LONG vobId, LONG cellId) {
    for (const VobInfo& v : Vobs(d))
        if (v.vobId == vobId)
            for (const CellInfo& c : Cells(v))
                if (c.cellId == cellId) return &c;
    return nullptr;
}

// One cell without an end makes the size of the whole item unknown, and no later cell makes it
// known again. RunRip then skips its length check and the bar has no total, so `bytes` means
// nothing unless bytesKnown is set.
void AddCells(RipItem& item, Span<CellInfo> cells) {
    for (const CellInfo& c : cells) {
        if (HasNoEnd(c)) {
            item.bytesKnown = false;
            item.noEnd.push_back(c);
        }
        item.bytes += CellBytes(c);
    }
}

// Plans exactly one item, or none with a message. The search narrows from title set to VOB to
// cell, and each message lists the ids that do exist at the level where it failed.
bool PlanVobOrCell(Ripper& r, const Options& o, ULONG ts, RipPlan& plan, std::string& error) {
    bool menu = o.what == Options::kMenuVob || o.what == Options::kMenuCell;
    const DomainInfo& d = menu ? MenuDomain(r, ts) : TitleDomain(r, ts);
    const char* domain = menu ? "menu" : "title";
    if (!HasTitleSet(r, ts, error)) return false;
    std::vector<LONG> ids;
    for (const VobInfo& v : Vobs(d)) ids.push_back(v.vobId);
    const VobInfo* vob = FindVob(d, o.vob);
    if (vob == nullptr) {
        error = SetName(ts) + " has no " + domain + " VOB " + std::to_string(o.vob) +
                (ids.empty() ? std::string(" (it has no ") + domain + " VOBs)"
                             : " (its " + std::string(domain) + " VOBs: " + NumberList(ids) + ")");
        return false;
    }
    RipItem item;
    item.titleSet = ts;
    item.a = o.vob;
    if (o.what == Options::kTitleVob || o.what == Options::kMenuVob) {
        item.kind = menu ? RipItem::kMenuVob : RipItem::kTitleVob;
        item.label = std::string(domain) + " VOB " + std::to_string(o.vob) + " of " + SetName(ts);
        // Without this test a VOB with no cells would be planned as an item with a known size of 0
        // bytes.
        if (vob->cellCount == 0 || vob->cells == nullptr) {
            error = item.label + " has no cells";
            return false;
        }
        AddCells(item, Cells(*vob));
    } else {
        item.kind = menu ? RipItem::kMenuCell : RipItem::kTitleCell;
        item.b = o.cell;
        item.label = std::string(domain) + " cell " + std::to_string(o.vob) + ":" +
                     std::to_string(o.cell) + " of " + SetName(ts);
        const CellInfo* cell = FindCell(d, o.vob, o.cell);
        if (cell == nullptr) {
            std::vector<LONG> cells;
            for (const CellInfo& c : Cells(*vob)) cells.push_back(c.cellId);
            error =
                std::string(domain) + " VOB " + std::to_string(o.vob) + " of " + SetName(ts) +
                " has no cell " + std::to_string(o.cell) +
                (cells.empty() ? " (it has no cells)" : " (its cells: " + NumberList(cells) + ")");
            return false;
        }
        AddCells(item, MakeSpan(cell, 1));
    }
    plan.items.push_back(item);
    return true;
}

// The title's first program numbered `n`; null with a message naming the
// title `name` and its programs when it has none.
const ProgramInfo* FindProgram(const TitleRef& title, const std::string& name, LONG n,
                               std::string& error) {
    for (const ProgramInfo& p : Programs(*title.pgc))
        if (p.programNumber == n) return &p;
    std::vector<LONG> programs;
    for (const ProgramInfo& p : Programs(*title.pgc)) programs.push_back(p.programNumber);
    error = name + " has no program " + std::to_string(n) +
            " (its programs: " + NumberList(programs) + ")";
    return nullptr;
}

// Programs P to Q of a title with angle blocks, each as it plays with the
// angle (the component finds its cells of that angle). A program that plays
// nothing with it (all its cells other angles' of a block) is left out; none
// that plays anything is an error.
bool PlanProgramAngles(Ripper& r, const TitleRef& title, const std::string& name, const Options& o,
                       RipPlan& plan, std::string& error) {
    // Used for counting only; RipOne makes its own when the item is ripped.
    ProgramAngles programs(r);
    if (programs.get() == nullptr) {
        error = name + " has angle blocks, and the module cannot rip one angle of a program";
        return false;
    }
    // Comparing with the earlier size, rather than testing for an empty plan, holds even if the
    // plan already has items.
    const size_t before = plan.items.size();
    for (LONG n = o.programFirst; n <= o.programLast; ++n) {
        if (FindProgram(title, name, n, error) == nullptr) return false;
        RipItem item;
        item.kind = RipItem::kProgramAngle;
        item.titleSet = title.titleSet;
        item.a = title.titleNumber;
        // Here b is the program number, so the angle needs its own field; a kTitleAngle item
        // carries its angle in b instead.
        item.b = n;
        item.angle = o.angle;
        item.label =
            "program " + std::to_string(n) + " of " + name + ", angle " + std::to_string(o.angle);
        ULONGLONG bytes = 0;
        const HRESULT counted = programs.get()->GetProgramAngleBytes(
            title.titleSet, title.titleNumber, n, o.angle, &bytes);
        // Three outcomes: S_OK gives the size, S_FALSE means the program plays nothing with this
        // angle and drops the item, and a failure keeps the item with its size unknown. In the
        // last case the rip goes ahead without a length check and reports its own error if it
        // fails.
        item.bytesKnown = counted == S_OK;
        item.bytes = item.bytesKnown ? bytes : 0;
        if (counted != S_FALSE) plan.items.push_back(item);
        // If the last program is the largest LONG, n <= programLast can never turn false and ++n
        // would overflow, so the loop has to end here.
        if (n == LONG(0x7FFFFFFF)) break;
    }
    if (plan.items.size() == before) {
        const std::string which = o.programFirst == o.programLast
                                      ? "program " + std::to_string(o.programFirst)
                                      : "programs " + std::to_string(o.programFirst) + "-" +
                                            std::to_string(o.programLast);
        error = which + " of " + name + " plays nothing with angle " + std::to_string(o.angle) +
                ": its cells are other angles' cells of an angle block";
        return false;
    }
    return true;
}

// `named`, when given, is the title as the user named it; else "title N of title set T".
bool PlanTitle(Ripper& r, ULONG ts, LONG title, const Options* o, RipPlan& plan, std::string& error,
               const NamedTitle* named = nullptr) {
    // The title, its programs, its cells and its angle are checked in that order before anything
    // is planned. What follows gives one item for a whole title, with or without an angle, or one
    // item per program when programs were asked for. On failure the plan may hold some items
    // already and must not be used.
    TitleRef t;
    if (!FindTitle(r, ts, title, t, error)) {
        if (named != nullptr) error = named->About(error);
        return false;
    }
    const TitleRef* found = &t;
    std::string name =
        named != nullptr ? named->name : "title " + std::to_string(title) + " of " + SetName(ts);
    if (found->pgc->programCount == 0 || found->pgc->programs == nullptr) {
        error = name + " has no programs";
        return false;
    }
    // Checked for the whole title, so one cell missing from the address table refuses the title
    // even when only other programs were asked for.
    const std::string unfound = UnfoundCell(r, *found);
    if (!unfound.empty()) {
        error = name + ": " + unfound + " is not in the cell address table";
        return false;
    }
    // A title with angle blocks is ripped as it plays with one angle; the
    // component finds that angle's sectors.
    const TitleAngles angles = AnglesOf(r, *found);
    // Without options, as from PlanTitleRip, the title is planned with angle 1.
    const LONG angle = o != nullptr ? o->angle : 1;
    if (!HasAngle(angles, name, angle, error)) return false;
    // This has to come before the next branch, which plans the whole title and does not look at
    // the program range.
    if (angles.blocks && o != nullptr && o->programGiven)
        return PlanProgramAngles(r, *found, name, *o, plan, error);
    if (angles.blocks) {
        if (r.angles() == nullptr) {
            error = name + " has angle blocks, and the module cannot rip one angle";
            return false;
        }
        RipItem item;
        item.kind = RipItem::kTitleAngle;
        item.titleSet = ts;
        item.a = title;
        item.b = angle;
        item.label = name + ", angle " + std::to_string(angle);
        // When AngleBytes returns false the item is still planned, with its size unknown.
        item.bytesKnown = AngleBytes(r, *found, angle, item.bytes);
        plan.items.push_back(item);
        return true;
    }
    if (o == nullptr || !o->programGiven) {
        RipItem item;
        item.kind = RipItem::kTitle;
        item.titleSet = ts;
        item.a = title;
        item.label = name;
        // The sizes are added up program by program, but the title is ripped as one item in a
        // single call.
        for (const ProgramInfo& p : Programs(*found->pgc)) AddCells(item, Cells(p));
        plan.items.push_back(item);
        return true;
    }
    // Each program becomes an item of its own: programs 3 to 5 give three items, written one after
    // the other into the same output. A number the title lacks fails the whole plan rather than
    // being skipped.
    for (LONG n = o->programFirst; n <= o->programLast; ++n) {
        const ProgramInfo* program = FindProgram(*found, name, n, error);
        if (program == nullptr) return false;
        RipItem item;
        item.kind = RipItem::kProgram;
        item.titleSet = ts;
        item.a = title;
        item.b = n;
        item.label = "program " + std::to_string(n) + " of " + name;
        AddCells(item, Cells(*program));
        plan.items.push_back(item);
        // Keeps ++n from overflowing when programLast is the largest LONG.
        if (n == LONG(0x7FFFFFFF)) break;
    }
    return true;
}

// Maps an item back to the component call for its kind. The meaning of a and b depends on that
// kind: a is a title number or a VOB id, and b a program, an angle or a cell. Title and program
// calls stream through OnDataEx, which also gets the ids of the cell; VOB and cell calls stream
// through OnData. The order of a and b here has to match how the planning functions fill them.
HRESULT RipOne(Ripper& r, const RipItem& item, Sink& sink) {
    switch (item.kind) {
        case RipItem::kTitle:
            return r.ex()->RipTitleEx(OnDataEx, &sink, item.titleSet, item.a);
        case RipItem::kProgram:
            return r.ex()->RipProgramEx(OnDataEx, &sink, item.titleSet, item.a, item.b);
        case RipItem::kTitleAngle:
            // The angle interface is not null here, because PlanTitle plans this kind only after
            // testing it.
            return r.angles()->RipTitleAngle(OnDataEx, &sink, item.titleSet, item.a, item.b);
        case RipItem::kProgramAngle: {
            ProgramAngles programs(r);
            if (programs.get() == nullptr) return E_NOINTERFACE;
            return programs.get()->RipProgramAngle(OnDataEx, &sink, item.titleSet, item.a, item.b,
                                                   item.angle);
        }
        case RipItem::kTitleVob:
            return r->RipTitleVob(OnData, &sink, item.titleSet, item.a);
        case RipItem::kTitleCell:
            return r->RipTitleCell(OnData, &sink, item.titleSet, item.a, item.b);
        case RipItem::kMenuVob:
            return r->RipMenuVob(OnData, &sink, item.titleSet, item.a);
        case RipItem::kMenuCell:
            return r->RipMenuCell(OnData, &sink, item.titleSet, item.a, item.b);
    }
    return RIPPER_E_INVALID;
}

// Title set 3 gives 03, as file names such as VTS_03_1.VOB need. The modulo keeps larger numbers
// to two digits, so 103 also gives 03.
std::string TwoDigits(ULONG n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02u", unsigned(n % 100));
    return text;
}

bool IsMenu(const RipItem& item) {
    return item.kind == RipItem::kMenuVob || item.kind == RipItem::kMenuCell;
}

// Names the VOB files of an item whose bytes came short.
std::string ShortVob(const RipItem& item) {
    bool menu = IsMenu(item);
    if (menu && item.titleSet == 0) return "VIDEO_TS.VOB is shorter than the tables say";
    std::string prefix = "VTS_" + TwoDigits(item.titleSet) + "_";
    if (menu) return prefix + "0.VOB is shorter than the tables say";
    return "the title VOB files " + prefix + "1.VOB... are shorter than the tables say";
}

// Picks the most exact explanation there is for a failed item. A read error with a reported range
// names the file and the sector, counted from 0 within that file: byte offset 1050624 is sector
// 513. Other codes are explained from the state of the files on the disc where that can be done,
// and by the general status text where not.
std::string RipFailure(const RipItem& item, HRESULT hr, DiscFiles& files, const Sink& sink) {
    if (hr == RIPPER_E_FILE_READ && sink.reported) {
        const UnreadableRange& r = sink.first;
        return item.label + ": cannot read " + VobFileName(r) + " at sector " +
               std::to_string(r.fileOffset / 2048) + " of the file (byte offset " +
               std::to_string(r.fileOffset) + "; byte " + std::to_string(r.offset) +
               " of its VOB set). The disc is damaged or dirty there: clean it and rip again, " +
               "or rip with --error pad to write such sectors as zeros, record them and fill " +
               "them in by running the same rip again";
    }
    switch (hr) {
        case RIPPER_E_FILE_OPEN:
            return item.label + ": " + MissingVob(files, item.titleSet, IsMenu(item));
        // Reached when the component reported no range, for instance because the module lacks the
        // read-error interface. The files themselves are then looked at for a cause to name.
        case RIPPER_E_FILE_READ: {
            const std::string vob = VobProblem(files, item.titleSet);
            return item.label + ": " + (vob.empty() ? "reading a VOB file failed" : vob);
        }
        case RIPPER_E_NEXT_FILE:
            return item.label + ": a cell begins past the end of the VOB files (" +
                   MissingVob(files, item.titleSet, IsMenu(item)) + ")";
        case RIPPER_E_INVALID:
            return item.label + ": the component refused it (a program without cells, or no " +
                   "such item)";
        case RIPPER_E_BAD_FORMAT:
            // Only these two kinds follow the units of one angle, so the message about NAV packs
            // would mislead for the others.
            if (item.kind == RipItem::kTitleAngle || item.kind == RipItem::kProgramAngle)
                return item.label + ": a NAV pack of the angle's units is missing or leads " +
                       "outside its cell";
            return item.label + ": " + StatusText(hr);
        default:
            return item.label + ": " + StatusText(hr);
    }
}

// What the options ask for, without its title set: "title 2", "menu cell 1:1".
std::string WhatName(const Options& o) {
    const std::string vob = std::to_string(o.vob);
    const std::string cell = vob + ":" + std::to_string(o.cell);
    switch (o.what) {
        case Options::kTitle:
            return "title " + std::to_string(o.title);
        case Options::kTitleVob:
            return "title VOB " + vob;
        case Options::kTitleCell:
            return "title cell " + cell;
        case Options::kMenuVob:
            return "menu VOB " + vob;
        case Options::kMenuCell:
            return "menu cell " + cell;
        default:
            return "what was asked";
    }
}

}  // namespace

bool HasTitleSet(Ripper& r, ULONG ts, std::string& error) {
    // 0 stands for the video manager, which is not among the numbered title sets and so is
    // accepted without a search.
    if (ts == 0) return true;
    std::vector<ULONG> sets = TitleSets(r);
    if (std::find(sets.begin(), sets.end(), ts) != sets.end()) return true;
    LONG count = 0;
    // A single title set and no usable count is taken to mean that one IFO was opened rather than
    // a disc. The message then says which one, instead of claiming that the disc lacks the other.
    if (sets.size() == 1 && (FAILED(r->GetTitleSetCount(&count)) || count <= 0)) {
        error = "only title set " + std::to_string(sets[0]) + " was opened (VTS_" +
                TwoDigits(sets[0]) + "_0.IFO), not title set " + std::to_string(ts);
        return false;
    }
    std::vector<LONG> numbers(sets.begin(), sets.end());
    error = "the disc has no title set " + std::to_string(ts) +
            (numbers.empty() ? " (it has none)" : " (its title sets: " + NumberList(numbers) + ")");
    return false;
}

// `found` is written only on success. The numbers passed on the way are collected for the message,
// and since a failed search has gone through every title, the list in it is complete.
bool FindTitle(Ripper& r, ULONG ts, LONG title, TitleRef& found, std::string& error) {
    if (!HasTitleSet(r, ts, error)) return false;
    std::vector<LONG> numbers;
    for (const TitleRef& t : Titles(r, ts)) {
        if (t.titleNumber == title) {
            found = t;
            return true;
        }
        numbers.push_back(t.titleNumber);
    }
    error =
        SetName(ts) + " has no title " + std::to_string(title) +
        (numbers.empty() ? " (it has no titles)" : " (its titles: " + NumberList(numbers) + ")");
    return false;
}

// Resolves the request to one title. A main-title request picks from the played titles and fails
// only when none is found; anything else is named through NameTitle and then looked up, and a
// failed lookup is reworded in terms of that name.
bool ChosenTitle(Ripper& r, const Options& o, TitleRef& found, std::string& error) {
    if (o.what == Options::kMain) {
        std::vector<PlayedTitle> titles = PlayedTitles(r);
        MainTitle main = ChooseMainTitle(titles);
        if (!main.found) {
            error = "the disc has no titles";
            return false;
        }
        found = titles[main.index].title;
        return true;
    }
    NamedTitle named;
    if (!NameTitle(r, o, named, error)) return false;
    if (FindTitle(r, named.titleSet, named.number, found, error)) return true;
    error = named.About(error);
    return false;
}

// The title set used when the options give none. A disc with a count uses 1; without a count, a
// lone title set is used, so opening just title set 5 gives 5. In other cases the answer is 1 even
// if it does not exist, and the lookup that follows says so.
ULONG DefaultTitleSet(Ripper& r) {
    LONG count = 0;
    if (SUCCEEDED(r->GetTitleSetCount(&count)) && count > 0) return 1;
    std::vector<ULONG> sets = TitleSets(r);
    return sets.size() == 1 ? sets[0] : 1;
}

// Plans a whole title by number, without user options, so titles with angle blocks get angle 1.
// The plan is cleared first, and its earlier contents are lost even on failure.
bool PlanTitleRip(Ripper& r, ULONG titleSet, LONG title, RipPlan& plan, std::string& error) {
    plan = RipPlan();
    if (!PlanTitle(r, titleSet, title, nullptr, plan, error)) return false;
    for (const RipItem& item : plan.items) {
        plan.bytes += item.bytes;
        plan.bytesKnown = plan.bytesKnown && item.bytesKnown;
    }
    return true;
}

bool PlanRip(Ripper& r, const Options& o, RipPlan& plan, std::string& error) {
    // Starting from an empty plan matters for the totals below, which are added to and not set.
    plan = RipPlan();
    // Used only by the VOB and cell cases; the title cases take their title set from the title
    // they resolve to.
    ULONG ts = o.titleSetGiven ? ULONG(o.titleSet) : DefaultTitleSet(r);
    bool ok = false;
    switch (o.what) {
        case Options::kTitle: {
            NamedTitle named;
            ok = NameTitle(r, o, named, error) &&
                 PlanTitle(r, named.titleSet, named.number, &o, plan, error, &named);
            break;
        }
        case Options::kTitleVob:
        case Options::kTitleCell:
        case Options::kMenuVob:
        case Options::kMenuCell:
            ok = PlanVobOrCell(r, o, ts, plan, error);
            break;
        case Options::kMain: {
            TitleRef main;
            NamedTitle named;
            if (ChosenTitle(r, o, main, error)) {
                // PlanTitle looks the chosen title up again by set and number. The name is passed
                // along so that labels and messages use it rather than the plain title and title
                // set numbers.
                named.name = TitleName(NumberTitles(r), main);
                ok = PlanTitle(r, main.titleSet, main.titleNumber, &o, plan, error, &named);
            }
            break;
        }
        default:
            error = "nothing to rip";
            return false;
    }
    if (!ok) return false;
    for (const RipItem& item : plan.items) {
        plan.bytes += item.bytes;
        // One item of unknown size makes the total unknown, and RipCommand then gives the progress
        // bar no total.
        plan.bytesKnown = plan.bytesKnown && item.bytesKnown;
    }
    return true;
}

// Tells whether the request can be met with only `titleSet` read. Each doubt answers false: a
// request other than a title by name, a title set that failed, VOB files that fall short, a file
// missing elsewhere, title numbers at odds, or a plan that cannot be made.
bool OneTitleSetServes(Ripper& r, const Options& o, DiscFiles& files, ULONG titleSet) {
    if (o.what != Options::kTitle || !FailedTitleSets(r, files, titleSet).empty() ||
        VobFilesFallShort(r, files))
        return false;
    // The other title sets are not read, but a file of theirs that is missing
    // or cannot be read is seen in the listing: every title set is read then,
    // to say what fails, as the open of every one says it.
    LONG sets = 0;
    if (FAILED(r->GetTitleSetCount(&sets))) return false;
    for (ULONG ts = 1; ts <= ULONG(sets) && ts < kMaxTitleSets; ++ts) {
        if (ts == titleSet) continue;
        const std::string stem = "VTS_" + TwoDigits(ts) + "_";
        // For title set 2 this looks at VTS_02_0.IFO and VTS_02_1.VOB. A menu VOB, VTS_02_0.VOB,
        // is not looked at here.
        for (const char* name : {"0.IFO", "1.VOB"}) {
            const DiscFiles::Facts facts = files.Look(stem + name);
            if (!facts.file || !facts.problem.empty()) return false;
        }
    }
    // A title table at odds with the title set read may be at odds with the
    // others: every title set is read then, to say all of it.
    const TitleNumbering numbering = NumberTitles(r, {}, titleSet);
    if (!numbering.disc || !numbering.problems.empty()) return false;
    NamedTitle named;
    std::string error, marks;
    RipPlan plan;
    // A trial run: the chapters or the plan are worked out in full and thrown away, just to learn
    // whether that succeeds. The title set is compared first because the title asked for may
    // resolve to a different one from the one that was read.
    return NameTitle(r, o, named, error) && named.titleSet == titleSet &&
           (o.command == "chapters" ? ChaptersOf(r, o, marks, error) : PlanRip(r, o, plan, error));
}

// Gives one warning per cell without an end. The label of a cell item already names the cell and
// is used as it is; for other items the cell is put in front, as in "cell 1:3 of title 2 of title
// set 1".
std::vector<std::string> NoEndWarnings(const RipPlan& plan) {
    std::vector<std::string> out;
    for (const RipItem& item : plan.items) {
        const bool cellItem = item.kind == RipItem::kTitleCell || item.kind == RipItem::kMenuCell;
        for (const CellInfo& c : item.noEnd)
            out.push_back(NoEndWarning(cellItem
                                           ? item.label
                                           : "cell " + std::to_string(c.vobId) + ":" +
                                                 std::to_string(c.cellId) + " of " + item.label));
    }
    return out;
}

// Rips the items in plan order into one output and stops at the first that fails, leaving what was
// written so far. Committing or discarding the output and finishing the progress line are left to
// the caller. With `padded` given, unreadable sectors are collected there instead of failing the
// item.
bool RunRip(Ripper& r, const RipPlan& plan, Output& output, Progress& progress, DiscFiles& files,
            std::string& error, std::vector<PaddedRange>* padded) {
    Sink sink{&output, &progress, false, {}};
    sink.padded = padded;
    // Declared after `sink` so that it is destroyed first: the component is given a null context
    // before the sink it was using goes away.
    ReadErrorMode mode(r, sink, padded != nullptr);
    // Only padding needs the interface. Without it a plain rip still runs, but a read failure
    // cannot name the exact sector.
    if (padded != nullptr && !mode.ok()) {
        error = "this module cannot pad unreadable sectors (it has no ITolvaneReadErrors)";
        return false;
    }
    for (const RipItem& item : plan.items) {
        progress.BeginItem(item.label);
        uint64_t before = output.bytes();
        // Both are per item: the base for turning offsets within the item into output offsets, and
        // the flag that lets the first unreadable range of this item be kept.
        sink.itemStart = before;
        sink.reported = false;
        HRESULT hr = RipOne(r, item, sink);
        uint64_t delivered = output.bytes() - before;
        // The result code alone is not enough, so an output error or an interrupt also fails the
        // item, whatever the component returned.
        bool ok = SUCCEEDED(hr) && output.error().empty() && !sink.interrupted;
        if (ok && item.bytesKnown && delivered != item.bytes) {
            // The component stops quietly at the end of the last VOB file it has;
            // a copy shorter than the tables is not a copy.
            error = item.label + ": " + std::to_string(delivered) + " bytes delivered, the " +
                    "tables promise " + std::to_string(item.bytes) + " (" + ShortVob(item) + ")";
            ok = false;
        } else if (!ok) {
            // When a callback stops the rip, `hr` can at best say that it was aborted. The
            // interrupt and the output's error are therefore tested before `hr` is explained.
            if (sink.interrupted)
                error = "interrupted";
            else if (!output.error().empty())
                error = output.error();
            else
                error = RipFailure(item, hr, files, sink);
        }
        progress.EndItem(ok);
        // Taken before the return below, so scrambling found in a failed item is reported too, and
        // after EndItem, so it follows the item's own line.
        std::string scrambled = sink.scramble.TakeWarning(item.label);
        if (!scrambled.empty()) ReportLines({scrambled});
        if (!ok) return false;
    }
    return true;
}

// Title set 1 and file 2 give VTS_01_2.VOB. The menu of title set 0 is the one name without
// numbers.
std::string VobFileName(const UnreadableRange& range) {
    if (range.isMenu && range.titleSet == 0) return "VIDEO_TS.VOB";
    return "VTS_" + TwoDigits(ULONG(range.titleSet)) + "_" + std::to_string(range.fileNumber) +
           ".VOB";
}

// Sectors are counted from the start of the file and both ends are included: byte offset 20480
// with 3 sectors gives "sectors 10-12".
std::string RangeText(const UnreadableRange& range) {
    const uint64_t first = range.fileOffset / 2048;
    return VobFileName(range) +
           (range.sectors == 1 ? " sector " + std::to_string(first)
                               : " sectors " + std::to_string(first) + "-" +
                                     std::to_string(first + range.sectors - 1));
}

// Empty when nothing was padded. The counts cover every range but only the first eight are listed,
// so ten ranges end in ", and 2 more". The byte positions are those in the output, with the end
// one past the last byte: a range of 2048 bytes at 4096 reads "bytes 4096-6144".
std::string PaddedWarning(const std::string& target, const std::vector<PaddedRange>& padded,
                          const std::string& hint) {
    if (padded.empty()) return "";
    uint64_t sectors = 0;
    std::string list;
    for (size_t i = 0; i < padded.size(); ++i) {
        sectors += padded[i].range.sectors;
        if (i < 8)
            list += (i ? ", " : "") + RangeText(padded[i].range) + " (bytes " +
                    std::to_string(padded[i].offset) + "-" +
                    std::to_string(padded[i].offset + padded[i].range.bytes) + ")";
    }
    if (padded.size() > 8) list += ", and " + std::to_string(padded.size() - 8) + " more";
    return "warning: " + target + " is incomplete: " + std::to_string(sectors) +
           (sectors == 1 ? " unreadable sector" : " unreadable sectors") + " written as zeros, " +
           std::to_string(padded.size()) + (padded.size() == 1 ? " range: " : " ranges: ") +
           list + (hint.empty() ? "" : "; " + hint);
}

namespace {

// The data context for a range read. It keeps its own count so that RipVobSetRange can compare
// what arrived with the length asked for.
struct RangeSink {
    Output* output;
    Progress* progress;
    uint64_t delivered = 0;
};

HRESULT STDMETHODCALLTYPE OnRangeData(void* context, const BYTE* data, LONG length) {
    RangeSink& sink = *static_cast<RangeSink*>(context);
    if (Interrupted() || length < 0 || !sink.output->Write(data, size_t(length))) return kStopped;
    // Counted only after the write succeeded, so a failed write leaves the count short of the
    // length.
    sink.delivered += uint64_t(length);
    sink.progress->Advance(uint64_t(length));
    return S_OK;
}

}  // namespace

// Streams part of a VOB set to the output, with padding on, so sectors that still cannot be read
// are appended to `padded` rather than ending the read. `outputOffset` does not move the output;
// it is only added to the offsets of those ranges, so they are recorded at their place in the
// whole file.
bool RipVobSetRange(Ripper& r, ULONG titleSet, bool menu, uint64_t offset, uint64_t length,
                    uint64_t outputOffset, Output& output, Progress& progress,
                    std::vector<PaddedRange>& padded, std::string& error) {
    Sink errorsSink{&output, &progress, false, {}};
    errorsSink.padded = &padded;
    errorsSink.itemStart = outputOffset;
    // Always needed here, unlike in RunRip, because the range call itself is a method of this
    // interface. Errors go to errorsSink and data to the separate RangeSink below.
    ReadErrorMode mode(r, errorsSink, true);
    if (!mode.ok()) {
        error = "this module cannot read ranges of a VOB set (it has no ITolvaneReadErrors)";
        return false;
    }
    RangeSink sink{&output, &progress};
    HRESULT hr = mode.get()->RipVobSetRange(OnRangeData, &sink, titleSet, menu ? 1 : 0, offset,
                                            length);
    // A successful result with fewer bytes than asked for is still a failure: the VOB files ended
    // before the range did.
    if (SUCCEEDED(hr) && sink.delivered == length) return true;
    if (!output.error().empty())
        error = output.error();
    else if (Interrupted())
        error = "interrupted";
    else
        error = "reading bytes " + std::to_string(offset) + "-" + std::to_string(offset + length) +
                " of the " + (menu ? "menu" : "title") + " VOB set of " + SetName(titleSet) +
                " failed: " + (SUCCEEDED(hr) ? "the VOB files end before them" : StatusText(hr));
    return false;
}

// Runs a rip from options to exit status: 0 for a whole rip, 1 for a failure, 2 for padding asked
// together with Matroska, and kExitPadded for a file with sectors written as zeros. Matroska rips
// and fill-ins return their own status. Plan, chapters and chapter file target are checked before
// the output is opened, so a request that cannot be met costs no ripping time.
int RipCommand(Ripper& r, const Options& o, DiscFiles& files,
               const std::vector<TitleSetFailure>& failures, BackupCheck& backups) {
    RipPlan plan;
    std::string error, chapters;
    if (!PlanRip(r, o, plan, error)) {
        // What is missing from a title set that could not be read is missing for that reason.
        ULONG ts = o.titleSetGiven ? ULONG(o.titleSet) : DefaultTitleSet(r);
        std::string what = WhatName(o) + " of " + SetName(ts);
        NamedTitle named;
        std::string unused;
        // A title may resolve to a title set other than the default, so the failure is looked up
        // under the one it resolves to. Errors from this second naming are dropped, since `error`
        // already holds the first.
        if (o.what == Options::kTitle && NameTitle(r, o, named, unused)) {
            ts = named.titleSet;
            what = named.name;
            if (named.byDiscNumber)
                what += " (title " + std::to_string(named.number) + " of " + SetName(ts) + ")";
        }
        const TitleSetFailure* failed = FailureOf(failures, ts);
        // If the title set itself could not be read, that reason replaces the planner's message,
        // which would only say that the item is absent. A main-title request names no title set,
        // so it keeps its own message.
        if (failed != nullptr && o.what != Options::kMain)
            error = what + " cannot be ripped: " + failed->reason;
        std::fprintf(stderr, "tolvane: %s\n", error.c_str());
        return 1;
    }
    std::vector<ULONG> titleSets;
    for (const RipItem& item : plan.items)
        if (item.titleSet != 0) titleSets.push_back(item.titleSet);
    backups.Hold(files, titleSets, false);
    // The chapter text is made now, while a failure is still cheap, and held in memory until the
    // rip is committed.
    if (!o.chaptersFile.empty() && !ChaptersOf(r, o, chapters, error)) {
        std::fprintf(stderr, "tolvane: %s\n", error.c_str());
        return 1;
    }
    if (!o.chaptersFile.empty()) {
        // Refused before the rip, which would be complete without them.
        const std::string reason = Unreplaceable(o.chaptersFile, o.force);
        if (!reason.empty()) {
            std::fprintf(stderr, "tolvane: cannot write %s: %s\n", o.chaptersFile.c_str(),
                         reason.c_str());
            return 1;
        }
    }
    ReportLines(NoEndWarnings(plan));
    if (WantsMatroska(o)) {
        if (o.padErrors) {
            std::fprintf(stderr, "tolvane: --error pad writes a VOB file, not Matroska\n");
            return 2;
        }
        return MatroskaRip(r, o, plan, files);
    }
    // A file ripped with padded sectors before is filled in, reading only them.
    if (o.digest.empty() && o.chaptersFile.empty()) {
        const int filled = FillInPaddedFile(r, o, plan);
        if (filled >= 0) return filled;
    }
    Output output(!o.noSync);
    // Comes before Open, so the cleanup is in place by the time there is an output.
    InstallSignalCleanup();
    if (!output.Open(o.output, o.digest, o.force, error)) {
        std::fprintf(stderr, "tolvane: %s\n", error.c_str());
        return 1;
    }
    // A total of 0 tells Progress that the size is unknown; the bar then shows bytes and rate
    // without a percentage or time left.
    Progress progress(Progress::ModeFor(o.quiet), plan.bytesKnown ? plan.bytes : 0);
    std::vector<PaddedRange> padded;
    // The output is committed only if every item succeeded; either step leaves its reason in
    // `error`.
    bool ok = RunRip(r, plan, output, progress, files, error, o.padErrors ? &padded : nullptr) &&
              output.Commit(error);
    // Ends the bar's line, if one is drawn, before any of the messages below are printed.
    progress.Finish();
    if (!ok) {
        output.Discard();
        // Checked after Discard, so the output is dropped in this case too, but without a message.
        if (output.readerGone()) return 1;  // the reader of standard output took what it wanted
        std::fprintf(stderr, "tolvane: %s%s\n", error.c_str(),
                     output.inPlace() ? "; the output is incomplete" : "; no output written");
        return 1;
    }
    if (!o.digest.empty()) {
        // With the data on standard output, the digest goes to standard error.
        std::FILE* to = output.onStdout() ? stderr : stdout;
        std::fprintf(to, "%s  %s\n", output.digest().c_str(),
                     o.output == "-" ? "-" : o.output.c_str());
    }
    if (!o.chaptersFile.empty()) {
        // Written once the rip is whole, so a chapter file always has its rip beside it.
        Output file(!o.noSync);
        if (!file.Open(o.chaptersFile, "", o.force, error) ||
            !file.Write(chapters.data(), chapters.size()) || !file.Commit(error)) {
            // Open and Commit fill `error`, but Write does not, so after a failed write the reason
            // comes from the file object.
            if (error.empty()) error = file.error();
            std::fprintf(stderr, "tolvane: the rip is complete, but its chapters are not: %s\n",
                         error.c_str());
            return 1;
        }
    }
    // Runs for an empty list too, not only after padding. Output written in place gets no record.
    if (!output.inPlace() && !WritePaddedRecord(o, plan, padded, error)) {
        std::fprintf(stderr, "tolvane: %s was written, but its record of unreadable sectors "
                     "could not be: %s\n", o.output.c_str(), error.c_str());
        return 1;
    }
    if (!padded.empty()) {
        // The advice to run the same rip again is given only where a record was written; it needs
        // a named file that was not written in place.
        const bool recorded = !output.inPlace() && o.output != "-";
        std::fprintf(stderr, "tolvane: %s\n",
                     PaddedWarning(o.output == "-" ? "the output" : o.output, padded,
                                   recorded ? "recorded in " + PaddedRecordPath(o.output) +
                                                  ": run the same rip again to read only them "
                                                  "again"
                                            : "")
                         .c_str());
        // The file is kept, but a status of its own lets a calling script tell it from a whole
        // rip.
        return kExitPadded;
    }
    return 0;
}

}  // namespace cli
