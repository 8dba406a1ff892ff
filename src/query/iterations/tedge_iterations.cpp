/*
 * Refines parameters on trimming edges from a caller's start: nearest points of two edges, of a
 * point and an edge, or of an edge and a surface, the stationary-distance variant of the last, and
 * the foot of a point on a pedge's image. Edge points and derivatives come from ks_eval_te through
 * EdgeEval2, and the Newton steps are held inside parameter ranges. Both edge/surface entries run
 * te_srf_iterate, which hands a result resting on a range end to ks_pt_nrm_srf_it2 or
 * ks_md_pt_te_it for the part still free. The pedge case instead looks for a sign change over knot
 * spans and solves inside it.
 */
#include "query/iterations/tedge_iterations.h"

#include <cmath>

#include "eval/curve_eval.h"
#include "eval/span_location.h"
#include "eval/surface_eval.h"
#include "curve/records/curve_records.h"
#include "numerics/linear_solvers.h"
#include "numerics/roots.h"
#include "numerics/scalar.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/eval_records.h"
#include "object/spline/spline_record.h"
#include "query/iterations/foot_iteration.h"
#include "query/iterations/tedge_evaluation.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"

namespace {

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Squared, so callers compare it with squared tolerances and need no root.
double dist2(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return dot3(d, d);
}

void copy3(double *dst, const double *src)
{
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
}

// Point and first two derivatives of the edge at t in its default mode.
struct EdgeEval2 {
    // The cells hold the addresses of these arrays, so a copied EdgeEval2 would go on writing into
    // the original's storage.
    double P[3] = {0, 0, 0}, D1[3] = {0, 0, 0}, D2[3] = {0, 0, 0};
    ks_cpoint c0, c1, c2;
    EdgeEval2() { ks_set_cp2(&c0, &c1, &c2, P, D1, D2); }
    // False when the evaluation set the error flag.
    bool eval(ks_tedge *te, double t, int order, int *err)
    {
        // e has to start at 0 because ks_eval_te leaves the flag alone when a mode that needs no
        // tangent succeeds.
        int status = 0, e = 0;
        ks_eval_te(t, order, te, 0, &c0, nullptr, nullptr, nullptr, nullptr, &status, &e);
        *err = e;
        return e == 0;
    }
};

// The domain of a curve: first knot of its first spline to last knot of its
// last spline.
bool curve_domain(const ks_curve *crv, double *lo, double *hi)
{
    if (!crv || !crv->bs0 || !crv->bs0->prev)
        return false;
    // The splines form a ring, so the prev link of the first one leads to the last.
    const ks_spline *a = crv->bs0, *b = crv->bs0->prev;
    if (!a->node0 || !a->node0->t || !b->noden || !b->noden->t)
        return false;
    *lo = *a->node0->t;
    *hi = *b->noden->t;
    return true;
}

// Clamps x into [lo, hi]; side -1 / +1 when it reached or passed an end
// (inclusive) or, with strict set, only when it passed one.
int clamp_side(double *x, double lo, double hi, bool strict)
{
    // A NaN fails both comparisons and would come back unchanged with side 0, which is why the
    // callers test for finite values first. With the range 0 to 1, x = 0 answers -1 normally and 0
    // when strict is set.
    if (strict ? *x < lo : *x <= lo) {
        *x = lo;
        return -1;
    }
    if (strict ? *x > hi : *x >= hi) {
        *x = hi;
        return 1;
    }
    return 0;
}

// The shared edge/surface iteration; ext selects the stationary-distance
// condition for the first equation instead of the nearest-point one.
int te_srf_iterate(bool ext, ks_tedge *te, ks_surface *srf, int max_iter, const double *tr,
                   const double *ur, const double *vr, double *t, double *u, double *v,
                   double *Qout, double *Rout, int *err)
{
    // Answers 1 for convergence inside the ranges, -1 for a result resting on a range end, and 0
    // for a null argument, a failed evaluation, a singular system or too many steps. *t, *u and *v
    // are updated in place at every step, so after a 0 they may already have moved from the start.
    int e_local = 0;
    if (!err)
        err = &e_local;
    if (!te || !srf || !tr || !ur || !vr || !t || !u || !v)
        return 0;
    EdgeEval2 q;
    double R[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    double Qo[3] = {0, 0, 0}, Ro[3] = {0, 0, 0};
    double older = 1000.0, last = 1000.0;
    int side[3] = {0, 0, 0}, prev_side[3] = {0, 0, 0};
    const double tol2 = KS_tol_dist2;
    for (int it = 0; it < max_iter; ++it) {
        if (!q.eval(te, *t, 2, err))
            return 0;
        if (ks_eval_srf_2(*u, *v, srf, R, Su, Sv, Suu, Suv, Svv) < 0)
            return 0;
        if (Qout)
            copy3(Qout, q.P);
        if (Rout)
            copy3(Rout, R);
        // Small movement alone is not enough: the last step must also have stopped shrinking by
        // more than a factor of 4. Steps of 1e-6 and then 1e-12 are still converging fast, so the
        // loop goes on towards rounding level. Parameters held at an end are left to the boundary
        // test below.
        if (it >= 2 && !side[0] && !side[1] && !side[2] && dist2(q.P, Qo) <= tol2 &&
            dist2(R, Ro) <= tol2 && older <= 4.0 * last)
            return 1;
        copy3(Qo, q.P);
        copy3(Ro, R);
        const double *Q1 = q.D1, *Q2 = q.D2;
        double h[3] = {q.P[0] - R[0], q.P[1] - R[1], q.P[2] - R[2]};
        // Columns of the Jacobian (d/dt, d/du, d/dv) and minus the residuals.
        double ct[3], cu[3], cv[3], rhs[3];
        // Rows 1 and 2 ask that h = Q - R be perpendicular to Su and Sv, which makes R the foot of
        // Q. Each column is the derivative of those products; moving u or v also moves R, hence
        // the subtracted terms.
        const double SuSv = dot3(Su, Sv);
        ct[1] = dot3(Q1, Su);
        cu[1] = dot3(h, Suu) - dot3(Su, Su);
        cv[1] = dot3(h, Suv) - SuSv;
        ct[2] = dot3(Q1, Sv);
        cu[2] = dot3(h, Suv) - SuSv;
        cv[2] = dot3(h, Svv) - dot3(Sv, Sv);
        rhs[1] = -dot3(h, Su);
        rhs[2] = -dot3(h, Sv);
        // Row 0 asks for h perpendicular to the edge tangent, or with ext for the edge tangent to
        // lie in the tangent plane of the surface. For the edge (t, 0, t*t) over the plane (u, v,
        // 0) at t = 0.5, the ext row has ct[0] = 2, cu[0] = cv[0] = 0 and rhs[0] = -1, so t moves
        // by -0.5 to 0, where the edge runs parallel to the plane.
        if (!ext) {
            ct[0] = dot3(Q1, Q1) + dot3(h, Q2);
            cu[0] = -dot3(Q1, Su);
            cv[0] = -dot3(Q1, Sv);
            rhs[0] = -dot3(h, Q1);
        } else {
            ct[0] = ks_v_trip(Q2, Su, Sv);
            cu[0] = ks_v_trip(Q1, Suu, Sv) + ks_v_trip(Q1, Su, Suv);
            cv[0] = ks_v_trip(Q1, Suv, Sv) + ks_v_trip(Q1, Su, Svv);
            rhs[0] = -ks_v_trip(Q1, Su, Sv);
        }
        double x[3], det = 0.0;
        // Tested before the parameters are touched, so a singular or non-finite solution leaves
        // them at the last evaluated point.
        if (ks_slv_eqn3(ct, cu, cv, rhs, x, &det) != 0 || det == 0.0 || !std::isfinite(x[0]) ||
            !std::isfinite(x[1]) || !std::isfinite(x[2]))
            return 0;
        const double t0 = *t, u0 = *u, v0 = *v;
        *t += x[0];
        *u += x[1];
        *v += x[2];
        side[0] = clamp_side(t, tr[0], tr[1], false);
        side[1] = clamp_side(u, ur[0], ur[1], true);
        side[2] = clamp_side(v, vr[0], vr[1], false);
        const double step = std::fabs(*t - t0) + std::fabs(*u - u0) + std::fabs(*v - v0);
        older = last;
        last = step;
        // A result counts as resting on the boundary only when two steps running end on the same
        // sides and the parameters hardly move; a single touch may be an overshoot that the next
        // step takes back.
        if (it >= 2 && (side[0] || side[1] || side[2]) && step < 100.0 * KS_tol_knot &&
            side[0] == prev_side[0] && side[1] == prev_side[1] && side[2] == prev_side[2]) {
            // With t held at its end, the edge point is fixed and only its foot on the surface
            // remains. That search covers the whole domain, so u and v are brought back to their
            // ranges and R is evaluated anew.
            if (side[0]) {
                double F[3];
                (void)ks_pt_nrm_srf_it2(srf, q.P, u, v, F);
                (void)ks_fn_rtrim(u, ur[0], ur[1]);
                (void)ks_fn_rtrim(v, vr[0], vr[1]);
                if (ks_eval_srf_0(*u, *v, srf, R) >= 0 && Rout)
                    copy3(Rout, R);
            } else {
                // Here u or v is held instead, so the surface point is taken as fixed and t alone
                // is refined against it, in at most 10 steps.
                double Q[3];
                const int e0 = *err;
                (void)ks_md_pt_te_it(R, te, 10, tr, t, Q, err);
                if (*err == 0 && Qout)
                    copy3(Qout, Q);
                if (*err == 0)
                    *err = e0;
            }
            return -1;
        }
        prev_side[0] = side[0];
        prev_side[1] = side[1];
        prev_side[2] = side[2];
    }
    // The step limit was reached: the parameters include the last step, while Qout and Rout still
    // show the points from before it.
    return 0;
}

// Foot of P on the image of a pedge: the data of the correction function.
struct PebsData {
    const double *P;
    ks_curve *pe;
    ks_surface *srf;
};

// First-order correction ((P - S).D) / |D|^2 of the pedge parameter towards
// the foot of P; 0 where the image does not move (|D| = 0) or cannot be
// evaluated.
double pebs_fn(double s, void *vp)
{
    const PebsData *d = static_cast<const PebsData *>(vp);
    double uv[3] = {0, 0, 0}, duv[3] = {0, 0, 0};
    ks_cpoint c0, c1;
    ks_set_cp1(&c0, &c1, uv, duv);
    if (ks_eval_crv(s, 1, d->pe, &c0) < 0)
        return 0.0;
    double S[3], Su[3], Sv[3];
    if (ks_eval_srf_1(uv[0], uv[1], d->srf, S, Su, Sv) < 0)
        return 0.0;
    double D[3];
    // The derivative of the image by the chain rule. With D = (2,0,0) and P - S = (3,1,0) the
    // correction is 6 / 4 = 1.5.
    for (int i = 0; i < 3; ++i)
        D[i] = duv[0] * Su[i] + duv[1] * Sv[i];
    const double dd = dot3(D, D);
    if (!(dd > 0.0))
        return 0.0;
    const double PS[3] = {d->P[0] - S[0], d->P[1] - S[1], d->P[2] - S[2]};
    const double f = dot3(PS, D) / dd;
    return std::isfinite(f) ? f : 0.0;
}

// A zero on either side counts as a change of sign, so an interval with the root exactly at its
// end is still accepted as a bracket.
bool same_strict_sign(double a, double b) { return (a > 0.0 && b > 0.0) || (a < 0.0 && b < 0.0); }

// End knots of the span starting at node (the next node with another knot).
bool span_ends(const ks_cnode *node, double *a, double *b)
{
    if (!node || !node->t || !node->next || !node->next->t)
        return false;
    *a = *node->t;
    *b = *node->next->t;
    return true;
}

// One bracketed solve; 1 with *s the root, 0 without a bracket.
int pebs_solve(PebsData *d, double *s, bool retry)
{
    ks_curve *pe = d->pe;
    const double tol = KS_tol_knot;
    ks_spline *saved_bs = pe->bs;
    int result = 0;
    // The span search below works through the cursors of the pedge and its spline; both are noted
    // so that they can be put back after the solve.
    if (!ks_find_bs(*s, pe))
        return 0;
    ks_spline *bs = pe->bs;
    ks_cnode *saved_node = bs->node;
    double fs = pebs_fn(*s, d);
    if (std::fabs(fs) <= tol) {
        result = 1;
    } else {
        (void)ks_find_cnode(*s, bs);
        ks_cnode *node = bs->node;
        double a = 0, b = 0, fa = 0, fb = 0;
        bool bracket = false;
        if (span_ends(node, &a, &b)) {
            // The part of the span left of *s is tried first, then the part to its right, reusing
            // the value at *s. With fa = 0.4 and fs = -0.2 the bracket is [a, *s], and b is never
            // evaluated.
            fa = pebs_fn(a, d);
            if (!same_strict_sign(fa, fs)) {
                b = *s;
                fb = fs;
                bracket = true;
            } else {
                fb = pebs_fn(b, d);
                if (!same_strict_sign(fb, fs)) {
                    a = *s;
                    fa = fs;
                    bracket = true;
                }
            }
        }
        // The neighbouring spans, across splines and around closed curves.
        for (int k = 0; k < 2 && !bracket; ++k) {
            // The neighbour functions are given only the pedge, so they start from its cursors,
            // which the evaluations in between may have moved.
            pe->bs = bs;
            bs->node = node;
            ks_spline *nb = nullptr;
            ks_cnode *nn = nullptr;
            const int ok = k == 0 ? ks_prev_span_crv(pe, &nb, &nn) : ks_next_span_crv(pe, &nb, &nn);
            if (ok && span_ends(nn, &a, &b)) {
                fa = pebs_fn(a, d);
                fb = pebs_fn(b, d);
                bracket = !same_strict_sign(fa, fb);
            }
        }
        if (bracket) {
            *s = ks_zeroin2(a, b, fa, fb, tol, pebs_fn, d);
            result = 1;
        }
    }
    pe->bs = saved_bs;
    bs->node = saved_node;
    // Without a bracket nearby, ten first-order corrections carry *s towards a foot, wrapping on a
    // closed pedge and held at the ends on an open one. The second solve passes false for retry,
    // so this happens at most once.
    if (!result && retry) {
        double lo = 0, hi = 0;
        if (curve_domain(pe, &lo, &hi)) {
            const bool closed = pe->form >= 1;
            for (int k = 0; k < 10; ++k) {
                *s += pebs_fn(*s, d);
                *s = closed ? ks_fn_rmod(*s, lo, hi) : ks_fn_rlimit(*s, lo, hi);
            }
            result = pebs_solve(d, s, false);
        }
    }
    return result;
}

} // namespace

extern "C" void ks_md_te_te_it(ks_tedge *te1, ks_tedge *te2, double *t1, double *t2, double *P1,
                               double *P2, int *err)
{
    int e_local = 0;
    if (!err)
        err = &e_local;
    double lo1, hi1, lo2, hi2;
    if (!te1 || !te2 || !t1 || !t2 || !curve_domain(ks_edge_of_te(te1), &lo1, &hi1) ||
        !curve_domain(ks_edge_of_te(te2), &lo2, &hi2)) {
        *err = -1;
        return;
    }
    EdgeEval2 a, b;
    double Ao[3] = {0, 0, 0}, Bo[3] = {0, 0, 0};
    // The iteration works on copies, so a failed edge evaluation leaves the caller's two
    // parameters as they were.
    double x1 = *t1, x2 = *t2;
    double older = 1000.0, last = 1000.0;
    // This is the square of half the distance tolerance, applied to each of the two points
    // separately.
    const double tol2 = 0.25 * KS_tol_dist2;
    int steps = 0;
    for (int it = 0;; ++it) {
        if (!a.eval(te1, x1, 2, err) || !b.eval(te2, x2, 2, err))
            return;
        // The initial 1000 in older means that passing at it = 1 would take a first step of at
        // least 250, so normally two real steps are compared.
        if (it >= 1 && dist2(a.P, Ao) <= tol2 && dist2(b.P, Bo) <= tol2 && older <= 4.0 * last) {
            *t1 = x1;
            *t2 = x2;
            if (P1)
                copy3(P1, a.P);
            if (P2)
                copy3(P2, b.P);
            return;
        }
        copy3(Ao, a.P);
        copy3(Bo, b.P);
        const double f[3] = {a.P[0] - b.P[0], a.P[1] - b.P[1], a.P[2] - b.P[2]};
        // Newton on e = f.D1a = 0 and h = f.D1b = 0, solved by Cramer's rule with determinant J.
        // For the lines (x1, 0, 0) and (0, x2, 1) at x1 = 2, x2 = 3: A = 1, c = 0, g = -1, e = 2,
        // h = -3 and J = -1, which moves both parameters to 0 in one step.
        const double A = dot3(f, a.D2) + dot3(a.D1, a.D1);
        const double c = dot3(a.D1, b.D1);
        const double g = dot3(f, b.D2) - dot3(b.D1, b.D1);
        const double e = dot3(f, a.D1);
        const double h = dot3(f, b.D1);
        const double J = A * g + c * c;
        // J is measured against the size of its own terms, so the test does not depend on the
        // scale of the model. Parallel unit-speed lines give A*g = -1 and c*c = 1, hence J = 0.
        // Written as a negated comparison, it also stops on a NaN.
        if (!(std::fabs(J) > (std::fabs(A * g) + c * c) * KS_tol_mach))
            break;
        const double n1 = ks_fn_rlimit(x1 - (e * g + c * h) / J, lo1, hi1);
        const double n2 = ks_fn_rlimit(x2 + (c * e - A * h) / J, lo2, hi2);
        if (!std::isfinite(n1) || !std::isfinite(n2))
            break;
        older = last;
        last = std::fabs(n1 - x1) + std::fabs(n2 - x2);
        x1 = n1;
        x2 = n2;
        if (++steps >= 10)
            break;
    }
    // Singular system or the last step made: the points at the final
    // parameters.
    if (P1 && !a.eval(te1, x1, 0, err))
        return;
    if (P2 && !b.eval(te2, x2, 0, err))
        return;
    *t1 = x1;
    *t2 = x2;
    if (P1)
        copy3(P1, a.P);
    if (P2)
        copy3(P2, b.P);
}

extern "C" int ks_md_pt_te_it(const double *P, ks_tedge *te, int max_iter, const double *trange,
                              double *t, double *Q, int *err)
{
    int e_local = 0;
    if (!err)
        err = &e_local;
    if (!P || !te || !trange || !t)
        return 0;
    EdgeEval2 q;
    double Qo[3] = {0, 0, 0};
    double older = 1000.0, last = 1000.0;
    int side = 0, prev_side = 0;
    for (int it = 0; it < max_iter; ++it) {
        if (!q.eval(te, *t, 2, err))
            return 0;
        if (Q)
            copy3(Q, q.P);
        if (it >= 2 && side == 0 && dist2(q.P, Qo) <= KS_tol_dist2 && older <= 4.0 * last)
            return 1;
        copy3(Qo, q.P);
        const double d[3] = {q.P[0] - P[0], q.P[1] - P[1], q.P[2] - P[2]};
        const double q1 = dot3(q.D1, q.D1);
        // The full second derivative of half the squared distance can be negative far from a foot,
        // which would send the step uphill. The floor at half of |D1|^2 keeps it downhill: q1 = 1
        // and d.D2 = -3 give -2, raised to 0.5.
        double g = q1 + dot3(d, q.D2);
        if (g < 0.5 * q1)
            g = 0.5 * q1;
        // g can be 0 only where the edge tangent vanishes, and there is no step to take then.
        if (g == 0.0 || !std::isfinite(g))
            return 0;
        double tn = *t - dot3(d, q.D1) / g;
        if (!std::isfinite(tn))
            return 0;
        side = clamp_side(&tn, trange[0], trange[1], false);
        const double step = std::fabs(tn - *t);
        older = last;
        last = step;
        *t = tn;
        // An end of the range is a valid answer here, reported as 1 like an interior foot, once
        // two steps running finish on the same end.
        if (it >= 2 && side != 0 && side == prev_side && step < 100.0 * KS_tol_knot)
            return 1;
        prev_side = side;
    }
    return 0;
}

extern "C" int ks_md_pebs_pt_it(const double *P, ks_tedge *te, double *s, double *uv, int flag)
{
    if (!P || !te || !s || !uv || !te->pedge || !std::isfinite(*s))
        return 0;
    ks_face *face = ks_face_of_te(te);
    if (!face || !face->srf)
        return 0;
    PebsData d{P, te->pedge, face->srf};
    // With flag 0 the input is an edge parameter, so a reversed edge given 2 starts at -2;
    // otherwise it is used as it stands. Success writes back the pedge parameter in both cases.
    // Working on a copy keeps *s unchanged on failure.
    double x = (flag == 0 && te->revedge) ? -*s : *s;
    if (!pebs_solve(&d, &x, true))
        return 0;
    double c[3] = {0, 0, 0};
    ks_cpoint c0 = {nullptr, nullptr, c};
    // Evaluating at the solution may select another spline of the pedge, so the cursor is put back
    // before the result is checked.
    ks_spline *saved_bs = d.pe->bs;
    const int r = ks_eval_crv(x, 0, d.pe, &c0);
    d.pe->bs = saved_bs;
    if (r < 0)
        return 0;
    uv[0] = c[0];
    uv[1] = c[1];
    *s = x;
    return 1;
}

extern "C" int ks_md_te_srf_it(ks_tedge *te, ks_surface *srf, int max_iter, const double *trange,
                               const double *urange, const double *vrange, double *t, double *u,
                               double *v, double *Q, double *R, int *err)
{
    return te_srf_iterate(false, te, srf, max_iter, trange, urange, vrange, t, u, v, Q, R, err);
}

extern "C" int ks_ext_te_srf_it(ks_tedge *te, ks_surface *srf, int max_iter, const double *trange,
                                const double *urange, const double *vrange, double *t, double *u,
                                double *v, double *Q, double *R, int *err)
{
    return te_srf_iterate(true, te, srf, max_iter, trange, urange, vrange, t, u, v, Q, R, err);
}
