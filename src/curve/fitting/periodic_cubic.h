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

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* The periodic cubic through the points of cpl, or null for fewer than 4
 * points, non-finite coordinates, an unknown knot code, when memory runs
 * out (*err = 3) or for points that carry no smooth closed curve (*err = 4):
 * two consecutive points within KS_tol_dist, or all points but the closing
 * one within KS_tol_dist of one line (so every list of one coordinate).
 * *err: 0; 1 setting up the cyclic system failed; 2 it was singular (the
 * spline is returned in both cases).  The knots are those of the knot code
 * moved by at most a rounding unit of the period, onto values whose
 * continuation beyond the ends is exact. */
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

/* Re-interpolates the segment of the periodic cubic bs from knot index i0
 * to knot index i1 (both 0 .. n - 1; i1 < i0 runs across the end of the
 * period) through the k points of cpl, k = i1 - i0 + 1 (i1 + n - i0 + 1
 * when it wraps): point r is met at knot i0 + r (taken modulo n).  The
 * control points outside the segment stay; with respace != 0 the knots
 * inside it are first set by ks_bsp_set_new_kn.  A rational spline is
 * solved in homogeneous form, its points (weight after the coordinates)
 * converted likewise and back.  *err: 0; 1 the segment's system could not
 * be solved (its knot denominators negligible or singular: what the solver
 * wrote stands; or memory ran out: the spline is left as it was); 2,
 * nothing changed, for a spline that is not a periodic cubic of at least 3
 * spans, indices out of range, too few or non-finite points. */
KS_API void ks_bsp_cub_mod_seg(ks_spline *bs, int i0, int i1, int respace, ks_cp_list *cpl,
                               int *err);
/* Spaces the knots inside that segment (knot indices i0 .. i1, wrapping as
 * above) by the chord lengths from the curve's point at knot i0 - 1 through
 * the new points to its point at knot i1 + 1, keeping those two knots and
 * the segment's parameter length.  A segment of the whole loop (n points)
 * starts and ends at its last point and keeps the period.  When the domain
 * start moved, noden follows it by the old period; the knots beyond the
 * ends are set anew from the period.  0 done; 1, nothing changed, for a
 * spline that is not a periodic cubic with a knot double per node,
 * indices out of range, too few or non-finite points, or a chord of zero
 * length (the knots would coincide). */
KS_API int ks_bsp_set_new_kn(ks_spline *bs, int i0, int i1, ks_cp_list *cpl);
/* Solves the control points of that segment so that the periodic cubic
 * passes through the points of cpl at knots i0 .. i1 (modulo n), the
 * control points on both sides held, then repeats P(n) into P0 and P1, P2
 * into P(n+1), P(n+2).  *err = 0, nothing done, for a null spline, fewer
 * than 3 spans or no point to place; 1 a knot denominator was negligible,
 * 2 the system was singular (what the solver wrote stands in both); 3, the
 * spline untouched, for a rational or non-cubic spline, indices out of
 * range, too few or non-finite points, or when memory runs out. */
KS_API void ks_bsp_mod_coef(ks_spline *bs, int i0, int i1, ks_cp_list *cpl, int *err);

KS_END_DECLS

#endif
