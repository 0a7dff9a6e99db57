/*
 * Turns what a user names into a path the ripper can open, opens it, and puts a failure into
 * words. ResolveDiscPath takes a file, a folder holding VIDEO_TS.IFO or the folder above VIDEO_TS,
 * whatever the ASCII case of those names; OpenDisc takes the resolved path beside the user's own
 * text and, on failure, looks at the file system again to word the status. TitleSetHoldingTitle
 * reads the video manager through DiscFiles without a ripper and gives a number that
 * OpenOneTitleSet can take. VobFilesFallShort needs a ripper that is already open, and holds its
 * cell tables against the sizes of the VOB files.
 */
#include "disc.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "disc_files.h"
#include "os.h"
#include "tables.h"

namespace cli {

namespace fs = std::filesystem;

namespace {

// The error_code overload makes a missing or unreachable path give false instead of an exception.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(FsPath(path), ec);
}

// Elsewhere than on Windows the path stays as it is, since a backslash is an ordinary character of
// a file name there.
std::string Native(std::string path) {
#ifdef _WIN32
    for (char& c : path)
        if (c == '/') c = '\\';
#endif
    return path;
}

// An empty `dir` would give "/name", the root of the file system, so callers put "." in its place
// first.
std::string Join(const std::string& dir, const std::string& name) {
    if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) return dir + name;
#ifdef _WIN32
    return dir + "\\" + name;
#else
    return dir + "/" + name;
#endif
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Bytes above 0x7F must be equal as they stand, so the parts of a multi-byte character are
        // not folded and the result does not hang on the locale.
        if (x != y && (x > 0x7F || y > 0x7F || std::tolower(x) != std::tolower(y))) return false;
    }
    return true;
}

// For each of `names`, the entry of `folder` that differs from it only in
// ASCII case, the first in byte order when there are several (empty when
// there is none), from one listing of the folder.
std::vector<std::string> CaseVariants(const std::string& folder,
                                      const std::vector<std::string>& names) {
    std::vector<std::string> best(names.size());
    std::error_code ec;
    // A folder that cannot be listed, or fails midway, ends the loop through `ec`; the matches
    // found up to then are kept.
    for (fs::directory_iterator it(FsPath(folder.empty() ? "." : folder), ec), end;
         !ec && it != end; it.increment(ec)) {
        std::string entry = NarrowPath(it->path().filename());
        // A folder's entries come in no fixed order, so the least name wins: of "Video_TS" and
        // "video_ts" it is the first, as 'V' sorts before 'v'.
        for (size_t i = 0; i < names.size(); ++i)
            if (SameIgnoringCase(entry, names[i]) && (best[i].empty() || entry < best[i]))
                best[i] = entry;
    }
    return best;
}

// True for folders, FIFOs and other kinds too, unlike IsFile.
bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(FsPath(path), ec);
}

// `path` with its file name in capitals when it is an existing title set's
// information file named otherwise ("vts_01_0.ifo"); empty for any other.
std::string CapitalTitleSetName(const std::string& path) {
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
    // the name and the folder part is empty.
    const size_t at = path.find_last_of("/\\") + 1;
    std::string name = path.substr(at);
    // Only the first four letters of the name are tested, so "vts_01_1.vob" gets a name in
    // capitals as well.
    if (!IsFile(path) || !SameIgnoringCase(name.substr(0, 4), "VTS_")) return {};
    const std::string given = name;
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    return name == given ? std::string() : path.substr(0, at) + name;
}

// The file that `path` opens, spelt as it exists: as given, else in another case.
std::string Reached(const std::string& path) {
    // The folder part keeps its closing separator, so Join adds none; when it is empty,
    // FindInFolder looks in the current folder.
    const size_t at = path.find_last_of("/\\") + 1;
    return FindInFolder(path.substr(0, at), path.substr(at));
}

}  // namespace

std::string InFolder(const std::string& folder, const std::string& name) {
    return Join(folder.empty() ? "." : folder, name);
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    return SameIgnoringCase(a, b);
}

// The name as spelt wins over variants and costs no listing. A `listing` belongs to one folder: it
// is filled at the first name not found as spelt and reused for later ones, so passing it with
// another folder would match names that are not there. The result need not be a regular file, and
// is empty when nothing matches.
std::string FindInFolder(const std::string& folder, const std::string& name,
                         FolderListing* listing) {
    std::string exact = Join(folder.empty() ? "." : folder, name);
    if (Exists(exact)) return exact;
    std::string best;
    if (listing == nullptr) {
        best = CaseVariants(folder, {name})[0];
    } else {
        if (!listing->listed) {
            // Set before the folder is read, so a listing that fails is not tried again for each
            // further name.
            listing->listed = true;
            std::error_code ec;
            for (fs::directory_iterator it(FsPath(folder.empty() ? "." : folder), ec), end;
                 !ec && it != end; it.increment(ec))
                listing->names.push_back(NarrowPath(it->path().filename()));
        }
        for (const std::string& entry : listing->names)
            if (SameIgnoringCase(entry, name) && (best.empty() || entry < best)) best = entry;
    }
    return best.empty() ? std::string() : Join(folder.empty() ? "." : folder, best);
}

namespace {

bool LooksLikeInformationFile(const std::string& path) {
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    return name.size() >= 4 && (SameIgnoringCase(name.substr(name.size() - 4), ".IFO") ||
                                SameIgnoringCase(name.substr(name.size() - 4), ".BUP"));
}

}  // namespace

// A folder in which no information file is found comes back as the folder itself, and a path that
// does not exist comes back as given; OpenDisc has a message for both.
std::string ResolveDiscPath(const std::string& input) {
    std::string path = Native(input);
    std::error_code ec;
    if (!fs::is_directory(FsPath(path), ec)) {
        // A title set is known by its file name in capitals ("vts_01_0.ifo" names
        // none). That name is given only when it still opens the file named: when
        // the platform, finding no file spelt so, takes this one for it (or the
        // file system ignores case). Else the file is given as it is named.
        const std::string capitals = CapitalTitleSetName(path);
        if (!capitals.empty()) {
            const std::string reached = Reached(capitals);
            // Where case counts, "vts_01_0.ifo" and "VTS_01_0.IFO" can be two files. Reached then
            // finds the one in capitals, equivalent says it is not the file named, and the path
            // stays as given.
            if (!reached.empty() && fs::equivalent(FsPath(reached), FsPath(path), ec))
                return capitals;
        }
        return path;
    }
    // VIDEO_TS.IFO in the folder, else in its VIDEO_TS subfolder, each as
    // FindInFolder finds it; the folder is listed once for both names, and
    // not at all when they are there as spelt.
    std::string direct = Join(path, "VIDEO_TS.IFO");
    // One status answers both questions below: whether it is a regular file, and whether the name
    // is taken at all. A folder called VIDEO_TS.IFO counts as present, so no variant of that name
    // is looked for.
    const fs::file_status directStatus = fs::status(FsPath(direct), ec);
    if (fs::is_regular_file(directStatus)) return direct;
    const bool directExact = fs::exists(directStatus);
    std::string video = Join(path, "VIDEO_TS");
    const bool videoExact = Exists(video);
    if (!directExact || !videoExact) {
        std::vector<std::string> variants = CaseVariants(path, {"VIDEO_TS.IFO", "VIDEO_TS"});
        if (!directExact && !variants[0].empty()) {
            direct = Join(path, variants[0]);
            if (IsFile(direct)) return direct;
        }
        if (!videoExact) {
            // With VIDEO_TS in no spelling there is no subfolder to search.
            if (variants[1].empty()) return path;
            video = Join(path, variants[1]);
        }
    }
    std::string nested = Join(video, "VIDEO_TS.IFO");
    const fs::file_status nestedStatus = fs::status(FsPath(nested), ec);
    if (fs::is_regular_file(nestedStatus)) return nested;
    if (!fs::exists(nestedStatus)) {
        const std::string variant = CaseVariants(video, {"VIDEO_TS.IFO"})[0];
        if (!variant.empty() && IsFile(Join(video, variant))) return Join(video, variant);
    }
    return path;
}

std::string StatusHex(HRESULT status) {
    char text[16];
    // The cast prints the bits of a negative HRESULT: -2147024809 becomes 0x80070057. Ten
    // characters and the closing null fit the buffer.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

// These texts name no file; OpenDisc falls back on them for a status it has no wording of its own
// for.
std::string StatusText(HRESULT status) {
    switch (status) {
        case RIPPER_E_FILE_OPEN:
            return "a file of the disc cannot be opened";
        case RIPPER_E_FILE_READ:
            return "a file of the disc cannot be read (short or unreadable)";
        case RIPPER_E_BAD_FORMAT:
            return "the disc's navigation data is malformed";
        case RIPPER_E_NEXT_FILE:
            return "a cell begins past the end of the VOB files (a VOB file is missing or short)";
        case RIPPER_E_OUT_OF_MEMORY:
        case E_OUTOFMEMORY:
            return "out of memory";
        case RIPPER_E_INVALID:
            return "no such item, or it is empty";
        case E_INVALIDARG:
            return "invalid argument";
        default:
            return "failed with status " + StatusHex(status);
    }
}

// `error` is written only on failure. Messages about the choice of file or folder quote `input`,
// as the user typed it; those about a file's contents quote `path`.
HRESULT OpenDisc(Ripper& ripper, const std::string& input, const std::string& path,
                 std::string& error, bool informationOnly) {
    if (path.size() > kMaxPath) {
        error = input + ": path too long (" + std::to_string(path.size()) +
                " characters; at most " + std::to_string(kMaxPath) + ")";
        return RIPPER_E_INVALID;
    }
    // The interface is optional here: a ripper that does not offer it is opened with the plain
    // Open, at the cost of the probes that TOLVANE_OPEN_NO_PROBES leaves out.
    ITolvaneOpen* lean = nullptr;
    if (informationOnly &&
        FAILED(ripper->QueryInterface(IID_ITolvaneOpen, reinterpret_cast<void**>(&lean))))
        lean = nullptr;
    HRESULT hr = lean != nullptr ? lean->OpenWith(path.c_str(), TOLVANE_OPEN_NO_PROBES, 0)
                                 : ripper->Open(path.c_str());
    // QueryInterface took a reference, which is given back on success and on failure alike.
    if (lean != nullptr) lean->Release();
    if (SUCCEEDED(hr)) return hr;
    std::error_code ec;
    const fs::path native = FsPath(path);
    bool exists = fs::exists(native, ec);
    bool folder = fs::is_directory(native, ec);
    switch (hr) {
        case RIPPER_E_INVALID:
            // The one status covers several causes, told apart by what lies at the path. A file
            // under 12 bytes cannot even hold an identifier such as "DVDVIDEO-VMG". If file_size
            // fails it returns the largest value, so the test is false and the last message is
            // used.
            if (!exists)
                error = input + ": no such file or folder";
            else if (folder)
                error = input + ": no VIDEO_TS.IFO in this folder or in its VIDEO_TS subfolder";
            else if (fs::file_size(native, ec) < 12 && !ec)
                // Only a file named as one was meant as an information file.
                error = path + (LooksLikeInformationFile(path)
                                    ? ": too short to be a DVD-Video information file"
                                    : ": not a disc image, a disc folder or an information file");
            else
                error = path + ": cannot be opened or read";
            break;
        case RIPPER_E_BAD_FORMAT:
            // A name in capitals that still differs from `path` means ResolveDiscPath did not
            // adopt it, because it leads to another file. The message names that file, so the user
            // sees which one is in the way.
            if (!CapitalTitleSetName(path).empty()) {
                const std::string other =
                    NarrowPath(FsPath(Reached(CapitalTitleSetName(path))).filename());
                error = path + ": a title set is opened by its name in capitals, and " +
                        (other.empty() ? "that name" : other) + " beside it is another file";
                break;
            }
            error = path +
                    ": not a DVD-Video information file (VIDEO_TS.IFO or VTS_nn_0.IFO), "
                    "or its tables are malformed";
            break;
        case RIPPER_E_FILE_OPEN:
            error = path +
                    ": a file of the disc cannot be opened (a title set's information file or "
                    "a VOB file is missing or unreadable)";
            break;
        case RIPPER_E_FILE_READ:
            error = path +
                    ": a file of the disc cannot be read (shorter than its tables say, "
                    "or unreadable)";
            break;
        case RIPPER_E_NEXT_FILE:
            error = path +
                    ": a cell begins past the end of its VOB files (a VOB file is "
                    "missing or short)";
            break;
        default:
            error = path + ": " + StatusText(hr);
            break;
    }
    return hr;
}

namespace {

// The caller makes sure that `at` + `bytes` lies within `b` and that `bytes` is at most 4. The
// cast to uint8_t keeps a byte above 0x7F from being sign-extended over the higher ones: 01 2C
// gives 300, 00 FF gives 255.
uint32_t BigEndian(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

}  // namespace

// Gives 0 for whatever stops the search: a title out of range, a file that is no video manager, a
// short read or a title beyond the table's count.
ULONG TitleSetHoldingTitle(DiscFiles& files, const std::string& vmgName, LONG title) {
    constexpr size_t kEntry = 12;
    if (title < 1 || title > 99) return 0;
    // 0xC8 bytes reach just to the end of the four-byte table pointer at 0xC4.
    const std::string head = files.Head(vmgName, 0xC8);
    if (head.size() < 0xC8 || head.compare(0, 12, "DVDVIDEO-VMG") != 0) return 0;
    const uint32_t sector = BigEndian(head, 0xC4, 4);
    if (sector == 0) return 0;
    // Widened before the multiplication, since a sector from 0x200000 on would overflow 32 bits.
    const uint64_t table = uint64_t(sector) * 2048;
    const std::string count = files.Read(vmgName, table, 2);
    if (count.size() < 2 || BigEndian(count, 0, 2) < uint32_t(title)) return 0;
    // Entries of 12 bytes follow an 8-byte header. For title 3 of a table at sector 1 the entry
    // starts at 2048 + 8 + 24 = 2080, and its title set number is the byte at 2086.
    const std::string entry = files.Read(vmgName, table + 8 + kEntry * uint64_t(title - 1), kEntry);
    if (entry.size() < kEntry) return 0;
    const ULONG ts = uint8_t(entry[6]);
    return ts >= 1 && ts <= 99 ? ts : 0;
}

HRESULT OpenOneTitleSet(Ripper& ripper, const std::string& path, ULONG titleSet) {
    if (path.size() > kMaxPath) return E_INVALIDARG;
    ITolvaneOpen* lean = nullptr;
    // There is no falling back on Open here, as it takes no title set number; the caller gets
    // E_NOINTERFACE instead.
    if (FAILED(ripper->QueryInterface(IID_ITolvaneOpen, reinterpret_cast<void**>(&lean))) ||
        lean == nullptr)
        return E_NOINTERFACE;
    const HRESULT hr =
        lean->OpenWith(path.c_str(), TOLVANE_OPEN_NO_PROBES | TOLVANE_OPEN_TITLE_SET, titleSet);
    lean->Release();
    return hr;
}

namespace {

// The bytes of a domain's VOB files: `first` and the files after it up to
// `last` ("VTS_01_1.VOB" to "VTS_01_9.VOB"); false when the first is missing.
bool SetBytes(DiscFiles& files, const std::string& stem, int first, int last, uint64_t& bytes) {
    bytes = 0;
    for (int k = first; k <= last; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "%s_%d.VOB", stem.c_str(), k);
        DiscFiles::Facts facts = files.Look(name);
        // The files are one run, so the first gap ends it: with _1, _2 and _4 present only _1 and
        // _2 count. A gap at the first file means there is no set.
        if (!facts.exists) return k != first;
        if (!facts.problem.empty()) return false;  // there, but not to be read
        if (!facts.sized) return true;             // nothing to hold the cells against
        bytes += facts.size;
    }
    return true;
}

// Only where a cell starts is tested, not where it ends. With 4096 bytes a cell at 2048 fits and
// one at 4096 does not, as the last byte is 4095.
bool CellsFit(const DomainInfo& domain, uint64_t bytes) {
    for (ULONG v = 0; v < domain.vobCount; ++v)
        for (ULONG c = 0; c < domain.vobs[v].cellCount; ++c)
            if (domain.vobs[v].cells[c].startOffset >= bytes) return false;
    return true;
}

}  // namespace

// Gives true at the first domain that has cells but whose files are missing, unreadable or too
// short for a cell's start. A ripper that cannot give its title set count yields false.
bool VobFilesFallShort(Ripper& ripper, DiscFiles& files) {
    LONG sets = 0;
    if (FAILED(ripper->GetTitleSetCount(&sets))) return false;
    // Number 0 is the video manager, which has a menu domain only; the bound of 100 keeps the
    // number to the two digits of the file names.
    for (LONG ts = 0; ts <= sets && ts < 100; ++ts) {
        char stem[16];
        std::snprintf(stem, sizeof stem, "VTS_%02d", static_cast<int>(ts));
        const DomainInfo& menu = MenuDomain(ripper, ULONG(ts));
        uint64_t bytes = 0;
        // A domain without VOBs needs no file, so a missing one is no shortage. A menu lies in a
        // single file, while titles spread over as many as nine.
        if (menu.vobCount > 0) {
            DiscFiles::Facts facts =
                files.Look(ts == 0 ? "VIDEO_TS.VOB" : std::string(stem) + "_0.VOB");
            if (!facts.exists || !facts.problem.empty() ||
                (facts.sized && !CellsFit(menu, facts.size)))
                return true;
        }
        if (ts == 0) continue;
        const DomainInfo& title = TitleDomain(ripper, ULONG(ts));
        if (title.vobCount == 0) continue;
        if (!SetBytes(files, stem, 1, 9, bytes)) return true;
        // `bytes` is still 0 when the first file's size is unknown, and the cells are then not
        // judged.
        if (bytes != 0 && !CellsFit(title, bytes)) return true;
    }
    return false;
}

}  // namespace cli
