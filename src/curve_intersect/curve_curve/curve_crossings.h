/* Toleranced intersection of two curves.
 *
 * ks_x_crv_crv_eps finds where the curves crvA and crvB of a KS_XCC_HEADER
 * come within the header's eps of each other and adds crossing points and
 * the end records of overlap pieces to the header's ring.  Two curves of one
 * spline each where one is a line or a circle are answered in closed form
 * (special_crossings.h); otherwise two box trees, one per curve, are walked
 * pair by pair down to single spans, and each pair of spans is intersected
 * on its own.  A last pass makes the flags of coincident records agree.
 *
 * The pair stack of the walk (ks_ccx_push, ks_ccx_pop) is a singly linked
 * stack of node pairs; it grows on the heap without a limit and holds a
 * reference on each node it names. */
#ifndef KS_CURVE_INTERSECT_CURVE_CROSSINGS_H
#define KS_CURVE_INTERSECT_CURVE_CROSSINGS_H

#include "curve_intersect/trees/box_tree.h"
#include "object/intersection/curve_intersection_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* One cell of the pair stack. */
typedef struct ks_ccx_cell {
    struct ks_ccx_cell *next; /* the cell below, NULL at the bottom */
    ks_box_tr *ndA;           /* node of curve A's tree */
    ks_box_tr *ndB;           /* node of curve B's tree */
} ks_ccx_cell;

/* Intersects the header's crvA and crvB within its eps (raised to
 * KS_tol_dist and stored back when smaller) and adds the results to its
 * ring.  *err 0 on success; 1 a curve whose splines do not join (negative
 * form), a missing curve or a tolerance that is not finite; 2 the closed-form cases of two one-spline curves failed; 3 a pair
 * of spans failed, or memory for the boxes or the walk was refused; 4 the curves differ
 * in dimension or have a dimension other than 2 or 3.  Curves whose boxes
 * lie farther apart than eps give no records and err 0 whatever their
 * dimensions.  Records found before a failure stay in the ring.  Nothing
 * happens for a null header or when crvA and crvB are the same curve. */
KS_API void ks_x_crv_crv_eps(KS_XCC_HEADER *header, int *err);

/* The walk over the two curves' box trees (used by ks_x_crv_crv_eps).
 * *err 0, or the last non-zero code of a failed span pair (the walk goes
 * on), or 3 when memory for the trees or the stack is refused.  Both trees
 * are freed on every path.  Returns 0. */
KS_API int ks_ccx_tree_eps(KS_XCC_HEADER *header, int *err);

/* The step for one pair of one-span leaves a, b of the two trees: their
 * spans as Bezier pieces, the closed-form cases, else the span/span
 * intersection; the results are merged into the header's ring.  *err 0;
 * 1 the closed-form cases failed; 2 the span/span intersection failed;
 * 3 the span pieces could not be built (refused memory).  Returns 0. */
KS_API int ks_ccx_xspsp_eps(ks_box_tr *a, ks_box_tr *b, KS_XCC_HEADER *header, int dim, int *err);

/* Pushes the pair (ndA, ndB) onto *stack and raises each node's refs by 1.
 * 0, or -1 (nothing changed) when memory is refused or stack is null. */
KS_API int ks_ccx_push(ks_box_tr *ndA, ks_box_tr *ndB, ks_ccx_cell **stack);

/* Takes the top pair off *stack into *ndA and *ndB, frees its cell, lowers
 * each node's refs by 1 and returns 1; returns 0 with both NULL when the
 * stack is empty. */
KS_API int ks_ccx_pop(ks_box_tr **ndA, ks_box_tr **ndB, ks_ccx_cell **stack);

KS_END_DECLS

#endif
