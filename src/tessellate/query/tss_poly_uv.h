/* One polygon of a tessellation mesh seen in the surface's parameter space:
 * extent, minima, centroid, convexity, star shape, point inclusion, and the
 * nearest iso value over a mesh.  A polygon's outline is the chain of its
 * edges' end (u, v); where consecutive edges do not meet, the gap counts as a
 * further segment. */
#ifndef KS_TESSELLATE_QUERY_TSS_POLY_UV_H
#define KS_TESSELLATE_QUERY_TSS_POLY_UV_H

#include "core/api.h"
#include "tessellate/tss_mesh.h"

KS_BEGIN_DECLS

struct ks_tss_obp;

/* Extent over both ends of every edge; all four 0 without edges. */
KS_API void ks_tss_poly_get_uv_maxmin(ks_tss_poly *poly, double *umin, double *umax, double *vmin, double *vmax);
/* The extent above widened by the start points of the trimming edges'
 * parameter-space spline pieces that begin inside the range of an edge
 * along that trimming edge; answers the edge count. */
KS_API int ks_tss_poly_get_uv_maxmin_with_tedges(ks_tss_poly *poly, double *umin, double *umax, double *vmin,
                                                 double *vmax);
/* Smallest u (v) over both ends of every edge; 0 without edges. */
KS_API void ks_tss_poly_get_u_min(ks_tss_poly *poly, double *u);
KS_API void ks_tss_poly_get_v_min(ks_tss_poly *poly, double *v);
/* Area centroid of the outline; the mean of the edges' start points when
 * the signed area is below KS_tol_mach10 (a clockwise outline too); 0, 0
 * without edges. */
KS_API void ks_tss_poly_get_uv_centroid(ks_tss_poly *poly, double *u, double *v);
/* 1 unless the outline turns clockwise at some joint. */
KS_API int ks_tss_q_poly_uv_convex(ks_tss_poly *poly);
/* 1 when (u, v) lies inside the outline, 0 outside or on an edge. */
KS_API int ks_tss_q_uv_in_poly(ks_tss_poly *poly, double u, double v);
/* 1 when the polygon is star-shaped from (u, v) (which must lie strictly
 * inside a face), xyz then the surface point there; 0 otherwise. */
KS_API int ks_tss_q_poly_star_shaped(struct ks_tss_obp *context, ks_tss_poly *poly, double u, double v,
                                     double *xyz);
/* Of every edge start of every polygon, the u (direction 0) or v
 * (direction 1) nearest to value; 0 for an empty mesh. */
KS_API double ks_tss_mesh_get_near_knot(int direction, double value, KS_TSS_MESH *mesh);

KS_END_DECLS

#endif
