// Length of a ring reached through next links, for walks that must end on
// a ring whose links were broken.
#ifndef KS_SURFACE_INTERSECT_RING_WALK_INTERNAL_H
#define KS_SURFACE_INTERSECT_RING_WALK_INTERNAL_H

namespace ks_ringwalk {

// The number of records met along next from head until head comes back;
// 0 for a null head, -1 when the chain meets a null link or runs into a
// loop that does not pass through head.  A loop is caught by Brent's
// method, so the count costs at most a few passes over the records it
// meets.
template <typename T> long length(const T *head)
{
    if (!head)
        return 0;
    const T *mark = head; // Brent's fixed record
    long power = 1, lam = 0, n = 0;
    for (const T *p = head;;) {
        p = p->next;
        ++n;
        if (!p)
            return -1;
        if (p == head)
            return n;
        ++lam;
        if (p == mark)
            return -1; // a loop that misses head
        if (lam == power) {
            mark = p;
            power *= 2;
            lam = 0;
        }
    }
}

// The number of records met along next from head up to a null link; -1
// when the chain runs into a loop instead (Brent's method again).
template <typename T> long chain_length(const T *head)
{
    if (!head)
        return 0;
    const T *mark = head;
    long power = 1, lam = 0, n = 1;
    for (const T *p = head->next; p; p = p->next) {
        ++n;
        ++lam;
        if (p == mark)
            return -1;
        if (lam == power) {
            mark = p;
            power *= 2;
            lam = 0;
        }
    }
    return n;
}

} // namespace ks_ringwalk

#endif
