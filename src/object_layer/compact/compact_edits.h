/* Edits and derived points of compact splines and surfaces: affine maps of
 * their control points and the point at a distance beside a compact curve
 * within a plane.
 *
 * C++ only.  Rational objects store Euclidean coordinates with the weight
 * after them; the maps move the coordinates and keep the weights.  A
 * non-rational object of dimension 4 holds points with the weight
 * multiplied in (x·w, y·w, z·w, w), and is mapped as such, so that it keeps
 * describing the mapped shape. */
#ifndef KS_OBJECT_LAYER_COMPACT_EDITS_H
#define KS_OBJECT_LAYER_COMPACT_EDITS_H

#ifndef __cplusplus
#error "compact_edits.h is a C++ header"
#endif

#include "linear_values.h"
#include "core/api.h"
#include "object_layer/compact_spline/compact_spline.h"
#include "eval/compact/compact_surface.h"

namespace zmKS {

// Every control point's (x, y, z) mapped by the matrix; then modified().
KS_API void transform(ksCompactSurface &s, const zmLinear::AffineMatrix &matrix);
// The same for a spline; one of dimension 1 or 2 maps (x, y, 0) and keeps
// its own coordinates of the result.
KS_API void transform(ksCompactSpline &c, const zmLinear::AffineMatrix &matrix);

// out (3 doubles) = Q(t) + s·unit(N × Q'(t)), N the plane's normal, s = d
// when left, -d otherwise; a zero N × Q' adds nothing.  Splines of dimension
// 2 lie in z = 0.  False (out untouched) for a spline of another dimension
// or a failed evaluation.
KS_API bool evalOffset(const ksCompactSpline &c, double t, double d, const zmLinear::Plane &plane,
                       bool left, double *out);

} // namespace zmKS

#endif
