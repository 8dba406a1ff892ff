/* A segment PQ against a polygon: the quick test against its thickened
 * bounding disk, where PQ pierces a triangle, a planar polygon or a warped
 * one (the fan of triangles about its centroid), and where PQ crosses the
 * polygon's boundary.
 *
 * s is a parameter along PQ (0 at P, 1 at Q); edge and t a place on the
 * polygon's boundary.  eps below is KS_tol_machsqrt.  The polygon's derived
 * fields must be set (aa_pgn_set_fields).  Output pointers may be null.  A
 * polygon or segment with a non-finite coordinate answers the failure value
 * named for each function. */
#ifndef KS_POLYGON_SEGMENT_PIERCING_H
#define KS_POLYGON_SEGMENT_PIERCING_H

#include "core/api.h"
#include "polygon/polygon_records.h"

KS_BEGIN_DECLS

/* 1 when PQ may meet G's bounding disk thickened by tol + max_dist, 0 when
 * it certainly does not (also for non-finite input). */
KS_API int aa_pgn_q_seg_x_disk(aa_pgon *G, double *P, double *Q, double tol);

/* PQ through the triangle G: 1 pierces (*s, and *edge 0, 1, 2 with *t when
 * through its boundary, 3 for a degenerate triangle), 0 does not, -1 in or
 * parallel to its plane, a 2-D triangle, or non-finite input; -2 when G is
 * not a triangle. */
KS_API int aa_pgn_tri_x_seg_thru(aa_pgon *G, double *P, double *Q, double *s, int *edge,
                                 double *t);

/* As aa_pgn_tri_x_seg_thru for a planar polygon (triangles are passed on):
 * the piercing point is classified in the polygon within eps. */
KS_API int aa_pgn_planar_x_seg_thru(aa_pgon *G, double *P, double *Q, double *s, int *edge,
                                    double *t);

/* PQ through any polygon: 1 pierces (*s where, *edge and *t when through
 * its boundary), 0 does not, -1 undecided (a 2-D polygon, a segment in the
 * plane of a fan triangle, or non-finite input), -2 an ambiguous contact. */
KS_API int aa_pgn_x_seg_thru(aa_pgon *G, double *P, double *Q, double *s, int *edge, double *t);

/* For P and Q strictly on opposite sides of G's mean plane: 1 pierces (*s;
 * *edge, *t when through the boundary), 0 does not; -1 otherwise (also for
 * non-finite input or refused memory). */
KS_API int aa_pgn_x_seg_thru_prj(aa_pgon *G, double *P, double *Q, double *s, int *edge,
                                 double *t);

/* The crossings of PQ with G's boundary within tol: 0, 1 or 2 distinct
 * ones (s1, e1, t1 and s2, e2, t2), 2 also for an overlap with an edge
 * (e1 = e2 the edge, the overlap's ends in s1, t1 and s2, t2); -1 for a
 * degenerate edge or segment (s1, t1, e1 where) or non-finite input. */
KS_API int aa_pgn_bnd_x_seg(aa_pgon *G, double *P, double *Q, double *t1, int *e1, double *s1,
                            double *t2, int *e2, double *s2, double tol);

KS_END_DECLS

#endif
