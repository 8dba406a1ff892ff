// Old trimming edges split at the crossings that became vertices, and the
// end references of the new edges renewed onto the pieces.
#include "boolean/new_edges/edge_refinement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "boolean/records/crossing_lookup.h"
#include "curve/editing/curve_division.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "eval/curve_eval.h"
#include "eval/span_location.h"
#include "eval/surface_eval.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/cached_box_internal.h"
#include "object/parametric/parametric.h"
#include "object/topology/tedge_accessors.h"
#include "topology/records/topology_builders.h"

namespace {

constexpr int kRefineRoutine = 6096;
constexpr int kSplitRoutine = 6098;
constexpr int kRefRoutine = 6358;

void fail(int routine, int location, int *err)
{
    int code = 0;
    ks_error(routine, location, KS_ERR_KIND_FAIL, 2, &code);
    *err = 1;
}

void set_piece(ks_tefxdp *p, ks_tedge *te) { p->work = static_cast<int64_t>(reinterpret_cast<intptr_t>(te)); }

bool domain(const ks_curve *c, double *a, double *b)
{
    if (!c || !c->bs0 || !c->bs0->prev || !c->bs0->node0 || !c->bs0->node0->t || !c->bs0->prev->noden ||
        !c->bs0->prev->noden->t)
        return false;
    *a = *c->bs0->node0->t;
    *b = *c->bs0->prev->noden->t;
    return true;
}

ks_surface *surface_of(const ks_tedge *te)
{
    return te && te->owner && te->owner->owner ? te->owner->owner->srf : nullptr;
}

// The knots d < e of the span of crv holding t, and whether that span is
// the first or the last of its spline.
bool span_at(ks_curve *crv, double t, double *d, double *e, bool *first, bool *last)
{
    if (ks_find_bs(t, crv) < 0 || !crv->bs)
        return false;
    ks_spline *bs = crv->bs;
    ks_find_cnode(t, bs);
    ks_cnode *n = bs->node;
    if (!n || !n->t || !n->next || !n->next->t || !bs->node0 || !bs->noden)
        return false;
    ks_cnode *m = n->next;
    while (m && m->t == n->t)
        m = m->next;
    if (!m || !m->t)
        return false;
    *d = *n->t;
    *e = *m->t;
    *first = !(*d > *bs->node0->t);
    *last = !(*e < *bs->noden->t);
    return *e > *d;
}

// Knot snapping of one p-curve parameter *s on the p-curve of te: to a
// knot within a tenth of its span when the gap is below KS_tol_knot or the
// surface points agree within max(KS_tol_dist, te's pe_tol).
void snap_pcurve(ks_tedge *te, double *s)
{
    if (!te || !te->pedge)
        return;
    double d, e;
    bool first, last;
    if (!span_at(te->pedge, *s, &d, &e, &first, &last))
        return;
    ks_surface *srf = surface_of(te);
    const double h = (e - d) / 10.0;
    const double lim = std::max(KS_tol_dist, te->pe_tol);
    auto near_on_surface = [&](double k) {
        if (!srf)
            return false;
        double a[3], b[3], P[3], Q[3];
        if (ks_eval_crv_0(*s, reinterpret_cast<ks_ob *>(te->pedge), a) < 0 ||
            ks_eval_crv_0(k, reinterpret_cast<ks_ob *>(te->pedge), b) < 0)
            return false;
        if (ks_eval_srf_0(a[0], a[1], srf, P) < 0 || ks_eval_srf_0(b[0], b[1], srf, Q) < 0)
            return false;
        return ks_v_dist(P, Q, 3) <= lim;
    };
    if (*s - d < h && !first) {
        if (*s - d < KS_tol_knot || near_on_surface(d)) {
            *s = d;
            return;
        }
    }
    if (e - *s < h && !last) {
        if (e - *s < KS_tol_knot || near_on_surface(e))
            *s = e;
    }
}

// A crossing moved onto the knot k of side's 3-D curve: its parameter *s
// on side's p-curve moves to the same parameter (+-k) only where the
// p-curve's image there lies at the 3-D curve's point k.  A p-curve shares
// its 3-D curve's domain but not always its pace (a p-curve fitted to a
// traced piece runs ahead or behind it), and cut at a parameter that is
// not the crossing's it would run past the joint and be pulled back to it
// there: a hook off its edge.  False leaves *s alone.
bool follow_knot(ks_tedge *side, double k, double *s)
{
    ks_surface *srf = surface_of(side);
    ks_curve *E = side ? ks_edge_of_te(side) : nullptr;
    if (!srf || !E || !side->pedge)
        return false;
    const double sk = side->revedge ? -k : k;
    double uv[3] = {0, 0, 0}, Q[3], K[3];
    if (ks_eval_crv_0(sk, reinterpret_cast<ks_ob *>(side->pedge), uv) < 0 ||
        ks_eval_srf_0(uv[0], uv[1], srf, Q) < 0 || ks_eval_crv_0(k, reinterpret_cast<ks_ob *>(E), K) < 0)
        return false;
    if (!(ks_v_dist(Q, K, 3) <= std::max(KS_tol_dist, side->pe_tol)))
        return false;
    *s = sk;
    return true;
}

// Snaps the crossing onto a knot of the 3-D curve (each p-curve parameter
// following it where its p-curve keeps pace there), else its two p-curve
// parameters on their own p-curves.
void snap(ks_tedge *te, ks_tefxdp *p)
{
    ks_tedge *tw = te->twin;
    if (te->edge) {
        double d, e;
        bool first, last;
        if (span_at(te->edge, p->t, &d, &e, &first, &last)) {
            const double h = (e - d) / 10.0;
            const double lim = std::max(te->e_tol, KS_tol_dist);
            auto near = [&](double k) {
                double A[3], B[3];
                if (ks_eval_crv_0(p->t, reinterpret_cast<ks_ob *>(te->edge), A) < 0 ||
                    ks_eval_crv_0(k, reinterpret_cast<ks_ob *>(te->edge), B) < 0)
                    return false;
                return ks_v_dist(A, B, 3) <= lim;
            };
            double k = 0.0;
            bool move = false;
            if (p->t - d < h && !first && (p->t - d < KS_tol_knot || near(d))) {
                k = d;
                move = true;
            } else if (e - p->t < h && !last && (e - p->t < KS_tol_knot || near(e))) {
                k = e;
                move = true;
            }
            if (move) {
                p->t = k;
                if (!follow_knot(te, k, &p->s))
                    snap_pcurve(te, &p->s);
                if (tw && !follow_knot(tw, k, &p->s_twin))
                    snap_pcurve(tw, &p->s_twin);
                return;
            }
        }
    }
    snap_pcurve(te, &p->s);
    if (tw)
        snap_pcurve(tw, &p->s_twin);
}

// Moves the first or the last control point of the curve (the ends of a
// clamped curve) to X.  The last control point sits m - 1 nodes after the
// domain end: noden's own point is an inner one for degree 2 and more.
void set_end_point(ks_curve *c, bool at_end, const double *X)
{
    if (!c || !c->bs0)
        return;
    ks_spline *bs = at_end ? c->bs0->prev : c->bs0;
    if (!bs || !bs->node0 || !bs->noden)
        return;
    ks_cnode *node = bs->node0;
    if (at_end) {
        node = bs->noden;
        for (int k = 1; k < bs->m && node; ++k)
            node = node->next;
    }
    double *Pw = node ? node->Pw : nullptr;
    if (!Pw)
        return;
    const double w = bs->rat == -1 ? Pw[bs->dim] : 1.0;
    for (int i = 0; i < bs->dim; ++i)
        Pw[i] = X[i] * w;
    ks::mark_box_stale(bs->box);
    ks::mark_box_stale(c->box);
}

// Joins the front part back onto the curve it was cut from; the whole curve
// ends up in *whole (the front object, the emptied rest freed).
void rejoin(ks_curve *front, ks_curve **whole)
{
    if (!front)
        return;
    ks_crv_combine(front, *whole);
    ks_db_crv(whole);
    *whole = front;
}

// The piece of the divided curve that comes first in loop order.
double joint_tol(ks_surface *srf, const double *uv, const double *P)
{
    double S[3];
    if (!srf || ks_eval_srf_0(uv[0], uv[1], srf, S) < 0)
        return KS_tol_dist;
    const double d = ks_v_dist(S, P, 3);
    if (d < KS_tol_mach10)
        return 0.0;
    return std::max(d, KS_tol_dist);
}

// The point of the curve at the start or end of its domain (from inside
// it, as the loop checks take it); false when it cannot be had.
bool end_point(ks_curve *c, bool at_end, double *X)
{
    double a, b;
    if (c->dim != 3 || !domain(c, &a, &b))
        return false;
    ks_ob *ob = reinterpret_cast<ks_ob *>(c);
    return (at_end ? ks_evalb1_0(b, ob, X) : ks_eval1_0(a, ob, X)) >= 0;
}

// How far an end of a piece lies from the joint P: the point where the
// curve was cut (*before*, when known) and the point it evaluates to once
// set to P.  The end moves from the former to the latter, and a rational
// end set to P evaluates to it only up to rounding.
double end_gap(ks_curve *c, bool at_end, const double *before, bool known, const double *P)
{
    double X[3];
    double d = known ? ks_v_dist(before, P, 3) : 0.0;
    if (end_point(c, at_end, X))
        d = std::max(d, ks_v_dist(X, P, 3));
    return d;
}

void raise_e_tol(ks_tedge *te, double d)
{
    if (te)
        te->e_tol = std::max(te->e_tol, d);
}

void raise(ks_tedge *te, double d)
{
    if (!te)
        return;
    te->e_tol = std::max(te->e_tol, d);
    te->pe_tol = std::max(te->pe_tol, d);
}

// How far the p-curve of te, carried through its face's surface, lies from
// the 3-D curve at the quarter points of its domain (where the checks of a
// trimming edge look); 0 when nothing can be measured.  The point at the
// same parameter settles most samples; the nearest point of the curve,
// searched from there, the others.  A stray found is given a millionth more
// and a few units of rounding, as the checks measure it anew and their own
// search of the nearest point may end a little elsewhere.
double interior_stray(ks_tedge *te)
{
    ks_surface *srf = surface_of(te);
    ks_curve *E = te ? ks_edge_of_te(te) : nullptr;
    double a, b;
    if (!srf || !E || !te->pedge || !domain(te->pedge, &a, &b))
        return 0.0;
    ks_ob *pc = reinterpret_cast<ks_ob *>(te->pedge), *ec = reinterpret_cast<ks_ob *>(E);
    const double within = te->e_tol + te->pe_tol;
    double worst = 0.0, size = 1.0;
    for (double f : {0.25, 0.5, 0.75}) {
        const double s = a + f * (b - a);
        double uv[3] = {0, 0, 0}, Q[3], R[3];
        double t = te->revedge ? -s : s;
        if (ks_eval_crv_0(s, pc, uv) < 0 || ks_eval_srf_0(uv[0], uv[1], srf, Q) < 0 || ks_eval_crv_0(t, ec, R) < 0)
            continue;
        double d = ks_v_dist(Q, R, 3);
        if (d > within) {
            if (rma_clspt_crv(ec, Q, 5, &t) != 0 || ks_eval_crv_0(t, ec, R) < 0)
                continue;
            d = ks_v_dist(Q, R, 3);
        }
        worst = std::max(worst, d);
        size = std::max({size, std::fabs(Q[0]), std::fabs(Q[1]), std::fabs(Q[2])});
    }
    return worst > 0.0 ? worst * (1.0 + 1e-6) + 8.0 * KS_tol_mach * size : 0.0;
}

// A piece of a divided edge lies along the part of the curves it was cut
// from, so it strays from its 3-D curve as far as the whole edge did there
// -- and an operand's edge may stray a little beyond its own tolerances
// between the points its checks look at.  The piece's checks look at other
// points, so the pair of twins is given the tolerance the piece's curves
// meet there.  A stray beyond twice the tolerances the edge came with is no
// longer "a little": it is left for the result's checks to refuse.
void cover_interior(ks_tedge *te)
{
    if (!te)
        return;
    ks_tedge *tw = te->twin;
    double need = 0.0, cap = std::max(KS_tol_dist, te->e_tol + te->pe_tol);
    for (ks_tedge *side : {te, tw}) {
        if (!side)
            continue;
        const double d = interior_stray(side);
        if (d > side->e_tol + side->pe_tol)
            need = std::max(need, d - side->pe_tol);
        cap = std::min(cap, std::max(KS_tol_dist, side->e_tol + side->pe_tol));
    }
    if (need > 0.0 && need <= cap) {
        raise_e_tol(te, need);
        raise_e_tol(tw, need);
    }
}

// Splits te (and its twin) at crossing p; the new piece (holding the part of
// the 3-D curve before p) or null when a division fails (reported).
ks_tedge *split(ks_tedge *te, ks_tefxdp *p, bool last_cut, int *err)
{
    ks_tedge *tw = te->twin;
    // The p-curves first: a failure then leaves nothing to undo but them.
    ks_curve *frontP = ks_crv_div(te->pedge, p->s);
    if (!frontP || frontP == te->pedge) {
        fail(kSplitRoutine, 1, err);
        return nullptr;
    }
    ks_curve *frontT = nullptr;
    if (tw) {
        frontT = ks_crv_div(tw->pedge, p->s_twin);
        if (!frontT || frontT == tw->pedge) {
            rejoin(frontP, &te->pedge);
            fail(kSplitRoutine, 1, err);
            return nullptr;
        }
    }
    ks_curve *front3 = nullptr;
    if (te->edge) {
        front3 = ks_crv_div(te->edge, p->t);
        if (!front3 || front3 == te->edge) {
            rejoin(frontP, &te->pedge);
            if (tw)
                rejoin(frontT, &tw->pedge);
            fail(kSplitRoutine, 1, err);
            return nullptr;
        }
    }
    // Pieces: n on te's side, nt on the twin's.
    ks_curve *np = te->revedge ? te->pedge : frontP;
    ks_curve *keepP = te->revedge ? frontP : te->pedge;
    ks_tedge *n = te->revedge
                      ? ks_bld_te(te->next, te, te->owner, front3, te->e_tol, 1, te->gcon, te->mono, np,
                                  te->pe_tol, nullptr)
                      : ks_bld_te(te, te->prev, te->owner, front3, te->e_tol, 0, te->gcon, te->mono, np,
                                  te->pe_tol, nullptr);
    ks_tedge *nt = nullptr;
    ks_curve *ntp = nullptr, *keepT = nullptr;
    if (n && tw) {
        ntp = tw->revedge ? tw->pedge : frontT;
        keepT = tw->revedge ? frontT : tw->pedge;
        nt = tw->revedge ? ks_bld_te(tw->next, tw, tw->owner, nullptr, te->e_tol, 1, tw->gcon, tw->mono,
                                     ntp, tw->pe_tol, n)
                         : ks_bld_te(tw, tw->prev, tw->owner, nullptr, te->e_tol, 0, tw->gcon, tw->mono,
                                     ntp, tw->pe_tol, n);
    }
    if (!n || (tw && !nt)) {
        if (n) {
            // Out of the loop first: its neighbours stay linked to each other.
            n->prev->next = n->next;
            n->next->prev = n->prev;
            n->next = n->prev = n;
            n->owner = nullptr;
            n->edge = n->pedge = nullptr;
            ks_db_te(&n);
        }
        if (te->edge)
            rejoin(front3, &te->edge);
        rejoin(frontP, &te->pedge);
        if (tw)
            rejoin(frontT, &tw->pedge);
        fail(kSplitRoutine, 1, err);
        return nullptr;
    }
    te->pedge = keepP;
    if (tw)
        tw->pedge = keepT;
    n->twin = nt;
    if (nt)
        nt->twin = n;
    // The new pieces' p-curves on the domain of their 3-D part.
    double a = 0.0, b = 0.0;
    if (front3 && domain(front3, &a, &b)) {
        if (te->revedge)
            ks_crv_chv_ln(np, -b, -a);
        else
            ks_crv_chv_ln(np, a, b);
        if (nt) {
            if (tw->revedge)
                ks_crv_chv_ln(ntp, -b, -a);
            else
                ks_crv_chv_ln(ntp, a, b);
        }
    }
    if (last_cut && te->edge && domain(te->edge, &a, &b)) {
        if (te->revedge)
            ks_crv_chv_ln(te->pedge, -b, -a);
        else
            ks_crv_chv_ln(te->pedge, a, b);
        if (tw) {
            if (tw->revedge)
                ks_crv_chv_ln(tw->pedge, -b, -a);
            else
                ks_crv_chv_ln(tw->pedge, a, b);
        }
    }
    // Joint at P: 3-D ends set to P, p-curves meet at the crossing's uv.
    // The ends move there from where the curve was cut, and may evaluate
    // beside P by rounding: the pieces' tolerances (and their twins') cover
    // both, as the new edges meeting them at P rely on it.
    if (front3) {
        double F[3], R[3];
        const bool hasF = end_point(front3, true, F), hasR = end_point(te->edge, false, R);
        set_end_point(front3, true, p->P);
        set_end_point(te->edge, false, p->P);
        double g = std::max(end_gap(front3, true, F, hasF, p->P), end_gap(te->edge, false, R, hasR, p->P));
        if (g > 0.0) {
            // A few units of rounding more: the checks measure it anew.
            g += 8.0 * KS_tol_mach *
                 std::max({1.0, std::fabs(p->P[0]), std::fabs(p->P[1]), std::fabs(p->P[2])});
            raise_e_tol(n, g);
            raise_e_tol(te, g);
            raise_e_tol(nt, g);
            raise_e_tol(tw, g);
        }
    }
    // The p-curve holding parameters before s ends at uv, the other starts.
    set_end_point(frontP, true, p->uv);
    set_end_point(te->revedge ? np : te->pedge, false, p->uv);
    if (tw) {
        set_end_point(frontT, true, p->uv_twin);
        set_end_point(tw->revedge ? ntp : tw->pedge, false, p->uv_twin);
    }
    const double d = joint_tol(surface_of(te), p->uv, p->P);
    raise(n, d);
    raise(te, d);
    if (tw) {
        const double dt = joint_tol(surface_of(tw), p->uv_twin, p->P);
        raise(nt, dt);
        raise(tw, dt);
    }
    return n;
}

} // namespace

extern "C" {

void ks_te_refine(ks_tefxdh *list, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!list || !list->tefxde)
        return;
    ks_tefxde *r = list->tefxde;
    do {
        ks_tedge *te = r->te;
        ks_tefxdp *head = r->tefxdp;
        if (te && head) {
            ks_curve *c = te->edge ? te->edge : te->pedge;
            double a, b;
            if (!domain(c, &a, &b)) {
                r = r->next;
                continue;
            }
            ks_tefxdp *pending = nullptr;
            // Pieces of an edge held to the distance tolerance (its own
            // ones within it) are measured against that by every check and
            // would not be raised past it: they are not measured.
            const bool measure = te->e_tol + te->pe_tol > KS_tol_dist ||
                                 (te->twin && te->twin->e_tol + te->twin->pe_tol > KS_tol_dist);
            bool split_any = false;
            ks_tefxdp *p = head;
            do {
                ks_tefxdp *nx = p->next;
                if (p->code != 0) {
                    if (p->t <= a + KS_tol_knot) {
                        pending = p;
                    } else if (p->t >= b - KS_tol_knot) {
                        set_piece(p, te);
                    } else {
                        if (te->edge)
                            snap(te, p);
                        // The last cut is the last point still to split the
                        // edge: points after it that are not cut (finished,
                        // or at the end) leave the rest as it is, and its
                        // p-curves must then take the domain of its 3-D part.
                        bool last_cut = true;
                        for (ks_tefxdp *q = nx; q != head && last_cut; q = q->next)
                            if (q->code != 0 && q->t < b - KS_tol_knot)
                                last_cut = false;
                        ks_tedge *n = split(te, p, last_cut, err);
                        if (!n) {
                            fail(kRefineRoutine, 1, err);
                            return;
                        }
                        if (measure)
                            cover_interior(n);
                        split_any = true;
                        set_piece(p, n);
                        if (pending) {
                            set_piece(pending, n);
                            pending = nullptr;
                        }
                    }
                }
                if (pending)
                    set_piece(pending, te);
                p = nx;
            } while (p != head);
            // The last piece is te itself, its start moved to the last cut.
            if (split_any && measure)
                cover_interior(te);
        }
        r = r->next;
    } while (r != list->tefxde);
}

void ks_te_segs_upd_rte(ks_tefxdh *list, ks_ftes **segs, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    if (!segs || !*segs)
        return;
    // The piece of the old edge ote at the vertex id with parameter t.
    auto renew = [&](ks_tedge **ote, int vid, double t) {
        ks_tefxde *r = ks_tefxde_find(*ote, list);
        if (!r) {
            fail(kRefRoutine, 2, err);
            return false;
        }
        ks_tefxdp *best = nullptr;
        double bd = 0.0;
        if (r->tefxdp) {
            ks_tefxdp *p = r->tefxdp;
            do {
                if (p->code == vid) {
                    const double dd = std::fabs(p->t - t);
                    if (!best || dd < bd) {
                        best = p;
                        bd = dd;
                    }
                }
                p = p->next;
            } while (p != r->tefxdp);
        }
        if (!best) {
            fail(kRefRoutine, 1, err);
            return false;
        }
        ks_tedge *piece = ks_tefxdp_piece(best);
        if (piece && !(*ote)->edge && (*ote)->twin && piece->twin)
            piece = piece->twin;
        *ote = piece;
        return true;
    };
    ks_ftes *e = *segs;
    do {
        for (ks_tesegl *c = e->tesegl; c; c = c->next) {
            for (KS_TEDL *d = c->tedl0; d; d = d == c->tedl1 ? nullptr : d->next) {
                if (d->ote0 && !renew(&d->ote0, d->V_id0, d->t0))
                    return;
                if (d->ote1 && !renew(&d->ote1, d->V_id1, d->t1))
                    return;
            }
        }
        e = e->next;
    } while (e != *segs);
}

} // extern "C"
