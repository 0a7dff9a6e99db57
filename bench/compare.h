// What the benchmarks that set a contender beside a reference share: the work
// done on every byte, the plain read loop that is the usual reference, the
// alternating registration of the two, and the reporter that prints their ratio.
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

// The reference: the operating system's own read call over each file in turn,
// one 64 KiB buffer; returns the checksum of every byte read.
inline uint64_t PlainReadLoop(const std::vector<std::string>& paths) {
    std::vector<BYTE> buffer(kReadBuffer);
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

// The console report, remembering the best time per iteration of each
// benchmark by name (registered in milliseconds).
class BestTimeReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, so that a saved run reads cleanly.
    BestTimeReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            double seconds = run.GetAdjustedRealTime() / 1e3;  // unit is ms
            auto [it, fresh] = best_.emplace(run.run_name.function_name, seconds);
            if (!fresh && seconds < it->second) it->second = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }

  protected:
    // The best seconds per iteration of `name`, or nullptr if it never ran.
    const double* Best(const std::string& name) const {
        auto it = best_.find(name);
        return it == best_.end() ? nullptr : &it->second;
    }

  private:
    std::map<std::string, double> best_;
};

// One side of a comparison: its benchmark name, and how the summary shows it.
struct Side {
    std::string name;
    std::string shown;
};

// After the report, the best throughput of the reference and of the contender
// over the same `bytes`, and their ratio (contender / reference in throughput).
class RatioReporter : public BestTimeReporter {
  public:
    // `label` says what was read; `legend` names the ratio ("streamer / plain loop").
    RatioReporter(Side reference, Side contender, std::string label, uint64_t bytes,
                  std::string legend)
        : reference_(std::move(reference)),
          contender_(std::move(contender)),
          label_(std::move(label)),
          legend_(std::move(legend)),
          bytes_(bytes) {}

    void Finalize() override {
        BestTimeReporter::Finalize();
        const double* reference = Best(reference_.name);
        const double* contender = Best(contender_.name);
        if (reference == nullptr || contender == nullptr) return;
        const double gib = static_cast<double>(bytes_) / (1ull << 30);
        std::printf("\nbest of %d rounds, %s:\n", kRounds, label_.c_str());
        std::printf("  %-16s %7.2f GiB/s\n", reference_.shown.c_str(), gib / *reference);
        std::printf("  %-16s %7.2f GiB/s\n", contender_.shown.c_str(), gib / *contender);
        std::printf("  ratio            %7.3f (%s; target >= 0.95)\n", *reference / *contender,
                    legend_.c_str());
    }

  private:
    Side reference_, contender_;
    std::string label_, legend_;
    uint64_t bytes_;
};

}  // namespace bench
