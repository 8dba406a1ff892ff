// Continuity of the two faces of a trimming edge along it, cached on both.
#include "object/parametric/curve_domain_internal.h"
#include "topology/classification/edge_continuity.h"

#include <cmath>

#include "eval/curve_eval.h"
#include "eval/surface_normals.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "query/point_on/point_on_surface.h"
#include "query/surface_closest/surface_foot.h"
#include "object/topology/topology_ring_internal.h"
#include "object/topology/tedge_accessors.h"

namespace {

// Null when the edge hangs on no boundary or the boundary on no face. ks_gcon_of_te tests this for
// both edges before taking normals, so the helpers below use the result unchecked.
ks_surface *surface_of(const ks_tedge *te)
{
    if (!te->owner || !te->owner->owner)
        return nullptr;
    return te->owner->owner->srf;
}

// Every outcome past the cache test in ks_gcon_of_te goes through here, so an edge and its twin
// end up with the same code; b is null for an edge without a twin.
int set_both(ks_tedge *a, ks_tedge *b, int code)
{
    a->gcon = code;
    if (b)
        b->gcon = code;
    return code;
}

// Unit normal of the edge's surface at the end `end` (0 start, 1 end) of
// its p-curve's domain.
bool normal_at_pcurve_end(ks_tedge *te, int end, double *N)
{
    double dom[2];
    if (ks::curve_domain(te->pedge, dom) != 0)
        return false;
    double uv[3] = {0.0, 0.0, 0.0};
    if (ks_eval_crv_0(dom[end ? 1 : 0], te->pedge, uv) < 0)
        return false;
    double P[3];
    return ks_eval_srf_0_n(uv[0], uv[1], surface_of(te), P, N) >= 0;
}

// False means only that the cosine is not finite; a crease returns true with *parallel false. The
// absolute value makes opposed normals count as parallel: c = -1 passes like c = 1, while c = 0 is
// a crease. Since 1 - cos x is about x * x / 2, the angle let through is about sqrt(2 *
// KS_tol_dist) radians.
bool cos_ok(const double *a, const double *b, bool *parallel)
{
    double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    if (!std::isfinite(c))
        return false;
    *parallel = std::fabs(c) >= 1.0 - KS_tol_dist;
    return true;
}

// The unit normal of the edge's surface where the curve point X (at curve
// parameter tm) lies on it.
bool normal_at_curve_point(ks_tedge *te, double tm, const double *X, double *N)
{
    ks_surface *srf = surface_of(te);
    double uv[3] = {0.0, 0.0, 0.0};
    // An edge with a negligible tolerance must have X on the surface, and failing that there is no
    // normal. A looser edge may run beside the surface, so there the p-curve gives a starting
    // point that is moved towards the foot of X.
    if (te->e_tol < KS_tol_mach10) {
        int err = 0;
        if (!ks_pt_on_srf(srf, X, &uv[0], &uv[1], KS_tol_dist, &err))
            return false;
    } else {
        // On a reversed edge the p-curve runs against the 3-D curve with negated parameters: tm =
        // 4 is read at -4.
        if (ks_eval_crv_0(te->revedge ? -tm : tm, te->pedge, uv) < 0)
            return false;
        // Running out of steps is no failure: the normal is then taken at the last uv reached, as
        // after each break.
        for (int it = 0; it < 16; ++it) {
            double S[3], Su[3], Sv[3], Nn[3];
            if (ks_eval_srf_1_n(uv[0], uv[1], srf, S, Su, Sv, Nn) < 0)
                return false;
            double c[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                           Su[0] * Sv[1] - Su[1] * Sv[0]};
            // With Su and Sv nearly parallel or vanishing, the tangent plane gives no usable step.
            if (c[0] * c[0] + c[1] * c[1] + c[2] * c[2] < KS_tol_machsqrt)
                break;
            // X's projection onto the tangent plane at S.
            double h = (X[0] - S[0]) * Nn[0] + (X[1] - S[1]) * Nn[1] + (X[2] - S[2]) * Nn[2];
            // Squared distance from S to that projection, so X's height above the surface does not
            // count: S at the origin, Nn = (0, 0, 1) and X = (3, 4, 5) give h = 5 and d2 = 25.
            double d2 = 0.0;
            for (int i = 0; i < 3; ++i) {
                double q = X[i] - h * Nn[i] - S[i];
                d2 += q * q;
            }
            if (d2 <= 1e-4 * KS_tol_dist2)
                break;
            double duv[2];
            if (!ks_tanpl_duv(X, S, Su, Sv, duv))
                break;
            ks_set_duv(uv, duv, nullptr, srf);
        }
    }
    double P[3];
    return ks_eval_srf_0_n(uv[0], uv[1], srf, P, N) >= 0;
}

} // namespace

extern "C" int ks_gcon_of_te(ks_tedge *te, int *err)
{
    if (err)
        *err = 0;
    if (!te)
        return -1;
    // Since -1 also stands for "not computed", an edge whose code could not be determined is tried
    // again on each call.
    if (te->gcon != -1)
        return te->gcon;
    ks_tedge *tw = te->twin;
    ks_curve *crv = ks_edge_of_te(te);
    if (!tw || tw == te || !crv || !te->pedge || !tw->pedge || !surface_of(te) || !surface_of(tw))
        return set_both(te, tw, -1);

    // Both ends of the edge: each p-curve's end that meets the 3-D curve's
    // start (given by the reversal flag), then the other ends.
    for (int k = 0; k < 2; ++k) {
        double Ne[3], Nt[3];
        // Both normals must belong to the same 3-D point. For k = 0 an unreversed edge reads its
        // p-curve's start and a reversed twin its p-curve's end (1 - 0 = 1).
        if (!normal_at_pcurve_end(te, te->revedge ? 1 - k : k, Ne) ||
            !normal_at_pcurve_end(tw, tw->revedge ? 1 - k : k, Nt))
            return set_both(te, tw, -1);
        bool parallel = false;
        if (!cos_ok(Ne, Nt, &parallel))
            return set_both(te, tw, -1);
        // One crease settles the whole edge, so the code 1 needs all three places to be parallel.
        if (!parallel)
            return set_both(te, tw, 0);
    }

    // The middle of the 3-D curve.
    double dom[2];
    if (ks_domain(crv, dom) != 0)
        return set_both(te, tw, -1);
    // The middle by parameter, not by arc length; it catches faces that are tangent at both ends
    // but part in between.
    double tm = 0.5 * (dom[0] + dom[1]);
    double X[3];
    if (ks_eval_crv_0(tm, crv, X) < 0)
        return set_both(te, tw, -1);
    double Ne[3], Nt[3];
    if (!normal_at_curve_point(te, tm, X, Ne) || !normal_at_curve_point(tw, tm, X, Nt))
        return set_both(te, tw, -1);
    bool parallel = false;
    if (!cos_ok(Ne, Nt, &parallel))
        return set_both(te, tw, -1);
    return set_both(te, tw, parallel ? 1 : 0);
}

// Only clears the cache; the next ks_gcon_of_te on an edge computes its code anew.
extern "C" void ks_reset_face_gcon(ks_face *face, int mode)
{
    if (!face)
        return;
    ks::ring_each(face->ob, [mode](ks_boundary *bnd) {
        ks::ring_each(bnd->te0, [mode](ks_tedge *te) {
            if (mode == 1) {
                if (!te->twin)
                    te->gcon = -1;
            } else if (mode == 2) {
                if (te->gcon != -2)
                    te->gcon = -1;
            } else {
                // Unlike mode 2, this clears slot codes too, and it reaches the twins' codes as
                // well.
                te->gcon = -1;
                if (te->twin)
                    te->twin->gcon = -1;
            }
        });
    });
}
