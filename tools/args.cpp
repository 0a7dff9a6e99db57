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

bool Fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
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
           "--quiet shows no progress; --force replaces a read-only file.\n"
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
            if (!Number(v, INT_MAX, o.title)) return Fail(error, "--title needs a number");
            o.what = Options::kTitle;
            ++whatCount;
        } else if (a == "--program") {
            if (!value(i, a, v)) return false;
            if (Number(v, INT_MAX, o.programFirst)) {
                o.programLast = o.programFirst;
            } else if (!Pair(v, '-', o.programFirst, o.programLast) ||
                       o.programFirst > o.programLast) {
                return Fail(error, "--program needs a number P or a range P-Q with P <= Q");
            }
            o.programGiven = true;
        } else if (a == "--title-set") {
            if (!value(i, a, v)) return false;
            if (!Number(v, 99, o.titleSet))
                return Fail(error, "--title-set needs a number from 0 to 99");
            o.titleSetGiven = true;
        } else if (a == "--title-vob" || a == "--menu-vob") {
            if (!value(i, a, v)) return false;
            if (!Number(v, INT_MAX, o.vob)) return Fail(error, a + " needs a VOB id");
            o.what = a == "--title-vob" ? Options::kTitleVob : Options::kMenuVob;
            ++whatCount;
        } else if (a == "--title-cell" || a == "--menu-cell") {
            if (!value(i, a, v)) return false;
            if (!Pair(v, ':', o.vob, o.cell)) return Fail(error, a + " needs VOB:CELL");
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
                return Fail(error, "give either --md5 or --sha256");
            o.digest = name;
        } else if (a == "-q" || a == "--quiet") {
            o.quiet = true;
        } else if (a == "-f" || a == "--force") {
            o.force = true;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            error = "unknown option " + a;
            return false;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.empty()) return Fail(error, "no command given");
    o.command = positional[0];
    if (o.command != "info" && o.command != "dump" && o.command != "rip" && o.command != "verify")
        return Fail(error, "unknown command " + o.command);
    if (positional.size() < 2)
        return Fail(error, o.command + " needs a " + (o.command == "verify" ? "folder" : "PATH"));
    if (positional.size() > 2) return Fail(error, "unexpected argument " + positional[2]);
    o.path = positional[1];

    bool ripOptions = whatCount > 0 || o.programGiven || o.titleSetGiven || !o.output.empty() ||
                      !o.digest.empty() || o.force;
    if (o.command != "rip") {
        if (ripOptions) return Fail(error, "these options belong to rip");
        return true;
    }
    if (whatCount == 0) return Fail(error, "rip needs WHAT: --title, --main, --all, ...");
    if (whatCount > 1) return Fail(error, "rip takes one WHAT");
    if (o.programGiven && o.what != Options::kTitle)
        return Fail(error, "--program goes with --title");
    if (o.titleSetGiven && (o.what == Options::kMain || o.what == Options::kAll))
        return Fail(error, "--title-set does not go with --main or --all");
    if (o.titleSetGiven && o.titleSet == 0 && o.what != Options::kMenuVob &&
        o.what != Options::kMenuCell)
        return Fail(error, "--title-set 0 (the video manager) has menus only");
    if (o.what == Options::kAll) {
        if (!o.output.empty()) return Fail(error, "--all writes into its folder; drop -o");
        if (!o.digest.empty())
            return Fail(error,
                        "--all records SHA-256 digests in its manifest; drop --md5/--sha256");
    } else if (o.output.empty()) {
        return Fail(error, "rip needs -o FILE (or -o - for standard output)");
    }
    return true;
}

}  // namespace cli
