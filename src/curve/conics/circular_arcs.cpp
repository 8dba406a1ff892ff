// Circular arcs and circles as rational quadratic (and one quartic) splines.
#include "curve/conics/circular_arcs.h"

#include <cmath>

#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "curve/records/curve_records_internal.h"
#include "curve/conics/lines_circles.h"
#include "curve/conics/point_sets.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/model/attributes.h"

namespace {

const double kPi = 3.14159265358979323846;

// Missing coordinates become 0, so (3, 4) is worked on as (3, 4, 0) and the same cross products
// serve two and three dimensions.
void pad3(const double *P, int dim, double *out)
{
    out[0] = out[1] = out[2] = 0.0;
    for (int i = 0; i < dim && i < 3; ++i)
        out[i] = P[i];
}

bool finite3(const double *P)
{
    return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
}

// Writes a control point (first dim of the three work coordinates, then the
// weight) and gives the node a new knot, or the previous node's knot when
// shared.  False when the knot cannot be had.
bool put(ks_spline *bs, ks_cnode *c, const double *P, double w, double t, bool shared)
{
    for (int i = 0; i < bs->dim; ++i)
        c->Pw[i] = P[i];
    // The coordinates are stored as they are, not multiplied by w; the weight follows them at
    // index dim.
    c->Pw[bs->dim] = w;
    if (shared) {
        c->t = c->prev->t;
        return true;
    }
    return ks_cnode_bld_t(c, t) != nullptr;
}

// Gives node0's knot to the knot-only nodes before it.
void clamp_start(ks_spline *bs)
{
    // The loop touches m - 1 nodes, one for a quadratic and three for a quartic. node0 must
    // already have its knot, which is why the callers run this straight after the first put.
    ks_cnode *b = bs->node0->prev;
    for (int k = 1; k < bs->m && b; ++k, b = b->prev)
        b->t = bs->node0->t;
}

// The quadratic pieces through pts[0 .. k] about Z, apexes by
// ks_pt_elp_vtx_3d.  *apex_err set when an apex could not be placed.
ks_spline *quadratic_pieces(const double (*pts)[3], int k, const double *Z, int dim, int form,
                            bool *apex_err)
{
    // The count after the degree is the number of control points less the degree: k pieces need 2k
    // + 1 points, hence 2k - 1.
    ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, KS_CIRCLE, 2, 2 * k - 1, 1, form);
    if (!bs)
        return nullptr;
    ks_cnode *c = bs->node0;
    bool ok = put(bs, c, pts[0], 1.0, 0.0, false);
    if (ok)
        clamp_start(bs);
    double t = 0.0;
    // Each turn fills two nodes: the apex, which opens a new knot t, and the end point, which
    // shares it and also starts the next piece. A failed step clears ok and stops the loop.
    for (int i = 1; i <= k && ok; ++i) {
        double V[3] = {0.0, 0.0, 0.0}, w = 1.0;
        int e = 1; // stays set when the apex is left unwritten
        ks_pt_elp_vtx_3d(pts[i - 1], pts[i], Z, V, &w, &e);
        if (e != 0) {
            *apex_err = true;
            if (e != 1 || !finite3(V)) {
                // With the chord's midpoint as apex and weight 1 the piece reduces to (1 - u) A +
                // u B, its own straight chord, so the spline stays connected.
                ks_V_mid(pts[i - 1], pts[i], V, 3);
                w = 1.0;
            }
        }
        t += ks_fn_conic_dt(pts[i - 1], V, pts[i], w, 3);
        c = c->next;
        ok = c && put(bs, c, V, w, t, false);
        c = ok ? c->next : nullptr;
        ok = ok && c && put(bs, c, pts[i], 1.0, t, true);
    }
    if (!ok) {
        ks_db_bs(&bs);
        return nullptr;
    }
    bs->node = bs->node0;
    return bs;
}

} // namespace

extern "C" {

double ks_fn_conic_dt(const double *P0, const double *P1, const double *P2, double w, int dim)
{
    // x is the apex's share in the point at parameter 1/2, (P0 + 2w P1 + P2) / (2 + 2w). For the
    // unit quarter circle (1, 0), (1, 1), (0, 1) with w = 0.7071, x is 0.4142, S is (0.7071,
    // 0.7071) and the result 1.5307, close to the arc length 1.5708.
    const double x = w == -1.0 ? 0.0 : w / (w + 1.0);
    double a = 0.0, b = 0.0;
    for (int i = 0; i < dim; ++i) {
        const double S = (1.0 - x) * (P0[i] + P2[i]) / 2.0 + x * P1[i];
        a += (P0[i] - S) * (P0[i] - S);
        b += (S - P2[i]) * (S - P2[i]);
    }
    return std::sqrt(a) + std::sqrt(b);
}

ks_spline *ks_bs_carc_radius(const double *P0, const double *P1, const double *Z, const double *N,
                             double r, int dim, int *err)
{
    *err = 0;
    if (dim != 2 && dim != 3) {
        *err = 1;
        return nullptr;
    }
    double A[3], B[3], C[3], n[3] = {N[0], N[1], N[2]};
    pad3(P0, dim, A);
    pad3(P1, dim, B);
    pad3(Z, dim, C);
    double X[3], Y[3], NX[3];
    ks_V_AmB(B, A, X, 3);
    // The normal is used as a rotation axis: it must be a unit vector.
    if (!std::isfinite(r) || !finite3(A) || !finite3(B) || !finite3(C) || !finite3(n) ||
        ks_V_norm(n, 3) == 0) {
        *err = 2;
        return nullptr;
    }
    // X becomes the unit direction from the centre to the middle of the arc, on the side chosen by
    // n; Y is the unit direction from the centre to the end point.
    ks_V_AxB(n, X, X);
    ks_V_AmB(B, C, Y, 3);
    if (ks_V_norm(X, 3) == 0 || ks_V_norm(Y, 3) == 0) {
        *err = 2;
        return nullptr;
    }
    // The angle between the arc's middle and its end is half the sweep, so kappa is cos(sweep /
    // 2). The limits 0.7071, 0 and -0.7071 stand for sweeps of 90, 180 and 270 degrees.
    // Subtracting eps keeps an exact quarter, where rounding may push kappa just below 0.7071, in
    // one piece.
    const double kappa = ks_v_dot(X, Y, 3);
    const double eps = KS_tol_machsqrt;
    const double h = 0.7071067811865476;
    double pts[5][3];
    int k;
    ks_V_copy(A, pts[0], 3);
    ks_V_AxB(n, X, NX);
    if (kappa > h - eps) {
        k = 1;
    } else if (kappa > -eps) {
        k = 2;
        for (int i = 0; i < 3; ++i)
            pts[1][i] = C[i] + r * X[i];
    } else if (kappa > -h - eps) {
        k = 3;
        // A third of the half sweep is the angle from X to either joint. For kappa = -0.5 the half
        // sweep is 120 degrees, th is 40, and the joints on both sides of X leave three pieces of
        // 80. The start lies on the +NX side because the arc runs clockwise about n.
        const double th = std::acos(kappa) / 3.0, s = std::sin(th), c = std::cos(th);
        for (int i = 0; i < 3; ++i) {
            pts[1][i] = C[i] + r * (s * NX[i] + c * X[i]);
            pts[2][i] = C[i] + r * (-s * NX[i] + c * X[i]);
        }
    } else {
        k = 4;
        // The arc is halved at M, then each half is halved by the rule used for the whole: n x
        // chord points to the middle of the arc over that chord.
        double M[3], D[3];
        for (int i = 0; i < 3; ++i)
            M[i] = C[i] + r * X[i];
        ks_V_AmB(M, A, D, 3);
        ks_V_AxB(n, D, D);
        if (ks_V_norm(D, 3) == 0) {
            *err = 2;
            return nullptr;
        }
        for (int i = 0; i < 3; ++i)
            pts[1][i] = C[i] + r * D[i];
        ks_V_copy(M, pts[2], 3);
        ks_V_AmB(B, M, D, 3);
        ks_V_AxB(n, D, D);
        if (ks_V_norm(D, 3) == 0) {
            *err = 2;
            return nullptr;
        }
        for (int i = 0; i < 3; ++i)
            pts[3][i] = C[i] + r * D[i];
    }
    ks_V_copy(B, pts[k], 3);
    bool apex_err = false;
    ks_spline *bs = quadratic_pieces(pts, k, C, dim, 0, &apex_err);
    if (!bs) {
        *err = 4;
        return nullptr;
    }
    // Code 3 comes with a spline, so a caller that treats it as a failure still has to free the
    // result, as ks_crv_carc_3pt does.
    if (apex_err)
        *err = 3;
    return bs;
}

ks_spline *ks_bs_carc_3pt(const double *P0, const double *P1, const double *P2, int dim, int *err)
{
    *err = 0;
    if (dim != 2 && dim != 3) {
        *err = 1;
        return nullptr;
    }
    double A[3], B[3], C[3], Z[3], N[3], r = 0.0;
    pad3(P0, dim, A);
    pad3(P1, dim, B);
    pad3(P2, dim, C);
    if (!finite3(A) || !finite3(B) || !finite3(C) || ks_cir_CrN_3pt(A, B, C, 3, Z, &r, N) != 0) {
        *err = 2;
        return nullptr;
    }
    // P1 has done its work by fixing the circle and the sense of N; joints are placed from the
    // ends, so P1 is in general no control point.
    return ks_bs_carc_radius(A, C, Z, N, r, dim, err);
}

ks_spline *ks_bs_carc_ang(const double *Z, const double *N, double r, const double *Pref, double a0,
                          double a1, int dim)
{
    // Written as !(r >= ...), the test also turns away a NaN radius.
    if (!(r >= KS_tol_dist) || !std::isfinite(r) || (dim != 2 && dim != 3) ||
        !std::isfinite(a0) || !std::isfinite(a1))
        return nullptr;
    double s = a1 - a0;
    // An arc of this angle is KS_tol_dist long, so the limits below express one distance tolerance
    // whatever the radius.
    const double delta = KS_tol_dist / r;
    bool full = false;
    if (dim == 2) {
        if (std::fabs(s) < delta)
            return nullptr;
        // More than a full turn is cut to one turn with its direction kept: a sweep of -7 becomes
        // -2 pi.
        if (std::fabs(s) > 2.0 * kPi - delta) {
            full = true;
            s = s > 0.0 ? 2.0 * kPi : -2.0 * kPi;
        }
    } else {
        if (s < delta)
            return nullptr;
        if (s > 2.0 * kPi - delta) {
            full = true;
            s = 2.0 * kPi;
        }
    }
    double C[3], R[3], X[3], Y[3];
    pad3(Z, dim, C);
    pad3(Pref, dim, R);
    ks_V_AmB(R, C, X, 3);
    if (dim == 3) {
        double n[3] = {N[0], N[1], N[2]};
        // Two cross products square up the frame, so N need not be a unit vector and Pref need not
        // lie in the arc's plane. With centre 0, N = (0, 0, 2) and Pref = (3, 0, 5), Y becomes (0,
        // 1, 0) and X (1, 0, 0). A Pref on the axis gives no starting direction and fails.
        ks_V_AxB(n, X, Y);
        if (ks_V_norm(Y, 3) == 0)
            return nullptr;
        ks_V_AxB(Y, n, X);
        if (ks_V_norm(X, 3) == 0)
            return nullptr;
    } else {
        if (ks_V_norm(X, 3) == 0)
            return nullptr;
        Y[0] = -X[1];
        Y[1] = X[0];
        Y[2] = 0.0;
    }
    if (!finite3(C) || !finite3(X) || !finite3(Y))
        return nullptr;
    const double as = std::fabs(s);
    // Adding delta keeps rounding from costing an extra piece: a sweep a hair above pi / 2 still
    // takes one, while 2.0 radians take two.
    const int k = as < delta + kPi / 2.0 ? 1 : as < delta + kPi ? 2 : as < delta + 1.5 * kPi ? 3 : 4;
    double Q[5][3];
    for (int i = 0; i <= k; ++i) {
        const double a = a0 + i * s / k;
        for (int j = 0; j < 3; ++j)
            Q[i][j] = C[j] + r * (std::cos(a) * X[j] + std::sin(a) * Y[j]);
        ks_V_true_up(Q[i], Q[i], 3);
    }
    // Sine and cosine one turn apart may differ in the last bits; the copy closes the circle
    // exactly, and has to precede the last apex and knot, which are derived from Q[k].
    if (full)
        ks_V_copy(Q[0], Q[k], 3);
    const double w = std::cos(s / (2.0 * k));
    ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, KS_CIRCLE, 2, 2 * k - 1, 1, 0);
    if (!bs)
        return nullptr;
    ks_cnode *c = bs->node0;
    bool ok = put(bs, c, Q[0], 1.0, 0.0, false);
    if (ok)
        clamp_start(bs);
    double t = 0.0;
    for (int i = 1; i <= k && ok; ++i) {
        double V[3];
        ks_V_mid(Q[i - 1], Q[i], V, 3);
        ks_V_AmB(V, C, V, 3);
        if (ks_V_norm(V, 3) == 0) {
            ok = false;
            break;
        }
        // The apex lies on the bisector at distance r / w from the centre: for a unit quarter 1 /
        // 0.7071 = 1.4142, the corner (1, 1).
        for (int j = 0; j < 3; ++j)
            V[j] = C[j] + (r / w) * V[j];
        ks_V_true_up(V, V, 3);
        t += ks_fn_conic_dt(Q[i - 1], V, Q[i], w, 3);
        c = c->next;
        ok = c && put(bs, c, V, w, t, false);
        c = ok ? c->next : nullptr;
        ok = ok && c && put(bs, c, Q[i], 1.0, t, true);
    }
    if (!ok) {
        ks_db_bs(&bs);
        return nullptr;
    }
    bs->node = bs->node0;
    ks_set_form_bs_invalid(bs);
    return bs;
}

ks_spline *ks_bs_carc_ang_2d(const double *Z, double r, const double *Pref, double a0, double a1)
{
    const double N[3] = {0.0, 0.0, 1.0};
    return ks_bs_carc_ang(Z, N, r, Pref, a0, a1, 2);
}

ks_spline *ks_bs_carc_ang_3d(const double *Z, const double *N, double r, const double *Pref,
                             double a0, double a1)
{
    return ks_bs_carc_ang(Z, N, r, Pref, a0, a1, 3);
}

ks_spline *ks_bs_cir_3pt(const double *P0, const double *P1, const double *P2, int dim, int *err)
{
    *err = 0;
    if (dim != 2 && dim != 3) {
        *err = 1;
        return nullptr;
    }
    double A[3], B[3], C[3], Z[3], N[3], D[3], E[3], r = 0.0;
    pad3(P0, dim, A);
    pad3(P1, dim, B);
    pad3(P2, dim, C);
    if (!finite3(A) || !finite3(B) || !finite3(C) || ks_cir_CrN_3pt(A, B, C, 3, Z, &r, N) != 0) {
        *err = 2;
        return nullptr;
    }
    ks_V_AmB(Z, A, D, 3);
    if (ks_V_norm(D, 3) == 0) {
        *err = 2;
        return nullptr;
    }
    // D points from P0 to the centre, so Z + r D is opposite P0 and Z + r E is a quarter turn
    // clockwise about N from P0. With Z = 0, P0 = (1, 0) and N = (0, 0, -1) the joints are (1, 0),
    // (0, 1), (-1, 0), (0, -1) and (1, 0) again.
    ks_V_AxB(N, D, E);
    if (ks_V_norm(E, 3) == 0) {
        *err = 2;
        return nullptr;
    }
    double pts[5][3];
    ks_V_copy(A, pts[0], 3);
    for (int i = 0; i < 3; ++i) {
        pts[1][i] = Z[i] + r * E[i];
        pts[2][i] = Z[i] + r * D[i];
        pts[3][i] = Z[i] - r * E[i];
    }
    ks_V_copy(A, pts[4], 3);
    bool apex_err = false;
    ks_spline *bs = quadratic_pieces(pts, 4, Z, dim, 1, &apex_err);
    if (!bs) {
        *err = 4;
        return nullptr;
    }
    if (apex_err)
        *err = 3;
    ks_set_form_bs_invalid(bs);
    return bs;
}

ks_spline *ks_bs_cir_CrN(const double *Z, double r, double *N, int dim, int *err)
{
    *err = 0;
    if (!(r > KS_tol_dist) || !std::isfinite(r)) {
        *err = 1;
        return nullptr;
    }
    double n[3] = {0.0, 0.0, 1.0};
    if (dim == 3) {
        if (!finite3(N) || ks_V_norm(N, 3) == 0) {
            *err = 2;
            return nullptr;
        }
        ks_V_copy(N, n, 3);
    } else if (dim != 2) {
        *err = 4;
        return nullptr;
    }
    double C[3], U[3], e1[3], e2[3];
    pad3(Z, dim, C);
    ks_V_basis_3d(n, U, e1, e2);
    double A[3], B[3], D[3];
    for (int i = 0; i < 3; ++i) {
        A[i] = C[i] + r * e2[i];
        B[i] = C[i] + r * e1[i];
        D[i] = C[i] - r * e1[i];
    }
    int e = 0;
    ks_spline *bs = ks_bs_cir_3pt(A, B, D, dim, &e);
    // For an inner code of 1, 2 or 4 the spline is null; for 3 it exists and still belongs to the
    // caller.
    if (e != 0)
        *err = 3;
    return bs;
}

ks_spline *ks_bs_arclen_cir_3pt(const double *P0, const double *P1, const double *P2, int dim,
                                int *err)
{
    *err = 0;
    if (dim != 2 && dim != 3) {
        *err = 1;
        return nullptr;
    }
    double A[3], B[3], C[3], Z[3], N[3], X[3], Y[3], r = 0.0;
    pad3(P0, dim, A);
    pad3(P1, dim, B);
    pad3(P2, dim, C);
    if (!finite3(A) || !finite3(B) || !finite3(C) || ks_cir_CrN_3pt(A, B, C, 3, Z, &r, N) != 0) {
        *err = 2;
        return nullptr;
    }
    ks_V_AmB(A, Z, X, 3);
    // Measuring angles about -N makes them grow clockwise about N, the sense that leads from P0
    // towards P1.
    const double mN[3] = {-N[0], -N[1], -N[2]};
    if (ks_V_norm(X, 3) == 0) {
        *err = 2;
        return nullptr;
    }
    ks_V_AxB(mN, X, Y);
    if (ks_V_norm(Y, 3) == 0) {
        *err = 2;
        return nullptr;
    }
    double P[12][3];
    for (int i = 0; i < 12; ++i) {
        const double a = i * 0.5235987755982988;
        for (int j = 0; j < 3; ++j)
            P[i][j] = Z[j] + r * (std::cos(a) * X[j] + std::sin(a) * Y[j]);
    }
    double alpha = 0.2 * 0.2617993877991494;
    alpha = alpha < -1.0 ? -1.0 : alpha > 1.0 ? 1.0 : alpha;
    const double a = std::cos(alpha);
    const double d = 8.0 * a * a * a - 1.0 - 4.0 * a;
    if (d < KS_tol_mach) {
        *err = 3;
        return nullptr;
    }
    // One constant serves all twelve pieces: alpha = 0.05236 gives a = 0.99863, d = 2.9726 and g =
    // 1.0115. A g of exactly 1 would leave the quadratic's speed unchanged.
    const double g = (4.0 - 2.0 * a * a * a + a) / d, g2 = g * g;
    ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, KS_CIRCLE, 4, 45, 1, 0);
    if (!bs) {
        *err = 1;
        return nullptr;
    }
    ks_cnode *c = bs->node0;
    bool ok = put(bs, c, P[0], 1.0, 0.0, false);
    if (ok)
        clamp_start(bs);
    for (int j = 0; j < 12 && ok; ++j) {
        const double *Pa = P[j], *Pb = P[(j + 1) % 12];
        double V[3], w = 1.0;
        int e = 1;
        ks_pt_elp_vtx_3d(Pa, Pb, Z, V, &w, &e);
        if (e != 0) {
            ok = false;
            break;
        }
        const double d1 = ks_v_dist(Pb, V, 3), d2 = ks_v_dist(Pb, Pa, 3), d3 = ks_v_dist(Pa, V, 3);
        if (2.0 * d2 * d3 < KS_tol_mach) {
            ok = false;
            break;
        }
        // By the law of cosines this is the cosine of the angle at Pa between chord and tangent,
        // half the piece's 30 degrees: 0.9659. It replaces the weight from ks_pt_elp_vtx_3d.
        w = (d3 * d3 + d2 * d2 - d1 * d1) / (2.0 * d2 * d3);
        const double s2 = w * g2 + g2 + w;
        double Q[4][3];
        // With A = (1 - s)(1 - s + g s) and B = s (s + g (1 - s)) the piece is (A^2 Pa + 2 w A B V
        // + B^2 Pb) / (A^2 + 2 w A B + B^2). Q and W are its degree-4 coefficients, so the curve
        // stays on the circle and g alters just the speed along it.
        for (int i = 0; i < 3; ++i) {
            Q[0][i] = (Pa[i] + w * V[i]) / (1.0 + w);
            Q[1][i] = (g2 * Pa[i] + 2.0 * w * (g2 + 1.0) * V[i] + g2 * Pb[i]) / (2.0 * s2);
            Q[2][i] = (Pb[i] + w * V[i]) / (1.0 + w);
            Q[3][i] = Pb[i];
        }
        const double W[4] = {(1.0 + w) * g / 2.0, s2 / 3.0, (1.0 + w) * g / 2.0, 1.0};
        // Knots j / 12 directly, so that the domain ends exactly at 1.
        const double t = (j + 1) / 12.0;
        for (int q = 0; q < 4 && ok; ++q) {
            c = c->next;
            // The first of the four nodes opens the knot and the other three share it, so the
            // pieces meet at fourfold knots.
            ok = c && put(bs, c, Q[q], W[q], t, q > 0);
        }
    }
    if (!ok) {
        ks_db_bs(&bs);
        *err = 1;
        return nullptr;
    }
    bs->node = bs->node0;
    return bs;
}

ks_curve *ks_crv_carc_3pt(const double *P0, const double *P1, const double *P2, int dim, int *err)
{
    *err = 0;
    ks_spline *bs = ks_bs_carc_3pt(P0, P1, P2, dim, err);
    if (*err > 0) {
        if (bs)
            ks_db_bs(&bs);
        return nullptr;
    }
    return ks::curve_of(bs, err, 4);
}

ks_curve *ks_crv_carc_ang(const double *Z, const double *N, double r, const double *Pref,
                          double a0, double a1, int dim)
{
    return ks::curve_of(ks_bs_carc_ang(Z, N, r, Pref, a0, a1, dim));
}

ks_curve *ks_crv_carc_3pt_cls(const double *P0, const double *P1, const double *P2, int closure,
                              int dim, int *err)
{
    *err = 0;
    ks_spline *arc = ks_bs_carc_3pt(P0, P1, P2, dim, err);
    if (*err > 0 || !arc) {
        if (arc)
            ks_db_bs(&arc);
        return nullptr;
    }
    ks_curve *crv = ks_crv_bs(arc);
    if (!crv) {
        ks_db_bs(&arc);
        *err = 5;
        return nullptr;
    }
    if (closure > 0 && !ks_q_dist2(P0, P2, KS_tol_dist2, dim)) {
        ks_spline *l1 = nullptr, *l2 = nullptr;
        if (closure == 1) {
            l1 = ks_bs_line_2pt(P2, P0, dim);
            if (!l1)
                *err = 5;
        } else if (closure == 2) {
            double Z[3], N[3], r = 0.0;
            if (ks_cir_CrN_3pt(P0, P1, P2, dim, Z, &r, N) != 0) {
                *err = 4;
            } else {
                l1 = ks_bs_line_2pt(P2, Z, dim);
                l2 = ks_bs_line_2pt(Z, P0, dim);
                if (!l1 || !l2)
                    *err = 5;
            }
        }
        // Neither line has been appended yet, so each is freed by itself; the arc belongs to crv
        // and goes with it.
        if (*err) {
            if (l1)
                ks_db_bs(&l1);
            if (l2)
                ks_db_bs(&l2);
            ks_db_crv(&crv);
            return nullptr;
        }
        // The order matters: P2 to the centre comes before the centre to P0, so that each line
        // starts where the curve ends.
        if (l1)
            ks_crv_app_bs(crv, l1);
        if (l2)
            ks_crv_app_bs(crv, l2);
    }
    ks_set_form_crv_invalid(crv);
    return crv;
}

void ks_bs_reset_w1(ks_spline *bs)
{
    if (!bs || !bs->rat || bs->m != 2 || !bs->node0 || !bs->node0->next ||
        !bs->node0->next->next)
        return;
    double *p0 = bs->node0->Pw, *p1 = bs->node0->next->Pw, *p2 = bs->node0->next->next->Pw;
    if (!p0 || !p1 || !p2)
        return;
    const int d = bs->dim;
    const double w0 = p0[d], w2 = p2[d];
    if (w0 == 1.0 && w2 == 1.0)
        return;
    const double q = w0 * w2;
    if (!(q > 0.0) || !std::isfinite(q))
        return;
    // The ratio w1^2 / (w0 w2) fixes the shape, and this division preserves it: weights 4, 3, 1
    // become 1, 1.5, 1, both with ratio 2.25. The same conic is run through at a different speed.
    p1[d] = p1[d] / std::sqrt(q);
    p0[d] = 1.0;
    p2[d] = 1.0;
}

} // extern "C"
