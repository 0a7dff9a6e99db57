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

// The built tool and module, in the platform's spelling.
std::string ToolPath();
std::string ModulePath();

// Runs the tool with `args`; standard input is empty.
ToolResult RunTool(const std::vector<std::string>& args);

}  // namespace clitest
