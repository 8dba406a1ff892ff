/* The tolerance record of the fit of one surface to a set of surfaces. */
#ifndef KS_FIT_SURFACE_SET_SET_TOLERANCES_H
#define KS_FIT_SURFACE_SET_SET_TOLERANCES_H

#include "core/api.h"

KS_BEGIN_DECLS

/* Six doubles, in this order.  A field below KS_tol_dist is replaced by its
 * default (distances 1000 KS_tol_dist, angles 0.017) and the default is
 * written back into the caller's record; a field equal to KS_tol_dist
 * stays. */
typedef struct ks_srf_set_tols {
    double srf_dist;   /* fit to the interior samples of the set; interior density, corner matching */
    double bnd_dist;   /* side data; side density and matching distances */
    double strip_dist; /* strip points */
    double srf_ang;    /* angle partner of srf_dist (defaulted only) */
    double bnd_ang;    /* side normals, radians */
    double strip_ang;  /* angle partner of strip_dist (defaulted only) */
} ks_srf_set_tols;

KS_END_DECLS

#endif
