// The disc I/O layer's hash map against std::map, under insertions and
// removals in mixed order, with colliding keys and failed growth.
#include "io/handle_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

#include "platform/alloc.h"

namespace {

// Compares the map with the reference from both sides: each reference key must be found with its
// value, and each entry the walk meets must be in the reference. A failed ASSERT returns from this
// helper only, so the calling test runs on; `step` just labels the messages.
template <class Key>
void ExpectSame(HandleMap<Key, int>& map, const std::map<Key, int>& reference, int step) {
    ASSERT_EQ(map.Size(), reference.size()) << "after step " << step;
    for (const auto& [key, value] : reference) {
        int* found = map.Find(key);
        ASSERT_NE(found, nullptr) << "key lost after step " << step;
        ASSERT_EQ(*found, value) << "after step " << step;
    }
    size_t visited = 0;
    map.ForEach([&](Key key, int value) {
        ++visited;
        auto it = reference.find(key);
        ASSERT_TRUE(it != reference.end() && it->second == value) << "after step " << step;
    });
    // An ASSERT inside the lambda ends only that one visit, so the walk goes on. The count catches
    // a walk that skips an entry or meets one too many.
    ASSERT_EQ(visited, reference.size()) << "after step " << step;
}

// Keys that are multiples of 16, like handles, in a small range so that
// removals hit long probe runs that wrap around the table's end.
TEST(HandleMap, AgreesWithStdMapUnderRandomInsertAndRemove) {
    std::mt19937 random(12345);
    HandleMap<void*, int> map;
    std::map<void*, int> reference;
    for (int step = 0; step < 20000; ++step) {
        // Gives the 300 keys 16, 32, up to 4800; null is never among them, and the test never
        // dereferences one.
        void* key = reinterpret_cast<void*>(static_cast<uintptr_t>(16 + 16 * (random() % 300)));
        // Two inserts for each removal, on average, keep about 200 of the 300 keys present, so
        // both operations meet present and absent keys.
        if (random() % 3 == 0) {
            int removed = -1;
            bool had = reference.erase(key) != 0;
            ASSERT_EQ(map.Remove(key, &removed), had) << "step " << step;
        } else {
            int value = static_cast<int>(random());
            reference[key] = value;
            ASSERT_TRUE(map.Insert(key, value)) << "step " << step;
        }
        // Steps 0, 97, 194 and so on get the full comparison, which walks both maps; the call
        // after the loop covers the steps since the last one.
        if (step % 97 == 0) ExpectSame(map, reference, step);
    }
    ExpectSame(map, reference, -1);
    map.Clear();
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_EQ(map.Find(reinterpret_cast<void*>(16)), nullptr);
}

TEST(HandleMap, EveryEightBitKeyIsItsOwnEntry) {
    HandleMap<char, int> map;
    std::map<char, int> reference;
    for (int c = 0; c < 256; ++c) {
        ASSERT_TRUE(map.Insert(static_cast<char>(c), c));
        reference[static_cast<char>(c)] = c;
    }
    ExpectSame(map, reference, 0);
    // Removes 255, 252, down to 0, which is 86 keys, and leaves 170 to be found among the gaps.
    for (int c = 255; c >= 0; c -= 3) {
        ASSERT_TRUE(map.Remove(static_cast<char>(c)));
        reference.erase(static_cast<char>(c));
    }
    ExpectSame(map, reference, 1);
    EXPECT_FALSE(map.Remove(static_cast<char>(255))) << "a removed key was removed again";
}

TEST(HandleMap, FailedGrowthLeavesTheMapAsItWas) {
    HandleMap<char, int> map;
    std::map<char, int> reference;
    SetAllocFailure(1);
    EXPECT_FALSE(map.Insert('A', 1)) << "the first insertion needs storage";
    EXPECT_EQ(map.Size(), 0u);
    // The failure set above hits one allocation only, so these six inserts succeed without
    // clearing it.
    for (char c = 'A'; c < 'A' + 6; ++c) {
        ASSERT_TRUE(map.Insert(c, c));
        reference[c] = c;
    }
    SetAllocFailure(1);  // the seventh entry needs a larger table
    EXPECT_FALSE(map.Insert('Z', 0));
    SetAllocFailure(0);
    ExpectSame(map, reference, 0);
    EXPECT_TRUE(map.Insert('A', 7)) << "replacing a value needs no storage";
    reference['A'] = 7;
    ExpectSame(map, reference, 1);
}

}  // namespace
