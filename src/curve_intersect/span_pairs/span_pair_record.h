/* The work record of one pair of curve spans under intersection, its
 * ordered result ring, and the plane-side test of a span's control points. */
#ifndef KS_CURVE_INTERSECT_SPAN_PAIR_RECORD_H
#define KS_CURVE_INTERSECT_SPAN_PAIR_RECORD_H

#include "object/intersection/curve_intersection_records.h"
#include "curve_intersect/trees/span_record.h"
#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* A span pair under intersection; a plain record the caller keeps on its
 * own side.  Results carry s on span A and t on span B in the spans' own
 * parameters, ordered by ascending s, then ascending t. */
typedef struct ks_plyd {
    double eps;          /* tolerance, already raised to KS_tol_dist or more */
    ks_ply *plyA;        /* span of curve A; not owned */
    ks_ply *plyB;        /* span of curve B; not owned */
    ks_ccxd_eps *ccxd0;  /* first record of the result ring; null when empty;
                            handed to the caller */
} ks_plyd;

/* A new lone record for s on span A and t on span B: parameters within
 * KS_tol_knot of a span end are snapped to it (at_s_knot / at_t_knot 1)
 * and evaluated from inside the span; points, dist, parallel and the md
 * flags are filled, from and to 0.  *err 0 on success; NULL with *err 1
 * for a null argument or a span without a Bezier form, 2 when a span
 * cannot be evaluated, 3 when memory is refused. */
KS_API ks_ccxd_eps *ks_st_to_ply_plyd(double s, double t, ks_plyd *X, int *err);

/* Inserts the lone record d into X's ring in (s, t) order.  1 when d was
 * linked; 0 when it was merged into a record within tol_s in s and tol_t
 * in t (flags or-ed in, from and to taken where d's is not -1): the caller
 * then frees d.  0 too, with nothing done, for a null argument. */
KS_API int ks_plyd_ins(ks_plyd *X, ks_ccxd_eps *d, double tol_s, double tol_t);

/* Unlinks the ring record *d, passing a parting side (to 1 on the
 * predecessor, from 1 on a successor that is not ccxd0) on to its
 * neighbours, moves ccxd0 on when it named d, frees d and nulls *d. */
KS_API void ks_plyd_rem(ks_plyd *X, ks_ccxd_eps **d);

/* The side of the plane through P with normal N (bs->dim doubles each) on
 * which the control points of bs lie: 1 all positive, -1 all negative, 0
 * on both sides or one on the plane.  side -1 leaves out the first control
 * point, side 1 the last; any other side gives -2, as do null or
 * non-finite input.  A procedural spline is answered by ks_q_prc_bs_pl. */
KS_API int ks_q_bs_pl(const double *P, const double *N, ks_spline *bs, int side);

KS_END_DECLS

#endif
