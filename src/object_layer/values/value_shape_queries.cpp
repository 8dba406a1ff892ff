/*
 * Answers geometric questions about kernel and compact curves and surfaces by calling the kernel's
 * own queries and converting their raw double arrays into the base library's types. Coordinates
 * pass through one padding helper, so objects of fewer than three dimensions are treated as lying
 * in 3D. Both straightness tests feed their control points to a shared template through a callable
 * that yields the next point, and both kernel box queries share one helper. No state is kept
 * between calls.
 */
#include "object_layer/values/value_shape_queries.h"

#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/point/point_predicates.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_predicates.h"
#include "object_layer/compact_spline/compact_spline.h"
#include "eval/compact/compact_surface.h"
#include "task_api/knots/knot_point_utilities.h"
#include "object/topology/topology_records.h"

namespace zmKS {

using zmLinear::ParamLine;
using zmLinear::Plane;
using zmLinear::Point;
using zmLinear::Range1d;
using zmLinear::Range3d;
using zmLinear::Vector;

namespace {

// The first three of d coordinates, the missing ones 0.
Point point3(const double *p, int d)
{
    // Only min(d, 3) coordinates are written below, so the zeros for the rest have to come from
    // the default-constructed point.
    Point q;
    for (int k = 0; k < 3 && k < d; ++k)
        q[k] = p[k];
    return q;
}

// The box of an object's d coordinates as a range; unbounded when it has
// none.
void kernel_box(ks_ob *ob, int d, Range3d &range)
{
    // A null object or a dimension below 1 skips the kernel call and falls into the unbounded
    // case.
    const ks_mmbox *b = ob && d >= 1 ? ks_box(ob) : nullptr;
    if (!b || !b->min || !b->max) {
        range.setUnbounded();
        return;
    }
    range.set(point3(b->min, d), point3(b->max, d));
}

// The spline's point at the start or end of its domain.
bool end_point(ks_spline *bs, bool at_end, Point &P)
{
    double dom[2];
    // The dimension is capped at 3 because p below holds three doubles. The caller must already
    // have ruled out a null spline.
    if (bs->dim < 1 || bs->dim > 3 || ks_domain(bs, dom) != 0)
        return false;
    double p[3] = {0.0, 0.0, 0.0};
    // Only negative results are failures; 1 merely reports a discontinuity at a knot, and the
    // point is still good.
    if (ks_eval1_0(at_end ? dom[1] : dom[0], bs, p) < 0)
        return false;
    P = point3(p, 3);
    return true;
}

// Straightness of n points: p0, then points 1 .. n - 1 from next() in
// order, three coordinates each.
template <class Next> bool straight(int n, const Point &p0, Next next, ParamLine &line)
{
    // Every false return after this leaves the line reset. next() is called at most n - 1 times,
    // which callers rely on to stay within their points.
    line.reset();
    if (n < 2)
        return false;
    Point prev = next();
    // The collinearity test needs three points, so a pair is judged by distance alone.
    if (n == 2) {
        if (zmLinear::equivalent(p0, prev, KS_tol_dist))
            return false;
        line = ParamLine(p0, prev - p0);
        return true;
    }
    // Point i against the line from point 0 to point i + 1.
    bool all_coincide = true;
    // With n = 4 this tests p1 against p0-p2, then p2 against p0-p3. After the loop prev is the
    // last point, which gives the line its direction.
    for (int i = 1; i <= n - 2; ++i) {
        const Point following = next();
        int coincide = 0;
        if (!ks_q_3pt_colin(p0.data(), prev.data(), following.data(), 3, &coincide))
            return false;
        if (!coincide)
            all_coincide = false;
        prev = following;
    }
    // Coincident points pass each collinearity test yet define no direction, so they do not count
    // as straight.
    if (all_coincide)
        return false;
    line = ParamLine(p0, prev - p0);
    return true;
}

} // namespace

// -------------------------------------------------------------- domains

int domain(ks_spline *bs, Range1d &t)
{
    double dom[2];
    const int r = ks_domain(bs, dom);
    if (r == 0)
        t.set(dom[0], dom[1]);
    return r;
}

void domain(const ksCompactSpline &s, Range1d &t)
{
    if (!s.block)
        return;
    double a, b;
    s.getDomain(a, b);
    t.set(a, b);
}

int domain(ks_surface *srf, Range1d &u, Range1d &v)
{
    double dom[4];
    const int r = ks_domain(srf, dom);
    if (r == 0) {
        // The kernel stores both minima before both maxima: {0, 2, 5, 7} means u from 0 to 5 and v
        // from 2 to 7.
        u.set(dom[0], dom[2]);
        v.set(dom[1], dom[3]);
    }
    return r;
}

void domain(const ksCompactSurface &s, Range1d &u, Range1d &v)
{
    if (!s.block)
        return;
    double a, b;
    s.getUDomain(a, b);
    u.set(a, b);
    s.getVDomain(a, b);
    v.set(a, b);
}

// ---------------------------------------------------------------- boxes

void box(ks_spline *bs, Range3d &range) { kernel_box(bs, bs ? bs->dim : 0, range); }

void box(ks_face *face, Range3d &range)
{
    // The dimension is taken from the face's surface; a face without one gets 0 and therefore an
    // unbounded range.
    kernel_box(face, face && face->srf ? face->srf->dim : 0, range);
}

void box(const ksCompactSpline &s, Range3d &range)
{
    if (!s.block || s.dim < 1) {
        range.setUnbounded();
        return;
    }
    // The corner buffers hold four doubles, which sets this limit. A fourth coordinate is fetched
    // but dropped by point3.
    if (s.dim <= 4) {
        double lo[4], hi[4];
        s.getBoundingBox(lo, hi);
        range.set(point3(lo, s.dim), point3(hi, s.dim));
        return;
    }
    // Wider points: the box of their first three coordinates taken
    // directly (the cached box would need buffers as wide as the points).
    range = Range3d();
    for (int i = 0; i < s.ncvs; ++i)
        range.extend(s.CV(i));
}

void box(const ksCompactSurface &s, Range3d &range)
{
    // Unlike splines, surfaces wider than four coordinates have no control-point fallback and come
    // out unbounded.
    if (!s.block || s.dim < 1 || s.dim > 4) {
        range.setUnbounded();
        return;
    }
    double lo[4], hi[4];
    s.getBoundingBox(lo, hi);
    range.set(point3(lo, s.dim), point3(hi, s.dim));
}

// ------------------------------------------------------- shape queries

int isPlanar(ks_spline *bs, Plane &plane, double tol)
{
    if (!bs)
        return 0;
    double n[3] = {0.0, 0.0, 0.0};
    const int r = KSI_isCurvePlanar(bs, tol, n);
    Point start, end;
    // The point is evaluated before the plane is touched, so a failed evaluation ends in 3 with
    // the plane unchanged.
    if (r == 1 && end_point(bs, false, start)) {
        plane.point = start;
        plane.normal.set(Vector(n));
        return 2;
    }
    // -1 is the kernel's straight case, where n is not used; the direction comes from the two end
    // points instead.
    if (r == -1 && end_point(bs, false, start) && end_point(bs, true, end)) {
        plane.point = start;
        plane.normal.set(end - start);
        return 1;
    }
    return 3;
}

int isPlanar(ks_curve *crv, Plane &plane, double tol)
{
    if (!crv || !crv->bs0)
        return 0;
    return isPlanar(crv->bs0, plane, tol);
}

bool isPlanar(ks_surface *srf, Plane &plane, double tol)
{
    double Q[3], N[3];
    // The dimension is checked before the kernel call because Q and N have room for exactly three
    // coordinates.
    if (!srf || srf->dim != 3 || !ks_q_srf_plnr(srf, tol, Q, N))
        return false;
    plane.point = Point(Q);
    plane.normal.set(Vector(N));
    return true;
}

bool isStraight(ks_spline *bs, ParamLine &line)
{
    if (!bs || !bs->node0 || !bs->node0->Pw) {
        line.reset();
        return false;
    }
    // The control points in chain order from node0, counted first so that
    // the walk below stays on the chain.
    int n = 0;
    // Counting stops at the first node without a point, so n covers only the usable leading part
    // of the chain.
    for (const ks_cnode *c = bs->node0; c && c->Pw; c = c->next)
        ++n;
    const int d = bs->dim;
    const ks_cnode *cursor = bs->node0;
    return straight(
        n, point3(cursor->Pw, d),
        [&]() {
            // The first node was already passed as p0, so the cursor advances before reading. For
            // n = 3 it moves twice and ends on the last counted node.
            cursor = cursor->next;
            return point3(cursor->Pw, d);
        },
        line);
}

bool isStraight(const ksCompactSpline &s, ParamLine &line)
{
    // CV(0) is read while building the arguments, before straight() can reject a short count, so
    // an empty spline must be turned away here.
    if (!s.block || s.getNumCVs() < 1) {
        line.reset();
        return false;
    }
    int i = 0;
    // The pre-increment makes the first call yield CV(1), and the last possible one CV(n - 1).
    return straight(
        s.getNumCVs(), point3(s.CV(0), s.dim), [&]() { return point3(s.CV(++i), s.dim); }, line);
}

} // namespace zmKS
