// Where ripped bytes go: a temporary file beside the target, renamed over it
// only when the rip succeeds, or standard output for "-".
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "digest.h"

namespace cli {

class Output {
  public:
    Output() = default;
    ~Output();  // discards the temporary file unless Commit succeeded
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Creates the temporary file for `target` ("-" for standard output).
    // `digest` is "", "md5" or "sha256".
    bool Open(const std::string& target, const std::string& digest, std::string& error);

    // Appends bytes; false once a write has failed (see error()).
    bool Write(const void* data, size_t size);

    // Closes the file and renames it to the target.
    bool Commit(std::string& error);

    // Closes and removes the temporary file.
    void Discard();

    uint64_t bytes() const { return bytes_; }
    const std::string& error() const { return error_; }
    const std::string& target() const { return target_; }
    bool toStdout() const { return file_ == stdout; }
    // The digest of what was written; empty when none was asked for.
    const std::string& digest() const { return digestText_; }

  private:
    std::string target_;
    std::string temp_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<Digest> digest_;
    std::string digestText_;
    std::string error_;
    uint64_t bytes_ = 0;
};

}  // namespace cli
