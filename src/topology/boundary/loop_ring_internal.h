// Taking a loop out of the ring of loops it belongs to, and putting it into
// another one.  C++ only, not exported.
#ifndef KS_TOPOLOGY_LOOP_RING_INTERNAL_H
#define KS_TOPOLOGY_LOOP_RING_INTERNAL_H

#include "object/topology/ring_walk_internal.h"
#include "object/topology/topology_records.h"

namespace ks_topo {

// Unlinks the loop from its ring and makes it a ring of one.  A face whose
// first loop it was moves on to the next loop (none when it was alone), so
// no face keeps naming a loop that has left its ring.  The owner field
// itself is left alone.
inline void detach_loop(ks_boundary *b)
{
    ks_boundary *next = b->next, *prev = b->prev;
    const bool alone = !next || next == b;
    if (b->owner && b->owner->ob == b)
        b->owner->ob = alone ? nullptr : next;
    if (next && next != b)
        next->prev = prev && prev != b ? prev : next;
    if (prev && prev != b)
        prev->next = next && next != b ? next : prev;
    b->next = b;
    b->prev = b;
}

// Links the loop b (a ring of one) directly after the loop at.
inline void link_loop_after(ks_boundary *b, ks_boundary *at)
{
    ks_boundary *next = at->next ? at->next : at;
    b->prev = at;
    b->next = next;
    at->next = b;
    next->prev = b;
}

// Calls f on each trimming edge of the ring from te, once each even in a
// broken ring.
template <typename F> void ring_each(ks_tedge *te, F f)
{
    const long long count = members_along(te, &ks_tedge::next);
    for (long long i = 0; i < count && te; ++i, te = te->next)
        f(te);
}

} // namespace ks_topo

#endif
