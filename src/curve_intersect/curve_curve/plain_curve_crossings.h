/* Curve/curve intersection without a caller's tolerance.
 *
 * ks_x_crv_crv intersects the curves crvA and crvB of a plain header
 * (crossing_ring.h) at the system's distance tolerance and leaves a ring of
 * plain records: crossing points, and pairs of records bounding overlap
 * pieces (the first of the two with flag 1).  Pairs of simple splines
 * (lines, circles, one-span conics) are answered in closed form
 * (closed_form_crossings.h); otherwise the two curves' box trees are walked
 * pair by pair down to single spans, and each pair of spans is resolved by
 * the capsule-tree intersection of two Bezier spans.  A last clean-up
 * removes duplicates and sorts the ring by s.
 *
 * Parameters are those of the curves as given: nothing is reparametrised.
 * Nothing here calls the error hook. */
#ifndef KS_CURVE_INTERSECT_PLAIN_CURVE_CROSSINGS_H
#define KS_CURVE_INTERSECT_PLAIN_CURVE_CROSSINGS_H

#include "curve_intersect/trees/box_tree.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Intersects the header's crvA and crvB and adds the results to its ring,
 * which ends cleaned and sorted.  *err 0 on success; 1 a curve whose
 * splines do not join (negative form); 2 the closed-form cases of two
 * one-spline curves failed (also: a one-span quadratic whose end control
 * points coincide, which the tree walk then decides); 3 a pair of spans
 * failed, or memory for the boxes, the trees or the walk was refused; 4 the
 * curves differ in dimension or have a dimension other than 2 or 3.
 * Curves whose boxes lie farther apart than 2 KS_tol_dist give no records
 * and err 0 whatever their dimensions.  Records found before a failure stay
 * in the ring.  Nothing happens for a null header, a missing curve, or when
 * crvA and crvB are the same curve. */
KS_API void ks_x_crv_crv(ks_ccxh *header, int *err);

/* The closed-form cases for the splines A (on the header's crvA) and B (on
 * its crvB): line/line, line/circle, line/conic, circle/circle, a one-span
 * circle or conic against any one-span spline.  Returns 1 when it handled
 * the pair (records appended to the header's ring), else 0.  A one-span
 * quadratic whose end control points coincide within KS_tol_dist is no
 * conic: *err 2 and 0.  *err 2 also when a closed-form routine reports a
 * failure. */
KS_API int ks_x_bs_bs_spec(ks_spline *A, ks_spline *B, ks_ccxh *header, int *err);

/* The walk over pairs of nodes of the two curves' box trees; pairs of
 * one-span leaves go to ks_ss_intr_cc.  treeA (or treeB) may be null: a new
 * tree is built over the curve, freed by the walk.  When *treeA holds a
 * tree, that tree (built over crvA by ks_scv_tr_init) is used.  The root's
 * count is set to keepA; with keepA > 0 the root and every node split under
 * it survive the walk and *treeA receives the tree (the caller frees it with
 * ks_scv_tr_del after lowering the count to 0), else the walk frees it and
 * *treeA becomes null.  *err 0, or the last non-zero code of a span pair
 * (the walk goes on), or 3 when memory for the boxes, a tree or the stack is
 * refused (a tree the walk does not keep is freed).  Returns 0. */
KS_API int ks_ccx_tree(ks_ccxh *header, ks_box_tr **treeA, ks_box_tr **treeB, int keepA, int keepB,
                       int *err);

/* One span of each curve (the leaves a and b, dim coordinates): the
 * closed-form cases on the two Bezier spans, else the capsule-tree
 * intersection; the results go into the header's ring by ordered insertion
 * (overlap pieces joined).  *err 0; 1 the closed-form cases failed; 2 the
 * capsule-tree intersection failed; 3 the span records could not be built
 * (refused memory).  Returns 0. */
KS_API int ks_ss_intr_cc(ks_box_tr *a, ks_box_tr *b, ks_ccxh *header, int dim, int *err);

/* Removes duplicate records (within KS_tol_knot in s and t, or points
 * closer than KS_tol_dist) and sorts the crossing points by s, then t; a
 * record opening an overlap wins over a crossing at the same parameters.
 * Null-safe. */
KS_API void ks_clean_Hcc(ks_ccxh *header);

KS_END_DECLS

#endif
