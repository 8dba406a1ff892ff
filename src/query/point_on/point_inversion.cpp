/*
 * Inverts a point on a surface: given a 3-D point (the plane case also takes 2-D), it finds the
 * (u, v) there and answers 0 when the point is off the surface. Each entry point checks its
 * arguments, gets the surface's property record or corner nodes, and turns the problem into linear
 * algebra or point-on-curve tests. The round types share one path: the point is split into an
 * axial and a radial part, and each part, moved onto a reference line, circle or profile, gives
 * one parameter. The bilinear patch instead solves two quadratics, and it may also answer 2 to 5
 * for a collapsed edge.
 */
#include "query/point_on/point_inversion.h"

#include <cmath>

#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "numerics/linear_solvers.h"
#include "numerics/scalar.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/spline/spline_record.h"
#include "query/point_on/point_on_curve.h"

namespace {

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void sub3(const double *a, const double *b, double *out)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

double len3(const double *a)
{
    return std::sqrt(dot3(a, a));
}

// X . (Y x N)
double triple(const double *X, const double *Y, const double *N)
{
    return X[0] * (Y[1] * N[2] - Y[2] * N[1]) + X[1] * (Y[2] * N[0] - Y[0] * N[2]) +
           X[2] * (Y[0] * N[1] - Y[1] * N[0]);
}

struct Domain {
    double umin, umax, vmin, vmax;
};

// The limits are the knots held by the first and last nodes; false when either node or one of its
// knot pointers is missing.
bool domain_of(const ks_surface *srf, Domain &d)
{
    const ks_snode *a = srf->node0, *b = srf->noden;
    if (!a || !b || !a->u || !a->v || !b->u || !b->v)
        return false;
    d.umin = *a->u;
    d.vmin = *a->v;
    d.umax = *b->u;
    d.vmax = *b->v;
    return true;
}

// The end a is tested first, so it wins when both ends lie within eps. eps is absolute here;
// set_axial scales it by the domain length, while the plane and bilinear callers pass the knot
// tolerance as it is.
void snap(double &t, double a, double b, double eps)
{
    if (std::fabs(t - a) <= eps)
        t = a;
    else if (std::fabs(t - b) <= eps)
        t = b;
}

bool inside(double t, double a, double b)
{
    return t >= a && t <= b;
}

bool finite_point(const double *P, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(P[i]))
            return false;
    return true;
}

// The common entry checks of the closed-form inversions: arguments given,
// a 3-D surface with its domain, a finite point and tolerance, the analytic
// type wanted and its property record.
void *record_for(ks_surface *srf, const double *P, const double *u, const double *v, double tol,
                 int type, int *err, Domain &d)
{
    // Gives the record lookup a place to write its error when the caller passed none. The checks
    // below can return before the lookup, and *err is then not written.
    int local = 0;
    int *e = err ? err : &local;
    if (!srf || !P || !u || !v || srf->dim != 3 || !std::isfinite(tol) || !finite_point(P, 3) ||
        !domain_of(srf, d))
        return nullptr;
    if (ks_get_srf_type(srf) != type)
        return nullptr;
    return ks_get_srf_pro(srf, e);
}

// The axial part e = D.axis of D = P - c, the radial part m and its length.
void split_axial(const double *P, const double *c, const double *axis, double &e, double *m,
                 double &f)
{
    double D[3];
    sub3(P, c, D);
    e = dot3(D, axis);
    for (int i = 0; i < 3; ++i)
        m[i] = D[i] - e * axis[i];
    f = len3(m);
}

// c + s.m
void along(const double *c, double s, const double *m, double *out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = c[i] + s * m[i];
}

// The point turned about the axis into the meridian plane of xdir.
void meridian_point(const double *c, const double *xdir, const double *axis, double e, double f,
                    double *Q)
{
    // f is a length and so not negative, which puts Q on the xdir side of the axis. With c at the
    // origin, the axis along z, xdir along x and P = (0, 3, 4), e is 4, f is 3 and Q is (3, 0, 4).
    for (int i = 0; i < 3; ++i)
        Q[i] = c[i] + f * xdir[i] + e * axis[i];
}

// One root of E t^2 + WX t + F = 0 for the bilinear inversion: found says
// whether there is one, alt the other root of two (has_alt).
void bilinear_root(double E, double WX, double F, double &t, bool &found, double &alt,
                   bool &has_alt)
{
    found = false;
    has_alt = false;
    // With E negligible against WX the equation is solved as a linear one, since dividing by E
    // would blow up. If WX is negligible too, no root is reported and t keeps its value.
    if (std::fabs(WX) * KS_tol_mach10 >= std::fabs(E)) {
        if (std::fabs(WX) <= std::fabs(F) * KS_tol_mach10)
            return;
        t = -F / WX;
        found = true;
        return;
    }
    double r[2];
    const int n = ks_quad_zero(1.0, WX / E, F / E, r);
    if (n == 1) {
        t = r[0];
    } else if (n == 2) {
        int pick;
        // A root in [0, 1] is preferred. Failing that, two roots above 1 give the smaller, and the
        // remaining cases the larger: 1.2 and 3 give 1.2, -2 and -0.5 give -0.5.
        if (r[0] >= 0.0 && r[0] <= 1.0)
            pick = 0;
        else if (r[1] >= 0.0 && r[1] <= 1.0)
            pick = 1;
        else if (r[0] > 1.0 && r[1] > 1.0)
            pick = r[0] <= r[1] ? 0 : 1;
        else
            pick = r[0] >= r[1] ? 0 : 1;
        t = r[pick];
        alt = r[1 - pick];
        has_alt = true;
    } else {
        // Without a real root, take the vertex of the parabola, where the quadratic comes closest
        // to zero, and still report it as found. For t^2 - t + 0.3 this is t = 0.5.
        t = -WX / (2.0 * E);
    }
    found = true;
}

// Squared distance from P to the surface point at (u, v). It means something only when ok is true,
// so callers test ok first.
double dist2_at(ks_surface *srf, double u, double v, const double *P, bool &ok)
{
    double S[3];
    ok = ks_eval_srf_0(u, v, srf, S) >= 0;
    double D[3];
    sub3(S, P, D);
    return dot3(D, D);
}

// The axial parameter, snapped onto a domain end within knot tolerance, is
// stored whether or not it lies in [a, b]; the answer says whether it does.
bool set_axial(double t, double a, double b, double *out)
{
    snap(t, a, b, (b - a) * KS_tol_knot);
    *out = t;
    return inside(t, a, b);
}

// Parameter of Q on the conic spans of a surface record.  The spans are
// copied because the point-on-conic test takes them writable.
bool on_conic(const ks_conic_span *src, int n, double *Q, double tol, double &w)
{
    // All five slots are copied whatever n is, so src must have room for five spans and n must not
    // exceed five.
    ks_conic_span sp[5];
    for (int i = 0; i < 5; ++i)
        sp[i] = src[i];
    w = 0.0;
    return ks_pt_on_bs_con(sp, n, Q, &w, tol) != 0;
}

} // namespace

extern "C" {

int ks_pnt_on_pln(ks_surface *srf, double *P, double *u, double *v, double tol, int *err)
{
    int local = 0;
    int *e = err ? err : &local;
    Domain d;
    if (!srf || !P || !u || !v || (srf->dim != 2 && srf->dim != 3) || !std::isfinite(tol) ||
        !finite_point(P, srf->dim) || !domain_of(srf, d))
        return 0;
    if (ks_get_srf_type(srf) != KS_PLANE)
        return 0;
    const auto *pro = static_cast<const ks_pro_pln *>(ks_get_srf_pro(srf, e));
    if (!pro || pro->det == 0.0)
        return 0;
    double D[3];
    // A 2-D surface has no third coordinate in P, so it counts as zero.
    for (int i = 0; i < 3; ++i)
        D[i] = (i < srf->dim ? P[i] : 0.0) - pro->P0[i];
    // The dot product is compared with tol as a distance, which needs N to be of unit length.
    if (std::fabs(dot3(D, pro->N)) > tol)
        return 0;
    // Solves D = s.U + t.V through its dot products with U and V; the signs fit det = UV*UV -
    // UU*VV. With UU = 4, VV = 9, UV = 0 and D = U/2, du is 2, det is -36 and s = -18 / -36 = 0.5.
    const double du = dot3(D, pro->U), dv = dot3(D, pro->V);
    const double s = (dv * pro->UV - du * pro->VV) / pro->det;
    const double t = (du * pro->UV - dv * pro->UU) / pro->det;
    // s and t run from 0 to 1 over the patch: s = 0.25 on the domain [2, 6] gives 3. The results
    // are stored even when they lie outside the domain and the answer is 0.
    double uu = d.umin + (d.umax - d.umin) * s;
    double vv = d.vmin + (d.vmax - d.vmin) * t;
    snap(uu, d.umin, d.umax, KS_tol_knot);
    snap(vv, d.vmin, d.vmax, KS_tol_knot);
    *u = uu;
    *v = vv;
    return inside(uu, d.umin, d.umax) && inside(vv, d.vmin, d.vmax) ? 1 : 0;
}

// Inversion on a patch of degree one both ways. P is in-out: it may be moved onto the plane
// through the patch middle. The outputs are marked unset first, so an early refusal cannot pass
// for a parameter.
int ks_pnt_on_plq(ks_surface *srf, double *P, double *u, double *v, double tol)
{
    if (!srf || !P || !u || !v)
        return 0;
    *u = KS_PARAM_UNSET;
    *v = KS_PARAM_UNSET;
    Domain d;
    if (srf->dim != 3 || srf->mu != 1 || srf->mv != 1 || !std::isfinite(tol) ||
        !finite_point(P, 3) || !domain_of(srf, d))
        return 0;
    // With more than one span the patch starting at the current srf->node is used, so the caller
    // must have placed that cursor on the wanted patch.
    ks_snode *pn = (srf->nu == 1 && srf->nv == 1) ? srf->node0 : srf->node;
    if (!pn || !pn->Pw || !pn->u || !pn->v || !pn->unext || !pn->vnext || !pn->unext->vnext)
        return 0;
    ks_snode *n10 = pn->unext, *n01 = pn->vnext, *n11 = pn->unext->vnext;
    if (!n10->Pw || !n01->Pw || !n11->Pw || !n10->u || !n01->v)
        return 0;

    double M[3], N[3];
    // The node cursor selects the patch in a multi-span surface, so it is put back after the
    // evaluation, before any return.
    ks_snode *cursor = srf->node;
    const int ev = ks_eval_srf_norm_mid(srf, M, N);
    srf->node = cursor;
    if (ev < 0 || !finite_point(M, 3) || !finite_point(N, 3))
        return 0;

    const double *P00 = pn->Pw, *P10 = n10->Pw, *P11 = n11->Pw, *P01 = n01->Pw;
    // Collapsed edges: 2 is the side v = 0, 3 is u = 1, 4 is v = 1 and 5 is u = 0. The second test
    // overwrites the first, so 4 or 5 wins when two edges have collapsed.
    int code = 0;
    if (ks_q_V_equal(P00, P10, 3))
        code = 2;
    else if (ks_q_V_equal(P10, P11, 3))
        code = 3;
    if (ks_q_V_equal(P11, P01, 3))
        code = 4;
    else if (ks_q_V_equal(P01, P00, 3))
        code = 5;

    double PM[3];
    sub3(P, M, PM);
    // Signed offset of P from the middle plane. P is projected along N unless the offset is mere
    // rounding noise for its size; h itself is kept for the tolerance test near the end.
    const double h = dot3(PM, N);
    if (std::fabs(h) > len3(P) * KS_tol_mach)
        for (int i = 0; i < 3; ++i)
            P[i] -= h * N[i];

    double uu = KS_PARAM_UNSET, vv = KS_PARAM_UNSET;
    double ua = KS_PARAM_UNSET, va = KS_PARAM_UNSET;
    bool u_alt = false, v_alt = false;
    int result = 0;
    const double *edge = code == 2 ? P00 : code == 3 ? P10 : code == 4 ? P11 : P01;
    // At a collapsed corner one parameter is free, so fixed local values are taken and the edge
    // code is the answer: code 3 gives (1, 0), code 4 gives (0, 1), and 2 and 5 give (0, 0).
    if (code && ks_q_V_equal(P, edge, 3)) {
        uu = code == 3 ? 1.0 : 0.0;
        vv = code == 4 ? 1.0 : 0.0;
        result = code;
    } else {
        double a[3], b[3], c[3], dd[3], e[3], f[3], g[3];
        sub3(P00, P, a);
        sub3(P10, P00, b);
        sub3(P11, P01, c);
        sub3(P01, P, dd);
        sub3(P11, P10, e);
        sub3(P01, P00, f);
        sub3(P10, P, g);
        bool fu = false, fv = false;
        // P must be in line with P00 + u.b and P01 + u.c, so (a + u.b) x (dd + u.c) has no
        // component along N, a quadratic in u. On the unit square with P = (0.25, 0.5) it is 0.u^2
        // + u - 0.25 = 0, so u = 0.25. The v equation below does the same with the other pair of
        // sides.
        bilinear_root(triple(b, c, N), triple(b, dd, N) + triple(a, c, N), triple(a, dd, N), uu,
                      fu, ua, u_alt);
        bilinear_root(triple(f, e, N), triple(f, g, N) + triple(a, e, N), triple(a, g, N), vv,
                      fv, va, v_alt);
        if (!fu)
            uu = KS_PARAM_UNSET;
        if (!fv)
            vv = KS_PARAM_UNSET;
        result = fu && fv ? 1 : 0;
    }

    // The roots are local to the patch, 0 to 1, and are mapped here to its knot spans; the second
    // roots must be mapped too, as they are compared below by surface evaluation.
    const double ka = *pn->u, kb = *n10->u, la = *pn->v, lb = *n01->v;
    ks_01_to_ab(ka, kb, &uu);
    ks_01_to_ab(la, lb, &vv);
    if (u_alt)
        ks_01_to_ab(ka, kb, &ua);
    if (v_alt)
        ks_01_to_ab(la, lb, &va);

    // Of two roots the first choice can be the wrong one for a skewed
    // patch: take the nearest of the four combinations.
    if (result == 1 && (u_alt || v_alt)) {
        bool ok = true;
        const double d0 = dist2_at(srf, uu, vv, P, ok);
        // The other combinations are tried only when the first misses P by more than tol.
        if (ok && d0 > tol * tol) {
            // Larger than d0, so a combination lacking its second root can never be chosen.
            const double missing = 2.0 * (d0 + 1.0);
            double best = d0, bu = uu, bv = vv;
            const double cu[3] = {ua, uu, ua}, cv[3] = {vv, va, va};
            const bool have[3] = {u_alt, v_alt, u_alt && v_alt};
            for (int k = 0; k < 3; ++k) {
                bool ok2 = true;
                const double dk = have[k] ? dist2_at(srf, cu[k], cv[k], P, ok2) : missing;
                if (ok2 && dk < best) {
                    best = dk;
                    bu = cu[k];
                    bv = cv[k];
                }
            }
            uu = bu;
            vv = bv;
        }
    }

    // Tested only now, so a point too far from the plane is answered 0 but still gets the
    // parameters of its projection.
    if (std::fabs(h) > tol)
        result = 0;
    snap(uu, d.umin, d.umax, KS_tol_knot);
    snap(vv, d.vmin, d.vmax, KS_tol_knot);
    *u = uu;
    *v = vv;
    if (!inside(uu, d.umin, d.umax) || !inside(vv, d.vmin, d.vmax))
        return 0;
    return result;
}

int ks_pnt_on_cyl(ks_surface *srf, double *P, double *u, double *v, double tol, int *err)
{
    Domain d;
    const auto *pro =
        static_cast<const ks_pro_cyl *>(record_for(srf, P, u, v, tol, KS_CYLINDER, err, d));
    if (!pro || pro->len <= 0.0)
        return 0;
    double D[3];
    sub3(P, pro->centre, D);
    // Height of P above the centre along the axis; the axial parameter is linear in it. With len
    // 5, height 2 and the domain [0, 1] it is 0.4.
    const double c = dot3(D, pro->axis);
    const double s = c / pro->len;
    const bool axial_u = pro->dir == 1;
    const double a = axial_u ? d.umin : d.vmin, b = axial_u ? d.umax : d.vmax;
    // The axial parameter is stored before the circle is tested, so it can have changed although
    // the answer is 0.
    if (!set_axial(a + (b - a) * s, a, b, axial_u ? u : v))
        return 0;
    double Q[3];
    // Slides P along the axis into the plane of the centre, where the conic spans lie; its
    // distance from the axis is unchanged, so the conic test also checks the radius.
    for (int i = 0; i < 3; ++i)
        Q[i] = pro->centre[i] + (D[i] - c * pro->axis[i]);
    double w;
    if (!on_conic(pro->sp, pro->nsp, Q, tol, w))
        return 0;
    *(axial_u ? v : u) = w;
    return 1;
}

int ks_pnt_on_cne(ks_surface *srf, double *P, double *u, double *v, double tol, int *err)
{
    Domain d;
    const auto *pro =
        static_cast<const ks_pro_cne *>(record_for(srf, P, u, v, tol, KS_CONE, err, d));
    if (!pro || pro->len == 0.0 || !srf->node0->Pw || !srf->noden->Pw)
        return 0;
    double D[3];
    sub3(srf->node0->Pw, pro->centre0, D);
    // e and f are the heights of the first and last corner points. When e >= f the axial parameter
    // runs against the axis: at a quarter of the length on [0, 1] it is 0.75 instead of 0.25.
    const double e = dot3(D, pro->axis);
    sub3(srf->noden->Pw, pro->centre0, D);
    const double f = dot3(D, pro->axis);
    sub3(P, pro->centre0, D);
    const double h = dot3(D, pro->axis);
    // The radius varies linearly from r0 at centre0 to r1 at height len: r0 = 1, r1 = 3, len = 4
    // and h = 1 give 1.5.
    const double rho = ((pro->len - h) * pro->r0 + h * pro->r1) / pro->len;
    const bool axial_u = pro->kind == 1 || pro->kind == 3;
    const double a = axial_u ? d.umin : d.vmin, b = axial_u ? d.umax : d.vmax;
    if (!set_axial(e >= f ? b + (a - b) * h / pro->len : a + (b - a) * h / pro->len, a, b,
                   axial_u ? u : v))
        return 0;
    double m[3];
    for (int i = 0; i < 3; ++i)
        m[i] = D[i] - h * pro->axis[i];
    const double mm = len3(m);
    // The radius at the point's height decides, whatever the tolerance.
    if (std::fabs(mm - rho) > 1e-7)
        return 0;
    double *ang = axial_u ? v : u;
    const double eps = (b - a) * KS_tol_knot;
    // On the axis there is no radial direction to scale. The point is accepted only when r0
    // vanishes as well, as at an apex, and any angle would do, so the start of the domain is
    // taken.
    if (mm < eps) {
        if (pro->r0 >= eps)
            return 0;
        *ang = axial_u ? d.vmin : d.umin;
        return 1;
    }
    double Q[3];
    // Scales the radial direction to radius r1 about centre1, since the conic spans are tested on
    // the circle at that end.
    along(pro->centre1, pro->r1 / mm, m, Q);
    double w;
    if (!on_conic(pro->sp, pro->nsp, Q, tol, w))
        return 0;
    *ang = w;
    return 1;
}

int ks_pnt_on_sph(ks_surface *srf, double *P, double *u, double *v, double tol, int *err)
{
    Domain d;
    const auto *pro =
        static_cast<const ks_pro_sph *>(record_for(srf, P, u, v, tol, KS_SPHERE, err, d));
    if (!pro)
        return 0;
    double e, f, m[3], Q[3];
    split_axial(P, pro->centre, pro->axis, e, m, f);
    meridian_point(pro->centre, pro->xdir, pro->axis, e, f, Q);
    // With kind 1 the meridian runs along v and the angle along u; otherwise the two are swapped.
    // The meridian test comes first and settles whether P has the right distance and height.
    const bool k1 = pro->kind == 1;
    double t;
    if (!on_conic(k1 ? pro->spv : pro->spu, k1 ? pro->nspv : pro->nspu, Q, tol, t))
        return 0;
    *(k1 ? v : u) = t;
    double *ang = k1 ? u : v;
    if (f < KS_tol_machsqrt) {
        // At a pole every angle gives the pole: take the start of the
        // angular domain.
        *ang = k1 ? d.umin : d.vmin;
        return 1;
    }
    double R[3];
    // Moves P along its radial direction onto the reference circle, so that only its angle
    // matters. The pole return above keeps f from being zero here.
    along(k1 ? pro->cu : pro->cv, (k1 ? pro->ru : pro->rv) / f, m, R);
    double w;
    if (!on_conic(k1 ? pro->spu : pro->spv, k1 ? pro->nspu : pro->nspv, R, tol, w))
        return 0;
    *ang = w;
    return 1;
}

int ks_pnt_on_tor(ks_surface *srf, double *P, double *u, double *v, double tol, int *err)
{
    Domain d;
    const auto *pro =
        static_cast<const ks_pro_tor *>(record_for(srf, P, u, v, tol, KS_TORUS, err, d));
    if (!pro)
        return 0;
    double e, f, m[3], Q[3];
    split_axial(P, pro->centre, pro->axis, e, m, f);
    // A point on the axis has no radial direction, and the scaling below divides by f.
    if (f == 0.0)
        return 0;
    meridian_point(pro->centre, pro->xdir, pro->axis, e, f, Q);
    const bool k1 = pro->kind == 1;
    double t, w, R[3];
    if (!on_conic(k1 ? pro->spv : pro->spu, k1 ? pro->nspv : pro->nspu, Q, tol, t))
        return 0;
    // Both parameters are stored only after both conic tests succeed, so a refused point leaves *u
    // and *v as they were.
    along(k1 ? pro->cu : pro->cv, (k1 ? pro->ru : pro->rv) / f, m, R);
    if (!on_conic(k1 ? pro->spu : pro->spv, k1 ? pro->nspu : pro->nspv, R, tol, w))
        return 0;
    *(k1 ? v : u) = t;
    *(k1 ? u : v) = w;
    return 1;
}

int ks_pnt_on_srv(ks_surface *srf, double *P, double *u, double *v, ks_pro_srv *rec, double tol,
                  int *err)
{
    if (err)
        *err = 0;
    if (!srf || !P || !u || !v || !rec || srf->dim != 3 || !std::isfinite(tol) ||
        !finite_point(P, 3))
        return 0;
    // The caller's record serves as a cache and is refilled only when it belongs to another
    // surface. The match is by address, so rec->srf must hold a definite value before the first
    // call.
    if (rec->srf != srf && !ks_set_pro_srv(srf, rec))
        return 0;
    double e, f, m[3], Q[3];
    split_axial(P, rec->centre, rec->axis, e, m, f);
    meridian_point(rec->centre, rec->xdir, rec->axis, e, f, Q);
    const bool k1 = rec->kind == 1;
    int perr = 0;
    double t = 0.0;
    // The profile of a general surface of revolution need not be a conic, so the general curve
    // test is used; only an answer of exactly 1 counts as on the curve.
    const int on = ks_pt_on_bs(k1 ? &rec->bsv.bs : &rec->bsu.bs, Q, &t, tol, &perr);
    if (err)
        *err = perr;
    if (on != 1)
        return 0;
    *(k1 ? v : u) = t;
    double *ang = k1 ? u : v;
    if (f < KS_tol_machsqrt) {
        *ang = k1 ? rec->sp[0].t0 : rec->sp[0].t1;
        return 1;
    }
    double R[3];
    along(rec->centre, rec->radius / f, m, R);
    double w;
    if (!on_conic(rec->sp, rec->nsp, R, tol, w))
        return 0;
    *ang = w;
    return 1;
}

// Releases the node arrays of both profile rows but not the record itself. Pointers and counts are
// cleared, so a second call does nothing.
void ks_db_srv_data(ks_pro_srv *rec)
{
    if (!rec)
        return;
    ks_row_bs *rows[2] = {&rec->bsu, &rec->bsv};
    for (ks_row_bs *row : rows) {
        if (row->nodes) {
            void *mem = row->nodes;
            // The size passed is computed from count, so count must still be the number of nodes
            // allocated; a negative count is taken as zero.
            ks_dal_mem(&mem, sizeof(ks_cnode) * static_cast<size_t>(row->count > 0 ? row->count : 0));
        }
        row->nodes = nullptr;
        row->count = 0;
    }
}

} // extern "C"
