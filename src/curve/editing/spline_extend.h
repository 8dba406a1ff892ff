/* Moving a spline's start or end along its end polynomial piece, leaving
 * that end clamped; trimming both ends; extending an end to a point. */
#ifndef KS_CURVE_SPLINE_EXTEND_H
#define KS_CURVE_SPLINE_EXTEND_H

#include "core/api.h"
#include "eval/spline_end_moves.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Moves the start of bs to the parameter x by continuing (x below the start)
 * or cutting (x above it) its first polynomial piece; the m - 1 nodes before
 * node0 and node0 then share one stored double holding x.  With x equal to
 * the start this clamps an unclamped start without changing the curve.
 * 0 and nothing changed for a null or unusable spline, an x that is not
 * finite, or when x is not below the knot after node0 minus KS_tol_knot
 * (or memory runs out); else
 * 1.  The derived data are dropped, the box marked stale and the form set
 * to -2. */
KS_API int ks_bs_xtd_left(ks_spline *bs, double x);
/* The same at the end, continuing or cutting the last piece; noden and the
 * m - 1 nodes after it share the double holding x.  0 when x is not above
 * the knot before noden plus KS_tol_knot. */
KS_API int ks_bs_xtd_right(ks_spline *bs, double x);

/* Moves the start to t0 and the end to t1, each only when its own
 * condition (as for ks_bs_xtd_left and ks_bs_xtd_right, the end judged
 * after the start has moved) holds.  Answers the number of ends moved; 0
 * for a null spline; -1 with nothing changed when memory runs out. */
KS_API int ks_bs_end_trim(double t0, double t1, ks_spline *bs);

/* Extends bs at its end (end non-zero) or start (end 0) so that it reaches
 * the point P (dim coordinates): the end moves along the end piece by the
 * distance to P over the end speed, the old end parameter is kept as a
 * simple knot, and the end control point becomes P with the old end
 * weight.  1 when done; 0 with nothing changed for a null spline or point,
 * a point that is not finite, an end whose first derivative vanishes (no
 * rate to continue it at), or when memory runs out.  P at the end point
 * changes nothing but clamping an unclamped end. */
KS_API int ks_bs_xtd_to_pt(ks_spline *bs, const double *P, int end);

KS_END_DECLS

#endif
