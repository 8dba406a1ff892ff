/* Distance from a point to an infinite line. */
#ifndef KS_QUERY_RAY_DISTANCE_H
#define KS_QUERY_RAY_DISTANCE_H

#include "object/api.h"

KS_BEGIN_DECLS

/* The distance from P to the line A + sD in n dimensions; D must be a unit
 * vector.  With F = A + ((P - A).D) D the foot of the perpendicular, the
 * answer is |P - F|.  0 for n < 1. */
KS_API double ks_dist_pt_to_ray(const double *P, const double *A, const double *D, int n);

KS_END_DECLS

#endif
