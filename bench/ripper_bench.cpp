// RipTitle through the ripper's interface, from the page cache into a callback
// that reads every byte, beside a plain read loop over the same VOB files with
// a buffer of the same size. Both run in the same process; the figure that
// counts is their ratio (ripper / plain loop, in throughput).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "kit/disc_writer.h"
#include "kit/temp_dir.h"
#include "server/module.h"
#include "tolvane.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr uint32_t kCells = 16;
constexpr uint32_t kCellSectors = 16384;  // 32 MiB
constexpr uint32_t kFiles = 2;            // the title spans VTS_01_1.VOB and VTS_01_2.VOB
constexpr uint64_t kTitleBytes = uint64_t(kCells) * kCellSectors * kit::kSector;
constexpr size_t kBuffer = 65536;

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

HRESULT STDMETHODCALLTYPE Sum(void* context, const BYTE* data, LONG length) {
    auto* sum = static_cast<uint64_t*>(context);
    *sum = Consume(data, static_cast<size_t>(length), *sum);
    return S_OK;
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "ripper_bench: %s\n", what.c_str());
    std::exit(1);
}

// One title set whose one title plays 16 cells of 32 MiB in four programs;
// the VOB files are written block by block with a NAV pack at every cell start.
struct BenchDisc {
    kit::TempDir dir;
    std::string ifo;
    std::vector<std::string> vobs;

    BenchDisc() {
        kit::Disc disc;
        disc.titleSets.resize(1);
        kit::TitleSet& ts = disc.titleSets[0];
        kit::Pgc pgc;
        pgc.programMap = {1, 5, 9, 13};
        for (uint32_t c = 0; c < kCells; ++c) {
            kit::Cell cell;
            cell.vobId = 1;
            cell.cellId = static_cast<uint8_t>(c + 1);
            cell.firstSector = c * kCellSectors;
            cell.lastSector = (c + 1) * kCellSectors - 1;
            ts.title.cells.push_back(cell);
            pgc.cells.push_back({kit::Time(0, 0, 10, 0), 1, static_cast<uint8_t>(c + 1)});
        }
        ts.pgcs = {pgc};

        std::string folder = dir.file("VIDEO_TS");
        std::string sep(1, kit::Separator());
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        ifo = folder + sep + "VIDEO_TS.IFO";
        std::vector<uint8_t> vmg = kit::VmgIfoBytes(disc);
        std::vector<uint8_t> vts = kit::VtsIfoBytes(ts);
        if (!kit::WriteFile(ifo, vmg.data(), vmg.size()) ||
            !kit::WriteFile(folder + sep + "VTS_01_0.IFO", vts.data(), vts.size()))
            Fail("cannot write the information files under " + folder);

        std::vector<uint8_t> nav = kit::NavPackBytes(0, 0, 0);
        std::vector<uint8_t> block(kCellSectors * size_t(kit::kSector) / 4);
        const uint32_t cellsPerFile = kCells / kFiles;
        for (uint32_t k = 0; k < kFiles; ++k) {
            vobs.push_back(folder + sep + "VTS_01_" + std::to_string(k + 1) + ".VOB");
            std::FILE* f = std::fopen(vobs.back().c_str(), "wb");
            if (f == nullptr) Fail("cannot write " + vobs.back());
            for (uint32_t c = 0; c < cellsPerFile; ++c) {
                for (int part = 0; part < 4; ++part) {
                    for (size_t i = 0; i < block.size(); ++i)
                        block[i] = static_cast<BYTE>((i + part + c) * 2654435761u >> 13);
                    if (part == 0) std::memcpy(block.data(), nav.data(), nav.size());
                    if (std::fwrite(block.data(), 1, block.size(), f) != block.size())
                        Fail("cannot write " + vobs.back());
                }
            }
            std::fclose(f);
        }
    }
};

BenchDisc* bench = nullptr;
ITolvane2* ripper = nullptr;

void BM_RipTitle(benchmark::State& state) {
    for (auto _ : state) {
        uint64_t sum = 0;
        HRESULT status = ripper->RipTitle(Sum, &sum, 1, 1);
        if (status != S_OK) state.SkipWithError("RipTitle failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTitleBytes);
}

// The reference: the operating system's own read call, one 64 KiB buffer.
void BM_PlainReadLoop(benchmark::State& state) {
    std::vector<BYTE> buffer(kBuffer);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const std::string& path : bench->vobs) {
#ifdef _WIN32
            HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD n = 0;
            while (ReadFile(f, buffer.data(), kBuffer, &n, nullptr) && n != 0)
                sum = Consume(buffer.data(), n, sum);
            CloseHandle(f);
#else
            int fd = ::open(path.c_str(), O_RDONLY);
            ssize_t n;
            while ((n = ::read(fd, buffer.data(), kBuffer)) > 0)
                sum = Consume(buffer.data(), static_cast<size_t>(n), sum);
            ::close(fd);
#endif
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTitleBytes);
}

// Alternating the two contenders round by round keeps a drift of the
// machine's load from favouring one of them.
void Register() {
    for (int round = 0; round < 5; ++round) {
        benchmark::RegisterBenchmark("PlainReadLoop", BM_PlainReadLoop)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
        benchmark::RegisterBenchmark("RipTitle", BM_RipTitle)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
    }
}

// Remembers the best time per iteration of each contender, then prints the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_None) {}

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
        auto rip = best_.find("RipTitle");
        if (plain == best_.end() || rip == best_.end()) return;
        const double gib = static_cast<double>(kTitleBytes) / (1ull << 30);
        std::printf("\nbest of 5 rounds, a title of %u cells (%.1f GiB) over %u files:\n", kCells,
                    gib, kFiles);
        std::printf("  plain read loop  %7.2f GiB/s\n", gib / plain->second);
        std::printf("  RipTitle         %7.2f GiB/s\n", gib / rip->second);
        std::printf("  ratio            %7.3f (ripper / plain loop; target >= 0.95)\n",
                    plain->second / rip->second);
    }

  private:
    std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchDisc disc;
    bench = &disc;

    IClassFactory* factory = nullptr;
    if (FAILED(DllGetClassObject(CLSID_TolvaneRipper, IID_IClassFactory,
                                 reinterpret_cast<void**>(&factory))) ||
        FAILED(factory->CreateInstance(nullptr, IID_ITolvane2, reinterpret_cast<void**>(&ripper))))
        Fail("cannot create a ripper");
    factory->Release();
    HRESULT status = ripper->Open(disc.ifo.c_str());
    if (FAILED(status)) Fail("Open of the bench disc failed: " + std::to_string(status));

    Register();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ripper->Release();
    return 0;
}
