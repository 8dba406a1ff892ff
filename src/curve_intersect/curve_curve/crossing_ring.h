/* Rings of curve/curve intersection points: builders, destructors and the
 * ordered insertions that keep a result ring sorted and free of duplicates.
 *
 * Two result forms exist.  The toleranced form is the object KS_XCC_HEADER
 * with a ring of ks_ccxd_eps records (declared in intersection_records.h),
 * sorted by ks_ccxd_cmp_eps.  The plain form is the record ks_ccxh with a
 * ring of ks_ccxd points, sorted by s; consecutive records where the first
 * has flag 1 bound an overlap piece.
 *
 * Rings are circular and doubly linked (a lone record points to itself); a
 * header owns its ring and every record in it, never the curves it names.
 * Points hold three coordinates (the third 0 for plane curves): the record
 * builders refuse a dimension outside 0..3 with a null result.  None of these
 * functions calls the error hook; destructors accept a null address or a
 * null pointer and do nothing. */
#ifndef KS_CURVE_INTERSECT_CROSSING_RING_H
#define KS_CURVE_INTERSECT_CROSSING_RING_H

#include "object/intersection/curve_intersection_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

struct ks_curve;

/* One plain intersection point; a ring member. */
typedef struct ks_ccxd {
    struct ks_ccxd *next, *prev;
    double s;    /* parameter on crvA */
    double t;    /* parameter on crvB */
    double P[3]; /* the intersection point */
    int flag;    /* 1 on the first of two records bounding an overlap piece */
} ks_ccxd;

/* Plain curve/curve result (a record, not an object). */
typedef struct ks_ccxh {
    struct ks_curve *crvA, *crvB; /* not owned */
    ks_ccxd *ccxd0;               /* owned ring, null when empty */
} ks_ccxh;

/* ---- plain records ---------------------------------------------------- */

/* A new plain header holding the three pointers; null when memory runs out. */
KS_API ks_ccxh *ks_bld_ccxh(struct ks_curve *crvA, struct ks_curve *crvB, ks_ccxd *ccxd0);
/* A new plain record linked between next and prev when both are given,
 * before next or after prev when one is, else a ring of one; dim coordinates
 * of P copied (the rest, or all when P is null, 0); flag 0.  Null, linking
 * nothing, when memory runs out or dim lies outside 0..3. */
KS_API ks_ccxd *ks_bld_ccxd(ks_ccxd *next, ks_ccxd *prev, double s, double t, const double *P, int dim);
/* Frees every record of the ring (or null-ended line) and nulls *ring. */
KS_API void ks_db_ccxdl(ks_ccxd **ring);
/* Unlinks one record (joining its neighbours), frees it and nulls *d; the
 * caller moves a header's ccxd0 itself. */
KS_API void ks_db_ccxd(ks_ccxd **d);
/* Frees the plain header with its ring and nulls *h. */
KS_API void ks_db_ccxh(ks_ccxh **h);

/* ---- toleranced records ----------------------------------------------- */

/* A new KS_XCC_HEADER (through ks_create) holding the curves, eps and
 * ccxd0; null when memory runs out. */
KS_API KS_XCC_HEADER *ks_bld_ccxh_eps(struct ks_curve *crvA, struct ks_curve *crvB, double eps,
                                      ks_ccxd_eps *ccxd0);
/* Deletes the header with its ring (never the curves) and nulls *h. */
KS_API void ks_db_ccxh_eps(KS_XCC_HEADER **h);
/* A new record linked like ks_bld_ccxd.  swap 0 stores s, t, A = PA,
 * B = PB; swap non-zero stores s = t, t = s, A = PB, B = PA, so a routine
 * that worked on the curves exchanged records in the header's order.  dim
 * coordinates copied (the rest, or all of a null point, 0), dist as given,
 * the seven ints 0.  Null, linking nothing, when memory runs out or dim
 * lies outside 0..3. */
KS_API ks_ccxd_eps *ks_bld_ccxd_eps(ks_ccxd_eps *next, ks_ccxd_eps *prev, double s, double t,
                                    const double *PA, const double *PB, double dist, int swap, int dim);
/* Frees a whole ring and nulls *ring. */
KS_API void ks_db_ccxdl_eps(ks_ccxd_eps **ring);
/* Unlinks and frees one record and nulls *d. */
KS_API void ks_db_ccxd_eps(ks_ccxd_eps **d);

/* ---- ordered insertion into a KS_XCC_HEADER ---------------------------- */

/* -1, 0 or 1 as lhs sorts before, with or after rhs: s compared within
 * KS_tol_knot, then t within KS_tol_knot.  When the order comes from t and
 * contradicts the order of s, lhs.s is set to rhs.s, so that s never
 * decreases along a ring (lhs is the record already in the ring). */
KS_API int ks_ccxd_cmp_eps(ks_ccxd_eps *lhs, const ks_ccxd_eps *rhs);
/* Inserts the lone record *d into the header's ring, searching from
 * *cursor (kept by the caller between insertions, starting at ccxd0).  A
 * duplicate of a ring record is merged into it (from/to by the precedence
 * 0 over 1 over -1, md flags filled in), freed and *d set to null. */
KS_API void ks_ccxd_ins_eps(KS_XCC_HEADER *header, ks_ccxd_eps **cursor, ks_ccxd_eps **d);
/* Moves every record of the ring *ring into the header by ks_ccxd_ins_eps;
 * *ring ends null. */
KS_API void ks_Hcc_merge(KS_XCC_HEADER *header, ks_ccxd_eps **ring);
/* Fills at_s_knot, at_t_knot, parallel, md_A_to_B and md_B_to_A of every
 * record from the current spline (the cursor) of each curve.  *err starts
 * at 0 and becomes 1 when a record's curve direction vanishes (that record
 * is left alone).  The result carries no meaning (0). */
KS_API int ks_ccxd_prop(KS_XCC_HEADER *header, int *err);

/* ---- ordered insertion into a plain ks_ccxh --------------------------- */

/* Inserts the lone plain record d (searching from *cursor): it is freed
 * instead when it lies inside an overlap or duplicates a neighbour (points
 * within KS_tol_dist and both parameters within KS_tol_knot). */
KS_API void ks_ccxd_ins(ks_ccxh *header, ks_ccxd **cursor, ks_ccxd *d);
/* The same searching from ccxd0, with the duplicate test on the points
 * alone (dim coordinates). */
KS_API void ks_ss_ins(ks_ccxh *header, ks_ccxd *d, int dim);
/* Inserts an overlap piece: d is the first record of a two-record ring
 * (d, with flag 1, and its end d->next); P, when given, is the point where
 * the piece may touch a neighbouring piece.  Pieces whose ends meet are
 * joined, crossings inside the new piece are dropped; *cursor ends on the
 * piece's end. */
KS_API void ks_ccxd_int(ks_ccxh *header, ks_ccxd **cursor, ks_ccxd *d, const double *P);

KS_END_DECLS

#endif
