/* Class KS_MESHFACE: face queries of the general polygon mesh, reversal,
 * vertex normals and the face's triangle in a surface's parameter space. */
#ifndef KS_OBJECT_MESH_FACE_CLASS_H
#define KS_OBJECT_MESH_FACE_CLASS_H

#include "core/api.h"
#include "object/mesh/mesh_records.h"

KS_BEGIN_DECLS

struct ks_surface;

/* The vertices in face order, each when asked for; -1 when they cannot be
 * had. */
KS_API int ks_get_meshface_vertex(KS_MESHFACE *face, KS_MESHVERTEX **V1, KS_MESHVERTEX **V2,
                                  KS_MESHVERTEX **V3);
/* The three edges and their reverse bits, each when asked for; -1 for a null
 * face. */
KS_API int ks_get_meshface_edge(KS_MESHFACE *face, KS_MESHEDGE **e0, int *r0, KS_MESHEDGE **e1,
                                int *r1, KS_MESHEDGE **e2, int *r2);
/* The coordinates of V1, V2, V3; -1 on failure. */
KS_API int ks_get_meshface_coord(KS_MESHFACE *face, double P1[3], double P2[3], double P3[3]);
/* Sets the coordinates of V1, V2, V3; -1 on failure. */
KS_API int ks_set_meshface_coord(const double *P1, const double *P2, const double *P3,
                                 KS_MESHFACE *face);
/* The face's label; 0 for a null face. */
KS_API int ks_get_meshface_label(KS_MESHFACE *face);
/* The labels of V1, V2, V3, each negated when the edge leaving it in face
 * order is used by more than one face.  0; -1, -2, -3 for an unlabelled V1,
 * V2, V3 (the last that applies); -4 when the vertices cannot be had. */
KS_API int ks_get_meshface_vertex_label(KS_MESHFACE *face, int *l1, int *l2, int *l3);
/* Reverses the face's direction; -1 for a null face. */
KS_API int ks_reverse_meshface(KS_MESHFACE *face);
/* The (unnormalised) normals at V1, V2, V3 from the edges' tangents, each
 * when asked for; -1 when a tangent cannot be had. */
KS_API int ks_get_meshface_normal(KS_MESHFACE *face, double N1[3], double N2[3], double N3[3]);
/* The surface under the face and the parameters of V1, V2, V3 on it;
 * *flipped 1 when the face they lie on has a flipped normal.  0, or a
 * negative code. */
KS_API int rma_get_meshface_uv(KS_MESHFACE *face, struct ks_surface **surface, int *flipped,
                               double uv1[2], double uv2[2], double uv3[2]);
/* 0 when the face runs counter-clockwise in its surface's parameter space
 * (clockwise on a face with a flipped normal), 1 the other way, 2 for a
 * triangle of zero area; the negative answer of rma_get_meshface_uv. */
KS_API int rma_check_meshface_orientation(KS_MESHFACE *face);

KS_API ks_class_record *ks__register_MESHFACE_ID(ks_class_record **registry);

KS_END_DECLS

#endif
