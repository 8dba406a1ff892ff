/* Bringing a rectangular array of surfaces to common degrees, rationality,
 * parameter ranges and knot vectors, and merging the knots of one surface
 * into another. */
#ifndef KS_SURFACE_SURFACE_ARRAY_COMPAT_H
#define KS_SURFACE_SURFACE_ARRAY_COMPAT_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* srfs holds nrow rows of ncol surfaces; row r, column c is srfs[r][c].
 * Surfaces of a row follow each other in u, rows follow each other in v.
 * ch 1 .. 11 runs that one step, a negative ch runs steps 1 .. min(-ch, 11)
 * in order and stops at the first failure, 0 or above 11 does nothing:
 *   1 clamp both knot vectors of every surface at its domain ends;
 *   2 raise every surface to the largest u and v degrees of the array;
 *   3 make every surface rational when the array mixes rational and
 *     polynomial ones (rational flags 1);
 *   4 (5) give every column (row) one u (v) domain: the mean width, the
 *     first starting at the mean start, the others where their
 *     predecessor ends;
 *   6 (7) give every column (row) one u (v) knot vector by merging the
 *     interior knots into and out of its first surface;
 *   8 when the first surface is rational, scale each surface's weights so
 *     that they continue those of its lower (first column) or left
 *     neighbour, the first surface's made positive;
 *   9 replace the control points of every shared edge by the mid-points of
 *     the two sides;
 *   10 (11) re-parametrise the columns (rows) so that the first u (v)
 *     derivatives at each boundary have equal lengths on the middle row
 *     (column).
 * Every record keeps its identity: where a surface is replaced, the
 * contents are exchanged.  Shapes are kept by steps 1 to 8 and 10, 11.
 *
 * *err (when err is non-null) is 0 on success, else:
 *   201 a largest degree is 32 or more (the step changes nothing),
 *   202 (203) a u (v) degree could not be raised,
 *   301 a surface could not be made rational,
 *   401 (501) a domain could not be mapped,
 *   601 (701) u (v) knots could not be merged,
 *   801 the first surface is rational and another is not,
 *   802 weights along a shared edge cannot be matched (different control
 *       point counts, a zero weight, a ratio that is zero or not finite),
 *   901 a shared edge's two sides differ in control point count or size,
 *   1001 (1101) a first u (v) derivative at a column (row) boundary is
 *       shorter than KS_tol_mach, or the lengths a, b have
 *       a b < KS_tol_dist (a^2 + b^2),
 *   1002 (1102) a surface could not be evaluated at such a boundary,
 *   -1 a null array, row or surface, a count below 1, a surface with knots
 *      or control points that are not finite, without a domain of positive
 *      length or in power-basis form,
 *   -2 memory ran out.
 * After 201, 801, 1001 and 1101 the array keeps what the steps before did
 * (and what the failing step did before it stopped); after any other
 * failure every surface is exactly as it was. */
KS_API void ks_srf_ary_compat(ks_surface ***srfs, int ncol, int nrow, int ch, int *err);

/* Inserts every interior knot of from in u (v) - the distinct values after
 * the domain start up to, not including, the domain end, each with its
 * multiplicity - into to through ks_srf_add_knu (ks_srf_add_knv) with
 * tolerance tol.  The number of knots added (0 when to held them all); from
 * is not changed.  -1, to left as it was, for a null surface, a tol that is
 * negative or not finite, knots or control points that are not finite, or
 * when memory runs out. */
KS_API int ks_refine_srf_u(ks_surface *from, ks_surface *to, double tol);
KS_API int ks_refine_srf_v(ks_surface *from, ks_surface *to, double tol);

KS_END_DECLS

#endif
