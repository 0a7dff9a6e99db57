// A fresh folder for one test, removed with everything in it at the end.
#pragma once

#include <string>

namespace kit {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, in the platform's own spelling, without a final separator.
    const std::string& path() const { return path_; }
    // path() joined with `name` by the platform's separator.
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// Writes `bytes` to `path` (created or truncated); false on failure.
bool WriteFile(const std::string& path, const void* bytes, size_t size);
bool WriteFile(const std::string& path, const std::string& bytes);

// The platform's path separator: '\\' on Windows, '/' elsewhere.
char Separator();

// A path below the source tree (for the sample discs), in the platform's spelling.
std::string SourcePath(const std::string& relative);

}  // namespace kit
