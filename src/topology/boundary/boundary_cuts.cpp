// Boundary segments entering a face: reversed copies, loop splits, new
// loops, and edge hits kept up to date across edge division.
#include "topology/boundary/boundary_cuts.h"

#include <cmath>

#include "curve/records/curve_records.h"
#include "core/tolerance.h"
#include "topology/boundary/loop_operations.h"
#include "object/topology/tedge_accessors.h"
#include "topology/records/topology_builders.h"
#include "topology/boundary/loop_split_internal.h"
#include "topology/boundary/boundary_orientation.h"
#include "topology/classification/edge_continuity.h"
#include "curve/editing/curve_merge.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "surface/control_net/surface_copy.h"

namespace {

// Cuts a face along a run of new trimming edges by relinking rings of edges in place. A segment
// first gets its reversed, twinned copy; the split then gives one of the two to each resulting
// loop, so that twins face each other across the cut. Memory is taken before any ring is opened,
// because a splice is not undone when a later step fails. The copy marks its pairs as slot edges,
// and the split renews that code where the twins end in different loops. The hit repair works by
// itself and changes only the hit record.
ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

// Works on its own copy of the pointer: the caller's variable is not cleared and must not be used
// afterwards.
void del(void *p)
{
    ks_ob *o = static_cast<ks_ob *>(p);
    ks_delete(&o);
}

} // namespace

extern "C" {

ks_boundary *ks_cpy_rev_bnd_bseg(ks_boundary *bseg)
{
    if (!bseg || !bseg->te0)
        return nullptr;
    // The copies are built as a ring of their own, first the copy of the
    // last edge; nothing is twinned until every copy exists.
    ks_tedge *first = nullptr;
    // Walking backwards while each copy is linked before first, which is the end of the ring,
    // reverses the order: edges a, b, c with te0 = a give copies of c, b, a.
    ks_tedge *src = bseg->te0->prev;
    bool ok = true;
    long long guard = 0;
    for (;;) {
        ks_curve *pc = src->pedge ? ks_crv_copy(src->pedge, nullptr) : nullptr;
        if (src->pedge && !pc) {
            ok = false;
            break;
        }
        if (pc)
            ks_crv_rev_dir(pc);
        ks_tedge *te = ks_bld_te(first, first ? first->prev : nullptr, nullptr, nullptr, src->e_tol,
                                 src->revedge ? 0 : 1, src->gcon, src->mono, pc, src->pe_tol,
                                 nullptr);
        if (!te) {
            // No trimming edge took over this pcurve copy, so it is freed here; the copies already
            // linked are freed below through first.
            del(pc);
            ok = false;
            break;
        }
        if (!first)
            first = te;
        if (src == bseg->te0 || ++guard > (1LL << 40))
            break;
        src = src->prev;
    }
    ks_boundary *out = nullptr;
    if (ok) {
        const int bt = bseg->btype == 0 ? 1 : bseg->btype == 1 ? 0 : bseg->btype;
        out = ks_bld_bnd(nullptr, nullptr, bseg->owner, bt, first);
        if (out && bseg->box && bseg->box->min && bseg->box->max &&
            ks_box_set(ob(out), bseg->box->min, bseg->box->max) != 0) {
            ks_db_bnd(&out); // takes its ring of copies with it
            return nullptr;
        }
    }
    if (!out) {
        if (first)
            ks_db_te_l(&first);
        return nullptr;
    }
    // Twin each copy with the edge it copies, both slot edges.
    ks_tedge *c = out->te0;
    ks_tedge *o = bseg->te0->prev;
    // The rings run in opposite directions, so c steps forward while o steps back. These are the
    // first writes to bseg's edges, which is why every earlier return leaves them as they were.
    do {
        c->twin = o;
        o->twin = c;
        c->gcon = -2;
        o->gcon = -2;
        c = c->next;
        o = o->prev;
    } while (c != out->te0);
    return out;
}

int ks_f_spl_bnd_t(int keep, ks_boundary *seg, ks_boundary *rev, ks_tedge *teA, ks_tedge *teB,
                   int shrink, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!seg || !rev || !seg->te0 || !rev->te0 || !teA || !teB || !teA->owner ||
        teA->owner != teB->owner || !teA->owner->owner || !teA->owner->owner->srf || !teA->next ||
        !teB->next) {
        *err = 2;
        return 0;
    }
    ks_boundary *L = teA->owner;
    ks_face *F = L->owner;
    // Everything that can be refused comes first, the boxes the shrink reads
    // too: a box missing for want of memory would silently leave a surface
    // untrimmed.
    if (shrink && (!ks_loops::loop_box_ready(L) || !ks_loops::loop_box_ready(seg) ||
                   !ks_loops::loop_box_ready(rev))) {
        *err = 2;
        return 0;
    }
    ks_surface *srf = ks_srf_copy(F->srf, nullptr);
    ks_boundary *N = srf ? ks_bld_bnd(nullptr, nullptr, nullptr, 0, nullptr) : nullptr;
    if (N && shrink && !ks_loops::loop_box_ready(N))
        ks_db_bnd(&N);
    ks_face *nf = N ? ks_bld_face(F->next, F, F->owner, srf, F->flipnorm, F->ftype, N) : nullptr;
    if (!nf) {
        if (N)
            ks_db_bnd(&N);
        del(srf);
        *err = 2;
        return 0;
    }
    // first goes to the old loop record L, second to the new one N. With both ends on one edge,
    // first closes on itself alone and second is threaded into the whole old ring; a seg of btype
    // 0 is then the one that stands alone.
    ks_boundary *first = rev, *second = seg;
    if (teA == teB && seg->btype == 0) {
        first = seg;
        second = rev;
    }
    ks_tedge *f0 = first->te0, *f1 = first->te0->prev;
    ks_tedge *s0 = second->te0, *s1 = second->te0->prev;
    // Both successors are read before any splice, since splicing redirects the next links of teA
    // and teB.
    ks_tedge *fA = teA->next, *fB = teB->next;
    ks_loops::own_ring(f0, L);
    if (teA == teB) {
        L->te0 = f0;
    } else {
        // For a loop e1 e2 e3 e4 with teA = e1 and teB = e3, L becomes e2 e3 first, and the splice
        // below makes N e4 e1 second.
        ks_te_splice(f0, f1, fA, teB);
        L->te0 = fA;
    }
    ks_te_splice(s0, s1, fB, teA);
    N->te0 = fB;
    // The old edges that went to N still name L as owner, so the whole ring is relabelled once it
    // is closed.
    ks_loops::own_ring(fB, N);
    first->te0 = nullptr;
    second->te0 = nullptr;
    ks_boxdel(ob(L));
    ks_boxdel(ob(N));
    L->btype = ks_q_bnd_type(L);
    N->btype = ks_q_bnd_type(N);
    // Both types must be renewed before this point: without keep, L's new type decides the
    // exchange.
    if (keep || L->btype == 0)
        ks_bnd_swap(L, N);
    if (!keep && !ks_loops::move_holes_inside(F, L, N, nf)) {
        *err = 1;
        return 0;
    }
    if (shrink) {
        ks_loops::shrink_to_outer(F);
        ks_loops::shrink_to_outer(nf);
    }
    ks_loops::renew_face_box(F);
    ks_loops::renew_face_box(nf);
    if (L->te0) {
        ks_tedge *t = L->te0;
        do {
            int e = 0;
            const int g = ks_gcon_of_te(t, &e);
            if (e) {
                *err = 1;
                return 0;
            }
            // A pair with one edge in L and the other in another loop is no longer a slot, so both
            // get 1; a pair wholly inside L stays -2. Writing both sides here makes a second walk
            // over N unnecessary.
            if (g == -2 && t->twin && t->twin->owner != L) {
                t->gcon = 1;
                t->twin->gcon = 1;
            }
            t = t->next;
        } while (t && t != L->te0);
    }
    return 1;
}

int ks_f_spl_bnd(int keep, ks_boundary *seg, ks_boundary *rev, ks_tedge *teA, ks_tedge *teB,
                 int *err)
{
    return ks_f_spl_bnd_t(keep, seg, rev, teA, teB, 1, err);
}

int ks_f_spl_new_loop(ks_face *face, ks_boundary *loop, ks_boundary *outer, int *err)
{
    return ks_f_spl_new_loop_t(face, loop, outer, 1, err);
}

void ks_texV_te_div_upd(ks_tedge *te, ks_te_hit *hit)
{
    if (!te || !hit || hit->te != te || !std::isfinite(hit->t))
        return;
    double dom[2];
    if (ks_dom_def_crv(ks_edge_of_te(te), dom) != 0)
        return;
    const bool before = hit->t < dom[0] - KS_tol_knot;
    const bool after = hit->t > dom[1] + KS_tol_knot;
    if (!before && !after)
        return;
    // One step only, with hit->t unchanged: for a domain of 0 to 0.5 and t = 0.8, revedge 0 leads
    // to te->next and a reversed edge to te->prev.
    ks_tedge *to = (before == (te->revedge == 0)) ? te->prev : te->next;
    if (to)
        hit->te = to;
}

} // extern "C"
