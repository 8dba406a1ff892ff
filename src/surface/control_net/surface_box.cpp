/*
 * Fills min/max boxes from a surface's control points, either over the whole net into the
 * surface's own record or over the span at the cursor into a box handed back to the caller.
 * Procedural surfaces go to ks_srf_box_prc; otherwise the node grid is walked row by row and each
 * usable point widens the box. When no point is usable, the box is marked stale.
 */
#include "surface/control_net/surface_box.h"

#include "object/point/box.h"
#include "object/model/cached_box_internal.h"
#include "object/surface/surface_internal.h"
#include "surface/procedural/procedural_surface_box.h"
#include "surface/procedural/procedural_surface_copy.h"

extern "C" void ks_set_box_srf(ks_surface *srf)
{
    if (!srf || srf->dim < 1)
        return;
    if (!srf->box) {
        srf->box = ks_bld_mmbox(srf->dim);
        if (!srf->box)
            return;
    }
    ks__srf_box_stale(srf);
    if (ks_q_srf_prc(srf)) {
        // The mark is set again in case the failed call wrote part of the box.
        if (ks_srf_box_prc(srf, 0, srf->box) != 0)
            ks__srf_box_stale(srf);
        return;
    }
    const int dim = srf->dim;
    // Weighted coordinates do not bound the surface; their Euclidean points
    // do (the surface lies in the hull of its control points).
    const bool weighted = srf->ratu == -1 || srf->ratv == -1;
    double *min = srf->box->min, *max = srf->box->max;
    bool first = true;
    for (ks_snode *row = srf->node0; row; row = row->vnext)
        for (ks_snode *n = row; n; n = n->unext) {
            if (!n->Pw)
                continue;
            const double w = weighted ? n->Pw[dim] : 1.0;
            if (w == 0.0)
                continue;
            // Point (6, 4, 2) with weight 2 counts as (3, 2, 1).
            ks::widen_box(min, max, n->Pw, w, dim, first);
            first = false;
        }
    if (first)
        ks__srf_box_stale(srf);
}

extern "C" ks_mmbox *ks_box_spsp(ks_surface *srf, ks_mmbox *box)
{
    if (!srf || srf->dim < 1 || !srf->node || !srf->node->Pw)
        return nullptr;
    ks_mmbox *out = box ? box : ks_bld_mmbox(srf->dim);
    if (!out)
        return nullptr;
    if (ks_q_srf_prc(srf)) {
        ks_srf_box_prc(srf, 1, out);
        return out;
    }
    const int dim = srf->dim;
    const bool weighted = srf->ratu == -1 || srf->ratv == -1;
    bool first = true;
    const ks_snode *row = srf->node;
    // Degrees 3 and 2 visit 4 by 3 nodes; the null tests end the walk at the grid's edge.
    for (int j = 0; j <= srf->mv && row; ++j, row = row->vnext) {
        const ks_snode *n = row;
        for (int i = 0; i <= srf->mu && n; ++i, n = n->unext) {
            if (!n->Pw)
                continue;
            const double w = weighted ? n->Pw[dim] : 1.0;
            if (w == 0.0)
                continue;
            ks::widen_box(out->min, out->max, n->Pw, w, dim, first);
            first = false;
        }
    }
    // A box passed in may still hold old limits, and nothing above has marked it.
    if (first)
        ks::mark_box_stale(out);
    return out;
}
