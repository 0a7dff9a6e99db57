// Win32 module functions over the dynamic loader.
//
// A module handle is the loader's handle of the shared object. Names and
// paths take '\' or '/' as separator; a path with a drive letter names no
// native file and is not found.
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32.h"

namespace {

// Copies `path` into `buffer` with the Win32 truncation rule: what does not
// fit is cut, the buffer is always terminated, and the result is then `size`
// with ERROR_INSUFFICIENT_BUFFER.
DWORD PutModulePath(const char* path, LPSTR buffer, DWORD size) {
    size_t length = strlen(path);
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (length >= size) {
        memcpy(buffer, path, size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    memcpy(buffer, path, length + 1);
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(length);
}

// The executable's path, read once: it does not change while the process
// lives (Windows, too, gives the path the process was started from).
struct ExecutablePath {
    char path[PATH_MAX];
    ssize_t length;
};

const ExecutablePath& Executable() {
    static const ExecutablePath executable = [] {
        ExecutablePath found{};
        found.length = readlink("/proc/self/exe", found.path, sizeof found.path - 1);
        if (found.length > 0) found.path[found.length] = '\0';
        return found;
    }();
    return executable;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR name) { return LoadLibraryExA(name, nullptr, 0); }

HMODULE LoadLibraryExA(LPCSTR name, HANDLE reserved, DWORD flags) {
    // A bare name goes through the loader's own search (an object of that name
    // already loaded, LD_LIBRARY_PATH, the configured and the system folders),
    // which never looks in the current folder: that is all Windows keeps to
    // with LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, so the flag asks for nothing more.
    (void)flags;
    if (name == nullptr || name[0] == '\0' || reserved != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    char native[PATH_MAX];
    size_t length = strnlen(name, sizeof native);
    if (length >= sizeof native) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    if (name[1] == ':') {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    for (size_t i = 0; i <= length; ++i) native[i] = name[i] == '\\' ? '/' : name[i];
    // A path to nothing fails at once: one look at the path costs a third of
    // a failed dlopen, and a missing module is the common case for the
    // optional disc-access library, which every open looks for again.
    struct stat st;
    if (strchr(native, '/') != nullptr && stat(native, &st) != 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* module = dlopen(native, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return module;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A value below 0x10000 is an ordinal on Windows; shared objects have none.
    if (reinterpret_cast<uintptr_t>(name) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(module, name);
    if (symbol == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
    if (module == nullptr || dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    if (buffer == nullptr && size != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char path[PATH_MAX];
    const char* name = nullptr;
    if (module != nullptr) {
        struct link_map* map = nullptr;
        if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        // The main program's entry has no name: it is the executable.
        if (map->l_name != nullptr && map->l_name[0] != '\0') {
            if (realpath(map->l_name, path) == nullptr) {
                size_t length = strnlen(map->l_name, sizeof path - 1);
                memcpy(path, map->l_name, length);
                path[length] = '\0';
            }
            name = path;
        }
    }
    if (name == nullptr) {
        const ExecutablePath& executable = Executable();
        if (executable.length <= 0) {
            SetLastError(ERROR_GEN_FAILURE);
            return 0;
        }
        name = executable.path;
    }
    return PutModulePath(name, buffer, size);
}

BOOL DisableThreadLibraryCalls(HMODULE module) {
    // No thread notifications are ever sent here, so there is nothing to turn off.
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HMODULE LinuxModuleFromAddress(const void* address) {
    Dl_info info;
    struct link_map* map = nullptr;
    if (address == nullptr ||
        dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // The loader's handle of an object is its link map entry; asking with
    // RTLD_NOLOAD takes a reference, given back at once, so the handle is
    // borrowed like a Windows instance handle and never keeps the object loaded.
    void* module = map->l_name != nullptr && map->l_name[0] != '\0'
                       ? dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD)
                       : dlopen(nullptr, RTLD_LAZY);
    if (module == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    dlclose(module);
    return module;
}
