// Finite-value tests for splines and curves: the interfaces refuse objects
// whose knots or control points are not finite before any kernel routine
// sees them, so that no iteration waits on a NaN.
#ifndef KS_CURVE_FINITE_VALUES_INTERNAL_H
#define KS_CURVE_FINITE_VALUES_INTERNAL_H

#include <cmath>

#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"

namespace ks_curve_internal {

inline bool finite_point(const double *P, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(P[i]))
            return false;
    return true;
}

// Every knot and control point (with its weight) of bs is finite; false
// for a null or node-less spline.
inline bool finite_spline(const ks_spline *bs)
{
    if (!bs || !bs->node0)
        return false;
    const int dimh = KS_BS_DIMH(bs);
    const ks_cnode *first = bs->node0;
    while (first->prev)
        first = first->prev;
    for (const ks_cnode *k = first; k; k = k->next) {
        if (!k->t || !std::isfinite(*k->t))
            return false;
        if (k->Pw && !finite_point(k->Pw, dimh))
            return false;
    }
    return true;
}

// Every spline of the curve's ring is finite (a curve without splines, or
// whose ring does not come back to its first spline, is not).
inline bool finite_curve(const ks_curve *crv)
{
    if (!crv || !crv->bs0)
        return false;
    const ks_spline *bs = crv->bs0;
    for (long i = 0; i < (1L << 24); ++i) {
        if (!finite_spline(bs))
            return false;
        bs = bs->next;
        if (!bs)
            return false;
        if (bs == crv->bs0)
            return true;
    }
    return false;
}

} // namespace ks_curve_internal

#endif
