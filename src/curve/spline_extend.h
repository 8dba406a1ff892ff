/* Moving a spline's start or end along its end polynomial piece, leaving
 * that end clamped. */
#ifndef KS_CURVE_SPLINE_EXTEND_H
#define KS_CURVE_SPLINE_EXTEND_H

#include "object/core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Moves the start of bs to the parameter x by continuing (x below the start)
 * or cutting (x above it) its first polynomial piece; the m - 1 nodes before
 * node0 and node0 then share one stored double holding x.  With x equal to
 * the start this clamps an unclamped start without changing the curve.
 * 0 and nothing changed for a null or unusable spline, or when x is not
 * below the knot after node0 minus KS_tol_knot (or memory runs out); else
 * 1.  The derived data are dropped, the box marked stale and the form set
 * to -2. */
KS_API int ks_bs_xtd_left(ks_spline *bs, double x);
/* The same at the end, continuing or cutting the last piece; noden and the
 * m - 1 nodes after it share the double holding x.  0 when x is not above
 * the knot before noden plus KS_tol_knot. */
KS_API int ks_bs_xtd_right(ks_spline *bs, double x);

KS_END_DECLS

#endif
