// Locating nodes of a surface's grid by index.
#include "surface/control_net/surface_nodes.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "eval/span_location.h"

ks_snode *ks_snd_ij(const ks_surface *srf, int i, int j)
{
    if (!srf || !srf->node0 || !srf->noden)
        return nullptr;
    // Widened so that sums such as nu + mu and the negated degrees cannot overflow int.
    const long long mu = srf->mu, mv = srf->mv, nu = srf->nu, nv = srf->nv;
    if (i <= -mu || i >= nu + mu || j <= -mv || j >= nv + mv)
        return nullptr;
    // Start from the nearer domain corner; ties start from node0.
    const long long from_end = std::llabs(nu - i) + std::llabs(nv - j);
    const long long from_start = std::llabs(static_cast<long long>(i)) + std::llabs(static_cast<long long>(j));
    ks_snode *p;
    long long ci, cj;
    // With nu = 4 and nv = 3, node (3, 2) is 2 steps from noden and 5 from node0, so the walk
    // starts at noden with its index (4, 3).
    if (from_end < from_start) {
        p = srf->noden;
        ci = nu;
        cj = nv;
    } else {
        p = srf->node0;
        ci = 0;
        cj = 0;
    }
    // u is settled before v, and at most one of the two loops for a direction runs. A missing link
    // on the way ends the walk with null.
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

namespace {

// Steps along link until the pointer knot changes k times; the number of
// steps taken.
int steps_over_knots(const ks_snode *n, ks_snode *ks_snode::*link, double *ks_snode::*knot, int k)
{
    // Knots are compared by pointer, so a run of nodes sharing one knot counts as a single change
    // but each of its nodes as a step. From the last a of the pointers a a b b c, k = 2 takes one
    // step to b and two more to c, giving 3.
    int count = 0;
    for (int c = 0; c < k && n; ++c) {
        for (;;) {
            const ks_snode *next = n->*link;
            if (!next) {
                // Clearing n also ends the outer loop; the steps already taken still count.
                n = nullptr;
                break;
            }
            ++count;
            const bool changed = next->*knot != n->*knot;
            n = next;
            if (changed)
                break;
        }
    }
    return count;
}

ks_snode *next_span(const ks_surface *srf, const ks_snode *node, ks_snode *ks_snode::*link,
                    double *ks_snode::*knot)
{
    if (!srf || !node || !srf->noden)
        return nullptr;
    ks_snode *p = node->*link;
    // noden's knot closes the domain, so a successor that shares it starts no further span.
    if (!p || p->*knot == srf->noden->*knot)
        return nullptr;
    // The start of a non-empty span is the last node of its knot run.
    while (p->*link && (p->*link)->*knot == p->*knot)
        p = p->*link;
    return p;
}

// Steps from the node along link up to the first node whose knot pointer is
// target; the number of steps (the walk ends at the grid's border).
int steps_to_knot(const ks_snode *n, ks_snode *ks_snode::*link, double *ks_snode::*knot,
                  const double *target)
{
    int count = 0;
    // A target that is never met gives the distance to the border, which the count alone does not
    // tell apart from a match.
    while (n && n->*knot != target && n->*link) {
        n = n->*link;
        ++count;
    }
    return count;
}

} // namespace

void ks_ij_snd(const ks_surface *srf, const ks_snode *node, int *i, int *j)
{
    if (!srf || !node || !i || !j)
        return;
    // Counts back from the far border, whose last column has index mu + nu - 1. With mu = 3 and nu
    // = 2 that is 4, so a node two steps short of it has i = 2. The v count then climbs the last
    // column, so it relies on every row reaching that column.
    int cu = 0;
    const ks_snode *n = node;
    for (; n->unext; n = n->unext)
        ++cu;
    int cv = 0;
    for (; n->vnext; n = n->vnext)
        ++cv;
    *i = srf->mu + srf->nu - 1 - cu;
    *j = srf->mv + srf->nv - 1 - cv;
}

ks_snode *ks_snd_ur(const ks_surface *srf)
{
    if (!srf || !srf->noden)
        return nullptr;
    ks_snode *n = srf->noden;
    // noden has index (nu, nv), so mu - 1 and mv - 1 further steps reach the last control node. If
    // the links end sooner, the node reached is returned.
    for (int k = 0; k < srf->mu - 1 && n->unext; ++k)
        n = n->unext;
    for (int k = 0; k < srf->mv - 1 && n->vnext; ++k)
        n = n->vnext;
    return n;
}

ks_snode *ks_snd_srf(const ks_surface *srf, int cu, int cv)
{
    if (!srf || !srf->node0 || !srf->noden)
        return nullptr;
    // When one selector is low and the other high, the direction with more spans decides the
    // start, so that the longer way need not be crossed. For cu = 3, cv = 0, nu = 5 and nv = 2 the
    // walk starts at noden.
    const bool from_end =
        (cu > 1 && (cv > 1 || srf->nu >= srf->nv)) || (cu <= 1 && cv > 1 && srf->nu < srf->nv);
    ks_snode *n = from_end ? srf->noden : srf->node0;
    switch (cu) {
    case 0:
        while (n->uprev)
            n = n->uprev;
        break;
    case 3:
        while (n->unext)
            n = n->unext;
        break;
    case 1:
        // Stops at the first node met that shares node0's knot pointer, so a start at node0 takes
        // no step.
        while (n->u != srf->node0->u && n->uprev)
            n = n->uprev;
        break;
    case 2:
        while (n->u != srf->noden->u && n->unext)
            n = n->unext;
        break;
    default:
        break;
    }
    switch (cv) {
    case 0:
        while (n->vprev)
            n = n->vprev;
        break;
    case 3:
        while (n->vnext)
            n = n->vnext;
        break;
    case 1:
        while (n->v != srf->node0->v && n->vprev)
            n = n->vprev;
        break;
    case 2:
        while (n->v != srf->noden->v && n->vnext)
            n = n->vnext;
        break;
    default:
        break;
    }
    return n;
}

ks_snode *ks_srf_next_node(const ks_surface *srf, const ks_snode *node, int along_u)
{
    return along_u ? next_span(srf, node, &ks_snode::unext, &ks_snode::u)
                   : next_span(srf, node, &ks_snode::vnext, &ks_snode::v);
}

int ks_n_snd_in_spu(const ks_snode *node, int k, int m)
{
    return m + steps_over_knots(node, &ks_snode::unext, &ks_snode::u, k);
}

int ks_n_snd_in_spv(const ks_snode *node, int k, int m)
{
    return m + steps_over_knots(node, &ks_snode::vnext, &ks_snode::v, k);
}

int ks_num_snd(const double uv0[2], const double uv1[2], ks_surface *srf)
{
    if (!uv0 || !uv1 || !srf || !srf->node0)
        return 0;
    const long long mu = srf->mu, mv = srf->mv;
    if (srf->nu <= 1 && srf->nv <= 1) {
        // Each direction has degree plus spans control lines, so a single span of degree 3 both
        // ways gives 4 * 4 = 16.
        const long long all = (mv + srf->nv) * (mu + srf->nu);
        return all > INT_MAX ? INT_MAX : static_cast<int>(all);
    }
    // The first search starts from node0 whatever the cursor was. Its result must be read before
    // the second search, which moves the same cursor.
    srf->node = srf->node0;
    ks_find_snode(uv0[0], uv0[1], srf);
    const ks_snode *p = srf->node;
    ks_find_snode(uv1[0], uv1[1], srf);
    const ks_snode *q = srf->node;
    if (!p || !q || !p->unext || !p->vnext || !q->unext || !q->vnext)
        return 0;
    // The far knots of the two spans are compared, so corners in one span give d = 1. With degree
    // 3 both ways, a box over two u spans and one v span with simple knots gives d = 2 and e = 1,
    // hence (3 + 1) * (3 + 2) = 20.
    const long long d = 1 + steps_to_knot(p->unext, &ks_snode::unext, &ks_snode::u, q->unext->u);
    const long long e = 1 + steps_to_knot(p->vnext, &ks_snode::vnext, &ks_snode::v, q->vnext->v);
    const long long count = (mv + e) * (mu + d);
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

void ks_dom_def_srf(const ks_surface *srf, double u[2], double v[2])
{
    if (!srf || !u || !v || !srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v ||
        !srf->noden->u || !srf->noden->v)
        return;
    u[0] = *srf->node0->u;
    u[1] = *srf->noden->u;
    v[0] = *srf->node0->v;
    v[1] = *srf->noden->v;
}

void ks_srf_node_copy_Pws(const ks_snode *from, ks_snode *to, int along_u, int count, int len)
{
    if (!from || !to || len <= 0)
        return;
    ks_snode *ks_snode::*link = along_u ? &ks_snode::unext : &ks_snode::vnext;
    for (int k = 0; k < count && from && to; ++k) {
        // Points are copied in link order, so within one line the target must start before the
        // source to shift points intact; starting one node ahead would repeat the first point.
        // Nodes sharing one block need no copy.
        if (from->Pw && to->Pw && from->Pw != to->Pw)
            std::memmove(to->Pw, from->Pw, sizeof(double) * static_cast<size_t>(len));
        from = from->*link;
        to = to->*link;
    }
}
