/* Newton iteration for a common normal of two surfaces: points SA(uA, vA)
 * and SB(uB, vB) such that the chord SA - SB and A's normal are both
 * perpendicular to B's tangent plane.  Nothing is allocated; the derivative
 * triangles and the 4 x 4 system live on the stack. */
#ifndef KS_SURFACE_INTERSECT_COMMON_NORMAL_ITERATION_H
#define KS_SURFACE_INTERSECT_COMMON_NORMAL_ITERATION_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Refines the common-normal guess (uvA on srfA, uvB on srfB; 2 doubles each,
 * updated in place) by Newton steps in the four parameters, each step clamped
 * to the surfaces' domains (first and last knot nodes in u and v).  A first
 * step is made before the loop; then loop step j = 1 .. max_steps makes a
 * step and, when both surface points moved by at most tol_dist and both uv
 * points by at most tol_uv (sums of absolute coordinate differences), makes
 * one further step and returns j.  Returns max_steps when it did not converge
 * (also when max_steps < 1: then only the first step is made), -1 when two
 * steps in a row were clamped or singular (uv points as left by the steps
 * made), -2 when the first step's system is singular (uv points untouched,
 * also for null arguments, surfaces that are not 3-D or uv points that are
 * not finite).  The surfaces' cursors move. */
KS_API int ks_cnor_srf_it(ks_surface *srfA, double *uvA, ks_surface *srfB, double *uvB,
                          double tol_dist, double tol_uv, int max_steps);

KS_END_DECLS

#endif
