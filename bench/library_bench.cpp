// The disc I/O layer on its two back ends in one process: served by the
// operating system, and by the disc-access library (the scriptable test
// library, serving the same folders). Two title rips through a ripper: a
// 512 MiB title of 16 cells over two VOB files (throughput), and title 1 of
// the NTSC sample disc (many small operations). The figures that count are the
// ratios, native time / library time (1.0 means the library costs nothing);
// the library adds one virtual call per operation.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "compare.h"
#include "disclib/disclib_control.h"
#include "rip/ripper.h"
#include "title_disc.h"

namespace {

bench::TitleDisc* bigDisc = nullptr;

// The library's objects live while a layer that it serves does: a layer on the
// library holds at least its manager and one mounted file system.
void CheckServed(benchmark::State& state, const DiscLibControl* control) {
    if (control != nullptr && control->liveObjects() < 2)
        state.SkipWithError("the library served nothing");
}

const char kSampleDisc[] = TOLVANE_SOURCE_DIR "/tests/data/ntsc_disc/VIDEO_TS/VIDEO_TS.IFO";

struct Tally {
    uint64_t sum = 0;
    uint64_t bytes = 0;
};

HRESULT STDMETHODCALLTYPE Count(void* context, const BYTE* data, LONG length) {
    auto* tally = static_cast<Tally*>(context);
    tally->sum = bench::Consume(data, static_cast<size_t>(length), tally->sum);
    tally->bytes += static_cast<uint64_t>(length);
    return S_OK;
}

// Title 1 of title set 1 of the disc at `ifo`, through a ripper as a host uses it.
void RipTitleOf(const char* ifo, benchmark::State& state, const DiscLibControl* control) {
    CRipper* ripper = CRipper::New(nullptr);
    ITolvane2* api = nullptr;
    if (ripper == nullptr ||
        ripper->QueryInterface(IID_ITolvane2, reinterpret_cast<void**>(&api)) != S_OK) {
        state.SkipWithError("no ripper");
        if (ripper != nullptr) CRipper::Delete(ripper);
        return;
    }
    if (api->Open(ifo) != S_OK) state.SkipWithError("cannot open the disc");
    Tally tally;
    for (auto _ : state) {
        if (api->RipTitle(Count, &tally, 1, 1) != S_OK) state.SkipWithError("RipTitle failed");
    }
    benchmark::DoNotOptimize(tally.sum);
    state.SetBytesProcessed(static_cast<int64_t>(tally.bytes));
    CheckServed(state, control);
    api->Release();
}

void RipBigTitle(benchmark::State& state, const DiscLibControl* control) {
    RipTitleOf(bigDisc->ifo.c_str(), state, control);
}
void RipSampleTitle(benchmark::State& state, const DiscLibControl* control) {
    RipTitleOf(kSampleDisc, state, control);
}

using Workload = void (*)(benchmark::State&, const DiscLibControl*);

// No library anywhere: every file is the operating system's (and every open on
// an unmounted drive looks for the library again, as the layer must).
void Native(benchmark::State& state, Workload workload) { workload(state, nullptr); }

// The library is loaded (the layer's bare-name candidate finds this copy) and
// serves drive 0x40, which is every Linux path, from the root.
void Library(benchmark::State& state, Workload workload) {
    void* module = dlopen(DISCLIB_PATH, RTLD_NOW);
    auto get = module != nullptr
                   ? reinterpret_cast<GetDiscLibControlFn>(dlsym(module, "GetDiscLibControl"))
                   : nullptr;
    if (get == nullptr) {
        state.SkipWithError("cannot load " DISCLIB_PATH);
        if (module != nullptr) dlclose(module);
        return;
    }
    const DiscLibControl* control = get();
    control->reset();
    control->serve(0x40, "");
    control->setLogging(FALSE);  // the test library's own bookkeeping is not what is measured
    workload(state, control);
    control->reset();
    dlclose(module);
}

// Round by round, each workload natively then through the library.
void Register() {
    for (int round = 0; round < bench::kRounds; ++round) {
        for (auto [name, workload] : {std::pair<const char*, Workload>{"Big", RipBigTitle},
                                      std::pair<const char*, Workload>{"Title", RipSampleTitle}}) {
            bench::RegisterAlternating(
                std::string(name) + "Native",
                [workload](benchmark::State& state) { Native(state, workload); },
                std::string(name) + "Library",
                [workload](benchmark::State& state) { Library(state, workload); }, 1);
        }
    }
}

// Per workload, the ratio of the native time to the library time, round by round.
class LibraryReporter : public bench::RoundsReporter {
  public:
    void Finalize() override {
        RoundsReporter::Finalize();
        std::printf("\nper round, the native time over the library's (above 1: the library is "
                    "faster)\n%s\n",
                    figures::Header().c_str());
        Print("Big", "library / native, RipTitle of 512 MiB over two VOBs");
        Print("Title", "library / native, RipTitle of the NTSC sample title");
    }
    void Print(const std::string& name, const char* what) {
        char detail[96];
        std::snprintf(detail, sizeof detail, "%.3f ms / %.3f ms", Median(name + "Library") * 1e3,
                      Median(name + "Native") * 1e3);
        PrintRow(what, Ratios(name + "Native", name + "Library"), ">= 0.95", detail);
    }
};

}  // namespace

int main(int argc, char** argv) {
    unsetenv("CommonProgramFiles");  // the library is only found where this program put it
    benchmark::Initialize(&argc, argv);
    bench::TitleDisc generated("library_bench");
    bigDisc = &generated;
    Register();
    LibraryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
