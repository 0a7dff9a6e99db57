// What `tolvane help`, `tolvane COMMAND --help` and `tolvane --version` print.
#include <string>

#include "args.h"

#ifndef TOLVANE_VERSION
// Used when the build defines no TOLVANE_VERSION, so the version text then reads "tolvane
// unknown". A build that does define it must give a quoted string, because VersionText() appends
// it to a std::string; a bare 1.2 would not compile there.
#define TOLVANE_VERSION "unknown"
#endif

namespace cli {

namespace {

// Kept apart from the table so that the general usage and the help of the commands that take a
// PATH share one wording. It ends with a line end, so whatever follows starts on a fresh line.
// Backslashes are doubled for the compiler: the device form on the last line prints as \\.\D: with
// two backslashes, a dot and one more.
const char kPathText[] =
    "PATH is a folder holding VIDEO_TS.IFO (or a VIDEO_TS subfolder), a VIDEO_TS.IFO,\n"
    "a VTS_nn_0.IFO (one title set), or a disc image or device (film.iso, /dev/sr0,\n"
    "\\\\.\\D:), read through the disc-access library beside the tool.\n";

// One command's help. Both members point at string literals, which live as long as the program, so
// nothing here is owned or freed.
struct CommandHelp {
    // Compared whole and with case by Usage(), so it has to be spelt just as the user types it.
    // Two entries with the same name would leave the second unreachable, since the first match
    // wins.
    const char* name;
    // The complete help except for the PATH paragraph, which Usage() adds. It has to end with a
    // line end, or the blank line before that paragraph is lost.
    const char* text;
};

// Adjacent literals are joined into one string, so each line needs its own \n, and the comma after
// a command's name matters: without it the name would melt into the text, leaving `text` null for
// Usage() to copy. The order of the entries does not affect the lookup, and the loop takes its
// length from the array, so there is no end marker to keep. Options and exit statuses are plain
// words here; a change in what a command does has to be carried over by hand.
const CommandHelp kHelp[] = {
    {"info",
     "usage: tolvane info PATH [--full] [--title-set T] [--title N [--angle A]]\n"
     "\n"
     "The disc at a glance: one line per title with its duration, programs (chapters),\n"
     "size, video, audio and subpicture streams, and whether it plays its cells in the\n"
     "order they lie on the disc; the main title (the one rip --main rips) is marked.\n"
     "\n"
     "  --full, -v       every domain, VOB, cell and program as a tree\n"
     "  --title-set T    only title set T (0: the video manager, with --full)\n"
     "  --title N        only title N as the disc numbers its titles, or title N of\n"
     "                   --title-set T\n"
     "  --angle A        with --title: the times and sizes of the title and its\n"
     "                   programs as they play with angle A (default 1)\n"
     "\n"
     "Example:\n"
     "  tolvane info /media/dvd --title-set 2 --full\n"},
    {"dump",
     "usage: tolvane dump PATH\n"
     "\n"
     "The navigation tables exactly as the component holds them, as one JSON object on\n"
     "standard output; when the disc cannot be opened, \"status\" says why.\n"
     "\n"
     "Example:\n"
     "  tolvane dump /media/dvd > tables.json\n"},
    {"chapters",
     "usage: tolvane chapters PATH (--title N [--title-set T] | --main) [--format F]\n"
     "\n"
     "The chapter marks of a title on standard output, one per program, at the time the\n"
     "program starts, for a remux that keeps them. F is one of\n"
     "  ffmetadata   what ffmpeg reads with -i FILE -map_metadata 1 (the default)\n"
     "  ogm          CHAPTER01=00:00:00.000 lines, as many muxers read them\n"
     "  matroska     the XML that mkvmerge --chapters reads\n"
     "\n"
     "Example:\n"
     "  tolvane chapters /media/dvd --main > chapters.txt\n"},
    {"rip",
     "usage: tolvane rip PATH WHAT -o FILE [--md5 | --sha256] [--quiet] [--force]\n"
     "                   [--no-sync] [--chapters FILE [--format F]] [--error pad]\n"
     "       tolvane rip PATH --all DIR [--quiet] [--force] [--no-sync] [--error pad]\n"
     "\n"
     "Copies the MPEG-2 program stream of WHAT to FILE (\"-\" for standard output), or\n"
     "every title into DIR with a manifest.json that tolvane verify checks. WHAT is one of\n"
     "  --title N [--program P | --program P-Q]   disc title N, a program, programs P to Q\n"
     "  --title-vob ID | --title-cell VOB:CELL    a VOB or a cell of the titles\n"
     "  --menu-vob ID  | --menu-cell VOB:CELL     a VOB or a cell of the menus\n"
     "  --main                                    the main title (see tolvane help info)\n"
     "with --title-set T: title N of title set T, and the title set of the VOBs and cells\n"
     "(default 1, or the title set opened; 0 is the video manager, for menus only).\n"
     "\n"
     "  --angle A              with --title or --main: the title (or with --program its\n"
     "                         programs) as it plays with angle A (default 1) of its\n"
     "                         angle blocks, that angle only\n"
     "  -o FILE.mkv, --format mkv   a title into Matroska through ffmpeg (on the PATH):\n"
     "                         the video, every audio and subpicture stream the title\n"
     "                         plays with its language (LPCM as FLAC), and its chapters\n"
     "  --md5, --sha256        print the digest of the bytes delivered\n"
     "  --chapters FILE        with --title or --main: write the title's chapter marks\n"
     "                         to FILE too (--format F as for tolvane chapters)\n"
     "  --quiet, -q            show no progress\n"
     "  --force, -f            replace a file that is read-only\n"
     "  --no-sync              give each file its name without waiting for its data\n"
     "                         to reach the disc: faster, but a crash or a power cut\n"
     "                         soon after may leave a file incomplete\n"
     "  --error abort|pad      a sector the disc will not give: abort (the default) stops\n"
     "                         the rip and names it; pad writes it as 2048 zero bytes,\n"
     "                         warns with the ranges, records them (in DIR's manifest,\n"
     "                         or in FILE.padded.json) and exits 3. The same rip again\n"
     "                         onto the same target reads only those sectors and fills\n"
     "                         in what now reads\n"
     "\n"
     "Exit status: 0 done, 1 failed, 2 usage error, 3 written, but with unreadable\n"
     "sectors written as zeros (--error pad).\n"
     "\n"
     "Example:\n"
     "  tolvane rip /media/dvd --main -o movie.vob --chapters movie.chapters.txt\n"
     "  tolvane rip /dev/sr0 --all backup/ --error pad   (again, to fill in the gaps)\n"},
    {"backup",
     "usage: tolvane backup PATH DIR [--title-set T | --main] [--error abort|pad]\n"
     "                      [--quiet] [--force] [--no-sync]\n"
     "\n"
     "Copies every information file (IFO), its backup (BUP) and every VOB file of the\n"
     "disc byte for byte into DIR/VIDEO_TS, a folder any player or tool opens, with\n"
     "DIR/manifest.json giving each file's size and SHA-256 for tolvane verify DIR.\n"
     "The files are read in the order they lie on the disc, in large reads. All or\n"
     "nothing: they are gathered in a hidden folder in DIR and moved in together once\n"
     "every one is complete.\n"
     "\n"
     "  --title-set T    the video manager and title set T only\n"
     "  --main           the video manager and the main title's title set\n"
     "  --error abort    stop at the first sector that cannot be read (the default)\n"
     "  --error pad      copy each such sector as 2048 zero bytes, list the ranges in\n"
     "                   the manifest and exit with 3; the same backup again reads\n"
     "                   only those ranges, until none are left\n"
     "  --quiet, -q      show no progress\n"
     "  --force, -f      replace files that are read-only\n"
     "  --no-sync        move the files in without waiting for their data to reach\n"
     "                   the disc (see tolvane help rip)\n"
     "\n"
     "Exit status: 0 done, 1 failed, 2 usage error, 3 written, but with unreadable\n"
     "sectors written as zeros (--error pad).\n"
     "\n"
     "Example:\n"
     "  tolvane backup /dev/sr0 film && tolvane verify film\n"},
    {"verify",
     "usage: tolvane verify DIR\n"
     "\n"
     "Checks the files of a rip --all or backup folder against its manifest.json: every\n"
     "size and SHA-256. A file that matches but holds sectors a rip or backup --error pad\n"
     "wrote as zeros is INCOMPLETE. Exit status: 0 all match, 1 a file does not (or is\n"
     "missing), 3 all match but some are incomplete.\n"
     "\n"
     "Example:\n"
     "  tolvane verify backup/\n"},
};

}  // namespace

// Gives the help of one command, or the general usage for any name not in the table, the empty
// string included. The caller gets no sign of which it was: "dump" returns that command's text, a
// blank line and the PATH paragraph, while "help" or a misspelt "dmup" returns the general text.
std::string Usage(const std::string& command) {
    // The comparison below is between a std::string and a C string, so it looks at the characters
    // and not at the pointers.
    for (const CommandHelp& h : kHelp)
        if (command == h.name) {
            // A copy, since the table is constant and the PATH paragraph is appended to the
            // result.
            std::string text = h.text;
            // `verify` takes a DIR that an earlier rip or backup wrote, not a PATH, so the
            // paragraph would mislead there. A new command without a PATH needs the same
            // exception. The "\n" makes the blank line, and kPathText is wrapped in a std::string
            // because a literal and an array cannot be added with +.
            if (command != "verify") text += "\n" + std::string(kPathText);
            return text;
        }
    // Reached when no entry matched. This list of commands is written out by hand and not built
    // from kHelp, so a new command has to be added in both places. The leading literals are
    // wrapped in a std::string for the sake of the + that joins kPathText, which, being a
    // variable, cannot merge with them as neighbouring literals do.
    return std::string(
               "usage: tolvane [--module PATH] COMMAND ...\n"
               "\n"
               "  tolvane info PATH                 the disc at a glance (--full: the whole tree)\n"
               "  tolvane dump PATH                 the navigation tables as JSON\n"
               "  tolvane chapters PATH --title N   a title's chapter marks for a remux\n"
               "  tolvane rip PATH WHAT -o FILE     rip to FILE (\"-\" for standard output)\n"
               "  tolvane rip PATH --all DIR        every title into DIR, with manifest.json\n"
               "  tolvane backup PATH DIR           the disc's files into DIR/VIDEO_TS, with\n"
               "                                    manifest.json\n"
               "  tolvane verify DIR                check DIR against its manifest.json\n"
               "\n") +
           kPathText +
           "\n"
           "tolvane help COMMAND (or tolvane COMMAND --help) shows a command's options and an\n"
           "example; tolvane --version the version.\n"
           "--module PATH loads another module instead of the one beside the executable.\n";
}

// Carries no line end, unlike both results of Usage().
std::string VersionText() { return std::string("tolvane ") + TOLVANE_VERSION; }

}  // namespace cli
