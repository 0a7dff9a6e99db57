#include "module.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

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

// The component looks for the disc-access library by name: among the modules already
// loaded, beside the executable, in the system folders. A module installed away from the
// tool (lib/ beside bin/) has its library beside it; loading that one first is how the
// component finds it there.
void* LoadDiscLibraryBeside(const std::string& modulePath) {
    namespace fs = std::filesystem;
    const fs::path folder = FsPath(modulePath).parent_path();
    std::error_code ec;
    if (folder.empty() || fs::equivalent(folder, FsPath(ExecutableDir()), ec)) return nullptr;
    const fs::path library = folder / "SORVAT.dll";
    if (!fs::is_regular_file(library, ec)) return nullptr;
    std::string ignored;  // without it the component reads drives natively, as it would anyway
    return LoadModule(NarrowPath(library), ignored);
}

}  // namespace

std::string InstalledFile(const std::string& name) {
    std::string dir = ExecutableDir();
    if (dir.empty()) return name;
    std::string beside = dir + PathSeparator() + name;
    // Installed under a prefix, the tool is in bin/ and the modules in lib/.
    const std::filesystem::path installed = FsPath(dir).parent_path() / "lib" / FsPath(name);
    std::error_code ec;
    if (!std::filesystem::exists(FsPath(beside), ec) && std::filesystem::exists(installed, ec))
        return NarrowPath(installed);
    return beside;
}

std::string DefaultModulePath() { return InstalledFile(DefaultModuleName()); }

bool Ripper::Create(const std::string& modulePath, std::string& error) {
    std::string reason;
    modulePath_ = modulePath;
    module_ = LoadModule(modulePath, reason);
    if (module_ == nullptr) {
        error = "cannot load the module " + modulePath + ": " + reason;
        return false;
    }
    discLibrary_ = LoadDiscLibraryBeside(modulePath);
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
    // The second view of the tables: a module without it is used without it.
    object = nullptr;
    if (SUCCEEDED(primary_->QueryInterface(IID_ITolvaneTables, &object)))
        tables_ = static_cast<ITolvaneTables*>(object);
    object = nullptr;
    if (SUCCEEDED(primary_->QueryInterface(IID_ITolvaneAngles, &object)))
        angles_ = static_cast<ITolvaneAngles*>(object);
    return true;
}

void Ripper::Adopt(ITolvane2* primary, ITolvane2Ex* ex) {
    // Every interface is the adopted object's from now on: one kept from the
    // ripper it replaces would answer for tables that ripper no longer holds.
    if (angles_ != nullptr) angles_->Release();
    angles_ = nullptr;
    if (tables_ != nullptr) tables_->Release();
    tables_ = nullptr;
    if (ex_ != nullptr) ex_->Release();
    if (primary_ != nullptr) primary_->Release();
    primary_ = primary;
    ex_ = ex;
    if (ex_ != nullptr) ex_->AddRef();
    if (primary_ == nullptr) return;
    void* object = nullptr;
    if (SUCCEEDED(primary_->QueryInterface(IID_ITolvaneTables, &object)))
        tables_ = static_cast<ITolvaneTables*>(object);
    object = nullptr;
    if (SUCCEEDED(primary_->QueryInterface(IID_ITolvaneAngles, &object)))
        angles_ = static_cast<ITolvaneAngles*>(object);
}

Ripper::~Ripper() {
    if (angles_ != nullptr) angles_->Release();
    if (tables_ != nullptr) tables_->Release();
    if (ex_ != nullptr) ex_->Release();
    if (primary_ != nullptr) primary_->Release();
    if (module_ != nullptr) {
        auto canUnload =
            reinterpret_cast<TolvaneDllCanUnloadNowFn>(ModuleSymbol(module_, "DllCanUnloadNow"));
        // A module that still holds objects stays loaded until the process ends.
        if (canUnload == nullptr || canUnload() == S_OK) UnloadModule(module_);
    }
    UnloadModule(discLibrary_);
}

}  // namespace cli
