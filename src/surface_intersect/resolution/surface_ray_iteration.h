/* Newton iterations of a line against a surface. */
#ifndef KS_SURFACE_INTERSECT_SURFACE_RAY_ITERATION_H
#define KS_SURFACE_INTERSECT_SURFACE_RAY_ITERATION_H

#include "core/api.h"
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

/* The same on the bispan at the surface's patch cursor (ks_find_snode sets
 * it; for a bi-power surface its one patch): each pass evaluates the point
 * and first partials there into the record's triangle (or local storage
 * when it has none), takes N = Su x Sv (not made unit; stored in the
 * record's N), steps towards the line's crossing Q of the tangent plane
 * (ks_set_duv: periodic wrap, then the uv box in aux or the domain widened
 * by KS_tol_knot) and only then tests the point S evaluated before the step
 * against Q.  Converged on the second pass with |S - Q| <= tol.  Returns
 * the number of evaluations made on convergence; 0 when |D . N| is below
 * KS_tol_machsqrt, no step can be formed, the patch cannot be evaluated
 * (also for a surface that is not 3-D), after 16 evaluations without
 * convergence, or for a missing argument. */
KS_API int ks_x_spsp_ray_it(ks_srfd *sd, const double *P, const double *D, double tol);

KS_END_DECLS

#endif
