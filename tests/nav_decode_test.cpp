// The attribute decoders against tables of byte patterns and the codes they give.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "nav/attributes.h"

namespace {

using nav::ByteView;

// A heap copy of exactly the bytes given, so a read past them is caught by
// the sanitizer build.
struct Field {
    explicit Field(std::vector<BYTE> b) : bytes(std::move(b)) {}
    // The view is built on the vector's own storage, so each test keeps its Field in a local until
    // the decoder has returned.
    ByteView view() const { return ByteView(bytes.data(), static_cast<DWORD>(bytes.size())); }
    std::vector<BYTE> bytes;
};

// The value-initialised DomainInfo starts with zero counts and records, which lets a test tell a
// record the decoder filled from one it left alone.
std::unique_ptr<DomainInfo> NewDomain() { return std::make_unique<DomainInfo>(DomainInfo{}); }

struct VideoCase {
    BYTE v0, v1;
    bool title;
    VideoAttributes want;  // in field order
};

// V0 holds four two-bit fields from the top: version, standard, aspect, display mode. 0x4C is 01
// 00 11 00, giving 1, 0, 1, 0. V1 holds the line-21 flags in bits 7 and 6, the resolution in bits
// 5-3, letterboxing in bit 2 and film in bit 0. 0xCD is 11 001 1 0 1, giving 1, 1, 1, 1, 1.
TEST(DecodeVideo, CodesFromBytePatterns) {
    const VideoCase cases[] = {
        // MPEG-2, NTSC, 16:9, resolution pattern 100 (catch-all 4).
        {0x4C, 0x20, true, {1, 0, 1, 0, 0, 0, 4, 0, 0}},
        // MPEG-1, PAL, 4:3, display mode 3, both line-21 flags, 001, letterboxed, film.
        {0x13, 0xCD, true, {0, 1, 0, 3, 1, 1, 1, 1, 1}},
        // Patterns 10 and 11 give 2 for version and standard; aspect 01 and 10 give 2.
        {0xA4, 0x10, true, {2, 2, 2, 0, 0, 0, 2, 0, 0}},
        {0xF8, 0x18, true, {2, 2, 2, 0, 0, 0, 3, 0, 0}},
        // Resolution 111 is the catch-all too; bit 1 of V1 is not read.
        {0x00, 0x3A, true, {0, 0, 0, 0, 0, 0, 4, 0, 0}},
        // Menu flavour: filmMode 2 whatever bit 0 holds; other fields alike.
        {0x4C, 0x21, false, {1, 0, 1, 0, 0, 0, 4, 0, 2}},
        {0x4C, 0x20, false, {1, 0, 1, 0, 0, 0, 4, 0, 2}},
    };
    for (const VideoCase& c : cases) {
        auto domain = NewDomain();
        Field f({c.v0, c.v1});
        nav::DecodeVideoAttributes(*domain, f.view(), c.title);
        const VideoAttributes& got = domain->video;
        // Both arrays list the members in the order of VideoAttributes, so the index in a failure
        // message is also the position in the case's want list.
        const LONG gotCodes[] = {got.mpegVersion, got.videoStandard, got.aspectRatio,
                                 got.displayMode, got.line21Field1,  got.line21Field2,
                                 got.resolution,  got.letterboxed,   got.filmMode};
        const LONG wantCodes[] = {c.want.mpegVersion, c.want.videoStandard, c.want.aspectRatio,
                                  c.want.displayMode, c.want.line21Field1,  c.want.line21Field2,
                                  c.want.resolution,  c.want.letterboxed,   c.want.filmMode};
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(gotCodes[i], wantCodes[i])
                << "video bytes " << std::hex << int(c.v0) << " " << int(c.v1)
                << (c.title ? " title" : " menu") << ", field " << std::dec << i;
    }
}

// One audio entry's E0, E1 and the codes expected (title flavour).
struct AudioCase {
    BYTE e0, e1;
    LONG coding, languageType, application, mpegDrc, lpcmQuantization, sampleRate, channels;
};

// E0 carries the coding in bits 7-5, the language type in bits 3-2 and the application in bits
// 1-0. E1 carries drc or quantisation in bits 7-6, the rate in bits 5-4 and the channel count less
// one in bits 2-0. So 0x80, 0x47 is coding 100 -> 3, quantisation 01 -> 1 and channels 7 + 1 = 8.
TEST(DecodeAudio, EntryCodesFromBytePatterns) {
    const AudioCase cases[] = {
        {0x04, 0x05, 0, 1, 0, 2, 3, 0, 6},  // AC-3, language type 01, 6 channels
        {0x20, 0x00, 6, 0, 0, 2, 3, 0, 1},  // 001: other
        {0xA0, 0x00, 6, 0, 0, 2, 3, 0, 1},  // 101: other
        {0xE0, 0x00, 5, 0, 0, 2, 3, 0, 1},  // 111
        {0xC0, 0x11, 4, 0, 0, 2, 3, 1, 2},  // DTS, 96 kHz
        {0x80, 0xC5, 3, 0, 0, 2, 3, 0, 6},  // LPCM: quantisation from bits 7-6, drc catch-all
        {0x80, 0x47, 3, 0, 0, 2, 1, 0, 8},
        {0x40, 0x40, 1, 0, 0, 1, 3, 0, 1},  // MPEG-1: drc from bits 7-6, quantisation catch-all
        {0x60, 0xA0, 2, 0, 0, 2, 3, 2, 1},  // MPEG-2: drc 10 -> 2, rate 10 -> 2
        {0x0B, 0x30, 0, 2, 3, 2, 3, 2, 1},  // language type 10 -> 2, application 3, rate 11 -> 2
        {0x1C, 0x08, 0, 2, 0, 2, 3, 0, 1},  // E0 bit 4 and E1 bit 3 are not read
    };
    for (const AudioCase& c : cases) {
        auto domain = NewDomain();
        // A two-byte count of 1, then one eight-byte entry. The bytes after the language all
        // differ, so a code extension taken from the wrong offset would not come out as 0x09.
        Field f({0x00, 0x01, c.e0, c.e1, 'd', 'e', 0x77, 0x09, 0x55, 0x66});
        nav::DecodeAudioAttributes(*domain, f.view(), true);
        ASSERT_EQ(domain->audioCount, 1);
        const AudioAttributes& a = domain->audio[0];
        const LONG got[] = {a.coding,           a.languageType, a.application, a.mpegDrc,
                            a.lpcmQuantization, a.sampleRate,   a.channels};
        const LONG want[] = {c.coding,           c.languageType, c.application, c.mpegDrc,
                             c.lpcmQuantization, c.sampleRate,   c.channels};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(got[i], want[i]) << "audio entry " << std::hex << int(c.e0) << " "
                                       << int(c.e1) << ", code " << std::dec << i;
        EXPECT_EQ(a.language[0], 'd');
        EXPECT_EQ(a.language[1], 'e');
        EXPECT_EQ(a.codeExtension, 0x09);
        EXPECT_EQ(a.spare, 0);
    }
}

// The language type bits of 0x67 are 01, which the title flavour decodes as 1, yet the menu
// flavour must give 2. The entry's code extension byte is 1 and must not be copied either.
TEST(DecodeAudio, MenuFlavourFixesTypeAndApplicationAndCopiesNoLanguage) {
    auto domain = NewDomain();
    // The mark shows whether the decoder touches the language at all: a cleared byte would read 0
    // and a copied one 'e'.
    domain->audio[0].language[0] = 'x';
    Field f({0x00, 0x01, 0x67, 0x05, 'e', 'n', 0x00, 0x01, 0x00, 0x00});
    nav::DecodeAudioAttributes(*domain, f.view(), false);
    ASSERT_EQ(domain->audioCount, 1);
    EXPECT_EQ(domain->audio[0].coding, 2);
    EXPECT_EQ(domain->audio[0].languageType, 2);
    EXPECT_EQ(domain->audio[0].application, 3);
    EXPECT_EQ(domain->audio[0].channels, 6);
    EXPECT_EQ(domain->audio[0].language[0], 'x') << "menu flavour must not write the language";
    EXPECT_EQ(domain->audio[0].language[1], 0);
    EXPECT_EQ(domain->audio[0].codeExtension, 0);
}

// Count field bytes, flavour, the stored count, and the field size the
// decoder may read (the view is exactly that long, so no read passes it).
struct CountCase {
    BYTE high, low;
    bool title;
    LONG want;
};

// The title count is the low four bits of the second byte: 0xF3 gives 3, and 0x09 exceeds the
// eight records and is stored as -1. The menu flavour allows one stream, so 2 is already out of
// range. The 0xFF row shows that the first byte is ignored.
TEST(DecodeAudio, StreamCountAndItsLimits) {
    const CountCase cases[] = {
        {0x00, 0x00, true, 0},  {0x00, 0x08, true, 8},   {0x00, 0x09, true, -1},
        {0x00, 0x0F, true, -1}, {0xFF, 0x18, true, 8},   {0x00, 0xF3, true, 3},
        {0x00, 0x01, false, 1}, {0x00, 0x02, false, -1}, {0x00, 0x10, false, 0},
    };
    for (const CountCase& c : cases) {
        auto domain = NewDomain();
        std::vector<BYTE> bytes(c.title ? nav::kTitleAudioFieldSize : nav::kMenuAudioFieldSize,
                                0x60);  // every entry MPEG-2, 1 channel
        bytes[0] = c.high;
        bytes[1] = c.low;
        Field f(bytes);
        nav::DecodeAudioAttributes(*domain, f.view(), c.title);
        EXPECT_EQ(domain->audioCount, c.want)
            << "count field " << std::hex << int(c.high) << " " << int(c.low);
        // A count of -1 means the field was refused, so no record may have been filled.
        const LONG filled = c.want < 0 ? 0 : c.want;
        // All eight records are checked, so an entry decoded beyond the count shows up as coding 2
        // where 0 is expected.
        for (LONG i = 0; i < 8; ++i) {
            EXPECT_EQ(domain->audio[i].coding, i < filled ? 2 : 0)
                << "record " << i << " after count field " << std::hex << int(c.low);
        }
    }
}

// Here the count is the low six bits: 0xC5 gives 5 and 0x40 gives 0. The limit is 32 for a title
// and 1 for a menu, so 0x21 (33) is refused.
TEST(DecodeSubpicture, StreamCountLimitsAndEntries) {
    const CountCase cases[] = {
        {0x00, 0x00, true, 0},   {0x00, 0x20, true, 32}, {0x00, 0x21, true, -1},
        {0x00, 0x3F, true, -1},  {0xFF, 0xC5, true, 5},  {0x00, 0x01, false, 1},
        {0x00, 0x02, false, -1}, {0x00, 0x40, false, 0},
    };
    for (const CountCase& c : cases) {
        auto domain = NewDomain();
        std::vector<BYTE> bytes(c.title ? nav::kTitleSubpictureFieldSize
                                        : nav::kMenuSubpictureFieldSize);
        bytes[0] = c.high;
        bytes[1] = c.low;
        // Entry i occupies the six bytes from 2 + 6 * i, and the condition keeps its last byte
        // inside the field. Entry 1 therefore writes bytes 8, 10, 11 and 13. Each entry gets its
        // own second letter and extension, so a wrong stride is noticed.
        for (DWORD i = 0; 2 + 6 * i + 5 < bytes.size(); ++i) {
            bytes[2 + 6 * i] = static_cast<BYTE>(i % 2 ? 0x20 : 0x00);
            bytes[2 + 6 * i + 2] = 'a';
            bytes[2 + 6 * i + 3] = static_cast<BYTE>('a' + i);
            bytes[2 + 6 * i + 5] = static_cast<BYTE>(i + 1);
        }
        Field f(bytes);
        nav::DecodeSubpictureAttributes(*domain, f.view(), c.title);
        EXPECT_EQ(domain->subpictureCount, c.want)
            << "count field " << std::hex << int(c.high) << " " << int(c.low);
        const LONG filled = c.want < 0 ? 0 : c.want;
        for (LONG i = 0; i < 32; ++i) {
            const SubpictureAttributes& s = domain->subpicture[i];
            // The coding is decoded in both flavours, the language and the code extension only for
            // titles.
            bool expectLang = c.title && i < filled;
            EXPECT_EQ(s.coding, i < filled && i % 2 ? 2 : 0) << "record " << i;
            // For i = 31 the sum is 128, beyond a signed CHAR, so the expectation is cast to CHAR
            // to match the stored byte.
            EXPECT_EQ(s.language[1], expectLang ? CHAR('a' + i) : 0) << "record " << i;
            EXPECT_EQ(s.codeExtension, expectLang ? BYTE(i + 1) : 0) << "record " << i;
            EXPECT_EQ(s.spare, 0);
        }
    }
}

TEST(DecodeSubpicture, EveryCodingPatternButZeroIsOther) {
    for (int pattern = 0; pattern < 8; ++pattern) {
        auto domain = NewDomain();
        // The shift binds before the OR, so pattern 3 gives 0x7F. The five low bits are set to
        // show that they do not affect the coding.
        Field f({0x00, 0x01, static_cast<BYTE>(pattern << 5 | 0x1F), 0, 0, 0, 0, 0});
        nav::DecodeSubpictureAttributes(*domain, f.view(), true);
        EXPECT_EQ(domain->subpicture[0].coding, pattern == 0 ? 0 : 2) << "pattern " << pattern;
    }
}

TEST(DecodeAttributes, OutOfRangeCountsLeaveEveryRecordAsItWas) {
    auto domain = NewDomain();
    // The fill is neither zero nor a plausible record, so clearing the arrays would be noticed as
    // much as filling them.
    std::memset(domain->audio, 0x5A, sizeof domain->audio);
    std::memset(domain->subpicture, 0x5A, sizeof domain->subpicture);
    auto before = *domain;
    // The counts are 9 and 33, one above each limit. With no entry bytes behind them, a decoder
    // that went on to read entries would run off the heap copy.
    Field audio({0x00, 0x09});
    Field sub({0x00, 0x21});
    nav::DecodeAudioAttributes(*domain, audio.view(), true);
    nav::DecodeSubpictureAttributes(*domain, sub.view(), true);
    EXPECT_EQ(domain->audioCount, -1);
    EXPECT_EQ(domain->subpictureCount, -1);
    EXPECT_EQ(std::memcmp(domain->audio, before.audio, sizeof domain->audio), 0);
    EXPECT_EQ(std::memcmp(domain->subpicture, before.subpicture, sizeof domain->subpicture), 0);
}

}  // namespace
