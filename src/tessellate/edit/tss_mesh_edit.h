/* Local edits of a tessellation mesh: inserting a vertex into an edge (and
 * its twin), contracting an edge, cutting a polygon in two and reordering a
 * polygon's edges into closed loops. */
#ifndef KS_TESSELLATE_EDIT_TSS_MESH_EDIT_H
#define KS_TESSELLATE_EDIT_TSS_MESH_EDIT_H

#include "core/api.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_mesh.h"

KS_BEGIN_DECLS

struct ks_tss_obp;
struct ks_tedge;

/* Inserts a new vertex into edge (of polygon) at the surface parameters
 * (u, v); on trimming edge te (or null) at parameter-space curve parameter
 * s and 3-D curve parameter t.  The edge keeps its start and ends at the new
 * vertex; a new edge, placed right after it in the polygon, runs from the
 * new vertex to the old end.  A twin is split the same way.  On a te with a
 * parameter-space curve the vertex lies on the surface at (u, v), its place
 * on that curve, like the polygons beside it (the 3-D curve may run off it
 * by the edge's tolerances); on a te with a 3-D curve alone, on that curve
 * at t; off any trimming edge, at the point callback's (or the surface's)
 * point at (u, v).
 * 0 when done; 1 when the twin could not be placed on te's twin (the twin
 * is then unsplit); -1 when memory runs out or an evaluation fails (the
 * mesh is then unchanged). */
KS_API int ks_tss_edge_split_srf_cb(struct ks_tss_obp *context, ks_tss_setup *setup, KS_TSS_MESH *mesh,
                                    ks_tss_poly *poly, ks_tss_edge *edge, struct ks_tedge *te, double u,
                                    double v, double s, double t,
                                    int (*point_cb)(void *user, double u, double v, double *xyz), void *user);
/* As ks_tss_edge_split_srf_cb without a callback. */
KS_API int ks_tss_edge_split(struct ks_tss_obp *context, ks_tss_setup *setup, KS_TSS_MESH *mesh,
                             ks_tss_poly *poly, ks_tss_edge *edge, struct ks_tedge *te, double u, double v,
                             double s, double t);
/* The same insertion with the position taken from grid point P[i][j]; the
 * new ends carry (object, u, v) and the edge's start s and t, on_bnd 0.
 * 0 when done, -1 when memory runs out (mesh unchanged). */
KS_API int ks_tss_edge_split_ij(ks_ob *object, ks_tss_setup *setup, KS_TSS_MESH *mesh, ks_tss_poly *poly,
                                ks_tss_edge *edge, double u, double v, int i, int j, double ***P);

/* Contracts *edge onto its end a (0 start, 1 end): every edge end on the
 * other vertex is moved to vertex a; the other vertex leaves the mesh; the
 * twin and the edge are removed, and a polygon left with two edges
 * collapses (their twins are linked to each other).  Answer:
 * 1 + (1 with a twin) + (2 when the twin's polygon collapsed) + (2 when the
 * edge's polygon collapsed). */
KS_API int ks_tss_edge_contract(ks_tss_edge **edge, int a, KS_TSS_MESH *mesh);

/* Moves the edges from first through last (following the polygon's ring)
 * into a new polygon added to the mesh; both polygons go one level up.
 * 0 when done; -1 when memory runs out (nothing changed). */
KS_API int ks_tss_poly_split_in_two(KS_TSS_MESH *mesh, ks_tss_poly *poly, ks_tss_edge *first,
                                             ks_tss_edge *last);

/* Reorders the polygon's ring so that every edge is followed by one that
 * starts where it ends.  0 for no edges; 1 for one closed edge, -1 for one
 * open edge; else the number of loops, or -1 when the first loop does not
 * close.  *out: the last edge of the first loop. */
KS_API int ks_tss_poly_connect_edges(ks_tss_poly *poly, ks_tss_edge **out);

KS_END_DECLS

#endif
