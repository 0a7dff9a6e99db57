// Identifier text and the wide-to-narrow conversion registration needs.
//
// The narrow ("ANSI") code page of this platform is UTF-8, the encoding of
// its file names; CP_ACP and CP_UTF8 are therefore the same conversion.
#include <stdint.h>

#include "platform/win32.h"

namespace {

const int kGuidTextLength = 39;  // "{8-4-4-4-12}" and the terminating zero

void PutHex(LPWSTR& out, uint32_t value, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) *out++ = hex[(value >> shift) & 15];
}

// Reads one code point from UTF-16; a lone surrogate becomes U+FFFD.
uint32_t NextCodePoint(LPCWSTR wide, int count, int& i) {
    uint32_t c = wide[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < count && wide[i] >= 0xDC00 && wide[i] <= 0xDFFF)
        return 0x10000 + ((c - 0xD800) << 10) + (wide[i++] - 0xDC00u);
    if (c >= 0xD800 && c <= 0xDFFF) return 0xFFFD;
    return c;
}

int Utf8Length(uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

void PutUtf8(LPSTR out, uint32_t c, int length) {
    static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (int k = length - 1; k > 0; --k) {
        out[k] = static_cast<char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = static_cast<char>(length == 1 ? c : (lead[length] | c));
}

}  // namespace

int StringFromGUID2(REFGUID guid, LPWSTR text, int size) {
    if (text == nullptr || size < kGuidTextLength) return 0;
    LPWSTR out = text;
    *out++ = '{';
    PutHex(out, guid.Data1, 8);
    *out++ = '-';
    PutHex(out, guid.Data2, 4);
    *out++ = '-';
    PutHex(out, guid.Data3, 4);
    *out++ = '-';
    for (int i = 0; i < 8; ++i) {
        if (i == 2) *out++ = '-';
        PutHex(out, guid.Data4[i], 2);
    }
    *out++ = '}';
    *out = 0;
    return kGuidTextLength;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR narrow,
                        int narrowSize, LPCSTR defaultChar, BOOL* usedDefault) {
    if (codePage != CP_ACP && codePage != CP_UTF8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // UTF-8 represents every character, so it has no default character to use.
    if (wide == nullptr || wideCount == 0 || narrowSize < 0 || wideCount < -1 ||
        defaultChar != nullptr || usedDefault != nullptr || (narrowSize > 0 && narrow == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int count = wideCount;
    if (count == -1) {
        count = 0;
        while (wide[count] != 0) ++count;
        ++count;  // the terminating zero is converted too
    }
    int written = 0;
    for (int i = 0; i < count;) {
        uint32_t c = NextCodePoint(wide, count, i);
        int length = Utf8Length(c);
        if (narrowSize != 0) {
            if (narrowSize - written < length) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            PutUtf8(narrow + written, c, length);
        }
        if (written > 0x7FFFFFFF - length) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        written += length;
    }
    return written;
}
