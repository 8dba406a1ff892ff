// Locating nodes of a surface's grid by index.
#include "surface/surface_nodes.h"

#include <cstdlib>

ks_snode *ks_snd_ij(const ks_surface *srf, int i, int j)
{
    if (!srf || !srf->node0 || !srf->noden)
        return nullptr;
    // Widened before any arithmetic, so sums such as nu + mu and differences such as nu - i cannot
    // overflow int.
    const long long mu = srf->mu, mv = srf->mv, nu = srf->nu, nv = srf->nv;
    // With mu = 4 and nu = 5, i may run from -3 to 8.
    if (i <= -mu || i >= nu + mu || j <= -mv || j >= nv + mv)
        return nullptr;
    // Start from the nearer domain corner; ties start from node0.
    const long long from_end = std::llabs(nu - i) + std::llabs(nv - j);
    const long long from_start = std::llabs(static_cast<long long>(i)) + std::llabs(static_cast<long long>(j));
    ks_snode *p;
    long long ci, cj;
    // For nu = nv = 10, node (8, 9) is 3 steps from noden but 17 from node0, so the walk starts at
    // noden.
    if (from_end < from_start) {
        p = srf->noden;
        ci = nu;
        cj = nv;
    } else {
        p = srf->node0;
        ci = 0;
        cj = 0;
    }
    // At most one loop per direction runs; a missing link ends the walk with null.
    while (p && ci < i) {
        p = p->unext;
        ++ci;
    }
    while (p && ci > i) {
        p = p->uprev;
        --ci;
    }
    while (p && cj < j) {
        p = p->vnext;
        ++cj;
    }
    while (p && cj > j) {
        p = p->vprev;
        --cj;
    }
    return p;
}
