/* Surface/surface intersection into curve segments.
 *
 * Not available in this build: the tracer that fills the header's segment
 * rings is not part of it yet.  ks_xss_3cvs answers its failure. */
#ifndef KS_SURFACE_INTERSECT_SURFACE_SEGMENTS_H
#define KS_SURFACE_INTERSECT_SURFACE_SEGMENTS_H

#include "object/core/api.h"
#include "surface_intersect/intersection_records.h"

KS_BEGIN_DECLS

/* Error code of ks_xss_3cvs while the tracer is not available. */
#define KS_XSS_NOT_AVAILABLE 1

/* Intersects the header's srfA and srfB into curve segments, each with a 3-D
 * curve and a parameter-space curve on each surface; errors in *err (0 on
 * success).  In this build: *err = KS_XSS_NOT_AVAILABLE, nothing made. */
KS_API void ks_xss_3cvs(KS_XSS_HEADER *header, int mode, int *err);

KS_END_DECLS

#endif
