// Higher-degree section shapes: the base cubic elevated to degree 5, 6 or
// 7, its ends bent to the curvature of the side surfaces where the section
// type asks for curvature continuity, and for the asymmetric types the
// middle of a degree-7 section moved so that its sharpest point sits at a
// chosen place with a chosen curvature.
#include <cmath>

#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/common/normal_curvatures.h"
#include "multi_fillet/sections/section_at_rail.h"
#include "multi_fillet/sections/section_shapes_internal.h"
#include "core/tolerance.h"

namespace msf {

void end_tangent_point(int n, const double *P, int side, double s, double out[3])
{
    const double *E = P + (side == 0 ? 0 : 3 * n);
    const double *F = P + (side == 0 ? 3 : 3 * (n - 1));
    double S[3], D[3], EF[3], ES[3];
    bez_point(n, P, s, S);
    bez_deriv(n, P, s, 1, D);
    for (int k = 0; k < 3; ++k) {
        EF[k] = F[k] - E[k];
        ES[k] = S[k] - E[k];
    }
    const double c = dot(EF, D);
    if (std::fabs(c) < KS_tol_mach10) {
        for (int k = 0; k < 3; ++k)
            out[k] = F[k];
        return;
    }
    const double l = dot(ES, D) / c;
    for (int k = 0; k < 3; ++k)
        out[k] = E[k] + l * EF[k];
}

namespace {

double *pt(as_msf_xsection *x, int i) { return x->ctrl + 3 * i; }

bool finite_points(const double *P, int count)
{
    for (int i = 0; i < 3 * count; ++i)
        if (!std::isfinite(P[i]))
            return false;
    return true;
}

// The cubic C (four points) raised to degree d (5, 6 or 7) into Q.
void elevate(const double *C, int d, double *Q)
{
    const double *P0 = C, *P1 = C + 3, *P2 = C + 6, *P3 = C + 9;
    if (d == 7) {
        for (int k = 0; k < 3; ++k) {
            Q[k] = P0[k];
            Q[3 + k] = (4 * P0[k] + 3 * P1[k]) / 7;
            Q[6 + k] = (6 * P0[k] + 12 * P1[k] + 3 * P2[k]) / 21;
            Q[9 + k] = (4 * P0[k] + 18 * P1[k] + 12 * P2[k] + P3[k]) / 35;
            Q[12 + k] = (P0[k] + 12 * P1[k] + 18 * P2[k] + 4 * P3[k]) / 35;
            Q[15 + k] = (3 * P1[k] + 12 * P2[k] + 6 * P3[k]) / 21;
            Q[18 + k] = (3 * P2[k] + 4 * P3[k]) / 7;
            Q[21 + k] = P3[k];
        }
        return;
    }
    for (int k = 0; k < 3; ++k) {
        Q[k] = P0[k];
        Q[3 + k] = (2 * P0[k] + 3 * P1[k]) / 5;
        Q[6 + k] = (P0[k] + 6 * P1[k] + 3 * P2[k]) / 10;
        Q[9 + k] = (3 * P1[k] + 6 * P2[k] + P3[k]) / 10;
        Q[12 + k] = (3 * P2[k] + 2 * P3[k]) / 5;
        Q[15 + k] = P3[k];
    }
    if (d == 6) {
        for (int k = 0; k < 3; ++k)
            Q[18 + k] = Q[15 + k];
        for (int i = 5; i >= 1; --i)
            for (int k = 0; k < 3; ++k)
                Q[3 * i + k] = (i / 6.0) * Q[3 * (i - 1) + k] + (1.0 - i / 6.0) * Q[3 * i + k];
    }
}

// Curvature at s signed by the side of N its curvature vector lies on.
bool signed_curvature(int n, const double *P, double s, const double N[3], double *k)
{
    if (!bez_curvature(n, P, s, k))
        return false;
    double D2[3];
    bez_deriv(n, P, s, 2, D2);
    if (dot(D2, N) < 0.0)
        *k = -*k;
    return true;
}

// The curvature the section's end at side must take (towards the end
// normal); false when it cannot be found.
bool end_curvature(as_msf_header *hdr, as_msf_xsection *x, const SectionEnds &e, int side,
                   double *k)
{
    *k = 0.0;
    const int d = x->deg;
    if (e.build == kBuildFreeRail && e.beyond[side]) {
        // Past the rail's end the surface is not there: carry on the
        // curvature the section has where the rail ends.
        const int type = hdr->xsect_type;
        hdr->xsect_type = side == 0 ? 4 : 5;
        as_msf_xsection *t = nullptr;
        as_msf_xse_calc_u(hdr, nullptr, nullptr, e.rail_u[side], 2, hdr->radius, nullptr,
                          nullptr, &t);
        hdr->xsect_type = type;
        if (!t)
            return false;
        bool ok = t->deg >= 2 && t->deg <= 7 && finite_points(t->ctrl, t->deg + 1) &&
                  signed_curvature(t->deg, t->ctrl, side == 0 ? 0.0 : 1.0, e.N[side], k);
        as_msf_xsection_dbl(&t);
        return ok;
    }
    const double *E = pt(x, side == 0 ? 0 : d);
    const double *F = pt(x, side == 0 ? 1 : d - 1);
    double B[3];
    for (int i = 0; i < 3; ++i)
        B[i] = E[i] + e.N[side][i];
    double uv[2] = {side == 0 ? x->uv0[0] : x->uv1[0], side == 0 ? x->uv0[1] : x->uv1[1]};
    double kk = 0.0;
    if (as_msf_curva_srf_dir(e.flipped[side], side == 0 ? x->srf0 : x->srf1, uv, E, B, F, &kk) <
        0)
        return false;
    if (!std::isfinite(kk))
        return false;
    *k = kk;
    return true;
}

// The middle of a degree-7 section around index k between the anchors
// P[k-2], P[k+3] and the apex point A, for the shape value xv.
void place_middle(double *P, int k, const double A[3], double xv)
{
    const double y = xv > 1.0 / 3.0 ? 0.5 * (xv + 1.0) : 2.0 * xv;
    const double *L = P + 3 * (k - 2), *R = P + 3 * (k + 3);
    for (int i = 0; i < 3; ++i) {
        P[3 * k + i] = (1 - xv) * A[i] + xv * L[i];
        P[3 * (k - 1) + i] = (1 - y) * A[i] + y * L[i];
        P[3 * (k + 1) + i] = (1 - xv) * A[i] + xv * R[i];
        P[3 * (k + 2) + i] = (1 - y) * A[i] + y * R[i];
    }
}

// Places the middle with xv and answers the curvature deviation from the
// target at the middle's parameter; a vanishing derivative counts as a
// curvature not reached.
double placed_deviation(double *P, int k, const double A[3], double xv, const double N[3],
                        double target)
{
    place_middle(P, k, A, xv);
    double c = 0.0;
    if (!signed_curvature(7, P, (k + 0.5) / 7.0, N, &c))
        c = 0.0;
    return c - target;
}

void apex_shape(as_msf_header *hdr, as_msf_xsection *x, const SectionEnds &e, const double A[3],
                int g2_0, int g2_1)
{
    const int type = hdr->xsect_type;
    const double p1 = hdr->xsect_params[0], p2 = hdr->xsect_params[1];
    double *P = x->ctrl;
    const double q = p1 < 0.1 ? 0.1 : (p1 > 1.0 ? 1.0 : p1);
    const double rho = 0.9 - (q - 0.1) * 0.8 / 0.9;
    double target = 0.0;
    if (e.build == kBuildRadius)
        target = 1.0 / e.radius;
    else if (!signed_curvature(7, P, p2, e.N[0], &target))
        target = 0.0;
    target /= p1 > KS_tol_mach10 ? p1 : KS_tol_mach10;

    double V[3], W[3];
    for (int i = 0; i < 3; ++i) {
        V[i] = P[3 + i];
        W[i] = P[18 + i];
    }
    if (std::fabs(p2 - 0.5) < KS_tol_knot) {
        end_tangent_point(7, P, 0, rho * p2, V);
        end_tangent_point(7, P, 1, 1.0 - rho * p2, W);
    } else if (p2 < 0.5) {
        end_tangent_point(7, P, 0, rho * p2, V);
        if (p2 > 0.2)
            end_tangent_point(7, P, 1, 1.0 - rho * p2, W);
    } else {
        const double rp = 1.0 - (1.0 - p2) * rho;
        end_tangent_point(7, P, 1, rp, W);
        if (p2 < 0.8)
            end_tangent_point(7, P, 0, 1.0 - rp, V);
    }
    for (int i = 0; i < 3; ++i) {
        if (!g2_0)
            P[3 + i] = V[i];
        if (!g2_1)
            P[18 + i] = W[i];
    }

    const int k = type == 3 ? 3 : (type == 6 ? 4 : 2);
    const double *N = e.N[0];
    const double tol = KS_tol_dist;
    double lo = 0.05, hi = 0.95;
    const double dlo = placed_deviation(P, k, A, lo, N, target);
    if (std::fabs(dlo) < tol)
        return;
    const double dhi = placed_deviation(P, k, A, hi, N, target);
    if (std::fabs(dhi) < tol)
        return;
    if ((dlo < 0.0) == (dhi < 0.0)) {
        if (std::fabs(dlo) < std::fabs(dhi))
            place_middle(P, k, A, lo);
        return;
    }
    const bool lo_below = dlo < 0.0;
    for (int it = 0; it < 20; ++it) {
        const double mid = 0.5 * (lo + hi);
        const double dm = placed_deviation(P, k, A, mid, N, target);
        if (std::fabs(dm) < tol)
            return;
        if ((dm < 0.0) == lo_below)
            lo = mid;
        else
            hi = mid;
    }
}

} // namespace

int shape_high_degree(as_msf_header *hdr, as_msf_xsection *x, const SectionEnds &e)
{
    const int d = x->deg;
    const int type = hdr->xsect_type;
    const double p1 = hdr->xsect_params[0], p2 = hdr->xsect_params[1];
    if (d < 5 || d > 7 || !std::isfinite(p1) || !std::isfinite(p2))
        return 0;
    double C[12];
    for (int k = 0; k < 3; ++k) {
        C[k] = x->ctrl[k];
        C[3 + k] = x->ctrl[3 + k];
        C[6 + k] = x->ctrl[6 + k];
        C[9 + k] = x->ctrl[3 * d + k];
    }
    const bool apex = d == 7 && (type == 3 || type == 6 || type == 7);
    double A[3] = {0, 0, 0};
    if (apex) {
        int side = p2 < 0.5 ? 0 : 1;
        if (std::fabs(p2 - 0.5) < KS_tol_knot)
            side = type == 6 ? 1 : 0;
        end_tangent_point(3, C, side, p2, A);
    }
    if (type == 9) {
        for (int k = 0; k < 3; ++k) {
            C[3 + k] = (1 - p1) * C[k] + p1 * C[3 + k];
            C[6 + k] = (1 - p1) * C[9 + k] + p1 * C[6 + k];
        }
    }
    double Q[24] = {0};
    elevate(C, d, Q);
    for (int i = 0; i < 24; ++i)
        x->ctrl[i] = Q[i];

    const int g2[2] = {as_msf_q_G2_on_this_side(0, type), as_msf_q_G2_on_this_side(1, type)};
    double kap[2] = {0.0, 0.0};
    for (int s = 0; s < 2; ++s)
        if (g2[s] && !end_curvature(hdr, x, e, s, &kap[s]))
            return 0;
    if (g2[0])
        as_msf_set_Bez_P2(d, e.N[0], pt(x, 0), pt(x, 1), pt(x, 2), kap[0]);
    if (g2[1])
        as_msf_set_Bez_P2(d, e.N[1], pt(x, d), pt(x, d - 1), pt(x, d - 2), kap[1]);

    if ((type == 2 || type == 4 || type == 5 || type == 10) && hdr->xsect_variant != 0) {
        double psi = 0.0;
        shape_variant(hdr, x, p1, e.N[0], e.N[1], kap[0], kap[1], &psi);
    }
    if (!apex)
        return 1;
    apex_shape(hdr, x, e, A, g2[0], g2[1]);
    return 1;
}

} // namespace msf
