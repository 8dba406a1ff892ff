// Bezier constructions from end data.
#include "curve/fitting/cubic_bezier.h"

#include <cmath>

#include "eval/curve_eval.h"
#include "numerics/linear_solvers.h"
#include "numerics/vector.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "numerics/ray_ray.h"

namespace {

bool finite(const double *V, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(V[i]))
            return false;
    return true;
}

double dist(const double *A, const double *B, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (B[i] - A[i]) * (B[i] - A[i]);
    return std::sqrt(s);
}

void cross(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// The spline must have four nodes with control points from node0 on. A weight, if there is one,
// stays as it was.
void set_points(ks_spline *bs, const double *const *P, int dim)
{
    ks_cnode *c = bs->node0;
    for (int i = 0; i < 4; ++i, c = c->next)
        for (int k = 0; k < dim; ++k)
            c->Pw[k] = P[i][k];
}

// The falling factorial m (m - 1) ... (m - i + 1).
double falling(int m, int i)
{
    // For m = 3 and i = 2 this gives 3 * 2 = 6. For i = 0 it stays 1, so order 0 needs no special
    // case.
    double f = 1.0;
    for (int r = 0; r < i; ++r)
        f *= m - r;
    return f;
}

} // namespace

extern "C" {

ks_spline *ks_bs_cub_rB(const double *P0, const double *P1, const double *P2, const double *P3,
                        double w1, double w2, double t0, double t1, int dim)
{
    if (dim < 1 || !P0 || !P1 || !P2 || !P3 || !finite(P0, dim) || !finite(P1, dim) ||
        !finite(P2, dim) || !finite(P3, dim) || !std::isfinite(w1) || !std::isfinite(w2) ||
        !(w1 > 0.0) || !(w2 > 0.0) || !std::isfinite(t0) || !std::isfinite(t1) || !(t1 > t0))
        return nullptr;
    ks_spline *bs = ks_bld_bs_kn(dim, nullptr, nullptr, 0, 3, 1, 1, 0, 1);
    if (!bs)
        return nullptr;
    *bs->node0->t = t0;
    *bs->noden->t = t1;
    const double *P[4] = {P0, P1, P2, P3};
    const double w[4] = {1.0, w1, w2, 1.0};
    ks_cnode *c = bs->node0;
    for (int i = 0; i < 4; ++i, c = c->next) {
        for (int k = 0; k < dim; ++k)
            c->Pw[k] = P[i][k];
        // With rat 1 the weight stands beside plain coordinates, which are not multiplied by it.
        c->Pw[dim] = w[i];
    }
    bs->ctype = 0;
    bs->node = bs->node0;
    return bs;
}

ks_spline *ks_Bez_cub_2pt_2dir(const double *P0, const double *T0, const double *P1,
                               const double *T1, int dim)
{
    if (dim != 2 && dim != 3)
        return nullptr;
    double X[3], X2[3], C1[3], C2[3];
    int meet;
    if (dim == 2) {
        meet = ks_tri_rayray(P0, T0, P1, T1, X, 2);
        X2[0] = X[0];
        X2[1] = X[1];
    } else {
        meet = ks_quad_rayray(P0, T0, P1, T1, X, X2);
    }
    if (meet > 0) {
        // Degree raising of the parabola P0, X, P1: each inner point lies two thirds of the way
        // from its end to the apex, so P0 = 0 and X = 3 give C1 = 2. In three dimensions each end
        // uses its own point, X or X2.
        for (int k = 0; k < dim; ++k) {
            C1[k] = P0[k] / 3.0 + 2.0 * X[k] / 3.0;
            C2[k] = P1[k] / 3.0 + 2.0 * X2[k] / 3.0;
        }
    } else {
        double h = dist(P0, P1, dim) / 3.0;
        // Nearly coincident end points would make both legs vanish and lose the directions, so h
        // falls back to 1. T0 and T1 are not normalised here, and their lengths scale the legs.
        if (h < KS_tol_dist)
            h = 1.0;
        for (int k = 0; k < dim; ++k) {
            C1[k] = P0[k] + h * T0[k];
            C2[k] = P1[k] - h * T1[k];
        }
    }
    ks_spline *bez = ks_Bez_get(3, 0, 0, dim);
    if (!bez)
        return nullptr;
    const double *P[4] = {P0, C1, C2, P1};
    set_points(bez, P, dim);
    *bez->node0->t = 0.0;
    *bez->noden->t = 1.0;
    // The mid point is taken while the domain is still [0, 1], so 0.5 is its middle. Replacing the
    // end knot afterwards rescales the parameter without changing the shape: P0 = (0, 0), M = (3,
    // 4) and P1 = (6, 0) give the domain [0, 10].
    double M[3];
    if (ks_eval_bs_0(0.5, reinterpret_cast<ks_ob *>(bez), M) < 0) {
        ks_Bez_ret(&bez);
        return nullptr;
    }
    *bez->noden->t = dist(P0, M, dim) + dist(M, P1, dim);
    ks_boxdel(reinterpret_cast<ks_ob *>(bez));
    bez->form = -2;
    bez->node = bez->node0;
    return bez;
}

ks_spline *ks_Bez_end_dir(const double *P0, const double *T0, const double *P1,
                          const double *T1, int dim)
{
    if (dim < 1 || dim > 64)
        return nullptr;
    // The middle leg has length s when |D + s S| = s, with S = T0 + T1 and D = P0 - P1. Squaring
    // gives (SS - 1) s^2 + 2 DS s + DD = 0. On a line with P0 = 0, P1 = 3 and both directions 1
    // this is 3 s^2 - 12 s + 9 = 0, with roots 1 and 3.
    double SS = 0.0, DS = 0.0, DD = 0.0;
    for (int k = 0; k < dim; ++k) {
        const double S = T0[k] + T1[k], D = P0[k] - P1[k];
        SS += S * S;
        DS += D * S;
        DD += D * D;
    }
    double r[2];
    const int nr = ks_quad_zero(SS - 1.0, 2.0 * DS, DD, r);
    if (nr <= 0)
        return nullptr;
    double s = r[0];
    // A negative root is overwritten by the other, so the minimum is the smaller non-negative one:
    // 1 in the example above, putting the inner points at 1 and 2. Two negative roots stay
    // negative and are refused below.
    if (nr == 2) {
        if (r[0] < 0.0)
            r[0] = r[1];
        if (r[1] < 0.0)
            r[1] = r[0];
        s = std::fmin(r[0], r[1]);
    }
    if (!(s > 0.0) || !std::isfinite(s))
        return nullptr;
    ks_spline *bez = ks_Bez_get(3, 0, 0, dim);
    if (!bez)
        return nullptr;
    double C1[64], C2[64];
    for (int k = 0; k < dim; ++k) {
        C1[k] = P0[k] + s * T0[k];
        C2[k] = P1[k] - s * T1[k];
    }
    const double *P[4] = {P0, C1, C2, P1};
    set_points(bez, P, dim);
    ks_boxdel(reinterpret_cast<ks_ob *>(bez));
    return bez;
}

ks_spline *ks_bez_cub_2p2n(const double *P0, const double *P1, const double *N0,
                           const double *N1, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    double c[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    double u[3], a[3], b[3], T0[3], T1[3];
    bool ok = ks_V_unit_eps(c, u, 3, KS_tol_dist) != 0;
    if (ok) {
        // N0 x (u x N0) is the chord direction with its part along N0 removed, scaled by |N0|^2,
        // so N0 need not be a unit vector. For u = (1, 0, 0) and N0 = (1, 1, 0) it is (1, -1, 0).
        // It vanishes for a normal along the chord, which ends in *err = 1.
        cross(u, N0, a);
        cross(N0, a, b);
        ok = ks_V_unit_eps(b, T0, 3, KS_tol_mach) != 0;
    }
    if (ok) {
        cross(u, N1, a);
        cross(N1, a, b);
        ok = ks_V_unit_eps(b, T1, 3, KS_tol_mach) != 0;
    }
    ks_spline *bez = ok ? ks_Bez_end_dir(P0, T0, P1, T1, 3) : nullptr;
    if (!bez)
        *err = 1;
    return bez;
}

ks_spline *ks_Bez_end_cond(ks_spline *bez, double **D0, double **D1, int k, int m, int dim)
{
    if (m < 1 || m > 64 || k < 0 || k > m + 1 || dim < 1 || (k > 0 && !D0) ||
        (k <= m && !D1))
        return nullptr;
    if (bez && (bez->m != m || bez->dim != dim || bez->n != 1 || bez->rat > 0))
        return nullptr;
    // Remembers who owns bez, so that a refusal gives back a spline taken here and leaves the
    // caller's own alone.
    const bool pooled = !bez;
    if (pooled) {
        bez = ks_Bez_get(m, 0, 0, dim);
        if (!bez)
            return nullptr;
    }
    ks_cnode *nodes[65];
    {
        ks_cnode *c = bez->node0;
        for (int i = 0; i <= m; ++i, c = c ? c->next : nullptr) {
            if (!c || !c->Pw) {
                if (pooled)
                    ks_Bez_ret(&bez);
                return nullptr;
            }
            nodes[i] = c;
        }
    }
    const double h = *bez->noden->t - *bez->node0->t;
    // The derivative of order i is falling(m, i) / h^i times the i-th forward difference of the
    // control points. Solving that for point i needs the points before it, hence the rising order.
    // With m = 3, h = 1, point 1 and first derivative 6, the second control point is 6 / 3 + 1 =
    // 3.
    for (int i = 0; i < k; ++i) {
        double *P = nodes[i]->Pw;
        const double f = std::pow(h, i) / falling(m, i);
        for (int d = 0; d < dim; ++d) {
            double v = f * D0[i][d];
            for (int j = 1; j <= i; ++j)
                v -= ((j % 2) ? -1.0 : 1.0) * KS_binom[i][j] * nodes[i - j]->Pw[d];
            P[d] = v;
        }
    }
    // The mirror image from the end inwards, with -h for h: end point 5 and first derivative 6
    // give 5 - 6 / 3 = 3 next to it. For k = m + 1 the loop is empty and D1 is not read.
    for (int j = 0; j <= m - k; ++j) {
        double *P = nodes[m - j]->Pw;
        const double f = std::pow(-h, j) / falling(m, j);
        for (int d = 0; d < dim; ++d) {
            double v = f * D1[j][d];
            for (int l = 1; l <= j; ++l)
                v -= ((l % 2) ? -1.0 : 1.0) * KS_binom[j][l] * nodes[m - j + l]->Pw[d];
            P[d] = v;
        }
    }
    ks_boxdel(reinterpret_cast<ks_ob *>(bez));
    return bez;
}

// All refusals come before the first write. The recurrence relies on a clamped end, where the end
// control point is the curve's point, and each vector in D must hold dimh doubles.
int ks_bs_set_end_der(ks_spline *bs, int k, double **D, int end)
{
    if (!bs || !bs->node0 || !bs->noden || k < 1 || k > bs->m + 1 || k > 64 ||
        k > bs->n + bs->m)
        return 1;
    const int m = bs->m, dimh = KS_BS_DIMH(bs);
    double *cp[64];
    double h[64];
    {
        // Control points from the end inwards; the last one sits m - 1
        // nodes after noden.
        ks_cnode *c = end ? bs->noden : bs->node0;
        if (end)
            for (int i = 0; i < m - 1; ++i)
                c = c->next;
        for (int i = 0; i < k; ++i) {
            if (!c || !c->Pw)
                return 1;
            cp[i] = c->Pw;
            c = end ? c->prev : c->next;
        }
        // h_i: the knot i nodes inwards from the end minus the end knot.
        ks_cnode *e = end ? bs->noden : bs->node0;
        ks_cnode *n = e;
        for (int i = 1; i < k; ++i) {
            n = end ? n->prev : n->next;
            if (!n || !n->t)
                return 1;
            // Negative at the end and positive at the start, which lets one recurrence serve both.
            h[i] = *n->t - *e->t;
        }
    }
    double **V = D ? D : cp;
    // Each pass integrates once, turning derivatives into control points. j runs downwards because
    // V[j - 1] must still hold the previous pass's value. With m = 3, point 1, derivative 6 and
    // h[1] = 0.5 the second point is 1 + 0.5 / 3 * 6 = 2.
    for (int i = 1; i < k; ++i)
        for (int j = k - 1; j >= i; --j)
            for (int d = 0; d < dimh; ++d)
                V[j][d] = V[j - 1][d] + (h[i] / (m + i - j)) * V[j][d];
    // With D null, V is cp itself and the results are already in place.
    if (D)
        for (int j = 0; j < k; ++j)
            for (int d = 0; d < dimh; ++d) {
                const double t = cp[j][d];
                cp[j][d] = D[j][d];
                D[j][d] = t;
            }
    ks_boxdel(reinterpret_cast<ks_ob *>(bs));
    return 0;
}

} // extern "C"
