// Helpers shared by the cubic fits to a tolerance.  Not exported.
#ifndef KS_CURVE_CUBIC_FIT_INTERNAL_H
#define KS_CURVE_CUBIC_FIT_INTERNAL_H

#include <cmath>

#include "core/tolerance.h"

namespace ks {

// U = the unit vector from A to B (dim coordinates); false when the two
// points coincide or the length is not finite, U then unspecified.
inline bool unit_leg(const double *A, const double *B, double *U, int dim)
{
    double s = 0.0;
    for (int c = 0; c < dim; ++c) {
        U[c] = B[c] - A[c];
        s += U[c] * U[c];
    }
    s = std::sqrt(s);
    if (!(s > KS_tol_mach) || !std::isfinite(s))
        return false;
    for (int c = 0; c < dim; ++c)
        U[c] /= s;
    return true;
}

// Scales T (dim coordinates) to unit length; false when its length is
// zero or not finite, T then unchanged.
inline bool unit_in_place(double *T, int dim)
{
    double l = 0.0;
    for (int c = 0; c < dim; ++c)
        l += T[c] * T[c];
    l = std::sqrt(l);
    if (!(l > 0.0) || !std::isfinite(l))
        return false;
    for (int c = 0; c < dim; ++c)
        T[c] /= l;
    return true;
}

} // namespace ks

#endif
