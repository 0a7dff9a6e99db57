// The benchmark scripts' rows, printed as the benchmark programs print theirs.
//   figures header
//   figures row [--unit U] [--detail TEXT] LABEL GOAL VALUES LOADS
// VALUES and LOADS are files of numbers, one a line: the per-round values of
// the row and the load averages sampled during its rounds. GOAL is "<= 0.95",
// ">= 0.95" or "-".
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "figures.h"

namespace {

bool ReadNumbers(const char* path, std::vector<double>& out) {
    std::ifstream in(path);
    if (!in) return false;
    for (double v; in >> v;) out.push_back(v);
    return in.eof();
}

int Usage() {
    std::fprintf(stderr,
                 "usage: figures header\n"
                 "       figures row [--unit U] [--detail TEXT] LABEL GOAL VALUES LOADS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "header") == 0) {
        std::puts(figures::Header().c_str());
        return 0;
    }
    if (argc < 2 || std::strcmp(argv[1], "row") != 0) return Usage();
    std::string unit, detail;
    int i = 2;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (std::strcmp(argv[i], "--unit") == 0)
            unit = argv[i + 1];
        else if (std::strcmp(argv[i], "--detail") == 0)
            detail = argv[i + 1];
        else
            return Usage();
    }
    if (argc - i != 4) return Usage();
    std::vector<double> values, loads;
    if (!ReadNumbers(argv[i + 2], values) || values.empty()) {
        std::fprintf(stderr, "figures: no values in %s\n", argv[i + 2]);
        return 1;
    }
    ReadNumbers(argv[i + 3], loads);  // no loads: the row says "?"
    std::puts(figures::Row(argv[i], values, argv[i + 1], loads, unit, detail).c_str());
    return 0;
}
