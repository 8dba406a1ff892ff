/* Newton iterations of a line against a surface. */
#ifndef KS_SURFACE_INTERSECT_SURFACE_RAY_ITERATION_H
#define KS_SURFACE_INTERSECT_SURFACE_RAY_ITERATION_H

#include "object/core/api.h"
#include "object/model/eval_records.h"

KS_BEGIN_DECLS

/* Moves the record's uv to where the line P + t D meets the record's
 * surface: at most 16 steps, each towards the line's crossing of the
 * tangent plane (ks_tanpl_duv), clamped into the uv box in the record's aux
 * slot (a 2-D ks_mmbox) when there is one.  Converged after the second
 * time the surface point lies within tol of that crossing.  The record's P,
 * Su, Sv and N hold the last evaluation (N made unit).  Returns one more
 * than the number of steps taken on convergence; -1 when the line is
 * parallel to the tangent plane; -2 when no uv step can be formed (also
 * when the surface cannot be evaluated); 0 when it does not converge or for
 * a missing argument. */
KS_API int ks_x_srf_ray_it(ks_srfd *sd, const double *P, const double *D, double tol);

KS_END_DECLS

#endif
