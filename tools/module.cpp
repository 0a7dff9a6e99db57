#include "module.h"

#include <cstdio>

#include "os.h"

namespace cli {

namespace {

std::string Hex(HRESULT status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

}  // namespace

std::string DefaultModulePath() {
    std::string dir = ExecutableDir();
    if (dir.empty()) return DefaultModuleName();
    return dir + PathSeparator() + DefaultModuleName();
}

bool Ripper::Create(const std::string& modulePath, std::string& error) {
    std::string reason;
    module_ = LoadModule(modulePath, reason);
    if (module_ == nullptr) {
        error = "cannot load the module " + modulePath + ": " + reason;
        return false;
    }
    auto getClassObject =
        reinterpret_cast<TolvaneDllGetClassObjectFn>(ModuleSymbol(module_, "DllGetClassObject"));
    if (getClassObject == nullptr) {
        error = modulePath + " is not a Tolvane module (it has no DllGetClassObject)";
        return false;
    }
    IClassFactory* factory = nullptr;
    HRESULT hr =
        getClassObject(CLSID_TolvaneRipper, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || factory == nullptr) {
        error = modulePath + " gives no class object for the ripper (status " + Hex(hr) + ")";
        return false;
    }
    void* object = nullptr;
    hr = factory->CreateInstance(nullptr, IID_ITolvane2, &object);
    factory->Release();
    if (FAILED(hr) || object == nullptr) {
        error = "the module cannot create a ripper (status " + Hex(hr) + ")";
        return false;
    }
    primary_ = static_cast<ITolvane2*>(object);
    object = nullptr;
    hr = primary_->QueryInterface(IID_ITolvane2Ex, &object);
    if (FAILED(hr) || object == nullptr) {
        error = "the ripper does not offer the extended rip interface (status " + Hex(hr) + ")";
        return false;
    }
    ex_ = static_cast<ITolvane2Ex*>(object);
    return true;
}

Ripper::~Ripper() {
    if (ex_ != nullptr) ex_->Release();
    if (primary_ != nullptr) primary_->Release();
    if (module_ != nullptr) {
        auto canUnload =
            reinterpret_cast<TolvaneDllCanUnloadNowFn>(ModuleSymbol(module_, "DllCanUnloadNow"));
        // A module that still holds objects stays loaded until the process ends.
        if (canUnload == nullptr || canUnload() == S_OK) UnloadModule(module_);
    }
}

}  // namespace cli
