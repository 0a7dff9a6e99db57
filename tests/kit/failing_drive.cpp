/*
 * Runs a disc image behind a FUSE server process and talks to it through files: the ranges of bad
 * sectors go out in one, the request log comes back in another. On Linux the constructor writes
 * the list, forks the server, waits for the served file to appear and, if asked, puts a loop
 * device on it; Stop() undoes this in reverse. Under Windows the server already runs, so the
 * constructor only finds its folder. A setup that fails leaves path_ empty and the reason in
 * unavailable_.
 */
#include "kit/failing_drive.h"

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kit {

namespace {

// A file that cannot be opened reads as empty text, so a log not yet created means no requests.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// `part` in place of `target`, at once: the server never reads half a list.
void Replace(const std::string& part, const std::string& target) {
#ifdef _WIN32
    // Without the flag the move fails once the target exists, as it does from the second SetBad()
    // on.
    MoveFileExA(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
#else
    rename(part.c_str(), target.c_str());
#endif
}

}  // namespace

#ifdef _WIN32

// Under Wine the drive is served from Linux by failing_drive_wine.sh, which
// starts tests/kit/failing_drive.py before the test and names its folder
// (as Windows sees it, on Z:) in TOLVANE_FAILING_DRIVE: the FUSE file
// drive\disc.iso, the list of damaged sectors "bad" and the log "requests".
FailingDrive::FailingDrive(const std::string&, const std::vector<Range>& bad, bool device,
                           const std::string& delay) {
    const char* folder = getenv("TOLVANE_FAILING_DRIVE");
    if (folder == nullptr || *folder == '\0') {
        const char* why = getenv("TOLVANE_FAILING_DRIVE_UNAVAILABLE");
        unavailable_ = why != nullptr && *why != '\0'
                           ? why
                           : "no failing drive is served to this run (tests/kit/"
                             "failing_drive_wine.sh serves one through FUSE)";
        return;
    }
    if (device) {
        unavailable_ = "a loop device is a Linux block device: under Wine the FUSE file is read";
        return;
    }
    if (!delay.empty()) {
        unavailable_ = "the drive served under Wine has no delay";
        return;
    }
    mount_ = std::string(folder) + "\\drive";
    badFile_ = std::string(folder) + "\\bad";
    log_ = std::string(folder) + "\\requests";
    SetBad(bad);
    path_ = mount_ + "\\disc.iso";
}

// The server outlives this object, so the list is emptied to keep its damage from reaching the
// next user of the folder.
FailingDrive::~FailingDrive() { SetBad({}); }

void FailingDrive::Stop() {}

#else

namespace {

// Runs `command` (through the shell) and gives its output; false when it fails.
bool Run(const std::string& command, std::string& output) {
    // Error output is merged in so that failure messages can quote it, and trailing newlines are
    // cut so that a printed device name serves as a path.
    output.clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    int status = pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

FailingDrive::FailingDrive(const std::string& image, const std::vector<Range>& bad, bool device,
                           const std::string& delay)
    : mount_(dir_.file("drive")), badFile_(dir_.file("bad")), log_(dir_.file("requests")) {
    SetBad(bad);
    mkdir(mount_.c_str(), 0755);
    // Opened only as a probe, to give a clear reason before any process is started.
    int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
        unavailable_ = "cannot open /dev/fuse (FUSE needs root here)";
        return;
    }
    close(fuse);
    const std::string script = SourcePath("tests/kit/failing_drive.py");
    const std::string errors = dir_.file("server.log");
    server_ = fork();
    if (server_ == 0) {
        int out = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        std::vector<std::string> args = {"/usr/bin/python3", script,   image,       mount_,
                                         "--bad",            badFile_, "--log",     log_};
        if (!delay.empty()) {
            args.push_back("--delay");
            args.push_back(delay);
        }
        // These pointers lead into the strings of `args`, which must stay unchanged until execv;
        // the null ends the list.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    if (server_ < 0) {
        unavailable_ = "cannot start the FUSE server";
        return;
    }
    // Up when the file appears; down if the server ends first.
    const std::string file = mount_ + "/disc.iso";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    struct stat info;
    while (stat(file.c_str(), &info) != 0) {
        int status = 0;
        // WNOHANG returns 0 while the server runs. Once it has ended this call reaps it, so
        // server_ is reset to keep Stop() from signalling a stale process id.
        if (waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            unavailable_ = "cannot mount the failing drive through FUSE: " + ReadText(errors);
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            Stop();
            unavailable_ = "the FUSE mount did not come up: " + ReadText(errors);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    path_ = file;
    if (!device) return;
    std::string output;
    // The prefix is checked too, since the output may hold an error message instead of a device.
    if (!Run("losetup -r -f --show '" + file + "'", output) || output.rfind("/dev/", 0) != 0) {
        unavailable_ = "cannot attach a loop device to the FUSE file (losetup: " + output + ")";
        path_.clear();
        return;
    }
    loop_ = output;
    path_ = loop_;
}

FailingDrive::~FailingDrive() { Stop(); }

// The loop device goes first, because it holds the served file open and the mount would stay busy.
// Resetting loop_ and server_ makes a second call do nothing.
void FailingDrive::Stop() {
    std::string output;
    if (!loop_.empty()) {
        // The loop device may still be busy for a moment after its last reader.
        for (int i = 0; i < 50 && !Run("losetup -d " + loop_, output); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        loop_.clear();
    }
    if (server_ > 0) {
        for (int i = 0; i < 50 && !Run("umount '" + mount_ + "'", output); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int status = 0;
        // The server gets about 2.5 seconds to end after the unmount, then SIGTERM, then as long
        // again.
        for (int i = 0; i < 100 && waitpid(server_, &status, WNOHANG) != server_; ++i) {
            if (i == 50) kill(server_, SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        server_ = -1;
    }
}

#endif  // _WIN32

void FailingDrive::SetBad(const std::vector<Range>& bad) {
    std::string text;
    // Sectors 3 to 5 become the line "3-5"; no ranges give an empty file, which heals the drive.
    for (const Range& r : bad) text += std::to_string(r.first) + "-" + std::to_string(r.last) + "\n";
    // Written beside and renamed, so that the server never reads half a list.
    const std::string part = badFile_ + ".part";
    WriteFile(part, text);
    Replace(part, badFile_);
}

std::vector<FailingDrive::Request> FailingDrive::Requests() const {
    std::vector<Request> requests;
    std::istringstream lines(ReadText(log_));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Request r{};
        std::string flag;
        // A line without two leading numbers is skipped; "4096 2048 EIO" is a failed request, and
        // one with no third field counts as served.
        if (!(fields >> r.offset >> r.length)) continue;
        r.failed = (fields >> flag) && flag == "EIO";
        requests.push_back(r);
    }
    return requests;
}

// Bytes are turned into sectors, both ends included: offset 2048 with length 4096 ends at byte
// 6143 and touches sectors 1 and 2. Empty requests are left out, as they have no last byte.
int FailingDrive::Touched(uint64_t sector) const {
    int count = 0;
    for (const Request& r : Requests())
        if (r.length > 0 && r.offset / 2048 <= sector && sector <= (r.offset + r.length - 1) / 2048)
            ++count;
    return count;
}

}  // namespace kit
