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

// Why a class object or a ripper could not be had, for the statuses a module gives.
std::string Why(HRESULT status) {
    switch (status) {
        case CLASS_E_CLASSNOTAVAILABLE:
            return "it does not serve the ripper class";
        case CLASS_E_NOAGGREGATION:
            return "it refuses aggregation";
        case E_NOINTERFACE:
            return "it lacks the interface asked for";
        case E_OUTOFMEMORY:
            return "out of memory";
        case E_INVALIDARG:
            return "it refused the arguments";
        default:
            return "status " + Hex(status);
    }
}

}  // namespace

std::string DefaultModulePath() {
    std::string dir = ExecutableDir();
    if (dir.empty()) return DefaultModuleName();
    return dir + PathSeparator() + DefaultModuleName();
}

bool Ripper::Create(const std::string& modulePath, std::string& error) {
    std::string reason;
    modulePath_ = modulePath;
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
        error = modulePath + " gives no class object for the ripper: " + Why(hr);
        return false;
    }
    void* object = nullptr;
    hr = factory->CreateInstance(nullptr, IID_ITolvane2, &object);
    factory->Release();
    if (FAILED(hr) || object == nullptr) {
        error = modulePath + " cannot create a ripper: " + Why(hr);
        return false;
    }
    primary_ = static_cast<ITolvane2*>(object);
    object = nullptr;
    hr = primary_->QueryInterface(IID_ITolvane2Ex, &object);
    if (FAILED(hr) || object == nullptr) {
        error = modulePath + ": the ripper has no extended rip interface: " + Why(hr);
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
