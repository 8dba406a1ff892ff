/* Least-squares B-spline approximation of an offset surface. */
#ifndef KS_FIT_SURFACE_OFFSET_FIT_H
#define KS_FIT_SURFACE_OFFSET_FIT_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* A non-rational least-squares approximation of the offset of srf along
 * its unit normal by d, or by d times the first coordinate of the distance
 * surface dist at (u, v) when dist is given; d = 0 refits srf itself.
 * start (optional) is used as the template and returned as the result,
 * changed; nu, nv > 0 ask for that many uniform spans.  Knots are refined
 * until the result is within tol (tol <= 0: the first fit is returned
 * unmeasured); without dist the normals are also tested (minimum absolute
 * cosine 0.99 on the domain boundary).  *maxdev, *meandev and *count (each
 * may be null) receive the deviations of the last measurement.  *err 1
 * when a least-squares fit of the control net failed (the surface is
 * returned as it stands), else 0.  Null with *err 1 for a null srf, input
 * that is not finite, or when memory is refused (a caller's start then
 * stays the caller's). */
KS_API ks_surface *ks_srf_off_lsq(ks_surface *srf, ks_surface *start, ks_surface *dist, double d,
                                  int nu, int nv, double tol, double *maxdev, double *meandev,
                                  int *count, int *err);

KS_END_DECLS

#endif
