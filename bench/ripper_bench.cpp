// RipTitle through the ripper's interface, from the page cache into a callback
// that reads every byte, beside a plain read loop over the same VOB files with
// a buffer of the same size. Both run in the same process; the figure that
// counts is their ratio (ripper / plain loop, in throughput).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "compare.h"
#include "server/module.h"
#include "title_disc.h"
#include "tolvane.h"

namespace {

bench::TitleDisc* disc = nullptr;
ITolvane2* ripper = nullptr;

void BM_RipTitle(benchmark::State& state) {
    for (auto _ : state) {
        uint64_t sum = 0;
        HRESULT status = ripper->RipTitle(bench::Sum, &sum, 1, 1);
        if (status != S_OK) state.SkipWithError("RipTitle failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bench::kTitleBytes);
}

void BM_PlainReadLoop(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bench::PlainReadLoop(disc->vobs));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bench::kTitleBytes);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::TitleDisc generated("ripper_bench");
    disc = &generated;

    IClassFactory* factory = nullptr;
    if (FAILED(DllGetClassObject(CLSID_TolvaneRipper, IID_IClassFactory,
                                 reinterpret_cast<void**>(&factory))) ||
        FAILED(factory->CreateInstance(nullptr, IID_ITolvane2, reinterpret_cast<void**>(&ripper))))
        bench::Fail("ripper_bench", "cannot create a ripper");
    factory->Release();
    HRESULT status = ripper->Open(generated.ifo.c_str());
    if (FAILED(status))
        bench::Fail("ripper_bench", "Open of the bench disc failed: " + std::to_string(status));

    bench::RegisterAlternating("PlainReadLoop", BM_PlainReadLoop, "RipTitle", BM_RipTitle,
                               bench::kRounds);
    char label[96];
    std::snprintf(label, sizeof label, "%u cells, %.1f GiB, %u files",
                  bench::kCells, static_cast<double>(bench::kTitleBytes) / (1ull << 30),
                  bench::kFiles);
    bench::RatioReporter reporter({"PlainReadLoop", "plain read loop"}, {"RipTitle", "RipTitle"},
                                  label, bench::kTitleBytes, "ripper / plain loop");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ripper->Release();
    return 0;
}
