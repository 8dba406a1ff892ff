#include "fit/compatible_fits.h"

#include <cmath>

#include "topology/topology_records.h"

namespace {

// Same degree, span count, rational flag and knot values along the chain.
bool compatible(const ks_spline *a, const ks_spline *b)
{
    if (a->m != b->m || a->n != b->n || (a->rat != 0) != (b->rat != 0))
        return false;
    const ks_cnode *p = a->node0, *q = b->node0;
    while (p && p->prev)
        p = p->prev;
    while (q && q->prev)
        q = q->prev;
    for (; p && q; p = p->next, q = q->next) {
        if (!p->t || !q->t || *p->t != *q->t)
            return false;
    }
    return !p && !q;
}

// The start splines given in out[0 .. n-1] are compatible with each other.
bool starts_compatible(int n, ks_spline **out)
{
    const ks_spline *first = nullptr;
    for (int i = 0; i < n; ++i) {
        if (!out[i])
            continue;
        if (!first)
            first = out[i];
        else if (!compatible(first, out[i]))
            return false;
    }
    return true;
}

} // namespace

// The fitting engine is not part of this build: the argument checks answer
// for real, a fit that would have to run answers 3 and writes nothing.
extern "C" int ks_bs_cmp_lsq_fit_bs(int n, ks_spline **in, double tol, int degree, ks_spline **out)
{
    if (n < 1 || degree < 1 || !in || !out || !std::isfinite(tol))
        return 1;
    for (int i = 0; i < n; ++i) {
        if (!in[i] || in[i]->dim != in[0]->dim)
            return 1;
    }
    if (!starts_compatible(n, out))
        return 2;
    return 3;
}

extern "C" int ks_bs_pair_cmp_lsq_fit_te(ks_tedge **tes, double tol, int degree, ks_spline **out)
{
    if (degree < 1 || !tes || !tes[0] || !out || !std::isfinite(tol))
        return 1;
    if (!starts_compatible(tes[1] ? 2 : 1, out))
        return 2;
    return 3;
}
