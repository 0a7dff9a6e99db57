// Self-registration: the three registry values through which the component
// object model finds the ripper class in this module, below
// HKEY_CLASSES_ROOT\CLSID\{class identifier}.
#include <stdio.h>
#include <string.h>

#include "platform/win32.h"
#include "server/module.h"
#include "tolvane.h"

namespace {

const DWORD kTextSize = MAX_PATH + 1;  // every path and name buffer here
const char kDescription[] = "DVD ripper component";
const char kThreadingModel[] = "Apartment";

// Closes a registry key on every path out, exactly once.
class KeyOwner {
  public:
    KeyOwner() = default;
    ~KeyOwner() { Close(); }
    KeyOwner(const KeyOwner&) = delete;
    KeyOwner& operator=(const KeyOwner&) = delete;

    HKEY* Put() { return &key_; }
    HKEY Get() const { return key_; }
    void Close() {
        if (key_ != nullptr) RegCloseKey(key_);
        key_ = nullptr;
    }

  private:
    HKEY key_ = nullptr;
};

HRESULT FromWin32(LONG error) { return HRESULT_FROM_WIN32(error); }

// "CLSID\{...}" for the ripper class; false when the identifier's text cannot be made.
bool ClassKeyPath(char (&path)[kTextSize]) {
    WCHAR wide[kTextSize];
    char narrow[kTextSize];
    if (StringFromGUID2(CLSID_TolvaneRipper, wide, kTextSize) == 0) return false;
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, kTextSize, nullptr, nullptr) == 0)
        return false;
    const int length = snprintf(path, kTextSize, "CLSID\\%s", narrow);
    return length > 0 && static_cast<DWORD>(length) < kTextSize;
}

LONG SetString(HKEY key, LPCSTR name, LPCSTR text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(strlen(text) + 1));
}

#ifdef _WIN32
// On Windows the module's own path goes through in UTF-16, as the file system
// spells it: in the process code page a folder name that page cannot spell
// would be registered with '?' in it, naming a file that does not exist.
typedef WCHAR PathChar;

DWORD OwnPath(WCHAR (&path)[kTextSize]) {
    return GetModuleFileNameW(static_cast<HMODULE>(moduleInstance), path, kTextSize);
}

LONG SetPath(HKEY key, const WCHAR* path) {
    return RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                          static_cast<DWORD>((lstrlenW(path) + 1) * sizeof(WCHAR)));
}
#else
// Our own layer spells every path in UTF-8.
typedef char PathChar;

DWORD OwnPath(char (&path)[kTextSize]) {
    return GetModuleFileNameA(static_cast<HMODULE>(moduleInstance), path, kTextSize);
}

LONG SetPath(HKEY key, const char* path) { return SetString(key, nullptr, path); }
#endif

}  // namespace

// Writes the class key's description and the server key's path and threading
// model. The first failing call ends it with that error as a status; what was
// written before stays. Nothing is written when the module's own path cannot
// be had in full: a cut-off path would register a file that does not exist.
extern "C" TOLVANE_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer(void) {
    PathChar modulePath[kTextSize];
    SetLastError(0);
    DWORD length = OwnPath(modulePath);
    // A path that filled the buffer was cut off, whatever the last error says
    // (not every version of the call sets one then).
    if (length >= kTextSize) return FromWin32(ERROR_INSUFFICIENT_BUFFER);
    if (length == 0) {
        DWORD error = GetLastError();
        return error != 0 ? FromWin32(static_cast<LONG>(error)) : E_FAIL;
    }
    char classPath[kTextSize];
    if (!ClassKeyPath(classPath)) return E_UNEXPECTED;

    KeyOwner classKey;
    LONG error =
        RegCreateKeyExA(HKEY_CLASSES_ROOT, classPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, classKey.Put(), nullptr);
    if (error != ERROR_SUCCESS) return FromWin32(error);
    error = SetString(classKey.Get(), nullptr, kDescription);
    if (error != ERROR_SUCCESS) return FromWin32(error);

    KeyOwner serverKey;
    error = RegCreateKeyExA(classKey.Get(), "InProcServer32", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE, nullptr, serverKey.Put(), nullptr);
    if (error != ERROR_SUCCESS) return FromWin32(error);
    error = SetPath(serverKey.Get(), modulePath);
    if (error != ERROR_SUCCESS) return FromWin32(error);
    error = SetString(serverKey.Get(), "ThreadingModel", kThreadingModel);
    if (error != ERROR_SUCCESS) return FromWin32(error);

    classKey.Close();
    serverKey.Close();
    return S_OK;
}

// Deletes the server key, then the class key. A class key that still has
// other subkeys stays, and so does everything when the server key cannot go.
extern "C" TOLVANE_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer(void) {
    char classPath[kTextSize];
    if (!ClassKeyPath(classPath)) return SELFREG_E_CLASS;
    char serverPath[kTextSize];
    const int length =
        snprintf(serverPath, sizeof serverPath, "%s\\%s", classPath, "InprocServer32");
    if (length < 0 || static_cast<size_t>(length) >= sizeof serverPath) return SELFREG_E_CLASS;
    if (RegDeleteKeyA(HKEY_CLASSES_ROOT, serverPath) != ERROR_SUCCESS) return SELFREG_E_CLASS;
    if (RegDeleteKeyA(HKEY_CLASSES_ROOT, classPath) != ERROR_SUCCESS) return SELFREG_E_CLASS;
    return S_OK;
}
