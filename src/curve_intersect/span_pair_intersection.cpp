// Entry of the span/span intersection and its two quick cases: a clean
// crossing at a shared end point and two spans that are the same piece of
// curve.

#include "curve_intersect/span_pair_intersection.h"

#include <cmath>

#include "curve_intersect/crossing_ring.h"
#include "curve_intersect/span_pair_general.h"
#include "curve_intersect/span_pair_util_internal.h"
#include "object/core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/spline/spline_class.h"
#include "query/point_on_curve.h"

namespace {

using namespace ks_spanpair;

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
    if (ctrl_point(A, 0, P) && ks_pt_on_Bez_eps(P, B, X->eps, &res[0]) == 1)
        on[0] = &res[0];
    if (ctrl_point(A, nA - 1, P) && ks_pt_on_Bez_eps(P, B, X->eps, &res[1]) == 1)
        on[1] = &res[1];
    if (ctrl_point(B, 0, P) && ks_pt_on_Bez_eps(P, A, X->eps, &res[2]) == 1)
        on[2] = &res[2];
    if (ctrl_point(B, nB - 1, P) && ks_pt_on_Bez_eps(P, A, X->eps, &res[3]) == 1)
        on[3] = &res[3];
    ks_x_ply_ply_ge(X, on[0], on[1], on[2], on[3], &e);
    if (e && err)
        *err = 3;
    return 0;
}

} // extern "C"
