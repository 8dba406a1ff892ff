// Zeroed single-record blocks through the allocation hooks, for the
// surface-pair record sources.
#ifndef KS_SURFACE_INTERSECT_RECORD_BLOCKS_INTERNAL_H
#define KS_SURFACE_INTERSECT_RECORD_BLOCKS_INTERNAL_H

#include <cstring>

#include "core/hooks.h"

namespace ks_sxrec {

template <typename T> T *alloc_zeroed()
{
    void *block = ks_al_mem(sizeof(T));
    if (block)
        std::memset(block, 0, sizeof(T));
    return static_cast<T *>(block);
}

template <typename T> void free_block(T *p)
{
    void *block = p;
    ks_dal_mem(&block, sizeof(T));
}

// Links p before `before` (at the end of its ring), or makes it a ring alone.
template <typename T> void link_before(T *p, T *before)
{
    if (!before) {
        p->next = p->prev = p;
        return;
    }
    p->next = before;
    p->prev = before->prev;
    before->prev->next = p;
    before->prev = p;
}

} // namespace ks_sxrec

#endif
