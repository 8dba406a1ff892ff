/* Merging, reversing and regrouping splines and curves.  Functions that
 * consume a second spline or curve delete it and null the caller's
 * pointer. */
#ifndef KS_CURVE_CURVE_MERGE_H
#define KS_CURVE_CURVE_MERGE_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"

KS_BEGIN_DECLS

/* ------------------------------------------------------- joining splines */

/* Joins *B onto the end of A (same degree and rat, not tested); A keeps its
 * identity, *B is deleted and nulled.  A rational *B is rescaled so that
 * its start weight equals A's end weight.  Nothing for a null argument. */
KS_API void ks_bs_merge_no_form(ks_spline *A, ks_spline **B);
/* The same, answering the joined spline's form (0 open, 1 closed, 2
 * periodic); 0 for a null argument. */
KS_API int ks_bs_merge(ks_spline *A, ks_spline **B);
/* Merges only when safe: -2 for a null argument, other dimensions, ends
 * farther apart than KS_tol_dist or a spline whose form is not 0; -1 when
 * degree or rat differ (both left as they are); else ks_bs_merge. */
KS_API int ks_bs_tmerge(ks_spline *A, ks_spline **B);
/* Merges neighbouring splines of the curve wherever ks_bs_tmerge allows
 * (never the last with the first), sets the curve's form and shifts it to
 * start at t. */
KS_API void ks_crv_bs_merge(double t, ks_curve *crv);

/* Merges neighbouring splines of the curve that meet with tangent
 * continuity (never the last with the first), raising degrees and making
 * rational as needed.  Nothing for a null curve or one of fewer than two
 * splines; the walk stops where memory runs out (the shape kept). */
KS_API void ks_crv_merge_bs_G1(ks_curve *crv);
/* Splits the curve's splines at every interior knot where the tangent
 * direction jumps; the number of splits (0 for a null curve). */
KS_API int ks_crv_split_bs_G1(ks_curve *crv);
/* Divides every curve of the list at its tangent breaks (inside a spline or
 * at a joint), each piece in a cell of its own, in order; the cursor is left
 * on the last cell worked.  Null when the whole list was worked; when a
 * division fails (memory refused) the work stops there, the cell after the
 * one being worked is answered and every curve still holds its whole shape.
 * Null for a null list. */
KS_API ks_crvs *ks_crvl_split_crvs_g1(ks_crvs_list *list);

/* -------------------------------------------------------------- reversal */

/* Reverses the spline in place: domain [a, b] becomes [-b, -a]; derived
 * data cleared, span hint on node0, box and form kept.  0; -1 for null; -2
 * for a spline with no span. */
KS_API int ks_bs_rev_dir(ks_spline *bs);
/* Reverses the spline keeping its domain; the answer of ks_bs_rev_dir. */
KS_API int ks_bs_dir_rev(ks_spline *bs);
/* Reverses the curve: the last spline becomes the first, the domain
 * [a, b] becomes [-b, -a]; form, box, nbs and current spline kept. */
KS_API void ks_crv_rev_dir(ks_curve *crv);
/* Reverses the curve keeping its start value. */
KS_API void ks_crv_dir_rev(ks_curve *crv);
/* Subtracts start + end from every knot value of the curve: [a, b] becomes
 * [-b, -a]. */
KS_API void ks_crv_rev_par(ks_curve *crv);

/* -------------------------------------------------------- joining curves */

/* Moves every spline of B to the end of A (re-parametrised to follow A
 * unless A's form is -1) and returns A; B is left empty for the caller to
 * delete.  A null A gives a copy of B, a null B gives A. */
KS_API ks_curve *ks_crv_combine(ks_curve *A, ks_curve *B);
/* Joins two curves whose ends meet within KS_tol_dist, reversing or
 * swapping them as needed; both pointers are nulled on success.  Null when
 * either is null, the dimensions differ or no ends meet. */
KS_API ks_curve *ks_crv_chain_up(ks_curve **A, ks_curve **B);
/* A new curve: crv without the stretch between t0 and t1 (the parameter
 * range keeps a gap, form -1); crv is not changed.  Null when nothing
 * remains or memory runs out. */
KS_API ks_curve *ks_crv_rem(ks_curve *crv, double t0, double t1);

/* ------------------------------------------------------------ regrouping */

/* One new curve from all the curves of the list, in order; the list is
 * left empty (its cells and emptied members freed).  Null for a null or
 * empty list or when memory runs out (the list then untouched). */
KS_API ks_curve *ks_crv_crvl(ks_crvs_list *list);
/* Splits the curve into connected curves appended to *list (created when
 * null) and returns the list; a joined curve or one of a single spline is
 * appended as a copy (merged when merge is non-zero), otherwise its splines
 * move into the new curves and crv is left empty.  Null for a null curve,
 * one without splines, or when memory runs out (nothing changed then). */
KS_API ks_crvs_list *ks_crvl_crv(double t, ks_curve *crv, int merge, ks_crvs_list **list);
/* One spline made from the whole curve, which is left untouched: every
 * spline raised to the highest degree (and made rational when any is), then
 * merged.  Pieces that cannot be merged stay linked in a ring with it.  The
 * caller deletes the result.  Null for a null curve, one without splines,
 * or when memory runs out. */
KS_API ks_spline *ks_bs_crv(ks_curve *crv);

KS_END_DECLS

#endif
