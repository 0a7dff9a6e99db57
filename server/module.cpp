#include "server/module.h"

HINSTANCE moduleInstance = nullptr;
LONG volatile objectCount = 0;
LONG volatile lockCount = 0;
