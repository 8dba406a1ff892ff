#include "curve_intersect/curve_surface/span_patch_crossings.h"

#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/temp_pools.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "curve/procedural/iso_curve.h"
#include "curve/procedural/procedural_spline.h"
#include "eval/curve_eval.h"
#include "eval/power_basis.h"
#include "eval/surface_eval.h"
#include "curve_intersect/trees/patch_partials_internal.h"
#include "eval/surface_normals.h"
#include "numerics/linear_solvers.h"
#include "query/surface_closest/surface_closest_point.h"
#include "query/iterations/foot_iteration.h"
#include "curve_intersect/closed_forms/analytic_span_crossings.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/trees/lone_spline_curve_internal.h"
#include "curve_intersect/span_pairs/span_pair_intersection.h"
#include "curve_intersect/curve_surface/span_patch_sides.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"

#include <algorithm>
#include <cmath>

namespace {

// Recursion calls of every engine run; it only paces the abort poll.
unsigned g_engine_calls = 0;

const int kDepthMax = 16;
const unsigned kPollEvery = 500;
// Node pairs one subdivision may examine.  Pairs that keep overlapping are
// all split down to the depth limit, so without a bound a patch whose slabs
// stay thick everywhere (one far-off control point) makes the search grow
// as 8^depth.  Sound inputs need a few hundred pairs.
const unsigned long kPairBudget = 1UL << 14;

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

bool finite3(const double *a)
{
    return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

// A.B counts as zero (A longer than KS_tol_mach10): absolutely, or relative
// to |A| |B| (rel_b true) or to |A| alone.
bool perpendicular(const double *A, const double *B, bool rel_b)
{
    const double la = std::sqrt(dot3(A, A));
    if (!(la > KS_tol_mach10))
        return false;
    const double ab = std::fabs(dot3(A, B));
    const double scale = rel_b ? la * std::sqrt(dot3(B, B)) : la;
    return ab < KS_tol_machsqrt || ab < scale * KS_tol_machsqrt;
}

int clamp_note(double *x, const double *range)
{
    if (*x < range[0]) {
        *x = range[0];
        return -1;
    }
    if (*x > range[1]) {
        *x = range[1];
        return 1;
    }
    return 0;
}

// C, C', C'' of a span in power form.
bool eval_pow_curve(ks_spline *pw, double t, double *C, double *C1, double *C2)
{
    ks_cpoint cells[3];
    cells[0] = ks_cpoint{&cells[1], nullptr, C};
    cells[1] = ks_cpoint{&cells[2], &cells[0], C1};
    cells[2] = ks_cpoint{nullptr, &cells[1], C2};
    for (int i = 0; i < 3; ++i)
        C[i] = C1[i] = C2[i] = 0.0;
    return ks_eval_pow(t, 2, pw, cells) == 0 && finite3(C) && finite3(C1) && finite3(C2);
}

using PatchVals = KsPatchPartials;

bool eval_pow_patch(ks_surface *pw, double u, double v, PatchVals *p)
{
    ks_patch_partials_eval(pw, u, v, p);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i + j <= 2; ++i)
            if (!finite3(p->val[j][i]))
                return false;
    return true;
}

// Everything one engine run needs.
struct Engine {
    ks_biplyd *X;
    ks_spline *span;  // Bezier form of the span
    ks_spline *spow;  // its power form
    ks_surface *bez;  // Bezier form of the patch
    ks_surface *hom;  // homogeneous form (the tree splits on it)
    ks_surface *ppow; // power form of the patch
    double ta, tb, ua, ub, va, vb;
    double eps;
    unsigned long pairs; // node pairs examined by this run's subdivision
    int *err;
};

// A parameter of a record: snapped to an end of its range within
// KS_tol_knot (snap set) and kept inside the range; *at tells whether it
// lies on an end.
double onto_range(double x, double a, double b, bool snap, int *at)
{
    if (snap && std::fabs(x - a) <= KS_tol_knot)
        x = a;
    else if (snap && std::fabs(x - b) <= KS_tol_knot)
        x = b;
    x = x < a ? a : (x > b ? b : x);
    *at = x == a || x == b ? 1 : 0;
    return x;
}

// The point record at (t, u, v), the parameters snapped to the span's and
// patch's ends and kept inside their ranges (a point beyond them is no point
// of this pair: the patch would be extrapolated).  On a knot span hardly
// longer than KS_tol_knot the snap alone can move the point by far more than
// eps; then the parameters are taken unsnapped.  *off is set (and null
// returned) when the point still does not lie within eps of the patch; null
// without *off when the span or patch cannot be evaluated or memory runs out.
ks_csxd_eps *build_record(Engine &E, double t, double u, double v, bool *off)
{
    *off = false;
    double C[3] = {0, 0, 0}, C1[3] = {0, 0, 0};
    double S[3] = {0, 0, 0}, Su[3] = {0, 0, 0}, Sv[3] = {0, 0, 0};
    double uv[2] = {u, v};
    double tt = t;
    int at_t = 0, at_u = 0, at_v = 0;
    bool near = false;
    for (int pass = 0; pass < 2 && !near; ++pass) {
        const bool snap = pass == 0;
        tt = onto_range(t, E.ta, E.tb, snap, &at_t);
        uv[0] = onto_range(u, E.ua, E.ub, snap, &at_u);
        uv[1] = onto_range(v, E.va, E.vb, snap, &at_v);
        if (snap && tt == std::min(std::max(t, E.ta), E.tb) &&
            uv[0] == std::min(std::max(u, E.ua), E.ub) &&
            uv[1] == std::min(std::max(v, E.va), E.vb))
            ++pass; // nothing snapped: the second pass would repeat this one
        ks_srf_sing_uv(E.bez, uv);
        ks_cpoint cells[2];
        cells[0] = ks_cpoint{&cells[1], nullptr, C};
        cells[1] = ks_cpoint{nullptr, &cells[0], C1};
        if (ks_eval_bs(tt, 1, E.span, cells) < 0 || !finite3(C) || !finite3(C1))
            return nullptr;
        if (ks_eval_srf_1(uv[0], uv[1], E.bez, S, Su, Sv) < 0 || !finite3(S) || !finite3(Su) ||
            !finite3(Sv))
            return nullptr;
        const double D[3] = {C[0] - S[0], C[1] - S[1], C[2] - S[2]};
        near = std::sqrt(dot3(D, D)) <= E.eps;
    }
    if (!near) {
        *off = true;
        return nullptr;
    }
    double N[3];
    cross3(Su, Sv, N);
    if (std::sqrt(dot3(N, N)) < KS_tol_mach10) {
        double n[3] = {0, 0, 0};
        if (ks_eval_srf_n(uv[0], uv[1], E.bez, n) >= 0 && finite3(n) && dot3(n, n) > 0.5) {
            if (std::sqrt(dot3(Su, Su)) < KS_tol_mach10)
                cross3(Sv, n, Su);
            else if (std::sqrt(dot3(Sv, Sv)) < KS_tol_mach10)
                cross3(n, Su, Sv);
            N[0] = n[0];
            N[1] = n[1];
            N[2] = n[2];
        }
    }
    ks_csxd_eps *r = ks_bld_csxd_eps(tt, uv, C, S);
    if (!r)
        return nullptr;
    const double D[3] = {C[0] - S[0], C[1] - S[1], C[2] - S[2]};
    r->at_t_knot = at_t;
    r->at_u_knot = at_u;
    r->at_v_knot = at_v;
    r->parallel = perpendicular(C1, N, true) ? 1 : 0;
    r->md_S_to_C = perpendicular(C1, D, false) ? 1 : 0;
    r->md_C_to_su = perpendicular(Su, D, false) ? 1 : 0;
    r->md_C_to_sv = perpendicular(Sv, D, false) ? 1 : 0;
    r->from = r->to = 99;
    return r;
}

// Links the lone record N into the sorted work ring, or merges it into a
// record at the same (t, u, v): then false, and the caller frees N.
bool ring_insert(ks_csxd_eps **ring, ks_csxd_eps *N)
{
    ks_csxd_eps *first = *ring;
    if (!first) {
        N->next = N->prev = N;
        *ring = N;
        return true;
    }
    ks_csxd_eps *E = first;
    do {
        if (std::fabs(E->t - N->t) <= KS_tol_knot && std::fabs(E->uv[0] - N->uv[0]) <= KS_tol_knot &&
            std::fabs(E->uv[1] - N->uv[1]) <= KS_tol_knot) {
            E->at_t_knot |= N->at_t_knot;
            E->at_u_knot |= N->at_u_knot;
            E->at_v_knot |= N->at_v_knot;
            E->md_S_to_C |= N->md_S_to_C;
            E->md_C_to_su |= N->md_C_to_su;
            E->md_C_to_sv |= N->md_C_to_sv;
            E->parallel |= N->parallel;
            if (N->from != 99)
                E->from = N->from;
            if (N->to != 99)
                E->to = N->to;
            return false;
        }
        E = E->next;
    } while (E != first);
    ks_csxd_eps *last = first->prev;
    ks_csxd_eps *M = first;
    if (N->t >= last->t) {
        M = first; // after the last record = before the first
    } else {
        while (M->t < N->t)
            M = M->next;
    }
    N->next = M;
    N->prev = M->prev;
    M->prev->next = N;
    M->prev = N;
    if (M == first && N->t < last->t)
        *ring = N;
    return true;
}

// Builds the record at (t, u, v) and inserts it; false (err 1) when it
// cannot be built.  A point that turns out not to lie within eps adds
// nothing.
bool add_point(Engine &E, double t, double u, double v)
{
    bool off = false;
    ks_csxd_eps *r = build_record(E, t, u, v, &off);
    if (off)
        return true; // not within eps of this patch: no point of the pair
    if (!r) {
        *E.err = 1;
        return false;
    }
    if (!ring_insert(&E.X->csxd0, r))
        ks_db_csxd_eps(&r);
    return true;
}

bool in_box(double x, double a, double b) { return x >= a - 10.0 * KS_tol_knot && x <= b + 10.0 * KS_tol_knot; }

struct Ranges {
    double tr[2], ur[2], vr[2];
};

Ranges widened(const ks_ss_tr *A, const ks_sp2_tr *B)
{
    const double w = 2.0 * KS_tol_dist;
    return Ranges{{A->t0 - w, A->t1 + w}, {B->ua - w, B->ub + w}, {B->va - w, B->vb + w}};
}

// Takes a solver's answer when it lies on the node pair.
bool accept(Engine &E, const ks_ss_tr *A, const ks_sp2_tr *B, double t, double u, double v)
{
    if (!in_box(t, A->t0, A->t1) || !in_box(u, B->ua, B->ub) || !in_box(v, B->va, B->vb))
        return true;
    return add_point(E, t, u, v);
}

// Newton iteration from the start point, then from the interval centres.
int solve_it(Engine &E, const Ranges &R, const ks_ss_tr *A, const ks_sp2_tr *B, double s,
             double *t, double *u, double *v)
{
    ks_sbx_tuv(A, B, s, t, u, v);
    double S[3];
    int r = ks_x_sp_sp2_it(E.spow, E.ppow, E.eps, 10, R.tr, R.ur, R.vr, t, u, v, S);
    if (r != 1) {
        *t = 0.5 * (A->t0 + A->t1);
        *u = 0.5 * (B->ua + B->ub);
        *v = 0.5 * (B->va + B->vb);
        r = ks_x_sp_sp2_it(E.spow, E.ppow, E.eps, 10, R.tr, R.ur, R.vr, t, u, v, S);
    }
    return r;
}

bool transversal(Engine &E, const ks_ss_tr *A, const ks_sp2_tr *B)
{
    const Ranges R = widened(A, B);
    double t, u, v;
    if (solve_it(E, R, A, B, 0.5, &t, &u, &v) != 1)
        return true;
    return accept(E, A, B, t, u, v);
}

bool tangential(Engine &E, const ks_ss_tr *A, const ks_sp2_tr *B)
{
    const Ranges R = widened(A, B);
    const double fractions[3] = {0.5, 0.0, 1.0};
    for (int k = 0; k < 3; ++k) {
        double t, u, v;
        bool found = false;
        if (k == 0) {
            ks_sbx_tuv(A, B, 0.5, &t, &u, &v);
            double S[3];
            found = ks_ext_crv_srf_it(E.spow, E.ppow, E.eps, 10, R.tr, R.ur, R.vr, &t, &u, &v,
                                      S) == 1;
        }
        if (!found)
            found = solve_it(E, R, A, B, fractions[k], &t, &u, &v) == 1;
        if (found && !accept(E, A, B, t, u, v))
            return false;
    }
    return true;
}

// 0 nothing to find, 1 split further, 2 transversal, 3 flat and near
// parallel.
int classify(Engine &E, const ks_cap *cap, const ks_cake *cake)
{
    if (ks_d_cap_cake(cap, cake) > E.eps || cap->len < KS_tol_dist || cake->len1 < KS_tol_dist ||
        cake->len2 < KS_tol_dist)
        return 0;
    if (cap->bend > 0.2 || cake->bend > 0.2)
        return 1;
    const double nd = dot3(cake->N, cap->D);
    if (nd * nd > 2.0 * (cake->bend + cap->bend))
        return 2;
    if (cap->bend < 0.01 && cake->bend < 0.01)
        return 3;
    return 1;
}

// Joint subdivision of capsule node A and cake node B; false when err is
// set (a refused split or the host's abort).  A pair at the depth limit is
// solved as a leaf and its siblings are still examined.
bool subdivide(Engine &E, ks_ss_tr *A, ks_sp2_tr *B, int d)
{
    ++g_engine_calls;
    if (g_engine_calls % kPollEvery == 0 && ks_check_abort()) {
        *E.err = KS_X_PLY_BIPLY_ABORT;
        return false;
    }
    if (d > kDepthMax)
        return true;
    if (++E.pairs > kPairBudget) {
        *E.err = KS_X_PLY_BIPLY_UNFINISHED;
        return false;
    }
    if (!A->cap || !B->cake) {
        *E.err = 1;
        return false;
    }
    const int cls = classify(E, A->cap, B->cake);
    if (cls == 0)
        return true;
    if (cls == 2)
        return transversal(E, A, B);
    if (cls == 3)
        return tangential(E, A, B);
    if (d >= kDepthMax)
        return transversal(E, A, B) && tangential(E, A, B);
    const ks_cap *cp = A->cap;
    const ks_cake *ck = B->cake;
    int curve_coarser = 0, patch_coarser = 0;
    if (cp->bend > 8.0 * ck->bend)
        ++curve_coarser;
    if (ck->bend > 8.0 * cp->bend)
        ++patch_coarser;
    if (cp->rad > 8.0 * ck->half)
        ++curve_coarser;
    if (ck->half > 8.0 * cp->rad)
        ++patch_coarser;
    const bool split_curve = curve_coarser >= patch_coarser;
    const bool split_patch = patch_coarser >= curve_coarser;
    if (split_curve) {
        int e = 0;
        if (ks_ss_tr_spl(A, E.span, &e) != 0 || e != 0 || !A->left || !A->right) {
            *E.err = 1;
            return false;
        }
    }
    if (split_patch) {
        ks_sp2_spl(B, E.hom);
        if (!B->child[0]) {
            *E.err = 1;
            return false;
        }
    }
    ks_ss_tr *as[2] = {A, nullptr};
    int na = 1;
    if (split_curve) {
        as[0] = A->left;
        as[1] = A->right;
        na = 2;
    }
    ks_sp2_tr *bs[4] = {B, nullptr, nullptr, nullptr};
    int nb = 1;
    if (split_patch) {
        for (int k = 0; k < 4; ++k)
            bs[k] = B->child[k];
        nb = 4;
    }
    for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb; ++j)
            if (!subdivide(E, as[i], bs[j], d + 1))
                return false;
    return true;
}

int ring_count_atleast2(const ks_csxd_eps *ring) { return ring && ring->next != ring ? 1 : 0; }

// True when every sample of the span between consecutive records lies
// within 2 eps (sum of coordinate differences) of the patch; false with
// err set when a closest point fails.
bool overlaps(Engine &E, bool *on)
{
    *on = false;
    ks_csxd_eps *first = E.X->csxd0;
    ks_csxd_eps *P = first;
    do {
        ks_csxd_eps *Q = P->next;
        for (int k = 1; k <= 2; ++k) {
            const double t = P->t + (Q->t - P->t) * k / 3.0;
            double C[3] = {0, 0, 0};
            ks_cpoint cell{nullptr, nullptr, C};
            if (ks_eval_bs(t, 0, E.span, &cell) < 0 || !finite3(C)) {
                *E.err = 1;
                return false;
            }
            double uv[2] = {0.5 * (E.ua + E.ub), 0.5 * (E.va + E.vb)};
            int e = 0;
            const int found = ks_cls_pt_srf(E.bez, C, uv, &e);
            // A sound patch and a finite point always have a nearest
            // point: no answer means the search could not run (memory).
            if (e || !found) {
                *E.err = 1;
                return false;
            }
            double u = uv[0], v = uv[1], F[3] = {0, 0, 0};
            if (ks_pt_nrm_srf_it(E.bez, C, &u, &v, F) != 0 || !finite3(F)) {
                if (ks_eval_srf_0(uv[0], uv[1], E.bez, F) < 0 || !finite3(F)) {
                    *E.err = 1;
                    return false;
                }
            }
            const double l1 =
                std::fabs(C[0] - F[0]) + std::fabs(C[1] - F[1]) + std::fabs(C[2] - F[2]);
            if (!(l1 <= 2.0 * E.eps))
                return true;
        }
        P = Q;
    } while (P != first);
    *on = true;
    return true;
}

// The subdivision route: false with err set on failure.
bool tree_route(Engine &E)
{
    int e = 0;
    ks_ss_tr *ctree = ks_tree_ply(E.X->ply, &e);
    if (!ctree || e) {
        *E.err = 1;
        ks_db_ss_tr(&ctree);
        return false;
    }
    ks_sp2_tr *ptree = ks_tree_biply(E.X->biply, &e);
    if (!ptree || e) {
        *E.err = 1;
        ks_db_ss_tr(&ctree);
        ks_db_sp2_tr(&ptree);
        return false;
    }
    bool ok = true;
    if (!ctree->cap || !ptree->cake) {
        *E.err = 1;
        ok = false;
    } else if (ks_d_cap_cake(ctree->cap, ptree->cake) <= E.eps) {
        bool on = false;
        if (ring_count_atleast2(E.X->csxd0))
            ok = overlaps(E, &on);
        if (ok) {
            if (on)
                ok = tangential(E, ctree, ptree);
            else
                ok = subdivide(E, ctree, ptree, 0);
        }
    }
    ks_db_ss_tr(&ctree);
    ks_db_sp2_tr(&ptree);
    return ok;
}

// The signed offset of the span point C at t from the patch, along the
// patch's unit normal at the foot of C; uv starts the foot's search and
// receives it.  False when an evaluation fails or the foot leaves the patch
// (the offset there belongs to a neighbouring patch).
bool offset_at(Engine &E, double t, double *uv, double *C, double *off)
{
    ks_cpoint cell{nullptr, nullptr, C};
    if (ks_eval_bs(t, 0, E.span, &cell) < 0 || !finite3(C))
        return false;
    double S[3], Su[3], Sv[3];
    for (int it = 0; it < 12; ++it) {
        if (ks_eval_srf_1(uv[0], uv[1], E.bez, S, Su, Sv) < 0 || !finite3(S) || !finite3(Su) ||
            !finite3(Sv))
            return false;
        const double D[3] = {C[0] - S[0], C[1] - S[1], C[2] - S[2]};
        const double a11 = dot3(Su, Su), a12 = dot3(Su, Sv), a22 = dot3(Sv, Sv);
        const double b1 = dot3(D, Su), b2 = dot3(D, Sv), det = a11 * a22 - a12 * a12;
        if (!(det > 0.0) || !std::isfinite(det))
            return false;
        const double du = (b1 * a22 - b2 * a12) / det, dv = (a11 * b2 - a12 * b1) / det;
        const double u = uv[0] + du, v = uv[1] + dv;
        if (u < E.ua - KS_tol_knot || u > E.ub + KS_tol_knot || v < E.va - KS_tol_knot ||
            v > E.vb + KS_tol_knot)
            return false;
        uv[0] = std::min(std::max(u, E.ua), E.ub);
        uv[1] = std::min(std::max(v, E.va), E.vb);
        if (std::fabs(du) * std::sqrt(a11) + std::fabs(dv) * std::sqrt(a22) < 1e-4 * KS_tol_dist)
            break;
    }
    if (ks_eval_srf_1(uv[0], uv[1], E.bez, S, Su, Sv) < 0 || !finite3(S))
        return false;
    double N[3];
    cross3(Su, Sv, N);
    const double l = std::sqrt(dot3(N, N));
    if (!(l > KS_tol_mach10) || !std::isfinite(l))
        return false;
    const double D[3] = {C[0] - S[0], C[1] - S[1], C[2] - S[2]};
    *off = dot3(D, N) / l;
    return std::isfinite(*off);
}

// Where the span's offset from the patch, of sign opposite to sigma at the
// record P, first takes the sign of sigma going from P towards bound (dir
// +1 forward, -1 back): *tz and the foot's uv there.  The steps double
// from about one tolerance along the curve; false when the offset leaves
// the tolerance band on P's side first, the bound is reached, or the foot
// leaves the patch.
bool graze_zero(Engine &E, const ks_csxd_eps *P, double sigma, double bound, int dir, double *tz,
                double *uvz)
{
    double C[3], C1[3];
    ks_cpoint cells[2];
    cells[0] = ks_cpoint{&cells[1], nullptr, C};
    cells[1] = ks_cpoint{nullptr, &cells[0], C1};
    if (ks_eval_bs(P->t, 1, E.span, cells) < 0 || !finite3(C1))
        return false;
    const double speed = std::sqrt(dot3(C1, C1));
    if (!(speed > KS_tol_mach10))
        return false;
    double h = KS_tol_dist / speed;
    double ta = P->t, uva[2] = {P->uv[0], P->uv[1]}, tb = ta, uvb[2] = {uva[0], uva[1]};
    bool bracket = false;
    for (int k = 0; k < 60 && !bracket; ++k, h *= 2.0) {
        tb = P->t + dir * h;
        const bool last = dir * (tb - bound) >= 0.0;
        if (last)
            tb = bound;
        double off = 0.0;
        uvb[0] = uva[0];
        uvb[1] = uva[1];
        if (!offset_at(E, tb, uvb, C, &off))
            return false;
        if ((off > 0.0) == (sigma > 0.0) && off != 0.0) {
            if (std::fabs(off) > E.eps || last)
                return false;
            ta = tb;
            uva[0] = uvb[0];
            uva[1] = uvb[1];
        } else {
            bracket = true;
        }
    }
    if (!bracket)
        return false;
    // ta on P's side, tb beyond the zero.
    for (int k = 0; k < 80 && std::fabs(tb - ta) * speed > 1e-4 * KS_tol_dist; ++k) {
        const double tm = 0.5 * (ta + tb);
        double uvm[2] = {uva[0], uva[1]}, off = 0.0;
        if (!offset_at(E, tm, uvm, C, &off))
            return false;
        if ((off > 0.0) == (sigma > 0.0) && off != 0.0) {
            ta = tm;
            uva[0] = uvm[0];
            uva[1] = uvm[1];
        } else {
            tb = tm;
        }
    }
    *tz = 0.5 * (ta + tb);
    uvz[0] = uva[0];
    uvz[1] = uva[1];
    double off = 0.0;
    return offset_at(E, *tz, uvz, C, &off);
}

double gap3(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(dot3(d, d));
}

// Whether the half touch P, with its crossing Q back to the side the curve
// comes from, is a graze too shallow for its far side to show: P's offset
// lies within the noise, so neither that side nor the missing crossing can
// be read from it.  The crossings of a graze no deeper than the noise lie
// within sqrt(2 noise / k) of its nearest point (k the curve's curvature
// against the surface's, the offset falling as k s^2 / 2 at s from that
// point), and at twice Q's distance from P on the side the curve comes from
// such a graze lies within a few times the noise of the surface (three
// times its depth).  A curve that arrives at the surface from further off
// (P..Q longer than so shallow a graze reaches) lies far beyond it there
// and keeps its records.  False as well when that point lies beyond bound
// (a neighbouring record or the span's end) or its foot leaves the patch.
bool graze_below_noise(Engine &E, const ks_csxd_eps *P, const ks_csxd_eps *Q, double bound, double noise)
{
    const double ts = P->t + 2.0 * (P->t - Q->t);
    if (!((ts - bound) * (P->t - bound) > 0.0))
        return false;
    double uv[2] = {P->uv[0], P->uv[1]}, C[3], off = 0.0;
    return offset_at(E, ts, uv, C, &off) && std::fabs(off) <= 16.0 * noise;
}

// A curve that grazes a surface (the end circle of a cylinder against a
// crossed cylinder whose axis lies a little beyond the circle's plane)
// crosses it twice, on either side of the point where it comes nearest,
// and lies within the tolerance of it all along in between.  The answer
// for such a graze is one tangential touch at the nearest point, on the
// side the curve comes from and returns to, as the subdivision gives it
// when it finds neither crossing.  When it finds one of them, the touch is
// left half open: the curve arrives from its side at the touch and leaves
// on the surface to the crossing, then back to the side it came from; the
// crossing before the touch is missing, and a caller reads the touch as
// the start of a stretch on the surface, a crossing |d| away from where
// the curve crosses.  Such a half touch (the touch's offset on the far
// side of the surface from where the curve comes from, the missing
// crossing there to be found beyond one tolerance within the band, and the
// neighbour returning to the side the curve came from) is closed: the
// neighbouring crossing is folded into it, the touch taking its outer
// side.  A graze so shallow (a few tolerances deep) that the touch's offset
// lies within the rounding noise shows no far side; it is folded the same
// where the crossing lies within the reach of such a graze
// (graze_below_noise).  A touch that only meets the surface from one side,
// or a stretch that runs on the surface to a crossing to the other side, is
// left as it is.
void fold_half_grazes(Engine &E)
{
    ks_csxd_eps *first = E.X->csxd0;
    if (!first || first->next == first)
        return;
    auto definite = [](int c) { return c == 1 || c == -1 || c == 3 || c == -3; };
    ks_csxd_eps *P = first;
    bool done = false;
    while (!done) {
        ks_csxd_eps *head = E.X->csxd0;
        ks_csxd_eps *after = P->next;
        done = after == head;
        const bool open_after = definite(P->from) && P->to == 0 && P->next != head;
        const bool open_before = definite(P->to) && P->from == 0 && P != head;
        if (!P->parallel || open_after == open_before) {
            P = after;
            continue;
        }
        ks_csxd_eps *Q = open_after ? P->next : P->prev;
        const int side = open_after ? P->from : P->to;
        const int back = open_after ? Q->to : Q->from;
        double uv[2] = {P->uv[0], P->uv[1]}, C[3], sigma = 0.0, tz = 0.0, uvz[2], noise = 0.0;
        bool fold = !Q->parallel && (open_after ? Q->from == 0 : Q->to == 0) && definite(back) &&
                    (back > 0) == (side > 0) && offset_at(E, P->t, uv, C, &sigma);
        if (fold) {
            const double scale = std::max({1.0, std::fabs(C[0]), std::fabs(C[1]), std::fabs(C[2])});
            noise = 8.0 * KS_tol_mach * scale;
            fold = std::fabs(sigma) <= noise || (sigma > 0.0) != (side > 0);
        }
        if (fold) {
            // The missing crossing, on the side the curve comes from.
            const ks_csxd_eps *nb = open_after ? (P == head ? nullptr : P->prev)
                                               : (P->next == head ? nullptr : P->next);
            const double bound = nb ? nb->t : (open_after ? E.ta : E.tb);
            double Z[3], oz = 0.0;
            fold = open_after ? bound < P->t : bound > P->t;
            if (fold && std::fabs(sigma) <= noise)
                fold = graze_below_noise(E, P, Q, bound, noise);
            else if (fold)
                fold = graze_zero(E, P, sigma, bound, open_after ? -1 : 1, &tz, uvz) &&
                       offset_at(E, tz, uvz, Z, &oz) && gap3(Z, P->C) > KS_tol_dist;
        }
        if (!fold) {
            P = after;
            continue;
        }
        if (open_after)
            P->to = Q->to;
        else
            P->from = Q->from;
        if (Q == after) {
            after = Q->next;
            done = done || after == head || Q->next == head;
        }
        if (E.X->csxd0 == Q)
            E.X->csxd0 = Q->next;
        ks_db_csxd_eps(&Q);
        P = after;
    }
}

// The same graze with both of its crossings found: the curve arrives from
// its side, crosses the surface, passes the touch at its nearest point on
// the far side, still within the tolerance, and crosses back to the side it
// came from, the stretches between the three records within the band.  Read
// as it stands, the crossings start and end a stretch on the surface 2 |d|
// long where the subdivision that found neither gives one touch; the answer
// must not hang on which crossings the subdivision happened to find, so the
// two crossings are folded into the touch, which takes their outer sides.
// Only where the touch's offset lies beyond the noise on the far side of
// the surface from the side the curve comes from and returns to: a curve
// lying on the surface between two crossings keeps its stretch.
void fold_whole_grazes(Engine &E)
{
    ks_csxd_eps *head = E.X->csxd0;
    if (!head || head->next == head || head->next->next == head)
        return;
    auto definite = [](int c) { return c == 1 || c == -1 || c == 3 || c == -3; };
    ks_csxd_eps *T = head->next;
    while (T != head && T->next != head) {
        ks_csxd_eps *A = T->prev, *B = T->next;
        const int side = A->from;
        bool fold = T->parallel && T->from == 0 && T->to == 0 && !A->parallel && !B->parallel && A->to == 0 &&
                    B->from == 0 && definite(side) && definite(B->to) && (side > 0) == (B->to > 0);
        double uv[2] = {T->uv[0], T->uv[1]}, C[3], sigma = 0.0;
        if (fold && offset_at(E, T->t, uv, C, &sigma)) {
            const double scale = std::max({1.0, std::fabs(C[0]), std::fabs(C[1]), std::fabs(C[2])});
            fold = std::fabs(sigma) > 8.0 * KS_tol_mach * scale && (sigma > 0.0) != (side > 0);
        } else {
            fold = false;
        }
        if (!fold) {
            T = B;
            continue;
        }
        T->from = side;
        T->to = B->to;
        // the walk ends where it comes round to the ring's first record
        ks_csxd_eps *after = B->next;
        const bool last = after == head || after == A;
        if (E.X->csxd0 == A || E.X->csxd0 == B)
            E.X->csxd0 = T;
        ks_db_csxd_eps(&A);
        ks_db_csxd_eps(&B);
        head = E.X->csxd0;
        if (last || after == head)
            break;
        T = after;
    }
}

using Wrap = KsLoneSplineCurve;

// The closed forms of an analytic patch; false with err set on failure.
bool special_route(Engine &E)
{
    int (*closed)(ks_spline *, KS_XCS_HEADER *, double *, int *, double *, int *, int *) =
        nullptr;
    switch (E.bez->stype) {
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
        return true;
    }
    Wrap w;
    if (!w.make(E.span)) {
        *E.err = 1;
        return false;
    }
    KS_XCS_HEADER *hdr = ks_bld_csxh_eps(w.crv, E.bez, E.eps, nullptr);
    if (!hdr) {
        w.release();
        *E.err = 1;
        return false;
    }
    double listA[KS_X_BEZ_SPEC_LIST], listB[KS_X_BEZ_SPEC_LIST];
    int na = 0, nb = 0, e = 0;
    closed(E.span, hdr, listA, &na, listB, &nb, &e);
    bool ok = e == 0;
    // Records found are kept even after a failure, as for the tree route.
    while (hdr->csxd0) {
        ks_csxd_eps *r = hdr->csxd0;
        if (r->next == r) {
            hdr->csxd0 = nullptr;
        } else {
            hdr->csxd0 = r->next;
            r->prev->next = r->next;
            r->next->prev = r->prev;
        }
        r->next = r->prev = r;
        if (!ring_insert(&E.X->csxd0, r))
            ks_db_csxd_eps(&r);
    }
    ks_db_csxh_eps(&hdr);
    w.release();
    if (!ok)
        *E.err = 1;
    return ok;
}

bool usable_spline(const ks_spline *s) { return s && s->dim == 3 && s->node0 && s->noden && s->node0->t && s->noden->t; }
bool usable_patch(const ks_surface *s)
{
    return s && s->dim == 3 && s->node0 && s->noden && s->node0->u && s->noden->u &&
           s->node0->v && s->noden->v;
}

bool setup(Engine &E, ks_biplyd *X, int *err)
{
    E.X = X;
    E.err = err;
    E.eps = X->eps;
    E.pairs = 0;
    E.span = ks_Bez_ply(X->ply);
    E.spow = E.span ? ks_pow_ply(X->ply) : nullptr;
    E.bez = ks_Bez_biply(X->biply);
    E.hom = E.bez ? ks_Bezh_biply(X->biply) : nullptr;
    E.ppow = E.hom ? ks_pow_biply(X->biply) : nullptr;
    if (!usable_spline(E.span) || !E.spow || !usable_patch(E.bez) || !E.hom || !E.ppow)
        return false;
    E.ta = *E.span->node0->t;
    E.tb = *E.span->noden->t;
    E.ua = *E.bez->node0->u;
    E.ub = *E.bez->noden->u;
    E.va = *E.bez->node0->v;
    E.vb = *E.bez->noden->v;
    return true;
}

// The box of a spline's control points (coordinates of a rational one).
bool ctrl_box(const ks_spline *bs, double *lo, double *hi)
{
    bool any = false;
    const ks_cnode *nd = bs->node0;
    for (int i = 0; nd && nd->Pw && i <= bs->m + bs->n - 1; ++i, nd = nd->next) {
        const double w = bs->rat < 0 ? nd->Pw[bs->dim] : 1.0;
        if (!(w != 0.0))
            return false;
        for (int k = 0; k < 3; ++k) {
            const double x = nd->Pw[k] / w;
            lo[k] = any ? std::min(lo[k], x) : x;
            hi[k] = any ? std::max(hi[k], x) : x;
        }
        any = true;
    }
    return any;
}

// Two unit vectors perpendicular to the unit vector d and to each other.
void perp_frame(const double *d, double *e1, double *e2)
{
    const double ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    double a[3] = {0, 0, 0};
    if (ax <= ay && ax <= az)
        a[0] = 1;
    else if (ay <= az)
        a[1] = 1;
    else
        a[2] = 1;
    cross3(d, a, e1);
    const double l = std::sqrt(dot3(e1, e1));
    for (int k = 0; k < 3; ++k)
        e1[k] /= l;
    cross3(d, e1, e2);
}

// Whether the line P0 P1 may pass within x of the control polygon of bs:
// the rectangle of the control points projected on the plane across the
// line must come within x of the origin.
bool line_near_polygon(const double *P0, const double *P1, const ks_spline *bs, double x)
{
    double d[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    if (std::fabs(d[0]) < KS_tol_dist && std::fabs(d[1]) < KS_tol_dist &&
        std::fabs(d[2]) < KS_tol_dist)
        return true;
    const double l = std::sqrt(dot3(d, d));
    for (int k = 0; k < 3; ++k)
        d[k] /= l;
    double e1[3], e2[3];
    perp_frame(d, e1, e2);
    double lo1 = 0, hi1 = 0, lo2 = 0, hi2 = 0;
    bool any = false;
    const ks_cnode *nd = bs->node0;
    for (int i = 0; nd && nd->Pw && i <= bs->m + bs->n - 1; ++i, nd = nd->next) {
        const double w = bs->rat < 0 ? nd->Pw[bs->dim] : 1.0;
        const double Q[3] = {nd->Pw[0] / w - P0[0], nd->Pw[1] / w - P0[1], nd->Pw[2] / w - P0[2]};
        const double a = dot3(Q, e1), b = -dot3(Q, e2);
        lo1 = any ? std::min(lo1, a) : a;
        hi1 = any ? std::max(hi1, a) : a;
        lo2 = any ? std::min(lo2, b) : b;
        hi2 = any ? std::max(hi2, b) : b;
        any = true;
        if (lo1 <= x && hi1 >= -x && lo2 <= x && hi2 >= -x)
            return true;
    }
    return false;
}

} // namespace

extern "C" {

void ks_sbx_tuv(const ks_ss_tr *A, const ks_sp2_tr *B, double s, double *t, double *u, double *v)
{
    if (!A || !B || !A->cap || !B->cake || !t || !u || !v)
        return;
    const ks_cap *cp = A->cap;
    const ks_cake *ck = B->cake;
    double X[3];
    for (int k = 0; k < 3; ++k)
        X[k] = cp->P0[k] + s * cp->len * cp->D[k];
    const double w[3] = {X[0] - ck->P0[0], X[1] - ck->P0[1], X[2] - ck->P0[2]};
    const double p1 = dot3(w, ck->e1), p2 = dot3(w, ck->e2);
    const double c = dot3(ck->e1, ck->e2);
    const double den = 1.0 - c * c;
    double a = 0.0, b = 0.0;
    if (den > KS_tol_mach10) {
        a = ck->len1 > 0.0 ? (p1 - p2 * c) / (ck->len1 * den) : 0.0;
        b = ck->len2 > 0.0 ? (p2 - p1 * c) / (ck->len2 * den) : 0.0;
    }
    if (!std::isfinite(a) || !std::isfinite(b))
        a = b = 0.0;
    if (a < 0.0 || a > 1.0 || b < 0.0 || b > 1.0) {
        a = std::min(1.0, std::max(0.0, a));
        b = std::min(1.0, std::max(0.0, b));
        double Q[3];
        for (int k = 0; k < 3; ++k)
            Q[k] = ck->P0[k] + a * ck->len1 * ck->e1[k] + b * ck->len2 * ck->e2[k] - cp->P0[k];
        if (cp->len > 0.0) {
            s = dot3(Q, cp->D) / cp->len;
            s = std::min(1.0, std::max(0.0, s));
        } else {
            s = 0.0;
        }
    }
    *t = A->t0 + s * (A->t1 - A->t0);
    *u = B->ua + a * (B->ub - B->ua);
    *v = B->va + b * (B->vb - B->va);
}

int ks_ext_crv_srf_it(ks_spline *ply, ks_surface *patch, double eps, int n,
                      const double trange[2], const double urange[2], const double vrange[2],
                      double *t, double *u, double *v, double *S)
{
    if (!ply || !patch || !trange || !urange || !vrange || !t || !u || !v || ply->dim != 3 ||
        patch->dim != 3 || !std::isfinite(*t) || !std::isfinite(*u) || !std::isfinite(*v) ||
        !(trange[0] <= trange[1]) || !(urange[0] <= urange[1]) || !(vrange[0] <= vrange[1]))
        return 0;
    double x[3] = {*t, *u, *v};
    const double *range[3] = {trange, urange, vrange};
    for (int k = 0; k < 3; ++k)
        clamp_note(&x[k], range[k]);
    double Cprev[3] = {0, 0, 0}, Sprev[3] = {0, 0, 0};
    double step_prev = 0.0, step_prev2 = 0.0;
    int notes[3] = {0, 0, 0};
    bool hit_prev = false, have_prev = false;
    int answer = -2;
    for (int i = 0; i < n && answer == -2; ++i) {
        double C[3], C1[3], C2[3];
        PatchVals p;
        if (!eval_pow_curve(ply, x[0], C, C1, C2) || !eval_pow_patch(patch, x[1], x[2], &p)) {
            answer = 0;
            break;
        }
        const double *Sp = p.S();
        bool last_step = false;
        if (i >= 2 && have_prev && !hit_prev) {
            double dc = 0.0, ds = 0.0;
            for (int k = 0; k < 3; ++k) {
                dc += (C[k] - Cprev[k]) * (C[k] - Cprev[k]);
                ds += (Sp[k] - Sprev[k]) * (Sp[k] - Sprev[k]);
            }
            last_step = dc < KS_tol_dist2 && ds < KS_tol_dist2 && step_prev2 <= 4.0 * step_prev;
        }
        for (int k = 0; k < 3; ++k) {
            Cprev[k] = C[k];
            Sprev[k] = Sp[k];
        }
        have_prev = true;
        const double D[3] = {C[0] - Sp[0], C[1] - Sp[1], C[2] - Sp[2]};
        double N[3], a1[3], a2[3], Nu[3], Nv[3];
        cross3(p.Su(), p.Sv(), N);
        cross3(p.Suu(), p.Sv(), a1);
        cross3(p.Su(), p.Suv(), a2);
        for (int k = 0; k < 3; ++k)
            Nu[k] = a1[k] + a2[k];
        cross3(p.Suv(), p.Sv(), a1);
        cross3(p.Su(), p.Svv(), a2);
        for (int k = 0; k < 3; ++k)
            Nv[k] = a1[k] + a2[k];
        double rows_store[3][3];
        double *rows[3] = {rows_store[0], rows_store[1], rows_store[2]};
        double rhs[3];
        rows_store[0][0] = dot3(C2, N);
        rows_store[0][1] = dot3(C1, Nu);
        rows_store[0][2] = dot3(C1, Nv);
        rhs[0] = -dot3(C1, N);
        rows_store[1][0] = dot3(C1, p.Su());
        rows_store[1][1] = -dot3(p.Su(), p.Su()) + dot3(D, p.Suu());
        rows_store[1][2] = -dot3(p.Sv(), p.Su()) + dot3(D, p.Suv());
        rhs[1] = -dot3(D, p.Su());
        rows_store[2][0] = dot3(C1, p.Sv());
        rows_store[2][1] = -dot3(p.Su(), p.Sv()) + dot3(D, p.Suv());
        rows_store[2][2] = -dot3(p.Sv(), p.Sv()) + dot3(D, p.Svv());
        rhs[2] = -dot3(D, p.Sv());
        double dx[3] = {0, 0, 0};
        double nx[3];
        if (ks_slv_nxn(rows, rhs, dx, 3) != 0 && std::isfinite(dx[0]) && std::isfinite(dx[1]) &&
            std::isfinite(dx[2])) {
            for (int k = 0; k < 3; ++k)
                nx[k] = x[k] + dx[k];
        } else {
            // A singular system: alternating closest-point passes instead.
            if (ks_pt_cor_sp_sp2(ply, patch, 5, trange, urange, vrange, x[0], x[1], x[2], &nx[0],
                                 &nx[1], &nx[2], nullptr) != 1) {
                answer = 0;
                break;
            }
        }
        int nn[3];
        double step = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double old = x[k];
            x[k] = nx[k];
            nn[k] = clamp_note(&x[k], range[k]);
            step += std::fabs(x[k] - old);
        }
        const bool hit = nn[0] != 0 || nn[1] != 0 || nn[2] != 0;
        if (i >= 3 && hit && step < 100.0 * KS_tol_knot && nn[0] == notes[0] &&
            nn[1] == notes[1] && nn[2] == notes[2])
            answer = -1;
        for (int k = 0; k < 3; ++k)
            notes[k] = nn[k];
        hit_prev = hit;
        step_prev2 = step_prev;
        step_prev = step;
        if (last_step)
            break;
    }
    *t = x[0];
    *u = x[1];
    *v = x[2];
    if (answer == 0)
        return 0;
    double C[3], C1[3], C2[3];
    PatchVals p;
    if (!eval_pow_curve(ply, x[0], C, C1, C2) || !eval_pow_patch(patch, x[1], x[2], &p))
        return 0;
    if (S)
        for (int k = 0; k < 3; ++k)
            S[k] = p.S()[k];
    if (answer == -1)
        return -1;
    const double D[3] = {C[0] - p.S()[0], C[1] - p.S()[1], C[2] - p.S()[2]};
    return std::sqrt(dot3(D, D)) <= eps ? 1 : 0;
}

int ks_x_ply_biply_eps_ge(ks_biplyd *X, const ks_pt_on_srf_res *Pstart,
                          const ks_pt_on_srf_res *Pend, const ks_ccxd_eps *E0,
                          const ks_ccxd_eps *E1, const ks_ccxd_eps *E2, const ks_ccxd_eps *E3,
                          int special, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!X || !X->ply || !X->biply)
        return 0;
    Engine E;
    if (!setup(E, X, err)) {
        *err = 1;
        return *err;
    }
    bool ok = true;
    // Crossings with the boundary curves.
    const ks_ccxd_eps *rings[4] = {E0, E1, E2, E3};
    for (int k = 0; k < 4 && ok; ++k) {
        const ks_ccxd_eps *r = rings[k];
        if (!r)
            continue;
        do {
            double u = r->t, v = r->t;
            switch (k) {
            case 0: v = E.va; break;
            case 1: u = E.ub; break;
            case 2: v = E.vb; break;
            default: u = E.ua; break;
            }
            ok = add_point(E, r->s, u, v);
            r = r->next;
        } while (ok && r && r != rings[k]);
    }
    // End points on the patch.
    if (ok && Pstart && Pstart->on)
        ok = add_point(E, E.ta, Pstart->uv[0], Pstart->uv[1]);
    if (ok && Pend && Pend->on)
        ok = add_point(E, E.tb, Pend->uv[0], Pend->uv[1]);
    // Interior points.
    if (ok)
        ok = special ? special_route(E) : tree_route(E);
    if (ok) {
        int e = 0;
        ks_biplyd_sides(X, &e);
        if (e)
            *err = 1;
        else if (ks_ply_biply_clean(E.span, E.bez, &X->csxd0, X->eps) != 0)
            *err = 1;
        else {
            fold_half_grazes(E);
            fold_whole_grazes(E);
        }
    } else if (X->csxd0) {
        // The records kept after a failure still get their side codes, so
        // that no undecided code reaches a caller's header.
        int e = 0;
        ks_biplyd_sides(X, &e);
    }
    return *err;
}

int ks_x_ply_biply_eps(ks_biplyd *X, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!X || !X->ply || !X->biply)
        return 0;
    Engine E;
    if (!setup(E, X, err)) {
        *err = 1;
        return *err;
    }
    const double eps = X->eps;
    // The span's box and whether it is a plain straight segment.
    double slo[3], shi[3];
    if (!ctrl_box(E.span, slo, shi)) {
        *err = 1;
        return *err;
    }
    double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 0};
    {
        ks_cpoint c0{nullptr, nullptr, P0}, c1{nullptr, nullptr, P1};
        if (ks_eval_bs(E.ta, 0, E.span, &c0) < 0 || ks_eval_bs(E.tb, 0, E.span, &c1) < 0 ||
            !finite3(P0) || !finite3(P1)) {
            *err = 1;
            return *err;
        }
    }
    const bool straight = E.span->m == 1 && E.span->rat == 0 && !ks_q_bs_prc(E.span);
    ks_ccxd_eps *ring[4] = {nullptr, nullptr, nullptr, nullptr};
    bool ok = true;
    for (int k = 0; k < 4 && ok; ++k) {
        ks_spline *bnd = nullptr;
        switch (k) {
        case 0: bnd = ks_bs_Bez_vkn(0, E.bez, nullptr); break;
        case 1: bnd = ks_bs_Bez_ukn(1, E.bez, nullptr); break;
        case 2: bnd = ks_bs_Bez_vkn(1, E.bez, nullptr); break;
        default: bnd = ks_bs_Bez_ukn(0, E.bez, nullptr); break;
        }
        if (!bnd) {
            *err = 1;
            ok = false;
            break;
        }
        double lo[3], hi[3];
        bool skip = !ctrl_box(bnd, lo, hi);
        if (!skip) {
            double diag2 = 0.0;
            for (int i = 0; i < 3; ++i) {
                diag2 += (hi[i] - lo[i]) * (hi[i] - lo[i]);
                if (lo[i] > shi[i] + eps || hi[i] < slo[i] - eps)
                    skip = true;
            }
            // A collapsed side (a pole) is no curve to cross: its box
            // diagonal, squared, against the squared distance tolerance.
            if (diag2 <= KS_tol_dist2)
                skip = true;
        }
        if (!skip && straight) {
            ks_mmbox box{lo, hi};
            if (!ks_q_box_line(&box, P0, P1, 3, eps) || !line_near_polygon(P0, P1, bnd, eps))
                skip = true;
        }
        if (skip) {
            ks_Bez_ret(&bnd);
            continue;
        }
        ks_ply *bply = ks_bld_ply(3);
        if (!bply) {
            ks_Bez_ret(&bnd);
            *err = 1;
            ok = false;
            break;
        }
        // A boundary of a patch stored weighted is weighted too: it is the
        // span's homogeneous form, not a Bezier form of points and weights.
        if (bnd->rat < 0)
            bply->hom = bnd;
        else
            bply->Bez = bnd;
        ks_plyd pd{eps, X->ply, bply, nullptr};
        int e = 0;
        ks_x_ply_ply_eps(&pd, &e);
        ring[k] = pd.ccxd0;
        ks_db_ply(&bply);
        if (e) {
            *err = 1;
            ok = false;
        }
    }
    // The span's end points on the patch.
    ks_pt_on_srf_res res[2];
    bool found[2] = {false, false};
    if (ok) {
        int e = 0;
        ks_sp2_tr *tree = ks_tree_biply(X->biply, &e);
        if (!tree || e || !tree->cake) {
            *err = 1;
            ok = false;
        }
        for (int k = 0; k < 2 && ok; ++k) {
            const double *P = k == 0 ? P0 : P1;
            if (!ks_q_pt_on_cake(tree->cake, P, eps, nullptr))
                continue;
            e = 0;
            found[k] = ks_pt_on_sply(P, X->biply, eps, &res[k], &e) != 0 && res[k].on;
            if (e) {
                *err = 1;
                ok = false;
            }
        }
        ks_db_sp2_tr(&tree);
    }
    if (ok)
        ks_x_ply_biply_eps_ge(X, found[0] ? &res[0] : nullptr, found[1] ? &res[1] : nullptr,
                              ring[0], ring[1], ring[2], ring[3], 0, err);
    for (int k = 0; k < 4; ++k)
        ks_db_ccxdl_eps(&ring[k]);
    return *err;
}

} // extern "C"
