// The built module, loaded as a host loads it: by path, with its entry points
// looked up by name. One load serves a whole test program.
#pragma once

#include <string>

#include "tolvane.h"

namespace kit {

// Path of the built module in the platform's spelling.
std::string ModulePath();

class ModuleHost {
  public:
    // The process-wide host; loads the module on first use.
    static ModuleHost& Get();

    // True when the module was loaded and both class entry points were found;
    // error() says what went wrong otherwise.
    bool ok() const { return getClassObject_ != nullptr && canUnloadNow_ != nullptr; }
    const std::string& error() const { return error_; }

    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** object) const {
        return getClassObject_(clsid, riid, object);
    }
    HRESULT CanUnloadNow() const { return canUnloadNow_(); }
    // Any export, or null.
    void* Export(const char* name) const;

    // A new ripper through a class object of its own that is released at
    // once, as most hosts do; `riid` picks the interface handed back.
    HRESULT CreateRipper(REFIID riid, void** object) const;

  private:
    ModuleHost();
    ~ModuleHost();
    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;

    void* module_ = nullptr;
    TolvaneDllGetClassObjectFn getClassObject_ = nullptr;
    TolvaneDllCanUnloadNowFn canUnloadNow_ = nullptr;
    std::string error_;
};

// A ripper created through the module, released when the owner goes.
class RipperRef {
  public:
    RipperRef() = default;
    explicit RipperRef(ITolvane2* ripper) : ripper_(ripper) {}
    ~RipperRef() { reset(); }
    RipperRef(RipperRef&& other) noexcept : ripper_(other.ripper_) { other.ripper_ = nullptr; }
    RipperRef& operator=(RipperRef&& other) noexcept;
    RipperRef(const RipperRef&) = delete;
    RipperRef& operator=(const RipperRef&) = delete;

    // Creates one through ModuleHost::Get(); null (and a failed test) when that fails.
    static RipperRef Create();

    ITolvane2* get() const { return ripper_; }
    ITolvane2* operator->() const { return ripper_; }
    explicit operator bool() const { return ripper_ != nullptr; }
    void reset();

    // The object's ITolvane2Ex pointer, with a reference of its own; null on failure.
    ITolvane2Ex* QueryEx() const;

  private:
    ITolvane2* ripper_ = nullptr;
};

}  // namespace kit
