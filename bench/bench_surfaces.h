// Surfaces the benchmarks share: a B-spline surface built from its stored
// knot vectors and control points, the wavy 8 x 8 bicubic and the exact
// rational torus.
#ifndef PNKS_BENCH_SURFACES_H
#define PNKS_BENCH_SURFACES_H

#include <cmath>
#include <vector>

#include "object/surface/surface_record.h"

namespace benchsrf {

// A surface from its full stored knot vectors (nu + 2mu - 1 and nv + 2mv - 1
// values; equal neighbours share one double) and its control points row by
// row from node0, dimh doubles each.
inline ks_surface *build(int mu, int mv, int rat, const std::vector<double> &uk,
                  const std::vector<double> &vk, const std::vector<double> &pts)
{
    const int nu = static_cast<int>(uk.size()) - 2 * mu + 1;
    const int nv = static_cast<int>(vk.size()) - 2 * mv + 1;
    ks_surface *s = ks_bld_srf(3, 0, mu, mv, nu, nv, rat, rat, 0, 0);
    ks_snode *corner = s->node0;
    while (corner->uprev)
        corner = corner->uprev;
    while (corner->vprev)
        corner = corner->vprev;
    ks_snode *col = corner;
    for (size_t i = 0; i < uk.size(); ++i, col = col->unext) {
        double *p = i > 0 && uk[i] == uk[i - 1] ? col->uprev->u : ks_snode_bld_u(col, uk[i]);
        for (ks_snode *n = col; n; n = n->vnext)
            n->u = p;
    }
    ks_snode *row = corner;
    for (size_t j = 0; j < vk.size(); ++j, row = row->vnext) {
        double *p = j > 0 && vk[j] == vk[j - 1] ? row->vprev->v : ks_snode_bld_v(row, vk[j]);
        for (ks_snode *n = row; n; n = n->unext)
            n->v = p;
    }
    const int dimh = KS_SRF_DIMH(s);
    size_t k = 0;
    for (ks_snode *r = s->node0; r; r = r->vnext)
        for (ks_snode *n = r; n; n = n->unext)
            for (int e = 0; e < dimh; ++e)
                n->Pw[e] = pts[k++];
    return s;
}

// Clamped bicubic, 8 x 8 control points on a wavy sheet, knots 0 .. 5.
inline ks_surface *bicubic8()
{
    const std::vector<double> knots = {0, 0, 0, 1, 2, 3, 4, 5, 5, 5};
    std::vector<double> pts;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
            pts.insert(pts.end(), {double(i), double(j), std::sin(0.9 * i) * std::cos(0.7 * j)});
    return build(3, 3, 0, knots, knots, pts);
}

// The exact rational biquadratic torus about z (R, r), closed in both
// directions: u around the axis, v around the tube, each a circle of four
// rational quadratic arcs (9 x 9 poles).
inline ks_surface *torus9(double R, double r)
{
    std::vector<double> x, y, w, knots;
    const double cw = std::cos(M_PI / 4);
    for (int i = 0; i <= 8; ++i) {
        const double a = M_PI / 4 * i;
        const bool corner = i % 2 == 1;
        const double s = corner ? 1.0 / cw : 1.0;
        x.push_back(i == 8 ? 1.0 : s * std::cos(a));
        y.push_back(i == 8 ? 0.0 : s * std::sin(a));
        w.push_back(corner ? cw : 1.0);
    }
    for (int i = 0; i <= 4; ++i) {
        knots.push_back(i / 4.0);
        knots.push_back(i / 4.0);
    }
    std::vector<double> pts;
    for (int j = 0; j <= 8; ++j)
        for (int i = 0; i <= 8; ++i) {
            const double rho = R + r * x[j], z = r * y[j];
            pts.insert(pts.end(), {rho * x[i], rho * y[i], z, w[i] * w[j]});
        }
    ks_surface *s = build(2, 2, 1, knots, knots, pts);
    s->stype = KS_TORUS;
    s->formu = s->formv = 1;
    return s;
}

} // namespace benchsrf

#endif
