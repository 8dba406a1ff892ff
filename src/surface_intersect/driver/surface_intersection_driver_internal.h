// The steps of the driver that the exported forms run without a status,
// with one, for the driver and for tests.  C++ only, not exported.
#ifndef KS_SURFACE_INTERSECT_SURFACE_INTERSECTION_DRIVER_INTERNAL_H
#define KS_SURFACE_INTERSECT_SURFACE_INTERSECTION_DRIVER_INTERNAL_H

#include "surface_intersect/driver/surface_intersection_driver.h"

namespace ks {

// ks_xss_near_pts: 0, or -1 when a reference point could not be made for
// want of memory (the ring then holds the points made before).
int xss_near_pts(KS_XSS_HEADER *hsegs, ks_Hspsp *hspsp);

// ks_xss_extr_seg_cvs_pts: 0, or -1 when memory runs out; the header and
// the segment record are then as they were.
int xss_extr_seg_cvs_pts(KS_XSS_3D_HEADER *ssxh, KS_XSS_HEADER *hsegs, int copy);

// Whether a curve segment of hsegs ends where the two 3-D surfaces cross at
// an angle, away from every other segment end and from the surfaces' free
// edges: the trace then lost the stretch beyond that end.  ftol is the
// fitting tolerance the ends are compared with.  Also true when memory for
// the ends is refused: the answer is then not vouched for.
bool xss_lost_stretch(const KS_XSS_HEADER *hsegs, ks_surface *A, ks_surface *B, double ftol);

} // namespace ks

#endif
