#include "os.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cli {

char PathSeparator() {
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

#ifdef _WIN32
std::filesystem::path FsPath(const std::string& name) {
    if (name.empty()) return {};
    const int length = static_cast<int>(name.size());
    int wide = MultiByteToWideChar(CP_ACP, 0, name.data(), length, nullptr, 0);
    std::wstring text(static_cast<size_t>(wide), L'\0');
    if (wide > 0) MultiByteToWideChar(CP_ACP, 0, name.data(), length, text.data(), wide);
    return std::filesystem::path(text);
}

namespace {

UINT g_consoleCodePage = 0;  // the console's page before the tool changed it

bool IsConsole(std::FILE* stream) {
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
}

// Runs at exit, before the C runtime's own flush: what is still buffered is shown in the
// tool's page, and then the console gets its page back.
extern "C" void RestoreConsoleCodePage() {
    std::fflush(stdout);
    std::fflush(stderr);
    SetConsoleOutputCP(g_consoleCodePage);
}

}  // namespace

void MatchConsoleCodePage() {
    const UINT page = GetConsoleOutputCP();  // 0 without a console
    if (page == 0 || page == GetACP() || g_consoleCodePage != 0) return;
    if (!SetConsoleOutputCP(GetACP())) return;
    g_consoleCodePage = page;
    // A console decodes each write on its own, so a character must not be split across
    // writes, which an unbuffered stream's formatted output does byte by byte; and in text
    // mode the C runtime may convert console output through a locale of its own. Console
    // streams therefore pass bytes unchanged, through a buffer (a console ends a line at a
    // bare line feed).
    static char buffers[2][1 << 14];
    std::FILE* streams[2] = {stdout, stderr};
    for (int i = 0; i < 2; ++i) {
        if (!IsConsole(streams[i])) continue;
        _setmode(_fileno(streams[i]), _O_BINARY);
        std::setvbuf(streams[i], buffers[i], _IOFBF, sizeof buffers[i]);
    }
    std::atexit(RestoreConsoleCodePage);
}

std::string NarrowPath(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    int narrow = WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string name(static_cast<size_t>(narrow), '\0');
    if (narrow > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), length, name.data(), narrow, nullptr, nullptr);
    return name;
}
#else
std::filesystem::path FsPath(const std::string& name) { return std::filesystem::path(name); }

std::string NarrowPath(const std::filesystem::path& path) { return path.string(); }

void MatchConsoleCodePage() {}
#endif

std::string ExecutableDir() {
    std::string path;
#ifdef _WIN32
    char buffer[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    path.assign(buffer, n);
    size_t cut = path.find_last_of("\\/");
#else
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    path.assign(buffer, static_cast<size_t>(n));
    size_t cut = path.find_last_of('/');
#endif
    if (cut == std::string::npos) return {};
    return path.substr(0, cut);
}

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

int TerminalWidth() {
#ifndef _WIN32
    struct winsize ws;
    if (ioctl(fileno(stderr), TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
#endif
    return 80;
}

void SetBinary(std::FILE* stream) {
#ifdef _WIN32
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

#ifdef _WIN32
std::string SystemErrorText(unsigned long code) {
    char text[256] = {0};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(code),
                   0, text, sizeof text - 1, nullptr);
    std::string reason = text;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == '.' || reason.back() == ' '))
        reason.pop_back();
    return reason.empty() ? "system error " + std::to_string(code) : reason;
}
#endif

namespace {

// What a file that is not a regular one is, in a few words.
std::string KindText(std::filesystem::file_type type) {
    using std::filesystem::file_type;
    switch (type) {
        case file_type::not_found:
            return "no such file";
        case file_type::directory:
            return "it is a folder";
        case file_type::symlink:
            return "it is a symbolic link";
        case file_type::fifo:
            return "it is a FIFO";
        case file_type::block:
        case file_type::character:
            return "it is a device";
        default:
            return "it is not a regular file";
    }
}

}  // namespace

std::FILE* OpenRegularFile(const std::string& path, std::string& why) {
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::symlink_status(FsPath(path), ec);
    if (ec && status.type() != std::filesystem::file_type::not_found) {
        why = ec.message();
        return nullptr;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        why = KindText(status.type());
        return nullptr;
    }
#ifdef _WIN32
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) why = LastErrorText();
    return f;
#else
    // The name may change between the look and the open: the open itself
    // refuses a link and does not wait for a FIFO's writer, and what it
    // opened is looked at again.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ELOOP ? "it is a symbolic link" : LastErrorText();
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        close(fd);
        return nullptr;
    }
    std::FILE* f = fdopen(fd, "rb");
    if (f == nullptr) {
        why = LastErrorText();
        close(fd);
    }
    return f;
#endif
}

std::string LastErrorText() { return std::strerror(errno); }

void* LoadModule(const std::string& path, std::string& error) {
#ifdef _WIN32
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        DWORD code = GetLastError();
        error = code == ERROR_MOD_NOT_FOUND || code == ERROR_FILE_NOT_FOUND
                    ? "no such file"
                    : "system error " + std::to_string(code);
    }
    return reinterpret_cast<void*>(module);
#else
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* text = dlerror();
        error = text != nullptr ? text : "unknown error";
    }
    return module;
#endif
}

void* ModuleSymbol(void* module, const char* name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
    return dlsym(module, name);
#endif
}

void UnloadModule(void* module) {
    if (module == nullptr) return;
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
}

const char* DefaultModuleName() {
#ifdef _WIN32
    return "tolvane.dll";
#else
    return "libtolvane.so";
#endif
}

}  // namespace cli
