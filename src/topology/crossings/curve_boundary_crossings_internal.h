// Ring handling shared by the crossing-record files.  C++ only, not exported.
#ifndef KS_TOPOLOGY_CURVE_BOUNDARY_CROSSINGS_INTERNAL_H
#define KS_TOPOLOGY_CURVE_BOUNDARY_CROSSINGS_INTERNAL_H

#include "topology/crossings/curve_boundary_crossings.h"
#include "object/topology/ring_walk_internal.h"

namespace ks_xbnd {

// Distinct records reachable from head: a ring handed in by a caller may be
// broken, and no walk may run forever on it.
inline long long count(const ks_2cvxbnd *head)
{
    return ks_topo::members_along(const_cast<ks_2cvxbnd *>(head), &ks_2cvxbnd::next);
}

// Takes rec out of the ring *ring (which holds it), leaving rec alone.
inline void detach(ks_2cvxbnd **ring, ks_2cvxbnd *rec)
{
    if (rec->next == rec) {
        *ring = nullptr;
    } else {
        rec->prev->next = rec->next;
        rec->next->prev = rec->prev;
        if (*ring == rec)
            *ring = rec->next;
    }
    rec->next = rec->prev = rec;
}

// Links the lone record rec in before pos.
inline void link_before(ks_2cvxbnd *pos, ks_2cvxbnd *rec)
{
    rec->prev = pos->prev;
    rec->next = pos;
    pos->prev->next = rec;
    pos->prev = rec;
}

// Frees one record.
void free_one(ks_2cvxbnd *rec);

} // namespace ks_xbnd

#endif
