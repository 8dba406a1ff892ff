// A straight segment against a face on an affine planar patch, in closed
// form: the crossing point, its parameters by the inverse of the affine map,
// then the face's loops.  Answers only where the general trimming-edge/face
// intersection cannot answer otherwise (a transversal crossing well away
// from the face's boundary edges and from the segment's start); anything
// else is left to it.
#ifndef KS_TOPOLOGY_PLANAR_SEGMENT_CROSSING_H
#define KS_TOPOLOGY_PLANAR_SEGMENT_CROSSING_H

#include "object/topology/topology_records.h"

namespace ks {

// What a closed form made of a segment against a face.
enum class ClosedForm {
    none,   // the segment does not meet the face
    found,  // crossings, each with the side the segment comes from
    unsure, // not settled here: ask the general intersection
};

// The segment A -> B against the face, as the general intersection with
// tolerance tol would see it.  found: one crossing, *X the crossing and *side_in the side
// code before it (1 the segment comes from the side the face's normal
// points to, -1 from the other), *at_end when the crossing is B itself (B
// lies on the face's plane).  Only a bilinear single-patch parallelogram
// is answered; every other surface is unsure.
ClosedForm planar_segment_crossing(const double A[3], const double B[3], ks_face *face, double tol, double X[3],
                                   int *side_in, bool *at_end);

} // namespace ks

#endif
