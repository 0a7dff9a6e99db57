// Win32 module functions over the dynamic loader.
//
// A module handle is the loader's handle of the shared object. Names and
// paths take '\' or '/' as separator; a path with a drive letter names no
// native file and is not found.
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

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

// A search of the loader for a bare name looks in its folders (those of the
// object that asks, LD_LIBRARY_PATH, the system's) and in its cache file. A
// failed search is remembered with what it looked at, and a search for the
// same name fails at once while none of that has changed and no object was
// loaded since: a module installed later changes its folder, so it is found
// by the next search, without the loader reading its cache on every miss.
constexpr int kMaxWatched = 32;
constexpr char kLoaderCache[] = "/etc/ld.so.cache";

struct Watched {
    int found;  // stat's result
    dev_t device;
    ino_t inode;
    struct timespec modified, changed;
};

struct SearchState {
    char name[NAME_MAX + 1];
    unsigned long long loads;  // objects the loader had loaded, ever
    int count;
    Watched places[kMaxWatched];
};

std::mutex failedSearchLock;
SearchState failedSearch;  // name "" while nothing is remembered

int CountLoads(struct dl_phdr_info* info, size_t, void* loads) {
    *static_cast<unsigned long long*>(loads) = info->dlpi_adds;
    return 1;
}

bool Same(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A time stamp so recent that a change within the file system's clock tick
// could leave it as it is: what it stamps cannot be trusted to stay the same.
bool Recent(const struct timespec& stamp, const struct timespec& now) {
    return stamp.tv_sec >= now.tv_sec - 1;
}

void Look(const char* path, Watched& place) {
    struct stat st;
    place = Watched{};
    place.found = stat(path, &st);
    if (place.found != 0) return;
    place.device = st.st_dev;
    place.inode = st.st_ino;
    place.modified = st.st_mtim;
    place.changed = st.st_ctim;
}

// What a search for `name` now would look at; false when it cannot all be
// told (too many folders, a name too long, a folder changed within the last
// second), and the loader must then search.
bool TakeSearchState(const char* name, SearchState& state) {
    const size_t length = strlen(name);
    if (length > NAME_MAX) return false;
    memcpy(state.name, name, length + 1);
    state.loads = 0;
    dl_iterate_phdr(CountLoads, &state.loads);
    // The folders as the loader lists them for this code's own object.
    const void* here = reinterpret_cast<const void*>(&TakeSearchState);
    Dl_info info;
    void* self = nullptr;
    if (dladdr1(here, &info, &self, RTLD_DL_LINKMAP) == 0 || self == nullptr) return false;
    alignas(Dl_serinfo) unsigned char buffer[4096];
    Dl_serinfo* folders = reinterpret_cast<Dl_serinfo*>(buffer);
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, folders) != 0 || folders->dls_size > sizeof buffer ||
        folders->dls_cnt + 1 > kMaxWatched || dlinfo(self, RTLD_DI_SERINFO, folders) != 0)
        return false;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    state.count = 0;
    Look(kLoaderCache, state.places[state.count++]);
    // The list runs on past the record's declared one entry, within `buffer`.
    const Dl_serpath* paths =
        reinterpret_cast<const Dl_serpath*>(buffer + offsetof(Dl_serinfo, dls_serpath));
    for (unsigned i = 0; i < folders->dls_cnt; ++i)
        Look(paths[i].dls_name, state.places[state.count++]);
    for (int i = 0; i < state.count; ++i)
        if (state.places[i].found == 0 &&
            (Recent(state.places[i].modified, now) || Recent(state.places[i].changed, now)))
            return false;
    return true;
}

bool SameSearch(const SearchState& a, const SearchState& b) {
    if (strcmp(a.name, b.name) != 0 || a.loads != b.loads || a.count != b.count) return false;
    for (int i = 0; i < a.count; ++i) {
        const Watched &x = a.places[i], &y = b.places[i];
        if (x.found != y.found || x.device != y.device || x.inode != y.inode ||
            !Same(x.modified, y.modified) || !Same(x.changed, y.changed))
            return false;
    }
    return true;
}

// dlopen of a bare name, which fails at once while a search could find no
// more than the last. The lock is not held while the loader runs, so a
// module's constructor may load others.
void* OpenBareName(const char* name) {
    SearchState now;
    const bool known = TakeSearchState(name, now);
    if (known) {
        const std::lock_guard<std::mutex> guard(failedSearchLock);
        if (failedSearch.name[0] != '\0' && SameSearch(now, failedSearch)) return nullptr;
    }
    void* module = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    const std::lock_guard<std::mutex> guard(failedSearchLock);
    if (module == nullptr && known)
        failedSearch = now;
    else
        failedSearch.name[0] = '\0';
    return module;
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
    const bool bare = strchr(native, '/') == nullptr;
    if (!bare && stat(native, &st) != 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* module = bare ? OpenBareName(native) : dlopen(native, RTLD_NOW | RTLD_LOCAL);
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
