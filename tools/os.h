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

// Opens `path` for reading only when it is a regular file itself: a
// symbolic link, a FIFO or a device is refused without being opened (so the
// open never blocks and never leaves the folder), `why` then saying what it
// is. Null with `why` set on failure.
std::FILE* OpenRegularFile(const std::string& path, std::string& why);

// Text of the last C library error (errno).
std::string LastErrorText();

#ifdef _WIN32
// Text of a Win32 error code, without its final period.
std::string SystemErrorText(unsigned long code);
#endif

// Loads a shared module; returns null and sets `error` on failure.
void* LoadModule(const std::string& path, std::string& error);
void* ModuleSymbol(void* module, const char* name);
void UnloadModule(void* module);

// The module's file name as the platform spells it: "libtolvane.so" or "tolvane.dll".
const char* DefaultModuleName();

}  // namespace cli
