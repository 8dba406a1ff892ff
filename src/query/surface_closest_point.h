/* Closest points on surfaces. */
#ifndef KS_QUERY_SURFACE_CLOSEST_POINT_H
#define KS_QUERY_SURFACE_CLOSEST_POINT_H

#include "object/core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The parameters of the surface point nearest P into uv: 1 when found, 0
 * otherwise; *err set on failure.
 *
 * The global search is not part of this build yet: every call answers 0
 * with *err = 1 and leaves uv alone. */
KS_API int ks_cls_pt_srf(ks_surface *srf, const double *P, double uv[2], int *err);

KS_END_DECLS

#endif
