/* Interpolation of a closed sequence of points by a periodic C2 cubic.
 *
 * A periodic cubic is a non-rational degree-3 spline of form 2 with n spans
 * for n distinct points.  Its knots continue periodically beyond both ends
 * (each in a double of its own) and its control points repeat: with
 * P0 .. P(n+2) those from node0 on, P0 = Pn, P(n+1) = P1, P(n+2) = P2.
 *
 * The list given for a closed curve holds n + 1 points, the last repeating
 * the first: only its distance to the point before it enters the knots.
 * Knot codes as for open cubic interpolation (0 chord length, 1 uniform,
 * 2 centripetal, 3 from a coordinate after the point's own ones, the
 * spline then having one coordinate less than the list).
 *
 * Nothing here calls the error hook. */
#ifndef KS_CURVE_PERIODIC_CUBIC_H
#define KS_CURVE_PERIODIC_CUBIC_H

#include "object/core/api.h"
#include "object/curve/curve_record.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* The periodic cubic through the points of cpl, or null for fewer than 4
 * points, non-finite coordinates, an unknown knot code or when memory runs
 * out (*err = 3).  *err: 0; 1 setting up the cyclic system failed; 2 it
 * was singular (the spline is returned in both cases). */
KS_API ks_spline *ks_bsp_cub_intp_cpl(ks_cp_list *cpl, int knot_code, int *err);
/* A new curve holding that spline, form 2; *err is set to 0 first.  Null,
 * unlike an empty curve, whenever the spline cannot be made (fewer than four
 * points among others) or the curve cannot be built (*err = 3). */
KS_API ks_curve *ks_crvp_cub_intp_cpl(ks_cp_list *cpl, int knot_code, int *err);
/* Sets the m - 1 knots on each side beyond node0 and noden of a periodic
 * spline of degree m from its domain knots: the k-th after noden
 * t(n) + (t(k) - t(0)), the k-th before node0 t(0) - (t(n) - t(n-k)).  A
 * node without a knot or sharing it with its neighbour nearer the domain
 * gets a double of its own.  0 done; 1, nothing changed, for a null spline,
 * one without domain knots, fewer than m - 1 spans, or when memory runs
 * out. */
KS_API int ks_bsp_end_kn(ks_spline *bs);
/* Solves the control points of the periodic cubic bs, whose knots are set,
 * so that it passes through the first n points of the chain from first at
 * its knots t(0) .. t(n-1), then repeats P0 = Pn, P(n+1) = P1,
 * P(n+2) = P2.  *err = 0; 1 the system's knot denominators were
 * negligible; 2 it was singular (the solution written stands in both); 3,
 * the spline untouched, for a null spline or chain, a chain of fewer than n
 * points, a spline that is not a cubic of at least 3 spans, or when memory
 * runs out. */
KS_API void ks_bsp_cub_coef(ks_spline *bs, ks_cpoint *first, int *err);

KS_END_DECLS

#endif
