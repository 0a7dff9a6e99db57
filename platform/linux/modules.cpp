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

// The folders that stand in for Windows' system folder: where the system
// installs shared objects, without the loader's cache and environment.
const char* const kSystemFolders[] = {
#if defined(__x86_64__)
    "/lib/x86_64-linux-gnu",
    "/usr/lib/x86_64-linux-gnu",
#elif defined(__aarch64__)
    "/lib/aarch64-linux-gnu",
    "/usr/lib/aarch64-linux-gnu",
#endif
    "/lib",
    "/usr/lib",
};

struct LoadedByName {
    const char* name;
    char path[PATH_MAX];
    bool found;
};

int MatchLoaded(struct dl_phdr_info* info, size_t, void* data) {
    auto* query = static_cast<LoadedByName*>(data);
    const char* path = info->dlpi_name;
    if (path == nullptr || path[0] == '\0') return 0;
    const char* base = strrchr(path, '/');
    base = base != nullptr ? base + 1 : path;
    if (strcmp(base, query->name) != 0 || strlen(path) >= sizeof query->path) return 0;
    memcpy(query->path, path, strlen(path) + 1);
    query->found = true;
    return 1;
}

// dlopen of `folder`/`name`; null when it does not fit or does not load.
void* LoadFrom(const char* folder, size_t folderLength, const char* name) {
    char path[PATH_MAX];
    size_t nameLength = strlen(name);
    if (folderLength + 1 + nameLength >= sizeof path) return nullptr;
    memcpy(path, folder, folderLength);
    path[folderLength] = '/';
    memcpy(path + folderLength + 1, name, nameLength + 1);
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

// The search of LOAD_LIBRARY_SEARCH_DEFAULT_DIRS for a bare name: a module of
// that name already loaded, the executable's folder, then the system folders.
// Never the current folder, nor the loader's environment-driven search.
void* LoadFromDefaultFolders(const char* name) {
    LoadedByName query{name, {}, false};
    dl_iterate_phdr(MatchLoaded, &query);
    if (query.found) {
        if (void* module = dlopen(query.path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) return module;
    }
    char exe[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length > 0) {
        exe[length] = '\0';
        if (const char* slash = strrchr(exe, '/')) {
            if (void* module = LoadFrom(exe, static_cast<size_t>(slash - exe), name)) return module;
        }
    }
    for (const char* folder : kSystemFolders) {
        if (void* module = LoadFrom(folder, strlen(folder), name)) return module;
    }
    return nullptr;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR name) { return LoadLibraryExA(name, nullptr, 0); }

HMODULE LoadLibraryExA(LPCSTR name, HANDLE reserved, DWORD flags) {
    // Without flags a bare name goes through the loader's own search, which
    // never looks in the current folder. LOAD_LIBRARY_SEARCH_DEFAULT_DIRS keeps
    // to the folders Windows would use (see LoadFromDefaultFolders).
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
    const bool bare = strchr(native, '/') == nullptr;
    void* module = bare && (flags & LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)
                       ? LoadFromDefaultFolders(native)
                       : dlopen(native, RTLD_NOW | RTLD_LOCAL);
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
        ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
        if (length <= 0) {
            SetLastError(ERROR_GEN_FAILURE);
            return 0;
        }
        path[length] = '\0';
        name = path;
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
