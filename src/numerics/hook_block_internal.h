// A scratch array of count items from the memory hooks, freed when it goes
// out of scope.  Not exported.
#ifndef KS_NUMERICS_HOOK_BLOCK_INTERNAL_H
#define KS_NUMERICS_HOOK_BLOCK_INTERNAL_H

#include <cstddef>

#include "core/hooks.h"

namespace ks {

// p stays null for a count of 0 or less, for a count too large to ask for,
// and when the allocation is refused.
template <class T> struct Block {
    explicit Block(long long count) : bytes(count > 0 ? static_cast<size_t>(count) * sizeof(T) : 0)
    {
        if (count > 0 && count < 0x10000000LL)
            p = static_cast<T *>(ks_al_mem(bytes));
    }
    ~Block()
    {
        if (p) {
            void *m = p;
            ks_dal_mem(&m, bytes);
        }
    }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    size_t bytes;
    T *p = nullptr;
};

} // namespace ks

#endif
