// A straight segment against a face on a whole circular cylinder (a
// rational quadratic circle swept straight along its axis), in closed form:
// the roots of a quadratic, their parameters on the surface, then the
// face's loops.  Answers only where the general trimming-edge/face
// intersection cannot answer otherwise; anything else is left to it.
#ifndef KS_TOPOLOGY_CYLINDER_SEGMENT_CROSSINGS_H
#define KS_TOPOLOGY_CYLINDER_SEGMENT_CROSSINGS_H

#include "object/topology/topology_records.h"
#include "topology/classification/planar_segment_crossing.h"

namespace ks {

struct SegmentCrossing {
    double X[3];
    int side_in; // 1 the segment comes from the side the face's normal points to, -1 the other
    bool at_end; // the crossing is the segment's far end
};

// The segment A -> B against the face, as the general intersection with
// tolerance tol would see it: none, found (*n crossings in out, in rising
// order along the segment, at most two) or unsure.  The segment must start
// well off the surface, cross it at clear angles away from the face's
// boundary edges and the surface's rims, and end either well off it or on
// it (a point evaluated on the face).  Every surface other than a whole
// cylinder, degree 2 around and 1 along, is unsure.
ClosedForm cylinder_segment_crossings(const double A[3], const double B[3], ks_face *face, double tol,
                                      SegmentCrossing out[2], int *n);

} // namespace ks

#endif
