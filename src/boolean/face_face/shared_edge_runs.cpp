// New trimming edges along existing trimming edges that lie on the other
// face of a face pair.
#include "boolean/face_face/shared_edge_runs.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "boolean/face_face/coincident_surfaces.h"
#include "boolean/records/crossing_record_helpers.h"
#include "topology/records/new_edge_records.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/editing/spline_extend.h"
#include "eval/curve_eval.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/eval_records.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "query/curve_closest/curve_closest_point.h"
#include "surface_intersect/analytic/special_case_dispatch.h"
#include "surface_intersect/curves/edge_spline_uv.h"
#include "topology/boundary/boundary_replacement.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"
#include "query/surface_closest/surface_closest_point.h"
#include "topology/records/topology_builders.h"
#include "object/topology/topology_records.h"

namespace {

bool usable_tol(double tol) { return std::isfinite(tol) && tol >= 0.0; }

// The side's edge of a crossing when the crossing lies on it with its
// edge-on-face code set.
ks_tedge *edge_on(const ks_ffxd *x, int side)
{
    if (side == 0)
        return x->codeA != 0 ? x->teA : nullptr;
    return x->codeB != 0 ? x->teB : nullptr;
}

double param_on(const ks_ffxd *x, int side) { return side == 0 ? x->tA : x->tB; }

// The side (0 face A, 1 face B) whose edge both crossings share, A first;
// -1 when none.
int shared_side(const ks_ffxd *x, const ks_ffxd *y)
{
    for (int side = 0; side < 2; ++side) {
        ks_tedge *te = edge_on(x, side);
        if (te && te == edge_on(y, side))
            return side;
    }
    return -1;
}

// Appends rec (a ring of its own) at the end of the ring *ring.
void append(KS_TEDL **ring, KS_TEDL *rec)
{
    if (!*ring) {
        *ring = rec;
        return;
    }
    KS_TEDL *head = *ring, *last = head->prev;
    rec->next = head;
    rec->prev = last;
    last->next = rec;
    head->prev = rec;
}

// The last knot node of a spline's chain (its last control point).
ks_cnode *last_node(ks_spline *bs)
{
    ks_cnode *n = bs->noden;
    while (n && n->next)
        n = n->next;
    return n;
}

// Writes the Euclidean point P (bs->dim values) into the control point of
// node n, keeping its weight.
void set_point(ks_spline *bs, ks_cnode *n, const double *P)
{
    if (!n || !n->Pw)
        return;
    const double w = bs->rat ? n->Pw[bs->dim] : 1.0;
    for (int i = 0; i < bs->dim; ++i)
        n->Pw[i] = bs->rat < 0 ? P[i] * w : P[i];
    ks_set_form_bs_invalid(bs);
}

// Sets the first control point of a curve's first spline and the last of
// its last spline; the curve's box and form are marked stale.
void set_ends(ks_curve *crv, const double *P0, const double *P1)
{
    ks_spline *first = crv->bs0, *last = crv->bs0->prev;
    set_point(first, first->node0, P0);
    set_point(last, last_node(last), P1);
    ks_set_box_crv(crv);
    crv->form = -2;
}

// The ends of a uv curve on srf set to the crossings' uv0 and uv1.  On a
// surface closed in a direction a crossing on the seam has two parameter
// values there, and its record holds one of them: an end is taken to the
// seam side the curve itself reaches, never across the period -- a run along
// a whole closed edge, from the seam round to it, would otherwise have both
// ends on one side and collapse.
void set_uv_ends(ks_curve *crv, ks_surface *srf, const double *uv0, const double *uv1)
{
    double Q[2][2] = {{uv0[0], uv0[1]}, {uv1[0], uv1[1]}};
    double dom[4], E[2][3] = {{0, 0, 0}, {0, 0, 0}}, cd[2];
    const bool closed[2] = {srf->formu > 0 || ks_q_srf_clsd_u(srf) == 1, srf->formv > 0 || ks_q_srf_clsd_v(srf) == 1};
    if ((closed[0] || closed[1]) && ks_domain(reinterpret_cast<ks_ob *>(srf), dom) == 0 &&
        ks_dom_def_crv(crv, cd) == 0 && ks_eval1_0(cd[0], reinterpret_cast<ks_ob *>(crv), E[0]) >= 0 &&
        ks_evalb1_0(cd[1], reinterpret_cast<ks_ob *>(crv), E[1]) >= 0)
        for (int d = 0; d < 2; ++d) {
            const double period = dom[d + 2] - dom[d];
            if (!closed[d] || !(period > 0.0))
                continue;
            for (int e = 0; e < 2; ++e)
                if (std::fabs(E[e][d] - Q[e][d]) > 0.5 * period)
                    Q[e][d] += E[e][d] > Q[e][d] ? period : -period;
        }
    set_ends(crv, Q[0], Q[1]);
}

// The uv point on side's face of a crossing at an end of a run: where the
// crossing lies on a boundary edge of that face, the point of the edge's
// own p-curve there, when it lies near the crossing's point in 3-D (twice
// the tolerance: the crossing is within it of the edge, and its projection
// onto the surface within it again).  A crossing within the tolerance of
// the edge but not on it (a cylinder's rim a tolerance below a torus's
// seam) keeps its projection otherwise, off the edge in uv, and the run's
// end would join none of the edges at its vertex; on a seam it would lie on
// neither side of it.
void end_uv(const ks_ffxd *x, int side, ks_face *f, double tol, double uv[2])
{
    const double *own = side == 0 ? x->uvA : x->uvB;
    uv[0] = own[0];
    uv[1] = own[1];
    ks_tedge *te = side == 0 ? x->teA : x->teB;
    const double t = param_on(x, side);
    if (!te || !te->pedge || !f || !f->srf || ks_face_of_te(te) != f || !std::isfinite(t))
        return;
    double q[3] = {0.0, 0.0, 0.0}, P[3], Q[3];
    ks_ob *S = reinterpret_cast<ks_ob *>(f->srf);
    if (ks_eval1_0(te->revedge ? -t : t, te->pedge, q) < 0 || !std::isfinite(q[0]) || !std::isfinite(q[1]) ||
        ks_eval2_0(q[0], q[1], S, Q) < 0 || ks_eval2_0(own[0], own[1], S, P) < 0)
        return;
    if (std::hypot(P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]) <= 2.0 * std::max(tol, KS_tol_dist)) {
        uv[0] = q[0];
        uv[1] = q[1];
    }
}

// The clamped domain of crv cut to [lo, hi] holds more than KS_tol_knot:
// the cut can only come back empty for want of memory.
bool cut_not_empty(ks_curve *crv, double lo, double hi)
{
    double dom[2];
    if (ks_dom_def_crv(crv, dom) != 0)
        return false;
    const double a = lo < dom[0] ? dom[0] : lo, b = hi > dom[1] ? dom[1] : hi;
    return a < dom[1] && b - a > KS_tol_knot;
}

// A curve made of one spline: curves of several splines are merged
// (ks_bs_crv) into a new curve, crv being freed.  Null when memory is
// refused (crv freed then too).
ks_curve *as_one_spline(ks_curve *crv, bool *refused)
{
    if (crv->nbs <= 1)
        return crv;
    ks_spline *bs = ks_bs_crv(crv);
    ks_db_crv(&crv);
    if (!bs) {
        *refused = true;
        return nullptr;
    }
    ks_curve *out = ks_crv_bs(bs);
    if (!out) {
        ks_db_bs_loop(&bs);
        *refused = true;
    }
    return out;
}

// Whether the surface is a flat parallelogram: one non-rational bilinear
// patch whose opposite sides are equal, so that it maps uv affinely and a
// 3-D curve on it has its uv curve exactly, point for point.
bool affine_patch(const ks_surface *srf)
{
    if (!srf || srf->dim != 3 || srf->mu != 1 || srf->mv != 1 || srf->nu != 1 || srf->nv != 1 || srf->ratu ||
        srf->ratv)
        return false;
    const ks_snode *n00 = srf->node0;
    const ks_snode *n10 = n00 ? n00->unext : nullptr;
    const ks_snode *n01 = n00 ? n00->vnext : nullptr;
    const ks_snode *n11 = n10 ? n10->vnext : nullptr;
    if (!n00 || !n10 || !n01 || !n11 || !n00->Pw || !n10->Pw || !n01->Pw || !n11->Pw)
        return false;
    double scale = 0.0, skew = 0.0;
    for (int i = 0; i < 3; ++i) {
        scale = std::max({scale, std::fabs(n10->Pw[i] - n00->Pw[i]), std::fabs(n01->Pw[i] - n00->Pw[i])});
        skew = std::max(skew, std::fabs(n11->Pw[i] - n10->Pw[i] - n01->Pw[i] + n00->Pw[i]));
    }
    return scale > 0.0 && skew <= KS_tol_mach10 * scale;
}

// The uv curve on the flat patch srf of the 3-D curve C lying on it: every
// spline's control points mapped into the patch's parameters, weights and
// knots kept.  Null when the patch's system is singular (then *refused
// stays false and the caller fits instead) or memory is refused (*refused
// set).
ks_curve *flat_pcurve(ks_curve *C, ks_surface *srf, bool *refused)
{
    double uv[2] = {0.0, 0.0}, P[3], Su[3], Sv[3], N[3];
    ks_spoint S[3];
    ks_srfd sd;
    ks_set_sp1(&S[0], &S[1], &S[2], P, Su, Sv);
    ks_set_srfdat(srf, uv, P, Su, Sv, N, &S[0], nullptr, &sd);
    if (!ks_srfd_init_pl(&sd))
        return nullptr;
    ks_curve *pc = nullptr;
    ks_spline *bs = C->bs0;
    for (int i = 0; bs && i < C->nbs; ++i, bs = bs->next) {
        int e = 0;
        ks_spline *p = ks_pebs_ebs_pl(bs, &sd, &e);
        if (!p) {
            *refused = e == 0;
            ks_db_crv(&pc);
            return nullptr;
        }
        if (!pc) {
            pc = ks_crv_bs(p);
            if (!pc) {
                ks_db_bs(&p);
                *refused = true;
                return nullptr;
            }
        } else {
            ks_crv_app_bs(pc, p);
        }
    }
    return pc;
}

// The uv curves of the loops that ks_bnd_bseg_cof made, taken out in order
// and joined; the loops are freed.  Null when the loops hold none.
ks_curve *take_pcurves(ks_boundary *bnd)
{
    ks_curve *joined = nullptr;
    ks_boundary *b = bnd;
    do {
        ks_tedge *te = b->te0;
        if (te) {
            do {
                ks_curve *pe = te->pedge;
                if (pe) {
                    te->pedge = nullptr;
                    if (!joined) {
                        joined = pe;
                    } else {
                        ks_crv_combine(joined, pe);
                        ks_db_crv(&pe);
                    }
                }
                te = te->next;
            } while (te && te != b->te0);
        }
        b = b->next;
    } while (b && b != bnd);
    // Free every loop of the ring.
    while (bnd) {
        ks_boundary *nx = (bnd->next && bnd->next != bnd) ? bnd->next : nullptr;
        ks_db_bnd(&bnd);
        bnd = nx;
    }
    return joined;
}

// Whether the record runs between the vertices v0 and v1, either way.
bool same_ends(const KS_TEDL *a, int v0, int v1)
{
    return (a->V_id0 == v0 && a->V_id1 == v1) || (a->V_id0 == v1 && a->V_id1 == v0);
}

// Whether the middle of crv lies on the run from x to partner along side's
// edge curve K, within tol of it and between the run's ends there.  Two
// pieces may join the run's two vertices (the two arcs of a circle cut at
// two points), and a traced piece whose tolerance is wide (a trace along a
// seam, fitted loosely) passes within that of both.
bool follows_run(ks_curve *crv, ks_curve *K, ks_ffxd *x, ks_ffxd *partner, int side, double tol)
{
    double dom[2], M[3], Q[3], s = 0.0;
    int e = 0;
    if (ks_domain(reinterpret_cast<ks_ob *>(crv), dom) != 0 ||
        ks_eval1_0(0.5 * (dom[0] + dom[1]), reinterpret_cast<ks_ob *>(crv), M) < 0 ||
        ks_cls_pt_crv(K, M, &s, &e) != 1 || e != 0 || ks_eval1_0(s, K, Q) < 0)
        return false;
    const double a = param_on(x, side), b = param_on(partner, side);
    const double lo = std::min(a, b), hi = std::max(a, b);
    return std::hypot(M[0] - Q[0], M[1] - Q[1], M[2] - Q[2]) < tol && s > lo - KS_tol_knot &&
           s < hi + KS_tol_knot;
}

// The record pair of the two rings (taken in step) that passes through the
// run from x to partner, as ks_xff_q_run_done tells it; false without one.
bool run_cover(ks_ffxd *x, ks_ffxd *partner, KS_TEDL *ringA, KS_TEDL *ringB, double tol, KS_TEDL **coverA,
               KS_TEDL **coverB)
{
    *coverA = *coverB = nullptr;
    if (!ringA || !x || !partner || !std::isfinite(tol))
        return false;
    const int side = shared_side(x, partner);
    if (side < 0)
        return false;
    ks_curve *K = ks_edge_of_te(edge_on(x, side));
    const double t = 0.37 * param_on(x, side) + 0.63 * param_on(partner, side);
    double P[3];
    if (!K || !std::isfinite(t) || ks_eval1_0(t, K, P) < 0)
        return false;
    KS_TEDL *ra = ringA, *rb = ringB;
    do {
        ks_curve *crv = ra->te ? ra->te->edge : nullptr;
        if (!crv && rb && rb->te)
            crv = rb->te->edge;
        // A traced pair lies within its own edge tolerance of the true
        // curve, which may exceed tol: a pair joining the run's own two
        // vertices that passes within that, its middle on the run's part of
        // the edge, is the run, and a second pair along it would cut the
        // face twice.  Another pair must come within tol, or a crossing
        // curve would pass for the run.
        double within = tol;
        if (same_ends(ra, x->V_id0, partner->V_id0)) {
            if (ra->te && ra->te->e_tol > within)
                within = ra->te->e_tol;
            if (rb && rb->te && rb->te->e_tol > within)
                within = rb->te->e_tol;
        }
        if (crv) {
            double s = 0.0, Q[3];
            int e = 0;
            if (ks_cls_pt_crv(crv, P, &s, &e) == 1 && e == 0 && ks_eval1_0(s, crv, Q) >= 0) {
                const double d = std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                                           (P[2] - Q[2]) * (P[2] - Q[2]));
                if (d < within && (!(within > tol) || follows_run(crv, K, x, partner, side, within))) {
                    *coverA = ra;
                    *coverB = rb;
                    return true;
                }
            }
        }
        ra = ra->next;
        rb = rb ? rb->next : nullptr;
    } while (ra && ra != ringA);
    return false;
}

// The trimming edge of face f that passes within tol of P, with the
// parameter of its nearest point on the edge's 3-D curve; null when none.
ks_tedge *boundary_edge_at(ks_face *f, const double *P, double tol, double *s)
{
    ks_boundary *b = f->ob;
    if (!b)
        return nullptr;
    do {
        ks_tedge *te = b->te0;
        if (te) {
            do {
                ks_curve *crv = ks_edge_of_te(te);
                double Q[3];
                int e = 0;
                if (crv && ks_cls_pt_crv(crv, P, s, &e) == 1 && e == 0 && ks_eval1_0(*s, crv, Q) >= 0 &&
                    std::hypot(P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]) <= tol)
                    return te;
                te = te->next;
            } while (te && te != b->te0);
        }
        b = b->next;
    } while (b && b != f->ob);
    return nullptr;
}

// The unit normal of te's face (as its surface gives it) where te's p-curve
// meets the point of parameter t on the edge's 3-D curve.
bool normal_along(ks_tedge *te, double t, double N[3])
{
    ks_face *f = te ? ks_face_of_te(te) : nullptr;
    double uv[3] = {0.0, 0.0, 0.0};
    if (!f || !f->srf || !te->pedge || ks_eval1_0(te->revedge ? -t : t, te->pedge, uv) < 0 ||
        ks_eval2_normal(uv[0], uv[1], f->srf, 1, N) < 0)
        return false;
    const double len = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    if (!std::isfinite(len) || !(len > 0.0))
        return false;
    for (int i = 0; i < 3; ++i)
        N[i] /= len;
    return true;
}

// Whether the faces of te0 and te1 have parallel tangent planes at the
// points of parameters t0 and t1 on the edges' 3-D curves.
bool tangent_faces(ks_tedge *te0, double t0, ks_tedge *te1, double t1)
{
    double N0[3], N1[3];
    if (!te0 || !te1 || !normal_along(te0, t0, N0) || !normal_along(te1, t1, N1))
        return false;
    const double C[3] = {N0[1] * N1[2] - N0[2] * N1[1], N0[2] * N1[0] - N0[0] * N1[2],
                         N0[0] * N1[1] - N0[1] * N1[0]};
    return std::sqrt(C[0] * C[0] + C[1] * C[1] + C[2] * C[2]) <= KS_tol_ortho;
}

// The signed distance from the surface of face g of the point a step
// delta into te's face from the point of parameter t on te's 3-D curve, the
// sign that of g's surface normal at the foot; the step is taken square to
// te's p-curve, to its left, where the face lies.  False when it cannot be
// had.
bool step_gap(ks_tedge *te, double t, ks_face *g, double delta, double *gap)
{
    ks_face *f = te ? ks_face_of_te(te) : nullptr;
    if (!f || !f->srf || !g || !g->srf || !te->pedge || !(delta > 0.0))
        return false;
    double uv[3] = {0.0, 0.0, 0.0}, duv[3] = {0.0, 0.0, 0.0}, P[3], Su[3], Sv[3];
    ks_ob *S = reinterpret_cast<ks_ob *>(f->srf);
    if (ks_eval1_1(te->revedge ? -t : t, te->pedge, uv, duv) < 0 || ks_eval2_1(uv[0], uv[1], S, P, Su, Sv) < 0)
        return false;
    const double n[2] = {-duv[1], duv[0]};
    double step[3];
    for (int i = 0; i < 3; ++i)
        step[i] = Su[i] * n[0] + Sv[i] * n[1];
    const double len = std::sqrt(step[0] * step[0] + step[1] * step[1] + step[2] * step[2]);
    if (!std::isfinite(len) || !(len > 0.0))
        return false;
    const double h = delta / len;
    double Q[3], foot[2], F[3], N[3];
    int e = 0;
    ks_ob *G = reinterpret_cast<ks_ob *>(g->srf);
    if (ks_eval2_0(uv[0] + h * n[0], uv[1] + h * n[1], S, Q) < 0 || !ks_cls_pt_srf(g->srf, Q, foot, &e) || e != 0 ||
        ks_eval2_0(foot[0], foot[1], G, F) < 0 || ks_eval2_normal(foot[0], foot[1], G, 1, N) < 0)
        return false;
    const double d = std::hypot(Q[0] - F[0], Q[1] - F[1], Q[2] - F[2]);
    const double side = (Q[0] - F[0]) * N[0] + (Q[1] - F[1]) * N[1] + (Q[2] - F[2]) * N[2];
    if (!std::isfinite(d) || !std::isfinite(side))
        return false;
    *gap = side < 0.0 ? -d : d;
    return true;
}

// Whether the face of te, a step delta into it off te at parameter t, lies
// within tol of the surface of face g: two faces lying on each other do so
// off their common edge too, while faces that only touch along it (a
// torus's tube on a cylinder's wall) part by the step's square times their
// relative curvature.  True when the step cannot be had: the tangent planes
// alone decide then.
bool lies_on_beside(ks_tedge *te, double t, ks_face *g, double delta, double tol)
{
    double gap = 0.0;
    return !step_gap(te, t, g, delta, &gap) || !(std::fabs(gap) > tol);
}

// A hundredth of the length of the run from x to partner on side's edge
// curve K, from the chords through the points at a quarter, half and three
// quarters of it (in X); false when they cannot be had.
bool run_step(ks_ffxd *x, ks_ffxd *partner, int side, ks_curve *K, double X[3][3], double *delta)
{
    const double fs[3] = {0.25, 0.5, 0.75};
    for (int k = 0; k < 3; ++k) {
        const double t = (1.0 - fs[k]) * param_on(x, side) + fs[k] * param_on(partner, side);
        if (!std::isfinite(t) || ks_eval1_0(t, K, X[k]) < 0)
            return false;
    }
    *delta = 0.01 * (std::hypot(X[1][0] - X[0][0], X[1][1] - X[0][1], X[1][2] - X[0][2]) +
                     std::hypot(X[2][0] - X[1][0], X[2][1] - X[1][1], X[2][2] - X[1][2]));
    return std::isfinite(*delta);
}

// The run from x to partner along an edge of one face of the pair: the
// side that edge belongs to, the edge and its curve, the other face, the
// points at a quarter, half and three quarters of the run and the step
// off the edge (run_step).  False when the two share no edge, the edge has
// no twin or curve, or the points cannot be had.
struct RunOnEdge {
    int side = -1;
    ks_tedge *own = nullptr;
    ks_curve *K = nullptr;
    ks_face *other = nullptr;
    double X[3][3] = {};
    double delta = 0.0;
};

bool run_on_edge(ks_ffxd *x, ks_ffxd *partner, ks_fAfBxd *pair, RunOnEdge *r)
{
    r->side = shared_side(x, partner);
    if (r->side < 0)
        return false;
    r->own = edge_on(x, r->side);
    r->K = ks_edge_of_te(r->own);
    r->other = r->side == 0 ? pair->fB : pair->fA;
    if (!r->K || !r->other || !r->own->twin)
        return false;
    return run_step(x, partner, r->side, r->K, r->X, &r->delta);
}

// Whether the run from x to partner goes once round a whole closed
// trimming edge of one face (from a vertex back to it) that lies along the
// other face's boundary too, where one of the two faces lies on the face
// across the other's edge (each tangent plane at three points inside the
// run, and a step off the edge into it still on that face's surface).  That face and the one it lies on are a double wall along the
// loop, settled whole as the pair's coincident faces are; the two faces
// of the pair only touch along a loop each of them has already, and a
// closed chain along it would only repeat that loop, enclosing either the
// whole face a second time or nothing.  Where neither lies on the face
// across, the run stays: the two faces may become neighbours across it.
bool closed_run_along_double_wall(ks_ffxd *x, ks_ffxd *partner, ks_fAfBxd *pair, double tol)
{
    if (x->V_id0 == 0 || x->V_id0 != partner->V_id0)
        return false;
    RunOnEdge r;
    if (!run_on_edge(x, partner, pair, &r))
        return false;
    const int side = r.side;
    ks_tedge *own = r.own;
    ks_curve *K = r.K;
    ks_face *other = r.other;
    const double delta = r.delta;
    bool mine = true, theirs = true;
    const double gap = std::max(tol, KS_tol_dist);
    for (double f : {0.25, 0.5, 0.75}) {
        const double t = (1.0 - f) * param_on(x, side) + f * param_on(partner, side);
        double P[3], s = 0.0;
        if (!std::isfinite(t) || ks_eval1_0(t, K, P) < 0)
            return false;
        ks_tedge *te = boundary_edge_at(other, P, tol, &s);
        if (!te || !te->twin)
            return false;
        // The own face on the face across the other's edge, or the other
        // face on the face across the own edge.  An edge twinned with
        // another edge of its own face (the seam of a torus, closed both
        // ways) has that face across it: a tangency there is the pair's
        // own contact along the run (a torus touching a cylinder's wall
        // along its rim), no wall lying on another.
        ks_face *across_other = ks_face_of_te(te->twin), *across_own = ks_face_of_te(own->twin);
        mine = mine && across_other != other && tangent_faces(own, t, te->twin, s) &&
               lies_on_beside(own, t, across_other, delta, gap);
        theirs = theirs && across_own != ks_face_of_te(own) && tangent_faces(te, s, own->twin, t) &&
                 lies_on_beside(te, s, across_own, delta, gap);
    }
    return mine || theirs;
}

// Whether the run from x to partner, on an edge of one face lying inside
// the other face (along none of its edges), only touches that face there:
// both faces of the edge, a step off it, stand off the other face's
// surface on one side of it at three points inside the run (a cylinder's
// rim on a torus's inner equator, the wall tangent to the tube or just off
// it, the disc beside it outside).  The solids then meet along the edge
// only, and the run would cut the face along a curve that parts nothing.
bool touches_only(ks_ffxd *x, ks_ffxd *partner, ks_fAfBxd *pair, double tol)
{
    RunOnEdge r;
    if (!run_on_edge(x, partner, pair, &r))
        return false;
    const int side = r.side;
    ks_tedge *own = r.own;
    ks_face *other = r.other;
    const double(&X)[3][3] = r.X;
    const double delta = r.delta;
    const double apart = std::max(tol, KS_tol_dist);
    int sense = 0;
    int k = 0;
    for (double f : {0.25, 0.5, 0.75}) {
        const double t = (1.0 - f) * param_on(x, side) + f * param_on(partner, side);
        double s = 0.0;
        if (boundary_edge_at(other, X[k++], apart, &s))
            return false;
        double g0 = 0.0, g1 = 0.0;
        if (!step_gap(own, t, other, delta, &g0) || !step_gap(own->twin, t, other, delta, &g1))
            return false;
        if (!(std::fabs(g0) > apart) || !(std::fabs(g1) > apart) || (g0 > 0.0) != (g1 > 0.0))
            return false;
        const int sg = g0 > 0.0 ? 1 : -1;
        if (sense != 0 && sg != sense)
            return false;
        sense = sg;
    }
    return true;
}

// The oriented unit normal of face f at the point of its surface nearest
// to P; false when it cannot be had.
bool face_normal_at(ks_face *f, const double *P, double N[3])
{
    if (!f || !f->srf)
        return false;
    double uv[2];
    int e = 0;
    if (!ks_cls_pt_srf(f->srf, P, uv, &e) || e != 0 ||
        ks_eval2_normal(uv[0], uv[1], reinterpret_cast<ks_ob *>(f->srf), 1, N) < 0)
        return false;
    if (f->flipnorm)
        for (int i = 0; i < 3; ++i)
            N[i] = -N[i];
    return std::isfinite(N[0]) && std::isfinite(N[1]) && std::isfinite(N[2]);
}

// Whether faces f and g lie on one surface within the distance
// tolerance and face the same way at P.
bool same_wall(ks_face *f, ks_face *g, const double *P)
{
    if (!f || !g || f == g || !f->srf || !g->srf)
        return false;
    double gap = 0.0, Nf[3], Ng[3];
    int e = 0;
    int ov = ks_xss_q_spec_ov(f->srf, g->srf, KS_tol_dist, &gap, &e);
    if (e != 0)
        return false;
    if (ov == -1)
        ov = ks::free_surfaces_coincide(f->srf, g->srf, KS_tol_dist);
    if (ov != 1)
        return false;
    if (!face_normal_at(f, P, Nf) || !face_normal_at(g, P, Ng))
        return false;
    return Nf[0] * Ng[0] + Nf[1] * Ng[1] + Nf[2] * Ng[2] > 0.0;
}

// Whether the run from x to partner lies on an edge of each face where the
// two solids' corners coincide: the run is a trimming edge of both faces
// (teA of face A, teB of face B), face A's neighbour across teA lies on
// face B and face B's neighbour across teB on face A, each facing the same
// way.  Then every face at the edge lies on a face of the other solid, the
// pairs of those coincident faces settle how they go, and the run would
// only cut each face along its own boundary -- within the tolerance it is
// the edge both solids already have.  (Two solids whose corners differ by
// less than the tolerance, one turned against the other by a hair, find
// such runs at corners where the crossings happen to pick the edge the
// run follows.)
bool corner_of_both(ks_ffxd *x, ks_ffxd *partner, ks_fAfBxd *pair)
{
    ks_tedge *teA = edge_on(x, 0), *teB = edge_on(x, 1);
    if (!teA || !teB || teA != edge_on(partner, 0) || teB != edge_on(partner, 1) || !teA->twin || !teB->twin)
        return false;
    ks_face *gA = ks_face_of_te(teA->twin), *gB = ks_face_of_te(teB->twin);
    if (!gA || !gB || gA == pair->fA || gB == pair->fB)
        return false;
    for (const double *P : {x->P, partner->P})
        if (!same_wall(pair->fA, gB, P) || !same_wall(gA, pair->fB, P))
            return false;
    return true;
}

// Takes the record out of its ring and deletes it with its edge; the
// ring's head moves on when it was the head.
void drop_from(KS_TEDL **ring, KS_TEDL *rec)
{
    if (*ring == rec)
        *ring = rec->next != rec ? rec->next : nullptr;
    ks_db_tedl_one(&rec);
}

// Whether x is a crossing on a line of tangency (tangency code 1 or -1,
// the faces touching, not lying on each other) whose direction runs along
// the edge's tangent (along = T . D, tn = |T|): the tangency classification
// set that direction from the corner the line leaves, and a run on the
// line follows it, with or against the edge's loop (down a cylinder's
// seam edge, along a box edge that ends at the corner).
bool tangent_along(const ks_ffxd *x, double along, double tn)
{
    return (x->dir1 == 1 || x->dir1 == -1) && std::isfinite(along) && std::isfinite(tn) && tn > 0.0 &&
           std::fabs(along) >= KS_tol_parall * tn;
}

} // namespace

extern "C" {

ks_ffxd *ks_xff_next_on_te(ks_ffxd *x, ks_fAfBxd *pair, int side, int dir, ks_tedge *te, double t)
{
    if (!pair || !pair->ffxd || !te || (dir != 1 && dir != -1) || (side != 0 && side != 1) ||
        !std::isfinite(t))
        return nullptr;
    ks_ffxd *best = nullptr;
    double best_t = 0.0;
    ks_ffxd *y = pair->ffxd;
    do {
        if (y != x && y->dir0 > 0 && edge_on(y, side) == te) {
            const double ty = param_on(y, side);
            if (dir > 0 ? ty > t + KS_tol_knot && (!best || ty < best_t)
                        : ty < t - KS_tol_knot && (!best || ty > best_t)) {
                best = y;
                best_t = ty;
            }
        }
        y = y->next;
    } while (y && y != pair->ffxd);
    return best;
}

ks_ffxd *ks_xff_run_partner(ks_ffxd *x, ks_fAfBxd *pair)
{
    if (!x || !pair || !pair->fA || !pair->fB)
        return nullptr;
    double P[3], T[3];
    ks_tedge *te = edge_on(x, 0);
    ks_curve *crv = te ? ks_edge_of_te(te) : nullptr;
    if (crv) {
        if (!std::isfinite(x->tA) || ks_eval_crv_0_t(x->tA, crv, P, T) < 0)
            return nullptr;
        int d = te->revedge == pair->fA->flipnorm ? 1 : -1;
        // A line of tangency along the edge runs as the crossing's direction
        // says: down a cylinder's seam edge it may run against the loop.
        const double along = T[0] * x->D[0] + T[1] * x->D[1] + T[2] * x->D[2];
        const double tn = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
        if (tangent_along(x, along, tn))
            d = along > 0.0 ? 1 : -1;
        for (int i = 0; i < 3; ++i)
            x->D[i] = d * T[i];
        return ks_xff_next_on_te(x, pair, 0, d, te, x->tA);
    }
    te = edge_on(x, 1);
    crv = te ? ks_edge_of_te(te) : nullptr;
    if (!crv || !pair->fA->srf || !pair->fB->srf)
        return nullptr;
    double NA[3], NB[3];
    if (ks_eval2_normal(x->uvA[0], x->uvA[1], pair->fA->srf, 1, NA) < 0 ||
        ks_eval2_normal(x->uvB[0], x->uvB[1], pair->fB->srf, 1, NB) < 0 || !std::isfinite(x->tB) ||
        ks_eval_crv_0_t(x->tB, crv, P, T) < 0)
        return nullptr;
    for (int i = 0; i < 3; ++i) {
        if (pair->fA->flipnorm)
            NA[i] = -NA[i];
        if (pair->fB->flipnorm)
            NB[i] = -NB[i];
    }
    const double dot = NA[0] * NB[0] + NA[1] * NB[1] + NA[2] * NB[2];
    if (!std::isfinite(dot))
        return nullptr;
    // Where the faces cross, the crossing's direction is the intersection
    // curve's, set from the two normals, and the records along the edge
    // were ordered by it (a closed edge's seam point is its start or its end
    // as the run leaves or reaches it): the run follows it.  So too where
    // the normals lie within half a degree of each other but the crossing
    // was classified transversal, the faces meeting at a thin wedge (a flat
    // dish's side under a frustum's top disc, its rim on the dish): the
    // side face B keeps is the same for both operands turned inside out,
    // the direction of the crossing too.  Only where the faces lie on each
    // other is there no such direction, and the run goes by the side face
    // B keeps.
    int d;
    const double along = T[0] * x->D[0] + T[1] * x->D[1] + T[2] * x->D[2];
    const double tn = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
    const bool crossing = std::fabs(dot) < KS_tol_parall || (x->dir1 == 0 && std::fabs(dot) < 1.0 &&
                                                               std::fabs(along) >= KS_tol_parall * tn);
    if ((crossing && std::isfinite(along) && along != 0.0) || tangent_along(x, along, tn)) {
        d = along > 0.0 ? 1 : -1;
    } else {
        d = ((pair->fB->flipnorm == te->revedge) == (dot < 0.0)) ? 1 : -1;
        for (int i = 0; i < 3; ++i)
            x->D[i] = d * T[i];
    }
    return ks_xff_next_on_te(x, pair, 1, d, te, x->tB);
}

void ks_xff_run_tedls(ks_ffxd *x, ks_ffxd *partner, ks_fAfBxd *pair, double tol, KS_TEDL **a, KS_TEDL **b,
                      int *err)
{
    if (a)
        *a = nullptr;
    if (b)
        *b = nullptr;
    if (!x || !partner || !pair || !pair->fA || !pair->fB || !a || !b || !err)
        return;
    if (!usable_tol(tol)) {
        *err = 1;
        return;
    }
    ks_tedge *teA = edge_on(x, 0) == edge_on(partner, 0) ? edge_on(x, 0) : nullptr;
    ks_tedge *teB = edge_on(x, 1) == edge_on(partner, 1) ? edge_on(x, 1) : nullptr;
    // The edge with the tighter tolerance gives the curve; face A's on a tie.
    const int side = teA && (!teB || teA->e_tol <= teB->e_tol) ? 0 : (teB ? 1 : -1);
    if (side < 0)
        return;
    ks_tedge *src = side == 0 ? teA : teB;
    ks_face *other = side == 0 ? pair->fB : pair->fA;
    ks_curve *K = ks_edge_of_te(src);
    const double tx = param_on(x, side), tp = param_on(partner, side);
    if (!K || !src->pedge || !std::isfinite(tx) || !std::isfinite(tp) || !other->srf)
        return;
    const double lo = tx < tp ? tx : tp, hi = tx < tp ? tp : tx;
    if (!cut_not_empty(K, lo, hi))
        return;

    ks_curve *C = ks_crv_trim(K, lo, hi);
    if (!C) {
        *err = 1;
        return;
    }
    if (tx > tp)
        ks_crv_rev_dir(C);
    ks_spline *first = C->bs0, *last = C->bs0->prev;
    if (ks_bs_end_trim(*first->node0->t, *first->noden->t, first) < 0 ||
        (last != first && ks_bs_end_trim(*last->node0->t, *last->noden->t, last) < 0)) {
        ks_db_crv(&C);
        *err = 1;
        return;
    }
    set_ends(C, x->P, partner->P);
    double dom[2];
    if (ks_dom_def_crv(C, dom) != 0) {
        ks_db_crv(&C);
        return;
    }

    // The own face's uv curve: cut from the existing edge's own.
    const double p0 = src->revedge ? -tx : tx, p1 = src->revedge ? -tp : tp;
    const double plo = p0 < p1 ? p0 : p1, phi = p0 < p1 ? p1 : p0;
    if (!cut_not_empty(src->pedge, plo, phi)) {
        ks_db_crv(&C);
        return;
    }
    ks_curve *pcOwn = ks_crv_trim(src->pedge, plo, phi);
    bool refused = !pcOwn;
    if (pcOwn)
        pcOwn = as_one_spline(pcOwn, &refused);
    if (refused || ks_bs_end_trim(plo, phi, pcOwn->bs0) < 0) {
        ks_db_crv(&pcOwn);
        ks_db_crv(&C);
        *err = 1;
        return;
    }
    ks_set_box_crv(pcOwn);
    pcOwn->form = -2;
    if (p0 > p1)
        ks_crv_rev_dir(pcOwn);

    // The other face's uv curve: exact on a flat patch, else fitted to the
    // 3-D curve.
    ks_curve *joined = nullptr;
    if (affine_patch(other->srf)) {
        joined = flat_pcurve(C, other->srf, &refused);
        if (refused) {
            ks_db_crv(&pcOwn);
            ks_db_crv(&C);
            *err = 1;
            return;
        }
    }
    int e = 0;
    ks_boundary *bnd = joined ? nullptr : ks_bnd_bseg_cof(C, other, tol, tol, &e);
    if (!joined && (e != 0 || !bnd)) {
        if (bnd) {
            while (bnd) {
                ks_boundary *nx = (bnd->next && bnd->next != bnd) ? bnd->next : nullptr;
                ks_db_bnd(&bnd);
                bnd = nx;
            }
        }
        ks_db_crv(&pcOwn);
        ks_db_crv(&C);
        if (e != 0)
            *err = e;
        return;
    }
    if (!joined)
        joined = take_pcurves(bnd);
    ks_spline *merged = joined ? ks_bs_crv(joined) : nullptr;
    const bool had = joined != nullptr;
    ks_db_crv(&joined);
    ks_curve *pcOther = merged ? ks_crv_bs(merged) : nullptr;
    if (merged && !pcOther)
        ks_db_bs_loop(&merged);
    if (had && !pcOther) {
        ks_db_crv(&pcOwn);
        ks_db_crv(&C);
        *err = 1;
        return;
    }
    double pdom[2];
    const bool fits = pcOther && pcOther->nbs == 1 && ks_get_form_bs(pcOther->bs0) != -1 &&
                      ks_dom_def_crv(pcOther, pdom) == 0 && std::fabs(pdom[0] - dom[0]) <= KS_tol_knot &&
                      std::fabs(pdom[1] - dom[1]) <= KS_tol_knot;
    if (!fits) {
        ks_db_crv(&pcOther);
        ks_db_crv(&pcOwn);
        ks_db_crv(&C);
        return;
    }

    ks_curve *pcA = side == 0 ? pcOwn : pcOther;
    ks_curve *pcB = side == 0 ? pcOther : pcOwn;
    double xa[2], xb[2], pa[2], pb[2];
    end_uv(x, 0, pair->fA, tol, xa);
    end_uv(partner, 0, pair->fA, tol, pa);
    end_uv(x, 1, pair->fB, tol, xb);
    end_uv(partner, 1, pair->fB, tol, pb);
    set_uv_ends(pcA, pair->fA->srf, xa, pa);
    set_uv_ends(pcB, pair->fB->srf, xb, pb);
    ks_crv_re_par(dom[0], pcA);
    ks_crv_re_par(dom[0], pcB);

    ks_tedge *nA = ks_bld_te(nullptr, nullptr, nullptr, C, tol, 0, 2, 0, pcA, tol, nullptr);
    if (!nA) {
        ks_db_crv(&pcA);
        ks_db_crv(&pcB);
        ks_db_crv(&C);
        *err = 1;
        return;
    }
    ks_tedge *nB = ks_bld_te(nullptr, nullptr, nullptr, nullptr, tol, 0, 2, 0, pcB, tol, nA);
    if (!nB) {
        ks_db_crv(&pcB);
        ks_db_te(&nA);
        *err = 1;
        return;
    }
    KS_TEDL *ra = ks_bld_tedl_data(nullptr, nullptr, x->V_id0, partner->V_id0, nA, x->dir1, partner->dir1, 3, 0);
    if (!ra) {
        ks_db_te(&nB);
        ks_db_te(&nA);
        *err = 1;
        return;
    }
    KS_TEDL *rb = ks_bld_tedl_data(nullptr, nullptr, x->V_id0, partner->V_id0, nB, x->dir1, partner->dir1, 3, 0);
    if (!rb) {
        ks_db_te(&nB);
        ks_db_tedl_one(&ra);
        *err = 1;
        return;
    }
    // The run's ends are the crossings it runs between.  A search by
    // direction (ks_xff_tedls_ote) may not find the one where it ends: on
    // faces that coincide the direction a crossing was given need not be
    // the run's.
    ra->ote0 = x->teA, ra->t0 = x->tA, ra->eonf0 = x->codeA;
    ra->ote1 = partner->teA, ra->t1 = partner->tA, ra->eonf1 = partner->codeA;
    rb->ote0 = x->teB, rb->t0 = x->tB, rb->eonf0 = x->codeB;
    rb->ote1 = partner->teB, rb->t1 = partner->tB, rb->eonf1 = partner->codeB;
    *a = ra;
    *b = rb;
}

int ks_xff_q_run_done(ks_ffxd *x, ks_ffxd *partner, KS_TEDL *ringA, KS_TEDL *ringB, double tol)
{
    KS_TEDL *a = nullptr, *b = nullptr;
    return run_cover(x, partner, ringA, ringB, tol, &a, &b) ? 1 : 0;
}

int ks_xff_tedls_ov(ks_fAfBxd *pair, double tol, KS_TEDL **nteA, KS_TEDL **nteB, int *err)
{
    if (nteA)
        *nteA = nullptr;
    if (nteB)
        *nteB = nullptr;
    if (!pair || !pair->fA || !pair->fB || !nteA || !nteB || !err || !pair->fA->srf || !pair->fB->srf)
        return 0;
    if (!usable_tol(tol)) {
        *err = 1;
        return 0;
    }
    double gap = 0.0;
    int ov = ks_xss_q_spec_ov(pair->fA->srf, pair->fB->srf, KS_tol_dist, &gap, err);
    if (*err)
        return 0;
    if (ov == -1) {
        // A surface of no recognised kind: the same point set all the same?
        ov = ks::free_surfaces_coincide(pair->fA->srf, pair->fB->srf, KS_tol_dist);
        if (ov < 0) {
            *err = 1;
            return 0;
        }
    }
    if (ov != 1)
        return 0;
    ks_ffxd *x = pair->ffxd;
    if (!x)
        return 1;
    do {
        if (x->dir0 < 0) {
            ks_ffxd *partner = ks_xff_run_partner(x, pair);
            if (partner) {
                KS_TEDL *a = nullptr, *b = nullptr;
                ks_xff_run_tedls(x, partner, pair, tol, &a, &b, err);
                if (*err)
                    return 0;
                if (a) {
                    append(nteA, a);
                    append(nteB, b);
                }
            }
        }
        x = x->next;
    } while (x && x != pair->ffxd);
    return 1;
}

int ks_xff_tedls_runs(ks_fAfBxd *pair, double tol, KS_TEDL **nteA, KS_TEDL **nteB, int *err)
{
    if (!pair || !pair->fA || !pair->fB || !nteA || !nteB || !err || !pair->ffxd)
        return 0;
    if (!usable_tol(tol)) {
        *err = 1;
        return 0;
    }
    int count = 0;
    ks_ffxd *x = pair->ffxd;
    do {
        if (x->dir0 < 0) {
            ks_ffxd *partner = ks_xff_run_partner(x, pair);
            KS_TEDL *ca = nullptr, *cb = nullptr;
            const bool covered = partner && run_cover(x, partner, *nteA, *nteB, tol, &ca, &cb);
            // A traced pair between the run's own vertices only follows the
            // existing edge within its tolerance: the run, cut from that
            // edge, takes its place.
            const bool replace = covered && cb && same_ends(ca, x->V_id0, partner->V_id0) &&
                                 std::max(ca->te ? ca->te->e_tol : 0.0, cb->te ? cb->te->e_tol : 0.0) > tol;
            if (partner && (!covered || replace) && !closed_run_along_double_wall(x, partner, pair, tol) &&
                !corner_of_both(x, partner, pair) && !touches_only(x, partner, pair, tol)) {
                KS_TEDL *a = nullptr, *b = nullptr;
                ks_xff_run_tedls(x, partner, pair, tol, &a, &b, err);
                if (*err)
                    return count;
                if (a) {
                    if (replace) {
                        drop_from(nteA, ca);
                        drop_from(nteB, cb);
                    }
                    ks_xff_tedls_ote(pair, &a, &b);
                    ks_xff_tedls_pe(pair, &a, &b);
                    append(nteA, a);
                    append(nteB, b);
                    ++count;
                }
            }
        }
        x = x->next;
    } while (x && x != pair->ffxd);
    return count;
}

} // extern "C"
