// The refit of one surface to its neighbours: argument checks, corners and
// normals met at the junctions, local tolerance defaults and start degrees.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "fit/surface_set/neighbour_refit.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "query/surface_closest/surface_closest_point.h"
#include "surface_fixtures.h"

namespace {



const double kZ[4][4] = {{0.0, 0.2, 0.1, 0.0}, {0.1, 0.8, 0.6, 0.2}, {0.0, 0.5, 0.9, 0.1}, {0.0, 0.1, 0.2, 0.0}};

// The bicubic bump over [0, 3] x [0, 2] (Bezier in both directions).
SurfacePtr bump()
{
    std::vector<double> p;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            p.insert(p.end(), {static_cast<double>(i), 2.0 * j / 3.0, kZ[j][i]});
    return srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, p);
}

// A neighbour across the bump's v-min side: its v-max row is the bump's
// v-min row, and it rises away from the bump, so the two meet at a crease.
SurfacePtr below_neighbour()
{
    std::vector<double> p;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double back = (3 - j) / 3.0;
            p.insert(p.end(), {static_cast<double>(i), -1.5 * back, kZ[0][i] + 0.6 * back});
        }
    return srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, p);
}

std::vector<double> point(ks_surface *s, double u, double v)
{
    double P[3];
    ks_eval2_0(u, v, reinterpret_cast<ks_ob *>(s), P);
    return {P[0], P[1], P[2]};
}

std::vector<double> normal(ks_surface *s, double u, double v, int quadrant)
{
    double P[3], N[3];
    ks_eval2_0normal(u, v, reinterpret_cast<ks_ob *>(s), quadrant, P, N);
    return {N[0], N[1], N[2]};
}

double cross_norm(const std::vector<double> &a, const std::vector<double> &b)
{
    const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    return std::sqrt(x * x + y * y + z * z);
}

// The domain corners (u, v) of s in corner order Q0 .. Q3, with the
// quadrant that lies inside the domain.
struct Corners {
    double uv[4][2];
    int quadrant[4] = {1, 2, 3, 4};
    explicit Corners(ks_surface *s)
    {
        double d[4];
        ks_domain(reinterpret_cast<ks_ob *>(s), d);
        const double c[4][2] = {{d[0], d[1]}, {d[2], d[1]}, {d[2], d[3]}, {d[0], d[3]}};
        std::memcpy(uv, c, sizeof uv);
    }
};

// Side segments: every side one segment; side 0 may have a neighbour.
struct Sides {
    int n_segs[4] = {1, 1, 1, 1};
    std::vector<std::vector<ks_surface *>> srfs{{nullptr}, {nullptr}, {nullptr}, {nullptr}};
    std::vector<std::vector<int>> codes{{0}, {0}, {0}, {0}};
    ks_surface **rows[4];
    int *crows[4];
    void finish()
    {
        for (int i = 0; i < 4; ++i) {
            n_segs[i] = static_cast<int>(srfs[i].size());
            rows[i] = srfs[i].data();
            crows[i] = codes[i].data();
        }
    }
};

int refit(ks_surface *srf, Sides &s, double tol, double ang, ks_surface *tmpl, double *dev, ks_surface **out)
{
    s.finish();
    return ks_srf_lsq_refit_to_srfs(srf, s.n_segs, s.rows, s.crows, tol, ang, tmpl, dev, out);
}

void free_srf(ks_surface *&s)
{
    if (s)
        ks_db_srf(&s);
    s = nullptr;
}

// Clamped knots (in the fixtures' form) of n uniform spans of degree 3 on
// [0, 1], and their Greville abscissae, at which x = u and y = v.
std::vector<double> uniform_knots(int n)
{
    std::vector<double> k = {0, 0};
    for (int i = 0; i <= n; ++i)
        k.push_back(static_cast<double>(i) / n);
    k.insert(k.end(), {1, 1});
    return k;
}

std::vector<double> greville(const std::vector<double> &k)
{
    std::vector<double> full = k;
    full.insert(full.begin(), k.front());
    full.push_back(k.back());
    std::vector<double> g;
    for (size_t i = 0; i + 4 < full.size(); ++i)
        g.push_back((full[i + 1] + full[i + 2] + full[i + 3]) / 3.0);
    return g;
}

// A random bicubic patch over [0, s]^2: a graph (x = s u, y = s v) with
// heights in [-h s, h s], or with weights in [0.5, 2] a rational patch whose
// control points keep those places.  The numbers come straight from the
// generator, so every platform builds the same patch.
SurfacePtr random_patch(unsigned seed, int spans, double h, bool rational, double s)
{
    std::mt19937 rng(seed);
    auto unit = [&rng]() { return static_cast<double>(rng()) / 4294967295.0; };
    const std::vector<double> k = uniform_knots(spans);
    const std::vector<double> g = greville(k);
    std::vector<double> p;
    for (double v : g)
        for (double u : g) {
            p.insert(p.end(), {s * u, s * v, s * h * (2.0 * unit() - 1.0)});
            if (rational)
                p.push_back(0.5 + 1.5 * unit());
        }
    return srftest::surface(3, 3, 3, k, k, p, rational ? 1 : 0, rational ? 1 : 0);
}

std::vector<double> fingerprint(const ks_surface *s)
{
    std::vector<double> f = srftest::points(s);
    const auto uk = srftest::u_knots(s), vk = srftest::v_knots(s);
    f.insert(f.end(), uk.begin(), uk.end());
    f.insert(f.end(), vk.begin(), vk.end());
    return f;
}

} // namespace

TEST(SurfaceNeighbourRefit, ArgumentChecksAnswerOneAndLeaveTheResult)
{
    SurfacePtr s = bump(), J = below_neighbour();
    double dev[2] = {-7, -7};
    ks_surface *keep = reinterpret_cast<ks_surface *>(0x1);
    ks_surface *result = keep;
    Sides sides;
    sides.finish();
    EXPECT_EQ(ks_srf_lsq_refit_to_srfs(nullptr, sides.n_segs, sides.rows, sides.crows, 1e-3, 0.02, nullptr, dev,
                                       &result), 1);
    EXPECT_EQ(ks_srf_lsq_refit_to_srfs(s.get(), nullptr, sides.rows, sides.crows, 1e-3, 0.02, nullptr, dev, &result),
              1);
    EXPECT_EQ(ks_srf_lsq_refit_to_srfs(s.get(), sides.n_segs, nullptr, sides.crows, 1e-3, 0.02, nullptr, dev,
                                       &result), 1);
    EXPECT_EQ(ks_srf_lsq_refit_to_srfs(s.get(), sides.n_segs, sides.rows, nullptr, 1e-3, 0.02, nullptr, dev, &result),
              1);
    EXPECT_EQ(ks_srf_lsq_refit_to_srfs(s.get(), sides.n_segs, sides.rows, sides.crows, 1e-3, 0.02, nullptr, dev,
                                       nullptr), 1);
    // Sound form: a null dev.
    EXPECT_EQ(ks_srf_lsq_refit_to_srfs(s.get(), sides.n_segs, sides.rows, sides.crows, 1e-3, 0.02, nullptr, nullptr,
                                       &result), 1);
    EXPECT_EQ(ks_srf_lsq_refit_to_srfs(s.get(), sides.n_segs, sides.rows, sides.crows, NAN, 0.02, nullptr, dev,
                                       &result), 1);
    {
        Sides bad;
        bad.srfs[2] = {nullptr, nullptr, J.get()};
        bad.codes[2] = {0, 0, 0};
        EXPECT_EQ(refit(s.get(), bad, 1e-3, 0.02, nullptr, dev, &result), 1);
        Sides empty;
        empty.srfs[1].clear();
        empty.codes[1].clear();
        EXPECT_EQ(refit(s.get(), empty, 1e-3, 0.02, nullptr, dev, &result), 1);
    }
    SurfacePtr tmpl = bump();
    tmpl->polev = 2;
    EXPECT_EQ(refit(s.get(), sides, 1e-3, 0.02, tmpl.get(), dev, &result), 1);
    EXPECT_EQ(result, keep);
    EXPECT_EQ(dev[0], -7);
}

TEST(SurfaceNeighbourRefit, SideEndingInTwoFreeSegmentsPassesTheChecksAndAnswersTwo)
{
    SurfacePtr s = bump();
    Sides sides;
    sides.srfs[1] = {nullptr, nullptr};
    sides.codes[1] = {0, 0};
    double dev[2];
    ks_surface *keep = reinterpret_cast<ks_surface *>(0x1);
    ks_surface *result = keep;
    EXPECT_EQ(refit(s.get(), sides, 1e-3, 0.02, nullptr, dev, &result), 2);
    EXPECT_EQ(result, keep);
}

TEST(SurfaceNeighbourRefit, FreeSidesKeepTheCornersAndTheirNormals)
{
    SurfacePtr s = bump();
    // The corners are hard data at every tolerance, the finer one included
    // (its fit refines further and weights its misses harder).
    for (double tol : {1e-3, 1e-4}) {
        Sides sides;
        double dev[2] = {-1, -1};
        ks_surface *result = nullptr;
        ASSERT_EQ(refit(s.get(), sides, tol, 0.02, nullptr, dev, &result), 0) << tol;
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->ratu, 0);
        EXPECT_EQ(result->ratv, 0);
        EXPECT_GE(dev[0], 0.0);
        const Corners a(s.get()), b(result);
        for (int c = 0; c < 4; ++c) {
            expect_near_all(point(result, b.uv[c][0], b.uv[c][1]), point(s.get(), a.uv[c][0], a.uv[c][1]), 1e-8);
            const auto Nr = normal(result, b.uv[c][0], b.uv[c][1], b.quadrant[c]);
            const auto Ns = normal(s.get(), a.uv[c][0], a.uv[c][1], a.quadrant[c]);
            EXPECT_LT(cross_norm(Nr, Ns), 1e-7) << "corner " << c << " tol " << tol;
        }
        free_srf(result);
    }
}

TEST(SurfaceNeighbourRefit, NeighbourWithNormalsGivesTheJunctionNormal)
{
    SurfacePtr s = bump(), J = below_neighbour();
    Sides sides;
    sides.srfs[0] = {J.get()};
    sides.codes[0] = {1};
    double dev[2] = {-1, -1};
    ks_surface *result = nullptr;
    ASSERT_EQ(refit(s.get(), sides, 1e-3, 0.02, nullptr, dev, &result), 0);
    const Corners a(s.get()), b(result), j(J.get());
    // Q0 and Q1 of the result sit on J's corners (u-min, v-max) and (u-max,
    // v-max), with J's normals there.
    const int jc[2] = {3, 2};
    for (int c = 0; c < 2; ++c) {
        const auto Nr = normal(result, b.uv[c][0], b.uv[c][1], b.quadrant[c]);
        const auto NJ = normal(J.get(), j.uv[jc[c]][0], j.uv[jc[c]][1], j.quadrant[jc[c]]);
        const auto Ns = normal(s.get(), a.uv[c][0], a.uv[c][1], a.quadrant[c]);
        EXPECT_LT(cross_norm(Nr, NJ), 1e-7) << "corner " << c;
        // The neighbour's normal is not the refitted surface's own.
        EXPECT_GT(cross_norm(NJ, Ns), 0.1);
        expect_near_all(point(result, b.uv[c][0], b.uv[c][1]), point(J.get(), j.uv[jc[c]][0], j.uv[jc[c]][1]), 1e-8);
    }
    free_srf(result);
}

TEST(SurfaceNeighbourRefit, ToleranceBelowTheDistanceToleranceRunsAsItsDefault)
{
    SurfacePtr s = bump();
    Sides sides;
    double dev_a[2], dev_b[2];
    ks_surface *a = nullptr, *b = nullptr;
    const double tiny = std::nextafter(KS_tol_dist, 0.0);
    double tol = tiny;
    ASSERT_EQ(refit(s.get(), sides, tol, 0.02, nullptr, dev_a, &a), 0);
    EXPECT_EQ(tol, tiny);
    ASSERT_EQ(refit(s.get(), sides, 1000.0 * KS_tol_dist, 0.02, nullptr, dev_b, &b), 0);
    EXPECT_EQ(fingerprint(a), fingerprint(b));
    EXPECT_EQ(std::memcmp(dev_a, dev_b, sizeof dev_a), 0);
    free_srf(a);
    free_srf(b);
}

TEST(SurfaceNeighbourRefit, DegreeOneInputStartsItsBoundarySplinesAtDegreeThree)
{
    SurfacePtr flat = srftest::unit_grid(2, 2, 0.0, 0.0, 0.0, 0.25);
    Sides sides;
    double dev[2];
    ks_surface *result = nullptr;
    ASSERT_EQ(refit(flat.get(), sides, 1e-3, 0.02, nullptr, dev, &result), 0);
    EXPECT_EQ(result->mu, 3);
    EXPECT_EQ(result->mv, 3);
    // A plane is met within the deviation everywhere.
    for (int j = 0; j <= 10; ++j)
        for (int i = 0; i <= 10; ++i) {
            const double P[3] = {0.2 * i, 0.2 * j, 0.05 * i};
            double uv[2];
            ASSERT_EQ(ks_cls_pt_srf(result, P, uv, nullptr), 1);
            const auto Q = point(result, uv[0], uv[1]);
            EXPECT_LE(std::hypot(std::hypot(Q[0] - P[0], Q[1] - P[1]), Q[2] - P[2]), dev[0] + 1e-9);
        }
    free_srf(result);

    // With a template its side iso-curves are the start: its degrees carry.
    SurfacePtr tmpl = srftest::surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1},
                                       {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0, 0, 2, 0, 1, 2, 0, 2, 2, 0});
    ASSERT_EQ(refit(flat.get(), sides, 1e-3, 0.02, tmpl.get(), dev, &result), 0);
    EXPECT_EQ(result->mu, 2);
    EXPECT_EQ(result->mv, 2);
    free_srf(result);
}

TEST(SurfaceNeighbourRefit, EveryRefusedAllocationFailsWhole)
{
    // The preparation densely, the fitting engine's share at a stride.
    SurfacePtr s = bump(), J = below_neighbour();
    for (int with_neighbour = 0; with_neighbour < 2; ++with_neighbour)
        for (long k = 0;; k += k < 800 ? 1 : 7) {
            KsCountingMemory mem;
            mem.fail_once(k);
            Sides sides;
            if (with_neighbour) {
                sides.srfs[0] = {J.get()};
                sides.codes[0] = {2};
            }
            double dev[2];
            ks_surface *result = nullptr;
            const int r = refit(s.get(), sides, 1e-2, 0.05, nullptr, dev, &result);
            const long refused = mem.refusals();
            if (refused == 0) {
                EXPECT_EQ(r, 0);
                ASSERT_NE(result, nullptr);
                free_srf(result);
                EXPECT_EQ(mem.live(), 0u);
                break;
            }
            EXPECT_NE(r, 0) << with_neighbour << " allocation " << k;
            EXPECT_EQ(result, nullptr) << with_neighbour << " allocation " << k;
            free_srf(result);
            EXPECT_EQ(mem.live(), 0u) << with_neighbour << " allocation " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << with_neighbour << " allocation " << k;
        }
}

// The largest distance from an n x n grid over a's domain to b.
double grid_distance(ks_surface *a, ks_surface *b, int n)
{
    double d[4];
    ks_domain(reinterpret_cast<ks_ob *>(a), d);
    double worst = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const auto P = point(a, d[0] + (d[2] - d[0]) * i / (n - 1), d[1] + (d[3] - d[1]) * j / (n - 1));
            double uv[2] = {0, 0};
            if (ks_cls_pt_srf(b, P.data(), uv, nullptr) != 1)
                return INFINITY;
            const auto Q = point(b, uv[0], uv[1]);
            worst = std::max(worst, std::hypot(std::hypot(Q[0] - P[0], Q[1] - P[1]), Q[2] - P[2]));
        }
    return worst;
}

TEST(SurfaceNeighbourRefit, FreeSidesKeepTheCornersOfRandomPatchesOrFail)
{
    // Graphs of one to three spans, rational patches, a small and a large
    // patch.  The corners and their normals are hard data whatever the fit
    // has to do between them, and the result lies near the input both ways.
    // Some two-span graphs used to come back with every sample met and the
    // boundary looping off the input next to a corner (seed 15: 0.025 off,
    // seed 17: 0.095, at 1e-3): those may answer failure, the others must
    // succeed.
    struct Case {
        unsigned seed;
        int spans;
        double height;
        bool rational;
        double scale;
        double tol;
        bool may_refuse;
    };
    const Case cases[] = {
        {13, 1, 0.35, false, 1.0, 1e-3, false}, {24, 1, 0.35, false, 1.0, 1e-3, false},
        {38, 1, 0.35, false, 1.0, 1e-3, false}, {2, 2, 0.2, false, 1.0, 1e-3, false},
        {1, 3, 0.2, false, 1.0, 1e-3, false},   {2, 1, 0.3, true, 1.0, 1e-3, false},
        {4, 1, 0.3, true, 1.0, 1e-3, false},    {11, 1, 0.3, true, 1.0, 1e-4, false},
        {1, 1, 0.3, false, 0.02, 1e-3, false},  {5, 1, 0.3, false, 20.0, 1e-3, false},
        {15, 2, 0.2, false, 1.0, 1e-3, true},   {17, 2, 0.2, false, 1.0, 1e-3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "seed " << c.seed << " spans " << c.spans << " rational "
                                          << c.rational << " scale " << c.scale << " tol " << c.tol);
        SurfacePtr s = random_patch(c.seed, c.spans, c.height, c.rational, c.scale);
        ASSERT_NE(s, nullptr);
        Sides sides;
        double dev[2] = {-1, -1};
        ks_surface *result = nullptr;
        const int rc = refit(s.get(), sides, c.tol, 0.02, nullptr, dev, &result);
        if (rc != 0 && c.may_refuse) {
            EXPECT_EQ(rc, 8);
            EXPECT_EQ(result, nullptr);
            free_srf(result);
            continue;
        }
        ASSERT_EQ(rc, 0);
        ASSERT_NE(result, nullptr);
        const Corners a(s.get()), b(result);
        for (int k = 0; k < 4; ++k) {
            expect_near_all(point(result, b.uv[k][0], b.uv[k][1]), point(s.get(), a.uv[k][0], a.uv[k][1]),
                            1e-8 * std::max(1.0, c.scale));
            const auto Nr = normal(result, b.uv[k][0], b.uv[k][1], b.quadrant[k]);
            const auto Ns = normal(s.get(), a.uv[k][0], a.uv[k][1], a.quadrant[k]);
            EXPECT_LT(cross_norm(Nr, Ns), 1e-7) << "corner " << k;
        }
        // Dense grids, finer than the refit's own samples, both ways.
        const double near = 3.0 * std::max(c.tol, dev[0]);
        EXPECT_LE(grid_distance(s.get(), result, 33), near);
        EXPECT_LE(grid_distance(result, s.get(), 49), near);
        free_srf(result);
    }
}

// The one-span bicubic z = 0.2 x^3 - 0.1 y^2 + 0.05 x y over [0, 1]^2, its
// Bezier heights the polynomial's blossom, refitted with four free sides at
// 1e-4 and an angle tolerance of about a degree: the corners and their
// normals are hard data of the fit.
TEST(SurfaceNeighbourRefit, CubicGraphKeepsItsCornersAtAFineTolerance)
{
    std::vector<double> p;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double x3 = i == 3 ? 1.0 : 0.0;         // blossom of x^3
            const double y2 = j * (j - 1) / 2.0 / 3.0;    // blossom of y^2
            const double xy = (i / 3.0) * (j / 3.0);      // blossom of x y
            p.insert(p.end(), {i / 3.0, j / 3.0, 0.2 * x3 - 0.1 * y2 + 0.05 * xy});
        }
    SurfacePtr s = srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, p);
    ASSERT_NE(s, nullptr);
    // The patch is the polynomial's graph.
    for (double u : {0.0, 0.3, 1.0})
        for (double v : {0.0, 0.7, 1.0})
            EXPECT_NEAR(point(s.get(), u, v)[2], 0.2 * u * u * u - 0.1 * v * v + 0.05 * u * v, 1e-14);
    Sides sides;
    double dev[2] = {-1, -1};
    ks_surface *result = nullptr;
    const int rc = refit(s.get(), sides, 1e-4, 0.017, nullptr, dev, &result);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(result, nullptr);
    const Corners a(s.get()), b(result);
    // The boundary splines are parametrised along their length, so the
    // result's domain (about [0, 1.04] x [0, 1.005]) is not the input's: its
    // corners are those of its own domain (at the input's (1, 1) it lies
    // 0.04 from the input's corner, as it should).
    for (int k = 0; k < 4; ++k) {
        expect_near_all(point(result, b.uv[k][0], b.uv[k][1]), point(s.get(), a.uv[k][0], a.uv[k][1]), 1e-8);
        const auto Nr = normal(result, b.uv[k][0], b.uv[k][1], b.quadrant[k]);
        const auto Ns = normal(s.get(), a.uv[k][0], a.uv[k][1], a.quadrant[k]);
        EXPECT_LT(cross_norm(Nr, Ns), 1e-7) << "corner " << k;
    }
    const double near = 3.0 * std::max(1e-4, dev[0]);
    EXPECT_LE(grid_distance(s.get(), result, 33), near);
    EXPECT_LE(grid_distance(result, s.get(), 49), near);
    free_srf(result);
}
