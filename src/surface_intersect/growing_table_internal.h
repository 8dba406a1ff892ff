// A work table that grows as entries are added, its memory through the
// allocation hooks: the per-call tables of the closed-form intersections
// whose count of angles and points is known only while they run.
#pragma once

#include <climits>
#include <cstddef>
#include <cstring>

#include "object/core/hooks.h"

namespace ks_sc {

// Largest number of entries a table takes, so that every index stays an
// int with room to spare.
const size_t kGrowingTableBound = (size_t)INT_MAX / 8;

// Room of a table's first block, in entries.
const size_t kGrowingTableFirst = 4;

template <typename T> struct GrowingTable {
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
};

} // namespace ks_sc
