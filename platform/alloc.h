// The module's one allocation function. Every block the module allocates
// comes zero-filled from the global heap through ModuleAlloc and goes back
// through ModuleFree, so that in the tests' build a test can make any single
// allocation fail, and see each block go.
#pragma once

#include <stddef.h>

// A zero-filled block of `bytes` bytes, or null when the heap refuses it (or,
// in the tests' build, the failure hook says so). A request of 0 bytes gives a
// valid 1-byte block.
void* ModuleAlloc(size_t bytes);

// Gives a block back; null is accepted and ignored.
void ModuleFree(void* block);

// Zero-filled array of `count` elements of `size` bytes, or null when the
// product overflows or the allocation fails.
void* ModuleAllocArray(size_t count, size_t size);

#ifdef TOLVANE_TEST_SEAMS
// Test hooks, in the tests' build only. The `n`th allocation from now (1 = the
// next one) fails, once; 0 turns the hook off. ModuleAllocCount counts
// allocations since the last call of SetAllocFailure, so a test can learn how
// many sites an operation has. A free observer, when set, is called with each
// block just before it goes back to the heap.
void SetAllocFailure(unsigned long n);
unsigned long ModuleAllocCount();
void SetFreeObserver(void (*observer)(void* block));
#endif
