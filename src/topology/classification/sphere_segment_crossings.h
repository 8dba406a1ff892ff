// A straight segment against a face on a sphere (a rational surface every
// patch of which lies on one sphere), in closed form: the roots of a
// quadratic, their parameters on the surface, then the face's loops.
// Answers only where the general trimming-edge/face intersection cannot
// answer otherwise; anything else is left to it.
#ifndef KS_TOPOLOGY_SPHERE_SEGMENT_CROSSINGS_H
#define KS_TOPOLOGY_SPHERE_SEGMENT_CROSSINGS_H

#include "object/topology/topology_records.h"
#include "topology/classification/cylinder_segment_crossings.h"

namespace ks {

// The segment A -> B against the face, as the general intersection with
// tolerance tol would see it: none, found (*n crossings in out, in rising
// order along the segment, at most two) or unsure.  The segment must start
// well off the sphere, cross it at clear angles away from the face's
// boundary edges, at points the surface passes through once, and end
// either well off it or on it (a point evaluated on the face).  A surface
// is taken for a sphere only when it is rational of degree 2 to 4 each
// way, with at most 8 patches and positive weights and data small enough
// to be remembered (a surface's sphere is found once a thread while it is
// remembered), and every patch meets one sphere within rounding at
// (2 mu + 1) x (2 mv + 1) points (where |S - c|^2 - r^2, times the squared
// weight a polynomial of that many coefficients, then vanishes
// everywhere) without folding over; every other surface is unsure.
ClosedForm sphere_segment_crossings(const double A[3], const double B[3], ks_face *face, double tol,
                                    SegmentCrossing out[2], int *n);

} // namespace ks

#endif
