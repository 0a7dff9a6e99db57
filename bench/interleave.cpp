// Two whole processes timed against each other in interleaved runs, for the
// benchmark scripts:
//   interleave [--rounds R] [--runs N] [--before COMMAND] DIR A B -- A_ARGS... -- B_ARGS...
// Each of R rounds runs A and B N times each, alternating (A B, B A, A B, ...),
// so that both see the same moments of the machine. A round's figure is the
// ratio of the median time of its A runs to that of its B runs: a run that a
// busy machine preempted moves a median little, where it would move a sum.
// Written to DIR, a line a round (as the rows of bench/figures read them):
// t_A and t_B, the medians in seconds; A-B, the ratios; load, the one-minute
// load average after the round. COMMAND, given to sh, runs before every timed
// run, untimed (removing a rip's output, say). The programs' output goes to
// /dev/null; a program that fails ends the measurement with its status.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "figures.h"

extern char** environ;

namespace {

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs `argv` with its output to /dev/null; the exit status, or -1 when it
// could not be started or did not exit normally.
int Spawn(const std::vector<char*>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool Append(const std::string& path, double value, const char* format) {
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (f == nullptr) return false;
    std::fprintf(f, format, value);
    std::fputc('\n', f);
    return std::fclose(f) == 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: interleave [--rounds R] [--runs N] [--before COMMAND] DIR A B "
                 "-- A_ARGS... -- B_ARGS...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15, runs = 10, i = 1;
    const char* before = nullptr;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0'; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--before") == 0)
            before = argv[i + 1];
        else
            return Usage();
    }
    if (rounds < 1 || runs < 1 || argc - i < 5 || std::strcmp(argv[i + 3], "--") != 0)
        return Usage();
    const std::string dir = argv[i], names[2] = {argv[i + 1], argv[i + 2]};
    std::vector<char*> programs[2];
    int side = 0;
    for (int k = i + 4; k < argc; ++k) {
        if (std::strcmp(argv[k], "--") == 0 && side == 0) {
            side = 1;
            continue;
        }
        programs[side].push_back(argv[k]);
    }
    if (side != 1 || programs[0].empty() || programs[1].empty()) return Usage();
    programs[0].push_back(nullptr);
    programs[1].push_back(nullptr);
    std::vector<char*> prepare;
    if (before != nullptr)
        prepare = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(before),
                   nullptr};

    for (int round = 0; round < rounds; ++round) {
        std::vector<double> times[2];
        for (int run = 0; run < 2 * runs; ++run) {
            // A B, B A, A B, ...: each takes the first place in half of the pairs.
            const int which = (run / 2 + run) % 2;
            if (!prepare.empty() && Spawn(prepare) != 0) {
                std::fprintf(stderr, "interleave: %s failed\n", before);
                return 1;
            }
            const double t0 = Now();
            const int status = Spawn(programs[which]);
            const double t1 = Now();
            if (status != 0) {
                std::fprintf(stderr, "interleave: %s exited with status %d\n",
                             programs[which][0], status);
                return 1;
            }
            times[which].push_back(t1 - t0);
        }
        const double a = Median(times[0]), b = Median(times[1]);
        if (!Append(dir + "/t_" + names[0], a, "%.6f") ||
            !Append(dir + "/t_" + names[1], b, "%.6f") ||
            !Append(dir + "/" + names[0] + "-" + names[1], a / b, "%.6f") ||
            !Append(dir + "/load", figures::LoadNow(), "%.2f")) {
            std::fprintf(stderr, "interleave: cannot write to %s\n", dir.c_str());
            return 1;
        }
    }
    return 0;
}
