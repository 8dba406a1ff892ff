/* The release of the contents of a surface/surface intersection held as
 * segments; the records themselves live with the intersection classes. */
#ifndef KS_SURFACE_INTERSECT_INTERSECTION_RECORDS_H
#define KS_SURFACE_INTERSECT_INTERSECTION_RECORDS_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/intersection/surface_intersection_records.h"

KS_BEGIN_DECLS

/* Frees the point-segment ring with the intersection points of every
 * segment, the curve-segment ring with its three curves and the
 * reference-point ring, and nulls the three heads; the record itself and its
 * surfaces stay.  Null does nothing. */
KS_API void ks_db_Hsegs_contents(KS_XSS_HEADER *hsegs);

KS_END_DECLS

#endif
