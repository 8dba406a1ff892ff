/* Elementary operations on one spline record and on the ring of a curve:
 * copying, moving one record's contents into another, walking the knot
 * nodes, control points in homogeneous or Euclidean form, weight
 * normalisation, the derived flags, adding and removing a coordinate and
 * joining two ends.  None of them calls the error hook; null arguments give
 * a null result or no effect.
 *
 * Functions that allocate are all or nothing: when memory runs out they
 * leave the record as it was and answer 1 (0 when done or when there was
 * nothing to do). */
#ifndef KS_CURVE_SPLINE_RECORDS_H
#define KS_CURVE_SPLINE_RECORDS_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* ------------------------------------------------------- copies and moves */

/* A new spline equal to bs (form computed first, knots with the same
 * sharing, control points, a box with the same corners whatever their
 * state; no derived data; cursor on node0), linked between next and prev
 * as ks_bld_bs links.  Null for a null or node-less bs or when memory runs
 * out. */
KS_API ks_spline *ks_bs_copy(ks_spline *bs, ks_spline *next, ks_spline *prev);
/* Copies the one-span spline bez into out, or into a spline from the
 * temporary pool when out is null (give it back with ks_Bez_ret).  out must
 * have one span, bez's degree and room for bez's control points (the same
 * dim + weight count); it takes bez's rat, dim, ctype, form, end knots,
 * control points, box corners (when both have a box) and procedural
 * evaluator, loses its own derived data, and its cursor goes to node0.
 * Returns out; null for a null bez, a bez or out of another shape, or when
 * memory runs out (a pool spline taken here is given back then). */
KS_API ks_spline *ks_Bez_copy(ks_spline *bez, ks_spline *out);
/* Moves the contents of *src into dst, which keeps its identity and its
 * place in its ring; dst's old nodes, box and derived data are freed, *src
 * is deleted and nulled.  Nothing for a null dst, a null *src or
 * dst == *src. */
KS_API void ks_bs_transfer(ks_spline *dst, ks_spline **src);

/* ------------------------------------------------------ knot-node walking */

/* The last node of the chain; null for a null spline. */
KS_API ks_cnode *ks_cnd_bs_right(const ks_spline *bs);
/* The first node of the chain; null for a null spline. */
KS_API ks_cnode *ks_cnd_bs_left(const ks_spline *bs);
/* Moves *cursor (the spline's own cursor when cursor is null); 1 when it
 * moved, else 0.  mode 1: to the start node of the next non-empty span (0
 * when the successor is noden); 2: to the next node; 3: as 1, but onto
 * noden from the last span (0 on noden); -1: to the start node of the
 * previous non-empty span (0 on node0); -2, -3: to the previous node. */
KS_API int ks_cnd_bs_next(ks_spline *bs, ks_cnode **cursor, int mode);

/* --------------------------------------------------- control-point forms */

/* On at most count cells of the chain from cp (stopping at a null cell),
 * coordinate index being the weight: mode 1 multiplies coordinates
 * 0 .. index-1 by it, any other mode divides them by it; weights exactly 0
 * or 1 are skipped.  Nothing when a value met is not finite. */
KS_API void ks_cpt_hom_real(int mode, ks_cpoint *cp, int count, int index);
/* Scales the weights of a rational spline so that their mean absolute
 * value is 1, the curve unchanged (rat -1: whole stored points).  Nothing
 * for a non-rational spline, weights summing to 0 or values that are not
 * finite. */
KS_API void ks_bs_nrm_wts(ks_spline *bs);

/* ------------------------------------------------------------------ flags */

/* Recomputes ctype (KS_LINE, KS_BEZIER or 0) and, for a rational spline,
 * negates all weights (curve unchanged) when the weight at the start is
 * negative; the cursor goes to node0.  0, or 1 when the start weight could
 * not be evaluated (weights then untouched). */
KS_API int ks_set_flags_bs(ks_spline *bs);

/* -------------------------------------------------------------- dimension */

/* Adds a coordinate at index dim holding value to every control point (the
 * weight moves up); a box with max[0] > min[0] gains value in it, any other
 * box is freed; derived data cleared.  0, or 1 when nothing changed (null
 * spline, value not finite, memory). */
KS_API int ks_bs_dim_up(ks_spline *bs, double value);
/* Removes coordinate k (0 .. dim-1) from every control point and from the
 * box; derived data cleared.  0, or 1 when nothing changed (null spline, k
 * out of range, a spline of one coordinate, memory). */
KS_API int ks_bs_dim_down(ks_spline *bs, int k);
/* The same on every spline of the curve's ring and on the curve's own box,
 * then the curve's dim; all splines change or none. */
KS_API int ks_crv_dim_up(ks_curve *crv, double value);
KS_API int ks_crv_dim_down(ks_curve *crv, int k);

/* ---------------------------------------------------------- joining ends */

/* Replaces A's last control point and B's first by their midpoint (dim
 * coordinates, weights untouched); both boxes dropped, derived data
 * cleared and forms left to be computed again.  Nothing when either is
 * null. */
KS_API void ks_bs_align(ks_spline *A, ks_spline *B);

KS_END_DECLS

#endif
