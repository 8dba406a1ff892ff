/* Class KS_MESHVERTEX: vertices of the general polygon mesh that lie on
 * kernel objects, and reading and changing a vertex. */
#ifndef KS_OBJECT_MESH_VERTEX_CLASS_H
#define KS_OBJECT_MESH_VERTEX_CLASS_H

#include "core/api.h"
#include "object/mesh/mesh_records.h"

KS_BEGIN_DECLS

/* A new vertex (long form, a ring of one, no edges) on the one-parameter
 * object at t, its coordinates the object's point there.  On a trimming edge
 * param[1] is the matching parameter of its parameter-space curve (t when it
 * cannot be found), else t.  Null when the object cannot be evaluated at t
 * or memory runs out. */
KS_API KS_MESHVERTEX *ks_bld_meshvertex_one(ks_ob *object, double t);
/* A new vertex on the two-parameter object at (u, v); null when the object
 * cannot be evaluated there or memory runs out. */
KS_API KS_MESHVERTEX *ks_bld_meshvertex_two(ks_ob *object, double u, double v);

/* Puts a vertex that lies on an object onto another object: -1 for a null
 * object, vertex or params, a free vertex, or an object with neither one nor
 * two parameters; else 0.  The coordinates stay. */
KS_API int ks_set_meshvertex_object(ks_ob *object, const double *params, KS_MESHVERTEX *vertex);
/* The vertex's object and both parameters; -1 for a free vertex or a null
 * argument. */
KS_API int ks_get_meshvertex_object(KS_MESHVERTEX *vertex, ks_ob **object, double params[2]);
/* Sets the coordinates ((0, 0, 0) for a null P); on a vertex on an object
 * also marks them as set explicitly.  -1 for a null vertex. */
KS_API int ks_set_meshvertex_coord(const double *P, KS_MESHVERTEX *vertex);
/* -1 for a null vertex or P; else the coordinates into P; 0. */
KS_API int ks_get_meshvertex_coord(KS_MESHVERTEX *vertex, double P[3]);
/* The vertex's label; 0 for a null vertex. */
KS_API int ks_get_meshvertex_label(KS_MESHVERTEX *vertex);

KS_API ks_class_record *ks__register_MESHVERTEX_ID(ks_class_record **registry);

KS_END_DECLS

#endif
