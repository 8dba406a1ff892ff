/*
 * Maps non-zero 64-bit keys to entries by hashing into a power-of-two array and stepping past
 * occupied slots. Insertion looks the key up first, then grows the array when it would become more
 * than half full. Growing moves the entries, so a pointer from find or insert holds only until an
 * insertion that grows the table.
 */
#include "id_table.h"

#include <string.h>

namespace zmKS {

namespace {

size_t slot_of(uint64_t key, size_t capacity)
{
    // A multiplicative mix: addresses share their low bits.
    uint64_t h = key * 0x9E3779B97F4A7C15ull;
    // The product's low bits depend only on the key's low bits, so higher bits are folded in
    // before masking.
    h ^= h >> 29;
    return static_cast<size_t>(h) & (capacity - 1);
}

} // namespace

idTable::~idTable()
{
    if (slots_) {
        void *p = slots_;
        dal_(&p, capacity_ * sizeof(idTableEntry));
    }
}

idTableEntry *idTable::find(uint64_t key) const
{
    if (key == 0 || capacity_ == 0)
        return nullptr;
    for (size_t i = slot_of(key, capacity_);; i = (i + 1) & (capacity_ - 1)) {
        if (slots_[i].key == key)
            return &slots_[i];
        if (slots_[i].key == 0)
            return nullptr;
    }
}

bool idTable::grow()
{
    const size_t capacity = capacity_ ? 2 * capacity_ : 64;
    if (capacity > SIZE_MAX / sizeof(idTableEntry) / 2)
        return false;
    auto *slots = static_cast<idTableEntry *>(al_(capacity * sizeof(idTableEntry)));
    if (!slots)
        return false;
    // A zero key marks a slot empty, so the block must be cleared before entries are placed.
    memset(slots, 0, capacity * sizeof(idTableEntry));
    for (size_t k = 0; k < capacity_; ++k) {
        if (slots_[k].key == 0)
            continue;
        size_t i = slot_of(slots_[k].key, capacity);
        while (slots[i].key != 0)
            i = (i + 1) & (capacity - 1);
        slots[i] = slots_[k];
    }
    if (slots_) {
        void *p = slots_;
        dal_(&p, capacity_ * sizeof(idTableEntry));
    }
    slots_ = slots;
    capacity_ = capacity;
    return true;
}

idTableEntry *idTable::insert(uint64_t key, bool *inserted)
{
    *inserted = false;
    if (key == 0)
        return nullptr;
    if (idTableEntry *e = find(key))
        return e;
    // At most half full, so every probe meets an empty slot.
    if ((count_ + 1) * 2 > capacity_ && !grow())
        return nullptr;
    // Computed after any growth, since the slot depends on the capacity: with 64 slots, the 33rd
    // key doubles them to 128.
    size_t i = slot_of(key, capacity_);
    while (slots_[i].key != 0)
        i = (i + 1) & (capacity_ - 1);
    slots_[i].key = key;
    slots_[i].value = 0;
    slots_[i].object = nullptr;
    slots_[i].flag = 0;
    ++count_;
    *inserted = true;
    return &slots_[i];
}

} // namespace zmKS
