// The tool's own parts that need no disc: digests, JSON, the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args.h"
#include "chapters.h"
#include "digest.h"
#include "format.h"
#include "json.h"
#include "languages.h"
#include "main_title.h"
#include "run_tool.h"


namespace {

// Feeds the data in steps of `piece` bytes, with std::min cutting the last step to what is left:
// 80 bytes in pieces of 63 go in as 63 and 17. `piece` must not be 0, or the loop would never
// advance. Empty data makes no Update call at all, so Finish alone has to give the digest of
// nothing.
std::string DigestOf(const std::string& name, const std::string& data, size_t piece) {
    auto d = cli::MakeDigest(name);
    for (size_t at = 0; at < data.size(); at += piece)
        d->Update(data.data() + at, std::min(piece, data.size() - at));
    return d->Finish();
}

TEST(Digest, KnownVectorsInAnyPieces) {
    struct Case {
        const char* name;
        std::string data;
        const char* hex;
    };
    // Both digests work on 64-byte blocks, and the lengths are picked around that. The 80 digits
    // spill into a second block. The 56-letter text fits in one, but its padding (one byte and an
    // 8-byte length, 65 in all) does not, so Finish has to add another block.
    const std::vector<Case> cases = {
        {"md5", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"md5", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {"sha256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"sha256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"sha256", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"sha256", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"md5", std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    // The sizes 63, 64 and 65 sit on either side of the block size, so data is left over between
    // Update calls, or fits exactly, or crosses a block edge. With 65536 one call carries many
    // blocks. The digest must not depend on the split.
    for (const Case& c : cases)
        for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(65536)}) {
            // Leaves out just the one-byte feed of the million-byte texts, which would cost a
            // million Update calls per case; the short texts still cover that size.
            if (c.data.size() > 100000 && piece < 63) continue;
            EXPECT_EQ(DigestOf(c.name, c.data, piece), c.hex)
                << c.name << " of " << c.data.size() << " bytes fed " << piece << " at a time";
        }
}

TEST(Json, TextIsOneLineInOrderAndParsesBackWith64BitAndSignedNumbers) {
    const cli::Json doc = {
        {"big", 18446744073709551615ull},
        {"neg", -2147483648LL},
        {"s", "a\"b\\c\n\x01"},
        {"list", cli::Json::array({1, cli::Json::object(), cli::Json::array()})},
    };
    // The keys must come out in the order they were added: sorted by name, "list" would come
    // before "neg" and "s".
    EXPECT_EQ(cli::JsonText(doc),
              "{\"big\":18446744073709551615,\"neg\":-2147483648,\"s\":\"a\\\"b\\\\c\\n\\u0001\","
              "\"list\":[1,{},[]]}");
    cli::Json v;
    std::string error;
    // ASSERT rather than EXPECT, because the lookups below need the keys that a successful parse
    // puts in `v`.
    ASSERT_TRUE(cli::ParseJson(cli::JsonText(doc), v, error)) << error;
    EXPECT_EQ(v, doc);
    // Read back as the exact integer: a parser that went through a double would give 2^64 here,
    // one too many.
    EXPECT_EQ(v.at("big").get<uint64_t>(), 18446744073709551615ull);
    EXPECT_EQ(v.at("neg").get<int64_t>(), -2147483648LL);
    // A path that is not UTF-8 still gives JSON.
    EXPECT_EQ(cli::JsonText({{"source", "d\xe9p"}}), "{\"source\":\"d\xef\xbf\xbdp\"}");
}

// A refused text has to do three things: return false, leave a message in `error`, and leave `v`
// null. The texts cover input that stops early, stray commas, bad escapes, a raw control character
// inside a string, a second value after the first, and a number too large for a double.
TEST(Json, MalformedDocumentsAreRefused) {
    // 65 arrays, one in the other, are taken; 66 are too deep.
    auto nested = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
    cli::Json v;
    std::string error;
    // This success also leaves an array in `v`, so the first refused text below has to reset it to
    // null and cannot pass merely because `v` was never filled.
    EXPECT_TRUE(cli::ParseJson(nested(65), v, error)) << error;
    // The entry with nested(100) goes on after the part that is too deep: the trailing ",1]" must
    // not bring the parser back to a result.
    const std::vector<std::string> bad = {
        "",          "{",       "[1,]", "{\"a\" 1}", "{\"a\":1,}",
        "\"open",    "tru",     "01x",  "1 2",       "{\"a\":\"\x01\"}",
        "\"\\u12\"", "\"\\q\"", "-",    "1.",        nested(66),
        "[" + nested(100) + ",1]", "1e99999",
    };
    for (const std::string& text : bad) {
        // `error` is shared by all the texts; without clearing it, the message of an earlier one
        // would satisfy the check for a missing message.
        error.clear();
        EXPECT_FALSE(cli::ParseJson(text, v, error)) << "accepted: " << text;
        EXPECT_FALSE(error.empty()) << "no message for: " << text;
        EXPECT_TRUE(v.is_null()) << text;
    }
}

// One command line without the program's name, and a piece of the message it must give. Only a
// piece is compared, so the wording around it may change without touching the table.
struct ArgsCase {
    std::vector<std::string> args;
    const char* errorPart;  // null: valid
};

// Takes `args` by value because it puts a program name in front, as main would receive it, and
// hands out writable pointers into the strings.
bool Parse(std::vector<std::string> args, cli::Options& o, std::string& error) {
    args.insert(args.begin(), "tolvane");
    // These pointers aim into the strings of `args`, so they are collected only after the insert,
    // which may move the strings. No null pointer follows the last one: the count passed along is
    // what ends the list.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return cli::ParseArgs(int(argv.size()), argv.data(), o, error);
}

TEST(Args, UsageErrorsSayWhatIsWrong) {
    // Some rows work as pairs. "--title -1" must complain about the number, so -1 counts as a
    // value, while "-o --md5" must complain that the value is missing. Joined by an equals sign,
    // "--output=--md5" is accepted, as nothing is left to guess. Title set 0 is fine for info
    // alone but refused together with --title.
    const std::vector<ArgsCase> cases = {
        {{"info", "d"}, nullptr},
        {{"rip", "d", "--title", "2", "--program", "2-5", "-o", "x"}, nullptr},
        {{"rip", "d", "--menu-cell", "1:2", "--title-set", "0", "-o", "-"}, nullptr},
        {{"rip", "d", "--all", "out"}, nullptr},
        {{}, "no command"},
        {{"play", "d"}, "unknown command"},
        {{"info"}, "needs a PATH"},
        {{"info", "d", "e"}, "unexpected argument"},
        {{"info", "d", "--title", "1", "--title-set", "2", "--full"}, nullptr},
        {{"info", "d", "--title-set", "0", "-v"}, nullptr},
        {{"chapters", "d", "--title=2", "--format", "matroska"}, nullptr},
        {{"rip", "d", "--main", "-o", "x", "--chapters", "c", "--format", "ogm"}, nullptr},
        {{"info", "d", "--md5"}, "info does not take --md5 (it goes with rip)"},
        {{"dump", "d", "--title", "1"},
         "dump does not take --title (it goes with info, chapters and rip)"},
        {{"info", "d", "--full=yes"}, "--full takes no value"},
        {{"info", "d", "--title", "1", "--title-set", "0"}, "menus only, no titles"},
        {{"chapters", "d"}, "one of --title N and --main"},
        {{"chapters", "d", "--main", "--title-set", "1"}, "does not go with --main"},
        {{"chapters", "d", "--title", "1", "--format", "mkv"},
         "--format needs ffmetadata, ogm or matroska"},
        {{"chapters", "d", "--title", "1", "--format", "ogn"}, "(did you mean ogm?)"},
        {{"rip", "d", "--title", "1", "-o", "x", "--chapters", "x"}, "a file of its own"},
        {{"rip", "d", "--title-vob", "1", "-o", "x", "--chapters", "c"},
         "goes with --title or --main"},
        {{"rip", "d", "--title", "1", "-o", "x", "--format", "ogm"}, "goes with --chapters"},
        {{"rip", "d", "--titel", "1"}, "unknown option --titel (did you mean --title?)"},
        {{"inf", "d"}, "unknown command inf (did you mean info?)"},
        {{"help", "ripp"}, "no command ripp (did you mean rip?)"},
        {{"rip", "d", "-o", "x"}, "needs WHAT"},
        {{"rip", "d", "--title", "1"}, "needs -o"},
        {{"rip", "d", "--title", "1", "--main", "-o", "x"}, "one WHAT"},
        {{"rip", "d", "--title", "x", "-o", "x"}, "--title needs a number"},
        {{"rip", "d", "--title", "-1", "-o", "x"}, "--title needs a number"},
        {{"rip", "d", "--title", "99999999999", "-o", "x"}, "--title needs a number"},
        {{"rip", "d", "--title", "1", "--program", "5-2", "-o", "x"}, "P <= Q"},
        {{"rip", "d", "--title-vob", "1", "--program", "1", "-o", "x"}, "goes with --title"},
        {{"rip", "d", "--title", "1", "--title-set", "100", "-o", "x"}, "0 to 99"},
        {{"rip", "d", "--title", "1", "--title-set", "0", "-o", "x"}, "menus only"},
        {{"rip", "d", "--main", "--title-set", "1", "-o", "x"}, "does not go with"},
        {{"rip", "d", "--title-cell", "3", "-o", "x"}, "VOB:CELL"},
        {{"rip", "d", "--all", "o", "-o", "x"}, "drop -o"},
        {{"rip", "d", "--title", "1", "--md5", "--sha256", "-o", "x"}, "either"},
        {{"rip", "d", "--title"}, "needs a value"},
        {{"rip", "d", "--frobnicate"}, "unknown option"},
        // A word that is an option is never the value of the one before it.
        {{"rip", "d", "--title", "1", "-o", "--md5"}, "--output needs a value"},
        {{"rip", "d", "--all", "-q"}, "--all needs a value"},
        {{"rip", "d", "--title", "1", "--chapters", "-f", "-o", "x"}, "--chapters needs a value"},
        {{"rip", "d", "--title", "1", "--output=--md5"}, nullptr},
        {{"rip", "d", "--title", "1", "-o", "x", "--error", "skip"}, "--error needs abort or pad"},
        {{"rip", "d", "--all", "out", "--error=pad"}, nullptr},
        {{"rip", "d", "--title", "1", "-o", "x", "--error", "abort"}, nullptr},
        {{"--version", "extra"}, "unknown command extra"},
        {{"help", "rip", "extra"}, "unexpected argument extra"},
        // A path with slashes is a path, on Windows too.
        {{"info", "/media/dvd", "--title", "1"}, nullptr},
    };
    for (const ArgsCase& c : cases) {
        // Options are made anew for each case, so that nothing set by one command line can make
        // the next one valid or contradictory.
        cli::Options o;
        std::string error;
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        bool ok = Parse(c.args, o, error);
        if (c.errorPart == nullptr) {
            EXPECT_TRUE(ok) << line << "refused: " << error;
        } else {
            EXPECT_FALSE(ok) << line << "accepted";
            // The bool alone would let a line pass that was refused for another reason; finding
            // the expected piece ties the refusal to the rule the row is about.
            EXPECT_NE(error.find(c.errorPart), std::string::npos)
                << line << "expected a message with \"" << c.errorPart << "\", got \"" << error
                << "\"";
        }
    }
}

TEST(Args, HelpAndVersionWhereverTheyAreAsked) {
    struct Case {
        std::vector<std::string> args;
        const char* command;
        const char* topic;  // for help; for a command, its path
    };
    // The rows with a command in front show that --help and -h turn it into the help topic, while
    // --version drops it: "info d --version" yields the command version, with no topic compared. A
    // null command marks a line that must fail.
    const Case cases[] = {
        {{}, nullptr, nullptr},  // no command: a usage error
        {{"help"}, "help", ""},
        {{"--help"}, "help", ""},
        {{"help", "rip"}, "help", "rip"},
        {{"rip", "--help"}, "help", "rip"},
        {{"chapters", "d", "--title", "1", "-h"}, "help", "chapters"},
        {{"--version"}, "version", ""},
        {{"info", "d", "--version"}, "version", ""},
        // A disc folder may be called help.
        {{"info", "help"}, "info", "help"},
    };
    for (const Case& c : cases) {
        cli::Options o;
        std::string error, line;
        for (const std::string& a : c.args) line += a + " ";
        bool ok = Parse(c.args, o, error);
        if (c.command == nullptr) {
            EXPECT_FALSE(ok) << line;
            continue;
        }
        // A failure here ends the whole test, including the usage checks after the loop, since the
        // fields of `o` mean nothing after a refused parse.
        ASSERT_TRUE(ok) << line << error;
        EXPECT_EQ(o.command, c.command) << line;
        // Picks the field that `topic` stands for: the help topic for help, the path for info, and
        // an empty string for version, whose rows therefore check the command alone.
        EXPECT_EQ(o.command == "help"   ? o.helpTopic
                  : o.command == "info" ? o.path
                                        : "",
                  c.topic)
            << line;
    }
    // The usage lines of rip name each of its options that is not a WHAT.
    const std::string rip = cli::Usage("rip");
    // Keeps the text up to the first blank line, so an option described only further down does not
    // count. Should there be no blank line, find gives npos and substr keeps the whole text.
    const std::string lines = rip.substr(0, rip.find("\n\n"));
    for (const char* option : {"-o FILE", "--all DIR", "--md5", "--sha256", "--chapters FILE",
                               "--format F", "--quiet", "--force", "--no-sync"})
        EXPECT_NE(lines.find(option), std::string::npos) << option << " not in\n" << lines;
    for (const char* command : {"info", "dump", "chapters", "rip", "verify"}) {
        std::string usage = cli::Usage(command);
        // rfind with position 0 can only match at the very start, so this asks whether the text
        // begins with the usage line and does not search the rest.
        EXPECT_EQ(usage.rfind(std::string("usage: tolvane ") + command, 0), 0u) << usage;
        EXPECT_NE(usage.find("Example:\n  tolvane " + std::string(command)), std::string::npos)
            << usage;
    }
}

TEST(Args, ClosestOptionIsSuggestedOnlyWhenItIsLikelyMeant) {
    const std::vector<std::string> names = {"--title", "--title-set", "--sha256",
                                            "--quiet", "--chapters",  "--main"};
    // An empty string means no suggestion. A beginning can be enough, as "--chap" gives
    // --chapters, but "--tit" begins both --title and --title-set and must give nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"--titel", "--title"},
        {"--title_set", "--title-set"},
        {"--sha265", "--sha256"},
        {"--quite", "--quiet"},
        {"--chap", "--chapters"},
        {"--mian", "--main"},
        {"--frobnicate", ""},
        {"--tit", ""},
        {"-x", ""},
    };
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ(cli::ClosestMatch(typed, names), expected) << typed;
}

TEST(MainTitle, SameLengthThenFewestJumpsThenMostProgramsThenFirst) {
    // `cellsFound` comes last and defaults to true, so that a row names it only when a title has
    // no cells.
    struct T {
        int64_t ticks;
        ULONG jumps;
        ULONG programs;
        bool cellsFound = true;
    };
    struct Case {
        std::vector<T> titles;
        int chosen;  // -1: none
        const char* reason;
    };
    // The rules apply in turn, each to the titles the one before it left. In the row with 2, 5 and
    // 9 programs, the 9 lose first because that title jumps 4 times; then 5 beats 2. Where the
    // 3000-tick title has no cells, the 1 % window is taken from 1000, so 995 still counts as the
    // same length.
    const Case cases[] = {
        {{}, -1, ""},
        {{{900, 2, 1}}, 0, "the longest title"},
        // 1 % of the longest is the window: 990 is in it, 989 is not.
        {{{1000, 3, 5}, {990, 0, 1}},
         1,
         "longest sequential title; 1 other of the same length jumps"},
        {{{1000, 3, 5}, {989, 0, 1}}, 0, "the longest title"},
        {{{1000, 3, 2}, {1000, 1, 1}, {995, 2, 9}},
         1,
         "longest title with the fewest jumps (1); 2 others of the same length jump more"},
        {{{1000, 0, 2}, {1000, 0, 5}, {1000, 4, 9}},
         1,
         "longest sequential title; 1 other of the same length jumps; 1 other of the same length "
         "has fewer programs"},
        {{{1000, 0, 2}, {1000, 0, 2}, {1000, 0, 2}},
         0,
         "longest sequential title; 2 others of the same length tie and come later"},
        // A title none of whose cells was found plays nothing: however long, it
        // is passed over while any title has bytes, and chosen only among its like.
        {{{3000, 0, 9, false}, {1000, 4, 2}, {995, 5, 2}},
         1,
         "longest title with the fewest jumps (4); 1 other of the same length jumps more; 1 "
         "other as long or longer has no cells found"},
        {{{1000, 0, 1, false}, {900, 2, 1}},
         1,
         "the longest title with cells found; 1 other as long or longer has no cells found"},
        {{{1000, 0, 1, false}, {2000, 0, 1, false}}, 1, "the longest title"},
    };
    for (const Case& c : cases) {
        // Sized once before the loop, because each title keeps a pointer to its element; growing
        // the vector inside the loop could move the elements and leave those pointers dangling.
        std::vector<PgcInfo> pgcs(c.titles.size());
        std::vector<cli::PlayedTitle> titles;
        for (size_t i = 0; i < c.titles.size(); ++i) {
            pgcs[i].programCount = c.titles[i].programs;
            cli::PlayedTitle t;
            // Title numbers start at 1, while the `index` compared below is the position in
            // `titles` and starts at 0.
            t.title.titleNumber = LONG(i + 1);
            t.title.ticks = c.titles[i].ticks;
            t.title.pgc = &pgcs[i];
            t.jumps = c.titles[i].jumps;
            t.cellsFound = c.titles[i].cellsFound;
            titles.push_back(t);
        }
        cli::MainTitle main = cli::ChooseMainTitle(titles);
        EXPECT_EQ(main.found ? int(main.index) : -1, c.chosen) << c.reason;
        EXPECT_EQ(main.reason, c.reason);
    }
}

// A chain of programs with these durations (and no cells: marks need none).
struct Chain {
    std::vector<ProgramInfo> programs;
    PgcInfo pgc{};
    explicit Chain(const std::vector<LONG>& durations) {
        for (LONG d : durations) {
            ProgramInfo p{};
            p.programNumber = LONG(programs.size() + 1);
            p.duration = d;
            programs.push_back(p);
        }
        pgc.programCount = ULONG(programs.size());
        // Taken after the last push_back, since growing the vector may move its buffer. A copied
        // Chain would still point into the buffer of the one it was copied from, so use it where
        // it was built.
        pgc.programs = programs.data();
    }
};

TEST(Chapters, MarksStartWhereTheProgramsStartInTheStream) {
    struct Case {
        std::vector<LONG> durations;
        LONG videoStandard, first, last;
        std::vector<uint64_t> starts;  // and the end of the last mark
    };
    // With video standard 0 each duration is stretched by 1001/1000: 174000 becomes 174174, 96000
    // becomes 96096, and the second mark ends at their sum, 270270. With 1 the durations stay as
    // they are. Starts count from the first program asked for, so programs 2 to 3 begin at 0
    // again. A range that starts past the last program gives no marks.
    const Case cases[] = {
        {{90000, 45000}, 1, 1, 2, {0, 90000, 135000}},
        // NTSC chains count 30 frames a second; the video runs at 30000/1001.
        {{174000, 96000, 180000}, 0, 1, 3, {0, 174174, 270270, 450450}},
        {{174000, 96000, 180000}, 0, 2, 3, {0, 96096, 276276}},
        // Past 2^31 ticks (6.6 hours) the marks go on counting.
        {{2000000000, 2000000000}, 1, 1, 2, {0, 2000000000, 4000000000}},
        {{90000}, 1, 2, 5, {}},
    };
    for (const Case& c : cases) {
        Chain chain(c.durations);
        std::vector<cli::ChapterMark> marks =
            cli::ChapterMarks(chain.pgc, c.first, c.last, c.videoStandard);
        std::vector<uint64_t> starts;
        for (const cli::ChapterMark& m : marks) starts.push_back(m.start);
        // The end of the last mark closes the list, which also checks the last duration. An empty
        // result has no last mark, and calling back() on it would be undefined.
        if (!marks.empty()) starts.push_back(marks.back().end);
        EXPECT_EQ(starts, c.starts) << "programs " << c.first << "-" << c.last;
        // Marks keep the program numbers of the chain: for programs 2 to 3 they are 2 and 3, even
        // though the times start over at 0.
        for (size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(marks[i].program, c.first + LONG(i));
    }
}

TEST(Chapters, EachFormatAsItsMuxerReadsIt) {
    Chain chain({174000, 96000});
    // Two marks under standard 0, from 0 to 174174 and on to 270270, in ticks of 1/90000 second.
    // Each format below writes these same numbers with its own precision.
    std::vector<cli::ChapterMark> marks = cli::ChapterMarks(chain.pgc, 1, 2, 0);
    EXPECT_EQ(cli::FormatChapters(marks, cli::ChapterFormat::kFfmetadata),
              ";FFMETADATA1\n"
              "[CHAPTER]\nTIMEBASE=1/90000\nSTART=0\nEND=174174\ntitle=Chapter 1\n"
              "[CHAPTER]\nTIMEBASE=1/90000\nSTART=174174\nEND=270270\ntitle=Chapter 2\n");
    // 174174 / 90000 is 1.935266..., which this format rounds to three decimals, 1.935; the XML
    // below keeps nine, 1.935266667.
    EXPECT_EQ(cli::FormatChapters(marks, cli::ChapterFormat::kOgm),
              "CHAPTER01=00:00:00.000\nCHAPTER01NAME=Chapter 1\n"
              "CHAPTER02=00:00:01.935\nCHAPTER02NAME=Chapter 2\n");
    std::string xml = cli::FormatChapters(marks, cli::ChapterFormat::kMatroska);
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << xml;
    for (const char* part : {"<ChapterTimeStart>00:00:01.935266667</ChapterTimeStart>",
                             "<ChapterTimeEnd>00:00:03.003000000</ChapterTimeEnd>",
                             "<ChapterString>Chapter 2</ChapterString>", "</Chapters>\n"})
        EXPECT_NE(xml.find(part), std::string::npos) << part << " missing in\n" << xml;
    // Ten hours in, the clock still has its hours; a fraction that rounds up carries.
    Chain longChain({2000000000, 1240000000, 89999});
    // The first two programs add up to 3240000000 ticks, which is 36000 seconds or exactly ten
    // hours, and more than 32 bits signed can hold. The third adds 89999 ticks, one short of a
    // second, hence the end at .999988889 with nine decimals.
    std::string ogm =
        cli::FormatChapters(cli::ChapterMarks(longChain.pgc, 1, 3, 1), cli::ChapterFormat::kOgm);
    EXPECT_NE(ogm.find("CHAPTER03=10:00:00.000\n"), std::string::npos) << ogm;
    EXPECT_NE(cli::FormatChapters(cli::ChapterMarks(longChain.pgc, 1, 3, 1),
                                  cli::ChapterFormat::kMatroska)
                  .find("<ChapterTimeEnd>10:00:00.999988889</ChapterTimeEnd>"),
              std::string::npos);
    // The second chapter starts at 89999 ticks, or 0.99998... seconds. Rounded to milliseconds
    // that is 1000, which has to carry into the seconds as 01.000 and not show up as a fraction of
    // four digits.
    Chain carry({90000 - 1, 1});
    EXPECT_NE(cli::FormatChapters(cli::ChapterMarks(carry.pgc, 1, 2, 1), cli::ChapterFormat::kOgm)
                  .find("CHAPTER02=00:00:01.000\n"),
              std::string::npos);
}

TEST(Languages, CodesGetTheirNames) {
    // Codes match in either case, and the older code iw still gives Hebrew. An unknown code or one
    // of the wrong length gives an empty string and not an error.
    const std::pair<const char*, const char*> cases[] = {
        {"en", "English"},  {"EN", "English"}, {"aa", "Afar"}, {"zu", "Zulu"}, {"iw", "Hebrew"},
        {"ja", "Japanese"}, {"xx", ""},        {"--", ""},     {"e", ""},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(cli::LanguageName(code), name) << code;
}

TEST(Format, TimecodesCountFramesOfTheVideoStandard) {
    EXPECT_EQ(cli::Timecode(0, 30), "00:00:00.00");
    EXPECT_EQ(cli::Timecode(450000, 30), "00:00:05.00");
    // The last field counts frames, not hundredths: at 30 a second a frame is 3000 ticks, so 29 of
    // them give .29. The 3725 seconds are 1 hour, 2 minutes and 5 seconds.
    EXPECT_EQ(cli::Timecode(90000 * 3725 + 3000 * 29, 30), "01:02:05.29");
    // At 25 a second a frame is 3600 ticks, and 24 is the highest frame number before the seconds
    // move on.
    EXPECT_EQ(cli::Timecode(3600 * 24, 25), "00:00:00.24");
    // The sign goes in front and the size of the time is split up as for a positive one.
    EXPECT_EQ(cli::Timecode(-90000, 25), "-00:00:01.00");
    // The lowest 32-bit value: 2147483648 ticks are 23860 whole seconds, or 6:37:40, with 83648
    // ticks left. Divided by 3000 that is 27.88, and the started frame is cut off, not rounded up
    // to 28.
    EXPECT_EQ(cli::Timecode(-2147483647LL - 1, 30), "-06:37:40.27");
    // Units step by 1024: 1023 is still in bytes, without a decimal, while 765952 / 1024 is
    // exactly 748 and gets one decimal.
    EXPECT_EQ(cli::HumanSize(1023), "1023 B");
    EXPECT_EQ(cli::HumanSize(765952), "748.0 KiB");
    EXPECT_EQ(cli::HumanSize(3ull << 30), "3.0 GiB");
}

}  // namespace
