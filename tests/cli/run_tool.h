// Runs the built tolvane executable as a separate process and collects what
// it printed.
#pragma once

#include <string>
#include <vector>

#include "module.h"

namespace clitest {

struct ToolResult {
    int exitCode = -1;
    std::string out;  // standard output, bytes as written
    std::string err;  // standard error
};

// The built tool, in the platform's spelling (kit::ModulePath names the module).
std::string ToolPath();

// Runs the tool with `args`; standard input is empty.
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

// A ripper of the built module, opened on `path`.
struct Opened {
    cli::Ripper ripper;
    HRESULT status = E_FAIL;
    explicit Opened(const std::string& path);
};

// The bytes of `cells` read straight from the disc's VOB files in `folder`.
std::string ExpectedBytes(const std::string& folder, const std::vector<CellInfo>& cells);

}  // namespace clitest
