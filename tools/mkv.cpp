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

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace cli {

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
    if (text.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i) {
        char c = text[text.size() - end.size() + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != end[i]) return false;
    }
    return true;
}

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
    std::string two = Language(code);
    if (two == "--") return "";
    for (char& c : two)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (const auto& entry : kLanguages)
        if (two == entry[0]) return entry[1];
    return "";
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "tolvane: %s\n", message.c_str());
    return 1;
}

}  // namespace

bool WantsMatroska(const Options& o) {
    return o.container == "mkv" || (o.container.empty() && EndsWith(o.output, ".mkv"));
}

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
    std::vector<std::string> codecs, tags;
    int n = 0;
    for (const TitleStream& s : TitleAudio(r, title)) {
        if (s.streamId < 0) continue;  // a coding without a stream id of its own
        a.push_back("-map");
        a.push_back(Id(s.streamId));
        const std::string which = "a:" + std::to_string(n++);
        // DVD LPCM has no Matroska codec: FLAC keeps every sample.
        if (d.audio[s.index].coding == 3) codecs.insert(codecs.end(), {"-c:" + which, "flac"});
        std::string language = MatroskaLanguage(d.audio[s.index].language);
        if (!language.empty()) tags.insert(tags.end(), {"-metadata:s:" + which, "language=" + language});
    }
    n = 0;
    for (const TitleStream& s : TitleSubpictures(r, title)) {
        if (s.streamId < 0) continue;
        a.push_back("-map");
        a.push_back(Id(s.streamId));
        const std::string which = "s:" + std::to_string(n++);
        std::string language = MatroskaLanguage(d.subpicture[s.index].language);
        if (!language.empty()) tags.insert(tags.end(), {"-metadata:s:" + which, "language=" + language});
    }
    a.insert(a.end(), {"-map_metadata", "-1", "-map_chapters", "1", "-c", "copy"});
    a.insert(a.end(), codecs.begin(), codecs.end());
    a.insert(a.end(), tags.begin(), tags.end());
    a.insert(a.end(), {"-f", "matroska", "-y", "file:" + outputPath});
    return a;
}

std::string FindOnPath(const std::string& program) {
#ifdef _WIN32
    (void)program;
    return "";
#else
    const char* path = std::getenv("PATH");
    std::string list = path != nullptr ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(at, end - at);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return "";
#endif
}

int MatroskaRip(Ripper& r, const Options& o, const RipPlan& plan, DiscFiles& files) {
    if (o.what != Options::kTitle && o.what != Options::kMain)
        return Fail("Matroska output takes a title (--title or --main)");
    if (o.output == "-") return Fail("Matroska output needs a file: give -o FILE.mkv");
    if (!o.chaptersFile.empty())
        return Fail("Matroska output carries the chapters itself; drop --chapters FILE");
    if (!o.digest.empty())
        return Fail("--md5/--sha256 digest the program stream; drop them for Matroska output");
#ifdef _WIN32
    (void)r;
    (void)plan;
    (void)files;
    return Fail("Matroska output is not supported on Windows yet; rip to a .vob file");
#else
    TitleRef title;
    std::string error;
    if (!ChosenTitle(r, o, title, error)) return Fail(error);
    const std::string ffmpeg = FindOnPath("ffmpeg");
    if (ffmpeg.empty())
        return Fail("Matroska output needs ffmpeg, which is not on the PATH; install it, or "
                    "rip to a .vob file");
    Options chapterOptions = o;
    chapterOptions.chapterFormat = "ffmetadata";
    std::string chapters;
    if (!ChaptersOf(r, chapterOptions, chapters, error)) return Fail(error);

    InstallSignalCleanup();
    Output output(!o.noSync);
    if (!output.Open(o.output, "", o.force, error)) return Fail(error);
    if (output.inPlace()) return Fail("Matroska output needs a regular file: " + o.output);

    // The chapters in a file of their own that only ffmpeg sees.
    int chapterFd = memfd_create("tolvane-chapters", MFD_CLOEXEC);
    if (chapterFd < 0) return Fail("cannot hold the chapters: " + LastErrorText());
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
    posix_spawn_file_actions_adddup2(&actions, feedHigh, 0);
    posix_spawn_file_actions_adddup2(&actions, outHigh, outFd);
    posix_spawn_file_actions_adddup2(&actions, chapHigh, chapFd);
    std::vector<std::string> args = MatroskaArguments(
        r, title, "/dev/fd/" + std::to_string(chapFd), "/dev/fd/" + std::to_string(outFd));
    args.insert(args.begin(), "ffmpeg");
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    pid_t child = -1;
    int spawned = feedHigh < 0 || outHigh < 0 || chapHigh < 0
                      ? errno
                      : posix_spawn(&child, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : {feedHigh, outHigh, chapHigh, feed[0], chapterFd})
        if (fd >= 0) close(fd);
    if (spawned != 0) {
        close(feed[1]);
        errno = spawned;
        return Fail("cannot start " + ffmpeg + ": " + LastErrorText());
    }

    // A write into a pipe ffmpeg has left fails with EPIPE rather than ending the tool.
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    Output feedOutput(false);
    feedOutput.OpenDescriptor(feed[1], "ffmpeg's input");
    Progress progress(Progress::ModeFor(o.quiet), plan.bytesKnown ? plan.bytes : 0);
    bool ripped = RunRip(r, plan, feedOutput, progress, files, error);
    std::string closeError;
    if (!feedOutput.Commit(closeError) && ripped) {
        ripped = false;
        error = closeError;
    }
    progress.Finish();
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    sigaction(SIGPIPE, &before, nullptr);
    const bool muxed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!muxed) {
        output.Discard();
        std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                            : "signal " + std::to_string(WTERMSIG(status));
        return Fail("ffmpeg failed (" + how + ")" + (ripped ? "" : " while the rip failed: " + error) +
                    "; no output written");
    }
    if (!ripped || !output.Commit(error)) {
        output.Discard();
        return Fail(error + "; no output written");
    }
    return 0;
#endif
}

}  // namespace cli
