// Spans of the surface point projector: the Bezier patch of a knot span, its
// sample grid and power-basis iso-curves against the surface they came from
// (evaluated as a whole), the patch's own points against that surface and
// the exact torus, null spans, and projection onto a span against dense
// sampling of that span.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analytic_surfaces.h"
#include "compact_test_util.h"
#include "eval/power_basis.h"
#include "object/point/point_list.h"
#include "object_layer/projection/surface_point_projector_span.h"

using zmKS::ksCompactSurface;
using zmKS::ksCompactSurfacePointProjectorSpan;
using zmLinear::Point;

namespace {

Point at(const ksCompactSurface &c, double u, double v)
{
    double P[4];
    EXPECT_TRUE(c.eval(u, v, P)) << u << " " << v;
    return Point(P);
}

Point iso_point(const ks_spline *bs, double t)
{
    double Q[4];
    ks_cpoint cell = {nullptr, nullptr, Q};
    EXPECT_EQ(ks_eval_pow(t, 0, const_cast<ks_spline *>(bs), &cell), 0);
    return Point(Q);
}

// Nearest of n x n samples of c over [ua, ub] x [va, vb].
double sampled_distance(const ksCompactSurface &c, const Point &p, double ua, double ub, double va,
                        double vb, int n)
{
    double best = HUGE_VAL;
    for (int a = 0; a <= n; ++a)
        for (int b = 0; b <= n; ++b)
            best = std::min(best, zmLinear::distance(
                                      p, at(c, ua + (ub - ua) * a / n, va + (vb - va) * b / n)));
    return best;
}

} // namespace

TEST(ProjectorSpans, BicubicSpanGridAndIsoCurves)
{
    SurfacePtr s = srftest::random_surface({3, 3, 4, 4, 0, 0, false, true}, 17);
    ksCompactSurface c(s.get()), scratch;
    ksCompactSurfacePointProjectorSpan sp;
    sp.setSpanIndex(1, 2);
    sp.setBBox(c);
    const double ua = c.knotU(1), ub = c.knotU(2), va = c.knotV(2), vb = c.knotV(3);
    {
        // Not prepared yet: nothing to project onto.
        double u = 1, v = 2, d = 3;
        EXPECT_FALSE(sp.project(Point(0, 0, 0), u, v, d, false));
        EXPECT_EQ(u, 1);
    }

    ASSERT_TRUE(sp.setBez(c, scratch));
    const ksCompactSurface &patch = sp.getPatch();
    double pa, pb, pc, pd;
    patch.getUDomain(pa, pb);
    patch.getVDomain(pc, pd);
    EXPECT_EQ(pa, ua);
    EXPECT_EQ(pb, ub);
    EXPECT_EQ(pc, va);
    EXPECT_EQ(pd, vb);
    EXPECT_EQ(patch.nu, 1);
    EXPECT_EQ(patch.nv, 1);
    // The patch is the surface over the span; the box holds it.
    for (int a = 0; a <= 6; ++a)
        for (int b = 0; b <= 6; ++b) {
            const double u = ua + (ub - ua) * a / 6, v = va + (vb - va) * b / 6;
            const Point q = at(c, u, v);
            EXPECT_LT(zmLinear::distance(at(patch, u, v), q), 1e-12);
            EXPECT_EQ(sp.getDistance(q), 0.0);
        }

    // A second preparation changes nothing.
    const double first = *patch.CV(1, 1);
    EXPECT_FALSE(sp.setBez(c, scratch));
    EXPECT_EQ(*sp.getPatch().CV(1, 1), first);
    EXPECT_FALSE(sp.nullSpan());

    double u, v, d;
    const Point p = at(c, 0.5 * (ua + ub), 0.5 * (va + vb)) + zmLinear::Vector(0.01, -0.02, 0.05);
    ASSERT_TRUE(sp.project(p, u, v, d, false));
    ASSERT_EQ(sp.numGridPoints(), 25);
    EXPECT_EQ(sp.numIsoCurves(), 0);
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b) {
            const double gu = a == 4 ? ub : ua + a * (ub - ua) / 4;
            const double gv = b == 4 ? vb : va + b * (vb - va) / 4;
            EXPECT_LT(zmLinear::distance(sp.gridPoint(a * 5 + b), at(c, gu, gv)), 1e-12);
        }

    ASSERT_TRUE(sp.project(p, u, v, d, true));
    ASSERT_EQ(sp.numIsoCurves(), 6);
    const double iso[3] = {0.0, 0.5, 1.0};
    for (int k = 0; k < 3; ++k)
        for (const double t : {0.0, 0.3, 1.0}) {
            // Curves 0..2 at fixed u, 3..5 at fixed v, over [0, 1].
            EXPECT_LT(zmLinear::distance(iso_point(sp.isoCurve(k), t),
                                         at(c, ua + iso[k] * (ub - ua), va + t * (vb - va))),
                      1e-12);
            EXPECT_LT(zmLinear::distance(iso_point(sp.isoCurve(3 + k), t),
                                         at(c, ua + t * (ub - ua), va + iso[k] * (vb - va))),
                      1e-12);
        }
}

TEST(ProjectorSpans, BilinearSpanHasAThreeByThreeGridAndOneIsoCurveEachWay)
{
    SurfacePtr s = srftest::unit_grid(3, 2, 0.0, 0.0, 0.0, 0.5);
    ksCompactSurface c(s.get()), scratch;
    ksCompactSurfacePointProjectorSpan sp;
    sp.setSpanIndex(1, 1);
    sp.setBBox(c);
    ASSERT_TRUE(sp.setBez(c, scratch));
    double u, v, d;
    ASSERT_TRUE(sp.project(Point(1.5, 1.5, 2.0), u, v, d, false));
    EXPECT_EQ(sp.numGridPoints(), 9);
    for (int k = 0; k < 9; ++k) {
        const double gu = 1 + 0.5 * (k / 3), gv = 1 + 0.5 * (k % 3);
        EXPECT_LT(zmLinear::distance(sp.gridPoint(k), Point(gu, gv, 0.5 * gu)), 1e-14);
    }
    ASSERT_TRUE(sp.project(Point(1.5, 1.5, 2.0), u, v, d, true));
    ASSERT_EQ(sp.numIsoCurves(), 2);
    // Both at 0: the edge u = 1 and the edge v = 1.
    EXPECT_LT(zmLinear::distance(iso_point(sp.isoCurve(0), 0.25), Point(1, 1.25, 0.5)), 1e-14);
    EXPECT_LT(zmLinear::distance(iso_point(sp.isoCurve(1), 0.25), Point(1.25, 1, 0.625)), 1e-14);
    // The foot on the tilted plane z = x / 2.
    const double n = std::sqrt(1.25);
    const double expect = std::fabs(2.0 - 0.5 * 1.5) / n;
    EXPECT_NEAR(d, expect, 1e-12);
}

TEST(ProjectorSpans, SpanOfZeroLengthIsNull)
{
    // Double interior knot: one u span has no length.
    SurfacePtr s = srftest::random_surface({3, 3, 4, 4, 0, 0, true, true}, 5);
    ksCompactSurface c(s.get()), scratch;
    int empty = -1;
    for (int i = 0; i < c.nu; ++i)
        if (c.knotU(i + 1) == c.knotU(i))
            empty = i;
    ASSERT_GE(empty, 0);
    ksCompactSurfacePointProjectorSpan sp;
    sp.setSpanIndex(empty, 0);
    sp.setBBox(c);
    EXPECT_FALSE(sp.setBez(c, scratch));
    EXPECT_TRUE(sp.nullSpan());
    EXPECT_FALSE(sp.setBez(c, scratch));
    double u = 3, v = 4, d = 5;
    EXPECT_FALSE(sp.project(Point(0, 0, 0), u, v, d, true));
    EXPECT_EQ(u, 3);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(d, 5);
}

TEST(ProjectorSpans, NearlyCollapsedEdgeTakesTheIsoCurvesUnlessClosed)
{
    // A bicubic whose v-start row is pinched to within 1 % of the patch:
    // the span starts from the iso-curves without being asked, except when
    // the surface is closed in v.
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double shrink = j == 0 ? 0.003 : 1.0;
            pts.insert(pts.end(), {shrink * (i - 1.5), j * 1.0, 0.2 * i * j});
        }
    const std::vector<double> k = {0, 0, 0, 1, 1, 1};
    SurfacePtr s = srftest::surface(3, 3, 3, k, k, pts);
    for (const int formv : {0, 1}) {
        ksCompactSurface c(s.get()), scratch;
        c.formv = formv;
        ksCompactSurfacePointProjectorSpan sp;
        sp.setSpanIndex(0, 0);
        sp.setBBox(c);
        ASSERT_TRUE(sp.setBez(c, scratch));
        EXPECT_EQ(sp.getVPoleFlags() != 0, formv == 0);
        double u, v, d;
        const Point p(0.4, 1.2, 1.0);
        ASSERT_TRUE(sp.project(p, u, v, d, false));
        EXPECT_EQ(sp.numIsoCurves() > 0, formv == 0) << formv;
        EXPECT_LE(d, sampled_distance(c, p, 0, 1, 0, 1, 200) + 1e-9);
    }
}

TEST(ProjectorSpans, ProjectionMatchesDenseSamplingOfTheSpan)
{
    for (const bool rational : {false, true}) {
        // A bicubic over a jittered 5 x 5 grid with random heights (and
        // weights).
        std::mt19937 make(rational ? 23 : 22);
        std::uniform_real_distribution<double> jitter(-0.2, 0.2), height(-0.6, 0.6), weight(0.5, 2);
        std::vector<double> pts;
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 5; ++i) {
                pts.insert(pts.end(), {i + jitter(make), j + jitter(make), height(make)});
                if (rational)
                    pts.push_back(weight(make));
            }
        const std::vector<double> kn = {0, 0, 0, 1, 2, 2, 2};
        SurfacePtr s = srftest::surface(3, 3, 3, kn, kn, pts, rational ? 1 : 0, rational ? 1 : 0);
        ksCompactSurface c(s.get()), scratch;
        ksCompactSurfacePointProjectorSpan sp;
        sp.setSpanIndex(1, 1);
        sp.setBBox(c);
        ASSERT_TRUE(sp.setBez(c, scratch));
        const double ua = c.knotU(1), ub = c.knotU(2), va = c.knotV(1), vb = c.knotV(2);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> f(0.0, 1.0), off(-0.3, 0.3);
        for (int q = 0; q < 12; ++q)
            for (const bool kernel : {false, true}) {
                const Point p = at(c, ua + f(rng) * (ub - ua), va + f(rng) * (vb - va)) +
                                zmLinear::Vector(off(rng), off(rng), off(rng));
                double u, v, d;
                ASSERT_TRUE(sp.project(p, u, v, d, kernel));
                EXPECT_GE(u, ua);
                EXPECT_LE(u, ub);
                EXPECT_GE(v, va);
                EXPECT_LE(v, vb);
                EXPECT_NEAR(d, zmLinear::distance(p, at(c, u, v)), 1e-12);
                EXPECT_LE(d, sampled_distance(c, p, ua, ub, va, vb, 120) + 1e-9)
                    << rational << " " << q << " " << kernel;
            }
    }
}

TEST(ProjectorSpans, PatchPointsLieOnTheSurfaceOnceTheSpanIsPrepared)
{
    // The patch's own evaluation (straight from its Bezier points, the
    // weights counted for a rational patch) against the whole surface
    // evaluated through its context and, on the torus of radii 3 and 1,
    // against the exact torus.  Nothing before preparation, nothing on a
    // null span, and the point left untouched then.
    struct Case {
        const char *name;
        SurfacePtr s;
        int i, j;
    };
    std::vector<Case> cases;
    cases.push_back({"bicubic", srftest::random_surface({3, 3, 4, 4, 0, 0, false, true}, 17), 1, 2});
    cases.push_back({"rational", srftest::random_surface({3, 3, 4, 4, 1, 1, false, true}, 19), 0, 1});
    cases.push_back({"torus", anasrf::torus(3.0, 1.0), -1, -1});
    for (Case &k : cases) {
        ASSERT_NE(k.s, nullptr) << k.name;
        ksCompactSurface c(k.s.get()), scratch;
        const bool torus = k.i < 0;
        // The torus's first span of length both ways (its circles have
        // doubled interior knots).
        for (int i = 0; torus && k.i < 0 && i < c.nu; ++i)
            for (int j = 0; k.i < 0 && j < c.nv; ++j)
                if (c.knotU(i + 1) > c.knotU(i) && c.knotV(j + 1) > c.knotV(j)) {
                    k.i = i;
                    k.j = j;
                }
        ASSERT_GE(k.i, 0) << k.name;
        ksCompactSurfacePointProjectorSpan sp;
        sp.setSpanIndex(k.i, k.j);
        sp.setBBox(c);
        double P[3] = {7, 8, 9};
        const double ua = c.knotU(k.i), ub = c.knotU(k.i + 1), va = c.knotV(k.j),
                     vb = c.knotV(k.j + 1);
        EXPECT_FALSE(sp.pointAt(ua, va, P)) << k.name;
        EXPECT_EQ(P[0], 7);
        ASSERT_TRUE(sp.setBez(c, scratch)) << k.name;
        for (int a = 0; a <= 5; ++a)
            for (int b = 0; b <= 5; ++b) {
                const double u = ua + (ub - ua) * a / 5, v = va + (vb - va) * b / 5;
                ASSERT_TRUE(sp.pointAt(u, v, P)) << k.name;
                EXPECT_LT(zmLinear::distance(Point(P), at(c, u, v)), 1e-12) << k.name << " " << a << " " << b;
                if (torus) {
                    const double rho = std::hypot(P[0], P[1]);
                    EXPECT_NEAR(std::hypot(rho - 3.0, P[2]), 1.0, 1e-12) << a << " " << b;
                }
            }
    }

    SurfacePtr s = srftest::random_surface({3, 3, 4, 4, 0, 0, true, true}, 5);
    ksCompactSurface c(s.get()), scratch;
    int empty = -1;
    for (int i = 0; i < c.nu; ++i)
        if (c.knotU(i + 1) == c.knotU(i))
            empty = i;
    ASSERT_GE(empty, 0);
    ksCompactSurfacePointProjectorSpan sp;
    sp.setSpanIndex(empty, 0);
    sp.setBBox(c);
    EXPECT_FALSE(sp.setBez(c, scratch));
    ASSERT_TRUE(sp.nullSpan());
    double P[3] = {7, 8, 9};
    EXPECT_FALSE(sp.pointAt(c.knotU(empty), c.knotV(0), P));
    EXPECT_EQ(P[0], 7);
    EXPECT_EQ(P[1], 8);
    EXPECT_EQ(P[2], 9);
}
