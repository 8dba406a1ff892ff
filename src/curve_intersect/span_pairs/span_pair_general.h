/* General intersection of two one-span curve pieces within a tolerance:
 * span ends on the other span, closed forms for line and circular-arc
 * spans, the capsule-tree search or one tangential root, then the marking
 * of the sides on which the curves stay together and the removal of near
 * misses and duplicate tangential contacts.  No routine here calls the
 * error hook; records already in a ring stay there on failure. */
#ifndef KS_CURVE_INTERSECT_SPAN_PAIR_GENERAL_H
#define KS_CURVE_INTERSECT_SPAN_PAIR_GENERAL_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/intersection/curve_intersection_records.h"
#include "curve_intersect/span_pairs/span_pair_record.h"
#include "query/point_on/point_on_patch.h"

KS_BEGIN_DECLS

/* The general case for the pair X, given the point-on records of A's start
 * and end on B and of B's start and end on A (each may be null).  Results go
 * to X's ring; the result carries no meaning.  *err: 0 success, 1 filling the
 * flags of the closed forms' records failed, 2 an end record could not be
 * built, 3 the capsule-tree search failed, 4 the tangential iteration
 * failed, 5 the tangential root's record could not be built. */
KS_API int ks_x_ply_ply_ge(ks_plyd *X, ks_pt_on_res *onAs, ks_pt_on_res *onAe,
                           ks_pt_on_res *onBs, ks_pt_on_res *onBe, int *err);

/* Stores the span types of the Bezier forms A and B (1 a plain line of
 * degree 1, otherwise the special form code, 3 a circular arc) and returns
 * 1 when either is 1 or 3, else 0. */
KS_API int ks_q_Bez_Bez_spec(ks_spline *A, ks_spline *B, int *typeA, int *typeB);

/* The closed forms for a line or arc span: returns 1 and in *ring the raw
 * records (s on A, t on B, span ends not treated) when it handled the pair,
 * 0 when it did not (*ring null).  *errflag 1 when filling the records'
 * flags failed (the records are then kept in *ring). */
KS_API int ks_x_Bez_Bez_spec_eps_noend(ks_spline *A, ks_spline *B, int typeA, int typeB,
                                       double eps, ks_ccxd_eps **ring, int *errflag);

/* Append to the ring of H the records where the Bezier span bz meets the
 * line span (or the arc span); swap non-zero when bz is H's curve B.
 * Return 0; 1 when the dimensions differ; (arc) 2 when the arc span has no
 * circle description; 3 when the candidates cannot be computed or a record
 * is refused memory (the records made so far stay in H's ring).  The
 * closed-form entry turns a 3 into *errflag 1. */
KS_API int ks_x_Bez_line_eps_noend(ks_spline *bz, ks_spline *line, KS_XCC_HEADER *H, int swap);
KS_API int ks_x_Bez_carc_eps_noend(ks_spline *bz, ks_spline *arc, KS_XCC_HEADER *H, int swap);

KS_END_DECLS

#endif
