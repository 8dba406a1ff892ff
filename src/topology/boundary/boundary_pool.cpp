#include "topology/boundary/boundary_pool.h"

#include "object/model/generic.h"
#include "topology/boundary/loop_ring_internal.h"
#include "object/topology/ring_walk_internal.h"
#include "topology/records/topology_builders.h"

namespace {

// The member after b in its ring, null when b is alone (or the link is
// missing).
ks_boundary *next_in_ring(ks_boundary *b) { return b->next && b->next != b ? b->next : nullptr; }

} // namespace

extern "C" ks_boundary *ks_bnd_get(ks_tedge *te, ks_boundary **pool)
{
    ks_boundary *b = pool ? *pool : nullptr;
    if (!b)
        return ks_bld_bnd(nullptr, nullptr, nullptr, -1, te);
    *pool = next_in_ring(b);
    ks_topo::detach_loop(b);
    b->owner = nullptr;
    b->te0 = te;
    ks_boxdel(b);
    return b;
}

extern "C" void ks_bnd_put(ks_boundary *bnd, ks_boundary **pool)
{
    if (!bnd || !pool)
        return;
    // A loop put back into the pool it is already in must not leave the
    // pool pointer on itself while it moves.
    if (*pool == bnd)
        *pool = next_in_ring(bnd);
    ks_topo::detach_loop(bnd);
    if (!*pool) {
        *pool = bnd;
        return;
    }
    // Before the first loop is after the last one.
    ks_boundary *first = *pool;
    ks_topo::link_loop_after(bnd, first->prev ? first->prev : first);
}

extern "C" void ks_bnd_ret(ks_boundary **pool)
{
    if (!pool || !*pool)
        return;
    ks_boundary *b = *pool;
    *pool = nullptr;
    const long long count = ks_topo::members_along(b, &ks_boundary::next);
    for (long long i = 0; i < count && b; ++i) {
        ks_boundary *next = b->next;
        // Edges the loop still holds survive it: they must not keep naming
        // it as their owner, nor must a face it still names.
        ks_topo::ring_each(b->te0, [b](ks_tedge *te) {
            if (te->owner == b)
                te->owner = nullptr;
        });
        b->owner = nullptr;
        b->te0 = nullptr;
        b->next = nullptr;
        b->prev = nullptr;
        ks_ob *gone = b;
        ks_delete(&gone);
        b = next;
    }
}

extern "C" ks_boundary *ks_bnd_del(ks_boundary *bnd, ks_boundary *ring, ks_boundary **pool)
{
    if (!ring)
        return nullptr;
    if (!bnd || !pool)
        return ring;
    const long long count = ks_topo::members_along(ring, &ks_boundary::next);
    ks_boundary *b = ring;
    bool found = false;
    for (long long i = 0; i < count && b && !found; ++i, b = b->next)
        found = b == bnd;
    if (!found)
        return ring;
    ks_boundary *first = bnd == ring ? next_in_ring(ring) : ring;
    bnd->te0 = nullptr;
    ks_bnd_put(bnd, pool);
    return first;
}
