// Records that share one set of user data (procedural splines and surfaces
// and their copies) count their holders in one allocated int, so that the
// data is freed once, when the last holder goes.  C++ only, not exported.
#ifndef KS_OBJECT_CORE_SHARED_HOLDERS_INTERNAL_H
#define KS_OBJECT_CORE_SHARED_HOLDERS_INTERNAL_H

#include "core/hooks.h"

namespace ks {

inline void free_holder_count(int **refs)
{
    void *mem = *refs;
    ks_dal_mem(&mem, sizeof(int));
    *refs = nullptr;
}

// Makes rec one more holder of src's data.  A source that holds its data
// alone gets a shared count first (*made tells the caller, to undo it).  A
// source that does not hold its data at all (built by hand with another
// owner) passes that on: rec holds nothing either.  false when memory runs
// out (nothing changed).
template <class R> bool join_holders(R *src, R *rec, bool *made)
{
    *made = false;
    if (!src->refs && src->owner != src) {
        rec->refs = nullptr;
        return true;
    }
    if (!src->refs) {
        auto *count = static_cast<int *>(ks_al_mem(sizeof(int)));
        if (!count)
            return false;
        *count = 1;
        src->refs = count;
        *made = true;
    }
    ++*src->refs;
    rec->refs = src->refs;
    return true;
}

// Undoes join_holders when the new holder could not be kept.
template <class R> void leave_holders(R *src, R *rec, bool made)
{
    if (!rec->refs)
        return;
    --*rec->refs;
    rec->refs = nullptr;
    if (made)
        free_holder_count(&src->refs);
}

} // namespace ks

#endif
