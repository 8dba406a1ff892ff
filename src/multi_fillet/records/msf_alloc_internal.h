// Allocation of the multi-surface fillet records through the memory hooks:
// one zeroed block per record, freed by size.
#ifndef KS_MULTI_FILLET_MSF_ALLOC_INTERNAL_H
#define KS_MULTI_FILLET_MSF_ALLOC_INTERNAL_H

#include <cstddef>
#include <cstring>

#include "core/hooks.h"

namespace msf {

// A zeroed record, or null when memory is refused.
template <class T> T *new_record()
{
    T *r = static_cast<T *>(ks_al_mem(sizeof(T)));
    if (r)
        std::memset(static_cast<void *>(r), 0, sizeof(T));
    return r;
}

// Frees *r (when set) and nulls it.
template <class T> void free_record(T **r)
{
    if (!r || !*r)
        return;
    void *mem = *r;
    ks_dal_mem(&mem, sizeof(T));
    *r = nullptr;
}

// A block of n values of T, not initialised; null for n < 1 or when memory
// is refused.
template <class T> T *new_array(long n)
{
    if (n < 1)
        return nullptr;
    return static_cast<T *>(ks_al_mem(static_cast<size_t>(n) * sizeof(T)));
}

template <class T> void free_array(T **a, long n)
{
    if (!a || !*a)
        return;
    void *mem = *a;
    ks_dal_mem(&mem, static_cast<size_t>(n > 0 ? n : 1) * sizeof(T));
    *a = nullptr;
}

} // namespace msf

#endif
