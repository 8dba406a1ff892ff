// Arrays of the face-from-boundary engine through the memory hooks, with
// their sizes counted in 64 bits.  C++ only, not exported.
#ifndef KS_FIT_BOUNDARY_ENGINE_ENGINE_MEMORY_INTERNAL_H
#define KS_FIT_BOUNDARY_ENGINE_ENGINE_MEMORY_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "core/hooks.h"

namespace ks_ffb_mem {

// n elements of T, null for n < 1, a size that does not fit, or a refusal.
template <class T> T *alloc(long long n)
{
    if (n < 1 || static_cast<unsigned long long>(n) > SIZE_MAX / sizeof(T) / 2)
        return nullptr;
    return static_cast<T *>(ks_al_mem(static_cast<size_t>(n) * sizeof(T)));
}

// Frees what alloc<T>(n) gave and nulls the pointer.
template <class T> void release(T *&p, long long n)
{
    if (!p)
        return;
    void *v = p;
    ks_dal_mem(&v, static_cast<size_t>(n < 1 ? 0 : n) * sizeof(T));
    p = nullptr;
}

} // namespace ks_ffb_mem

#endif
