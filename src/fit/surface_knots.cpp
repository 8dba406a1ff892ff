#include "fit/surface_knots.h"

extern "C" {

int ks_mlt_kn_srf(const ks_snode *node, int dir)
{
    if (!node)
        return 0;
    const bool in_u = dir == 0;
    const double *t = in_u ? node->u : node->v;
    if (!t)
        return 0;
    int count = 1;
    for (const ks_snode *a = in_u ? node->uprev : node->vprev; a && (in_u ? a->u : a->v) == t;
         a = in_u ? a->uprev : a->vprev)
        ++count;
    for (const ks_snode *a = in_u ? node->unext : node->vnext; a && (in_u ? a->u : a->v) == t;
         a = in_u ? a->unext : a->vnext)
        ++count;
    return count;
}

} // extern "C"
