/*
 * Projects P onto the line and returns the length of what remains.
 */
#include "query/ray_distance.h"

#include <cmath>

extern "C" {

double ks_dist_pt_to_ray(const double *P, const double *A, const double *D, int n)
{
    if (n < 1)
        return 0.0;
    // For P = (3,4), A = (0,0), D = (1,0), along is 3 and the distance 4.
    double along = 0.0;
    for (int i = 0; i < n; ++i)
        along += (P[i] - A[i]) * D[i];
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = P[i] - (A[i] + along * D[i]);
        s += d * d;
    }
    return std::sqrt(s);
}

} // extern "C"
