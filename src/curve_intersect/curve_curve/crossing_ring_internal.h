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

} // namespace ks_xring

#endif
