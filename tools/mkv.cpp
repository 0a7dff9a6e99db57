/*
 * Turns one DVD title into a Matroska file by running ffmpeg as a child process and feeding it the
 * ripped program stream through a pipe. MatroskaRip does the checks, finds ffmpeg, prepares the
 * chapters as a second input, starts the child with the arguments MatroskaArguments builds, then
 * runs the rip into the pipe. ffmpeg writes into the temporary file of an Output, which is
 * committed only when both the rip and ffmpeg succeeded. The Windows and POSIX halves follow the
 * same order but hand over files differently: by name on Windows, by descriptor elsewhere. In
 * both, the tool must drop its own copy of the pipe's reading end and finish the writing end
 * before it waits for the child.
 */
#include "mkv.h"

#include <cstdio>
#include <cstdlib>

#include "chapters.h"
#include "folder.h"
#include "format.h"
#include "os.h"
#include "output.h"
#include "progress.h"
#include "tables.h"
#include "titles.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves this declaration to the program; posix_spawn is given it so that ffmpeg runs in the
// tool's own environment.
extern char** environ;
#endif

namespace cli {

namespace {

// Only `text` is folded to lower case, ASCII letters alone, so `end` must be given in lower case:
// "Film.MKV" ends with ".mkv", but nothing would match ".MKV".
bool EndsWith(const std::string& text, const std::string& end) {
    if (text.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i) {
        char c = text[text.size() - end.size() + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != end[i]) return false;
    }
    return true;
}

// An ffmpeg stream specifier: input 0, chosen by stream id. An index would depend on the order in
// which ffmpeg happened to find the streams.
std::string Id(LONG streamId) { return "0:i:" + StreamIdText(streamId); }

// Matroska tags a track with its ISO 639-2 (bibliographic) code; discs give
// ISO 639-1 (and a few give the withdrawn "iw", "in", "ji").
const char* const kLanguages[][2] = {
    {"aa", "aar"}, {"ab", "abk"}, {"ae", "ave"}, {"af", "afr"}, {"ak", "aka"}, {"am", "amh"},
    {"an", "arg"}, {"ar", "ara"}, {"as", "asm"}, {"av", "ava"}, {"ay", "aym"}, {"az", "aze"},
    {"ba", "bak"}, {"be", "bel"}, {"bg", "bul"}, {"bh", "bih"}, {"bi", "bis"}, {"bm", "bam"},
    {"bn", "ben"}, {"bo", "tib"}, {"br", "bre"}, {"bs", "bos"}, {"ca", "cat"}, {"ce", "che"},
    {"ch", "cha"}, {"co", "cos"}, {"cr", "cre"}, {"cs", "cze"}, {"cu", "chu"}, {"cv", "chv"},
    {"cy", "wel"}, {"da", "dan"}, {"de", "ger"}, {"dv", "div"}, {"dz", "dzo"}, {"ee", "ewe"},
    {"el", "gre"}, {"en", "eng"}, {"eo", "epo"}, {"es", "spa"}, {"et", "est"}, {"eu", "baq"},
    {"fa", "per"}, {"ff", "ful"}, {"fi", "fin"}, {"fj", "fij"}, {"fo", "fao"}, {"fr", "fre"},
    {"fy", "fry"}, {"ga", "gle"}, {"gd", "gla"}, {"gl", "glg"}, {"gn", "grn"}, {"gu", "guj"},
    {"gv", "glv"}, {"ha", "hau"}, {"he", "heb"}, {"hi", "hin"}, {"ho", "hmo"}, {"hr", "hrv"},
    {"ht", "hat"}, {"hu", "hun"}, {"hy", "arm"}, {"hz", "her"}, {"ia", "ina"}, {"id", "ind"},
    {"ie", "ile"}, {"ig", "ibo"}, {"ii", "iii"}, {"ik", "ipk"}, {"in", "ind"}, {"io", "ido"},
    {"is", "ice"}, {"it", "ita"}, {"iu", "iku"}, {"iw", "heb"}, {"ja", "jpn"}, {"ji", "yid"},
    {"jv", "jav"}, {"ka", "geo"}, {"kg", "kon"}, {"ki", "kik"}, {"kj", "kua"}, {"kk", "kaz"},
    {"kl", "kal"}, {"km", "khm"}, {"kn", "kan"}, {"ko", "kor"}, {"kr", "kau"}, {"ks", "kas"},
    {"ku", "kur"}, {"kv", "kom"}, {"kw", "cor"}, {"ky", "kir"}, {"la", "lat"}, {"lb", "ltz"},
    {"lg", "lug"}, {"li", "lim"}, {"ln", "lin"}, {"lo", "lao"}, {"lt", "lit"}, {"lu", "lub"},
    {"lv", "lav"}, {"mg", "mlg"}, {"mh", "mah"}, {"mi", "mao"}, {"mk", "mac"}, {"ml", "mal"},
    {"mn", "mon"}, {"mr", "mar"}, {"ms", "may"}, {"mt", "mlt"}, {"my", "bur"}, {"na", "nau"},
    {"nb", "nob"}, {"nd", "nde"}, {"ne", "nep"}, {"ng", "ndo"}, {"nl", "dut"}, {"nn", "nno"},
    {"no", "nor"}, {"nr", "nbl"}, {"nv", "nav"}, {"ny", "nya"}, {"oc", "oci"}, {"oj", "oji"},
    {"om", "orm"}, {"or", "ori"}, {"os", "oss"}, {"pa", "pan"}, {"pi", "pli"}, {"pl", "pol"},
    {"ps", "pus"}, {"pt", "por"}, {"qu", "que"}, {"rm", "roh"}, {"rn", "run"}, {"ro", "rum"},
    {"ru", "rus"}, {"rw", "kin"}, {"sa", "san"}, {"sc", "srd"}, {"sd", "snd"}, {"se", "sme"},
    {"sg", "sag"}, {"si", "sin"}, {"sk", "slo"}, {"sl", "slv"}, {"sm", "smo"}, {"sn", "sna"},
    {"so", "som"}, {"sq", "alb"}, {"sr", "srp"}, {"ss", "ssw"}, {"st", "sot"}, {"su", "sun"},
    {"sv", "swe"}, {"sw", "swa"}, {"ta", "tam"}, {"te", "tel"}, {"tg", "tgk"}, {"th", "tha"},
    {"ti", "tir"}, {"tk", "tuk"}, {"tl", "tgl"}, {"tn", "tsn"}, {"to", "ton"}, {"tr", "tur"},
    {"ts", "tso"}, {"tt", "tat"}, {"tw", "twi"}, {"ty", "tah"}, {"ug", "uig"}, {"uk", "ukr"},
    {"ur", "urd"}, {"uz", "uzb"}, {"ve", "ven"}, {"vi", "vie"}, {"vo", "vol"}, {"wa", "wln"},
    {"wo", "wol"}, {"xh", "xho"}, {"yi", "yid"}, {"yo", "yor"}, {"za", "zha"}, {"zh", "chi"},
    {"zu", "zul"},
};

// The Matroska language of a disc's code; empty when it is not a language.
std::string MatroskaLanguage(const CHAR code[2]) {
    // "--" stands for no language here, and gives the same empty result as a code the table lacks;
    // the callers then write no language tag.
    std::string two = Language(code);
    if (two == "--") return "";
    for (char& c : two)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // The table is in lower case, hence the folding above: "DE" becomes "de" and gives "ger".
    for (const auto& entry : kLanguages)
        if (two == entry[0]) return entry[1];
    return "";
}

// Returns the exit code 1, so that a caller can report and leave in one statement.
int Fail(const std::string& message) {
    std::fprintf(stderr, "tolvane: %s\n", message.c_str());
    return 1;
}

#ifdef _WIN32
// The tool's narrow text (in the process code page) in UTF-16, and back;
// false when it is not text of that page, or has no spelling in it.
bool Wide(const std::string& text, std::wstring& out) {
    out.clear();
    // Windows treats a length of 0 as an error, so empty text is answered before the call.
    if (text.empty()) return true;
    // The first call only measures, the second converts into a buffer of that size. The flag makes
    // a byte sequence the page does not have fail the call instead of being replaced.
    const int n =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0) return false;
    out.resize(size_t(n));
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), &out[0],
                               n) == n;
}

bool Narrow(const std::wstring& text, std::string& out) {
    out.clear();
    if (text.empty()) return true;
    // A UTF-8 page spells everything, and takes no default character.
    BOOL lost = FALSE;
    // For UTF-8 the call fails if it is given a place to report a default character, so the
    // pointer must be null there.
    BOOL* lostAt = GetACP() == CP_UTF8 ? nullptr : &lost;
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0,
                                      nullptr, lostAt);
    // `lost` means some character was replaced by the default one; a path spelt that way would
    // name a different file, so it counts as a failure.
    if (n <= 0 || lost) return false;
    out.resize(size_t(n));
    return WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), &out[0], n, nullptr,
                               lostAt) == n &&
           !lost;
}

// How a program ended, by its exit code: the codes of an exception (an access
// violation is 0xC0000005) in hexadecimal, as Windows spells them.
std::string ExitText(DWORD code) {
    // Codes below 0xC0000000 are shown in decimal, so 1 gives "exit status 1"; 3221225477 gives
    // "exit status 0xC0000005".
    if (code < 0xC0000000u) return "exit status " + std::to_string(code);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return std::string("exit status ") + text;
}

// A file of the rip's own beside its output (the chapters ffmpeg reads), gone
// on every way out: removed here, or by the signal cleanup.
class SideFile {
  public:
    // Creates nothing yet; the file exists from Write on. The folder is held by reference and must
    // outlive this object.
    SideFile(const Folder& folder, std::string name) : folder_(folder), name_(std::move(name)) {}
    ~SideFile() { Remove(); }
    // A copy would remove the same file and give up the same cleanup slot a second time.
    SideFile(const SideFile&) = delete;
    SideFile& operator=(const SideFile&) = delete;

    std::string path() const { return folder_.PathOf(name_); }

    // Creates the file and writes all of `text`; empty text leaves an empty file. After a failed
    // write the file stays until Remove or the destructor takes it away.
    bool Write(const std::string& text, std::string& error) {
        int fd = -1;
        {
            // Creating the file and listing it for the signal cleanup happen under one block: a
            // signal between the two would leave a file that the cleanup does not know of.
            SignalBlock block;
            fd = folder_.CreateExclusive(name_);
            if (fd >= 0) {
                created_ = true;
                slot_ = AddPending(folder_, name_);
            }
        }
        if (fd < 0) {
            error = LastErrorText();
            return false;
        }
        size_t done = 0;
        while (done < text.size()) {
            // _write takes an unsigned int count and may write less than asked, so the text goes
            // out in steps of at most 1 MiB: 2.5 MiB takes steps of 1, 1 and 0.5 when each is
            // written whole.
            const size_t step = text.size() - done < (1u << 20) ? text.size() - done : (1u << 20);
            const int k = _write(fd, text.data() + done, unsigned(step));
            if (k <= 0) break;
            done += size_t(k);
        }
        bool ok = done == text.size();
        if (!ok) error = LastErrorText();
        // Closed whether or not the writes succeeded, but a close error is reported only when they
        // did, so the first cause is kept.
        if (_close(fd) != 0 && ok) {
            ok = false;
            error = LastErrorText();
        }
        return ok;
    }

    // May be called more than once: MatroskaRip calls it as soon as ffmpeg has ended, and the
    // destructor then finds created_ false and does nothing.
    void Remove() {
        if (!created_) return;
        // The file goes before its slot, with signals held off, so the slot is not given up while
        // the file still exists.
        SignalBlock block;
        folder_.Remove(name_);
        DropPending(slot_);
        created_ = false;
    }

  private:
    const Folder& folder_;
    std::string name_;
    bool created_ = false;
    // Holds a slot only while created_ is true.
    int slot_ = -1;
};

// An inheritable copy of one of the tool's standard handles, for the child's
// own; the handle itself when there is none to copy (the child then gets it
// as it is).
HANDLE InheritableCopy(DWORD which, HANDLE& made) {
    // `made` tells the caller what to close: it is set only when a copy was made. The returned
    // handle may be the tool's own standard handle, which must stay open.
    made = nullptr;
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return handle;
    // The TRUE makes the copy inheritable; the original's own inheritance setting is left alone.
    if (DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &made, 0, TRUE,
                        DUPLICATE_SAME_ACCESS))
        return made;
    made = nullptr;
    return handle;
}
#endif

}  // namespace

// A container given in the options decides alone; the file name is looked at only when none was
// given.
bool WantsMatroska(const Options& o) {
    return o.container == "mkv" || (o.container.empty() && EndsWith(o.output, ".mkv"));
}

// Builds ffmpeg's arguments without the program name, which the caller puts in front. Order
// matters to ffmpeg: options apply to the file named after them, so both inputs come first, then
// the output's options, then the output. The "file:" prefix keeps a path from being read as
// another protocol.
std::vector<std::string> MatroskaArguments(Ripper& r, const TitleRef& title,
                                           const std::string& chaptersPath,
                                           const std::string& outputPath) {
    const DomainInfo& d = TitleDomain(r, title.titleSet);
    // Streams first appear where they are first shown (a subtitle minutes in):
    // ffmpeg looks far enough into the stream to find them before it starts.
    std::vector<std::string> a = {"-hide_banner", "-nostdin",     "-loglevel", "error",
                                  "-probesize",   "200M",         "-analyzeduration",
                                  "600M",  "-fflags", "+genpts",  "-f",  "mpeg",      "-i",
                                  "pipe:0",       "-f",           "ffmetadata", "-i",
                                  "file:" + chaptersPath,         "-map",      "0:i:0x1e0"};
    // Held back until after "-c copy": ffmpeg lets the last option that matches a stream win, so
    // "-c:a:1 flac" must follow the general copy to override it.
    std::vector<std::string> codecs, tags;
    int n = 0;
    for (const TitleStream& s : TitleAudio(r, title)) {
        if (s.streamId < 0) continue;  // a coding without a stream id of its own
        a.push_back("-map");
        a.push_back(Id(s.streamId));
        // Counts the mapped audio streams, as ffmpeg numbers its outputs, not the disc's. If the
        // second of three has no stream id, the third becomes a:1, while its coding and language
        // are still looked up by s.index.
        const std::string which = "a:" + std::to_string(n++);
        // DVD LPCM has no Matroska codec: FLAC keeps every sample.
        if (d.audio[s.index].coding == 3) codecs.insert(codecs.end(), {"-c:" + which, "flac"});
        std::string language = MatroskaLanguage(d.audio[s.index].language);
        if (!language.empty()) tags.insert(tags.end(), {"-metadata:s:" + which, "language=" + language});
    }
    // ffmpeg numbers the streams of each type from 0, so subtitles start again at s:0.
    n = 0;
    for (const TitleStream& s : TitleSubpictures(r, title)) {
        if (s.streamId < 0) continue;
        a.push_back("-map");
        a.push_back(Id(s.streamId));
        const std::string which = "s:" + std::to_string(n++);
        std::string language = MatroskaLanguage(d.subpicture[s.index].language);
        if (!language.empty()) tags.insert(tags.end(), {"-metadata:s:" + which, "language=" + language});
    }
    // Metadata of the inputs is dropped, and chapters are taken from input 1, the ffmetadata one.
    a.insert(a.end(), {"-map_metadata", "-1", "-map_chapters", "1", "-c", "copy"});
    a.insert(a.end(), codecs.begin(), codecs.end());
    a.insert(a.end(), tags.begin(), tags.end());
    // The temporary file already exists and ffmpeg cannot ask about it with -nostdin, so -y is
    // needed. The format is named because the output's name need not end in .mkv: it is /dev/fd/3
    // on POSIX.
    a.insert(a.end(), {"-f", "matroska", "-y", "file:" + outputPath});
    return a;
}

// Joins the arguments into the single string Windows passes to a program, quoted so that the usual
// C runtime parsing yields the same arguments again. False when args[0] is missing or holds a
// quotation mark, which cannot be escaped in the program's name.
bool WindowsCommandLine(const std::vector<std::string>& args, std::string& line) {
    line.clear();
    if (args.empty() || args[0].find('"') != std::string::npos) return false;
    // The program's name runs to the closing quotation mark; a backslash in it
    // is only a backslash.
    line = "\"" + args[0] + "\"";
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        line += ' ';
        // Without blanks or quotation marks an argument goes in as it is, backslashes included. An
        // empty one must be quoted, or it would vanish from the list.
        if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += arg;
            continue;
        }
        // Inside quotation marks, backslashes are literal unless a quotation
        // mark follows them: then they are doubled, and one more escapes the
        // mark. Those before the closing mark are doubled too.
        line += '"';
        // Backslashes seen but not yet written; how many to write depends on the character after
        // them.
        size_t slashes = 0;
        for (char c : arg) {
            if (c == '\\') {
                ++slashes;
                continue;
            }
            // One backslash before a quotation mark becomes three (1 * 2 + 1): two read back as
            // one, and the third escapes the mark. Before another character the count is
            // unchanged.
            line.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
            slashes = 0;
            line += c;
        }
        line.append(slashes * 2, '\\');
        line += '"';
    }
    return true;
}

// Gives the first match in PATH order with its folder in front, or an empty string when there is
// none.
std::string FindOnPath(const std::string& program) {
#ifdef _WIN32
    std::wstring name;
    if (!Wide(program, name) || name.empty()) return "";
    // A name that already has a dot is taken to carry its extension.
    if (name.find(L'.') == std::wstring::npos) name += L".exe";
    // This size includes the terminating null; 0 means the variable is not there.
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring list(size, L'\0');
    // On success the second call returns the length without the null, which is below `size`; a
    // larger value means the variable grew between the two calls.
    if (size == 0 || GetEnvironmentVariableW(L"PATH", &list[0], size) >= size) return "";
    list.resize(wcslen(list.c_str()));
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(L';', at);
        if (end == std::wstring::npos) end = list.size();
        std::wstring dir;
        for (size_t i = at; i < end; ++i)
            if (list[i] != L'"') dir += list[i];  // a folder may be quoted
        at = end + 1;
        // An empty entry is no folder (never the current one).
        if (dir.empty()) continue;
        if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
        const std::wstring candidate = dir + name;
        const DWORD attributes = GetFileAttributesW(candidate.c_str());
        // A folder of that name is passed over.
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        std::string found;
        // A match the process code page cannot spell is skipped, and the search goes on with the
        // next folder.
        if (Narrow(candidate, found)) return found;
    }
    return "";
#else
    const char* path = std::getenv("PATH");
    std::string list = path != nullptr ? path : "/usr/bin:/bin";
    size_t at = 0;
    // With <= a trailing colon still yields its empty last entry: "/usr/bin:" is searched as
    // /usr/bin, then the current folder.
    while (at <= list.size()) {
        size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(at, end - at);
        // An empty PATH entry means the current folder by POSIX convention.
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return "";
#endif
}

int MatroskaRip(Ripper& r, const Options& o, const RipPlan& plan, DiscFiles& files) {
    // The options that do not fit are refused first, before a file is created or ffmpeg is looked
    // for.
    if (o.what != Options::kTitle && o.what != Options::kMain)
        return Fail("Matroska output takes a title (--title or --main)");
    if (o.output == "-") return Fail("Matroska output needs a file: give -o FILE.mkv");
    if (!o.chaptersFile.empty())
        return Fail("Matroska output carries the chapters itself; drop --chapters FILE");
    if (!o.digest.empty())
        return Fail("--md5/--sha256 digest the program stream; drop them for Matroska output");
    TitleRef title;
    std::string error;
    if (!ChosenTitle(r, o, title, error)) return Fail(error);
    // Looked up before the output is opened, so a missing ffmpeg leaves no temporary file to
    // clear.
    const std::string ffmpeg = FindOnPath("ffmpeg");
    if (ffmpeg.empty())
        return Fail("Matroska output needs ffmpeg, which is not on the PATH; install it, or "
                    "rip to a .vob file");
    // A copy, so the caller's options keep their own chapter format. It must be ffmetadata, which
    // MatroskaArguments declares as the format of input 1.
    Options chapterOptions = o;
    chapterOptions.chapterFormat = "ffmetadata";
    std::string chapters;
    if (!ChaptersOf(r, chapterOptions, chapters, error)) return Fail(error);

    // Comes before the output is opened, so the handler is in place when the temporary files
    // appear.
    InstallSignalCleanup();
    Output output(!o.noSync);
    if (!output.Open(o.output, "", o.force, error)) return Fail(error);
#ifdef _WIN32
    if (output.inPlace() || output.temporaryFolder() == nullptr)
        return Fail("Matroska output needs a regular file: " + o.output);

    // ffmpeg writes the rip's temporary file itself, through its name (the file
    // is open here with sharing), and reads the chapters from a file beside it.
    SideFile chapterFile(*output.temporaryFolder(), ".tolvane-" + RandomHex(8) + ".chapters");
    if (!chapterFile.Write(chapters, error)) return Fail("cannot hold the chapters: " + error);
    std::vector<std::string> args =
        MatroskaArguments(r, title, chapterFile.path(), output.temporaryPath());
    args.insert(args.begin(), ffmpeg);
    std::string line;
    std::wstring wideLine, wideProgram;
    if (!WindowsCommandLine(args, line) || !Wide(line, wideLine) || !Wide(ffmpeg, wideProgram))
        return Fail("cannot start " + ffmpeg + ": its command line cannot be spelt");

    // The pipe's reading end is ffmpeg's standard input; it inherits only that
    // end: holding the writing end too, it would never see its input end.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    // Asks for a 1 MiB buffer. Both ends start out inheritable; the next call takes that away from
    // the writing end.
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1u << 20))
        return Fail("cannot start ffmpeg: " + SystemErrorText(GetLastError()));
    if (!SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0)) {
        const DWORD code = GetLastError();
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return Fail("cannot start ffmpeg: " + SystemErrorText(code));
    }
    HANDLE outCopy = nullptr, errCopy = nullptr;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd;
    startup.hStdOutput = InheritableCopy(STD_OUTPUT_HANDLE, outCopy);
    startup.hStdError = InheritableCopy(STD_ERROR_HANDLE, errCopy);
    PROCESS_INFORMATION child = {};
    // CreateProcessW may write into the command line, so it gets the string's own buffer. Handle
    // inheritance must be on for the three standard handles to reach ffmpeg.
    const BOOL started = CreateProcessW(wideProgram.c_str(), &wideLine[0], nullptr, nullptr, TRUE,
                                        0, nullptr, nullptr, &startup, &child);
    // Read at once, since the CloseHandle calls below could replace it.
    const DWORD startError = GetLastError();
    // ffmpeg has its own copies now. If the tool kept the reading end, a write after ffmpeg had
    // ended would block on a full pipe instead of failing.
    for (HANDLE h : {readEnd, outCopy, errCopy})
        if (h != nullptr) CloseHandle(h);
    if (!started) {
        CloseHandle(writeEnd);
        return Fail("cannot start " + ffmpeg + ": " + SystemErrorText(startError));
    }
    CloseHandle(child.hThread);

    bool ripped = false;
    // On success the descriptor owns writeEnd, so the handle is closed by hand only on failure.
    // Binary mode keeps bytes of value 10 in the video from being expanded to CR LF.
    const int feed = _open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_WRONLY | _O_BINARY);
    if (feed < 0) {
        error = "cannot write ffmpeg's input: " + LastErrorText();
        CloseHandle(writeEnd);  // ffmpeg sees its input end
    } else {
        // This block ends before the wait below: ffmpeg goes on until its input ends, and the wait
        // has no time limit.
        Output feedOutput(false);
        feedOutput.OpenDescriptor(feed, "ffmpeg's input");
        Progress progress(Progress::ModeFor(o.quiet), plan.bytesKnown ? plan.bytes : 0);
        ripped = RunRip(r, plan, feedOutput, progress, files, error);
        std::string closeError;
        // Committed even after a failed rip, but its error is taken only when the rip succeeded,
        // so the earlier cause is the one reported.
        if (!feedOutput.Commit(closeError) && ripped) {
            ripped = false;
            error = closeError;
        }
        progress.Finish();
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    // An exit code that cannot be read counts as a failure.
    DWORD code = 1;
    if (!GetExitCodeProcess(child.hProcess, &code)) code = 1;
    CloseHandle(child.hProcess);
    chapterFile.Remove();
    // Tested before the rip's result: when ffmpeg dies early the rip fails too, on the broken
    // pipe, and the message then gives both.
    if (code != 0) {
        output.Discard();
        return Fail("ffmpeg failed (" + ExitText(code) + ")" +
                    (ripped ? "" : " while the rip failed: " + error) + "; no output written");
    }
    // ffmpeg can end with 0 on a stream that was cut short, so its success alone is not enough; a
    // failed rip stops before Commit is reached.
    if (!ripped || !output.Commit(error)) {
        output.Discard();
        return Fail(error + "; no output written");
    }
    return 0;
#else
    if (output.inPlace()) return Fail("Matroska output needs a regular file: " + o.output);

    // The chapters in a file of their own that only ffmpeg sees.
    int chapterFd = memfd_create("tolvane-chapters", MFD_CLOEXEC);
    if (chapterFd < 0) return Fail("cannot hold the chapters: " + LastErrorText());
    // write may take only part of the text or be interrupted by a signal; the loop goes on from
    // `done`. No rewind is needed after it, since opening /dev/fd/4 on Linux starts at position 0.
    for (size_t done = 0; done < chapters.size();) {
        ssize_t k = write(chapterFd, chapters.data() + done, chapters.size() - done);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            close(chapterFd);
            return Fail("cannot hold the chapters: " + LastErrorText());
        }
        done += size_t(k);
    }
    int feed[2];
    // Close-on-exec on both ends: with the writing end in its hands, ffmpeg would never see its
    // input end.
    if (pipe2(feed, O_CLOEXEC) != 0) {
        close(chapterFd);
        return Fail("cannot start ffmpeg: " + LastErrorText());
    }
    // ffmpeg sees the rip's temporary file as descriptor 3 and the chapters as 4,
    // and opens them by those names: no path of ours is spliced into anything.
    const int outFd = 3, chapFd = 4;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Moved out of the way first, so that no descriptor overwrites another.
    const int feedHigh = fcntl(feed[0], F_DUPFD_CLOEXEC, 10);
    const int outHigh = fcntl(output.descriptor(), F_DUPFD_CLOEXEC, 10);
    const int chapHigh = fcntl(chapterFd, F_DUPFD_CLOEXEC, 10);
    // dup2 clears close-on-exec on its target, so of these descriptors ffmpeg keeps just 0, 3 and
    // 4.
    posix_spawn_file_actions_adddup2(&actions, feedHigh, 0);
    posix_spawn_file_actions_adddup2(&actions, outHigh, outFd);
    posix_spawn_file_actions_adddup2(&actions, chapHigh, chapFd);
    std::vector<std::string> args = MatroskaArguments(
        r, title, "/dev/fd/" + std::to_string(chapFd), "/dev/fd/" + std::to_string(outFd));
    args.insert(args.begin(), "ffmpeg");
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must not change or go away before the
    // spawn.
    for (std::string& s : args) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    pid_t child = -1;
    int spawned = feedHigh < 0 || outHigh < 0 || chapHigh < 0
                      ? errno
                      : posix_spawn(&child, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The reading end has to be closed in the tool as well: a write fails with EPIPE only when no
    // reader is left.
    for (int fd : {feedHigh, outHigh, chapHigh, feed[0], chapterFd})
        if (fd >= 0) close(fd);
    if (spawned != 0) {
        close(feed[1]);
        // posix_spawn returns its error instead of setting errno, where LastErrorText looks for
        // it.
        errno = spawned;
        return Fail("cannot start " + ffmpeg + ": " + LastErrorText());
    }

    // A write into a pipe ffmpeg has left fails with EPIPE rather than ending the tool.
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    // Set after the spawn, because an ignored signal stays ignored across exec and ffmpeg would
    // have inherited it.
    sigaction(SIGPIPE, &ignore, &before);
    Output feedOutput(false);
    feedOutput.OpenDescriptor(feed[1], "ffmpeg's input");
    Progress progress(Progress::ModeFor(o.quiet), plan.bytesKnown ? plan.bytes : 0);
    bool ripped = RunRip(r, plan, feedOutput, progress, files, error);
    std::string closeError;
    // Has to come before waitpid, as ffmpeg finishes the file only once its input has ended.
    if (!feedOutput.Commit(closeError) && ripped) {
        ripped = false;
        error = closeError;
    }
    progress.Finish();
    int status = 0;
    // A signal that interrupts the wait does not end it; the loop waits again.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    sigaction(SIGPIPE, &before, nullptr);
    // Death by a signal is not an exit, so it counts as a failure and is reported with the
    // signal's number.
    const bool muxed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!muxed) {
        output.Discard();
        std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                            : "signal " + std::to_string(WTERMSIG(status));
        return Fail("ffmpeg failed (" + how + ")" + (ripped ? "" : " while the rip failed: " + error) +
                    "; no output written");
    }
    // Reached only with ffmpeg's success; the rip must have succeeded too before the temporary
    // file may take the output's name.
    if (!ripped || !output.Commit(error)) {
        output.Discard();
        return Fail(error + "; no output written");
    }
    return 0;
#endif
}

}  // namespace cli
