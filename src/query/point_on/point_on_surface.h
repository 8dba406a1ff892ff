/* Whether a point lies on a surface, and where. */
#ifndef KS_QUERY_POINT_ON_SURFACE_H
#define KS_QUERY_POINT_ON_SURFACE_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* 1 when P lies on the surface within tol, with its parameters in *u and
 * *v; else 0.  Planes, bilinear planar patches, cylinders, cones, spheres,
 * tori and surfaces of revolution are inverted in closed form; when that
 * fails, and for every other surface, the local foot search from the given
 * (*u, *v) decides: a converged foot within tol replaces P (and answers
 * 1), a converged foot farther away or a search that does not converge
 * answers 0.  A point rejected by a closed form is never replaced.  *err
 * (may be null) is cleared.  0 for null arguments and a point or tol that
 * is not finite. */
KS_API int ks_pt_on_srf_uv(ks_surface *srf, double *P, double *u, double *v, double tol,
                           int *err);

/* 1 when P lies on the surface within tol, with its parameters in *u and
 * *v; else 0.  The analytic surfaces as in ks_pt_on_srf_uv (P itself is
 * never changed); other surfaces, and analytic ones the closed form
 * rejects, by the global closest point, refined by the second-order foot
 * iteration when that is not a true foot; (*u, *v) are not used as a start
 * and receive the parameters found in every case.  *err (may be null)
 * receives the refinement's status (0, 1 or -1) and is 0 otherwise.  0 for
 * null arguments and a point or tol that is not finite. */
KS_API int ks_pt_on_srf(ks_surface *srf, const double *P, double *u, double *v, double tol,
                        int *err);

KS_END_DECLS

#endif
