// StreamCell of a 1 GiB title range over two numbered VOB files, from the page
// cache into a callback that reads every byte, beside a plain read loop over
// the same files with the same 64 KiB buffer. Both run in the same process;
// the figure that counts is their ratio (streamer / plain loop).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "io/dvd_io.h"
#include "rip/streamer.h"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFileSize = 512ull << 20;  // two files, 1 GiB in all
constexpr uint64_t kRange = 2 * kFileSize;

// Reads every byte of a chunk; the same work for both contenders.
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
    std::string paths[2];

    Files() {
        dir =
            fs::temp_directory_path() / ("tolvane-bench-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        base = dir.string() + static_cast<char>(fs::path::preferred_separator);
        std::vector<BYTE> block(1 << 20);
        for (int k = 0; k < 2; ++k) {
            paths[k] = base + "VTS_01_" + std::to_string(k + 1) + ".VOB";
            std::FILE* f = std::fopen(paths[k].c_str(), "wb");
            if (f == nullptr) {
                std::fprintf(stderr, "cannot write %s\n", paths[k].c_str());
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
        HRESULT status = StreamCell(io, files->base.c_str(), Sum, nullptr, &sum, &cell);
        if (status != S_OK) state.SkipWithError("StreamCell failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRange);
}

// The reference: the operating system's own read call, one 64 KiB buffer.
void BM_PlainReadLoop(benchmark::State& state) {
    std::vector<BYTE> buffer(kChunkSize);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const std::string& path : files->paths) {
#ifdef _WIN32
            HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD n = 0;
            while (ReadFile(f, buffer.data(), kChunkSize, &n, nullptr) && n != 0)
                sum = Consume(buffer.data(), n, sum);
            CloseHandle(f);
#else
            int fd = ::open(path.c_str(), O_RDONLY);
            ssize_t n;
            while ((n = ::read(fd, buffer.data(), kChunkSize)) > 0)
                sum = Consume(buffer.data(), static_cast<size_t>(n), sum);
            ::close(fd);
#endif
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRange);
}

// Alternating the two contenders repetition by repetition keeps a drift of the
// machine's load from favouring one of them.
void Register() {
    for (int round = 0; round < 5; ++round) {
        benchmark::RegisterBenchmark("PlainReadLoop", BM_PlainReadLoop)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
        benchmark::RegisterBenchmark("StreamCell", BM_StreamCell)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
    }
}

// Remembers the best time per iteration of each contender, then prints the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, so that a saved run reads cleanly.
    RatioReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            double seconds = run.GetAdjustedRealTime() / 1e3;  // unit is ms
            auto [it, fresh] = best_.emplace(run.run_name.function_name, seconds);
            if (!fresh && seconds < it->second) it->second = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto plain = best_.find("PlainReadLoop");
        auto stream = best_.find("StreamCell");
        if (plain == best_.end() || stream == best_.end()) return;
        const double gib = static_cast<double>(kRange) / (1ull << 30);
        std::printf("\nbest of 5 rounds, 1 GiB over two files:\n");
        std::printf("  plain read loop  %7.2f GiB/s\n", gib / plain->second);
        std::printf("  StreamCell       %7.2f GiB/s\n", gib / stream->second);
        std::printf("  ratio            %7.3f (streamer / plain loop; target >= 0.95)\n",
                    plain->second / stream->second);
    }

  private:
    std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Files generated;
    files = &generated;
    Register();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
