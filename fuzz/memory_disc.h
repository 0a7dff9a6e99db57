// A disc held in memory, as the in-memory disc-access library serves it on
// drive F: to the component. The fuzz harness builds one from each input and
// hands it to the library before it opens the disc; the library and the
// harness's model of the streamer read files through the one rule below, so
// the model expects exactly what the library gives.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Bytes of a file at an offset; a file's extents are in the order of their
// offsets and do not overlap. What no extent holds reads as zeros.
struct MemoryExtent {
    uint64_t offset;
    const uint8_t* bytes;
    uint64_t length;
};

// One file of the disc, with the ways a damaged disc or a poor drive fails it.
struct MemoryFile {
    const char* path;  // below the drive root, backslash-separated: "VIDEO_TS\\VTS_01_1.VOB"
    const MemoryExtent* extents;
    size_t extentCount;
    uint64_t dataSize;         // the bytes the file holds, zeros between the extents included
    uint64_t size;             // what the file's description reports; bytes past dataSize read as 0
    uint64_t failFrom;         // a read that reaches this offset fails (UINT64_MAX: none does)
    uint64_t failLength;       // ... and starts before failFrom + failLength (0: wherever it starts)
    uint32_t maxRead;          // a read gives at most this many bytes (0: no limit)
    uint8_t openFails;         // the directory lists it, but it cannot be opened
    uint8_t noInformation;     // the file object has no description: its size cannot be had
    uint8_t informationFails;  // the description is there, but asking for it fails
    uint8_t seekFails;         // every positioning fails
};

struct MemoryDisc {
    const MemoryFile* files;
    size_t fileCount;
};

// What the library has seen since the last MemoryDiscServe.
struct MemoryDiscCounters {
    long liveObjects;         // objects of the library still alive, whatever disc they came from
    long liveFiles;           // of them, file objects and their descriptions
    unsigned long fileOpens;  // OpenFile calls, served or refused
};

inline constexpr char kMemoryDrive = 'F';

// The library's exports besides DllGetClassObject: the harness serves a disc
// (null for none; the library keeps the pointer until the next call) and reads
// the counters.
typedef void (*MemoryDiscServeFn)(const MemoryDisc* disc);
typedef void (*MemoryDiscCountersFn)(MemoryDiscCounters* counters);

// Paths on drive F: compared as a Windows file system compares them: without
// regard to case, with either separator, and with empty components (a leading
// or a doubled separator) left out.
inline bool MemoryPathMatches(const char* a, const char* b) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (;;) {
        while (separator(*a)) ++a;
        while (separator(*b)) ++b;
        // One component of each.
        while (*a != 0 && !separator(*a) && *b != 0 && !separator(*b)) {
            if (upper(*a) != upper(*b)) return false;
            ++a, ++b;
        }
        const bool endA = *a == 0 || separator(*a);
        const bool endB = *b == 0 || separator(*b);
        if (!endA || !endB) return false;
        while (separator(*a)) ++a;
        while (separator(*b)) ++b;
        if (*a == 0 || *b == 0) return *a == *b;
    }
}

// Visits the file's bytes in [position, position + count) as runs: `run`
// gets each run's offset from `position`, its bytes (null for zeros) and its
// length, in order, and may stop the walk by returning false.
template <class Run>
bool ForEachRun(const MemoryFile& file, uint64_t position, uint64_t count, Run run) {
    // The first extent that ends after `position`, by bisection.
    size_t low = 0, high = file.extentCount;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        const MemoryExtent& e = file.extents[middle];
        if (e.offset + e.length <= position)
            low = middle + 1;
        else
            high = middle;
    }
    uint64_t at = position;
    const uint64_t stop = position + count;
    for (size_t i = low; i < file.extentCount && at < stop; ++i) {
        const MemoryExtent& e = file.extents[i];
        if (e.offset >= stop) break;
        if (e.offset > at) {
            if (!run(at - position, nullptr, e.offset - at)) return false;
            at = e.offset;
        }
        const uint64_t end = e.offset + e.length < stop ? e.offset + e.length : stop;
        if (!run(at - position, e.bytes + (at - e.offset), end - at)) return false;
        at = end;
    }
    return at >= stop || run(at - position, nullptr, stop - at);
}

// A read of `count` bytes at `position`: false for a failed read (nothing
// given); otherwise `*got` bytes, fewer than asked at the reported end or
// under maxRead, copied to `out` when it is not null.
inline bool ReadMemoryFile(const MemoryFile& file, uint64_t position, uint8_t* out, uint32_t count,
                           uint32_t* got) {
    *got = 0;
    if (count != 0 && file.failFrom != UINT64_MAX && position + count > file.failFrom &&
        (file.failLength == 0 || position < file.failFrom + file.failLength))
        return false;
    uint64_t n = position >= file.size ? 0 : file.size - position;
    if (n > count) n = count;
    if (file.maxRead != 0 && n > file.maxRead) n = file.maxRead;
    if (out != nullptr && n != 0) {
        ForEachRun(file, position, n, [out](uint64_t at, const uint8_t* bytes, uint64_t length) {
            if (bytes != nullptr)
                memcpy(out + at, bytes, static_cast<size_t>(length));
            else
                memset(out + at, 0, static_cast<size_t>(length));
            return true;
        });
    }
    *got = static_cast<uint32_t>(n);
    return true;
}

// The disc's file with this path, or null.
inline const MemoryFile* FindMemoryFile(const MemoryDisc* disc, const char* path) {
    if (disc == nullptr || path == nullptr) return nullptr;
    for (size_t i = 0; i < disc->fileCount; ++i)
        if (MemoryPathMatches(disc->files[i].path, path)) return &disc->files[i];
    return nullptr;
}
