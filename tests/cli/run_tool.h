// Runs the built tolvane executable as a separate process and collects what
// it printed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "json.h"
#include "module.h"

namespace clitest {

struct ToolResult {
    int exitCode = -1;
    std::string out;  // standard output, bytes as written
    std::string err;  // standard error
};

// The built tool, in the platform's spelling (kit::ModulePath names the module).
std::string ToolPath();

// Runs the tool with `args` (UTF-8, as the tool takes them); standard input is empty.
ToolResult RunTool(const std::vector<std::string>& args);

// As RunTool, with standard error on a pseudo-terminal (what a person at a
// terminal sees lands in `err`). Linux only; false where there is none.
bool RunToolOnTerminal(const std::vector<std::string>& args, ToolResult& result);

// As RunTool, for another program found on the PATH (ffmpeg, ffprobe). Linux
// only; on Windows the result has exit code -1.
ToolResult RunProgram(const std::string& program, const std::vector<std::string>& args);

// A whole file; empty when it cannot be read.
std::string Slurp(const std::string& path);

// Text the tool printed, with Windows line ends made plain.
std::string Lines(const std::string& text);

bool Contains(const std::string& text, const std::string& part);

// The member `key` of a JSON object the tool printed. A missing one fails the
// test and gives an empty value, so the test fails on and the rest still run.
const cli::JsonValue& Member(const cli::JsonValue& object, const std::string& key);

// `name` in `folder`, joined with the platform's separator.
std::string In(const std::string& folder, const std::string& name);

// Starts the tool, waits until `ready()` (polled every 10 ms, for up to 20
// s), sends it `signal` and collects what it left. Linux only; false where
// signals are not sent so.
bool RunToolAndSignal(const std::vector<std::string>& args, int signal,
                      const std::function<bool()>& ready, ToolResult& result);

// The tool with standard output on a pipe whose reader takes `keep` bytes
// and closes it, as `| head -c KEEP` does; with `ignorePipe` the tool starts
// with SIGPIPE ignored. Linux only.
bool RunToolIntoClosedPipe(const std::vector<std::string>& args, size_t keep, bool ignorePipe,
                           ToolResult& result);

// A ripper of the built module, opened on `path`.
struct Opened {
    cli::Ripper ripper;
    HRESULT status = E_FAIL;
    explicit Opened(const std::string& path);
};

// The bytes of `cells` read straight from the disc's VOB files in `folder`.
std::string ExpectedBytes(const std::string& folder, const std::vector<CellInfo>& cells);

}  // namespace clitest
