// The same title range streamed through the disc I/O layer twice in one
// process: once served by the operating system, once by the disc-access
// library (the scriptable test library, serving the same folder). The figure
// that counts is their ratio (library / native time per rip, inverted so that
// 1.0 means no cost and more is better); the library adds one virtual call per
// operation.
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

void Rip(benchmark::State& state, CDvdIO& io) {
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
}

// No library anywhere: every file is the operating system's.
void BM_Native(benchmark::State& state) {
    CDvdIO io;
    Rip(state, io);
}

// The library is loaded (the layer's bare-name candidate finds this copy) and
// serves drive 0x40, which is every Linux path, from the root.
void BM_Library(benchmark::State& state) {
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
    {
        CDvdIO io;
        Rip(state, io);
        if (control->log(nullptr, 0) == 0) state.SkipWithError("the library served nothing");
    }
    control->reset();
    dlclose(module);
}

void Register() {
    for (int round = 0; round < 5; ++round) {
        benchmark::RegisterBenchmark("Native", BM_Native)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
        benchmark::RegisterBenchmark("Library", BM_Library)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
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
        auto native = best_.find("Native");
        auto library = best_.find("Library");
        if (native == best_.end() || library == best_.end()) return;
        const double gib = static_cast<double>(kRange) / (1ull << 30);
        std::printf("\nbest of 5 rounds, StreamCell of 512 MiB over two files:\n");
        std::printf("  native back end   %7.2f GiB/s\n", gib / native->second);
        std::printf("  library back end  %7.2f GiB/s\n", gib / library->second);
        std::printf("  ratio             %7.3f (library / native throughput; target >= 0.95)\n",
                    native->second / library->second);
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
