/*
 * Holds the facts of the two sample discs as data and derives the paths of their files. Build()
 * puts the records together with Menu and Titles, SampleDiscs() keeps the one result, and
 * SampleDiscNamed() hands out references into it. CopySampleDisc() uses that lookup to find the
 * folder it copies. The figures are typed in by hand, so they have to change together with the
 * authored files.
 */
#include "kit/sample_discs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "kit/temp_dir.h"

namespace kit {

namespace {

// One VOB with id 1 and a single cell; the subpicture fields keep their defaults, which mean no
// stream.
SampleDomain Menu(int aspect, int resolution, SampleAudio audio, int frames) {
    SampleDomain d;
    d.present = true;
    d.aspectRatio = aspect;
    d.resolution = resolution;
    d.audio = {audio};
    d.vobs = {{1, 1, uint32_t(frames)}};
    return d;
}

SampleDomain Titles(int aspect, int resolution, std::vector<SampleAudio> audio,
                    const char* subpictureLanguage, std::vector<SampleVob> vobs) {
    SampleDomain d;
    d.present = true;
    d.aspectRatio = aspect;
    d.resolution = resolution;
    d.audio = std::move(audio);
    // The language doubles as the switch: "en" gives one stream, "" none. It must not be null, and
    // the record keeps the pointer, so pass a string literal.
    d.subpictureCount = *subpictureLanguage != '\0' ? 1 : 0;
    d.subpictureLanguage = subpictureLanguage;
    d.vobs = std::move(vobs);
    return d;
}

// Mirrors tests/data/make_discs.sh; see tests/data/README.md.
std::vector<SampleDisc> Build() {
    std::vector<SampleDisc> discs;

    SampleDisc ntsc;
    ntsc.name = "ntsc_disc";
    ntsc.videoStandard = kNtsc;
    ntsc.vmgMenu = Menu(kAspect4x3, kRes720, {kAc3, "", 2, 0}, 30);
    // Cells and frames tally between VOBs and titles: title 1 has 2 + 1 + 2 = 5 cells and 150
    // frames, which are VOBs 1 and 2 (3 + 2 cells, 90 + 60 frames); title 2 is VOB 3.
    ntsc.titleSets.push_back({
        1,
        Menu(kAspect4x3, kRes720, {kMpeg1, "", 2, 0}, 30),
        Titles(kAspect4x3, kRes720, {{kAc3, "en", 2, 0}, {kMpeg1, "fr", 2, 0}}, "en",
               {{1, 3, 90}, {2, 2, 60}, {3, 2, 60}}),
        {{1, {2, 1, 2}, 150}, {2, {1, 1}, 60}},
    });
    ntsc.titleSets.push_back({
        2,
        Menu(kAspect16x9, kRes720, {kAc3, "", 2, 0}, 30),
        Titles(kAspect16x9, kRes720, {{kAc3, "de", 6, 0}}, "", {{1, 1, 60}}),
        {{1, {1}, 60}},
    });
    discs.push_back(ntsc);

    SampleDisc pal;
    pal.name = "pal_disc";
    pal.videoStandard = kPal;
    // At 3600 ticks a frame, 25 frames make 90000 ticks, exactly one second.
    pal.vmgMenu = Menu(kAspect4x3, kRes720, {kAc3, "", 2, 0}, 25);
    pal.titleSets.push_back({
        1,
        Menu(kAspect16x9, kRes720, {kAc3, "", 2, 0}, 25),
        Titles(kAspect16x9, kRes720, {{kLpcm, "ja", 1, 0}, {kAc3, "en", 2, 0}}, "de",
               {{1, 2, 75}, {2, 1, 50}}),
        {{1, {1, 1}, 75}, {2, {1}, 50}},
    });
    pal.titleSets.push_back({
        2,
        SampleDomain{},  // no menu
        Titles(kAspect4x3, kRes352Half, {{kMpeg1, "it", 2, 0}}, "", {{1, 2, 50}}),
        {{1, {1, 1}, 50}},
    });
    discs.push_back(pal);

    return discs;
}

}  // namespace

std::string SampleDisc::folder() const { return SourcePath("tests/data/" + name + "/VIDEO_TS"); }

std::string SampleDisc::ifoPath(int titleSet) const {
    char file[32];
    if (titleSet == 0)
        std::snprintf(file, sizeof file, "VIDEO_TS.IFO");
    else
        std::snprintf(file, sizeof file, "VTS_%02d_0.IFO", titleSet);
    // Title set 1 gives VTS_01_0.IFO, as the number is padded to two digits.
    return folder() + Separator() + file;
}

const std::vector<SampleDisc>& SampleDiscs() {
    static const std::vector<SampleDisc> discs = Build();
    return discs;
}

const SampleDisc& SampleDiscNamed(const std::string& name) {
    for (const SampleDisc& disc : SampleDiscs())
        if (disc.name == name) return disc;
    std::fprintf(stderr, "no sample disc named %s\n", name.c_str());
    std::abort();
}

std::string CopySampleDisc(const TempDir& dir, const std::string& name, const std::string& copy) {
    namespace fs = std::filesystem;
    std::string folder = dir.file(copy) + Separator() + "VIDEO_TS";
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Without the recursive option this copies the files directly in the folder, and a file
    // already present at the target is an error, so `copy` should be a new name within `dir`.
    if (!ec) fs::copy(SampleDiscNamed(name).folder(), folder, ec);
    EXPECT_FALSE(ec) << "cannot copy " << name << " to " << folder << ": " << ec.message();
    return folder;
}

}  // namespace kit
