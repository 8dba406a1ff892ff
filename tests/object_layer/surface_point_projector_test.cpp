// Projection of points onto a compact surface: pruning by a maximum
// distance, snapping onto the domain's edges, agreement with the kernel's
// closest point and with dense sampling on random polynomial and rational
// surfaces and the closest-point benchmark's sets, and refused allocations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "../query/surface_closest_point_bench_set.h"
#include "analytic_surfaces.h"
#include "compact_test_util.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object_layer/projection/surface_point_projector.h"
#include "query/surface_closest/surface_closest_point.h"

using zmKS::ksCompactSurface;
using zmKS::ksCompactSurfacePointProjector;
using zmLinear::Point;

namespace {

Point at(const ksCompactSurface &c, double u, double v)
{
    double P[4];
    EXPECT_TRUE(c.eval(u, v, P)) << u << " " << v;
    return Point(P);
}

// Samples of the whole surface, n + 1 each way.
std::vector<Point> dense(const ksCompactSurface &c, int n)
{
    double ua, ub, va, vb;
    c.getUDomain(ua, ub);
    c.getVDomain(va, vb);
    std::vector<Point> out;
    for (int a = 0; a <= n; ++a)
        for (int b = 0; b <= n; ++b)
            out.push_back(at(c, ua + (ub - ua) * a / n, va + (vb - va) * b / n));
    return out;
}

double nearest_sample(const std::vector<Point> &samples, const Point &p)
{
    double best = HUGE_VAL;
    for (const Point &q : samples)
        best = std::min(best, zmLinear::distance2(p, q));
    return std::sqrt(best);
}

// Distance of the kernel's closest point.
double kernel_distance(ks_surface *s, const ksCompactSurface &c, const Point &p)
{
    double uv[2] = {0, 0};
    int err = 0;
    EXPECT_EQ(ks_cls_pt_srf(s, p.data(), uv, &err), 1);
    return zmLinear::distance(p, at(c, uv[0], uv[1]));
}

} // namespace

TEST(SurfacePointProjector, MaximumDistanceBelowEveryBoxFindsNothing)
{
    SurfacePtr s = srftest::random_surface({3, 3, 4, 4, 0, 0, false, true}, 31);
    ksCompactSurface c(s.get());
    ksCompactSurfacePointProjector pr(c);
    const Point far(10, 10, 10); // the control points lie in [-1, 1]^3
    pr.setMaxDistance(1.0);
    double u = 7.5, v = -3.25;
    EXPECT_FALSE(pr.project(far, u, v));
    EXPECT_EQ(u, 7.5);
    EXPECT_EQ(v, -3.25);
    // Lifting the limit (any negative value) finds the nearest point.
    pr.setMaxDistance(-1.0);
    ASSERT_TRUE(pr.project(far, u, v));
    EXPECT_NEAR(zmLinear::distance(far, at(c, u, v)), kernel_distance(s.get(), c, far), 1e-9);
    // A limit beyond the nearest box keeps the answer.
    pr.setMaxDistance(30.0);
    double u2 = 0, v2 = 0;
    ASSERT_TRUE(pr.project(far, u2, v2));
    EXPECT_EQ(u2, u);
    EXPECT_EQ(v2, v);
}

TEST(SurfacePointProjector, ParametersWithinAHairOfAnEdgeLandOnIt)
{
    // Plane (u, v, 0) over [0, 2]^2, spans of length 1: the hair is
    // KS_tol_mach10.  Feet inside the hair are set onto the edge exactly;
    // feet just outside it are kept.
    SurfacePtr s = srftest::unit_grid(2, 2);
    ksCompactSurface c(s.get());
    ksCompactSurfacePointProjector pr(c);
    const double h = KS_tol_mach10;
    struct Case {
        double x, y, u, v;
    } cases[] = {
        {0.5 * h, 1.0, 0.0, 1.0},
        {2.0 - 0.5 * h, 1.0, 2.0, 1.0},
        {1.0, 0.5 * h, 1.0, 0.0},
        {1.0, 2.0 - 0.5 * h, 1.0, 2.0},
        {1e3 * h, 2.0 - 1e3 * h, 1e3 * h, 2.0 - 1e3 * h},
        {-0.5, 2.5, 0.0, 2.0},
    };
    for (const Case &k : cases) {
        double u = -1, v = -1;
        ASSERT_TRUE(pr.project(Point(k.x, k.y, 0.75), u, v));
        if (k.u == 0.0 || k.u == 2.0)
            EXPECT_EQ(u, k.u) << k.x;
        else
            EXPECT_NEAR(u, k.u, 1e-17) << k.x;
        if (k.v == 0.0 || k.v == 2.0)
            EXPECT_EQ(v, k.v) << k.y;
        else
            EXPECT_NEAR(v, k.v, 1e-17) << k.y;
    }
}

// A clamped bicubic over an n x n jittered grid of control points with
// random heights, optionally with random weights in [0.5, 2].
SurfacePtr wavy_sheet(unsigned seed, int n, bool rational)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.2, 0.2), height(-0.6, 0.6), weight(0.5, 2.0);
    std::vector<double> pts;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            pts.insert(pts.end(), {i + jitter(rng), j + jitter(rng), height(rng)});
            if (rational)
                pts.push_back(weight(rng));
        }
    std::vector<double> k = {0, 0};
    for (int i = 0; i <= n - 3; ++i)
        k.push_back(i);
    k.insert(k.end(), {double(n - 3), double(n - 3)});
    return srftest::surface(3, 3, 3, k, k, pts, rational ? 1 : 0, rational ? 1 : 0);
}

TEST(SurfacePointProjector, AgreesWithTheKernelAndDenseSampling)
{
    // Polynomial and rational wavy sheets, with points set off from random
    // surface points (up to 0.4 along the normal, a little sideways) and
    // points beyond the edges and corners, where the nearest point lies on
    // the boundary; and the rational torus, closed both ways, with points
    // all round it.
    struct Case {
        const char *name;
        SurfacePtr s;
    };
    std::vector<Case> cases;
    cases.push_back({"bicubic", wavy_sheet(61, 7, false)});
    cases.push_back({"rational", wavy_sheet(62, 6, true)});
    cases.push_back({"torus", anasrf::torus(3.0, 1.0)});
    for (Case &k : cases) {
        ksCompactSurface c(k.s.get());
        ASSERT_NE(c.block, nullptr) << k.name;
        ksCompactSurfacePointProjector pr(c);
        const std::vector<Point> samples = dense(c, 240);
        double ua, ub, va, vb;
        c.getUDomain(ua, ub);
        c.getVDomain(va, vb);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> f(0.0, 1.0), off(-0.4, 0.4), side(-0.05, 0.05),
            out(-1.0, 1.0);
        const bool torus = k.s->stype == KS_TORUS;
        for (int q = 0; q < 150; ++q) {
            Point p;
            if (torus) {
                p = Point(4.5 * out(rng), 4.5 * out(rng), 1.5 * out(rng));
            } else if (q % 3 == 2) {
                // Beyond an edge or a corner of the sheet.
                const double u = ua + (ub - ua) * (f(rng) < 0.5 ? -0.1 * f(rng) : 1 + 0.1 * f(rng));
                p = Point(u, va + (vb - va) * (1.3 * f(rng) - 0.15), out(rng));
            } else {
                double P[3], N[3];
                ASSERT_GE(c.evalNormal(ua + (ub - ua) * f(rng), va + (vb - va) * f(rng), P, N), 0);
                const double h = off(rng);
                p = Point(P[0] + h * N[0] + side(rng), P[1] + h * N[1] + side(rng), P[2] + h * N[2]);
            }
            double u = 0, v = 0;
            ASSERT_TRUE(pr.project(p, u, v)) << k.name << " " << q;
            EXPECT_GE(u, ua);
            EXPECT_LE(u, ub);
            EXPECT_GE(v, va);
            EXPECT_LE(v, vb);
            const double d = zmLinear::distance(p, at(c, u, v));
            EXPECT_NEAR(d, kernel_distance(k.s.get(), c, p), 1e-9) << k.name << " " << q;
            EXPECT_LE(d, nearest_sample(samples, p) + 1e-9) << k.name << " " << q;
        }
    }
}

TEST(SurfacePointProjector, PointsNearTheTorusAxisFindTheExactDistance)
{
    // Near the axis of the torus of radii 3 and 1 about z every point of the
    // inner equator is nearly as near as the nearest one: the distance
    // changes by no more than the offset from the axis around the ring, so
    // pruning by bounds barely works and several spans tie within that.  The
    // exact distance from (x, y, z) is |sqrt((rho - 3)^2 + z^2) - 1| with
    // rho = sqrt(x^2 + y^2); on the axis itself every point of the inner
    // equator is an answer.
    SurfacePtr s = anasrf::torus(3.0, 1.0);
    ksCompactSurface c(s.get());
    ASSERT_NE(c.block, nullptr);
    ksCompactSurfacePointProjector pr(c);
    const std::vector<Point> samples = dense(c, 240);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> z(-2.5, 2.5), angle(0.0, 6.283185307179586);
    const double offsets[] = {0.0, 1e-12, 1e-9, 1e-6, 1e-4, 1e-3, 3e-2};
    for (const double rho : offsets)
        for (int q = 0; q < 24; ++q) {
            const double a = angle(rng);
            const Point p(rho * std::cos(a), rho * std::sin(a), z(rng));
            const double r = std::sqrt(p.x * p.x + p.y * p.y);
            const double exact = std::fabs(std::hypot(r - 3.0, p.z) - 1.0);
            double u = 0, v = 0;
            ASSERT_TRUE(pr.project(p, u, v)) << rho << " " << q;
            const double d = zmLinear::distance(p, at(c, u, v));
            EXPECT_NEAR(d, exact, 1e-9) << rho << " " << q << " " << p.z;
            EXPECT_LE(d, nearest_sample(samples, p) + 1e-9) << rho << " " << q;
        }
}

// The surface points at the middles of an n x n cell grid over the domain,
// evaluated from the knots and control points alone.
std::vector<Point> independent_samples(const ks_surface *s, const ksCompactSurface &c, int n)
{
    double ua, ub, va, vb;
    c.getUDomain(ua, ub);
    c.getVDomain(va, vb);
    std::vector<Point> out;
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            const std::vector<double> q =
                srftest::eval(s, ua + (ub - ua) * (a + 0.5) / n, va + (vb - va) * (b + 0.5) / n);
            out.push_back(Point(q[0], q[1], q[2]));
        }
    return out;
}

TEST(SurfacePointProjector, BenchPointsWhoseNearestSampleLiesInAnotherValley)
{
    // Points of the closest-point benchmark's set around its bicubic whose
    // nearest grid sample of a span led into one valley of the distance
    // (often onto a patch edge) while the nearest point lay in another
    // valley of the same span: beyond an edge, above the interior and far
    // below a corner.
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr s = scls_bench::bicubic8(rng);
    ksCompactSurface c(s.get());
    ksCompactSurfacePointProjector pr(c);
    const std::vector<Point> samples = independent_samples(s.get(), c, 200);
    const double points[][3] = {
        {7.0390129990557053, 8.8415809972995341, 1.8853834297684822},
        {8.5626176144323818, 1.5942731085735202, 0.38280048914879927},
        {-0.32232771047209363, 5.5824344223396363, -0.44824563237050485},
        {2.6825369651561424, 5.6327240189989469, 0.53126702822106697},
        {5.9189818653491368, 7.2501993672202474, -1.224109209145297},
        {7.4510716977007831, 4.9494649346276844, -3.3041459285176664},
        {6.8155696301927975, 7.0607700733469798, 0.62420982609405495},
        {6.4803156354533797, 2.6768246082852345, 1.9975650798285844},
    };
    for (const double *x : points) {
        const Point p(x[0], x[1], x[2]);
        double u = 0, v = 0;
        ASSERT_TRUE(pr.project(p, u, v)) << p.x;
        const double d = zmLinear::distance(p, at(c, u, v));
        EXPECT_NEAR(d, kernel_distance(s.get(), c, p), 1e-9) << p.x << " " << p.y;
        EXPECT_LE(d, nearest_sample(samples, p) + 1e-9) << p.x << " " << p.y;
    }
}

TEST(SurfacePointProjector, VeryWavyNetsNearAndFarAndBeyondTheEdges)
{
    // Clamped bicubics over unit-spaced nets with heights up to 2.5, so that
    // a span holds crests and hollows; points close to the sheet, far above
    // and below it (beyond the radii of curvature, where the distance has
    // many valleys) and beyond the edges and corners.
    for (const unsigned seed : {5u, 6u, 7u}) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> jitter(-0.25, 0.25), height(-2.5, 2.5);
        const int n = 6;
        std::vector<double> pts;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                pts.insert(pts.end(), {i + jitter(rng), j + jitter(rng), height(rng)});
        const std::vector<double> k = {0, 0, 0, 1, 2, 3, 3, 3};
        SurfacePtr s = srftest::surface(3, 3, 3, k, k, pts);
        ASSERT_NE(s, nullptr);
        ksCompactSurface c(s.get());
        ksCompactSurfacePointProjector pr(c);
        const std::vector<Point> samples = independent_samples(s.get(), c, 120);
        std::uniform_real_distribution<double> xy(-1.5, n + 0.5), z(-7.0, 7.0);
        for (int q = 0; q < 60; ++q) {
            const Point p(xy(rng), xy(rng), z(rng));
            double u = 0, v = 0;
            ASSERT_TRUE(pr.project(p, u, v)) << seed << " " << q;
            const double d = zmLinear::distance(p, at(c, u, v));
            EXPECT_LE(d, kernel_distance(s.get(), c, p) + 1e-9) << seed << " " << q;
            EXPECT_LE(d, nearest_sample(samples, p) + 1e-9) << seed << " " << q;
        }
    }
}

// Clamped knots of degree m over n control points, spans of length 1.
std::vector<double> clamped_knots(int m, int n)
{
    std::vector<double> k(static_cast<size_t>(m), 0.0);
    for (int i = 1; i < n - m; ++i)
        k.push_back(i);
    k.insert(k.end(), static_cast<size_t>(m), double(n - m));
    return k;
}

// Sheets of every pair of degrees up to 3 over two spans each way, with
// heights that bend the spans (and, for rational ones, random weights in
// [0.5, 2]); points near the sheet, far off it and beyond its edges.  Each
// answer must match the kernel's closest point and come no farther than
// the nearest of a dense set of samples.
void expect_low_degree_sheets_agree(bool rational)
{
    for (int mu = 1; mu <= 3; ++mu)
        for (int mv = 1; mv <= 3; ++mv) {
            const int nu = mu + 2, nv = mv + 2;
            std::mt19937 rng(100 * mu + 10 * mv + (rational ? 1 : 0));
            std::uniform_real_distribution<double> jitter(-0.15, 0.15), height(-1.2, 1.2),
                weight(0.5, 2.0);
            std::vector<double> pts;
            for (int j = 0; j < nv; ++j)
                for (int i = 0; i < nu; ++i) {
                    pts.insert(pts.end(), {2.0 * i / (nu - 1) + jitter(rng),
                                           2.0 * j / (nv - 1) + jitter(rng), height(rng)});
                    if (rational)
                        pts.push_back(weight(rng));
                }
            SurfacePtr s = srftest::surface(3, mu, mv, clamped_knots(mu, nu),
                                            clamped_knots(mv, nv), pts, rational ? 1 : 0,
                                            rational ? 1 : 0);
            ASSERT_NE(s, nullptr) << mu << " " << mv;
            ksCompactSurface c(s.get());
            ASSERT_NE(c.block, nullptr);
            ksCompactSurfacePointProjector pr(c);
            const std::vector<Point> samples = independent_samples(s.get(), c, 160);
            std::uniform_real_distribution<double> xy(-0.6, 2.6), z(-3.0, 3.0);
            for (int q = 0; q < 25; ++q) {
                const Point p(xy(rng), xy(rng), z(rng));
                double u = 0, v = 0;
                ASSERT_TRUE(pr.project(p, u, v)) << mu << " " << mv << " " << q;
                const double d = zmLinear::distance(p, at(c, u, v));
                EXPECT_NEAR(d, kernel_distance(s.get(), c, p), 1e-9) << mu << " " << mv << " " << q;
                EXPECT_LE(d, nearest_sample(samples, p) + 1e-9) << mu << " " << mv << " " << q;
            }
        }
}

TEST(SurfacePointProjector, EveryLowDegreePairAgreesWithTheKernelAndDenseSampling)
{
    expect_low_degree_sheets_agree(false);
}

TEST(SurfacePointProjector, EveryLowDegreeRationalPairAgreesWithTheKernelAndDenseSampling)
{
    // Weighted spans bend unevenly: a point's nearest sample can lie in
    // another valley than its nearest point.
    expect_low_degree_sheets_agree(true);
}

TEST(SurfacePointProjector, EveryDegenerateSpanLeavesNothingToFind)
{
    // A surface whose only u span has no length.
    SurfacePtr s = srftest::surface(3, 1, 1, {0, 0}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    if (!s)
        GTEST_SKIP() << "the kernel builds no surface with an empty domain";
    ksCompactSurface c(s.get());
    ksCompactSurfacePointProjector pr(c);
    double u = 9, v = 9;
    EXPECT_FALSE(pr.project(Point(0.5, 0.5, 1), u, v));
    EXPECT_EQ(u, 9);
    EXPECT_EQ(v, 9);
}

TEST(SurfacePointProjector, NonFinitePointsAreRefused)
{
    SurfacePtr s = srftest::unit_grid(2, 2);
    ksCompactSurface c(s.get());
    ksCompactSurfacePointProjector pr(c);
    double u = 9, v = 9;
    EXPECT_FALSE(pr.project(Point(NAN, 0, 0), u, v));
    EXPECT_FALSE(pr.project(Point(0, HUGE_VAL, 0), u, v));
    EXPECT_EQ(u, 9);
    EXPECT_EQ(v, 9);
}

TEST(SurfacePointProjector, RefusedAllocationsWhileBuildingAndProjecting)
{
    // Each allocation of construction, span list and span preparation
    // refused in turn: the query either fails with u and v unchanged or
    // gives the right answer, a later query on the same projector gives the
    // right answer, and nothing is left allocated.  Rational spans both
    // from the kernel's iso-curves and from the sample grid with the
    // halving search.
    const bool cases[][2] = {{false, false}, {true, true}, {true, false}};
    for (const auto &cs : cases) {
        const bool rational = cs[0], kernel = cs[1];
        SurfacePtr s = srftest::random_surface(
            {3, 3, 3, 3, rational ? 1 : 0, rational ? 1 : 0, false, true}, 71);
        ksCompactSurface c(s.get());
        const Point p(0.2, -0.1, 1.5);
        double ue = 0, ve = 0;
        {
            ksCompactSurfacePointProjector pr(c);
            pr.doKSProjection(kernel);
            ASSERT_TRUE(pr.project(p, ue, ve));
        }
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            long refused;
            {
                mem.fail_once(k);
                ksCompactSurfacePointProjector pr(c);
                pr.doKSProjection(kernel);
                double u = -7, v = -7;
                const bool ok = pr.project(p, u, v);
                refused = mem.refusals();
                mem.fail_once(-1);
                if (ok) {
                    EXPECT_EQ(u, ue) << k;
                    EXPECT_EQ(v, ve) << k;
                } else {
                    EXPECT_EQ(u, -7) << k;
                    EXPECT_EQ(v, -7) << k;
                    EXPECT_GT(refused, 0) << k;
                }
                double u2 = -7, v2 = -7;
                if (pr.project(p, u2, v2)) {
                    EXPECT_EQ(u2, ue) << k;
                    EXPECT_EQ(v2, ve) << k;
                }
            }
            EXPECT_EQ(mem.live(), 0u) << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << k;
            if (!refused)
                break;
        }
    }
}
