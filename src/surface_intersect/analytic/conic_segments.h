/* Conic segment geometry: the small constructions with which a traced curve
 * (an intersection curve, a plane section, a fillet rail) is turned into
 * conic-like segments.
 *
 * A segment runs from P0 to P1 with unit end tangents T0 and T1.  Its tangent
 * rays (forward from P0 along T0, backward from P1 along T1; ks_quad_rayray)
 * either meet at an apex A (ray type 1, a planar segment), pass each other
 * with closest points X0 and X1 (ray type 2, a skew segment), or give nothing
 * usable (type 0).  The curve's shoulder point S lies in the cutting plane
 * through the chord midpoint M = (P0 + P1) / 2.  Its shoulder value rho
 * places it on the way from M to the apex, S = M + rho (A - M): 0.5 for a
 * parabola, below for an ellipse arc, above for a hyperbola arc.  The shoulder
 * parameter s in (0, 1) tells where along X0 .. X1 the line from M through S
 * passes (0.5 for a planar segment).
 *
 * Degenerate input is answered by the result and the defaults rho = s = 0.5,
 * w = 1; only the apex-and-weight routines call the error hook. */
#ifndef KS_SURFACE_INTERSECT_CONIC_SEGMENTS_H
#define KS_SURFACE_INTERSECT_CONIC_SEGMENTS_H

#include "core/api.h"
#include "object/point/point_list.h"
#include "numerics/ray_ray.h"
#include "numerics/sign_test.h"

KS_BEGIN_DECLS

/* The cutting plane of a segment: M = (P0 + P1) / 2 and its unit normal N.
 * For type 1 N lies in the segment's plane perpendicular to M X0, for type 2
 * it is the normal of the plane through M, X0 and X1; when that normal is
 * shorter than KS_tol_mach or makes |N . chord| < 0.25 with the unit chord
 * (and for any other type) N is the unit chord.  1, or 0 when
 * |P1 - P0| < KS_tol_mach (M is then still the midpoint and N is zero). */
KS_API int ks_pln_quad_midchd(const double *P0, const double *X0, const double *X1,
                              const double *P1, int type, double *M, double *N);

/* rho and shoulder parameter s of a segment from its ray points X0, X1, ray
 * type, mid-chord point M and shoulder point S; tol draws a skew segment's
 * s towards 0.5 by 2 tol / |X1 - X0|.  1 when they are usable; 0 with
 * rho = s = 0.5 otherwise. */
KS_API int ks_set_rho_rs(const double *X0, const double *X1, int type, const double *M,
                         const double *S, double tol, double *rho, double *s);

/* rho of a planar segment (P0, apex A, P1) through its shoulder point S from
 * triangle areas: 1 when S lies well inside the control triangle, else 0
 * with rho = 0.5. */
KS_API int ks_set_rho_sh3d(const double *P0, const double *A, const double *P1,
                           const double *S, double *rho);

/* In 2-D: apex A and middle weight w of the conic from P0 (tangent T0) to P1
 * (tangent T1) through S.  1 when the tangent rays gave them; 0 when a
 * fallback was used (A = 2 S - F with F the foot of S on the chord) or on a
 * degenerate segment (error hook, routine 1349, kind 904, writing to err). */
KS_API int ks_set_Pw1_sh2d(const double *P0, const double *T0, const double *S,
                           const double *P1, const double *T1, double *A, double *w,
                           int *err);

/* The 3-D form, N the normal of the segment's plane.  1 only when the
 * rays did not meet and S lies on the chord (A = M, w = 1).  When the rays
 * met A is their meeting point and w the weight from the areas around S
 * (1 when they disagree); when they did not, A = 2 S - M and w = 1.  A
 * chord shorter than KS_tol_dist calls the error hook (routine 1375, kind
 * 904, writing to err) and answers 0. */
KS_API int ks_set_Pw1_sh3d(const double *P0, const double *T0, const double *S,
                           const double *P1, const double *T1, const double *N, double *A,
                           double *w, int *err);

/* Converts a conic segment (rho, s) into a rational cubic Bezier segment
 * (P0, Q1, Q2, P1) with end weights 1: Q1 (on the start ray) and Q2 (on the
 * end ray) are moved in place and their weights written to w1 and w2.  For
 * s = 0.5 and Q1 = Q2 = apex this is the degree elevation of the rational
 * quadratic with middle weight rho / (1 - rho). */
KS_API void ks_set_Pw12_rBez(double rho, double s, const double *P0, double *Q1, double *Q2,
                             const double *P1, double *w1, double *w2);

/* Inserts the value x into an ascending list of 1-D points: in front when
 * it is smaller than the first value, else before the first later value not
 * below it, else at the end; equal values stay side by side.  1 on success;
 * 0, leaving the list as it was, for a null or non-1-D list and when memory
 * runs out. */
KS_API int ks_cpl_ins(double x, ks_cp_list *cpl);

/* The same, first creating the list (dimension 1) when *cpl is null.
 * Nothing (answer 0) for a null address.  When memory runs out the answer
 * is 0 and a list created here is freed again (*cpl back to null). */
KS_API int ks_cpl_bld_ins(double x, ks_cp_list **cpl);

KS_END_DECLS

#endif
