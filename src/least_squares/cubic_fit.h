/* Cubic splines with few spans within a tolerance of a point list or of
 * another spline.  The data are first interpolated exactly (the
 * interpolant Q); a coarse cubic P interpolating samples of Q is then
 * refined span by span, halving every span that departs from Q by more than
 * the tolerance at one of Q's knots.  When P comes to as many spans as Q, Q
 * itself is the answer.
 *
 * End-condition and knot codes are those of cubic interpolation.  Results
 * are new non-rational cubics owned by the caller.  Nothing here calls the
 * error hook. */
#ifndef KS_CURVE_CUBIC_FIT_H
#define KS_CURVE_CUBIC_FIT_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* 1 when the current span of P (at its cursor) stays within tol of Q at
 * every knot of Q strictly inside that span, tested coarse to fine: at a
 * knot g the span must cross the plane through Q(g) normal to Q'(g) at a
 * point whose distance from Q(g) is below tol.  0 at the first failure, and
 * when Q's tangent vanishes at a tested knot or the scratch cannot be had.
 * 1 when no knot of Q lies inside the span.  Q's cursor is left where the
 * test ended. */
KS_API int ks_bsP_fits_bsQ(ks_spline *P, ks_spline *Q, double tol);

/* An open cubic within tol (> 0) of the cubic interpolating cpl.  *err: 0;
 * 1 the interpolation reported singularity (fitting goes on) or could not
 * be made (null); 2 a fitting system was singular; 3 the interpolant has a
 * zero end tangent (null); 4 memory ran out (null).  Null for a null list,
 * fewer than two points or a tolerance that is not positive and finite. */
KS_API ks_spline *ks_bs_cub_fit_cpl(ks_cp_list *cpl, double tol, double *T0, int code0,
                                    double *T1, int code1, int knot_code, int *err);
/* ks_bs_cub_fit_cpl with chord-length knots. */
KS_API ks_spline *ks_bs_cub_fit_pts(ks_cp_list *cpl, double tol, double *T0, int code0,
                                    double *T1, int code1, int *err);
/* ks_bs_cub_fit_cpl wrapped as a new curve (*err = 4 when the curve cannot
 * be built). */
KS_API ks_curve *ks_crv_cub_fit_cpl(ks_cp_list *cpl, double tol, double *T0, int code0,
                                    double *T1, int code1, int knot_code, int *err);

/* A periodic cubic within tol of the periodic interpolant of the closed list
 * cpl (its last point repeating the first).  Null for fewer than four
 * points or a tolerance that is not positive and finite.  *err: 0; 1 the
 * interpolation reported an error (null when it made nothing, as for points
 * that carry no smooth closed curve); 2 a fitting system was singular; 4
 * memory ran out (null).  Samples of the interpolant that coincide or lie
 * on one line are never the answer's data: its spans are refined until they
 * spread, or the interpolant is answered. */
KS_API ks_spline *ks_bsp_cub_fit_cpl(ks_cp_list *cpl, double tol, int knot_code, int *err);

/* A cubic within tol of any spline, through samples: 17 when tol > 0.1,
 * 1025 when tol < 1e-4, else 0.5/tol.  An open spline gives an open cubic
 * (circle-tangent ends, chord-length knots), a closed or periodic one a
 * periodic cubic; two distinct samples give the line between them.  Null for
 * tol <= 0 or not finite, a null spline, or with *err: 1 fewer than two
 * distinct samples; 2 the fit reported an error (the fit is returned when it
 * made one); 4 memory ran out. */
KS_API ks_spline *ks_cub_bs_fit(ks_spline *bs, double tol, int *err);

/* A cubic of at least n spans fitted by least squares to the m points pts
 * (dim coordinates each), held to the first and last point and, when
 * given, to the end directions T0 and T1, and refined until within tol of
 * the points' interpolant.  t[0 .. n], when given, places the interior
 * knots in proportion.  *err: 0; 1 dim <= 0, m <= 1, no points, n <= 0 or
 * non-finite input (null); 2 the interpolant failed (null); 3 no spline
 * (null); 4 t[n] and t[0] coincide; 5 the least-squares fit failed; 6 a
 * span could not be converted (4 to 6 answer the fit as it stands); 7 the
 * fit outgrew the interpolant, which is answered instead. */
KS_API ks_spline *ks_bs_cub_fit_lsq_pts(int dim, int m, double **pts, double *T0, double *T1,
                                        double tol, double tol_lsq, int n, const double *t,
                                        int *err);
/* Least-squares fit of the control points of bs to the m points pts at the
 * parameters u, keeping the first i0 and the last i1 control points: the
 * free ones minimise the squared distances with the fixed ones' share
 * taken into account.  *err: 0; 1 the degree exceeds 19 (nothing changed);
 * 2 the banded system was singular; 3, nothing changed, for bad input (null
 * spline or points, a parameter outside the domain or not finite, no free
 * control point) or when memory runs out. */
KS_API void ks_bs_lst_sq(ks_spline *bs, int m, double *u, double **pts, int i0, int i1,
                         int *err);

KS_END_DECLS

#endif
