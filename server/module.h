// Module state, one per process: the instance handle and the counters that
// decide whether the module may be unloaded. Also the module's entry points.
#pragma once

#include "platform/win32.h"

extern HINSTANCE moduleInstance;   // kept by DllMain
extern LONG volatile objectCount;  // live class objects and rippers
extern LONG volatile lockCount;    // LockServer locks

// Marks the four entry points a host looks up by name. Everything else in the
// module stays hidden on Linux. On Windows the export list (tolvane.def) alone
// names them: marked here as well, the x86 build would also export the
// decorated __stdcall names (DllGetClassObject@12).
#ifdef _WIN32
#define TOLVANE_EXPORT
#else
#define TOLVANE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
TOLVANE_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);
TOLVANE_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow(void);
// Defined with the registry entries (server/registration.cpp).
TOLVANE_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer(void);
TOLVANE_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer(void);
}

// The module's entry point; on Linux a load-time constructor calls it.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
