// Finiteness of stored numbers.  Knots, weights, coordinates and box corners
// that are NaN or infinite make no sound object: readers, writers, converters
// and checks refuse them alike, so what one accepts the others accept too.
// C++ only, not exported.
#ifndef KS_OBJECT_FINITE_INTERNAL_H
#define KS_OBJECT_FINITE_INTERNAL_H

#include <cmath>

#include "object/point/box.h"

namespace ks {

// True when the n doubles from p are all finite (also for n <= 0).
inline bool all_finite(const double *p, long long n)
{
    for (long long i = 0; i < n; ++i)
        if (!std::isfinite(p[i]))
            return false;
    return true;
}

// True when the box can be stored as a box record of dimension d: no box, a
// box the record leaves out (an array missing, d <= 0), or finite corners.
inline bool box_storable(const ks_mmbox *box, int d)
{
    if (!box || !box->min || !box->max || d <= 0)
        return true;
    return all_finite(box->min, d) && all_finite(box->max, d);
}

} // namespace ks

#endif
