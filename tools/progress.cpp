/*
 * Keeps a running byte count for a whole rip and shows it on standard error in the style chosen at
 * construction. Bytes come in through Advance between BeginItem and EndItem. The item's starting
 * count and time are kept apart from the overall ones, so a finished item's line shows its own
 * size and rate while the bar shows the whole run. The bar's text is built in Draw, which does
 * nothing in the other modes.
 */
#include "progress.h"

#include <cstdio>

#include "format.h"
#include "os.h"

namespace cli {

namespace {

// Rates in the binary units the sizes beside them are in.
constexpr double kMiB = 1024.0 * 1024.0;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Rounds to the nearest second: 3725.4 gives 1:02:05 and 59.6 gives 1:00. Dashes stand for a
// negative time, which Draw passes when it has no rate, and for more than 359999 s (99:59:59).
std::string Clock(double seconds) {
    if (seconds < 0 || seconds > 359999) return "--:--";
    unsigned s = unsigned(seconds + 0.5);
    char text[16];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%u:%02u", s / 60, s % 60);
    return text;
}

}  // namespace

Progress::Mode Progress::ModeFor(bool quiet) {
    if (quiet) return kQuiet;
    return IsTerminal(stderr) ? kBar : kLines;
}

Progress::Progress(Mode mode, uint64_t total) : mode_(mode), total_(total) {
    start_ = lastDraw_ = std::chrono::steady_clock::now();
}

void Progress::BeginItem(const std::string& label) {
    label_ = label;
    itemStart_ = done_;
    itemBegin_ = std::chrono::steady_clock::now();
    // With -1 the bar shows no cell, and the first Cell call of the new item redraws even if its
    // ids equal the previous item's.
    vob_ = cell_ = -1;
    Draw(true);
}

void Progress::Cell(LONG vobId, LONG cellId) {
    if (vobId == vob_ && cellId == cell_) return;
    vob_ = vobId;
    cell_ = cellId;
    Draw(true);
}

void Progress::Advance(uint64_t bytes) {
    done_ += bytes;
    Draw(false);
}

void Progress::EndItem(bool ok) {
    if (mode_ == kBar) {
        Draw(true);
        // Ending the line lets an error message start on a fresh one; clearing drawn_ keeps Finish
        // from ending it twice.
        if (!ok) {
            std::fputc('\n', stderr);
            drawn_ = false;
        }
        return;
    }
    if (mode_ != kLines || !ok) return;
    uint64_t bytes = done_ - itemStart_;
    double seconds = Seconds(std::chrono::steady_clock::now() - itemBegin_);
    char rate[32] = "";
    if (seconds > 0.001)
        std::snprintf(rate, sizeof rate, ", %.1f MiB/s", double(bytes) / seconds / kMiB);
    std::fprintf(stderr, "%s: %llu bytes (%s) in %.2f s%s\n", label_.c_str(),
                 static_cast<unsigned long long>(bytes), HumanSize(bytes).c_str(), seconds, rate);
}

void Progress::Finish() {
    if (mode_ != kBar || !drawn_) return;
    Draw(true);
    std::fputc('\n', stderr);
    drawn_ = false;
}

void Progress::Draw(bool force) {
    if (mode_ != kBar) return;
    auto now = std::chrono::steady_clock::now();
    // Limits the redraws asked for by Advance to one per 100 ms; forced ones ignore the limit but
    // restart it.
    if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    double elapsed = Seconds(now - start_);
    double rate = elapsed > 0.001 ? double(done_) / elapsed : 0.0;
    std::string line;
    char text[160];
    if (total_ != 0) {
        double fraction = done_ >= total_ ? 1.0 : double(done_) / double(total_);
        int width = 16;
        int filled = int(fraction * width);
        line += '[';
        line.append(size_t(filled), '#');
        line.append(size_t(width - filled), '.');
        line += ']';
        // The clamp keeps the unsigned subtraction from wrapping when more bytes arrive than
        // promised.
        double left = rate > 0 ? double(total_ - (done_ >= total_ ? total_ : done_)) / rate : -1;
        std::snprintf(text, sizeof text, " %3d%% %s/%s %.1f MiB/s %s left", int(fraction * 100),
                      HumanSize(done_).c_str(), HumanSize(total_).c_str(), rate / kMiB,
                      Clock(left).c_str());
    } else {
        std::snprintf(text, sizeof text, "%s  %.1f MiB/s", HumanSize(done_).c_str(), rate / kMiB);
    }
    line += text;
    // The cell first: on a narrow terminal the label is what gets cut.
    if (vob_ >= 0) line += " cell " + std::to_string(vob_) + ":" + std::to_string(cell_) + ",";
    line += " " + label_;
    size_t width = size_t(TerminalWidth() - 1);
    if (line.size() > width) line.resize(width);
    // The spaces wipe the tail of a longer earlier line, since \r only moves the cursor.
    line.resize(width, ' ');
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace cli
