/* New trimming edges from the point segments of a face pair: each segment,
 * already cut to run between two boundary crossings inside both faces, is
 * fitted piece by piece (one piece per pair of bispans it passes through)
 * into a 3-D curve and a parameter-space curve on each surface, joined into
 * single splines, and handed out as a twin pair of new trimming edges. */
#ifndef KS_BOOLEAN_POINT_SEGMENT_EDGES_H
#define KS_BOOLEAN_POINT_SEGMENT_EDGES_H

#include "object/intersection/face_intersection_records.h"
#include "core/api.h"
#include "surface_intersect/records/surface_pair_records.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Turns every point segment of segs (fit tolerance segs->ftol) into a twin
 * pair of new trimming edges appended to *nteA (face A's, owning the 3-D
 * curve, e_tol the largest 3-D deviation, pe_tol the largest on A, region
 * codes 1 / -1) and *nteB (no 3-D curve, the same e_tol, pe_tol on B, codes
 * -1 / 1); vertex ids and tangency codes from the segment's end points.
 * The rings and the curve-segment slot of segs are emptied first.  A
 * segment whose pieces cannot be fitted, or of fewer than two points,
 * yields nothing.  Surfaces that are periodic in a direction are treated as
 * closed there during the call and put back.  Returns the number of pairs
 * made; 0 without point segments (the rings then untouched).  When memory
 * is refused *err is set and the pairs made so far stay in the rings. */
KS_API int ks_xff_te_psegs(ks_face *fA, ks_face *fB, ks_Hspsp *ctx, KS_XSS_HEADER *segs,
                           KS_TEDL **nteA, KS_TEDL **nteB, int *err);

KS_END_DECLS

#endif
