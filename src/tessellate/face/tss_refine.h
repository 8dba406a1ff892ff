/* Post-processing of a face mesh: contracting collapsed edges, refining
 * polygons into triangles, one pass of diagonal swaps between neighbouring
 * triangles, and splitting a polygon's edges until they follow the surface
 * within the face tolerance and chord-height ratio. */
#ifndef KS_TESSELLATE_FACE_TSS_REFINE_H
#define KS_TESSELLATE_FACE_TSS_REFINE_H

#include "core/api.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_mesh.h"

KS_BEGIN_DECLS

struct ks_tss_obp;

/* Refines every polygon present at the start into triangles: rectangles in
 * parameter space along their (umin, vmin)-(umax, vmax) diagonal, other
 * polygons along the best valid diagonal, convex polygons without one into
 * a fan around their parameter centroid; a non-convex polygon without a
 * valid diagonal is left as it is.  Answers the sum of the per-polygon
 * counts: 1 for a rectangle, n - 1 for a fan of n edges, the sum of the
 * halves' counts for a diagonal cut, 0 for a triangle or a polygon left
 * alone; or -1 when memory runs out or the centre of a fan cannot be evaluated
 * (the mesh then stays a valid mesh, partly refined). */
KS_API int ks_tss_mesh_ref_to_tri(struct ks_tss_obp *context, ks_tss_setup *setup, KS_TSS_MESH *mesh);

/* One pass over the edge ring: the diagonal of two triangles forming a
 * strictly convex quadrilateral in parameter space is swapped when that
 * improves the worst angle enough and the new triangles and diagonal still
 * meet the setup's criteria.  Answers the number of swaps kept. */
KS_API int ks_tss_mesh_diag_swap_tri_edges(struct ks_tss_obp *context, ks_tss_setup *setup,
                                           KS_TSS_MESH *mesh);

/* Contracts every edge shorter than KS_tol_dist in space (only with
 * use_min_edge_length on, or on a surface with a singular side); a vertex on
 * a trimming edge is kept in preference to one that is not.  Answers the
 * sum of the ks_tss_edge_contract answers. */
KS_API int ks_tss_mesh_contract_edges(ks_ob *object, ks_tss_setup *setup, KS_TSS_MESH *mesh);

/* Splits the polygon's edges (and their twins), at most ten times over,
 * until each meets the face tolerance and the chord-height ratio the setup
 * switches on.  0; -1 when memory runs out or an evaluation fails during a
 * split (the mesh then stays a valid mesh). */
KS_API int ks_tss_poly_subd_edges(struct ks_tss_obp *context, ks_tss_setup *setup, KS_TSS_MESH *mesh,
                                  ks_tss_poly *poly);

KS_END_DECLS

#endif
