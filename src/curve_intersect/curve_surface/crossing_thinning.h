/* Thinning of a finished curve/surface intersection ring: coincident records
 * found by different stages, middle records of an overlap and twin records on
 * the two sides of a closed surface's seam are reduced in place. */
#ifndef KS_CURVE_INTERSECT_CROSSING_THINNING_H
#define KS_CURVE_INTERSECT_CROSSING_THINNING_H

#include "object/intersection/curve_intersection_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* Thins the ring of hdr in place (never adds records; csxd0 moves on when its
 * record is removed).  A null header or a ring of fewer than two records is
 * left as it is.  The result carries no meaning (0). */
KS_API int ks_thin_Hcs(KS_XCS_HEADER *hdr);

KS_END_DECLS

#endif
