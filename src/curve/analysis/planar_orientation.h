/* Turning sense of closed planar 3-D splines and curves about a normal. */
#ifndef KS_CURVE_PLANAR_ORIENTATION_H
#define KS_CURVE_PLANAR_ORIENTATION_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* The sign of the area of the spline's polygon (its start point, its inner
 * control points, its end point) projected onto the plane normal to the
 * unit vector N: 1 counter-clockwise seen from the tip of N, -1 clockwise,
 * 0 for a zero area, a null spline, one that is not 3-D, a homogeneous
 * control point of weight <= 0 or an end that cannot be evaluated.  The
 * spline's cursor is kept. */
KS_API int ks_get_3D_planar_bs_dir(ks_spline *bs, const double *N);
/* The same for a curve, summing the areas of its splines from bs0; 0 when
 * any spline has no orientation. */
KS_API int ks_get_3D_planar_crv_dir(ks_curve *crv, const double *N);

KS_END_DECLS

#endif
