/* Knot vectors of splines: multiplicities, reading the knots out, laying out
 * knot values (from data points, uniform, copied, averaged, re-spaced), an
 * approximate length for chord-length layouts, and clamping the ends.
 *
 * The setters that lay out a whole knot vector give every node a fresh
 * stored double (nodes of one knot share theirs) and release the doubles the
 * spline held before, so they serve new splines and re-parametrisations
 * alike.  They trust their caller: point counts, span counts and degrees
 * must match as stated, and a knot vector that comes out non-increasing is
 * not detected.  Every change of knots or control points drops the spline's
 * derived data (arc-length tables and the like); when the spline had knots
 * before (a re-parametrisation) it also marks the box stale and sets the
 * form to -2 (not yet computed), while a spline still being made (no knots
 * yet) keeps the box and form its maker gave it. */
#ifndef KS_EVAL_SPLINE_KNOTS_H
#define KS_EVAL_SPLINE_KNOTS_H

#include "core/api.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* The multiplicity of the node's knot: the length of the run of nodes
 * sharing its stored double.  0 for a null node or a node without a knot. */
KS_API int ks_mlt_kn_bs(const ks_cnode *node);

/* Writes every knot value of the chain, t(-(m-1)) .. t(n+m-1), into a; a
 * points at the entry of t(0), so the first value goes to a[-(m-1)]. */
KS_API void ks_kn_bs_to_ary(const ks_spline *bs, double *a);

/* Knots for interpolating the n + 1 points of the chain starting at cp
 * (bs->dim coordinates each): type 0 chord length, 1 uniform, 2 centripetal
 * (chord length for one span), all starting at 0 with clamped ends; type 3
 * takes each point's parameter from coordinate number dim and falls back to
 * uniform knots when a parameter does not exceed its predecessor's by at
 * least KS_tol_knot.  Chord steps are at least KS_tol_dist.  Nothing for a
 * null spline, a null chain or a type outside 0 .. 3. */
KS_API void ks_set_bs_kn(ks_spline *bs, const ks_cpoint *cp, int type);

/* Uniform knots from a to b (accumulated steps (b - a)/n, the last knot b
 * exactly); beyond the ends the spacing continues for a periodic spline
 * (form 2), else the ends are clamped. */
KS_API void ks_set_bs_unif_kn(double a, double b, ks_spline *bs);

/* Gives dst (of the same degree and span count) fresh doubles with src's
 * knot values, shared exactly where src's are shared. */
KS_API void ks_set_bs_dup_kn(const ks_spline *src, ks_spline *dst);

/* Knots averaged over count splines of a ring (first, first->next, ..),
 * each of the target's degree and span count: the target's first knot is
 * 0 and each further one adds the mean of the splines' knot steps there,
 * except where the first spline's node shares its predecessor's knot, where
 * the target shares too.  The splines' cursors end at their node0.
 * Nothing for count < 1. */
KS_API void ks_set_bs_ave_kn(int count, ks_spline *first, ks_spline *target);

/* Knots from the spacing of n + 1 section splines (first and its ring
 * successors, n being the target's span count, equal control-point counts):
 * t(0) = 0 and t(k) = t(k-1) + the mean distance between corresponding
 * control points of sections k-1 and k; clamped ends. */
KS_API void ks_set_cnd_ave_kn(ks_spline *first, ks_spline *target);

/* With the cursor on node c: sets the count knots after it, in place, in
 * proportion to the chord lengths from the spline's point at t(c) through
 * the count points of the chain cp to its point at t(c + count + 1).  The
 * cursor is restored.  Nothing for a null spline, a missing cursor or chain,
 * or when all those points coincide. */
KS_API void ks_set_bs_new_kn(ks_spline *bs, int count, const ks_cpoint *cp);

/* Approximate length: over every non-empty span, the distances from its
 * start point to its midpoint and on to its end point.  0 for a null
 * spline or when the spline cannot be evaluated.  Moves the cursor. */
KS_API double ks_d_chd_bs(ks_spline *bs);

/* Clamps the start (end -1), the end (1) or both (0) at their own
 * parameters without changing the curve; a form of 2 becomes 1.  0 done;
 * 1 for another end, a null spline or a degree <= 0; 2 bad start (no node0
 * or node after it, node0's run longer than the degree, or an unclamped
 * first span not longer than KS_tol_knot, or memory refused); 3 the same
 * at the end.  Nothing changes unless the answer is 0. */
KS_API int ks_bs_mek(ks_spline *bs, int end);

KS_END_DECLS

#endif
