// Module state, one per process: the instance handle and the counters that
// decide whether the module may be unloaded.
#pragma once

#include "platform/win32.h"

extern HINSTANCE moduleInstance;  // kept by DllMain
extern LONG volatile objectCount; // live class objects and rippers
extern LONG volatile lockCount;   // LockServer locks
