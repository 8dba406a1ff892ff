/* Least-squares fitting of a spline's control points to sampled points. */
#ifndef KS_FIT_SPLINE_FIT_H
#define KS_FIT_SPLINE_FIT_H

#include "object/core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Replaces the control points of bs (knots, degree and form kept) by a
 * least-squares fit to the np points (bs->dim coordinates each) at the
 * given parameters.  A given start (end) point is held exactly: copied into
 * the first (last) control point when that end is clamped, else imposed at
 * the end parameter; the directions likewise.  A spline of form 2 keeps its
 * wrapped control points equal.  Smoothing weights <= 1e-20 (-1 switches
 * them off) add no smoothing.  0 on success, 1 on failure (the spline is
 * then unchanged).
 *
 * Not available yet in this build: always answers 1. */
KS_API int ks_bs_lsq_fit_1(ks_spline *bs, int np, double **points, double *params,
                           double *start, double *start_dir, double *end, double *end_dir,
                           double smooth1, double smooth2);

/* One constrained least-squares solve for the control points of bs (degree,
 * knots and form kept): the n points P at parameters t (soft; null entries
 * skipped) with optional tangent directions D and normals N there, and the
 * nh points Ph at th met exactly with optional directions Dh and normals Nh;
 * w1, w2 smoothing weights.  0 on success; 1, 2, 3 a hard point, direction
 * or normal condition could not be added; 4 impossible periodic tie; 10
 * more hard conditions than unknowns; -e a solver error e.  The control
 * points change only on success. */
KS_API int ks_bs_lsq_fit_3(ks_spline *bs, int n, double **P, double **D, double **N, double *t, int nh,
                           double **Ph, double **Dh, double **Nh, double *th, double w1, double w2);

/* ks_bs_lsq_fit_3 without direction data. */
KS_API int ks_bs_lsq_fit_2(ks_spline *bs, int n, double **P, double **N, double *t, int nh, double **Ph,
                           double **Nh, double *th, double w1, double w2);

KS_END_DECLS

#endif
