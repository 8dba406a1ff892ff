/* The bilinear plane through the principal axes of a stream of points: the
 * start surface of the fits whose data give no four-sided boundary. */
#ifndef KS_FIT_PRINCIPAL_PLANE_INTERNAL_H
#define KS_FIT_PRINCIPAL_PLANE_INTERNAL_H

#include <cmath>

#include "core/tolerance.h"
#include "object/surface/surface_record.h"
#include "query/integrals/mass_properties.h"

namespace ks_fit {

namespace plane_detail {

inline double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline bool finite3(const double *a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

inline void swap3(double *a, double *b)
{
    for (int c = 0; c < 3; ++c) {
        const double t = a[c];
        a[c] = b[c];
        b[c] = t;
    }
}

inline void swap1(double &a, double &b)
{
    const double t = a;
    a = b;
    b = t;
}

} // namespace plane_detail

// each(fn) calls fn(P) for every point P (3 doubles).  The plane's u and v
// run along the axes of the largest and the second largest spread, each
// extent widened by margin times its width at both ends; its domain
// lengths measure length.  Null when the points span no plane or memory is
// refused; *count receives the number of points.
template <class Each> ks_surface *principal_plane(Each each, double margin, long long *count)
{
    using namespace plane_detail;
    double G[3] = {0, 0, 0};
    long long n = 0;
    each([&](const double *P) {
        for (int c = 0; c < 3; ++c)
            G[c] += P[c];
        ++n;
    });
    *count = n;
    if (n == 0)
        return nullptr;
    for (double &g : G)
        g /= static_cast<double>(n);
    // Second moments about the centroid (the first moments vanish).
    double M[10] = {static_cast<double>(n), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    each([&](const double *P) {
        const double dx = P[0] - G[0], dy = P[1] - G[1], dz = P[2] - G[2];
        M[4] += dx * dx;
        M[5] += dy * dy;
        M[6] += dz * dz;
        M[7] += dy * dz;
        M[8] += dx * dz;
        M[9] += dx * dy;
    });
    double a1[3], a2[3], a3[3], I1 = 0, I2 = 0, I3 = 0;
    int status = 1;
    ks_mmt_prax3_std(M, G, G, KS_tol_mach, a1, a2, a3, &I1, &I2, &I3, &status);
    if (status != 0 || !finite3(a1) || !finite3(a2) || !finite3(a3))
        return nullptr;
    double s1 = std::fabs(I2 + I3 - I1), s2 = std::fabs(I1 + I3 - I2), s3 = std::fabs(I1 + I2 - I3);
    if (s1 < s2) {
        swap3(a1, a2);
        swap1(s1, s2);
    }
    if (s2 < s3) {
        swap3(a2, a3);
        swap1(s2, s3);
    }
    if (s1 < s2) {
        swap3(a1, a2);
        swap1(s1, s2);
    }
    double ua = 0, ub = 0, va = 0, vb = 0;
    each([&](const double *P) {
        const double d[3] = {P[0] - G[0], P[1] - G[1], P[2] - G[2]};
        const double x = dot3(d, a1), y = dot3(d, a2);
        ua = std::fmin(ua, x);
        ub = std::fmax(ub, x);
        va = std::fmin(va, y);
        vb = std::fmax(vb, y);
    });
    const double gu = margin * (ub - ua), gv = margin * (vb - va);
    ua -= gu;
    ub += gu;
    va -= gv;
    vb += gv;
    // Points in line (or a single point) span no plane.
    const double wu = ub - ua, wv = vb - va;
    const double least = KS_tol_mach10 * std::fmax(wu, wv);
    if (!std::isfinite(wu) || !std::isfinite(wv) || !(wu > least) || !(wv > least) || !(wu > 0.0) ||
        !(wv > 0.0))
        return nullptr;
    ks_surface *pl = ks_bld_srf_Bez(3, KS_PLANE, 1, 1, 0, 0, 0, 0);
    if (!pl)
        return nullptr;
    ks_snode *c0 = pl->node0;
    ks_snode *nodes[4] = {c0, c0->unext, c0->unext->vnext, c0->vnext};
    const double u[4] = {ua, ub, ub, ua}, v[4] = {va, va, vb, vb};
    for (int j = 0; j < 4; ++j)
        for (int c = 0; c < 3; ++c)
            nodes[j]->Pw[c] = G[c] + u[j] * a1[c] + v[j] * a2[c];
    *pl->node0->u = 0.0;
    *pl->node0->v = 0.0;
    *pl->noden->u = wu;
    *pl->noden->v = wv;
    return pl;
}

} // namespace ks_fit

#endif
