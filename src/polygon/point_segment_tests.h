/* The polygon kit's primitives: a point against a segment, an edge line, a
 * triangle and a polygon; a segment against a segment.
 *
 * Parameters along a segment AB are 0 at A and 1 at B; a place on a
 * polygon's boundary is an edge index and a parameter along it (vertex i is
 * edge i at 0).  eps below is KS_tol_machsqrt, tol the caller's distance
 * tolerance.  Output pointers may be null.  Non-finite input is never
 * classified: each function then answers the value named for it. */
#ifndef KS_POLYGON_POINT_SEGMENT_TESTS_H
#define KS_POLYGON_POINT_SEGMENT_TESTS_H

#include "core/api.h"
#include "polygon/polygon_records.h"

KS_BEGIN_DECLS

/* P against the segment AB in dim coordinates, *t and *dist always written:
 * 1 when P lies within tol of the inside of AB (*t its foot's parameter);
 * 2 when P lies before A or beyond B within tol of that end (*t 0 or 1);
 * -1 when AB is shorter than sqrt(KS_tol_mach) and P within tol of A;
 * 0 otherwise (also for non-finite input, *dist then NaN). */
KS_API int aa_pt_on_seg(double *P, double *A, double *B, double *t, double *dist, double tol,
                        int dim);

/* The signed distance of P from the line AB, positive on the left of A->B
 * seen along N (dim 3); in 2-D the cross product of B - A and P - A, that is
 * the distance times |B - A|.  *t the parameter of P's foot; *code 0, 1 when
 * the foot lies beyond eps of either end, -1 for AB not longer than eps (the
 * answer is then |P - A|) or non-finite input (the answer is then NaN). */
KS_API double aa_sd_pt_ln_in_pln(double *P, double *N, double *A, double *B, int *code, double *t,
                                 int dim);

/* P = s Q + u R: 0 when found; -1 when Q, -2 when R is too short against P,
 * -3 when Q and R are nearly parallel or the coefficients too large (also
 * for non-finite input), -4 when P does not lie in their plane. */
KS_API int aa_pln_basis_rep(double *P, double *Q, double *R, double *s, double *u, int dim);

/* X against the triangle with corners 0, A and B (edges 0: 0->A, 1: A->B,
 * 2: B->0): 1 inside or on it (*edge and *t for a point on an edge, *edge -1
 * strictly inside); 0 outside (also for non-finite input); -1 for a
 * degenerate triangle whose remaining segment holds X (*edge 3, *t 0). */
KS_API int aa_q_V_in_tri(double *A, double *B, double *X, int *edge, double *t, int dim);

/* Segment A1A2 against B1B2 (s along A, t along B, d distances):
 *  0 no contact within tol (also for non-finite input);
 *  1 crossing inside both, or parallel segments touching at one end;
 *  2 A2 lies inside B;  3 A1 lies inside B, or B1 or B2 inside A;
 *  4 an end of A meets an end of B;  5 an overlap [s1, s2] of A matching
 *    t1, t2 on B, with the distances of its ends in d1, d2;
 * -1 A is a point on B;  -2 B is a point on A;  -3 both points, coincident. */
KS_API int aa_x_seg_seg(double *A1, double *A2, double *B1, double *B2, double *s1, double *s2,
                        double *t1, double *t2, double *d1, double *d2, double tol, int dim);

/* The non-parallel half of aa_x_seg_seg: its codes 0 to 4 and -1 to -3, or
 * -4 when the segments are parallel. */
KS_API int aa_x_seg_seg_cross(double *A1, double *A2, double *B1, double *B2, double *s, double *t,
                              double *d, double tol, int dim);

/* The parallel half: 0 no contact, 1 a single touching point, 2 an
 * overlap (intervals and distances as for aa_x_seg_seg's 5). */
KS_API int aa_x_seg_seg_parallel(double *A1, double *A2, double *B1, double *B2, double *s1,
                                 double *s2, double *t1, double *t2, double *d1, double *d2,
                                 double tol, int dim);

/* P against the convex polygon G, counter-clockwise about its normal
 * (dim 3; in its plane for dim 2): 2 inside, 1 inside within tol of an edge,
 * 0 on the boundary, -1 outside within tol of it, -2 outside (also for
 * non-finite input or a polygon that cannot be measured).  *edge and *t
 * locate the nearest boundary place for 1, 0 and -1; *edge is -1 else. */
KS_API int aa_pgn_planar_classify_pt(aa_pgon *G, double *P, int *edge, double *t, double tol);

/* 1 when P lies within tol of G's boundary (a vertex first, then an edge:
 * *edge, *t), else 0 (also for non-finite input). */
KS_API int aa_pgn_q_pt_on_bnd(aa_pgon *G, double *P, int *edge, double *t, double tol);

/* 1 when P lies on G within tol: in its plane inside or near its boundary,
 * or for a warped polygon on the fan of triangles about its centroid or near
 * its boundary; else 0 (also for non-finite input). */
KS_API int aa_pgn_q_pt_on(aa_pgon *G, double *P, double tol);

KS_END_DECLS

#endif
