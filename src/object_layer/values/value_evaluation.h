/* Evaluation of kernel curves, surfaces and faces and of compact splines
 * and surfaces into the base library's points, vectors and normals.
 *
 * C++ only.  Kernel objects answer the kernel evaluator's result: negative
 * on failure (the outputs then untouched), 0, or 1 at a knot or knot line
 * where the derivatives asked for are not continuous.  An object with more
 * coordinates than the output holds answers -1; coordinates an object
 * lacks come out 0.  Compact objects answer nothing and leave the outputs
 * as they were when they cannot be evaluated.
 *
 * Surface normals are unit normals from quadrant 1; a face's normal follows
 * the face's orientation (reversed where the face flips its surface's
 * normal).  A curve in a surface's parameter plane gives its image on the
 * surface: the point, the tangent du Su + dv Sv with (du, dv) the curve's
 * unit direction (so a tangent of the surface's parametric speed, not of
 * unit length), or the surface normal there. */
#ifndef KS_OBJECT_LAYER_VALUE_EVALUATION_H
#define KS_OBJECT_LAYER_VALUE_EVALUATION_H

#ifndef __cplusplus
#error "value_evaluation.h is a C++ header"
#endif

#include "linear_values.h"
#include "core/api.h"

struct ks_spline;
struct ks_curve;
struct ks_surface;
struct ks_face;

namespace zmKS {

class ksCompactSpline;
class ksCompactSplineEval;
class ksCompactSurface;
class ksCompactSurfaceEval;

// --- kernel curves: position, first and second derivative
KS_API int evaluate(ks_spline *bs, double t, zmLinear::Point2 &P);
KS_API int evaluate(ks_spline *bs, double t, zmLinear::Point2 &P, zmLinear::Vector2 &D1);
KS_API int evaluate(ks_spline *bs, double t, zmLinear::Point2 &P, zmLinear::Vector2 &D1,
                    zmLinear::Vector2 &D2);
KS_API int evaluate(ks_spline *bs, double t, zmLinear::Point &P);
KS_API int evaluate(ks_spline *bs, double t, zmLinear::Point &P, zmLinear::Vector &D1);
KS_API int evaluate(ks_spline *bs, double t, zmLinear::Point &P, zmLinear::Vector &D1,
                    zmLinear::Vector &D2);
KS_API int evaluate(ks_curve *crv, double t, zmLinear::Point2 &P);
KS_API int evaluate(ks_curve *crv, double t, zmLinear::Point2 &P, zmLinear::Vector2 &D1);
KS_API int evaluate(ks_curve *crv, double t, zmLinear::Point2 &P, zmLinear::Vector2 &D1,
                    zmLinear::Vector2 &D2);
KS_API int evaluate(ks_curve *crv, double t, zmLinear::Point &P);
KS_API int evaluate(ks_curve *crv, double t, zmLinear::Point &P, zmLinear::Vector &D1);
KS_API int evaluate(ks_curve *crv, double t, zmLinear::Point &P, zmLinear::Vector &D1,
                    zmLinear::Vector &D2);

// --- compact splines, with a context from the pool or the one given (a
// null context borrows from the pool)
KS_API void evaluate(const ksCompactSpline &s, double t, zmLinear::Point2 &P);
KS_API void evaluate(const ksCompactSpline &s, double t, zmLinear::Point2 &P, zmLinear::Vector2 &D1);
KS_API void evaluate(const ksCompactSpline &s, double t, zmLinear::Point2 &P, zmLinear::Vector2 &D1,
                     zmLinear::Vector2 &D2);
KS_API void evaluate(const ksCompactSpline &s, double t, zmLinear::Point &P);
KS_API void evaluate(const ksCompactSpline &s, double t, zmLinear::Point &P, zmLinear::Vector &D1);
KS_API void evaluate(const ksCompactSpline &s, double t, zmLinear::Point &P, zmLinear::Vector &D1,
                     zmLinear::Vector &D2);
KS_API void evaluate(const ksCompactSpline &s, ksCompactSplineEval *ctx, double t,
                     zmLinear::Point2 &P);
KS_API void evaluate(const ksCompactSpline &s, ksCompactSplineEval *ctx, double t,
                     zmLinear::Point2 &P, zmLinear::Vector2 &D1);
KS_API void evaluate(const ksCompactSpline &s, ksCompactSplineEval *ctx, double t,
                     zmLinear::Point2 &P, zmLinear::Vector2 &D1, zmLinear::Vector2 &D2);
KS_API void evaluate(const ksCompactSpline &s, ksCompactSplineEval *ctx, double t,
                     zmLinear::Point &P);
KS_API void evaluate(const ksCompactSpline &s, ksCompactSplineEval *ctx, double t,
                     zmLinear::Point &P, zmLinear::Vector &D1);
KS_API void evaluate(const ksCompactSpline &s, ksCompactSplineEval *ctx, double t,
                     zmLinear::Point &P, zmLinear::Vector &D1, zmLinear::Vector &D2);

// --- kernel surfaces: position [, Su, Sv [, Suu, Suv, Svv]]; position and
// unit normal; the normal alone
KS_API int evaluate(ks_surface *srf, double u, double v, zmLinear::Point &P);
KS_API int evaluate(ks_surface *srf, double u, double v, zmLinear::Point &P, zmLinear::Vector &Su,
                    zmLinear::Vector &Sv);
KS_API int evaluate(ks_surface *srf, double u, double v, zmLinear::Point &P, zmLinear::Vector &Su,
                    zmLinear::Vector &Sv, zmLinear::Vector &Suu, zmLinear::Vector &Suv,
                    zmLinear::Vector &Svv);
KS_API int evaluate(ks_surface *srf, double u, double v, zmLinear::Point &P, zmLinear::Vector &N);
KS_API int evaluate(ks_surface *srf, double u, double v, zmLinear::Point &P, zmLinear::Normal &N);
KS_API int evaluate(ks_surface *srf, double u, double v, zmLinear::Normal &N);
KS_API int evaluate(ks_surface *srf, const zmLinear::Point2 &uv, zmLinear::Point &P);
KS_API int evaluate(ks_surface *srf, const zmLinear::Point2 &uv, zmLinear::Point &P,
                    zmLinear::Vector &Su, zmLinear::Vector &Sv);
KS_API int evaluate(ks_surface *srf, const zmLinear::Point2 &uv, zmLinear::Point &P,
                    zmLinear::Vector &Su, zmLinear::Vector &Sv, zmLinear::Vector &Suu,
                    zmLinear::Vector &Suv, zmLinear::Vector &Svv);
KS_API int evaluate(ks_surface *srf, const zmLinear::Point2 &uv, zmLinear::Point &P,
                    zmLinear::Vector &N);
KS_API int evaluate(ks_surface *srf, const zmLinear::Point2 &uv, zmLinear::Point &P,
                    zmLinear::Normal &N);
KS_API int evaluate(ks_surface *srf, const zmLinear::Point2 &uv, zmLinear::Normal &N);

// --- faces: their surfaces, the normal by the face's orientation (-1 for a
// null face)
KS_API int evaluate(ks_face *face, double u, double v, zmLinear::Point &P);
KS_API int evaluate(ks_face *face, double u, double v, zmLinear::Point &P, zmLinear::Vector &Su,
                    zmLinear::Vector &Sv);
KS_API int evaluate(ks_face *face, double u, double v, zmLinear::Point &P, zmLinear::Vector &Su,
                    zmLinear::Vector &Sv, zmLinear::Vector &Suu, zmLinear::Vector &Suv,
                    zmLinear::Vector &Svv);
KS_API int evaluate(ks_face *face, double u, double v, zmLinear::Point &P, zmLinear::Vector &N);
KS_API int evaluate(ks_face *face, double u, double v, zmLinear::Point &P, zmLinear::Normal &N);
KS_API int evaluate(ks_face *face, double u, double v, zmLinear::Normal &N);
KS_API int evaluate(ks_face *face, const zmLinear::Point2 &uv, zmLinear::Point &P);
KS_API int evaluate(ks_face *face, const zmLinear::Point2 &uv, zmLinear::Point &P,
                    zmLinear::Vector &Su, zmLinear::Vector &Sv);
KS_API int evaluate(ks_face *face, const zmLinear::Point2 &uv, zmLinear::Point &P,
                    zmLinear::Vector &Su, zmLinear::Vector &Sv, zmLinear::Vector &Suu,
                    zmLinear::Vector &Suv, zmLinear::Vector &Svv);
KS_API int evaluate(ks_face *face, const zmLinear::Point2 &uv, zmLinear::Point &P,
                    zmLinear::Vector &N);
KS_API int evaluate(ks_face *face, const zmLinear::Point2 &uv, zmLinear::Point &P,
                    zmLinear::Normal &N);
KS_API int evaluate(ks_face *face, const zmLinear::Point2 &uv, zmLinear::Normal &N);

// --- compact surfaces with the given context (null: one from the pool)
KS_API void evaluate(const ksCompactSurface &s, ksCompactSurfaceEval *ctx, double u, double v,
                     zmLinear::Point &P);
KS_API void evaluate(const ksCompactSurface &s, ksCompactSurfaceEval *ctx, double u, double v,
                     zmLinear::Point &P, zmLinear::Vector &Su, zmLinear::Vector &Sv);
KS_API void evaluate(const ksCompactSurface &s, ksCompactSurfaceEval *ctx, double u, double v,
                     zmLinear::Point &P, zmLinear::Vector &Su, zmLinear::Vector &Sv,
                     zmLinear::Vector &Suu, zmLinear::Vector &Suv, zmLinear::Vector &Svv);
KS_API void evaluate(const ksCompactSurface &s, ksCompactSurfaceEval *ctx, double u, double v,
                     zmLinear::Point &P, zmLinear::Vector &N);
KS_API void evaluate(const ksCompactSurface &s, ksCompactSurfaceEval *ctx, double u, double v,
                     zmLinear::Point &P, zmLinear::Normal &N);
KS_API void evaluate(const ksCompactSurface &s, ksCompactSurfaceEval *ctx, double u, double v,
                     zmLinear::Normal &N);

// --- a curve (u, v) of the surface's parameter plane, on the surface
KS_API int evaluate(ks_spline *uv, double t, ks_surface *srf, zmLinear::Point &P);
KS_API int evaluate(ks_spline *uv, double t, ks_surface *srf, zmLinear::Point &P,
                    zmLinear::Vector &tangent);
KS_API int evaluate(ks_spline *uv, double t, ks_surface *srf, zmLinear::Normal &N);
KS_API int evaluate(ks_curve *uv, double t, ks_surface *srf, zmLinear::Point &P);
KS_API int evaluate(ks_curve *uv, double t, ks_surface *srf, zmLinear::Point &P,
                    zmLinear::Vector &tangent);
KS_API int evaluate(ks_curve *uv, double t, ks_surface *srf, zmLinear::Normal &N);

} // namespace zmKS

#endif
