// The walk of class KS_SPLINE's evaluation to the span holding a parameter,
// shared by the class and by the evaluators that take its road directly.
// Not exported.
#ifndef KS_OBJECT_SPLINE_SPAN_WALK_INTERNAL_H
#define KS_OBJECT_SPLINE_SPAN_WALK_INTERNAL_H

#include "object/spline/spline_record.h"

namespace ks::span_walk {

// The span [t(i), t(i+1)) holding t, the first and the last extended: the
// first span below the second knot, the last from the last span's start,
// else the walk from the cursor (brought into the inner spans), settled on
// the last node of a run of equal knots.  The chain's ends (node0 and its
// successor, noden's predecessor, with their knots) must be present.
inline ks_cnode *holding(const ks_spline *bs, double t)
{
    ks_cnode *const node0 = bs->node0;
    ks_cnode *const last = bs->noden->prev;
    const double t1 = *node0->next->t;
    if (bs->n == 1 || t < t1)
        return node0;
    if (t >= *last->t)
        return last;
    ks_cnode *node = bs->node;
    if (!node || !node->t || *node->t < t1)
        node = node0;
    else if (*node->t >= *last->t)
        node = last;
    while (node->prev && node->prev->t && *node->t > t)
        node = node->prev;
    while (node->next && node->next->t && *node->next->t <= t)
        node = node->next;
    while (node->next && node->next->t == node->t)
        node = node->next;
    return node;
}

} // namespace ks::span_walk

#endif
