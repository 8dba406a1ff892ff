/* The 3-D image of a curve in a surface's parameter plane. */
#ifndef KS_SURFACE_INTERSECT_UV_CURVE_IMAGE_H
#define KS_SURFACE_INTERSECT_UV_CURVE_IMAGE_H

#include "object/core/api.h"
#include "object/curve/curve_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* A new 3-D curve on srf following the uv curve within tol; *flag (may be
 * null) 1 after a fitting problem, 2 when the result is not closed.
 *
 * Not available in this build: answers null with *flag 1. */
KS_API ks_curve *ks_crv_srf_xyz_uv(ks_surface *srf, ks_curve *uvcrv, double tol, int *flag);

KS_END_DECLS

#endif
