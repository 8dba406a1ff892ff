// A work table that grows as entries are added, its memory through the
// allocation hooks: the per-call tables whose count of entries is known only
// while the call runs.  Entries are copied as bytes, so T must be trivially
// copyable; a refused growth is reported as a code, never thrown.
#pragma once

#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "core/hooks.h"

namespace ks_core {

// Largest number of entries a table takes, so that every index stays an
// int with room to spare.
const size_t kGrowingTableBound = (size_t)INT_MAX / 8;

// Room of a table's first block, in entries.
const size_t kGrowingTableFirst = 4;

template <typename T> struct GrowingTable {
    static_assert(std::is_trivially_copyable<T>::value, "entries are moved as bytes");
    T *data = nullptr;
    size_t cap = 0; // entries the block holds
    int n = 0;      // entries in use
    GrowingTable() = default;
    GrowingTable(const GrowingTable &) = delete;
    GrowingTable &operator=(const GrowingTable &) = delete;
    ~GrowingTable()
    {
        if (data) {
            void *p = data;
            ks_dal_mem(&p, cap * sizeof(T));
        }
    }
    // Room for more entries after the n in use, keeping them: 0, 3 when
    // memory is refused (the table stays as it was), 5 past the bound.
    int reserve(size_t more)
    {
        if (more > kGrowingTableBound || (size_t)n > kGrowingTableBound - more)
            return 5;
        const size_t need = (size_t)n + more;
        if (need <= cap)
            return 0;
        size_t c = cap ? cap : kGrowingTableFirst;
        while (c < need)
            c *= 2;
        T *fresh = static_cast<T *>(ks_al_mem(c * sizeof(T)));
        if (!fresh)
            return 3;
        if (n > 0)
            std::memcpy(fresh, data, (size_t)n * sizeof(T));
        if (data) {
            void *p = data;
            ks_dal_mem(&p, cap * sizeof(T));
        }
        data = fresh;
        cap = c;
        return 0;
    }
    // Appends x: 0, or the code of reserve (nothing appended).
    int push(T x)
    {
        const int r = reserve(1);
        if (r == 0)
            data[n++] = x;
        return r;
    }
    // Drops the last entry (the table must not be empty).
    T pop() { return data[--n]; }
    // Forgets every entry, keeping the block for reuse.
    void clear() { n = 0; }
    bool empty() const { return n == 0; }
    int size() const { return n; }
    T &operator[](int i) { return data[i]; }
    const T &operator[](int i) const { return data[i]; }
    T *begin() { return data; }
    T *end() { return data + n; }
    const T *begin() const { return data; }
    const T *end() const { return data + n; }
};

} // namespace ks_core
