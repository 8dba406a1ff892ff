/* The intersection of two polygons: a segment (or point) with the edges
 * that carry its ends, found where each polygon's boundary pierces the
 * other or, when that is unresolved, from edge/edge contacts and vertices;
 * and, for polygons that touch or overlap, two rings of contact records
 * listing the points of each boundary that lie in or on the other.
 *
 * In the results, a1 and a2 are edges of A, b1 and b2 edges of B carrying
 * P1 and P2 (-1 when none); every index starts as -1.  eps below is
 * KS_tol_machsqrt.  Output pointers other than the rings may be null. */
#ifndef KS_POLYGON_POLYGON_INTERSECTION_H
#define KS_POLYGON_POLYGON_INTERSECTION_H

#include "core/api.h"
#include "polygon/polygon_records.h"

KS_BEGIN_DECLS

/* The places (0, 1 or 2) where A's boundary pierces B: A's edge i, the
 * parameter s along it, B's edge j and parameter u there (j -1 inside B),
 * ordered so that i1 <= i2.  -1 for a 2-D or unusable polygon or a failed
 * piercing test. */
KS_API int aa_pgn_bnd_x_pgn_thru(aa_pgon *A, aa_pgon *B, int *i1, int *i2, double *s1, double *s2,
                                 int *j1, int *j2, double *u1, double *u2);

/* Two 3-D polygons through each other: 0 no crossing, 1 a point P1, 2 a
 * segment P1P2, 3 or 4 unresolved (indices only); -1 for a 2-D or unusable
 * polygon or a failed piercing test. */
KS_API int aa_pgn_x_pgn_thru(aa_pgon *A, aa_pgon *B, double *P1, int *a1, int *b1, double *P2,
                             int *a2, int *b2);

/* 0, 1 or 2 points found from edge/edge contacts and vertices lying on the
 * other polygon; 3 when there are more; -1 for an unusable polygon or
 * polygons of different dimensions. */
KS_API int aa_pgn_x_pgn_extreme(aa_pgon *A, aa_pgon *B, double *P1, int *a1, int *b1, double *P2,
                                int *a2, int *b2);

/* Merges into *ring a contact record for every point of A's boundary that
 * lies in or on B: A's vertices inside or on B, crossings of A's edges with
 * B's boundary, and (3-D) A's edges piercing B.  1 when any record was made,
 * else 0; -1 for a null ring, an unusable polygon, or refused memory (the
 * records this call added are freed). */
KS_API int aa_pgn_sAxpB(aa_pgon *A, aa_pgon *B, aa_sAxpB **ring, double tol);

/* A against B within tol (raised to eps): -1 bad input (a null or unusable
 * polygon, A of fewer than 2 vertices, different dimensions, refused
 * memory), 0 apart, 1 a point P1, 2 a segment P1P2, 3 contact rings in
 * *ringA (A's boundary in or on B) and *ringB (B's in or on A), which the
 * caller frees record by record with aa_db_sAxpB.  Both heads are set to
 * null first. */
KS_API int aa_pgn_x_pgn(aa_pgon *A, aa_pgon *B, double *P1, int *a1, int *b1, double *P2, int *a2,
                        int *b2, aa_sAxpB **ringA, aa_sAxpB **ringB, double tol);

KS_END_DECLS

#endif
