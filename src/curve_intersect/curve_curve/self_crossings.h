/* Where a curve meets itself: crossings of two different stretches, loops
 * closing inside one span, and stretches that run back over themselves
 * (self-overlaps).
 *
 * The search walks pairs of nodes of one box tree over the curve against
 * itself; two different spans are intersected by their capsule trees, a span
 * with itself in closed form.  Results are plain records (crossing_ring.h)
 * in a plain header whose two curves are the same: s and t are two curve
 * parameters with s the earlier one, and two consecutive records of which
 * the first has flag 1 bound a self-overlap (s = t on both).
 *
 * Each span is read on [0, 1] while it is examined (special form 104) and
 * the records are mapped back onto the span's knot interval; the
 * tolerance-free intersection of two curves keeps the spans' own knots.
 *
 * Curves of a dimension other than 2 or 3 are refused with err 4 (a record
 * holds three coordinates).  Nothing here calls the error hook. */
#ifndef KS_CURVE_INTERSECT_SELF_CROSSINGS_H
#define KS_CURVE_INTERSECT_SELF_CROSSINGS_H

#include "core/api.h"
#include "curve_intersect/trees/box_tree.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/trees/span_record.h"

KS_BEGIN_DECLS

/* Sets the header's crvB to its crvA, runs ks_x_crv_self_tr without a kept
 * tree and cleans the ring: crossings that repeat another within
 * KS_tol_knot or lie inside a self-overlap are removed, the ring is sorted
 * by s then t (an overlap's two records move together), and on a closed or
 * periodic curve a lone record at the exact start parameter (the closing
 * point) is removed.  *err 0; 1 a pair of spans failed; 2 memory for the
 * tree or the walk was refused; 4 a dimension other than 2 or 3 (no
 * record).  Records found before a failure stay in the ring, which stays a
 * sound ring.  Nothing for a null header or a header without crvA. */
KS_API void ks_x_crv_self(ks_ccxh *header, int *err);

/* The walk over the box tree of the header's crvA paired with itself.
 * tree: when it is the address of a tree pointer holding a tree, that tree
 * is reused; its root's count is set to keep, and *tree receives the tree
 * when keep > 0, else NULL.  Records are appended at the end of the ring.
 * *err as ks_x_crv_self (the last non-zero code of a pair of spans, or 2
 * when the walk stopped for refused memory).  Returns 0. */
KS_API int ks_x_crv_self_tr(ks_ccxh *header, ks_box_tr **tree, int keep, int *err);

/* The number of self-intersection records of *curve; for a closed or
 * periodic curve, one less (the closing point counts among them), 0 when
 * there is none.  With trim non-zero and a positive count, the loops are
 * cut off (ks_Hcc_trim_slf): *curve receives the new curve and the old one
 * is deleted.  *err 0; the codes of ks_x_crv_self, or 3 when the trimming
 * failed; on any failure the answer is 0 and *curve is left as it was. */
KS_API int ks_q_x_crv_self(ks_curve **curve, int trim, int *err);

/* Cuts the loops between the records' parameter pairs out of the header's
 * crvA: for each record whose s and t differ by more than KS_tol_knot and
 * lie away from the curve's start and end, the curve becomes its part
 * between s and t when the next record starts inside that stretch, else
 * the stretch is removed.  Rational splines of the result get end weights
 * 1, boxes are dropped and the form is marked for recomputation; crvA
 * receives the result and the old curve is deleted.  The parameter range
 * keeps the gaps of removed stretches (the result is not joined).  When no
 * record qualifies crvA stays the old curve, form as it was.  An empty ring
 * only marks crvA's form as not joined (-1) and returns 0.  0; -1 when
 * memory or a trimming step fails: then crvA and its form are as they
 * were. */
KS_API int ks_Hcc_trim_slf(ks_ccxh *header);

/* Self-intersection of one Bezier span read on [0, 1]: *code 0 none; 1 one
 * crossing at (params[0], params[1]); -1 one self-overlap over
 * [params[0], params[1]]; -2 two self-overlaps over [params[0], params[1]]
 * and [params[2], params[3]].  Quadratics that run back along their chord
 * give overlaps; cubics give overlaps when collinear, and a crossing when
 * the span closes a loop, whether at its ends or inside (a plane cubic, or
 * a space cubic lying within KS_tol_dist of a plane).  Degree 1 and above
 * 3: 0.  Never fails; 0 where it cannot decide.  params holds four
 * doubles. */
KS_API void ks_x_self_Bez(ks_ply *span, int *code, double *params);

/* The cubic case of ks_x_self_Bez, same outputs. */
KS_API void ks_x_self_Bez3(ks_ply *span, int *code, double *params);

KS_END_DECLS

#endif
