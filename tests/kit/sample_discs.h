// The sample discs under tests/data/ and the facts each was authored with
// (tests/data/make_discs.sh), as data for tests. Codes are those callers see
// in the records of tolvane.h; times are 90 kHz ticks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kit {

class TempDir;

// Attribute codes as the records give them.
enum SampleVideoStandard { kNtsc = 0, kPal = 1 };
enum SampleAspect { kAspect4x3 = 0, kAspect16x9 = 1 };
enum SampleResolution { kRes720 = 0, kRes704 = 1, kRes352Full = 2, kRes352Half = 3 };
enum SampleAudioCoding { kAc3 = 0, kMpeg1 = 1, kMpeg2 = 2, kLpcm = 3 };

// Ticks of one video frame: NTSC 3003 (29.97 frames per second), PAL 3600.
constexpr uint32_t FrameTicks(int videoStandard) { return videoStandard == kNtsc ? 3003 : 3600; }

struct SampleAudio {
    int coding;            // SampleAudioCoding
    const char* language;  // two letters; empty for a menu stream (menus carry none)
    int channels;          // 1 to 8
    int sampleRate;        // code: 0 is 48 kHz
};

struct SampleTitle {
    int titleNumber;                   // within the title set, from 1
    std::vector<int> cellsPerProgram;  // one entry per program (chapter)
    uint32_t frames;                   // video frames the title plays
    int chapters() const { return int(cellsPerProgram.size()); }
};

// One VOB of a domain: its id, its number of cells and its video length.
struct SampleVob {
    int vobId;
    int cells;
    uint32_t frames;
};

struct SampleDomain {
    bool present = false;  // false: the title set has no menu (hasMenuVobs 0)
    int aspectRatio = kAspect4x3;
    int resolution = kRes720;
    std::vector<SampleAudio> audio;
    int subpictureCount = 0;
    const char* subpictureLanguage = "";  // title domains only
    std::vector<SampleVob> vobs;
};

struct SampleTitleSet {
    int number;  // 1 to 99
    SampleDomain menu;
    SampleDomain title;
    std::vector<SampleTitle> titles;  // in program chain order, one chain per title
};

struct SampleDisc {
    std::string name;  // folder below tests/data/
    int videoStandard;
    SampleDomain vmgMenu;  // the video manager's menu (VIDEO_TS.VOB)
    std::vector<SampleTitleSet> titleSets;

    // The video folder, in the platform's spelling, without a final separator.
    std::string folder() const;
    // VIDEO_TS.IFO, or VTS_nn_0.IFO for title set `titleSet` (1 to 99).
    std::string ifoPath(int titleSet = 0) const;
    uint32_t frameTicks() const { return FrameTicks(videoStandard); }
};

// Every sample disc, NTSC first.
const std::vector<SampleDisc>& SampleDiscs();

// The sample disc called `name`; aborts the test program when there is none.
const SampleDisc& SampleDiscNamed(const std::string& name);

// A copy of sample disc `name` as `dir`/`copy`/VIDEO_TS, for a test to damage
// with the named faults of disc_writer.h. Returns that video folder.
std::string CopySampleDisc(const TempDir& dir, const std::string& name, const std::string& copy);

}  // namespace kit
