// Finiteness of a spline's whole node chain, for constructions that walk
// every node of an input spline.  C++ only, not exported.
#ifndef KS_SURFACE_SPLINE_CHAIN_INTERNAL_H
#define KS_SURFACE_SPLINE_CHAIN_INTERNAL_H

#include <cmath>

#include "object/spline/spline_record.h"

namespace ks {

// True when every node of the chain holding bs->node0, from the chain's
// first node on (the clamping nodes before node0 included), has a finite
// knot and every control point present is finite.  bs->node0 must be set.
inline bool spline_chain_finite(const ks_spline *bs)
{
    const ks_cnode *c = bs->node0;
    while (c->prev)
        c = c->prev;
    const int dimh = KS_BS_DIMH(bs);
    for (; c; c = c->next) {
        if (!c->t || !std::isfinite(*c->t))
            return false;
        if (c->Pw)
            for (int k = 0; k < dimh; ++k)
                if (!std::isfinite(c->Pw[k]))
                    return false;
    }
    return true;
}

} // namespace ks

#endif
