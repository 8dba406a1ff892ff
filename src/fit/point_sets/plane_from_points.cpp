#include "fit/point_sets/plane_from_points.h"

#include <cmath>
#include <cstdint>

#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "query/integrals/mass_properties.h"

namespace {

bool finite3(const double *V) { return std::isfinite(V[0]) && std::isfinite(V[1]) && std::isfinite(V[2]); }

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void swap3(double *a, double *b)
{
    for (int i = 0; i < 3; ++i) {
        const double t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

// Checks the sets and counts their points in 64-bit arithmetic; -1 when a
// set is malformed, a point is null or a coordinate is not finite.
int64_t checked_total(int nsets, const int *counts, double ***points)
{
    int64_t total = 0;
    for (int k = 0; k < nsets; ++k) {
        if (counts[k] < 0)
            return -1;
        if (counts[k] == 0)
            continue;
        if (!points[k])
            return -1;
        for (int i = 0; i < counts[k]; ++i) {
            const double *Q = points[k][i];
            if (!Q || !finite3(Q))
                return -1;
        }
        total += counts[k];
    }
    return total;
}

// Moves a range [lo, hi] so that p lies at least 30 % of it inside.
void hold_reference(double p, double &lo, double &hi)
{
    const double g = 0.3 * (hi - lo);
    if (p - lo < g)
        lo = p - g;
    else if (hi - p < g)
        hi = p + g;
}

} // namespace

int plane_from_points(int nsets, const int *counts, double ***points, const double *P,
                      const double *N, double margin, ks_surface **out)
{
    if (nsets <= 0 || !counts || !points || !out || std::isnan(margin) || std::isinf(margin))
        return 1;
    if ((P && !finite3(P)) || (N && !finite3(N)))
        return 1;
    const int64_t total = checked_total(nsets, counts, points);
    if (total <= 0)
        return 1;

    // Centroid, then the second moments about it (first moments vanish).
    double G[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < nsets; ++k)
        for (int i = 0; i < counts[k]; ++i)
            for (int c = 0; c < 3; ++c)
                G[c] += points[k][i][c];
    for (int c = 0; c < 3; ++c)
        G[c] /= static_cast<double>(total);
    double M[10] = {static_cast<double>(total), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < nsets; ++k)
        for (int i = 0; i < counts[k]; ++i) {
            const double *Q = points[k][i];
            const double dx = Q[0] - G[0], dy = Q[1] - G[1], dz = Q[2] - G[2];
            M[4] += dx * dx;
            M[5] += dy * dy;
            M[6] += dz * dz;
            M[7] += dy * dz;
            M[8] += dx * dz;
            M[9] += dx * dy;
        }
    double e1[3], e2[3], e3[3], m1 = 0.0, m2 = 0.0, m3 = 0.0;
    int status = 1;
    ks_mmt_prax3_std(M, G, G, KS_tol_mach, e1, e2, e3, &m1, &m2, &m3, &status);
    if (status != 0 || !finite3(e1) || !finite3(e2) || !finite3(e3))
        return 1;

    // Spreads along the axes; the two largest span the plane, in this order
    // of exchanges.
    double s1 = std::fabs(m2 + m3 - m1), s2 = std::fabs(m1 + m3 - m2);
    const double s3 = std::fabs(m1 + m2 - m3);
    if (s2 > s1) {
        swap3(e1, e2);
        const double t = s1;
        s1 = s2;
        s2 = t;
    }
    if (s3 > s2) {
        swap3(e2, e3);
        s2 = s3;
    }
    if (s2 > s1)
        swap3(e1, e2);

    if (N) {
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        if (dot3(N, n) < 0.0)
            swap3(e1, e2);
    }

    double lo1 = 0.0, hi1 = 0.0, lo2 = 0.0, hi2 = 0.0;
    for (int k = 0; k < nsets; ++k)
        for (int i = 0; i < counts[k]; ++i) {
            const double *Q = points[k][i];
            const double d[3] = {Q[0] - G[0], Q[1] - G[1], Q[2] - G[2]};
            const double a = dot3(d, e1), b = dot3(d, e2);
            lo1 = std::fmin(lo1, a);
            hi1 = std::fmax(hi1, a);
            lo2 = std::fmin(lo2, b);
            hi2 = std::fmax(hi2, b);
        }
    if (P) {
        const double d[3] = {P[0] - G[0], P[1] - G[1], P[2] - G[2]};
        hold_reference(dot3(d, e1), lo1, hi1);
        hold_reference(dot3(d, e2), lo2, hi2);
    }
    const double f = margin < 0.0 ? 0.05 : margin;
    const double g1 = f * (hi1 - lo1), g2 = f * (hi2 - lo2);
    lo1 -= g1;
    hi1 += g1;
    lo2 -= g2;
    hi2 += g2;
    // Points in line (or one point) span no plane: a patch of no width would
    // have equal end knots, which no surface may have.  Points in line off
    // the axes leave a width of rounding noise only.
    const double w1 = hi1 - lo1, w2 = hi2 - lo2;
    if (!std::isfinite(w1) || !std::isfinite(w2))
        return 1;
    const double least = KS_tol_mach10 * std::fmax(w1, w2);
    if (!(w1 > least) || !(w2 > least))
        return 1;

    ks_surface *srf = ks_get_bi_Bez(1, 1, 0, 0, 3);
    if (!srf)
        return 1;
    ks_snode *c0 = srf->node0;
    ks_snode *nodes[4] = {c0, c0->unext, c0->unext->vnext, c0->vnext};
    const double a[4] = {lo1, hi1, hi1, lo1}, b[4] = {lo2, lo2, hi2, hi2};
    for (int j = 0; j < 4; ++j)
        for (int c = 0; c < 3; ++c)
            nodes[j]->Pw[c] = G[c] + a[j] * e1[c] + b[j] * e2[c];
    *srf->node0->u = 0.0;
    *srf->node0->v = 0.0;
    *srf->noden->u = hi1 - lo1;
    *srf->noden->v = hi2 - lo2;
    srf->stype = KS_PLANE;
    *out = srf;
    return 0;
}
