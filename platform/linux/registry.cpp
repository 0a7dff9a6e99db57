// HKEY_CLASSES_ROOT as a small file-backed store.
//
// The store is one text file, "classes.reg", in the folder named by the
// environment variable TOLVANE_REGISTRY, or else $XDG_CONFIG_HOME/tolvane/registry,
// or else $HOME/.config/tolvane/registry. Every call reads the file afresh;
// every change is written to a temporary file in the same folder and renamed
// over the old one, so the file is always either the old or the new store. A
// change holds an exclusive lock on the folder from its load to its rename, so
// that changes made at once by several processes (or threads) all survive.
//
// The format, one record a line, each line ending in '\n':
//     TOLVANE-REGISTRY 1
//     K <key path>                  a key; its parents come before it
//     V <name> <type> <data>        a value of the key above
// Names and paths are escaped (%XX for spaces, controls, '%', bytes >= 0x7F;
// the default value's name is "@", so a name "@" is written %40); data is in
// hexadecimal, "-" when empty. A file that does not parse is refused with
// ERROR_BADDB and never overwritten.
//
// The platform itself stands behind these functions, so they allocate from
// the C++ heap, not through ModuleAlloc: the module's allocation sites stay
// the same on every build.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/win32.h"

namespace {

const char kStoreFile[] = "classes.reg";
const char kHeader[] = "TOLVANE-REGISTRY 1";
const size_t kMaxStoreBytes = 16u << 20;  // far beyond any real store; refused above it
const size_t kMaxNameLength = 255;        // the longest key name the registry accepts

const REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

struct Value {
    std::string name;
    DWORD type;
    std::string data;
};

struct Key {
    std::string path;  // full path below the root, components joined by '\'
    std::vector<Value> values;
};

struct Store {
    std::vector<Key> keys;
};

// What a key handle points to: a heap object, freed by RegCloseKey.
struct KeyObject {
    REGSAM access;
    std::string path;
};

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Registry names compare without regard to (ASCII) case.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

bool IsBelow(const std::string& path, const std::string& parent) {
    if (parent.empty()) return !path.empty();
    if (path.size() <= parent.size() + 1 || path[parent.size()] != '\\') return false;
    return SameName(path.substr(0, parent.size()), parent);
}

Key* FindKey(Store& store, const std::string& path) {
    for (Key& key : store.keys)
        if (SameName(key.path, path)) return &key;
    return nullptr;
}

Value* FindValue(Key& key, const std::string& name) {
    for (Value& value : key.values)
        if (SameName(value.name, name)) return &value;
    return nullptr;
}

// ------------------------------------------------------------ location

bool StoreFolder(std::string& folder) {
    const char* named = getenv("TOLVANE_REGISTRY");
    if (named != nullptr && *named != '\0') {
        folder = named;
        return true;
    }
    const char* config = getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config == '/') {
        folder = std::string(config) + "/tolvane/registry";
        return true;
    }
    const char* home = getenv("HOME");
    if (home != nullptr && *home == '/') {
        folder = std::string(home) + "/.config/tolvane/registry";
        return true;
    }
    return false;
}

// Whether the store may be written: its folder exists and may be written, or
// could be created (the nearest existing ancestor decides), and the store file,
// if there is one, keeps some write permission. A store file without any
// write permission is read-only to everyone, the superuser included, since a
// rename would otherwise replace it whatever its mode says.
bool StoreWritable(const std::string& folder) {
    struct stat st;
    std::string file = folder + "/" + kStoreFile;
    if (stat(file.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) return false;
    std::string path = folder;
    for (;;) {
        if (stat(path.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode) && access(path.c_str(), W_OK | X_OK) == 0;
        if (errno != ENOENT) return false;
        size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) return access(".", W_OK | X_OK) == 0;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

bool MakeFolders(const std::string& folder) {
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i != folder.size() && folder[i] != '/') continue;
        std::string part = folder.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ------------------------------------------------------------ text form

bool Plain(unsigned char c, bool isName) {
    if (c <= 0x20 || c >= 0x7F || c == '%') return false;
    return !(isName && c == '@');
}

void AppendEscaped(std::string& out, std::string_view text, bool isName) {
    static const char hex[] = "0123456789ABCDEF";
    size_t plain = 0;  // where the run of plain bytes not yet written starts
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (Plain(c, isName)) continue;
        out.append(text.data() + plain, i - plain);
        const char escaped[3] = {'%', hex[c >> 4], hex[c & 15]};
        out.append(escaped, sizeof escaped);
        plain = i + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Unescape(std::string_view field, std::string& out) {
    out.clear();
    out.reserve(field.size());
    for (;;) {
        const size_t percent = field.find('%');
        if (percent == std::string_view::npos) {
            out.append(field.data(), field.size());
            return true;
        }
        out.append(field.data(), percent);
        if (percent + 2 >= field.size()) return false;
        int hi = HexDigit(field[percent + 1]), lo = HexDigit(field[percent + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        field.remove_prefix(percent + 3);
    }
}

bool ParseHex(std::string_view field, std::string& out) {
    out.clear();
    if (field == "-") return true;
    out.reserve(field.size() / 2);
    if (field.empty() || field.size() % 2 != 0) return false;
    for (size_t i = 0; i < field.size(); i += 2) {
        int hi = HexDigit(field[i]), lo = HexDigit(field[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

bool ParseType(std::string_view field, DWORD& type) {
    if (field.empty() || field.size() > 10) return false;
    uint64_t n = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > 0xFFFFFFFFu) return false;
    type = static_cast<DWORD>(n);
    return true;
}

// A key path as stored: nonempty components of at most 255 characters.
bool ValidPath(const std::string& path) {
    if (path.empty()) return false;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('\\', start);
        size_t length = (end == std::string::npos ? path.size() : end) - start;
        if (length == 0 || length > kMaxNameLength) return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// The space-separated fields of a line, at most `max` of them; the count of
// fields there are, which is above `max` when the line has more.
size_t SplitFields(std::string_view line, std::string_view* fields, size_t max) {
    size_t count = 0;
    for (;;) {
        size_t space = line.find(' ');
        if (count < max) fields[count] = line.substr(0, space);
        ++count;
        if (space == std::string_view::npos) return count;
        line.remove_prefix(space + 1);
    }
}

// Names found without regard to case in one probe on average: a table of
// positions in a list the caller keeps (the store's keys, a key's values),
// hashed over the folded name. It holds no copy of any name.
class NameIndex {
  public:
    // Room for `count` names before the table first grows.
    explicit NameIndex(size_t count) { slots_.assign(CapacityFor(count), 0); }

    // The position of a name equal to `name`, or -1; nameAt(i) is the name at position i.
    template <class NameAt>
    ptrdiff_t Find(std::string_view name, const NameAt& nameAt) const {
        for (size_t i = Home(name);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == 0) return -1;
            if (SameName(nameAt(slots_[i] - 1), name)) return static_cast<ptrdiff_t>(slots_[i] - 1);
        }
    }

    // Adds position `at` under `name`, which the index does not hold yet.
    // Growing to keep the table at most half full puts every name in again.
    template <class NameAt>
    void Add(std::string_view name, size_t at, const NameAt& nameAt) {
        if (2 * (count_ + 1) > slots_.size()) {
            std::vector<size_t> old(CapacityFor(count_ + 1), 0);
            old.swap(slots_);
            for (size_t slot : old)
                if (slot != 0) Place(nameAt(slot - 1), slot);
        }
        Place(name, at + 1);
        ++count_;
    }

  private:
    static size_t CapacityFor(size_t count) {
        size_t capacity = 16;
        while (capacity < 2 * count) capacity *= 2;
        return capacity;
    }

    void Place(std::string_view name, size_t slot) {
        size_t i = Home(name);
        while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
        slots_[i] = slot;
    }

    size_t Home(std::string_view name) const {
        uint64_t hash = 1469598103934665603ull;  // FNV-1a over the folded bytes
        for (char c : name) hash = (hash ^ static_cast<unsigned char>(Fold(c))) * 1099511628211ull;
        return static_cast<size_t>(hash ^ (hash >> 32)) & (slots_.size() - 1);
    }

    std::vector<size_t> slots_;  // position + 1, or 0 for a free slot
    size_t count_ = 0;
};

// Reads the store's text; anything that is not exactly what Serialize writes
// is damage, and the whole store is refused. One pass: the keys seen so far
// and the current key's values are looked up by their folded names.
bool Parse(const std::string& text, Store& store) {
    store.keys.clear();
    // One line a record: never more keys than lines.
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    store.keys.reserve(lines);
    NameIndex keys(lines);
    const auto keyAt = [&store](size_t i) -> const std::string& { return store.keys[i].path; };
    // A key's values are checked against each other directly while they are
    // few, and through an index of their own once there are more.
    constexpr size_t kFewValues = 8;
    std::unique_ptr<NameIndex> values;
    std::string_view rest = text;
    bool first = true;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        if (end == std::string_view::npos) return false;  // cut short
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        if (first) {
            if (line != kHeader) return false;
            first = false;
            continue;
        }
        std::string_view fields[4];
        const size_t count = SplitFields(line, fields, 4);
        if (fields[0] == "K" && count == 2) {
            std::string path;
            if (!Unescape(fields[1], path) || !ValidPath(path)) return false;
            size_t slash = path.find_last_of('\\');
            if (slash != std::string::npos &&
                keys.Find(std::string_view(path).substr(0, slash), keyAt) < 0)
                return false;
            if (keys.Find(path, keyAt) >= 0) return false;
            keys.Add(path, store.keys.size(), keyAt);
            store.keys.push_back(Key{std::move(path), {}});
            values.reset();
        } else if (fields[0] == "V" && count == 4 && !store.keys.empty()) {
            Value value;
            if (fields[1] == "@") {
                value.name.clear();
            } else if (!Unescape(fields[1], value.name) || value.name.empty()) {
                return false;
            }
            if (!ParseType(fields[2], value.type) || !ParseHex(fields[3], value.data)) return false;
            std::vector<Value>& known = store.keys.back().values;
            const auto valueAt = [&known](size_t i) -> const std::string& { return known[i].name; };
            if (known.size() == kFewValues && values == nullptr) {
                values = std::make_unique<NameIndex>(2 * kFewValues);
                for (size_t i = 0; i < known.size(); ++i) values->Add(known[i].name, i, valueAt);
            }
            if (values != nullptr) {
                if (values->Find(value.name, valueAt) >= 0) return false;
                values->Add(value.name, known.size(), valueAt);
            } else if (FindValue(store.keys.back(), value.name) != nullptr) {
                return false;
            }
            known.push_back(std::move(value));
        } else {
            return false;
        }
    }
    return !first;
}

std::string Serialize(const Store& store) {
    static const char hex[] = "0123456789abcdef";
    std::string out = kHeader;
    out += '\n';
    for (const Key& key : store.keys) {
        out += "K ";
        AppendEscaped(out, key.path, false);
        out += '\n';
        for (const Value& value : key.values) {
            out += "V ";
            if (value.name.empty())
                out += '@';
            else
                AppendEscaped(out, value.name, true);
            out += ' ';
            out += std::to_string(value.type);
            out += ' ';
            if (value.data.empty()) out += '-';
            for (unsigned char c : value.data) {
                out += hex[c >> 4];
                out += hex[c & 15];
            }
            out += '\n';
        }
    }
    return out;
}

// ------------------------------------------------------------ the file

// Closes a descriptor on every way out, a failed allocation's throw included.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// The whole text of the open store file: ERROR_ACCESS_DENIED when it is no
// plain file or cannot be read, ERROR_BADDB when it is larger than a store.
LSTATUS ReadStoreText(int fd, std::string& text) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (static_cast<uint64_t>(st.st_size) > kMaxStoreBytes) return ERROR_BADDB;
    text.reserve(static_cast<size_t>(st.st_size));
    char buffer[8192];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ERROR_ACCESS_DENIED;
        if (n == 0) return ERROR_SUCCESS;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kMaxStoreBytes) return ERROR_BADDB;
    }
}

// The store as it is now: empty when there is no file yet, ERROR_BADDB when
// the file is damaged, ERROR_ACCESS_DENIED when it cannot be read.
LSTATUS Load(Store& store) {
    store.keys.clear();
    std::string folder;
    if (!StoreFolder(folder)) return ERROR_SUCCESS;
    std::string file = folder + "/" + kStoreFile;
    std::string text;
    {
        // Without blocking: a FIFO in the store's place is refused below, not waited on.
        const Descriptor owned{open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
        if (owned.fd < 0)
            return (errno == ENOENT || errno == ENOTDIR) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
        LSTATUS status = ReadStoreText(owned.fd, text);
        if (status != ERROR_SUCCESS) return status;
    }
    if (!Parse(text, store)) {
        store.keys.clear();
        return ERROR_BADDB;
    }
    return ERROR_SUCCESS;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// An exclusive lock on the store's folder (flock, so that it binds the
// threads of one process as well as other processes), held by a change from
// before its load until its new store has replaced the old. A change that may
// create the store makes its folder first. A store that cannot be written
// needs no lock: its changes are refused at the save.
class StoreLock {
  public:
    explicit StoreLock(bool makeFolder) {
        std::string folder;
        if (!StoreFolder(folder) || !StoreWritable(folder)) return;
        if (makeFolder && !MakeFolders(folder)) return;
        fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return;
        int status;
        do {
            status = flock(fd_, LOCK_EX);
        } while (status != 0 && errno == EINTR);
        if (status != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~StoreLock() {
        if (fd_ >= 0) close(fd_);  // closing the descriptor drops the lock
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Removes the temporary files of changes that were killed before their
// rename. Every change writes its temporary file under the folder's lock, so
// while the lock is held any that is there belongs to no live change.
void RemoveLeftovers(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    const std::string prefix = std::string(kStoreFile) + ".";
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            unlinkat(dirfd(dir), name.c_str(), 0);
    }
    closedir(dir);
}

// Replaces the store file by a temporary one written in full; on any failure
// the old file stays as it was and access is denied. Only a change that holds
// the lock saves.
LSTATUS Save(const Store& store, const StoreLock& lock) {
    std::string folder;
    if (!lock.held() || !StoreFolder(folder) || !StoreWritable(folder) || !MakeFolders(folder))
        return ERROR_ACCESS_DENIED;
    RemoveLeftovers(folder);
    std::string file = folder + "/" + kStoreFile;
    std::string temp = file + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    // Made before the temporary file exists, so a failed allocation leaves none behind.
    const std::string text = Serialize(store);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return ERROR_ACCESS_DENIED;
    bool ok = WriteAll(fd, text) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(name.data(), file.c_str()) == 0;
    if (!ok) {
        unlink(name.data());
        return ERROR_ACCESS_DENIED;
    }
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);  // makes the rename itself durable; the store is whole either way
        close(dir);
    }
    return ERROR_SUCCESS;
}

// ------------------------------------------------------------ handles

bool IsRoot(HKEY key) { return key == HKEY_CLASSES_ROOT; }

// Every key handle handed out and not yet closed. Only these are looked into:
// any other value (a handle closed already, another predefined key, a stray
// pointer) is no handle here and is never dereferenced.
struct LiveKeys {
    std::mutex lock;
    std::unordered_set<KeyObject*> objects;
};

LiveKeys& Live() {
    static LiveKeys live;
    return live;
}

// The path and rights behind a handle, copied while it cannot be closed; the
// root has every right.
bool Resolve(HKEY key, std::string& path, REGSAM& rights) {
    if (IsRoot(key)) {
        path.clear();
        rights = KEY_ALL_ACCESS;
        return true;
    }
    LiveKeys& live = Live();
    const std::lock_guard<std::mutex> guard(live.lock);
    auto found = live.objects.find(static_cast<KeyObject*>(key));
    if (found == live.objects.end()) return false;
    path = (*found)->path;
    rights = (*found)->access;
    return true;
}

// Splits a subkey argument into components. A leading separator is a bad
// path; empty components between or after separators are ignored.
LSTATUS SplitSubKey(LPCSTR subKey, std::vector<std::string>& parts) {
    parts.clear();
    if (subKey == nullptr) return ERROR_SUCCESS;
    if (subKey[0] == '\\') return ERROR_BAD_PATHNAME;
    std::string part;
    for (const char* p = subKey;; ++p) {
        if (*p == '\\' || *p == '\0') {
            if (part.size() > kMaxNameLength) return ERROR_INVALID_PARAMETER;
            if (!part.empty()) parts.push_back(part);
            part.clear();
            if (*p == '\0') return ERROR_SUCCESS;
        } else {
            part += *p;
        }
    }
}

std::string Join(const std::string& base, const std::string& part) {
    return base.empty() ? part : base + "\\" + part;
}

// Follows `parts` down from `path` through keys that exist; `path` ends as
// the stored spelling of the last one. ERROR_FILE_NOT_FOUND at the first
// component that is missing.
LSTATUS FollowExisting(Store& store, std::string& path, const std::vector<std::string>& parts) {
    for (const std::string& part : parts) {
        Key* existing = FindKey(store, Join(path, part));
        if (existing == nullptr) return ERROR_FILE_NOT_FOUND;
        path = existing->path;
    }
    return ERROR_SUCCESS;
}

// The key a handle stands for (its path and rights) and the parts of a subkey below it.
LSTATUS ResolveSubKey(HKEY key, LPCSTR subKey, std::string& path, REGSAM& rights,
                      std::vector<std::string>& parts) {
    if (!Resolve(key, path, rights)) return ERROR_INVALID_HANDLE;
    return SplitSubKey(subKey, parts);
}

// Loads the store, in which the key at `path` (the root when empty) must still exist.
LSTATUS LoadWithKey(Store& store, const std::string& path) {
    LSTATUS status = Load(store);
    if (status != ERROR_SUCCESS) return status;
    if (!path.empty() && FindKey(store, path) == nullptr) return ERROR_KEY_DELETED;
    return ERROR_SUCCESS;
}

LSTATUS HandOut(const std::string& path, REGSAM access, HKEY* result) {
    std::unique_ptr<KeyObject> object(new (std::nothrow) KeyObject{access, path});
    if (object == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    LiveKeys& live = Live();
    const std::lock_guard<std::mutex> guard(live.lock);
    live.objects.insert(object.get());  // a failure throws before the handle is given
    *result = object.release();
    return ERROR_SUCCESS;
}

// Write access is refused up front when the store cannot be written, as a
// key's security refuses it on Windows.
bool WriteDenied(REGSAM access) {
    if ((access & kWriteRights) == 0) return false;
    std::string folder;
    return !StoreFolder(folder) || !StoreWritable(folder);
}

LSTATUS CreateKey(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result,
                  LPDWORD disposition) {
    if (result == nullptr || options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
    std::string path;
    REGSAM rights;
    std::vector<std::string> parts;
    LSTATUS status = ResolveSubKey(key, subKey, path, rights, parts);
    if (status != ERROR_SUCCESS) return status;
    if (!parts.empty() && (rights & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
    if (WriteDenied(access)) return ERROR_ACCESS_DENIED;
    const StoreLock lock(true);
    Store store;
    status = LoadWithKey(store, path);
    if (status != ERROR_SUCCESS) return status;
    if (parts.empty() && path.empty()) return ERROR_INVALID_PARAMETER;  // the root itself
    bool created = false;
    for (const std::string& part : parts) {
        std::string next = Join(path, part);
        Key* existing = FindKey(store, next);
        if (existing != nullptr) {
            path = existing->path;  // the spelling it was created with
        } else {
            store.keys.push_back(Key{next, {}});
            path = next;
            created = true;
        }
    }
    if (created) {
        status = Save(store, lock);
        if (status != ERROR_SUCCESS) return status;
    }
    status = HandOut(path, access, result);
    if (status == ERROR_SUCCESS && disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return status;
}

LSTATUS OpenKey(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result) {
    if (result == nullptr || options != 0) return ERROR_INVALID_PARAMETER;
    std::string path;
    REGSAM rights;
    std::vector<std::string> parts;
    LSTATUS status = ResolveSubKey(key, subKey, path, rights, parts);
    if (status != ERROR_SUCCESS) return status;
    Store store;
    status = LoadWithKey(store, path);
    if (status != ERROR_SUCCESS) return status;
    if (parts.empty() && path.empty()) return ERROR_INVALID_PARAMETER;  // the root itself
    status = FollowExisting(store, path, parts);
    if (status != ERROR_SUCCESS) return status;
    if (WriteDenied(access)) return ERROR_ACCESS_DENIED;
    return HandOut(path, access, result);
}

LSTATUS SetValue(HKEY key, LPCSTR valueName, DWORD type, const BYTE* data, DWORD size) {
    std::string path;
    REGSAM rights;
    if (!Resolve(key, path, rights)) return ERROR_INVALID_HANDLE;
    if ((rights & KEY_SET_VALUE) == 0 || path.empty()) return ERROR_ACCESS_DENIED;
    if (data == nullptr && size != 0) return ERROR_NOACCESS;
    std::string name = valueName != nullptr ? valueName : "";
    if (name.size() > 16383) return ERROR_INVALID_PARAMETER;
    const StoreLock lock(false);
    Store store;
    LSTATUS status = Load(store);
    if (status != ERROR_SUCCESS) return status;
    Key* target = FindKey(store, path);
    if (target == nullptr) return ERROR_KEY_DELETED;
    std::string bytes(reinterpret_cast<const char*>(data), data != nullptr ? size : 0);
    Value* value = FindValue(*target, name);
    if (value != nullptr) {
        value->type = type;
        value->data = bytes;
    } else {
        target->values.push_back(Value{name, type, bytes});
    }
    return Save(store, lock);
}

LSTATUS QueryValue(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, BYTE* data,
                   LPDWORD size) {
    if (reserved != nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
    std::string path;
    REGSAM rights;
    if (!Resolve(key, path, rights)) return ERROR_INVALID_HANDLE;
    if ((rights & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (path.empty()) return ERROR_FILE_NOT_FOUND;  // the root holds no values
    Store store;
    LSTATUS status = Load(store);
    if (status != ERROR_SUCCESS) return status;
    Key* target = FindKey(store, path);
    if (target == nullptr) return ERROR_KEY_DELETED;
    Value* value = FindValue(*target, valueName != nullptr ? valueName : "");
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;
    if (type != nullptr) *type = value->type;
    DWORD length = static_cast<DWORD>(value->data.size());
    if (data != nullptr && *size < length) {
        *size = length;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr && length != 0) value->data.copy(reinterpret_cast<char*>(data), length);
    if (size != nullptr) *size = length;
    return ERROR_SUCCESS;
}

LSTATUS DeleteKey(HKEY key, LPCSTR subKey) {
    if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
    std::string path;
    REGSAM rights;
    std::vector<std::string> parts;
    LSTATUS status = ResolveSubKey(key, subKey, path, rights, parts);
    if (status != ERROR_SUCCESS) return status;
    const StoreLock lock(false);
    Store store;
    status = LoadWithKey(store, path);
    if (status != ERROR_SUCCESS) return status;
    status = FollowExisting(store, path, parts);
    if (status != ERROR_SUCCESS) return status;
    if (path.empty()) return ERROR_ACCESS_DENIED;  // the root stays
    for (const Key& other : store.keys)
        if (IsBelow(other.path, path)) return ERROR_ACCESS_DENIED;  // as Windows: no tree delete
    if (WriteDenied(DELETE)) return ERROR_ACCESS_DENIED;
    for (size_t i = 0; i < store.keys.size(); ++i) {
        if (SameName(store.keys[i].path, path)) {
            store.keys.erase(store.keys.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    return Save(store, lock);
}

}  // namespace

// Every entry point turns a failed allocation into an error: nothing throws past it.

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD /*reserved*/, LPSTR /*keyClass*/,
                        DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES /*security*/,
                        HKEY* result, LPDWORD disposition) {
    try {
        return CreateKey(key, subKey, options, access, result, disposition);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result) {
    try {
        return OpenKey(key, subKey, options, access, result);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                       DWORD size) {
    try {
        return SetValue(key, valueName, type, data, size);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, BYTE* data,
                         LPDWORD size) {
    try {
        return QueryValue(key, valueName, reserved, type, data, size);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    try {
        return DeleteKey(key, subKey);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

LSTATUS RegCloseKey(HKEY key) {
    if (IsRoot(key)) return ERROR_SUCCESS;
    KeyObject* object = static_cast<KeyObject*>(key);
    {
        LiveKeys& live = Live();
        const std::lock_guard<std::mutex> guard(live.lock);
        if (live.objects.erase(object) == 0) return ERROR_INVALID_HANDLE;
    }
    delete object;
    return ERROR_SUCCESS;
}
