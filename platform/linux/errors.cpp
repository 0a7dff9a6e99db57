// The calling thread's last-error value, as Win32 keeps it.
#include "platform/win32.h"

namespace {
thread_local DWORD lastError = NO_ERROR;
}

DWORD GetLastError(void) { return lastError; }

void SetLastError(DWORD error) { lastError = error; }
