// Curve/curve intersection at the system's distance tolerance: driver,
// closed-form dispatch, box-tree walk with kept trees, span-pair step and the
// clean-up of the plain ring.
//
// Parameters of the records are those of the curves as given; unlike the
// self-intersection, nothing here reparametrises a curve.
#include "curve_intersect/curve_curve/plain_curve_crossings.h"
#include "curve_intersect/curve_curve/curve_pair_walk_internal.h"

#include <cmath>

#include "curve_intersect/closed_forms/closed_form_crossings.h"
#include "curve_intersect/curve_curve/crossing_ring_internal.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "curve_intersect/span_pairs/span_capsule_crossings.h"
#include "curve_intersect/trees/span_record.h"
#include "curve_intersect/closed_forms/special_crossings.h"
#include "core/temp_scope_internal.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/point/point_predicates.h"

namespace {

using ks_xring::remove_record;
using ks_xring::ring_size;

// Unlinks r from whatever ring holds it and makes it a ring of one.
void detach(ks_ccxd *r)
{
    r->prev->next = r->next;
    r->next->prev = r->prev;
    r->next = r->prev = r;
}

double dist2(const ks_ccxd *a, const ks_ccxd *b)
{
    double s = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double d = a->P[k] - b->P[k];
        s += d * d;
    }
    return s;
}

bool same_par(const ks_ccxd *a, const ks_ccxd *b, double tk)
{
    return std::fabs(a->s - b->s) <= tk && std::fabs(a->t - b->t) <= tk;
}

// Euclidean control point k (from node0) of bs into P (dim coordinates).
bool control_point(const ks_spline *bs, int k, double *P)
{
    const ks_cnode *nd = bs->node0;
    for (int i = 0; nd && i < k; ++i)
        nd = nd->next;
    if (!nd || !nd->Pw)
        return false;
    double w = 1.0;
    if (bs->rat < 0) {
        w = nd->Pw[bs->dim];
        if (!(std::fabs(w) > 0.0))
            return false;
    }
    for (int i = 0; i < bs->dim; ++i)
        P[i] = nd->Pw[i] / w;
    return true;
}

enum Kind { kOther, kLine, kCircle, kConic };

// What a spline is for the closed-form cases; *degenerate set for a one-span
// quadratic whose end control points coincide (no conic).
Kind kind_of(const ks_spline *bs, bool *degenerate)
{
    if (ks_q_bs_spec_line(bs))
        return kLine;
    if (bs->ctype == KS_CIRCLE)
        return kCircle;
    if (bs->m == 2 && bs->n == 1 && bs->dim >= 1 && bs->dim <= 3) {
        double P[3][3] = {};
        if (!control_point(bs, 0, P[0]) || !control_point(bs, 1, P[1]) || !control_point(bs, 2, P[2]))
            return kOther;
        int coincide = 0;
        const int colin = ks_q_3pt_colin(P[0], P[1], P[2], bs->dim, &coincide);
        if (coincide) {
            *degenerate = true;
            return kOther;
        }
        if (!colin)
            return kConic;
    }
    return kOther;
}

// The closed-form dispatch; *degenerate tells a quadratic with coincident
// ends apart from a failure of a closed-form routine.
int spec_dispatch(ks_spline *A, ks_spline *B, ks_ccxh *header, int *err, bool *degenerate)
{
    *err = 0;
    *degenerate = false;
    if (!A || !B || !header)
        return 0;
    bool dA = false, dB = false;
    const Kind kA = kind_of(A, &dA), kB = kind_of(B, &dB);
    if (dA || dB) {
        *degenerate = true;
        *err = 2;
        return 0;
    }
    const bool oneA = A->n == 1, oneB = B->n == 1;
    int e = 0, handled = 0;
    if (kA == kLine && kB == kLine)
        handled = ks_x_line_line(A, B, header);
    else if (kA == kLine && kB == kCircle)
        handled = ks_x_line_cir(A, B, header, 0, &e);
    else if (kA == kLine && kB == kConic)
        handled = ks_x_line_conic(A, B, header, 0, &e);
    else if (kA == kCircle && kB == kLine)
        handled = ks_x_line_cir(B, A, header, 1, &e);
    else if (kA == kCircle && kB == kCircle)
        handled = ks_x_cir_cir(A, B, header, &e);
    else if (kA == kCircle && oneA && oneB)
        handled = ks_x_Bez_conic(B, A, header, 1, &e);
    else if (kA == kConic && kB == kLine)
        handled = ks_x_line_conic(B, A, header, 1, &e);
    else if (oneA && kB == kConic)
        handled = ks_x_Bez_conic(A, B, header, 0, &e);
    else if (kA == kConic && oneB)
        handled = ks_x_Bez_conic(B, A, header, 1, &e);
    if (e)
        *err = 2;
    return handled ? 1 : 0;
}

// Frees what is left of the pair stack and the nodes it held.
// The root of one tree of the walk: the caller's tree when it holds one,
// else a new one over crv; its count set to keep (0 without an address).
// Null when a new tree cannot be built.
ks_box_tr *walk_root(ks_curve *crv, ks_box_tr **tree, int keep)
{
    ks_box_tr *root = tree && *tree ? *tree : ks_scv_tr_init(crv);
    if (!root)
        return nullptr;
    root->refs = tree && keep > 0 ? keep : 0;
    if (tree)
        *tree = root->refs > 0 ? root : nullptr;
    return root;
}

// Step 1 of the clean-up from r to the end of the ring: neighbours within tk
// in s and t are duplicates.
void drop_duplicates(ks_ccxh *h, ks_ccxd *r, double tk)
{
    while (r && h->ccxd0 && r->next != h->ccxd0) {
        ks_ccxd *q = r->next;
        if (!same_par(r, q, tk)) {
            r = q;
        } else if (q->flag == 1 && r->flag != 1) {
            // A record opening an overlap wins over a point at its start.
            remove_record(h, r);
            r = q;
        } else if (q->flag == 1 && r->flag == 1) {
            r = q;
        } else {
            // A crossing at the start of r's piece (r with flag 1) goes too;
            // the piece then ends at the record after it.
            remove_record(h, q);
        }
    }
}

// Moves q (r's successor) in front of r.
void swap_forward(ks_ccxh *h, ks_ccxd *r, ks_ccxd *q)
{
    detach(q);
    ks_ccxd *p = r->prev;
    p->next = q;
    q->prev = p;
    q->next = r;
    r->prev = q;
    if (h->ccxd0 == r)
        h->ccxd0 = q;
}

} // namespace

// ------------------------------------------------------------ closed forms

int ks_x_bs_bs_spec(ks_spline *A, ks_spline *B, ks_ccxh *header, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    bool degenerate = false;
    return spec_dispatch(A, B, header, err, &degenerate);
}

// ------------------------------------------------------------ span pair

int ks_ss_intr_cc(ks_box_tr *a, ks_box_tr *b, ks_ccxh *header, int dim, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    if (!a || !b || !header)
        return 0;
    ks_ply *pA, *pB;
    ks_spline *bzA, *bzB;
    // The tolerance itself, not its square, as the walk has always done.
    const int got = ks_ccwalk::leaf_spans(a, b, dim, KS_tol_dist, &pA, &pB, &bzA, &bzB);
    if (got < 0)
        *err = 3;
    if (got != 1)
        return 0;
    ks_ccxh local = {header->crvA, header->crvB, nullptr};
    int e = 0;
    bool degenerate = false;
    const int handled = spec_dispatch(bzA, bzB, &local, &e, &degenerate);
    // A quadratic span with coincident ends is no conic; the capsule trees
    // settle it, and the driver has reported it for the whole curve.
    if (e && !degenerate)
        *err = 1;
    if (!handled) {
        ks_db_ccxdl(&local.ccxd0);
        e = 0;
        ks_ssx_tr(&local, pA, pB, &e);
        if (e) {
            *err = 2;
            ks_db_ccxdl(&local.ccxd0);
            ks_db_ply(&pA);
            ks_db_ply(&pB);
            return 0;
        }
    }
    // Into the header's ring by ordered insertion: an overlap piece with its
    // end, every other record alone.
    ks_ccxd *cursor = header->ccxd0;
    while (local.ccxd0) {
        ks_ccxd *d = local.ccxd0;
        ks_ccxd *q = d->next;
        if (d->flag == 1 && q != d) {
            local.ccxd0 = q->next == d ? nullptr : q->next;
            detach(d);
            detach(q);
            d->next = d->prev = q;
            q->next = q->prev = d;
            ks_ccxd_int(header, &cursor, d, nullptr);
        } else {
            local.ccxd0 = q == d ? nullptr : q;
            detach(d);
            // The last record cannot open a piece: its end would be the
            // first record again.
            d->flag = 0;
            ks_ccxd_ins(header, &cursor, d);
        }
    }
    ks_db_ply(&pA);
    ks_db_ply(&pB);
    return 0;
}

// ------------------------------------------------------------ tree walk

int ks_ccx_tree(ks_ccxh *header, ks_box_tr **treeA, ks_box_tr **treeB, int keepA, int keepB, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    if (!header || !header->crvA || !header->crvB)
        return 0;
    const int dim = header->crvA->dim;
    ks_mmbox *bA = ks_box(reinterpret_cast<ks_ob *>(header->crvA));
    ks_mmbox *bB = ks_box(reinterpret_cast<ks_ob *>(header->crvB));
    if (!bA || !bB) {
        *err = 3;
        return 0;
    }
    if (ks_box_Xld2(bA, bB, dim) > KS_tol_dist2)
        return 0;
    ks_box_tr *rootA = walk_root(header->crvA, treeA, keepA);
    ks_box_tr *rootB = rootA ? walk_root(header->crvB, treeB, keepB) : nullptr;
    ks_ccx_cell *stack = nullptr;
    if (!rootB || ks_ccx_push(rootA, rootB, &stack) != 0) {
        // A tree not kept is freed; a kept one stays the caller's.
        ks_scv_tr_del(rootA, dim);
        ks_scv_tr_del(rootB, dim);
        *err = 3;
        return 0;
    }
    ks_ccwalk::walk(
        &stack, KS_tol_dist2, dim,
        [&](ks_box_tr *a, ks_box_tr *b, int *e) { ks_ss_intr_cc(a, b, header, dim, e); }, err);
    return 0;
}

// ------------------------------------------------------------ clean-up

void ks_clean_Hcc(ks_ccxh *header)
{
    if (!header || !header->ccxd0)
        return;
    const double tk = KS_tol_knot;
    ks_ccxd *from = header->ccxd0;
    for (;;) {
        drop_duplicates(header, from, tk);
        bool restart = false;
        bool exchanged = true;
        // A consistent order settles within one pass per record; the cap
        // keeps parameters that only agree within tk in chains from cycling.
        long passes = ring_size(header->ccxd0) + 1L;
        while (exchanged && !restart && header->ccxd0 && passes-- > 0) {
            exchanged = false;
            ks_ccxd *r = header->ccxd0;
            while (r->next != header->ccxd0) {
                ks_ccxd *q = r->next;
                if (r->flag == 1 || q->flag == 1) {
                    r = q;
                    continue;
                }
                if (same_par(r, q, tk) || dist2(r, q) < KS_tol_dist2) {
                    remove_record(header, q);
                    from = r;
                    restart = true;
                    break;
                }
                const bool s_eq = std::fabs(r->s - q->s) <= tk;
                if (q->s < r->s - tk || (s_eq && q->t < r->t + tk)) {
                    swap_forward(header, r, q);
                    exchanged = true;
                    // Go on from the record that moved forward; r follows it.
                    r = q;
                } else {
                    r = q;
                }
            }
        }
        if (!restart)
            break;
    }
}

// ------------------------------------------------------------ driver

void ks_x_crv_crv(ks_ccxh *header, int *err)
{
    // The span pieces of the walk are made and given back many times over:
    // without lock hooks they are kept for the rest of this call.
    ks::temp_scope pieces;
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    if (!header || !header->crvA || !header->crvB || header->crvA == header->crvB)
        return;
    ks_curve *A = header->crvA, *B = header->crvB;
    ks_mmbox *bA = ks_box(reinterpret_cast<ks_ob *>(A));
    ks_mmbox *bB = ks_box(reinterpret_cast<ks_ob *>(B));
    if (!bA || !bB) {
        *err = 3;
        return;
    }
    // Only the coordinates both boxes have are compared, so that curves far
    // apart give no records whatever their dimensions.
    const int dmin = A->dim < B->dim ? A->dim : B->dim;
    if (!ks_box_Xover(bA, bB, 2.0 * KS_tol_dist, dmin))
        return;
    if (ks_get_form_crv(A) < 0 || ks_get_form_crv(B) < 0) {
        *err = 1;
        return;
    }
    // A plain record holds three coordinates.
    if (A->dim != B->dim || A->dim < 2 || A->dim > 3) {
        *err = 4;
        return;
    }
    bool walk = true;
    if (A->nbs == 1 && B->nbs == 1 && A->bs0 && B->bs0) {
        const int before = ring_size(header->ccxd0);
        int e = 0;
        const int handled = ks_x_bs_bs_spec(A->bs0, B->bs0, header, &e);
        if (e)
            *err = 2;
        const bool found = ring_size(header->ccxd0) > before;
        const bool simple = (A->bs0->n == 1 && A->bs0->m <= 2) || (B->bs0->n == 1 && B->bs0->m <= 2);
        // A line or one-span conic whose closed form found nothing (parallel
        // lines, say) still goes through the walk.
        if (handled && (found || !simple))
            walk = false;
    }
    if (walk) {
        int e = 0;
        ks_ccx_tree(header, nullptr, nullptr, 0, 0, &e);
        if (e)
            *err = 3;
    }
    ks_clean_Hcc(header);
}
