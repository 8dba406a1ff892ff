/* The polygon kit's records: polygons with their derived properties, and the
 * contact records that list where one polygon's boundary lies in or on
 * another.
 *
 * A polygon has count vertices of dim (2 or 3) coordinates; edge i runs from
 * vertex i to vertex (i + 1) mod count.  Its derived fields (centroid,
 * normal, radius, max_dist) are set by aa_pgn_set_fields; the tests of the
 * kit read them as they stand.  The normal follows the right-hand rule on the
 * vertex order, so a polygon counter-clockwise about its normal has its
 * interior on the left of each edge.
 *
 * Tolerances: the caller's distance tolerance, and the kernel's
 * KS_tol_machsqrt, KS_tol_mach and KS_tol_mach10, read at each call.
 *
 * A polygon or point with a non-finite coordinate is never classified: every
 * function answers its failure value for it (documented per function). */
#ifndef KS_POLYGON_POLYGON_RECORDS_H
#define KS_POLYGON_POLYGON_RECORDS_H

#include "core/api.h"

KS_BEGIN_DECLS

typedef struct aa_pgon {
    int dim;           /* 2 or 3 */
    int count;         /* number of vertices */
    double **vertices; /* count pointers to dim doubles: owned or borrowed */
    double centroid[3];
    double normal[3];  /* unit normal of a 3-D polygon; zero in 2-D or when degenerate */
    double radius;     /* largest distance from the centroid to a vertex */
    double max_dist;   /* largest distance of a vertex from the plane (centroid, normal) */
    int own;           /* the vertex block was allocated for this polygon */
} aa_pgon;

typedef struct aa_sAxpB {
    struct aa_sAxpB *next, *prev; /* circular ring; a new record links to itself */
    int edge_a;                   /* A's edge carrying the point */
    double t_a;                   /* parameter along it: 0 at its start vertex, 1 at its end */
    int edge_b;                   /* B's edge the point lies on, -1 inside B */
    double t_b;                   /* parameter along B's edge (0 when edge_b is -1) */
    double point[3];              /* the point; the third coordinate 0 in 2-D */
    double dev;                   /* distance from B (boundary point matched, or height over its plane) */
    int dim;                      /* 2 or 3 */
} aa_sAxpB;

/* A new polygon of n vertices of dim coordinates, derived fields zero.  With
 * own non-zero it gets its own vertex block of n x dim doubles; otherwise
 * vertices stays null for the caller to fill (the polygon then borrows it).
 * Null for n < 1, dim other than 2 or 3, or refused memory. */
KS_API aa_pgon *aa_pgn_bld(int n, int dim, int own);

/* Frees *pgon and sets *pgon to null; with free_vertices non-zero also its
 * vertex block, when the polygon owns one (a borrowed array is never freed).
 * Null is ignored. */
KS_API void aa_db_pgon(aa_pgon **pgon, int free_vertices);

/* A new polygon borrowing the caller's n vertex pointers (neither copied nor
 * freed by aa_db_pgon), its derived fields set by aa_pgn_set_fields, whose
 * answer goes to *rc.  Null, *rc -1, for a null array or vertex pointer,
 * n < 1, dim other than 2 or 3, or refused memory. */
KS_API aa_pgon *aa_pgn_from_varray(double **vertex_pointers, int n, int dim, int *rc);

/* A new polygon owning a copy of pgon's vertices, with its centroid, normal,
 * radius and max_dist.  Null for a null or vertex-less polygon or refused
 * memory. */
KS_API aa_pgon *aa_pgn_copy(aa_pgon *pgon);

/* Sets centroid, normal, radius and max_dist in that order; answers the
 * normal's result (0, or -1 for a degenerate normal or a polygon that cannot
 * be measured). */
KS_API int aa_pgn_set_fields(aa_pgon *pgon);

/* The centroid of the boundary: the length-weighted edge midpoints (the
 * vertex average for a triangle).  0; 1 when the perimeter is at most
 * KS_tol_machsqrt (the vertex average is used); -1 for a null or vertex-less
 * polygon or a non-finite vertex (centroid unchanged). */
KS_API int aa_pgn_set_centroid(aa_pgon *pgon);

/* The unit normal by the right-hand rule: (V0 - V2) x (V1 - V2) for a
 * triangle, otherwise summed about the stored centroid (set it first).  0
 * (also for 2-D polygons, whose normal is zero); -1 when it cannot be
 * normalised or the polygon cannot be measured (normal zero). */
KS_API int aa_pgn_set_normal(aa_pgon *pgon);

/* The largest distance from the centroid to a vertex (not stored); NaN for
 * a polygon that cannot be measured. */
KS_API double aa_pgn_radius(aa_pgon *pgon);

/* The largest distance of a vertex from the plane through the centroid with
 * the normal (not stored); 0 unless dim is 3; NaN for a polygon that cannot
 * be measured. */
KS_API double aa_pgn_max_dist(aa_pgon *pgon);

/* Moves every vertex of a warped 3-D polygon onto the plane through its
 * centroid with its normal; max_dist becomes 0 and the radius is
 * recomputed, centroid and normal are kept.  0 when done or when nothing is
 * to do (2-D, or max_dist at most KS_tol_mach10); -1 for a 3-D polygon of
 * fewer than 3 vertices that needs flattening, or one that cannot be
 * measured. */
KS_API int aa_pgn_make_planar(aa_pgon *pgon);

/* 1 when the disks (centre C, unit normal N, radius r) may overlap within
 * tol, 0 when they cannot; for dim other than 3 only the centres' distance
 * counts.  0 for non-finite input. */
KS_API int aa_q_disk_over(double *C1, double *N1, double r1, double *C2, double *N2, double r2,
                          double tol, int dim);

/* aa_q_disk_over on the polygons' bounding disks with tolerance
 * A.max_dist + B.max_dist + tol and A's dimension; 0 for a null polygon. */
KS_API int aa_pgn_q_disks_over(aa_pgon *A, aa_pgon *B, double tol);

/* A new self-linked contact record; point holds dim coordinates (the third
 * is set to 0 in 2-D).  Null for dim other than 2 or 3, a null point, or
 * refused memory. */
KS_API aa_sAxpB *aa_bld_sAxpB(int edge_a, double t_a, int edge_b, double t_b, double *point,
                              double dev, int dim);

/* Frees *rec (without unlinking it) and sets *rec to null; null is
 * ignored. */
KS_API void aa_db_sAxpB(aa_sAxpB **rec);

/* Merges rec into the ring at *head (n_a: the vertex count of the polygon
 * whose edges the records lie on).  rec is the same contact as a ring
 * record within tol of it when both lie at the same place of one edge, or at
 * the end of one edge and the start of the next; the ring's record then
 * keeps its place, takes rec's edge of B when rec lies on B's boundary, and
 * the answer is 0 (the caller frees rec).  Otherwise rec is linked in at the
 * tail (the head when the ring was empty) and the answer is 1.  0 when rec
 * or head is null. */
KS_API int aa_pgn_mrg_sAxpB(aa_sAxpB *rec, aa_sAxpB **head, int n_a, double tol);

KS_END_DECLS

#endif
