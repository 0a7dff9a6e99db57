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
        std::string language = Language(d.audio[s.index].language);
        if (language != "--") tags.insert(tags.end(), {"-metadata:s:" + which, "language=" + language});
    }
    n = 0;
    for (const TitleStream& s : TitleSubpictures(r, title)) {
        if (s.streamId < 0) continue;
        a.push_back("-map");
        a.push_back(Id(s.streamId));
        const std::string which = "s:" + std::to_string(n++);
        std::string language = Language(d.subpicture[s.index].language);
        if (language != "--") tags.insert(tags.end(), {"-metadata:s:" + which, "language=" + language});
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
