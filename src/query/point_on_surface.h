/* Whether a point lies on a surface, and where. */
#ifndef KS_QUERY_POINT_ON_SURFACE_H
#define KS_QUERY_POINT_ON_SURFACE_H

#include "object/core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* 1 when P lies on the surface within tol, with its parameters in *u and *v;
 * 0 otherwise; *err set on an internal failure.
 *
 * Not available yet: every call answers 0 with *err = 1. */
KS_API int ks_pt_on_srf(ks_surface *srf, const double *P, double *u, double *v, double tol,
                        int *err);

KS_END_DECLS

#endif
