/*
 * Measures how far a point is from a surface, compares that with the caller's tolerance and
 * reports the parameters of the foot. For the analytic types the point is loaded as three
 * coordinates, analytic_foot fetches the property record and computes distance and foot, and
 * invert turns the foot into (u, v). Other types go through the global closest point followed by
 * an evaluation of the surface there. The variants that fill a ks_pt_on_srf_res can also accept a
 * point through kntcrv, which tests it against iso-curves at the knots, so their answer may be 1
 * while res->on is 0.
 */
#include "query/point_on/point_on_surface_tolerance.h"

#include <cmath>
#include <cstring>

#include "curve/procedural/iso_curve.h"
#include "eval/surface_eval.h"
#include "core/tolerance.h"
#include "object/spline/spline_record.h"
#include "query/point_on/point_inversion.h"
#include "query/point_on/point_on_curve.h"
#include "query/surface_closest/surface_closest_point.h"
#include "surface/recognition/surface_properties.h"

namespace {

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double len3(const double *a)
{
    return std::sqrt(dot3(a, a));
}

void sub3(const double *a, const double *b, double *out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] - b[i];
}

// The caller's point as three coordinates: a surface of dimension 2 reads
// two (the third is 0).  False for a null or non-finite point.
bool load_point(const ks_surface *srf, const double *P, double out[3])
{
    // The dimension is checked before P is read, and the padding below guarantees that no
    // coordinate past dim is touched.
    if (!P || srf->dim < 1 || srf->dim > 3)
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = i < srf->dim ? P[i] : 0.0;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(out[i]))
            return false;
    return true;
}

// A unit vector perpendicular to the unit vector a.
void perpendicular(const double *a, double *out)
{
    // Starts from the coordinate axis least aligned with a. The smallest component of a unit
    // vector is at most about 0.577, so what remains after removing the part along a has length at
    // least about 0.816 and the division is well defined. For a = (0.6, 0.8, 0), k is 2 and the
    // result is (0, 0, 1).
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(a[i]) < std::fabs(a[k]))
            k = i;
    double e[3] = {0.0, 0.0, 0.0};
    e[k] = 1.0;
    const double s = dot3(e, a);
    for (int i = 0; i < 3; ++i)
        out[i] = e[i] - s * a[i];
    const double l = len3(out);
    for (int i = 0; i < 3; ++i)
        out[i] /= l;
}

// Selects the foot formula and the record layout. It is coarser than the surface type, since Plane
// covers both KS_PLANE and KS_PLNQUAD; analytic_foot therefore hands back the actual type as well,
// which invert needs to pick the right inversion.
enum class Form { Plane, Cylinder, Cone, Sphere, Torus };

bool type_is(Form f, int type)
{
    switch (f) {
    case Form::Plane:
        return type == KS_PLANE || type == KS_PLNQUAD;
    case Form::Cylinder:
        return type == KS_CYLINDER;
    case Form::Cone:
        return type == KS_CONE;
    case Form::Sphere:
        return type == KS_SPHERE;
    case Form::Torus:
        return type == KS_TORUS;
    }
    return false;
}

// The signed distance is a projection on N, so N must have unit length. With P0 at z = 2, N = (0,
// 0, 1) and P at z = 5, *d is 3 and the foot lies at z = 2.
void foot_plane(const ks_pro_pln *p, const double *P, double *d, double *F)
{
    double D[3];
    sub3(P, p->P0, D);
    *d = dot3(D, p->N);
    for (int i = 0; i < 3; ++i)
        F[i] = P[i] - *d * p->N[i];
}

// Splits P into a height h along the unit axis and a radial part R, then rescales R to the radius.
// With radius 2, a point 5 from the axis gives *d = 3 and a factor of 0.4; a point 0.5 from it
// gives *d = -1.5 and a factor of 4. The height is not clamped, so whether the foot is inside the
// domain is left to the inversion.
void foot_cylinder(const ks_pro_cyl *p, const double *P, double *d, double *F)
{
    double D[3], A[3], R[3];
    sub3(P, p->centre, D);
    const double h = dot3(D, p->axis);
    for (int i = 0; i < 3; ++i)
        A[i] = p->centre[i] + h * p->axis[i];
    sub3(P, A, R);
    const double c = len3(R);
    *d = c - p->radius;
    if (c > 0.0) {
        for (int i = 0; i < 3; ++i)
            F[i] = A[i] + (p->radius / c) * R[i];
    } else {
        // On the axis every point of the circle is equally near.
        double n[3];
        perpendicular(p->axis, n);
        for (int i = 0; i < 3; ++i)
            F[i] = A[i] + p->radius * n[i];
    }
}

// Works in the half-plane through the axis and P, where the cone is a straight line from G0 on the
// first circle to the matching point on the second. With centre0 at the origin, centre1 = (0, 0,
// 2), r0 = 2, r1 = 0 and P = (2, 0, 2): L = (-2, 0, 2), s = 4 / 8 = 0.5, the foot is (1, 0, 1) and
// *d is about 1.414.
void foot_cone(const ks_pro_cne *p, const double *P, double *d, double *F)
{
    double D[3], m[3];
    sub3(P, p->centre0, D);
    const double h = dot3(D, p->axis);
    for (int i = 0; i < 3; ++i)
        m[i] = D[i] - h * p->axis[i];
    const double e = len3(m);
    // Near the axis m is mostly rounding error from the subtraction, so e is compared with a
    // threshold that grows with the sizes involved. Below it the direction m / e would be
    // meaningless.
    const double scale = len3(D) + p->len + p->r0 + p->r1;
    if (!(e > KS_tol_mach * scale)) {
        // On the axis: the inversion decides whether it is the apex.
        std::memcpy(F, P, sizeof(double) * 3);
        *d = 0.0;
        return;
    }
    double G0[3], L[3], W[3];
    for (int i = 0; i < 3; ++i) {
        const double n = m[i] / e;
        G0[i] = p->centre0[i] + p->r0 * n;
        L[i] = p->centre1[i] + p->r1 * n - G0[i];
    }
    sub3(P, G0, W);
    // s is not clamped to 0..1, so the foot may lie on the extension of the line beyond either
    // circle.
    const double s = dot3(W, L) / dot3(L, L);
    for (int i = 0; i < 3; ++i)
        F[i] = G0[i] + s * L[i];
    double FP[3];
    sub3(F, P, FP);
    *d = len3(FP);
}

// Moves P along the ray from the centre. With radius 2, a point 5 from the centre gives *d = 3 and
// a point 1 from it gives *d = -1.
void foot_sphere(const ks_pro_sph *p, const double *P, double *d, double *F)
{
    double D[3];
    sub3(P, p->centre, D);
    const double c = len3(D);
    *d = c - p->radius;
    if (c > 0.0) {
        for (int i = 0; i < 3; ++i)
            F[i] = p->centre[i] + (p->radius / c) * D[i];
    } else {
        // The centre: every point is equally near; take the pole.
        for (int i = 0; i < 3; ++i)
            F[i] = p->centre[i] + p->radius * p->axis[i];
    }
}

// False for a point on the axis, which is never on the torus.
bool foot_torus(const ks_pro_tor *p, const double *P, double *d, double *F)
{
    double D[3], m[3];
    sub3(P, p->centre, D);
    const double h = dot3(D, p->axis);
    for (int i = 0; i < 3; ++i)
        m[i] = D[i] - h * p->axis[i];
    const double e = len3(m);
    // Close to the axis there is no usable direction towards the tube. The return comes before *d
    // and F are written, so the caller's values stay untouched.
    if (!(e > KS_tol_mach * (len3(D) + p->R)))
        return false;
    // T leads from the centre to the nearest point of the tube's centre circle, and W from there
    // to P, which reduces the rest to a circle of radius r. With R = 5, r = 1 and P = (5, 0, 3)
    // about the origin and the z axis: T = (5, 0, 0), W = (0, 0, 3), *d = 2 and the foot is (5, 0,
    // 1).
    double T[3], W[3];
    for (int i = 0; i < 3; ++i)
        T[i] = (p->R / e) * m[i];
    sub3(D, T, W);
    const double g = len3(W);
    *d = g - p->r;
    if (g > 0.0) {
        for (int i = 0; i < 3; ++i)
            F[i] = p->centre[i] + T[i] + (p->r / g) * W[i];
    } else {
        // On the centre circle of the tube: every point of its meridian
        // circle is equally near.
        for (int i = 0; i < 3; ++i)
            F[i] = p->centre[i] + T[i] + p->r * p->axis[i];
    }
    return true;
}

// The record of the surface when it is of form f, the distance into *d and
// the foot into F.  False when the surface is not of that form, its record
// is missing or the foot is undefined (a point on a torus's axis).
bool analytic_foot(Form f, ks_surface *srf, const double *P, double *d, double F[3], int *type,
                   int *err)
{
    *type = ks_get_srf_type(srf);
    // The casts below depend on this test: f alone decides how the untyped record is read, so it
    // has to agree with the surface's type first.
    if (!type_is(f, *type))
        return false;
    int e = 0;
    void *pro = ks_get_srf_pro(srf, &e);
    if (err)
        *err = e;
    if (!pro)
        return false;
    switch (f) {
    case Form::Plane:
        foot_plane(static_cast<ks_pro_pln *>(pro), P, d, F);
        return true;
    case Form::Cylinder:
        foot_cylinder(static_cast<ks_pro_cyl *>(pro), P, d, F);
        return true;
    case Form::Cone:
        foot_cone(static_cast<ks_pro_cne *>(pro), P, d, F);
        return true;
    case Form::Sphere:
        foot_sphere(static_cast<ks_pro_sph *>(pro), P, d, F);
        return true;
    case Form::Torus:
        return foot_torus(static_cast<ks_pro_tor *>(pro), P, d, F);
    }
    return false;
}

// The inversion of the foot, always with KS_tol_dist: the caller's
// tolerance has been spent on the distance.
int invert(int type, ks_surface *srf, double *F, double *u, double *v, int *err)
{
    int e = 0;
    int r = 0;
    switch (type) {
    case KS_PLANE:
        r = ks_pnt_on_pln(srf, F, u, v, KS_tol_dist, &e);
        break;
    case KS_PLNQUAD:
        r = ks_pnt_on_plq(srf, F, u, v, KS_tol_dist);
        break;
    case KS_CYLINDER:
        r = ks_pnt_on_cyl(srf, F, u, v, KS_tol_dist, &e);
        break;
    case KS_CONE:
        r = ks_pnt_on_cne(srf, F, u, v, KS_tol_dist, &e);
        break;
    case KS_SPHERE:
        r = ks_pnt_on_sph(srf, F, u, v, KS_tol_dist, &e);
        break;
    case KS_TORUS:
        r = ks_pnt_on_tor(srf, F, u, v, KS_tol_dist, &e);
        break;
    default:
        return 0;
    }
    // Overwrites only with a non-zero flag, so one already stored by analytic_foot survives a
    // successful inversion.
    if (err && e)
        *err = e;
    return r;
}

int eps_test(Form f, ks_surface *srf, double *P, double *u, double *v, double tol, double *dist,
             int *err)
{
    // Order matters to callers: *dist is stored before the tolerance test, so a rejected point
    // still gets its distance. With tol 0.5, d = -0.8 answers 0 with *dist = -0.8 and u, v
    // untouched, while d = -0.3 goes on to the inversion, whose result is the answer.
    if (err)
        *err = 0;
    double Q[3], F[3], d = 0.0;
    int type = 0;
    if (!srf || !u || !v || !dist || !std::isfinite(tol) || !load_point(srf, P, Q))
        return 0;
    if (!analytic_foot(f, srf, Q, &d, F, &type, err))
        return 0;
    *dist = d;
    // Written as a negated comparison so that a NaN distance is rejected too.
    if (!(std::fabs(d) <= tol))
        return 0;
    return invert(type, srf, F, u, v, err);
}

// The distinct knot values of one direction from the domain's start (the
// column or row of node0) to its end (that of noden), ascending: the
// iso-curve at each is built, P tested on it and the curve deleted; the
// first that accepts P answers 1 with its result and knot.  *failed is set
// when an iso-curve could not be built (that curve is not tried).
int knot_curves(ks_surface *srf, const double *P, double tol, int dir, ks_pt_on_res *out,
                double *val, bool *failed)
{
    const ks_snode *n = srf->node0;
    const int steps = dir == 0 ? srf->nu : srf->nv;
    double prev = 0.0;
    // Needed because the first knot may itself be 0.0, the initial value of prev, and must not be
    // taken for a repeat.
    bool have_prev = false;
    // A direction with nu or nv steps has one more node than steps, hence the inclusive bound; the
    // walk also stops if the chain of nodes ends early.
    for (int k = 0; k <= steps && n; ++k, n = dir == 0 ? n->unext : n->vnext) {
        const double *kp = dir == 0 ? n->u : n->v;
        if (!kp || !std::isfinite(*kp))
            continue;
        const double x = *kp;
        // Comparing with the previous knot alone is enough because equal knots are adjacent: 0,
        // 0.5, 0.5, 1 builds three curves.
        if (have_prev && x == prev)
            continue;
        prev = x;
        have_prev = true;
        ks_spline *iso = dir == 0 ? ks_bs_srf_u(x, srf, nullptr) : ks_bs_srf_v(x, srf, nullptr);
        if (!iso) {
            *failed = true;
            continue;
        }
        iso->ctype = iso->m == 1 ? KS_LINE : KS_CIRCLE;
        ks_pt_on_res r;
        const int on = ks_pt_on_bs_eps(const_cast<double *>(P), iso, tol, &r);
        // The curve is deleted before the result is looked at, so a hit and a miss both release
        // it. The result is held in r, and *out and *val are written only on a hit.
        ks_db_bs(&iso);
        if (on) {
            *out = r;
            *val = x;
            return 1;
        }
    }
    return 0;
}

int kntcrv(ks_surface *srf, double *P, ks_pt_on_srf_res *res, double tol, bool *failed)
{
    res->u_hit = 0;
    res->v_hit = 0;
    double Q[3];
    if (!srf || !srf->node0 || !srf->noden || !std::isfinite(tol) || !load_point(srf, P, Q))
        return 0;
    // Both directions are tried even if the first one hits, so a point where two knot curves cross
    // can set u_hit and v_hit together. failed is only ever raised here, so the caller must start
    // it as false.
    res->u_hit = knot_curves(srf, Q, tol, 0, &res->u_res, &res->u_val, failed);
    res->v_hit = knot_curves(srf, Q, tol, 1, &res->v_res, &res->v_val, failed);
    return res->u_hit || res->v_hit;
}

// Fills res in stages: d as soon as the foot is known, S and uv only once d is within tol. A
// rejected point therefore leaves S and uv as the caller had them.
int eps_x_test(Form f, ks_surface *srf, double *P, ks_pt_on_srf_res *res, double tol, int *err)
{
    if (err)
        *err = 0;
    if (!res)
        return 0;
    res->on = 0;
    res->u_hit = res->v_hit = 0;
    double Q[3], F[3], d = 0.0;
    int type = 0;
    if (!srf || !std::isfinite(tol) || !load_point(srf, P, Q))
        return 0;
    if (!analytic_foot(f, srf, Q, &d, F, &type, err))
        return 0;
    res->d = d;
    if (!(std::fabs(d) <= tol))
        return 0;
    std::memcpy(res->S, F, sizeof res->S);
    // The inversion takes its point as writable and may move it, so it gets a copy and res->S
    // keeps the foot that d was measured to.
    double G[3];
    std::memcpy(G, F, sizeof G);
    res->on = invert(type, srf, G, &res->uv[0], &res->uv[1], err);
    bool failed = false;
    const int knot = kntcrv(srf, P, res, tol, &failed);
    if (failed && err)
        *err = 1;
    // res->on keeps the inversion's own code, while the return value is reduced to 0 or 1. When
    // only a knot curve accepts, the result is 1 with res->on at 0, so the location must be read
    // from u_hit or v_hit and their fields.
    return res->on || knot ? 1 : 0;
}

} // namespace

extern "C" {

int ks_pt_on_pln_eps(ks_surface *srf, double *P, double *u, double *v, double tol, double *dist,
                     int *err)
{
    return eps_test(Form::Plane, srf, P, u, v, tol, dist, err);
}

int ks_pt_on_cyl_eps(ks_surface *srf, double *P, double *u, double *v, double tol, double *dist,
                     int *err)
{
    return eps_test(Form::Cylinder, srf, P, u, v, tol, dist, err);
}

int ks_pt_on_cne_eps(ks_surface *srf, double *P, double *u, double *v, double tol, double *dist,
                     int *err)
{
    return eps_test(Form::Cone, srf, P, u, v, tol, dist, err);
}

int ks_pt_on_sph_eps(ks_surface *srf, double *P, double *u, double *v, double tol, double *dist,
                     int *err)
{
    return eps_test(Form::Sphere, srf, P, u, v, tol, dist, err);
}

int ks_pt_on_tor_eps(ks_surface *srf, double *P, double *u, double *v, double tol, double *dist,
                     int *err)
{
    return eps_test(Form::Torus, srf, P, u, v, tol, dist, err);
}

int ks_pnt_on_srf_eps(ks_surface *srf, double *P, double *u, double *v, double tol, double *dist,
                      int *err)
{
    if (err)
        *err = 0;
    if (!srf)
        return 0;
    switch (ks_get_srf_type(srf)) {
    case KS_PLANE:
    case KS_PLNQUAD:
        return ks_pt_on_pln_eps(srf, P, u, v, tol, dist, err);
    case KS_CYLINDER:
        return ks_pt_on_cyl_eps(srf, P, u, v, tol, dist, err);
    case KS_CONE:
        return ks_pt_on_cne_eps(srf, P, u, v, tol, dist, err);
    case KS_SPHERE:
        return ks_pt_on_sph_eps(srf, P, u, v, tol, dist, err);
    case KS_TORUS:
        return ks_pt_on_tor_eps(srf, P, u, v, tol, dist, err);
    default:
        break;
    }
    // The remaining types have no analytic record to use. Unlike most of the analytic tests, this
    // path gives an unsigned distance.
    double Q[3], S[3], uv[2];
    if (!u || !v || !dist || !std::isfinite(tol) || !load_point(srf, P, Q))
        return 0;
    int e = 0;
    const int found = ks_cls_pt_srf(srf, Q, uv, &e);
    if (err)
        *err = e;
    if (!found)
        return 0;
    *u = uv[0];
    *v = uv[1];
    if (ks_eval_srf_0(uv[0], uv[1], srf, S) < 0)
        return 0;
    // Only dim components are subtracted, because S is not relied on beyond them; the rest stay 0
    // and do not affect the length.
    double D[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < srf->dim; ++i)
        D[i] = Q[i] - S[i];
    *dist = len3(D);
    return *dist <= tol ? found : 0;
}

int ks_pt_on_pln_eps_x(ks_surface *srf, double *P, ks_pt_on_srf_res *res, double tol, int *err)
{
    return eps_x_test(Form::Plane, srf, P, res, tol, err);
}

int ks_pt_on_cyl_eps_x(ks_surface *srf, double *P, ks_pt_on_srf_res *res, double tol, int *err)
{
    return eps_x_test(Form::Cylinder, srf, P, res, tol, err);
}

int ks_pt_on_cne_eps_x(ks_surface *srf, double *P, ks_pt_on_srf_res *res, double tol, int *err)
{
    return eps_x_test(Form::Cone, srf, P, res, tol, err);
}

int ks_pt_on_sph_eps_x(ks_surface *srf, double *P, ks_pt_on_srf_res *res, double tol, int *err)
{
    return eps_x_test(Form::Sphere, srf, P, res, tol, err);
}

int ks_pt_on_tor_eps_x(ks_surface *srf, double *P, ks_pt_on_srf_res *res, double tol, int *err)
{
    return eps_x_test(Form::Torus, srf, P, res, tol, err);
}

int ks_pt_on_kntcrv_eps(ks_surface *srf, double *P, ks_pt_on_srf_res *res, double tol)
{
    // Writes only the knot curve fields of res; on, uv, S and d keep their earlier values.
    if (!res)
        return 0;
    bool failed = false;
    return kntcrv(srf, P, res, tol, &failed);
}

int ks_pt_on_srf_eps(double *P, ks_surface *srf, double tol, double uv[2], ks_pt_on_srf_res *res,
                     int *err)
{
    if (err)
        *err = 0;
    if (!res)
        return 0;
    res->u_hit = 0;
    res->u_val = 0.0;
    res->v_hit = 0;
    res->v_val = 0.0;
    res->on = 0;
    // uv is required for every type, although the analytic tests return their parameters in
    // res->uv and do not write to the caller's array.
    if (!srf || !uv)
        return 0;
    switch (ks_get_srf_type(srf)) {
    case KS_PLANE:
    case KS_PLNQUAD:
        return ks_pt_on_pln_eps_x(srf, P, res, tol, err);
    case KS_CYLINDER:
        return ks_pt_on_cyl_eps_x(srf, P, res, tol, err);
    case KS_CONE:
        return ks_pt_on_cne_eps_x(srf, P, res, tol, err);
    case KS_SPHERE:
        return ks_pt_on_sph_eps_x(srf, P, res, tol, err);
    case KS_TORUS:
        return ks_pt_on_tor_eps_x(srf, P, res, tol, err);
    default:
        break;
    }
    double Q[3], S[3];
    if (!std::isfinite(tol) || !load_point(srf, P, Q))
        return 0;
    int e = 0;
    int found = ks_cls_pt_srf(srf, Q, uv, &e);
    if (err)
        *err = e;
    if (found && ks_eval_srf_0(uv[0], uv[1], srf, S) >= 0) {
        double D[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < srf->dim; ++i)
            D[i] = Q[i] - S[i];
        res->uv[0] = uv[0];
        res->uv[1] = uv[1];
        // Clears S first so that a surface of dimension 2 leaves its third coordinate at 0.
        std::memset(res->S, 0, sizeof res->S);
        std::memcpy(res->S, S, sizeof(double) * static_cast<size_t>(srf->dim));
        res->d = len3(D);
        if (res->d <= tol) {
            res->on = 1;
            return 1;
        }
    }
    // Reached when the search found nothing, the evaluation failed or the foot is too far away. In
    // the last case res->uv, S and d still describe that distant foot, even if a knot curve then
    // accepts the point.
    bool failed = false;
    const int knot = kntcrv(srf, P, res, tol, &failed);
    if (failed && err)
        *err = 1;
    return knot;
}

} // extern "C"
