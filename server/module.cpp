#include "server/module.h"

HINSTANCE moduleInstance = nullptr;
LONG volatile objectCount = 0;
LONG volatile lockCount = 0;

// Keeps the instance handle on every call, whatever the reason, so that
// registration can always name the module's file.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    moduleInstance = instance;
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(static_cast<HMODULE>(instance));
    return TRUE;
}

#ifndef _WIN32
// The loader gives a Linux module no entry point with its handle: these two
// play the Windows loader's part, so the code above sees the same sequence.
namespace {

__attribute__((constructor)) void ModuleAttach() {
    HMODULE self = LinuxModuleFromAddress(reinterpret_cast<const void*>(&ModuleAttach));
    DllMain(static_cast<HINSTANCE>(self), DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void ModuleDetach() {
    DllMain(moduleInstance, DLL_PROCESS_DETACH, nullptr);
}

}  // namespace
#endif
