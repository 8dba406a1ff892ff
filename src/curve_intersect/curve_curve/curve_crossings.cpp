// Toleranced curve/curve intersection: driver, box-tree walk, leaf step and
// the final pass over coincident records.
#include "curve_intersect/curve_curve/curve_crossings.h"

#include <cmath>

#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/crossing_ring_internal.h"
#include "curve_intersect/curve_curve/curve_pair_walk_internal.h"
#include "curve_intersect/span_pairs/span_pair_intersection.h"
#include "curve_intersect/span_pairs/span_pair_record.h"
#include "curve_intersect/trees/span_record.h"
#include "curve_intersect/closed_forms/special_crossings.h"
#include "eval/span_conversion.h"
#include "object/model/temp_pools.h"
#include "core/hooks.h"
#include "core/temp_scope_internal.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/point/box.h"

namespace {

// Takes over a ring into the header: whole when the header has none, else
// record by record in order.
void take_ring(KS_XCC_HEADER *header, ks_ccxd_eps **ring)
{
    if (!*ring)
        return;
    if (!header->ccxd0) {
        header->ccxd0 = *ring;
        *ring = nullptr;
    } else {
        ks_Hcc_merge(header, ring);
    }
}

int merge_side(int a, int b)
{
    if (a == 0 || b == 0)
        return 0;
    if (a == 1 || b == 1)
        return 1;
    return -1;
}

// Makes at_s_knot, from and to agree on one coincident pair; true when
// anything changed.
bool settle_pair(ks_ccxd_eps *r, ks_ccxd_eps *q)
{
    bool changed = false;
    if ((r->at_s_knot != 0) != (q->at_s_knot != 0)) {
        if (r->at_s_knot == 0)
            r->at_s_knot = 1;
        else
            q->at_s_knot = 1;
        changed = true;
    }
    const int f = merge_side(r->from, q->from), t = merge_side(r->to, q->to);
    if (r->from != f || q->from != f || r->to != t || q->to != t) {
        r->from = q->from = f;
        r->to = q->to = t;
        changed = true;
    }
    return changed;
}

void final_pass(KS_XCC_HEADER *header)
{
    ks_ccxd_eps *first = header->ccxd0;
    if (!first || first->next == first)
        return;
    ks_curve *A = header->crvA;
    bool closed = false;
    double a0 = 0.0, a1 = 0.0;
    if (A && A->form > 0 && A->bs0 && A->bs0->node0 && A->bs0->prev && A->bs0->prev->noden) {
        closed = true;
        a0 = *A->bs0->node0->t;
        a1 = *A->bs0->prev->noden->t;
    }
    const double tk = KS_tol_knot, place = ks_xring::place_tolerance(header);
    bool changed = true;
    while (changed) {
        changed = false;
        ks_ccxd_eps *r = first;
        do {
            ks_ccxd_eps *q = r->next;
            bool coincident;
            if (q == first)
                coincident = closed && std::fabs(r->s - a1) < tk && std::fabs(q->s - a0) < tk;
            else // s alike names one place only where the points agree too
                coincident = q->s - r->s < tk && !ks_xring::apart_on_A(r, q, place);
            if (coincident && settle_pair(r, q))
                changed = true;
            r = q;
        } while (r != first);
    }
}

// The Bezier forms of the spans one walk met last, keyed by the span's first
// knot node.  A leaf meets its partners one after another, and converting
// its span anew for each would cost more than all else in its record; the
// records borrow the form instead and give it back before they go.  Few
// are kept, the least recently used going first, so that the forms given
// back keep coming from the temporary pool rather than from the heap.
struct SpanForms {
    static const int kSlots = 6;
    struct Entry {
        const ks_cnode *node;
        const ks_spline *bs;
        ks_spline *bez;
        ks_spline *pow;          // its power form, once a record made it
        ks_ss_tr *tree;          // its capsule tree, once a search grew it
        unsigned long long used; // when last asked for
    };
    Entry slots[kSlots] = {};
    unsigned long long clock = 0;
};

// Lets go of an entry's forms and of its hold on its tree.
void entry_free(SpanForms::Entry *e)
{
    if (e->tree) {
        ks_ss_tr *root = e->tree;
        e->tree = nullptr;
        root->count = root->count > 0 ? root->count - 1 : 0;
        ks_db_ss_tr(&root);
    }
    if (e->pow)
        ks_Bez_ret(&e->pow);
    if (e->bez)
        ks_Bez_ret(&e->bez);
}

void forms_free(SpanForms *F)
{
    for (SpanForms::Entry &e : F->slots)
        entry_free(&e);
}

SpanForms::Entry *entry_of(SpanForms *F, const ks_spline *bez)
{
    for (SpanForms::Entry &e : F->slots)
        if (bez && e.bez == bez)
            return &e;
    return nullptr;
}

// The entry of the span at node of bs, its Bezier form converted on first
// use; null when the span cannot be converted or memory is refused.
SpanForms::Entry *form_of(SpanForms *F, ks_spline *bs, ks_cnode *node)
{
    SpanForms::Entry *victim = &F->slots[0];
    for (SpanForms::Entry &e : F->slots) {
        if (e.bez && e.node == node && e.bs == bs) {
            e.used = ++F->clock;
            return &e;
        }
        if (!e.bez ? victim->bez != nullptr : (victim->bez && e.used < victim->used))
            victim = &e;
    }
    bs->node = node;
    ks_spline *bez = ks_bs_sp_to_Bez(bs, nullptr);
    if (!bez)
        return nullptr;
    bez->ctype = KS_BEZIER;
    entry_free(victim);
    *victim = SpanForms::Entry{node, bs, bez, nullptr, nullptr, ++F->clock};
    return victim;
}

// Gives the borrowed forms back before the record goes; a power form the
// record made of a borrowed Bezier form stays with that form for the next
// record of the span, and so does the capsule tree the record grew (its
// splits are those any later search would make) unless the search failed:
// a tree a failed split left behind is not kept.
void drop_ply(SpanForms *F, ks_ply **ply, const ks_spline *lent, bool ok)
{
    ks_ply *p = *ply;
    if (p && lent) {
        SpanForms::Entry *e = F ? entry_of(F, lent) : nullptr;
        if (e && !ok && e->tree) {
            // The record's hold frees it with the record, unless others
            // still hold it.
            ks_ss_tr *root = e->tree;
            e->tree = nullptr;
            root->count = root->count > 0 ? root->count - 1 : 0;
            ks_db_ss_tr(&root);
        } else if (e && ok && !e->tree && p->tree && p->refs == 1) {
            e->tree = p->tree;
            ++e->tree->count;
        }
        if (e && p->pow) {
            if (!e->pow)
                e->pow = p->pow;
            if (e->pow == p->pow)
                p->pow = nullptr;
        }
        if (p->Bez == lent)
            p->Bez = nullptr;
        if (p->hom == lent)
            p->hom = nullptr;
    }
    ks_db_ply(ply);
}

// The record of the span a leaf names, as ks_pdat_c_init builds it, but
// with the span's Bezier form borrowed from F (*lent).  The same answers.
int leaf_ply(SpanForms *F, ks_box_tr *leaf, ks_ply **ply, ks_spline **lent)
{
    *ply = nullptr;
    *lent = nullptr;
    ks_crv_rng *r = static_cast<ks_crv_rng *>(leaf->range);
    if (!r || !r->bs || !r->node || r->count > 1 || !leaf->box)
        return -1;
    ks_spline *bs = r->bs;
    bs->node = r->node;
    ks_ply *p = ks_bld_ply(bs->dim);
    if (!p)
        return -1;
    SpanForms::Entry *e = form_of(F, bs, r->node);
    if (!e) {
        ks_db_ply(&p);
        return -1;
    }
    ks_spline *bez = e->bez;
    p->pow = e->pow;
    if (e->tree && p->refs == 1) {
        p->tree = e->tree;
        ++p->tree->count;
    }
    // A span stored weighted is the record's homogeneous form.
    if (bs->rat < 0)
        p->hom = bez;
    else
        p->Bez = bez;
    int tightened = 0;
    if (r->count != 0) {
        ks_spline *b = ks_Bez_ply(p);
        ks_mmbox *box = b ? ks_box(reinterpret_cast<ks_ob *>(b)) : nullptr;
        if (!box) {
            drop_ply(F, &p, bez, true);
            return -1;
        }
        ks_box_copy(box, leaf->box, bs->dim);
        r->count = 0;
        tightened = 1;
    }
    *ply = p;
    *lent = bez;
    return tightened;
}

// ks_ccwalk::leaf_spans with borrowed forms: 1 with both records (and
// *lentA, *lentB) set up, 0 when the tightened boxes lie apart, -1 when
// memory was refused; the records are dropped unless 1.
int leaf_spans(SpanForms *F, ks_box_tr *a, ks_box_tr *b, int dim, double reach, ks_ply **pA,
               ks_ply **pB, ks_spline **bzA, ks_spline **bzB, ks_spline **lentA,
               ks_spline **lentB)
{
    *pA = *pB = nullptr;
    *lentA = *lentB = nullptr;
    const int tA = leaf_ply(F, a, pA, lentA);
    const int tB = tA < 0 ? -1 : leaf_ply(F, b, pB, lentB);
    if (tB >= 0 && (*pA)->tree && (*pB)->tree == (*pA)->tree) {
        // One span on both sides: each record searches a tree of its own.
        --(*pB)->tree->count;
        (*pB)->tree = nullptr;
    }
    *bzA = tB < 0 ? nullptr : ks_Bez_ply(*pA);
    *bzB = *bzA ? ks_Bez_ply(*pB) : nullptr;
    int got = 1;
    if (!*bzB)
        got = -1;
    else if ((tA || tB) && ks_box_Xld2(a->box, b->box, dim) > reach)
        got = 0;
    if (got != 1) {
        drop_ply(F, pA, *lentA, true);
        drop_ply(F, pB, *lentB, true);
    }
    return got;
}

// The leaf step: the two spans' records, then the special forms or the span
// pair intersection.  With F the records borrow their Bezier forms from it.
void leaf_step(SpanForms *F, ks_box_tr *a, ks_box_tr *b, KS_XCC_HEADER *header, int dim,
               int *err)
{
    ks_ply *pA, *pB;
    ks_spline *bzA, *bzB, *lentA = nullptr, *lentB = nullptr;
    const int got = F ? leaf_spans(F, a, b, dim, header->eps, &pA, &pB, &bzA, &bzB, &lentA,
                                   &lentB)
                      : ks_ccwalk::leaf_spans(a, b, dim, header->eps, &pA, &pB, &bzA, &bzB);
    if (got < 0)
        *err = 3;
    if (got != 1)
        return;
    ks_curve cA = {}, cB = {};
    cA.id = cB.id = header->crvA ? header->crvA->id : 12;
    cA.dim = cB.dim = dim;
    cA.nbs = cB.nbs = 1;
    cA.form = cB.form = 0;
    cA.bs0 = cA.bs = bzA;
    cB.bs0 = cB.bs = bzB;
    KS_XCC_HEADER tmp = *header;
    tmp.crvA = &cA;
    tmp.crvB = &cB;
    tmp.ccxd0 = nullptr;
    int e = 0;
    ks_ccxd_eps *ring = nullptr;
    if (ks_x_bs_bs_spec_eps(&tmp, &e)) {
        if (e)
            *err = 1;
        ring = tmp.ccxd0;
    } else {
        ks_plyd X;
        X.eps = header->eps;
        X.plyA = pA;
        X.plyB = pB;
        X.ccxd0 = nullptr;
        ks_x_ply_ply_eps(&X, &e);
        if (e)
            *err = 2;
        ring = X.ccxd0;
    }
    take_ring(header, &ring);
    drop_ply(F, &pA, lentA, e == 0);
    drop_ply(F, &pB, lentB, e == 0);
}

// Frees what is left of the pair stack and the nodes it held.
} // namespace

// ------------------------------------------------------------ pair stack

int ks_ccx_push(ks_box_tr *ndA, ks_box_tr *ndB, ks_ccx_cell **stack)
{
    if (!stack)
        return -1;
    ks_ccx_cell *c = static_cast<ks_ccx_cell *>(ks_al_mem(sizeof(ks_ccx_cell)));
    if (!c)
        return -1;
    c->next = *stack;
    c->ndA = ndA;
    c->ndB = ndB;
    *stack = c;
    if (ndA)
        ++ndA->refs;
    if (ndB)
        ++ndB->refs;
    return 0;
}

int ks_ccx_pop(ks_box_tr **ndA, ks_box_tr **ndB, ks_ccx_cell **stack)
{
    ks_box_tr *a = nullptr, *b = nullptr;
    int got = 0;
    if (stack && *stack) {
        ks_ccx_cell *c = *stack;
        *stack = c->next;
        a = c->ndA;
        b = c->ndB;
        ks_dal_mem(reinterpret_cast<void **>(&c), sizeof(ks_ccx_cell));
        if (a)
            --a->refs;
        if (b)
            --b->refs;
        got = 1;
    }
    if (ndA)
        *ndA = a;
    if (ndB)
        *ndB = b;
    return got;
}

// ------------------------------------------------------------ leaf step

int ks_ccx_xspsp_eps(ks_box_tr *a, ks_box_tr *b, KS_XCC_HEADER *header, int dim, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    if (!a || !b || !header)
        return 0;
    leaf_step(nullptr, a, b, header, dim, err);
    return 0;
}

// ------------------------------------------------------------ tree walk

int ks_ccx_tree_eps(KS_XCC_HEADER *header, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    if (!header || !header->crvA || !header->crvB)
        return 0;
    const int dim = header->crvA->dim;
    const double r = KS_tol_dist + header->eps, r2 = r * r;
    ks_mmbox *bA = ks_box(reinterpret_cast<ks_ob *>(header->crvA));
    ks_mmbox *bB = ks_box(reinterpret_cast<ks_ob *>(header->crvB));
    if (!bA || !bB) {
        *err = 3;
        return 0;
    }
    if (ks_box_Xld2(bA, bB, dim) > r2)
        return 0;
    ks_box_tr *rootA = ks_scv_tr_init(header->crvA);
    ks_box_tr *rootB = rootA ? ks_scv_tr_init(header->crvB) : nullptr;
    ks_ccx_cell *stack = nullptr;
    if (!rootB || ks_ccx_push(rootA, rootB, &stack) != 0) {
        ks_scv_tr_del(rootA, dim);
        ks_scv_tr_del(rootB, dim);
        *err = 3;
        return 0;
    }
    SpanForms forms;
    ks_ccwalk::walk(
        &stack, r2, dim,
        [&](ks_box_tr *a, ks_box_tr *b, int *e) {
            *e = 0;
            leaf_step(&forms, a, b, header, dim, e);
        },
        err);
    forms_free(&forms);
    return 0;
}

// ------------------------------------------------------------ driver

void ks_x_crv_crv_eps(KS_XCC_HEADER *header, int *err)
{
    // The span pieces of the walk are made and given back many times over:
    // without lock hooks they are kept for the rest of this call.
    ks::temp_scope pieces;
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    if (!header || header->crvA == header->crvB)
        return;
    ks_curve *A = header->crvA, *B = header->crvB;
    if (!A || !B || !std::isfinite(header->eps)) {
        *err = 1;
        return;
    }
    if (header->eps < KS_tol_dist)
        header->eps = KS_tol_dist;
    const double eps = header->eps;
    ks_mmbox *bA = ks_box(reinterpret_cast<ks_ob *>(A));
    ks_mmbox *bB = ks_box(reinterpret_cast<ks_ob *>(B));
    if (!bA || !bB) {
        *err = 3;
        return;
    }
    // Only the coordinates both boxes have are compared.
    const int dmin = A->dim < B->dim ? A->dim : B->dim;
    if (!ks_box_Xover(bA, bB, eps, dmin))
        return;
    if (ks_get_form_crv(A) < 0 || ks_get_form_crv(B) < 0) {
        *err = 1;
        return;
    }
    if (A->dim != B->dim || A->dim < 2 || A->dim > 3) {
        *err = 4;
        return;
    }
    if (A->nbs == 1 && B->nbs == 1) {
        A->bs = A->bs0;
        B->bs = B->bs0;
        int e = 0;
        const int handled = ks_x_bs_bs_spec_eps(header, &e);
        if (e)
            *err = 2;
        if (handled) {
            final_pass(header);
            return;
        }
    }
    int e = 0;
    ks_ccx_tree_eps(header, &e);
    if (e)
        *err = 3;
    final_pass(header);
}
