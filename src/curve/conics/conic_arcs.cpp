// Conic arcs as rational quadratic spans: from apex and weight, shoulder
// point or shoulder value, parametrised parabolas and hyperbolas, ellipse
// arcs, a tangent blend and the approximation of a curve by conic spans.
#include "curve/conics/conic_arcs.h"

#include <cmath>
#include <utility>

#include "curve/conics/circular_arcs.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/forms/degree_elevation.h"
#include "curve/conics/lines_circles.h"
#include "curve/conics/point_sets.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/model/attributes.h"
#include "object/point/point_predicates.h"
#include "query/point_on/point_on_curve.h"
#include "numerics/sign_test.h"

namespace {

const double kPi = 3.14159265358979323846;
const int kBlendRoutine = 1227;
// Halvings of the callback's range before the approximation gives up: far
// below any useful piece, far above the stack's limits.
const int kMaxDepth = 40;
// Pieces looked at in all before the approximation gives up, so that a
// callback that is rough everywhere cannot make the halving run on for 2^40
// pieces.
const long kMaxPieces = 200000;

bool finite_n(const double *P, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(P[i]))
            return false;
    return true;
}

void pad3(const double *P, int dim, double *out)
{
    out[0] = out[1] = out[2] = 0.0;
    for (int i = 0; i < dim && i < 3; ++i)
        out[i] = P[i];
}

// With both end weights 1 the middle weight alone tells the conics apart; the band of
// KS_tol_mach10 around 1 absorbs rounding and counts as a parabola.
int type_of_w(double w)
{
    if (w < 1.0 - KS_tol_mach10)
        return KS_ELLIPSE;
    if (w > 1.0 + KS_tol_mach10)
        return KS_HYPERBOLA;
    return KS_PARABOLA;
}

// One control point and its weight.
void put(ks_spline *bs, ks_cnode *c, const double *P, double w)
{
    for (int i = 0; i < bs->dim; ++i)
        c->Pw[i] = P[i];
    c->Pw[bs->dim] = w;
}

// E(theta) = Z + cos(theta) X + sin(theta) Y.
void ell_point(const double *Z, const double *X, const double *Y, double th, int dim, double *P)
{
    const double c = std::cos(th), s = std::sin(th);
    for (int i = 0; i < dim; ++i)
        P[i] = Z[i] + c * X[i] + s * Y[i];
}

// The unit tangent of E at theta; false when it is zero.
bool ell_tangent(const double *X, const double *Y, double th, int dim, double *T)
{
    const double c = std::cos(th), s = std::sin(th);
    for (int i = 0; i < dim; ++i)
        T[i] = -s * X[i] + c * Y[i];
    return ks_V_norm(T, dim) != 0;
}

// The shoulder conic from two ends, their unit tangents and the shoulder.
ks_spline *corner_conic(const double *S0, const double *T0, const double *S1, const double *T1,
                        const double *Sh, int dim)
{
    double apex[3];
    // The end tangents of a conic span cross in its apex, and one further point of the arc then
    // fixes the weight; it need not be the middle.
    ks_x_ray_ray(S0, T0, S1, T1, apex, dim);
    return ks_bs_sho_conic(S0, apex, S1, Sh, dim);
}

// The work arrays hold three doubles, so a larger dimension would run past them.
bool plane_dim(int dim) { return dim == 2 || dim == 3; }

// Scalar cross product along N (three dimensions) or plain (two).
double cross_n(const double *A, const double *B, const double *N, int dim)
{
    if (dim == 2)
        return A[0] * B[1] - A[1] * B[0];
    double C[3];
    ks_V_AxB(A, B, C);
    return ks_v_dot(C, N, 3);
}

ks_spline *pcrv_rec(double a, double b, ks_conic_pcrv_fn fn, void *data, int dim, int depth,
                    long *budget, int *err)
{
    // The counter is shared through the pointer and bounds the pieces tried in total, while depth
    // bounds a single chain of halvings.
    if (--*budget < 0) {
        *err = 1;
        return nullptr;
    }
    double P0[3], T0[3], P1[3], T1[3], Pm[3], Tm[3];
    const double m = 0.5 * (a + b);
    if (fn(a, data, P0, T0) != 0 || fn(b, data, P1, T1) != 0 || fn(m, data, Pm, Tm) != 0 ||
        !finite_n(P0, dim) || !finite_n(T0, dim) || !finite_n(P1, dim) || !finite_n(T1, dim) ||
        !finite_n(Pm, dim) || !finite_n(Tm, dim)) {
        *err = 1;
        return nullptr;
    }
    // All three distances are needed: a closed curve has equal ends but a distant middle. Code 2
    // reaches the caller just from the outermost call, since a half's code other than 3 becomes 1.
    if (ks_q_dist(P0, P1, KS_tol_dist, dim) && ks_q_dist(P0, Pm, KS_tol_dist, dim) &&
        ks_q_dist(Pm, P1, KS_tol_dist, dim)) {
        *err = 2;
        return nullptr;
    }
    double D[3];
    ks_V_AmB(P1, P0, D, dim);
    const double t00 = ks_v_dot(T0, T0, dim), t11 = ks_v_dot(T1, T1, dim);
    const double t01 = ks_v_dot(T0, T1, dim);
    const double d0 = ks_v_dot(D, T0, dim), d1 = ks_v_dot(D, T1, dim);
    // alpha and beta solve P1 - P0 = alpha T0 + beta T1 by least squares, with G the determinant
    // of the normal equations. For P0 = (0, 0), T0 = (1, 0), P1 = (1, 1), T1 = (0, 1) the values
    // G, alpha and beta are all 1. G near 0 means parallel tangents and no apex.
    const double G = t11 * t00 - t01 * t01;
    const bool apex_ok = std::fabs(G) > KS_tol_machsqrt;
    const double alpha = apex_ok ? (t11 * d0 - d1 * t01) / G : 0.0;
    const double beta = apex_ok ? (d1 * t00 - d0 * t01) / G : 0.0;
    // Both must be positive, so that the apex lies ahead of P0 and behind P1 and the span follows
    // the direction of the tangents. Otherwise the straight-line test and then the halving take
    // over.
    if (apex_ok && alpha > 0.1 * KS_tol_dist && beta > 0.1 * KS_tol_dist) {
        double V[3], p[3], c[3], d[3], N[3] = {0.0, 0.0, 1.0};
        for (int i = 0; i < dim; ++i)
            V[i] = P0[i] + alpha * T0[i];
        ks_V_AmB(P0, Pm, p, dim);
        ks_V_AmB(P1, Pm, c, dim);
        ks_V_AmB(V, Pm, d, dim);
        if (dim == 3)
            ks_nrm_3pt(P0, Pm, P1, dim, N);
        // These are twice the signed areas of the triangles that Pm forms with P1 and V, with P0
        // and P1, and with V and P0. Equal signs mean that Pm lies inside the triangle P0, V, P1,
        // where an arc of positive weight runs.
        double E = cross_n(c, d, N, dim), Gp = cross_n(p, c, N, dim), F = cross_n(d, p, N, dim);
        if (ks_q_sign_3v(E, Gp, F)) {
            E = std::fabs(E);
            Gp = std::fabs(Gp);
            F = std::fabs(F);
            const double sum = E + Gp + F;
            if (E < 0.001 * sum || Gp < 0.001 * sum || F < 0.001 * sum) {
                ks_spline *bs = ks_bs_conic_w1(P0, V, P1, 1.0, &a, &b, dim, -1);
                if (!bs)
                    *err = 3;
                return bs;
            }
            // On a conic E : Gp : F is (1 - u)^2 : 2 w u (1 - u) : u^2, so u cancels from Gp^2 /
            // (4 E F) = w^2. For P0 = (1, 0), V = (1, 1), P1 = (0, 1) and Pm = (0.7071, 0.7071)
            // the areas are 0.2929, 0.4142 and 0.2929, and w is 0.7071, a quarter circle.
            const double w = Gp / (2.0 * std::sqrt(F * E));
            // A smaller weight means a strongly turning piece, which is halved instead. A circular
            // arc reaches 0.3 at a sweep of about 145 degrees.
            if (w > 0.3 && std::isfinite(w)) {
                ks_spline *bs = ks_bs_conic_w1(P0, V, P1, w, &a, &b, dim, -1);
                if (!bs)
                    *err = 3;
                return bs;
            }
        }
    } else if (ks_q_line_3pt(P0, T0, Pm, P1, T1, KS_tol_dist, dim)) {
        double M[3];
        ks_V_mid(P0, P1, M, dim);
        ks_spline *bs = ks_bs_conic_w1(P0, M, P1, 1.0, &a, &b, dim, -1);
        if (!bs)
            *err = 3;
        return bs;
    }
    // A piece that cannot be halved any more, or has been halved too often,
    // is not converging (a jump or a corner in the callback's curve).
    if (depth >= kMaxDepth || !(m > a && m < b)) {
        *err = 1;
        return nullptr;
    }
    int el = 0, er = 0;
    // left covers [a, m] and right [m, b], so [0, 1] halved once has its joint at 0.5. A half that
    // fails takes the whole result with it, a finished left half being freed first.
    ks_spline *left = pcrv_rec(a, m, fn, data, dim, depth + 1, budget, &el);
    if (!left) {
        *err = el == 3 ? 3 : 1;
        return nullptr;
    }
    ks_spline *right = pcrv_rec(m, b, fn, data, dim, depth + 1, budget, &er);
    if (!right) {
        ks_db_bs(&left);
        *err = er == 3 ? 3 : 1;
        return nullptr;
    }
    // The form is left to be computed on demand.
    ks_bs_merge_no_form(left, &right);
    return left;
}

} // namespace

extern "C" {

ks_spline *ks_bs_conic_w1(const double *P0, const double *P1, const double *P2, double w,
                          const double *pt0, const double *pt1, int dim, int type)
{
    if (dim < 1 || !P0 || !P1 || !P2 || !finite_n(P0, dim) || !finite_n(P1, dim) ||
        !finite_n(P2, dim) || !std::isfinite(w) || (pt0 && !std::isfinite(*pt0)) ||
        (pt1 && !std::isfinite(*pt1)))
        return nullptr;
    const double a = pt0 ? *pt0 : 0.0;
    // Without pt1 the knot interval is the two-chord length, 1.5307 for a quarter of the unit
    // circle.
    const double b = pt1 ? *pt1 : a + ks_fn_conic_dt(P0, P1, P2, w, dim);
    if (!std::isfinite(b))
        return nullptr;
    const int ctype = type >= 0 ? type : type_of_w(w);
    ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, ctype, 2, 1, 1, 0);
    if (!bs)
        return nullptr;
    ks_cnode *c0 = bs->node0, *c1 = c0 ? c0->next : nullptr, *c2 = c1 ? c1->next : nullptr;
    if (!c2 || !ks_cnode_bld_t(c0, a) || !ks_cnode_bld_t(c1, b)) {
        ks_db_bs(&bs);
        return nullptr;
    }
    // Two knots are built and the other nodes take one of them: those before c0 share a, those
    // after c1 share b. That clamps the span at both ends.
    c2->t = c1->t;
    for (ks_cnode *k = c0->prev; k; k = k->prev)
        k->t = c0->t;
    for (ks_cnode *k = c2->next; k; k = k->next)
        k->t = c1->t;
    put(bs, c0, P0, 1.0);
    put(bs, c1, P1, w);
    put(bs, c2, P2, 1.0);
    bs->noden = c1;
    bs->node = c0;
    bs->form = 0;
    return bs;
}

ks_curve *ks_crv_conic_w1(const double *P0, const double *P1, const double *P2, double w,
                          const double *pt0, const double *pt1, int dim, int type)
{
    ks_spline *bs = ks_bs_conic_w1(P0, P1, P2, w, pt0, pt1, dim, type);
    if (!bs)
        return nullptr;
    ks_curve *crv = ks_crv_bs(bs);
    if (!crv)
        ks_db_bs(&bs);
    return crv;
}

ks_spline *ks_bs_sho_conic(const double *P0, const double *P1, const double *P2, const double *S,
                           int dim)
{
    if (!plane_dim(dim) || !P0 || !P1 || !P2 || !S || !finite_n(P0, dim) || !finite_n(P1, dim) ||
        !finite_n(P2, dim) || !finite_n(S, dim))
        return nullptr;
    double A[3], B[3], C[3], Q[3], N[3];
    pad3(P0, dim, A);
    pad3(P1, dim, B);
    pad3(P2, dim, C);
    pad3(S, dim, Q);
    if (ks_nrm_3pt(A, B, C, 3, N) != 0)
        return nullptr;
    double u[3], v[3], x[3], y[3];
    ks_V_AmB(C, Q, u, 3); // P2 - S
    ks_V_AmB(B, Q, v, 3); // P1 - S
    ks_V_AmB(A, Q, x, 3); // P0 - S
    ks_V_AxB(u, v, y);
    // f, g and h are twice the signed areas of the triangles S forms with the sides P1 P2, P0 P1
    // and P0 P2. For P0 = (0, 0), P1 = (1, 2), P2 = (2, 0) and S = (1, 1) their sizes are 1, 1 and
    // 2, so w = 2 / (2 sqrt(1)) = 1, a parabola.
    const double f = ks_v_dot(N, y, 3);
    ks_V_AxB(v, x, y);
    const double g = ks_v_dot(N, y, 3);
    ks_V_AxB(x, u, y);
    const double h = ks_v_dot(N, y, 3);
    // Weight 1 stands when S lies nearly on a side of the triangle, where the quotient would
    // approach 0 or grow without bound.
    double w = 1.0;
    if (std::fabs(f * g) > KS_tol_mach && std::fabs(h) > KS_tol_mach)
        w = std::fabs(h) / (2.0 * std::sqrt(std::fabs(f * g)));
    const int type = type_of_w(w);
    if (type == KS_PARABOLA)
        w = 1.0;
    return ks_bs_conic_w1(P0, P1, P2, w, nullptr, nullptr, dim, type);
}

ks_spline *ks_bs_rho_conic(const double *P0, const double *P1, const double *P2, double rho,
                           int dim)
{
    if (!(rho > 0.0 && rho < 1.0))
        return nullptr;
    int type = KS_PARABOLA;
    if (rho < 0.5 - KS_tol_mach10)
        type = KS_ELLIPSE;
    else if (rho > 0.5 + KS_tol_mach10)
        type = KS_HYPERBOLA;
    else
        rho = 0.5;
    // With this weight the shoulder lies the fraction rho of the way from the chord's midpoint to
    // P1. rho = 0.25 gives w = 1/3, an ellipse; 0.5 gives 1; 0.75 gives 3, a hyperbola. At rho = 1
    // the quotient would be infinite, hence the open range.
    return ks_bs_conic_w1(P0, P1, P2, rho / (1.0 - rho), nullptr, nullptr, dim, type);
}

ks_spline *ks_bs_prb(const double *V, const double *X, const double *Y, double t0, double t1,
                     int dim)
{
    if (!plane_dim(dim) || !V || !X || !Y || !std::isfinite(t0) || !std::isfinite(t1))
        return nullptr;
    double S0[3], S1[3], Sh[3], T0[3], T1[3];
    const double tm = 0.5 * (t0 + t1);
    // The curve is V + t X + t^2 Y and the tangents are its derivative. With V = 0, X = (1, 0), Y
    // = (0, 1) and t from -1 to 1 the ends are (-1, 1) and (1, 1), the shoulder (0, 0) and the
    // apex (0, -1), which gives weight 1.
    for (int i = 0; i < dim; ++i) {
        S0[i] = V[i] + t0 * X[i] + t0 * t0 * Y[i];
        S1[i] = V[i] + t1 * X[i] + t1 * t1 * Y[i];
        Sh[i] = V[i] + tm * X[i] + tm * tm * Y[i];
        T0[i] = X[i] + 2.0 * t0 * Y[i];
        T1[i] = X[i] + 2.0 * t1 * Y[i];
    }
    if (!ks_V_norm(T0, dim) || !ks_V_norm(T1, dim))
        return nullptr;
    return corner_conic(S0, T0, S1, T1, Sh, dim);
}

ks_spline *ks_bs_hyp(const double *Z, const double *X, const double *Y, double t0, double t1,
                     int dim)
{
    if (!plane_dim(dim) || !Z || !X || !Y || !std::isfinite(t0) || !std::isfinite(t1) ||
        std::fabs(t0 - t1) <= KS_tol_knot)
        return nullptr;
    double S0[3], S1[3], Sh[3], T0[3], T1[3];
    const double tm = 0.5 * (t0 + t1);
    // The branch is Z + t X + sqrt(t^2 + 1) Y, the one on the side Y points to; t = 0 gives Z + Y.
    const double r0 = std::sqrt(t0 * t0 + 1.0), r1 = std::sqrt(t1 * t1 + 1.0);
    const double rm = std::sqrt(tm * tm + 1.0);
    for (int i = 0; i < dim; ++i) {
        S0[i] = Z[i] + t0 * X[i] + r0 * Y[i];
        S1[i] = Z[i] + t1 * X[i] + r1 * Y[i];
        Sh[i] = Z[i] + tm * X[i] + rm * Y[i];
        T0[i] = X[i] + t0 / r0 * Y[i];
        T1[i] = X[i] + t1 / r1 * Y[i];
    }
    if (!ks_V_norm(T0, dim) || !ks_V_norm(T1, dim))
        return nullptr;
    return corner_conic(S0, T0, S1, T1, Sh, dim);
}

ks_spline *ks_bs_parab(const double *V, const double *Xd, const double *Yd, double p,
                       const double *P0, const double *P1, int dim)
{
    if (!plane_dim(dim) || !V || !Xd || !Yd || !P0 || !P1 || !std::isfinite(p) || p == 0.0)
        return nullptr;
    double X[3], Y[3], D[3];
    ks_V_copy(Xd, X, dim);
    ks_V_copy(Yd, Y, dim);
    if (!ks_V_norm(X, dim) || !ks_V_norm(Y, dim))
        return nullptr;
    ks_V_AmB(P0, V, D, dim);
    // X is a unit vector by now, so this projection is the parabola's parameter; just the
    // component of P0 and P1 along X counts.
    const double x0 = ks_v_dot(X, D, dim);
    ks_V_AmB(P1, V, D, dim);
    const double x1 = ks_v_dot(X, D, dim);
    if (!(std::fabs(x0 - x1) > KS_tol_knot))
        return nullptr;
    // The scaling puts x^2 / (4p) into the t^2 Y of ks_bs_prb: for p = 1 the point at x = 2 is one
    // unit along Y. A negative p reverses the opening.
    for (int i = 0; i < dim; ++i)
        Y[i] /= 4.0 * p;
    return ks_bs_prb(V, X, Y, x0, x1, dim);
}

ks_spline *ks_bs_hyper(const double *Z, const double *A1, double a, const double *A2, double b,
                       const double *P0, const double *P1, int dim)
{
    if (!plane_dim(dim) || !Z || !A1 || !A2 || !P0 || !P1 || !std::isfinite(a) ||
        !std::isfinite(b) || a == 0.0)
        return nullptr;
    double X[3], Y[3], D[3];
    for (int i = 0; i < dim; ++i) {
        X[i] = a * A1[i];
        Y[i] = b * A2[i];
    }
    ks_V_AmB(P0, Z, D, dim);
    // A1 is not normalised here, so t is the right parameter when A1 is a unit vector
    // perpendicular to A2.
    const double t0 = ks_v_dot(A1, D, dim) / a;
    ks_V_AmB(P1, Z, D, dim);
    const double t1 = ks_v_dot(A1, D, dim) / a;
    return ks_bs_hyp(Z, X, Y, t0, t1, dim);
}

ks_spline *ks_sp_ell(const double *Z, const double *X, const double *Y, double a0, double a1,
                     int dim, int *err)
{
    *err = 0;
    if (!plane_dim(dim) || !Z || !X || !Y || !std::isfinite(a0) || !std::isfinite(a1) ||
        !finite_n(Z, dim) || !finite_n(X, dim) || !finite_n(Y, dim)) {
        *err = 1;
        return nullptr;
    }
    // Over so short a sweep the end tangents are almost parallel and their crossing is ill
    // defined; ks_bs_small_ell goes by a longer span instead.
    if (std::fabs(a0 - a1) <= 0.05)
        return ks_bs_small_ell(Z, X, Y, a0, a1, dim, err);
    double S0[3], S1[3], Sh[3], T0[3], T1[3];
    ell_point(Z, X, Y, a0, dim, S0);
    ell_point(Z, X, Y, a1, dim, S1);
    ell_point(Z, X, Y, 0.5 * (a0 + a1), dim, Sh);
    ks_spline *bs = nullptr;
    if (ell_tangent(X, Y, a0, dim, T0) && ell_tangent(X, Y, a1, dim, T1))
        bs = corner_conic(S0, T0, S1, T1, Sh, dim);
    if (!bs)
        *err = 1;
    return bs;
}

ks_spline *ks_bs_small_ell(const double *Z, const double *X, const double *Y, double a0,
                           double a1, int dim, int *err)
{
    *err = 0;
    if (!plane_dim(dim) || !Z || !X || !Y || !std::isfinite(a0) || !std::isfinite(a1) ||
        !finite_n(Z, dim) || !finite_n(X, dim) || !finite_n(Y, dim)) {
        *err = 1;
        return nullptr;
    }
    double S0[3], S1[3];
    ell_point(Z, X, Y, a0, dim, S0);
    ell_point(Z, X, Y, a1, dim, S1);
    if (ks_q_dist(S0, S1, KS_tol_dist, dim)) {
        double M[3];
        ks_V_mid(S0, S1, M, dim);
        ks_spline *bs = ks_bs_conic_w1(S0, M, S1, 1.0, nullptr, nullptr, dim, -1);
        if (!bs)
            *err = 1;
        return bs;
    }
    // The longer span reaches out beyond both ends in the direction of the
    // sweep, so that the piece kept runs from a0 to a1 whichever way.
    const double s = a1 >= a0 ? 1.0 : -1.0;
    // A sweep from 1.00 to 1.02 is widened to 0.50 to 1.52, and the reversed one to 1.52 to 0.50,
    // long enough for a well placed apex.
    const double b0 = a0 - 0.5 * s, b1 = a1 + 0.5 * s;
    double E0[3], E1[3], Sh[3], T0[3], T1[3];
    ell_point(Z, X, Y, b0, dim, E0);
    ell_point(Z, X, Y, b1, dim, E1);
    ell_point(Z, X, Y, 0.5 * (b0 + b1), dim, Sh);
    ks_spline *bs = nullptr;
    if (ell_tangent(X, Y, b0, dim, T0) && ell_tangent(X, Y, b1, dim, T1))
        bs = corner_conic(E0, T0, E1, T1, Sh, dim);
    if (!bs) {
        *err = 1;
        return nullptr;
    }
    ks_conic_span r0 = {}, r1 = {};
    double u0 = 0.0, u1 = 0.0;
    int e0 = 0, e1 = 0;
    const int on0 = ks_pt_on_conic(bs, &r0, S0, &u0, 1e-7, &e0);
    const int on1 = ks_pt_on_conic(bs, &r1, S1, &u1, 1e-7, &e1);
    if (!on0 || !on1 || e0 || e1 || !(u1 > u0)) {
        ks_db_bs(&bs);
        *err = 1;
        return nullptr;
    }
    // The part before u0 goes first, then the part after u1. Cutting a rational span changes its
    // end weights, so they are brought back to 1; the type is looked at after that, when the
    // middle weight has its final value.
    ks_Bez_spl_r(bs, u0);
    ks_Bez_spl_l(bs, u1);
    ks_bs_reset_w1(bs);
    if (bs->node0->next->Pw[dim] == 1.0)
        bs->ctype = KS_PARABOLA;
    return bs;
}

ks_spline *ks_bs_ell(const double *Z, const double *X, const double *Y, double a0, double a1,
                     int dim, int *err)
{
    *err = 0;
    if (!std::isfinite(a0) || !std::isfinite(a1)) {
        *err = 1;
        return nullptr;
    }
    const double tau = KS_tol_knot;
    double s = std::fabs(a1 - a0);
    // A sweep this small returns null with *err still 0, so the caller has to test the pointer as
    // well.
    if (s <= tau)
        return nullptr;
    // One piece is made for each started quarter turn, with tau absorbing rounding: 2.0 radians
    // take two. More than a full turn is cut to one turn in the same direction, so 0 to -7 becomes
    // 0 to -2 pi.
    int k = 4;
    if (s <= tau + kPi / 2)
        k = 1;
    else if (s <= tau + kPi)
        k = 2;
    else if (s <= tau + 3 * kPi / 2)
        k = 3;
    else if (s > 2 * kPi)
        a1 = a1 > a0 ? a0 + 2 * kPi : a0 - 2 * kPi;
    ks_spline *result = nullptr;
    for (int i = 0; i < k; ++i) {
        // The same weighted mean gives one piece's hi and the next one's lo, so both sides of a
        // joint come from equal angles; the outer ends use a0 and a1 untouched.
        const double lo = i == 0 ? a0 : ((k - i) * a0 + i * a1) / k;
        const double hi = i == k - 1 ? a1 : ((k - i - 1) * a0 + (i + 1) * a1) / k;
        int e = 0;
        ks_spline *sp = ks_sp_ell(Z, X, Y, lo, hi, dim, &e);
        if (e || !sp) {
            // A missing piece would leave a gap: nothing is handed back.
            if (sp)
                ks_db_bs(&sp);
            if (result)
                ks_db_bs(&result);
            *err = 1;
            return nullptr;
        }
        if (!result)
            result = sp;
        else
            ks_bs_merge_no_form(result, &sp);
    }
    ks_set_form_bs_invalid(result);
    return result;
}

ks_spline *ks_bs_ellp(const double *Z, const double *U1, double a, const double *U2, double b,
                      const double *P0, const double *P1, int dim, int *err)
{
    *err = 0;
    if (!plane_dim(dim) || !Z || !U1 || !U2 || !P0 || !P1 || !std::isfinite(a) ||
        !std::isfinite(b)) {
        *err = 1;
        return nullptr;
    }
    double th[2];
    const double *P[2] = {P0, P1};
    for (int i = 0; i < 2; ++i) {
        double D[3];
        ks_V_AmB(P[i], Z, D, dim);
        // On the ellipse D.U1 is a cos and D.U2 is b sin, so with positive a and b both arguments
        // carry the factor a b and no division is needed. For a = 2, b = 1 and D = (1.4142,
        // 0.7071) both are 1.4142 and the angle is pi / 4.
        th[i] = std::atan2(a * ks_v_dot(D, U2, dim), b * ks_v_dot(D, U1, dim));
        // Without this, a tiny negative angle from rounding would be moved to almost 2 pi.
        if (std::fabs(th[i]) < KS_tol_mach10)
            th[i] = 0.0;
        if (th[i] < 0.0)
            th[i] += 2 * kPi;
    }
    // Equal angles mean a full ellipse. If the second angle is the smaller one, the arc runs
    // backwards from P0 and is not carried on through 2 pi.
    if (std::fabs(th[1] - th[0]) < KS_tol_dist)
        th[1] = th[0] + 2 * kPi;
    double X[3], Y[3];
    for (int i = 0; i < dim; ++i) {
        X[i] = a * U1[i];
        Y[i] = b * U2[i];
    }
    return ks_bs_ell(Z, X, Y, th[0], th[1], dim, err);
}

ks_spline *ks_bs_cnc_rr_bl(const double *P0, const double *T0, const double *P1, const double *T1,
                           int dim, int *err)
{
    *err = 0;
    int code = 0;
    double V[3] = {0.0, 0.0, 0.0}, w = 0.0;
    const double tol = KS_tol_mach;
    if (!plane_dim(dim) || !P0 || !T0 || !P1 || !T1 || !finite_n(P0, dim) || !finite_n(T0, dim) ||
        !finite_n(P1, dim) || !finite_n(T1, dim)) {
        code = 6;
    } else {
        const double t00 = ks_v_dot(T0, T0, dim), t11 = ks_v_dot(T1, T1, dim);
        const double t01 = ks_v_dot(T0, T1, dim);
        double D[3], K[3];
        // D is perpendicular to T1, since D.T1 = t11 t01 - t01 t11 = 0. In the plane, the s that
        // makes (P1 - P0 - s T0).D zero therefore puts V on the end tangent's line.
        for (int i = 0; i < dim; ++i)
            D[i] = t11 * T0[i] - t01 * T1[i];
        ks_V_AmB(P1, P0, K, dim);
        const double t0d = ks_v_dot(T0, D, dim), k = ks_v_len(K, dim);
        // The order guards the divisions below: both tangents, t0d and k are known to be away from
        // zero before s and w are formed.
        if (t00 < tol)
            code = 1;
        else if (t11 < tol)
            code = 2;
        else if (std::fabs(t0d) < tol)
            code = 3;
        else if (k < tol)
            code = 4;
        else {
            const double s = ks_v_dot(K, D, dim) / t0d;
            for (int i = 0; i < dim; ++i)
                V[i] = P0[i] + s * T0[i];
            // The weight is the mean cosine between the chord and the two tangents. From (0, 0) to
            // (1, 1) with tangents (1, 0) and (0, 1) both cosines are 0.7071, which reproduces the
            // quarter circle.
            w = (std::fabs(ks_v_dot(T1, K, dim)) / std::sqrt(t11) +
                 std::fabs(ks_v_dot(T0, K, dim)) / std::sqrt(t00)) *
                0.5 / k;
            if (!(w >= 1e-4) || !finite_n(V, dim))
                code = 5;
        }
    }
    ks_spline *bs = nullptr;
    if (code == 0) {
        bs = ks_bs_conic_w1(P0, V, P1, w, nullptr, nullptr, dim, -1);
        if (!bs)
            code = 7;
    }
    if (code != 0) {
        ks_error(kBlendRoutine, code, KS_ERR_KIND_FAIL, 2, err);
        *err = code;
    }
    return bs;
}

ks_spline *ks_bs_conic_pcrv(double a, double b, ks_conic_pcrv_fn fn, void *data, int dim, int *err)
{
    *err = 0;
    if (!fn || !plane_dim(dim) || !std::isfinite(a) || !std::isfinite(b)) {
        *err = 3;
        return nullptr;
    }
    // The spans' knots are the callback's parameters, which must rise along
    // the spline: a range given downwards is built upwards.
    if (a > b)
        std::swap(a, b);
    int e = 0;
    // The count starts here and not in the recursion, so that both halves at each level draw on
    // the same one.
    long budget = kMaxPieces;
    ks_spline *bs = pcrv_rec(a, b, fn, data, dim, 0, &budget, &e);
    if (!bs)
        *err = e ? e : 1;
    return bs;
}

} // extern "C"
