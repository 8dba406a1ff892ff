/* Face borders that follow the edge curves: each trimming edge of a face
 * (each open, regular side of a bare surface) is approximated by a polyline
 * fitted to its 3-D curve, the mesh edges along it are split at the
 * polyline's vertices, and every mesh vertex on it is moved onto the
 * polyline. */
#ifndef KS_TESSELLATE_FACE_TSS_EDGES_AS_CURVES_H
#define KS_TESSELLATE_FACE_TSS_EDGES_AS_CURVES_H

#include "core/api.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_mesh.h"

KS_BEGIN_DECLS

struct ks_tss_obp;

/* 0 when done (at once with use_fsrf_edge_as_crv off); -1 when the
 * context's object is neither a face nor a surface; -2 when memory runs out
 * or an evaluation fails while the mesh is being split (the mesh then stays
 * a valid mesh, partly treated).  An edge or side whose polyline cannot be
 * fitted is left as it is. */
KS_API int ks_tss_face_edges_as_crvs(struct ks_tss_obp *context, ks_tss_setup *setup, KS_TSS_MESH *mesh);

KS_END_DECLS

#endif
