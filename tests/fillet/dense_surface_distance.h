// The distance from a point to a surface measured independently of the
// library's fillet code: the nearest point of a 41 x 41 grid over the
// domain refined by shrinking pattern steps, or the library's own closest
// point when that is nearer.
#pragma once

#include <cmath>

#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "query/surface_closest/surface_closest_point.h"

namespace fillet_truth {

// uv gets the nearest point's parameters; NaN for a surface without a
// domain.
inline double dense_distance(ks_surface *S, const double *P, double uv[2])
{
    static const int du[8] = {1, -1, 0, 0, 1, -1, -1, 1}, dv[8] = {0, 0, 1, -1, 1, -1, 1, -1};
    ks_ob *so = reinterpret_cast<ks_ob *>(S);
    auto dist = [P](const double *Q) { return std::sqrt((Q[0] - P[0]) * (Q[0] - P[0]) + (Q[1] - P[1]) * (Q[1] - P[1]) + (Q[2] - P[2]) * (Q[2] - P[2])); };
    double d[4], Q[3], best = INFINITY;
    if (ks_domain(so, d) != 0)
        return NAN;
    double bu = d[0], bv = d[1];
    for (int j = 0; j <= 40; ++j)
        for (int i = 0; i <= 40; ++i) {
            const double u = d[0] + (d[2] - d[0]) * i / 40, v = d[1] + (d[3] - d[1]) * j / 40;
            if (ks_eval2_0(u, v, so, Q) >= 0 && dist(Q) < best)
                best = dist(Q), bu = u, bv = v;
        }
    double hu = (d[2] - d[0]) / 40, hv = (d[3] - d[1]) / 40;
    for (int it = 0; it < 80; ++it) {
        bool moved = false;
        for (int c = 0; c < 8; ++c) {
            const double u = std::fmin(std::fmax(bu + du[c] * hu, d[0]), d[2]);
            const double v = std::fmin(std::fmax(bv + dv[c] * hv, d[1]), d[3]);
            if (ks_eval2_0(u, v, so, Q) >= 0 && dist(Q) < best)
                best = dist(Q), bu = u, bv = v, moved = true;
        }
        if (!moved)
            hu *= 0.5, hv *= 0.5;
    }
    double w[2];
    int err = 0;
    if (ks_cls_pt_srf(S, P, w, &err) == 1 && ks_eval2_0(w[0], w[1], so, Q) >= 0 && dist(Q) < best)
        best = dist(Q), bu = w[0], bv = w[1];
    uv[0] = bu;
    uv[1] = bv;
    return best;
}

} // namespace fillet_truth
