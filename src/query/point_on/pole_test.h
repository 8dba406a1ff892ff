/* Pole test of surfaces: which collapsed sides of the parameter domain a
 * parameter point lies on.
 *
 * Flags: four ints for the sides 0 v-min, 1 u-max, 2 v-max, 3 u-min. */
#ifndef KS_QUERY_POLE_TEST_H
#define KS_QUERY_POLE_TEST_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* 0 at once, writing nothing, for a surface without pole flags.  Otherwise
 * clears the four flags and sets those of the collapsed sides that (u, v) lies
 * on within KS_tol_knot; on a closed direction a point on one side is also on
 * the opposite one.  1 when any flag is set, else 0. */
KS_API int ks_q_srf_singular_pt(const ks_surface *srf, const double *uv, int *flags);
/* The same for a KS_SURFACE or the surface of a KS_FACE; 0 for any other
 * object. */
KS_API int ks_q_ob_singular_pt(const ks_ob *ob, double u, double v, int *flags);

KS_END_DECLS

#endif
