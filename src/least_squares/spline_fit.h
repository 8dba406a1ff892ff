/* Least-squares fitting of a spline's control points to sampled points. */
#ifndef KS_FIT_SPLINE_FIT_H
#define KS_FIT_SPLINE_FIT_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* One least-squares solve for the control points of bs (degree, knots and
 * form kept) that approximates the np points (bs->dim coordinates each, all
 * weighted alike) at the given parameters.
 *
 * start and end (null for none) are points the spline must begin and end
 * at: copied into the first (last) control point and held there when that
 * end is clamped, else imposed exactly at the end parameter; on a spline of
 * form 2 a given start makes the end point condition redundant and it is
 * not added.  start_dir and end_dir (null for none) are directions the end
 * tangents are made parallel to exactly.  A spline of form 2 keeps its
 * first m control points equal to its last m (m its degree).
 *
 * smooth1 and smooth2 weigh the integral of the squared first and second
 * derivative (the second only from degree 2 on); a weight <= 1e-20 (-1
 * switches them off) adds no smoothing.  The smoothing grows with the number
 * of points and shrinks with the spans and the degree.
 *
 * Without directions the fit runs with one unknown per control point, else
 * with one per coordinate.  0 on success; 1 on failure (an end direction
 * that cannot be imposed, a singular system, refused memory, a missing or
 * non-finite point, parameter, direction or weight): the control points are
 * then as they were. */
KS_API int ks_bs_lsq_fit_1(ks_spline *bs, int np, double **points, double *params,
                           double *start, double *start_dir, double *end, double *end_dir,
                           double smooth1, double smooth2);

/* One constrained least-squares solve for the control points of bs (degree,
 * knots and form kept).  Soft data, weight 1 each: the points P[i] at t[i]
 * (i < n; a null array or entry is skipped), tangents parallel to D[i] and
 * orthogonal to N[i] there.  Hard data, met exactly: the points Ph[i] at
 * th[i] (i < nh), tangents orthogonal to Nh[i] and parallel to Dh[i] (a zero
 * direction imposes nothing).  w1 and w2 weigh first and second derivative
 * smoothing as in ks_bs_lsq_fit_1.  A spline of form 2 keeps its first m
 * control points equal to its last m.  Without direction or normal data the
 * solve runs with one unknown per control point, else one per coordinate.
 *
 * 0 on success; 1 a hard point could not be added (contradiction, host
 * abort) or the input is unusable (no spline, negative counts, data without
 * parameters, non-finite values); 2 a hard direction, 3 a hard normal could
 * not be added; 4 the periodic tie is impossible (the degree exceeds the
 * span count); 10 more hard conditions than free unknowns; -e the solver's
 * error e (-1 for a singular system or refused memory).  The control points
 * change only on success. */
KS_API int ks_bs_lsq_fit_3(ks_spline *bs, int n, double **P, double **D, double **N, double *t, int nh,
                           double **Ph, double **Dh, double **Nh, double *th, double w1, double w2);

/* ks_bs_lsq_fit_3 without direction data (D and Dh null): points and
 * normals, soft and hard, with the same results. */
KS_API int ks_bs_lsq_fit_2(ks_spline *bs, int n, double **P, double **N, double *t, int nh, double **Ph,
                           double **Nh, double *th, double w1, double w2);

KS_END_DECLS

#endif
