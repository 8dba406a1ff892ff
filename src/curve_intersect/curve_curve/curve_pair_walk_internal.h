/* The depth-first walk over pairs of nodes of two box trees that both
 * curve/curve intersections (with a tolerance and without) share: the same
 * pair stack, split rule, push order and release of nodes; only the pruning
 * distance and the leaf step differ. */
#ifndef KS_CURVE_INTERSECT_CURVE_PAIR_WALK_INTERNAL_H
#define KS_CURVE_INTERSECT_CURVE_PAIR_WALK_INTERNAL_H

#include "curve_intersect/trees/box_tree.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "curve_intersect/trees/span_record.h"
#include "object/point/box.h"

namespace ks_ccwalk {

// A node covering one span of one spline.
inline bool is_leaf(const ks_box_tr *nd)
{
    const ks_crv_rng *r = static_cast<const ks_crv_rng *>(nd->range);
    return r && r->node && r->count <= 1;
}

// The span records and Bezier forms of a pair of leaves.  1 with all four
// set up (the caller frees the two records; the forms belong to them); 0
// when the leaf boxes, tightened to the Bezier forms, lie farther apart than
// reach (the test is on the squared-distance measure against reach itself,
// as the walks have always done), records freed; -1 when memory was
// refused, records freed.
inline int leaf_spans(ks_box_tr *a, ks_box_tr *b, int dim, double reach, ks_ply **pA,
                      ks_ply **pB, ks_spline **bzA, ks_spline **bzB)
{
    *pA = *pB = nullptr;
    const int tA = ks_pdat_c_init(a, pA);
    const int tB = tA < 0 ? -1 : ks_pdat_c_init(b, pB);
    *bzA = tB < 0 ? nullptr : ks_Bez_ply(*pA);
    *bzB = *bzA ? ks_Bez_ply(*pB) : nullptr;
    int got = 1;
    if (!*bzB)
        got = -1;
    else if ((tA || tB) && ks_box_Xld2(a->box, b->box, dim) > reach)
        got = 0;
    if (got != 1) {
        ks_db_ply(pA);
        ks_db_ply(pB);
    }
    return got;
}

// Pops and releases every pair left on the stack.
inline void drain(ks_ccx_cell **stack, int dim)
{
    ks_box_tr *a = nullptr, *b = nullptr;
    while (ks_ccx_pop(&a, &b, stack)) {
        ks_scv_tr_del(a, dim);
        ks_scv_tr_del(b, dim);
    }
}

// Pops pairs until the stack is empty.  A pair whose boxes lie closer than
// r2 (squared) is split, or handed to leaf(a, b, &e) when both are leaves; a
// leaf's non-zero e becomes *err and the walk goes on.  Each node is offered
// for release after its pair.  Refused memory sets *err = 3, drains the stack
// and ends the walk.
template <class Leaf>
void walk(ks_ccx_cell **stack, double r2, int dim, Leaf leaf, int *err)
{
    ks_box_tr *a = nullptr, *b = nullptr;
    while (ks_ccx_pop(&a, &b, stack)) {
        if (ks_box_Xld2(a->box, b->box, dim) < r2) {
            const bool la = is_leaf(a), lb = is_leaf(b);
            if (la && lb) {
                int e = 0;
                leaf(a, b, &e);
                if (e)
                    *err = e;
            } else {
                bool splitA = !la, splitB = !lb;
                if (!la && !lb) {
                    if (ks_box_Xin(a->box, b->box, dim))
                        splitA = false;
                    else if (ks_box_Xin(b->box, a->box, dim))
                        splitB = false;
                }
                ks_box_tr *ha[2] = {a, nullptr}, *hb[2] = {b, nullptr};
                int kind = 0;
                bool ok = true;
                if (splitA && ks_scv_tr_spl(a, &kind, ha, dim) < 0)
                    ok = false;
                if (ok && splitB && ks_scv_tr_spl(b, &kind, hb, dim) < 0)
                    ok = false;
                if (!splitA) {
                    ha[0] = a;
                    ha[1] = nullptr;
                }
                if (!splitB) {
                    hb[0] = b;
                    hb[1] = nullptr;
                }
                for (int i = 0; ok && i < 2 && ha[i]; ++i)
                    for (int j = 0; ok && j < 2 && hb[j]; ++j)
                        if (ks_ccx_push(ha[i], hb[j], stack) != 0)
                            ok = false;
                if (!ok) {
                    // Memory refused: stop the walk and free every node
                    // that is not kept.
                    *err = 3;
                    ks_scv_tr_del(a, dim);
                    ks_scv_tr_del(b, dim);
                    drain(stack, dim);
                    break;
                }
            }
        }
        ks_scv_tr_del(a, dim);
        ks_scv_tr_del(b, dim);
    }
}

} // namespace ks_ccwalk

#endif
