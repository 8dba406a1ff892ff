/*
 * Finds closest points either globally or near a start value, and passes them back as value types.
 * The closestPoint overloads check the dimension and hand raw coordinates to the search of the
 * object's kind. closestPointNearUV builds a parameter box around the start, runs the local
 * projection in it, then snaps the result to the domain's edges. The face overloads work on the
 * face's surface and do not look at its trimming.
 */
#include "object_layer/values/value_closest_points.h"

#include "mapping/closest/curve_closest_point_map.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "query/surface_closest/surface_closest_point.h"
#include "object/topology/topology_records.h"

namespace zmKS {

using zmLinear::Point;
using zmLinear::Point2;

namespace {

// The search reads as many coordinates as the object has: a point of fewer
// is refused rather than read past.
template <class Obj> int curve_search(Obj *ob, const double *P, int have, double &t)
{
    if (!ob || ob->dim < 1 || ob->dim > have)
        return -1;
    return rma_clspt_crv(ob, P, 0, &t);
}

int surface_search(ks_surface *srf, const Point &P, Point2 &uv)
{
    if (!srf || srf->dim < 1 || srf->dim > 3)
        return -1;
    // The search works on a plain array, which is copied back whatever the answer, so after a
    // failure uv holds what the search left in w.
    double w[2] = {uv.x, uv.y};
    const int r = rma_clspt_srf(srf, P.data(), 0, w);
    uv = Point2(w[0], w[1]);
    return r;
}

// Moves x onto lo or hi when it lies within kappa of it; true when moved.
bool snap(double &x, double lo, double hi, double kappa)
{
    // A value already on an edge reports no move, which spares the caller a second evaluation.
    if (x != lo && x - lo <= kappa && lo - x <= kappa) {
        x = lo;
        return true;
    }
    if (x != hi && x - hi <= kappa && hi - x <= kappa) {
        x = hi;
        return true;
    }
    return false;
}

} // namespace

int closestPoint(ks_spline *bs, const Point &P, double &t) { return curve_search(bs, P.data(), 3, t); }
int closestPoint(ks_spline *bs, const Point2 &P, double &t) { return curve_search(bs, P.data(), 2, t); }
int closestPoint(ks_curve *crv, const Point2 &P, double &t) { return curve_search(crv, P.data(), 2, t); }
int closestPoint(ks_surface *srf, const Point &P, Point2 &uv) { return surface_search(srf, P, uv); }
int closestPoint(ks_face *face, const Point &P, Point2 &uv)
{
    return face ? surface_search(face->srf, P, uv) : -1;
}

bool closestPointNearUV(ks_surface *srf, Point &point, Point2 &uv, double tol)
{
    double dom[4];
    if (!srf || ks_domain(srf, dom) != 0)
        return false;
    const double umin = dom[0], vmin = dom[1], umax = dom[2], vmax = dom[3];
    const double kappa = KS_tol_knot;
    // A box of half the domain around the start, cut off just outside the
    // domain.
    const double hu = (umax - umin) / 4 + kappa, hv = (vmax - vmin) / 4 + kappa;
    // A quarter of the domain each way: on 0 to 1, a start of 0.5 gives about 0.25 to 0.75, while
    // a start of 0.1 would reach -0.15 and is cut to -kappa.
    double lo[2] = {uv.x - hu, uv.y - hv}, hi[2] = {uv.x + hu, uv.y + hv};
    if (lo[0] < umin)
        lo[0] = umin - kappa;
    if (lo[1] < vmin)
        lo[1] = vmin - kappa;
    if (hi[0] > umax)
        hi[0] = umax + kappa;
    if (hi[1] > vmax)
        hi[1] = vmax + kappa;
    const Point target = point;
    double u = uv.x, v = uv.y;
    double F[3] = {point.x, point.y, point.z};
    const int converged = ks_cls_pt_srf_pbox(srf, target.data(), &u, &v, lo, hi, F, tol);
    uv = Point2(u, v);
    point = Point(F);
    if (!converged)
        return false;
    const bool su = snap(u, umin, umax, kappa);
    const bool sv = snap(v, vmin, vmax, kappa);
    if (su || sv) {
        uv = Point2(u, v);
        double S[3];
        // If this evaluation fails, the point found by the projection stays, beside the snapped
        // uv.
        if (ks_eval2_0(u, v, srf, S) >= 0)
            point = Point(S);
    }
    return true;
}

bool closestPointNearUV(ks_face *face, Point &point, Point2 &uv, double tol)
{
    return face ? closestPointNearUV(face->srf, point, uv, tol) : false;
}

} // namespace zmKS
