// Plane patch through point sets: the patch spans the points in the plane of
// their two largest spreads, oriented, widened around a reference point and
// by a margin; malformed input is refused without writing the result.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "ks_test.h"
#include "fit/point_sets/plane_from_points.h"
#include "object/model/temp_pools.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"

namespace {

using V3 = std::vector<double>;

// Point sets held as the function takes them.
struct Sets {
    std::vector<std::vector<V3>> pts;
    std::vector<std::vector<double *>> ptrs;
    std::vector<double **> arrays;
    std::vector<int> counts;
    explicit Sets(std::vector<std::vector<V3>> p) : pts(std::move(p))
    {
        for (auto &s : pts) {
            ptrs.emplace_back();
            for (auto &q : s)
                ptrs.back().push_back(q.data());
        }
        for (auto &s : ptrs) {
            arrays.push_back(s.empty() ? nullptr : s.data());
            counts.push_back(static_cast<int>(s.size()));
        }
    }
    int run(const double *P, const double *N, double margin, ks_surface **out)
    {
        return plane_from_points(static_cast<int>(counts.size()), counts.data(), arrays.data(), P, N,
                                 margin, out);
    }
};

V3 sub(const V3 &a, const V3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const V3 &a, const V3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3 &a, const V3 &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 unit(const V3 &a)
{
    const double l = std::sqrt(dot(a, a));
    return {a[0] / l, a[1] / l, a[2] / l};
}

// What a test reads of the patch: its domain, and its point and partials
// evaluated at the domain's corners.
struct Patch {
    double u1 = 0, v1 = 0;
    V3 C00, C10, C11, C01, Su, Sv;
    explicit Patch(ks_surface *s)
    {
        EXPECT_EQ(s->mu, 1);
        EXPECT_EQ(s->mv, 1);
        EXPECT_EQ(s->dim, 3);
        EXPECT_EQ(s->stype, 1);
        EXPECT_EQ(s->ratu, 0);
        EXPECT_EQ(s->ratv, 0);
        EXPECT_EQ(*s->node0->u, 0.0);
        EXPECT_EQ(*s->node0->v, 0.0);
        u1 = *s->noden->u;
        v1 = *s->noden->v;
        C00 = C10 = C11 = C01 = Su = Sv = V3(3);
        EXPECT_GE(ks_eval2_1(0, 0, s, C00.data(), Su.data(), Sv.data()), 0);
        EXPECT_GE(ks_eval2_0(u1, 0, s, C10.data()), 0);
        EXPECT_GE(ks_eval2_0(u1, v1, s, C11.data()), 0);
        EXPECT_GE(ks_eval2_0(0, v1, s, C01.data()), 0);
    }
    V3 normal() const { return unit(cross(Su, Sv)); }
};

void expect_point(const V3 &a, const V3 &b, double eps)
{
    EXPECT_NEAR(a[0], b[0], eps);
    EXPECT_NEAR(a[1], b[1], eps);
    EXPECT_NEAR(a[2], b[2], eps);
}

// The corners of the patch as a set: each expected corner is met by one.
void expect_corners(const Patch &p, const std::vector<V3> &want, double eps)
{
    const std::vector<V3> have = {p.C00, p.C10, p.C11, p.C01};
    for (const V3 &w : want) {
        double best = 1e300;
        for (const V3 &h : have)
            best = std::fmin(best, std::sqrt(dot(sub(h, w), sub(h, w))));
        EXPECT_LT(best, eps) << w[0] << " " << w[1] << " " << w[2];
    }
}

Sets rectangle() { return Sets({{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}}); }

struct PlaneFromPoints : ::testing::Test {
    ks_surface *out = nullptr;
    void TearDown() override
    {
        ks_ob *o = out;
        if (o)
            ks_delete(&o);
    }
};

TEST_F(PlaneFromPoints, RectangleSpannedExactlyWithULongSide)
{
    Sets s = rectangle();
    ASSERT_EQ(s.run(nullptr, nullptr, 0.0, &out), 0);
    Patch p(out);
    EXPECT_NEAR(p.u1, 2.0, 1e-12);
    EXPECT_NEAR(p.v1, 1.0, 1e-12);
    // u runs along x (the long side), v along y; parametrised by length.
    EXPECT_NEAR(std::fabs(p.Su[0]), 1.0, 1e-12);
    EXPECT_NEAR(p.Su[1], 0.0, 1e-12);
    EXPECT_NEAR(std::fabs(p.Sv[1]), 1.0, 1e-12);
    EXPECT_NEAR(p.Sv[0], 0.0, 1e-12);
    expect_corners(p, {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, 1e-12);
}

TEST_F(PlaneFromPoints, OrientationFollowsN)
{
    const double down[3] = {0, 0, -1}, up[3] = {0, 0, 1};
    for (const double *N : {down, up}) {
        Sets s = rectangle();
        ks_surface *srf = nullptr;
        ASSERT_EQ(s.run(nullptr, N, 0.0, &srf), 0);
        Patch p(srf);
        EXPECT_NEAR(p.normal()[2], N[2], 1e-12);
        // Turning the normal exchanges the axes, which leaves the extents.
        EXPECT_NEAR(std::fmax(p.u1, p.v1), 2.0, 1e-12);
        EXPECT_NEAR(std::fmin(p.u1, p.v1), 1.0, 1e-12);
        expect_corners(p, {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, 1e-12);
        ks_ob *o = srf;
        ks_delete(&o);
    }
}

TEST_F(PlaneFromPoints, MarginGrowsEachExtentAtBothEnds)
{
    struct Case {
        double margin, f;
    } cases[] = {{-1.0, 0.05}, {-1e-300, 0.05}, {0.25, 0.25}, {1.0, 1.0}};
    for (const Case &c : cases) {
        Sets s = rectangle();
        ks_surface *srf = nullptr;
        ASSERT_EQ(s.run(nullptr, nullptr, c.margin, &srf), 0) << c.margin;
        Patch p(srf);
        EXPECT_NEAR(p.u1, 2.0 * (1 + 2 * c.f), 1e-12) << c.margin;
        EXPECT_NEAR(p.v1, 1.0 * (1 + 2 * c.f), 1e-12) << c.margin;
        expect_corners(p,
                       {{-2 * c.f, -c.f, 0}, {2 + 2 * c.f, -c.f, 0}, {2 + 2 * c.f, 1 + c.f, 0},
                        {-2 * c.f, 1 + c.f, 0}},
                       1e-12);
        ks_ob *o = srf;
        ks_delete(&o);
    }
}

TEST_F(PlaneFromPoints, ReferencePointAtCentreChangesNothing)
{
    const double G[3] = {1.0, 0.5, 0.0};
    Sets s = rectangle();
    ASSERT_EQ(s.run(G, nullptr, 0.0, &out), 0);
    Patch p(out);
    EXPECT_NEAR(p.u1, 2.0, 1e-12);
    EXPECT_NEAR(p.v1, 1.0, 1e-12);
    expect_corners(p, {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, 1e-12);
}

TEST_F(PlaneFromPoints, ReferencePointAtBorderMovesItOutByThirtyPercent)
{
    struct Case {
        V3 P;
        std::vector<V3> corners;
        double u1, v1;
    } cases[] = {
        // On the x = 2 side: that border moves out by 0.3 * 2.
        {{2, 0.5, 0}, {{0, 0, 0}, {2.6, 0, 0}, {2.6, 1, 0}, {0, 1, 0}}, 2.6, 1.0},
        // On the y = 0 side: that border moves out by 0.3 * 1.
        {{1, 0, 0}, {{0, -0.3, 0}, {2, -0.3, 0}, {2, 1, 0}, {0, 1, 0}}, 2.0, 1.3},
        // Beyond a corner, off the plane: both borders move, each to 30 % of
        // its former range past the point's own coordinate.
        {{3, 2, 5}, {{0, 0, 0}, {3.6, 0, 0}, {3.6, 2.3, 0}, {0, 2.3, 0}}, 3.6, 2.3},
        // Just inside, 10 % of the range from the low x side.
        {{0.2, 0.5, 0}, {{-0.4, 0, 0}, {2, 0, 0}, {2, 1, 0}, {-0.4, 1, 0}}, 2.4, 1.0},
    };
    for (const Case &c : cases) {
        Sets s = rectangle();
        ks_surface *srf = nullptr;
        ASSERT_EQ(s.run(c.P.data(), nullptr, 0.0, &srf), 0);
        Patch p(srf);
        EXPECT_NEAR(p.u1, c.u1, 1e-12) << c.P[0] << " " << c.P[1];
        EXPECT_NEAR(p.v1, c.v1, 1e-12) << c.P[0] << " " << c.P[1];
        expect_corners(p, c.corners, 1e-12);
        ks_ob *o = srf;
        ks_delete(&o);
    }
}

TEST_F(PlaneFromPoints, SeveralSetsActAsOne)
{
    Sets one({{{0, 0, 0}, {4, 0, 1}, {4, 1, 1}, {0, 1, 0}, {2, 0.5, 0.5}}});
    Sets three({{{0, 0, 0}, {4, 0, 1}}, {}, {{4, 1, 1}, {0, 1, 0}, {2, 0.5, 0.5}}});
    ks_surface *a = nullptr;
    ASSERT_EQ(one.run(nullptr, nullptr, 0.0, &a), 0);
    ASSERT_EQ(three.run(nullptr, nullptr, 0.0, &out), 0);
    Patch pa(a), pb(out);
    EXPECT_NEAR(pa.u1, pb.u1, 1e-12);
    EXPECT_NEAR(pa.v1, pb.v1, 1e-12);
    expect_point(pa.C00, pb.C00, 1e-12);
    expect_point(pa.C11, pb.C11, 1e-12);
    // The tilted long side: length sqrt(17), normal (-1, 0, 4)/sqrt(17) up to sign.
    EXPECT_NEAR(pa.u1, std::sqrt(17.0), 1e-12);
    EXPECT_NEAR(std::fabs(dot(pa.normal(), unit({-1, 0, 4}))), 1.0, 1e-12);
    ks_ob *o = a;
    ks_delete(&o);
}

TEST_F(PlaneFromPoints, MalformedInputGivesOneAndLeavesOut)
{
    V3 q = {1, 2, 3};
    double *pq[1] = {q.data()};
    double *pnull[1] = {nullptr};
    V3 bad = {1, std::numeric_limits<double>::quiet_NaN(), 0};
    double *pbad[1] = {bad.data()};
    V3 inf = {std::numeric_limits<double>::infinity(), 0, 0};
    double *pinf[1] = {inf.data()};
    double **sets1[1] = {pq};
    double **setsnull[1] = {pnull};
    double **setsbad[1] = {pbad};
    double **setsinf[1] = {pinf};
    double **setsmissing[1] = {nullptr};
    const int one[1] = {1}, zero[1] = {0}, neg[1] = {-1};
    const int two_zero[2] = {0, 0};
    double **sets2[2] = {pq, pq};
    const double nanv[3] = {0, std::numeric_limits<double>::quiet_NaN(), 0};
    struct Case {
        const char *what;
        int nsets;
        const int *counts;
        double ***points;
        const double *P, *N;
        double margin;
    } cases[] = {
        {"nsets 0", 0, one, sets1, nullptr, nullptr, 0},
        {"nsets -1", -1, one, sets1, nullptr, nullptr, 0},
        {"null counts", 1, nullptr, sets1, nullptr, nullptr, 0},
        {"null points", 1, one, nullptr, nullptr, nullptr, 0},
        {"negative count", 1, neg, sets1, nullptr, nullptr, 0},
        {"zero count", 1, zero, sets1, nullptr, nullptr, 0},
        {"every count zero", 2, two_zero, sets2, nullptr, nullptr, 0},
        {"null point", 1, one, setsnull, nullptr, nullptr, 0},
        {"null set array", 1, one, setsmissing, nullptr, nullptr, 0},
        {"NaN coordinate", 1, one, setsbad, nullptr, nullptr, 0},
        {"infinite coordinate", 1, one, setsinf, nullptr, nullptr, 0},
        {"NaN reference point", 1, one, sets1, nanv, nullptr, 0},
        {"NaN orientation", 1, one, sets1, nullptr, nanv, 0},
        {"NaN margin", 1, one, sets1, nullptr, nullptr, std::numeric_limits<double>::quiet_NaN()},
        {"infinite margin", 1, one, sets1, nullptr, nullptr, std::numeric_limits<double>::infinity()},
    };
    for (const Case &c : cases) {
        KsCountingMemory mem;
        auto *sentinel = reinterpret_cast<ks_surface *>(&q);
        ks_surface *o = sentinel;
        EXPECT_EQ(plane_from_points(c.nsets, c.counts, c.points, c.P, c.N, c.margin, &o), 1) << c.what;
        EXPECT_EQ(o, sentinel) << c.what;
        EXPECT_EQ(mem.live(), 0u) << c.what;
    }
    EXPECT_EQ(plane_from_points(1, one, sets1, nullptr, nullptr, 0.0, nullptr), 1);
}

// A single point or points in line span no plane: a patch of no width
// would have equal end knots, so the call fails and writes nothing.
TEST_F(PlaneFromPoints, NoWidthGivesOne)
{
    const double on_line[3] = {0.5, 0.5, 0.5};
    struct Case {
        const char *what;
        std::vector<std::vector<V3>> sets;
        double margin;
    } cases[] = {
        {"one point", {{{1, 2, 3}}}, 0.0},
        {"one point with margin", {{{1, 2, 3}}}, -1.0},
        {"one point repeated", {{{1, 2, 3}, {1, 2, 3}}, {{1, 2, 3}}}, 0.5},
        {"points in line", {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}}, 0.1},
    };
    for (Case &c : cases) {
        Sets s(c.sets);
        EXPECT_EQ(s.run(nullptr, nullptr, c.margin, &out), 1) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
    }
    // A reference point that does not widen the missing direction does not
    // help: on the line itself.
    Sets line({{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}});
    EXPECT_EQ(line.run(on_line, nullptr, 0.0, &out), 1);
    EXPECT_EQ(out, nullptr);
    // One beside the line gives the patch its width: the points along x, the
    // reference point one unit along y.
    Sets xline({{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}});
    const double beside[3] = {1, 1, 0};
    ASSERT_EQ(xline.run(beside, nullptr, 0.0, &out), 0);
    Patch p(out);
    EXPECT_NEAR(p.u1, 2.0, 1e-15);
    EXPECT_NEAR(p.v1, 1.0, 1e-15);
    expect_corners(p, {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, 1e-15);
}

// Seeded random planar clouds, rotated and noisy to 1e-9 across the plane:
// the patch recovers the plane's normal and covers every point.
TEST_F(PlaneFromPoints, RandomRotatedNoisyCloudsRecoverThePlane)
{
    std::mt19937 rng(4512);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (int trial = 0; trial < 40; ++trial) {
        // A random frame: normal n, in-plane axes a and b.
        const V3 n = unit({gauss(rng), gauss(rng), gauss(rng)});
        V3 t = std::fabs(n[0]) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0};
        const V3 a = unit(cross(n, t));
        const V3 b = cross(n, a);
        const V3 O = {10 * U(rng), 10 * U(rng), 10 * U(rng)};
        const double wa = 0.5 + 5 * (U(rng) + 1), wb = 0.2 + 2 * (U(rng) + 1);
        const int count = 20 + trial * 7;
        std::vector<V3> pts;
        for (int i = 0; i < count; ++i) {
            const double x = wa * U(rng), y = wb * U(rng), z = 1e-9 * U(rng);
            pts.push_back({O[0] + x * a[0] + y * b[0] + z * n[0], O[1] + x * a[1] + y * b[1] + z * n[1],
                           O[2] + x * a[2] + y * b[2] + z * n[2]});
        }
        Sets s({pts});
        ks_surface *srf = nullptr;
        ASSERT_EQ(s.run(nullptr, n.data(), 0.0, &srf), 0) << trial;
        Patch p(srf);
        const V3 pn = p.normal();
        EXPECT_LT(std::sqrt(dot(sub(pn, n), sub(pn, n))), 1e-8) << trial;
        const V3 eu = unit(p.Su), ev = unit(p.Sv);
        for (const V3 &q : pts) {
            const V3 d = sub(q, p.C00);
            EXPECT_GE(dot(d, eu), -1e-9) << trial;
            EXPECT_LE(dot(d, eu), p.u1 + 1e-9) << trial;
            EXPECT_GE(dot(d, ev), -1e-9) << trial;
            EXPECT_LE(dot(d, ev), p.v1 + 1e-9) << trial;
            EXPECT_LT(std::fabs(dot(d, pn)), 1e-8) << trial;
        }
        ks_ob *o = srf;
        ks_delete(&o);
    }
}

TEST(PlaneFromPointsMemory, RefusedAllocationGivesOneAndLeavesNothing)
{
    ks_Bez_free(); // a pooled patch would need no allocation
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        Sets s = rectangle();
        mem.fail_once(k);
        ks_surface *srf = nullptr;
        const int rc = s.run(nullptr, nullptr, 0.0, &srf);
        if (mem.refusals() == 0) {
            ASSERT_EQ(rc, 0);
            ks_ob *o = srf;
            ks_delete(&o);
            EXPECT_EQ(mem.live(), 0u);
            EXPECT_EQ(mem.wrong_sizes(), 0);
            break;
        }
        EXPECT_EQ(rc, 1) << k;
        EXPECT_EQ(srf, nullptr) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
    }
    ks_Bez_free();
}

} // namespace
