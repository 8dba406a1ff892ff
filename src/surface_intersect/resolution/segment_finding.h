/* Segment finding: whether the intersection points that lie in a pair of
 * bispan pieces can be joined directly into runs of the traced curve, or
 * whether the pair holds no curve at all, so that the resolution need not
 * split it further.
 *
 * A start is a record with ks_q_xssd_soe -1, an end one with 1; a run goes
 * from a start to an end.  The undistributed ring is xssd0 of the
 * ks_Hspsp.  A touching common normal is one of the span pair's common
 * normals with |dist| < KS_tol_dist that lies in both pieces; the pair's
 * inactive points are those of its inact0 ring that lie in both pieces
 * (ks_num_xssd_cnorm_inact counts both). */
#ifndef KS_SURFACE_INTERSECT_SEGMENT_FINDING_H
#define KS_SURFACE_INTERSECT_SEGMENT_FINDING_H

#include "core/api.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/resolution/resolution_pieces.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

/* Settles the pair of pieces pieceA (of hspsp->srfA) and pieceB (of
 * hspsp->srfB) of the span pair spAspB, whose intersection points are the
 * ring *ring, at splitting depth depth (1 for an unsplit pair) of at most
 * limit.  1: the pair is settled, either because runs of its points (and
 * of the undistributed points they need) were added to the point-segment
 * list *psegs, or because it holds no curve; 0: it is to be split further,
 * also when a failure set *err.
 *
 * By the number of points in the ring: none, the pair is settled when the
 * pieces cannot meet within tol, when at the top level no common normal can
 * exist between the two bispans, when it holds exactly one inactive point
 * or touching common normal and no loop (at the top level only when the
 * span pair has no common normal at all), or when at the top level an edge
 * run joins the points at its inactive points (or such a run is listed);
 * one, it is joined to its mate at the pair's one inactive point or
 * touching common normal; two, a start and an end are joined when they
 * meet at one point with one direction, lie on one iso line of both pieces,
 * or their tangents run along the chord (cosines above 0.25; at the depth
 * limit any pair that is not degenerate); three or four around a touching
 * point, starts and ends are matched one to one through it; four without
 * one, two starts and two ends are matched by their tangents when the
 * chords keep clear of each other and, below the depth limit, no common
 * normal lies in both pieces; five or more are always split.  A pair
 * holding a separated common normal about which a closed loop may lie is
 * always split.
 *
 * *ring may change (records joined into runs leave it, mates taken from the
 * undistributed ring enter it); records taken from the undistributed ring
 * go back to it whenever a case gives up.  *err is never cleared.  Null
 * arguments, a non-finite or negative tol, a piece without a patch, a ring
 * whose links are broken, and a piece box or a segment refused for memory
 * answer 0 with *err set (0 alone for a null err). */
KS_API int ks_find_segs(int depth, int limit, ks_Hspsp *hspsp, ks_xss_piece *pieceA,
                        ks_xss_piece *pieceB, ks_xssd **ring, double tol,
                        ks_xss_spAspB *spAspB, ks_xss_ptseg **psegs, int *err);

KS_END_DECLS

#endif
