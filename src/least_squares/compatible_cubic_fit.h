/* Compatible cubic fits of several rows of points: one cubic per row, all on
 * one knot vector, each within a tolerance of its row's exact interpolant.
 * Where one row needs a knot every row gets it, so the fits can serve as
 * the control rows of a tensor-product surface.
 *
 * Results are rings of non-rational cubics (the first row's fit returned,
 * the others following it along next in row order), all with the same
 * span count and the same knot values, each spline holding its own copies.
 * The knots run from 0 to the mean of the row interpolants' parameter
 * lengths.  End code 2 for the first end makes every fit periodic (form 2,
 * at least four spans); otherwise the fits are open (form 0).  End codes and
 * knot codes are those of cubic interpolation.
 *
 * Error codes shared by both fits: a row whose interpolation fails gives
 * the interpolation's own code (open rows: 1 singular system, 2 two
 * consecutive points within KS_tol_dist, 3 two points without a direction,
 * 4 memory ran out; periodic rows: 1 the cyclic system could not be set
 * up, 2 it was singular, 3 memory ran out); a fit whose system fails
 * gives the solver's own code (1 negligible knot denominators or refused
 * scratch, 2 singular; periodic fits 3 for refused memory).  Failures of
 * the fit itself:
 *    3  a row's interpolant has a zero end tangent, or an extra row's
 *       cross tangent could not be formed;
 *    4  memory ran out;
 *    5  unusable arguments (no rows, rows of different dimensions, a
 *       tolerance that is not finite, tangent chains shorter than needed,
 *       a row the interpolation refuses without a code of its own: fewer
 *       than two points, four when periodic, coordinates that are not
 *       finite).
 * On every failure the answer is null and nothing built is kept.  Nothing
 * here calls the error hook. */
#ifndef KS_CURVE_COMPATIBLE_CUBIC_FIT_H
#define KS_CURVE_COMPATIBLE_CUBIC_FIT_H

#include "core/api.h"
#include "object/list/point_list_list.h"
#include "object/point/point_grid.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Compatible fits of the point lists of cpll within tol (> 0) of each
 * list's interpolant (chord-length knots).  When the chain T0cells (T1cells)
 * is given it holds one cell per list in list order whose vector is that
 * row's start (end) direction, used with end code -2; otherwise code0
 * (code1) applies.  The first fits start with 2, 4, 8 or 16 uniform spans
 * for a longest list of under 10, 100, 1000 or more points (4 at least when
 * periodic); a span departing from a row's interpolant is halved in every
 * fit.  Spans shorter than 1e-5 of the domain are not split again.  *err
 * as above, 0 on success. */
KS_API ks_spline *ks_bs_cmp_cub_fit_pts(ks_cpl_list *cpll, double tol, ks_cpoint *T0cells,
                                        ks_cpoint *T1cells, int code0, int code1, int *err);

/* Compatible fits of the nv rows of the grid spa.  Every fit starts with
 * nu - 1 spans on the knots averaged over the row interpolants, so with
 * tol <= 0 each fit interpolates its row's points.  With tol > 0 a span is
 * tested at three points between its samples against the interpolant and
 * halved (in every fit) when one of them lies farther than tol times the
 * parameter step of the sample after it.  T0cells, T1cells, code0, code1
 * as for ks_bs_cmp_cub_fit_pts.  D1cells (D0cells), when given, hold one
 * cell per column: the cross tangent at the last (first) row, the cell's
 * vector or, for a null or zero vector, derived from the last (first) rows
 * (the direction to the next row for two rows, the circle through three,
 * the cubic through four); an extra row one third of the distance to the
 * neighbouring row back along (forward along) that tangent is fitted
 * compatibly and answered in *fit1 (*fit0), which is null otherwise; D
 * cells without the output's address are unusable arguments.  Both outputs
 * are null on failure.  *err as above. */
KS_API ks_spline *ks_bs_cmp_cub_rintp(ks_sp_array *spa, double tol, ks_cpoint *T0cells,
                                      ks_cpoint *T1cells, int code0, int code1,
                                      ks_cpoint *D0cells, ks_cpoint *D1cells, ks_spline **fit0,
                                      ks_spline **fit1, int *err);

KS_END_DECLS

#endif
