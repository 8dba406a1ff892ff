/* A collar: a strip surface leaving a curve tangentially to the surface the
 * curve lies on, straight (ruled) or bending toward the surface normal with
 * a given curvature; its side along the curve is fitted to samples. */
#ifndef KS_FILLET_COLLAR_SURFACE_H
#define KS_FILLET_COLLAR_SURFACE_H

#include "core/api.h"

KS_BEGIN_DECLS

struct ks_surface;

/* The collar through n samples: points[i] on the curve, normals[i] the
 * surface normal there, dirs[i] the outward direction (its part along the
 * normal is dropped) and, for vdeg 2, curv[i] the curvature of the section
 * toward the normal.  vdeg is the degree across (1 ruled, 2 bent), udeg the
 * degree along the curve with spans_u uniform spans to start; max_spans
 * limits the spans the refinement may reach (0 none), iterations the fit
 * passes; the collar reaches width times the curve's chord length away from
 * it.  *srf gets the collar (null before), *dev and *angdev the largest
 * distance and normal sine of the last check (-1.0 when none ran),
 * *extra_out receives extra once a check ran (-1.0 before).  1 when the fit
 * met tol and ang, 0 when not; -1 for a negative max_spans, fewer than two
 * samples, a chord length below KS_tol_dist, or other bad arguments. */
KS_API int as_collar_srf(int vdeg, int udeg, double tol, double ang, double extra, int spans_u,
                         int max_spans, int iterations, double width, int n, double **points,
                         double **normals, double **dirs, const double *curv,
                         struct ks_surface **srf, double *dev, double *angdev, double *extra_out);

KS_END_DECLS

#endif
