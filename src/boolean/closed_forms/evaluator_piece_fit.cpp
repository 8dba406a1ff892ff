// Fitting one intersection piece from evaluators.
#include "boolean/closed_forms/evaluator_piece_fit.h"

#include <cmath>

#include "boolean/closed_forms/seam_fix.h"
#include "curve/conics/conic_arcs.h"
#include "curve/conics/lines_circles.h"
#include "curve/forms/spline_reparam.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/cached_box_internal.h"
#include "surface_intersect/analytic/conic_segment_fitter.h"
#include "surface_intersect/analytic/conic_segments.h"
#include "surface_intersect/analytic/plane_crossings.h"

namespace {

// Approximates one intersection piece by three splines, a 3-D curve and a uv curve on each of two
// surfaces, through repeated halving. ks_ff_fit_peab evaluates the ends and the middle, builds a
// first curve for each spline and hands the segment to refine. That routine compares the halves
// with the evaluators, splits the splines that miss the tolerance and recurses until all three
// fit. Errors travel through the shared err pointer, and splines already built stay in the outputs
// after a failure.
const int kRoutine = 6754;
const int kMaxDepth = 30; // bisection levels before the fit gives up

// State of one fit, passed by reference through the recursion. Index 0 of the arrays is face A and
// index 1 face B. The pointers are borrowed, and *err must be 0 on entry because it is tested, not
// cleared, between the steps.
struct Fit {
    double a, b;     // callback range
    double lo;       // start of the uv splines' domain
    bool backwards;  // a > b
    ks_pcrv_fn eval3;
    void *data3;
    ks_xff_uv_fn ev[2];
    void *dat[2];
    ks_surface *srf[2];
    ks_spline *crv;
    ks_spline *uv[2];
    double ftol, ftol2;
    int *err;
};

// uv spline parameter of the callback parameter t.
double sp(const Fit &f, double t) { return f.lo + std::fabs(t - f.a); }

// The non-empty span of bs holding x (the last one for x at the end).
ks_cnode *span_at(ks_spline *bs, double x)
{
    ks_cnode *found = nullptr;
    for (ks_cnode *nd = bs->node0; nd && nd != bs->noden && nd->next; nd = nd->next) {
        // Double knots leave spans of no length, which are skipped. With knots 0, 0.5, 0.5, 1 and
        // x = 0.5 the result is the node of the second 0.5, since a span's right end belongs to
        // the next span.
        if (!(*nd->next->t > *nd->t))
            continue;
        found = nd;
        if (x < *nd->next->t)
            break;
    }
    return found;
}

// 3-D point and unit tangent at t in the running direction.
bool eval3(const Fit &f, double t, double *P, double *T)
{
    double D[3];
    if (f.eval3(t, f.data3, P, D) != 0)
        return false;
    int e = 0;
    double U[3];
    ks_V_unit(D, U, 3, &e);
    if (e)
        return false;
    // The evaluator's derivative follows increasing t; for a > b it is turned round to point from
    // a towards b.
    for (int i = 0; i < 3; ++i)
        T[i] = f.backwards ? -U[i] : U[i];
    return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
}

// uv point and unit uv direction on side k at t.
bool eval_uv(const Fit &f, int k, double t, double *uv, double *d)
{
    double D[2];
    int e = 0;
    f.ev[k](t, f.dat[k], uv, D, &e);
    // Failures are recorded in *err here, so callers just return; eval3 leaves that to its
    // callers.
    if (e) {
        *f.err = e;
        return false;
    }
    double U[2];
    ks_V_unit(D, U, 2, &e);
    if (e || !std::isfinite(uv[0]) || !std::isfinite(uv[1])) {
        *f.err = 1;
        return false;
    }
    d[0] = f.backwards ? -U[0] : U[0];
    d[1] = f.backwards ? -U[1] : U[1];
    return true;
}

// Splits the uv span of side k at the segment's middle: the left half's
// apex and the middle point on a new double knot before the span's apex,
// which takes the right half's.  False when memory is refused or the
// apexes cannot be had (*err set).
bool split_uv(Fit &f, int k, const ks_qdata &q, const ks_qdata &L, const ks_qdata &R, double m)
{
    const double *uv0 = k ? q.uv0B : q.uv0A, *d0 = k ? q.d0B : q.d0A;
    const double *uvm = k ? q.uvmB : q.uvmA, *dm = k ? q.dmB : q.dmA;
    const double *uv1 = k ? q.uv1B : q.uv1A, *d1 = k ? q.d1B : q.d1A;
    const double *uvL = k ? L.uvmB : L.uvmA, *uvR = k ? R.uvmB : R.uvmA;
    double AL[2], AR[2], wL = 1.0, wR = 1.0;
    int e = 0;
    // Each half becomes a conic fixed by its end points, their directions and one point between:
    // uvL for the left half, uvR for the right. Both are worked out before the spline is touched.
    ks_set_Pw1_sh2d(uv0, d0, uvL, uvm, dm, AL, &wL, &e);
    if (!e)
        ks_set_Pw1_sh2d(uvm, dm, uvR, uv1, d1, AR, &wR, &e);
    if (e) {
        *f.err = e;
        return false;
    }
    ks_spline *bs = f.uv[k];
    ks_cnode *start = span_at(bs, sp(f, m));
    if (!start || !start->next || !start->next->Pw) {
        *f.err = 1;
        return false;
    }
    ks_cnode *apex = start->next;
    const double P0w[3] = {AL[0], AL[1], wL}, P1w[3] = {uvm[0], uvm[1], 1.0};
    ks_cnode *n0 = ks_bld_cnd_Pw(nullptr, nullptr, 3, P0w);
    ks_cnode *n1 = n0 ? ks_bld_cnd_Pw(nullptr, nullptr, 3, P1w) : nullptr;
    // A failure up to this point frees the new nodes while they are still unlinked, so the spline
    // keeps its old shape.
    if (!n1 || !ks_cnode_bld_t(n0, sp(f, m))) {
        ks_db_cnd(&n0, 3);
        ks_db_cnd(&n1, 3);
        *f.err = 1;
        return false;
    }
    // Both nodes share one stored knot value, which makes the knot double.
    n1->t = n0->t;
    start->next = n0;
    n0->prev = start;
    n0->next = n1;
    n1->prev = n0;
    n1->next = apex;
    apex->prev = n1;
    // Between the unchanged ends of the old span the control points now run AL, uvm, AR.
    apex->Pw[0] = AR[0];
    apex->Pw[1] = AR[1];
    apex->Pw[2] = wR;
    bs->n += 2;
    bs->node = start;
    ks::mark_box_stale(bs->box);
    return true;
}

// Test of side k's uv segment on the halves L and R (callback middles tl,
// tr): 1 fitted, 0 not (the span then split), -1 on failure.
int test_side(Fit &f, int k, const ks_qdata &q, const ks_qdata &L, const ks_qdata &R, double tl, double tr,
              double m)
{
    const ks_qdata *H[2] = {&L, &R};
    const double th[2] = {tl, tr};
    bool fits = true;
    for (int i = 0; i < 2; ++i) {
        double t = sp(f, th[i]), uv[2], X[3];
        // The uv curve is measured in space: X is its surface point for the plane given by Pm and
        // Tm, searched from the matching spline parameter. Comparing X with Pm keeps the tolerance
        // independent of how the surface is parametrized.
        if (ks_x_pebs_pln_it(f.srf[k], f.uv[k], &t, H[i]->Pm, H[i]->Tm, uv, X, 0.01 * KS_tol_dist) == 0) {
            int code = 0;
            ks_error(kRoutine, 1, KS_ERR_KIND_909, 2, &code);
            *f.err = kRoutine;
            return -1;
        }
        double d2 = 0.0;
        for (int j = 0; j < 3; ++j)
            d2 += (X[j] - H[i]->Pm[j]) * (X[j] - H[i]->Pm[j]);
        // Squares are compared, so ftol = 0.001 asks for d2 below 1e-6. The negated form counts
        // NaN as a miss.
        if (!(d2 < f.ftol2))
            fits = false;
    }
    if (fits) {
        ks::mark_box_stale(f.uv[k]->box);
        return 1;
    }
    // Splitting is left until both halves have been measured, because it changes the curve they
    // are measured on.
    return split_uv(f, k, q, L, R, m) ? 0 : -1;
}

// Refinement of the segment q over the callback range [s, e] with middle m.
void refine(Fit &f, ks_qdata &q, double s, double m, double e, bool done3, bool done[2], int depth)
{
    // Levels 0 to 30 may run; at level 30 a segment covers 1/2^30 of the range, about a billionth.
    if (depth > kMaxDepth) {
        *f.err = 1;
        return;
    }
    ks_qdata L, R;
    ks_split_qdata(&q, &L, &R);
    double PmL[3], TmL[3], PmR[3], TmR[3], uvmAL[2], dmAL[2], uvmBL[2], dmBL[2], uvmAR[2], dmAR[2], uvmBR[2],
        dmBR[2], tmL = 0.0, tmR = 0.0;
    // L and R keep pointers to these local arrays, so the evaluations below fill the segments
    // themselves. The arrays must outlive the two recursive calls, which read them as the middles
    // of their segments.
    ks_set_Qm(PmL, TmL, uvmAL, dmAL, uvmBL, dmBL, &tmL, &L);
    ks_set_Qm(PmR, TmR, uvmAR, dmAR, uvmBR, dmBR, &tmR, &R);
    tmL = 0.5 * (*L.t0 + *L.t1);
    tmR = 0.5 * (*R.t0 + *R.t1);
    double tl = 0.5 * (s + m), tr = 0.5 * (m + e);
    if (!done3) {
        // Until the end of the fit the 3-D spline has its own parameter, so its span is found from
        // *q.tm and not through sp().
        f.crv->node = span_at(f.crv, *q.tm);
        int e3 = 0;
        // tl and tr go in by address; the uv evaluations below use the values this call leaves, so
        // that all three curves are compared at the same places.
        done3 = ks_pcrv_ref(s, e, f.eval3, f.data3, f.ftol, m, &tl, &tr, q.type, &L, &R, f.crv, &e3) != 0;
        if (e3) {
            *f.err = e3;
            return;
        }
    } else if (!eval3(f, tl, PmL, TmL) || !eval3(f, tr, PmR, TmR)) {
        *f.err = 1;
        return;
    }
    if (!eval_uv(f, 0, tl, uvmAL, dmAL) || !eval_uv(f, 0, tr, uvmAR, dmAR) || !eval_uv(f, 1, tl, uvmBL, dmBL) ||
        !eval_uv(f, 1, tr, uvmBR, dmBR))
        return;
    for (int k = 0; k < 2; ++k)
        if (!done[k]) {
            // A side that fits is neither tested nor split again below this level, so the two uv
            // splines can end with different numbers of spans.
            const int r = test_side(f, k, q, L, R, tl, tr, m);
            if (r < 0)
                return;
            done[k] = r == 1;
        }
    if (done3 && done[0] && done[1])
        return;
    // Each half gets its own flags because refine writes to them: a side that comes to fit in the
    // left half may still miss in the right one.
    bool dl[2] = {done[0], done[1]}, dr[2] = {done[0], done[1]};
    // For the range 0 to 8 with middle 4 the tests were made at 2 and 6; the left call takes 0 to
    // 4 with middle 2, the right one 4 to 8 with middle 6.
    refine(f, L, s, tl, m, done3, dl, depth + 1);
    if (*f.err)
        return;
    refine(f, R, m, tr, e, done3, dr, depth + 1);
}

// The initial uv segment of side k: a straight line (fitted) or a conic.
ks_spline *initial_uv(Fit &f, const double *uv0, const double *d0, const double *uvm, const double *uv1,
                      const double *d1, double lo, double hi, bool *fitted)
{
    double e0[2], e1[2], ch[2];
    const double chord[2] = {uv1[0] - uv0[0], uv1[1] - uv0[1]};
    int e = 0;
    ks_V_unit(d0, e0, 2, &e);
    if (!e)
        ks_V_unit(d1, e1, 2, &e);
    if (!e)
        ks_V_unit(chord, ch, 2, &e);
    if (e) {
        *f.err = 1;
        return nullptr;
    }
    const double c01 = e0[0] * e1[0] + e0[1] * e1[1], c0c = e0[0] * ch[0] + e0[1] * ch[1];
    // Both values are cosines. End directions (1, 0) and (1, 0) with chord (3, 0) give 1 and 1, a
    // line; with chord (1, 1) the second is about 0.71 and a conic is built, as parallel ends
    // alone do not make a line.
    if (std::fabs(1.0 - c01) < KS_tol_knot &&
        (std::fabs(1.0 - c0c) < KS_tol_knot || std::fabs(1.0 + c0c) < KS_tol_knot)) {
        *fitted = true;
        ks_spline *bs = ks_bs_line_t2pt(lo, hi, uv0, uv1, 2);
        if (!bs)
            *f.err = 1;
        return bs;
    }
    *fitted = false;
    double A[2], w = 1.0;
    // The conic leaves and arrives along the end directions and passes through uvm, which fixes
    // its apex A and weight w.
    ks_set_Pw1_sh2d(uv0, e0, uvm, uv1, e1, A, &w, &e);
    if (e) {
        *f.err = e;
        return nullptr;
    }
    ks_spline *bs = ks_bs_conic_w1(uv0, A, uv1, w, &lo, &hi, 2, 2);
    if (!bs)
        *f.err = 1;
    return bs;
}

} // namespace

extern "C" {

void ks_ff_fit_peab(double a, double b, ks_pcrv_fn eval3_fn, void *data3, ks_xff_uv_fn evalA, void *dataA,
                    ks_xff_uv_fn evalB, void *dataB, ks_spline **crv, ks_spline **pcrvA, ks_spline **pcrvB,
                    ks_face *faceA, ks_face *faceB, double ftol, int *err)
{
    // The outputs are cleared before any check, so every early return leaves them null and not
    // stale.
    if (crv)
        *crv = nullptr;
    if (pcrvA)
        *pcrvA = nullptr;
    if (pcrvB)
        *pcrvB = nullptr;
    if (!err)
        return;
    if (!crv || !pcrvA || !pcrvB || !eval3_fn || !evalA || !evalB || !faceA || !faceB || !faceA->srf ||
        !faceB->srf || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(ftol) || !(ftol > 0.0) || a == b) {
        *err = 1;
        return;
    }
    Fit f{};
    f.a = a;
    f.b = b;
    // The uv splines run upwards even when the callback range does not: a = 5, b = 2 gives lo = 2,
    // and t = 5, 4, 2 map to 2, 3, 5.
    f.lo = std::fmin(a, b);
    f.backwards = a > b;
    f.eval3 = eval3_fn;
    f.data3 = data3;
    f.ev[0] = evalA;
    f.ev[1] = evalB;
    f.dat[0] = dataA;
    f.dat[1] = dataB;
    f.srf[0] = faceA->srf;
    f.srf[1] = faceB->srf;
    f.ftol = ftol;
    f.ftol2 = ftol * ftol;
    f.err = err;
    ks_crv_rev(f.backwards ? 1 : 0);

    // Root segment storage.
    double P0[3], T0[3], P1[3], T1[3], Pm[3], Tm[3], t0 = 0, tm = 0, t1 = 0;
    double uv0A[2], uv0B[2], uvmA[2], uvmB[2], uv1A[2], uv1B[2];
    double d0A[2], d0B[2], dmA[2], dmB[2], d1A[2], d1B[2];
    if (!eval3(f, a, P0, T0) || !eval3(f, b, P1, T1)) {
        *err = 1;
        return;
    }
    if (!eval_uv(f, 0, a, uv0A, d0A) || !eval_uv(f, 0, b, uv1A, d1A))
        return;
    // The seam fix needs both ends of a side together, and must come before the first uv curve is
    // built from them.
    ks_srf_uv_fix(f.srf[0], uv0A, d0A, uv1A, d1A);
    if (!eval_uv(f, 1, a, uv0B, d0B) || !eval_uv(f, 1, b, uv1B, d1B))
        return;
    ks_srf_uv_fix(f.srf[1], uv0B, d0B, uv1B, d1B);

    ks_qdata q{};
    // The segment stores addresses, not values, so these arrays have to stay alive until refine
    // returns.
    q.P0 = P0, q.T0 = T0, q.P1 = P1, q.T1 = T1;
    q.uv0A = uv0A, q.uv0B = uv0B, q.uv1A = uv1A, q.uv1B = uv1B;
    q.d0A = d0A, q.d0B = d0B, q.d1A = d1A, q.d1B = d1B;
    ks_qd_spsp_init(Pm, Tm, uvmA, dmA, uvmB, dmB, &t0, &tm, &t1, &q);
    // The starting middle is passed by address to the 3-D setup, so the uv middles are evaluated
    // after that call, at the value it leaves.
    double tmid = 0.5 * (a + b);
    int e3 = 0;
    *crv = ks_bs_pcrv_init(a, b, eval3_fn, data3, ftol, &tmid, &q, &e3);
    if (!*crv) {
        *err = e3 ? e3 : 1;
        return;
    }
    if (e3 == 1 || e3 == 2)
        e3 = 0; // a zero end tangent: the fit goes on
    if (e3) {
        *err = e3;
        return;
    }
    if (!eval_uv(f, 0, tmid, uvmA, dmA) || !eval_uv(f, 1, tmid, uvmB, dmB))
        return;
    const double hi = std::fmax(a, b);
    // initial_uv sets a flag to true for a straight uv curve, and refine then leaves that side
    // alone.
    bool done[2] = {false, false};
    *pcrvA = initial_uv(f, uv0A, d0A, uvmA, uv1A, d1A, f.lo, hi, &done[0]);
    if (*err)
        return;
    *pcrvB = initial_uv(f, uv0B, d0B, uvmB, uv1B, d1B, f.lo, hi, &done[1]);
    if (*err)
        return;
    f.crv = *crv;
    f.uv[0] = *pcrvA;
    f.uv[1] = *pcrvB;
    // The 3-D curve starts as not fitted, so it is tested at least once even when both uv curves
    // are straight.
    refine(f, q, a, tmid, b, false, done, 0);
    (*crv)->node = (*crv)->node0;
    (*pcrvA)->node = (*pcrvA)->node0;
    (*pcrvB)->node = (*pcrvB)->node0;
    // The current nodes are reset before this test, so splines left by a failed fit also start at
    // their first node.
    if (*err)
        return;
    // The 3-D spline runs on the same range as the uv splines.
    ks_bs_chv_ln(*crv, f.lo, hi);
    ks::mark_box_stale((*crv)->box);
}
}
