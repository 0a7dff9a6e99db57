// The few operating-system services the tool needs beyond the standard library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace cli {

// Folder of the running executable, without a final separator; empty if unknown.
std::string ExecutableDir();

// The tool's paths are narrow strings in the process code page (UTF-8 on Linux, and on
// Windows too where the manifest's setting is honoured), as the component's Open takes
// them. These turn them into standard-library paths and back; on Windows the library
// would otherwise read a narrow name in a code page of its own.
std::filesystem::path FsPath(const std::string& name);
std::string NarrowPath(const std::filesystem::path& path);

// A Windows console shows what the tool prints in the console's own code page: while the
// tool runs, that is the process code page, so names print as they are spelled. The
// console's page is restored when the tool exits. Nothing to do elsewhere.
void MatchConsoleCodePage();

// The platform's path separator.
char PathSeparator();

// True when the stream is attached to a terminal (console on Windows).
bool IsTerminal(std::FILE* stream);

// Width of the terminal on standard error, 80 when it cannot be told.
int TerminalWidth();

// Switches a stream to binary mode (no newline translation on Windows).
void SetBinary(std::FILE* stream);

// Renames `from` over `to`, replacing `to` if it exists. Empty string on
// success, otherwise the system's reason.
std::string MoveOver(const std::string& from, const std::string& to);

// The current process id, for names of temporary files.
unsigned long ProcessId();

// Text of the last C library error (errno).
std::string LastErrorText();

// Loads a shared module; returns null and sets `error` on failure.
void* LoadModule(const std::string& path, std::string& error);
void* ModuleSymbol(void* module, const char* name);
void UnloadModule(void* module);

// The module's file name as the platform spells it: "libtolvane.so" or "tolvane.dll".
const char* DefaultModuleName();

// Installs a Ctrl-C handler that only sets a flag read by Interrupted().
void CatchInterrupt();
bool Interrupted();

}  // namespace cli
