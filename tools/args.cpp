/*
 * Turns the command line into an Options or one usage message. CLI11 only splits the words; the
 * tables below say which options exist, whether they take a value and which commands accept them.
 * ParseArgs passes the options in the order given to Apply, which stores values and counts the
 * choices of what to rip, and only then checks the command, its words and the combinations. Rip's
 * combinations are left to CheckRip. Unknown names are answered with the closest known one.
 */
#include "args.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <vector>

#include <CLI/CLI.hpp>

namespace cli {

namespace {

// The commands, as bits, so an option can name the ones it goes with.
enum : unsigned {
    // Each command has one bit, and kEvery is the sum of the six: 1 + 2 + 4 + 8 + 16 + 32 = 63. A
    // seventh command would take 64 and raise kEvery to 127.
    kInfo = 1,
    kDump = 2,
    kChapters = 4,
    kRip = 8,
    kVerify = 16,
    kBackup = 32,
    kEvery = 63
};

struct Command {
    const char* name;
    unsigned bit;
};

// CommandList names commands in this order, whatever the values of their bits.
const Command kCommands[] = {
    {"info", kInfo},   {"dump", kDump},     {"chapters", kChapters},
    {"rip", kRip},     {"backup", kBackup}, {"verify", kVerify},
};

struct OptionSpec {
    const char* name;
    const char* alias;  // a short spelling, or null
    bool takesValue;
    unsigned commands;
};

// A row makes an option known, but its effect comes from a branch in Apply that compares the long
// name. --help and --version have no branch there; ParseArgs looks for them itself.
const OptionSpec kOptions[] = {
    {"--module", nullptr, true, kEvery},
    {"--help", "-h", false, kEvery},
    {"--version", nullptr, false, kEvery},
    {"--full", "-v", false, kInfo},
    {"--title", nullptr, true, kInfo | kChapters | kRip},
    {"--title-set", nullptr, true, kInfo | kChapters | kRip | kBackup},
    {"--main", nullptr, false, kChapters | kRip | kBackup},
    {"--format", nullptr, true, kChapters | kRip},
    {"--program", nullptr, true, kRip},
    {"--angle", nullptr, true, kInfo | kRip},
    {"--title-vob", nullptr, true, kRip},
    {"--title-cell", nullptr, true, kRip},
    {"--menu-vob", nullptr, true, kRip},
    {"--menu-cell", nullptr, true, kRip},
    {"--all", nullptr, true, kRip},
    {"--output", "-o", true, kRip},
    {"--chapters", nullptr, true, kRip},
    {"--md5", nullptr, false, kRip},
    {"--sha256", nullptr, false, kRip},
    {"--quiet", "-q", false, kRip | kBackup},
    {"--force", "-f", false, kRip | kBackup},
    {"--no-sync", nullptr, false, kRip | kBackup},
    {"--error", nullptr, true, kRip | kBackup},
};

const Command* FindCommand(const std::string& name) {
    for (const Command& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// Returns the table's own entry, so two spellings of one option give the same pointer and can be
// compared by it.
const OptionSpec* FindOption(const std::string& name) {
    for (const OptionSpec& o : kOptions)
        if (name == o.name || (o.alias != nullptr && name == o.alias)) return &o;
    return nullptr;
}

// " (did you mean --title?)", or nothing when no name is close.
std::string Suggestion(const std::string& typed, const std::vector<std::string>& names) {
    std::string best = ClosestMatch(typed, names);
    return best.empty() ? "" : " (did you mean " + best + "?)";
}

std::vector<std::string> OptionNames() {
    std::vector<std::string> names;
    for (const OptionSpec& o : kOptions) names.push_back(o.name);
    return names;
}

std::vector<std::string> CommandNames() {
    // help is no row of kCommands, as it has no options of its own, but a misspelt "hlep" should
    // still find it.
    std::vector<std::string> names = {"help"};
    for (const Command& c : kCommands) names.push_back(c.name);
    return names;
}

// The commands an option goes with, for a message: "info, chapters and rip".
std::string CommandList(unsigned bits) {
    std::vector<std::string> names;
    for (const Command& c : kCommands)
        if (bits & c.bit) names.push_back(c.name);
    std::string out;
    // With three names, the second is preceded by a comma and the last by "and"; with two, only
    // "and" is used.
    for (size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return out;
}

// A decimal number from 0 to `max`, nothing else.
bool Number(const std::string& text, long max, LONG& out) {
    // Ten digits are enough for INT_MAX (2147483647) and keep the sum far inside a long long, so
    // it cannot overflow before the comparison with max. Leading zeros count as digits. On failure
    // out keeps its value.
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

// The result is false whatever the message, so a caller can report and leave in one statement.
bool Fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

bool Pair(const std::string& text, char separator, LONG& a, LONG& b) {
    // Splits at the first separator: "3-5" gives 3 and 5, while "3-5-7" fails because "5-7" is no
    // number. a may already be set when the second half fails.
    size_t at = text.find(separator);
    if (at == std::string::npos) return false;
    return Number(text.substr(0, at), INT_MAX, a) && Number(text.substr(at + 1), INT_MAX, b);
}

// Takes one option (and its value) into `o`; counts the choices of what to rip in `whats`.
bool Apply(const std::string& name, const std::string& v, Options& o, int& whats,
           std::string& error) {
    // Called once per option in the order given, with an empty v for flags. A repeated option
    // overwrites its earlier value, but the choices of what to rip are counted each time, so
    // "--title 1 --title 2" makes whats 2.
    if (name == "--module") {
        o.modulePath = v;
    } else if (name == "--full") {
        o.full = true;
    } else if (name == "--title") {
        if (!Number(v, INT_MAX, o.title)) return Fail(error, "--title needs a number");
        o.what = Options::kTitle;
        ++whats;
    } else if (name == "--program") {
        // A plain number is tried first and becomes a range of one: "4" is 4 to 4. "2-5" fails as
        // a number because of its dash and goes to Pair; "5-2" is refused.
        if (Number(v, INT_MAX, o.programFirst)) {
            o.programLast = o.programFirst;
        } else if (!Pair(v, '-', o.programFirst, o.programLast) || o.programFirst > o.programLast) {
            return Fail(error, "--program needs a number P or a range P-Q with P <= Q");
        }
        o.programGiven = true;
    } else if (name == "--angle") {
        if (!Number(v, 9, o.angle) || o.angle < 1)
            return Fail(error, "--angle needs a number from 1 to 9");
        o.angleGiven = true;
    } else if (name == "--title-set") {
        if (!Number(v, 99, o.titleSet))
            return Fail(error, "--title-set needs a number from 0 to 99");
        o.titleSetGiven = true;
    } else if (name == "--title-vob" || name == "--menu-vob") {
        if (!Number(v, INT_MAX, o.vob)) return Fail(error, name + " needs a VOB id");
        o.what = name == "--title-vob" ? Options::kTitleVob : Options::kMenuVob;
        ++whats;
    } else if (name == "--title-cell" || name == "--menu-cell") {
        if (!Pair(v, ':', o.vob, o.cell)) return Fail(error, name + " needs VOB:CELL");
        o.what = name == "--title-cell" ? Options::kTitleCell : Options::kMenuCell;
        ++whats;
    } else if (name == "--main") {
        o.what = Options::kMain;
        ++whats;
    } else if (name == "--all") {
        o.allDir = v;
        o.what = Options::kAll;
        ++whats;
    } else if (name == "--output") {
        o.output = v;
    } else if (name == "--chapters") {
        if (v.empty()) return Fail(error, "--chapters needs a file name");
        // Only the name is stored; whether it clashes with the rip's output is checked in
        // CheckRip, when both are known.
        o.chaptersFile = v;
    } else if (name == "--format" && v == "mkv") {
        // Must stand before the general --format branch, which would refuse mkv. The container has
        // a field of its own, so one line may give --format twice, once for the container and once
        // for the chapters file.
        o.container = v;
    } else if (name == "--format") {
        if (v != "ffmetadata" && v != "ogm" && v != "matroska")
            return Fail(error, "--format needs ffmetadata, ogm or matroska" +
                                   Suggestion(v, {"ffmetadata", "ogm", "matroska"}));
        o.chapterFormat = v;
    } else if (name == "--md5" || name == "--sha256") {
        // Drops the two dashes, leaving "md5" or "sha256". The same digest given twice is
        // accepted.
        std::string digest = name.substr(2);
        if (!o.digest.empty() && o.digest != digest)
            return Fail(error, "give either --md5 or --sha256");
        o.digest = digest;
    } else if (name == "--quiet") {
        o.quiet = true;
    } else if (name == "--force") {
        o.force = true;
    } else if (name == "--no-sync") {
        o.noSync = true;
    } else if (name == "--error") {
        if (v != "abort" && v != "pad")
            return Fail(error, "--error needs abort or pad" + Suggestion(v, {"abort", "pad"}));
        o.padErrors = v == "pad";
    }
    return true;
}

// The first two checks leave exactly one choice, so the later ones can rely on o.what. Without
// them it would just hold the last choice given.
bool CheckRip(const Options& o, int whats, std::string& error) {
    if (whats == 0) return Fail(error, "rip needs WHAT: --title, --main, --all, ...");
    if (whats > 1) return Fail(error, "rip takes one WHAT");
    if (o.programGiven && o.what != Options::kTitle)
        return Fail(error, "--program goes with --title");
    if (o.angleGiven && o.what != Options::kTitle && o.what != Options::kMain)
        return Fail(error, "--angle goes with --title or --main");
    if (o.titleSetGiven && (o.what == Options::kMain || o.what == Options::kAll))
        return Fail(error, "--title-set does not go with --main or --all");
    // --main and --all with a title set were refused just above, so this turns away the title,
    // title VOB and title cell choices.
    if (o.titleSetGiven && o.titleSet == 0 && o.what != Options::kMenuVob &&
        o.what != Options::kMenuCell)
        return Fail(error, "--title-set 0 (the video manager) has menus only");
    if (!o.chaptersFile.empty() && o.what != Options::kTitle && o.what != Options::kMain)
        return Fail(error, "--chapters goes with --title or --main");
    if (!o.chapterFormat.empty() && o.chaptersFile.empty())
        return Fail(error, "--format goes with --chapters FILE");
    // Leaves before the check for -o, which this choice must not have.
    if (o.what == Options::kAll) {
        if (!o.output.empty()) return Fail(error, "--all writes into its folder; drop -o");
        if (!o.digest.empty())
            return Fail(error,
                        "--all records SHA-256 digests in its manifest; drop --md5/--sha256");
        return true;
    }
    if (o.output.empty()) return Fail(error, "rip needs -o FILE (or -o - for standard output)");
    if (!o.chaptersFile.empty() && o.chaptersFile == o.output)
        return Fail(error, "--chapters needs a file of its own, not the rip's");
    return true;
}

// Whether a word of the command line may name the option: its long name as
// the start of a word ("--title", "--title=3"), its short one anywhere in a
// word of one dash ("-o", "-qf", "-ofile"). CLI11 is given only these: each
// option it is given costs a check against all the others, and the rest
// could match no word anyway.
bool MayBeNamed(const OptionSpec& spec, int argc, char** argv) {
    // A match too many only costs time: "--title-set=2" also lets --title through. A miss would
    // have CLI11 treat a valid option as unknown, so the test has to stay at least this loose.
    const size_t length = std::strlen(spec.name);
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] != '-') continue;
        if (word[1] == '-') {
            if (std::strncmp(word, spec.name, length) == 0) return true;
        } else if (spec.alias != nullptr && std::strchr(word + 1, spec.alias[1]) != nullptr) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Returns the candidate as spelled in the list, dashes included, or an empty string when none is
// close enough.
std::string ClosestMatch(const std::string& typed, const std::vector<std::string>& candidates) {
    // Letters only: "--titel" and "title" compare as "titel" and "title".
    auto bare = [](const std::string& s) {
        size_t at = s.find_first_not_of('-');
        return at == std::string::npos ? std::string() : s.substr(at);
    };
    std::string t = bare(typed);
    if (t.empty()) return "";
    std::string best, prefixed;
    int prefixes = 0;
    size_t bestDistance = 0;
    for (const std::string& candidate : candidates) {
        std::string c = bare(candidate);
        // Remembers candidates that merely continue the typed word. "--chap" is 4 edits from
        // "--chapters", too many for the limit below, but it is the start of that option alone and
        // so still finds it.
        if (c.size() > t.size() && c.compare(0, t.size(), t) == 0) {
            ++prefixes;
            prefixed = candidate;
        }
        // Edit distance with adjacent swaps counted as one edit.
        std::vector<std::vector<size_t>> d(t.size() + 1, std::vector<size_t>(c.size() + 1));
        // The borders of the table: reaching an empty word from i letters takes i deletions, and
        // the reverse takes j insertions.
        for (size_t i = 0; i <= t.size(); ++i) d[i][0] = i;
        for (size_t j = 0; j <= c.size(); ++j) d[0][j] = j;
        for (size_t i = 1; i <= t.size(); ++i)
            for (size_t j = 1; j <= c.size(); ++j) {
                size_t change = t[i - 1] == c[j - 1] ? 0 : 1;
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
                // "titel" becomes "title" by one swap of its last two letters, where the line
                // above alone would count 2 edits.
                if (i > 1 && j > 1 && t[i - 1] == c[j - 2] && t[i - 2] == c[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        size_t distance = d[t.size()][c.size()];
        // Ties go to the earlier candidate. The first one is taken whatever its distance, since
        // bestDistance starts at 0.
        if (best.empty() || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    // The limit grows with the typed word: 1 edit up to three letters, 2 from four, 3 from eight.
    // Past it, a continued word counts only when a single candidate continues it.
    if (bestDistance <= 1 + t.size() / 4) return best;
    return prefixes == 1 ? prefixed : "";
}

// On false, error holds the message, and o may be partly filled: o.command is set as soon as the
// first word is a known command, and stays so for most later errors.
bool ParseArgs(int argc, char** argv, Options& o, std::string& error) {
    // The words of the line are told apart by CLI11; what they mean, and
    // what a usage error says, is ours.
    CLI::App app;
    app.set_help_flag();  // --help is one of the options below
    app.allow_extras();   // an unknown option is named below, with the likely one
    app.allow_windows_style_options(false);  // "/media/dvd" is a path, on Windows too
    std::map<const CLI::Option*, const OptionSpec*> specs;
    for (const OptionSpec& spec : kOptions) {
        if (!MayBeNamed(spec, argc, argv)) continue;
        std::string names = spec.name;
        if (spec.alias != nullptr) names += std::string(",") + spec.alias;
        // A value is the next word only when that word is no option ("-" is
        // one: standard output); else the option has none, and says so below.
        CLI::Option* option = spec.takesValue
                                  ? app.add_option(names)->expected(0, 1)->multi_option_policy(
                                        CLI::MultiOptionPolicy::TakeAll)
                                  : app.add_flag(names);
        // Leads from CLI11's option back to the table row when the parse order is walked below.
        specs[option] = &spec;
    }
    std::vector<std::string> positional;
    app.add_option("words", positional);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return Fail(error, e.what());
    }
    // Known early, so that a usage error prints this command's usage.
    if (!positional.empty() && FindCommand(positional[0]) != nullptr) o.command = positional[0];
    // The name ends at the equals sign, so "--titel=3" is reported as "--titel" with --title
    // suggested.
    for (const std::string& word : app.remaining()) {
        if (word.size() < 2 || word[0] != '-') continue;
        const std::string name = word.substr(0, word.find('='));
        return Fail(error, "unknown option " + name + Suggestion(name, OptionNames()));
    }

    // The options in the order given, each with its value.
    std::vector<const OptionSpec*> given;
    // How many values of an option have been taken. CLI11 keeps them together per option, while
    // the parse order names the option once per use: in "--title 1 --main --title 2" the second
    // --title takes result 1.
    std::map<const CLI::Option*, size_t> used;
    bool help = false, version = false;
    int whats = 0;
    for (const CLI::Option* option : app.parse_order()) {
        const auto found = specs.find(option);
        if (found == specs.end()) continue;  // a word of the command line
        const OptionSpec* spec = found->second;
        const std::string value = option->results().at(used[option]++);
        if (spec->takesValue && value.empty())
            return Fail(error, std::string(spec->name) + " needs a value");
        // A bare flag arrives as "true", so "--quiet=false" is refused rather than read as quiet.
        if (!spec->takesValue && value != "true")
            return Fail(error, std::string(spec->name) + " takes no value");
        given.push_back(spec);
        if (spec == FindOption("--help")) help = true;
        if (spec == FindOption("--version")) version = true;
        // Runs before help is looked at, so a bad value is reported even on a line that also has
        // --help.
        if (!Apply(spec->name, spec->takesValue ? value : "", o, whats, error)) return false;
    }

    // "help", "help COMMAND" and "COMMAND --help" all ask for a usage.
    bool helpCommand = !positional.empty() && positional[0] == "help";
    if (help || helpCommand) {
        // With "help rip" the topic is the second word, with "rip --help" the first. An empty
        // topic asks for no particular command.
        std::string topic = helpCommand ? (positional.size() > 1 ? positional[1] : "")
                                        : (positional.empty() ? "" : positional[0]);
        o.command = "help";
        if (!topic.empty() && FindCommand(topic) == nullptr) {
            // Clears the "help" set just above, so that the error does not leave a help request
            // behind.
            o.command.clear();
            return Fail(error, "no command " + topic + Suggestion(topic, CommandNames()));
        }
        if (helpCommand && positional.size() > 2)
            return Fail(error, "unexpected argument " + positional[2]);
        o.helpTopic = topic;
        return true;
    }
    if (version && positional.empty()) {
        o.command = "version";
        return true;
    }
    if (positional.empty()) return Fail(error, "no command given");
    const Command* command = FindCommand(positional[0]);
    if (command == nullptr)
        return Fail(error,
                    "unknown command " + positional[0] + Suggestion(positional[0], CommandNames()));
    o.command = command->name;
    // The command word counts too: "backup PATH DIR" is 3 words and the others are 2. The index of
    // the first word too many is therefore the limit itself.
    const size_t words = o.command == "backup" ? 3 : 2;
    if (positional.size() > words) return Fail(error, "unexpected argument " + positional[words]);
    // --version also on the line of a command, which it then replaces.
    if (version) {
        o.command = "version";
        return true;
    }
    if (positional.size() < 2)
        return Fail(error, o.command + " needs a " + (o.command == "verify" ? "folder" : "PATH"));
    o.path = positional[1];
    if (o.command == "backup") {
        if (positional.size() < 3) return Fail(error, "backup needs a folder DIR to write into");
        if (positional[2].empty()) return Fail(error, "backup needs a folder DIR, not an empty name");
        o.backupDir = positional[2];
    }

    // Checked only now because options may stand before the command word. "info -o x" gets "info
    // does not take --output (it goes with rip)".
    for (const OptionSpec* spec : given)
        if ((spec->commands & command->bit) == 0)
            return Fail(error, o.command + " does not take " + spec->name + " (it goes with " +
                                   CommandList(spec->commands) + ")");

    if (o.command == "rip") return CheckRip(o, whats, error);
    if (o.command == "backup") {
        if (o.titleSetGiven && o.what == Options::kMain)
            return Fail(error, "give either --title-set T or --main");
        if (o.titleSetGiven && o.titleSet == 0)
            return Fail(error, "--title-set needs a title set from 1 to 99 (the video manager is "
                               "always copied)");
    }
    if (o.command == "chapters") {
        // The table lets --format through for chapters and Apply accepts mkv there, so the
        // container has to be refused here.
        if (!o.container.empty())
            return Fail(error, "--format needs ffmetadata, ogm or matroska (mkv is for rip -o)");
        // Of the options that count as a choice, the table gives chapters only --title and --main,
        // so 1 means exactly one of them.
        if (whats != 1) return Fail(error, "chapters needs one of --title N and --main");
        if (o.titleSetGiven && o.what == Options::kMain)
            return Fail(error, "--title-set does not go with --main");
    }
    // info accepts no other choice than --title, so without one there is no title for the angle to
    // apply to.
    if (o.command == "info" && o.angleGiven && o.what != Options::kTitle)
        return Fail(error, "--angle goes with --title");
    if ((o.command == "chapters" || o.command == "info") && o.what == Options::kTitle &&
        o.titleSetGiven && o.titleSet == 0)
        return Fail(error, "--title-set 0 (the video manager) has menus only, no titles");
    return true;
}

}  // namespace cli
