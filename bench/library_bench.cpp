// The disc I/O layer on its two back ends in one process: served by the
// operating system, and by the disc-access library (the scriptable test
// library, serving the same folders). Two workloads: a 512 MiB title range
// streamed over two VOB files (throughput), and RipTitle of title 1 of the
// NTSC sample disc through a ripper (many small operations). The figures that count are the
// ratios, native time / library time (1.0 means the library costs nothing);
// the library adds one virtual call per operation.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "disclib/disclib_control.h"
#include "io/dvd_io.h"
#include "rip/ripper.h"
#include "rip/streamer.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFileSize = 256ull << 20;  // two files, 512 MiB in all
constexpr uint64_t kRange = 2 * kFileSize;

inline uint64_t Consume(const BYTE* data, size_t length, uint64_t sum) {
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        sum += word;
    }
    for (; i < length; ++i) sum += data[i];
    return sum;
}

struct Files {
    fs::path dir;
    std::string base;  // with a final separator

    Files() {
        dir = fs::temp_directory_path() /
              ("tolvane-libbench-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        base = dir.string() + "/";
        std::vector<BYTE> block(1 << 20);
        for (int k = 1; k <= 2; ++k) {
            std::string path = base + "VTS_01_" + std::to_string(k) + ".VOB";
            std::FILE* f = std::fopen(path.c_str(), "wb");
            if (f == nullptr) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                std::exit(1);
            }
            for (uint64_t at = 0; at < kFileSize; at += block.size()) {
                for (size_t i = 0; i < block.size(); ++i)
                    block[i] = static_cast<BYTE>((at + i) * 2654435761u >> 13);
                std::fwrite(block.data(), 1, block.size(), f);
            }
            std::fclose(f);
        }
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Files* files = nullptr;

HRESULT STDMETHODCALLTYPE Sum(void* context, const BYTE* data, LONG length) {
    auto* sum = static_cast<uint64_t*>(context);
    *sum = Consume(data, static_cast<size_t>(length), *sum);
    return S_OK;
}

// The library's objects live while a layer that it serves does: a layer on the
// library holds at least its manager and one mounted file system.
void CheckServed(benchmark::State& state, const DiscLibControl* control) {
    if (control != nullptr && control->liveObjects() < 2)
        state.SkipWithError("the library served nothing");
}

void RipRange(benchmark::State& state, const DiscLibControl* control) {
    CDvdIO io;
    CellInfo cell{};
    cell.titleSet = 1;
    cell.vobId = 1;
    cell.cellId = 1;
    cell.startOffset = 0;
    cell.endOffset = kRange;
    for (auto _ : state) {
        uint64_t sum = 0;
        if (StreamCell(io, files->base.c_str(), Sum, nullptr, &sum, &cell) != S_OK)
            state.SkipWithError("StreamCell failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRange);
    CheckServed(state, control);
}

const char kSampleDisc[] = TOLVANE_SOURCE_DIR "/tests/data/ntsc_disc/VIDEO_TS/VIDEO_TS.IFO";

struct Tally {
    uint64_t sum = 0;
    uint64_t bytes = 0;
};

HRESULT STDMETHODCALLTYPE Count(void* context, const BYTE* data, LONG length) {
    auto* tally = static_cast<Tally*>(context);
    tally->sum = Consume(data, static_cast<size_t>(length), tally->sum);
    tally->bytes += static_cast<uint64_t>(length);
    return S_OK;
}

// Title 1 of title set 1 of the sample disc, through a ripper as a host uses it.
void RipSampleTitle(benchmark::State& state, const DiscLibControl* control) {
    CRipper* ripper = CRipper::New();
    ITolvane2* api = nullptr;
    if (ripper == nullptr ||
        ripper->QueryInterface(IID_ITolvane2, reinterpret_cast<void**>(&api)) != S_OK) {
        state.SkipWithError("no ripper");
        if (ripper != nullptr) CRipper::Delete(ripper);
        return;
    }
    if (api->Open(kSampleDisc) != S_OK) state.SkipWithError("cannot open the sample disc");
    Tally tally;
    for (auto _ : state) {
        if (api->RipTitle(Count, &tally, 1, 1) != S_OK) state.SkipWithError("RipTitle failed");
    }
    benchmark::DoNotOptimize(tally.sum);
    state.SetBytesProcessed(static_cast<int64_t>(tally.bytes));
    CheckServed(state, control);
    api->Release();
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

// Alternating the contenders round by round keeps a drift of the machine's
// load from favouring one of them.
void Register() {
    for (int round = 0; round < 5; ++round) {
        for (auto [name, workload] : {std::pair<const char*, Workload>{"Range", RipRange},
                                      std::pair<const char*, Workload>{"Title", RipSampleTitle}}) {
            benchmark::RegisterBenchmark((std::string(name) + "Native").c_str(), Native, workload)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.5);
            benchmark::RegisterBenchmark((std::string(name) + "Library").c_str(), Library, workload)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.5);
        }
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            double seconds = run.GetAdjustedRealTime() / 1e3;
            auto [it, fresh] = best_.emplace(run.run_name.function_name, seconds);
            if (!fresh && seconds < it->second) it->second = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nbest of 5 rounds; ratio = native time / library time (target >= 0.95)\n");
        Print("Range", "StreamCell of 512 MiB over two VOB files");
        Print("Title", "RipTitle of title 1 of the NTSC sample disc");
    }
    void Print(const std::string& name, const char* what) {
        auto native = best_.find(name + "Native");
        auto library = best_.find(name + "Library");
        if (native == best_.end() || library == best_.end()) return;
        std::printf("  %-52s native %8.3f ms  library %8.3f ms  ratio %6.3f\n", what,
                    native->second * 1e3, library->second * 1e3, native->second / library->second);
    }

  private:
    std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
    unsetenv("CommonProgramFiles");  // the library is only found where this program put it
    benchmark::Initialize(&argc, argv);
    Files generated;
    files = &generated;
    Register();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
