/* Class KS_MESHEDGE: edge queries of the general polygon mesh, the edge's
 * tangents and its midpoint on the exact geometry. */
#ifndef KS_OBJECT_MESH_EDGE_CLASS_H
#define KS_OBJECT_MESH_EDGE_CLASS_H

#include "core/api.h"
#include "object/mesh/mesh_records.h"

KS_BEGIN_DECLS

/* The edge joining a and b in either direction; null when there is none. */
KS_API KS_MESHEDGE *ks_get_meshedge(KS_MESHVERTEX *a, KS_MESHVERTEX *b);
/* The start and end vertex, each when asked for; -1 for a null edge or when
 * a requested vertex is null. */
KS_API int ks_get_meshedge_vertex(KS_MESHEDGE *edge, KS_MESHVERTEX **start, KS_MESHVERTEX **end);
/* The coordinates of the start and end vertex; -1 on failure. */
KS_API int ks_get_meshedge_coord(KS_MESHEDGE *edge, double P0[3], double P1[3]);
/* Sets the coordinates of the start and then the end vertex; -1 on failure
 * (the end is not tried after a failed start). */
KS_API int ks_set_meshedge_coord(const double *P0, const double *P1, KS_MESHEDGE *edge);
/* The edge's label; 0 for a null edge. */
KS_API int ks_get_meshedge_label(KS_MESHEDGE *edge);
/* The objects and parameters of both vertices; -1 when either is free. */
KS_API int ks_get_meshedge_object(KS_MESHEDGE *edge, ks_ob **o0, double p0[2], ks_ob **o1,
                                  double p1[2]);
/* The stored tangents, or a third of the chord each way without them;
 * each output when given.  -1 for a null edge. */
KS_API int ks_get_meshedge_tangent(KS_MESHEDGE *edge, double T0[3], double T1[3]);
/* The midpoint of the edge: 0 the midpoint of the coordinates, 1 on the
 * common one-parameter object (its parameter in params[0]), 2 on the common
 * two-parameter object (params = (u, v)), with *owner that object; -1 on
 * failure. */
KS_API int ks_get_meshedge_midpoint(KS_MESHEDGE *edge, double P[3], ks_ob **owner, double params[2]);

KS_API ks_class_record *ks__register_MESHEDGE_ID(ks_class_record **registry);

KS_END_DECLS

#endif
