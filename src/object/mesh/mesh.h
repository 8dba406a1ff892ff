/* The general polygon mesh (class KS_MESH, id 15): building meshes and their
 * vertices, edges and faces, linking elements into a mesh, counting and
 * numbering the members of its rings, and moving vertices that lie on
 * objects into parameter space. */
#ifndef KS_OBJECT_MESH_MESH_H
#define KS_OBJECT_MESH_MESH_H

#include "core/api.h"
#include "object/mesh/mesh_records.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* A new free vertex, a ring of one without edges, at P, or at the origin
 * for a null P.  Null when memory runs out. */
KS_API KS_MESHVERTEX *ks_bld_meshvertex(const double *P);

/* A new edge from a to b, a ring of one, listed in the edge arrays of a and
 * then of b (twice in a's when a == b).  Null when either vertex is null or
 * memory runs out; the vertices are then left as they were. */
KS_API KS_MESHEDGE *ks_bld_meshedge(KS_MESHVERTEX *a, KS_MESHVERTEX *b);

/* A new face running along e0, e1, e2, reversed on slot k where rk is
 * non-zero, listed in the face arrays of e0, e1 and e2.  Whether the three
 * edges close a loop is not verified.  Null when an edge is null or memory
 * runs out; the edges are then left as they were. */
KS_API KS_MESHFACE *ks_bld_meshface(KS_MESHEDGE *e0, int r0, KS_MESHEDGE *e1, int r1,
                                    KS_MESHEDGE *e2, int r2);

/* Make the element the last member of the mesh's ring of its kind (the first
 * when the ring is empty), storing a non-zero label in it.  0; -1 for a null
 * element or mesh. */
KS_API int ks_add_meshvertex(KS_MESHVERTEX *v, int label, KS_MESH *mesh);
KS_API int ks_add_meshedge(KS_MESHEDGE *e, int label, KS_MESH *mesh);
KS_API int ks_add_meshface(KS_MESHFACE *f, int label, KS_MESH *mesh);

/* Builds a mesh of nv vertices at points[0 .. nv-1] (a null entry is the
 * origin), the edges edges[0 .. ne-1] and the triangles faces[0 .. nf-1];
 * vertex numbers count from 1.  Edge entries and faces with a number out of
 * range or a vertex repeated are skipped.  The sides of a face reuse an edge
 * already joining the two vertices in either direction, else a new edge is
 * made.  Vertex i has label i, edge j label j (new face edges continue after
 * ne), face k label k.  Null for negative counts, a missing array that a
 * count asks for, or when memory runs out. */
KS_API KS_MESH *ks_bld_mesh(int nv, int ne, int nf, const double **points, const int (*edges)[2],
                            const int (*faces)[3]);

/* Members of the ring of kind 0 vertices, 1 edges, 2 faces; 0 for an empty
 * ring or a null mesh and for kind 3; -1 for any other kind. */
KS_API int ks_count_mesh(const KS_MESH *mesh, int kind);

/* Numbers the members 1, 2, 3, ... along the rings named in which: 'v'
 * vertices, 'e' edges, 'f' faces (null means "vefr").  Answers 1 when a
 * letter was repeated, 2 for any other character, the later of these when
 * both happen, else 0; -1 for a null mesh. */
KS_API int ks_label_mesh(KS_MESH *mesh, const char *which);

/* n rounded up to a multiple of block (n itself for block 0); -1 when the
 * answer does not fit an int. */
KS_API int ks_dynamic_array_length(unsigned n, unsigned block);

/* Every vertex lying on an object gets the point of parameter space as its
 * coordinates: (u, v, 0) on a two-parameter object, the parameter-space
 * curve's point at the pedge parameter on a trimming edge, (t, 0, 0) on any
 * other one-parameter object.  Free vertices are left alone.  0; -1 for a
 * null mesh or when a trimming edge's curve cannot be evaluated (that
 * vertex keeps its coordinates, the others are still moved). */
KS_API int ks_mesh_parameter_space(KS_MESH *mesh);

/* Sets the parent of the KS_MESH class record to KS_GOB and stores it in
 * the registry under id 15. */
KS_API ks_class_record *ks__register_MESH_ID(ks_class_record **registry);

KS_END_DECLS

#endif
