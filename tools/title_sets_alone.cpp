/*
 * Makes one ripper out of many, each of which has opened a single title set of the disc.
 * OpenTitleSetsAlone reads the number of title sets from the video manager's header, opens those
 * not known to have failed, and has the caller's ripper adopt a COM object that holds them all.
 * That object sends each call to a ripper by its title set index, which is passed on unchanged.
 * Optional interfaces are offered only when every ripper has them, and this is settled once in the
 * constructor, so the forwarding methods need no check of their own for those.
 */
#include "title_sets_alone.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "angles.h"
#include "disc.h"
#include "tables.h"

namespace cli {

namespace {

// Compares all 16 bytes of the two interface ids.
bool Same(REFIID a, const IID& b) { return std::memcmp(&a, &b, sizeof b) == 0; }

// Every query and rip goes to the ripper of the title set it names; an index
// that has none goes to the first, which answers as a ripper that has opened
// one title set answers for another. The second view of the tables, the angle
// rips (of titles and of programs) and the read-error mode are answered the
// same way, where the module has them; the read-error mode is set on every
// ripper at once.
class TitleSetsAlone final : public ITolvane2,
                             public ITolvane2Ex,
                             public ITolvaneTables,
                             public ITolvaneAngles,
                             public ITolvaneProgramAngles,
                             public ITolvaneReadErrors {
  public:
    // Takes over the rippers. Moving the vector does not move the Ripper objects themselves, so
    // the plain pointers in `byIndex` stay good. There must be at least one ripper, since the
    // first answers for indexes that have none.
    TitleSetsAlone(LONG count, std::vector<std::unique_ptr<Ripper>> rippers,
                   std::array<Ripper*, kMaxTitleSets> byIndex)
        : count_(count), rippers_(std::move(rippers)), byIndex_(byIndex) {
        // The flags start true and one ripper without the interface turns its flag off for good: a
        // call may be sent to any ripper, so all must have it.
        tables_ = true;
        angles_ = true;
        programAngles_ = true;
        for (const auto& r : rippers_) {
            tables_ = tables_ && r->tables() != nullptr;
            angles_ = angles_ && r->angles() != nullptr;
            programAngles_ = programAngles_ && ProgramAngles(*r).get() != nullptr;
            void* object = nullptr;
            // A successful QueryInterface hands over a reference; `errors_` holds it until the
            // destructor releases it.
            if (SUCCEEDED((*r)->QueryInterface(IID_ITolvaneReadErrors, &object)) &&
                object != nullptr)
                errors_.push_back(static_cast<ITolvaneReadErrors*>(object));
        }
        // With one interface lacking, positions in `errors_` would no longer match those in
        // `rippers_`. The ones obtained are released and the list is emptied, which QueryInterface
        // takes as the mode not being supported.
        if (errors_.size() != rippers_.size()) {
            for (ITolvaneReadErrors* e : errors_) e->Release();
            errors_.clear();
        }
    }

    // Each cast picks the base whose method table the caller expects; a plain `this` would point
    // to the wrong one for most ids. IUnknown is always answered through ITolvane2, as COM wants
    // one identity per object. Program angles are offered only along with title angles.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (Same(riid, IID_IUnknown) || Same(riid, IID_ITolvane) || Same(riid, IID_ITolvane2))
            *object = static_cast<ITolvane2*>(this);
        else if (Same(riid, IID_ITolvane2Ex))
            *object = static_cast<ITolvane2Ex*>(this);
        else if (Same(riid, IID_ITolvaneTables) && tables_)
            *object = static_cast<ITolvaneTables*>(this);
        else if (Same(riid, IID_ITolvaneAngles) && angles_)
            *object = static_cast<ITolvaneAngles*>(this);
        else if (Same(riid, IID_ITolvaneProgramAngles) && angles_ && programAngles_)
            *object = static_cast<ITolvaneProgramAngles*>(this);
        else if (Same(riid, IID_ITolvaneReadErrors) && !errors_.empty())
            *object = static_cast<ITolvaneReadErrors*>(this);
        else
            return E_NOINTERFACE;
        // The pointer handed out carries its own reference, which the caller has to release.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // The count is taken from the decrement itself: after the delete no member may be read, and a
    // second read could see another thread's change.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // The title sets are opened before this object is made, so there is nothing for it to open.
    HRESULT STDMETHODCALLTYPE Open(LPCSTR) override { return E_NOTIMPL; }
    // This is the video manager's count, not the number of rippers: with five title sets of which
    // the third could not be opened it is still 5, and queries for index 3 go to the first ripper.
    HRESULT STDMETHODCALLTYPE GetTitleSetCount(LONG* count) override {
        if (count == nullptr) return E_POINTER;
        *count = count_;
        return S_OK;
    }
    // The index goes along unchanged, because a ripper that opened title set 4 alone keeps its
    // tables in slot 4, not in slot 1.
    HRESULT STDMETHODCALLTYPE HasMenuVobs(ULONG i) override { return At(i)->HasMenuVobs(i); }
    HRESULT STDMETHODCALLTYPE GetMenuDomain(ULONG i, const DomainInfo** d) override {
        return At(i)->GetMenuDomain(i, d);
    }
    HRESULT STDMETHODCALLTYPE GetMenuVobs(ULONG i, const VobInfo** v, ULONG* n) override {
        return At(i)->GetMenuVobs(i, v, n);
    }
    HRESULT STDMETHODCALLTYPE GetMenuCells(ULONG i, LONG vob, const CellInfo** c,
                                           ULONG* n) override {
        return At(i)->GetMenuCells(i, vob, c, n);
    }
    // The callback and its context go straight to the chosen ripper, so the data does not pass
    // through this object.
    HRESULT STDMETHODCALLTYPE RipMenuVob(DataCallback cb, void* ctx, ULONG i, LONG vob) override {
        return At(i)->RipMenuVob(cb, ctx, i, vob);
    }
    HRESULT STDMETHODCALLTYPE RipMenuCell(DataCallback cb, void* ctx, ULONG i, LONG vob,
                                          LONG cell) override {
        return At(i)->RipMenuCell(cb, ctx, i, vob, cell);
    }
    HRESULT STDMETHODCALLTYPE GetTitleDomain(ULONG i, const DomainInfo** d) override {
        return At(i)->GetTitleDomain(i, d);
    }
    HRESULT STDMETHODCALLTYPE GetTitleVobs(ULONG i, const VobInfo** v, ULONG* n) override {
        return At(i)->GetTitleVobs(i, v, n);
    }
    HRESULT STDMETHODCALLTYPE GetTitleCells(ULONG i, LONG vob, const CellInfo** c,
                                            ULONG* n) override {
        return At(i)->GetTitleCells(i, vob, c, n);
    }
    HRESULT STDMETHODCALLTYPE RipTitleVob(DataCallback cb, void* ctx, ULONG i, LONG vob) override {
        return At(i)->RipTitleVob(cb, ctx, i, vob);
    }
    HRESULT STDMETHODCALLTYPE RipTitleCell(DataCallback cb, void* ctx, ULONG i, LONG vob,
                                           LONG cell) override {
        return At(i)->RipTitleCell(cb, ctx, i, vob, cell);
    }
    HRESULT STDMETHODCALLTYPE GetPgcTable(ULONG i, const PgcTable** t) override {
        return At(i)->GetPgcTable(i, t);
    }
    HRESULT STDMETHODCALLTYPE GetPgcs(ULONG i, const PgcInfo** p, ULONG* n) override {
        return At(i)->GetPgcs(i, p, n);
    }
    HRESULT STDMETHODCALLTYPE GetPrograms(ULONG i, LONG title, const ProgramInfo** p,
                                          ULONG* n) override {
        return At(i)->GetPrograms(i, title, p, n);
    }
    HRESULT STDMETHODCALLTYPE RipTitle(DataCallback cb, void* ctx, ULONG i, LONG title) override {
        return At(i)->RipTitle(cb, ctx, i, title);
    }
    HRESULT STDMETHODCALLTYPE RipProgram(DataCallback cb, void* ctx, ULONG i, LONG title,
                                         LONG program) override {
        return At(i)->RipProgram(cb, ctx, i, title, program);
    }
    HRESULT STDMETHODCALLTYPE RipTitleEx(DataCallbackEx cb, void* ctx, ULONG i,
                                         LONG title) override {
        return Of(i).ex()->RipTitleEx(cb, ctx, i, title);
    }
    HRESULT STDMETHODCALLTYPE RipProgramEx(DataCallbackEx cb, void* ctx, ULONG i, LONG title,
                                           LONG program) override {
        return Of(i).ex()->RipProgramEx(cb, ctx, i, title, program);
    }

    // No video manager is open: the disc's title table is not had.
    HRESULT STDMETHODCALLTYPE GetTitleSearchTable(const TT_SRP** titles, ULONG* count) override {
        // S_FALSE still passes a SUCCEEDED test, so both results are cleared for callers that go
        // on to read them.
        if (titles == nullptr || count == nullptr) return RIPPER_E_INVALID;
        *titles = nullptr;
        *count = 0;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetProgramChains(ULONG i, const PGCI** pgcs, ULONG* n) override {
        // tables() is not null here: this interface is given out only when every ripper has it.
        // The same holds for angles() below.
        return Of(i).tables()->GetProgramChains(i, pgcs, n);
    }
    // The title sets come from one disc, so the first ripper can speak for all.
    HRESULT STDMETHODCALLTYPE GetVolumeLabel(LPCSTR* label) override {
        return rippers_.front()->tables()->GetVolumeLabel(label);
    }

    HRESULT STDMETHODCALLTYPE RipTitleAngle(DataCallbackEx cb, void* ctx, ULONG i, LONG title,
                                            LONG angle) override {
        return Of(i).angles()->RipTitleAngle(cb, ctx, i, title, angle);
    }
    HRESULT STDMETHODCALLTYPE GetTitleAngleBytes(ULONG i, LONG title, LONG angle,
                                                 ULONGLONG* bytes) override {
        return Of(i).angles()->GetTitleAngleBytes(i, title, angle, bytes);
    }

    HRESULT STDMETHODCALLTYPE RipProgramAngle(DataCallbackEx cb, void* ctx, ULONG i, LONG title,
                                              LONG program, LONG angle) override {
        // The wrapper is a local, so it lives until the ripper's call has returned.
        ProgramAngles programs(Of(i));
        return programs.get()->RipProgramAngle(cb, ctx, i, title, program, angle);
    }
    HRESULT STDMETHODCALLTYPE GetProgramAngleBytes(ULONG i, LONG title, LONG program, LONG angle,
                                                   ULONGLONG* bytes) override {
        ProgramAngles programs(Of(i));
        return programs.get()->GetProgramAngleBytes(i, title, program, angle, bytes);
    }

    // All the rippers take the mode, or none does (those set first go back to
    // the mode they had).
    HRESULT STDMETHODCALLTYPE SetReadErrorMode(DWORD mode, UnreadableCallback callback,
                                               void* context) override {
        // If the third ripper refuses (k is 2), the loop below sets rippers 1 and 0 back and the
        // third's error is returned; if the first refuses, there is nothing to undo.
        for (size_t k = 0; k < errors_.size(); ++k) {
            const HRESULT hr = errors_[k]->SetReadErrorMode(mode, callback, context);
            if (SUCCEEDED(hr)) continue;
            while (k-- > 0) errors_[k]->SetReadErrorMode(mode_, callback_, context_);
            return hr;
        }
        // Stored only after every ripper has agreed, so that until then these hold the previous
        // mode, which the way back needs.
        mode_ = mode;
        callback_ = callback;
        context_ = context;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetReadErrorMode(DWORD* mode) override {
        // The first answers for all, since SetReadErrorMode keeps them in the same mode.
        return errors_.front()->GetReadErrorMode(mode);
    }
    HRESULT STDMETHODCALLTYPE RipVobSetRange(DataCallback cb, void* ctx, ULONG i, LONG isMenu,
                                             ULONGLONG offset, ULONGLONG length) override {
        // The read-error interface used is that of the very ripper which serves title set `i`, so
        // the range is read from the right files.
        return ErrorsOf(i)->RipVobSetRange(cb, ctx, i, isMenu, offset, length);
    }

  private:
    // Private, so that only Release can end the object. The body runs before the members are
    // destroyed, so the interfaces are released while the rippers they came from still exist.
    ~TitleSetsAlone() {
        for (ITolvaneReadErrors* e : errors_) e->Release();
    }
    // Finds the position of the ripper that Of chooses and takes the interface at the same
    // position. An index without a ripper thus gets the first one's interface, in line with the
    // other calls.
    ITolvaneReadErrors* ErrorsOf(ULONG i) const {
        for (size_t k = 0; k < rippers_.size(); ++k)
            if (rippers_[k].get() == &Of(i)) return errors_[k];
        return errors_.front();
    }
    // The bound is tested before the array is read. Index 0, the video manager, is never filled by
    // OpenTitleSetsAlone and so goes to the first ripper.
    Ripper& Of(ULONG i) const {
        return i < kMaxTitleSets && byIndex_[i] != nullptr ? *byIndex_[i] : *rippers_.front();
    }
    ITolvane2* At(ULONG i) const { return Of(i).get(); }

    // Starts at 1, the reference of whoever creates the object.
    std::atomic<ULONG> references_{1};
    LONG count_;
    std::vector<std::unique_ptr<Ripper>> rippers_;
    std::array<Ripper*, kMaxTitleSets> byIndex_;
    bool tables_ = false;
    bool angles_ = false;
    bool programAngles_ = false;
    std::vector<ITolvaneReadErrors*> errors_;  // one per ripper, in their order, or none
    // Matches a ripper whose mode was never set, so a first SetReadErrorMode that fails halfway
    // goes back to stopping at errors, with no callback.
    DWORD mode_ = TOLVANE_READ_ERRORS_STOP;
    UnreadableCallback callback_ = nullptr;
    void* context_ = nullptr;
};

// The remainder keeps the text to two digits, as the file names have it: 7 gives "07".
std::string TwoDigits(ULONG n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02u", unsigned(n % 100));
    return text;
}

}  // namespace

// Returns false when the header is short or lacks its signature, or when no title set opens. The
// caller's ripper is changed only at the very end, so on false it is as it was.
bool OpenTitleSetsAlone(Ripper& ripper, DiscFiles& files, const std::string& vmgName,
                        const std::vector<TitleSetFailure>& failures) {
    // The last byte used is at 0x3F, so 0x40 bytes are enough, and fewer are refused before
    // anything is indexed.
    const std::string head = files.Head(vmgName, 0x40);
    if (head.size() < 0x40 || head.compare(0, 12, "DVDVIDEO-VMG") != 0) return false;
    // The top bit is dropped, so 0x85 counts as 5. The result can be up to 127, which is why the
    // loop also stops at kMaxTitleSets.
    const ULONG count = static_cast<unsigned char>(head[0x3F]) & 0x7F;  // as the reader takes it
    std::vector<std::unique_ptr<Ripper>> rippers;
    std::array<Ripper*, kMaxTitleSets> byIndex{};
    std::string error;
    for (ULONG ts = 1; ts <= count && ts < kMaxTitleSets; ++ts) {
        // A title set already reported as failed is not tried again.
        if (FailureOf(failures, ts) != nullptr) continue;
        const std::string path = files.OpenPath("VTS_" + TwoDigits(ts) + "_0.IFO");
        // Each title set gets a ripper of its own from the same module. One that can't be created
        // or opened is dropped on `continue`, its message unused, and the others still serve.
        auto alone = std::make_unique<Ripper>();
        if (path.size() > kMaxPath || !alone->Create(ripper.modulePath(), error) ||
            FAILED((*alone)->Open(path.c_str())))
            continue;
        // The plain pointer has to be taken before the move, which leaves `alone` empty.
        byIndex[ts] = alone.get();
        rippers.push_back(std::move(alone));
    }
    // From here on front() is relied upon, so an empty list must not get through.
    if (rippers.empty()) return false;
    // Created with a plain new, because its life is governed by the reference count and its
    // destructor is private. Both casts below name the same object through different interfaces.
    auto* all = new TitleSetsAlone(LONG(count), std::move(rippers), byIndex);
    ripper.Adopt(static_cast<ITolvane2*>(all), static_cast<ITolvane2Ex*>(all));
    return true;
}

}  // namespace cli
