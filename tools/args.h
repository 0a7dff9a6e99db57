// The command line: which command, on what, and how.
#pragma once

#include <string>

#include "tolvane.h"

namespace cli {

struct Options {
    enum What { kNone, kTitle, kTitleVob, kTitleCell, kMenuVob, kMenuCell, kMain, kAll };

    std::string command;     // "info", "dump", "rip", "verify", "help"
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
    std::string output;  // -o FILE, "-" for standard output
    std::string allDir;  // --all DIR
    std::string digest;  // "", "md5" or "sha256"
    bool quiet = false;
    bool force = false;  // replace a read-only target
};

// Fills `options` from argv; false with a message on a usage error.
bool ParseArgs(int argc, char** argv, Options& options, std::string& error);

std::string Usage();

}  // namespace cli
