// Small helpers shared by the span/span intersection sources: control
// points of a one-span form in Euclidean coordinates and the span's own
// parameter range.
#ifndef KS_CURVE_INTERSECT_SPAN_PAIR_UTIL_INTERNAL_H
#define KS_CURVE_INTERSECT_SPAN_PAIR_UTIL_INTERNAL_H

#include "object/spline/spline_record.h"

namespace ks_spanpair {

inline int ctrl_count(const ks_spline *bs)
{
    int n = 0;
    for (const ks_cnode *c = bs->node0; c && c->Pw; c = c->next)
        ++n;
    return n;
}

// Control point i in Euclidean coordinates, padded with zeros to three.
inline bool ctrl_point(const ks_spline *bs, int i, double *P)
{
    P[0] = P[1] = P[2] = 0.0;
    const ks_cnode *c = bs->node0;
    for (int k = 0; k < i && c; ++k)
        c = c->next;
    if (i < 0 || !c || !c->Pw || bs->dim < 1 || bs->dim > 3)
        return false;
    double w = 1.0;
    if (bs->rat == -1) {
        w = c->Pw[bs->dim];
        if (w == 0.0)
            return false;
    }
    for (int k = 0; k < bs->dim; ++k)
        P[k] = c->Pw[k] / w;
    return true;
}

// The span's own parameter range: its knots, or [0, 1] for form 104.
inline double knot_lo(const ks_spline *bs)
{
    return bs->ctype == KS_BEZIER01 ? 0.0 : *bs->node0->t;
}

inline double knot_hi(const ks_spline *bs)
{
    return bs->ctype == KS_BEZIER01 ? 1.0 : *bs->noden->t;
}

inline bool usable(const ks_spline *bs)
{
    return bs && bs->dim >= 1 && bs->dim <= 3 && bs->node0 && bs->noden && bs->node0->t &&
           bs->noden->t && bs->node0->Pw;
}

} // namespace ks_spanpair

#endif
