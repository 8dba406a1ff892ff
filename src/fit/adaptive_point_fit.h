/* New splines fitted to a sequence of points within a distance tolerance.
 *
 * The points are parametrised by chord length (the domain is [0, L], L the
 * length of the polygon through them); a clamped spline with S initial
 * spans is fitted by least squares, every span is tested against the
 * tolerance, a failing span gets a knot at its middle and the fit is
 * repeated until every span passes.  The span count is limited to twice
 * the number of points.  Results are new non-rational open splines owned
 * by the caller.  Nothing here calls the error hook. */
#ifndef KS_FIT_ADAPTIVE_POINT_FIT_H
#define KS_FIT_ADAPTIVE_POINT_FIT_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* A spline of degree m in dim coordinates within tol of the n points P
 * (pointers to dim doubles each) that starts at P[0] and ends at P[n-1]
 * exactly, with its end tangents parallel to D0 and D1 when given (any
 * length, either sense).  w weighs a first-derivative smoothing (0 for
 * none).  S initial spans; knots, when given, holds S + 1 strictly
 * increasing values whose spacing the initial interior knots copy.
 *
 * *err: 0 every span within tol; 1 dim < 1 (or beyond 24), m < 1, n < 2,
 * no points, S < 1, or a value that is not finite (null); 2 the spline
 * could not be built: memory ran out, or the points all coincide (null);
 * 3 the knot array spans less than KS_tol_knot or is not strictly
 * increasing (null); 4 a solve failed (null); 6 a failing span could not
 * be split or the span count exceeded 2n: the spline as it stands (the
 * last solve's shape with the knots added since). */
KS_API ks_spline *ks_bs_fit_lsq_pts_dir(int dim, int m, int n, double **P, double *D0,
                                        double *D1, double tol, double w, int S, double *knots,
                                        int *err);

/* ks_bs_fit_lsq_pts_dir with m = 3. */
KS_API ks_spline *ks_bs_cub_fit_lsq_pts_dir(int dim, int n, double **P, double *D0, double *D1,
                                            double tol, double w, int S, double *knots,
                                            int *err);

/* A 3-D cubic within tol of the n points P whose unit tangent T keeps
 * |T . N[i]| below ctol at every point with a normal N[i] (N or entries
 * may be null).  The nh hard points Ph, each one of the points P and in
 * their order, are met exactly, with T orthogonal to Nh[j] there when
 * given.  w, S and knots as for ks_bs_fit_lsq_pts_dir.
 *
 * *err: 0 every span within the tolerances; 1 n < 2, no points, nh < 0,
 * nh > n, S < 1 or a value that is not finite (null); 2 not every hard
 * point matched a data point, in order (null); 3 the spline could not be
 * built: memory ran out or the points all coincide (null); 4 the knot
 * array spans less than KS_tol_knot or is not strictly increasing (null);
 * 5 a solve failed (null); 7 the span count exceeded 2n or a failing span
 * could not be split: the spline as it stands. */
KS_API ks_spline *ks_bs_cub_fit_lsq_pts_nmls(int n, double **P, double **N, int nh, double **Ph,
                                             double **Nh, double tol, double ctol, double w,
                                             int S, double *knots, int *err);

/* A spline of degree m with simple knots within tol of the 3-D spline bs,
 * over the same domain, with the same end points and end tangent
 * directions: bs is sampled (10 points per non-empty span, 100 to 500)
 * and the samples fitted with one initial span and smoothing weight 0.2.
 * Null with *err untouched for a null spline; *err 0 with the spline, or
 * -1 with null (another dimension, m < 1, an empty domain, a failing
 * evaluation or fit, memory). */
KS_API ks_spline *ks_bs_refit_simple_kn(ks_spline *bs, int m, double tol, int *err);

KS_END_DECLS

#endif
