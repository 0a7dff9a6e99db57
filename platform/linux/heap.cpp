// Global heap, interlocked operations and thread identifiers.
#include <stdlib.h>
#include <unistd.h>

#include "platform/win32.h"

HANDLE GlobalAlloc(UINT flags, SIZE_T bytes) {
    // The module only ever asks for zero-filled fixed blocks; a fixed block is its own handle.
    void* block =
        (flags & GMEM_ZEROINIT) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
    return block;
}

HANDLE GlobalFree(HANDLE block) {
    free(block);
    return nullptr;
}

LONG InterlockedIncrement(LONG volatile* value) {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* value) {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(LONG volatile* value, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(value, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;  // on a mismatch the builtin stored the value it found
}

LONG InterlockedExchange(LONG volatile* value, LONG exchange) {
    return __atomic_exchange_n(value, exchange, __ATOMIC_SEQ_CST);
}

DWORD GetCurrentThreadId(void) { return static_cast<DWORD>(gettid()); }
