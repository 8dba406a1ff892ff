// Fitting the zero lines of a derived surface function into 3-D curves.
#include "surface_intersect/zero_sets/zero_set_fitting.h"

#include <cmath>

#include "curve/fitting/cubic_bezier.h"
#include "curve/editing/curve_merge.h"
#include "eval/surface_eval.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/open_domain_clamp.h"
#include "surface_intersect/analytic/conic_span_nodes_internal.h"
#include "surface_intersect/analytic/conic_segments.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/zero_sets/zero_set_fit_internal.h"

namespace {

using ks_conic_nodes::build_three;
using ks_conic_nodes::changed;
using ks_conic_nodes::link_after;
using ks_conic_nodes::rational_cubic;

// Routine id that ks_zero_Qm_set hands to ks_error when a search direction, a uv tangent or a 3-D
// tangent cannot be normalised.
constexpr int kFitRoutine = 7626;
// Error code of a refused allocation (the error hook is not called for it).
constexpr int kNoMemory = 2;
// Bound on the recursion of ks_zero_bs_fit. A call past it answers 0, which passes up through the
// callers, so the whole spline is given up rather than returned half refined.
constexpr int kMaxDepth = 160;
// The count is tested after the evaluation and the step, so the 17th evaluation can still
// converge; when it does not, the search gives up.
constexpr int kMaxSteps = 16;

// The side toward which the middle-point fraction moves after a failed try;
// switched at every search, so successive searches alternate.
double g_search_side = 0.0;

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double dist3(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(dot3(d, d));
}

// Callers run this before any storage is touched. A NaN tolerance would make every "distance <
// tol" test false and so force splitting down to the depth limit.
bool usable_tol(double tol)
{
    return std::isfinite(tol) && tol > 0.0;
}

// The middle members must be bound too, because ks_zero_Qm_set writes through them. The surface-B
// members are not tested, since this fitter leaves them null.
bool bound_piece(const ks_qdata *qd)
{
    return qd && qd->P0 && qd->Pm && qd->P1 && qd->T0 && qd->Tm && qd->T1 && qd->t0 && qd->tm &&
           qd->t1 && qd->uv0A && qd->uvmA && qd->uv1A && qd->d0A && qd->dmA && qd->d1A;
}

bool usable_records(const ks_srfd *drv, const ks_srfd *sd)
{
    return drv && drv->srf && drv->uv && drv->P && drv->Su && drv->Sv && sd && sd->srf && sd->uv &&
           sd->P && sd->Su && sd->Sv;
}

} // namespace

namespace ks {

// Needs the two ends only, so it can run before the middle point is known. zero_piece_rho later
// depends on the rays, X0, X1 and M stored here.
void zero_piece_rays(const ks_qdata *qd, ZeroConic *k)
{
    k->rays = ks_quad_rayray(qd->P0, qd->T0, qd->P1, qd->T1, k->X0, k->X1);
    ks_pln_quad_midchd(qd->P0, k->X0, k->X1, qd->P1, k->rays, k->M, k->N);
}

// With rays == 1 the conic through the single point X0 is tried first. If that is not the case, or
// it fails, the general form with both ray points and the chord point M is used. The result stays
// in k->ok, which the type setters need, and s keeps 0.5 when the first form succeeds.
void zero_piece_rho(const ks_qdata *qd, ZeroConic *k, double tol)
{
    k->ok = 0;
    k->rho = 0.5;
    k->s = 0.5;
    if (k->rays == 1)
        k->ok = ks_set_rho_sh3d(qd->P0, k->X0, qd->P1, qd->Pm, &k->rho);
    if (!k->ok)
        k->ok = ks_set_rho_rs(k->X0, k->X1, k->rays, k->M, qd->Pm, tol, &k->rho, &k->s);
}

bool zero_inner_points(const ks_qdata *qd, const ZeroConic &k, double Q1[4], double Q2[4])
{
    // ks_set_Pw12_rBez takes the ray points as its starting Q1 and Q2, so they have to be copied
    // in first; the two weights arrive in the fourth components.
    for (int i = 0; i < 3; ++i) {
        Q1[i] = k.X0[i];
        Q2[i] = k.X1[i];
    }
    ks_set_Pw12_rBez(k.rho, k.s, qd->P0, Q1, Q2, qd->P1, &Q1[3], &Q2[3]);
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(Q1[i]) || !std::isfinite(Q2[i]))
            return false;
    // Together with end weights of 1, positive inner weights keep the denominator of the rational
    // span above zero, so the span has no pole.
    return Q1[3] > 0.0 && Q2[3] > 0.0;
}

// Null with *err untouched means that the data gave no usable span; *err is set just for a refused
// allocation. The negated comparison of t1 with t0 also turns NaN parameters away.
ks_spline *zero_first_span(const ks_qdata *qd, const ZeroConic &k, int *err)
{
    double Q1[4], Q2[4];
    const double t0 = *qd->t0, t1 = *qd->t1;
    if (!zero_inner_points(qd, k, Q1, Q2) || !(t1 > t0) || !std::isfinite(t1 - t0))
        return nullptr;
    ks_spline *bs = ks_bs_cub_rB(qd->P0, Q1, Q2, qd->P1, Q1[3], Q2[3], t0, t1, 3);
    if (!bs)
        *err = kNoMemory;
    return bs;
}

// The new span starts at the old end knot h and has the length of qd's own range, wherever that
// range began. With h = 5 and a piece on [0, 2], qd moves to t0 = 5, tm = 6, t1 = 7. All checks
// and the allocation come before the first write, so a 0 leaves bs and qd's parameters as they
// were.
int zero_append_span(ks_spline *bs, ks_qdata *qd, const ZeroConic &k, int *err)
{
    double Q1[4], Q2[4];
    const double len = *qd->t1 - *qd->t0;
    const double h = *bs->noden->t;
    const double P1[4] = {qd->P1[0], qd->P1[1], qd->P1[2], 1.0};
    if (!zero_inner_points(qd, k, Q1, Q2) || !(len > 0.0) || !std::isfinite(h + len))
        return 0;
    ks_cnode *n[3];
    if (!build_three(Q1, Q2, P1, h + len, n)) {
        *err = kNoMemory;
        return 0;
    }
    *qd->t0 = h;
    *qd->tm = h + 0.5 * len;
    *qd->t1 = h + len;
    // noden is the first of the three nodes at the end knot, so two steps on is the node with the
    // old end point. That node also serves as the start node of the new span, which is why the
    // cursor goes there and no point is stored twice.
    ks_cnode *last = bs->noden->next->next;
    link_after(last, n[0], n[2]);
    bs->n += 3;
    bs->noden = n[0];
    bs->node = last;
    changed(bs);
    return 1;
}

// A span is laid out as its start node (start point, start knot) followed by three nodes at the
// end knot (two inner points, end point). The left half gets three new nodes at the joint knot;
// the right half reuses the old three with new inner points. Both halves' points, the knot and the
// nodes are obtained before the ring is altered, so -1 leaves it intact.
int zero_split_span(ks_spline *bs, const ks_qdata *parent, const ks_qdata *left,
                    const ZeroConic &kL, const ks_qdata *right, const ZeroConic &kR, int *err)
{
    ks_cnode *start = bs->node;
    double QL1[4], QL2[4], QR1[4], QR2[4];
    if (!zero_inner_points(left, kL, QL1, QL2) || !zero_inner_points(right, kR, QR1, QR2))
        return -1;
    const double t = *parent->tm;
    // The joint must lie strictly inside the span; equality would give a span of zero length. This
    // also ends halving once the parameters can no longer be told apart.
    if (!(t > *start->t) || !(t < *start->next->t))
        return -1;
    const double Pm[4] = {parent->Pm[0], parent->Pm[1], parent->Pm[2], 1.0};
    ks_cnode *n[3];
    if (!build_three(QL1, QL2, Pm, t, n)) {
        *err = kNoMemory;
        return -1;
    }
    for (int i = 0; i < 4; ++i) {
        start->next->Pw[i] = QR1[i];
        start->next->next->Pw[i] = QR2[i];
    }
    // The last inserted node carries Pm and knot t and becomes the start node of the right half.
    // noden needs no update, because the old nodes keep the end knot.
    link_after(start, n[0], n[2]);
    bs->n += 3;
    changed(bs);
    bs->node = start;
    return 0;
}

// Checks the four nodes and two knots that zero_split_span and the acceptance tests dereference,
// so those can follow next pointers without tests of their own.
bool zero_span_ok(const ks_spline *bs)
{
    if (!rational_cubic(bs) || !bs->node)
        return false;
    const ks_cnode *s = bs->node;
    return s->Pw && s->t && s->next && s->next->Pw && s->next->t && s->next->next &&
           s->next->next->Pw && s->next->next->next && s->next->next->next->Pw;
}

// Takes over the ring: it ends up owned by the curve or is freed here, and the caller must not
// release it again. The dimension comes from the ring, so the same code serves 3-D and uv splines.
ks_curve *zero_curve_of(ks_spline *ring, int *err)
{
    if (!ring)
        return nullptr;
    ks_curve *crv = ks_bld_crv(ring->dim);
    if (!crv) {
        ks_db_bs_loop(&ring);
        *err = kNoMemory;
        return nullptr;
    }
    crv->bs0 = ring;
    crv->bs = ring;
    ks_set_nbs(crv);
    ks_crv_bs_merge(0.0, crv);
    ks_set_form_crv_invalid(crv);
    return crv;
}

// The head stays the first spline appended, so the ring keeps the order of the chain. The links of
// bs are overwritten; it must not be in another ring.
void zero_ring_append(ks_spline **ring, ks_spline *bs)
{
    if (!*ring) {
        bs->next = bs->prev = bs;
        *ring = bs;
        return;
    }
    ks_spline *last = (*ring)->prev;
    bs->prev = last;
    bs->next = *ring;
    last->next = bs;
    (*ring)->prev = bs;
}

} // namespace ks

extern "C" {

// Stores pointers into the root records, not copies, so the roots must outlive the use of qd. The
// middle members and parameters are left alone, which lets one record be rebound from piece to
// piece.
void ks_zero_qd_init(ks_xssd *x0, ks_xssd *x1, ks_qdata *qd)
{
    if (!x0 || !x1 || !qd)
        return;
    qd->P0 = x0->V;
    qd->T0 = x0->dV;
    qd->uv0A = x0->a.pV;
    qd->d0A = x0->a.dpV;
    qd->P1 = x1->V;
    qd->T1 = x1->dV;
    qd->uv1A = x1->a.pV;
    qd->d1A = x1->a.dpV;
    qd->uv0B = qd->uv1B = qd->d0B = qd->d1B = nullptr;
}

// Before a half can be searched its middle must be bound to storage, as ks_zero_bs_fit does with
// ks_qd_spsp_Qm_add; bound_piece refuses it otherwise.
void ks_zero_qd_spl(const ks_qdata *qd, ks_qdata *left, ks_qdata *right)
{
    ks_split_qdata(qd, left, right);
}

// On success the record holds f and its partials at the point found. On failure drv->uv holds
// wherever the search stopped, so callers must not use it.
int ks_zero_iterate(ks_srfd *drv, const double *uv, const double *dir, double tol)
{
    if (!drv || !drv->srf || !drv->uv || !drv->P || !drv->Su || !drv->Sv || !uv || !dir)
        return 0;
    if (!std::isfinite(uv[0]) || !std::isfinite(uv[1]) || !std::isfinite(dir[0]) ||
        !std::isfinite(dir[1]) || !(tol > 0.0))
        return 0;
    double *p = drv->uv;
    p[0] = uv[0];
    p[1] = uv[1];
    const double len = std::hypot(dir[0], dir[1]);
    for (int count = 1;; ++count) {
        if (ks_eval_srf_1(p[0], p[1], drv->srf, drv->P, drv->Su, drv->Sv) != 1)
            return 0;
        const double f = drv->P[0];
        if (!std::isfinite(f))
            return 0;
        if (std::fabs(f) < tol)
            return count;
        // Slope of f along dir; f / g is the Newton step in multiples of dir. With f = 0.2 and g =
        // 0.5 the point moves back by 0.4 dir. Where the slope is nearly zero the quotient would
        // be huge, so a fixed step of 0.1 len is taken instead.
        const double g = drv->Su[0] * dir[0] + drv->Sv[0] * dir[1];
        const double step = std::fabs(g) < KS_tol_machsqrt ? 0.1 * len : f / g;
        p[0] -= step * dir[0];
        p[1] -= step * dir[1];
        if (count > kMaxSteps)
            return 0;
    }
}

int ks_zero_Qm_set(ks_srfd *drv, ks_srfd *sd, ks_qdata *qd, int *err)
{
    if (!usable_records(drv, sd) || !bound_piece(qd) || !err)
        return 0;
    // The first call in a process gets side 1, the next side 0, and so on, also when a search
    // fails. Side 1 tries b = 0.5, 0.625, 0.71875, 0.7890625; side 0 tries 0.5, 0.375, 0.28125,
    // 0.2109375.
    g_search_side = 1.0 - g_search_side;
    const double side = g_search_side;
    const double *uv0 = qd->uv0A, *uv1 = qd->uv1A;
    const double chord = std::hypot(uv1[0] - uv0[0], uv1[1] - uv0[1]);
    double b = 0.5;
    for (int tries = 0; tries < 4; ++tries) {
        *qd->tm = *qd->t0 + (*qd->t1 - *qd->t0) * b;
        double start[2];
        ks_qm_init_uv(b, uv0, qd->d0A, uv1, qd->d1A, start);
        drv->uv[0] = start[0];
        drv->uv[1] = start[1];
        ks_eval_srf_1(start[0], start[1], drv->srf, drv->P, drv->Su, drv->Sv);
        // Search across the zero line: from the chord point to the start
        // estimate, or square to the chord when the two coincide.
        double dir[2] = {start[0] - ((1.0 - b) * uv0[0] + b * uv1[0]),
                         start[1] - ((1.0 - b) * uv0[1] + b * uv1[1])};
        double out[2];
        if (!ks_V_unit_eps(dir, out, 2, KS_tol_mach10)) {
            const double turned[2] = {-(uv1[1] - uv0[1]), uv1[0] - uv0[0]};
            if (!ks_V_unit_eps(turned, out, 2, KS_tol_mach10)) {
                ks_error(kFitRoutine, 1, KS_ERR_KIND_FAIL, 2, err);
                return 0;
            }
        }
        const int n = ks_zero_iterate(drv, start, out, KS_tol_dist);
        // A root a fifth of the uv chord or more from the start estimate is refused although f
        // vanishes there, and the next fraction is tried. With a chord of 0.5 the point may move
        // by less than 0.1.
        const double moved = std::hypot(start[0] - drv->uv[0], start[1] - drv->uv[1]);
        if (n > 0 && moved < 0.2 * chord) {
#if defined(PNKS_EDITION_32)
            // The search runs on the derived patch, which may reach past an
            // open edge of the surface: the point is taken back onto its
            // domain.
            ks_srf_clamp_uv_open(&drv->uv[1], sd->srf, &drv->uv[0]);
#endif
            sd->uv[0] = drv->uv[0];
            sd->uv[1] = drv->uv[1];
            // The partials must belong to the final uv, which may differ from the last search
            // point after the clamp above.
            ks_eval_srf_1(drv->uv[0], drv->uv[1], drv->srf, drv->P, drv->Su, drv->Sv);
            if (ks_eval_srf_1(sd->uv[0], sd->uv[1], sd->srf, sd->P, sd->Su, sd->Sv) < 0) {
                ks_error(kFitRoutine, 1, KS_ERR_KIND_FAIL, 2, err);
                return 0;
            }
            // Despite its name this is the gradient turned by a right angle, so it runs along the
            // zero line with f growing to its left. For f = v - 0.5 it is (1, 0). It vanishes with
            // the gradient, which is reported as an error.
            const double grad[2] = {drv->Sv[0], -drv->Su[0]};
            double duv[2];
            if (!ks_V_unit_eps(grad, duv, 2, KS_tol_mach10)) {
                ks_error(kFitRoutine, 1, KS_ERR_KIND_FAIL, 2, err);
                return 0;
            }
            // Chain rule: the uv direction is carried to the surface through its partials, giving
            // the 3-D tangent of the zero line.
            double T[3];
            for (int i = 0; i < 3; ++i)
                T[i] = duv[0] * sd->Su[i] + duv[1] * sd->Sv[i];
            double Tm[3];
            if (!ks_V_unit_eps(T, Tm, 3, KS_tol_mach10)) {
                ks_error(kFitRoutine, 1, KS_ERR_KIND_FAIL, 2, err);
                return 0;
            }
            // The middle is written after everything has succeeded, so a failed search leaves Pm,
            // Tm, uvmA and dmA alone; tm has by then been moved.
            for (int i = 0; i < 3; ++i) {
                qd->Pm[i] = sd->P[i];
                qd->Tm[i] = Tm[i];
            }
            qd->uvmA[0] = drv->uv[0];
            qd->uvmA[1] = drv->uv[1];
            qd->dmA[0] = duv[0];
            qd->dmA[1] = duv[1];
            return 1;
        }
        b = 0.25 * side + 0.75 * b;
    }
    // Not found is answered without setting *err, so callers can tell it from a failure; they test
    // both.
    return 0;
}

// The order matters: rays need just the ends, while the parameter range, rho and the type all need
// the middle point that ks_zero_Qm_set writes.
ks_spline *ks_zero_bs_init(ks_srfd *drv, ks_srfd *sd, ks_qdata *qd, double tol, int *err)
{
    if (!usable_records(drv, sd) || !bound_piece(qd) || !err || !usable_tol(tol))
        return nullptr;
    ks::ZeroConic k;
    ks::zero_piece_rays(qd, &k);
    if (!ks_zero_Qm_set(drv, sd, qd, err) || *err)
        return nullptr;
    ks_qd_plxsp_t(qd);
    ks::zero_piece_rho(qd, &k, tol);
    ks_qd_spsp_qtype_set(k.rays, k.ok, qd, tol);
    return ks::zero_first_span(qd, k, err);
}

// Nothing in bs is touched until zero_append_span, so a missing middle leaves the spline usable.
// The tm written by the search is provisional, as the range is set afresh from the points
// afterwards.
int ks_zero_bs_ext(ks_spline *bs, ks_srfd *drv, ks_srfd *sd, ks_qdata *qd, double tol, int *err)
{
    if (!rational_cubic(bs) || !usable_records(drv, sd) || !bound_piece(qd) || !err ||
        !usable_tol(tol))
        return 0;
    ks::ZeroConic k;
    ks::zero_piece_rays(qd, &k);
    if (!ks_zero_Qm_set(drv, sd, qd, err) || *err)
        return 0;
    ks_qd_plxsp_t(qd);
    ks::zero_piece_rho(qd, &k, tol);
    ks_qd_spsp_qtype_set(k.rays, k.ok, qd, tol);
    return ks::zero_append_span(bs, qd, k, err);
}

// Both halves get their middles before the test, since the test needs them as targets and a split
// needs them for its inner points. The parameters are not recomputed from chord lengths here,
// because the halves must stay inside the knot range of the existing span.
int ks_zero_bs_refine(ks_spline *bs, ks_qdata *left, ks_qdata *right, ks_srfd *drv, ks_srfd *sd,
                      double tol, int *err)
{
    if (!ks::zero_span_ok(bs) || !bound_piece(left) || !bound_piece(right) ||
        !usable_records(drv, sd) || !err || !usable_tol(tol))
        return -1;
    ks_cnode *start = bs->node;
    ks::ZeroConic kL, kR;
    ks_qdata *half[2] = {left, right};
    ks::ZeroConic *k[2] = {&kL, &kR};
    for (int h = 0; h < 2; ++h) {
        ks::zero_piece_rays(half[h], k[h]);
        if (!ks_zero_Qm_set(drv, sd, half[h], err) || *err)
            return -1;
        ks::zero_piece_rho(half[h], k[h], tol);
        ks_qd_qtype_set(k[h]->rays, k[h]->ok, half[h], tol);
    }

    // Acceptance: the span passes near both halves' middles and the joint.
    const double ts[3] = {*left->tm, *left->t1, *right->tm};
    // The distance is taken at equal parameters, not to the nearest point of the span, so a span
    // with the right shape but an uneven speed is split as well.
    const double *targets[3] = {left->Pm, left->P1, right->Pm};
    bool fits = true;
    for (int i = 0; i < 3 && fits; ++i) {
        double X[3];
        fits = ks_eval1_0(ts[i], reinterpret_cast<ks_ob *>(bs), X) >= 0 &&
               dist3(X, targets[i]) < tol;
    }
    bs->node = start;
    if (fits)
        return 1;

    // The parent piece: left's start to right's end through left's end.
    ks_qdata parent = *left;
    parent.Pm = left->P1;
    parent.tm = left->t1;
    parent.P1 = right->P1;
    parent.t1 = right->t1;
    return ks::zero_split_span(bs, &parent, left, kL, right, kR, err);
}

int ks_zero_bs_fit(int depth, ks_spline *bs, ks_srfd *drv, ks_srfd *sd, double tol, ks_qdata *qd,
                   int *err)
{
    if (depth > kMaxDepth || !ks::zero_span_ok(bs) || !usable_records(drv, sd) ||
        !bound_piece(qd) || !err || !usable_tol(tol))
        return 0;
    ks_cnode *start = bs->node;
    // Splits insert nodes between start and succ, so after any refinement of the left half
    // succ->prev is still the start node of the right half. Taking start->next at that point would
    // land inside the left half.
    ks_cnode *succ = start->next;

    ks_qdata L, R;
    ks_zero_qd_spl(qd, &L, &R);
    double PmL[3], TmL[3], uvmL[2], dmL[2], tmL;
    double PmR[3], TmR[3], uvmR[2], dmR[2], tmR;
    // The halves' middles live in this stack frame. The recursive calls below point into them, so
    // L and R must not outlive this call.
    ks_qd_spsp_Qm_add(PmL, TmL, uvmL, dmL, nullptr, nullptr, &tmL, &L);
    ks_qd_spsp_Qm_add(PmR, TmR, uvmR, dmR, nullptr, nullptr, &tmR, &R);
    tmL = 0.5 * (*qd->t0 + *qd->tm);
    tmR = 0.5 * (*qd->tm + *qd->t1);

    const int r = ks_zero_bs_refine(bs, &L, &R, drv, sd, tol, err);
    bs->node = start;
    if (*err || r < 0)
        return 0;
    if (r == 1)
        return 1;
    // Spans already split stay in bs when a half fails; the caller is expected to discard the
    // spline, as ks_zero_fit_bs_to_spsp does.
    if (!ks_zero_bs_fit(depth + 1, bs, drv, sd, tol, &L, err) || *err) {
        bs->node = start;
        return 0;
    }
    bs->node = succ->prev;
    const int ok = ks_zero_bs_fit(depth + 1, bs, drv, sd, tol, &R, err);
    bs->node = start;
    return *err ? 0 : ok;
}

ks_spline *ks_zero_fit_bs_to_spsp(ks_surface *srf, ks_xssd *x0, ks_xssd *x1, double tol,
                                  int fitflag, int *err)
{
    if (!srf || !x0 || !x1 || x0 == x1 || !err || !usable_tol(tol))
        return nullptr;
    ks::ZeroFitRecords rec(srf);
    ks_srfd &drv = rec.drv, &sd = rec.sd;
    ks_qdata qd = ks_qdata();
    double Pm[3], Tm[3], uvm[2], dm[2], t0 = 0.0, tm = 0.5, t1 = 1.0;
    ks_qd_spsp_init(Pm, Tm, uvm, dm, nullptr, nullptr, &t0, &tm, &t1, &qd);

    ks_spline *bs = nullptr;
    // Each step binds the cell patch named by the entry root, while the surface record stays on
    // srf. Returning to x0 without meeting x1 ends the walk as a failure.
    for (ks_xssd *node = x0;; node = node->next) {
        ks_xssd *next = node->next;
        drv.srf = next && next != x0 ? ks_zero_patch_of_id(node->V_id) : nullptr;
        if (!drv.srf)
            break;
        ks_zero_qd_init(node, next, &qd);
        if (!bs) {
            bs = ks_zero_bs_init(&drv, &sd, &qd, tol, err);
            if (!bs || *err)
                break;
        } else if (!ks_zero_bs_ext(bs, &drv, &sd, &qd, tol, err) || *err) {
            break;
        }
        // Refinement has to follow directly on the span's creation, while the cursor stands on the
        // new span and qd holds its shifted parameters.
        if (fitflag && (!ks_zero_bs_fit(0, bs, &drv, &sd, tol, &qd, err) || *err))
            break;
        ks_boxdel(reinterpret_cast<ks_ob *>(bs));
        if (next == x1)
            return bs;
    }
    // One failed piece discards the pieces fitted before it, so the answer is a whole spline or
    // null.
    if (bs)
        ks_db_bs(&bs);
    return nullptr;
}

ks_curve *ks_zero_fit_cvseg(KS_XSS_HEADER *zh, double tol, ks_xss_ptseg *pseg, int fitflag,
                            int *err)
{
    if (!zh || !zh->srfB || !pseg || !pseg->xssd0 || !err || !usable_tol(tol))
        return nullptr;
    ks_spline *ring = nullptr;
    ks_xssd *first = pseg->xssd0;
    ks_xssd *E = first;
    do {
        ks_xssd *X = E->next;
        if (!X)
            break;
        // For a ring with codes -1, 1, -1, 1 the first and third steps make splines; the steps
        // from an exit to the next entry are passed over.
        if (E->s_e_i < 0 && X->s_e_i > 0 && X != first) {
            ks_spline *bs = ks_zero_fit_bs_to_spsp(zh->srfB, E, X, tol, fitflag, err);
            if (*err) {
                if (bs)
                    ks_db_bs(&bs);
                if (ring)
                    ks_db_bs_loop(&ring);
                return nullptr;
            }
            if (bs)
                ks::zero_ring_append(&ring, bs);
        }
        E = X;
    } while (E != first);
    return ks::zero_curve_of(ring, err);
}

// *err must be zero on entry: the steps below treat a set flag as their own failure, and the loop
// would stop after its first segment.
int ks_zero_fit(KS_XSS_HEADER *zh, int fitflag, int *err)
{
    if (!zh || !err)
        return 0;
    ks_db_xss_crvsegl(&zh->cseg0);
    ks_xss_ptseg *ps0 = zh->pseg0;
    if (!ps0)
        return 0;
    int count = 0;
    ks_xss_ptseg *ps = ps0;
    do {
        ks_curve *crv = ks_zero_fit_cvseg(zh, zh->ftol, ps, fitflag, err);
        if (*err) {
            if (crv)
                ks_db_crv(&crv);
            break;
        }
        // A segment without a curve and without an error is skipped. Otherwise the new curve
        // segment takes the curve over, and the curve is freed here just when that segment cannot
        // be built.
        if (crv) {
            ks_xss_crvseg *cs =
                ks_bld_xss_crvseg(zh->cseg0, ps->xssd0->V_id, ps->xssd1->V_id, crv, nullptr,
                                  nullptr, ps->xssd0->ss_tan, ps->xssd1->ss_tan, ps->lhsA, ps->rhsA,
                                  ps->lhsB, ps->rhsB);
            if (!cs) {
                ks_db_crv(&crv);
                *err = kNoMemory;
                break;
            }
            if (!zh->cseg0)
                zh->cseg0 = cs;
            ++count;
        }
        ps = ps->next;
    } while (ps && ps != ps0);
    return count;
}

} // extern "C"
