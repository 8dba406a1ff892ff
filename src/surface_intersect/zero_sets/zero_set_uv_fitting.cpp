// Fitting the zero lines of a derived surface function into 3-D curves with
// their parameter-space curves.
#include "surface_intersect/zero_sets/zero_set_uv_fitting.h"

#include <cmath>

#include "curve/conics/conic_arcs.h"
#include "curve/conics/lines_circles.h"
#include "curve/analysis/plane_crossing_iterations.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/point/point_predicates.h"
#include "object/surface/open_domain_clamp.h"
#include "surface_intersect/analytic/conic_segments.h"
#include "surface_intersect/analytic/plane_crossings.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/zero_sets/zero_set_fit_internal.h"
#include "surface_intersect/zero_sets/root_gathering.h"
#include "surface_intersect/zero_sets/zero_resolution.h"

namespace {

// Routine id that ks_zero2_Qm_set reports when its search direction cannot be normalised.
constexpr int kUvRoutine = 4812;
// Stored in *err when an allocation is refused; it matches the value set by the shared span
// builders, so callers see one code for both.
constexpr int kNoMemory = 2;
// Depths 0 to 16 do work; a call at depth 17 answers 0 and the piece is given up. When middles
// fall at half the range, a span is then 1/2^17 of the piece.
constexpr int kMaxDepth = 16;

double dist3(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

double dist3_sq(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

bool usable_tol(double tol)
{
    return std::isfinite(tol) && tol > 0.0;
}

// Just the entries at index 0, the first surface, are required; those at index 1 stay null in this
// fitter.
bool bound_piece(const ks_fqd *q)
{
    return q && q->P0 && q->Pm && q->P1 && q->T0 && q->Tm && q->T1 && q->t0 && q->tm && q->t1 &&
           q->uv0[0] && q->uvm[0] && q->uv1[0] && q->duv0[0] && q->duvm[0] && q->duv1[0];
}

bool usable_records(const ks_srfd *drv, const ks_srfd *sd)
{
    return drv && drv->srf && drv->uv && drv->P && drv->Su && drv->Sv && sd && sd->srf && sd->uv &&
           sd->P && sd->Su && sd->Sv;
}

// The 3-D members of the record as a segment record, sharing its storage.
ks_qdata view_of(const ks_fqd *q)
{
    // The pointers are shared, so what the shared steps write through the view, such as parameters
    // moved by zero_append_span, reaches the record itself. The type is copied: a view taken
    // before the type is set keeps the old one.
    ks_qdata v = ks_qdata();
    v.type = q->qtype;
    v.P0 = q->P0, v.Pm = q->Pm, v.P1 = q->P1;
    v.T0 = q->T0, v.Tm = q->Tm, v.T1 = q->T1;
    v.t0 = q->t0, v.tm = q->tm, v.t1 = q->t1;
    v.uv0A = q->uv0[0], v.uvmA = q->uvm[0], v.uv1A = q->uv1[0];
    v.d0A = q->duv0[0], v.dmA = q->duvm[0], v.d1A = q->duv1[0];
    return v;
}

// Rays, middle point, rho and 3-D type of a piece; the middle point searched
// without a guide.  1, or 0 when it is not found or on an error.
int middle_and_type(ks_srfd *drv, ks_srfd *sd, ks_fqd *q, double tol, ks::ZeroConic *k,
                    int *err)
{
    // The view is made before the search but points at the same middle storage, so zero_piece_rho
    // sees the point that ks_zero2_Qm_set has just written.
    ks_qdata v = view_of(q);
    ks::zero_piece_rays(&v, k);
    if (!ks_zero2_Qm_set(drv, sd, q, nullptr, err) || *err)
        return 0;
    ks::zero_piece_rho(&v, k, tol);
    return 1;
}

// A rational quadratic uv span (dimension 2, weights stored after the
// coordinates) whose cursor starts a whole span.
bool uv_conic_span(const ks_spline *pbs)
{
    // Three nodes make a quadratic span: the start node, then the inner point and the end point,
    // both at the end knot. ks_zero2_pbs_refine dereferences just these.
    if (!pbs || pbs->dim != 2 || pbs->m != 2 || pbs->rat != 1 || !pbs->node)
        return false;
    const ks_cnode *s = pbs->node;
    return s->Pw && s->t && s->next && s->next->Pw && s->next->t && s->next->next &&
           s->next->next->Pw;
}

} // namespace

extern "C" {

// The record points into the roots and copies nothing, so they must stay alive while it is used.
// Middle members, parameters and types are untouched and survive rebinding to the next piece.
void ks_zero2_fqd_init(ks_xssd *x0, ks_xssd *x1, ks_fqd *fqd)
{
    if (!x0 || !x1 || !fqd)
        return;
    fqd->P0 = x0->V;
    fqd->T0 = x0->dV;
    fqd->uv0[0] = x0->a.pV;
    fqd->duv0[0] = x0->a.dpV;
    fqd->P1 = x1->V;
    fqd->T1 = x1->dV;
    fqd->uv1[0] = x1->a.pV;
    fqd->duv1[0] = x1->a.dpV;
    fqd->uv0[1] = fqd->uv1[1] = fqd->duv0[1] = fqd->duv1[1] = nullptr;
}

void ks_zero2_fqd_spl(const ks_fqd *fqd, ks_fqd *left, ks_fqd *right)
{
    if (!fqd)
        return;
    // Working from a copy lets left or right be the same record as fqd. Each half is cleared
    // first, so its middle pointers are null and bound_piece refuses it until ks_fqd_Qm_add has
    // given it storage.
    const ks_fqd q = *fqd;
    for (int pass = 0; pass < 2; ++pass) {
        ks_fqd *h = pass ? right : left;
        if (!h)
            continue;
        *h = ks_fqd();
        // The joint is shared, not duplicated: left's end and right's start point at the same Pm,
        // Tm and tm of the parent.
        h->P0 = pass ? q.Pm : q.P0;
        h->T0 = pass ? q.Tm : q.T0;
        h->t0 = pass ? q.tm : q.t0;
        h->P1 = pass ? q.P1 : q.Pm;
        h->T1 = pass ? q.T1 : q.Tm;
        h->t1 = pass ? q.t1 : q.tm;
        for (int k = 0; k < 2; ++k) {
            h->uv0[k] = pass ? q.uvm[k] : q.uv0[k];
            h->duv0[k] = pass ? q.duvm[k] : q.duv0[k];
            h->uv1[k] = pass ? q.uv1[k] : q.uvm[k];
            h->duv1[k] = pass ? q.duv1[k] : q.duvm[k];
        }
    }
}

// Without a guide the search starts on the uv Hermite estimate and runs along the gradient of f;
// with one it starts on the guide curve and runs square to it. Unlike ks_zero_Qm_set it keeps no
// state between calls, and its fractions move toward the start of the piece.
int ks_zero2_Qm_set(ks_srfd *drv, ks_srfd *sd, ks_fqd *fqd, ks_spline *guide, int *err)
{
    if (!usable_records(drv, sd) || !bound_piece(fqd) || !err)
        return 0;
    if (guide && guide->dim != 2)
        return 0;
    const double *uv0 = fqd->uv0[0], *uv1 = fqd->uv1[0];
    double b = 0.5;
    // b runs through 0.5, 0.25, 0.125 and 0.0625. On a piece with parameters [2, 4] the tries
    // stand at 3, 2.5, 2.25 and 2.125.
    for (int tries = 0; tries < 4; ++tries, b *= 0.5) {
        const double tm = *fqd->t0 + (*fqd->t1 - *fqd->t0) * b;
        *fqd->tm = tm;
        double start[2], dir[2];
        if (guide) {
            double D[2];
            // The evaluation may move the guide's cursor, which the callers rely on to mark the
            // span being refined, so it is put back at once.
            ks_cnode *cursor = guide->node;
            const int r = ks_eval_span_1(tm, guide, start, D);
            guide->node = cursor;
            if (r < 0)
                return 0;
            // The guide's derivative turned by a right angle, so that the search crosses the line
            // instead of sliding along it.
            dir[0] = -D[1];
            dir[1] = D[0];
        } else {
            ks_qm_init_uv(b, uv0, fqd->duv0[0], uv1, fqd->duv1[0], start);
            if (ks_eval_srf_1(start[0], start[1], drv->srf, drv->P, drv->Su, drv->Sv) < 0)
                return 0;
            // Along the unit gradient the slope is the gradient's length, so the first Newton step
            // is the shortest correction. With gradient (3, 4) and f = 0.5 the slope is 5, the
            // step 0.1, and the point moves by (-0.06, -0.08).
            dir[0] = drv->Su[0];
            dir[1] = drv->Sv[0];
        }
        double unit[2];
        // A separate flag is used so that a zero direction is reported under this routine's own id
        // before the answer 0.
        int bad = 0;
        ks_V_unit(dir, unit, 2, &bad);
        if (bad || !std::isfinite(unit[0]) || !std::isfinite(unit[1])) {
            ks_error(kUvRoutine, 1, KS_ERR_KIND_FAIL, 2, err);
            return 0;
        }
        // A search that does not converge is no error; the next smaller fraction is tried.
        if (ks_zero_iterate(drv, start, unit, KS_tol_dist) <= 0)
            continue;
#if defined(PNKS_EDITION_32)
        // The search runs on the derived patch, which may reach past an open
        // edge of the surface: the point is taken back onto its domain.
        ks_srf_clamp_uv_open(&drv->uv[1], sd->srf, &drv->uv[0]);
#endif
        // Evaluated anew so that the partials used for the tangent belong to the point kept, also
        // when the clamp has moved it.
        ks_eval_srf_1(drv->uv[0], drv->uv[1], drv->srf, drv->P, drv->Su, drv->Sv);
        sd->uv[0] = drv->uv[0];
        sd->uv[1] = drv->uv[1];
        if (ks_eval_srf_1(sd->uv[0], sd->uv[1], sd->srf, sd->P, sd->Su, sd->Sv) < 0)
            return 0;
        // The gradient turned by a right angle gives the direction of the zero line in uv. Where
        // both partials vanish there is no such direction, and ks_V_unit sets *err.
        const double grad[2] = {drv->Sv[0], -drv->Su[0]};
        double duv[2];
        ks_V_unit(grad, duv, 2, err);
        if (*err)
            return 0;
        double T[3], Tm[3];
        for (int i = 0; i < 3; ++i)
            T[i] = duv[0] * sd->Su[i] + duv[1] * sd->Sv[i];
        ks_V_unit(T, Tm, 3, err);
        if (*err)
            return 0;
        // The middle is stored before the last test, so a try refused below, and even a final
        // answer of 0, can leave changed values in the record.
        for (int i = 0; i < 3; ++i) {
            fqd->Pm[i] = sd->P[i];
            fqd->Tm[i] = Tm[i];
        }
        for (int i = 0; i < 2; ++i) {
            fqd->uvm[0][i] = drv->uv[i];
            fqd->duvm[0][i] = duv[i];
        }
        // Refuses a middle that practically coincides with both ends, which would give a piece
        // without length. Both sides are squared: distances of 3 and 4 tolerances give 25 against
        // 1. A middle close to just one end passes.
        const double tol2 = KS_tol_dist * KS_tol_dist;
        if (dist3_sq(fqd->Pm, fqd->P1) + dist3_sq(fqd->P0, fqd->Pm) > tol2)
            return 1;
    }
    return 0;
}

// Must run after ks_zero2_bs_init, which finds the middle and sets the parameters. The uv span
// takes the same t0 and t1, so one parameter value addresses both curves.
ks_spline *ks_zero2_pbs_init(ks_fqd *fqd, int *err)
{
    if (!bound_piece(fqd) || !err)
        return nullptr;
    ks_fqd_pqtype(0, fqd, err);
    if (*err)
        return nullptr;
    const double *uv0 = fqd->uv0[0], *uvm = fqd->uvm[0], *uv1 = fqd->uv1[0];
    const double *d0 = fqd->duv0[0], *d1 = fqd->duv1[0];
    const double t0 = *fqd->t0, t1 = *fqd->t1;
    if (!(t1 > t0) || !std::isfinite(t1 - t0))
        return nullptr;
    ks_spline *pbs = nullptr;
    // Being of type 1 is not enough for a line: the three points and end directions must also pass
    // the collinearity test. When they do not, control falls through to the last branch, not to
    // the conic fit.
    if (fqd->pqtype[0] == 1 && ks_q_line_3pt(uv0, d0, uvm, uv1, d1, 0.1 * KS_tol_dist, 2)) {
        pbs = ks_bs_line_t2pt(t0, t1, uv0, uv1, 2);
    } else if (fqd->pqtype[0] == 2) {
        double A[2], w = 1.0;
        ks_set_Pw1_sh2d(uv0, d0, uvm, uv1, d1, A, &w, err);
        if (*err)
            return nullptr;
        // A weight that is not positive could let the denominator of the conic reach zero inside
        // the span. Null is then answered with *err unchanged.
        if (!std::isfinite(A[0]) || !std::isfinite(A[1]) || !(w > 0.0) || !std::isfinite(w))
            return nullptr;
        pbs = ks_bs_conic_w1(uv0, A, uv1, w, &t0, &t1, 2, -1);
    } else {
        // Here uvm serves as the inner control point with weight 1; it steers the curve and is not
        // a point the curve passes through.
        pbs = ks_bs_conic_w1(uv0, uvm, uv1, 1.0, &t0, &t1, 2, -1);
    }
    if (!pbs)
        *err = kNoMemory;
    return pbs;
}

// The interval is set after the middle is known and before the view is taken. The view must come
// after ks_fqd_qtype, because it copies the type by value.
ks_spline *ks_zero2_bs_init(ks_srfd *drv, ks_srfd *sd, ks_fqd *fqd, double tol, int *err)
{
    if (!usable_records(drv, sd) || !bound_piece(fqd) || !err || !usable_tol(tol))
        return nullptr;
    ks::ZeroConic k;
    if (!middle_and_type(drv, sd, fqd, tol, &k, err))
        return nullptr;
    ks_fqd_intv_pl(fqd);
    ks_fqd_qtype(k.rays, k.ok, fqd, tol);
    ks_qdata v = view_of(fqd);
    return ks::zero_first_span(&v, k, err);
}

// A failed search returns before bs is altered. On success zero_append_span writes through the
// view, so fqd's own t0, tm and t1 continue the spline and are ready for ks_zero2_bs_fit.
int ks_zero2_bs_ext(ks_spline *bs, ks_srfd *drv, ks_srfd *sd, ks_fqd *fqd, double tol, int *err)
{
    if (!bs || bs->dim != 3 || bs->m != 3 || bs->rat != 1 || !bs->noden || !bs->noden->next ||
        !bs->noden->next->next || !usable_records(drv, sd) || !bound_piece(fqd) || !err ||
        !usable_tol(tol))
        return 0;
    ks::ZeroConic k;
    if (!middle_and_type(drv, sd, fqd, tol, &k, err))
        return 0;
    ks_fqd_intv_pl(fqd);
    ks_fqd_qtype(k.rays, k.ok, fqd, tol);
    ks_qdata v = view_of(fqd);
    return ks::zero_append_span(bs, &v, k, err);
}

// Answers 1 when the span is accepted, 0 when it was split at the joint, -1 when nothing could be
// done. The halves' types and middles are filled in either way, as the uv refinement and the
// deeper calls build on them.
int ks_zero2_bs_refine(ks_spline *bs3d, int type, ks_fqd *left, ks_fqd *right, ks_srfd *drv,
                       ks_srfd *sd, double tol, int *err)
{
    if (!ks::zero_span_ok(bs3d) || !bound_piece(left) || !bound_piece(right) ||
        !usable_records(drv, sd) || !err || !usable_tol(tol))
        return -1;
    ks_cnode *start = bs3d->node;
    ks::ZeroConic kL, kR;
    ks_fqd *half[2] = {left, right};
    ks::ZeroConic *k[2] = {&kL, &kR};
    for (int h = 0; h < 2; ++h) {
        if (!middle_and_type(drv, sd, half[h], tol, k[h], err))
            return -1;
        ks_fqd_qtype(k[h]->rays, k[h]->ok, half[h], tol);
        ks_fqd_pqtype(0, half[h], err);
        if (*err)
            return -1;
    }

    // When the piece and both halves are of type 1 the inner points are set a third of the chord
    // along the end tangents with weight 1, without a distance test. From (0,0,0) to (3,0,0) with
    // tangent (1,0,0) they become about (1,0,0) and (2,0,0), which gives an even speed.
    if (type == 1 && left->qtype == 1 && right->qtype == 1) {
        const double d = dist3(left->P0, right->P1) * 0.3333333333;
        double *Q1 = start->next->Pw, *Q2 = start->next->next->Pw;
        for (int i = 0; i < 3; ++i) {
            Q1[i] = left->P0[i] + d * left->T0[i];
            Q2[i] = right->P1[i] - d * right->T1[i];
        }
        Q1[3] = Q2[3] = 1.0;
        // The control points have just changed in place, so data derived from the old ones,
        // including the box, must be dropped.
        ks_sub_str_clr(&bs3d->sub);
        ks_boxdel(reinterpret_cast<ks_ob *>(bs3d));
        return 1;
    }
    // The span is cut by the plane through each half's middle, square to the tangent there, and
    // the crossing is compared with that middle. Differences of speed along the curve therefore do
    // not count, unlike in ks_zero_bs_refine. With tol = 0.001 a deviation up to 0.0008 passes.
    if (type > 1) {
        bool near = true;
        for (int h = 0; h < 2 && near; ++h) {
            double t = *half[h]->tm, X[3];
            near = ks_x_ebs_pln_it(bs3d, &t, half[h]->Pm, half[h]->Tm, X, 0.01 * KS_tol_dist) >
                       0 &&
                   dist3(X, half[h]->Pm) <= 0.8 * tol;
            // The iteration may move the cursor; both the second crossing and the split below need
            // it on this span.
            bs3d->node = start;
        }
        if (near)
            return 1;
    }
    ks_qdata vl = view_of(left), vr = view_of(right);
    // zero_split_span takes the joint from the parent's middle, so left's end point and end
    // parameter are placed there.
    ks_qdata parent = vl;
    parent.Pm = left->P1;
    parent.tm = left->t1;
    parent.P1 = right->P1;
    parent.t1 = right->t1;
    return ks::zero_split_span(bs3d, &parent, &vl, kL, &vr, kR, err);
}

// The uv span is accepted just when the 3-D span was too (a nonzero). If the 3-D span was split,
// the uv span is split at the same parameter, which keeps the joints of both curves at equal
// knots.
int ks_zero2_pbs_refine(ks_spline *pbs, int a, ks_fqd *left, ks_fqd *right, ks_srfd *sd,
                        int *err)
{
    if (!pbs || !pbs->node || !bound_piece(left) || !bound_piece(right) || !sd || !sd->srf ||
        !err)
        return -1;
    ks_cnode *start = pbs->node;
    ks_fqd *half[2] = {left, right};
    if (a && left->pqtype[0] && right->pqtype[0]) {
        bool near = true;
        for (int h = 0; h < 2 && near; ++h) {
            double t = *half[h]->tm, uv[2], X[3];
            // The test is made in space: the uv curve is mapped through the surface, cut by the
            // plane at the half's middle, and the crossing compared with that middle.
            near = ks_x_pebs_pln_it(sd->srf, pbs, &t, half[h]->Pm, half[h]->Tm, uv, X,
                                    0.01 * KS_tol_dist) > 0 &&
                   dist3_sq(X, half[h]->Pm) < KS_tol_dist;
            pbs->node = start;
        }
        if (near) {
            ks_boxdel(reinterpret_cast<ks_ob *>(pbs));
            return 1;
        }
    }
    // Only a rational quadratic span can be halved into two conic spans.
    if (!uv_conic_span(pbs))
        return -1;
    // Inner points and weights of both halves are worked out before the ring is altered, so an
    // unusable one leaves the span whole.
    double A[2][2], w[2];
    for (int h = 0; h < 2; ++h) {
        ks_set_Pw1_sh2d(half[h]->uv0[0], half[h]->duv0[0], half[h]->uvm[0], half[h]->uv1[0],
                        half[h]->duv1[0], A[h], &w[h], err);
        if (*err)
            return -1;
        if (!std::isfinite(A[h][0]) || !std::isfinite(A[h][1]) || !(w[h] > 0.0) ||
            !std::isfinite(w[h]))
            return -1;
    }
    const double t = *left->t1;
    // A joint on either end knot would leave one half without parameter length.
    if (!(t > *start->t) || !(t < *start->next->t))
        return -1;
    // The left half gets two new nodes, its inner point and the joint with weight 1. The right
    // half keeps the two old nodes, of which just the inner point is replaced.
    const double L[3] = {A[0][0], A[0][1], w[0]};
    const double M[3] = {left->uv1[0][0], left->uv1[0][1], 1.0};
    ks_cnode *n0 = ks_bld_cnd_Pw(nullptr, nullptr, 3, L);
    ks_cnode *n1 = n0 ? ks_bld_cnd_Pw(nullptr, n0, 3, M) : nullptr;
    if (!n1 || !ks_cnode_bld_t(n0, t)) {
        if (n1) {
            n1->t = nullptr;
            ks_db_cnd(&n1, 3);
        }
        if (n0)
            ks_db_cnd(&n0, 3);
        *err = kNoMemory;
        return -1;
    }
    // Both new nodes point at one knot value, which makes the double knot of a quadratic joint.
    n1->t = n0->t;
    double *mid = start->next->Pw;
    mid[0] = A[1][0];
    mid[1] = A[1][1];
    mid[2] = w[1];
    n1->next = start->next;
    start->next->prev = n1;
    start->next = n0;
    n0->prev = start;
    // Two nodes are added here against three in the cubic 3-D split, so the node counts of the two
    // curves differ even when their joints agree.
    pbs->n += 2;
    ks_sub_str_clr(&pbs->sub);
    ks_boxdel(reinterpret_cast<ks_ob *>(pbs));
    pbs->node = start;
    return 0;
}

// The flags a and b say that the 3-D span and the uv span are already accepted; an accepted curve
// is no longer split further down. Starting from 0 and 0, b becomes nonzero just after a has, so
// the uv curve may go on alone but the 3-D curve does not.
int ks_zero2_bs_fit(int depth, ks_spline *bs3d, int a, ks_spline *pbs, int b, ks_srfd *drv,
                    ks_srfd *sd, double tol, ks_fqd *fqd, int *err)
{
    if (depth > kMaxDepth || !ks::zero_span_ok(bs3d) || !pbs || !pbs->node ||
        !usable_records(drv, sd) || !bound_piece(fqd) || !err || !usable_tol(tol))
        return 0;
    // Later splits insert nodes between start and successor, so the successor's prev leads to the
    // right half's start node however often the left half was divided.
    ks_cnode *start3 = bs3d->node, *succ3 = start3->next;
    ks_cnode *start2 = pbs->node, *succ2 = start2->next;
    if (!succ2)
        return 0;

    ks_fqd L, R;
    ks_zero2_fqd_spl(fqd, &L, &R);
    double PmL[3], TmL[3], uvmL[2], dmL[2], tmL;
    double PmR[3], TmR[3], uvmR[2], dmR[2], tmR;
    // Storage for the halves' middles belongs to this call; deeper calls read it, and it is gone
    // once this one returns.
    ks_fqd_Qm_add(PmL, TmL, uvmL, dmL, nullptr, nullptr, &tmL, &L);
    ks_fqd_Qm_add(PmR, TmR, uvmR, dmR, nullptr, nullptr, &tmR, &R);
    tmL = 0.5 * (*fqd->t0 + *fqd->tm);
    tmR = 0.5 * (*fqd->tm + *fqd->t1);

    if (a) {
        // The 3-D span fits: search the halves' middles along the uv curve.
        ks_fqd *half[2] = {&L, &R};
        for (int h = 0; h < 2; ++h) {
            const int found = ks_zero2_Qm_set(drv, sd, half[h], pbs, err);
            if (*err)
                return 0;
            // This -1 is nonzero, so the callers, which test for zero, carry on and keep the spans
            // as they stand. It is not treated like the 0 of a failed refinement.
            if (!found)
                return -1;
            ks_fqd_pqtype(0, half[h], err);
            if (*err)
                return 0;
        }
    } else {
        // The flag is replaced by the outcome: 1 spares the deeper calls the 3-D test, 0 means
        // that the span has been split and both halves are to be examined.
        a = ks_zero2_bs_refine(bs3d, fqd->qtype, &L, &R, drv, sd, tol, err);
        bs3d->node = start3;
        if (*err || a < 0)
            return 0;
    }
    if (!b) {
        b = ks_zero2_pbs_refine(pbs, a, &L, &R, sd, err);
        pbs->node = start2;
        if (*err || b < 0)
            return 0;
    }
    if (a && b)
        return 1;
    if (!ks_zero2_bs_fit(depth + 1, bs3d, a, pbs, b, drv, sd, tol, &L, err) || *err) {
        bs3d->node = start3;
        pbs->node = start2;
        return 0;
    }
    // If the 3-D span was not split, succ3->prev is still start3 and the cursor stays on the same
    // span, while the uv cursor moves on to its right half. If both were split, both cursors move.
    bs3d->node = succ3->prev;
    pbs->node = succ2->prev;
    const int ok = ks_zero2_bs_fit(depth + 1, bs3d, a, pbs, b, drv, sd, tol, &R, err);
    bs3d->node = start3;
    pbs->node = start2;
    // Reduces the right half's answer to 0 or 1; a -1 from there counts as done.
    return *err ? 0 : ok != 0;
}

int ks_zero2_fit_bs_to_spsp(ks_surface *srf, ks_xssd *x0, ks_xssd *x1, double tol, int fitflag,
                            ks_spline **bs3d, ks_spline **bs2d, int *err)
{
    // The outputs are cleared before the arguments are checked, so a caller finds null in them
    // after every answer of 0.
    if (bs3d)
        *bs3d = nullptr;
    if (bs2d)
        *bs2d = nullptr;
    if (!srf || !x0 || !x1 || x0 == x1 || !bs3d || !bs2d || !err || !usable_tol(tol))
        return 0;
    ks::ZeroFitRecords rec(srf);
    ks_srfd &drv = rec.drv, &sd = rec.sd;
    ks_fqd fqd = ks_fqd();
    double Pm[3], Tm[3], uvm[2], dm[2], t0 = 0.0, tm = 0.5, t1 = 1.0;
    ks_fqd_init(Pm, Tm, uvm, dm, nullptr, nullptr, &t0, &tm, &t1, &fqd);

    ks_spline *bs = nullptr, *pbs = nullptr;
    bool done = false;
    for (ks_xssd *node = x0;; node = node->next) {
        ks_xssd *next = node->next;
        // The derived patch changes from cell to cell and is looked up by the entry root's id. A
        // missing patch, a broken chain or a return to x0 ends the walk without success.
        drv.srf = next && next != x0 ? ks_zero_patch_of_id(node->V_id) : nullptr;
        if (!drv.srf)
            break;
        ks_zero2_fqd_init(node, next, &fqd);
        if (!bs) {
            bs = ks_zero2_bs_init(&drv, &sd, &fqd, tol, err);
            if (!bs || *err)
                break;
            // Follows the 3-D span because it reads the middle point and parameter range that the
            // 3-D step has put into fqd.
            pbs = ks_zero2_pbs_init(&fqd, err);
            if (!pbs || *err)
                break;
        } else if (!ks_zero2_bs_ext(bs, &drv, &sd, &fqd, tol, err) || *err) {
            break;
        }
        if (fitflag &&
            (!ks_zero2_bs_fit(0, bs, 0, pbs, 0, &drv, &sd, tol, &fqd, err) || *err))
            break;
        ks_boxdel(reinterpret_cast<ks_ob *>(bs));
        ks_boxdel(reinterpret_cast<ks_ob *>(pbs));
        if (next == x1) {
            done = true;
            break;
        }
    }
    // Both splines are released together, so the caller gets a matching pair or nothing.
    if (!done) {
        if (bs)
            ks_db_bs(&bs);
        if (pbs)
            ks_db_bs(&pbs);
        return 0;
    }
    *bs3d = bs;
    *bs2d = pbs;
    return 1;
}

int ks_zero2_fit_cvseg(KS_XSS_HEADER *zh, double tol, ks_curve **crv3d, ks_curve **crv2d,
                       ks_xss_ptseg *pseg, int fitflag, int *err)
{
    if (crv3d)
        *crv3d = nullptr;
    if (crv2d)
        *crv2d = nullptr;
    if (!zh || !zh->srfB || !crv3d || !crv2d || !pseg || !pseg->xssd0 || !err ||
        !usable_tol(tol))
        return 0;
    ks_spline *ring3 = nullptr, *ring2 = nullptr;
    ks_xssd *first = pseg->xssd0;
    ks_xssd *E = first;
    do {
        ks_xssd *X = E->next;
        if (!X)
            break;
        if (E->s_e_i < 0 && X->s_e_i > 0 && X != first) {
            ks_spline *bs = nullptr, *pbs = nullptr;
            // The answer need not be looked at: on failure both pointers are null and nothing is
            // appended. Since splines come in pairs, the two rings receive the same pieces in the
            // same order.
            ks_zero2_fit_bs_to_spsp(zh->srfB, E, X, tol, fitflag, &bs, &pbs, err);
            if (*err)
                break;
            if (bs)
                ks::zero_ring_append(&ring3, bs);
            if (pbs)
                ks::zero_ring_append(&ring2, pbs);
        }
        E = X;
    } while (E != first);
    // What was made goes to the caller also after an error.
    int e = 0;
    *crv3d = ks::zero_curve_of(ring3, &e);
    *crv2d = ks::zero_curve_of(ring2, &e);
    // An earlier error is kept; a failure in building the curves is reported just when there was
    // none before. The separate flag lets both rings be turned into curves, or freed, in either
    // case.
    if (e && !*err)
        *err = e;
    return *crv3d && *crv2d;
}

int ks_zero2_fit(KS_XSS_HEADER *zh, int fitflag, int *err)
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
        ks_curve *crv = nullptr, *pcrv = nullptr;
        const int both = ks_zero2_fit_cvseg(zh, zh->ftol, &crv, &pcrv, ps, fitflag, err);
        // A segment counts just with both curves. If one is missing, the other is freed and the
        // loop goes on, unless *err is set. *err must be zero on entry, or the first segment ends
        // the run.
        if (*err || !both) {
            if (crv)
                ks_db_crv(&crv);
            if (pcrv)
                ks_db_crv(&pcrv);
            if (*err)
                break;
        } else {
            ks_xss_crvseg *cs =
                ks_bld_xss_crvseg(zh->cseg0, ps->xssd0->V_id, ps->xssd1->V_id, crv, pcrv, nullptr,
                                  ps->xssd0->ss_tan, ps->xssd1->ss_tan, ps->lhsA, ps->rhsA,
                                  ps->lhsB, ps->rhsB);
            // Until the curve segment exists the curves belong to this loop, so a refused segment
            // means that both must be freed here.
            if (!cs) {
                ks_db_crv(&crv);
                ks_db_crv(&pcrv);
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

// Runs the whole computation: gather the roots, pair them, fit the curves, release the grid.
// Resolution is skipped when gathering fails. The fit looks up derived patches by the ids that
// resolution stored, so it has to finish before ks_zero_ungather, which is called after failures
// too.
void ks_srf_zero2_eps(KS_XSS_HEADER *zh, int fitflag, int *err)
{
    if (!zh || !zh->srfA || !zh->srfB || !err)
        return;
    // Gathering and resolution fail only when memory is refused or a
    // derivation cannot be formed; the run then makes no curves.
    if (ks_zero_gather(zh) != 0 || ks_zero_resolve(zh) != 0) {
        // An error code already present is left as it is.
        if (!*err)
            *err = kNoMemory;
    } else {
        ks_zero2_fit(zh, fitflag, err);
    }
    ks_zero_ungather();
}

} // extern "C"
