/*
 * Looks for a trimming edge's 3-D curve, one twin away at most.
 */
#include "object/topology/tedge_accessors.h"

extern "C" struct ks_curve *ks_edge_of_te(const ks_tedge *te)
{
    if (!te)
        return nullptr;
    if (te->edge)
        return te->edge;
    return te->twin ? te->twin->edge : nullptr;
}
