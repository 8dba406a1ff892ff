/* A bicubic blend surface joining two surfaces tangentially along a
 * boundary curve on each.
 *
 * Across (u) the blend has two cubic spans whose five rows of control
 * points are the first boundary, three inner rows built from the chord
 * between the boundaries and the two tangent planes, and the second
 * boundary; along the boundaries (v) each row is a cubic interpolant of the
 * samples taken at the distinct knots of crv1.  A closed boundary whose end
 * tangents agree gives a periodic blend.
 *
 * Nothing here calls the error hook; the inputs are never changed. */
#ifndef KS_SURFACE_SURFACE_BLEND_H
#define KS_SURFACE_SURFACE_BLEND_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The blend between srf1 and srf2 along crv1 and crv2 (3-D boundary
 * curves) given on the surfaces by the uv splines pc1 and pc2, which share
 * crv1's parametrisation.  Owned by the caller.  Null for a null or
 * non-three-dimensional surface or curve, uv splines that are not
 * two-dimensional, non-finite data, samples at which a surface has no
 * normal, or when memory runs out. */
KS_API ks_surface *ks_srf_blend(ks_surface *srf1, ks_surface *srf2, ks_spline *crv1,
                                ks_spline *crv2, ks_spline *pc1, ks_spline *pc2);

KS_END_DECLS

#endif
