// Whether a point of an array is new among the points before it.
#include "surface_intersect/records/point_array_test.h"

#include <cstddef>

#include "core/tolerance.h"

extern "C" {

int ks_q_new_pt_in_array(const double *pts, int n)
{
    if (!pts || n < 0)
        return 0;
    const double *P = pts + 3 * static_cast<size_t>(n);
    for (int k = 0; k < n; ++k) {
        const double *Q = pts + 3 * static_cast<size_t>(k);
        const double d0 = P[0] - Q[0], d1 = P[1] - Q[1], d2 = P[2] - Q[2];
        // A point with a NaN coordinate is not distinct from anything.
        if (!(d0 * d0 + d1 * d1 + d2 * d2 > KS_tol_dist2))
            return 0;
    }
    return 1;
}

} // extern "C"
