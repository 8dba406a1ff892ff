/* A tessellation mesh handed to a host as arrays or as curves. */
#ifndef KS_TESSELLATE_EXPORT_TSS_MESH_EXPORT_H
#define KS_TESSELLATE_EXPORT_TSS_MESH_EXPORT_H

#include "core/api.h"
#include "tessellate/tss_mesh.h"

KS_BEGIN_DECLS

struct ks_crvs_list;

/* The mesh as arrays: the vertices in ring order (each vertex's flag set to
 * its index); per polygon in ring order the index of its first entry and its
 * edge count; per edge its start (u, v) (mapped to [0, 1] over the object's
 * domain when normalise is set and the domain has width and height), its
 * start-vertex index and, when ends is not null, its start end record.
 * 0 when done; -1 when memory runs out or a count overflows (every output
 * then null / 0).  Freed with ks_tss_vlist_vpar_dealloc. */
KS_API int ks_tss_vlist_vpar(ks_ob *object, KS_TSS_MESH *mesh, int *num_vert, ks_tss_vert ***verts,
                             ks_tss_end ***ends, int *num_poly, int **poly_start, int **poly_num_edge,
                             int *num_edge, int **edge_vert, double **u, double **v, int normalise);
KS_API void ks_tss_vlist_vpar_dealloc(int num_vert, ks_tss_vert ***verts, ks_tss_end ***ends, int num_poly,
                                      int **poly_start, int **poly_num_edge, int num_edge, int **edge_vert,
                                      double **u, double **v);
/* As ks_tss_vlist_vpar without the end records. */
KS_API int ks_tss_vlist(ks_ob *object, KS_TSS_MESH *mesh, int *num_vert, ks_tss_vert ***verts, int *num_poly,
                        int **poly_start, int **poly_num_edge, int *num_edge, int **edge_vert, double **u,
                        double **v, int normalise);
KS_API void ks_tss_vlist_dealloc(int num_vert, ks_tss_vert ***verts, int num_poly, int **poly_start,
                                 int **poly_num_edge, int num_edge, int **edge_vert, double **u, double **v);

/* One curve per polygon, one line per edge: in parameter space (dimension
 * 2) or model space (3).  A zero-length edge becomes a circle around its
 * start (radius 0.001 in parameter space, 0.01 in model space).  Null when
 * memory runs out or the dimension is neither 2 nor 3. */
KS_API struct ks_crvs_list *ks_tss_mesh_crvL_linear(int dimension, KS_TSS_MESH *mesh);

KS_END_DECLS

#endif
