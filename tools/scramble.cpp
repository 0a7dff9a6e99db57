#include "scramble.h"

namespace cli {

namespace {

constexpr size_t kSector = 2048;
constexpr size_t kHeaderBytes =
    64;  // enough for a pack header, a system header's start and a PES header

bool StartCode(const BYTE* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

}  // namespace

bool SectorIsScrambled(const BYTE* p, size_t length) {
    // An MPEG-2 pack header, its stuffing, then the first packets.
    if (length < 14 || !StartCode(p) || p[3] != 0xBA || (p[4] & 0xC0) != 0x40) return false;
    size_t at = 14 + (p[13] & 7);
    for (int packet = 0; packet < 3 && at + 7 <= length && StartCode(p + at); ++packet) {
        const BYTE id = p[at + 3];
        const size_t size = size_t{p[at + 4]} << 8 | p[at + 5];
        // The system header, padding and the navigation packets are never scrambled.
        if (id == 0xBB || id == 0xBE || id == 0xBF) {
            at += 6 + size;
            continue;
        }
        const bool media = id == 0xBD || (id >= 0xC0 && id <= 0xEF);
        return media && (p[at + 6] & 0xC0) == 0x80 && (p[at + 6] & 0x30) != 0;
    }
    return false;
}

void ScrambleWatch::See(const BYTE* data, size_t length, LONG vobId, LONG cellId) {
    // Items start at a sector; chunks are whole sectors, but any split is followed.
    size_t first = offset_ % kSector == 0 ? 0 : kSector - offset_ % kSector;
    offset_ += length;
    for (size_t at = first; at < length; at += kSector) {
        if (!SectorIsScrambled(data + at, std::min(length - at, kHeaderBytes))) continue;
        scrambled_ = true;
        std::pair<LONG, LONG> cell{vobId, cellId};
        if (vobId != 0 && (cells_.empty() || cells_.back() != cell)) cells_.push_back(cell);
        return;
    }
}

std::string ScrambleWatch::TakeWarning(const std::string& label) {
    std::string text;
    if (scrambled_) {
        text = label + ": ";
        if (!cells_.empty()) {
            text += cells_.size() == 1 ? "cell " : "cells ";
            for (size_t i = 0; i < cells_.size(); ++i)
                text += (i ? ", " : "") + std::to_string(cells_[i].first) + ":" +
                        std::to_string(cells_[i].second);
            text += cells_.size() == 1 ? " is" : " are";
        } else {
            text += "sectors are";
        }
        text +=
            " scrambled (the disc is encrypted); the bytes are copied as they are and will not "
            "play without decryption";
    }
    *this = ScrambleWatch();
    return text;
}

}  // namespace cli
