// Parameter-plane directions of 3-D tangent directions; the tangent-plane
// analysis.
#include "query/derivatives/surface_directions.h"

#include <algorithm>
#include <cmath>

#include "eval/surface_eval.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "surface/recognition/surface_properties.h"

namespace {

// Converts between 3-D tangent directions and directions (du, dv) in the parameter plane, and
// analyses a surface point for principal and asymptotic directions and curvatures. The conversions
// project onto Su and Sv and solve with the first fundamental form E, F, G. The analysis in
// ks_set_tan_pl evaluates the surface to second order, forms both fundamental forms, lets
// ks_set_princ_pdir and ks_set_asym_pdir solve a quadratic each, and maps the roots back to 3-D.
// Both solvers pass their raw roots through finish_dirs for a uniform sign and order.
constexpr int kPdirRoutine = 5241;

// a x + b y = c, d x + e y = f by Cramer's rule, refused when singular or
// when a component would reach 1e10 times the determinant.
bool solve_2x2(double a, double b, double c, double d, double e, double f, double *out)
{
    const double g = a * e - b * d;
    const double x = c * e - b * f;
    const double y = a * f - c * d;
    const double lim = 1e10 * std::fabs(g);
    // A zero determinant makes lim 0, which no component can undercut, so the division below is
    // never by zero; NaN is refused as well.
    if (!(std::fabs(x) < lim && std::fabs(y) < lim))
        return false;
    out[0] = x / g;
    out[1] = y / g;
    return true;
}

void fail(int location, int code, int *err)
{
    // The hook is given err first and the code is stored afterwards, so callers see this file's
    // code whatever the hook wrote. err must not be null.
    ks_error(kPdirRoutine, location, KS_ERR_KIND_FAIL, 2, err);
    *err = code;
}

void cross3(const double *A, const double *B, double *C)
{
    C[0] = A[1] * B[2] - A[2] * B[1];
    C[1] = A[2] * B[0] - A[0] * B[2];
    C[2] = A[0] * B[1] - A[1] * B[0];
}

// Scales (a, b) to unit length into out; false for a zero (or non-finite)
// vector.
bool unit2(double a, double b, double *out)
{
    const double in[2] = {a, b};
    int e = 0;
    ks_V_unit(in, out, 2, &e);
    return e == 0 && std::isfinite(out[0]) && std::isfinite(out[1]);
}

// A direction with a non-negative first component.
void flip_up(double *d)
{
    // A direction and its opposite describe the same line, so one is chosen. With d[0] = 0 the
    // sign is kept: (0, -1) stays (0, -1).
    if (d[0] < 0.0) {
        d[0] = -d[0];
        d[1] = -d[1];
    }
}

// Orders the pair so that d2 lies counter-clockwise from d1.
void order_pair(double *d1, double *d2)
{
    // For d1 = (1, 0) and d2 = (0.6, -0.8) the cross product is -0.8, so the two change places.
    if (d1[0] * d2[1] - d1[1] * d2[0] < 0.0) {
        const double a = d1[0], b = d1[1];
        d1[0] = d2[0];
        d1[1] = d2[1];
        d2[0] = a;
        d2[1] = b;
    }
}

// Normalises raw directions a (and b when given) with a non-negative first
// component, orders a pair; false with *status = sa / sb on a zero vector.
bool finish_dirs(const double *a, const double *b, int sa, int sb, double *d1, double *d2,
                 int *status)
{
    double x[2], y[2];
    if (!unit2(a[0], a[1], x)) {
        *status = sa;
        return false;
    }
    flip_up(x);
    if (b) {
        // Both vectors are normalised before either output is written, so a failure leaves d1 and
        // d2 untouched.
        if (!unit2(b[0], b[1], y)) {
            *status = sb;
            return false;
        }
        flip_up(y);
        order_pair(x, y);
        d2[0] = y[0];
        d2[1] = y[1];
    }
    d1[0] = x[0];
    d1[1] = x[1];
    return true;
}

} // namespace

extern "C" {

// Finds du, dv with T = du Su + dv Sv, up to T's normal part, which the dot products remove. For
// Su = (2, 0, 0), Sv = (0, 1, 0), T = (1, 1, 0): E = 4, F = 0, G = 1, o = 2, t = 1, the solution
// is (0.5, 1) and duv about (0.447, 0.894). duv is not written when an error is set.
void ks_set_ssx_pdir(const double *T, const double *Su, const double *Sv, double *duv, int *err)
{
    *err = 0;
    const double eps = KS_tol_mach10;
    const double E = ks_v_dot(Su, Su, 3);
    const double F = ks_v_dot(Su, Sv, 3);
    const double G = ks_v_dot(Sv, Sv, 3);
    const double o = ks_v_dot(T, Su, 3);
    const double t = ks_v_dot(T, Sv, 3);
    const double D = E * G - F * F;

    if (std::fabs(D) > eps) {
        double d[2];
        if (solve_2x2(E, F, o, F, G, t, d)) {
            double unit[2];
            if (!ks_V_unit_eps(d, unit, 2, eps)) {
                fail(4, 1, err);
                return;
            }
            d[0] = unit[0];
            d[1] = unit[1];
        } else {
            // The solution was too large against D, so the Cramer numerators are used undivided:
            // only the direction matters. A negative D would reverse it, hence the signed length.
            d[0] = o * G - t * F;
            d[1] = t * E - o * F;
            const double len2 = d[0] * d[0] + d[1] * d[1];
            if (len2 < eps) {
                fail(1, 1, err);
                return;
            }
            const double len = D > 0.0 ? std::sqrt(len2) : -std::sqrt(len2);
            d[0] /= len;
            d[1] /= len;
        }
        // Directions within tolerance of a parameter axis are put exactly on it, so that rounding
        // does not leave a tiny cross component.
        if (std::fabs(std::fabs(d[1]) - 1.0) <= eps) {
            d[0] = 0.0;
            d[1] = d[1] > 0.0 ? 1.0 : -1.0;
        } else if (std::fabs(std::fabs(d[0]) - 1.0) <= eps) {
            d[0] = d[0] > 0.0 ? 1.0 : -1.0;
            d[1] = 0.0;
        }
        duv[0] = d[0];
        duv[1] = d[1];
        return;
    }
    // Here Su and Sv are dependent. If just one of them vanishes, as at a pole, the other
    // parameter still gives a direction, signed by T's component along it; both vanishing is error
    // 2, two non-zero parallel tangents error 3.
    if (E < eps) {
        if (G < eps) {
            fail(2, 2, err);
            return;
        }
        duv[0] = 0.0;
        duv[1] = t > 0.0 && G > 0.0 ? 1.0 : -1.0;
        return;
    }
    if (G >= eps) {
        fail(3, 3, err);
        return;
    }
    duv[0] = o > 0.0 && E > 0.0 ? 1.0 : -1.0;
    duv[1] = 0.0;
}

int ks_set_ssx_dir(const double *N1, const double *N2, double *T)
{
    double C[3];
    cross3(N1, N2, C);
    const double len = std::sqrt(ks_v_dot(C, C, 3));
    // The limit is absolute, so for unit normals it bounds the sine of the angle between them.
    // Below it no direction exists, and the answer tells normals pointing the same way (1) from
    // opposite ones (-1).
    if (!(len > KS_tol_machsqrt)) {
        T[0] = T[1] = T[2] = 0.0;
        return ks_v_dot(N1, N2, 3) > 0.0 ? 1 : -1;
    }
    for (int c = 0; c < 3; ++c)
        T[c] = C[c] / len;
    return 0;
}

int ks_srf_dV_map_duv(ks_surface *srf, const double *T, double u, double v, double *duv,
                      int *err)
{
    *err = 0;
    if (!srf || srf->dim != 3 || !T || !duv)
        return 0;
    double P[3], Su[3], Sv[3];
    if (ks_eval_srf_1(u, v, srf, P, Su, Sv) < 0)
        return 0;
    // T has no usable part in the tangent plane, as when it is zero or along the normal.
    if (std::fabs(ks_v_dot(T, Su, 3)) < KS_tol_mach10 &&
        std::fabs(ks_v_dot(T, Sv, 3)) < KS_tol_mach10)
        return 0;
    // The answer is 1 even when this call refuses the system; that shows only in *err, so callers
    // have to look at both.
    ks_set_ssx_pdir(T, Su, Sv, duv, err);
    return 1;
}

int ks_srf_duv_map_dV(ks_surface *srf, double u, double v, const double *duv, double *P,
                      double *T)
{
    if (!srf || srf->dim != 3 || !duv || !P || !T)
        return 0;
    double Su[3], Sv[3];
    if (ks_eval_srf_1(u, v, srf, P, Su, Sv) < 0)
        return 0;
    double D[3];
    for (int c = 0; c < 3; ++c)
        D[c] = duv[0] * Su[c] + duv[1] * Sv[c];
    const double len = std::sqrt(ks_v_dot(D, D, 3));
    // A parameter direction can have no image, for instance (1, 0) where Su vanishes. P has been
    // handed to the evaluator by then, so an answer of 0 does not mean that P is unchanged.
    if (!(len >= KS_tol_mach10))
        return 0;
    for (int c = 0; c < 3; ++c)
        T[c] = D[c] / len;
    return 1;
}

// Solves l du^2 + a du dv + h dv^2 = 0, the condition for a principal direction, and answers the
// number of directions found. A non-zero *status means that a root could not be normalised,
// whereas 0 with *status 0 means no real root.
int ks_set_princ_pdir(double E, double F, double G, double L, double M, double Nn, double *d1,
                      double *d2, int *status)
{
    *status = 0;
    const double eps = KS_tol_mach10;
    const double h = F * Nn - G * M;
    const double l = E * M - F * L;
    const double a = E * Nn - G * L;

    if (std::fabs(h) < eps) {
        const double v01[2] = {0.0, 1.0};
        // Only a du dv = 0 is left, solved by the two parameter axes. At an umbilic a vanishes too
        // and any direction is principal; the axes are answered there as well.
        if (std::fabs(l) < eps) {
            const double v10[2] = {1.0, 0.0};
            return finish_dirs(v10, v01, 1, 1, d1, d2, status) ? 2 : 0;
        }
        if (std::fabs(a) < eps)
            return finish_dirs(v01, nullptr, 1, 1, d1, d2, status) ? 1 : 0;
        // The factor du gives (0, 1) and the remaining l du + a dv = 0 gives (a, -l).
        const double r[2] = {a, -l};
        return finish_dirs(r, v01, 1, 1, d1, d2, status) ? 2 : 0;
    }
    if (std::fabs(l) < eps) {
        const double v10[2] = {1.0, 0.0};
        const int code = 2 + (h < 0.0 ? 1 : 0) + (a < 0.0 ? 2 : 0);
        if (std::fabs(a) < eps)
            return finish_dirs(v10, nullptr, code, code, d1, d2, status) ? 1 : 0;
        const double r[2] = {h, -a};
        return finish_dirs(v10, r, code, code, d1, d2, status) ? 2 : 0;
    }
    const double disc = a * a - 4.0 * h * l;
    if (disc < -eps * eps)
        return 0;
    // The quadratic is solved for du/dv or dv/du, whichever has the larger leading coefficient, to
    // stay away from a small divisor. For E = G = L = M = Nn = 1, F = 0: h = -1, l = 1, a = 0, q =
    // 2, and the roots (-2, 2) and (-2, -2) end as (0.707, -0.707) and (0.707, 0.707).
    const bool by_l = std::fabs(h) < std::fabs(l);
    if (disc <= eps * eps) {
        const double r[2] = {by_l ? -a : 2.0 * h, by_l ? 2.0 * l : -a};
        const int code = by_l ? 6 : 9;
        return finish_dirs(r, nullptr, code, code, d1, d2, status) ? 1 : 0;
    }
    const double q = std::sqrt(disc);
    double r1[2], r2[2];
    if (by_l) {
        r1[0] = -a + q;
        r1[1] = 2.0 * l;
        r2[0] = -a - q;
        r2[1] = 2.0 * l;
    } else {
        r1[0] = 2.0 * h;
        r1[1] = -a + q;
        r2[0] = 2.0 * h;
        r2[1] = -a - q;
    }
    return finish_dirs(r1, r2, by_l ? 7 : 10, by_l ? 8 : 11, d1, d2, status) ? 2 : 0;
}

// Solves L du^2 + 2 M du dv + Nn dv^2 = 0, the directions of zero normal curvature, with the same
// conventions for count and status as ks_set_princ_pdir.
int ks_set_asym_pdir(double L, double M, double Nn, double *d1, double *d2, int *status)
{
    *status = 0;
    const double eps = KS_tol_mach10;
    const double v10[2] = {1.0, 0.0};
    const double v01[2] = {0.0, 1.0};
    const bool Ls = std::fabs(L) < eps;
    const bool Ns = std::fabs(Nn) < eps;
    const bool Ms = std::fabs(M) < eps;

    if (Ls && Ns) {
        // All three coefficients vanish at a flat point: every direction would do, and none is
        // answered.
        if (M == 0.0)
            return 0;
        return finish_dirs(v10, v01, 1, 2, d1, d2, status) ? 2 : 0;
    }
    if (Ls) {
        if (Ms)
            return finish_dirs(v10, nullptr, 3, 3, d1, d2, status) ? 1 : 0;
        const double r[2] = {Nn, -2.0 * M};
        return finish_dirs(v10, r, 4, 5, d1, d2, status) ? 2 : 0;
    }
    if (Ns) {
        if (Ms)
            return finish_dirs(v01, nullptr, 6, 6, d1, d2, status) ? 1 : 0;
        const double r[2] = {2.0 * M, -L};
        return finish_dirs(r, v01, 7, 8, d1, d2, status) ? 2 : 0;
    }
    const double disc = M * M - L * Nn;
    // A clearly negative discriminant belongs to an elliptic point, which has no asymptotic
    // direction; this is not an error.
    if (disc < -eps * eps)
        return 0;
    const bool by_n = std::fabs(L) < std::fabs(Nn);
    if (disc <= eps * eps) {
        const double r[2] = {by_n ? Nn : -M, by_n ? -M : L};
        return finish_dirs(r, nullptr, by_n ? 9 : 10, 0, d1, d2, status) ? 1 : 0;
    }
    const double q = std::sqrt(disc);
    double r1[2], r2[2];
    if (by_n) {
        r1[0] = Nn;
        r1[1] = -M + q;
        r2[0] = Nn;
        r2[1] = -M - q;
    } else {
        r1[0] = -M + q;
        r1[1] = L;
        r2[0] = -M - q;
        r2[1] = L;
    }
    return finish_dirs(r1, r2, 11, 12, d1, d2, status) ? 2 : 0;
}

int ks_set_tan_pl(ks_srfd *d, ks_surface *pow, double k[2], double pdir[2][3], double pduv[2][2],
                  double adir[2][3], double aduv[2][2], int *err)
{
    int local_err = 0;
    if (!err)
        err = &local_err;
    *err = 0;
    // pow, when given, is evaluated in place of d->srf, so d->uv must then be in pow's parameters.
    ks_surface *const srf = d ? (pow ? pow : d->srf) : nullptr;
    if (!srf || !d->uv || srf->dim != 3)
        return 0;
    // Orthogonal parametrisations: cylinder, cone, sphere, torus, revolution.
    const int type = d->srf ? ks_get_srf_type(d->srf) : 0;
    const bool orthogonal = type >= 2 && type <= 6;

    double P[3] = {0, 0, 0}, Su[3] = {0, 0, 0}, Sv[3] = {0, 0, 0};
    double Suu[3] = {0, 0, 0}, Suv[3] = {0, 0, 0}, Svv[3] = {0, 0, 0};
    ks_spoint c00, c10, c01, c20, c11, c02;
    ks_spoint *grid = ks_set_sp2(&c00, &c10, &c01, &c20, &c11, &c02, P, Su, Sv, Suu, Suv, Svv);
    const double u = d->uv[0], v = d->uv[1];
    if (pow)
        ks_eval_bipow(u, v, 2, 2, pow, grid);
    else
        ks_eval_spsp(u, v, 2, 2, srf, grid);
    for (int c = 0; c < 3; ++c) {
        if (d->P)
            d->P[c] = P[c];
        if (d->Su)
            d->Su[c] = Su[c];
        if (d->Sv)
            d->Sv[c] = Sv[c];
    }

    double E = ks_v_dot(Su, Su, 3);
    double F = ks_v_dot(Su, Sv, 3);
    double G = ks_v_dot(Sv, Sv, 3);
    double N[3];
    cross3(Su, Sv, N);
    // By Lagrange's identity this is |Su x Sv|; the clamp keeps rounding from putting a negative
    // number under the root. A degenerate point answers 0 with *err 0, after P, Su and Sv have
    // been stored.
    const double len = std::sqrt(std::max(E * G - F * F, 0.0));
    if (!(len >= KS_tol_mach))
        return 0;
    for (int c = 0; c < 3; ++c)
        N[c] /= len;
    if (d->N)
        for (int c = 0; c < 3; ++c)
            d->N[c] = N[c];

    const double L = ks_v_dot(N, Suu, 3);
    double M = ks_v_dot(N, Suv, 3);
    const double Nn = ks_v_dot(N, Svv, 3);
    if (orthogonal) {
        // F and M vanish in exact arithmetic on these surfaces. Clearing the rounding noise makes
        // h and l zero in ks_set_princ_pdir, so the principal directions come out exactly along
        // the parameter axes.
        F = 0.0;
        M = 0.0;
    } else {
        if (std::fabs(F) < KS_tol_mach)
            F = 0.0;
        if (std::fabs(M) < KS_tol_mach)
            M = 0.0;
    }

    double p[2][2], a[2][2];
    int status = 0;
    const int np = ks_set_princ_pdir(E, F, G, L, M, Nn, p[0], p[1], &status);
    if (status) {
        *err = 1;
        return 0;
    }
    const int na = ks_set_asym_pdir(L, M, Nn, a[0], a[1], &status);
    if (status) {
        *err = 2;
        return 0;
    }
    // Turns the asymptotic pair when its second direction lies counter-clockwise of the second
    // principal one, keeping the pair's own order. For principal (0.707, -0.707), (0.707, 0.707)
    // and asymptotic (1, 0), (0, 1), the latter become (0, -1), (1, 0), with the first principal
    // direction between them. First components may be negative afterwards.
    if (np == 2 && na == 2 && p[1][0] * a[1][1] - p[1][1] * a[1][0] > 0.0) {
        const double a1[2] = {a[0][0], a[0][1]};
        a[0][0] = -a[1][0];
        a[0][1] = -a[1][1];
        a[1][0] = a1[0];
        a[1][1] = a1[1];
    }

    double kk[2] = {0.0, 0.0};
    for (int i = 0; i < np; ++i) {
        double D[3];
        for (int c = 0; c < 3; ++c)
            D[c] = p[i][0] * Su[c] + p[i][1] * Sv[c];
        const double dl = std::sqrt(ks_v_dot(D, D, 3));
        if (!(dl > 0.0)) {
            *err = 3;
            return 0;
        }
        const double du = p[i][0], dv = p[i][1];
        const double I = E * du * du + 2.0 * F * du * dv + G * dv * dv;
        const double II = L * du * du + 2.0 * M * du * dv + Nn * dv * dv;
        // Normal curvature as the ratio of the two fundamental forms, signed against N = Su x Sv;
        // the order follows the directions, not the size. Tiny values become exactly 0 because the
        // classification at the end tests for equality.
        kk[i] = II / I;
        if (std::fabs(kk[i]) < KS_tol_machsqrt)
            kk[i] = 0.0;
        if (pdir)
            for (int c = 0; c < 3; ++c)
                pdir[i][c] = D[c] / dl;
        if (pduv) {
            pduv[i][0] = du;
            pduv[i][1] = dv;
        }
        if (k)
            k[i] = kk[i];
    }
    for (int i = 0; i < na; ++i) {
        double D[3];
        for (int c = 0; c < 3; ++c)
            D[c] = a[i][0] * Su[c] + a[i][1] * Sv[c];
        const double dl = std::sqrt(ks_v_dot(D, D, 3));
        if (!(dl > 0.0)) {
            *err = 4;
            return 0;
        }
        if (adir)
            for (int c = 0; c < 3; ++c)
                adir[i][c] = D[c] / dl;
        if (aduv) {
            aduv[i][0] = a[i][0];
            aduv[i][1] = a[i][1];
        }
    }
    // 1 for curvatures of equal sign, -1 for opposite signs. 0 covers flat and parabolic points as
    // well as failures, so *err has to be read with it.
    if (np != 2 || kk[0] == 0.0 || kk[1] == 0.0)
        return 0;
    return (kk[0] > 0.0) == (kk[1] > 0.0) ? 1 : -1;
}

} // extern "C"
