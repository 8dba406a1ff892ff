/* The 3-D image of a curve in a surface's parameter plane. */
#ifndef KS_SURFACE_INTERSECT_UV_CURVE_IMAGE_H
#define KS_SURFACE_INTERSECT_UV_CURVE_IMAGE_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* A new 3-D curve on srf following the uv curve uvcrv (2-D) within tol.
 * Each one-span uv line of constant u (or v) becomes the exact iso-curve of
 * the surface over that stretch, parametrised over the uv spline's domain
 * (a line whose iso-curve lies outside the domain is left out); every other
 * spline is fitted by ks_crv_fit_bs_uv (which may insert knots into it).
 * A closed uv curve whose image ends close together is closed: end knots
 * clamped, both end points moved to their midpoint, form 1.
 *
 * *flag (may be null): 0; 1 after a fitting problem (the curve made so far
 * is answered); 2 when the result is not closed (every open input).  Null
 * with *flag 1 for a null or non-3-D surface, a uv curve that is null, not
 * 2-D or empty, a tol that is not finite, when no piece has an image, and
 * when memory is refused (nothing is left over).  The error hook is not
 * called. */
KS_API ks_curve *ks_crv_srf_xyz_uv(ks_surface *srf, ks_curve *uvcrv, double tol, int *flag);

KS_END_DECLS

#endif
