// Runs the built tolvane executable as a separate process and collects what
// it printed.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace clitest {

struct ToolResult {
    int exitCode = -1;
    std::string out;  // standard output, bytes as written
    std::string err;  // standard error
};

// A whole file as bytes; empty when it cannot be read.
std::string Slurp(const std::string& path);

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// `name` in `folder`, joined with the platform's separator.
std::string In(const std::string& folder, const std::string& name);

// The built tool, in the platform's spelling (kit::ModulePath names the module).
std::string ToolPath();

// Runs the tool with `args`; standard input is empty.
ToolResult RunTool(const std::vector<std::string>& args);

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

// As RunTool, with standard error on a pseudo-terminal (what a person at a
// terminal sees lands in `err`). Linux only; false where there is none.
bool RunToolOnTerminal(const std::vector<std::string>& args, ToolResult& result);

}  // namespace clitest
