/* Closest points on kernel curves, surfaces and faces for points given as
 * the base library's values.
 *
 * C++ only.  closestPoint runs the global search (no start value) and
 * answers its result (0 found, negative on failure); a point of fewer
 * coordinates than the object is refused (-1), as is a null face.
 * closestPointNearUV projects locally from a start uv within a box of half
 * the domain around it: on convergence the uv is snapped onto a domain
 * edge it lies within the knot tolerance of, the point then re-evaluated
 * there; without convergence it answers false with the point and uv where
 * the iteration left them. */
#ifndef KS_OBJECT_LAYER_VALUE_CLOSEST_POINTS_H
#define KS_OBJECT_LAYER_VALUE_CLOSEST_POINTS_H

#ifndef __cplusplus
#error "value_closest_points.h is a C++ header"
#endif

#include "linear_values.h"
#include "core/api.h"

struct ks_spline;
struct ks_curve;
struct ks_surface;
struct ks_face;

namespace zmKS {

KS_API int closestPoint(ks_spline *bs, const zmLinear::Point &P, double &t);
KS_API int closestPoint(ks_spline *bs, const zmLinear::Point2 &P, double &t);
KS_API int closestPoint(ks_curve *crv, const zmLinear::Point2 &P, double &t);
KS_API int closestPoint(ks_surface *srf, const zmLinear::Point &P, zmLinear::Point2 &uv);
KS_API int closestPoint(ks_face *face, const zmLinear::Point &P, zmLinear::Point2 &uv);

// point: in the point to project, out the point found; uv: in the start.
KS_API bool closestPointNearUV(ks_surface *srf, zmLinear::Point &point, zmLinear::Point2 &uv,
                               double tol);
KS_API bool closestPointNearUV(ks_face *face, zmLinear::Point &point, zmLinear::Point2 &uv,
                               double tol);

} // namespace zmKS

#endif
