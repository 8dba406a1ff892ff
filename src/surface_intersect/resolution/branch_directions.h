/* Branch directions where two surfaces touch with parallel normals, and the
 * parameter-plane direction of a 3-D tangent direction on one surface.
 *
 * Both work on derivative triangles (ks_spoint, as linked by ks_set_sp2 and
 * filled by ks_eval_srf) of 3-D surfaces; nothing is allocated and the error
 * hook is not called: failure is reported in the caller's error flag. */
#ifndef KS_SURFACE_INTERSECT_BRANCH_DIRECTIONS_H
#define KS_SURFACE_INTERSECT_BRANCH_DIRECTIONS_H

#include "core/api.h"
#include "object/point/point_grid.h"

KS_BEGIN_DECLS

/* The directions in which the intersection of two touching surfaces leaves
 * the contact point, from their second-order triangles spA and spB at it
 * (S, Su, Sv, Suu, Suv, Svv).  Both surfaces are written as heights over
 * the tangent frame of A's normal and the difference of their second-order
 * terms g x^2 + t x y + h y^2 is solved for its unit null directions.
 * Returns 2 (d1 and d2 distinct unit 3-vectors; with B's normal agreeing
 * with A's, d1 is the branch at which the height difference of A over B
 * grows as the direction turns about -N_A, and the order is the other way
 * round when B's normal opposes A's), 1 (a double root, or two roots within
 * KS_tol_ortho: d1 = d2, in the second case their midpoint, not
 * renormalised), 0 (an isolated contact
 * point; d1 = d2 = 0) or -1 (the surfaces agree to second order, every
 * direction qualifies; d1 = d2 = 0).  *err = 0; when A's normal or a
 * direction cannot be made unit, *err = 1, d1 = d2 = 0 and the result
 * is 0.  Null arguments give 0 with *err = 1 (err itself may be null). */
KS_API int ks_dir_xsrf_tan(const ks_spoint *spA, const ks_spoint *spB, double *d1, double *d2,
                           int *err);

/* The parameter-plane direction duv (2 doubles) of the 3-D direction dV on
 * the surface of triangle S (S, Su, Sv used): with N = Su x Sv,
 * du = dV . (Sv x N) / Su . (Sv x N), dv = dV . (Su x N) / Sv . (Su x N), so
 * that du Su + dv Sv is dV's projection onto the tangent plane.  With unit
 * non-zero duv is scaled to unit length.  *err = 0; 2 when Su x Sv vanishes
 * (a singular point: no direction is defined), 1 when unit is asked for and
 * duv is zero; duv = (0, 0) on either failure.  Null arguments give
 * *err = 2 (err itself may be null). */
KS_API void ks_dV_to_dpV(const ks_spoint *S, const double *dV, double *duv, int unit, int *err);

KS_END_DECLS

#endif
