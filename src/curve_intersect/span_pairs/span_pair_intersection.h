/* Intersection of two one-span curve pieces within a tolerance: the entry
 * of a span pair and its two quick cases, a clean crossing at a shared end
 * point and two spans that are the same piece of curve.  Every other pair
 * goes to the general case (span_pair_general.h).
 *
 * Results are left in the pair's ring X->ccxd0, ordered by ascending s and,
 * for equal s, ascending t; the caller merges the ring into its header or
 * frees it.  Records already in the ring stay there when a step fails.  No
 * routine here calls the error hook. */
#ifndef KS_CURVE_INTERSECT_SPAN_PAIR_INTERSECTION_H
#define KS_CURVE_INTERSECT_SPAN_PAIR_INTERSECTION_H

#include "core/api.h"
#include "curve_intersect/span_pairs/span_pair_record.h"

KS_BEGIN_DECLS

/* Intersects the two spans of X into X's ring.  Returns 1 when a quick case
 * (shared-end crossing or identical spans) recorded the result; otherwise
 * the result carries no meaning and the caller reads the ring and *err.
 * *err: 0 success, 1 the shared-end test failed, 2 the identical-span test
 * failed, 3 the general case failed. */
KS_API int ks_x_ply_ply_eps(ks_plyd *X, int *err);

/* The shared-end test: 1 when the spans share an end point and leave it on
 * strictly opposite sides (the crossing becomes the ring's only record),
 * -1 when they share an end but are not separated by the test, 0 when no
 * ends coincide.  *err 1 (result 0) when a span's control points all
 * coincide with its end or a span has no usable Bezier form, 2 when the
 * record cannot be built. */
KS_API int ks_x_ply_ply_end_on(ks_plyd *X, int *err);

/* The identical-span test: non-zero when the spans are the same piece of
 * curve (in the same or opposite direction), the overlap then recorded as
 * two records with the curves together between them; else 0.  *err 1
 * (result 0) when a record cannot be built. */
KS_API int ks_x_ply_ply_q_same(ks_plyd *X, int *err);

KS_END_DECLS

#endif
