/*
 * Intersects one Bezier span with a plane, cylinder, cone, sphere or torus and records where they
 * meet. The span is rewritten as polynomials in a frame fitted to the surface; list A holds the
 * zeros of the implicit equation and list B the parameters where its value turns. These are only
 * candidates: each is tested against the real surface, and the hits go into a header's ring
 * together with hits on the surface's knot lines and at the span's ends. Side decisions need that
 * ring and both lists complete, so they come last, before the ring is merged into the caller's
 * header.
 */
#include "curve_intersect/closed_forms/analytic_span_crossings.h"

#include <cmath>

#include "curve_intersect/closed_forms/closed_form_crossings.h"
#include "curve_intersect/closed_forms/distance_polynomials.h"
#include "eval/power_basis_poly.h"
#include "numerics/roots.h"
#include "numerics/vector.h"
#include "curve/procedural/iso_curve.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/trees/lone_spline_curve_internal.h"
#include "curve_intersect/closed_forms/special_crossings.h"
#include "curve_intersect/closed_forms/sphere_crossing.h"
#include "curve_intersect/curve_surface/span_patch_sides.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "eval/curve_eval.h"
#include "eval/span_location.h"
#include "eval/surface_normals.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "query/point_on/point_on_surface_tolerance.h"
#include "query/surface_closest/surface_foot.h"
#include "surface/recognition/surface_properties.h"

namespace {

constexpr int kMaxDeg = KS_X_BEZ_SPEC_MAX_DEG;
// For degree 3 the torus equation has degree 12; F' times W^4 then has degree 11 + 12 = 23, so 24
// coefficients, within the 25 this gives. A higher power of the span's coordinates would need a
// larger factor here.
constexpr int kCap = 8 * kMaxDeg + 1; // coefficients of the torus's list-B polynomial

// A polynomial in power basis on [0, 1].
struct Ply {
    // Only c[0] to c[deg] hold values. The -1 marks a polynomial not yet filled, over which the
    // coefficient loops run zero times.
    int deg = -1;
    double c[kCap];
};

// The span's homogeneous coordinates along three directions E[k] from the
// reference point O, and its weight polynomial, all in power basis.
struct Hom {
    // Each X[k] is a coordinate already multiplied by the weight, so the real coordinate is X[k] /
    // W. Equations built from these must carry matching powers of W to stay homogeneous.
    int m = 0;
    bool rat = false;
    Ply X[3];
    Ply W;
};

bool finite3(const double *v)
{
    return v && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The bound on m is what keeps every product formed later within kCap coefficients. The strict
// order of the end knots rules out spans of zero length.
bool span_ok(const ks_spline *S)
{
    return S && S->m >= 1 && S->m <= kMaxDeg && (S->dim == 2 || S->dim == 3) && S->node0 &&
           S->noden && S->node0->t && S->noden->t && std::isfinite(*S->node0->t) &&
           std::isfinite(*S->noden->t) && *S->noden->t > *S->node0->t;
}

bool hom_coords(const ks_spline *S, const double *O, const double E[3][3], Hom &h)
{
    if (!span_ok(S) || !finite3(O))
        return false;
    const int m = S->m, d = S->dim;
    h.m = m;
    h.rat = S->rat != 0;
    // The m + 1 control points are read from consecutive nodes starting at node0; a chain that
    // ends early refuses the span.
    const ks_cnode *nd = S->node0;
    for (int i = 0; i <= m; ++i, nd = nd->next) {
        if (!nd || !nd->Pw)
            return false;
        const double w = S->rat ? nd->Pw[d] : 1.0;
        // A zero weight is refused because the next step may divide by it.
        if (!std::isfinite(w) || w == 0.0)
            return false;
        double x[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < d; ++k) {
            // With rat == -1 the stored coordinates are already multiplied by the weight,
            // otherwise they are plain. Dividing here lets O be subtracted from a real point; the
            // weight is multiplied back in below. Stored (4, 2, 0) with weight 2 becomes (2, 1,
            // 0), and with O at the origin and E[0] = (1, 0, 0) the numerator is 2 * 2 = 4.
            x[k] = S->rat == -1 ? nd->Pw[k] / w : nd->Pw[k];
            if (!std::isfinite(x[k]))
                return false;
        }
        const double rel[3] = {x[0] - O[0], x[1] - O[1], x[2] - O[2]};
        for (int k = 0; k < 3; ++k)
            h.X[k].c[i] = w * (rel[0] * E[k][0] + rel[1] * E[k][1] + rel[2] * E[k][2]);
        h.W.c[i] = w;
    }
    for (int k = 0; k < 3; ++k) {
        h.X[k].deg = m;
        // Up to here c held Bezier coefficients, one per control point; the conversion is done in
        // place, and the products and sums below need its result.
        ks_get_pow_Bez(h.X[k].c, m);
    }
    h.W.deg = m;
    ks_get_pow_Bez(h.W.c, m);
    return true;
}

// The callers pass an out separate from both inputs here, while add and sub are also called with
// out equal to the first input. Keep to that when adding terms.
void mul(const Ply &a, const Ply &b, Ply &out)
{
    ks_pow_PQ(a.c, a.deg, b.c, b.deg, out.c, &out.deg);
}
void add(const Ply &a, const Ply &b, Ply &out)
{
    ks_pow_PpP(a.c, a.deg, b.c, b.deg, out.c, &out.deg);
}
void sub(const Ply &a, const Ply &b, Ply &out)
{
    ks_pow_PmQ(a.c, a.deg, b.c, b.deg, out.c, &out.deg);
}
void scale(double s, Ply &p)
{
    for (int i = 0; i <= p.deg; ++i)
        p.c[i] *= s;
}
void der(const Ply &a, Ply &out)
{
    // A constant gets an explicit zero polynomial of degree 0, so the products in companion() have
    // a defined coefficient to work on.
    if (a.deg <= 0) {
        out.deg = 0;
        out.c[0] = 0.0;
        return;
    }
    ks_pow_der(a.c, a.deg, out.c, &out.deg);
}

// The list-B companion of F: F' for a polynomial span, else
// F' W^k - F (W^k)' with Wk = W^k.
void companion(const Ply &F, const Hom &h, const Ply &Wk, Ply &G)
{
    Ply dF, dWk, t1, t2;
    der(F, dF);
    if (!h.rat) {
        G = dF;
        return;
    }
    // This is the numerator of the derivative of F / W^k. The weight varies along a rational span,
    // so the zeros of F' alone would not be where the real, weight-free value turns.
    der(Wk, dWk);
    mul(dF, Wk, t1);
    mul(F, dWk, t2);
    sub(t1, t2, G);
}

// The zeros of p on [0, 1], ends included, as span parameters of S.
// False when the root finder fails (refused scratch memory) or p is not
// finite.
bool list_of(const ks_spline *S, Ply &p, double *list, int *count)
{
    // On [0, 1] no power of the parameter exceeds 1, so the sum of absolute coefficients bounds
    // |p| over the whole span. It also turns any infinite or NaN coefficient into one test.
    double sum = 0.0;
    for (int i = 0; i <= p.deg; ++i)
        sum += std::fabs(p.c[i]);
    if (!std::isfinite(sum))
        return false;
    // The polynomial is then within the tolerance everywhere, so there are no separate zeros to
    // list. A count of -1 reports this and is a success; loops over the list must treat it as
    // empty.
    if (sum <= KS_tol_dist) {
        *count = -1;
        return true;
    }
    // Exact zeros at the top are dropped so that the root finder gets the true degree. If only a
    // nonzero constant remains, the count is 0.
    while (p.deg > 0 && p.c[p.deg] == 0.0)
        --p.deg;
    int n = 0;
    if (p.deg > 0) {
        n = ks_ply_zero(p.c, p.deg, 0.0, 1, 1.0, 1, list);
        if (n < 0)
            return false;
        // The count goes in by address, so the number reported is the one left after the
        // correction, not the one the root finder returned.
        if (n > 0)
            ks_ply_zero_corr_x(S, p.c, p.deg, 0.0, 1.0, list, &n);
    }
    *count = n;
    return true;
}

int lists(const ks_spline *S, const Hom &h, Ply &F, const Ply &Wk, double *listA, int *countA,
          double *listB, int *countB)
{
    Ply G;
    companion(F, h, Wk, G);
    // If either list fails, both counts are cleared, so a caller never sees one valid list beside
    // a broken one.
    if (!list_of(S, F, listA, countA) || !list_of(S, G, listB, countB)) {
        *countA = *countB = 0;
        return -1;
    }
    return 0;
}

bool start(ks_spline *S, double *listA, int *countA, double *listB, int *countB)
{
    // The counts are cleared before anything is checked, so every early return of a solver leaves
    // them at 0 wherever the pointers exist.
    if (countA)
        *countA = 0;
    if (countB)
        *countB = 0;
    return span_ok(S) && listA && countA && listB && countB;
}

// A frame whose third direction is the unit vector a.
bool axis_frame(const double *a, double E[3][3])
{
    if (!finite3(a))
        return false;
    double U[3];
    ks_V_basis_3d(a, U, E[0], E[1]);
    // A zero unit vector means that a has no usable direction, and no frame can be built from it.
    if (U[0] == 0.0 && U[1] == 0.0 && U[2] == 0.0)
        return false;
    for (int k = 0; k < 3; ++k)
        E[2][k] = U[k];
    return true;
}

// x^2 + y^2 - r^2 W^2 along the frame E from A.
int cylinder(ks_spline *S, const double *A, const double *a, double r, double *listA,
             int *countA, double *listB, int *countB)
{
    double E[3][3];
    Hom h;
    if (!std::isfinite(r) || !axis_frame(a, E) || !hom_coords(S, A, E, h))
        return -1;
    Ply F, W2, t;
    // F is zero where the distance from the axis equals r, with W^2 taking the place of a
    // division. For r = 2, W = 2 and numerators (4, 0), the real point is (2, 0) and F = 16 + 0 -
    // 4 * 4 = 0.
    mul(h.W, h.W, W2);
    mul(h.X[0], h.X[0], F);
    mul(h.X[1], h.X[1], t);
    add(F, t, F);
    t = W2;
    scale(r * r, t);
    sub(F, t, F);
    return lists(S, h, F, W2, listA, countA, listB, countB);
}

} // namespace

// Returns 0 with both lists filled, or -1 with the counts at 0. A count of -1 beside a return of 0
// means that the polynomial vanishes along the whole span. N should have unit length, since that
// test compares its coefficients with a distance tolerance.
int ks_x_Bez_ipln_eps(ks_spline *Bez, const double *O, const double *N, double *listA,
                      int *countA, double *listB, int *countB)
{
    if (!start(Bez, listA, countA, listB, countB) || !finite3(N))
        return -1;
    // The normal takes the place of the first frame direction, so X[0] is the signed distance
    // times W. The other two rows are zero and their polynomials are not used.
    double E[3][3] = {{N[0], N[1], N[2]}, {0, 0, 0}, {0, 0, 0}};
    Hom h;
    if (!hom_coords(Bez, O, E, h))
        return -1;
    // d(s) = (P - O).N times W; its companion d'W - dW'.
    return lists(Bez, h, h.X[0], h.W, listA, countA, listB, countB);
}

int ks_x_Bez_icyl_eps(ks_spline *Bez, const double *A, const double *a, double r, double *listA,
                      int *countA, double *listB, int *countB)
{
    if (!start(Bez, listA, countA, listB, countB))
        return -1;
    return cylinder(Bez, A, a, r, listA, countA, listB, countB);
}

int ks_x_Bez_icne_eps(ks_spline *Bez, const double *B0, const double *B1, const double *a,
                      double r0, double r1, double h, double eps, double *listA, int *countA,
                      double *listB, int *countB)
{
    if (!start(Bez, listA, countA, listB, countB) || !finite3(B0) || !finite3(B1) ||
        !finite3(a) || !std::isfinite(r0) || !std::isfinite(r1) || !std::isfinite(h) ||
        !std::isfinite(eps))
        return -1;
    // Nearly equal radii put the apex extremely far away, and equal ones would divide by zero
    // below, so the surface is treated as a cylinder of radius r0.
    if (std::fabs(r0 - r1) <= eps)
        return cylinder(Bez, B0, a, r0, listA, countA, listB, countB);
    // Measured from the wider end circle towards the apex: radius rb there,
    // apex at height H along the axis direction ax.
    const double *B = r0 > r1 ? B0 : B1;
    const double rb = r0 > r1 ? r0 : r1;
    // Similar triangles give the apex height. For r0 = 3, r1 = 1 and h = 4 it is 3 * 4 / 2 = 6,
    // and the radius at height 4 is 3 * (6 - 4) / 6 = 1, which is r1 again.
    const double H = rb * h / std::fabs(r0 - r1);
    const double ax[3] = {r0 > r1 ? a[0] : -a[0], r0 > r1 ? a[1] : -a[1],
                          r0 > r1 ? a[2] : -a[2]};
    double E[3][3];
    Hom hm;
    if (!std::isfinite(H) || !axis_frame(ax, E) || !hom_coords(Bez, B, E, hm))
        return -1;
    // H^2 (x^2 + y^2) - rb^2 (H W - z)^2
    Ply F, W2, t, q;
    // The equation compares H times the distance from the axis with rb times the height left below
    // the apex, both squared, so it needs neither a root nor a division. With rb = 3 and H = 6,
    // the point x = 1, z = 4 gives 36 * 1 - 9 * (6 - 4)^2 = 0. The squares also vanish on the
    // mirrored cone beyond the apex; such candidates are left for confirm() to test.
    mul(hm.W, hm.W, W2);
    mul(hm.X[0], hm.X[0], F);
    mul(hm.X[1], hm.X[1], t);
    add(F, t, F);
    scale(H * H, F);
    q = hm.W;
    scale(H, q);
    sub(q, hm.X[2], q);
    mul(q, q, t);
    scale(rb * rb, t);
    sub(F, t, F);
    return lists(Bez, hm, F, W2, listA, countA, listB, countB);
}

int ks_x_Bez_itor_eps(ks_spline *Bez, const double *Z, const double *a, double R, double rho,
                      double *listA, int *countA, double *listB, int *countB)
{
    if (!start(Bez, listA, countA, listB, countB) || !std::isfinite(R) || !std::isfinite(rho))
        return -1;
    double E[3][3];
    Hom h;
    if (!axis_frame(a, E) || !hom_coords(Bez, Z, E, h))
        return -1;
    // Q^2 - 2 (R^2 + rho^2) Q W^2 + 4 R^2 z^2 W^2 + (R^2 - rho^2)^2 W^4
    Ply Q, W2, W4, F, t, u;
    // Q is the squared distance from the centre, and each term is raised to W^4 so that the sum is
    // homogeneous. For R = 3, rho = 1 and the point (4, 0, 0) with weight 1, Q = 16 and the value
    // is 256 - 320 + 0 + 64 = 0.
    mul(h.W, h.W, W2);
    mul(W2, W2, W4);
    mul(h.X[0], h.X[0], Q);
    mul(h.X[1], h.X[1], t);
    add(Q, t, Q);
    mul(h.X[2], h.X[2], t);
    add(Q, t, Q);
    mul(Q, Q, F);
    mul(Q, W2, t);
    scale(2.0 * (R * R + rho * rho), t);
    sub(F, t, F);
    mul(h.X[2], h.X[2], u);
    mul(u, W2, t);
    scale(4.0 * R * R, t);
    add(F, t, F);
    t = W4;
    scale((R * R - rho * rho) * (R * R - rho * rho), t);
    add(F, t, F);
    if (lists(Bez, h, F, W4, listA, countA, listB, countB) != 0)
        return -1;
    // The quartic is a product of two factors, one for the near and one for the far side of the
    // centre circle, so its turning points are not exactly those of the distance to that circle.
    // Each list-B entry is therefore corrected against the circle itself, given by Z, R and the
    // unit axis. A count of -1 skips the loop.
    for (int i = 0; i < *countB; ++i)
        ks_x_Bez_carc_corr(&listB[i], Bez, Z, R, E[2], 1e-9, 6);
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Records: confirmation, knot lines, span ends, side decisions             */
/* ------------------------------------------------------------------------ */

namespace {

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double len3(const double *a)
{
    return std::sqrt(dot3(a, a));
}

// The perpendicularity test shared by the record marks: A.B counts as zero
// when it is below KS_tol_machsqrt or below rel KS_tol_machsqrt.
bool perp(const double *A, const double *B, double rel)
{
    // With rel set to the product of the lengths, long vectors are judged by their angle and short
    // ones by the plain product. For rel = 100 the limit is 100 times KS_tol_machsqrt; below 1 it
    // stays at KS_tol_machsqrt.
    const double ab = std::fabs(dot3(A, B));
    return ab < KS_tol_machsqrt || ab < rel * KS_tol_machsqrt;
}

struct Dom {
    double umin, umax, vmin, vmax;
};

bool domain(const ks_surface *srf, Dom &d)
{
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v ||
        !srf->noden->u || !srf->noden->v)
        return false;
    d = {*srf->node0->u, *srf->noden->u, *srf->node0->v, *srf->noden->v};
    return true;
}

double span_t0(const ks_spline *S)
{
    return *S->node0->t;
}
double span_t1(const ks_spline *S)
{
    return *S->noden->t;
}

// Point and first derivative of the span (three coordinates, unused ones
// 0); false when the evaluation fails.
bool eval_span(ks_spline *S, double t, double *C, double *D)
{
    double P[3] = {0, 0, 0}, Q[3] = {0, 0, 0};
    if (ks_eval_bs_1(t, reinterpret_cast<ks_ob *>(S), P, Q) < 0)
        return false;
    for (int k = 0; k < 3; ++k) {
        // A span in the plane gets a third coordinate of 0 here, so the callers can work in space
        // throughout.
        C[k] = k < S->dim ? P[k] : 0.0;
        if (D)
            D[k] = k < S->dim ? Q[k] : 0.0;
    }
    return std::isfinite(C[0]) && std::isfinite(C[1]) && std::isfinite(C[2]);
}

// The upper knot of the patch whose lower-left node is nd, along u or v.
double patch_end(const ks_snode *nd, bool along_u)
{
    const double lo = along_u ? *nd->u : *nd->v;
    // Only a strictly larger knot ends the walk, so repeated knots are stepped over: from the
    // first 0 in 0, 0, 0, 1 the result is 1. At the upper end of the domain there is none, and the
    // node's own knot is returned.
    for (const ks_snode *n = nd; n; n = along_u ? n->unext : n->vnext) {
        const double x = along_u ? *n->u : *n->v;
        if (x > lo)
            return x;
    }
    return lo;
}

// The record at (t, u, v) of the span S on the surface srf, the parameters
// snapped to knots within KS_tol_knot when snap is set; null when (u, v) is
// outside the surface's domain, t outside the span, or a failure: then *err
// is 1 (refused memory or a failed evaluation).  A failed signed distance
// sets *err but still gives the record (both md marks toward the surface 0).
ks_csxd_eps *record_at(ks_spline *S, ks_surface *srf, double t, double u, double v, bool snap,
                       int *err)
{
    Dom d;
    if (!domain(srf, d)) {
        *err = 1;
        return nullptr;
    }
    // With a tolerance of 0 the strict comparisons below can never hold, so no parameter moves.
    // The separate equality tests further down still mark a parameter that lies exactly on a knot.
    const double tk = snap ? KS_tol_knot : 0.0;
    // The pull to the domain's edges must come before the node search, so that a parameter which
    // rounding has put just outside is not rejected as off the surface.
    if (std::fabs(u - d.umin) < tk)
        u = d.umin;
    else if (std::fabs(u - d.umax) < tk)
        u = d.umax;
    if (std::fabs(v - d.vmin) < tk)
        v = d.vmin;
    else if (std::fabs(v - d.vmax) < tk)
        v = d.vmax;
    // The search leaves its result in srf->node, which is read below, so the surface is changed by
    // this call. A miss is not a failure, and *err is left alone.
    if (ks_find_snode(u, v, srf) != 1 || !srf->node)
        return nullptr;
    const double ta = span_t0(S), tb = span_t1(S);
    if (std::fabs(t - ta) < tk)
        t = ta;
    else if (std::fabs(t - tb) < tk)
        t = tb;
    if (t < ta || t > tb)
        return nullptr;
    const ks_snode *nd = srf->node;
    const double u0 = *nd->u, u1 = patch_end(nd, true), v0 = *nd->v, v1 = patch_end(nd, false);
    int at_u = 0, at_v = 0;
    if (std::fabs(u - u0) < tk || u == u0) {
        u = u0;
        at_u = 1;
    } else if (std::fabs(u - u1) < tk || u == u1) {
        u = u1;
        at_u = 1;
    }
    if (std::fabs(v - v0) < tk || v == v0) {
        v = v0;
        at_v = 1;
    } else if (std::fabs(v - v1) < tk || v == v1) {
        v = v1;
        at_v = 1;
    }

    double C[3], D[3], S3[3], Su[3], Sv[3], Nu[3];
    if (!eval_span(S, t, C, D) || ks_eval_srf_1_n(u, v, srf, S3, Su, Sv, Nu) < 0) {
        *err = 1;
        return nullptr;
    }
    double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                   Su[0] * Sv[1] - Su[1] * Sv[0]};
    // Where the partial derivatives vanish or are parallel, their cross product gives no
    // direction, so the evaluator's own normal is used. If that fails too, N stays near zero and
    // the parallel mark is not computed.
    if (len3(N) < KS_tol_mach10) {
        double X[3], M[3];
        if (ks_eval_srf_0_n(u, v, srf, X, M) == 0)
            for (int k = 0; k < 3; ++k)
                N[k] = M[k];
    }
    const double uv[2] = {u, v};
    ks_csxd_eps *r = ks_bld_csxd_eps(t, uv, C, S3);
    if (!r) {
        *err = 1;
        return nullptr;
    }
    const double CS[3] = {C[0] - S3[0], C[1] - S3[1], C[2] - S3[2]};
    r->at_t_knot = t == ta || t == tb ? 1 : 0;
    r->at_u_knot = at_u;
    r->at_v_knot = at_v;
    const double lD = len3(D), lN = len3(N);
    // Each mark is computed only if its vectors are long enough to have a direction; otherwise it
    // stays as ks_bld_csxd_eps made it. A tangent perpendicular to the normal means that the curve
    // runs along the tangent plane.
    if (lN > KS_tol_mach10 && lD > KS_tol_mach10)
        r->parallel = perp(D, N, lD * lN) ? 1 : 0;
    if (lD > KS_tol_mach10)
        r->md_S_to_C = perp(D, CS, lD) ? 1 : 0;
    int e = 0;
    const double sd = ks_d_pt_srf_spec(C, srf, &e);
    if (e) {
        *err = 1;
    } else if (std::fabs(sd) + KS_tol_mach10 > r->dist) {
        // The record's distance is no larger than the signed distance's magnitude, give or take a
        // tiny margin, so its surface point already counts as a nearest one. Both marks are set
        // without an angle test, which would mean little when CS is almost zero.
        r->md_C_to_su = r->md_C_to_sv = 1;
    } else {
        const double lu = len3(Su), lv = len3(Sv);
        if (lu > KS_tol_mach10)
            r->md_C_to_su = perp(Su, CS, lu) ? 1 : 0;
        if (lv > KS_tol_mach10)
            r->md_C_to_sv = perp(Sv, CS, lv) ? 1 : 0;
    }
    // -2 stands for no side decided. decide_sides() replaces it, except at the span's own ends.
    r->from = r->to = -2;
    return r;
}

// The record at (t, u, v) when its points lie within limit of each other.
// On a knot span hardly longer than KS_tol_knot the snap to its ends can
// move a point by far more than the tolerance: the parameters are then
// taken as found, and a point still off gives no record (no failure).
ks_csxd_eps *build_record(ks_spline *S, ks_surface *srf, double t, double u, double v,
                          double limit, int *err)
{
    ks_csxd_eps *r = record_at(S, srf, t, u, v, true, err);
    if (!r || r->dist <= limit)
        return r;
    ks_db_csxd_eps(&r);
    r = record_at(S, srf, t, u, v, false, err);
    // Written as a negation so that a distance that is not a number is rejected as well.
    if (r && !(r->dist <= limit))
        ks_db_csxd_eps(&r);
    return r;
}

// The span point at t tested against the surface; on it, a record at
// (t, u, v), with (u, v) from the test unless uv_fix is given, goes into
// hdr's ring.  False on a failure (the test's flag or the builder's).
bool confirm(ks_spline *S, KS_XCS_HEADER *hdr, double t, const double *uv_fix)
{
    double C[3];
    if (!eval_span(S, t, C, nullptr))
        return false;
    double u = 0.0, v = 0.0, dist = 0.0;
    int e = 0;
    const int on = ks_pnt_on_srf_eps(hdr->srf, C, &u, &v, hdr->eps, &dist, &e);
    if (e)
        return false;
    // Being off the surface is an ordinary outcome for a candidate, so it reports success and adds
    // nothing.
    if (on <= 0)
        return true;
    // A hit on a knot line keeps that line's exact parameter, where the point test could return
    // one slightly beside it and lose the knot mark.
    if (uv_fix) {
        u = uv_fix[0];
        v = uv_fix[1];
    }
    int berr = 0;
    // A negative eps counts as 0, and KS_tol_dist leaves room for the rebuilt point to differ
    // slightly from the tested one.
    const double limit = (hdr->eps > 0.0 ? hdr->eps : 0.0) + KS_tol_dist;
    ks_csxd_eps *r = build_record(S, hdr->srf, t, u, v, limit, &berr);
    // A return of 0 means that the ring did not take the record, which is then still owned here
    // and must be freed.
    if (r && ks_csxd_add_data(r, hdr) == 0)
        ks_db_csxd_eps(&r);
    return berr == 0;
}

bool header_ok(const ks_spline *S, const KS_XCS_HEADER *hdr)
{
    return span_ok(S) && hdr && hdr->srf && hdr->crv && std::isfinite(hdr->eps);
}

using Wrap = KsLoneSplineCurve;

// The distinct knots of the surface in one direction within its domain.
int distinct_knots(const ks_surface *srf, bool along_u, double lo, double hi, double *out, int cap)
{
    int n = 0;
    for (const ks_snode *nd = srf->node0; nd; nd = along_u ? nd->unext : nd->vnext) {
        const double x = along_u ? *nd->u : *nd->v;
        if (x < lo - KS_tol_knot || x > hi + KS_tol_knot)
            continue;
        // The knots are expected in ascending order, so comparing with the last one kept is
        // enough: 0, 0, 0, 0.5, 1, 1, 1 gives 0, 0.5, 1. Of knots within the tolerance of each
        // other the first one stays.
        if (n > 0 && x <= out[n - 1] + KS_tol_knot)
            continue;
        if (n == cap)
            break;
        out[n++] = x;
    }
    return n;
}

// One knot line: the iso-curve at x (u when along_u) against the span.
bool knot_line(ks_spline *S, KS_XCS_HEADER *hdr, bool along_u, double x)
{
    ks_surface *srf = hdr->srf;
    ks_spline *iso = along_u ? ks_bs_srf_u(x, srf, nullptr) : ks_bs_srf_v(x, srf, nullptr);
    if (!iso)
        return false;
    // The type follows from the degree alone, which is right only for surfaces whose knot lines
    // are straight or circular.
    iso->ctype = iso->m == 1 ? KS_LINE : KS_CIRCLE;
    bool ok = true;
    Wrap wa, wb;
    KS_XCC_HEADER *cc = nullptr;
    if (!wa.make(iso) || !wb.make(S) ||
        !(cc = ks_bld_ccxh_eps(wa.crv, wb.crv, hdr->eps, nullptr))) {
        ok = false;
    } else {
        int e = 0;
        ks_x_bs_bs_spec_eps(cc, &e);
        // A failure is noted, but the hits found so far are still confirmed below.
        if (e)
            ok = false;
        if (ks_ccxd_eps *first = cc->ccxd0) {
            ks_ccxd_eps *r = first;
            do {
                // The iso-curve was passed first, so r->s runs along it and supplies the free
                // surface parameter, while r->t belongs to the span. The fixed parameter is x.
                const double uv[2] = {along_u ? x : r->s, along_u ? r->s : x};
                if (!confirm(S, hdr, r->t, uv))
                    ok = false;
                r = r->next;
            } while (r && r != first);
        }
    }
    if (cc)
        ks_db_ccxh_eps(&cc);
    // The curve header was built on both wrapped curves, so it goes first, then the wrappers, and
    // last the iso-curve, which was made here. S belongs to the caller and is not deleted.
    wb.release();
    wa.release();
    ks_delete(reinterpret_cast<ks_ob **>(&iso));
    return ok;
}

void sort_list(double *l, int n)
{
    // Sorts in place, ascending; a count of 1 or less does nothing.
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && l[j - 1] > l[j]; --j) {
            const double x = l[j];
            l[j] = l[j - 1];
            l[j - 1] = x;
        }
}

// Unit normal of the surface at a record; false when it cannot be had.
bool unit_normal_at(ks_surface *srf, const ks_csxd_eps *r, double *N)
{
    double X[3];
    return ks_eval_srf_0_n(r->uv[0], r->uv[1], srf, X, N) >= 0;
}

// The arrays are borrowed and must outlive the side decisions.
struct Lists {
    const double *a;
    int na;
    const double *b;
    int nb;
};

// The side of the surface at the event e (signed distance of the span
// point, or a record's distance with that sign): -1, 1, or 0 within eps;
// false on a failure.
bool side_at(ks_spline *S, ks_surface *srf, double e, const ks_csxd_eps *rec, double eps,
             int *code)
{
    double C[3];
    if (!eval_span(S, e, C, nullptr))
        return false;
    int err = 0;
    double d = ks_d_pt_srf_spec(C, srf, &err);
    if (err)
        return false;
    // The record's distance replaces the magnitude, so the comparison with eps agrees with the
    // record, while the sign still tells the side. With eps = 0.01, a record distance of 0.02 and
    // a negative signed distance give -1.
    if (rec)
        d = std::copysign(rec->dist, d);
    *code = d < -eps ? -1 : (d > eps ? 1 : 0);
    return true;
}

// from (before = true) or to of the record P.
bool decide(ks_spline *S, KS_XCS_HEADER *loc, ks_csxd_eps *P, const Lists &L, bool before,
            int *out)
{
    ks_surface *srf = loc->srf;
    const double eps = loc->eps, tau = KS_tol_machsqrt;
    const double ta = span_t0(S), tb = span_t1(S), t = P->t;
    double C[3], D[3];
    if (!eval_span(S, t, C, D))
        return false;
    // This is the parameter step that moves the point by about KS_tol_dist: at speed 10 it is a
    // tenth of the tolerance. Events closer than this count as P itself. When it is infinite no
    // event qualifies, and the search falls back to the span's end.
    const double delta = KS_tol_dist / len3(D); // infinite where C' = 0
    // These two serve as the records nearest the span's start and end, so the ring is expected in
    // order of t.
    ks_csxd_eps *first = loc->csxd0, *last = first->prev;
    ks_csxd_eps *rec = nullptr;
    double e;
    if (before) {
        // Looks for the closest event before P, starting from the span's start. Between
        // neighbouring list entries the distance neither vanishes nor turns, so the sign at that
        // event tells on which side the span lies just before P.
        e = ta;
        for (int i = 0; i < L.na; ++i)
            if (L.a[i] < t - delta && L.a[i] > e)
                e = L.a[i];
        for (int i = 0; i < L.nb; ++i)
            if (L.b[i] < t - delta && L.b[i] > e)
                e = L.b[i];
        ks_csxd_eps *r = first;
        do {
            // The knot tolerance lets a record win over a list entry at practically the same
            // parameter, so that its stored distance is the one judged.
            if (r->t < t - delta && r->t >= e - KS_tol_knot) {
                e = r->t;
                rec = r;
            }
            r = r->next;
        } while (r != first);
    } else {
        // The mirror image for the closest event after P: start from the span's end, take the
        // smallest qualifying entry, and walk the ring backwards.
        e = tb;
        for (int i = 0; i < L.na; ++i)
            if (L.a[i] > t + delta && L.a[i] < e)
                e = L.a[i];
        for (int i = 0; i < L.nb; ++i)
            if (L.b[i] > t + delta && L.b[i] < e)
                e = L.b[i];
        ks_csxd_eps *r = last;
        do {
            if (r->t > t + delta && r->t <= e + KS_tol_knot) {
                e = r->t;
                rec = r;
            }
            r = r->prev;
        } while (r != last);
    }
    int code = 0;
    if (!side_at(S, srf, e, rec, eps, &code)) {
        *out = 0;
        return false;
    }
    const double end = before ? ta : tb;
    // A nonzero side settles the matter. So does 0 at an inner event, since the curve is then
    // within eps of the surface there.
    if (code != 0 || std::fabs(e - end) > KS_tol_knot) {
        *out = code;
        return true;
    }
    // The event is the span's end and the curve is within eps there.
    const ks_csxd_eps *edge = before ? first : last;
    double N[3];
    // No record lies at that end, so the chord between P and the end point is compared with the
    // normal at P.
    if (std::fabs(edge->t - end) > KS_tol_knot) {
        double E[3];
        if (!eval_span(S, end, E, nullptr) || !unit_normal_at(srf, P, N))
            return false;
        // In both cases the chord points towards increasing t. A chord rising along the normal by
        // 0.5 therefore gives -1 before P, as the curve came from below, and 1 after P, as it goes
        // above.
        const double v[3] = {before ? P->C[0] - E[0] : E[0] - P->C[0],
                             before ? P->C[1] - E[1] : E[1] - P->C[1],
                             before ? P->C[2] - E[2] : E[2] - P->C[2]};
        const double dn = dot3(v, N);
        // Coming from: a chord running up towards P started below.
        if (before)
            *out = dn < -tau ? 1 : (dn > tau ? -1 : 0);
        else
            *out = dn < -tau ? -1 : (dn > tau ? 1 : 0);
        return true;
    }
    *out = 0;
    // A record at the end whose own distance exceeds eps still shows a direction, so the chord is
    // measured against the normal there. Within eps the side stays 0.
    if (edge->dist > eps) {
        if (!unit_normal_at(srf, edge, N))
            return false;
        const double v[3] = {before ? P->C[0] - edge->C[0] : edge->C[0] - P->C[0],
                             before ? P->C[1] - edge->C[1] : edge->C[1] - P->C[1],
                             before ? P->C[2] - edge->C[2] : edge->C[2] - P->C[2]};
        const double dn = dot3(N, v);
        if (before)
            *out = dn > 0 ? -1 : (dn < 0 ? 1 : 0);
        else
            *out = dn > 0 ? 1 : (dn < 0 ? -1 : 0);
    }
    return true;
}

// Side decisions for every record of the span's own ring; false when one
// of them failed (the others are still made).
bool decide_sides(ks_spline *S, KS_XCS_HEADER *loc, const Lists &L)
{
    ks_csxd_eps *first = loc->csxd0;
    if (!first)
        return true;
    Dom dm;
    if (!domain(loc->srf, dm))
        return false;
    const double ta = span_t0(S), tb = span_t1(S), tau = KS_tol_machsqrt;
    bool ok = true;
    ks_csxd_eps *P = first;
    do {
        bool from_set = false, to_set = false;
        // A curve lying along the tangent plane at an edge of the domain can leave the surface
        // sideways; such a step is coded 2 and takes precedence over the side decisions below. If
        // an evaluation fails here, the ordinary decision is used instead.
        if (P->parallel) {
            const double u = P->uv[0], v = P->uv[1];
            const bool e_umin = std::fabs(u - dm.umin) < KS_tol_knot,
                       e_umax = std::fabs(u - dm.umax) < KS_tol_knot,
                       e_vmin = std::fabs(v - dm.vmin) < KS_tol_knot,
                       e_vmax = std::fabs(v - dm.vmax) < KS_tol_knot;
            double C[3], D[3], X[3], Su[3], Sv[3], N[3];
            if ((e_umin || e_umax || e_vmin || e_vmax) && eval_span(S, P->t, C, D) &&
                len3(D) > 0.0 && ks_eval_srf_1_n(u, v, loc->srf, X, Su, Sv, N) >= 0) {
                const double l = len3(D);
                const double T[3] = {D[0] / l, D[1] / l, D[2] / l};
                // The signs of these products tell whether u and v grow or shrink along the span.
                // At umin, a = -0.3 times the edge's sign -1 gives 0.3, so the span goes on out of
                // the domain and to becomes 2; at umax the same a means that it came in from
                // outside, and from becomes 2.
                const double a = dot3(T, Su), b = dot3(T, Sv);
                // Leaving or entering across the edge, in the order umin,
                // umax, vmin, vmax; the first edge to set a field wins.
                const struct {
                    bool on;
                    double x;
                    double sign;
                } edges[4] = {{e_umin, a, -1.0}, {e_umax, a, 1.0}, {e_vmin, b, -1.0},
                              {e_vmax, b, 1.0}};
                for (const auto &g : edges) {
                    if (!g.on)
                        continue;
                    if (!to_set && g.sign * g.x > tau) {
                        P->to = 2;
                        to_set = true;
                    }
                    if (!from_set && g.sign * g.x < -tau) {
                        P->from = 2;
                        from_set = true;
                    }
                }
            }
        }
        if (!from_set) {
            // Nothing of this span lies before its start, so the side stays open there; the same
            // holds for to at its end.
            if (P->t < ta + KS_tol_knot) {
                P->from = -2;
            } else {
                int code = 0;
                if (!decide(S, loc, P, L, true, &code))
                    ok = false;
                // The code is stored even after a failure, when it is 0, so no later record is
                // held up by this one.
                P->from = code;
            }
        }
        if (!to_set) {
            if (P->t > tb - KS_tol_knot) {
                P->to = -2;
            } else {
                int code = 0;
                if (!decide(S, loc, P, L, false, &code))
                    ok = false;
                P->to = code;
            }
        }
        P = P->next;
    } while (P != first);
    return ok;
}

} // namespace

int ks_Bez_iconic_eps(ks_spline *Bez, KS_XCS_HEADER *hdr, int countA, const double *listA,
                      int countB, const double *listB, int *err)
{
    int lerr = 0;
    // The caller may pass null for err; the local then takes the reports, so the code below can
    // write without testing.
    if (!err)
        err = &lerr;
    *err = 0;
    if (!header_ok(Bez, hdr)) {
        *err = 1;
        return 0;
    }
    // Null lists and negative counts run no iterations, so a list marked -1 passes through here
    // unharmed. One failed candidate does not stop the rest.
    for (int i = 0; listA && i < countA; ++i)
        if (!confirm(Bez, hdr, listA[i], nullptr))
            *err = 1;
    for (int i = 0; listB && i < countB; ++i)
        if (!confirm(Bez, hdr, listB[i], nullptr))
            *err = 1;
    return 0;
}

int ks_x_Bez_knt_eps(ks_spline *Bez, KS_XCS_HEADER *hdr, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    Dom d;
    if (!header_ok(Bez, hdr) || !domain(hdr->srf, d)) {
        *err = 1;
        return 0;
    }
    const ks_surface *srf = hdr->srf;
    // One value per knot column or row at most: bounded by the node counts.
    for (int dir = 0; dir < 2; ++dir) {
        const bool along_u = dir == 0;
        const double lo = along_u ? d.umin : d.vmin, hi = along_u ? d.umax : d.vmax;
        const int pole = along_u ? srf->poleu : srf->polev;
        const int cap = (along_u ? srf->nu : srf->nv) + 1;
        if (cap < 1)
            continue;
        double stack_knots[64];
        double *knots = stack_knots;
        // Knot counts up to 64 use the stack array. If memory is refused for a larger one, this
        // direction is skipped with the failure noted, and the other is still tried.
        if (cap > 64) {
            knots = static_cast<double *>(ks_al_mem(static_cast<size_t>(cap) * sizeof(double)));
            if (!knots) {
                *err = 1;
                continue;
            }
        }
        const int n = distinct_knots(srf, along_u, lo, hi, knots, cap);
        for (int i = 0; i < n; ++i) {
            // A pole code of 1 leaves out the first knot line, 2 the last and 3 both. With a
            // single knot either test can drop it.
            if (i == 0 && (pole == 1 || pole == 3))
                continue;
            if (i == n - 1 && (pole == 2 || pole == 3))
                continue;
            if (!knot_line(Bez, hdr, along_u, knots[i]))
                *err = 1;
        }
        if (knots != stack_knots)
            {
            // The release call needs the address of a void pointer and the same byte count as the
            // allocation, so cap must not change in between.
            void *pk = knots;
            ks_dal_mem(&pk, static_cast<size_t>(cap) * sizeof(double));
        }
    }
    return 0;
}

int ks_Bez_srf_ends_eps(ks_spline *Bez, KS_XCS_HEADER *hdr, int *err)
{
    // An unusable span gets zeros here only so that its knots are not read; ks_Bez_iconic_eps()
    // rejects it before they are used.
    const double ends[2] = {span_ok(Bez) ? span_t0(Bez) : 0.0, span_ok(Bez) ? span_t1(Bez) : 0.0};
    return ks_Bez_iconic_eps(Bez, hdr, 2, ends, 0, nullptr, err);
}

/* ------------------------------------------------------------------------ */
/* One surface type, and the whole span                                     */
/* ------------------------------------------------------------------------ */

namespace {

bool unit3(const double *in, double *out)
{
    const double l = len3(in);
    // The negated comparison refuses a NaN length together with a zero one.
    if (!(l > 0.0) || !std::isfinite(l))
        return false;
    for (int k = 0; k < 3; ++k)
        out[k] = in[k] / l;
    return true;
}

enum class Kind { plane, cylinder, cone, sphere, torus };

// Property record, lists, confirmation.
int by_kind(Kind kind, ks_spline *Bez, KS_XCS_HEADER *hdr, double *listA, int *countA,
            double *listB, int *countB, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    // The solvers fill these locals, and the caller's counts change only after success.
    int na = 0, nb = 0;
    if (countA)
        *countA = 0;
    if (countB)
        *countB = 0;
    if (!header_ok(Bez, hdr) || !listA || !countA || !listB || !countB) {
        *err = 1;
        return 0;
    }
    int perr = 0;
    void *pro = ks_get_srf_pro(hdr->srf, &perr);
    const int type = hdr->srf->stype;
    // The property record comes back untyped and is cast according to kind, so kind must agree
    // with the stored type before any field is read.
    const bool type_ok = (kind == Kind::plane && (type == KS_PLANE || type == KS_PLNQUAD)) ||
                         (kind == Kind::cylinder && type == KS_CYLINDER) ||
                         (kind == Kind::cone && type == KS_CONE) ||
                         (kind == Kind::sphere && type == KS_SPHERE) ||
                         (kind == Kind::torus && type == KS_TORUS);
    if (!pro || perr || !type_ok) {
        *err = 1;
        return 0;
    }
    // This stays -1 when an axis cannot be normalised, so a degenerate property record is reported
    // just like a failed solver.
    int rc = -1;
    double ax[3];
    switch (kind) {
    case Kind::plane: {
        const ks_pro_pln *p = static_cast<const ks_pro_pln *>(pro);
        if (unit3(p->N, ax))
            rc = ks_x_Bez_ipln_eps(Bez, p->P0, ax, listA, &na, listB, &nb);
        break;
    }
    case Kind::cylinder: {
        const ks_pro_cyl *p = static_cast<const ks_pro_cyl *>(pro);
        if (unit3(p->axis, ax))
            rc = ks_x_Bez_icyl_eps(Bez, p->centre, ax, p->radius, listA, &na, listB, &nb);
        break;
    }
    case Kind::cone: {
        const ks_pro_cne *p = static_cast<const ks_pro_cne *>(pro);
        // The cone's axis and height both come from its two end centres; coinciding centres leave
        // no axis, and the call fails.
        const double d[3] = {p->centre1[0] - p->centre0[0], p->centre1[1] - p->centre0[1],
                             p->centre1[2] - p->centre0[2]};
        if (unit3(d, ax))
            rc = ks_x_Bez_icne_eps(Bez, p->centre0, p->centre1, ax, p->r0, p->r1, len3(d),
                                   hdr->eps, listA, &na, listB, &nb);
        break;
    }
    case Kind::sphere: {
        const ks_pro_sph *p = static_cast<const ks_pro_sph *>(pro);
        rc = ks_x_Bez_isph_eps(Bez, p->centre, p->radius, listA, &na, listB, &nb);
        break;
    }
    case Kind::torus: {
        const ks_pro_tor *p = static_cast<const ks_pro_tor *>(pro);
        if (unit3(p->axis, ax))
            rc = ks_x_Bez_itor_eps(Bez, p->centre, ax, p->R, p->r, listA, &na, listB, &nb);
        break;
    }
    }
    if (rc != 0) {
        *err = 1;
        return 0;
    }
    *countA = na;
    *countB = nb;
    int e = 0;
    ks_Bez_iconic_eps(Bez, hdr, na, listA, nb, listB, &e);
    // 2 means that the lists are valid but at least one candidate could not be tested or recorded;
    // 1 means that no lists were produced.
    if (e)
        *err = 2;
    return 0;
}

} // namespace

// The five functions from here on share one signature so that ks_x_Bez_srf_spec_eps() can pick one
// through a function pointer. Both arrays are the caller's and need room for the root finder's
// output; that caller gives them KS_X_BEZ_SPEC_LIST entries.
int ks_x_Bez_pln_eps(ks_spline *Bez, KS_XCS_HEADER *hdr, double *listA, int *countA,
                     double *listB, int *countB, int *err)
{
    return by_kind(Kind::plane, Bez, hdr, listA, countA, listB, countB, err);
}

int ks_x_Bez_cyl_eps(ks_spline *Bez, KS_XCS_HEADER *hdr, double *listA, int *countA,
                     double *listB, int *countB, int *err)
{
    return by_kind(Kind::cylinder, Bez, hdr, listA, countA, listB, countB, err);
}

int ks_x_Bez_cne_eps(ks_spline *Bez, KS_XCS_HEADER *hdr, double *listA, int *countA,
                     double *listB, int *countB, int *err)
{
    return by_kind(Kind::cone, Bez, hdr, listA, countA, listB, countB, err);
}

int ks_x_Bez_sph_eps(ks_spline *Bez, KS_XCS_HEADER *hdr, double *listA, int *countA,
                     double *listB, int *countB, int *err)
{
    return by_kind(Kind::sphere, Bez, hdr, listA, countA, listB, countB, err);
}

int ks_x_Bez_tor_eps(ks_spline *Bez, KS_XCS_HEADER *hdr, double *listA, int *countA,
                     double *listB, int *countB, int *err)
{
    return by_kind(Kind::torus, Bez, hdr, listA, countA, listB, countB, err);
}

int ks_x_Bez_srf_spec_eps(ks_spline *Bez, KS_XCS_HEADER *hdr, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    if (!hdr || !hdr->srf)
        return 0;
    // The stored type decides, not ks_get_srf_type: a surface whose
    // property record cannot be had (refused memory) still gets its knot
    // lines and ends, and the closed form reports the failure.
    const int type = hdr->srf->stype;
    int (*closed)(ks_spline *, KS_XCS_HEADER *, double *, int *, double *, int *, int *) =
        nullptr;
    switch (type) {
    case KS_PLANE:
    case KS_PLNQUAD:
        closed = ks_x_Bez_pln_eps;
        break;
    case KS_CYLINDER:
        closed = ks_x_Bez_cyl_eps;
        break;
    case KS_CONE:
        closed = ks_x_Bez_cne_eps;
        break;
    case KS_SPHERE:
        closed = ks_x_Bez_sph_eps;
        break;
    case KS_TORUS:
        closed = ks_x_Bez_tor_eps;
        break;
    default:
        // Other surface types are not an error: *err stays 0 and hdr is left untouched.
        return 0;
    }
    if (!header_ok(Bez, hdr)) {
        *err = 1;
        return 0;
    }
    // The records go into a separate header first, because decide_sides() must see this span's
    // events alone. hdr may already hold records whose t values would be mistaken for neighbours.
    KS_XCS_HEADER *loc = ks_bld_csxh_eps(hdr->crv, hdr->srf, hdr->eps, nullptr);
    if (!loc) {
        *err = 1;
        return 0;
    }
    double listA[KS_X_BEZ_SPEC_LIST], listB[KS_X_BEZ_SPEC_LIST];
    int na = 0, nb = 0, e = 0;
    closed(Bez, loc, listA, &na, listB, &nb, &e);
    // Later steps run even after a failure, so that as many records as possible are found. Each
    // may overwrite *err, which therefore ends up with the code of the last step that failed.
    if (e)
        *err = 1;
    ks_x_Bez_knt_eps(Bez, loc, &e);
    if (e)
        *err = 2;
    // Every source of records must have run by now, because each record counts as an event when
    // the sides of the others are decided.
    ks_Bez_srf_ends_eps(Bez, loc, &e);
    if (e)
        *err = 3;
    if (na > 1)
        sort_list(listA, na);
    if (nb > 1)
        sort_list(listB, nb);
    // A count of -1 becomes 0, so a polynomial that vanishes along the span adds no events, and
    // the other list, the records and the span's ends remain.
    const Lists L = {listA, na > 0 ? na : 0, listB, nb > 0 ? nb : 0};
    if (!decide_sides(Bez, loc, L))
        *err = 4;
    // The ring's address is passed because its records move over to hdr, so this must come before
    // loc is freed.
    ks_csxd_mrg_eps(hdr, &loc->csxd0);
    ks_db_csxh_eps(&loc);
    // This works on hdr's merged ring, not just this span's records, and shares the code 4 with
    // failed side decisions.
    if (ks_ply_biply_clean(Bez, hdr->srf, &hdr->csxd0, hdr->eps) != 0)
        *err = 4;
    return 0;
}
