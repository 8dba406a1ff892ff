// Closest approach of two rays.
#include "numerics/ray_ray.h"

#include <cmath>

#include "core/tolerance.h"

namespace {

double dot(const double *a, const double *b, int dim)
{
    double s = 0.0;
    for (int i = 0; i < dim; ++i)
        s += a[i] * b[i];
    return s;
}

void midpoint(const double *P0, const double *P1, double *X, int dim)
{
    for (int i = 0; i < dim; ++i)
        X[i] = 0.5 * (P0[i] + P1[i]);
}

} // namespace

extern "C" {

int ks_tri_rayray(const double *P0, const double *T0, const double *P1, const double *T1,
                  double *X, int dim)
{
    // This exit leaves X unwritten, so a 0 promises the midpoint only for valid arguments.
    if (!P0 || !T0 || !P1 || !T1 || !X || dim < 1)
        return 0;
    // Minimise |P0 + s T0 - (P1 - t T1)|^2 over s and t.
    const double a = dot(T0, T0, dim), b = dot(T0, T1, dim), c = dot(T1, T1, dim);
    double e = 0.0, f = 0.0;
    for (int i = 0; i < dim; ++i) {
        e += (P1[i] - P0[i]) * T0[i];
        f += (P1[i] - P0[i]) * T1[i];
    }
    // Zero partial derivatives give a s + b t = e and b s + c t = f, solved by Cramer's rule. For
    // P0 = (0, 0), T0 = (1, 0), P1 = (2, 2), T1 = (0, 1), s and t are both 2 and X is (2, 0).
    const double det = a * c - b * b;
    if (std::fabs(det) > KS_tol_machsqrt) {
        const double s = (e * c - b * f) / det;
        const double t = (a * f - b * e) / det;
        if (s > KS_tol_dist10 && t > KS_tol_dist10) {
            for (int i = 0; i < dim; ++i)
                X[i] = P0[i] + s * T0[i];
            return 1;
        }
    }
    midpoint(P0, P1, X, dim);
    return 0;
}

int ks_quad_rayray(const double *P0, const double *T0, const double *P1, const double *T1,
                   double *X0, double *X1)
{
    if (!P0 || !T0 || !P1 || !T1 || !X0 || !X1)
        return 0;
    const double d[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    const double c = dot(T0, T1, 3);
    const double e = dot(d, T0, 3), f = dot(d, T1, 3);
    // The squared lengths are taken as 1 here, so directions that are not unit vectors give wrong
    // s and t.
    const double det = 1.0 - c * c;
    // Opposite directions (c = -1) pass the first test with 1 - c = 2; the second stops them
    // before the division by det.
    if (1.0 - c > KS_tol_machsqrt && std::fabs(det) > KS_tol_mach) {
        const double s = (e - c * f) / det;
        const double t = (f - c * e) / det;
        if (s > KS_tol_dist10 && t > KS_tol_dist10) {
            const double r = s / (s + t);
            // With s = 1 and t = 19, r is 0.05, and so lopsided a corner falls back to the
            // midpoint.
            if (r > 0.1 && r < 0.9) {
                double d2 = 0.0;
                for (int i = 0; i < 3; ++i) {
                    X0[i] = P0[i] + s * T0[i];
                    X1[i] = P1[i] - t * T1[i];
                    d2 += (X0[i] - X1[i]) * (X0[i] - X1[i]);
                }
                return d2 <= KS_tol_dist2 ? 1 : 2;
            }
        }
    }
    // Both calls read P0 and P1, so X0 must not overlap either.
    midpoint(P0, P1, X0, 3);
    midpoint(P0, P1, X1, 3);
    return 0;
}

} // extern "C"
