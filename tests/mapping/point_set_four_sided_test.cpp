// Four-sided surfaces on a point cloud: the projection of the cloud onto the
// patch, the removal of hidden points, the argument checks and the failure
// codes of both constructions, and what is freed on every path.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "fit/point_sets/point_set_four_sided.h"
#include "fit/point_sets/point_set_four_sided_internal.h"
#include "core/hooks.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "point_list_fixtures.h"
#include "spline_fixtures.h"
#include "topology_fixtures.h"

namespace {

struct SurfaceHolder {
    ks_surface *s;
    explicit SurfaceHolder(ks_surface *srf) : s(srf) {}
    ~SurfaceHolder()
    {
        ks_ob *o = s;
        ks_delete(&o);
    }
};

// A grid of k x k points over the unit square at height z, from (h, h).
std::vector<std::vector<double>> grid(int k, double z, double h = 0.05)
{
    std::vector<std::vector<double>> pts;
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i)
            pts.push_back({h + (1.0 - 2 * h) * i / (k - 1), h + (1.0 - 2 * h) * j / (k - 1), z});
    return pts;
}

// The four straight sides of the unit square in z = 0, as a loop.
struct SquareSides {
    ks_curve *c[4];
    SquareSides()
    {
        c[0] = topotest::line({0, 0, 0}, {1, 0, 0});
        c[1] = topotest::line({1, 0, 0}, {1, 1, 0});
        c[2] = topotest::line({1, 1, 0}, {0, 1, 0});
        c[3] = topotest::line({0, 1, 0}, {0, 0, 0});
    }
    ~SquareSides()
    {
        for (ks_curve *&k : c)
            ks_db_crv(&k);
    }
};

TEST(PsetProjectCloud, GridOnPlaneGetsItsOwnParameters)
{
    SurfaceHolder plane(topotest::plane());
    auto pts = grid(5, 0.25);
    ListPtr cloud = make_list(pts);
    pset_projected pp;
    ASSERT_EQ(pset_project_cloud(cloud.get(), 0, nullptr, plane.s, &pp), 0);
    ASSERT_EQ(pp.n, 25);
    EXPECT_EQ(pp.cap, 100);
    int i = 0;
    for (ks_cpoint *c = cloud->cp1; c; c = c->next, ++i) {
        EXPECT_EQ(pp.pts[i], c->P) << i; // the cloud's own coordinates, in chain order
        EXPECT_NEAR(pp.uv[2 * i], pts[i][0], 1e-9);
        EXPECT_NEAR(pp.uv[2 * i + 1], pts[i][1], 1e-9);
        EXPECT_NEAR(pp.feet[3 * i + 2], 0.0, 1e-12);
    }
    pset_projected_free(&pp);
    EXPECT_EQ(pp.pts, nullptr);
}

TEST(PsetProjectCloud, GrowsInBlocksOfHundred)
{
    SurfaceHolder plane(topotest::plane());
    ListPtr cloud = make_list(grid(16, 0.1)); // 256 points
    pset_projected pp;
    ASSERT_EQ(pset_project_cloud(cloud.get(), 0, nullptr, plane.s, &pp), 0);
    EXPECT_EQ(pp.n, 256);
    EXPECT_EQ(pp.cap, 300);
    pset_projected_free(&pp);
}

TEST(PsetProjectCloud, RegionRestrictsAndErrorsFailAfterTheWalk)
{
    SurfaceHolder plane(topotest::plane());
    auto pts = grid(4, 0.0);
    ListPtr cloud = make_list(pts);
    // The half-space x < 0.5 keeps the two left columns.
    pset_region half{{0.5, 0, 0}, {1, 0, 0}, 0.0};
    pset_projected pp;
    ASSERT_EQ(pset_project_cloud(cloud.get(), 1, &half, plane.s, &pp), 0);
    ASSERT_EQ(pp.n, 8);
    for (int i = 0; i < pp.n; ++i)
        EXPECT_LT(pp.pts[i][0], 0.5);
    pset_projected_free(&pp);

    struct Case {
        const char *what;
        int mode;
        const pset_region *region;
    } cases[] = {{"mode 7", 7, &half}, {"mode -7", -7, &half}, {"mode 1 without region", 1, nullptr}};
    for (const Case &c : cases) {
        pset_projected q;
        EXPECT_EQ(pset_project_cloud(cloud.get(), c.mode, c.region, plane.s, &q), 3) << c.what;
        EXPECT_EQ(q.n, 0) << c.what;
        EXPECT_EQ(q.pts, nullptr) << c.what;
    }
    ks_cp_list *empty = ks_bld_cpl(nullptr, nullptr, 0, 3);
    pset_projected q;
    EXPECT_EQ(pset_project_cloud(empty, 0, nullptr, plane.s, &q), 3);
    EXPECT_EQ(pset_project_cloud(nullptr, 0, nullptr, plane.s, &q), 3);
    ks_db_cpl(&empty);
}

TEST(PsetProjectCloud, RefusedAllocationsLeaveNothing)
{
    SurfaceHolder plane(topotest::plane());
    ListPtr cloud = make_list(grid(11, 0.3)); // 121 points: one growth
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        pset_projected pp;
        const int r = pset_project_cloud(cloud.get(), 0, nullptr, plane.s, &pp);
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(pp.n, 121);
            pset_projected_free(&pp);
            EXPECT_EQ(mem.live(), 0u);
            EXPECT_EQ(mem.wrong_sizes(), 0);
            break;
        }
        EXPECT_EQ(r, 3) << k;
        EXPECT_EQ(pp.n, 0) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

// Two layers over the unit square: every upper point (z = 0.5) lies right
// above a lower one (z = 0.01) and is hidden by it; the lower layer stays
// whole and in order.
TEST(PsetDropHidden, TwoLayersKeepOnlyTheLowerOne)
{
    SurfaceHolder plane(topotest::plane());
    std::vector<std::vector<double>> pts;
    for (const auto &p : grid(6, 0.01)) {
        pts.push_back(p);
        pts.push_back({p[0], p[1], 0.5});
    }
    ListPtr cloud = make_list(pts);
    pset_projected pp;
    ASSERT_EQ(pset_project_cloud(cloud.get(), 0, nullptr, plane.s, &pp), 0);
    ASSERT_EQ(pp.n, 72);
    KsCountingMemory mem;
    EXPECT_EQ(pset_drop_hidden(&pp), 36);
    ASSERT_EQ(pp.n, 36);
    int i = 0;
    for (ks_cpoint *c = cloud->cp1; c; c = c->next->next, ++i) {
        EXPECT_EQ(pp.pts[i], c->P) << i;
        EXPECT_DOUBLE_EQ(pp.pts[i][2], 0.01);
        EXPECT_NEAR(pp.uv[2 * i], c->P[0], 1e-9);
        EXPECT_NEAR(pp.uv[2 * i + 1], c->P[1], 1e-9);
    }
    pset_projected_free(&pp);
    EXPECT_EQ(mem.live(), 0u);
}

// The cone of hiding: Q below P hides it within about 16.26 degrees of the
// direction from P to its foot, not beyond; a point on the patch is never
// dropped, and a point farther from the patch than P hides nothing.
TEST(PsetDropHidden, ConeAndEdgeCases)
{
    SurfaceHolder plane(topotest::plane());
    const double P[3] = {0.5, 0.5, 0.5};
    struct Case {
        const char *what;
        std::vector<double> Q;
        bool P_dropped, Q_dropped;
    };
    auto below = [&](double deg) {
        const double a = deg * M_PI / 180.0;
        return std::vector<double>{P[0] + 0.4 * std::sin(a), P[1], P[2] - 0.4 * std::cos(a)};
    };
    const Case cases[] = {{"straight below", below(0), true, false},
                          {"10 degrees off", below(10), true, false},
                          {"16 degrees off", below(16), true, false},
                          {"17 degrees off", below(17), false, false},
                          {"30 degrees off", below(30), false, false},
                          {"above: P hides it", {0.5, 0.5, 0.9}, false, true},
                          {"beside", {0.6, 0.5, 0.5}, false, false}};
    for (const Case &c : cases) {
        ListPtr cloud = make_list({{P[0], P[1], P[2]}, c.Q});
        pset_projected pp;
        ASSERT_EQ(pset_project_cloud(cloud.get(), 0, nullptr, plane.s, &pp), 0) << c.what;
        ASSERT_EQ(pp.n, 2);
        pset_drop_hidden(&pp);
        bool P_kept = false, Q_kept = false;
        for (int i = 0; i < pp.n; ++i) {
            P_kept = P_kept || pp.pts[i] == cloud->cp1->P;
            Q_kept = Q_kept || pp.pts[i] == cloud->cpn->P;
        }
        EXPECT_EQ(!P_kept, c.P_dropped) << c.what;
        EXPECT_EQ(!Q_kept, c.Q_dropped) << c.what;
        pset_projected_free(&pp);
    }
    // A point on the patch is never dropped, even with a point right above
    // it, which it hides.
    ListPtr on = make_list({{0.5, 0.5, 0.3}, {0.5, 0.5, 0.0}});
    pset_projected pp;
    ASSERT_EQ(pset_project_cloud(on.get(), 0, nullptr, plane.s, &pp), 0);
    EXPECT_EQ(pset_drop_hidden(&pp), 1);
    ASSERT_EQ(pp.n, 1);
    EXPECT_EQ(pp.pts[0], on->cpn->P);
    pset_projected_free(&pp);
}

TEST(PsetDropHidden, RefusedWorkArrayChangesNothing)
{
    SurfaceHolder plane(topotest::plane());
    ListPtr cloud = make_list({{0.5, 0.5, 0.5}, {0.5, 0.5, 0.1}});
    pset_projected pp;
    ASSERT_EQ(pset_project_cloud(cloud.get(), 0, nullptr, plane.s, &pp), 0);
    {
        KsCountingMemory mem;
        mem.refuse_allocations(true);
        EXPECT_EQ(pset_drop_hidden(&pp), -1);
        EXPECT_EQ(pp.n, 2);
    }
    pset_projected_free(&pp);
}

TEST(PsetSrfFrom4crvs, ArgumentsAndFit)
{
    SquareSides sq;
    ListPtr cloud = make_list(grid(5, 0.1));
    pset_region box{{0, 0, 0}, {1, 1, 1}, 0.0};
    ks_surface *out = reinterpret_cast<ks_surface *>(&box); // must be overwritten
    EXPECT_EQ(pset_srf_from_4crvs(cloud.get(), 0, nullptr, nullptr, 0.001, 1.0, 0.0, &out), 1);
    EXPECT_EQ(out, nullptr);
    ks_curve *three[4] = {sq.c[0], sq.c[1], sq.c[2], nullptr};
    EXPECT_EQ(pset_srf_from_4crvs(cloud.get(), 0, nullptr, three, 0.001, 1.0, 0.0, &out), 1);
    EXPECT_EQ(pset_srf_from_4crvs(cloud.get(), 0, nullptr, sq.c, 0.001, 1.0, 0.0, nullptr), 1);
    // The compatible fits of opposite sides pass: mode 7 gives 3 (the
    // projection step fails; tested directly in PsetProjectCloud above), a
    // null cloud gives 3.  A sound call makes a surface through the cloud
    // (0).
    ASSERT_EQ(pset_srf_from_4crvs(cloud.get(), 0, nullptr, sq.c, 0.001, 1.0, 0.0, &out), 0);
    ASSERT_NE(out, nullptr);
    ks_ob *made = out;
    ks_delete(&made);
    out = nullptr;
    EXPECT_EQ(pset_srf_from_4crvs(cloud.get(), 7, &box, sq.c, 0.001, 1.0, 0.0, &out), 3);
    EXPECT_EQ(pset_srf_from_4crvs(nullptr, 0, nullptr, sq.c, 0.001, 1.0, 0.0, &out), 3);
    EXPECT_EQ(out, nullptr);
}


// Refuses each allocation of make(&out) in turn: a refusal fails the call
// whole, or, when it falls in an optional cache (a spline's box) and is
// absorbed, the answer must be the one made with nothing refused; the call
// with nothing refused makes its surface.
// A call that runs a whole engine fit makes thousands of allocations, each
// run long under the sanitizers: with a step above 1 the steps before the
// engine (the first 120 allocations) are refused one by one and the rest at
// that stride (the engine's own sweeps refuse each of its allocations).
template <class Make> void expect_surface_refusals_sound(Make make, long step = 1)
{
    ks_surface *full = nullptr;
    long total = 0;
    {
        KsCountingMemory mem;
        ASSERT_EQ(make(&full), 0);
        total = mem.allocations();
    }
    ASSERT_NE(full, nullptr);
    auto same_as_full = [&](ks_surface *s) {
        double d0[4], d1[4];
        if (ks_domain(s, d0) != 0 || ks_domain(full, d1) != 0)
            return false;
        for (int i = 0; i < 4; ++i)
            if (d0[i] != d1[i])
                return false;
        for (int i = 0; i <= 6; ++i)
            for (int j = 0; j <= 6; ++j) {
                const double u = d1[0] + (d1[2] - d1[0]) * i / 6.0, v = d1[1] + (d1[3] - d1[1]) * j / 6.0;
                double P[3], Q[3];
                // 1 is a sound answer too (a derivative may jump there, as on
                // a knot line such as the domain's start); only a negative
                // answer is a failure.
                if (ks_eval2_0(u, v, s, P) < 0 || ks_eval2_0(u, v, full, Q) < 0)
                    return false;
                for (int c = 0; c < 3; ++c)
                    if (P[c] != Q[c])
                        return false;
            }
        return true;
    };
    // The comparison itself must accept the reference, or every absorbed
    // refusal would look like a different answer.
    if (!same_as_full(full)) {
        ADD_FAILURE() << "the reference surface does not compare equal to itself";
        ks_ob *made = full;
        ks_delete(&made);
        return;
    }
    for (long k = 0; k <= total + 1; k += k < 120 ? 1 : step) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_surface *out = nullptr;
        const int r = make(&out);
        if (r == 0) {
            ASSERT_NE(out, nullptr) << k;
            EXPECT_TRUE(same_as_full(out)) << k;
            ks_ob *made = out;
            ks_delete(&made);
            EXPECT_EQ(mem.live(), 0u) << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << k;
            if (mem.refusals() == 0)
                break;
            continue;
        }
        EXPECT_NE(mem.refusals(), 0) << k;
        EXPECT_EQ(out, nullptr) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        if (mem.refusals() == 0)
            break;
    }
    ks_ob *made = full;
    ks_delete(&made);
}

TEST(PsetSrfFrom4crvs, RefusedAllocationsLeaveNothing)
{
    SquareSides sq;
    ListPtr cloud = make_list(grid(5, 0.1));
    expect_surface_refusals_sound(
        [&](ks_surface **out) { return pset_srf_from_4crvs(cloud.get(), 0, nullptr, sq.c, 0.001, 1.0, 0.0, out); });
}

// The four sides of the unit square as compatible pairs: bsu along u at
// v = 0 and v = 1, bsv along v at u = 0 and u = 1 (shifted by gap in z).
struct SidePairs {
    ks_spline *bsu[2], *bsv[2];
    explicit SidePairs(double gap = 0.0)
    {
        bsu[0] = clamped_spline(1, {0, 1}, {{0, 0, 0}, {1, 0, 0}});
        bsu[1] = clamped_spline(1, {0, 1}, {{0, 1, 0}, {1, 1, 0}});
        bsv[0] = clamped_spline(1, {0, 1}, {{0, 0, gap}, {0, 1, gap}});
        bsv[1] = clamped_spline(1, {0, 1}, {{1, 0, gap}, {1, 1, gap}});
    }
    ~SidePairs()
    {
        for (ks_spline **s : {&bsu[0], &bsu[1], &bsv[0], &bsv[1]})
            ks_db_bs(s);
    }
};

// The steps after the compatible fits, with the square's own sides as the
// fitted pairs.
TEST(PsetSrfFromSidePairs, CodesOfPatchProjectionAndFit)
{
    std::vector<std::vector<double>> pts;
    for (const auto &p : grid(6, 0.01)) {
        pts.push_back(p);
        pts.push_back({p[0], p[1], 0.5});
    }
    ListPtr cloud = make_list(pts);
    pset_region box{{0, 0, 0}, {1, 1, 1}, 0.0};
    SidePairs sp;
    ks_surface *out = nullptr; // caches the splines keep are made by a first call
    pset_srf_from_side_pairs(cloud.get(), 0, nullptr, sp.bsu, sp.bsv, 0.001, 1.0, 0.0, &out);
    if (out) {
        ks_ob *made = out;
        ks_delete(&made);
    }
    KsCountingMemory mem;
    out = reinterpret_cast<ks_surface *>(&box);
    // Mode 7 (or -7) with any region: the projection fails, 3.
    EXPECT_EQ(pset_srf_from_side_pairs(cloud.get(), 7, &box, sp.bsu, sp.bsv, 0.001, 1.0, 0.0, &out), 3);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(pset_srf_from_side_pairs(cloud.get(), -7, &box, sp.bsu, sp.bsv, 0.001, 1.0, 0.0, &out), 3);
    EXPECT_EQ(pset_srf_from_side_pairs(nullptr, 0, nullptr, sp.bsu, sp.bsv, 0.001, 1.0, 0.0, &out), 3);
    pset_region away{{-10, 0, 0}, {1, 0, 0}, 0.0}; // no point left
    EXPECT_EQ(pset_srf_from_side_pairs(cloud.get(), 1, &away, sp.bsu, sp.bsv, 0.001, 1.0, 0.0, &out), 3);
    // The fit through the engine makes the surface through the lower layer
    // (the upper one hidden, as tested in PsetDropHidden).
    for (int mode : {0, 3}) {
        ASSERT_EQ(pset_srf_from_side_pairs(cloud.get(), mode, mode ? &box : nullptr, sp.bsu, sp.bsv, 0.001, 1.0,
                                           0.0, &out),
                  0)
            << mode;
        ASSERT_NE(out, nullptr);
        ks_ob *made = out;
        ks_delete(&made);
        out = nullptr;
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(PsetSrfFromSidePairs, SidesThatDoNotMeetGiveNoPatch)
{
    ListPtr cloud = make_list(grid(4, 0.1));
    SidePairs apart(0.1);
    KsCountingMemory mem;
    ks_surface *out = nullptr;
    EXPECT_EQ(pset_srf_from_side_pairs(cloud.get(), 0, nullptr, apart.bsu, apart.bsv, 0.001, 1.0, 0.0, &out), 2);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(mem.live(), 0u);
}


TEST(PsetSrfFromSidePairs, RefusedAllocationsLeaveNothing)
{
    ListPtr cloud = make_list(grid(11, 0.2)); // 121 points: the work arrays grow once
    SidePairs sp;
    // The reference call also makes the caches the splines keep.
    expect_surface_refusals_sound([&](ks_surface **out) {
        return pset_srf_from_side_pairs(cloud.get(), 0, nullptr, sp.bsu, sp.bsv, 0.001, 1.0, 0.0, out);
    });
}

// The boundary ring of the unit square with two points on each side.
std::vector<std::vector<double>> square_ring(double z)
{
    return {{0, 0, z},     {0.5, 0, z}, {1, 0, z},    {1, 0.5, z},
            {1, 1, z},     {0.5, 1, z}, {0, 1, z},    {0, 0.5, z}};
}

TEST(PsetSrfFromBpts, ArgumentChecks)
{
    ListPtr cloud = make_list(grid(9, 0.0, 0.0));
    auto ring = square_ring(0.0);
    std::vector<double *> pts;
    for (auto &p : ring)
        pts.push_back(p.data());
    const int n = static_cast<int>(pts.size());
    struct Case {
        const char *what;
        int n;
        std::vector<int> corners;
    } cases[] = {{"repeated corner (0, 3, 3, 6)", n, {0, 3, 3, 6}},
                 {"k0 = -1", n, {-1, 2, 4, 6}},
                 {"k0 = 1", n, {1, 2, 4, 6}},
                 {"decreasing", n, {0, 4, 2, 6}},
                 {"k3 = n", n, {0, 2, 4, n}},
                 {"n = 3", 3, {0, 1, 2, 3}}};
    for (const Case &c : cases) {
        ks_surface *out = reinterpret_cast<ks_surface *>(cloud.get());
        EXPECT_EQ(pset_srf_from_bpts(cloud.get(), 0, nullptr, c.n, pts.data(), c.corners.data(), 0.3, 0.001,
                                     1.0, 1.0, &out),
                  1)
            << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
    }
    const int corners[4] = {0, 2, 4, 6};
    ks_surface *out = nullptr;
    EXPECT_EQ(pset_srf_from_bpts(cloud.get(), 0, nullptr, n, nullptr, corners, 0.3, 0.001, 1.0, 1.0, &out), 1);
    EXPECT_EQ(pset_srf_from_bpts(cloud.get(), 0, nullptr, n, pts.data(), nullptr, 0.3, 0.001, 1.0, 1.0, &out), 1);
    EXPECT_EQ(pset_srf_from_bpts(cloud.get(), 0, nullptr, n, pts.data(), corners, 0.3, 0.001, 1.0, 1.0, nullptr), 1);
    std::vector<double *> holed = pts;
    holed[5] = nullptr;
    EXPECT_EQ(pset_srf_from_bpts(cloud.get(), 0, nullptr, n, holed.data(), corners, 0.3, 0.001, 1.0, 1.0, &out), 1);
}

TEST(PsetSrfFromBpts, PointsOffTheCloudAndPatch)
{
    KsCountingMemory mem;
    {
        ListPtr cloud = make_list(grid(9, 0.0, 0.0));
        const int corners[4] = {0, 2, 4, 6};
        // Far above the cloud: the local patches of the engine still carry
        // the points, and the surface is made (0).
        auto far = square_ring(10.0);
        std::vector<double *> fp;
        for (auto &p : far)
            fp.push_back(p.data());
        ks_surface *out = nullptr;
        ASSERT_EQ(pset_srf_from_bpts(cloud.get(), 0, nullptr, 8, fp.data(), corners, 0.3, 0.001, 1.0, 1.0, &out),
                  0);
        ks_ob *made = out;
        ks_delete(&made);
        out = nullptr;
        // On the cloud, moving a point fits a local patch: the surface is
        // made (0).
        auto on = square_ring(0.0);
        std::vector<double *> op;
        for (auto &p : on)
            op.push_back(p.data());
        ASSERT_EQ(pset_srf_from_bpts(cloud.get(), 0, nullptr, 8, op.data(), corners, 0.3, 0.001, 1.0, 1.0, &out),
                  0);
        made = out;
        ks_delete(&made);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(PsetSrfFromBpts, RefusedAllocationsLeaveNothing)
{
    ListPtr cloud = make_list(grid(9, 0.0, 0.0));
    const int corners[4] = {0, 2, 4, 6};
    auto on = square_ring(0.0);
    std::vector<double *> op;
    for (auto &p : on)
        op.push_back(p.data());
    expect_surface_refusals_sound([&](ks_surface **out) {
        return pset_srf_from_bpts(cloud.get(), 0, nullptr, 8, op.data(), corners, 0.3, 0.001, 1.0, 1.0, out);
    }, 97);
}

} // namespace
