/* Closed forms of two surface pairs: two bounded circular cylinders and two
 * planar patches.  Both append what they find to the surface pair's
 * KS_XSS_3D_HEADER: straight lines to x_crvs, isolated points to x_pts and
 * the boundary of a coplanar overlap to x_crvs_ov (each list made when
 * absent).  A call that fails leaves the header as it was. */
#ifndef KS_SURFACE_INTERSECT_CYLINDER_PLANE_PAIRS_H
#define KS_SURFACE_INTERSECT_CYLINDER_PLANE_PAIRS_H

#include "core/api.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/records/intersection_records.h"

KS_BEGIN_DECLS

/* The foot Q (3 doubles) of the point P on the infinite cylinder of the
 * record pro: P's foot F on the axis line moved to the radius along P - F.
 * 1, or 0 (Q untouched) when P lies within KS_tol_dist of the axis or an
 * argument is null. */
KS_API int ks_pt_to_cyl(const double *P, const ks_pro_cyl *pro, double *Q);

/* Two bounded cylinders (both surfaces of analytic type 2).  1 when settled:
 * no intersection, or the tangent line(s) whose end points lie on both
 * bounded cylinders appended to x_crvs (a line leaving either cylinder is
 * not reported).  0 when declined: a general curve, coincident cylinders,
 * and a touching point, which is appended to x_pts when it lies on both
 * bounded cylinders and still leaves the pair to the general method.  0 with
 * *err non-zero on failure (refused memory: 1; a failing on-surface test:
 * its flag); *err is 0 otherwise.  A null header, surfaces of another type
 * or without a cylinder record give 0. */
KS_API int ks_x_cyl_cyl(KS_XSS_3D_HEADER *hdr, int *err);

/* Two planar patches, each taken as the quadrilateral of its first four
 * control points (first node, its u neighbour, that node's v neighbour and
 * the first node's v neighbour).  Crossing planes give the piece of their
 * common line inside both quadrilaterals, a line in x_crvs, or its point in
 * x_pts when the piece has shrunk to a point; coplanar patches give the
 * edges of the overlap, chained end to start, as one curve in x_crvs_ov,
 * except that a single shared edge goes to x_crvs.  1; 0 for a null header,
 * patches that are not 3-D, lack those four control points or hold a
 * non-finite coordinate, and when memory is refused (the header then
 * unchanged). */
KS_API int ks_x_pl_pl(KS_XSS_3D_HEADER *hdr);

KS_END_DECLS

#endif
