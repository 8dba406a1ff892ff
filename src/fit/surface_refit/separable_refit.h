/* Separable least-squares refits of a surface: rows, then columns of the
 * control net, with refinement until a distance (and normal) tolerance is
 * met. */
#ifndef KS_FIT_SURFACE_REFIT_SEPARABLE_REFIT_H
#define KS_FIT_SURFACE_REFIT_SEPARABLE_REFIT_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* A non-rational refit of srf, bicubic unless start (optional, used as the
 * template and returned as the result, changed) says otherwise.  nu, nv >
 * 0 ask for that many uniform spans in u and v.  tol: distance tolerance
 * (<= 0: the first fit is returned unmeasured); ntol the required minimum
 * absolute cosine between the normals of srf and the result on the domain
 * boundary.  mincos null: normals are not tested.  *maxdev, *meandev,
 * *count and *mincos (each may be null) receive the deviations of the last
 * measurement.  *err 1 when a least-squares fit of the control net failed
 * (the surface is returned as it stands), else 0.  Null with *err 1 for a
 * null srf, input that is not finite, or when memory is refused (a
 * caller's start then stays the caller's). */
KS_API ks_surface *ks_srf_fit_pts_norm_lsq(ks_surface *srf, ks_surface *start, int nu, int nv,
                                           double tol, double ntol, double *maxdev,
                                           double *mincos, double *meandev, int *count,
                                           int *err);

KS_END_DECLS

#endif
