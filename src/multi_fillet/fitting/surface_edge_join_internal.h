// Making two fitted fillet surfaces share the edge where one ends and the
// next begins, and, within limits, meet there tangent-continuously.
#ifndef KS_MULTI_FILLET_SURFACE_EDGE_JOIN_INTERNAL_H
#define KS_MULTI_FILLET_SURFACE_EDGE_JOIN_INTERNAL_H

#include "object/surface/surface_record.h"

namespace msf {

// Joins A's u-max edge to B's u-min edge.  The paired control points of
// the two edge columns must lie within dist_tol (else -1, nothing changed);
// each pair then becomes its midpoint in both.  0 when the normals along
// the edge then agree within angle_tol; -2 when they differ by more than
// ten times angle_tol or cannot be evaluated (the edge stays shared); 1
// when the edge points were moved, by at most dist_tol / 10 on the first
// row, dist_tol / 2 on the second and 10 dist_tol elsewhere, towards the
// lines between the neighbouring inner columns.
int join_srf_edges(ks_surface *A, ks_surface *B, double dist_tol, double angle_tol);

} // namespace msf

#endif
