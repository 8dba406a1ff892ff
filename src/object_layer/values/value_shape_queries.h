/* Domains, boxes, planarity and straightness of kernel and compact objects
 * as the base library's intervals, boxes, planes and lines.
 *
 * C++ only.  Boxes and straightness read three coordinates per point; an
 * object of fewer coordinates counts the missing ones as 0.
 *
 * isPlanar of a spline (of a curve: its first spline): 0 null; 2 planar
 * within tol, the plane through the start point with the unit normal;
 * 1 straight (control points collinear, or too few to span a plane), the
 * plane through the start point with its normal along the line to the end
 * point; 3 neither, also when all control points coincide (plane
 * unchanged).
 *
 * isStraight: true when the control points lie on one line within the
 * distance tolerance and do not all coincide; the line then runs from the
 * first control point to the last.  The line is reset first. */
#ifndef KS_OBJECT_LAYER_VALUE_SHAPE_QUERIES_H
#define KS_OBJECT_LAYER_VALUE_SHAPE_QUERIES_H

#ifndef __cplusplus
#error "value_shape_queries.h is a C++ header"
#endif

#include "linear_values.h"
#include "core/api.h"

struct ks_spline;
struct ks_curve;
struct ks_surface;
struct ks_face;

namespace zmKS {

class ksCompactSpline;
class ksCompactSurface;

// The domain; kernel objects answer ks_domain's result and set the ranges
// only on success (0).  An empty compact object leaves them as they were.
KS_API int domain(ks_spline *bs, zmLinear::Range1d &t);
KS_API void domain(const ksCompactSpline &s, zmLinear::Range1d &t);
KS_API int domain(ks_surface *srf, zmLinear::Range1d &u, zmLinear::Range1d &v);
KS_API void domain(const ksCompactSurface &s, zmLinear::Range1d &u, zmLinear::Range1d &v);

// The object's box from its min to its max corner; unbounded for a null
// object or one without a box.  Compact objects give their cached
// control-point box.
KS_API void box(ks_spline *bs, zmLinear::Range3d &range);
KS_API void box(ks_face *face, zmLinear::Range3d &range);
KS_API void box(const ksCompactSpline &s, zmLinear::Range3d &range);
KS_API void box(const ksCompactSurface &s, zmLinear::Range3d &range);

KS_API int isPlanar(ks_spline *bs, zmLinear::Plane &plane, double tol);
KS_API int isPlanar(ks_curve *crv, zmLinear::Plane &plane, double tol);
// True when the surface lies in a plane within tol: the plane through the
// centre of its domain with the unit normal there.
KS_API bool isPlanar(ks_surface *srf, zmLinear::Plane &plane, double tol);

KS_API bool isStraight(ks_spline *bs, zmLinear::ParamLine &line);
KS_API bool isStraight(const ksCompactSpline &s, zmLinear::ParamLine &line);

} // namespace zmKS

#endif
