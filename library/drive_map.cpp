/*
 * Turns a drive letter into the path mapped to it. The letter is checked and put in upper case
 * first, since it becomes part of the name looked up; the environment is asked next, and on
 * Windows the registry only when that gave nothing. A lookup that fails looks the same to the
 * caller as a letter with no mapping: an empty path.
 */
#include "library/drive_map.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>
#else
#include <stdlib.h>
#endif

namespace sorvat {

namespace {

char UpperLetter(char letter) {
    if (letter >= 'a' && letter <= 'z') return static_cast<char>(letter - 'a' + 'A');
    return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

#ifdef _WIN32

// Values longer than this are not paths anyone maps.
constexpr DWORD kMaxValueChars = 32767;

NativePath FromEnvironment(char letter) {
    wchar_t name[] = L"TOLVANE_DRIVE_?";
    name[14] = static_cast<wchar_t>(letter);
    std::vector<wchar_t> value(MAX_PATH);
    DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // A buffer too small makes the call return the size needed with the terminator, a large enough
    // one the length without it. A value of 300 characters gives 301 against MAX_PATH (260), and
    // 300 on the second call.
    if (length >= value.size() && length <= kMaxValueChars) {
        value.resize(length);
        length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    }
    // Zero is an unset or empty value. A length still not below the size was over the limit, or
    // the value grew between the two calls.
    if (length == 0 || length >= value.size()) return NativePath();
    return NativePath(value.data(), length);
}

NativePath FromRegistry(char letter) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Tolvane\\Drives", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return NativePath();
    wchar_t name[2] = {static_cast<wchar_t>(letter), 0};
    NativePath result;
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && bytes <= kMaxValueChars * sizeof(wchar_t)) {
        // Room for a terminator the stored value may lack.
        std::vector<wchar_t> value(bytes / sizeof(wchar_t) + 1, 0);
        DWORD size = bytes;
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                             &size) == ERROR_SUCCESS &&
            size <= bytes) {
            // `size` is in bytes and at most `bytes`, so the index reaches no further than the
            // extra element.
            value[size / sizeof(wchar_t)] = 0;
            result = value.data();
            if (type == REG_EXPAND_SZ && !result.empty()) {
                // The count returned includes the terminator. When expansion fails or would be too
                // long, the text stays as stored.
                DWORD needed = ExpandEnvironmentStringsW(result.c_str(), nullptr, 0);
                std::vector<wchar_t> expanded(needed + 1, 0);
                if (needed != 0 && needed <= kMaxValueChars &&
                    ExpandEnvironmentStringsW(result.c_str(), expanded.data(), needed) != 0)
                    result = expanded.data();
            }
        }
    }
    RegCloseKey(key);
    return result;
}

#else

NativePath FromEnvironment(char letter) {
    char name[] = "TOLVANE_DRIVE_?";
    name[14] = letter;
    const char* value = getenv(name);
    return value != nullptr ? NativePath(value) : NativePath();
}

#endif

}  // namespace

NativePath MappedDevice(char letter) {
    letter = UpperLetter(letter);
    if (letter == 0) return NativePath();
    NativePath path = FromEnvironment(letter);
#ifdef _WIN32
    if (path.empty()) path = FromRegistry(letter);
#endif
    return path;
}

}  // namespace sorvat
