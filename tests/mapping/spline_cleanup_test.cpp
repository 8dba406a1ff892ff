// Clean-up and domain helpers: control-polygon length, straightness test,
// in-place tidying checked against the curve before it, and the widening of
// a parameter box on a surface.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "cox_de_boor.h"
#include "ks_test.h"
#include "curve/forms/spline_cleanup.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

using V = std::vector<double>;
using namespace srftest;

V flat(const ks_spline *bs)
{
    V r;
    for (const auto &p : control_points(bs))
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

TEST(SplineCleanup, PolygonLength)
{
    ks_spline *bs = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {3, 4}, {3, 0}, {4, 0}});
    EXPECT_DOUBLE_EQ(rma_length_polygon(bs), 5 + 4 + 1);
    ks_db_bs(&bs);
    EXPECT_EQ(rma_length_polygon(nullptr), 0.0);
}

TEST(SplineCleanup, LineSegmentTest)
{
    struct Case {
        const char *name;
        std::vector<V> pts;
        double tol;
        int expect;
    } cases[] = {
        {"straight", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 0.0, 1},
        {"straight, tolerance", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 1e-3, 1},
        {"uneven on the chord", {{0, 0}, {0.1, 0.1}, {2.9, 2.9}, {3, 3}}, 0.0, 1},
        {"sideways within", {{0, 0}, {1, 1.0005}, {2, 2}, {3, 3}}, 1e-3, 1},
        {"sideways beyond", {{0, 0}, {1, 1.002}, {2, 2}, {3, 3}}, 1e-3, 0},
        {"on the line past the end", {{0, 0}, {1, 1}, {3.01, 3.01}, {3, 3}}, 1e-3, 0},
        {"on the line before the start", {{0, 0}, {-0.01, -0.01}, {2, 2}, {3, 3}}, 1e-3, 0},
        {"closed", {{0, 0}, {1, 1}, {2, 1}, {0, 0}}, 1e-3, 0},
    };
    for (const auto &c : cases) {
        ks_spline *bs = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, c.pts);
        EXPECT_EQ(rma_is_line_segment(bs, c.tol), c.expect) << c.name;
        ks_db_bs(&bs);
    }
    EXPECT_EQ(rma_is_line_segment(nullptr, 1e-3), -1);
    std::vector<V> wide(2, V(17, 0.0));
    wide[1][0] = 1;
    ks_spline *bs = make_spline(17, 1, {0, 1}, wide);
    EXPECT_EQ(rma_is_line_segment(bs, 1e-3), -1);
    ks_db_bs(&bs);
}

// A cubic polynomial on [0, 1] as a spline over the given interior knots,
// its control points from the blossom.
ks_spline *poly_cubic(const V &interior)
{
    auto blossom = [](double a, double b, double c) {
        // f(t) = (1 + 2t - t^2 + 3t^3, t - t^3)
        return V{1 + 2 * (a + b + c) / 3 - (a * b + a * c + b * c) / 3 + 3 * a * b * c,
                 (a + b + c) / 3 - a * b * c};
    };
    V k{0, 0, 0};
    k.insert(k.end(), interior.begin(), interior.end());
    k.insert(k.end(), {1, 1, 1});
    V full{0};
    full.insert(full.end(), k.begin(), k.end());
    full.push_back(1);
    std::vector<V> pts;
    for (size_t i = 0; i + 4 < full.size(); ++i)
        pts.push_back(blossom(full[i + 1], full[i + 2], full[i + 3]));
    return make_spline(2, 3, k, pts);
}

TEST(SplineCleanup, RemovalOfKnotsOfOneUnderlyingCubic)
{
    ks_spline *bs = poly_cubic({0.3, 0.6, 0.6, 0.8, 0.8, 0.8});
    ks_spline *ref = poly_cubic({});
    rma_improve_bs(bs, 0, 0, 1, 1e-9);
    EXPECT_EQ(bs->n, 1);
    EXPECT_EQ(spline_knots(bs), spline_knots(ref));
    const V a = flat(bs), b = flat(ref);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], 1e-12) << i;
    ks_db_bs(&bs);
    ks_db_bs(&ref);
}

TEST(SplineCleanup, ReparametrisationByPolygonLength)
{
    ks_spline *bs = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {3, 4}, {3, 0}, {4, 0}});
    rma_improve_bs(bs, 1, 0, 0, 0);
    EXPECT_EQ(spline_knots(bs), (V{0, 0, 0, 10, 10, 10}));
    ks_db_bs(&bs);
    // No length: nothing happens at all.
    bs = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{1, 1}, {1, 1}, {1, 1}, {1, 1}});
    bs->form = 0;
    rma_improve_bs(bs, 1, 1, 1, 1e-3);
    EXPECT_EQ(spline_knots(bs), (V{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(bs->form, 0);
    ks_db_bs(&bs);
}

TEST(SplineCleanup, RescalingEvensTheSpeedAtAFullKnot)
{
    // Two straight cubic pieces of length 1 over [0, 1] and [1, 3] with a
    // triple knot: speeds 1 and 1/2.  Evened and mapped back to [0, 3], the
    // joint moves to 3 * 1/2 = 1.5 and the shape stays.
    ks_spline *bs = make_spline(2, 3, {0, 0, 0, 1, 1, 1, 3, 3, 3},
                                {{0, 0}, {1.0 / 3, 0}, {2.0 / 3, 0}, {1, 0}, {1, 1.0 / 3},
                                 {1, 2.0 / 3}, {1, 1}});
    const V before = flat(bs);
    rma_improve_bs(bs, 0, 1, 0, 0);
    const V k = spline_knots(bs);
    ASSERT_EQ(k.size(), 9u);
    EXPECT_EQ(k.front(), 0.0);
    EXPECT_NEAR(k[4], 1.5, 1e-12);
    EXPECT_NEAR(k.back(), 3.0, 1e-12);
    EXPECT_EQ(flat(bs), before);
    ks_db_bs(&bs);
}

TEST(SplineCleanup, ShrinkSurfaceDomain)
{
    // Bilinear patches over u knots 0, 1, 2, 4 and v knots 0, 10.
    const V uk{0, 1, 2, 4}, vk{0, 10};
    V pts;
    for (double v : vk)
        for (double u : uk)
            pts.insert(pts.end(), {u, v, 0});
    SurfacePtr s = surface(3, 1, 1, uk, vk, pts);
    struct Case {
        double ulo, uhi, vlo, vhi;
        double eulo, euhi, evlo, evhi;
        int r;
    } cases[] = {
        // a fifth into a span: to its start; nine tenths: three quarters;
        // a half: down an eighth
        {2.4, 4, 0, 10, 2, 4, 0, 10, 0},
        {1.9, 4, 9, 10, 1.75, 4, 7.5, 10, 0},
        {1.5, 4, 5, 10, 1.375, 4, 3.75, 10, 0},
        // upper bounds: past three quarters to the end; near the start to a
        // quarter; else up an eighth
        {0, 2.2, 0, 1, 0, 2.5, 0, 2.5, 0},
        {0, 3.6, 0, 8, 0, 4, 0, 10, 0},
        {0, 3, 0, 5, 0, 3.25, 0, 6.25, 0},
        // knots stay; clamped to the domain
        {1, 2, -5, 20, 1, 2, 0, 10, 0},
        // too thin
        {1, 1 + 1e-12, 0, 10, 1, 1 + 1e-12, 0, 10, -1},
    };
    for (const auto &c : cases) {
        double ulo = c.ulo, uhi = c.uhi, vlo = c.vlo, vhi = c.vhi;
        EXPECT_EQ(rma_shrink_srf_domain(s.get(), &ulo, &uhi, &vlo, &vhi), c.r) << c.ulo;
        EXPECT_DOUBLE_EQ(ulo, c.eulo) << c.ulo << " " << c.uhi;
        EXPECT_DOUBLE_EQ(uhi, c.euhi) << c.ulo << " " << c.uhi;
        EXPECT_DOUBLE_EQ(vlo, c.evlo) << c.vlo << " " << c.vhi;
        EXPECT_DOUBLE_EQ(vhi, c.evhi) << c.vlo << " " << c.vhi;
    }
    double a = 0, b = 1, c = 0, d = 1;
    EXPECT_EQ(rma_shrink_srf_domain(nullptr, &a, &b, &c, &d), -1);
}

} // namespace
