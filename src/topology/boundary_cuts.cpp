// Boundary segments entering a face: reversed copies, loop splits, new
// loops, and edge hits kept up to date across edge division.
#include "topology/boundary_cuts.h"

#include <cmath>

#include "curve/curve_records.h"
#include "object/core/tolerance.h"
#include "topology/loop_operations.h"
#include "topology/tedge_accessors.h"

extern "C" {

ks_boundary *ks_cpy_rev_bnd_bseg(ks_boundary *) { return nullptr; }

int ks_f_spl_bnd_t(int, ks_boundary *, ks_boundary *, ks_tedge *, ks_tedge *, int, int *err)
{
    if (err)
        *err = 2;
    return 0;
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
    // A hit already moved to another tedge, or with a parameter that is not finite, is left alone.
    if (!te || !hit || hit->te != te || !std::isfinite(hit->t))
        return;
    double dom[2];
    if (ks_dom_def_crv(ks_edge_of_te(te), dom) != 0)
        return;
    // After a division the edge's domain may no longer hold the hit's parameter, and the hit then
    // belongs to a neighbour.
    const bool before = hit->t < dom[0] - KS_tol_knot;
    const bool after = hit->t > dom[1] + KS_tol_knot;
    if (!before && !after)
        return;
    // A reversed tedge runs against its edge, so the sides swap. With domain 0 to 0.5 and t = 0.7,
    // a forward tedge passes the hit to next, a reversed one to prev.
    ks_tedge *to = (before == (te->revedge == 0)) ? te->prev : te->next;
    if (to)
        hit->te = to;
}

} // extern "C"
