/* Closest approach of two rays: the apex of a corner given by two end points
 * and their tangent directions. */
#ifndef KS_SURFACE_INTERSECT_RAY_RAY_H
#define KS_SURFACE_INTERSECT_RAY_RAY_H

#include "core/api.h"

KS_BEGIN_DECLS

/* The line forward from P0 along T0 and the line backward from P1 along T1
 * (dim coordinates each, directions of any length).  1 with
 * X = P0 + s T0 when the lines are not parallel (the determinant of their
 * normal equations exceeds KS_tol_machsqrt in magnitude) and their closest
 * approach lies at parameters s and t both above KS_tol_dist10; otherwise X
 * is the midpoint of P0 and P1 and the answer is 0. */
KS_API int ks_tri_rayray(const double *P0, const double *T0, const double *P1, const double *T1,
                         double *X, int dim);

/* The three-dimensional form for unit directions: X0 = P0 + s T0 and
 * X1 = P1 - t T1 are the closest points of the two lines.  1 when they lie
 * within KS_tol_dist of each other, 2 when the lines pass apart.  0, with X0
 * and X1 both the midpoint of P0 and P1, when the lines are parallel
 * (1 - T0.T1 not above KS_tol_machsqrt), when the system has no solution,
 * when s or t is not above KS_tol_dist10, or when s / (s + t) lies outside
 * the open interval 0.1 .. 0.9. */
KS_API int ks_quad_rayray(const double *P0, const double *T0, const double *P1, const double *T1,
                          double *X0, double *X1);

KS_END_DECLS

#endif
