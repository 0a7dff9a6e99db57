/*
 * Wraps the global heap; array requests also pass through ModuleAlloc, so the test hooks count
 * them.
 */
#include "alloc.h"

#include "win32.h"

#ifdef TOLVANE_TEST_SEAMS
#include <atomic>

namespace {
std::atomic<unsigned long> failAt{0};
std::atomic<unsigned long> allocCount{0};
std::atomic<void (*)(void*)> freeObserver{nullptr};
}  // namespace
#endif

void* ModuleAlloc(size_t bytes) {
#ifdef TOLVANE_TEST_SEAMS
    unsigned long n = ++allocCount;
    unsigned long target = failAt.load();
    // With SetAllocFailure(3) the count restarts at 0, so the third call matches; clearing the
    // target lets later ones through.
    if (target != 0 && n == target) {
        failAt.store(0);
        return nullptr;
    }
#endif
    return reinterpret_cast<void*>(GlobalAlloc(GPTR, bytes == 0 ? 1 : bytes));
}

void ModuleFree(void* block) {
    if (block == nullptr) return;
#ifdef TOLVANE_TEST_SEAMS
    if (void (*observer)(void*) = freeObserver.load()) observer(block);
#endif
    GlobalFree(reinterpret_cast<HANDLE>(block));
}

void* ModuleAllocArray(size_t count, size_t size) {
    // Tests by division, because the product itself could wrap and yield a block too small.
    if (size != 0 && count > static_cast<size_t>(-1) / size) return nullptr;
    return ModuleAlloc(count * size);
}

#ifdef TOLVANE_TEST_SEAMS
void SetAllocFailure(unsigned long n) {
    // Reset before the target is armed, so an old count cannot match it.
    allocCount.store(0);
    failAt.store(n);
}

unsigned long ModuleAllocCount() { return allocCount.load(); }

void SetFreeObserver(void (*observer)(void* block)) { freeObserver.store(observer); }
#endif
