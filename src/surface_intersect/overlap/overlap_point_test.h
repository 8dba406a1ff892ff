/* Whether two surfaces overlap at a pair of parameter points. */
#ifndef KS_SURFACE_INTERSECT_OVERLAP_POINT_TEST_H
#define KS_SURFACE_INTERSECT_OVERLAP_POINT_TEST_H

#include "core/api.h"

KS_BEGIN_DECLS

struct ks_surface;

/* 1 when the surfaces coincide at uvA on srfA and uvB on srfB within tol,
 * -1 when they agree to second order there, 0 otherwise or on failure
 * (*err then set). */
KS_API int ks_xss_q_ov_pt(const double *uvA, struct ks_surface *srfA, const double *uvB,
                          struct ks_surface *srfB, double tol, int *err);

/* The number of branch directions of the two surfaces touching at uvA on
 * srfA and uvB on srfB, from their derivatives to order 2
 * (ks_dir_xsrf_tan); -1 when every direction qualifies or on failure
 * (*err then set). */
KS_API int ks_xss_n_ov_pt(const double *uvA, struct ks_surface *srfA, const double *uvB,
                          struct ks_surface *srfB, int *err);

KS_END_DECLS

#endif
