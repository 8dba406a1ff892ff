// Record and array allocation through the kernel's hooks, shared by the
// fillet code.
#ifndef KS_FILLET_FILLET_RECORDS_INTERNAL_H
#define KS_FILLET_FILLET_RECORDS_INTERNAL_H

#include <cstddef>
#include <cstring>

#include "core/hooks.h"

namespace ks_filr {

// A zeroed T from the hooks, or null when they refuse.
template <class T> T *take()
{
    T *p = static_cast<T *>(ks_al_mem(sizeof(T)));
    if (p)
        std::memset(static_cast<void *>(p), 0, sizeof(T));
    return p;
}

// Frees *p (taken by take<T>) and nulls it.
template <class T> void give(T **p)
{
    ks_dal_mem(reinterpret_cast<void **>(p), sizeof(T));
}

// An array of n T from the hooks (not zeroed), or null when they refuse.
template <class T> T *take(size_t n) { return static_cast<T *>(ks_al_mem(n * sizeof(T))); }

// Frees an array of n T taken by take<T>(n), if any, and nulls p.
template <class T> void give(T *&p, size_t n)
{
    if (p) {
        void *m = p;
        ks_dal_mem(&m, n * sizeof(T));
        p = nullptr;
    }
}

} // namespace ks_filr

#endif
