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
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "disclib/disclib_control.h"
#include "kit/disc_writer.h"
#include "kit/temp_dir.h"
#include "rip/ripper.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kCells = 16;
constexpr uint32_t kCellSectors = 16384;  // 32 MiB
constexpr uint32_t kFiles = 2;            // the title spans VTS_01_1.VOB and VTS_01_2.VOB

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

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "library_bench: %s\n", what.c_str());
    std::exit(1);
}

// One title set whose one title plays 16 cells of 32 MiB in four programs over
// two VOB files, written with a NAV pack at every cell start.
struct BenchDisc {
    kit::TempDir dir;
    std::string ifo;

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

        const std::string folder = dir.file("VIDEO_TS") + "/";
        std::error_code ec;
        fs::create_directories(folder, ec);
        ifo = folder + "VIDEO_TS.IFO";
        std::vector<uint8_t> vmg = kit::VmgIfoBytes(disc);
        std::vector<uint8_t> vts = kit::VtsIfoBytes(ts);
        if (!kit::WriteFile(ifo, vmg.data(), vmg.size()) ||
            !kit::WriteFile(folder + "VTS_01_0.IFO", vts.data(), vts.size()))
            Fail("cannot write the information files under " + folder);

        std::vector<uint8_t> nav = kit::NavPackBytes(0, 0, 0);
        std::vector<uint8_t> block(kCellSectors * size_t(kit::kSector) / 4);
        for (uint32_t k = 0; k < kFiles; ++k) {
            const std::string vob = folder + "VTS_01_" + std::to_string(k + 1) + ".VOB";
            std::FILE* f = std::fopen(vob.c_str(), "wb");
            if (f == nullptr) Fail("cannot write " + vob);
            for (uint32_t c = 0; c < kCells / kFiles; ++c) {
                for (int part = 0; part < 4; ++part) {
                    for (size_t i = 0; i < block.size(); ++i)
                        block[i] = static_cast<BYTE>((i + part + c) * 2654435761u >> 13);
                    if (part == 0) std::memcpy(block.data(), nav.data(), nav.size());
                    if (std::fwrite(block.data(), 1, block.size(), f) != block.size())
                        Fail("cannot write " + vob);
                }
            }
            std::fclose(f);
        }
    }
};

BenchDisc* bigDisc = nullptr;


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
    tally->sum = Consume(data, static_cast<size_t>(length), tally->sum);
    tally->bytes += static_cast<uint64_t>(length);
    return S_OK;
}

// Title 1 of title set 1 of the disc at `ifo`, through a ripper as a host uses it.
void RipTitleOf(const char* ifo, benchmark::State& state, const DiscLibControl* control) {
    CRipper* ripper = CRipper::New();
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

// Alternating the contenders round by round keeps a drift of the machine's
// load from favouring one of them.
void Register() {
    for (int round = 0; round < 5; ++round) {
        for (auto [name, workload] : {std::pair<const char*, Workload>{"Big", RipBigTitle},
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
        Print("Big", "RipTitle of a 512 MiB title over two VOB files");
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
    BenchDisc generated;
    bigDisc = &generated;
    Register();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
