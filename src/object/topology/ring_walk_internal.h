// Counting the members of a ring of topology records (trimming edges of a
// loop, loops of a face, faces of a shell) without trusting it to close: a
// ring edited by hand or read from a file may end in a null link or run into
// a cycle that never comes back.  C++ only, not exported.
#ifndef KS_TOPOLOGY_RING_WALK_INTERNAL_H
#define KS_TOPOLOGY_RING_WALK_INTERNAL_H

namespace ks_topo {

// Distinct members reachable from first along link: the walk ends at a null
// link or at the first member met again, so each is counted once even in a
// broken ring (Brent's cycle search).  *closed, when given, is set true
// only for a whole ring, one that comes back to first.
template <typename T> long long members_along(T *first, T *T::*link, bool *closed = nullptr)
{
    if (closed)
        *closed = false;
    if (!first)
        return 0;
    long long power = 1, lam = 1, steps = 1;
    T *tortoise = first;
    T *hare = first->*link;
    while (hare != tortoise) {
        if (!hare)
            return steps;
        if (power == lam) {
            tortoise = hare;
            power *= 2;
            lam = 0;
        }
        hare = hare->*link;
        ++lam;
        ++steps;
    }
    T *a = first;
    T *b = first;
    for (long long i = 0; i < lam; ++i)
        b = b->*link;
    long long mu = 0;
    while (a != b) {
        a = a->*link;
        b = b->*link;
        ++mu;
    }
    if (closed)
        *closed = mu == 0;
    return mu + lam;
}

} // namespace ks_topo

#endif
