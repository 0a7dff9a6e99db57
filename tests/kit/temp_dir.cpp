/*
 * Creates a uniquely named folder for each TempDir and deletes it in the destructor, with helpers
 * that write files and build paths using the platform's separator.
 */
#include "kit/temp_dir.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace kit {

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    fs::path base = fs::temp_directory_path();
    for (;;) {
        fs::path candidate =
            base / ("tolvane-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        std::error_code ec;
        // False when the name is already taken, so only a folder created by this very call is
        // adopted; otherwise another name is tried.
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate.string();
            break;
        }
    }
}

TempDir::~TempDir() {
    // The error code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + Separator() + name; }

bool WriteFile(const std::string& path, const void* bytes, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = size == 0 || std::fwrite(bytes, 1, size, f) == size;
    // fclose comes first so that the file is closed even after a short write; it also reports data
    // that could not be flushed.
    return std::fclose(f) == 0 && ok;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    return WriteFile(path, bytes.data(), bytes.size());
}

char Separator() {
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string SourcePath(const std::string& relative) {
    std::string out = TOLVANE_SOURCE_DIR;
    out += Separator();
    for (char c : relative) out += (c == '/' ? Separator() : c);
    return out;
}

}  // namespace kit
