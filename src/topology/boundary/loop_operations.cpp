// Loop operations of face splitting: splicing runs of trimming edges,
// corner tests at a vertex, exchanging loop and face contents, and inserting
// new edges into a face as joins, new loops and slots.
#include "topology/boundary/loop_operations.h"

#include <cmath>
#include <initializer_list>

#include "eval/spline_knots.h"
#include "core/hooks.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "topology/records/topology_builders.h"
#include "topology/boundary/loop_split_internal.h"
#include "object/topology/tedge_accessors.h"
#include "topology/classification/edge_continuity.h"
#include "topology/classification/sector_test.h"
#include "curve/records/curve_records.h"
#include "curve/procedural/procedural_spline.h"
#include "eval/surface_normals.h"
#include "core/tolerance_predicates.h"
#include "object/parametric/parametric.h"
#include "topology/crossings/point_face_classification.h"
#include "curve/forms/spline_cleanup.h"
#include "surface/editing/sub_surface.h"
#include "surface/control_net/surface_copy.h"
#include "object/point/box.h"

namespace {

ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

// Writes the first two coordinates of the pcurve's start (end 0) or end
// control point; an unclamped end is clamped first (left alone when that is
// refused).  The boxes of the spline and the curve are dropped.
void set_pcurve_end(ks_curve *pc, int end, const double *P)
{
    if (!pc || !pc->bs0 || pc->dim < 2 || !std::isfinite(P[0]) || !std::isfinite(P[1]))
        return;
    ks_spline *bs = end ? pc->bs0->prev : pc->bs0;
    if (!bs || !bs->node0 || ks_bs_mek(bs, end ? 1 : -1) != 0)
        return;
    ks_cnode *node = bs->node0;
    if (end)
        while (node->next && node->next->Pw)
            node = node->next;
    double *Pw = node->Pw;
    if (!Pw)
        return;
    const double w = bs->rat < 0 ? Pw[bs->dim] : 1.0;
    Pw[0] = P[0] * w;
    Pw[1] = P[1] * w;
    ks_boxdel(ob(bs));
    ks_set_form_bs_invalid(bs);
    ks_boxdel(ob(pc));
    ks_set_form_crv_invalid(pc);
}

bool end_point(ks_curve *pc, int end, double *P)
{
    if (!pc || !pc->bs0 || pc->dim < 2 || pc->dim > 16)
        return false;
    double Q[16] = {0};
    ks_set_pt_soe_crv(pc, end, Q);
    P[0] = Q[0];
    P[1] = Q[1];
    return std::isfinite(P[0]) && std::isfinite(P[1]);
}

// The last trimming edge of a run held by a segment record.
ks_tedge *run_last(ks_boundary *b) { return b && b->te0 ? b->te0->prev : nullptr; }

// The tip of a slot: te's twin follows it and te is a slot edge.
bool slot_tip(ks_tedge *te)
{
    if (!te->twin || te->twin != te->next)
        return false;
    int e = 0;
    return ks_gcon_of_te(te, &e) == -2;
}

// Turns the 2-D curve by angle a (radians) about the point V.
void turn_about(ks_curve *c, const double *V, double a)
{
    const double cs = std::cos(a), sn = std::sin(a);
    ks_spline *bs = c->bs0;
    if (!bs)
        return;
    do {
        const int dim = bs->dim;
        for (ks_cnode *n = bs->node0; n && n->Pw; n = n->next) {
            double *Pw = n->Pw;
            const double w = bs->rat < 0 ? Pw[dim] : 1.0;
            const double x = Pw[0] - V[0] * w, y = Pw[1] - V[1] * w;
            Pw[0] = cs * x - sn * y + V[0] * w;
            Pw[1] = sn * x + cs * y + V[1] * w;
        }
        ks_boxdel(ob(bs));
        bs = bs->next;
    } while (bs && bs != c->bs0);
    ks_boxdel(ob(c));
}

// Whether a pcurve can lack its box only for want of memory: a curve in the
// plane whose every spline holds ordinary control points (neither power
// coefficients nor a procedural form) with positive weights.  Any other
// pcurve may have no box for reasons of its own; the loop's box has always
// been made from the other pcurves then, and a split goes on as it did.
bool box_owed(const ks_curve *pc)
{
    if (pc->dim != 2 || pc->nbs < 1 || !pc->bs0)
        return false;
    const ks_spline *bs = pc->bs0;
    for (int i = 0; i < pc->nbs; ++i, bs = bs->next) {
        if (!bs || bs->dim != 2 || !bs->node0 || ks_q_bs_prc(bs) || bs->ctype == KS_POWER ||
            bs->ctype == KS_POWER01 || bs->ctype == KS_POWER_STD)
            return false;
        bool points = false;
        for (const ks_cnode *c = bs->node0; c; c = c->next) {
            if (!c->Pw)
                continue;
            if (bs->rat == -1 && !(c->Pw[bs->dim] > 0.0))
                return false;
            points = true;
        }
        if (!points)
            return false;
    }
    return true;
}

} // namespace

using ks_loops::append_loop;
using ks_loops::own_ring;

namespace ks_loops {

// Gives every edge of the ring that holds te the owner `to`.
void own_ring(ks_tedge *te, ks_boundary *to)
{
    if (!te)
        return;
    ks_tedge *t = te;
    do {
        t->owner = to;
        t = t->next;
    } while (t && t != te);
}

// Takes loop out of whatever ring of loops it is in.
void unlink_loop(ks_boundary *loop)
{
    if (loop->owner && loop->owner->ob == loop)
        loop->owner->ob = loop->next != loop ? loop->next : nullptr;
    if (loop->next && loop->next != loop) {
        loop->next->prev = loop->prev;
        loop->prev->next = loop->next;
    }
    loop->next = loop->prev = loop;
}

// Appends loop to the face's loop ring, just before the outer loop.
void append_loop(ks_face *face, ks_boundary *loop)
{
    if (loop->next && loop->next != loop)
        unlink_loop(loop);
    loop->owner = face;
    if (!face->ob) {
        face->ob = loop;
        loop->next = loop->prev = loop;
        return;
    }
    ks_boundary *last = face->ob->prev;
    loop->prev = last;
    loop->next = face->ob;
    last->next = loop;
    face->ob->prev = loop;
}



bool loop_box_ready(ks_boundary *loop)
{
    if (!loop)
        return false;
    ks_tedge *te = loop->te0;
    for (long long guard = 0; te && guard < (1LL << 40); ++guard) {
        if (te->pedge && !ks_box(ob(te->pedge)) && box_owed(te->pedge))
            return false;
        te = te->next;
        if (te == loop->te0)
            break;
    }
    if (loop->box)
        return true;
    // Only the storage is wanted: the box itself is made when the shrink
    // reads it, clamped to the domain of the surface the loop then bounds,
    // as it always was.
    ks_box(ob(loop));
    if (!loop->box)
        return false;
    ks_boxdel(ob(loop));
    return true;
}

void shrink_to_outer(ks_face *face)
{
    if (!face || !face->ob || !face->srf)
        return;
    double lo[2], hi[2];
    if (ks_box_get(ob(face->ob), lo, hi) != 0)
        return;
    double ulo = lo[0], uhi = hi[0], vlo = lo[1], vhi = hi[1];
    if (rma_shrink_srf_domain(face->srf, &ulo, &uhi, &vlo, &vhi) != 0)
        return;
    const double uv0[2] = {ulo, vlo}, uv1[2] = {uhi, vhi};
    ks_srf_sub_trim(uv0, uv1, face->srf);
}

void renew_face_box(ks_face *face)
{
    ks_boxdel(ob(face));
    ks_box(ob(face));
}

bool move_holes_inside(ks_face *from, ks_boundary *except, ks_boundary *inside, ks_face *to)
{
    if (!from->ob || !inside->te0)
        return true;
    // Collect first: moving a loop changes the ring being walked.
    ks_boundary *b = from->ob->next;
    while (b && b != from->ob) {
        ks_boundary *nx = b->next;
        if (b != except && b->te0 && b->te0->pedge) {
            double P[2];
            if (end_point(b->te0->pedge, 0, P)) {
                int flag = 0;
                const int in = ks_q_uv_bnd(P[0], P[1], inside->te0, 1, &flag);
                if (flag)
                    return false;
                if (in == 1)
                    append_loop(to, b);
            }
        }
        b = nx;
    }
    return true;
}

} // namespace ks_loops

extern "C" {

void ks_te_splice(ks_tedge *p, ks_tedge *q, ks_tedge *r, ks_tedge *s)
{
    if (!p || !q || !r || !s)
        return;
    double P[2];
    if (end_point(s->pedge, 1, P))
        set_pcurve_end(p->pedge, 0, P);
    if (end_point(r->pedge, 0, P))
        set_pcurve_end(q->pedge, 1, P);
    s->next = p;
    p->prev = s;
    q->next = r;
    r->prev = q;
    if (p->owner)
        ks_boxdel(ob(p->owner));
    if (q->owner && q->owner != p->owner)
        ks_boxdel(ob(q->owner));
}

int ks_q_te_corner(ks_tedge *te, ks_tedge *newte, int end)
{
    if (!te || !newte || !te->next || !te->pedge)
        return -1;
    if (slot_tip(te))
        return 1;
    ks_tedge *nx = te->next;
    ks_curve *ce = ks_edge_of_te(te), *cn = ks_edge_of_te(newte), *cx = ks_edge_of_te(nx);
    double de[2], dn[2], dx[2], dp[2];
    if (ks_dom_def_crv(ce, de) != 0 || ks_dom_def_crv(cn, dn) != 0 || ks_dom_def_crv(cx, dx) != 0 ||
        ks_dom_def_crv(te->pedge, dp) != 0)
        return -1;
    double uv[16] = {0};
    ks_set_pt_soe_crv(te->pedge, 1, uv);
    if (!std::isfinite(uv[0]) || !std::isfinite(uv[1]) || !te->owner || !te->owner->owner ||
        !te->owner->owner->srf)
        return -1;
    double P[3], N[3];
    if (ks_eval_srf_0_n(uv[0], uv[1], te->owner->owner->srf, P, N) < 0)
        return -1;
    const double te_t = te->revedge ? de[0] : de[1];
    const double new_t = end == newte->revedge ? dn[0] : dn[1];
    const double nx_t = nx->revedge ? dx[1] : dx[0];
    const int r = ks_eA_betw_eB0_eB1(0, N, end != newte->revedge, new_t, ob(cn), te->revedge, te_t,
                                     ob(ce), nx->revedge, nx_t, ob(cx), nullptr, nullptr, nullptr);
    return r < 0 ? -1 : r == 1 ? 1 : 0;
}

int ks_q_te_corner_uv(ks_tedge *te, ks_tedge *newte, int end)
{
    if (!te || !newte || !te->next || !te->pedge || !newte->pedge || !te->next->pedge)
        return -1;
    if (slot_tip(te))
        return 1;
    ks_curve *c1 = ks_crv_copy(te->pedge, nullptr);
    ks_curve *c2 = c1 ? ks_crv_copy(te->next->pedge, nullptr) : nullptr;
    ks_curve *c = c2 ? ks_crv_copy(newte->pedge, nullptr) : nullptr;
    auto done = [&](int r) {
        for (ks_curve *k : {c1, c2, c})
            if (k)
                ks_db_crv(&k);
        return r;
    };
    double d1[2], d2[2], d[2];
    if (!c || ks_dom_def_crv(c1, d1) != 0 || ks_dom_def_crv(c2, d2) != 0 ||
        ks_dom_def_crv(c, d) != 0)
        return done(-1);
    const double tn = end ? d[1] : d[0];
    double T1[16] = {0}, T2[16] = {0}, T[16] = {0};
    if (ks_evalb1_t(d1[1], ob(c1), T1) < 0 || ks_eval1_t(d2[0], ob(c2), T2) < 0 ||
        (end ? ks_evalb1_t(tn, ob(c), T) : ks_eval1_t(tn, ob(c), T)) < 0)
        return done(-1);
    const double tol = 1.7453292519943296e-4;
    double m[2];
    bool turn = false;
    const int p1 = ks_q_V_parallel_tol(T1, T, tol, 2);
    if (p1 == -1 && end == 0) {
        m[0] = -T1[0], m[1] = -T1[1], turn = true;
    } else if (p1 == 1 && end == 1) {
        m[0] = T1[0], m[1] = T1[1], turn = true;
    } else {
        const int p2 = ks_q_V_parallel_tol(T2, T, tol, 2);
        if (p2 == 1 && end == 0)
            m[0] = T2[0], m[1] = T2[1], turn = true;
        else if (p2 == -1 && end == 1)
            m[0] = -T2[0], m[1] = -T2[1], turn = true;
    }
    if (turn) {
        double V[16] = {0};
        ks_set_pt_soe_crv(c, end, V);
        const double a = std::atan2(m[1] * T[0] - T[1] * m[0], m[1] * T[1] + m[0] * T[0]);
        turn_about(c, V, a);
    }
    const int r = ks_eA_betw_eB0_eB1(0, nullptr, end, tn, ob(c), 0, d1[1], ob(c1), 0, d2[0], ob(c2),
                                     nullptr, nullptr, nullptr);
    return done(r < 0 ? -1 : r == 1 ? 1 : 0);
}

void ks_bnd_swap(ks_boundary *a, ks_boundary *b)
{
    if (!a || !b || a == b)
        return;
    ks_tedge *t = a->te0;
    a->te0 = b->te0;
    b->te0 = t;
    own_ring(a->te0, a);
    own_ring(b->te0, b);
    ks_mmbox *box = a->box;
    a->box = b->box;
    b->box = box;
    const int bt = a->btype;
    a->btype = b->btype;
    b->btype = bt;
}

void ks_face_swap(ks_face *a, ks_face *b)
{
    if (!a || !b || a == b)
        return;
    ks_surface *srf = a->srf;
    a->srf = b->srf;
    b->srf = srf;
    ks_boundary *o = a->ob;
    a->ob = b->ob;
    b->ob = o;
    for (ks_face *f : {a, b}) {
        ks_boundary *l = f->ob;
        if (!l)
            continue;
        do {
            l->owner = f;
            l = l->next;
        } while (l && l != f->ob);
    }
    ks_mmbox *box = a->box;
    a->box = b->box;
    b->box = box;
}

int ks_f_jn_bnds(ks_boundary *seg, ks_boundary *rev, ks_tedge *teA, ks_tedge *teB)
{
    if (!seg || !rev || !seg->te0 || !rev->te0 || !teA || !teB || !teA->owner || !teB->owner ||
        teA->owner == teB->owner)
        return 0;
    ks_boundary *A = teA->owner, *B = teB->owner;
    ks_tedge *s0 = seg->te0, *s1 = run_last(seg), *r0 = rev->te0, *r1 = run_last(rev);
    own_ring(s0, A);
    own_ring(r0, A);
    own_ring(B->te0 ? B->te0 : teB, A);
    A->te0 = teA->next;
    ks_te_splice(s0, s1, r0, r1);
    ks_te_splice(teB->next, teB, r0, s1);
    ks_te_splice(teA->next, teA, s0, r1);
    ks_boxdel(ob(A));
    ks_box(ob(A));
    if (A->btype != 0 && B->btype != 0) {
        A->btype = 1;
    } else {
        A->btype = 0;
        if (A->owner && A->owner->ob != A) {
            // The joined loop is the outer one: it becomes the first of the
            // face's ring.
            A->owner->ob = A;
        }
    }
    seg->te0 = nullptr;
    rev->te0 = nullptr;
    B->te0 = nullptr;
    ks_db_bnd(&B);
    return 1;
}

int ks_f_spl_new_loop_t(ks_face *face, ks_boundary *loop, ks_boundary *outer, int shrink,
                        int *err)
{
    if (!face || !loop || !outer || !face->srf || loop == outer || !outer->te0) {
        if (err)
            *err = 2;
        return 0;
    }
    // Everything that can be refused comes first, so that a refusal leaves
    // the face as it was.  The outer loop's box decides the shrink: a box
    // missing for want of memory would silently leave the new surface
    // untrimmed, so it is made here.
    if (shrink && !ks_loops::loop_box_ready(outer)) {
        if (err)
            *err = 2;
        return 0;
    }
    ks_surface *srf = ks_srf_copy(face->srf, nullptr);
    if (!srf) {
        if (err)
            *err = 2;
        return 0;
    }
    if (outer->next && outer->next != outer)
        ks_loops::unlink_loop(outer);
    ks_face *nf = ks_bld_face(face->next, face, face->owner, srf, face->flipnorm, face->ftype, outer);
    if (!nf) {
        ks_delete(reinterpret_cast<ks_ob **>(&srf));
        if (err)
            *err = 2;
        return 0;
    }
    append_loop(face, loop);
    if (!ks_loops::move_holes_inside(face, loop, outer, nf)) {
        if (err)
            *err = 1;
        return 0;
    }
    if (shrink)
        ks_loops::shrink_to_outer(nf);
    ks_loops::renew_face_box(nf);
    if (loop->te0) {
        ks_tedge *t = loop->te0;
        do {
            t->gcon = 1;
            if (t->twin)
                t->twin->gcon = 1;
            t = t->next;
        } while (t && t != loop->te0);
    }
    return 1;
}

int ks_f_add_bnd_slot(ks_boundary *seg, ks_boundary *rev, ks_tedge *te)
{
    if (!seg || !rev || !seg->te0 || !rev->te0 || !te || !te->next)
        return 0;
    ks_tedge *s0 = seg->te0, *s1 = run_last(seg), *r0 = rev->te0, *r1 = run_last(rev);
    own_ring(s0, te->owner);
    own_ring(r0, te->owner);
    ks_te_splice(s0, s1, r0, r1);
    ks_te_splice(te->next, te, s0, r1);
    seg->te0 = nullptr;
    rev->te0 = nullptr;
    return 1;
}

int ks_f_add_slot_loop(ks_face *face, ks_boundary *seg, ks_boundary *rev)
{
    if (!face || !seg || !rev || !seg->te0 || !rev->te0)
        return 0;
    ks_tedge *s0 = seg->te0, *s1 = run_last(seg), *r0 = rev->te0, *r1 = run_last(rev);
    own_ring(r0, seg);
    ks_te_splice(s0, s1, r0, r1);
    append_loop(face, seg);
    seg->btype = 1;
    ks_boxdel(ob(seg));
    rev->te0 = nullptr;
    return 1;
}

} // extern "C"
