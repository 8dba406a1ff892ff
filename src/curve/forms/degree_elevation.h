/* Raising the degree of splines, piecewise Bezier form, and cutting
 * one-span Bezier splines by de Casteljau's algorithm. */
#ifndef KS_CURVE_DEGREE_ELEVATION_H
#define KS_CURVE_DEGREE_ELEVATION_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* A new spline, a lone ring, with the shape and domain of bs and degree
 * m + 1: every run of equal knots gains one node, the control points are
 * the averaged blossoms of the old curve.  ctype 0, bs's dim and rat, no
 * box, cursor on node0.  An unclamped end is first clamped at its own
 * parameter (a periodic form becomes closed), so the result's ends are
 * clamped.  bs is not changed.  Null for a null spline, degree below 1,
 * ends that cannot be clamped (see ks_bs_mek), or when memory runs out. */
KS_API ks_spline *ks_bs_deg_up(ks_spline *bs);

/* Raises the degree of bs in place to m (clamping its ends first) and
 * recomputes its flags.  2 for a null spline; -1 when m is below the
 * degree; 0 at once when they are equal; 1, bs unchanged, when the ends
 * cannot be clamped or memory runs out; else 0. */
KS_API int ks_set_deg_bs(ks_spline *bs, int m);

/* Raises the degree of a spline in piecewise Bezier form (clamped ends,
 * every interior knot of multiplicity m) by one in place: each segment's
 * points become the degree m + 1 Bezier points of the same piece.  ctype
 * 0, box marked stale, derived data dropped.  0 when done; 1, nothing
 * changed, for a null spline, one not in piecewise Bezier form, or when
 * memory runs out. */
KS_API int ks_bs_Bez_up_deg(ks_spline *bez);

/* Converts bs in place to piecewise Bezier form: both ends clamped at
 * their present parameters, every interior knot raised to multiplicity m.
 * A spline already in that form only has its box marked stale.  0 when
 * done; 1, nothing changed, for a null spline, a first or last span not
 * longer than KS_tol_knot, or when memory runs out. */
KS_API int ks_bs_Bez_spans(ks_spline *bs);

/* De Casteljau on a one-span spline at the fraction x of its range, in
 * place, combining all stored values of each point (a rational spline must
 * be homogeneous): _r keeps the piece [x, 1], _l the piece [0, x].  The
 * knots stay; the box is marked stale.  Nothing for a null spline, one
 * with another span count, or an x that is not finite. */
KS_API void ks_Bez01_spl_r(ks_spline *bez, double x);
KS_API void ks_Bez01_spl_l(ks_spline *bez, double x);

/* The same at the parameter t of the span [a, b]: the result is the piece
 * [t, b] (_r) or [a, t] (_l) with its own knots, the start (end) knot set
 * to t; a rat 1 spline is cut in homogeneous form and put back.  Nothing
 * also for an empty span. */
KS_API void ks_Bez_spl_r(ks_spline *bez, double t);
KS_API void ks_Bez_spl_l(ks_spline *bez, double t);

KS_END_DECLS

#endif
