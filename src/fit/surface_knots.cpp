/*
 * Reads knots straight from a surface's linked node grid, where nodes on one multiple knot share a
 * pointer: one function counts such a run, the other flattens a direction into an array.
 */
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
    // Addresses are compared, not values, so equal numbers stored at different addresses count as
    // separate knots.
    for (const ks_snode *a = in_u ? node->uprev : node->vprev; a && (in_u ? a->u : a->v) == t;
         a = in_u ? a->uprev : a->vprev)
        ++count;
    for (const ks_snode *a = in_u ? node->unext : node->vnext; a && (in_u ? a->u : a->v) == t;
         a = in_u ? a->unext : a->vnext)
        ++count;
    return count;
}

} // extern "C"

extern "C" void ks_kn_srf_to_ary(const ks_surface *srf, double *knots, int dir)
{
    if (!srf || !knots || !srf->node0)
        return;
    const bool in_u = dir == 0;
    const int m = in_u ? srf->mu : srf->mv;
    const int n = in_u ? srf->nu : srf->nv;
    if (m < 1 || n < 0)
        return;
    // The knot-only nodes before the first control node lead the vector.
    const ks_snode *first = srf->node0;
    // Degree 3 steps back twice; a missing leading node ends the call with the array untouched.
    for (int k = 1; k < m; ++k) {
        first = in_u ? first->uprev : first->vprev;
        if (!first)
            return;
    }
    // Everything is checked before the first write: a short grid writes nothing.
    const long total = static_cast<long>(n) + 2L * m - 1;
    const ks_snode *a = first;
    for (long i = 0; i < total; ++i, a = in_u ? a->unext : a->vnext)
        if (!a || !(in_u ? a->u : a->v))
            return;
    a = first;
    // With m = 3 and n = 4 the total is 9, filling knots[-2] to knots[6].
    for (long i = 0; i < total; ++i, a = in_u ? a->unext : a->vnext)
        knots[1 - m + i] = *(in_u ? a->u : a->v);
}
