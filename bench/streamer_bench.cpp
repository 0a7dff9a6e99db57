// StreamCell of a 1 GiB title range over two numbered VOB files, from the page
// cache into a callback that reads every byte, beside a plain read loop over
// the same files with the same 64 KiB buffer. Both run in the same process;
// the figure that counts is their ratio (streamer / plain loop).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "compare.h"
#include "io/dvd_io.h"
#include "stream/streamer.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFileSize = 512ull << 20;  // two files, 1 GiB in all
constexpr uint64_t kRange = 2 * kFileSize;

struct Files {
    fs::path dir;
    std::string base;  // with a final separator
    std::vector<std::string> paths;

    Files() {
        dir =
            fs::temp_directory_path() / ("tolvane-bench-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        base = dir.string() + static_cast<char>(fs::path::preferred_separator);
        std::vector<BYTE> block(1 << 20);
        for (int k = 0; k < 2; ++k) {
            paths.push_back(base + "VTS_01_" + std::to_string(k + 1) + ".VOB");
            std::FILE* f = std::fopen(paths[k].c_str(), "wb");
            if (f == nullptr) bench::Fail("streamer_bench", "cannot write " + paths[k]);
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

void BM_StreamCell(benchmark::State& state) {
    CDvdIO io;
    CellInfo cell{};
    cell.titleSet = 1;
    cell.vobId = 1;
    cell.cellId = 1;
    cell.startOffset = 0;
    cell.endOffset = kRange;
    for (auto _ : state) {
        uint64_t sum = 0;
        HRESULT status = StreamCell(io, files->base.c_str(), {bench::Sum, nullptr, &sum}, &cell);
        if (status != S_OK) state.SkipWithError("StreamCell failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRange);
}

void BM_PlainReadLoop(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bench::PlainReadLoop(files->paths));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRange);
}

}  // namespace

int main(int argc, char** argv) {
    static_assert(bench::kReadBuffer == kChunkSize, "the reference reads as the streamer does");
    benchmark::Initialize(&argc, argv);
    Files generated;
    files = &generated;
    bench::RegisterAlternating("PlainReadLoop", BM_PlainReadLoop, "StreamCell", BM_StreamCell,
                               bench::kRounds);
    bench::RatioReporter reporter({"PlainReadLoop", "plain read loop"},
                                  {"StreamCell", "StreamCell"}, "1 GiB over two files", kRange,
                                  "streamer / plain loop");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
