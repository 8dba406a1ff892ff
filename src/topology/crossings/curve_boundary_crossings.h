/* Crossings of a curve with the trimming of a face, kept as a ring sorted by
 * the curve parameter: the record, its builder, destructor and copies, the
 * tolerance conversions used to compare records, the merging of one trimming
 * edge's crossings into the ring of a whole face, the classification of the
 * curve pieces between records and the snapping of a record onto a vertex of
 * its trimming edge.
 *
 * Piece codes in `from` (the piece before the record) and `to` (after it):
 *    1 inside the face        -1 outside, or undecided
 *    0 along the boundary (the neighbour on that side is the other end of the
 *      overlap stretch)
 *   -3 / -2 `from` of the first record: the curve starts there off the
 *      boundary / on a crossing
 *    3 /  2 `to` of the last record: the curve ends there off the boundary /
 *      on a crossing
 * While a ring is being built, 5 marks the curve's own start (in `from`) or
 * end (in `to`), -4 / 4 the start / end of the crossed edge's curve and -6 / 6
 * both; merging keeps a code of magnitude 5 when records fuse.
 *
 * Every unset double holds KS_2CVXBND_UNSET (the parameters and distances of
 * the curve's end records, te_t of a crossing on an edge without a 3-D curve,
 * tw_t and tw_uv when the edge has no twin or no 3-D curve); unset points hold
 * zeros. */
#ifndef KS_TOPOLOGY_CURVE_BOUNDARY_CROSSINGS_H
#define KS_TOPOLOGY_CURVE_BOUNDARY_CROSSINGS_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_surface;

/* The value of an unset double of a crossing record. */
#define KS_2CVXBND_UNSET 99999.0

/* One crossing of a curve with a face boundary; a member of a ring (a lone
 * record points to itself).  Rings stay sorted by rising t. */
typedef struct ks_2cvxbnd {
    struct ks_2cvxbnd *next, *prev;
    ks_face *face;  /* the face whose trimming is crossed */
    ks_tedge *te;   /* the crossed trimming edge; null for the curve's ends */
    double t3d;     /* parameter on the 3-D curve */
    double P3d[3];  /* its point (the uv point with z 0 without a 3-D curve) */
    double t;       /* parameter on the uv curve (the sort key) */
    double uv[2];   /* its point */
    double te_t;    /* parameter on the edge's 3-D curve (ks_edge_of_te) */
    double te_P[3]; /* its point */
    double pe_t;    /* parameter on the edge's pcurve */
    double pe_uv[2];
    double tw_t;    /* parameter on the twin's pcurve */
    double tw_uv[2];
    double dist3d;  /* |P3d - te_P| */
    double dist2d;  /* |uv - pe_uv| */
    int to;         /* code of the piece after the record (towards next) */
    int from;       /* code of the piece before the record */
    int by_uv;      /* 1 from the uv intersection (and the end records), 0 from
                     * the 3-D intersection */
} ks_2cvxbnd;

/* A new record with the given values (null points store zeros), linked in
 * before *ring (at the end of that ring) or alone when *ring is null; *ring
 * itself is not changed.  Null when the memory is refused, the ring then
 * untouched.  A null ring address builds a lone record. */
KS_API ks_2cvxbnd *ks_bld_2cvxbnd(ks_2cvxbnd **ring, ks_face *face, ks_tedge *te, double t3d,
                                   const double *P3d, double t, const double *uv, double te_t,
                                   const double *te_P, double pe_t, const double *pe_uv,
                                   double tw_t, const double *tw_uv, double dist3d, double dist2d,
                                   int from, int to, int by_uv);

/* Frees every record of the ring and nulls *ring; null does nothing.  The
 * walk ends at the head, at a null link or after as many steps as memory could
 * hold, so a broken ring is not walked forever. */
KS_API void ks_db_2cvxbnd(ks_2cvxbnd **ring);

/* A copy of rec linked into *ring as by ks_bld_2cvxbnd; null for a null rec
 * or when the memory is refused. */
KS_API ks_2cvxbnd *ks_2cvxbnd_copy(const ks_2cvxbnd *rec, ks_2cvxbnd **ring);

/* A new ring holding a copy of every record of ring in order, its head the
 * copy of the head; null for null or when any memory is refused (nothing is
 * left allocated). */
KS_API ks_2cvxbnd *ks_2cvxbnd_list_copy(const ks_2cvxbnd *ring);

/* The tolerance on the uv curve's parameter that corresponds to the 3-D
 * distance tol at t: tol over the speed of the curve's image on srf, at most
 * 100.  100 also when the curve or the surface cannot be evaluated or a value
 * is not finite. */
KS_API double ks_3d_tol_to_pcrv_tol(double t, double tol, struct ks_curve *pcrv,
                                    struct ks_surface *srf);

/* A uv tolerance for intersecting the uv curve pcrv with pcurves: tol over the
 * largest surface speed sampled along the curve, at least KS_tol_machsqrt.
 * *flag 1 when the answer is not scaled (no curve or surface, a curve not of
 * dimension 2, a surface too slow or not evaluable), else 0. */
KS_API double ks_2cvxbnd_set_2d_tol(struct ks_curve *pcrv, struct ks_surface *srf, double tol,
                                    int *flag);

/* Moves every record of *new_ring into the sorted ring *ring (crossings with
 * ks_2cvxbnd_mrg_cross, overlap stretches with ks_2cvxbnd_mrg_ovlp, the
 * parameter tolerances converted from tol at each record); *new_ring ends
 * null.  An empty *ring takes *new_ring unchanged; an overlap start without
 * its end is dropped. */
KS_API void ks_mrg_2cvxbnd(ks_2cvxbnd **new_ring, ks_2cvxbnd **ring, struct ks_curve *pcrv,
                           struct ks_surface *srf, double tol);

/* Merges the single record *one into the sorted ring *ring; *one ends null.
 * Of two records within tol in t the one nearer to its edge in uv (smaller
 * dist2d) stays and keeps a code of magnitude 5 of the other; a record
 * falling strictly inside an overlap stretch is dropped.  A record whose t is
 * not finite is freed (it has no place in a sorted ring); a tol that is
 * negative or not finite compares exactly (0).  Records linked to *one
 * besides it are freed. */
KS_API void ks_2cvxbnd_mrg_cross(ks_2cvxbnd **one, ks_2cvxbnd **ring, double tol);

/* Merges an overlap stretch given as a two-record ring (start, then end) into
 * the sorted ring *ring: the records between its ends (within tol_start and
 * tol_end) are freed, and a stretch starting or ending inside another fuses
 * with it.  The pair's records pass to the ring or are freed; *pair ends
 * null.  An empty *ring takes the pair as it is, even a lone record; into a
 * ring that is not empty a lone record (no stretch), a pair with a t that is
 * not finite and any record beyond the first two are freed.  Tolerances that
 * are negative or not finite count as 0. */
KS_API void ks_2cvxbnd_mrg_ovlp(ks_2cvxbnd **pair, ks_2cvxbnd **ring, double tol_start,
                                double tol_end);

/* Classifies the piece after every record that is not an overlap start by
 * sampling it against the face's loops (ks_bnd_active): 1 inside, -1 outside
 * or undecided, stored in q.to and the successor's from.  0 when every piece
 * was decided, -2 when some stayed undecided, -1 for a null or one-record
 * ring (nothing changes). */
KS_API int ks_2cvxbnd_set_to_from(ks_2cvxbnd *ring, struct ks_curve *pcrv, ks_face *face);

/* Moves the edge-side values (te_t, te_P, pe_t, pe_uv, tw_t, tw_uv) of rec
 * onto the start or else the end of its trimming edge when it lies there (at
 * the end's parameter on the edge or pcurve, or within tol of its point);
 * nothing for an edge without a 3-D curve. */
KS_API void ks_2cvxbnd_snap_to_vertex(ks_2cvxbnd *rec, double tol);

KS_END_DECLS

#endif
