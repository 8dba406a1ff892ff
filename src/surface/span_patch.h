/* One span of a surface as a Bezier patch. */
#ifndef KS_SURFACE_SPAN_PATCH_H
#define KS_SURFACE_SPAN_PATCH_H

#include "object/core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The span at the surface's cursor as a one-patch bi-Bezier surface of the
 * same degrees and rational form over that span's knot range, written into
 * the given patch or a new one (which the caller deletes or gives back to
 * the pool of temporary patches); null for an empty span (err 0) or on
 * failure (err 1 for a surface of dimension below 1, 2 when its procedural
 * data cannot be carried over).  The cursor is read, not moved.
 *
 * Not part of this build yet: every call answers null with *err = 1. */
KS_API ks_surface *ks_srf_sp_to_Bez(ks_surface *srf, ks_surface *patch, int *err);

KS_END_DECLS

#endif
