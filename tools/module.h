// Loading the component as any host does: the module file, its class object,
// one ripper and its two interface pointers.
#pragma once

#include <string>

#include "tolvane.h"

namespace cli {

class Ripper {
  public:
    Ripper() = default;
    ~Ripper();
    Ripper(const Ripper&) = delete;
    Ripper& operator=(const Ripper&) = delete;

    // Loads the module at `modulePath` and creates a ripper. On failure
    // returns false with a message naming the module and what went wrong.
    bool Create(const std::string& modulePath, std::string& error);

    // Answers through `primary` and `ex` from now on (references the caller
    // gives up), releasing the ripper's own; the module stays loaded. The
    // other interfaces (tables(), angles()) are those `primary` answers.
    void Adopt(ITolvane2* primary, ITolvane2Ex* ex);

    ITolvane2* get() const { return primary_; }
    ITolvane2* operator->() const { return primary_; }
    ITolvane2Ex* ex() const { return ex_; }
    // The second view of the tables; null when the module has none.
    ITolvaneTables* tables() const { return tables_; }
    // The angle rips; null when the module, or the adopted ripper, has none.
    ITolvaneAngles* angles() const { return angles_; }
    // The module this ripper came from, for a second ripper of the same one.
    const std::string& modulePath() const { return modulePath_; }

  private:
    std::string modulePath_;
    void* module_ = nullptr;
    void* discLibrary_ = nullptr;  // the one beside a module installed away from the tool
    ITolvane2* primary_ = nullptr;
    ITolvane2Ex* ex_ = nullptr;
    ITolvaneTables* tables_ = nullptr;
    ITolvaneAngles* angles_ = nullptr;
};

// The file `name` that ships with the tool: beside the executable, or else in the lib/
// folder beside the executable's bin/ (the installed layout).
std::string InstalledFile(const std::string& name);

// The module the tool loads when --module is not given: the installed tolvane module.
std::string DefaultModulePath();

}  // namespace cli
