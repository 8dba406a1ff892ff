/* Whether a point of an array is new among the points before it. */
#ifndef KS_SURFACE_INTERSECT_POINT_ARRAY_TEST_H
#define KS_SURFACE_INTERSECT_POINT_ARRAY_TEST_H

#include "core/api.h"

KS_BEGIN_DECLS

/* 1 when point n of the array pts of 3-D points (3 doubles each) lies
 * farther than squared distance KS_tol_dist2 from each of points 0 to
 * n - 1 (so always for n = 0); else 0, also for a null array or n < 0. */
KS_API int ks_q_new_pt_in_array(const double *pts, int n);

KS_END_DECLS

#endif
