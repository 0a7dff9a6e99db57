// Progress of a rip on standard error: a bar redrawn in place on a terminal
// (bytes of the known total, percent, MiB/s, time left, the cell being
// copied), a plain line per finished item otherwise, or nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "tolvane.h"

namespace cli {

class Progress {
  public:
    enum Mode { kBar, kLines, kQuiet };
    // `total` is the number of bytes the tables promise, 0 when unknown.
    Progress(Mode mode, uint64_t total);

    void BeginItem(const std::string& label);
    void Cell(LONG vobId, LONG cellId);
    void Advance(uint64_t bytes);
    // Ends the item; `ok` false leaves the bar as it stands on its own line.
    void EndItem(bool ok);
    // Ends the bar's line after the last item.
    void Finish();

    // The mode for standard error as it is: a bar on a terminal, else lines.
    static Mode ModeFor(bool quiet);

  private:
    void Draw(bool force);

    Mode mode_;
    uint64_t total_;
    uint64_t done_ = 0;
    uint64_t itemStart_ = 0;
    std::string label_;
    LONG vob_ = -1, cell_ = -1;
    std::chrono::steady_clock::time_point start_, itemBegin_, lastDraw_;
    bool drawn_ = false;
};

}  // namespace cli
