/* Distances from a point to an infinite line and to a circle, and between
 * two lines. */
#ifndef KS_QUERY_RAY_DISTANCE_H
#define KS_QUERY_RAY_DISTANCE_H

#include "core/api.h"

KS_BEGIN_DECLS

/* The distance from P to the line A + sD in n dimensions; D must be a unit
 * vector.  With F = A + ((P - A).D) D the foot of the perpendicular, the
 * answer is |P - F|.  0 for n below 1; NaN (no distance, which passes no
 * tolerance test) for n above 4. */
KS_API double ks_dist_pt_to_ray(const double *P, const double *A, const double *D, int n);

/* The distance from P to the circle of centre O and radius r: in 2-D
 * (dim 2) |(|P - O|) - r|; in 3-D (dim 3) with N the unit axis, from the
 * distance to the axis and the height along it.  0 for another dim. */
KS_API double ks_d_pt_circle(const double *P, const double *O, const double *N, double r, int dim);

/* The mutually nearest points F1 = A + sD and F2 = B + tE of two lines in n
 * dimensions (D and E unit vectors) and their distance *dist.  With
 * a = D.E and b = 1 - a^2: when |b| < KS_tol_machsqrt the lines count as
 * parallel, s = (B - A).D / 2 and t = (A - B).E / 2 (both points half-way
 * towards the other line's foot) and the answer is 1; otherwise
 * s = (B - A).(D - aE) / b, t = (A - B).(E - aD) / b and the answer is 0.
 * n < 1 writes only *dist = 0. */
KS_API int ks_dist_ray_ray(const double *A, const double *D, const double *B, const double *E,
                           double *dist, double *F1, double *F2, int n);

KS_END_DECLS

#endif
