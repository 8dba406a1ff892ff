// Edges of the host builders' solids found by where their twins lie.
#pragma once

#include "object/topology/tedge_accessors.h"

// The first trimming edge of face f whose twin lies on face g: with g = f
// one copy of a lateral face's seam, with g a disc the lateral face's rim
// on that disc.
inline ks_tedge *edge_twinned_on(ks_face *f, const ks_face *g)
{
    ks_tedge *t0 = f->ob->te0, *te = t0;
    do {
        if (te->twin && te->twin->owner && te->twin->owner->owner == g)
            return te;
        te = te->next;
    } while (te != t0);
    return nullptr;
}
