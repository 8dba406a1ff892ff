/*
 * Measures distances by projection: point to line, point to circle and line to line. The two-line
 * query takes its parameters from ray_ray_params, then evaluates both points and measures the gap
 * between them. Directions and the circle's axis are used as given, so they must already have unit
 * length.
 */
#include "query/point_on/ray_distance.h"

#include <cmath>

#include "core/tolerance.h"
#include "numerics/ray_distance_internal.h"

namespace ks {

bool ray_ray_params(const double *A, const double *D, const double *B, const double *E, int n,
                    double *s, double *t)
{
    double a = 0.0, bd = 0.0, be = 0.0;
    for (int i = 0; i < n; ++i) {
        const double w = B[i] - A[i];
        a += D[i] * E[i];
        bd += w * D[i];
        be += w * E[i];
    }
    const double b = 1.0 - a * a;
    // Here the division below would blow up, so the offset is split instead. With D = E = (1,0), A
    // = (0,0), B = (4,3): s = 2, t = -2, and the points (2,0) and (2,3) are 3 apart.
    if (std::fabs(b) < KS_tol_machsqrt) {
        *s = bd / 2.0;
        *t = -be / 2.0;
        return true;
    }
    // (B - A).(D - aE) and (A - B).(E - aD).
    *s = (bd - a * be) / b;
    *t = (a * bd - be) / b;
    return false;
}

} // namespace ks

extern "C" {

double ks_dist_pt_to_ray(const double *P, const double *A, const double *D, int n)
{
    // Beyond four dimensions there is no answer; NaN passes no tolerance
    // test, where 0 would read as "on the line".
    if (n > 4)
        return NAN;
    if (n < 1)
        return 0.0;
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

double ks_d_pt_circle(const double *P, const double *O, const double *N, double r, int dim)
{
    if (dim != 2 && dim != 3)
        return 0.0;
    double D[3] = {0.0, 0.0, 0.0};
    double b = 0.0;
    for (int i = 0; i < dim; ++i) {
        D[i] = P[i] - O[i];
        b += D[i] * D[i];
    }
    // N is not read in the plane case, so it may be null there.
    if (dim == 2)
        return std::fabs(std::sqrt(b) - r);
    const double c = D[0] * N[0] + D[1] * N[1] + D[2] * N[2];
    // Rounding can make b - c * c slightly negative for a point on the axis; fabs keeps sqrt from
    // returning NaN.
    const double rho = std::sqrt(std::fabs(b - c * c)); // distance from the axis
    // This is (rho - r)^2 + c^2 with b = rho^2 + c^2. For r = 3 and P on the axis at height 4: rho
    // = 0, b = 16, distance 5.
    return std::sqrt(std::fabs(r * r + b - 2.0 * r * rho));
}

int ks_dist_ray_ray(const double *A, const double *D, const double *B, const double *E,
                    double *dist, double *F1, double *F2, int n)
{
    *dist = 0.0;
    if (n < 1)
        return 0;
    double s, t;
    const bool parallel = ks::ray_ray_params(A, D, B, E, n, &s, &t);
    double d2 = 0.0;
    for (int i = 0; i < n; ++i) {
        const double f1 = A[i] + s * D[i];
        const double f2 = B[i] + t * E[i];
        F1[i] = f1;
        F2[i] = f2;
        d2 += (f1 - f2) * (f1 - f2);
    }
    *dist = std::sqrt(d2);
    return parallel ? 1 : 0;
}

} // extern "C"
