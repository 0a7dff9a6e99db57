#include "args.h"

#include <climits>
#include <vector>

namespace cli {

namespace {

// A decimal number from 0 to `max`, nothing else.
bool Number(const std::string& text, long max, LONG& out) {
    if (text.empty() || text.size() > 10) return false;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > max) return false;
    out = LONG(value);
    return true;
}

bool Pair(const std::string& text, char separator, LONG& a, LONG& b) {
    size_t at = text.find(separator);
    if (at == std::string::npos) return false;
    return Number(text.substr(0, at), INT_MAX, a) && Number(text.substr(at + 1), INT_MAX, b);
}

}  // namespace

std::string Usage() {
    return "usage: tolvane [--module PATH] COMMAND ...\n"
           "\n"
           "  tolvane info PATH                 the disc as a readable tree\n"
           "  tolvane dump PATH                 the navigation tables as JSON\n"
           "  tolvane rip PATH WHAT -o FILE     rip to FILE (\"-\" for standard output)\n"
           "  tolvane rip PATH --all DIR        every title into DIR, with manifest.json\n"
           "  tolvane verify DIR                check DIR against its manifest.json\n"
           "\n"
           "PATH is a folder holding VIDEO_TS.IFO (or a VIDEO_TS subfolder), a VIDEO_TS.IFO,\n"
           "or a VTS_nn_0.IFO (one title set).\n"
           "\n"
           "WHAT is one of:\n"
           "  --title N [--program P | --program P-Q]   a title, a program, programs P to Q\n"
           "  --title-vob ID | --title-cell VOB:CELL    a VOB or a cell of the titles\n"
           "  --menu-vob ID  | --menu-cell VOB:CELL     a VOB or a cell of the menus\n"
           "  --main                                    the longest title of the disc\n"
           "with --title-set T (default 1, or the title set opened; 0 is the video manager,\n"
           "for menus only).\n"
           "\n"
           "Rip options: --md5 or --sha256 prints the digest of the bytes delivered;\n"
           "--quiet shows no progress.\n"
           "--module PATH loads another module instead of the one beside the executable.\n";
}

bool ParseArgs(int argc, char** argv, Options& o, std::string& error) {
    std::vector<std::string> positional;
    int whatCount = 0;
    auto value = [&](int& i, const std::string& flag, std::string& out) {
        if (i + 1 >= argc) {
            error = flag + " needs a value";
            return false;
        }
        out = argv[++i];
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string v;
        if (a == "--module") {
            if (!value(i, a, o.modulePath)) return false;
        } else if (a == "-h" || a == "--help" || a == "help") {
            o.command = "help";
            return true;
        } else if (a == "--title") {
            if (!value(i, a, v)) return false;
            if (!Number(v, INT_MAX, o.title)) return error = "--title needs a number", false;
            o.what = Options::kTitle;
            ++whatCount;
        } else if (a == "--program") {
            if (!value(i, a, v)) return false;
            if (Number(v, INT_MAX, o.programFirst)) {
                o.programLast = o.programFirst;
            } else if (!Pair(v, '-', o.programFirst, o.programLast) ||
                       o.programFirst > o.programLast) {
                return error = "--program needs a number P or a range P-Q with P <= Q", false;
            }
            o.programGiven = true;
        } else if (a == "--title-set") {
            if (!value(i, a, v)) return false;
            if (!Number(v, 99, o.titleSet))
                return error = "--title-set needs a number from 0 to 99", false;
            o.titleSetGiven = true;
        } else if (a == "--title-vob" || a == "--menu-vob") {
            if (!value(i, a, v)) return false;
            if (!Number(v, INT_MAX, o.vob)) return error = a + " needs a VOB id", false;
            o.what = a == "--title-vob" ? Options::kTitleVob : Options::kMenuVob;
            ++whatCount;
        } else if (a == "--title-cell" || a == "--menu-cell") {
            if (!value(i, a, v)) return false;
            if (!Pair(v, ':', o.vob, o.cell)) return error = a + " needs VOB:CELL", false;
            o.what = a == "--title-cell" ? Options::kTitleCell : Options::kMenuCell;
            ++whatCount;
        } else if (a == "--main") {
            o.what = Options::kMain;
            ++whatCount;
        } else if (a == "--all") {
            if (!value(i, a, o.allDir)) return false;
            o.what = Options::kAll;
            ++whatCount;
        } else if (a == "-o" || a == "--output") {
            if (!value(i, a, o.output)) return false;
        } else if (a == "--md5" || a == "--sha256") {
            std::string name = a.substr(2);
            if (!o.digest.empty() && o.digest != name)
                return error = "give either --md5 or --sha256", false;
            o.digest = name;
        } else if (a == "-q" || a == "--quiet") {
            o.quiet = true;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            error = "unknown option " + a;
            return false;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.empty()) return error = "no command given", false;
    o.command = positional[0];
    if (o.command != "info" && o.command != "dump" && o.command != "rip" && o.command != "verify")
        return error = "unknown command " + o.command, false;
    if (positional.size() < 2)
        return error = o.command + " needs a " + (o.command == "verify" ? "folder" : "PATH"), false;
    if (positional.size() > 2) return error = "unexpected argument " + positional[2], false;
    o.path = positional[1];

    bool ripOptions = whatCount > 0 || o.programGiven || o.titleSetGiven || !o.output.empty() ||
                      !o.digest.empty();
    if (o.command != "rip") {
        if (ripOptions) return error = "these options belong to rip", false;
        return true;
    }
    if (whatCount == 0) return error = "rip needs WHAT: --title, --main, --all, ...", false;
    if (whatCount > 1) return error = "rip takes one WHAT", false;
    if (o.programGiven && o.what != Options::kTitle)
        return error = "--program goes with --title", false;
    if (o.titleSetGiven && (o.what == Options::kMain || o.what == Options::kAll))
        return error = "--title-set does not go with --main or --all", false;
    if (o.titleSetGiven && o.titleSet == 0 && o.what != Options::kMenuVob &&
        o.what != Options::kMenuCell)
        return error = "--title-set 0 (the video manager) has menus only", false;
    if (o.what == Options::kAll) {
        if (!o.output.empty()) return error = "--all writes into its folder; drop -o", false;
        if (!o.digest.empty())
            return error = "--all records SHA-256 digests in its manifest; drop --md5/--sha256",
                   false;
    } else if (o.output.empty()) {
        return error = "rip needs -o FILE (or -o - for standard output)", false;
    }
    return true;
}

}  // namespace cli
