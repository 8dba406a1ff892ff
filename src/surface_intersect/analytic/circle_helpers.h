/* Circles against surfaces' knot lines and bounded surfaces: the planes of
 * knot lines, the points where a circle crosses them, a circle spline broken
 * at given points, and the trimming of a circle spline to the spans that lie
 * on both surfaces of an intersection header. */
#ifndef KS_SURFACE_INTERSECT_CIRCLE_HELPERS_H
#define KS_SURFACE_INTERSECT_CIRCLE_HELPERS_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/records/intersection_records.h"

KS_BEGIN_DECLS

/* The plane of the knot line u = k (dir 0) or v = k (dir 1) of a surface:
 * a point P of the line and the unit normal N (3 doubles each).  A line of
 * degree 1 gives the plane spanned by its direction and the cross
 * derivative; a curved line the plane of its derivatives at the first two
 * knot values.  1, or 0 when the plane cannot be made (short vectors, a
 * failed evaluation, null or non-finite input). */
KS_API int ks_srf_uv_pln(ks_surface *srf, int dir, double k, double *P, double *N);

/* Appends to the point list (dimension 4, the fourth coordinate spare) the
 * points where the circle (centre, unit axis, radius) crosses the planes of
 * the surface's knot lines and lies on the surface near that knot line;
 * points within KS_tol_dist of a listed one are not added again.  partol is
 * the circle/plane parallel tolerance.  *err from the on-surface test ends
 * the walk (what was appended stays); *err = 1 for refused memory or a
 * null list. */
KS_API void ks_x_cirsrf_knpl(ks_surface *srf, const double *centre, const double *axis,
                             double radius, double partol, ks_cp_list *list, int *err);

/* The arc from S about the axis through the angle sweep as one circle
 * spline (special form 3) in a new curve, broken at the angles of the
 * points of the list (dimension 4; may be null or empty).  The list's
 * points are given their angles as fourth coordinates and sorted by them.
 * Null when the arc cannot be made or memory is refused. */
KS_API ks_curve *ks_cir_kn_at_pts(const double *centre, const double *axis, double radius,
                                  const double *S, double sweep, ks_cp_list *list);

/* Adds the spans of the spline that lie on both surfaces of the header
 * (tested at their mid-parameter points) to x_crvs, joined into chains, and
 * the points where it only touches both to x_pts: a span end on both
 * surfaces between two dropped spans, or at an end of an open spline (lists
 * made when absent).  *err = 0 on success.  A flag of an on-surface test,
 * or 1 for refused memory, a failed evaluation or null arguments, ends the
 * walk and leaves the header as it was. */
KS_API void ks_xss_bs_trim(KS_XSS_3D_HEADER *ssxh, ks_spline *bs, int *err);

KS_END_DECLS

#endif
