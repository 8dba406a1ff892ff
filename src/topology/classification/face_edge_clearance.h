// How far a point of a face lies from the face's boundary edges.
#ifndef KS_TOPOLOGY_FACE_EDGE_CLEARANCE_H
#define KS_TOPOLOGY_FACE_EDGE_CLEARANCE_H

#include "object/topology/topology_records.h"

namespace ks {

// The largest own tolerance (edge plus p-curve) of the face's boundary
// edges; negative when an edge has no 3-D curve or one is not finite.
double edge_tolerance(ks_face *face);

// The margin the closed forms of a segment against the face keep from
// tangency, the surface's rims and the face's edges: a thousand times the
// tolerance (at least KS_tol_dist) and 200 times the edges' own tolerance;
// negative when that is not known or not finite.
double crossing_margin(ks_face *face, double tol);

// Every boundary edge of the face lies farther than reach from the face
// point X at (u, v): judged by the boxes of the edges' 3-D curves, and for
// an edge whose box comes that near by the edge/point measurement of the
// face classification, searching as far as reach.  False too when an edge
// has no box or cannot be measured.
bool clear_of_edges(ks_face *face, double u, double v, const double X[3], double reach);

} // namespace ks

#endif
