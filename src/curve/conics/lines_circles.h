/* Straight lines as degree-1 splines and curves, and the helpers of the
 * circle constructions: where two lines meet, the circle through three
 * points and the centre of curvature of a curve point. */
#ifndef KS_CURVE_LINES_CIRCLES_H
#define KS_CURVE_LINES_CIRCLES_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* ------------------------------------------------------------------ lines */
/* Every line is a new object owned by the caller, or null (also when memory
 * runs out). */

/* The segment from P to Q (dim doubles each), parametrised by arc length on
 * [0, |Q - P|]: a one-span degree-1 spline of type KS_LINE, form 0.  Null
 * when |Q - P| < KS_tol_dist or not finite. */
KS_API ks_spline *ks_bs_line_2pt(const double *P, const double *Q, int dim);
/* The segment from P to Q on [t0, t1]; the points and knots are not
 * tested. */
KS_API ks_spline *ks_bs_line_t2pt(double t0, double t1, const double *P, const double *Q, int dim);
/* The polyline through the points of the list in order, knots the
 * cumulative chord lengths from 0; type KS_LINE for two points, else 0.
 * Null for a null list, fewer than two points, a non-finite coordinate or
 * two consecutive points within KS_tol_dist. */
KS_API ks_spline *ks_bs_linear(const ks_cp_list *cpl);
/* The splines above, each wrapped in a new one-spline curve; null where the
 * spline is null.  ks_crv_line_t2pt is null when P and Q are within
 * KS_tol_dist. */
KS_API ks_curve *ks_crv_line_2pt(const double *P, const double *Q, int dim);
KS_API ks_curve *ks_crv_line_t2pt(double t0, double t1, const double *P, const double *Q,
                                  int dim);
KS_API ks_curve *ks_crv_linear(const ks_cp_list *cpl);

/* --------------------------------------------------------- circle helpers */

/* Meeting point M (dim doubles) of the lines P1 + sD1 and P2 + uD2, D1 and
 * D2 unit vectors: the midpoint of their mutually nearest points
 * (ks_dist_ray_ray).  1 when the lines are not parallel and those points are
 * less than KS_tol_dist apart, else 0; M is written in both cases.  Nothing
 * is written for dim < 1. */
KS_API int ks_x_ray_ray(const double *P1, const double *D1, const double *P2, const double *D2,
                        double *M, int dim);

/* Circle through P0, P1, P2 (dim doubles each): centre Z (dim doubles),
 * radius *r and unit normal N (always three doubles), the normal of
 * (P0 - P1) x (P2 - P1) as ks_nrm_3pt gives it ((0, 0, +-1) in two
 * dimensions).  The work is done in three coordinates (fewer are padded
 * with zeros, more are not read and Z gets only its first three).
 *   *r = 0 first.  3: the points are collinear or coincide (N as ks_nrm_3pt
 *   left it, Z not written).  Otherwise the centre is where the bisectors of
 *   the chords P0P1 and P1P2 (directions chord x N) meet: 1 when the first
 *   bisector direction cannot be normalised, else 2 when the second cannot,
 *   with Z = P0 and *r = 0; 0 with *r = |Z - P1|; 4 when the bisectors do
 *   not meet within KS_tol_dist (Z and *r are then those of the midpoint of
 *   their nearest points). */
KS_API int ks_cir_CrN_3pt(const double *P0, const double *P1, const double *P2, int dim, double *Z,
                          double *r, double *N);

/* Centre of curvature Z and radius *r at the curve point P with first and
 * second derivatives D1, D2 (dim <= 3 doubles each; larger dim reads the
 * first three).  With v the part of D2 normal to D1 scaled by |D1|^2:
 *   1: |D1|^8 > 1e15 |v|^2, the curve counts as straight (Z, *r unwritten);
 *   0: Z = P + (|D1|^4 / |v|^2) v, *r = |Z - P|;
 *   2: v = 0 (D1 = 0): Z = P, *r = 0. */
KS_API int ks_cen_rad_der(const double *P, const double *D1, const double *D2, double *Z,
                          double *r, int dim);
/* ks_cen_rad_der of the spline's point and first two derivatives at t
 * (right-hand limit at a knot); Z gets min(dim, 3) doubles.  3 for a null
 * spline or when it cannot be evaluated. */
KS_API int ks_cen_rad_bs(ks_spline *bs, double t, double *Z, double *r);

KS_END_DECLS

#endif
