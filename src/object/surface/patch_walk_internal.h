// The walk of class KS_SURFACE's evaluation to the patch holding a
// parameter pair, shared by the class and by the evaluators that take its
// road directly.  Not exported.
#ifndef KS_OBJECT_SURFACE_PATCH_WALK_INTERNAL_H
#define KS_OBJECT_SURFACE_PATCH_WALK_INTERNAL_H

#include "object/surface/surface_record.h"

namespace ks::patch_walk {

// Moves the node onto the last node of its run of equal u (v) knots, the
// lower-left node of a non-empty patch.
inline ks_snode *run_end_u(ks_snode *n)
{
    while (n->unext && n->unext->u == n->u)
        n = n->unext;
    return n;
}

inline ks_snode *run_end_v(ks_snode *n)
{
    while (n->vnext && n->vnext->v == n->v)
        n = n->vnext;
    return n;
}

// The patch holding (u, v) (already shifted into the period of a closed
// direction), right-hand at knot lines: start from the cursor brought into
// the control region (or from node0), walk right and up while the next knot
// line is not beyond the parameter, left and down while the node's own knot
// is, and settle on the last node of a run of equal knots.  The grid's ends
// (node0, noden and the knots of noden's neighbours) must be present.
inline ks_snode *to_patch(const ks_surface *srf, double u, double v)
{
    ks_snode *const node0 = srf->node0;
    ks_snode *const noden = srf->noden;
    const double umin = *node0->u, vmin = *node0->v;
    const double *const last_u = noden->uprev->u;
    const double *const last_v = noden->vprev->v;
    ks_snode *n = srf->node ? srf->node : node0;
    if (!n->u || !n->v)
        n = node0;
    while (n->unext && n->unext->u && *n->u < umin)
        n = n->unext;
    while (n->uprev && n->uprev->u && *n->u > *last_u)
        n = n->uprev;
    while (n->vnext && n->vnext->v && *n->v < vmin)
        n = n->vnext;
    while (n->vprev && n->vprev->v && *n->v > *last_v)
        n = n->vprev;
    while (n->u != last_u && n->unext && n->unext->u && u >= *n->unext->u)
        n = n->unext;
    while (n->v != last_v && n->vnext && n->vnext->v && v >= *n->vnext->v)
        n = n->vnext;
    while (n->u != node0->u && n->uprev && n->uprev->u && *n->u > u)
        n = n->uprev;
    while (n->v != node0->v && n->vprev && n->vprev->v && *n->v > v)
        n = n->vprev;
    return run_end_v(run_end_u(n));
}

} // namespace ks::patch_walk

#endif
