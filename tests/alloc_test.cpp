#include "platform/alloc.h"

#include <gtest/gtest.h>

TEST(ModuleAlloc, BlocksAreZeroFilled) {
    auto* p = static_cast<unsigned char*>(ModuleAlloc(4096));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << "byte " << i;
    ModuleFree(p);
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
    EXPECT_EQ(ModuleAllocCount(), 4u);
    ModuleFree(a);
    ModuleFree(b);
    ModuleFree(d);
    SetAllocFailure(0);
}

TEST(ModuleAlloc, ArrayRefusesAnOverflowingProduct) {
    EXPECT_EQ(ModuleAllocArray(static_cast<size_t>(-1) / 4 + 1, 8), nullptr);
    void* p = ModuleAllocArray(10, 40);
    EXPECT_NE(p, nullptr);
    ModuleFree(p);
}
