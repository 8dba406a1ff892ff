/* Global C2 cubic interpolation of a point list with chosen end conditions
 * and knot spacing, and the Hermite spline through values and derivatives
 * at knots.
 *
 * End-condition codes (one per end), shared by every interpolation and
 * fitting routine of the kernel:
 *    0  first derivative along the tangent of the circle through the three
 *       end points;
 *    1  first derivative along the end tangent of the cubic through the four
 *       end points at chord-length parameters (with three points as 0);
 *    2  first derivative along the given direction, normalised in place
 *       (code 0 when no direction is given or it is zero);
 *   -2  the given direction when its L1 norm exceeds KS_tol_dist, else 0;
 *    3  natural end (vanishing second derivative);
 *   other values: a zero first derivative.
 * For codes 0, 1, 2 and -2 the derivative imposed is the unit direction
 * times |end chord| / |end knot interval|.
 *
 * Knot codes: 0 chord length, 1 uniform, 2 centripetal, 3 the coordinate
 * after the point's own ones (the list then holds dim + 1 coordinates per
 * point and the spline has dim = list dim - 1).
 *
 * Results are new non-rational open cubics owned by the caller; null when
 * memory runs out.  Nothing here calls the error hook. */
#ifndef KS_CURVE_CUBIC_INTERP_H
#define KS_CURVE_CUBIC_INTERP_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/point/point_list.h"
#include "object/point/point_grid.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* The cubic interpolating the points of cpl at its knots, one knot per
 * point.  T0 and T1 are the directions of codes 2 and -2 (may be null).
 * *err = 0; 1 the interpolation system was singular (the spline is still
 * returned); 2 two consecutive points within KS_tol_dist (null); 3 two
 * points that give no direction (null).  Null without an error code for a
 * null list, fewer than two points, non-finite coordinates, an unknown knot
 * code, or when memory runs out (then *err = 4). */
KS_API ks_spline *ks_bs_cub_intp_cpl(ks_cp_list *cpl, double *T0, int code0, double *T1,
                                     int code1, int knot_code, int *err);
/* ks_bs_cub_intp_cpl with chord-length knots. */
KS_API ks_spline *ks_bs_cub_intp(ks_cp_list *cpl, double *T0, int code0, double *T1, int code1,
                                 int *err);
/* ks_bs_cub_intp_cpl wrapped as a new one-spline curve; null where that
 * answers null, or when the curve cannot be built (*err = 4). */
KS_API ks_curve *ks_crv_cub_intp_cpl(ks_cp_list *cpl, double *T0, int code0, double *T1,
                                     int code1, int knot_code, int *err);

/* Re-interpolates the segment of the cubic bs between its knots i0 and i1
 * (node indices from node0) through the points of cpl, both neighbouring
 * control points held: the k = min(i1, n - 1) - max(i0, 1) + 1 points are
 * interpolated at the knots of the k nodes after node max(i0, 1) - 1.  With
 * respace != 0 those knots are first spaced by chord lengths through the
 * new points.  A rational spline is solved in homogeneous form, the points
 * (then dim + 1 coordinates, the weight last) converted likewise and back.
 * *err = 0; 1 the system was singular or could not be solved (the knots
 * are then as they were).  Answers what ks_boxdel answers, 0 for a null
 * spline; -1 with *err = 2, nothing changed, for k < 1, a list of fewer
 * than k points, or a spline that is not a cubic. */
KS_API int ks_bs_cub_mod_seg(ks_spline *bs, int i0, int i1, int respace, ks_cp_list *cpl,
                             int *err);

/* The Hermite spline of degree 2n + 1 through the k knots t[0 .. k-1]
 * (strictly increasing) whose value and derivatives of orders 1 .. n at
 * t[j] are the cells 0 .. n of row j of der (der->nu >= n + 1,
 * der->nv >= k, der->dim >= dim).  End knots have multiplicity 2n + 1,
 * interior ones n + 1.  Null for k < 2, n < 0, dim < 1, a grid too small,
 * knots not increasing or not finite, or when memory runs out. */
KS_API ks_spline *ks_bs_hrm_intp(int k, int n, int dim, const double *t, ks_sp_array *der);

KS_END_DECLS

#endif
