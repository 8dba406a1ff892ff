/* Tangency of two faces at a pair of surface points, and which
 * representation of a trimming edge is exact. */
#ifndef KS_CURVE_INTERSECT_FACE_TANGENCY_H
#define KS_CURVE_INTERSECT_FACE_TANGENCY_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* How faces A and B meet at the points uvA of A's surface and uvB of B's,
 * given the unit surface normals nA and nB there: 0 transversal, 1 / -1
 * tangent with equal / opposite presented normals, 2 / -2 coincident with
 * equal / opposite orientation.  A point on the seam of a closed surface
 * stands for the sheets on both sides of it: the faces coincide when any
 * sheet of one lies on any sheet of the other there.  0 when a face or a
 * normal is null. */
KS_API int ks_ff_tan(ks_face *faceA, const double *uvA, const double *nA, ks_face *faceB,
                     const double *uvB, const double *nB);

/* Definition code of a trimming edge: 1 its 3-D curve is exact (e_tol 0),
 * 2 its p-curve is exact, 3 its twin's p-curve is exact, 4 no usable twin
 * or a smooth join with the twin, 5 the edge lies in no face, 6 a crease
 * with the twin.  0 for null. */
KS_API int ks_def_tedge(ks_tedge *te);

KS_END_DECLS

#endif
