/* The check a tessellation mesh passes before it is delivered as a
 * success. */
#ifndef KS_TESSELLATE_TSS_MESH_POLYGON_CHECK_INTERNAL_H
#define KS_TESSELLATE_TSS_MESH_POLYGON_CHECK_INTERNAL_H

#include "tessellate/tss_mesh.h"

/* 0 when every polygon of the mesh is a ring of its num_edge edges, at
 * least three, none from a vertex to itself, each ending where the next
 * one starts, no vertex passed twice, every edge's twin (when it has one)
 * runs back between the same two vertices, and every polygon has a normal
 * that turns the way its face does:
 *  - its vector area by the order of its vertices (Newell's sum) exceeds
 *    1e-12 of its perimeter squared (tss_facing::kZeroArea says why that
 *    bound);
 *  - that area makes an acute angle with the normal of its face (the
 *    surface's Su x Sv, negated for a face whose normals are flipped) at
 *    the centre of the polygon's parameters (the mean of its edges' start
 *    records, taken across a periodic seam to one side).  The face is the
 *    one the first edge's start record names: a trimming edge's, a face,
 *    or a bare surface.  Not judged when the record names none of these,
 *    or where the surface has no normal at that centre (a singular point:
 *    a sphere's pole, a cone's apex; the centre of a polygon's parameters
 *    lies on one only when the polygon's vertices all do), or cannot be
 *    evaluated there.
 * 1 when a polygon or twin fails; -1 when memory runs out (a polygon of
 * more than 16 edges takes a scratch array).  One pass over the polygons'
 * edges (n log n within a polygon of more than 16) with one evaluation of
 * the surface's partials per polygon; edges outside every polygon are not
 * seen; the mesh is not changed.  1 for a null mesh. */
int ks_tss_mesh_check_polygons(const KS_TSS_MESH *mesh);

#endif
