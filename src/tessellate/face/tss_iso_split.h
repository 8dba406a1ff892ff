/* Cutting a polygon of a face tessellation along an iso line u = x or
 * v = x: every edge crossing the line gets a vertex there (found on the
 * parameter-space curve for an edge along a trimming edge), the edges of
 * the low side move to a new polygon and consecutive crossing points are
 * joined by pairs of twin edges along the line, labelled as iso edges. */
#ifndef KS_TESSELLATE_FACE_TSS_ISO_SPLIT_H
#define KS_TESSELLATE_FACE_TSS_ISO_SPLIT_H

#include "core/api.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_eval_context.h"
#include "tessellate/tss_mesh.h"

KS_BEGIN_DECLS

/* Splits edge (of poly) where it crosses the iso line dir (0 u, 1 v) at
 * value iso[index]: an edge along a trimming edge at its first crossing
 * strictly inside its range; any other edge only when it runs along the
 * other direction and its ends lie strictly on both sides.  While poly's
 * level is negative and grid is not null, the new point is grid[index][t]
 * (u split) or grid[t][index] (v split), t being the edge's iso index.
 * 0 when split or nothing to split; 1 when the twin could not follow (left
 * unsplit); -1 when memory runs out or a point cannot be evaluated (the
 * edge is then unchanged). */
KS_API int ks_tss_edge_split_at_iso(ks_tss_obp *context, ks_tss_setup *setup, KS_TSS_MESH *mesh,
                                    ks_tss_poly *poly, ks_tss_edge *edge, int dir, double *iso, int index,
                                    double ***grid, ks_tss_pt_cb point_cb, void *user);

/* Splits *poly along dir (0 u, 1 v) at value iso[index].  *low gets the
 * side of smaller coordinate, *high the other; a side without edges is
 * null (a polygon that lies wholly on one side is given back as that side,
 * unchanged).  When both come back *poly is the high side and the low side
 * is a new polygon in the mesh; a non-negative level goes up by one on
 * both (and the mesh's max_level follows).  0 when done; -1 when memory
 * runs out or a crossing point cannot be evaluated: then nothing was moved
 * or joined, though edges may have gained vertices on the line, and *low
 * and *high are null. */
KS_API int ks_tss_poly_split_at_iso(ks_tss_obp *context, ks_tss_setup *setup, KS_TSS_MESH *mesh,
                                    ks_tss_poly **poly, int dir, double *iso, int index, ks_tss_poly **low,
                                    ks_tss_poly **high, double ***grid, ks_tss_pt_cb point_cb, void *user);

KS_END_DECLS

#endif
