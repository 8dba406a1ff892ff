/* Crossings of the trimming edges of one face or shell with the faces of
 * another, collected per edge: the first stage of the shell booleans, the
 * plane sections of shells and the face/face intersection. */
#ifndef KS_BOOLEAN_EDGE_FACE_CROSSINGS_H
#define KS_BOOLEAN_EDGE_FACE_CROSSINGS_H

#include "topology/crossings/face_edge_records.h"
#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* Intersects every trimming edge of A (a KS_FACE or KS_SHELL) with every
 * face of B (a KS_FACE or KS_SHELL) that it can reach, and merges the
 * crossings found into the edges' records of the handle list
 * (ks_tefxd_add).  Boxes widened by 2 KS_tol_dist prune B's faces against
 * A, A's faces against each face of B, and each edge (its curve's box,
 * widened further to the edge's or its twin's e_tol) against the face; an
 * edge without 3-D curve counts only when it is collapsed on a surface pole
 * (its pole point then near the face's box) or, with use_twin_curve set,
 * when its twin lies in another face and holds the curve.  tol goes to
 * ks_x_te_face_eps (which raises it to KS_tol_dist).
 *
 * Nothing is done when *err is set on entry.  *err = -1 when A or B is of
 * another class (nothing reported); 1 when a box cannot be had, or when a
 * trimming edge of A or B flagged mono has a p-curve spline that does not
 * run monotone in u and in v (the point/face tests would put points inside
 * its face outside it; nothing is intersected); else as
 * ks_x_te_face_eps or ks_tefxd_add set it, which ends the pass.  Crossings
 * added before a failure stay in the list. */
KS_API void ks_x_tes_faces(ks_ob *A, ks_ob *B, double tol, int use_twin_curve, ks_tefxdh *list, int *err);

KS_END_DECLS

#endif
