// Walking the tables through the public queries, with every array bounded
// by its count and a null array read as empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module.h"

namespace cli {

constexpr ULONG kMaxTitleSets = 100;  // indexes 0 (video manager) to 99

// A title as the rips reach it: the first PGC of a title set carrying its number.
struct TitleRef {
    ULONG titleSet = 0;
    LONG titleNumber = 0;
    const PgcInfo* pgc = nullptr;
    // Sums of the programs' totalBytes and durations; of one angle (angle 1)
    // for a title with angle blocks.
    uint64_t bytes = 0;
    int64_t ticks = 0;
};

template <typename T>
struct Span {
    const T* data = nullptr;
    ULONG size = 0;
    const T* begin() const { return data; }
    const T* end() const { return data + size; }
};

template <typename T>
Span<T> MakeSpan(const T* data, ULONG count) {
    return data == nullptr ? Span<T>{} : Span<T>{data, count};
}

inline Span<VobInfo> Vobs(const DomainInfo& d) { return MakeSpan(d.vobs, d.vobCount); }
inline Span<CellInfo> Cells(const VobInfo& v) { return MakeSpan(v.cells, v.cellCount); }
inline Span<CellInfo> Cells(const ProgramInfo& p) { return MakeSpan(p.cells, p.cellCount); }
inline Span<ProgramInfo> Programs(const PgcInfo& p) { return MakeSpan(p.programs, p.programCount); }
inline Span<PgcInfo> Pgcs(const PgcTable& t) { return MakeSpan(t.pgcs, t.pgcCount); }

// Audio and subpicture streams actually filled: the count, bounded to the record's room.
int AudioStreams(const DomainInfo& d);
int SubpictureStreams(const DomainInfo& d);

// True when every field of the domain is zero.
bool IsEmpty(const DomainInfo& d);

// Null-safe queries: an empty record when the index is refused.
const DomainInfo& MenuDomain(Ripper& r, ULONG index);
const DomainInfo& TitleDomain(Ripper& r, ULONG index);
const PgcTable& Pgcs(Ripper& r, ULONG index);

// Bytes of a cell, 0 when it has no usable end (TolvaneCellHasEnd).
uint64_t CellBytes(const CellInfo& c);

// Title sets 1 to 99 that hold anything, in order.
std::vector<ULONG> TitleSets(Ripper& r);

// "Volume label: FILM\n" for a disc read through the disc-access library that
// tells one (control characters shown as '?'); empty otherwise.
std::string VolumeLabelLine(Ripper& r);

// Every title of every title set, by its first PGC.
std::vector<TitleRef> Titles(Ripper& r);
std::vector<TitleRef> Titles(Ripper& r, ULONG titleSet);

}  // namespace cli
