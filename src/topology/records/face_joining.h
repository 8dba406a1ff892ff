/* Sewing two faces together along free trimming edges that run within a
 * tolerance of each other. */
#ifndef KS_TOPOLOGY_FACE_JOINING_H
#define KS_TOPOLOGY_FACE_JOINING_H

#include "core/api.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* The overlap of two edges A and B is told in four arrays:
 *   counts[2]  the number of pieces of A and of B (at most 3; 0 for none);
 *   pairs[6]   for each of the 3 possible pieces of A, then of B, the
 *              1-based number of the other edge's piece that coincides with
 *              it, 0 for none;
 *   t3d[8]     for A, then B (4 each), the edge parameters bounding its
 *              pieces: domain start, up to two split parameters, domain end
 *              (entries beyond the piece count unused);
 *   tpc[8]     the same parameters on each edge's parameter-space curve.
 * The edge parameters of a reversed edge (revedge 1) are the negated
 * parameters of its 3-D curve. */

/* Replaces the built-in detection when it answers non-zero: it then fills
 * the arrays and *noverlap itself.  flipA, flipB are the faces' flipnorm
 * flags; max_dev points at the largest deviation so far. */
typedef int (*rma_overlap_fn)(void *user, ks_tedge *A, ks_tedge *B, int flipA, int flipB, int mode,
                              int *counts, int *pairs, double *t3d, double *tpc, double *max_dev,
                              int *noverlap);

/* Told every built-in result, also when nothing overlaps (noverlap 0,
 * max_dev 0).  Its answer is not used. */
typedef int (*rma_overlap_done_fn)(void **user, ks_tedge *A, ks_tedge *B, int flipA, int flipB,
                                   int mode, int *counts, int *pairs, double *t3d, double *tpc,
                                   double max_dev, int noverlap);

/* Told before the edge is split into pieces.  Its answer is not used. */
typedef int (*rma_split_fn)(void *user, ks_tedge *te);

/* Joins the free edges (3-D curve, no twin) of faceA with those of faceB
 * that run along them within tol: both edges are split at the ends of the
 * common stretch and the coinciding pieces become twins sharing one 3-D
 * curve (the one of smaller tolerance), after which the vertices of the
 * pieces are trued up (rma_true_up_vertex).  Coincidence is found by
 * closest points, whatever the edges' directions and parametrisations:
 * samples of each piece's uv-curve image against the other edge, and
 * where a uv curve is drawn off its own 3-D curve farther than that, the
 * two 3-D curves against each other; a pair found so has each twin's
 * e_tol raised to the largest distance of its uv-curve image from the
 * shared curve.  tol and tol2 (the tolerance
 * for end points to coincide) are raised to KS_tol_dist.  mode 1 samples
 * every span of a piece with count + 1 points, any other mode seven points
 * of each piece.
 *
 * Answers the number of edge pairs joined; with count_only non-zero, the
 * number of overlaps found, the faces left unchanged.  0 for null faces,
 * the same face twice, a face without loop or whose first loop has a
 * negative type.  *max_dev (when max_dev is not null) is raised to the
 * largest deviation met between joined pieces (with count_only, between
 * the pieces that would be joined).  A pair that fails (an
 * evaluation, a closest point, a split or refused memory) contributes 0
 * and leaves the faces as they were before it, except that a reversed
 * edge's 3-D curve may stay reversed (with revedge cleared). */
KS_API int rma_join_face_face(ks_face *faceA, ks_face *faceB, double tol, double tol2, int mode,
                              int count, int count_only, double *max_dev, rma_overlap_fn overlap_fn,
                              rma_overlap_done_fn overlap_done_fn, rma_split_fn split_fn,
                              void *user);

/* Joins the face's own free edges across the seam of its surface: an edge
 * whose uv curve runs along the low side of the parameter domain in u (or
 * v), where the surface meets its high side, is joined with those along the
 * high side as rma_join_face_face joins the edges of two faces (they must
 * run opposite ways along one another within tol over the whole common
 * stretch, the longer edge split at its ends), so that the face's seam is
 * twinned to itself as that of a face made from a whole closed surface.
 * Edges elsewhere are never paired with one another.  Answers the number of
 * edge pairs joined; 0 for a null face, a face without surface or loop, a
 * first loop of negative type and a non-finite tolerance. */
KS_API int rma_join_face_seam(ks_face *face, double tol, double tol2, int mode, int count);

/* The common stretch of the free edges A and B (each with 3-D curve and
 * parameter-space curve) on the surfaces srfA and srfB, into the arrays
 * above.  Answers the number of coinciding piece pairs, 0 when there is
 * none or on any failure.  *max_dev (when not null) is raised to the
 * largest deviation of a pair found. */
KS_API int rma_get_te_overlap(ks_tedge *A, ks_tedge *B, int *counts, int *pairs, double *t3d,
                              double *tpc, double tol, double tol2, int mode, int count,
                              ks_surface *srfA, ks_surface *srfB, double *max_dev,
                              rma_overlap_fn overlap_fn, rma_overlap_done_fn overlap_done_fn,
                              void *user);

KS_END_DECLS

#endif
