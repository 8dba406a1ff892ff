// Point samples on surfaces: the grid that follows the boundary lengths,
// its serpentine order, border, cap and thinning, and the four corners with
// their normals.  Points are checked against an evaluation from the stored
// knots and control points alone.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fit/surface_refit/point_samples.h"
#include "ks_test.h"
#include "least_squares/surface_deviation.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "surface_fixtures.h"

namespace {

struct SurfacePointSamples : BalancedMemoryTest {};

// Output of one sampling, freed on destruction.
struct Samples {
    int rc = -1, count = 0;
    double **P = nullptr, **uv = nullptr;
    Samples(ks_surface *s, double dens, int no_border, int cap = 0, bool want_uv = true)
    {
        count = cap;
        rc = ks_generatePointsOnSurface(s, dens, no_border, &count, &P, want_uv ? &uv : nullptr);
    }
    ~Samples()
    {
        ks_dal_pdps(&P, count, 3);
        ks_dal_pdps(&uv, count, 2);
    }
};

// The surface point at (u, v), the domain's maximum taken from below.
std::vector<double> truth(const ks_surface *s, double u, double v)
{
    const double umax = *s->noden->u, vmax = *s->noden->v;
    if (u >= umax)
        u = std::nextafter(umax, -INFINITY);
    if (v >= vmax)
        v = std::nextafter(vmax, -INFINITY);
    return srftest::eval(s, u, v);
}

// A bilinear patch over [0, L] x [0, L] with n x n spans of length L / n.
SurfacePtr scaled_grid(int n, double L)
{
    SurfacePtr g = srftest::unit_grid(n, n);
    for (ks_snode *r = g->node0; r; r = r->vnext)
        for (ks_snode *c = r; c; c = c->unext) {
            c->Pw[0] *= L / n;
            c->Pw[1] *= L / n;
        }
    return g;
}

// A random bicubic of nu x nv spans over [0, 1] x [0, 2].
SurfacePtr random_bicubic(std::mt19937 &rng, int nu, int nv)
{
    std::uniform_real_distribution<double> z(-0.3, 0.3);
    std::vector<double> uk{0, 0, 0}, vk{0, 0, 0};
    for (int i = 1; i < nu; ++i)
        uk.push_back(double(i) / nu);
    for (int j = 1; j < nv; ++j)
        vk.push_back(2.0 * j / nv);
    uk.insert(uk.end(), {1, 1, 1});
    vk.insert(vk.end(), {2, 2, 2});
    std::vector<double> pts;
    for (int j = 0; j < nv + 3; ++j)
        for (int i = 0; i < nu + 3; ++i)
            pts.insert(pts.end(), {double(i) / (nu + 2) + 0.2 * z(rng),
                                   2.0 * j / (nv + 2) + 0.2 * z(rng), z(rng)});
    return srftest::surface(3, 3, 3, uk, vk, pts);
}

TEST_F(SurfacePointSamples, UnitSquareGivesElevenByElevenAndNineByNineWithoutBorder)
{
    SurfacePtr sq = srftest::unit_grid(1, 1);
    {
        Samples s(sq.get(), 10, 0);
        EXPECT_EQ(s.rc, 0);
        ASSERT_EQ(s.count, 121);
        for (int r = 0; r < 11; ++r)
            for (int c = 0; c < 11; ++c) {
                // Serpentine: even rows rise in u, odd rows fall.
                const int idx = 11 * r + (r % 2 == 0 ? c : 10 - c);
                EXPECT_NEAR(s.uv[idx][0], c / 10.0, 1e-15) << idx;
                EXPECT_NEAR(s.uv[idx][1], r / 10.0, 1e-15) << idx;
                EXPECT_NEAR(s.P[idx][0], c / 10.0, 1e-15);
                EXPECT_NEAR(s.P[idx][1], r / 10.0, 1e-15);
                EXPECT_EQ(s.P[idx][2], 0.0);
            }
        EXPECT_EQ(s.uv[10][0], 1.0) << "the last step lands on the domain end exactly";
        EXPECT_EQ(s.uv[120][1], 1.0);
    }
    {
        Samples s(sq.get(), 10, 1);
        EXPECT_EQ(s.rc, 0);
        ASSERT_EQ(s.count, 81);
        for (int i = 0; i < 81; ++i) {
            EXPECT_GT(s.uv[i][0], 0.05);
            EXPECT_LT(s.uv[i][0], 0.95);
            EXPECT_GT(s.uv[i][1], 0.05);
            EXPECT_LT(s.uv[i][1], 0.95);
        }
        EXPECT_NEAR(s.uv[0][0], 0.1, 1e-15);
        EXPECT_NEAR(s.uv[9][0], 0.9, 1e-15) << "row 1 starts at the far end";
    }
    // Without the uv output only the points are made.
    Samples p(sq.get(), 10, 0, 0, false);
    EXPECT_EQ(p.count, 121);
    EXPECT_EQ(p.uv, nullptr);
}

TEST_F(SurfacePointSamples, CapBelowTheSpanCellsLeavesOneStepPerSpan)
{
    // 3 x 2 spans: a cap of 5 (< 6 cells) gives the knot lines, 4 x 3 points.
    SurfacePtr g = srftest::unit_grid(3, 2);
    Samples s(g.get(), 10, 0, 5);
    EXPECT_EQ(s.rc, 0);
    ASSERT_EQ(s.count, 12);
    // Row 1 holds indices 7, 6, 5, 4 from umin to umax.
    const int row1[4] = {7, 6, 5, 4};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(s.uv[row1[c]][0], double(c));
        EXPECT_EQ(s.uv[row1[c]][1], 1.0);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.uv[i][0], double(i));
}

TEST_F(SurfacePointSamples, CapOfHalfScalesEveryCountBySqrtHalf)
{
    // 2 x 2 unit spans at dens 10: 10 per span, 21 x 21 = 441 points.
    SurfacePtr g = srftest::unit_grid(2, 2);
    {
        Samples all(g.get(), 10, 0);
        ASSERT_EQ(all.count, 441);
    }
    // Half of it: every count becomes int(10 sqrt(0.5)) = 7: 15 x 15.
    Samples s(g.get(), 10, 0, 441 / 2);
    EXPECT_EQ(s.rc, 0);
    ASSERT_EQ(s.count, 225);
    EXPECT_NEAR(s.uv[1][0], 1.0 / 7, 1e-14);
    EXPECT_EQ(s.uv[7][0], 1.0);
    // A cap at or above the total changes nothing.
    Samples t(g.get(), 10, 0, 441);
    EXPECT_EQ(t.count, 441);
}

TEST_F(SurfacePointSamples, LongBoundariesThinTheDensityToAboutFiveThousand)
{
    // Boundaries of length 200 at dens 1: gu = gv = 200, so both densities
    // shrink by sqrt(5000 / 40000) = 0.3536: spans of length 20 get
    // int(7.07) = 7 samples instead of 20.
    SurfacePtr g = scaled_grid(10, 200);
    Samples s(g.get(), 1, 0);
    EXPECT_EQ(s.rc, 0);
    EXPECT_EQ(s.count, 71 * 71);
    EXPECT_NEAR(s.uv[1][0], 1.0 / 7, 1e-14);
    // At dens 0.32 the estimate 64 x 64 = 4096 stays below 5001: 6 per span.
    Samples t(g.get(), 0.32, 0);
    EXPECT_EQ(t.count, 61 * 61);
}

TEST_F(SurfacePointSamples, SpanCountsAreClampedByDegree)
{
    // A bicubic of one short span gets at least degree + 1 = 4 samples, a
    // long one at most 10 degree = 30.
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {i * 1e-3, j * 1e-3, 0.0});
    SurfacePtr tiny = srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
    Samples a(tiny.get(), 10, 0);
    EXPECT_EQ(a.count, 25);
    for (double &x : pts)
        x *= 1e4;
    SurfacePtr big = srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
    Samples b(big.get(), 10, 0);
    EXPECT_EQ(b.count, 31 * 31);
}

TEST_F(SurfacePointSamples, RandomBicubicSamplesLieOnTheSurface)
{
    std::mt19937 rng(74);
    for (int trial = 0; trial < 6; ++trial) {
        SurfacePtr s = random_bicubic(rng, 1 + trial % 3, 1 + trial / 2);
        Samples a(s.get(), 8.0, trial % 2);
        EXPECT_EQ(a.rc, 0);
        ASSERT_GT(a.count, 0);
        for (int i = 0; i < a.count; ++i) {
            const auto want = truth(s.get(), a.uv[i][0], a.uv[i][1]);
            EXPECT_LT(srftest::dist(want, {a.P[i][0], a.P[i][1], a.P[i][2]}), 1e-12)
                << trial << " " << i;
        }
        // Consecutive points are neighbours: within one grid step.
        for (int i = 1; i < a.count; ++i) {
            const double du = std::fabs(a.uv[i][0] - a.uv[i - 1][0]);
            const double dv = std::fabs(a.uv[i][1] - a.uv[i - 1][1]);
            EXPECT_TRUE(du == 0 || dv == 0) << trial << " " << i;
        }
    }
}

TEST_F(SurfacePointSamples, CornersInOrderWithUnitNormals)
{
    // z = 0.5 u over [0, 2] x [0, 1]: normal (-0.5, 0, 1) / |.|.
    SurfacePtr g = srftest::unit_grid(2, 1, 0.0, 0.0, 0.0, 0.5);
    double **P = nullptr, **N = nullptr, **uv = nullptr;
    ASSERT_EQ(ks_generate_pnts_on_corners(g.get(), &P, &N, &uv), 0);
    const double us[4] = {0, 2, 0, 2}, vs[4] = {0, 0, 1, 1};
    const double n = std::sqrt(1.25);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(uv[i][0], us[i]);
        EXPECT_EQ(uv[i][1], vs[i]);
        EXPECT_NEAR(P[i][0], us[i], 1e-15);
        EXPECT_NEAR(P[i][1], vs[i], 1e-15);
        EXPECT_NEAR(P[i][2], 0.5 * us[i], 1e-15);
        EXPECT_NEAR(N[i][0], -0.5 / n, 1e-14);
        EXPECT_NEAR(N[i][1], 0.0, 1e-14);
        EXPECT_NEAR(N[i][2], 1.0 / n, 1e-14);
    }
    ks_dal_pdps(&P, 4, 3);
    ks_dal_pdps(&N, 4, 3);
    ks_dal_pdps(&uv, 4, 2);
}

TEST_F(SurfacePointSamples, RefusesInputItCannotSample)
{
    SurfacePtr sq = srftest::unit_grid(1, 1);
    int count = 7;
    double **P = reinterpret_cast<double **>(&count), **uv = P;
    EXPECT_NE(ks_generatePointsOnSurface(nullptr, 10, 0, &count, &P, &uv), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(P, nullptr);
    EXPECT_EQ(uv, nullptr);
    for (double dens : {double(NAN), double(INFINITY), -1.0}) {
        count = 0;
        EXPECT_NE(ks_generatePointsOnSurface(sq.get(), dens, 0, &count, &P, &uv), 0) << dens;
        EXPECT_EQ(count, 0);
        EXPECT_EQ(P, nullptr);
    }
    double **N = nullptr;
    EXPECT_EQ(ks_generate_pnts_on_corners(nullptr, &P, &N, &uv), 1);
    EXPECT_EQ(P, nullptr);
    EXPECT_EQ(ks_generate_pnts_on_corners(sq.get(), &P, nullptr, &uv), 1);
}

TEST_F(SurfacePointSamples, RefusedAllocationsWriteNothing)
{
    std::mt19937 rng(7);
    SurfacePtr s = random_bicubic(rng, 2, 2);
    {
        Samples warm(s.get(), 5, 0);
        ASSERT_GT(warm.count, 0);
    }
    int planned = 0;
    {
        Samples all(s.get(), 5, 0);
        planned = all.count;
    }
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        mem.fail_once(k);
        int count = 0;
        double **P = nullptr, **uv = nullptr;
        const int rc = ks_generatePointsOnSurface(s.get(), 5, 0, &count, &P, &uv);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        if (refused == 0) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(count, planned);
            ks_dal_pdps(&P, count, 3);
            ks_dal_pdps(&uv, count, 2);
            break;
        }
        EXPECT_GT(rc, 0) << k;
        EXPECT_EQ(count, 0) << k;
        EXPECT_EQ(P, nullptr) << k;
        EXPECT_EQ(uv, nullptr) << k;
        EXPECT_EQ(mem.live(), live) << k;
    }
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        mem.fail_once(k);
        double **P = nullptr, **N = nullptr, **uv = nullptr;
        const int rc = ks_generate_pnts_on_corners(s.get(), &P, &N, &uv);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        if (refused == 0) {
            EXPECT_EQ(rc, 0);
            ks_dal_pdps(&P, 4, 3);
            ks_dal_pdps(&N, 4, 3);
            ks_dal_pdps(&uv, 4, 2);
            break;
        }
        EXPECT_EQ(rc, 1) << k;
        EXPECT_TRUE(!P && !N && !uv) << k;
        EXPECT_EQ(mem.live(), live) << k;
    }
}

} // namespace
