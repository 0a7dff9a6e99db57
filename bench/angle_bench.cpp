// The angle rip of a multi-angle title (ITolvaneAngles::RipTitleAngle) beside
// the rip of every cell of the same title (RipTitleEx), from the page cache
// into a callback that reads every byte, both in this process, in alternating
// rounds. The disc is one of the test kit's, laid out as a player plays it:
// a plain cell, a seamless block of four angles in interleaved units of a
// real disc's size (one or two VOB units of 0.4 to 1 MiB each), a plain cell.
// Two figures: how much sooner the angle rip is done (it reads a quarter of
// the block once, where RipTitleEx streams each angle cell's whole range, the
// other angles' units with it: the block four times), and what it delivers per
// second against what RipTitleEx delivers per second (the cost of finding the
// angle's units through their NAV packs, one sector read per unit).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "compare.h"
#include "kit/angle_disc.h"
#include "kit/disc_writer.h"
#include "kit/temp_dir.h"
#include "server/module.h"
#include "tolvane.h"

namespace {

constexpr int kAngles = 4;
constexpr int kUnits = 64;        // interleaved units of each angle
constexpr uint32_t kScale = 100;  // VOB units of 200 to 500 sectors
constexpr int kRounds = 9;

ITolvane2Ex* ex = nullptr;
ITolvaneAngles* angles = nullptr;
uint64_t titleBytes = 0;  // what RipTitleEx delivers
uint64_t angleBytes = 0;  // what RipTitleAngle delivers

HRESULT STDMETHODCALLTYPE SumEx(void* context, const BYTE* data, LONG length, LONG, LONG) {
    return bench::Sum(context, data, length);
}

void BM_RipTitleEx(benchmark::State& state) {
    for (auto _ : state) {
        uint64_t sum = 0;
        if (ex->RipTitleEx(SumEx, &sum, 1, 1) != S_OK) state.SkipWithError("RipTitleEx failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * titleBytes));
}

void BM_RipTitleAngle(benchmark::State& state) {
    for (auto _ : state) {
        uint64_t sum = 0;
        if (angles->RipTitleAngle(SumEx, &sum, 1, 1, 2) != S_OK)
            state.SkipWithError("RipTitleAngle failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * angleBytes));
}

// Two rows: the time ratio (RipTitleEx's time over the angle rip's) and the
// rate ratio (the angle rip's bytes per second over RipTitleEx's), with both
// rates in MB/s.
class AngleReporter : public bench::RoundsReporter {
  public:
    explicit AngleReporter(std::string label) : label_(std::move(label)) {}

    void Finalize() override {
        RoundsReporter::Finalize();
        const std::vector<double> times = Ratios("RipTitleEx", "RipTitleAngle");
        if (times.empty()) return;
        std::vector<double> rates;
        const double share = double(angleBytes) / double(titleBytes);
        for (double t : times) rates.push_back(t * share);
        const double angleRate = double(angleBytes) / 1e6 / Median("RipTitleAngle");
        const double titleRate = double(titleBytes) / 1e6 / Median("RipTitleEx");
        char detail[160];
        std::snprintf(detail, sizeof detail,
                      "RipTitleAngle %.0f MB/s (%.0f MB), RipTitleEx %.0f MB/s (%.0f MB)",
                      angleRate, double(angleBytes) / 1e6, titleRate, double(titleBytes) / 1e6);
        std::printf(
            "\nper round: RipTitleEx's time over RipTitleAngle's (above 1: the angle rip is done\n"
            "sooner), and the angle rip's bytes per second over RipTitleEx's\n");
        std::printf("%s\n", figures::Header().c_str());
        PrintRow("RipTitleEx / RipTitleAngle time, " + label_, times, "-", detail);
        PrintRow("RipTitleAngle / RipTitleEx MB/s, " + label_, rates, "-", "");
    }

  private:
    std::string label_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    kit::AngleTitle title;
    title.blocks = {{kAngles, true, kUnits}};
    title.sectorScale = kScale;
    const kit::AngleDisc disc = kit::MakeAngleDisc(title);
    kit::TempDir dir;
    const kit::WrittenDisc written = kit::WriteDisc(dir, disc.disc);
    titleBytes = uint64_t(disc.allSectors.size()) * kit::kSector;
    angleBytes = uint64_t(disc.angleSectors[1].size()) * kit::kSector;

    IClassFactory* factory = nullptr;
    ITolvane2* ripper = nullptr;
    if (FAILED(DllGetClassObject(CLSID_TolvaneRipper, IID_IClassFactory,
                                 reinterpret_cast<void**>(&factory))) ||
        FAILED(factory->CreateInstance(nullptr, IID_ITolvane2, reinterpret_cast<void**>(&ripper))))
        bench::Fail("angle_bench", "cannot create a ripper");
    factory->Release();
    if (FAILED(ripper->Open(written.vmgPath().c_str())))
        bench::Fail("angle_bench", "Open of the bench disc failed");
    if (FAILED(ripper->QueryInterface(IID_ITolvane2Ex, reinterpret_cast<void**>(&ex))) ||
        FAILED(ripper->QueryInterface(IID_ITolvaneAngles, reinterpret_cast<void**>(&angles))))
        bench::Fail("angle_bench", "the ripper has no angle rips");
    ULONGLONG counted = 0;
    if (angles->GetTitleAngleBytes(1, 1, 2, &counted) != S_OK || counted != angleBytes)
        bench::Fail("angle_bench", "angle 2 of the bench disc does not count as laid out");

    bench::RegisterAlternating("RipTitleEx", BM_RipTitleEx, "RipTitleAngle", BM_RipTitleAngle,
                               kRounds);
    char label[96];
    std::snprintf(label, sizeof label, "%d angles, %.0f MiB", kAngles,
                  double(disc.disc.titleSets[0].title.vobSectors) * kit::kSector / (1 << 20));
    AngleReporter reporter(label);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    angles->Release();
    ex->Release();
    ripper->Release();
    return 0;
}
