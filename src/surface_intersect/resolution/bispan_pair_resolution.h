/* Resolution of the touching bispan pairs of a surface/surface pipeline run
 * into point segments.
 *
 * After the edge points and the common normals have been handed to the span
 * pairs, every touching pair of leaf bispans holds a ring of intersection
 * points.  Each pair is resolved on its own: when its points can be joined
 * directly into traced runs, they become point segments; otherwise one of
 * the two pieces is cut into halves along an iso-line, the new intersection
 * points on the cut line are found, each half takes its share of the points
 * and the halves are resolved in turn.  Points left over where the cutting
 * gives up go to the bispan-pair record's leftover ring, where a start and an
 * end that plainly belong to one run are still joined.  Last, the point
 * segments that run along a domain edge are brought into line.
 *
 * Start/end codes: a negative s_e_i starts a run along the point's dV, a
 * positive one ends it.
 *
 * The cutting is bounded: it stops twice the largest degree of the two
 * surfaces deep (5 in place of the degree for a surface with a procedural
 * evaluator), one level deeper for a rational surface and one level deeper
 * again for every cut made at a common normal, and never more than 16 levels
 * deep. */
#ifndef KS_SURFACE_INTERSECT_BISPAN_PAIR_RESOLUTION_H
#define KS_SURFACE_INTERSECT_BISPAN_PAIR_RESOLUTION_H

#include "core/api.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

/* Resolves every touching pair of leaf bispans of hspsp's two trees into
 * point segments at segs->pseg0; new intersection points take ++*vid_counter.
 * tol is the intersection tolerance.  Points that end in no segment stay in
 * their span pair's ring or go to hspsp->xssd0.  Returns 0.
 *
 * *err is set to 0 first.  -1: the host's abort hook asked to stop at its
 * poll before a leaf of srfA (the segments made so far stay in segs for the
 * caller); 5875: it asked to stop at the poll made on every 50th cutting
 * step; neither is reported to the error hook.  5880 (reported, location 1):
 * a cut value outside the bispan being cut; 5878 (reported, location 1 for
 * the side, 2 for the direction): a bad cut side or direction; 1: a null
 * argument or refused memory; any other code: that of a stage called.  On
 * every failure but the -1 one the point segments made so far are freed and
 * segs->pseg0 is null; the points still held by span pairs and by the
 * leftover ring stay there for the caller's freeing of hspsp.  The abort
 * count is kept per call, so calls on different work records do not share
 * it. */
KS_API int ks_xss_resolve(ks_Hspsp *hspsp, KS_XSS_HEADER *segs, double tol, int *vid_counter,
                          int *err);

KS_END_DECLS

#endif
