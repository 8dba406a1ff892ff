/*
 * Builds bilinear surfaces from four corners and a bicubic patch from four cubic edges. The public
 * plane and quadrilateral functions work out corners, parameter ranges and a surface type, then
 * hand them to bilinear(), which fills the 2 x 2 net and attaches the knots; ks_srf_ipl gets there
 * through ks_srf_pln. The bicubic patch instead builds temporary Bezier edges, passes them to
 * ks_srf_4bs and gives them back. A step that fails releases what was taken before it and returns
 * null.
 */
#include "surface/elementary/plane_constructors.h"

#include <cmath>

#include "curve/fitting/cubic_bezier.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/point/point_predicates.h"
#include "object/surface/surface_attributes.h"
#include "surface/elementary/coons_patch.h"

namespace {

// A null pointer counts as not finite, so this one test also serves the callers as their null
// check.
bool finite(const double *V, int n)
{
    if (!V)
        return false;
    for (int e = 0; e < n; ++e)
        if (!std::isfinite(V[e]))
            return false;
    return true;
}

double dist(const double *A, const double *B)
{
    return std::sqrt((A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) +
                     (A[2] - B[2]) * (A[2] - B[2]));
}

// One fresh double per distinct knot value; equal values share one.
bool set_knots(double *&a, double *&b, double lo, double hi)
{
    a = ks_al_dbl(1);
    if (!a)
        return false;
    *a = lo;
    // With an empty range b aliases a, so whoever frees the pair must compare the pointers first.
    if (hi == lo) {
        b = a;
        return true;
    }
    b = ks_al_dbl(1);
    if (!b) {
        ks_dal_dbl(&a, 1);
        return false;
    }
    *b = hi;
    return true;
}

// The bilinear surface on the four corners with the given knots.
ks_surface *bilinear(int stype, const double *P00, const double *P10, const double *P01,
                     const double *P11, double u0, double u1, double v0, double v1)
{
    // Callers have checked their inputs, but derived values can still overflow: P1 + P2 - P0 or a
    // squared length may become infinite, and it is refused here before anything is allocated.
    if (!finite(P00, 3) || !finite(P10, 3) || !finite(P01, 3) || !finite(P11, 3) ||
        !std::isfinite(u0) || !std::isfinite(u1) || !std::isfinite(v0) || !std::isfinite(v1))
        return nullptr;
    ks_surface *s = ks_bld_srf(3, stype, 1, 1, 1, 1, 0, 0, 0, 0);
    if (!s)
        return nullptr;
    ks_snode *n00 = s->node0, *n10 = n00->unext, *n01 = n00->vnext, *n11 = n10->vnext;
    const double *src[4] = {P00, P10, P01, P11};
    ks_snode *dst[4] = {n00, n10, n01, n11};
    for (int k = 0; k < 4; ++k)
        for (int e = 0; e < 3; ++e)
            dst[k]->Pw[e] = src[k][e];
    double *ua = nullptr, *ub = nullptr, *va = nullptr, *vb = nullptr;
    if (!set_knots(ua, ub, u0, u1)) {
        ks_db_srf(&s);
        return nullptr;
    }
    if (!set_knots(va, vb, v0, v1)) {
        // For u0 == u1 both pointers name one double, which must be freed only once.
        if (ub != ua)
            ks_dal_dbl(&ub, 1);
        ks_dal_dbl(&ua, 1);
        ks_db_srf(&s);
        return nullptr;
    }
    // Nodes with the same parameter share one knot pointer, so changing a value through one node
    // changes it for its whole line.
    n00->u = n01->u = ua;
    n10->u = n11->u = ub;
    n00->v = n10->v = va;
    n01->v = n11->v = vb;
    return s;
}

} // namespace

ks_surface *ks_srf_pln(const double *P0, const double *P1, const double *P2)
{
    if (!finite(P0, 3) || !finite(P1, 3) || !finite(P2, 3))
        return nullptr;
    // For P0 = (0,0,0), P1 = (2,0,0), P2 = (0,3,0) the fourth corner is (2,3,0), with u on [0, 2]
    // and v on [0, 3].
    double P11[3];
    for (int e = 0; e < 3; ++e)
        P11[e] = P1[e] + P2[e] - P0[e];
    return bilinear(KS_PLANE, P0, P1, P2, P11, 0.0, dist(P1, P0), 0.0, dist(P2, P0));
}

ks_surface *ks_srf_ipl(const double *P, const double *N, const ks_mmbox *box)
{
    if (!finite(P, 3) || !finite(N, 3) || !box || !finite(box->min, 3) || !finite(box->max, 3))
        return nullptr;
    double U[3] = {0.0, 0.0, 0.0}, W1[3], W2[3];
    ks_V_basis_3d(N, U, W1, W2);
    // A zero U means that N gave no direction, so there is no plane to build.
    if (U[0] == 0.0 && U[1] == 0.0 && U[2] == 0.0)
        return nullptr;
    double M[3];
    for (int e = 0; e < 3; ++e)
        M[e] = 0.5 * (box->min[e] + box->max[e]);
    // h is the signed distance of the box's middle from the plane along U. With P at the origin, U
    // = (0,0,1) and middle (1,1,5), h is 5 and M moves to (1,1,0).
    double h = 0.0;
    for (int e = 0; e < 3; ++e)
        h += (M[e] - P[e]) * U[e];
    for (int e = 0; e < 3; ++e)
        M[e] -= h * U[e];
    // The L1 distance is at least the box's diagonal, so half a side is at least 0.75 of the
    // diagonal and the projected box fits however W1 and W2 are turned. A unit cube gives 1.5 * 3
    // = 4.5.
    const double a = 1.5 * ks_v_dist1(box->min, box->max, 3);
    double Q[3], Q1[3], Q2[3];
    for (int e = 0; e < 3; ++e) {
        Q[e] = M[e] - 0.5 * a * W1[e] - 0.5 * a * W2[e];
        Q1[e] = Q[e] + a * W1[e];
        Q2[e] = Q[e] + a * W2[e];
    }
    return ks_srf_pln(Q, Q1, Q2);
}

ks_surface *ks_srf_4pt(const double *P00, const double *P10, const double *P11, const double *P01)
{
    if (!finite(P00, 3) || !finite(P10, 3) || !finite(P11, 3) || !finite(P01, 3))
        return nullptr;
    const double lu = std::fmax(dist(P00, P10), dist(P01, P11));
    const double lv = std::fmax(dist(P00, P01), dist(P10, P11));
    int stype = KS_STYPE_NONE;
    // Only coplanar corners must be convex; a twisted set is a valid bilinear surface and keeps
    // KS_STYPE_NONE.
    if (ks_q_copln_4pt(P00, P10, P11, P01)) {
        if (!ks_q_convex_4pt(P00, P10, P11, P01))
            return nullptr;
        stype = KS_PLNQUAD;
    }
    // The corners arrive in loop order, but bilinear() takes P01 before P11.
    ks_surface *s = bilinear(stype, P00, P10, P01, P11, 0.0, lu, 0.0, lv);
    if (s)
        ks_set_poleuv(s);
    return s;
}

ks_surface *ks_pln_from_axes_and_box(const double *P, const double *X, const double *Y,
                                     const double *dom)
{
    if (!finite(P, 3) || !finite(X, 3) || !finite(Y, 3) || !finite(dom, 4))
        return nullptr;
    // The lengths only serve to refuse degenerate axes. X and Y are used unscaled, so with X =
    // (2,0,0) the point at u = 3 lies 6 from P.
    const double lx = std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]);
    const double ly = std::sqrt(Y[0] * Y[0] + Y[1] * Y[1] + Y[2] * Y[2]);
    if (lx < KS_tol_machsqrt || ly < KS_tol_machsqrt)
        return nullptr;
    const double umin = dom[0], vmin = dom[1], umax = dom[2], vmax = dom[3];
    double C[4][3];
    const double uv[4][2] = {{umin, vmin}, {umax, vmin}, {umin, vmax}, {umax, vmax}};
    for (int k = 0; k < 4; ++k)
        for (int e = 0; e < 3; ++e)
            C[k][e] = P[e] + uv[k][0] * X[e] + uv[k][1] * Y[e];
    return bilinear(KS_PLANE, C[0], C[1], C[2], C[3], umin, umax, vmin, vmax);
}

ks_surface *ks_srf_cub_4p4n(const double *const *P, const double *const *N, int *err)
{
    *err = 0;
    if (!P || !N) {
        *err = 1;
        return nullptr;
    }
    for (int k = 0; k < 4; ++k)
        if (!finite(P[k], 3) || !finite(N[k], 3)) {
            *err = 1;
            return nullptr;
        }
    // Opposite edges run the same way: 0 to 1 and 3 to 2, then 1 to 2 and 0 to 3.
    const int ends[4][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}};
    ks_spline *edge[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int k = 0; k < 4; ++k) {
        const int a = ends[k][0], b = ends[k][1];
        edge[k] = ks_bez_cub_2p2n(P[a], P[b], N[a], N[b], err);
        if (*err || !edge[k]) {
            if (!*err)
                *err = 1;
            // The range includes k, since the builder may report an error and still have set this
            // edge.
            for (int j = 0; j <= k; ++j)
                if (edge[j])
                    ks_Bez_ret(&edge[j]);
            return nullptr;
        }
    }
    // ks_srf_4bs leaves its input curves unchanged and the caller keeps them, so the edges go back
    // whether or not a surface came out.
    ks_surface *s = ks_srf_4bs(edge[0], edge[1], edge[2], edge[3]);
    for (int k = 0; k < 4; ++k)
        ks_Bez_ret(&edge[k]);
    *err = s ? 0 : 1;
    return s;
}
