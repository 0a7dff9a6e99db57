// A title rip through the component from a disc image, served by the
// disc-access library on a mapped drive letter, beside the same rip from the
// extracted folder, both warm in the page cache, in one process. The image is
// made from the generated disc by genisoimage (ISO 9660 with a UDF bridge).
// Every file is read into the cache the same way before the runs. The figure
// that counts is the ratio (image / folder, in throughput; the target is at
// least 0.95). A round is four rips of each, alternating (bench::RegisterInterleaved),
// its ratio that of their medians: both sides do the same reads from the page
// cache, and on a loaded machine a ratio of half-second stretches moved by tens
// of percent with what else ran.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "compare.h"
#include "server/module.h"
#include "title_disc.h"
#include "tolvane.h"

namespace {

constexpr int kImageRounds = 15;
constexpr int kImageRuns = 4;  // of each side, a round

ITolvane2* fromFolder = nullptr;
ITolvane2* fromImage = nullptr;

void Rip(benchmark::State& state, ITolvane2* ripper) {
    for (auto _ : state) {
        uint64_t sum = 0;
        if (ripper->RipTitle(bench::Sum, &sum, 1, 1) != S_OK)
            state.SkipWithError("RipTitle failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bench::kTitleBytes);
}

void BM_RipFromFolder(benchmark::State& state) { Rip(state, fromFolder); }
void BM_RipFromImage(benchmark::State& state) { Rip(state, fromImage); }

ITolvane2* OpenedRipper(const std::string& path) {
    IClassFactory* factory = nullptr;
    ITolvane2* ripper = nullptr;
    if (FAILED(DllGetClassObject(CLSID_TolvaneRipper, IID_IClassFactory,
                                 reinterpret_cast<void**>(&factory))) ||
        FAILED(factory->CreateInstance(nullptr, IID_ITolvane2, reinterpret_cast<void**>(&ripper))))
        bench::Fail("image_bench", "cannot create a ripper");
    factory->Release();
    HRESULT status = ripper->Open(path.c_str());
    if (FAILED(status))
        bench::Fail("image_bench", "cannot open " + path + ": " + std::to_string(status));
    return ripper;
}

void Rewarm(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || fdatasync(fd) != 0 || posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0)
        bench::Fail("image_bench", "cannot drop " + path + " from the page cache");
    std::vector<char> buffer(1 << 20);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::TitleDisc disc("image_bench");
    const std::string image = disc.dir.file("disc.iso");
    // (-dvd-video would check the generated tables against the files, which
    // the generator does not keep to; the file system is the same.)
    const std::string make =
        "genisoimage -quiet -udf -o '" + image + "' '" + disc.dir.path() + "' 2>/dev/null";
    if (std::system(make.c_str()) != 0) bench::Fail("image_bench", "genisoimage failed");
    // Warm alike: how a file was written decides how its cached pages are
    // laid out (a file written in small pieces reads slower from the cache),
    // so every file is written out, dropped from the cache, and read back in.
    for (const std::string& path : {image, disc.ifo, disc.vobs[0], disc.vobs[1]}) Rewarm(path);

    // The library beside this program serves drive L from the image; nothing
    // else may be offered first.
    unsetenv("CommonProgramFiles");
    setenv("TOLVANE_DRIVE_L", image.c_str(), 1);
    fromFolder = OpenedRipper(disc.ifo);
    fromImage = OpenedRipper("L:\\VIDEO_TS\\VIDEO_TS.IFO");
    uint64_t a = 0, b = 0;
    if (fromFolder->RipTitle(bench::Sum, &a, 1, 1) != S_OK ||
        fromImage->RipTitle(bench::Sum, &b, 1, 1) != S_OK || a != b)
        bench::Fail("image_bench", "the image does not rip as the folder does");

    bench::RegisterInterleaved("RipFromFolder", BM_RipFromFolder, "RipFromImage", BM_RipFromImage,
                               kImageRounds, kImageRuns);
    char label[96];
    std::snprintf(label, sizeof label, "%u cells, %.1f GiB",
                  bench::kCells, static_cast<double>(bench::kTitleBytes) / (1ull << 30));
    bench::RatioReporter reporter({"RipFromFolder", "from the folder"},
                                  {"RipFromImage", "from the image"}, label, bench::kTitleBytes,
                                  "image / folder", kImageRuns);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    fromImage->Release();
    fromFolder->Release();
    return 0;
}
