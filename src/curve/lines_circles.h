/* Helpers of the line and circle constructions: where two lines meet and the
 * circle through three points. */
#ifndef KS_CURVE_LINES_CIRCLES_H
#define KS_CURVE_LINES_CIRCLES_H

#include "object/core/api.h"

KS_BEGIN_DECLS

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

KS_END_DECLS

#endif
