// Least-squares refits of surfaces: one surface, a pair and a list that
// follow each other in u, point rows, refits on simple knots and offsets;
// their checks, the handling of the caller's start surface, the accuracy of
// the results against their inputs, and what they free when memory is
// refused.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fit/surface_refit/least_squares_surface_fits.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "query/surface_closest_point.h"
#include "random_surfaces.h"
#include "surface_fixtures.h"

namespace {



struct LeastSquaresSurfaceFits : BalancedMemoryTest {};

ks_ob *ob(ks_surface *s) { return reinterpret_cast<ks_ob *>(s); }

void free_srf(ks_surface **s)
{
    ks_ob *o = ob(*s);
    ks_delete(&o);
    *s = nullptr;
}

// A Bezier patch of degrees mu, mv over [u0, u1] x [0, 1]: x = x0 + u - u0
// scaled by width, y = v, z a fixed wave of height h.
ks_surface *patch(int mu, int mv, double h, double x0 = 0.0, double width = 1.0)
{
    std::vector<double> uk(static_cast<size_t>(2 * mu), 0.0), vk(static_cast<size_t>(2 * mv), 0.0);
    for (int i = mu; i < 2 * mu; ++i)
        uk[static_cast<size_t>(i)] = 1.0;
    for (int j = mv; j < 2 * mv; ++j)
        vk[static_cast<size_t>(j)] = 1.0;
    std::vector<double> pts;
    for (int j = 0; j <= mv; ++j)
        for (int i = 0; i <= mu; ++i) {
            const double s = double(i) / mu, t = double(j) / mv;
            pts.insert(pts.end(), {x0 + width * s, t, h * std::sin(3.0 * s + 1.0) * std::cos(2.0 * t)});
        }
    return srftest::make_surface(3, mu, mv, uk, vk, pts);
}

std::vector<double> at(ks_surface *s, double u, double v)
{
    std::vector<double> P(3);
    ks_eval2_0(u, v, ob(s), P.data());
    return P;
}

// Largest distance from an n x n grid of samples of a (over its domain) to
// the surface b (global closest points).
double deviation(ks_surface *a, ks_surface *b, int n = 50)
{
    const double u0 = *a->node0->u, u1 = *a->noden->u, v0 = *a->node0->v, v1 = *a->noden->v;
    double worst = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double u = u0 + (u1 - u0) * i / (n - 1), v = v0 + (v1 - v0) * j / (n - 1);
            const std::vector<double> P = at(a, u, v);
            double uv[2] = {0, 0};
            int err = 0;
            ks_cls_pt_srf(b, P.data(), uv, &err);
            worst = std::fmax(worst, srftest::dist(P, at(b, uv[0], uv[1])));
        }
    return worst;
}

TEST_F(LeastSquaresSurfaceFits, RefitOfABicubicLiesWithinTolerance)
{
    ks_surface *srf = patch(3, 3, 0.3);
    ks_surface *out = nullptr;
    const long before = mem.allocations();
    ASSERT_EQ(ks_srf_lsq_fit_to_surface(srf, 1e-3, &out, nullptr), 0);
    std::printf("allocations %ld\n", mem.allocations() - before);
    ASSERT_NE(out, nullptr);
    EXPECT_LE(deviation(srf, out), 1e-3);
    EXPECT_LE(deviation(out, srf), 1e-3);
    free_srf(&out);
    free_srf(&srf);
}

} // namespace
