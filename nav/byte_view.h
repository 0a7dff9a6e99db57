// Big-endian fields and a bounded view of a buffer read from a file. Every
// field of an information file or NAV pack is read through a ByteView, which
// checks offset plus size against the buffer's end before it touches a byte.
#pragma once

#include "platform/win32.h"

namespace nav {

// A field as stored (most significant byte first) in host order.
inline WORD BigEndian16(const BYTE* p) { return static_cast<WORD>((p[0] << 8) | p[1]); }
inline DWORD BigEndian32(const BYTE* p) {
    return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) |
           (static_cast<DWORD>(p[2]) << 8) | static_cast<DWORD>(p[3]);
}

class ByteView {
  public:
    ByteView() = default;
    ByteView(const BYTE* data, DWORD size) : data_(data), size_(data == nullptr ? 0 : size) {}

    DWORD size() const { return size_; }

    // True when [offset, offset + length) lies inside the view; computed in
    // 64 bits, so no offset or length from a file can wrap past the check.
    [[nodiscard]] bool Contains(ULONGLONG offset, ULONGLONG length) const {
        return offset <= size_ && length <= size_ - offset;
    }

    // Each reader gives false, and leaves `out` alone, for a field that does
    // not lie wholly inside the view; every caller looks at the answer.
    [[nodiscard]] bool U8(ULONGLONG offset, BYTE& out) const {
        if (!Contains(offset, 1)) return false;
        out = data_[offset];
        return true;
    }
    [[nodiscard]] bool U16(ULONGLONG offset, WORD& out) const {
        if (!Contains(offset, 2)) return false;
        out = BigEndian16(data_ + offset);
        return true;
    }
    [[nodiscard]] bool U32(ULONGLONG offset, DWORD& out) const {
        if (!Contains(offset, 4)) return false;
        out = BigEndian32(data_ + offset);
        return true;
    }

    // The byte at `offset`, or 0 outside the view: for decoders whose callers
    // always hand them a view of the largest field they may read.
    [[nodiscard]] BYTE ByteOrZero(ULONGLONG offset) const { return Contains(offset, 1) ? data_[offset] : 0; }

    // True when the view holds `length` bytes at `offset` equal to `expected`.
    [[nodiscard]] bool Matches(ULONGLONG offset, const BYTE* expected, DWORD length) const {
        if (!Contains(offset, length)) return false;
        for (DWORD i = 0; i < length; ++i)
            if (data_[offset + i] != expected[i]) return false;
        return true;
    }

    // The part [offset, offset + length); false when it does not lie inside.
    [[nodiscard]] bool Sub(ULONGLONG offset, ULONGLONG length, ByteView& out) const {
        if (!Contains(offset, length)) return false;
        out = ByteView(data_ + offset, static_cast<DWORD>(length));
        return true;
    }

  private:
    const BYTE* data_ = nullptr;
    DWORD size_ = 0;
};

}  // namespace nav
