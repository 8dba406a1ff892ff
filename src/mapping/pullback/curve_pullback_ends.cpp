/*
 * Turns the point and unit tangent at one end of a curve into surface parameters and a direction
 * in the parameter plane. A first point pullback classifies the end. A regular end is snapped to
 * domain edges and, on a closed surface, put on a seam side, and is then finished unless the snap
 * reports a pole. Ends at a pole or without an exact direction are placed by probing the curve
 * further in and following its approach back. With a negative guess only the direction is updated.
 */
#include "mapping/pullback/curve_pullback_ends.h"

#include <cmath>

#include "mapping/pullback/pullback_seams.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/surface/surface_predicates.h"
#include "surface/editing/surface_orientation.h"

namespace {

// Diagonal of the curve's box; -1 when it has none.
double box_diagonal(ks_ob *crv)
{
    const ks_mmbox *box = ks_box(crv);
    if (!box || !box->min || !box->max)
        return -1.0;
    double s = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = box->max[i] - box->min[i];
        s += d * d;
    }
    const double L = std::sqrt(s);
    // An infinite or NaN diagonal also becomes -1, which the caller's L >= 0 test turns into the
    // plain tolerance.
    return std::isfinite(L) ? L : -1.0;
}

// Pole code of the collapsed side the parameters lie on, 0 for none.
int sing_side_pole(ks_surface *srf, const double uv[2])
{
    // The codes match those of pole_code in the point pullback, so step 4 can treat both sources
    // of s alike.
    switch (ks_q_srf_sing_uv(srf, uv[0], uv[1])) {
    case 0:
        return 4; /* v minimum */
    case 1:
        return 3; /* u maximum */
    case 2:
        return 2; /* v maximum */
    case 3:
        return 1; /* u minimum */
    default:
        return 0;
    }
}

} // namespace

int cwm_pullback_P_and_T(rma_pullback_rec *rec, const double *P, const double *T, double t0,
                         double t1, int at_end, int guess, double uv[2], double duv[2])
{
    if (!rec || !rec->srf || !rec->crv || !P || !T || !uv || !duv)
        return -1;
    ks_surface *srf = rec->srf;

    // 1. First pullback.
    int s = rma_pullback_P_and_T_guts(rec, P, T, guess, uv, duv);
    if (s == -1 || s == -2)
        return s;

    // Parameters the end is given in the end; the caller's stay with a
    // negative guess.
    double w[2] = {uv[0], uv[1]};

    // 2. Regular end: snap onto edges, pick the seam side.
    if (s == 0) {
        if (guess < 0)
            return 0;
        const double L = box_diagonal(rec->crv);
        const bool tiny = L >= 0.0 && L < 10.0 * rec->tol;
        // A curve shorter than ten tolerances gets a smaller snap distance, so that snapping
        // cannot shift its end by much of its own size. With tol 0.01 and L 0.05, e is 0.005.
        const double e = tiny ? L / 10.0 : rec->tol;
        const double before[2] = {w[0], w[1]};
        int pole = 0;
        rma_snap_uv_to_edge(srf, e, tiny ? 1 : 0, P, w, 1, 1, &pole);
        w[0] = ks_srf_adjust_u_param(srf, w[0], 1e-7);
        w[1] = ks_srf_adjust_v_param(srf, w[1], 1e-7);
        bool redo;
        if (srf->formu || srf->formv) {
            redo = cwm_ensure_uv_on_proper_seam(rec, at_end ? 0 : 1, t0, t1, w) == 1;
        } else {
            redo = w[0] != before[0] || w[1] != before[1];
        }
        uv[0] = w[0];
        uv[1] = w[1];
        if (redo) {
            double d[2];
            double keep[2] = {w[0], w[1]};
            // Guess -1 skips the search and evaluates the direction at the moved parameters. If
            // that fails, duv keeps the first pullback's direction.
            if (rma_pullback_P_and_T_guts(rec, P, T, -1, keep, d) >= 0) {
                duv[0] = d[0];
                duv[1] = d[1];
            }
        }
        if (pole == 0)
            return 0;
        s = pole;
    } else if (s == -3) {
        // 3. No direction: a collapsed side names the pole.
        const int pole = sing_side_pole(srf, w);
        if (pole)
            s = pole;
    }

    // 4. Probe the curve's approach to the end.
    double dom[2];
    if (ks::curve_domain(rec->crv, dom) != 0 || !std::isfinite(dom[0]) || !std::isfinite(dom[1]))
        return s;
    const double width = dom[1] - dom[0];
    double up[2] = {0.0, 0.0}, dp[2] = {0.0, 0.0};
    int ps = -1;
    // Steps are fractions of the whole domain width and double from 0.0001 to 0.4096, at most 13
    // probes. A pole, a missing direction or an inexact one moves the probe further in.
    for (double h = 1e-4; h < 0.5; h *= 2.0) {
        const double t = at_end ? t1 - h * width : t0 + h * width;
        double Q[3], D[3];
        if (ks_eval1_1(t, rec->crv, Q, D) < 0)
            return s;
        const double m = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
        if (m > 0.0 && std::isfinite(m))
            for (int i = 0; i < 3; ++i)
                D[i] /= m;
        ps = rma_pullback_P_and_T_guts(rec, Q, D, 0, up, dp);
        if (ps == 0 || ps == -1 || ps == -2)
            break;
    }
    // A 5 can only come from the last probe, since the loop goes on past earlier ones.
    if (ps != 0 && ps != 5)
        return s;

    const double umin = rec->umin, umax = rec->umax, vmin = rec->vmin, vmax = rec->vmax;
    if (s == 1 || s == 3) {
        const double us = s == 1 ? umin : umax;
        // The approach runs almost parallel to the pole edge, so the division below would blow up;
        // the probe's v is taken as it is.
        if (std::fabs(dp[0]) < 1e-4) {
            if (guess >= 0) {
                uv[0] = us;
                uv[1] = up[1];
            }
            return s;
        }
        // Follows the probe's direction in a straight line to the pole edge. With us 0, up (0.1,
        // 0.4) and dp (0.8, 0.6), vs is 0.4 - 0.075 = 0.325.
        double vs = up[1] + (us - up[0]) * dp[1] / dp[0];
        // In a closed direction, values within a thousandth of the range from a domain end go onto
        // that end; otherwise this only clamps.
        const double margin = srf->formv ? 0.001 * (vmax - vmin) : 0.0;
        if (vs < vmin + margin)
            vs = vmin;
        else if (vs > vmax - margin)
            vs = vmax;
        w[0] = us;
        w[1] = ks_srf_adjust_v_param(srf, vs, 1e-7);
    } else if (s == 2 || s == 4) {
        const double vs = s == 4 ? vmin : vmax;
        if (std::fabs(dp[1]) < 1e-4) {
            if (guess >= 0) {
                uv[0] = up[0];
                uv[1] = vs;
            }
            return s;
        }
        double us = up[0] + (vs - up[1]) * dp[0] / dp[1];
        const double margin = srf->formu ? 0.001 * (umax - umin) : 0.0;
        if (us < umin + margin)
            us = umin;
        else if (us > umax - margin)
            us = umax;
        w[0] = ks_srf_adjust_u_param(srf, us, 1e-7);
        w[1] = vs;
    } else if (s == 5) {
        // As duv has unit length, at least one component exceeds 0.7, and near the diagonal both
        // do.
        if (srf->polev && std::fabs(duv[1]) > 0.7) {
            w[0] = up[0];
            rma_snap_uv_to_edge(srf, rec->tol, 0, P, w, 0, 1, nullptr);
        }
        if (srf->poleu && std::fabs(duv[0]) > 0.7) {
            w[1] = up[1];
            rma_snap_uv_to_edge(srf, rec->tol, 0, P, w, 1, 0, nullptr);
        }
    } else { /* -3 */
        w[0] = up[0];
        w[1] = up[1];
        const int du = srf->formu && srf->mu == 1, dv = srf->formv && srf->mv == 1;
        if (du || dv)
            rma_snap_uv_to_edge(srf, rec->tol, 0, P, w, du, dv, nullptr);
    }

    // 5. The direction at the new parameters.
    double keep[2] = {w[0], w[1]};
    // The code returned is the one found at w, which may differ from s.
    const int r = rma_pullback_P_and_T_guts(rec, P, T, -1, keep, duv);
    if (guess >= 0) {
        uv[0] = w[0];
        uv[1] = w[1];
    }
    return r;
}
