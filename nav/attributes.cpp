/*
 * Unpacks bit fields into small integer codes, through tables or by folding the higher bit
 * patterns into one catch-all value. The three decoders share no state and write separate parts of
 * the DomainInfo, so they can run in any order. None returns an error: an audio or subpicture
 * count above the flavour's limit is stored as -1, which has to be checked before the count is
 * used as a loop bound.
 */
#include "nav/attributes.h"

namespace nav {

namespace {

// Audio codings: bits 7-5 of the entry's first byte.
constexpr LONG kAudioCodingCode[8] = {
    0,  // 000 AC-3
    6,  // 001 other
    1,  // 010 MPEG-1
    2,  // 011 MPEG-2
    3,  // 100 linear PCM
    6,  // 101 other
    4,  // 110 DTS
    5,  // 111
};

constexpr LONG kMpegDrcCode[4] = {0, 1, 2, 2};
// Three bits index this table, so all eight patterns need an entry; 4 to 7 share code 4.
constexpr LONG kResolutionCode[8] = {0, 1, 2, 3, 4, 4, 4, 4};

}  // namespace

void DecodeVideoAttributes(DomainInfo& domain, const ByteView& field, bool titleFlavour) {
    BYTE v0 = field.ByteOrZero(0);
    BYTE v1 = field.ByteOrZero(1);
    VideoAttributes& video = domain.video;

    LONG mpeg = (v0 >> 6) & 3;
    video.mpegVersion = mpeg >= 2 ? 2 : mpeg;
    LONG standard = (v0 >> 4) & 3;
    video.videoStandard = standard >= 2 ? 2 : standard;
    LONG aspect = (v0 >> 2) & 3;
    // The stored values are not in code order: 0 stays 0, 3 becomes 1, and 1 and 2 both become 2.
    // A v0 of 0x4C thus gives mpegVersion 1, videoStandard 0 and aspectRatio 1.
    video.aspectRatio = aspect == 0 ? 0 : aspect == 3 ? 1 : 2;
    video.displayMode = v0 & 3;
    video.line21Field1 = (v1 >> 7) & 1;
    video.line21Field2 = (v1 >> 6) & 1;
    video.resolution = kResolutionCode[(v1 >> 3) & 7];
    video.letterboxed = (v1 >> 2) & 1;
    video.filmMode = titleFlavour ? (v1 & 1) : 2;
}

void DecodeAudioAttributes(DomainInfo& domain, const ByteView& field, bool titleFlavour) {
    LONG count = field.ByteOrZero(1) & 0x0F;
    LONG limit = titleFlavour ? 8 : 1;
    // Four bits can hold up to 15, so this test before the loop keeps the index into audio at 7 or
    // less. No stream record is touched on this path.
    if (count > limit) {
        domain.audioCount = -1;
        return;
    }
    domain.audioCount = count;
    for (LONG i = 0; i < count; ++i) {
        // Entries of 8 bytes follow a 2-byte head: the eighth starts at 58 and ends at 66, the
        // size of the title field.
        const ULONGLONG at = 2 + 8 * static_cast<ULONGLONG>(i);
        BYTE e0 = field.ByteOrZero(at);
        BYTE e1 = field.ByteOrZero(at + 1);
        AudioAttributes& audio = domain.audio[i];

        audio.coding = kAudioCodingCode[(e0 >> 5) & 7];
        if (titleFlavour) {
            LONG type = (e0 >> 2) & 3;
            audio.languageType = type >= 2 ? 2 : type;
            audio.application = e0 & 3;
        } else {
            audio.languageType = 2;
            audio.application = 3;
        }
        // mpegDrc and lpcmQuantization share bits 7-6; the coding decides
        // which of them gets them, the other holds its catch-all code.
        LONG quantBits = (e1 >> 6) & 3;
        bool mpeg = audio.coding == 1 || audio.coding == 2;
        audio.mpegDrc = mpeg ? kMpegDrcCode[quantBits] : 2;
        // For linear PCM with e1 = 0x41, quantBits is 1, so lpcmQuantization is 1, mpegDrc 2 and
        // channels 2.
        audio.lpcmQuantization = audio.coding == 3 ? quantBits : 3;
        LONG rate = (e1 >> 4) & 3;
        audio.sampleRate = rate >= 2 ? 2 : rate;
        // Stored as one less than the number of channels, so the result is 1 to 8.
        audio.channels = (e1 & 7) + 1;
        if (titleFlavour) {
            audio.language[0] = static_cast<CHAR>(field.ByteOrZero(at + 2));
            audio.language[1] = static_cast<CHAR>(field.ByteOrZero(at + 3));
            audio.codeExtension = field.ByteOrZero(at + 5);
        }
    }
}

void DecodeSubpictureAttributes(DomainInfo& domain, const ByteView& field, bool titleFlavour) {
    LONG count = field.ByteOrZero(1) & 0x3F;
    LONG limit = titleFlavour ? 32 : 1;
    // Six bits can hold up to 63, hence the same rejection as for audio.
    if (count > limit) {
        domain.subpictureCount = -1;
        return;
    }
    domain.subpictureCount = count;
    for (LONG i = 0; i < count; ++i) {
        const ULONGLONG at = 2 + 6 * static_cast<ULONGLONG>(i);
        SubpictureAttributes& sub = domain.subpicture[i];
        // Only run-length coding (000) is defined; every other pattern is "other".
        sub.coding = ((field.ByteOrZero(at) >> 5) & 7) == 0 ? 0 : 2;
        if (titleFlavour) {
            sub.language[0] = static_cast<CHAR>(field.ByteOrZero(at + 2));
            sub.language[1] = static_cast<CHAR>(field.ByteOrZero(at + 3));
            sub.codeExtension = field.ByteOrZero(at + 5);
        }
    }
}

}  // namespace nav
