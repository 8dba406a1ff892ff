/* Changing the knots of a spline in place: inserting a knot (plain and
 * periodic), raising a multiplicity without computing control points,
 * removing knots within a deviation, and removing surplus multiplicities.
 *
 * Insertion keeps the curve and its parametrisation; it drops the spline's
 * derived data and marks the box stale, and leaves form and ctype alone
 * unless stated.  Removal changes the curve within the deviation allowed;
 * it drops the derived data and marks the box stale; the cached form is
 * left as it was.  Nothing here calls the error hook: refusals come
 * back as 0 (nothing inserted, not removable) or as the codes stated. */
#ifndef KS_EVAL_KNOT_INSERTION_H
#define KS_EVAL_KNOT_INSERTION_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Inserts the knot t until its multiplicity is mult (Boehm).  Nothing for
 * t closer than eps to either end of the domain (exactly eps away is
 * allowed) or not inside it.  t within eps of a knot (the lower one first)
 * raises that knot, which keeps its stored value; t equal to a knot always
 * does.  Beyond multiplicity m each further node repeats its predecessor's
 * control point.  The cursor ends on the node before the knot's run.
 * Answers the number of knots inserted, 0 when none. */
KS_API int ks_bs_add_kn_eps(double t, int mult, ks_spline *bs, double eps);
/* As ks_bs_add_kn_eps for a periodic spline.  Away from the seam
 * (t(m-1) < t < t(n-m+1)) it is ks_bs_add_kn_eps itself; near it the knot
 * goes in on both sides of the seam so that the control data stay periodic,
 * t must lie in the closed domain (t = t(0) raises the seam knot), and the
 * cursor ends on the span holding t - KS_tol_knot. */
KS_API int ks_bsp_add_kn_eps(double t, int mult, ks_spline *bs, double eps);
/* Chooses the periodic variant when ks_q_bsp answers 2.  After an insertion
 * at t in the domain the cursor is the last node with a knot <= t, and a
 * Bezier ctype (103, 104) becomes 0.  0 for a null spline. */
KS_API int ks_bs_add_knot(double t, int mult, ks_spline *bs, double eps);
/* The same choice with eps = KS_tol_knot, without the cursor and ctype
 * updates.  0 for a null spline. */
KS_API int ks_bs_add_kn(double t, int mult, ks_spline *bs);

/* Raises the multiplicity of t (snapped as above with eps = KS_tol_knot) to
 * mult by linking new nodes in front of the knot's run, each with a fresh
 * control point of zeros for the caller to fill.  Answers the number of
 * nodes added; 0 for a null spline.  Box and form are left as they were
 * (the caller fills the points); only the derived data are dropped. */
KS_API int ks_bs_ins_kn(double t, int mult, ks_spline *bs);

/* The knot at the spline's cursor, removed once when the curve changes by
 * at most tol (sum of absolute differences of the stored coordinates of the
 * control point that removal would have to reproduce, weight included, in
 * homogeneous form).  mode 0: 1 when removable, nothing changes; 1: removes
 * when removable; 2: removes whatever the deviation; any other mode gives 0.
 * 0 without change for a cursor without a knot, the knot of node0 or noden,
 * or a knot not strictly inside the domain.  After a removal the cursor is
 * the last node of what remains of the knot's run, or the node before the
 * removed one.  Near the seam of a periodic spline the seam is made
 * periodic again; with fewer spans than the degree the control points are
 * refitted, and a failed refit gives 0 with nothing changed. */
KS_API int ks_bs_rem_knot(ks_spline *bs, double tol, int mode);
/* Removes every knot removable within tol, sweeping from the node after
 * node0; the cursor ends at node0.  1 when any knot was removed. */
KS_API int ks_bs_rem_kn_red(ks_spline *bs, double tol);
/* Removes surplus multiplicities: empty spans at the ends and every node
 * beyond the m-th of a run of equal interior knot values, with its control
 * point.  The cursor ends at node0.  Answers the number of nodes removed;
 * -1 with nothing changed when the domain is empty. */
KS_API int ks_bs_rem_kn_mult(ks_spline *bs);

KS_END_DECLS

#endif
