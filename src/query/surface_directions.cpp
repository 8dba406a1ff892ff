// Parameter-plane directions of 3-D tangent directions; the tangent-plane
// analysis.
#include "query/surface_directions.h"

#include <cmath>

#include "numerics/vector.h"
#include "object/core/hooks.h"
#include "object/core/tolerance.h"

namespace {

constexpr int kPdirRoutine = 5241;

// a x + b y = c, d x + e y = f by Cramer's rule, refused when singular or
// when a component would reach 1e10 times the determinant.
bool solve_2x2(double a, double b, double c, double d, double e, double f, double *out)
{
    const double g = a * e - b * d;
    const double x = c * e - b * f;
    const double y = a * f - c * d;
    const double lim = 1e10 * std::fabs(g);
    // The strict comparison refuses a zero determinant, since the limit is then 0, and NaN, which
    // compares false; the divisions below therefore never see g = 0.
    if (!(std::fabs(x) < lim && std::fabs(y) < lim))
        return false;
    out[0] = x / g;
    out[1] = y / g;
    return true;
}

void fail(int location, int code, int *err)
{
    ks_error(kPdirRoutine, location, KS_ERR_KIND_FAIL, 2, err);
    *err = code;
}

} // namespace

extern "C" {

void ks_set_ssx_pdir(const double *T, const double *Su, const double *Sv, double *duv, int *err)
{
    *err = 0;
    const double eps = KS_tol_mach10;
    // Entries of the 2 x 2 least-squares system in (du, dv). For Su = (2,0,0), Sv = (0,1,0), T =
    // (1,1,0): E = 4, F = 0, G = 1, o = 2, t = 1, solved as (0.5, 1) and scaled to about (0.447,
    // 0.894).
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
            // A T perpendicular to both partials solves to (0, 0), which has no direction.
            if (!ks_V_unit_eps(d, unit, 2, eps)) {
                fail(4, 1, err);
                return;
            }
            d[0] = unit[0];
            d[1] = unit[1];
        } else {
            // Only the direction matters, so the Cramer numerators are used undivided; the sign of
            // D goes into len to keep the orientation.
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
    // With the partials dependent, a vanishing Su leaves only the v axis; its sign follows T along
    // Sv, and t = 0 gives -1.
    if (E < eps) {
        if (G < eps) {
            fail(2, 2, err);
            return;
        }
        duv[0] = 0.0;
        duv[1] = t > 0.0 && G > 0.0 ? 1.0 : -1.0;
        return;
    }
    // Neither partial vanishes here, so a near-zero D means they are parallel.
    if (G >= eps) {
        fail(3, 3, err);
        return;
    }
    duv[0] = o > 0.0 && E > 0.0 ? 1.0 : -1.0;
    duv[1] = 0.0;
}

int ks_set_tan_pl(ks_srfd *, ks_surface *, double[2], double[2][3], double[2][2], double[2][3],
                  double[2][2], int *err)
{
    if (err)
        *err = 1;
    return 0;
}

} // extern "C"
