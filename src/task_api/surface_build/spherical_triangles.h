/* The face of a sphere bounded by the three great-circle arcs between three
 * points. */
#ifndef KS_TASK_API_SPHERICAL_TRIANGLES_H
#define KS_TASK_API_SPHERICAL_TRIANGLES_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* The triangle p, q, r on the sphere (centre, radius): a face of a sphere
 * patch split along three rational quadratic great-circle arcs, the piece
 * that holds the triangle's centroid (projected onto the sphere).  Its
 * normals point away from the centre for inward 0 and toward it for
 * inward 1.  tolerance is the split's 3-D tolerance.
 *
 * 0 with a new face in *out; -1 the longest edge is too short to give an
 * axis; -2 no sphere patch; -3 no normal at its middle, or the centroid at
 * the centre; -4 the centroid has no closest point on the patch; -5, -7,
 * -9 the first (q to r), second (r to p), third (p to q) arc cannot be
 * constructed (ends opposite or coincident), -6, -8, -10 its record cannot
 * be made; -11 the split along the arcs failed.  *out null on failure
 * (also -1 for a null argument). */
KS_API int KSI_triangleSphere(double centre[3], double radius, double p[3], double q[3], double r[3], int inward,
                              double tolerance, ks_face **out);

KS_END_DECLS

#endif
