/* Splitting a face along a 3-D curve lying on its surface: the curve is cut
 * at the face's edges, each inside piece becomes a boundary segment with
 * pcurves, and the segments are inserted into the face, making new faces,
 * holes, joins of loops or slots. */
#ifndef KS_TOPOLOGY_CURVE_ON_FACE_SPLITTING_H
#define KS_TOPOLOGY_CURVE_ON_FACE_SPLITTING_H

#include "core/api.h"
#include "topology/crossings/face_crossings.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_curve;

/* The crossing ring of crv with the face's edges (tolerance tol), each
 * inside piece holding in bnd its boundary segment (fitting tolerance
 * tol2), the segment and the edges it meets made to agree at their common
 * points.  snap non-zero first moves the curve onto the edges at its
 * crossings.  Null without an error for a curve whose splines are not
 * joined or when no ring is made; null with error 6189 (locations 1
 * crossings, 2 snapping, 3 segments) on failure, the ring freed. */
KS_API ks_cvxbnd *ks_crv_on_face(ks_face *face, struct ks_curve *crv, double tol, double tol2,
                                 int snap, int *err);

/* Moves the start (end 0) or end (end 1) of te's 3-D curve onto the surface
 * point of its pcurve's end, with the direction mapped from the pcurve's
 * tangent there.  The result of the curve edit: 0 when done. */
KS_API int ks_refit_e_endpt(ks_tedge *te, int end);

/* Inserts the segment of every record of ring into face (or a face split
 * off it before); new faces follow face in the shell's ring.  Counts the
 * new faces, joined loops and slots.  The number of new faces, -1 when all
 * three counts are 0, 0 on error (*err set). */
KS_API int ks_f_spl_bsegs(ks_face *face, ks_cvxbnd *ring, int *nfaces, int *njoins, int *nslots,
                          int *err);

/* Splits face along the 3-D curve crv on its surface (crossing tolerance
 * tol, fitting tolerance tol2).  The number of new faces, or -1 when no
 * face, join or slot was made; 0 when the curve could not be imprinted
 * (*err set).  An error during the insertion answers by the counts reached
 * with *err set. */
KS_API int ks_f_spl_jn_bnds(ks_face *face, struct ks_curve *crv, double tol, double tol2, int *err);

KS_END_DECLS

#endif
