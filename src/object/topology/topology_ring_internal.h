// Walking the rings of the boundary representation (the trimming edges of a
// loop, the loops of a face).  A ring read from a file or edited by hand may
// be broken: a null link, or a chain that runs into a cycle which never comes
// back to where the walk began.  The walks here notice both, so no count or
// write loops for ever.  C++ only, not exported.
#ifndef KS_OBJECT_TOPOLOGY_RING_INTERNAL_H
#define KS_OBJECT_TOPOLOGY_RING_INTERNAL_H

namespace ks {

// Members of the ring from first along next until the walk is back at
// first: 0 for a null first, -1 when a null link is met or the walk falls
// into a cycle that does not pass through first.
template <class T> long long ring_length(const T *first)
{
    if (!first)
        return 0;
    long long count = 0;
    const T *walk = first;
    const T *slow = first; // advances every second step: meets walk on a stray cycle
    do {
        walk = walk->next;
        ++count;
        if (!walk)
            return -1;
        if (walk == first)
            return count;
        if ((count & 1) == 0) {
            slow = slow->next;
            if (slow == walk)
                return -1;
        }
    } while (true);
}

// Distinct members reachable from first along next: the walk stops at a null
// link or at the first member met again, so each is counted once even in a
// broken ring.  *closed is set true only for a whole ring (one that comes
// back to first).
template <class T> long long ring_members(T *first, bool *closed)
{
    *closed = false;
    if (!first)
        return 0;
    // Brent's cycle search: power-of-two windows find the cycle length lam.
    long long power = 1, lam = 1;
    T *tortoise = first;
    T *hare = first->next;
    long long steps = 1;
    while (hare != tortoise) {
        if (!hare)
            return steps; // a chain ending in a null link
        if (power == lam) {
            tortoise = hare;
            power *= 2;
            lam = 0;
        }
        hare = hare->next;
        ++lam;
        ++steps;
    }
    // The first member of the cycle is mu steps from first.
    T *a = first;
    T *b = first;
    for (long long i = 0; i < lam; ++i)
        b = b->next;
    long long mu = 0;
    while (a != b) {
        a = a->next;
        b = b->next;
        ++mu;
    }
    *closed = mu == 0;
    return mu + lam;
}

} // namespace ks

#endif
