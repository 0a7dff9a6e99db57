#include "alloc.h"

#include <atomic>

#include "win32.h"

namespace {
std::atomic<unsigned long> failAt{0};
std::atomic<unsigned long> allocCount{0};
}  // namespace

void* ModuleAlloc(size_t bytes) {
    unsigned long n = ++allocCount;
    unsigned long target = failAt.load();
    if (target != 0 && n == target) {
        failAt.store(0);
        return nullptr;
    }
    return reinterpret_cast<void*>(GlobalAlloc(GPTR, bytes == 0 ? 1 : bytes));
}

void ModuleFree(void* block) {
    if (block != nullptr) GlobalFree(reinterpret_cast<HANDLE>(block));
}

void* ModuleAllocArray(size_t count, size_t size) {
    if (size != 0 && count > static_cast<size_t>(-1) / size) return nullptr;
    return ModuleAlloc(count * size);
}

void SetAllocFailure(unsigned long n) {
    allocCount.store(0);
    failAt.store(n);
}

unsigned long ModuleAllocCount() { return allocCount.load(); }
