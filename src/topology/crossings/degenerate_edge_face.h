/* A degenerate trimming edge against a face.
 *
 * A trimming edge lying on a pole of its surface (a domain side collapsed to
 * one point) has no 3-D curve: its whole image is the pole.  It meets a face
 * where the pole lies on the face; each branch along which the face's surface
 * leaves the pole into the edge's own face gives one crossing point. */
#ifndef KS_TOPOLOGY_DEGENERATE_EDGE_FACE_H
#define KS_TOPOLOGY_DEGENERATE_EDGE_FACE_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_tefxdp;

/* Crossings of the degenerate trimming edge te, lying on the pole on side i
 * (1 v-min, 2 u-max, 3 v-max, 4 u-min) of its own face's surface, with face,
 * the pole being the point P; tol is the distance within which the pole
 * counts as on the face's surface.
 *
 * *ring gets the ring of crossing points (null when there is none) and
 * *status 0, or 91 the face has no surface, 92 the pole's closest point on
 * the face's surface could not be found or its classification against the
 * face failed or was undecided, 93 the branches at the pole could not be
 * computed (also for an edge without face, surface or pedge, or a side
 * outside 1 .. 4); the ring is then null.  A pedge that is not one
 * non-rational one-span spline running along the pole side is reported
 * through the error hook (7396, location 1) and gives an empty ring with
 * status 0; refused memory for the crossing records is reported the same way
 * at location 2.  A tol below KS_tol_dist is raised to it.  Each crossing
 * point owns its branch record (sing); the first three X hold the branch's
 * limit normal of the edge's surface (nrmA) and the hit's N its 3-D
 * direction.  Returns *ring. */
KS_API struct ks_tefxdp *ks_x_te_sing_face_eps(int i, const double *P, ks_tedge *te, ks_face *face,
                                               double tol, struct ks_tefxdp **ring, int *status,
                                               int *err);

KS_END_DECLS

#endif
