// A disc image in a failing drive: the image served as a file through FUSE
// by tests/kit/failing_drive.py, with chosen sectors failing with EIO, and
// when asked a read-only loop device on that file (a real block device with
// bad sectors). Both need root (or the rights to /dev/fuse and the loop
// devices); where the drive cannot be set up, unavailable() says why, for the
// test to skip by name. A Windows test under Wine gets the FUSE file only,
// served from Linux for its run by tests/kit/failing_drive_wine.sh.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "kit/temp_dir.h"

namespace kit {

class FailingDrive {
  public:
    struct Range {
        uint64_t first, last;  // sectors, inclusive
    };
    struct Request {
        uint64_t offset;
        uint64_t length;
        bool failed;
    };

    // `delay`: empty, "bare" or "buffered" (each request delayed as the drive model says).
    FailingDrive(const std::string& image, const std::vector<Range>& bad, bool device,
                 const std::string& delay = "");
    ~FailingDrive();
    FailingDrive(const FailingDrive&) = delete;
    FailingDrive& operator=(const FailingDrive&) = delete;

    // Empty once the drive is up; else why it is not.
    const std::string& unavailable() const { return unavailable_; }
    // The disc as the reader opens it: the FUSE file, or the loop device on it.
    const std::string& path() const { return path_; }

    // Damages or heals sectors from now on.
    void SetBad(const std::vector<Range>& bad);
    // The requests that reached the drive so far, in order.
    std::vector<Request> Requests() const;
    // How many of them touched `sector`.
    int Touched(uint64_t sector) const;

  private:
    void Stop();

    TempDir dir_;
    std::string mount_, badFile_, log_, path_, loop_, unavailable_;
    pid_t server_ = -1;
};

}  // namespace kit
