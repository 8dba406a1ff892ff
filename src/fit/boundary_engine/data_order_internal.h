// The engine's data order: the boundaries in order, the sample sets of each
// boundary's segments in order, then the shape sets in chain order.  C++
// only, not exported.
#ifndef KS_FIT_BOUNDARY_ENGINE_DATA_ORDER_INTERNAL_H
#define KS_FIT_BOUNDARY_ENGINE_DATA_ORDER_INTERNAL_H

#include "fit/boundary_engine/engine_context.h"

namespace ks_ffb_order {

// Calls fn(set) for every point set in data order; stops early when fn
// answers false, and then answers false itself.
template <class Fn> bool each_set(ks_ffb *ffb, Fn fn)
{
    if (ffb->bnd)
        for (int i = 0; i < ffb->nbnd; ++i) {
            ks_ffb_bnd &b = ffb->bnd[i];
            if (!b.segs)
                continue;
            for (int k = 0; k < b.nseg; ++k)
                if (!fn(b.segs[k].ps))
                    return false;
        }
    for (ks_pnt_set *s = ffb->psets; s; s = s->next)
        if (!fn(*s))
            return false;
    return true;
}

} // namespace ks_ffb_order

#endif
