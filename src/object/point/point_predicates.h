/* Yes/no and classification questions about points, segments and
 * curvatures: collinearity, coplanarity, convexity of four points and the
 * deviation of two curvatures.  None calls the error hook.  The functions
 * marked 3-D read the first three coordinates of every point. */
#ifndef KS_OBJECT_POINT_PREDICATES_H
#define KS_OBJECT_POINT_PREDICATES_H

#include "core/api.h"

KS_BEGIN_DECLS

/* Three points in dim dimensions: 2 when the closest pair is within
 * dist_tol relative to the longest side (shortest side squared <=
 * dist_tol^2 times the longest squared); otherwise 1 when the angle at the
 * vertex opposite the longest side is within angle_tol of a straight angle;
 * else 3 when the longest side is within dist_tol; else 0. */
KS_API int ks_q_collinear(const double *P0, const double *P1, const double *P2, double angle_tol,
                          double dist_tol, int dim);
/* 1 when P1 lies closer than KS_tol_dist to the line P0 P2, or when P0 and
 * P2 are closer than KS_tol_dist to each other (then *coincide = 1);
 * else 0.  *coincide (when given) is 0 otherwise.  dim <= 3 in use. */
KS_API int ks_q_3pt_colin(const double *P0, const double *P1, const double *P2, int dim,
                          int *coincide);
/* A piece from P0 (unit direction D0) through Pm to P1 (unit direction D1)
 * is straight: 1 when P1 and Pm lie within tol of the line (P0, D0), P0
 * within tol of the line (P1, D1), and D0 and D1 are parallel or opposite
 * (ks_q_V_parallel_tol with 0.05 KS_tol_ortho2); else 0. */
KS_API int ks_q_line_3pt(const double *P0, const double *D0, const double *Pm, const double *P1,
                         const double *D1, double tol, int dim);
/* 3-D: 1 when the four points are coplanar (P3 closer than KS_tol_dist to
 * the plane of P0, P1, P2, or those three give no plane), else 0. */
KS_API int ks_q_copln_4pt(const double *P0, const double *P1, const double *P2,
                          const double *P3);
/* 3-D, N a unit normal: 1 when |(P - Q).N| < KS_tol_dist, else 0. */
KS_API int ks_q_pt_on_pln(const double *P, const double *Q, const double *N);
/* 3-D: are the segments A0 A1 and B0 B1 coplanar?  1 yes, with the unit
 * normal of their plane in N; 0 no; -1 they lie on one line; -2 both are
 * shorter than KS_tol_dist (N untouched for -1 and -2). */
KS_API int ks_q_ln2_copln(const double *A0, const double *A1, const double *B0, const double *B1,
                          double *N);
/* 3-D: 4 when P0 P1 P2 P3 is a convex planar quadrilateral, 3 when one
 * corner coincides with a neighbour and the other three form a proper
 * triangle, else 0. */
KS_API int ks_q_convex_4pt(const double *P0, const double *P1, const double *P2,
                           const double *P3);
/* Deviation of the curvatures k1 and k2 against the radius R and the
 * tolerance tol.  Mode 0 compares radii: *code 1 both flat or both bent
 * alike (same sign), 2 both flat with different signs, 3 radii within tol
 * with different signs, 4 only k2 bent, 5 only k1 bent, 0 radii apart;
 * the result is 0, 1 for codes 4 and 5, else the relative radius
 * difference.  Any other mode answers a blended curvature difference with
 * *code 0. */
KS_API double ks_q_vda_G2_deviation(double k1, double k2, double tol, double R, int mode,
                                    int *code);

KS_END_DECLS

#endif
