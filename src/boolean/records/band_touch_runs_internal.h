/* A stretch of a trimming edge within the tolerance of a boundary edge of
 * the other side, read as a run along that edge on the face the two edges
 * share a plane with but as one touch on the edge's other face, taken as
 * the touch on both faces; and such a stretch run along on both faces of
 * an edge that crosses out of and back into its faces, taken as one touch
 * on both sides, or run along on one face through the point where it
 * passes by the other, taken as that touch, or run along on both faces of
 * an edge that runs along one of its faces and pokes through the other,
 * taken as one touch on both sides. */
#ifndef KS_BOOLEAN_BAND_TOUCH_RUNS_INTERNAL_H
#define KS_BOOLEAN_BAND_TOUCH_RUNS_INTERNAL_H

#include "topology/crossings/face_edge_records.h"

namespace ks {

/* Where an edge E of one side touches a face F of the other once at a point
 * M of F's boundary edge C (from outside, within the tolerance), while its
 * crossings with C's other face G, just before and after M, run along C
 * between them (a block's edge along its side lying within the tolerance
 * inside a cylinder's tangent plane, against the disc and the lateral face
 * meeting at the bottom circle), and C reads the same against E's two
 * faces: the touch is kept on both faces.  The hit on G at the run's start
 * moves to M with the side it had before the run on both sides, the one at
 * the run's end is dropped, on E's list and on C's alike, and the touch
 * points' boundary parameters are set to each other's, so that the two
 * edges meet at one vertex of all four faces.  tol bounds the distance of
 * the two touch points.  Where C is closed and its ends lie at the touch
 * (a cylinder's base circle with its seam on the tangent ruling), C's touch
 * and its run along E are split across its ends: the hits through the ends
 * take the sides before and after the run, the run's two outer hits go.
 *
 * Where E instead runs along C on both of C's faces from a point a to the
 * next point b, while C's record, at two points next to each other within
 * tol of a and b, reads E's two faces crossed at E out and back in (C
 * poking through E by less than the tolerance, bowing off the chord
 * between by more than a thousandth of tol: a block's edge in the plane of
 * a frustum's base disc, the base circle a hair beyond it, neither of the
 * block's faces in that plane), the stretch is read as the one touch the
 * exact contact gives, halfway along it, on both lists: E's hits there
 * read no side, C's the side before the stretch doubled, and the hits at
 * the stretch's far end are dropped.
 *
 * Where E runs along C's twin on C's other face G from a point a through
 * a point m to the next point b, E passing by C's own face at C at m (a
 * tangent hit with no side, or in and straight out again), while C's
 * record reads, within tol of m, a touch of one of E's faces at E (a
 * block's edge within the tolerance of the lateral face of a frustum sunk
 * into the block by less than the tolerance, its rim touching the block's
 * side): the run is read as the touch at m, which the exact contact
 * gives.  The hits on G at a and b are dropped and m's hit on G takes the
 * side before the run.
 *
 * Where E runs along C on both of C's faces from a point p to a point r,
 * the points between holding hits on those faces at C only, while C's
 * record, at two points next to each other within tol of p and r, reads a
 * run along E on one of E's faces between them, on the same side of E's
 * other face before and after, C bowing off the chord between by more
 * than a thousandth of tol and no more than tol (a frustum sunk into a
 * block by less than the tolerance, its rim poking through the block's
 * side by less than it, its disc in the plane of the block's top): the
 * stretch is read as one touch halfway along it, on both lists; E's hits
 * there read no side, C's read the touch of E's other face from the side
 * before and the run along the first, and every other hit of the stretch
 * is dropped.
 *
 * Answers the number of stretches read so. */
int tefxhs_band_touches(ks_tefxdh *listA, ks_tefxdh *listB, double tol);

} // namespace ks

#endif
