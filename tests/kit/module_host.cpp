/*
 * Loads the built module through the platform's loader and creates rippers through its class
 * factory. The constructor leaves behind either both entry points or an error text, so ok() has to
 * be checked before GetClassObject, CanUnloadNow or CreateRipper, which call through those
 * pointers unchecked. RipperRef::Create makes that check, reports a failure to the running test
 * and passes the one reference it obtained to a RipperRef, whose reset() gives it back.
 */
#include "kit/module_host.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace kit {

std::string ModulePath() {
#ifdef _WIN32
    return std::string(TOLVANE_BINARY_DIR) + "\\tolvane.dll";
#else
    return std::string(TOLVANE_BINARY_DIR) + "/libtolvane.so";
#endif
}

ModuleHost& ModuleHost::Get() {
    // Built on the first call only, so a failed load is not retried: later callers see the same
    // error().
    static ModuleHost host;
    return host;
}

ModuleHost::ModuleHost() {
    std::string path = ModulePath();
#ifdef _WIN32
    module_ = LoadLibraryA(path.c_str());
    if (module_ == nullptr) {
        error_ = "LoadLibraryA(" + path + ") failed, error " + std::to_string(GetLastError());
        return;
    }
#else
    // RTLD_NOW makes an unresolved function fail here, with a message, instead of at its first
    // call.
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) {
        error_ = "dlopen(" + path + ") failed: " + dlerror();
        return;
    }
#endif
    getClassObject_ = reinterpret_cast<TolvaneDllGetClassObjectFn>(Export("DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<TolvaneDllCanUnloadNowFn>(Export("DllCanUnloadNow"));
    if (!ok()) error_ = path + " does not export DllGetClassObject and DllCanUnloadNow";
}

ModuleHost::~ModuleHost() {
    // The module stays loaded until the process ends: objects a failed test
    // leaked must not point into unmapped code while the process winds down.
}

void* ModuleHost::Export(const char* name) const {
    if (module_ == nullptr) return nullptr;
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), name));
#else
    return dlsym(module_, name);
#endif
}

HRESULT ModuleHost::CreateRipper(REFIID riid, void** object) const {
    IClassFactory* factory = nullptr;
    HRESULT hr =
        GetClassObject(CLSID_TolvaneRipper, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(nullptr, riid, object);
    // Released whether or not CreateInstance succeeded; a new ripper carries its own reference.
    factory->Release();
    return hr;
}

RipperRef& RipperRef::operator=(RipperRef&& other) noexcept {
    // Without this test a self-move would release the ripper and leave null.
    if (this != &other) {
        reset();
        ripper_ = other.ripper_;
        other.ripper_ = nullptr;
    }
    return *this;
}

RipperRef RipperRef::Create() {
    ModuleHost& host = ModuleHost::Get();
    EXPECT_TRUE(host.ok()) << host.error();
    // EXPECT_TRUE records the failure but carries on, so this return keeps CreateRipper from
    // calling a null entry point.
    if (!host.ok()) return RipperRef();
    ITolvane2* ripper = nullptr;
    HRESULT hr = host.CreateRipper(IID_ITolvane2, reinterpret_cast<void**>(&ripper));
    EXPECT_EQ(hr, S_OK) << "creating a ripper";
    return RipperRef(SUCCEEDED(hr) ? ripper : nullptr);
}

void RipperRef::reset() {
    if (ripper_ != nullptr) ripper_->Release();
    ripper_ = nullptr;
}

ITolvane2Ex* RipperRef::QueryEx() const {
    ITolvane2Ex* ex = nullptr;
    if (ripper_ == nullptr ||
        FAILED(ripper_->QueryInterface(IID_ITolvane2Ex, reinterpret_cast<void**>(&ex))))
        return nullptr;
    return ex;
}

}  // namespace kit
