// What the benchmarks that set a contender beside a reference share: the work
// done on every byte, the plain read loop that is the usual reference, the
// alternating registration of the two, and the reporter that prints their
// per-round ratios as a row of figures.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "figures.h"
#include "platform/win32.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace bench {

constexpr int kRounds = 5;
constexpr size_t kReadBuffer = 65536;

// Ends a benchmark program whose input cannot be set up.
[[noreturn]] inline void Fail(const char* program, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program, what.c_str());
    std::exit(1);
}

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

// A data callback that consumes every byte into the uint64_t at `context`.
inline HRESULT STDMETHODCALLTYPE Sum(void* context, const BYTE* data, LONG length) {
    auto* sum = static_cast<uint64_t*>(context);
    *sum = Consume(data, static_cast<size_t>(length), *sum);
    return S_OK;
}

// A read buffer as fast as the system's copy allows: on a 64-byte boundary
// (a copy from the file cache into a buffer a few bytes past a page boundary,
// where the heap puts large blocks, runs several times slower on some
// processors).
struct ReadBuffer {
    std::vector<BYTE> bytes = std::vector<BYTE>(kReadBuffer + 63);
    BYTE* data() {
        return bytes.data() + (64 - reinterpret_cast<uintptr_t>(bytes.data()) % 64) % 64;
    }
};

// The reference: the operating system's own read call over each file in turn,
// one 64 KiB buffer; returns the checksum of every byte read.
inline uint64_t PlainReadLoop(const std::vector<std::string>& paths) {
    ReadBuffer buffer;
    uint64_t sum = 0;
    for (const std::string& path : paths) {
#ifdef _WIN32
        HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD n = 0;
        while (ReadFile(f, buffer.data(), kReadBuffer, &n, nullptr) && n != 0)
            sum = Consume(buffer.data(), n, sum);
        CloseHandle(f);
#else
        int fd = ::open(path.c_str(), O_RDONLY);
        ssize_t n;
        while ((n = ::read(fd, buffer.data(), kReadBuffer)) > 0)
            sum = Consume(buffer.data(), static_cast<size_t>(n), sum);
        ::close(fd);
#endif
    }
    return sum;
}

// Registers the reference and the contender one after the other, `rounds`
// times: alternating them keeps a drift of the machine's load from favouring
// one of them.
template <class Reference, class Contender>
void RegisterAlternating(const std::string& referenceName, Reference reference,
                         const std::string& contenderName, Contender contender, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        benchmark::RegisterBenchmark(referenceName.c_str(), reference)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
        benchmark::RegisterBenchmark(contenderName.c_str(), contender)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
    }
}

// Registers `rounds` rounds of single runs of the two, `runs` of each a round
// in the order A B, B A, A B, ... (bench/interleave's order for whole
// processes): a round's figure is then the ratio of the two medians of runs
// that saw the same moments of the machine (RoundsReporter::Ratios with
// `runs`), which a busy machine moves far less than a ratio of two stretches
// of half a second each.
template <class Reference, class Contender>
void RegisterInterleaved(const std::string& referenceName, Reference reference,
                         const std::string& contenderName, Contender contender, int rounds,
                         int runs) {
    for (int round = 0; round < rounds; ++round)
        for (int run = 0; run < 2 * runs; ++run) {
            const bool first = (run / 2 + run) % 2 == 0;
            auto* b = first ? benchmark::RegisterBenchmark(referenceName.c_str(), reference)
                            : benchmark::RegisterBenchmark(contenderName.c_str(), contender);
            b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
        }
}

// The console report, remembering the time per iteration of each run of
// each benchmark by name (registered in milliseconds), in the order of the
// rounds, and the load average as each run ended.
class RoundsReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, so that a saved run reads cleanly.
    RoundsReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime() / 1e3);
        }
        loads_.push_back(figures::LoadNow());
        ConsoleReporter::ReportRuns(runs);
    }

  protected:
    // Round by round, the reference's time over the contender's (above 1: the
    // contender is faster); empty when either never ran. With `runs`, a round
    // is that many runs of each (RegisterInterleaved), its ratio that of their
    // medians.
    std::vector<double> Ratios(const std::string& reference, const std::string& contender,
                               size_t runs = 1) const {
        std::vector<double> out;
        auto r = times_.find(reference), c = times_.find(contender);
        if (r == times_.end() || c == times_.end() || runs == 0) return out;
        for (size_t i = 0; i + runs <= r->second.size() && i + runs <= c->second.size();
             i += runs) {
            const auto at = [i, runs](const std::vector<double>& v) {
                return figures::Of(std::vector<double>(v.begin() + i, v.begin() + i + runs))
                    .median;
            };
            const double a = at(r->second), b = at(c->second);
            if (b > 0) out.push_back(a / b);
        }
        return out;
    }
    // The median seconds per iteration of `name`, 0 if it never ran.
    double Median(const std::string& name) const {
        auto it = times_.find(name);
        return it == times_.end() ? 0 : figures::Of(it->second).median;
    }
    const std::vector<double>& loads() const { return loads_; }

    // Prints a row of figures, after the console report.
    void PrintRow(const std::string& label, const std::vector<double>& ratios,
                  const std::string& goal, const std::string& detail) const {
        if (ratios.empty()) return;
        std::printf("%s\n", figures::Row(label, ratios, goal, loads_, "", detail).c_str());
    }

  private:
    std::map<std::string, std::vector<double>> times_;
    std::vector<double> loads_;
};

// One side of a comparison: its benchmark name, and how the summary shows it.
struct Side {
    std::string name;
    std::string shown;
};

// After the report, the per-round ratio of the contender's throughput to the
// reference's over the same `bytes`, and their median throughputs.
class RatioReporter : public RoundsReporter {
  public:
    // `label` says what was read; `legend` names the ratio ("streamer / plain loop").
    // `runs`: the runs of each side a round (RegisterInterleaved), 1 for
    // RegisterAlternating.
    RatioReporter(Side reference, Side contender, std::string label, uint64_t bytes,
                  std::string legend, size_t runs = 1)
        : reference_(std::move(reference)),
          contender_(std::move(contender)),
          label_(std::move(label)),
          legend_(std::move(legend)),
          bytes_(bytes),
          runs_(runs) {}

    void Finalize() override {
        RoundsReporter::Finalize();
        const std::vector<double> ratios = Ratios(reference_.name, contender_.name, runs_);
        if (ratios.empty()) return;
        const double gib = static_cast<double>(bytes_) / (1ull << 30);
        char detail[160];
        std::snprintf(detail, sizeof detail, "%s %.2f GiB/s, %s %.2f GiB/s",
                      contender_.shown.c_str(), gib / Median(contender_.name),
                      reference_.shown.c_str(), gib / Median(reference_.name));
        std::printf("\nper round, the reference's time over the contender's (above 1: faster)\n");
        std::printf("%s\n", figures::Header().c_str());
        PrintRow(legend_ + ", " + label_, ratios, ">= 0.95", detail);
    }

  private:
    Side reference_, contender_;
    std::string label_, legend_;
    uint64_t bytes_;
    size_t runs_;
};

}  // namespace bench
