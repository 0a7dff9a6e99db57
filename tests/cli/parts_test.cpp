// The tool's own parts that need no disc: digests, JSON, the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args.h"
#include "digest.h"
#include "format.h"
#include "json.h"

namespace {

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
    for (const Case& c : cases)
        for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(65536)}) {
            if (c.data.size() > 100000 && piece < 63) continue;
            EXPECT_EQ(DigestOf(c.name, c.data, piece), c.hex)
                << c.name << " of " << c.data.size() << " bytes fed " << piece << " at a time";
        }
}

TEST(Json, WriterOutputParsesBackWith64BitAndSignedNumbers) {
    cli::JsonWriter w;
    w.BeginObject().Key("big").UInt(18446744073709551615ull).Key("neg").Int(-2147483648LL);
    w.Key("s").String("a\"b\\c\n\x01").Key("list").BeginArray().Int(1).BeginObject().EndObject();
    w.BeginArray().EndArray().EndArray().EndObject();
    EXPECT_EQ(w.text(),
              "{\"big\":18446744073709551615,\"neg\":-2147483648,\"s\":\"a\\\"b\\\\c\\n\\u0001\","
              "\"list\":[1,{},[]]}");
    cli::JsonValue v;
    std::string error;
    ASSERT_TRUE(cli::ParseJson(w.text(), v, error)) << error;
    uint64_t big = 0;
    int64_t neg = 0;
    ASSERT_TRUE(v.Find("big")->AsUInt(big));
    ASSERT_TRUE(v.Find("neg")->AsInt(neg));
    EXPECT_EQ(big, 18446744073709551615ull);
    EXPECT_EQ(neg, -2147483648LL);
    EXPECT_EQ(v.Find("s")->text, "a\"b\\c\n\x01");
    EXPECT_EQ(v.Find("list")->items.size(), 3u);
}

TEST(Json, MalformedDocumentsAreRefused) {
    std::string deep(100, '[');
    deep += std::string(100, ']');
    const std::vector<std::string> bad = {
        "",          "{",       "[1,]", "{\"a\" 1}", "{\"a\":1,}",
        "\"open",    "tru",     "01x",  "1 2",       "{\"a\":\"\x01\"}",
        "\"\\u12\"", "\"\\q\"", "-",    "1.",        deep,
    };
    for (const std::string& text : bad) {
        cli::JsonValue v;
        std::string error;
        EXPECT_FALSE(cli::ParseJson(text, v, error)) << "accepted: " << text;
        EXPECT_FALSE(error.empty()) << "no message for: " << text;
    }
}

struct ArgsCase {
    std::vector<std::string> args;
    const char* errorPart;  // null: valid
};

bool Parse(std::vector<std::string> args, cli::Options& o, std::string& error) {
    args.insert(args.begin(), "tolvane");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return cli::ParseArgs(int(argv.size()), argv.data(), o, error);
}

TEST(Args, UsageErrorsSayWhatIsWrong) {
    const std::vector<ArgsCase> cases = {
        {{"info", "d"}, nullptr},
        {{"rip", "d", "--title", "2", "--program", "2-5", "-o", "x"}, nullptr},
        {{"rip", "d", "--menu-cell", "1:2", "--title-set", "0", "-o", "-"}, nullptr},
        {{"rip", "d", "--all", "out"}, nullptr},
        {{}, "no command"},
        {{"play", "d"}, "unknown command"},
        {{"info"}, "needs a PATH"},
        {{"info", "d", "e"}, "unexpected argument"},
        {{"info", "d", "--title", "1"}, "belong to rip"},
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
    };
    for (const ArgsCase& c : cases) {
        cli::Options o;
        std::string error;
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        bool ok = Parse(c.args, o, error);
        if (c.errorPart == nullptr) {
            EXPECT_TRUE(ok) << line << "refused: " << error;
        } else {
            EXPECT_FALSE(ok) << line << "accepted";
            EXPECT_NE(error.find(c.errorPart), std::string::npos)
                << line << "expected a message with \"" << c.errorPart << "\", got \"" << error
                << "\"";
        }
    }
}

TEST(Format, TimecodesCountFramesOfTheVideoStandard) {
    EXPECT_EQ(cli::Timecode(0, 30), "00:00:00.00");
    EXPECT_EQ(cli::Timecode(450000, 30), "00:00:05.00");
    EXPECT_EQ(cli::Timecode(90000 * 3725 + 3000 * 29, 30), "01:02:05.29");
    EXPECT_EQ(cli::Timecode(3600 * 24, 25), "00:00:00.24");
    EXPECT_EQ(cli::Timecode(-90000, 25), "-00:00:01.00");
    EXPECT_EQ(cli::Timecode(-2147483647LL - 1, 30), "-06:37:40.27");
    EXPECT_EQ(cli::HumanSize(1023), "1023 B");
    EXPECT_EQ(cli::HumanSize(765952), "748.0 KiB");
    EXPECT_EQ(cli::HumanSize(3ull << 30), "3.0 GiB");
}

}  // namespace
