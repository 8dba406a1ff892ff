/*
 * Decides whether a point lies on a surface and finds its parameters, by closed-form inversion
 * first and by iterative search second. Both entry points check their arguments, then let
 * analytic() dispatch on the surface type with a private copy of the point, and an acceptance
 * there ends the call. Otherwise ks_pt_on_srf_uv searches locally from the caller's (*u, *v) and
 * may move P onto the surface, while ks_pt_on_srf searches globally, leaves P alone and refines a
 * foot that is not accurate enough.
 */
#include "query/point_on/point_on_surface.h"

#include <cmath>

#include "core/tolerance.h"
#include "query/iterations/foot_iteration.h"
#include "query/point_on/point_inversion.h"
#include "query/surface_closest/surface_closest_point.h"
#include "surface/recognition/surface_properties.h"

namespace {

// Limiting dim to 1..3 keeps the later copies inside the three-element local arrays. Only dim
// coordinates of P are read, so a planar point may have just two.
bool finite_args(const ks_surface *srf, const double *P, double tol)
{
    if (!std::isfinite(tol) || srf->dim < 1 || srf->dim > 3)
        return false;
    for (int i = 0; i < srf->dim; ++i)
        if (!std::isfinite(P[i]))
            return false;
    return true;
}

double dist3(const double *a, const double *b, int dim)
{
    double s = 0.0;
    for (int i = 0; i < dim; ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// The closed-form inversion of the analytic types on a copy of P (the
// bilinear patch projects its point in place): 1 (or a corner code) when
// it accepts, with (u, v) written; Q then holds the point it placed.
int analytic(ks_surface *srf, const double *P, double *u, double *v, double tol, int *err,
             double Q[3])
{
    for (int i = 0; i < 3; ++i)
        Q[i] = i < srf->dim ? P[i] : 0.0;
    double uu = *u, vv = *v;
    int on = 0;
    switch (ks_get_srf_type(srf)) {
    case KS_PLANE:
        on = ks_pnt_on_pln(srf, Q, &uu, &vv, tol, err);
        break;
    case KS_CYLINDER:
        on = ks_pnt_on_cyl(srf, Q, &uu, &vv, tol, err);
        break;
    case KS_CONE:
        on = ks_pnt_on_cne(srf, Q, &uu, &vv, tol, err);
        break;
    case KS_SPHERE:
        on = ks_pnt_on_sph(srf, Q, &uu, &vv, tol, err);
        break;
    case KS_TORUS:
        on = ks_pnt_on_tor(srf, Q, &uu, &vv, tol, err);
        break;
    case KS_PLNQUAD:
        on = ks_pnt_on_plq(srf, Q, &uu, &vv, tol);
        break;
    case KS_SRF_REV: {
        // A local record: its row views own arrays, released on every path.
        ks_pro_rec rec = {};
        if (ks_pro_srf(srf, &rec) == 1)
            on = ks_pnt_on_srv(srf, Q, &uu, &vv, &rec.pro.srv, tol, err);
        // Also reached when ks_pro_srf fails; the release then relies on rec having been zeroed.
        ks_db_srv_data(&rec.pro.srv);
        break;
    }
    default:
        break;
    }
    // Drops any flag the inversion raised, so a closed form that failed looks like a plain
    // rejection and the caller goes on to its search.
    if (err)
        *err = 0;
    if (on <= 0)
        return 0;
    *u = uu;
    *v = vv;
    return on;
}

} // namespace

extern "C" {

int ks_pt_on_srf_uv(ks_surface *srf, double *P, double *u, double *v, double tol, int *err)
{
    if (err)
        *err = 0;
    if (!srf || !P || !u || !v || !finite_args(srf, P, tol))
        return 0;
    double Q[3];
    const int on = analytic(srf, P, u, v, tol, err, Q);
    if (on > 0) {
        for (int i = 0; i < srf->dim; ++i)
            P[i] = Q[i];
        return on;
    }
    double F[3];
    double uu = *u, vv = *v;
    // Tested only here, so a point the closed form accepts does not need a finite start.
    if (!std::isfinite(uu) || !std::isfinite(vv))
        return 0;
    if (ks_cls_pt_srf_uv(srf, P, &uu, &vv, F, tol) != 1)
        return 0;
    *u = uu;
    *v = vv;
    // The parameters are already written: with tol 0.01 and a foot 0.5 away the answer is 0 and P
    // is unchanged, but (*u, *v) are those of the foot.
    if (dist3(P, F, srf->dim) > tol)
        return 0;
    for (int i = 0; i < srf->dim; ++i)
        P[i] = F[i];
    return 1;
}

int ks_pt_on_srf(ks_surface *srf, const double *P, double *u, double *v, double tol, int *err)
{
    if (err)
        *err = 0;
    if (!srf || !P || !u || !v || !finite_args(srf, P, tol))
        return 0;
    double Q[3];
    const int on = analytic(srf, P, u, v, tol, err, Q);
    if (on > 0)
        return on;
    double uv[2];
    int cerr = 0;
    if (ks_cls_pt_srf(srf, P, uv, &cerr) != 1)
        return 0;
    *u = uv[0];
    *v = uv[1];
    double S[3], N[3];
    const double e = ks_pt_to_srf_error(P, srf, uv, S, N);
    if (e <= KS_tol_dist10)
        return dist3(P, S, srf->dim) < tol ? 1 : 0;
    // Not a true foot: refine over the whole domain.
    double Pc[3];
    for (int i = 0; i < 3; ++i)
        Pc[i] = i < srf->dim ? P[i] : 0.0;
    double uv2[2] = {uv[0], uv[1]}, F[3], N2[3], ferr = 0.0;
    const int st = ks_pt_nrm_srf_it3(srf, Pc, uv, nullptr, nullptr, uv2, F, N2, &ferr);
    if (err)
        *err = st;
    // If the refinement fails, *u and *v keep the parameters of the global search.
    if (st == 0 && ferr <= KS_tol_dist10) {
        *u = uv2[0];
        *v = uv2[1];
        return dist3(P, F, srf->dim) < tol ? 1 : 0;
    }
    return 0;
}

} // extern "C"
