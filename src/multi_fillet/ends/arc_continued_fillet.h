/* A finished fillet continued across its side-1 edge by a circular arc:
 * each surface is rebuilt from arcs that start tangent to it on its side-0
 * edge, pass its side-1 edge and run on by a given angle. */
#ifndef KS_MULTI_FILLET_ARC_CONTINUED_FILLET_H
#define KS_MULTI_FILLET_ARC_CONTINUED_FILLET_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_srfs_list;

/* Replaces each surface of srfs (u along the rail, v across, the v-min
 * edge on side 0) in its cell by the surface swept by circular arcs that
 * leave its v-min edge tangent to it, pass the angular position of its
 * v-max edge and go on by angle degrees; arcs of degree 5 for a surface of
 * v degree 3, else of degree 7 bent to the surface's curvature across its
 * v-min edge.  The new surface is fitted with fit_iterations passes and at
 * most fit_max_spans u spans.  0 when every surface was replaced; -1 for a
 * null or empty list, a value that is not finite, or when the arcs or the
 * fit of a surface fail (that surface and the rest stay as they were,
 * earlier ones keep their replacements); -10 when stopped. */
KS_API int as_msf_xtd_fil_rail_by_arc(struct ks_srfs_list *srfs, double angle, double dist_tol,
                                      double angle_tol, int fit_iterations, int fit_max_spans);

KS_END_DECLS

#endif
