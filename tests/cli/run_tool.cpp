#include "run_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "kit/module_host.h"
#include "kit/temp_dir.h"
#include "kit/vob_scan.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace clitest {

namespace {

#ifdef _WIN32
// Quotes one argument the way the C runtime's parser reads it back.
std::string Quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"')
            out.append(slashes * 2 + 1, '\\');
        else
            out.append(slashes, '\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, '\\');
    return out + "\"";
}

// The tool takes its arguments in UTF-8 (its manifest sets that code page) while this
// program may have another: the command line goes over in UTF-16.
std::wstring Wide(const std::string& utf8) {
    std::wstring out(utf8.size(), L'\0');
    int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), int(out.size()));
    out.resize(size_t(n > 0 ? n : 0));
    return out;
}

HANDLE Inheritable(const std::string& path, bool write) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
#else
// Starts `program` (looked up on the PATH when it names no folder) with
// `args`, standard input on /dev/null, standard output and standard error as
// `outAction` and `errAction` set them up, and SIGPIPE at its default or,
// with `ignorePipe`, ignored; runs `whileRunning(pid)` once it has started,
// then waits for it. Its exit code (128 + the signal for a killed one), or
// -1 when it could not be started.
template <typename OutSetup, typename ErrSetup, typename WhileRunning>
int Spawn(const std::string& program, const std::vector<std::string>& args, OutSetup outAction,
          ErrSetup errAction, bool ignorePipe, WhileRunning whileRunning) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    outAction(actions);
    errAction(actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Every signal starts at its default, whatever this test program inherited
    // (a runner that ignores SIGINT or SIGHUP would pass that on, and the tool
    // rightly leaves an ignored signal ignored).
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    if (ignorePipe) sigdelset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // An ignored signal stays ignored across exec: the child inherits it from here.
    struct sigaction keep, ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    if (ignorePipe) sigaction(SIGPIPE, &ignore, &keep);
    pid_t pid = 0;
    bool started = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ) == 0;
    if (ignorePipe) sigaction(SIGPIPE, &keep, nullptr);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return -1;
    whileRunning(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Standard output or standard error into a file.
auto IntoFile(int fd, const std::string& path) {
    return [fd, path](posix_spawn_file_actions_t& actions) {
        posix_spawn_file_actions_addopen(&actions, fd, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    };
}

ToolResult RunSpawned(const std::string& program, const std::vector<std::string>& args) {
    kit::TempDir dir;
    std::string outPath = dir.file("stdout"), errPath = dir.file("stderr");
    ToolResult result;
    result.exitCode =
        Spawn(program, args, IntoFile(1, outPath), IntoFile(2, errPath), false, [](pid_t) {});
    result.out = Slurp(outPath);
    result.err = Slurp(errPath);
    return result;
}
#endif

// In the sanitizer build the tool is instrumented too: any report is a fault.
void CheckReports(const ToolResult& result) {
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        if (result.err.find(report) != std::string::npos)
            ADD_FAILURE() << "the tool reported a fault:\n" << result.err;
}

}  // namespace

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Lines(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string In(const std::string& folder, const std::string& name) {
    return folder + kit::Separator() + name;
}

Opened::Opened(const std::string& path) {
    std::string error;
    if (ripper.Create(kit::ModulePath(), error))
        status = ripper->Open(path.c_str());
    else
        ADD_FAILURE() << error;
}

std::string ExpectedBytes(const std::string& folder, const std::vector<CellInfo>& cells) {
    std::string out;
    for (const CellInfo& c : cells) {
        kit::ScannedVobSet set = c.isMenu ? kit::ScannedVobSet::Menu(folder, c.titleSet)
                                          : kit::ScannedVobSet::Title(folder, c.titleSet);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(set.ok() && set.Read(c.startOffset, c.endOffset - c.startOffset, &bytes))
            << "cannot read cell " << c.vobId << ":" << c.cellId << " of title set " << c.titleSet
            << " directly";
        out.append(bytes.begin(), bytes.end());
    }
    return out;
}

ToolResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
#ifdef _WIN32
    (void)program;
    (void)args;
    return ToolResult{};
#else
    return RunSpawned(program, args);
#endif
}

std::string ToolPath() {
#ifdef _WIN32
    return std::string(TOLVANE_BINARY_DIR) + "\\tolvane.exe";
#else
    return std::string(TOLVANE_BINARY_DIR) + "/tolvane";
#endif
}

ToolResult RunTool(const std::vector<std::string>& args) {
    ToolResult result;
#ifdef _WIN32
    kit::TempDir dir;
    std::string outPath = dir.file("stdout"), errPath = dir.file("stderr");
    std::string inPath = dir.file("stdin");
    kit::WriteFile(inPath, "");
    std::string command = Quote(ToolPath());
    for (const std::string& a : args) command += " " + Quote(a);
    HANDLE in = Inheritable(inPath, false);
    HANDLE out = Inheritable(outPath, true);
    HANDLE err = Inheritable(errPath, true);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    // Starting a process under Wine can fail for a moment when the machine is short of
    // resources: a start is tried again a few times. A tool that did start is never
    // run again, whatever its end.
    bool started = false;
    DWORD startError = 0;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) Sleep(DWORD(200 * attempt));
        std::wstring line = Wide(command);  // CreateProcessW may write to it
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &si, &pi) != 0;
        startError = started ? 0 : GetLastError();
    }
    if (started) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        result.exitCode = int(code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    result.out = Slurp(outPath);
    result.err = Slurp(errPath);
    if (!started)
        result.err = "cannot start the tool: system error " + std::to_string(startError) + "\n";
#else
    result = RunSpawned(ToolPath(), args);
#endif
    CheckReports(result);
    return result;
}

bool RunToolOnTerminal(const std::vector<std::string>& args, ToolResult& result, bool output) {
#ifdef _WIN32
    (void)args;
    (void)result;
    (void)output;
    return false;
#else
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        if (master >= 0) close(master);
        return false;
    }
    std::string slave = ptsname(master);
    struct winsize size = {};
    size.ws_col = 200;  // wide enough that no line of the tool is cut
    size.ws_row = 24;
    ioctl(master, TIOCSWINSZ, &size);
    kit::TempDir dir;
    std::string filePath = dir.file(output ? "stderr" : "stdout");
    const int terminal = output ? 1 : 2;
    std::string& shown = output ? result.out : result.err;
    bool started = false;
    const int exitCode = Spawn(
        ToolPath(), args, IntoFile(3 - terminal, filePath),
        [&](posix_spawn_file_actions_t& actions) {
            posix_spawn_file_actions_addopen(&actions, terminal, slave.c_str(), O_RDWR | O_NOCTTY,
                                             0);
            posix_spawn_file_actions_addclose(&actions, master);
        },
        false,
        [&](pid_t) {
            started = true;
            // Read until the tool's end closes the terminal (EIO), so it never blocks on a
            // full one.
            char buffer[4096];
            ssize_t n;
            while ((n = read(master, buffer, sizeof buffer)) > 0) shown.append(buffer, size_t(n));
        });
    if (started) {
        result.exitCode = exitCode;
        (output ? result.err : result.out) = Slurp(filePath);
    }
    close(master);
    return started;
#endif
}

bool RunToolAndSignal(const std::vector<std::string>& args, int signal,
                      const std::function<bool()>& ready, ToolResult& result) {
#ifdef _WIN32
    (void)args, (void)signal, (void)ready, (void)result;
    return false;
#else
    // Standard error is a pipe that is full before the tool starts: its first
    // line (the end of its first item) waits there until the signal comes.
    int errPipe[2];
    if (pipe(errPipe) != 0) return false;
    fcntl(errPipe[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, '.');
    size_t filled = 0;
    for (ssize_t n; (n = write(errPipe[1], filler.data(), filler.size())) > 0;) filled += size_t(n);
    fcntl(errPipe[1], F_SETFL, 0);
    kit::TempDir dir;
    std::string outPath = dir.file("stdout");
    bool wasReady = false;
    result.exitCode = Spawn(
        ToolPath(), args, IntoFile(1, outPath),
        [&](posix_spawn_file_actions_t& actions) {
            posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
            posix_spawn_file_actions_addclose(&actions, errPipe[0]);
            posix_spawn_file_actions_addclose(&actions, errPipe[1]);
        },
        false,
        [&](pid_t pid) {
            close(errPipe[1]);
            errPipe[1] = -1;
            for (int i = 0; i < 2000 && !(wasReady = ready()); ++i) usleep(10000);
            kill(pid, wasReady ? signal : SIGKILL);
        });
    if (errPipe[1] >= 0) close(errPipe[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(errPipe[0], buffer, sizeof buffer)) > 0;)
        result.err.append(buffer, size_t(n));
    close(errPipe[0]);
    result.err.erase(0, std::min(filled, result.err.size()));
    result.out = Slurp(outPath);
    EXPECT_TRUE(wasReady) << "the tool never got ready for the signal:\n" << result.err;
    CheckReports(result);
    return true;
#endif
}

bool RunToolIntoClosedPipe(const std::vector<std::string>& args, size_t keep, bool ignorePipe,
                           ToolResult& result) {
#ifdef _WIN32
    (void)args, (void)keep, (void)ignorePipe, (void)result;
    return false;
#else
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    kit::TempDir dir;
    std::string errPath = dir.file("stderr");
    result.exitCode = Spawn(
        ToolPath(), args,
        [&](posix_spawn_file_actions_t& actions) {
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
            posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
            posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
        },
        IntoFile(2, errPath), ignorePipe,
        [&](pid_t) {
            close(pipeFds[1]);
            char buffer[4096];
            while (result.out.size() < keep) {
                ssize_t n =
                    read(pipeFds[0], buffer, std::min(sizeof buffer, keep - result.out.size()));
                if (n <= 0) break;
                result.out.append(buffer, size_t(n));
            }
            close(pipeFds[0]);
        });
    if (result.exitCode == -1) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return false;
    }
    result.err = Slurp(errPath);
    CheckReports(result);
    return true;
#endif
}

}  // namespace clitest
