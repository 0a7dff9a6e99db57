// Opening a synthetic disc of 99 title sets and thousands of cells, beside the
// reads that opening cannot avoid (one sector at the start of every cell, each
// through its own open of the VOB file, plus the information files), and
// emptying the tables when they are empty and when they are full.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "io/dvd_io.h"
#include "kit/disc_writer.h"
#include "kit/temp_dir.h"
#include "nav/navigation.h"
#include "platform/win32.h"

namespace {

constexpr int kTitleSets = 99;
constexpr int kVobsPerTitleSet = 4;
constexpr int kCellsPerVob = 10;

struct SyntheticDisc {
    kit::TempDir dir;
    kit::WrittenDisc written;
    std::vector<std::pair<std::string, uint32_t>> probes;  // VOB file, byte offset
    int cells = 0;

    SyntheticDisc() {
        kit::Disc disc;
        disc.titleSets.resize(kTitleSets);
        for (int n = 0; n < kTitleSets; ++n) {
            kit::TitleSet& ts = disc.titleSets[n];
            uint32_t sector = 0;
            kit::Pgc pgc;
            pgc.programMap.clear();
            for (int v = 1; v <= kVobsPerTitleSet; ++v) {
                pgc.programMap.push_back(static_cast<uint8_t>(pgc.cells.size() + 1));
                for (int c = 1; c <= kCellsPerVob; ++c) {
                    kit::Cell cell;
                    cell.vobId = static_cast<uint16_t>(v);
                    cell.cellId = static_cast<uint8_t>(c);
                    cell.firstSector = sector;
                    cell.lastSector = sector + 1;
                    cell.startPtm = 90000u * static_cast<uint32_t>(c);
                    cell.videoEnd = 90000u * kCellsPerVob;
                    ts.title.cells.push_back(cell);
                    pgc.cells.push_back({kit::Time(0, 0, 1, 0), cell.vobId, cell.cellId});
                    sector += 2;
                }
            }
            ts.pgcs.push_back(pgc);
        }
        written = kit::WriteDisc(dir, disc);
        for (int n = 1; n <= kTitleSets; ++n) {
            for (const kit::Cell& cell : disc.titleSets[n - 1].title.cells) {
                probes.emplace_back(written.titleVob(n), cell.firstSector * kit::kSector);
                // The first cell of a VOB is probed twice: its time and the VOB's duration.
                if (cell.cellId == 1) probes.emplace_back(written.titleVob(n), 0);
                ++cells;
            }
        }
    }
};

SyntheticDisc& Disc() {
    static SyntheticDisc* disc = new SyntheticDisc();
    return *disc;
}

struct TablesDeleter {
    void operator()(NavigationTables* t) const {
        nav::ResetTables(*t);
        delete t;
    }
};

void BM_OpenSyntheticDisc(benchmark::State& state) {
    SyntheticDisc& disc = Disc();
    std::unique_ptr<NavigationTables, TablesDeleter> t(new NavigationTables());
    CDvdIO io;
    for (auto _ : state) {
        if (nav::Open(*t, io, disc.written.vmgPath().c_str()) != S_OK) {
            state.SkipWithError("open failed");
            break;
        }
    }
    state.counters["cells/s"] =
        benchmark::Counter(disc.cells, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OpenSyntheticDisc)->Unit(benchmark::kMillisecond);

// The floor: what opening must read, done with the bare file functions.
void BM_ReferenceReads(benchmark::State& state) {
    SyntheticDisc& disc = Disc();
    std::vector<char> sector(kit::kSector);
    std::vector<char> header(1024);
    for (auto _ : state) {
        for (int n = 0; n <= kTitleSets; ++n) {
            const std::string& path = n == 0 ? disc.written.vmgPath() : disc.written.vtsPath(n);
            // The video manager: identification and its reader; a title set: its
            // reader and the program-chain reader.
            for (int k = 0; k < 2; ++k) {
                HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                DWORD got = 0;
                ReadFile(f, header.data(), static_cast<DWORD>(header.size()), &got, nullptr);
                CloseHandle(f);
            }
        }
        for (const auto& [path, offset] : disc.probes) {
            HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            GetFileSize(f, nullptr);
            SetFilePointer(f, static_cast<LONG>(offset), nullptr, FILE_BEGIN);
            DWORD got = 0;
            ReadFile(f, sector.data(), kit::kSector, &got, nullptr);
            benchmark::DoNotOptimize(sector.data());
            CloseHandle(f);
        }
    }
    state.counters["cells/s"] =
        benchmark::Counter(disc.cells, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReferenceReads)->Unit(benchmark::kMillisecond);

void BM_ResetEmptyTables(benchmark::State& state) {
    std::unique_ptr<NavigationTables, TablesDeleter> t(new NavigationTables());
    for (auto _ : state) {
        nav::ResetTables(*t);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ResetEmptyTables)->Unit(benchmark::kMicrosecond);

void BM_ResetFullTables(benchmark::State& state) {
    SyntheticDisc& disc = Disc();
    std::unique_ptr<NavigationTables, TablesDeleter> t(new NavigationTables());
    CDvdIO io;
    for (auto _ : state) {
        state.PauseTiming();
        nav::Open(*t, io, disc.written.vmgPath().c_str());
        state.ResumeTiming();
        nav::ResetTables(*t);
    }
}
// Each iteration opens the disc first, untimed, so the count is fixed.
BENCHMARK(BM_ResetFullTables)->Unit(benchmark::kMicrosecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
