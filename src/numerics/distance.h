/* Closed-form distances between points, lines, segments, planes and
 * parallelograms.
 *
 * Points, directions and feet are caller arrays.  Directions and normals
 * marked unit must have length 1; nothing here normalises them.  Degenerate
 * input is reported through status out-parameters, never the error hook. */
#ifndef KS_NUMERICS_DISTANCE_H
#define KS_NUMERICS_DISTANCE_H

#include "core/api.h"

KS_BEGIN_DECLS

/* abs((P - Q).N): unsigned distance from P to the plane through Q with unit
 * normal N. */
KS_API double ks_d_pt_to_pln(const double *P, const double *Q, const double *N, int n);

/* 3-D: signed distance d = (P - Q).N from the plane through Q with unit
 * normal N; F receives the foot P - dN. */
KS_API double ks_d_pt_to_ipl(const double *P, const double *Q, const double *N, double *F);

/* Distance from P to the infinite line through A and B.  F receives the foot
 * and *t its parameter (0 at A, 1 at B); *status is 0, or 1 when A and B
 * (nearly) coincide, in which case F = A and t = 0. */
KS_API double ks_d_pt_to_iln(const double *A, const double *B, const double *P, double *F,
                             double *t, int n, int *status);

/* Distance from P to the segment A-B, with foot F and parameter *t in
 * [0, 1].  *status: 0 foot inside, 1 degenerate segment (F = A, t = 0),
 * 2 foot clamped to an end. */
KS_API double ks_d_pt_to_ln(const double *A, const double *B, const double *P, double *F,
                            double *t, int n, int *status);

/* 3-D: projects P onto the plane through Q with unit normal N and returns
 * the distance from Q to that projection (the in-plane offset of P). */
KS_API double ks_V_proj_clspt_srf(const double *P, const double *Q, const double *N);

/* Squared least distance between the segments P + sU (0 <= s <= lp) and
 * Q + tV (0 <= t <= lq), U and V unit, in n dimensions.
 * (*s0, *t0) receive the parameters of a nearest pair.  *par is 0 for skew
 * segments, 1 for parallel ones.  *single is 1 when one nearest pair is
 * answered; 0 when parallel segments overlap along a range: then (*s0, *t0)
 * and (*s1, *t1) are its two ends and the result is the mean of the squared
 * distances there.  *s1 and *t1 are written only in that overlap case. */
KS_API double ks_d2_linlin(const double *P, const double *U, double lp, const double *Q,
                           const double *V, double lq, double *s0, double *t0, double *s1,
                           double *t1, int *par, int *single, int n);

/* 3-D distance between the parallelogram O + sU + tV (0 <= s <= lu,
 * 0 <= t <= lv; U, V unit, N its unit normal) and the segment Q + rD
 * (0 <= r <= lq, D unit). */
KS_API double ks_d_prl_ln(const double *O, const double *N, const double *U, const double *V,
                          double lu, double lv, const double *Q, const double *D, double lq);

/* 3-D squared distance from P to the parallelogram O + sU + tV
 * (0 <= s <= lu, 0 <= t <= lv; U, V unit, N its unit normal); uv receives
 * (s, t) of the nearest point. */
KS_API double ks_d2_prl_pt(const double *O, const double *U, const double *V, const double *N,
                           double lu, double lv, const double *P, double *uv);

KS_END_DECLS

#endif
