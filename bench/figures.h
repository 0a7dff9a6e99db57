// How every figure of the benchmarks is reported: the median of its per-round
// values, their quartiles, the number of rounds, the machine's core count and
// its load average over the run, and, against the figure's goal, a verdict
// that is given only when the spread allows one. The benchmark programs
// include this; the scripts print their rows through bench/figures (the same
// code as a command).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace figures {

struct Spread {
    double median = 0, q1 = 0, q3 = 0;
    size_t rounds = 0;
};

// Quartiles by linear interpolation between the sorted values.
inline Spread Of(std::vector<double> values) {
    Spread s;
    s.rounds = values.size();
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    auto at = [&](double p) {
        const double x = p * double(values.size() - 1);
        const size_t i = size_t(std::floor(x));
        const double f = x - double(i);
        return i + 1 < values.size() ? values[i] + f * (values[i + 1] - values[i]) : values[i];
    };
    s.q1 = at(0.25);
    s.median = at(0.5);
    s.q3 = at(0.75);
    return s;
}

// A goal: "<= 0.95", ">= 0.95", or none ("-").
struct Goal {
    enum Kind { kNone, kAtMost, kAtLeast } kind = kNone;
    double value = 0;
    std::string text = "-";
};

inline Goal ParseGoal(const std::string& text) {
    Goal g;
    std::string t;
    for (char c : text)
        if (c != ' ') t += c;
    if (t.size() > 2 && (t.compare(0, 2, "<=") == 0 || t.compare(0, 2, ">=") == 0)) {
        char* end = nullptr;
        const double v = std::strtod(t.c_str() + 2, &end);
        if (end != t.c_str() + 2 && *end == '\0') {
            g.kind = t[0] == '<' ? Goal::kAtMost : Goal::kAtLeast;
            g.value = v;
            g.text = t.substr(0, 2) + " " + t.substr(2);
        }
    }
    return g;
}

// "met" when the middle half of the rounds lies within the goal, "missed"
// when it lies wholly outside, and "too wide to decide" when the goal falls
// between the quartiles.
inline std::string Verdict(const Spread& s, const Goal& g) {
    if (g.kind == Goal::kNone || s.rounds == 0) return "-";
    const bool within = g.kind == Goal::kAtMost ? s.q3 <= g.value : s.q1 >= g.value;
    const bool outside = g.kind == Goal::kAtMost ? s.q1 > g.value : s.q3 < g.value;
    return within ? "met" : outside ? "missed" : "too wide to decide";
}

inline unsigned Cores() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

// The one-minute load average now; negative where the system does not tell it.
inline double LoadNow() {
    double load = -1;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

// "12.1-14.0" over the loads sampled during the run.
inline std::string LoadRange(const std::vector<double>& loads) {
    double lo = 1e9, hi = -1;
    for (double l : loads)
        if (l >= 0) lo = std::min(lo, l), hi = std::max(hi, l);
    if (hi < 0) return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f-%.1f", lo, hi);
    return text;
}

constexpr int kLabelWidth = 58;

inline std::string Header() {
    char text[256];
    std::snprintf(text, sizeof text, "  %-*s %8s  %-17s %6s %5s %-11s %-9s %s", kLabelWidth,
                  "work / reference", "median", "quartiles", "rounds", "cores", "load", "goal",
                  "verdict");
    return text;
}

// One row; `unit` follows each value ("" for a ratio, " MB"); `detail` (the
// medians of what was timed) ends the line.
inline std::string Row(const std::string& label, const std::vector<double>& values,
                       const std::string& goalText, const std::vector<double>& loads,
                       const std::string& unit = "", const std::string& detail = "") {
    const Spread s = Of(values);
    const Goal g = ParseGoal(goalText);
    char median[32], quartiles[48], text[512];
    const char* format = unit.empty() ? "%.3f" : "%+.2f";
    std::snprintf(median, sizeof median, format, s.median);
    std::string q;
    std::snprintf(quartiles, sizeof quartiles, format, s.q1);
    q = quartiles;
    std::snprintf(quartiles, sizeof quartiles, format, s.q3);
    q += std::string("..") + quartiles;
    std::snprintf(text, sizeof text, "  %-*s %8s  %-17s %6zu %5u %-11s %-9s %s%s%s", kLabelWidth,
                  label.c_str(), (median + unit).c_str(), q.c_str(), s.rounds, Cores(),
                  LoadRange(loads).c_str(), (g.text + unit).c_str(), Verdict(s, g).c_str(),
                  detail.empty() ? "" : "  ", detail.c_str());
    return text;
}

}  // namespace figures
