/* Skinning: a surface through a sequence of compatible curves.
 *
 * The n curves (the first given, the others following it along the ring
 * links) share dimension, degree, span count, rational flag and knots; curve
 * i becomes surface row i.  Only the cross (v) direction is constructed:
 * piecewise linear, or per control column a cubic interpolating that
 * column's control points.  Column k of the surface is the k-th control
 * point of every curve; when the curves are periodic and clamped at neither
 * end only as many columns as spans are computed and the last degree-many
 * columns repeat the first.  A rational surface keeps the first curve's
 * weight in every row of a column.
 *
 * End codes of the cubic variants (cond0 at the first curve, cond1 at the
 * last): 0 the end slope of each column comes from the circle through its
 * end three points; 1 (and any code not named here) from the cubic through
 * its end four points (the circle for fewer than four); 2 the cross
 * direction is closed and interpolated periodically (cond0 decides; the
 * last curve repeats the first and at least four curves are needed); 3 a
 * zero end derivative.  Optional end-row curves d0 and d1 (compatible with
 * the curves) give, by their k-th control point, the second and the last
 * but one control point of column k's cross interpolant.
 *
 * The input curves are never changed; the result is owned by the caller.
 * Nothing here calls the error hook. */
#ifndef KS_SURFACE_SKINNING_H
#define KS_SURFACE_SKINNING_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Degree 1 across: the surface of type KS_SRF_RULED whose cross knots step
 * by the mean distance between corresponding control points of consecutive
 * curves.  Null for fewer than two curves, curves that are not compatible,
 * non-finite control data, or when memory runs out. */
KS_API ks_surface *ks_srf_lin_cmp_bs(int n, ks_spline *bs);

/* Cubic across.  Each column is interpolated at chord-length parameters
 * (uniform parameters 0 .. n-1 with uniform non-zero); the final cross
 * curves share one knot vector averaged over the columns' interpolants and,
 * with tol positive, refined until on every span each final curve stays
 * within tol times the parameter interval of its column interpolant.
 * *err is set to 1 when a column interpolant failed to solve, 2 when a final
 * cross curve failed to solve (the surface is returned in both cases), and
 * otherwise left as the caller set it.  Null (err untouched) for fewer than
 * two curves, curves that are not compatible, end-row curves that are not
 * compatible with them, non-finite data, a closed cross direction (cond0
 * 2) with fewer than four curves, or when memory runs out. */
KS_API ks_surface *ks_srf_cub_cmp_bs_knots(int n, ks_spline *bs, double tol, ks_spline *d0,
                                           ks_spline *d1, int cond0, int cond1, int uniform,
                                           int *err);
/* ks_srf_cub_cmp_bs_knots with uniform 0. */
KS_API ks_surface *ks_srf_cub_cmp_bs(int n, ks_spline *bs, double tol, ks_spline *d0,
                                     ks_spline *d1, int cond0, int cond1, int *err);
/* Cubic across, the column interpolants refitted together by least squares
 * onto one knot vector within tol.  *err = 0 on entry; 1 when a column
 * interpolant failed to solve, 2 when the refit failed; null in both cases
 * and for the refused input and memory failures listed above. */
KS_API ks_surface *ks_srf_cub_cmp_bs_lsq(int n, ks_spline *bs, double tol, ks_spline *d0,
                                         ks_spline *d1, int cond0, int cond1, int uniform,
                                         int *err);

KS_END_DECLS

#endif
