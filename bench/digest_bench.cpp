// The tool's SHA-256 of one buffer in memory, by the processor's SHA
// instructions and by the portable code, beside `sha256sum` (Debian's
// coreutils, a whole process) reading the same bytes from a file in the page
// cache, in interleaved rounds: each round times the three once, in an order
// that turns from round to round. Rows: the ratios of their times per round
// (bench/figures.h), with the speeds in MB/s (10^6 bytes a second).
//   digest_bench [--rounds R] [--mib N] [WORK]
// WORK (default /tmp) receives the file for sha256sum, removed at the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "digest.h"
#include "figures.h"

// Times three ways to hash the same bytes, after checking that they agree. One buffer is filled
// with pseudo-random data and also written to a file. Each engine that can run and sha256sum must
// give the same digest before a round is timed. The seconds of each round go into three parallel
// lists, indexed 0 for the SHA instructions, 1 for the portable code and 2 for sha256sum, and the
// rows at the end are built from those lists. The file has to exist until the last round, because
// each sha256sum run opens it again.
extern char** environ;

namespace {

// The monotonic clock does not jump when the system time is set, so the difference of two calls is
// a valid duration.
double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// sha256sum of `path`; its first word of output into `hex` when asked.
bool Sha256sum(const std::string& path, std::string* hex) {
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>("sha256sum"), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end: while it stays open the pipe still has a writer, and
    // the read loop below would never see end of file.
    close(out[1]);
    std::string text;
    char buffer[256];
    // Reads until end of file (0), retries after a signal, and is skipped when the spawn failed.
    for (ssize_t n; started == 0 && (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, size_t(n));
    }
    close(out[0]);
    if (started != 0) return false;
    int status = 0;
    // Reaps the child, so that its exit status can be checked and no zombie is left from each
    // round.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    // The output is the digest, blanks and the file name, so the text up to the first space is the
    // digest.
    if (hex != nullptr) *hex = text.substr(0, text.find(' '));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Hash(cli::Sha256::Engine engine, const std::vector<unsigned char>& data) {
    cli::Sha256 sha(engine);
    // In the pieces the tool hashes a backup in.
    const size_t piece = 512 << 10;
    for (size_t at = 0; at < data.size(); at += piece)
        sha.Update(data.data() + at, std::min(piece, data.size() - at));
    return sha.Finish();
}

// Each time becomes a speed before the quartiles are taken, so the lower figure is the slow end.
// For example, 268435456 bytes in 0.5 s give 537 MB/s.
std::string Speeds(const std::vector<double>& seconds, size_t bytes) {
    std::vector<double> speeds;
    for (double s : seconds) speeds.push_back(double(bytes) / s / 1e6);
    const figures::Spread s = figures::Of(speeds);
    char text[96];
    std::snprintf(text, sizeof text, "%.0f MB/s (%.0f-%.0f)", s.median, s.q1, s.q3);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 11;
    size_t mib = 256;
    std::string work = "/tmp";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--mib") == 0 && i + 1 < argc)
            mib = size_t(std::atoi(argv[++i]));
        else if (argv[i][0] != '-')
            work = argv[i];
        else
            rounds = 0;
    }
    // Also reached for an unknown option or one without its value, which set rounds to 0, and for
    // text that atoi reads as 0.
    if (rounds < 1 || mib < 1) {
        std::fprintf(stderr, "usage: digest_bench [--rounds R] [--mib N] [WORK]\n");
        return 2;
    }
    std::vector<unsigned char> data(mib << 20);
    // The fixed seed gives the same bytes on every run; a size in whole MiB is a multiple of 8, so
    // the loop leaves no tail unfilled.
    std::mt19937_64 random(1);
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
        const uint64_t v = random();
        std::memcpy(&data[i], &v, 8);
    }
    // The process id keeps two runs in the same directory from sharing a file.
    const std::string path = work + "/digest_bench." + std::to_string(getpid()) + ".bin";
    {
        // fclose is checked too, since buffered bytes may fail to reach the file only then.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size() ||
            std::fclose(f) != 0) {
            std::fprintf(stderr, "digest_bench: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    const bool hardware = cli::Sha256::HardwareAvailable();
    std::string theirs;
    const std::string mine = Hash(cli::Sha256::kSoftware, data);
    if (!Sha256sum(path, &theirs) || theirs != mine ||
        (hardware && Hash(cli::Sha256::kHardware, data) != mine)) {
        std::fprintf(stderr, "digest_bench: the digests differ (sha256sum %s, ours %s)\n",
                     theirs.c_str(), mine.c_str());
        std::remove(path.c_str());
        return 1;
    }

    std::vector<double> times[3], loads;  // hardware, software, sha256sum
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 3; ++k) {
            // Round 0 runs 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0, 1, so each takes
            // every position in turn.
            const int which = (round + k) % 3;
            // Without SHA instructions times[0] stays empty, and the rows that need it are not
            // printed.
            if (which == 0 && !hardware) continue;
            const double t0 = Now();
            bool ok = true;
            if (which == 2)
                ok = Sha256sum(path, nullptr);
            else
                Hash(which == 0 ? cli::Sha256::kHardware : cli::Sha256::kSoftware, data);
            const double t1 = Now();
            if (!ok) {
                std::fprintf(stderr, "digest_bench: sha256sum failed\n");
                std::remove(path.c_str());
                return 1;
            }
            times[which].push_back(t1 - t0);
        }
        loads.push_back(figures::LoadNow());
    }
    std::remove(path.c_str());

    // Entry i of each list comes from round i, so each ratio compares runs made close together.
    // 1.2 s over 0.3 s gives 4: the second is four times as fast.
    auto ratios = [&](int a, int b) {
        std::vector<double> r;
        for (size_t i = 0; i < times[a].size() && i < times[b].size(); ++i)
            r.push_back(times[a][i] / times[b][i]);
        return r;
    };
    const size_t bytes = data.size();
    std::printf(
        "\nSHA-256 of %zu MiB in memory (the tool's, in 512 KiB pieces) and by sha256sum "
        "from a file in the page cache; per round, the time of the first over the "
        "second\n",
        mib);
    std::puts(figures::Header().c_str());
    if (hardware) {
        std::puts(figures::Row("SHA-256 time, portable code / SHA instructions", ratios(1, 0), "-",
                               loads, "", Speeds(times[1], bytes) + " / " + Speeds(times[0], bytes))
                      .c_str());
        std::puts(figures::Row("sha256sum (whole process) / SHA instructions", ratios(2, 0), "-",
                               loads, "", Speeds(times[2], bytes) + " / " + Speeds(times[0], bytes))
                      .c_str());
    } else {
        std::puts("  (this processor has no SHA instructions: the portable code alone)");
    }
    std::puts(figures::Row("sha256sum (whole process) / portable code", ratios(2, 1), "-", loads,
                           "", Speeds(times[2], bytes) + " / " + Speeds(times[1], bytes))
                  .c_str());
    return 0;
}
