// Narrow string functions of Win32.
#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include "platform/win32.h"

LPSTR lstrcpyA(LPSTR dest, LPCSTR src) {
    if (dest == nullptr || src == nullptr) return nullptr;
    return strcpy(dest, src);
}

LPSTR lstrcatA(LPSTR dest, LPCSTR src) {
    if (dest == nullptr || src == nullptr) return nullptr;
    return strcat(dest, src);
}

int lstrlenA(LPCSTR s) { return s == nullptr ? 0 : static_cast<int>(strlen(s)); }

namespace {

// wsprintfA never writes more than 1024 bytes, the terminating zero included.
constexpr size_t kMaxOutput = 1024;

struct Output {
    char* dest;
    size_t length = 0;

    void Put(char c) {
        if (length < kMaxOutput - 1) dest[length++] = c;
    }
    void Put(const char* s, size_t n) {
        for (size_t i = 0; i < n; ++i) Put(s[i]);
    }
    void Pad(char c, size_t n) {
        for (size_t i = 0; i < n && length < kMaxOutput - 1; ++i) Put(c);
    }
};

char Narrow(unsigned value) { return value < 0x80 ? static_cast<char>(value) : '?'; }

// Digits of `value` in `base`, most significant first, into `out`; their count.
size_t Digits(uint64_t value, unsigned base, bool upper, char* out) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[24];
    size_t n = 0;
    do {
        reversed[n++] = set[value % base];
        value /= base;
    } while (value != 0);
    for (size_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    return n;
}

size_t ReadNumber(const char*& p) {
    size_t n = 0;
    while (*p >= '0' && *p <= '9') {
        if (n < kMaxOutput) n = n * 10 + static_cast<size_t>(*p - '0');
        ++p;
    }
    return n;
}

}  // namespace

// The Windows subset of printf: flags '-', '0', '#', a width, a precision,
// the sizes 'h' (narrow characters and strings; ignored for numbers) and 'l'
// (wide characters and strings; numbers are 32 bits with or without it), and
// the conversions c C d i u x X s S p %. Anything else is copied as text, as
// Windows does.
int wsprintfA(LPSTR dest, LPCSTR format, ...) {
    if (dest == nullptr) return 0;
    Output out{dest};
    if (format == nullptr) {
        dest[0] = '\0';
        return 0;
    }
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        ++p;
        bool left = false, zero = false, alternate = false;
        for (;; ++p) {
            if (*p == '-')
                left = true;
            else if (*p == '0')
                zero = true;
            else if (*p == '#')
                alternate = true;
            else
                break;
        }
        size_t width = ReadNumber(p);
        bool hasPrecision = false;
        size_t precision = 0;
        if (*p == '.') {
            ++p;
            hasPrecision = true;
            precision = ReadNumber(p);
        }
        bool wide = false, narrow = false;
        if (*p == 'l') {
            wide = true;
            ++p;
        } else if (*p == 'h') {
            narrow = true;
            ++p;
        }
        char conversion = *p;
        if (conversion == '\0') break;
        ++p;

        char digits[32];
        const char* body = digits;
        size_t bodyLength = 0;
        const char* prefix = "";
        size_t zeros = 0;  // leading zeros the precision asks for
        char one;
        switch (conversion) {
            case 'C':
            case 'c': {
                unsigned value = static_cast<unsigned>(va_arg(args, int));
                one = (conversion == 'C' && !narrow) || wide ? Narrow(value & 0xFFFF)
                                                             : static_cast<char>(value);
                body = &one;
                bodyLength = 1;
                break;
            }
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X': {
                int raw = va_arg(args, int);
                uint64_t magnitude;
                if (conversion == 'd' || conversion == 'i') {
                    int64_t value = raw;
                    if (value < 0) prefix = "-";
                    magnitude = value < 0 ? static_cast<uint64_t>(-value) : value;
                } else {
                    magnitude = static_cast<unsigned>(raw);
                    if (alternate && magnitude != 0 && conversion != 'u')
                        prefix = conversion == 'x' ? "0x" : "0X";
                }
                unsigned base = conversion == 'x' || conversion == 'X' ? 16 : 10;
                bodyLength = Digits(magnitude, base, conversion == 'X', digits);
                if (hasPrecision && precision > bodyLength) zeros = precision - bodyLength;
                break;
            }
            case 'p': {
                uintptr_t value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
                size_t n = Digits(value, 16, true, digits + 16);
                memset(digits, '0', 16);
                memmove(digits + 16 - n, digits + 16, n);
                bodyLength = 16;
                break;
            }
            case 'S':
            case 's': {
                bool wideText = (conversion == 'S' && !narrow) || wide;
                const void* text = va_arg(args, const void*);
                size_t limit = hasPrecision ? precision : kMaxOutput;
                size_t length = 0;
                if (text == nullptr) {
                    body = "(null)";
                    bodyLength = limit < 6 ? limit : 6;
                    break;
                }
                if (!wideText) {
                    body = static_cast<const char*>(text);
                    bodyLength = strnlen(body, limit);
                    break;
                }
                const WCHAR* w = static_cast<const WCHAR*>(text);
                while (length < limit && w[length] != 0) ++length;
                if (!left && width > length) out.Pad(' ', width - length);
                for (size_t i = 0; i < length; ++i) out.Put(Narrow(w[i]));
                if (left && width > length) out.Pad(' ', width - length);
                continue;
            }
            default:
                // Not a conversion Windows knows: the character stands as text.
                out.Put(conversion);
                continue;
        }
        size_t total = strlen(prefix) + zeros + bodyLength;
        size_t padding = width > total ? width - total : 0;
        bool numeric =
            conversion != 's' && conversion != 'S' && conversion != 'c' && conversion != 'C';
        if (!left && !(zero && numeric && !hasPrecision)) out.Pad(' ', padding);
        out.Put(prefix, strlen(prefix));
        if (!left && zero && numeric && !hasPrecision) out.Pad('0', padding);
        out.Pad('0', zeros);
        out.Put(body, bodyLength);
        if (left) out.Pad(' ', padding);
    }
    va_end(args);
    dest[out.length] = '\0';
    return static_cast<int>(out.length);
}
