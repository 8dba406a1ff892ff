/* The boundary polygon of a face tessellation: the one polygon that is the
 * whole face before anything is cut.
 *
 * For a face its edges follow every trimming edge of every boundary loop
 * (outer loop first, each loop in ring order), twins linked where a
 * trimming edge meets its own twin in the same loop; seams of a closed
 * surface are labelled as iso edges of the domain sides; a loop of fewer
 * than three edges (one trimming edge from a vertex back to itself, or two
 * between the same two vertices) has its edges without twin in the face
 * split at the middle of their parameter-space curves, the longest first,
 * until it has three vertices however few iso lines cross it.  For a bare
 * surface it is the domain rectangle, counter-clockwise from (umin, vmin),
 * its sides labelled as iso edges and, on a closed direction, its opposite
 * sides sharing their corners and linked as twins. */
#ifndef KS_TESSELLATE_FACE_TSS_BND_POLY_H
#define KS_TESSELLATE_FACE_TSS_BND_POLY_H

#include "core/api.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_eval_context.h"
#include "tessellate/tss_mesh.h"

KS_BEGIN_DECLS

/* Builds the boundary polygon of the context's object into poly (already
 * in mesh, without edges), its vertices and edges added to mesh.  num_u
 * and num_v are the lengths of the driver's u and v iso lists (the last
 * index labels the u-max and v-max sides).  Points come from point_cb with
 * user when given, else from the surface.  0 when done; -1 when memory runs
 * out or a point cannot be evaluated (what was added stays in the mesh, to
 * be freed with it). */
KS_API int ks_tss_bnd_poly_srf_cb(ks_tss_obp *context, ks_tss_setup *setup, KS_TSS_MESH *mesh,
                                  ks_tss_poly *poly, int num_u, int num_v, ks_tss_pt_cb point_cb,
                                  void *user);

KS_END_DECLS

#endif
