// The sample discs as images, opened through the component as a host opens
// them: a drive letter mapped to the image, the library loaded from beside
// the executable, and every VOB and title ripped equal to the rip from the
// extracted folder. Images are made by genisoimage (UDF bridge) and xorriso
// (ISO 9660 only); under Wine the same image is also read as a raw device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/mapped_drive.h"
#include "kit/module_host.h"
#include "kit/rip_sink.h"
#include "kit/sample_discs.h"
#include "kit/temp_dir.h"
#include "sorvat.h"

namespace {

using kit::MappedDrive;

using kit::RipperRef;
using kit::RipSink;

std::string Image(const std::string& name) {
    return std::string(TOLVANE_IMAGE_DIR) + kit::Separator() + name;
}

RipperRef OpenedOn(const std::string& path) {
    RipperRef ripper = RipperRef::Create();
    if (ripper) {
        EXPECT_EQ(ripper->Open(path.c_str()), S_OK) << path;
    }
    return ripper;
}

// The domain's VOBs and cells as two rippers give them, and every VOB's bytes.
void ExpectSameVobs(ITolvane2* image, ITolvane2* folder, ULONG ts, bool menu) {
    const VobInfo *a = nullptr, *b = nullptr;
    ULONG na = 0, nb = 0;
    HRESULT ha = menu ? image->GetMenuVobs(ts, &a, &na) : image->GetTitleVobs(ts, &a, &na);
    HRESULT hb = menu ? folder->GetMenuVobs(ts, &b, &nb) : folder->GetTitleVobs(ts, &b, &nb);
    ASSERT_EQ(ha, hb);
    ASSERT_EQ(na, nb);
    for (ULONG v = 0; v < na; ++v) {
        SCOPED_TRACE("VOB " + std::to_string(a[v].vobId));
        EXPECT_EQ(a[v].vobId, b[v].vobId);
        EXPECT_EQ(a[v].videoDuration, b[v].videoDuration);
        ASSERT_EQ(a[v].cellCount, b[v].cellCount);
        for (ULONG c = 0; c < a[v].cellCount; ++c) {
            EXPECT_EQ(a[v].cells[c].startOffset, b[v].cells[c].startOffset);
            EXPECT_EQ(a[v].cells[c].endOffset, b[v].cells[c].endOffset);
            EXPECT_EQ(a[v].cells[c].startPtm, b[v].cells[c].startPtm);
        }
        RipSink fromImage, fromFolder;
        HRESULT ra = menu ? image->RipMenuVob(RipSink::Plain, &fromImage, ts, a[v].vobId)
                          : image->RipTitleVob(RipSink::Plain, &fromImage, ts, a[v].vobId);
        HRESULT rb = menu ? folder->RipMenuVob(RipSink::Plain, &fromFolder, ts, b[v].vobId)
                          : folder->RipTitleVob(RipSink::Plain, &fromFolder, ts, b[v].vobId);
        EXPECT_EQ(ra, S_OK);
        EXPECT_EQ(rb, S_OK);
        EXPECT_EQ(kit::FirstDifference(fromFolder.bytes, fromImage.bytes), "");
    }
}

// Every menu and title VOB and every title of the disc, from the image and
// from the folder.
void ExpectSameDisc(const std::string& imagePath, const kit::SampleDisc& disc) {
    MappedDrive drive('Q', imagePath);
    RipperRef image = OpenedOn("Q:\\VIDEO_TS\\VIDEO_TS.IFO");
    RipperRef folder = OpenedOn(disc.ifoPath());
    ASSERT_TRUE(image && folder);
    LONG sets = 0, folderSets = 0;
    ASSERT_EQ(image->GetTitleSetCount(&sets), S_OK);
    ASSERT_EQ(folder->GetTitleSetCount(&folderSets), S_OK);
    ASSERT_EQ(sets, folderSets);
    ASSERT_EQ(sets, static_cast<LONG>(disc.titleSets.size()));
    for (ULONG ts = 0; ts <= static_cast<ULONG>(sets); ++ts) {
        SCOPED_TRACE("title set " + std::to_string(ts));
        EXPECT_EQ(image->HasMenuVobs(ts), folder->HasMenuVobs(ts));
        ExpectSameVobs(image.get(), folder.get(), ts, true);
        if (ts == 0) continue;
        ExpectSameVobs(image.get(), folder.get(), ts, false);
        const PgcInfo* pgcs = nullptr;
        ULONG count = 0;
        ASSERT_EQ(image->GetPgcs(ts, &pgcs, &count), S_OK);
        for (ULONG p = 0; p < count; ++p) {
            RipSink fromImage, fromFolder;
            EXPECT_EQ(image->RipTitle(RipSink::Plain, &fromImage, ts, pgcs[p].titleNumber), S_OK);
            EXPECT_EQ(folder->RipTitle(RipSink::Plain, &fromFolder, ts, pgcs[p].titleNumber), S_OK);
            EXPECT_FALSE(fromImage.bytes.empty());
            EXPECT_EQ(kit::FirstDifference(fromFolder.bytes, fromImage.bytes), "")
                << "title " << pgcs[p].titleNumber;
        }
    }
}

// The volume label of the disc `ripper` has open, as its second view tells it.
std::string LabelOf(ITolvane2* ripper, HRESULT expected) {
    ITolvaneTables* view = nullptr;
    if (FAILED(ripper->QueryInterface(IID_ITolvaneTables, reinterpret_cast<void**>(&view))))
        return "(no view)";
    LPCSTR label = nullptr;
    EXPECT_EQ(view->GetVolumeLabel(&label), expected);
    std::string text = label != nullptr ? label : "(null)";
    view->Release();
    return text;
}

struct ImageCase {
    const char* disc;
    const char* form;  // "udf": genisoimage's UDF bridge; "iso": xorriso's ISO 9660 alone
};

void PrintTo(const ImageCase& c, std::ostream* out) { *out << c.disc << "_" << c.form; }

class SampleImage : public testing::TestWithParam<ImageCase> {};

TEST_P(SampleImage, WholeDiscRipsAsFromTheFolder) {
    const ImageCase& c = GetParam();
    ExpectSameDisc(Image(std::string(c.disc) + "_" + c.form + ".iso"),
                   kit::SampleDiscNamed(c.disc));
    // The label the authoring tool was given (its -V), where the folder has none.
    MappedDrive drive('Q', Image(std::string(c.disc) + "_" + c.form + ".iso"));
    RipperRef image = OpenedOn("Q:\\VIDEO_TS\\VIDEO_TS.IFO");
    RipperRef folder = OpenedOn(kit::SampleDiscNamed(c.disc).ifoPath());
    ASSERT_TRUE(image && folder);
    EXPECT_EQ(LabelOf(image.get(), S_OK), c.disc);
    EXPECT_EQ(LabelOf(folder.get(), S_FALSE), "");
}

INSTANTIATE_TEST_SUITE_P(Library, SampleImage,
                         testing::Values(ImageCase{"pal_disc", "udf"}, ImageCase{"pal_disc", "iso"},
                                         ImageCase{"ntsc_disc", "udf"},
                                         ImageCase{"ntsc_disc", "iso"}),
                         [](const testing::TestParamInfo<ImageCase>& info) {
                             return std::string(info.param.disc) + "_" + info.param.form;
                         });

// One title set, opened by its own information file on the image.
TEST(SampleImage, TitleSetOpensOnItsOwn) {
    MappedDrive drive('Q', Image("pal_disc_udf.iso"));
    RipperRef ripper = OpenedOn("q:\\video_ts\\VTS_01_0.IFO");
    ASSERT_TRUE(ripper);
    const PgcInfo* pgcs = nullptr;
    ULONG count = 0;
    EXPECT_EQ(ripper->GetPgcs(1, &pgcs, &count), S_OK);
    EXPECT_EQ(count, kit::SampleDiscNamed("pal_disc").titleSets[0].titles.size());
    EXPECT_EQ(LabelOf(ripper.get(), S_OK), "pal_disc");
}

// A mapped drive is read from its image or not at all.
TEST(SampleImage, UnusableImagesFailTheOpen) {
    kit::TempDir dir;
    const std::string notDisc = dir.file("film.iso");
    ASSERT_TRUE(kit::WriteFile(notDisc, std::string(700 * 2048, '\x5A')));
    const std::pair<std::string, HRESULT> cases[] = {
        {notDisc, SORVAT_E_NOT_DVD_VIDEO},
        {dir.file("missing.iso"), static_cast<HRESULT>(0x80070002)}};  // no such file
    for (const auto& [target, why] : cases) {
        MappedDrive drive('Q', target);
        RipperRef ripper = RipperRef::Create();
        ASSERT_TRUE(ripper);
        EXPECT_TRUE(FAILED(ripper->Open("Q:\\VIDEO_TS\\VIDEO_TS.IFO"))) << target;
        LONG sets = -1;
        EXPECT_EQ(ripper->GetTitleSetCount(&sets), S_OK);
        EXPECT_EQ(sets, 0);
        // The host learns that the library is there and why it refused the drive.
        ITolvaneDiscAccess* access = nullptr;
        ASSERT_EQ(ripper->QueryInterface(IID_ITolvaneDiscAccess, reinterpret_cast<void**>(&access)),
                  S_OK);
        DiscAccessState state;
        EXPECT_EQ(access->GetDiscAccess(&state), S_OK);
        access->Release();
        EXPECT_EQ(state.library, S_OK);
        EXPECT_NE(std::string(state.libraryPath).find("SORVAT.dll"), std::string::npos)
            << state.libraryPath;
        EXPECT_EQ(state.lastOpen, why) << target;
        EXPECT_EQ(state.lastDrive, 'Q');
    }
}

// Under Wine a dosdevices entry makes the image a raw device (\\.\Q:); the
// test runner names it and the disc it holds.
TEST(SampleImage, RawDeviceRipsAsFromTheFolder) {
    const std::string device = kit::Variable("TOLVANE_TEST_RAW_DEVICE");
    const std::string disc = kit::Variable("TOLVANE_TEST_RAW_DEVICE_DISC");
    if (device.empty() || disc.empty()) GTEST_SKIP() << "no raw device given";
    ExpectSameDisc(device, kit::SampleDiscNamed(disc));
}

}  // namespace
