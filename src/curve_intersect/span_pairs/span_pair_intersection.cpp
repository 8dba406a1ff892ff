// Entry of the span/span intersection and its two quick cases: a clean
// crossing at a shared end point and two spans that are the same piece of
// curve.

#include "curve_intersect/span_pairs/span_pair_intersection.h"

#include <cmath>

#include "curve/procedural/procedural_spline.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/span_pairs/span_pair_general.h"
#include "curve_intersect/span_pairs/span_pair_util_internal.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/spline/spline_class.h"
#include "query/point_on/point_on_curve.h"

namespace {

using namespace ks_spanpair;

// Highest degree of the squared distance whose Bernstein bound is tried.
constexpr int kOffMaxDeg2 = 16;

// Unit direction from the end control point (start when at_end is false)
// to the nearest control point along the polygon at least KS_tol_mach10
// away; false when every control point lies closer.
bool end_direction(const ks_spline *bs, bool at_end, double *D)
{
    const int n = ctrl_count(bs);
    double E[3], Q[3];
    if (n < 2 || !ctrl_point(bs, at_end ? n - 1 : 0, E))
        return false;
    for (int k = 1; k < n; ++k) {
        if (!ctrl_point(bs, at_end ? n - 1 - k : k, Q))
            return false;
        double d2 = 0.0;
        for (int i = 0; i < 3; ++i) {
            D[i] = Q[i] - E[i];
            d2 += D[i] * D[i];
        }
        const double len = std::sqrt(d2);
        if (len >= KS_tol_mach10) {
            for (int i = 0; i < 3; ++i)
                D[i] /= len;
            return true;
        }
    }
    return false;
}

// True when the Bernstein coefficients f[0 .. n] describe a polynomial above
// thr on their whole interval: every coefficient above thr bounds it from
// below; otherwise the two halves are tried, up to depth more times.  A
// coefficient at either end is the polynomial's own value there.
bool bernstein_above(const double *f, int n, double thr, int depth)
{
    double lo = f[0];
    for (int k = 1; k <= n; ++k)
        lo = f[k] < lo ? f[k] : lo;
    if (lo > thr)
        return true;
    if (!(f[0] > thr) || !(f[n] > thr) || depth == 0)
        return false;
    double L[kOffMaxDeg2 + 1], R[kOffMaxDeg2 + 1], T[kOffMaxDeg2 + 1];
    for (int k = 0; k <= n; ++k)
        T[k] = f[k];
    for (int r = 0; r <= n; ++r) {
        L[r] = T[0];
        R[n - r] = T[n - r];
        for (int k = 0; k < n - r; ++k)
            T[k] = 0.5 * (T[k] + T[k + 1]);
    }
    return bernstein_above(L, n, thr, depth - 1) && bernstein_above(R, n, thr, depth - 1);
}

// True when the point P certainly lies farther than tol from every point of
// the polynomial span bez, so that the point-on test could only answer 0 and
// need not run.  The squared distance F(u) = |S(u) - P|^2 must stay above
// tol plus a margin for the rounding of the point evaluations: the test
// measures every candidate (zeros of F included) from its evaluated point
// and accepts only a distance within tol, so F's size alone decides.  F is
// bounded from below by the distance of P from the box of the control
// points, and for low degrees by F's Bernstein coefficients (halved a few
// times).  Rational and procedural spans are always left to the test.
bool surely_off(const double *P, const ks_spline *bez, double tol)
{
    const int m = bez->m, d = bez->dim;
    if (bez->rat != 0 || m < 1 || m > 32 || d < 1 || d > 3 || ks_q_bs_prc(bez))
        return false;
    if (tol < KS_tol_dist)
        tol = KS_tol_dist;
    double Y[3][33];
    const ks_cnode *c = bez->node0;
    for (int i = 0; i <= m; ++i, c = c->next) {
        if (!c || !c->Pw)
            return false;
        for (int k = 0; k < d; ++k) {
            Y[k][i] = c->Pw[k] - P[k];
            // Non-finite input is left to the test.
            if (!(std::fabs(Y[k][i]) < 1e150))
                return false;
        }
    }
    double gap2 = 0.0, scale = 0.0, ymax = 0.0;
    for (int k = 0; k < d; ++k) {
        double lo = Y[k][0], hi = Y[k][0];
        for (int i = 1; i <= m; ++i) {
            lo = Y[k][i] < lo ? Y[k][i] : lo;
            hi = Y[k][i] > hi ? Y[k][i] : hi;
        }
        if (!(std::fabs(P[k]) < 1e150))
            return false;
        const double g = lo > 0.0 ? lo : (hi < 0.0 ? -hi : 0.0);
        gap2 += g * g;
        const double y = -lo > hi ? -lo : hi;
        ymax += y * y;
        const double sc = std::fabs(P[k]) + y;
        scale = sc > scale ? sc : scale;
    }
    const double margin = tol + 64.0 * (m + 1) * KS_tol_mach * (1.0 + scale);
    const double thr = margin * margin;
    if (gap2 > thr)
        return true;
    if (2 * m > kOffMaxDeg2)
        return false;
    // Bernstein coefficients of F (degree 2m): the products of the control
    // point offsets, weighted by C(m, i) C(m, j) / C(2m, i + j).
    double bin[kOffMaxDeg2 + 1], f[kOffMaxDeg2 + 1];
    bin[0] = 1.0;
    for (int i = 1; i <= 2 * m; ++i)
        bin[i] = bin[i - 1] * (2 * m - i + 1) / i;
    double cm[kOffMaxDeg2 / 2 + 1];
    cm[0] = 1.0;
    for (int i = 1; i <= m; ++i)
        cm[i] = cm[i - 1] * (m - i + 1) / i;
    for (int k = 0; k <= 2 * m; ++k)
        f[k] = 0.0;
    for (int i = 0; i <= m; ++i)
        for (int j = 0; j <= m; ++j) {
            double dot = 0.0;
            for (int k = 0; k < d; ++k)
                dot += Y[k][i] * Y[k][j];
            f[i + j] += cm[i] * cm[j] * dot;
        }
    for (int k = 0; k <= 2 * m; ++k)
        f[k] /= bin[k];
    // Rounding of the coefficients and of the halving.
    const double thr2 = thr + 64.0 * (2 * m + 2) * KS_tol_mach * ymax;
    return bernstein_above(f, 2 * m, thr2, 5);
}

// Puts a lone record into the pair's ring (its only record when the ring
// is empty), freeing it when it merges.
void put_record(ks_plyd *X, ks_ccxd_eps *d)
{
    if (!X->ccxd0) {
        X->ccxd0 = d;
        return;
    }
    if (!ks_plyd_ins(X, d, KS_tol_knot, KS_tol_knot))
        ks_db_ccxd_eps(&d);
}

double box_l1(const ks_mmbox *box, const ks_spline *bs)
{
    double s = 0.0;
    if (box) {
        for (int k = 0; k < bs->dim; ++k)
            s += std::fabs(box->max[k]) + std::fabs(box->min[k]);
        return s;
    }
    // No cached box: the control points bound the span just as well.
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0}, P[3];
    const int n = ctrl_count(bs);
    for (int i = 0; i < n; ++i) {
        if (!ctrl_point(bs, i, P))
            continue;
        for (int k = 0; k < bs->dim; ++k) {
            if (i == 0 || P[k] < lo[k])
                lo[k] = P[k];
            if (i == 0 || P[k] > hi[k])
                hi[k] = P[k];
        }
    }
    for (int k = 0; k < bs->dim; ++k)
        s += std::fabs(hi[k]) + std::fabs(lo[k]);
    return s;
}

} // namespace

extern "C" {

int ks_x_ply_ply_end_on(ks_plyd *X, int *err)
{
    int e = 0;
    if (err)
        *err = 0;
    if (!X || !X->plyA || !X->plyB) {
        if (err)
            *err = 1;
        return 0;
    }
    ks_spline *A = ks_Bez_ply(X->plyA), *B = ks_Bez_ply(X->plyB);
    if (!usable(A) || !usable(B)) {
        if (err)
            *err = 1;
        return 0;
    }
    static const int order[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (const auto &o : order) {
        const int endA = o[0], endB = o[1];
        if (!ks_q_Bez_eq_end(A, B, 0.01 * KS_tol_dist, endA, endB))
            continue;
        double DA[3], DB[3];
        if (!end_direction(A, endA != 0, DA) || !end_direction(B, endB != 0, DB)) {
            if (err)
                *err = 1;
            return 0;
        }
        double EA[3], EB[3], M[3], N[3];
        ctrl_point(A, endA ? ctrl_count(A) - 1 : 0, EA);
        ctrl_point(B, endB ? ctrl_count(B) - 1 : 0, EB);
        double c = 0.0;
        for (int i = 0; i < 3; ++i) {
            M[i] = 0.5 * (EA[i] + EB[i]);
            c += DA[i] * DB[i];
        }
        if (c > KS_tol_machsqrt) {
            for (int i = 0; i < 3; ++i)
                N[i] = DA[i] + DB[i];
        } else if (c < 0.0) {
            for (int i = 0; i < 3; ++i)
                N[i] = DA[i] - DB[i];
        } else {
            return -1; // nearly perpendicular ends
        }
        const int a = ks_q_bs_pl(M, N, A, endA ? 1 : -1);
        const int b = ks_q_bs_pl(M, N, B, endB ? 1 : -1);
        if (a < -1 || b < -1 || a * b >= 0)
            return -1;
        const double s = endA ? knot_hi(A) : knot_lo(A);
        const double t = endB ? knot_hi(B) : knot_lo(B);
        ks_ccxd_eps *d = ks_st_to_ply_plyd(s, t, X, &e);
        if (!d || e) {
            if (d)
                ks_db_ccxd_eps(&d);
            if (err)
                *err = 2;
            return 0;
        }
        d->from = endA ? 1 : -1;
        d->to = endA ? -1 : 1;
        put_record(X, d);
        return 1;
    }
    return 0;
}

int ks_x_ply_ply_q_same(ks_plyd *X, int *err)
{
    int e = 0;
    if (err)
        *err = 0;
    if (!X || !X->plyA || !X->plyB)
        return 0;
    ks_spline *A = ks_Bez_ply(X->plyA), *B = ks_Bez_ply(X->plyB);
    if (!usable(A) || !usable(B)) {
        if (err)
            *err = 1;
        return 0;
    }
    // The tolerance grows with the distance of the geometry from the
    // origin, where coordinates carry fewer significant digits.
    const ks_mmbox *box = ks_box(reinterpret_cast<ks_ob *>(A));
    const double tol = KS_tol_dist * (1.0 + box_l1(box, A) / 10000.0);
    double s0 = knot_lo(A), s1 = knot_hi(A), t0, t1;
    if (ks_q_Bez_eq_dir(A, B, tol, 1)) {
        t0 = knot_lo(B);
        t1 = knot_hi(B);
    } else if (ks_q_Bez_eq_dir(A, B, tol, -1)) {
        t0 = knot_hi(B);
        t1 = knot_lo(B);
    } else {
        return 0;
    }
    // Both records are built before either joins the ring, so a refusal
    // never leaves half an overlap behind.
    ks_ccxd_eps *d0 = ks_st_to_ply_plyd(s0, t0, X, &e);
    if (!d0 || e) {
        if (d0)
            ks_db_ccxd_eps(&d0);
        if (err)
            *err = 1;
        return 0;
    }
    ks_ccxd_eps *d1 = ks_st_to_ply_plyd(s1, t1, X, &e);
    if (!d1 || e) {
        if (d1)
            ks_db_ccxd_eps(&d1);
        ks_db_ccxd_eps(&d0);
        if (err)
            *err = 1;
        return 0;
    }
    d0->from = -1;
    d0->to = 0;
    d1->from = 0;
    d1->to = -1;
    put_record(X, d0);
    put_record(X, d1);
    return 1;
}

int ks_x_ply_ply_eps(ks_plyd *X, int *err)
{
    int e = 0;
    if (err)
        *err = 0;
    const int r = ks_x_ply_ply_end_on(X, &e);
    if (e) {
        if (err)
            *err = 1;
        return 0;
    }
    if (r == 1)
        return 1;
    if (r == -1) {
        const int same = ks_x_ply_ply_q_same(X, &e);
        if (e) {
            if (err)
                *err = 2;
            return 0;
        }
        if (same)
            return 1;
    }
    ks_spline *A = ks_Bez_ply(X->plyA), *B = ks_Bez_ply(X->plyB);
    const int dim = A->dim < B->dim ? A->dim : B->dim;
    const ks_mmbox *bA = ks_box(reinterpret_cast<ks_ob *>(A));
    const ks_mmbox *bB = ks_box(reinterpret_cast<ks_ob *>(B));
    // Without a box (refused memory) nothing is rejected here; the general
    // case decides.
    if (bA && bB && !ks_box_Xover(bA, bB, 1.42 * X->eps, dim))
        return 0;
    ks_pt_on_res res[4];
    ks_pt_on_res *on[4] = {nullptr, nullptr, nullptr, nullptr};
    const int nA = ctrl_count(A), nB = ctrl_count(B);
    double P[3];
    // An end that surely lies off the other span skips the test, whose
    // answer would be 0.
    if (ctrl_point(A, 0, P) && !surely_off(P, B, X->eps) &&
        ks_pt_on_Bez_eps(P, B, X->eps, &res[0]) == 1)
        on[0] = &res[0];
    if (ctrl_point(A, nA - 1, P) && !surely_off(P, B, X->eps) &&
        ks_pt_on_Bez_eps(P, B, X->eps, &res[1]) == 1)
        on[1] = &res[1];
    if (ctrl_point(B, 0, P) && !surely_off(P, A, X->eps) &&
        ks_pt_on_Bez_eps(P, A, X->eps, &res[2]) == 1)
        on[2] = &res[2];
    if (ctrl_point(B, nB - 1, P) && !surely_off(P, A, X->eps) &&
        ks_pt_on_Bez_eps(P, A, X->eps, &res[3]) == 1)
        on[3] = &res[3];
    ks_x_ply_ply_ge(X, on[0], on[1], on[2], on[3], &e);
    if (e && err)
        *err = 3;
    return 0;
}

} // extern "C"
