// Toleranced curve/curve intersection: driver, box-tree walk, leaf step and
// the final pass over coincident records.
#include "curve_intersect/curve_crossings.h"

#include <cmath>

#include "curve_intersect/crossing_ring.h"
#include "curve_intersect/curve_pair_walk_internal.h"
#include "curve_intersect/span_pair_intersection.h"
#include "curve_intersect/span_pair_record.h"
#include "curve_intersect/span_record.h"
#include "curve_intersect/special_crossings.h"
#include "object/core/hooks.h"
#include "object/core/tolerance.h"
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
    // Adopting the ring whole does no sorting, so it relies on the ring already ascending in s,
    // the order later insertions search by.
    if (!header->ccxd0) {
        header->ccxd0 = *ring;
        *ring = nullptr;
    } else {
        ks_Hcc_merge(header, ring);
    }
}

// Combines two side states by the precedence 0 over 1 over -1: (-1, 1) gives 1 and (1, 0) gives 0.
// The result never ranks below either input, which is what lets final_pass terminate.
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
    // Only zero against non-zero counts here. The flag is set on the record lacking it and never
    // cleared.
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

// Sweeps the ring, settling each neighbouring pair that shares an s, until a whole sweep changes
// nothing. It ends because at_s_knot only goes from zero to set and from and to only move towards
// 0.
void final_pass(KS_XCC_HEADER *header)
{
    ks_ccxd_eps *first = header->ccxd0;
    if (!first || first->next == first)
        return;
    ks_curve *A = header->crvA;
    bool closed = false;
    double a0 = 0.0, a1 = 0.0;
    // The spans form a ring, so bs0->prev is the last one, and a0 and a1 are the two ends of A's
    // whole range.
    if (A && A->form > 0 && A->bs0 && A->bs0->node0 && A->bs0->prev && A->bs0->prev->noden) {
        closed = true;
        a0 = *A->bs0->node0->t;
        a1 = *A->bs0->prev->noden->t;
    }
    const double tk = KS_tol_knot;
    bool changed = true;
    // One sweep is not enough for a run of coincident records: with three, r1/r2 is settled before
    // r2/r3, so a 0 held by r3 reaches r1 only on the next sweep.
    while (changed) {
        changed = false;
        ks_ccxd_eps *r = first;
        do {
            ks_ccxd_eps *q = r->next;
            bool coincident;
            // The pair last/first needs its own test. On a range 0 to 1 its s difference is about
            // -1, which the plain test below would accept; instead the two match only across the
            // seam of a closed curve.
            if (q == first)
                coincident = closed && std::fabs(r->s - a1) < tk && std::fabs(q->s - a0) < tk;
            else
                coincident = q->s - r->s < tk;
            if (coincident && settle_pair(r, q))
                changed = true;
            r = q;
        } while (r != first);
    }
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
    // A stacked pair holds one reference on each of its nodes, which ks_ccx_pop gives back.
    if (ndA)
        ++ndA->refs;
    if (ndB)
        ++ndB->refs;
    return 0;
}

// Takes the top pair off the stack; returns 1, or 0 with both nodes null when the stack is empty.
// References are dropped but no node is freed here, so a returned node may have a count of zero.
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
    ks_ply *pA, *pB;
    ks_spline *bzA, *bzB;
    const int got = ks_ccwalk::leaf_spans(a, b, dim, header->eps, &pA, &pB, &bzA, &bzB);
    if (got < 0)
        *err = 3;
    if (got != 1)
        return 0;
    // The two Bezier spans are wrapped in curves on the stack, because the special-case routine
    // takes its input as a header with curves.
    ks_curve cA = {}, cB = {};
    cA.id = cB.id = header->crvA ? header->crvA->id : 12;
    cA.dim = cB.dim = dim;
    cA.nbs = cB.nbs = 1;
    cA.form = cB.form = 0;
    cA.bs0 = cA.bs = bzA;
    cB.bs0 = cB.bs = bzB;
    // The copy keeps eps but starts with an empty ring, so this pair's records are collected apart
    // from those already in the header.
    KS_XCC_HEADER tmp = *header;
    tmp.crvA = &cA;
    tmp.crvB = &cB;
    tmp.ccxd0 = nullptr;
    int e = 0;
    ks_ccxd_eps *ring = nullptr;
    // A non-zero return means a special case settled the pair; otherwise the general polygon
    // intersection does the work.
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
    // Reached after an error too: whatever records were found are kept, and the failure shows only
    // in *err.
    take_ring(header, &ring);
    ks_db_ply(&pA);
    ks_db_ply(&pB);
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
    // Box distances come squared, so the limit is squared as well. Boxes farther apart than eps
    // plus KS_tol_dist end the search before any tree is built.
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
    // B's tree is built only when A's exists, so testing rootB alone covers a failure of either.
    ks_box_tr *rootB = rootA ? ks_scv_tr_init(header->crvB) : nullptr;
    ks_ccx_cell *stack = nullptr;
    if (!rootB || ks_ccx_push(rootA, rootB, &stack) != 0) {
        ks_scv_tr_del(rootA, dim);
        ks_scv_tr_del(rootB, dim);
        *err = 3;
        return 0;
    }
    // Each leaf pair merges its records straight into header->ccxd0; the step's return value is
    // dropped because errors travel through e.
    ks_ccwalk::walk(
        &stack, r2, dim,
        [&](ks_box_tr *a, ks_box_tr *b, int *e) { ks_ccx_xspsp_eps(a, b, header, dim, e); }, err);
    return 0;
}

// ------------------------------------------------------------ driver

void ks_x_crv_crv_eps(KS_XCC_HEADER *header, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    // A curve against itself gives no records and no error. Two null curves also compare equal and
    // leave here with *err 0; only a single null curve reaches the error below.
    if (!header || header->crvA == header->crvB)
        return;
    ks_curve *A = header->crvA, *B = header->crvB;
    if (!A || !B || !std::isfinite(header->eps)) {
        *err = 1;
        return;
    }
    // The raised eps is stored in the header, so the later steps use it and the caller sees it
    // after the return.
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
    // This comes before the dimension check, so curves of different dimensions whose boxes lie
    // apart in the shared coordinates return without error 4.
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
    // With one span on each side, the special cases are tried on the curves themselves, without
    // trees. The current span bs is set first, since code such as ks_ccxd_prop evaluates through
    // it.
    if (A->nbs == 1 && B->nbs == 1) {
        A->bs = A->bs0;
        B->bs = B->bs0;
        int e = 0;
        const int handled = ks_x_bs_bs_spec_eps(header, &e);
        if (e)
            *err = 2;
        // When not handled, control falls through to the tree walk; an error 2 noted above then
        // stays unless the walk fails and replaces it with 3.
        if (handled) {
            final_pass(header);
            return;
        }
    }
    int e = 0;
    ks_ccx_tree_eps(header, &e);
    if (e)
        *err = 3;
    // Runs even after a failed walk, on the records found so far. Different leaf pairs can report
    // the same place with different flags, which are made to agree here.
    final_pass(header);
}
