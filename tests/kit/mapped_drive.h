// A drive letter mapped to an image or device for one scope, through the
// environment variable the disc-access library reads (TOLVANE_DRIVE_<LETTER>),
// on both platforms.
#pragma once

#include <stdlib.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kit {

// Sets `name` for this process (clears it when `value` is null), where both
// the C library and the Win32 environment functions see it.
inline void SetVariable(const std::string& name, const char* value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name.c_str(), value);
#else
    if (value != nullptr)
        setenv(name.c_str(), value, 1);
    else
        unsetenv(name.c_str());
#endif
}

// The value of `name`, empty when it is not set.
inline std::string Variable(const char* name) {
#ifdef _WIN32
    char value[1024];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length != 0 && length < sizeof value ? value : "";
#else
    const char* value = getenv(name);
    return value != nullptr ? value : "";
#endif
}

class MappedDrive {
  public:
    MappedDrive(char letter, const std::string& target)
        : name_(std::string("TOLVANE_DRIVE_") + letter) {
        SetVariable(name_, target.c_str());
    }
    ~MappedDrive() { SetVariable(name_, nullptr); }
    MappedDrive(const MappedDrive&) = delete;
    MappedDrive& operator=(const MappedDrive&) = delete;

  private:
    std::string name_;
};

}  // namespace kit
