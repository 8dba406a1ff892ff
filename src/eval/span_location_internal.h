// The patch locator of ks_find_snode as an inline function, so that the
// evaluators that locate before every evaluation pay no call and no second
// round of the same checks.  C++ only, not exported.
#ifndef KS_EVAL_SPAN_LOCATION_INTERNAL_H
#define KS_EVAL_SPAN_LOCATION_INTERNAL_H

#include "object/surface/surface_record.h"

namespace ks {

inline bool surface_ends(const ks_surface *s)
{
    return s && s->node0 && s->noden && s->node0->u && s->node0->v && s->noden->u &&
           s->noden->v;
}

// A cursor that starts a non-empty patch inside the domain.
inline bool valid_snode(const ks_surface *s, const ks_snode *c)
{
    if (!c || !c->unext || !c->vnext || !c->u || !c->v || !c->unext->u || !c->vnext->v)
        return false;
    if (c->u == s->noden->u || c->u == c->unext->u || c->v == s->noden->v ||
        c->v == c->vnext->v)
        return false;
    return *c->u >= *s->node0->u && *c->u < *s->noden->u && *c->v >= *s->node0->v &&
           *c->v < *s->noden->v;
}

// ks_find_snode on a surface whose ends surface_ends has accepted.
inline int find_snode_between_ends(double u, double v, ks_surface *srf)
{
    const double umin = *srf->node0->u, umax = *srf->noden->u;
    const double vmin = *srf->node0->v, vmax = *srf->noden->v;
    if (!srf->node)
        srf->node = srf->node0;
    ks_snode *c = valid_snode(srf, srf->node) ? srf->node : srf->node0;
    if (!c->unext || !c->vnext || !c->unext->u || !c->vnext->v)
        return 0;

    bool in_u = true;
    if (u > *c->unext->u) {
        ks_snode *p = c->unext;
        while (*p->u < u && *p->u < umax && p->unext)
            p = p->unext;
        in_u = *p->u >= u;
        c = p->uprev;
    } else if (u < *c->u) {
        while (*c->u > u && *c->u > umin && c->uprev)
            c = c->uprev;
        in_u = *c->u <= u;
    }

    bool in_v = true;
    if (v > *c->vnext->v) {
        ks_snode *p = c->vnext;
        while (*p->v < v && *p->v < vmax && p->vnext)
            p = p->vnext;
        in_v = *p->v >= v;
        c = p->vprev;
    } else if (v < *c->v) {
        while (*c->v > v && *c->v > vmin && c->vprev)
            c = c->vprev;
        in_v = *c->v <= v;
    }
    srf->node = c;
    return in_u && in_v ? 1 : 0;
}

// ks_find_snode: the cursor moved onto the patch holding (u, v); 1 when
// (u, v) lies in the domain, else 0.
inline int find_snode(double u, double v, ks_surface *srf)
{
    return surface_ends(srf) ? find_snode_between_ends(u, v, srf) : 0;
}

} // namespace ks

#endif
