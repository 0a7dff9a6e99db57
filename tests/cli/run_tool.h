// Runs the built tolvane executable as a separate process and collects what
// it printed.
#pragma once

#include <string>
#include <vector>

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

}  // namespace clitest
