// The command line: which command, on what, and how.
#pragma once

#include <string>
#include <vector>

#include "tolvane.h"

namespace cli {

struct Options {
    enum What { kNone, kTitle, kTitleVob, kTitleCell, kMenuVob, kMenuCell, kMain, kAll };

    // "info", "dump", "chapters", "rip", "backup", "verify", "help" or "version"
    std::string command;
    std::string helpTopic;   // help: the command asked about, empty for all of them
    std::string modulePath;  // empty: the module beside the executable
    std::string path;        // the disc, or the folder for verify

    What what = kNone;
    bool titleSetGiven = false;
    LONG titleSet = 1;
    LONG title = 0;
    LONG vob = 0;
    LONG cell = 0;
    bool programGiven = false;
    LONG programFirst = 0;
    LONG programLast = 0;
    bool angleGiven = false;
    LONG angle = 1;  // rip --angle A: the angle of a title with angle blocks
    std::string output;  // -o FILE, "-" for standard output
    std::string allDir;  // --all DIR
    std::string backupDir;  // backup PATH DIR
    std::string digest;  // "", "md5" or "sha256"
    bool quiet = false;
    bool force = false;         // replace a read-only target
    bool noSync = false;        // rip --no-sync: rename without waiting for the disc
    bool padErrors = false;     // rip --error pad: unreadable sectors as zeros, recorded
    bool full = false;          // info --full: the whole tree
    std::string chapterFormat;  // "ffmetadata" (when not given), "ogm" or "matroska"
    std::string chaptersFile;   // rip --chapters FILE
    std::string container;      // rip --format mkv: Matroska whatever the name
};

// Fills `options` from argv; false with a message on a usage error. The
// command is set as far as it was understood, so the usage printed with the
// message can be that command's.
bool ParseArgs(int argc, char** argv, Options& options, std::string& error);

// The usage of one command with an example, or of the whole tool when
// `command` is empty or unknown.
std::string Usage(const std::string& command = "");

// "tolvane 0.1.0"
std::string VersionText();

// The candidate closest to `typed` when it is close enough to be a likely
// typing slip (a letter missing, extra, changed or two swapped, or the start
// of exactly one candidate); empty otherwise.
std::string ClosestMatch(const std::string& typed, const std::vector<std::string>& candidates);

}  // namespace cli
