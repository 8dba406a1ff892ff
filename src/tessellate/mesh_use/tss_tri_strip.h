/* Triangle strips: the triangles of a mesh reordered into runs in which
 * each triangle shares an edge with the one before it, for a host that
 * draws them as strips.
 *
 * After ks_tss_tri_strip_sort the mesh's polygon ring lists the strips one
 * after the other, ordered by the smallest v of their first triangle; the
 * polygons' flags number each strip consecutively from 1, each strip
 * starting 2 above the previous strip's last number.  Within a strip every
 * triangle after the first has as its first edge the edge it shares with
 * the one before; the first triangle's first edge is the edge before the
 * one it shares with the second; a strip of odd length is left through the
 * second edge (index 1) of its last triangle, one of even length through
 * the third.  Only the first three edges of a polygon are looked at. */
#ifndef KS_TESSELLATE_MESH_USE_TSS_TRI_STRIP_H
#define KS_TESSELLATE_MESH_USE_TSS_TRI_STRIP_H

#include "core/api.h"
#include "tessellate/tss_mesh.h"

KS_BEGIN_DECLS

/* Reorders the mesh's triangles into strips grown toward rising u, each of
 * at most max_len triangles while they grow (joining a lone triangle to a
 * strip afterwards can add one), and answers the number of strips.  The
 * mesh keeps its polygons and counts; only their order, flags and first
 * edges change.  0 for a null or empty mesh; -1, the mesh untouched, when
 * memory runs out. */
KS_API int ks_tss_tri_strip_sort(KS_TSS_MESH *mesh, int max_len);

/* The number of polygons of the next strip, *start and *end set to its
 * first and last polygon; 0 when there is none (they are then left as
 * they were).  With *start null the first strip begins at the mesh's first
 * polygon; otherwise the next strip must begin right after *end with a
 * flag 2 above *end's (0 also for a null *end or at the ring's end).  A
 * strip runs on while each next polygon's flag is one above the previous
 * one's. */
KS_API int ks_tss_get_next_strip(KS_TSS_MESH *mesh, ks_tss_poly **start, ks_tss_poly **end);

KS_END_DECLS

#endif
