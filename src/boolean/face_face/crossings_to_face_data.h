/* Turning the trimming-edge/face crossings of a boolean, section or
 * face/face run into face/face data: for every pair (face A, face B) the
 * points where an intersection curve of the two faces starts or ends at the
 * boundary of one of them (or at a pole), with its direction, the uv data on
 * both surfaces, the edges it lies on and the orientation of the new edges.
 *
 * Field use of ks_ffxd here: V_id0/V_id1 the vertex ids seen from A and
 * from B, P the point, D the unit direction of the intersection curve, dir0
 * the start/end code (-2 a curve starts here and runs along D, 2 one ends
 * here arriving along D, -3/3 the same at a pole), dir1 the tangency code of
 * the crossing (0 transversal), uvA/uvB and duvA/duvB the points and the
 * unit directions mapping to D on the two surfaces, flagA/flagB set when the
 * new edge on face A, resp. B, runs against D, teA/teB and tA/tB the edges
 * the point lies on with their parameters (null and 0 for none), codeA and
 * codeB the side codes of the edge classifications (0 for none).
 *
 * The direction helpers ks_set_dir_ffx and ks_set_pdir_ffx are declared in
 * boolean/crossing_directions.h. */
#ifndef KS_BOOLEAN_CROSSINGS_TO_FACE_DATA_H
#define KS_BOOLEAN_CROSSINGS_TO_FACE_DATA_H

#include "boolean/face_face/crossing_directions.h"
#include "topology/crossings/face_edge_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* Fills the face/face data held by ffxdh from the crossing lists of side A
 * (listA: edges of A against faces of B) and side B.  *V_count is the run's
 * vertex counter: a new vertex takes *V_count + 1, stored back.  both_sides
 * set: every crossing stands for the faces on both sides of its edge (lists
 * built from the edges owning their 3-D curves); 0: for the edge's own face,
 * and its twin's only when that is the same face (a seam).
 *
 * Crossing points get vertex ids (their field code), some are snapped to a
 * common point with the other side's, and the face hit matched to a face
 * becomes the head of its point's ring; the lists stay the caller's.  All
 * records made with one vertex id k get the average of their points, for
 * k = 1, 2, ... up to the first id no record carries.
 *
 * Returns 0, or the number of the last crossing case whose treatment
 * failed (1 edge through face, 3 edge across edge, 4 edge through vertex,
 * 5 vertex inside face, 6 vertex on vertex, 7 edge collapsed at a pole);
 * the run goes on after a failure and the records already made stay.
 * Evaluation failures, missing matching crossings, parallel normals and
 * poles drop a point without report.  8 (nothing done) for a null list,
 * handle or counter. */
KS_API int ks_tef_to_ff(ks_tefxdh *listA, ks_tefxdh *listB, int *V_count, ks_ffxdh *ffxdh,
                        int both_sides);

KS_END_DECLS

#endif
