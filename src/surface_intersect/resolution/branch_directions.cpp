// Branch directions at a tangential contact of two surfaces, and the
// parameter-plane direction of a 3-D tangent direction.
#include "surface_intersect/resolution/branch_directions.h"

#include <cmath>

#include "numerics/linear_solvers.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "query/derivatives/derivative_grids.h"

namespace {

bool finite3(const double *a)
{
    return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

// The first partials of a triangle, null when a cell or array is missing.
bool partials(const ks_spoint *S, const double **Su, const double **Sv)
{
    if (!S || !S->P || !S->unext || !S->unext->P || !S->vnext || !S->vnext->P)
        return false;
    *Su = S->unext->P;
    *Sv = S->vnext->P;
    return true;
}

void zero3(double *a)
{
    a[0] = a[1] = a[2] = 0.0;
}

// A coefficient of the difference form, negligible ones made exactly 0.
double trim(double c)
{
    return std::fabs(c) < 100.0 * KS_tol_mach ? 0.0 : c;
}

} // namespace

int ks_dir_xsrf_tan(const ks_spoint *spA, const ks_spoint *spB, double *d1, double *d2, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!d1 || !d2) {
        *err = 1;
        return 0;
    }
    zero3(d1);
    zero3(d2);
    const double *Au, *Av, *Bu, *Bv;
    if (!partials(spA, &Au, &Av) || !partials(spB, &Bu, &Bv)) {
        *err = 1;
        return 0;
    }

    // The common frame from A's normal: N with the tangents W1, W2.
    double NA[3], NB[3], N[3], W1[3], W2[3];
    ks_V_AxB(Au, Av, NA);
    ks_V_AxB(Bu, Bv, NB);
    if (!finite3(NA) || !finite3(NB)) {
        *err = 1;
        return 0;
    }
    ks_V_basis_3d(NA, N, W1, W2);
    if (N[0] == 0.0 && N[1] == 0.0 && N[2] == 0.0) {
        *err = 1;
        return 0;
    }
    const double sA = ks_v_dot(NA, NB, 3);

    // Both surfaces as heights over (x along W2, y along W1, z along N).
    double a0[3] = {0, 0, 0}, a1[2] = {0, 0}, a2[1] = {0};
    double b0[3] = {0, 0, 0}, b1[2] = {0, 0}, b2[1] = {0};
    double *outA[3] = {a0, a1, a2};
    double *outB[3] = {b0, b1, b2};
    ks_der2_srf_tan_fr(spA, W2, W1, N, outA);
    ks_der2_srf_tan_fr(spB, W2, W1, N, outB);
    const double g = trim(a2[0] - b2[0]);
    const double t = trim(2.0 * (a1[1] - b1[1]));
    const double h = trim(a0[2] - b0[2]);
    if (!std::isfinite(g) || !std::isfinite(t) || !std::isfinite(h)) {
        *err = 1;
        return 0;
    }

    double r1[2], r2[2];
    const int n = ks_slv_quad_hom_tol(g, t, h, KS_tol_machsqrt, r1, r2);
    if (n != 1 && n != 2)
        return n == -1 ? -1 : 0;

    // The 3-D directions x W2 + y W1.
    double C1[3], C2[3], D1[3], D2[3];
    int e1 = 0, e2 = 0;
    ks_V_aApbB(r1[0], W2, r1[1], W1, C1, 3);
    ks_V_aApbB(r2[0], W2, r2[1], W1, C2, 3);
    ks_V_unit(C1, D1, 3, &e1);
    ks_V_unit(C2, D2, 3, &e2);
    if (e1 || e2 || !finite3(D1) || !finite3(D2)) {
        *err = 1;
        return 0;
    }
    if (n == 1) {
        ks_V_copy(D1, d1, 3);
        ks_V_copy(D1, d2, 3);
        return 1;
    }

    // Two branches: the turn of the difference form at the first root,
    // seen from B's side when B's normal opposes A's, fixes their order.
    const double x = r1[0], y = r1[1];
    double V = 2.0 * (g - h) * x * y + t * y * y - t * x * x;
    if (sA < 0.0)
        V = -V;
    if (V >= 0.0) {
        ks_V_copy(D2, d1, 3);
        ks_V_copy(D1, d2, 3);
    } else {
        ks_V_copy(D1, d1, 3);
        ks_V_copy(D2, d2, 3);
    }
    // Nearly equal branches count as one; their midpoint is kept as it is.
    if (ks_v_dist(d1, d2, 3) <= KS_tol_ortho) {
        ks_V_mid(d1, d2, d1, 3);
        ks_V_copy(d1, d2, 3);
        return 1;
    }
    return 2;
}

void ks_dV_to_dpV(const ks_spoint *S, const double *dV, double *duv, int unit, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!duv) {
        *err = 2;
        return;
    }
    duv[0] = duv[1] = 0.0;
    const double *Su, *Sv;
    if (!dV || !partials(S, &Su, &Sv) || !finite3(dV)) {
        *err = 2;
        return;
    }
    double N[3], SvN[3], SuN[3];
    ks_V_AxB(Su, Sv, N);
    ks_V_AxB(Sv, N, SvN);
    ks_V_AxB(Su, N, SuN);
    const double den_u = ks_v_dot(Su, SvN, 3);
    const double den_v = ks_v_dot(Sv, SuN, 3);
    // At a singular point of the surface the quotients have no meaning.
    if (den_u == 0.0 || den_v == 0.0 || !std::isfinite(den_u) || !std::isfinite(den_v)) {
        *err = 2;
        return;
    }
    double r[2] = {ks_v_dot(dV, SvN, 3) / den_u, ks_v_dot(dV, SuN, 3) / den_v};
    if (!std::isfinite(r[0]) || !std::isfinite(r[1])) {
        *err = 2;
        return;
    }
    if (unit && !ks_V_norm(r, 2)) {
        *err = 1;
        return;
    }
    duv[0] = r[0];
    duv[1] = r[1];
}
