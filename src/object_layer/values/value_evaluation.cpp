/*
 * Evaluates kernel and compact curves and surfaces, and curves lying on a surface, into the value
 * types. The public overloads are thin: each picks a derivative order by which output pointers it
 * passes to a shared helper, and the helper checks the dimension, evaluates into zeroed buffers
 * and copies them out after success. Kernel forms return the evaluator's code, with a negative one
 * for failure, while compact forms return nothing and leave the outputs as they were. Faces share
 * the surface path through Target, which carries the flag that reverses their normal.
 */
#include "object_layer/values/value_evaluation.h"

#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object_layer/compact_spline/compact_spline.h"
#include "eval/compact/compact_surface.h"
#include "object/topology/topology_records.h"

namespace zmKS {

using zmLinear::Normal;
using zmLinear::Point;
using zmLinear::Point2;
using zmLinear::Vector;
using zmLinear::Vector2;

namespace {

// Every evaluation goes through three-double buffers: an object of fewer
// coordinates leaves the rest 0, and one of more is refused before the
// evaluator could write past the caller's value.
struct Buf {
    // The zeros matter: a 2-D object writes two entries, and the third then reads as 0 in a 3-D
    // result.
    double v[3] = {0.0, 0.0, 0.0};
};

// n is the size of the output value, not of the object, and must not exceed the three entries of
// the buffer.
template <class T> void put(const Buf &b, T &out, int n)
{
    for (int k = 0; k < n; ++k)
        out[k] = b.v[k];
}

// A null object counts as dimension 0, so the range test in each helper refuses it without a
// separate null check.
int dim_of(const ks_spline *bs) { return bs ? bs->dim : 0; }
int dim_of(const ks_curve *crv) { return crv ? crv->dim : 0; }

// Position and up to two derivatives of a kernel curve into values of n
// coordinates (D1 and D2 may be null).
template <class Obj, class P, class V>
int curve_eval(Obj *ob, double t, int n, P &Pt, V *D1, V *D2)
{
    const int d = dim_of(ob);
    // A 3-D spline asked for a Point2 has d = 3 and n = 2 and is refused with -1, while a 2-D
    // spline asked for a Point passes and gets z = 0.
    if (d < 1 || d > n)
        return -1;
    Buf p, d1, d2;
    int r;
    // The highest derivative asked for picks the evaluator. The lower ones are computed into their
    // buffers anyway, and copied out where the caller gave a pointer.
    if (D2)
        r = ks_eval1_2(t, ob, p.v, d1.v, d2.v);
    else if (D1)
        r = ks_eval1_1(t, ob, p.v, d1.v);
    else
        r = ks_eval1_0(t, ob, p.v);
    // Returning before the copies keeps the caller's values untouched on failure.
    if (r < 0)
        return r;
    put(p, Pt, n);
    if (D1)
        put(d1, *D1, n);
    if (D2)
        put(d2, *D2, n);
    return r;
}

// The compact counterpart of curve_eval. There is no return value, so a refused dimension or a
// failed evaluation shows only in outputs that keep their former contents; a caller who needs to
// notice must preset them.
template <class P, class V>
void compact_curve_eval(const ksCompactSpline &s, ksCompactSplineEval *ctx, double t, int n,
                        P &Pt, V *D1, V *D2)
{
    if (s.dim < 1 || s.dim > n)
        return;
    Buf p, d1, d2;
    bool ok;
    // A null ctx selects the overload that takes no context; the outputs are the same set either
    // way.
    if (D2)
        ok = ctx ? s.eval(ctx, t, p.v, d1.v, d2.v) : s.eval(t, p.v, d1.v, d2.v);
    else if (D1)
        ok = ctx ? s.eval(ctx, t, p.v, d1.v) : s.eval(t, p.v, d1.v);
    else
        ok = ctx ? s.eval(ctx, t, p.v) : s.eval(t, p.v);
    if (!ok)
        return;
    put(p, Pt, n);
    if (D1)
        put(d1, *D1, n);
    if (D2)
        put(d2, *D2, n);
}

// The surface a two-parameter evaluation reads, and the sign of the normal.
struct Target {
    // Held as the common base type, so that one evaluator call serves both surfaces and faces.
    ks_ob *ob;
    int dim;
    // Read by surface_normal alone; positions and partials are not affected by it.
    bool flip;
};

// A null surface gets dimension 0, which both surface_eval and surface_normal refuse before ob is
// used.
Target target(ks_surface *srf) { return {srf, srf ? srf->dim : 0, false}; }
Target target(ks_face *face)
{
    // Both pointers are tested before the dimension is read through them; dimension 0 then turns
    // the missing surface into an ordinary refusal.
    if (!face || !face->srf)
        return {face, 0, false};
    // The face itself goes to the evaluator, while the dimension has to come from its surface.
    return {face, face->srf->dim, face->flipnorm != 0};
}

// Position and partials up to order 2 (the outputs past the order null).
int surface_eval(const Target &s, double u, double v, Point &P, Vector *Su, Vector *Sv,
                 Vector *Suu, Vector *Suv, Vector *Svv)
{
    // The outputs come in groups: Su requires Sv, and Suu requires Suv and Svv, since the copies
    // below dereference the partners without testing them.
    if (s.dim < 1 || s.dim > 3)
        return -1;
    Buf p, su, sv, suu, suv, svv;
    int r;
    // Suu is tested first because a second-order request also passes Su; the other order would
    // stop at first derivatives.
    if (Suu)
        r = ks_eval2_2(u, v, s.ob, p.v, su.v, sv.v, suu.v, suv.v, svv.v);
    else if (Su)
        r = ks_eval2_1(u, v, s.ob, p.v, su.v, sv.v);
    else
        r = ks_eval2_0(u, v, s.ob, p.v);
    if (r < 0)
        return r;
    put(p, P, 3);
    if (Su) {
        put(su, *Su, 3);
        put(sv, *Sv, 3);
    }
    if (Suu) {
        put(suu, *Suu, 3);
        put(suv, *Suv, 3);
        put(svv, *Svv, 3);
    }
    return r;
}

// Position and unit normal, the normal reversed for a face that flips it.
int surface_normal(const Target &s, double u, double v, Buf &p, Buf &n)
{
    // Stricter than surface_eval, which also takes 1-D and 2-D surfaces: a normal is given for 3-D
    // surfaces alone.
    if (s.dim != 3)
        return -1;
    const int r = ks_eval2_0normal(u, v, s.ob, 1, p.v, n.v);
    // A face with the flag set turns (0, 0.6, 0.8) into (0, -0.6, -0.8). After a failure the
    // buffer is left alone, as the callers discard it.
    if (r >= 0 && s.flip)
        for (double &c : n.v)
            c = -c;
    return r;
}

// P may be null when the normal alone is wanted; the position is then computed and dropped.
// Neither output is written on failure.
int normal_into(const Target &s, double u, double v, Point *P, Vector &N)
{
    Buf p, n;
    const int r = surface_normal(s, u, v, p, n);
    if (r < 0)
        return r;
    if (P)
        put(p, *P, 3);
    put(n, N, 3);
    return r;
}

// As the Vector form, except that the buffer is handed to the Normal through its set method
// instead of being copied entry by entry.
int normal_into(const Target &s, double u, double v, Point *P, Normal &N)
{
    Buf p, n;
    const int r = surface_normal(s, u, v, p, n);
    if (r < 0)
        return r;
    if (P)
        put(p, *P, 3);
    N.set(Vector(n.v));
    return r;
}

// Position and unit normal of a compact surface; false when it has none.
bool compact_normal(const ksCompactSurface &s, ksCompactSurfaceEval *ctx, double u, double v,
                    Buf &p, Buf &n)
{
    if (s.dim != 3)
        return false;
    const int r = ctx ? s.evalNormal(ctx, u, v, p.v, n.v) : s.evalNormal(u, v, p.v, n.v);
    // Here -1 is the one answer read as having no normal.
    return r != -1;
}

// The compact counterpart of surface_eval, with the same grouping of outputs: Sv must accompany
// Su, and Suv and Svv must accompany Suu. Failure is silent and leaves all outputs as they were.
void compact_surface_eval(const ksCompactSurface &s, ksCompactSurfaceEval *ctx, double u, double v,
                          Point &P, Vector *Su, Vector *Sv, Vector *Suu, Vector *Suv, Vector *Svv)
{
    if (s.dim < 1 || s.dim > 3)
        return;
    Buf p, su, sv, suu, suv, svv;
    bool ok;
    // Order is chosen from the highest partial down, and within each order ctx decides between the
    // overload with a context and the one without.
    if (Suu)
        ok = ctx ? s.eval(ctx, u, v, p.v, su.v, sv.v, suu.v, suv.v, svv.v)
                 : s.eval(u, v, p.v, su.v, sv.v, suu.v, suv.v, svv.v);
    else if (Su)
        ok = ctx ? s.eval(ctx, u, v, p.v, su.v, sv.v) : s.eval(u, v, p.v, su.v, sv.v);
    else
        ok = ctx ? s.eval(ctx, u, v, p.v) : s.eval(u, v, p.v);
    if (!ok)
        return;
    put(p, P, 3);
    if (Su) {
        put(su, *Su, 3);
        put(sv, *Sv, 3);
    }
    if (Suu) {
        put(suu, *Suu, 3);
        put(suv, *Suv, 3);
        put(svv, *Svv, 3);
    }
}

// The (u, v) of a parameter-plane curve at t, with its derivative when D
// is given.  The curve's answer.
template <class Obj> int uv_at(Obj *uv, double t, Point2 &at, Vector2 *D)
{
    const int d = dim_of(uv);
    // A curve of three coordinates is accepted and its third is ignored: (0.25, 0.5, 7) gives the
    // parameters (0.25, 0.5). A 1-D curve cannot supply both and is refused.
    if (d < 2 || d > 3)
        return -1;
    Buf p, d1;
    const int r = D ? ks_eval1_1(t, uv, p.v, d1.v) : ks_eval1_0(t, uv, p.v);
    if (r < 0)
        return r;
    at = Point2(p.v[0], p.v[1]);
    if (D)
        *D = Vector2(d1.v[0], d1.v[1]);
    return r;
}

// Chains two evaluations: the curve gives (u, v), the surface gives the point there. A curve
// failure is returned as it is; otherwise the answer is the surface's.
template <class Obj> int on_surface(Obj *uv, double t, ks_surface *srf, Point &P)
{
    Point2 at;
    const int r = uv_at(uv, t, at, nullptr);
    if (r < 0)
        return r;
    return surface_eval(target(srf), at.x, at.y, P, nullptr, nullptr, nullptr, nullptr, nullptr);
}

template <class Obj> int on_surface(Obj *uv, double t, ks_surface *srf, Point &P, Vector &tangent)
{
    Point2 at;
    Vector2 d;
    const int r = uv_at(uv, t, at, &d);
    if (r < 0)
        return r;
    Vector Su, Sv;
    // P is filled here together with the partials, so the point and the tangent belong to the same
    // (u, v).
    const int rs = surface_eval(target(srf), at.x, at.y, P, &Su, &Sv, nullptr, nullptr, nullptr);
    if (rs < 0)
        return rs;
    // Unit speed in the parameter plane: the tangent then carries the
    // surface's own parametric speed along that direction.
    d.normalize();
    // Chain rule with the unit direction: a curve derivative of (3, 4) becomes (0.6, 0.8), and the
    // tangent is 0.6 Su + 0.8 Sv. It is therefore not the derivative by t, and its length is in
    // general not 1.
    tangent = Su * d.x + Sv * d.y;
    return rs;
}

// Goes through the normal path, so the surface must be 3-D even though no position is returned.
// The target is a bare surface, so no face flag applies.
template <class Obj> int on_surface(Obj *uv, double t, ks_surface *srf, Normal &N)
{
    Point2 at;
    const int r = uv_at(uv, t, at, nullptr);
    if (r < 0)
        return r;
    return normal_into(target(srf), at.x, at.y, nullptr, N);
}

} // namespace

// ------------------------------------------------------------ kernel curves

int evaluate(ks_spline *bs, double t, Point2 &P)
{
    // The template arguments are spelled out because a plain nullptr gives the compiler no type to
    // deduce V from.
    return curve_eval<ks_spline, Point2, Vector2>(bs, t, 2, P, nullptr, nullptr);
}
int evaluate(ks_spline *bs, double t, Point2 &P, Vector2 &D1)
{
    // The cast gives the null pointer a type; with a bare nullptr the deduction of V would fail
    // even though D1 names it.
    return curve_eval(bs, t, 2, P, &D1, static_cast<Vector2 *>(nullptr));
}
int evaluate(ks_spline *bs, double t, Point2 &P, Vector2 &D1, Vector2 &D2)
{
    return curve_eval(bs, t, 2, P, &D1, &D2);
}
int evaluate(ks_spline *bs, double t, Point &P)
{
    // n is 3 here, so curves of one to three coordinates are accepted, unlike the Point2 forms,
    // which stop at two.
    return curve_eval<ks_spline, Point, Vector>(bs, t, 3, P, nullptr, nullptr);
}
int evaluate(ks_spline *bs, double t, Point &P, Vector &D1)
{
    return curve_eval(bs, t, 3, P, &D1, static_cast<Vector *>(nullptr));
}
int evaluate(ks_spline *bs, double t, Point &P, Vector &D1, Vector &D2)
{
    return curve_eval(bs, t, 3, P, &D1, &D2);
}
int evaluate(ks_curve *crv, double t, Point2 &P)
{
    return curve_eval<ks_curve, Point2, Vector2>(crv, t, 2, P, nullptr, nullptr);
}
int evaluate(ks_curve *crv, double t, Point2 &P, Vector2 &D1)
{
    return curve_eval(crv, t, 2, P, &D1, static_cast<Vector2 *>(nullptr));
}
int evaluate(ks_curve *crv, double t, Point2 &P, Vector2 &D1, Vector2 &D2)
{
    return curve_eval(crv, t, 2, P, &D1, &D2);
}
int evaluate(ks_curve *crv, double t, Point &P)
{
    return curve_eval<ks_curve, Point, Vector>(crv, t, 3, P, nullptr, nullptr);
}
int evaluate(ks_curve *crv, double t, Point &P, Vector &D1)
{
    return curve_eval(crv, t, 3, P, &D1, static_cast<Vector *>(nullptr));
}
int evaluate(ks_curve *crv, double t, Point &P, Vector &D1, Vector &D2)
{
    return curve_eval(crv, t, 3, P, &D1, &D2);
}

// ----------------------------------------------------------- compact splines

void evaluate(const ksCompactSpline &s, double t, Point2 &P)
{
    // The forms without a context pass a null ctx, which compact_curve_eval takes as the request
    // for the context-free evaluation.
    compact_curve_eval<Point2, Vector2>(s, nullptr, t, 2, P, nullptr, nullptr);
}
void evaluate(const ksCompactSpline &s, double t, Point2 &P, Vector2 &D1)
{
    compact_curve_eval(s, nullptr, t, 2, P, &D1, static_cast<Vector2 *>(nullptr));
}
void evaluate(const ksCompactSpline &s, double t, Point2 &P, Vector2 &D1, Vector2 &D2)
{
    compact_curve_eval(s, nullptr, t, 2, P, &D1, &D2);
}
void evaluate(const ksCompactSpline &s, double t, Point &P)
{
    compact_curve_eval<Point, Vector>(s, nullptr, t, 3, P, nullptr, nullptr);
}
void evaluate(const ksCompactSpline &s, double t, Point &P, Vector &D1)
{
    compact_curve_eval(s, nullptr, t, 3, P, &D1, static_cast<Vector *>(nullptr));
}
void evaluate(const ksCompactSpline &s, double t, Point &P, Vector &D1, Vector &D2)
{
    compact_curve_eval(s, nullptr, t, 3, P, &D1, &D2);
}
void evaluate(const ksCompactSpline &s, ksCompactSplineEval *ctx, double t, Point2 &P)
{
    // ctx is passed on unchecked, so a null one is allowed and gives the same path as the overload
    // without it.
    compact_curve_eval<Point2, Vector2>(s, ctx, t, 2, P, nullptr, nullptr);
}
void evaluate(const ksCompactSpline &s, ksCompactSplineEval *ctx, double t, Point2 &P, Vector2 &D1)
{
    compact_curve_eval(s, ctx, t, 2, P, &D1, static_cast<Vector2 *>(nullptr));
}
void evaluate(const ksCompactSpline &s, ksCompactSplineEval *ctx, double t, Point2 &P, Vector2 &D1,
              Vector2 &D2)
{
    compact_curve_eval(s, ctx, t, 2, P, &D1, &D2);
}
void evaluate(const ksCompactSpline &s, ksCompactSplineEval *ctx, double t, Point &P)
{
    compact_curve_eval<Point, Vector>(s, ctx, t, 3, P, nullptr, nullptr);
}
void evaluate(const ksCompactSpline &s, ksCompactSplineEval *ctx, double t, Point &P, Vector &D1)
{
    compact_curve_eval(s, ctx, t, 3, P, &D1, static_cast<Vector *>(nullptr));
}
void evaluate(const ksCompactSpline &s, ksCompactSplineEval *ctx, double t, Point &P, Vector &D1,
              Vector &D2)
{
    compact_curve_eval(s, ctx, t, 3, P, &D1, &D2);
}

// ------------------------------------------------------ surfaces and faces

#define KS_VALUE_SURFACE_FORMS(Obj)                                                                \
    int evaluate(Obj *o, double u, double v, Point &P)                                             \
    {                                                                                              \
        return surface_eval(target(o), u, v, P, nullptr, nullptr, nullptr, nullptr, nullptr);     \
    }                                                                                              \
    int evaluate(Obj *o, double u, double v, Point &P, Vector &Su, Vector &Sv)                     \
    {                                                                                              \
        return surface_eval(target(o), u, v, P, &Su, &Sv, nullptr, nullptr, nullptr);             \
    }                                                                                              \
    int evaluate(Obj *o, double u, double v, Point &P, Vector &Su, Vector &Sv, Vector &Suu,        \
                 Vector &Suv, Vector &Svv)                                                         \
    {                                                                                              \
        return surface_eval(target(o), u, v, P, &Su, &Sv, &Suu, &Suv, &Svv);                       \
    }                                                                                              \
    int evaluate(Obj *o, double u, double v, Point &P, Vector &N)                                  \
    {                                                                                              \
        return normal_into(target(o), u, v, &P, N);                                                \
    }                                                                                              \
    int evaluate(Obj *o, double u, double v, Point &P, Normal &N)                                  \
    {                                                                                              \
        return normal_into(target(o), u, v, &P, N);                                                \
    }                                                                                              \
    int evaluate(Obj *o, double u, double v, Normal &N)                                            \
    {                                                                                              \
        return normal_into(target(o), u, v, nullptr, N);                                           \
    }                                                                                              \
    int evaluate(Obj *o, const Point2 &uv, Point &P) { return evaluate(o, uv.x, uv.y, P); }        \
    int evaluate(Obj *o, const Point2 &uv, Point &P, Vector &Su, Vector &Sv)                       \
    {                                                                                              \
        return evaluate(o, uv.x, uv.y, P, Su, Sv);                                                 \
    }                                                                                              \
    int evaluate(Obj *o, const Point2 &uv, Point &P, Vector &Su, Vector &Sv, Vector &Suu,          \
                 Vector &Suv, Vector &Svv)                                                         \
    {                                                                                              \
        return evaluate(o, uv.x, uv.y, P, Su, Sv, Suu, Suv, Svv);                                  \
    }                                                                                              \
    int evaluate(Obj *o, const Point2 &uv, Point &P, Vector &N)                                    \
    {                                                                                              \
        return evaluate(o, uv.x, uv.y, P, N);                                                      \
    }                                                                                              \
    int evaluate(Obj *o, const Point2 &uv, Point &P, Normal &N)                                    \
    {                                                                                              \
        return evaluate(o, uv.x, uv.y, P, N);                                                      \
    }                                                                                              \
    int evaluate(Obj *o, const Point2 &uv, Normal &N) { return evaluate(o, uv.x, uv.y, N); }

// Each use defines twelve overloads, six taking u and v and six taking a Point2 that forward to
// them. The argument list decides the meaning: one Vector after the point is the unit normal, two
// are the partials. For a face with the flip flag the normal is reversed but Su and Sv are not, so
// their cross product can point against the returned normal.
KS_VALUE_SURFACE_FORMS(ks_surface)
KS_VALUE_SURFACE_FORMS(ks_face)

#undef KS_VALUE_SURFACE_FORMS

// ---------------------------------------------------------- compact surfaces

void evaluate(const ksCompactSurface &s, ksCompactSurfaceEval *ctx, double u, double v, Point &P)
{
    // A null ctx is accepted by the compact surface forms too; compact_surface_eval and
    // compact_normal then call the context-free overloads.
    compact_surface_eval(s, ctx, u, v, P, nullptr, nullptr, nullptr, nullptr, nullptr);
}
void evaluate(const ksCompactSurface &s, ksCompactSurfaceEval *ctx, double u, double v, Point &P,
              Vector &Su, Vector &Sv)
{
    compact_surface_eval(s, ctx, u, v, P, &Su, &Sv, nullptr, nullptr, nullptr);
}
void evaluate(const ksCompactSurface &s, ksCompactSurfaceEval *ctx, double u, double v, Point &P,
              Vector &Su, Vector &Sv, Vector &Suu, Vector &Suv, Vector &Svv)
{
    compact_surface_eval(s, ctx, u, v, P, &Su, &Sv, &Suu, &Suv, &Svv);
}
// A single Vector after the point receives the unit normal, not a partial. A surface that is not
// 3-D, or has no normal at (u, v), leaves both P and N unchanged, even if the position alone could
// be had.
void evaluate(const ksCompactSurface &s, ksCompactSurfaceEval *ctx, double u, double v, Point &P,
              Vector &N)
{
    Buf p, n;
    if (!compact_normal(s, ctx, u, v, p, n))
        return;
    put(p, P, 3);
    put(n, N, 3);
}
void evaluate(const ksCompactSurface &s, ksCompactSurfaceEval *ctx, double u, double v, Point &P,
              Normal &N)
{
    Buf p, n;
    if (!compact_normal(s, ctx, u, v, p, n))
        return;
    put(p, P, 3);
    // Set after the same check as P, so the two outputs change together or not at all.
    N.set(Vector(n.v));
}
void evaluate(const ksCompactSurface &s, ksCompactSurfaceEval *ctx, double u, double v, Normal &N)
{
    // The position buffer is needed by the evaluator's signature and is dropped afterwards.
    Buf p, n;
    if (compact_normal(s, ctx, u, v, p, n))
        N.set(Vector(n.v));
}

// -------------------------------------------------- curves on a surface

int evaluate(ks_spline *uv, double t, ks_surface *srf, Point &P) { return on_surface(uv, t, srf, P); }
// Here the Vector is the tangent along the curve, scaled for unit speed in the parameter plane;
// the kernel curve overloads with one Vector return the plain derivative by t instead.
int evaluate(ks_spline *uv, double t, ks_surface *srf, Point &P, Vector &tangent)
{
    return on_surface(uv, t, srf, P, tangent);
}
int evaluate(ks_spline *uv, double t, ks_surface *srf, Normal &N) { return on_surface(uv, t, srf, N); }
int evaluate(ks_curve *uv, double t, ks_surface *srf, Point &P) { return on_surface(uv, t, srf, P); }
int evaluate(ks_curve *uv, double t, ks_surface *srf, Point &P, Vector &tangent)
{
    return on_surface(uv, t, srf, P, tangent);
}
// The curve only selects the place on the surface; its direction has no influence on the normal.
int evaluate(ks_curve *uv, double t, ks_surface *srf, Normal &N) { return on_surface(uv, t, srf, N); }

} // namespace zmKS
