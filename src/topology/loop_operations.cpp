// Loop operations of face splitting: splicing runs of trimming edges,
// corner tests at a vertex, exchanging loop and face contents, and inserting
// new edges into a face as joins, new loops and slots.
#include "topology/loop_operations.h"

#include <cmath>
#include <initializer_list>

#include "eval/spline_knots.h"
#include "object/core/hooks.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "topology/topology_builders.h"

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

// Appends loop to the face's loop ring, just before the outer loop.
void append_loop(ks_face *face, ks_boundary *loop)
{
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

} // namespace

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

int ks_q_te_corner(ks_tedge *, ks_tedge *, int) { return -1; }

int ks_q_te_corner_uv(ks_tedge *, ks_tedge *, int) { return -1; }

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

int ks_f_spl_new_loop_t(ks_face *, ks_boundary *, ks_boundary *, int, int *err)
{
    if (err)
        *err = 2;
    return 0;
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
    if (seg->next && seg->next != seg)
        unlink_loop(seg);
    append_loop(face, seg);
    seg->btype = 1;
    ks_boxdel(ob(seg));
    rev->te0 = nullptr;
    return 1;
}

} // extern "C"
