/*
 * Builds a ruled surface from a spline and an offset made by carrying one unit direction along it.
 * start_direction picks that direction at the start; the entry point then projects it off the
 * tangent at each sample, always from the previous sample's direction, and collects the offset
 * points. The largest change between neighbouring samples decides between a plain translation and
 * a fitted cubic. A copy of the input serves as base curve, and both working curves are dropped
 * before the surface is returned.
 */
#include "extensions/parallel_ruled_surface.h"

#include <algorithm>
#include <cmath>

#include "curve/analysis/spline_algebra.h"
#include "curve/forms/spline_compat.h"
#include "curve/records/spline_records.h"
#include "curve/forms/spline_reparam.h"
#include "eval/span_location.h"
#include "least_squares/spline_fit.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/parametric/parametric.h"
#include "surface/elementary/ruled_surface.h"

namespace {

constexpr int kSamples = 100;
// A cubic of 50 simple spans has 53 control points, well below the 100 samples it is fitted to;
// raise the upper limit only together with kSamples.
constexpr int kMinSpans = 4, kMaxSpans = 50;
constexpr double kSmoothing = 0.02;

bool finite3(const double *X)
{
    return std::isfinite(X[0]) && std::isfinite(X[1]) && std::isfinite(X[2]);
}

// The unit offset direction at c's start; false when there is none.
bool start_direction(ks_spline *c, double t0, int toward, const double *P, double *O)
{
    double Y[3], Y1[3], Y2[3], D[3];
    if (ks_eval1_2(t0, c, Y, Y1, Y2) < 0 || !finite3(Y) || !finite3(Y1) || !finite3(Y2))
        return false;
    double N[3] = {0.0, 0.0, 1.0};
    if (toward) {
        double T[3], W[3];
        if (!ks_V_unit_eps(Y1, T, 3, KS_tol_mach10))
            return false;
        ks_V_AmB(P, Y, W, 3);
        // Takes the part along the tangent out of W: with Y at the origin, T = (1, 0, 0) and P =
        // (3, 4, 0), D becomes (0, 4, 0).
        ks_V_ApbB(W, -ks_v_dot(W, T, 3), T, D, 3);
    } else if (ks_q_bs_planar(c, N) == 1) {
        ks_V_copy(N, D, 3);
    } else {
        ks_V_AxB(Y2, Y1, D);
        // Written as a negated comparison so that a NaN length also takes this branch.
        if (!(ks_v_len(D, 3) >= KS_tol_dist)) {
            // Straight here: any direction square to the tangent, built
            // from the coordinate axis least along it.
            const double *T = Y1;
            double H[3] = {1.0, 0.0, 0.0}, TxH[3];
            // H is never the axis T leans on most, so T x H cannot vanish for a non-zero T.
            if (std::fabs(T[0]) > std::fabs(T[2]))
                H[0] = 0.0, H[2] = 1.0;
            else if (std::fabs(T[1]) < std::fabs(T[0]))
                H[0] = 0.0, H[1] = 1.0;
            ks_V_AxB(T, H, TxH);
            // (T x H) x T is the part of H square to T, scaled by |T| squared: T = (2, 0, 0) and H
            // = (0, 0, 1) give (0, 0, 4). The length is removed on return.
            ks_V_AxB(TxH, T, D);
        }
    }
    return ks_V_unit_eps(D, O, 3, KS_tol_mach10) == 1;
}

// Clears the weight slot along with the coordinates, and stops at the first node without a control
// point.
void zero_points(ks_spline *bs)
{
    const int h = KS_BS_DIMH(bs);
    for (ks_cnode *nd = bs->node0; nd && nd->Pw; nd = nd->next)
        for (int i = 0; i < h; ++i)
            nd->Pw[i] = 0.0;
}

void drop(ks_spline **bs)
{
    if (*bs)
        ks_db_bs(bs);
}

} // namespace

extern "C" ks_surface *ks_srf_parallel_ruled_srf(ks_spline *c, double d, int toward, double *P)
{
    if (!c || c->dim != 3 || !std::isfinite(d) || (toward && (!P || !finite3(P))))
        return nullptr;
    double dom[2];
    if (ks_domain(c, dom) != 0 || !(dom[1] > dom[0]) || !std::isfinite(dom[1] - dom[0]))
        return nullptr;
    const double t0 = dom[0], t1 = dom[1];
    double O0[3];
    if (!start_direction(c, t0, toward, P, O0))
        return nullptr;

    // The direction carried along c, square to its tangent at every sample.
    double pts[kSamples][3], params[kSamples];
    double *rows[kSamples];
    double Y[3], Y1[3], O[3];
    if (ks_eval1_0(t0, c, Y) < 0)
        return nullptr;
    ks_V_ApbB(Y, d, O0, pts[0], 3);
    params[0] = t0;
    ks_V_copy(O0, O, 3);
    double largest = 0.0;
    for (int i = 1; i < kSamples; ++i) {
        // The last sample takes t1 itself, so rounding in the quotient cannot push it outside the
        // domain.
        const double t = i == kSamples - 1 ? t1 : t0 + (t1 - t0) * i / (kSamples - 1);
        double T[3], D[3];
        if (ks_eval1_1(t, c, Y, Y1) < 0 || !ks_V_unit_eps(Y1, T, 3, KS_tol_mach10))
            return nullptr;
        const double k = ks_v_dot(O, T, 3);
        // O and T are unit vectors, so this is the length of O - k T: k = 0.6 leaves 0.8. fabs
        // keeps the root real when rounding lifts k slightly above 1.
        const double len = std::sqrt(std::fabs(1.0 - k * k));
        if (!(len > KS_tol_mach10))
            return nullptr; // the tangent turned onto the carried direction
        for (int j = 0; j < 3; ++j)
            D[j] = (O[j] - k * T[j]) / len;
        ks_V_ApbB(Y, d, D, pts[i], 3);
        params[i] = t;
        largest = std::max(largest, ks_v_dist(D, O, 3));
        ks_V_copy(D, O, 3);
    }
    for (int i = 0; i < kSamples; ++i) {
        if (!finite3(pts[i]))
            return nullptr;
        rows[i] = pts[i];
    }

    ks_spline *off = nullptr;
    if (largest < KS_tol_dist) {
        const double V[3] = {d * O0[0], d * O0[1], d * O0[2]};
        off = ks_bs_plus_C(c, V);
        if (!off)
            return nullptr;
    } else {
        // Two non-empty spans in c give 4 here, 12 give 12 and 80 give 50.
        const int n = std::clamp(ks_n_sp_in_bs(c), kMinSpans, kMaxSpans);
        off = ks_bld_bs_kn(3, nullptr, nullptr, 0, 3, n, 0, 0, 1);
        if (!off)
            return nullptr;
        zero_points(off);
        // params holds c's own parameters, so the new spline must span [t0, t1] before the fit.
        ks_bs_chv_ln(off, t0, t1);
        if (ks_bs_lsq_fit_1(off, kSamples, rows, params, nullptr, nullptr, nullptr, nullptr,
                            kSmoothing, 0.0) != 0) {
            drop(&off);
            return nullptr;
        }
    }
    ks_spline *base = ks_bs_copy(c, nullptr, nullptr);
    if (!base) {
        drop(&off);
        return nullptr;
    }
    // The knots can only be matched over a common domain. base is a copy, so c keeps its own.
    ks_bs_chv_ln01(base);
    ks_bs_chv_ln01(off);
    ks_surface *srf = nullptr;
    if (ks_bs_compat_eps(base, KS_tol_knot, off, KS_tol_knot) == 0) {
        ks_bs_chv_ln01(base);
        ks_bs_chv_ln01(off);
        srf = ks_srf_rule(base, off, 0.0, 1.0, 1);
    }
    drop(&base);
    drop(&off);
    return srf;
}
