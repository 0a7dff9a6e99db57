// The library and the component on a disc in a failing drive: a sample
// disc's image served through FUSE with chosen sectors failing with EIO, read
// as that file and as a read-only loop device on it. Only the damaged sectors
// are lost, each asked of the drive a few times; the component's rip stops
// at the damage with none of its bytes made up; the disc reads whole once
// the damage heals. Where the drive cannot be set up, the test says why and
// is skipped.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "kit/angle_disc.h"
#include "kit/disc_writer.h"
#include "kit/failing_drive.h"
#include "kit/image_builder.h"
#include "kit/mapped_drive.h"
#include "kit/module_host.h"
#include "kit/rip_sink.h"
#include "library/file_reader.h"
#include "library/image_file.h"
#include "library/volume.h"

namespace {

using kit::FailingDrive;
using sorvat::Error;
using sorvat::FileReader;
using sorvat::Node;
using sorvat::Volume;

constexpr char kVob[] = "VIDEO_TS/VTS_01_1.VOB";
// Sectors of the VOB file that fail: one alone, two together, one near its end.
const std::vector<uint64_t> kDamaged = {10, 100, 101, 300};
// Requests that may reach a damaged sector: the read it falls in, the read
// that starts at it, and three tries of it alone; a device may split one.
constexpr int kMaxRequestsPerSector = 8;

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string Image() { return std::string(TOLVANE_IMAGE_DIR) + "/pal_disc_udf.iso"; }

std::unique_ptr<Volume> MountPath(const std::string& path) {
    uint32_t systemError = 0;
    std::shared_ptr<sorvat::SectorSource> source = sorvat::OpenImage(path, &systemError);
    EXPECT_TRUE(source) << path << ": error " << systemError;
    std::unique_ptr<Volume> volume;
    if (source) {
        EXPECT_EQ(Volume::Mount(source, volume), Error::kNone);
    }
    return volume;
}

// The VOB file's bytes and its first sector on the healthy image.
struct Healthy {
    std::string bytes;
    uint64_t firstSector = 0;
};

Healthy ReadHealthy() {
    Healthy healthy;
    std::unique_ptr<Volume> volume = MountPath(Image());
    Node node;
    if (!volume || volume->Lookup(kVob, node) != Error::kNone || node.extents.size() != 1)
        return healthy;
    healthy.firstSector = node.extents[0].sector;
    healthy.bytes.resize(node.size);
    FileReader reader(volume->source(), node);
    uint32_t done = 0;
    reader.Read(0, healthy.bytes.data(), static_cast<uint32_t>(node.size), &done);
    healthy.bytes.resize(done);
    return healthy;
}

std::vector<FailingDrive::Range> Ranges(uint64_t first) {
    std::vector<FailingDrive::Range> ranges;
    for (uint64_t s : kDamaged) ranges.push_back({first + s, first + s});
    return ranges;
}

class OnFailingDrive : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        healthy_ = ReadHealthy();
        ASSERT_GT(healthy_.bytes.size(), (kDamaged.back() + 10) * 2048);
        drive_.reset(new FailingDrive(Image(), Ranges(healthy_.firstSector), GetParam()));
        if (!drive_->unavailable().empty()) GTEST_SKIP() << drive_->unavailable();
    }
    Healthy healthy_;
    std::unique_ptr<FailingDrive> drive_;
};

// Read as a host reads a file, in 64 KiB pieces, stepping over each sector
// that fails: exactly the damaged sectors are lost and every other byte is
// the image's. Once healed, the mount reads it whole when told to forget the damage.
TEST_P(OnFailingDrive, OnlyTheDamagedSectorsAreLost) {
    std::unique_ptr<Volume> volume = MountPath(drive_->path());
    ASSERT_TRUE(volume);
    Node node;
    ASSERT_EQ(volume->Lookup(kVob, node), Error::kNone);
    FileReader reader(volume->source(), node);
    std::vector<char> buffer(65536);
    std::vector<uint64_t> lost;
    for (uint64_t at = 0; at < node.size;) {
        uint32_t done = 0;
        Error error = reader.Read(at, buffer.data(), static_cast<uint32_t>(buffer.size()), &done);
        ASSERT_EQ(memcmp(buffer.data(), healthy_.bytes.data() + at, done), 0) << "at " << at;
        at += done;
        if (error == Error::kUnreadable) {
            lost.push_back(at / 2048);
            at += 2048;
        } else {
            ASSERT_EQ(error, Error::kNone);
            ASSERT_NE(done, 0u);
        }
    }
    EXPECT_EQ(lost, kDamaged);
    for (uint64_t s : kDamaged) {
        int touched = drive_->Touched(healthy_.firstSector + s);
        EXPECT_GE(touched, 1);
        EXPECT_LE(touched, kMaxRequestsPerSector) << "sector " << s << " of the file";
    }

    // The mount remembers the damage: the file opened again fails there at
    // once, the drive not asked, even though it would read now; told to
    // forget, the mount reads the file whole.
    drive_->SetBad({});
    const size_t asked = drive_->Requests().size();
    ASSERT_EQ(volume->Lookup(kVob, node), Error::kNone);
    FileReader remembered(volume->source(), node);
    uint32_t done = 0;
    EXPECT_EQ(remembered.Read(kDamaged[0] * 2048, buffer.data(), 2048, &done), Error::kUnreadable);
    EXPECT_EQ(drive_->Requests().size(), asked);

    volume->ForgetDamage();
    ASSERT_EQ(volume->Lookup(kVob, node), Error::kNone);
    FileReader again(volume->source(), node);
    std::string bytes(node.size, '\0');
    EXPECT_EQ(again.Read(0, bytes.data(), static_cast<uint32_t>(bytes.size()), &done),
              Error::kNone);
    EXPECT_EQ(done, node.size);
    EXPECT_TRUE(bytes == healthy_.bytes);
}

// A disc's open probes the first sector of every cell. A damaged sector
// before a probed one in its block (the sector just before a cell, or one a
// few sectors before, as first seen on a drive) loses only itself: the open
// succeeds, and no other sector fails on its own.
TEST(ProbesOnFailingDrive, ADamagedSectorBeforeAProbedOneLosesOnlyItself) {
    kit::AngleTitle title;
    title.blocks = {{3, true, 3}};
    const kit::AngleDisc disc = kit::MakeAngleDisc(title);
    kit::TempDir dir;
    kit::WriteDisc(dir, disc.disc);
    const kit::SectorImage image = kit::BuildImage(kit::FolderImageFiles(dir.file("VIDEO_TS")));
    const std::string path = dir.file("angles.iso");
    ASSERT_TRUE(image.WriteTo(path));
    const uint64_t vobAt = image.where.at("data:VIDEO_TS/VTS_01_1.VOB");
    std::set<uint32_t> probed;
    for (const kit::Cell& cell : disc.disc.titleSets[0].title.cells)
        probed.insert(cell.firstSector);
    std::vector<uint32_t> damaged = {16};
    for (uint32_t s : probed)
        if (s > 0 && probed.count(s - 1) == 0) damaged.push_back(s - 1);
    for (uint32_t bad : damaged) {
        if (probed.count(bad) != 0) continue;
        SCOPED_TRACE("sector " + std::to_string(bad) + " of the VOB file damaged");
        FailingDrive drive(path, {{vobAt + bad, vobAt + bad}}, false);
        if (!drive.unavailable().empty()) GTEST_SKIP() << drive.unavailable();
        kit::MappedDrive letter('Q', drive.path());
        kit::RipperRef ripper = kit::RipperRef::Create();
        ASSERT_TRUE(ripper);
        EXPECT_EQ(ripper->Open("Q:\\VIDEO_TS\\VIDEO_TS.IFO"), S_OK);
        for (const FailingDrive::Request& r : drive.Requests())
            if (r.failed && r.length == 2048) {
                EXPECT_EQ(r.offset / 2048, vobAt + bad) << "a healthy sector failed alone";
            }
        EXPECT_LE(drive.Touched(vobAt + bad), kMaxRequestsPerSector);
    }
}

// One open of a disc asks the drive for a damaged sector a bounded number of
// times however many of its probes pass it. The cells beside the damaged
// sector are probed in turn with other cells' probes between them, enough of
// them that the mount's cache has let the damaged sector's block go each
// time (as the probe of a whole VOB after the probes of its cells does on a
// real disc): every probe opens the VOB file again, and each comes back to
// the damaged sector. Its second open, and a rip, read it afresh (a host that
// opens again after the disc was cleaned reads it whole).
TEST(ProbesOnFailingDrive, ADamagedSectorIsAskedForAFewTimesAnOpenHoweverManyProbesPassIt) {
    constexpr uint32_t kBad = 40;    // in the second 64 KiB block of the VOB file
    constexpr int kPasses = 5;       // cells right after it, probed one by one
    constexpr int kBetween = 40;     // far cells probed between two of them, a block each
    kit::Disc disc;
    disc.titleSets.resize(1);
    kit::Domain& title = disc.titleSets[0].title;
    uint8_t id = 1;
    uint32_t far = 64;
    for (int pass = 0; pass < kPasses; ++pass) {
        const uint32_t near = kBad + 1 + uint32_t(pass);
        title.cells.push_back({.vobId = 1, .cellId = id++, .firstSector = near, .lastSector = near});
        for (int i = 0; i < kBetween; ++i, far += 32)
            title.cells.push_back({.vobId = 1, .cellId = id++, .firstSector = far, .lastSector = far});
    }
    disc.titleSets[0].pgcs = {{.programMap = {1}, .cells = {{kit::Time(0, 0, 1, 0), 1, 1}}}};
    kit::TempDir dir;
    kit::WriteDisc(dir, disc);
    const kit::SectorImage image = kit::BuildImage(kit::FolderImageFiles(dir.file("VIDEO_TS")));
    const std::string path = dir.file("probed.iso");
    ASSERT_TRUE(image.WriteTo(path));
    const uint64_t bad = image.where.at("data:VIDEO_TS/VTS_01_1.VOB") + kBad;

    FailingDrive drive(path, {{bad, bad}}, false);
    if (!drive.unavailable().empty()) GTEST_SKIP() << drive.unavailable();
    kit::MappedDrive letter('Q', drive.path());
    kit::RipperRef ripper = kit::RipperRef::Create();
    ASSERT_TRUE(ripper);
    ASSERT_EQ(ripper->Open("Q:\\VIDEO_TS\\VIDEO_TS.IFO"), S_OK);
    const int once = drive.Touched(bad);
    EXPECT_GE(once, 1);
    EXPECT_LE(once, kMaxRequestsPerSector);

    drive.SetBad({});
    ASSERT_EQ(ripper->Open("Q:\\VIDEO_TS\\VIDEO_TS.IFO"), S_OK);
    EXPECT_GT(drive.Touched(bad), once) << "the second open did not read the sector again";
}

// Through the component: the rip of the damaged VOB fails as a failed read,
// having delivered only bytes of the disc, all before the damage; after the
// damage heals, the same rip gives the VOB whole.
TEST_P(OnFailingDrive, TheComponentsRipFailsAtTheDamageWithNothingMadeUp) {
    kit::MappedDrive letter('Q', drive_->path());
    kit::RipperRef ripper = kit::RipperRef::Create();
    ASSERT_TRUE(ripper);
    ASSERT_EQ(ripper->Open("Q:\\VIDEO_TS\\VIDEO_TS.IFO"), S_OK);
    const VobInfo* vobs = nullptr;
    ULONG count = 0;
    ASSERT_EQ(ripper->GetTitleVobs(1, &vobs, &count), S_OK);
    ASSERT_GE(count, 1u);
    const ULONG vob = vobs[0].vobId;
    const uint64_t start = vobs[0].cells[0].startOffset;
    const uint64_t damage = kDamaged.front() * 2048;
    ASSERT_LT(start, damage);

    kit::RipSink failed;
    EXPECT_EQ(ripper->RipTitleVob(kit::RipSink::Plain, &failed, 1, vob), RIPPER_E_FILE_READ);
    EXPECT_LE(failed.bytes.size(), damage - start);
    EXPECT_TRUE(Text(failed.bytes) == healthy_.bytes.substr(start, failed.bytes.size()));

    drive_->SetBad({});
    kit::RipSink whole;
    EXPECT_EQ(ripper->RipTitleVob(kit::RipSink::Plain, &whole, 1, vob), S_OK);
    EXPECT_GT(whole.bytes.size(), kDamaged.back() * 2048 - start);
    EXPECT_TRUE(Text(whole.bytes) == healthy_.bytes.substr(start, whole.bytes.size()));
}

// What a host learns of unreadable sectors through ITolvaneReadErrors.
struct Told {
    std::vector<UnreadableRange> ranges;
    static HRESULT STDMETHODCALLTYPE Range(void* context, const UnreadableRange* range) {
        static_cast<Told*>(context)->ranges.push_back(*range);
        return S_OK;
    }
};

ITolvaneReadErrors* ReadErrorsOf(kit::RipperRef& ripper) {
    ITolvaneReadErrors* errors = nullptr;
    EXPECT_EQ(ripper->QueryInterface(IID_ITolvaneReadErrors, reinterpret_cast<void**>(&errors)),
              S_OK);
    return errors;
}

// Asked to, the component delivers each damaged sector as zeros and tells
// each run of them once (sectors 100 and 101 are one range), with the file,
// the offsets and the place in the rip; every other byte is the disc's.
// Asked only to report, it stops where the default does and names the first
// damaged sector. Once healed, the damaged ranges read alone give the disc's
// bytes.
TEST_P(OnFailingDrive, TheComponentPadsAndTellsEachDamagedRange) {
    kit::MappedDrive letter('Q', drive_->path());
    kit::RipperRef ripper = kit::RipperRef::Create();
    ASSERT_TRUE(ripper);
    ASSERT_EQ(ripper->Open("Q:\\VIDEO_TS\\VIDEO_TS.IFO"), S_OK);
    ITolvaneReadErrors* errors = ReadErrorsOf(ripper);
    ASSERT_NE(errors, nullptr);
    const VobInfo* vobs = nullptr;
    ULONG count = 0;
    ASSERT_EQ(ripper->GetTitleVobs(1, &vobs, &count), S_OK);
    const ULONG vob = vobs[0].vobId;
    const uint64_t start = vobs[0].cells[0].startOffset;
    const uint64_t end = vobs[0].cells[vobs[0].cellCount - 1].endOffset;
    ASSERT_GT(end, (kDamaged.back() + 1) * 2048);

    Told told;
    ASSERT_EQ(errors->SetReadErrorMode(TOLVANE_READ_ERRORS_REPORT, Told::Range, &told), S_OK);
    kit::RipSink stopped;
    EXPECT_EQ(ripper->RipTitleVob(kit::RipSink::Plain, &stopped, 1, vob), RIPPER_E_FILE_READ);
    ASSERT_EQ(told.ranges.size(), 1u);
    EXPECT_EQ(told.ranges[0].fileOffset, kDamaged.front() * 2048);
    EXPECT_EQ(told.ranges[0].sectors, 1u);
    EXPECT_EQ(told.ranges[0].ripOffset, kDamaged.front() * 2048 - start);
    EXPECT_LE(stopped.bytes.size(), told.ranges[0].ripOffset);

    told.ranges.clear();
    ASSERT_EQ(errors->SetReadErrorMode(TOLVANE_READ_ERRORS_PAD, Told::Range, &told), S_OK);
    kit::RipSink padded;
    ASSERT_EQ(ripper->RipTitleVob(kit::RipSink::Plain, &padded, 1, vob), S_OK);
    std::string expected = healthy_.bytes.substr(start, end - start);
    for (uint64_t s : kDamaged) expected.replace(s * 2048 - start, 2048, 2048, '\0');
    EXPECT_TRUE(Text(padded.bytes) == expected);
    struct Want {
        uint64_t sector;
        ULONG sectors;
    };
    const Want want[] = {{10, 1}, {100, 2}, {300, 1}};
    ASSERT_EQ(told.ranges.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const UnreadableRange& r = told.ranges[i];
        SCOPED_TRACE("range " + std::to_string(i));
        EXPECT_EQ(r.titleSet, 1);
        EXPECT_EQ(r.isMenu, 0);
        EXPECT_EQ(r.fileNumber, 1);
        EXPECT_EQ(r.offset, want[i].sector * 2048);
        EXPECT_EQ(r.fileOffset, want[i].sector * 2048);
        EXPECT_EQ(r.ripOffset, want[i].sector * 2048 - start);
        EXPECT_EQ(r.sectors, want[i].sectors);
        EXPECT_EQ(r.bytes, want[i].sectors * 2048);
    }

    // A host that stops at a range stops the rip.
    struct Refuse {
        static HRESULT STDMETHODCALLTYPE Range(void*, const UnreadableRange*) { return E_FAIL; }
    };
    ASSERT_EQ(errors->SetReadErrorMode(TOLVANE_READ_ERRORS_PAD, Refuse::Range, nullptr), S_OK);
    kit::RipSink refused;
    EXPECT_EQ(ripper->RipTitleVob(kit::RipSink::Plain, &refused, 1, vob), E_FAIL);
    EXPECT_LT(refused.bytes.size(), (kDamaged[1] + 1) * 2048 - start);
    ASSERT_EQ(errors->SetReadErrorMode(TOLVANE_READ_ERRORS_PAD, Told::Range, &told), S_OK);

    drive_->SetBad({});
    told.ranges.clear();
    for (const Want& w : want) {
        kit::RipSink again;
        ASSERT_EQ(errors->RipVobSetRange(kit::RipSink::Plain, &again, 1, 0, w.sector * 2048,
                                         w.sectors * 2048),
                  S_OK);
        EXPECT_TRUE(Text(again.bytes) == healthy_.bytes.substr(w.sector * 2048, w.sectors * 2048));
    }
    EXPECT_TRUE(told.ranges.empty());
    errors->Release();
}

// The angle rip of one program takes the read-error mode for the angle's
// units: a damaged sector inside a unit stops it by default and is padded and
// told when asked, at its place in the program's rip; a damaged NAV pack ends
// it whatever the mode, as the angle's way on is lost there.
TEST(AngleOnFailingDrive, AProgramOfOneAnglePadsItsUnitsButNotItsNavPacks) {
    kit::AngleTitle title;
    title.blocks = {{3, true, 3}};
    title.programMap = {1, 3, 5};  // p a1 | a2 a3 | p: program 2 plays cell a2 with angle 2
    const kit::AngleDisc disc = kit::MakeAngleDisc(title);
    kit::TempDir dir;
    const kit::WrittenDisc written = kit::WriteDisc(dir, disc.disc);
    const kit::SectorImage image = kit::BuildImage(kit::FolderImageFiles(dir.file("VIDEO_TS")));
    const std::string path = dir.file("angles.iso");
    ASSERT_TRUE(image.WriteTo(path));
    const uint64_t vobAt = image.where.at("data:VIDEO_TS/VTS_01_1.VOB");
    const std::vector<uint32_t> sectors = kit::ProgramSectors(disc, 2, 2);
    ASSERT_GT(sectors.size(), 2u);
    // A sector of the cell's first unit, and the NAV pack that begins its
    // second unit (the walk reads one for each unit; the cell's first sector
    // is read by the open's probe too).
    const uint32_t data = sectors[1];
    const uint16_t vob = disc.disc.titleSets[0].pgcs[0].cells[2].vobId;
    uint32_t nav = 0;
    for (const kit::NavPack& p : disc.disc.titleSets[0].title.navPacks)
        if (p.vobId == vob && (p.smlCategory & 0x2000) != 0 && p.sector != sectors[0] && nav == 0)
            nav = p.sector;
    ASSERT_NE(nav, 0u);
    const size_t navAt = size_t(std::find(sectors.begin(), sectors.end(), nav) - sectors.begin());
    const std::vector<uint8_t> whole = kit::SectorBytes(disc.disc.titleSets[0].title, sectors);

    // Each damage on a drive of its own: a mount caches what it read.
    struct Ripped {
        HRESULT stopped = S_OK, padded = S_OK;
        kit::RipSink bytes;
        Told told;
    };
    auto rip = [&](uint32_t bad, Ripped& out) {
        FailingDrive drive(path, {{vobAt + bad, vobAt + bad}}, false);
        if (!drive.unavailable().empty()) GTEST_SKIP() << drive.unavailable();
        kit::MappedDrive letter('Q', drive.path());
        kit::RipperRef ripper = kit::RipperRef::Create();
        ASSERT_TRUE(ripper);
        HRESULT opened = ripper->Open("Q:\\VIDEO_TS\\VIDEO_TS.IFO");
        ASSERT_EQ(opened, S_OK);
        ITolvaneReadErrors* errors = ReadErrorsOf(ripper);
        ITolvaneProgramAngles* programs = nullptr;
        ASSERT_EQ(
            ripper->QueryInterface(IID_ITolvaneProgramAngles, reinterpret_cast<void**>(&programs)),
            S_OK);
        kit::RipSink stopped;
        out.stopped = programs->RipProgramAngle(kit::RipSink::Extended, &stopped, 1, 1, 2, 2);
        EXPECT_LT(stopped.bytes.size(), whole.size());
        EXPECT_EQ(errors->SetReadErrorMode(TOLVANE_READ_ERRORS_PAD, Told::Range, &out.told), S_OK);
        out.padded = programs->RipProgramAngle(kit::RipSink::Extended, &out.bytes, 1, 1, 2, 2);
        programs->Release();
        errors->Release();
    };

    Ripped unit;
    ASSERT_NO_FATAL_FAILURE(rip(data, unit));
    if (IsSkipped()) return;
    EXPECT_EQ(unit.stopped, RIPPER_E_FILE_READ);
    EXPECT_EQ(unit.padded, S_OK);
    std::vector<uint8_t> expected = whole;
    std::fill(expected.begin() + 2048, expected.begin() + 4096, 0);
    EXPECT_EQ(kit::FirstDifference(expected, unit.bytes.bytes), "");
    ASSERT_EQ(unit.told.ranges.size(), 1u);
    EXPECT_EQ(unit.told.ranges[0].offset, uint64_t(data) * 2048);
    EXPECT_EQ(unit.told.ranges[0].ripOffset, 2048u);
    EXPECT_EQ(unit.told.ranges[0].sectors, 1u);

    Ripped navPack;
    ASSERT_NO_FATAL_FAILURE(rip(nav, navPack));
    EXPECT_EQ(navPack.stopped, RIPPER_E_FILE_READ);
    EXPECT_EQ(navPack.padded, RIPPER_E_FILE_READ);
    EXPECT_EQ(navPack.bytes.bytes.size(), navAt * 2048) << "the sectors before the NAV pack";
    EXPECT_TRUE(navPack.told.ranges.empty());
}

INSTANTIATE_TEST_SUITE_P(Library, OnFailingDrive, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "LoopDevice" : "FuseFile";
                         });

}  // namespace
