/* Switching a surface's control points between polynomial, Euclidean-with-
 * weight and homogeneous storage. */
#ifndef KS_SURFACE_SURFACE_WEIGHTS_H
#define KS_SURFACE_SURFACE_WEIGHTS_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Homogeneous storage (a rational flag -1) to coordinates and weight: both
 * flags are negated and the coordinates of every control point whose weight
 * is neither 1 nor 0 are divided by it.  The box is marked stale.  Nothing
 * unless ratu or ratv is -1. */
KS_API void ks_srf_to_real(ks_surface *srf);
/* Coordinates and weight (a rational flag 1) to homogeneous storage: both
 * flags are negated and the coordinates of every control point whose weight
 * is not 1 are multiplied by it.  The box is marked stale in every case. */
KS_API void ks_srf_to_hom(ks_surface *srf);
/* A polynomial surface made rational: every control point gets a new block
 * of dim + 1 doubles, the coordinates followed by the weight 1, and both
 * flags become 1.  The box is not touched.  Nothing for a null or rational
 * surface; when memory runs out the surface is left as it was (still
 * polynomial). */
KS_API void ks_srf_to_rat(ks_surface *srf);

KS_END_DECLS

#endif
