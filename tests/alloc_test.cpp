/*
 * Exercises the module's allocator through its zero fill, its failure hook and its array form. The
 * hook's setting and count are shared by the whole process, so a test that arms it must disarm it.
 */
#include "platform/alloc.h"

#include <gtest/gtest.h>
#include <string.h>

// A fresh block from the system is zero anyway: each size is dirtied and freed
// first, so the block handed out again is one the heap reuses.
TEST(ModuleAlloc, BlocksAreZeroFilledEvenWhereTheHeapReusesMemory) {
    for (size_t size : {size_t(24), size_t(200), size_t(1000), size_t(4096), size_t(70000)}) {
        for (int round = 0; round < 4; ++round) {
            auto* dirty = static_cast<unsigned char*>(ModuleAlloc(size));
            ASSERT_NE(dirty, nullptr);
            memset(dirty, 0xA5, size);
            ModuleFree(dirty);
            auto* p = static_cast<unsigned char*>(ModuleAlloc(size));
            ASSERT_NE(p, nullptr);
            size_t nonzero = 0;
            for (size_t i = 0; i < size; ++i) nonzero += p[i] != 0;
            // Freed before the check, because a failing ASSERT leaves the test at once and would
            // leak the block.
            ModuleFree(p);
            ASSERT_EQ(nonzero, 0u) << size << "-byte block, round " << round;
        }
    }
}

TEST(ModuleAlloc, FailureHookFailsExactlyTheNthAllocationOnce) {
    SetAllocFailure(3);
    void* a = ModuleAlloc(8);
    void* b = ModuleAlloc(8);
    void* c = ModuleAlloc(8);
    void* d = ModuleAlloc(8);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);
    // The refused third call counts too, while allocations made before SetAllocFailure(3) do not.
    EXPECT_EQ(ModuleAllocCount(), 4u);
    ModuleFree(a);
    ModuleFree(b);
    ModuleFree(d);
    SetAllocFailure(0);
}

TEST(ModuleAlloc, ArrayRefusesAnOverflowingProduct) {
    // With a 64-bit size_t this is 2^62 * 8 = 2^65, which wraps to 0, so an unchecked product
    // would ask for an empty block.
    EXPECT_EQ(ModuleAllocArray(static_cast<size_t>(-1) / 4 + 1, 8), nullptr);
    void* p = ModuleAllocArray(10, 40);
    EXPECT_NE(p, nullptr);
    ModuleFree(p);
}
