/* Tessellation meshes: the polygon mesh a tessellation produces, with the
 * block pools its records come from.
 *
 * A mesh holds three circular, doubly linked rings: its polygons, all of its
 * directed edges, and its vertices.  Every polygon also owns a ring of its
 * own edges (pnext / pprev); every edge knows its owner polygon, its start
 * and end vertex and its twin, the edge of the neighbouring polygon that
 * runs the other way between the same two vertices.  The records are never
 * allocated one by one: each mesh hands them out from blocks it allocates
 * as needed, and the whole mesh, blocks included, is released at once.
 *
 * The mesh is a kernel object (class KS_TSS_MESH, id 33), so ks_delete and
 * the other generic operations apply to it. */
#ifndef KS_TESSELLATE_TSS_MESH_H
#define KS_TESSELLATE_TSS_MESH_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/tessellation/tss_mesh_record.h"

KS_BEGIN_DECLS

/* A new empty mesh whose pools grow by blocks of the given numbers of
 * polygons, edges and vertices.  Null when a block size is below 1 or
 * memory runs out. */
KS_API KS_TSS_MESH *ks_tss_fetch_mesh(int poly_block, int edge_block, int vert_block);
/* Deletes the attached object, frees every pool block, the pool record, the
 * box and the mesh, and nulls *mesh; nothing for a null address or mesh. */
KS_API void ks_tss_return_mesh(KS_TSS_MESH **mesh);

/* One cleared record from the mesh's pool, linked to itself and not yet in
 * any ring of the mesh (a new block is allocated when the current one is
 * used up).  Null for a mesh without a usable pool or when memory runs
 * out. */
KS_API ks_tss_poly *ks_tss_fetch_poly(KS_TSS_MESH *mesh);
KS_API ks_tss_edge *ks_tss_fetch_edge(KS_TSS_MESH *mesh);
KS_API ks_tss_vert *ks_tss_fetch_vert(KS_TSS_MESH *mesh);

/* Appends the record at the tail of the mesh's ring of its kind (it becomes
 * the head of an empty ring) and counts it.  Answer: the ring's head as it
 * was before, null when the ring was empty. */
KS_API ks_tss_poly *ks_tss_mesh_add_poly(KS_TSS_MESH *mesh, ks_tss_poly *poly);
KS_API ks_tss_edge *ks_tss_mesh_add_edge(KS_TSS_MESH *mesh, ks_tss_edge *edge);
KS_API ks_tss_vert *ks_tss_mesh_add_vert(KS_TSS_MESH *mesh, ks_tss_vert *vert);

/* Gives a record up after it was extracted from the mesh: its ring links
 * (both pairs for an edge) point at itself and *record becomes null.  The
 * memory stays in the mesh's pool.  Nothing for a null address or record. */
KS_API void ks_tss_return_poly(ks_tss_poly **poly);
KS_API void ks_tss_return_edge(ks_tss_edge **edge);
KS_API void ks_tss_return_vert(ks_tss_vert **vert);

/* Ring primitives.  head is the address of the pointer naming the ring's
 * first member.  The add primitives insert the record just before the head
 * member (at the ring's tail) and answer the head; into an empty ring the
 * record becomes the head, linked to itself, and the answer is null.  The
 * edge primitives use the mesh ring (next / prev) or the polygon ring
 * (pnext / pprev). */
KS_API ks_tss_poly *ks_tss_poly_add_to_loop(ks_tss_poly **head, ks_tss_poly *poly);
KS_API ks_tss_vert *ks_tss_vert_add_to_loop(ks_tss_vert **head, ks_tss_vert *vert);
KS_API ks_tss_edge *ks_tss_edge_add_to_gen_loop(ks_tss_edge **head, ks_tss_edge *edge);
KS_API ks_tss_edge *ks_tss_edge_add_to_poly_loop(ks_tss_edge **head, ks_tss_edge *edge);
/* Pops the head member: it is unlinked and linked to itself, the head moves
 * to its successor (null when it was alone), and it is the answer; null for
 * an empty ring.  The edge form works on the mesh ring. */
KS_API ks_tss_poly *ks_tss_poly_extract_from_loop(ks_tss_poly **head);
KS_API ks_tss_edge *ks_tss_edge_extract_from_loop(ks_tss_edge **head);
KS_API ks_tss_vert *ks_tss_vert_extract_from_loop(ks_tss_vert **head);

/* Adds one to the polygon's edge count, inserts the edge into its ring just
 * before the edge before (at the ring's tail when before is null; the first
 * edge of an empty ring) and makes the polygon the edge's owner. */
KS_API void ks_tss_poly_add_edge(ks_tss_poly *poly, ks_tss_edge *edge, ks_tss_edge *before);

/* Take the record out of the mesh's ring of its kind and lower the count:
 * nothing when the ring is empty or the record null; a record alone in the
 * ring leaves the count 0 and the head null; otherwise the record is
 * unlinked and linked to itself, and the head moves on when it was the
 * head. */
KS_API void ks_tss_poly_extract_from_mesh(ks_tss_poly *poly, KS_TSS_MESH *mesh);
KS_API void ks_tss_edge_extract_from_mesh(ks_tss_edge *edge, KS_TSS_MESH *mesh);
KS_API void ks_tss_vert_extract_from_mesh(ks_tss_vert *vert, KS_TSS_MESH *mesh);

/* Takes the edge out of the polygon's ring.  No edges: null.  One edge: the
 * count becomes 0 and the first edge null (the edge's links stay), null.
 * Otherwise the edge is unlinked and linked to itself, the count drops, the
 * first edge moves on when it was the first, and the answer is the edge
 * that preceded it.  The edge's owner is left as it is. */
KS_API ks_tss_edge *ks_tss_edge_extract_from_poly(ks_tss_poly *poly, ks_tss_edge *edge);

/* Accessors: each reads or writes one field, without checks. */
KS_API int ks_tss_mesh_get_num_poly(KS_TSS_MESH *mesh);
KS_API int ks_tss_mesh_get_num_edge(KS_TSS_MESH *mesh);
KS_API int ks_tss_mesh_get_num_vert(KS_TSS_MESH *mesh);
KS_API ks_tss_poly *ks_tss_mesh_first_poly(KS_TSS_MESH *mesh);
KS_API ks_tss_poly *ks_tss_mesh_next_poly(ks_tss_poly *poly);
KS_API ks_tss_poly *ks_tss_mesh_prev_poly(ks_tss_poly *poly);
KS_API ks_tss_edge *ks_tss_mesh_first_edge(KS_TSS_MESH *mesh);
KS_API ks_tss_edge *ks_tss_mesh_next_edge(ks_tss_edge *edge);
KS_API ks_tss_edge *ks_tss_mesh_prev_edge(ks_tss_edge *edge);
KS_API int ks_tss_poly_get_num_edge(ks_tss_poly *poly);
KS_API ks_tss_edge *ks_tss_poly_first_edge(ks_tss_poly *poly);
KS_API ks_tss_edge *ks_tss_poly_next_edge(ks_tss_edge *edge);
KS_API ks_tss_edge *ks_tss_poly_prev_edge(ks_tss_edge *edge);
KS_API void ks_tss_poly_set_flag(ks_tss_poly *poly, int flag);
KS_API int ks_tss_poly_get_flag(ks_tss_poly *poly);
KS_API void ks_tss_edge_set_flag(ks_tss_edge *edge, int flag);
KS_API int ks_tss_edge_get_flag(ks_tss_edge *edge);
KS_API void ks_tss_vert_set_flag(ks_tss_vert *vert, int flag);
KS_API int ks_tss_vert_get_flag(ks_tss_vert *vert);
/* Copy the three coordinates in or out. */
KS_API void ks_tss_vert_set_xyz(ks_tss_vert *vert, const double *xyz);
KS_API void ks_tss_vert_get_xyz(ks_tss_vert *vert, double *xyz);
/* The start (index 0) or end (1) vertex. */
KS_API ks_tss_vert *ks_tss_edge_get_vert(ks_tss_edge *edge, int index);

/* Sets end index's vertex and makes the edge the vertex's incident edge. */
KS_API void ks_tss_edge_set_vert(ks_tss_edge *edge, int index, ks_tss_vert *vert);
/* Sets the edge's twin and, for a twin that is not null, the twin's twin. */
KS_API void ks_tss_edge_set_twin(ks_tss_edge *edge, ks_tss_edge *twin);
/* Gives the target's end j the source's end-i vertex (ks_tss_edge_set_vert)
 * and copies the source's end record i into the target's end record j. */
KS_API void ks_tss_edge_copy_vert_data(ks_tss_edge *src, int i, ks_tss_edge *dst, int j);

/* Zeroes *te, *s0, *t0, *s1, *t1 and copies both ends' (u, v) into uv0 and
 * uv1.  When both ends lie on one and the same trimming edge it is stored
 * in *te with the start's s, t (s0, t0) and the end's (s1, t1), and the
 * answer is the edge's on_bnd; otherwise the answer is 0. */
KS_API int ks_tss_edge_get_te_data(ks_tss_edge *edge, ks_ob **te, double *s0, double *t0, double *s1,
                                   double *t1, double *uv0, double *uv1);
/* Nulls *face and *srf, then: a surface is given back in *srf; a face in
 * *face with its surface in *srf; any other object leaves both null. */
KS_API void ks_tss_get_srf_face(ks_ob *obj, struct ks_face **face, struct ks_surface **srf);

/* Stores 0, 1, 2, ... in the flag of the polygons, the edges and the
 * vertices, in ring order from each head; answers the number of vertices
 * numbered.  A ring that is broken or loops back short of its head is
 * numbered up to the point where that shows. */
KS_API int ks_tss_mesh_number_parts(KS_TSS_MESH *mesh);

KS_END_DECLS

#endif
