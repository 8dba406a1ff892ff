/* Looking up crossing records of a boolean run: the per-edge record of a
 * trimming edge, the crossing at an edge end, the matching crossing of the
 * other side, the face hit of a point on a face, the vertex id already given
 * around a vertex, and snapping the two sides' lists together at shared
 * vertices.
 *
 * The vertex id of a crossing point is its field `code` (0: none yet). */
#ifndef KS_BOOLEAN_CROSSING_LOOKUP_H
#define KS_BOOLEAN_CROSSING_LOOKUP_H

#include "topology/crossings/face_edge_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* The per-edge record of te in the crossing list held by the handle list,
 * or of te's twin when te has a twin and no 3-D curve of its own; null when
 * there is none (or for a null te or list).  The walk stops once the
 * records' edges pass the one sought in the list's address order. */
KS_API ks_tefxde *ks_tefxde_find(ks_tedge *te, ks_tefxdh *list);

/* The crossing point of te at its end (which 0) or its start (which 1) in
 * the loop direction of te's face: the last point of the edge's ring when
 * te's revedge equals its face's flipnorm and which is 0, or when they
 * differ and which is 1; otherwise the first.  Whether the point lies at the
 * vertex is not tested.  Null when te has no record or no points. */
KS_API ks_tefxdp *ks_tefxdp_find_end(int which, ks_tedge *te, ks_tefxdh *list);

/* The crossing point of the other side that matches the crossing P of teA:
 * with TB the boundary edge of P's first face hit, the point of TB's record
 * in list at that hit's parameter on TB (within KS_tol_knot) whose first
 * hit's parameter on its boundary edge lies within 1000 KS_tol_knot of P's
 * t and which has a hit on the boundary edge teA.  That hit becomes the
 * head of the point's ring.  Null when any step fails. */
KS_API ks_tefxdp *ks_tefxdp_find(ks_tedge *teA, ks_tefxdp *P, ks_tefxdh *list);

/* The match ks_tefxdp_find seeks, the same from either side: the point of
 * TB's record in list whose 3-D point lies within KS_tol_dist of P's, at a
 * parameter within 1000 KS_tol_knot of P's hit's on TB, with a hit on teA
 * at a parameter within 1000 KS_tol_knot of P's t; the nearest such.  Two
 * edges crossing at a grazing angle fix their crossing along either edge
 * only to the rounding over the angle, so that one side's parameters may
 * miss the other's by more than KS_tol_knot where ks_tefxdp_find, asked
 * from the other side, still answers.  That hit becomes the head of the
 * point's ring.  Null when there is none. */
KS_API ks_tefxdp *ks_tefxdp_find_near(ks_tedge *teA, ks_tefxdp *P, ks_tefxdh *list);

/* The face hit of P on face.  On a surface closed or periodic in u or v the
 * hit's uv must also lie within KS_tol_knot of uv in the sum of absolute
 * coordinate differences.  Null when none. */
KS_API ks_tefxd *ks_tefxd_find(ks_face *face, const double *uv, ks_tefxdp *P);

/* The vertex id already given at the vertex where te0 arrives (crossing
 * P0) and te1 leaves (crossing P1): P0's, else P1's, else the id found on
 * the ends of the edges around the vertex (walked through twins one way,
 * and the other way when the first walk runs off an open fan); 0 when none.
 * Each walk ends when it comes back to an edge it has passed, so a closed
 * fan that never meets te1 is walked once round. */
KS_API int ks_find_V_id(ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1, ks_tefxdh *list);

/* Snaps the parameters of both crossing lists at vertices shared by the
 * two sides: for a crossing of one side at an end of its edge lying on an
 * end of a boundary edge of the other side, the other side's crossings at
 * that point get their t and their boundary parameters on this side's face
 * snapped to the nearer ends of their edges.  Run both ways.  Always 0. */
KS_API int ks_tefxhs_consistent(ks_tefxdh *listA, ks_tefxdh *listB);

KS_END_DECLS

#endif
