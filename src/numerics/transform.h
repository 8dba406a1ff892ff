/* Homogeneous transforms of points.
 *
 * A transform of n-dimensional points is a square (n + 1) x (n + 1) matrix of
 * row pointers (see numerics/matrix.h) acting on the column vector (P, 1):
 * the first n entries of row i and its last entry (the translation) give
 * coordinate i.  Every builder here leaves the last row (0, ..., 0, 1); 3-D
 * transforms are 4 x 4.  The caller owns every matrix; nothing here
 * allocates, keeps state or calls the error hook.
 *
 * The builders that return an int answer 0, or -1 for a null pointer, a
 * non-positive dimension or a null row pointer, without writing beyond the
 * rows already set. */
#ifndef KS_NUMERICS_TRANSFORM_H
#define KS_NUMERICS_TRANSFORM_H

#include "core/api.h"

KS_BEGIN_DECLS

/* out[i] = row i of H (its first n entries) dotted with P, plus H[i][n], for
 * i < m: the affine part only.  out must not overlap P. */
KS_API void ks_H_apply1(double **H, const double *P, double *out, int n, int m);

/* The full homogeneous map: w = row m of H dotted with P plus H[m][n], out as
 * in ks_H_apply1 and then divided by w; result 0.  When w is exactly 0 (a
 * point mapped to infinity) out keeps the undivided values and the result is
 * -1.  out must not overlap P. */
KS_API int ks_H_apply(double **H, const double *P, double *out, int n, int m);

/* 4 x 4 right-handed rotation by angle (radians) about the unit axis D
 * through the origin. */
KS_API void ks_H_rot(const double *D, double angle, double **H);

/* 4 x 4 rotation by angle (radians) about the line through the 3-D point P
 * with unit direction D: translation by P after the rotation about the
 * origin after translation by -P. */
KS_API void ks_H_rot_pt(const double *P, const double *D, double angle, double **H);

/* (n + 1) x (n + 1) mirror in the hyperplane through P with unit normal N. */
KS_API int ks_H_mir(const double *P, const double *N, double **H, int n);

/* (n + 1) x (n + 1) scaling by the factor s about the point Q. */
KS_API int ks_H_scl(const double *Q, double s, double **H, int n);

/* ks_H_scl in three dimensions: a 4 x 4 scaling about the 3-D point Q. */
KS_API int ks_H_scl_pt(const double *Q, double s, double **H);

/* (n + 1) x (n + 1) translation by the vector T. */
KS_API int ks_H_trn(const double *T, double **H, int n);

KS_END_DECLS

#endif
