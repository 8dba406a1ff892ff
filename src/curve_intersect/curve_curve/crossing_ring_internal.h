// Small ring helpers shared by the sources that prune curve/curve crossing
// rings in place: counting a ring and freeing one of its records while the
// header's head stays valid.
#ifndef KS_CURVE_INTERSECT_CROSSING_RING_INTERNAL_H
#define KS_CURVE_INTERSECT_CROSSING_RING_INTERNAL_H

#include "curve_intersect/curve_curve/crossing_ring.h"

namespace ks_xring {

// Number of records in the ring starting at head (0 for a null head).
template <typename T> int ring_size(const T *head)
{
    if (!head)
        return 0;
    int n = 0;
    const T *r = head;
    do {
        ++n;
        r = r->next;
    } while (r != head);
    return n;
}

// Unlinks and frees one record of the header's ring, moving ccxd0 on (to
// null when it was the only record).
inline void remove_record(KS_XCC_HEADER *h, ks_ccxd_eps *r)
{
    if (h->ccxd0 == r)
        h->ccxd0 = r->next == r ? nullptr : r->next;
    ks_db_ccxd_eps(&r);
}

inline void remove_record(ks_ccxh *h, ks_ccxd *r)
{
    if (h->ccxd0 == r)
        h->ccxd0 = r->next == r ? nullptr : r->next;
    ks_db_ccxd(&r);
}

// The place tolerance of a header's records: its eps, at least
// KS_tol_dist.
double place_tolerance(const KS_XCC_HEADER *h);

// Whether the points on crvA of two records lie farther apart than tol.
bool apart_on_A(const ks_ccxd_eps *r, const ks_ccxd_eps *d, double tol);

// The order of ks_ccxd_cmp_eps, except that two records whose s agree
// within KS_tol_knot while their points on crvA lie farther apart than tol
// are distinct places (a span much longer in space than in parameter):
// their own s orders them (then t) and neither s moves, since moving it
// would take the record's parameter off its point.
int order(ks_ccxd_eps *lhs, const ks_ccxd_eps *rhs, double tol);

} // namespace ks_xring

#endif
