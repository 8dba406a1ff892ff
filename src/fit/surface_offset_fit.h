/* Least-squares B-spline approximation of an offset surface. */
#ifndef KS_FIT_SURFACE_OFFSET_FIT_H
#define KS_FIT_SURFACE_OFFSET_FIT_H

#include "object/core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* A least-squares B-spline approximation of the offset of srf at distance d
 * (of srf itself for d = 0), adding spans until within tol; srf2 and srf3
 * null and n1 = n2 = 0 in the present callers.  *dev1 and *dev2 receive the
 * deviations reached and *flag how the fit ended.  Null with *err 1 on
 * failure.
 *
 * Not available yet in this build: every call answers null with *err 1 and
 * makes nothing. */
KS_API ks_surface *ks_srf_off_lsq(ks_surface *srf, ks_surface *srf2, ks_surface *srf3, double d,
                                  int n1, int n2, double tol, double *dev1, double *dev2,
                                  int *flag, int *err);

KS_END_DECLS

#endif
