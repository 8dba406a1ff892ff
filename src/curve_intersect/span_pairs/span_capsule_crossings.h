/* Tolerance-free intersection of two Bezier spans by their capsule trees.
 *
 * The spans are curve span records (span_record.h); results are plain
 * records (ks_ccxd) in the ring of a plain header (crossing_ring.h), with s
 * a parameter of span A and t one of span B, in each span's own parameters
 * ([0, 1] for a span of special form 104, its knot range otherwise).  The
 * point of a record has three coordinates, the third 0 for plane spans.
 * No function here calls the error hook; failures come back through err. */
#ifndef KS_CURVE_INTERSECT_SPAN_CAPSULE_CROSSINGS_H
#define KS_CURVE_INTERSECT_SPAN_CAPSULE_CROSSINGS_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/trees/span_record.h"

KS_BEGIN_DECLS

/* A lone plain record (flag 0) for s on span A and t on span B.  s within
 * KS_tol_knot of an end of A's span is snapped to it, t likewise on B; the
 * point is that of B at t when B's degree is lower than A's, else that of A
 * at s.  NULL when a span has no Bezier form, its dimension is not 1 to 3,
 * the point cannot be evaluated or memory is refused. */
KS_API ks_ccxd *ks_ssx_to_ccxd(double s, double t, ks_ply *A, ks_ply *B);

/* The overlap test on the span ends: the end points of each span matched
 * on the other span are inserted into the header's ring (ks_ss_ins).  1 when
 * it recorded an overlap piece (a record with flag 1 followed by the piece's
 * end); -1 when it settled that the spans only touch at a shared end and
 * leave it on opposite sides, or a span is degenerate; 0 otherwise, every
 * flag of the ring then 0.  *err 0; 1 (result 0) when a form, a point-on
 * test or a record fails, or the direction at a shared end cannot be found;
 * records already inserted stay in the ring. */
KS_API int ks_ssx_ovlp(ks_ccxh *header, ks_ply *A, ks_ply *B, int *err);

/* The whole intersection of span A with span B into the header's ring
 * (emptied first): the overlap test, then a walk over pairs of nodes of the
 * two spans' capsule trees.  *err 0; 1 when the overlap test failed, 2 when
 * a node split, a cell of the pair stack or a record was refused (no
 * further pairs are searched), 3 when a capsule tree or a power form could
 * not be had.  Undecided node pairs narrower than 0.001 in parameter units
 * are dropped without a record.  Records found
 * before a failure stay in the ring, which stays a sound ring.  Returns
 * *err.  Trees that the span records keep keep their splits. */
KS_API int ks_ssx_tr(ks_ccxh *header, ks_ply *A, ks_ply *B, int *err);

/* Gauss-Newton iteration for the least distance between the power forms
 * powA(s) and powB(t), s kept in [a0, a1] and t in [b0, b1], from (s0, t0),
 * at most steps steps.  1 when it ends at points within KS_tol_dist of each
 * other, else 0; the final parameters in *s and *t. */
KS_API int ks_x_ply_it(ks_spline *powA, ks_spline *powB, int steps, double a0, double a1, double b0,
                       double b1, double s0, double t0, double *s, double *t);

/* Newton iteration for the pair of points where the two tangents are
 * parallel and the join is perpendicular to them (a tangential contact),
 * with the same arguments and result as ks_x_ply_it. */
KS_API int ks_ext_ply_it(ks_spline *powA, ks_spline *powB, int steps, double a0, double a1, double b0,
                         double b1, double s0, double t0, double *s, double *t);

KS_END_DECLS

#endif
