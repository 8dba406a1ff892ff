// The nearest point of a surface to a point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "analytic_surfaces.h"
#include "ks_test.h"
#include "object/model/class_registry.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "eval/compact/compact_eval.h"
#include "owned_objects.h"
#include "query/surface_closest/surface_closest_point.h"
#include "query/surface_closest/surface_nearest_hold.h"
#include "surface_closest_point_bench_set.h"
#include "random_surfaces.h"
#include "surface_fixtures.h"

namespace {

std::vector<double> breaks(const std::vector<double> &k)
{
    std::vector<double> b;
    for (double x : k)
        if (b.empty() || x != b.back())
            b.push_back(x);
    return b;
}

// The surface point at (u, v) by the kernel's evaluation, which has its own
// tests; the searches here are what is checked.
std::vector<double> at(const ks_surface *s, double u, double v)
{
    std::vector<double> X(3);
    ks_eval2_0(u, v, const_cast<ks_surface *>(s), X.data());
    return X;
}

double d2(const double *a, const double *b)
{
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
           (a[2] - b[2]) * (a[2] - b[2]);
}

// A brute-force global search: every bispan sampled densely once, each
// query compares the samples of the bispans whose sample box, widened by
// the largest gap between neighbouring samples, comes within the best
// sample, then walks the best sample downhill on the whole surface with
// small parameter steps.  Its distance is never below the true minimum.
struct BruteForce {
    static constexpr int G = 17;
    struct Cell {
        double lo[3], hi[3], gap;
        std::vector<double> X, uv;
    };
    const ks_surface *s;
    std::vector<Cell> cells;
    double dom[4];

    explicit BruteForce(const ks_surface *srf) : s(srf)
    {
        const std::vector<double> bu = breaks(srftest::u_knots(s)),
                                  bv = breaks(srftest::v_knots(s));
        dom[0] = *s->node0->u;
        dom[1] = *s->node0->v;
        dom[2] = *s->noden->u;
        dom[3] = *s->noden->v;
        for (size_t i = 0; i + 1 < bu.size(); ++i)
            for (size_t j = 0; j + 1 < bv.size(); ++j) {
                if (bu[i] < dom[0] || bu[i + 1] > dom[2] || bv[j] < dom[1] || bv[j + 1] > dom[3])
                    continue;
                Cell c;
                c.gap = 0;
                for (int a = 0; a < G; ++a)
                    for (int b = 0; b < G; ++b) {
                        const double u = bu[i] + (bu[i + 1] - bu[i]) * a / (G - 1);
                        const double v = bv[j] + (bv[j + 1] - bv[j]) * b / (G - 1);
                        const std::vector<double> X = at(s, u, v);
                        c.X.insert(c.X.end(), X.begin(), X.end());
                        c.uv.push_back(u);
                        c.uv.push_back(v);
                    }
                for (int e = 0; e < 3; ++e) {
                    c.lo[e] = c.hi[e] = c.X[e];
                    for (size_t k = e; k < c.X.size(); k += 3) {
                        c.lo[e] = std::min(c.lo[e], c.X[k]);
                        c.hi[e] = std::max(c.hi[e], c.X[k]);
                    }
                }
                for (int a = 0; a < G; ++a)
                    for (int b = 0; b < G; ++b) {
                        const double *X = &c.X[3 * (a * G + b)];
                        if (a + 1 < G)
                            c.gap = std::max(c.gap, std::sqrt(d2(X, X + 3 * G)));
                        if (b + 1 < G)
                            c.gap = std::max(c.gap, std::sqrt(d2(X, X + 3)));
                    }
                cells.push_back(std::move(c));
            }
    }

    double nearest(const double *P, double *uv) const
    {
        std::vector<std::pair<double, size_t>> order;
        for (size_t k = 0; k < cells.size(); ++k) {
            const Cell &c = cells[k];
            double q = 0;
            for (int e = 0; e < 3; ++e) {
                const double d = P[e] < c.lo[e] ? c.lo[e] - P[e] : (P[e] > c.hi[e] ? P[e] - c.hi[e] : 0);
                q += d * d;
            }
            order.push_back({std::max(0.0, std::sqrt(q) - c.gap), k});
        }
        std::sort(order.begin(), order.end());
        double best = HUGE_VAL;
        for (const auto &o : order) {
            if (o.first > std::sqrt(best))
                break;
            const Cell &c = cells[o.second];
            for (int k = 0; k < G * G; ++k) {
                const double q = d2(&c.X[3 * k], P);
                if (q < best) {
                    best = q;
                    uv[0] = c.uv[2 * k];
                    uv[1] = c.uv[2 * k + 1];
                }
            }
        }
        // Downhill from the best sample: Newton steps on the squared
        // distance while they are descent steps that lower it, then compass
        // steps from wherever that ended.
        for (int it = 0; it < 12; ++it) {
            double buf[6][3];
            double *out[6] = {buf[0], buf[1], buf[2], buf[3], buf[4], buf[5]};
            if (ks_eval2_n(uv[0], uv[1], reinterpret_cast<ks_ob *>(const_cast<ks_surface *>(s)), 1, 2,
                           out) < 0)
                break;
            double gu = 0, gv = 0, huu = 0, huv = 0, hvv = 0;
            for (int e = 0; e < 3; ++e) {
                const double r = buf[0][e] - P[e];
                gu += r * buf[1][e];
                gv += r * buf[2][e];
                huu += buf[1][e] * buf[1][e] + r * buf[3][e];
                huv += buf[1][e] * buf[2][e] + r * buf[4][e];
                hvv += buf[2][e] * buf[2][e] + r * buf[5][e];
            }
            const double det = huu * hvv - huv * huv;
            if (!(huu > 0 && det > 0))
                break;
            double t[2] = {uv[0] - (hvv * gu - huv * gv) / det, uv[1] - (huu * gv - huv * gu) / det};
            t[0] = std::min(std::max(t[0], dom[0]), dom[2]);
            t[1] = std::min(std::max(t[1], dom[1]), dom[3]);
            double X[3];
            ks_eval2_0(t[0], t[1], const_cast<ks_surface *>(s), X);
            const double q = d2(X, P);
            if (!(q < best))
                break;
            const double moved = std::fabs(t[0] - uv[0]) + std::fabs(t[1] - uv[1]);
            best = q;
            uv[0] = t[0];
            uv[1] = t[1];
            if (moved < 1e-13 * (dom[2] - dom[0] + dom[3] - dom[1]))
                break;
        }
        double h[2] = {(dom[2] - dom[0]) / (G * 8.0), (dom[3] - dom[1]) / (G * 8.0)};
        for (int it = 0; it < 60 && (h[0] > 1e-9 * (dom[2] - dom[0])); ++it) {
            bool moved = false;
            for (int dir = 0; dir < 4; ++dir) {
                double t[2] = {uv[0], uv[1]};
                t[dir / 2] += (dir % 2 ? -1 : 1) * h[dir / 2];
                t[0] = std::min(std::max(t[0], dom[0]), dom[2]);
                t[1] = std::min(std::max(t[1], dom[1]), dom[3]);
                double X[3];
                ks_eval2_0(t[0], t[1], const_cast<ks_surface *>(s), X);
                const double q = d2(X, P);
                if (q < best) {
                    best = q;
                    uv[0] = t[0];
                    uv[1] = t[1];
                    moved = true;
                }
            }
            if (!moved) {
                h[0] *= 0.5;
                h[1] *= 0.5;
            }
        }
        return std::sqrt(best);
    }
};

// Every query's answer lies inside the domain and is at least as near as
// the brute-force search finds.
void check_all(const ks_surface *s, const std::vector<double> &Q, int stride)
{
    const BruteForce bf(s);
    int misses = 0;
    double worst = 0;
    int worst_i = -1;
    for (int i = 0; i < scls_bench::kQueries; i += stride) {
        const double *P = Q.data() + 3 * i;
        double uv[2] = {-1e9, -1e9};
        int err = 7;
        ASSERT_EQ(ks_cls_pt_srf(const_cast<ks_surface *>(s), P, uv, &err), 1) << i;
        ASSERT_EQ(err, 0);
        ASSERT_TRUE(uv[0] >= bf.dom[0] && uv[0] <= bf.dom[2] && uv[1] >= bf.dom[1] &&
                    uv[1] <= bf.dom[3])
            << i;
        const double mine = std::sqrt(d2(at(s, uv[0], uv[1]).data(), P));
        double buv[2];
        const double truth = bf.nearest(P, buv);
        if (mine > truth + 1e-9) {
            if (misses < 5)
                ADD_FAILURE() << "query " << i << " P " << P[0] << " " << P[1] << " " << P[2]
                              << " found " << uv[0] << " " << uv[1] << " at " << mine
                              << ", nearer at " << buv[0] << " " << buv[1] << ": " << truth;
            ++misses;
            if (mine - truth > worst) {
                worst = mine - truth;
                worst_i = i;
            }
        }
    }
    EXPECT_EQ(misses, 0) << "worst excess " << worst << " at query " << worst_i;
}

TEST(SurfaceClosestPoint, BicubicBenchSetIsGlobalNearest)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr s = scls_bench::bicubic8(rng);
    const std::vector<double> Q = scls_bench::bicubic_queries(rng);
    check_all(s.get(), Q, 1);
}

TEST(SurfaceClosestPoint, TorusBenchSetIsGlobalNearest)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr s = scls_bench::torus();
    const std::vector<double> Q = scls_bench::torus_queries(rng);
    check_all(s.get(), Q, 1);
}

// A point of the surface gives back its own parameters.
TEST(SurfaceClosestPoint, PointOnSurfaceReturnsItsParameters)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr cubic = scls_bench::bicubic8(rng);
    SurfacePtr torus = scls_bench::torus();
    std::mt19937 pick(5);
    for (ks_surface *s : {cubic.get(), torus.get()}) {
        const double u0 = *s->node0->u, v0 = *s->node0->v, u1 = *s->noden->u, v1 = *s->noden->v;
        std::uniform_real_distribution<double> fu(0.02, 0.98);
        for (int k = 0; k < 200; ++k) {
            const double u = u0 + (u1 - u0) * fu(pick), v = v0 + (v1 - v0) * fu(pick);
            const std::vector<double> X = srftest::eval(s, u, v);
            double uv[2];
            int err = 3;
            ASSERT_EQ(ks_cls_pt_srf(s, X.data(), uv, &err), 1);
            EXPECT_EQ(err, 0);
            EXPECT_NEAR(uv[0], u, 1e-9) << k;
            EXPECT_NEAR(uv[1], v, 1e-9) << k;
        }
    }
}

// At a corner the answer is the exact corner parameters; beyond an edge the
// foot lies on that edge, exactly.
TEST(SurfaceClosestPoint, CornersAndEdgesSnapExactly)
{
    // The plane z = 0 over [0, 2] x [0, 3] as a bicubic with parameters
    // equal to x and y.
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {2.0 * i / 3, 3.0 * j / 3, 0});
    SurfacePtr s = srftest::surface(3, 3, 3, {0, 0, 0, 2, 2, 2}, {0, 0, 0, 3, 3, 3}, pts);
    struct Case {
        double P[3];
        double u, v;
    } cases[] = {
        {{-1, -1, 1}, 0, 0}, {{5, 7, -1}, 2, 3},   {{0, 0, 0}, 0, 0},
        {{2.5, 1, 0.5}, 2, 1}, {{1, -4, 2}, 1, 0}, {{0.5, 1.5, 0.25}, 0.5, 1.5},
    };
    for (const Case &c : cases) {
        double uv[2];
        int err = 1;
        ASSERT_EQ(ks_cls_pt_srf(s.get(), c.P, uv, &err), 1);
        EXPECT_EQ(err, 0);
        EXPECT_NEAR(uv[0], c.u, 1e-12);
        EXPECT_NEAR(uv[1], c.v, 1e-12);
        if (c.u == 0 || c.u == 2) {
            EXPECT_EQ(uv[0], c.u);
        }
        if (c.v == 0 || c.v == 3) {
            EXPECT_EQ(uv[1], c.v);
        }
    }
}

// Refused input: nothing found, uv untouched.
TEST(SurfaceClosestPoint, RefusesNullAndNonFinitePoints)
{
    SurfacePtr s = scls_bench::torus();
    double uv[2] = {-7, -7};
    int err = 5;
    const double nan3[3] = {NAN, 0, 0}, inf3[3] = {0, INFINITY, 0}, ok[3] = {4, 0, 0};
    EXPECT_EQ(ks_cls_pt_srf(s.get(), nan3, uv, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_cls_pt_srf(s.get(), inf3, uv, &err), 0);
    EXPECT_EQ(ks_cls_pt_srf(nullptr, ok, uv, &err), 0);
    EXPECT_EQ(ks_cls_pt_srf(s.get(), nullptr, uv, &err), 0);
    EXPECT_EQ(ks_cls_pt_srf(s.get(), ok, nullptr, &err), 0);
    EXPECT_EQ(uv[0], -7);
    EXPECT_EQ(ks_cls_pt_srf(s.get(), ok, uv, nullptr), 1) << "err may be null";
}

// A surface of many bispans (more than the search keeps on the stack) finds
// the same point as the brute force, frees its work area, and answers 0
// when that area is refused.
TEST(SurfaceClosestPoint, ManyBispansUseAndReturnTheHeap)
{
    const int n = 20; // control points per direction: 18 x 18 bispans
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> h(-0.5, 0.5);
    std::vector<double> pts;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            pts.insert(pts.end(), {double(i), double(j), h(rng)});
    std::vector<double> k = {0};
    for (int i = 0; i <= n - 2; ++i)
        k.push_back(i);
    k.push_back(n - 2);
    SurfacePtr s = srftest::surface(3, 2, 2, k, k, pts);
    ASSERT_TRUE(s);
    const BruteForce bf(s.get());
    std::uniform_real_distribution<double> xy(-2, n + 1.0), z(-2, 2);
    for (int q = 0; q < 200; ++q) {
        const double P[3] = {xy(rng), xy(rng), z(rng)};
        double uv[2], buv[2];
        int err = 0;
        ASSERT_EQ(ks_cls_pt_srf(s.get(), P, uv, &err), 1);
        const double mine = std::sqrt(d2(at(s.get(), uv[0], uv[1]).data(), P));
        EXPECT_LE(mine, bf.nearest(P, buv) + 1e-9) << q;
    }
    KsCountingMemory mem;
    const double P[3] = {3.3, 4.4, 1};
    double uv[2] = {-7, -7};
    int err = 0;
    ASSERT_EQ(ks_cls_pt_srf(s.get(), P, uv, &err), 1);
    EXPECT_GE(mem.allocations(), 1);
    EXPECT_EQ(mem.allocations(), mem.frees());
    const long used = mem.allocations();
    for (long f = 0; f < used; ++f) {
        mem.fail_once(f);
        double w[2] = {-7, -7};
        EXPECT_EQ(ks_cls_pt_srf(s.get(), P, w, &err), 0) << f;
        EXPECT_EQ(w[0], -7);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

} // namespace

namespace {

// Random surfaces of every degree the proof-carrying search takes, plain,
// weighted and homogeneous, with and without a double interior knot: every
// answer is at least as near as the brute-force search.
TEST(SurfaceClosestPoint, RandomSurfacesAreGlobalNearest)
{
    struct Case {
        int mu, mv, nu, nv, ratu, ratv;
        bool double_knot, clamped;
    } cases[] = {
        {1, 1, 3, 3, 0, 0, false, true}, {2, 2, 3, 4, 0, 0, true, true},
        {3, 3, 4, 3, 0, 0, true, false}, {3, 2, 3, 3, 1, 1, false, true},
        {2, 3, 3, 3, -1, -1, true, true}, {4, 4, 2, 2, 0, 0, false, true},
        {5, 5, 2, 2, 1, 0, false, true}, {5, 3, 2, 3, 0, 0, true, false},
        {1, 5, 3, 2, -1, 0, false, true},
    };
    unsigned seed = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "degrees " << c.mu << "," << c.mv << " rat " << c.ratu << ","
                                        << c.ratv << " double " << c.double_knot);
        SurfacePtr s = srftest::random_surface(
            {c.mu, c.mv, c.nu, c.nv, c.ratu, c.ratv, c.double_knot, c.clamped}, seed++);
        ASSERT_TRUE(s);
        const BruteForce bf(s.get());
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> x(-2.0, 2.0);
        for (int q = 0; q < 400; ++q) {
            const double P[3] = {x(rng), x(rng), x(rng)};
            double uv[2], buv[2];
            int err = 9;
            ASSERT_EQ(ks_cls_pt_srf(s.get(), P, uv, &err), 1) << q;
            EXPECT_EQ(err, 0);
            ASSERT_TRUE(uv[0] >= bf.dom[0] && uv[0] <= bf.dom[2] && uv[1] >= bf.dom[1] &&
                        uv[1] <= bf.dom[3]);
            const double mine = std::sqrt(d2(at(s.get(), uv[0], uv[1]).data(), P));
            EXPECT_LE(mine, bf.nearest(P, buv) + 1e-9) << q << " mine " << uv[0] << " " << uv[1] << " brute " << buv[0] << " " << buv[1] << " dom " << bf.dom[0] << " " << bf.dom[1] << " " << bf.dom[2] << " " << bf.dom[3];
            if (HasFailure()) return;
        }
    }
}

// Repeated queries of one surface are answered from a table of its
// bispans; editing a control point or a knot in place between two queries
// is seen at once.
TEST(SurfaceClosestPoint, EditsBetweenQueriesAreSeen)
{
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {double(i), double(j), 0.0});
    SurfacePtr s = srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
    const double P[3] = {1.5, 1.5, 2.0};
    double uv[2];
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(ks_cls_pt_srf(s.get(), P, uv, nullptr), 1);
        EXPECT_NEAR(uv[0], 0.5, 1e-12);
        EXPECT_NEAR(uv[1], 0.5, 1e-12);
    }
    // Lift the whole plane to z = 3 in place: the foot of P is now on the
    // other side, at the same parameters, at distance 1.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            srftest::control_point(s.get(), i, j)[2] = 3.0;
    ASSERT_EQ(ks_cls_pt_srf(s.get(), P, uv, nullptr), 1);
    EXPECT_NEAR(std::sqrt(d2(at(s.get(), uv[0], uv[1]).data(), P)), 1.0, 1e-12);
    // Move one corner point far off: the nearest point moves with it.
    srftest::control_point(s.get(), 3, 3)[2] = 2.0 + 6.0;
    const double Q[3] = {3.0, 3.0, 9.0};
    ASSERT_EQ(ks_cls_pt_srf(s.get(), Q, uv, nullptr), 1);
    EXPECT_EQ(uv[0], 1.0);
    EXPECT_EQ(uv[1], 1.0);
    // Change the u knots in place (a uniform reparametrisation to [0, 2]):
    // the answer follows.
    *s->noden->u = 2.0;
    ASSERT_EQ(ks_cls_pt_srf(s.get(), Q, uv, nullptr), 1);
    EXPECT_EQ(uv[0], 2.0);
}

// A host may replace a node of the grid in place: the old node is freed and
// a new one linked where it was.  The next query must not read the freed
// node through the address the table remembers (ASan sees such a read),
// and it answers as for a fresh surface.  The corner node is replaced here,
// the one node the table's proof starts from.
TEST(SurfaceClosestPoint, ReplacedCornerNodeIsNotReadThroughTheTable)
{
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {double(i), double(j), 0.0});
    SurfacePtr s = srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
    ks_snode *c = s->node0;
    while (c->uprev)
        c = c->uprev;
    while (c->vprev)
        c = c->vprev;
    ASSERT_NE(c, s->node0) << "the corner must lie before node0 for the case to bite";
    const double P[3] = {1.5, 1.5, 2.0};
    double uv[2];
    for (int k = 0; k < 2; ++k)
        ASSERT_EQ(ks_cls_pt_srf(s.get(), P, uv, nullptr), 1);
    // A copy of the corner takes its place; the old corner is freed.
    ks_snode *n = ks_bld_snode(c->unext, nullptr, c->vnext, nullptr, c->Pw, c->u, c->v);
    ASSERT_NE(n, nullptr);
    c->unext = c->vnext = nullptr;
    c->Pw = c->u = c->v = nullptr;
    ks_db_snode(&c, 0);
    ASSERT_EQ(ks_cls_pt_srf(s.get(), P, uv, nullptr), 1);
    EXPECT_NEAR(uv[0], 0.5, 1e-12);
    EXPECT_NEAR(uv[1], 0.5, 1e-12);
    EXPECT_NEAR(std::sqrt(d2(at(s.get(), uv[0], uv[1]).data(), P)), 2.0, 1e-12);
}

// A held surface's table is checked in full once per hold.  Its answers
// stay right when other surfaces of the same shape take both tables in
// the meantime (the held surface's table is then made anew, not taken from
// a slot another surface now fills), in nested holds, and an edit in place
// made after the hold ends is seen.  The surfaces are planes z = c over
// [x0, x0 + 3] x [0, 3] with parameters (x - x0) / 3, y / 3, so the foot of
// P is known exactly.
TEST(SurfaceClosestPoint, HeldSurfaceStaysRightAndEditsAfterTheHoldAreSeen)
{
    auto plane = [](double z) {
        std::vector<double> pts;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                pts.insert(pts.end(), {double(i), double(j), z});
        return srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
    };
    SurfacePtr s = plane(0.0), t = plane(5.0), w = plane(-4.0);
    const double P[3] = {1.5, 0.6, 2.0};
    // The plane z = c over [x0, x0 + 3] x [0, 3].
    auto expect_foot = [&](ks_surface *srf, const double *X, double z, double x0 = 0.0) {
        double uv[2] = {-1, -1};
        ASSERT_EQ(ks_cls_pt_srf(srf, X, uv, nullptr), 1);
        EXPECT_NEAR(uv[0], (X[0] - x0) / 3.0, 1e-12);
        EXPECT_NEAR(uv[1], X[1] / 3.0, 1e-12);
        EXPECT_NEAR(std::sqrt(d2(at(srf, uv[0], uv[1]).data(), X)), std::fabs(X[2] - z), 1e-12);
    };
    {
        ks::nearest::TableHold hold(s.get());
        for (int k = 0; k < 3; ++k)
            expect_foot(s.get(), P, 0.0);
        // Two other surfaces asked twice each fill both tables.
        const double Q[3] = {2.4, 1.2, 1.0};
        for (int k = 0; k < 2; ++k) {
            expect_foot(t.get(), Q, 5.0);
            expect_foot(w.get(), Q, -4.0);
        }
        for (int k = 0; k < 3; ++k)
            expect_foot(s.get(), Q, 0.0);
        {
            ks::nearest::TableHold inner(s.get());
            ks::nearest::TableHold other(t.get());
            expect_foot(t.get(), P, 5.0);
            expect_foot(s.get(), P, 0.0);
            expect_foot(t.get(), Q, 5.0);
        }
        expect_foot(s.get(), P, 0.0);
    }
    // Moved in place after the hold, by 1 along x and up to z = 3: the foot
    // has other parameters and lies at distance 1.
    auto move = [&](double x0, double z) {
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                double *X = srftest::control_point(s.get(), i, j);
                X[0] = x0 + i;
                X[2] = z;
            }
    };
    move(1.0, 3.0);
    expect_foot(s.get(), P, 3.0, 1.0);
    // Holds beyond those kept per thread are ignored: the answers are the
    // same and edits after them are seen.
    {
        ks::nearest::TableHold h1(t.get()), h2(t.get()), h3(t.get()), h4(t.get()), h5(s.get());
        expect_foot(s.get(), P, 3.0, 1.0);
        expect_foot(s.get(), P, 3.0, 1.0);
    }
    move(0.5, -1.0);
    expect_foot(s.get(), P, -1.0, 0.5);
}

// The squared distance of P to the answer of ks_cls_pt_srf on s.
double answer_d2(ks_surface *s, const double *P)
{
    double uv[2] = {-1e9, -1e9};
    int err = 7;
    EXPECT_EQ(ks_cls_pt_srf(s, P, uv, &err), 1);
    EXPECT_EQ(err, 0);
    return d2(at(s, uv[0], uv[1]).data(), P);
}

// Points near, on and far from the torus of radii 3 and 1, on its axis and
// on its centre circle (where whole circles of points are equally near).
std::vector<double> torus_probe_points()
{
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> ang(0.0, 2.0 * M_PI), off(-0.3, 0.3), far(-12.0, 12.0),
        tiny(-1e-9, 1e-9);
    std::vector<double> Q;
    for (int k = 0; k < 150; ++k) {
        // A point of the torus, and the same pushed off it along the tube's
        // normal by up to 0.3 either way (or onto it exactly).
        const double a = ang(rng), b = ang(rng), h = k % 3 == 0 ? 0.0 : off(rng);
        const double rho = 3.0 + (1.0 + h) * std::cos(b);
        Q.insert(Q.end(), {rho * std::cos(a), rho * std::sin(a), (1.0 + h) * std::sin(b)});
    }
    for (int k = 0; k < 100; ++k)
        Q.insert(Q.end(), {far(rng), far(rng), far(rng)});
    for (double z : {0.0, 0.5, -1.0, 2.0, -7.0, 40.0})
        for (double e : {0.0, 1e-9, 1e-4}) {
            Q.insert(Q.end(), {e, 0.0, z});
            Q.insert(Q.end(), {tiny(rng), tiny(rng), z});
        }
    for (int k = 0; k < 24; ++k) {
        const double a = M_PI * k / 12.0;
        Q.insert(Q.end(), {3.0 * std::cos(a), 3.0 * std::sin(a), 0.0});
        Q.insert(Q.end(), {3.0 * std::cos(a) + tiny(rng), 3.0 * std::sin(a) + tiny(rng), tiny(rng)});
    }
    return Q;
}

// The nets a table keeps for each bispan give the nearest points a search
// from the live control points gives, and both are the global nearest by
// dense sampling.  One torus is asked twice per point (its table is
// current), a copy of it once after two other surfaces (it never gets a
// table, so each of its queries forms its nets afresh).
TEST(SurfaceClosestPoint, TorusTableAgreesWithFreshSearch)
{
    SurfacePtr kept = scls_bench::torus(), fresh = scls_bench::torus();
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr other = scls_bench::bicubic8(rng), other2 = scls_bench::bicubic8(rng);
    const BruteForce bf(kept.get());
    const std::vector<double> Q = torus_probe_points();
    const double other_P[3] = {1, 1, 1};
    int ties = 0;
    for (size_t i = 0; i < Q.size(); i += 3) {
        const double *P = Q.data() + i;
        const double a = answer_d2(kept.get(), P), b = answer_d2(kept.get(), P);
        answer_d2(other.get(), other_P);
        answer_d2(other2.get(), other_P);
        const double c = answer_d2(fresh.get(), P);
        EXPECT_EQ(a, b) << i / 3;
        double buv[2];
        const double truth = bf.nearest(P, buv);
        // Within 1e-8 of the axis or the centre circle a whole circle of
        // points is as near as the nearest up to a few 1e-9 (exactly on
        // them, up to rounding), and the search's limits on near ties may
        // answer any of them.  Elsewhere both searches find the same foot,
        // the nearest by dense sampling.
        const double rho = std::hypot(P[0], P[1]);
        const bool on_axis = rho < 1e-8, on_circle = std::fabs(rho - 3.0) < 1e-8 && std::fabs(P[2]) < 1e-8;
        if (on_axis || on_circle) {
            const double exact = on_axis ? std::sqrt(9.0 + P[2] * P[2]) - 1.0 : 1.0;
            EXPECT_NEAR(std::sqrt(a), exact, 1e-8) << i / 3;
            EXPECT_NEAR(std::sqrt(c), exact, 1e-8) << i / 3;
            ++ties;
        } else {
            EXPECT_LE(std::sqrt(a), truth + 1e-9) << i / 3;
            EXPECT_LE(std::sqrt(c), truth + 1e-9) << i / 3;
            EXPECT_NEAR(std::sqrt(a), std::sqrt(c), 1e-12) << i / 3;
        }
        if (HasFailure())
            return;
    }
    EXPECT_GT(ties, 40);
}

// In-place edits of the torus between two queries (a weight, a control
// point, a point of the seam that opens the closed surface) are seen by the
// very next query: its answers are the global nearest of the edited torus.
TEST(SurfaceClosestPoint, TorusEditsBetweenQueriesAreSeen)
{
    SurfacePtr s = scls_bench::torus();
    const std::vector<double> Q = torus_probe_points();
    const int count = static_cast<int>(Q.size() / 3);
    // Points near the bulges of the edits below.
    const double probe[3][3] = {{3.6, 3.6, 0.9}, {-2.6, 0.2, 2.4}, {4.4, -0.3, 0.2}};
    auto check = [&](const char *what, int edit) {
        const BruteForce bf(s.get());
        const double P0[3] = {probe[edit][0], probe[edit][1], probe[edit][2]};
        double buv[2];
        EXPECT_LE(std::sqrt(answer_d2(s.get(), P0)), bf.nearest(P0, buv) + 1e-9) << what;
        for (int k = 0; k < count; k += 7) {
            const double *P = Q.data() + 3 * k;
            EXPECT_LE(std::sqrt(answer_d2(s.get(), P)), bf.nearest(P, buv) + 1e-9) << what << " " << k;
            if (HasFailure())
                return;
        }
    };
    // The table is built and in use.
    for (int k = 0; k < 3; ++k)
        answer_d2(s.get(), probe[0]);
    const double before = answer_d2(s.get(), probe[0]);
    // A corner weight of the tube's profile (the point stays).
    srftest::control_point(s.get(), 1, 1)[3] = 2.0;
    const double after = answer_d2(s.get(), probe[0]);
    EXPECT_LT(after, before - 1e-3) << "the weight pulls the torus towards the point";
    check("weight", 0);
    // A control point on the inner top moved up.
    srftest::control_point(s.get(), 4, 3)[2] += 1.5;
    check("point", 1);
    // The first column of the seam moved out, the last one not: the torus
    // is open there and its sides count again.
    srftest::control_point(s.get(), 0, 0)[0] += 0.8;
    srftest::control_point(s.get(), 0, 1)[0] += 0.8;
    check("seam", 2);
}

// Two surfaces asked in turn (the two supports of a blend) keep a table
// each while both fit in the pool and take it from each other when they do
// not: every answer is the nearest by dense sampling, whichever surface was
// asked before it, and an edit in place of one of them between its queries
// is seen while the other's answers stay right.
TEST(SurfaceClosestPoint, TwoSurfacesAskedInTurnAreBothNearest)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr bic = scls_bench::bicubic8(rng), tor = scls_bench::torus();
    SurfacePtr big = srftest::random_surface({3, 3, 7, 7, 0, 0, false, true}, 77);
    SurfacePtr rat = srftest::random_surface({2, 2, 3, 4, 1, 1, true, true}, 78);
    ASSERT_TRUE(bic && tor && big && rat);
    struct Pair {
        ks_surface *a, *b;
        const char *what;
    } pairs[] = {{bic.get(), tor.get(), "bicubic and torus"},
                 {big.get(), bic.get(), "two bicubics too large to share"},
                 {rat.get(), tor.get(), "rational biquadratic and torus"}};
    std::uniform_real_distribution<double> xy(-3.0, 8.0), z(-3.0, 3.0);
    auto nearest_d = [](ks_surface *s, const double *P) { return std::sqrt(answer_d2(s, P)); };
    for (const Pair &pr : pairs) {
        SCOPED_TRACE(pr.what);
        const BruteForce ba(pr.a), bb(pr.b);
        for (int q = 0; q < 40; ++q) {
            const double P[3] = {xy(rng), xy(rng), z(rng)}, R[3] = {xy(rng), xy(rng), z(rng)};
            double buv[2];
            const double ta = ba.nearest(P, buv), tb = bb.nearest(R, buv);
            double first_a = 0, first_b = 0;
            for (int round = 0; round < 3; ++round) {
                const double da = nearest_d(pr.a, P), db = nearest_d(pr.b, R);
                EXPECT_LE(da, ta + 1e-9) << q;
                EXPECT_LE(db, tb + 1e-9) << q;
                if (round == 0) {
                    first_a = da;
                    first_b = db;
                } else {
                    EXPECT_NEAR(da, first_a, 1e-12) << q;
                    EXPECT_NEAR(db, first_b, 1e-12) << q;
                }
            }
            if (HasFailure())
                return;
        }
    }
    // The bicubic lifted by 1 in place while it and the torus are asked in
    // turn: the very next answer is the nearest point of the lifted surface.
    for (int round = 0; round < 3; ++round) {
        const double P[3] = {3.5, 2.5, 4.0}, R[3] = {3.9, 0.2, 0.3};
        answer_d2(bic.get(), P);
        answer_d2(tor.get(), R);
    }
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
            srftest::control_point(bic.get(), i, j)[2] += 1.0;
    const BruteForce lifted(bic.get()), torus_bf(tor.get());
    for (int q = 0; q < 20; ++q) {
        const double P[3] = {xy(rng), xy(rng), z(rng)}, R[3] = {xy(rng), xy(rng), z(rng)};
        double buv[2];
        EXPECT_LE(nearest_d(bic.get(), P), lifted.nearest(P, buv) + 1e-9) << q;
        EXPECT_LE(nearest_d(tor.get(), R), torus_bf.nearest(R, buv) + 1e-9) << q;
    }
}

// A surface asked again soon gets a table of its bispans; when the work
// patch of that table is refused, the query answers 0 with err set, as
// every other refusal does, instead of going on without a table.  Whether a
// table is tried depends on the address of the surface asked before (a new
// surface where a freed one was is taken as asked twice), so a refusal
// passed over here showed up or not by the history of the heap.
TEST(SurfaceClosestPoint, RefusedTableMemoryIsReported)
{
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {double(i), double(j), 0.1 * ((i * 3 + j * 5) % 4)});
    SurfacePtr s = srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
    ASSERT_TRUE(s);
    const double P[3] = {1.2, 1.7, 2.0};
    double want[2];
    // The second query is answered from the table whatever came before.
    for (int q = 0; q < 2; ++q)
        ASSERT_EQ(ks_cls_pt_srf(s.get(), P, want, nullptr), 1);
    double *moved = srftest::control_point(s.get(), 0, 0);
    const double z0 = moved[2];
    KsCountingMemory mem;
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        // An edit in place and back leaves the surface as it was but makes
        // any table of it stale, so each query below builds one anew.
        moved[2] = z0 + 1.0;
        double uv[2] = {-7, -7};
        ASSERT_EQ(ks_cls_pt_srf(s.get(), P, uv, nullptr), 1);
        moved[2] = z0;
        mem.fail_once(k);
        int err = 0;
        uv[0] = uv[1] = -7;
        const int r = ks_cls_pt_srf(s.get(), P, uv, &err);
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(uv[0], want[0]);
            EXPECT_EQ(uv[1], want[1]);
            EXPECT_GT(k, 0) << "the table's patch is allocated";
            break;
        }
        EXPECT_EQ(r, 0);
        EXPECT_NE(err, 0);
        EXPECT_EQ(uv[0], -7);
        EXPECT_EQ(uv[1], -7);
        if (HasFailure())
            break;
    }
    EXPECT_EQ(mem.live(), 0u);
}

// Points on the axis of a sphere find its pole; on the torus axis every
// point of the inner equator is equally near and one of them is found.
TEST(SurfaceClosestPoint, PolesAndAxisTies)
{
    SurfacePtr sphere = anasrf::sphere();
    for (double z : {3.0, 1.0 + 1e-9, -2.5}) {
        const double P[3] = {0, 0, z};
        double uv[2];
        ASSERT_EQ(ks_cls_pt_srf(sphere.get(), P, uv, nullptr), 1);
        EXPECT_NEAR(std::sqrt(d2(at(sphere.get(), uv[0], uv[1]).data(), P)), std::fabs(z) - 1.0, 1e-12);
    }
    SurfacePtr torus = scls_bench::torus();
    for (double z : {0.0, 0.7, -2.0}) {
        const double P[3] = {0, 0, z};
        double uv[2];
        ASSERT_EQ(ks_cls_pt_srf(torus.get(), P, uv, nullptr), 1);
        EXPECT_NEAR(std::sqrt(d2(at(torus.get(), uv[0], uv[1]).data(), P)),
                    std::sqrt(9.0 + z * z) - 1.0, 1e-12);
    }
}

// A surface beyond the proof-carrying search (degree 6) is searched by
// the branch and bound with the patch solver: a point on it gives back its
// parameters.
TEST(SurfaceClosestPoint, HighDegreeFallsBack)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> h(-0.3, 0.3);
    std::vector<double> pts;
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 7; ++i)
            pts.insert(pts.end(), {double(i), double(j), h(rng)});
    const std::vector<double> k = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
    SurfacePtr s = srftest::surface(3, 6, 6, k, k, pts);
    ASSERT_TRUE(s);
    const std::vector<double> X = srftest::eval(s.get(), 0.3, 0.6);
    double uv[2];
    int err = 5;
    ASSERT_EQ(ks_cls_pt_srf(s.get(), X.data(), uv, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(uv[0], 0.3, 1e-9);
    EXPECT_NEAR(uv[1], 0.6, 1e-9);
}

} // namespace
