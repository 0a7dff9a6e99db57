// A small open-addressing hash map for the disc I/O layer's tables (handle to
// path, drive letter to mounted file system). Keys and values are plain
// values; the map never owns what a value points to. Storage comes from
// ModuleAlloc, nothing throws, and a failed growth leaves the map unchanged.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

#include "platform/alloc.h"

namespace io_detail {

inline uint64_t MapKeyBits(const void* key) { return reinterpret_cast<uintptr_t>(key); }
inline uint64_t MapKeyBits(char key) { return static_cast<unsigned char>(key); }

}  // namespace io_detail

template <class Key, class Value>
class HandleMap {
    static_assert(std::is_trivially_copyable_v<Key> && std::is_trivially_copyable_v<Value>,
                  "HandleMap holds plain values");

  public:
    HandleMap() = default;
    ~HandleMap() { ModuleFree(slots_); }
    HandleMap(const HandleMap&) = delete;
    HandleMap& operator=(const HandleMap&) = delete;

    size_t Size() const { return count_; }

    // The value stored under `key`, or null. The pointer is valid until the
    // next insertion or removal.
    Value* Find(Key key) {
        if (count_ == 0) return nullptr;
        for (size_t i = Home(key);; i = (i + 1) & (capacity_ - 1)) {
            if (!slots_[i].used) return nullptr;
            if (slots_[i].key == key) return &slots_[i].value;
        }
    }

    // Stores `value` under `key`, replacing what was there. False when the
    // storage for a new entry cannot be allocated; the map is then unchanged.
    bool Insert(Key key, Value value) {
        if (Value* existing = Find(key)) {
            *existing = value;
            return true;
        }
        // Keep the load at or below three quarters so that probes stay short.
        if ((count_ + 1) * 4 > capacity_ * 3 && !Grow()) return false;
        Place(slots_, capacity_, key, value);
        ++count_;
        return true;
    }

    // Removes `key`; its value goes to `removed` when that is not null.
    // False when the key was not there.
    bool Remove(Key key, Value* removed = nullptr) {
        if (count_ == 0) return false;
        const size_t mask = capacity_ - 1;
        size_t hole = Home(key);
        for (;; hole = (hole + 1) & mask) {
            if (!slots_[hole].used) return false;
            if (slots_[hole].key == key) break;
        }
        if (removed != nullptr) *removed = slots_[hole].value;
        // Backward-shift deletion: move later members of the probe run into
        // the hole when their home does not lie strictly between hole and them.
        for (size_t next = (hole + 1) & mask; slots_[next].used; next = (next + 1) & mask) {
            size_t home = Home(slots_[next].key);
            bool staysPut =
                hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
            if (staysPut) continue;
            slots_[hole] = slots_[next];
            hole = next;
        }
        slots_[hole] = Slot{};
        --count_;
        return true;
    }

    // Calls visit(key, value) for every entry, in no particular order. The
    // visitor must not change the map.
    template <class Visit>
    void ForEach(Visit&& visit) const {
        for (size_t i = 0; i < capacity_; ++i)
            if (slots_[i].used) visit(slots_[i].key, slots_[i].value);
    }

    // Forgets every entry and gives the storage back.
    void Clear() {
        ModuleFree(slots_);
        slots_ = nullptr;
        capacity_ = 0;
        count_ = 0;
    }

  private:
    struct Slot {
        Key key;
        Value value;
        bool used;
    };

    size_t Home(Key key) const { return HomeIn(key, capacity_); }

    static size_t HomeIn(Key key, size_t capacity) {
        // Fibonacci hashing: handles are often multiples of 4 or 8, so the
        // high bits of the product spread them better than the low bits.
        uint64_t h = io_detail::MapKeyBits(key) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
        return static_cast<size_t>(h) & (capacity - 1);
    }

    static void Place(Slot* slots, size_t capacity, Key key, Value value) {
        size_t i = HomeIn(key, capacity);
        while (slots[i].used) i = (i + 1) & (capacity - 1);
        slots[i].key = key;
        slots[i].value = value;
        slots[i].used = true;
    }

    bool Grow() {
        size_t capacity = capacity_ == 0 ? 8 : capacity_ * 2;
        if (capacity < capacity_) return false;
        auto* slots = static_cast<Slot*>(ModuleAllocArray(capacity, sizeof(Slot)));
        if (slots == nullptr) return false;
        for (size_t i = 0; i < capacity_; ++i)
            if (slots_[i].used) Place(slots, capacity, slots_[i].key, slots_[i].value);
        ModuleFree(slots_);
        slots_ = slots;
        capacity_ = capacity;
        return true;
    }

    Slot* slots_ = nullptr;  // capacity_ entries, zero-filled (unused) when allocated
    size_t capacity_ = 0;    // 0 or a power of two
    size_t count_ = 0;
};
