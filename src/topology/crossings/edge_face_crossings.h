/* Trimming edge against face: where a trimming edge meets a face, each
 * meeting point classified against the face's trimming and against the faces
 * on both sides of the edge.  The booleans build their face/face crossing
 * data from these rings. */
#ifndef KS_TOPOLOGY_EDGE_FACE_CROSSINGS_H
#define KS_TOPOLOGY_EDGE_FACE_CROSSINGS_H

#include "core/api.h"

KS_BEGIN_DECLS

struct ks_tedge;
struct ks_face;
struct ks_tefxdp;

/* Crossing points of te with face, in rising edge parameter t, each with at
 * least one face hit on face (3-D point, t, s / s_twin on the edge's own and
 * twin p-curves, uv / uv_twin on the own and twin surfaces; per hit: uv on
 * face's surface, the boundary edge bte and its parameter bt when the point
 * lies on face's boundary, side codes before and after the point, tangency
 * codes with the own and twin faces).
 *
 * tol is raised to KS_tol_dist when smaller.  *ring: out, null when the edge
 * does not meet the face; it belongs to the caller (ks_db_tefxdpl).
 * *status: 0 normally; 1 when te or face is null (nothing else done); the
 * status of the pole case when the edge has no 3-D curve and lies collapsed
 * on a pole of its surface.  A failure reported through *err leaves *ring
 * null and nothing allocated.  An edge without 3-D curve that is not
 * collapsed on a pole meets nothing.  A straight edge (one spline of degree
 * 1) on a planar face is settled in exact tolerance KS_tol_dist whatever tol
 * is. */
KS_API void ks_x_te_face_eps(struct ks_tedge *te, struct ks_face *face, double tol,
                             struct ks_tefxdp **ring, int *status, int *err);

KS_END_DECLS

#endif
