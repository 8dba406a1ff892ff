// Holding a surface steady for a run of nearest-point queries.  C++ only,
// not exported.
//
// The nearest-point search keeps the Bezier bispans of the surfaces asked
// last and, since records are public and edited in place, compares the
// live grid with its copy bit for bit on every query.  A caller that puts
// many queries to one surface it neither edits nor frees in between (a
// fitted surface checked point by point) holds it for that stretch: the
// copy is then compared in full once, at the first query of the hold, and
// afterwards only its header (the key, degrees, dimension, rationality and
// end nodes) is checked.  Once the hold ends every query compares in full
// again, so an edit made between two holds is still seen.  Holds nest; a
// few at a time are kept per thread, and one beyond them is ignored (its
// queries simply compare in full).
#ifndef KS_QUERY_SURFACE_NEAREST_HOLD_H
#define KS_QUERY_SURFACE_NEAREST_HOLD_H

#include "object/surface/surface_record.h"

namespace ks {
namespace nearest {

class TableHold {
public:
    // srf may be null (nothing is held).  The caller vouches that srf is
    // neither edited nor freed while the hold lives.
    explicit TableHold(const ks_surface *srf);
    ~TableHold();
    TableHold(const TableHold &) = delete;
    TableHold &operator=(const TableHold &) = delete;

private:
    int index_;
};

} // namespace nearest
} // namespace ks

#endif
