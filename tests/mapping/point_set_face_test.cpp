// Face from a boundary and a point set: argument codes, the plane through
// the boundary, the trimming of the parameter surface by the loops, the
// choice of cloud points with edge bands and regions, and what is freed on
// every path.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "ks_test.h"
#include "fit/point_sets/point_set_face.h"
#include "fit/point_sets/point_set_face_internal.h"
#include "core/hooks.h"
#include "object/parametric/parametric.h"
#include "point_list_fixtures.h"
#include "query/surface_closest/surface_closest_point.h"
#include "topology_fixtures.h"

namespace {

// The rectangle [0, 2] x [0, 1] at height z as a loop of four lines; with
// open, the closing side stops short of the start.
struct RectLoop {
    ks_curve *c[4];
    ks_ob *obs[4];
    ks_ob **loops[1] = {obs};
    int counts[1] = {4};
    RectLoop(double z, bool open = false)
    {
        c[0] = topotest::line({0, 0, z}, {2, 0, z});
        c[1] = topotest::line({2, 0, z}, {2, 1, z});
        c[2] = topotest::line({2, 1, z}, {0, 1, z});
        c[3] = topotest::line({0, 1, z}, {0, open ? 0.5 : 0.0, z});
        for (int i = 0; i < 4; ++i)
            obs[i] = c[i];
    }
    ~RectLoop()
    {
        for (ks_curve *&k : c)
            ks_db_crv(&k);
    }
};

std::vector<std::vector<double>> grid(double a, double b, int n, double z)
{
    std::vector<std::vector<double>> pts;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            pts.push_back({a + (b - a) * (i + 0.5) / n, a + (b - a) * (j + 0.5) / n, z});
    return pts;
}

TEST(PsetFaceFromBndry, ArgumentCodes)
{
    RectLoop r(0.0);
    ListPtr cloud = make_list(grid(0, 2, 4, 0.1));
    ks_face *face = reinterpret_cast<ks_face *>(&r);
    auto call = [&](ks_cp_list *p, int nloops, const int *counts, ks_ob ***curves, int nextra, double **extra,
                    ks_face **out) {
        return pset_face_from_bndry(p, 0, nullptr, nloops, counts, curves, nullptr, nullptr, nullptr, 0.001, nextra,
                                    extra, nullptr, 1.0, 0.0, nullptr, nullptr, nullptr, out);
    };
    EXPECT_EQ(call(nullptr, 1, r.counts, r.loops, 0, nullptr, &face), 1);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(call(cloud.get(), 0, r.counts, r.loops, 0, nullptr, &face), 1);
    EXPECT_EQ(call(cloud.get(), 1, nullptr, r.loops, 0, nullptr, &face), 1);
    EXPECT_EQ(call(cloud.get(), 1, r.counts, nullptr, 0, nullptr, &face), 1);
    EXPECT_EQ(call(cloud.get(), 1, r.counts, r.loops, 0, nullptr, nullptr), 1);
    EXPECT_EQ(call(cloud.get(), 1, r.counts, r.loops, 2, nullptr, &face), 1);
    const int negative[1] = {-1};
    EXPECT_EQ(call(cloud.get(), 1, negative, r.loops, 0, nullptr, &face), 1);
    ks_ob **no_loop[1] = {nullptr};
    EXPECT_EQ(call(cloud.get(), 1, r.counts, no_loop, 0, nullptr, &face), 1);

    // Without psrf every boundary object must give a curve.
    ks_tedge *bare = topotest::tedge(topotest::line({0, 0}, {1, 0}), nullptr); // no 3-D curve
    ks_ob *with_bare[4] = {r.obs[0], r.obs[1], bare, r.obs[3]};
    ks_ob *with_list[4] = {r.obs[0], cloud.get(), r.obs[2], r.obs[3]};
    ks_ob **l1[1] = {with_bare}, **l2[1] = {with_list};
    KsCountingMemory mem;
    EXPECT_EQ(call(cloud.get(), 1, r.counts, l1, 0, nullptr, &face), 2);
    EXPECT_EQ(call(cloud.get(), 1, r.counts, l2, 0, nullptr, &face), 2);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(mem.live(), 0u);
    ks_ob *b = bare;
    ks_delete(&b);
}

// The plane through the boundary: the rectangle's samples give the plane
// z = 1 with u along the long side, grown by 1 % at every border.
TEST(PsetFaceBoundaryPlane, SpansTheLoopWithItsMargin)
{
    RectLoop r(1.0);
    ks_surface *plane = nullptr;
    ASSERT_EQ(pset_face_boundary_plane(1, r.counts, r.loops, &plane), 0);
    double dom[4];
    ASSERT_EQ(ks_domain(plane, dom), 0);
    EXPECT_NEAR(dom[0], 0.0, 1e-12);
    EXPECT_NEAR(dom[1], 0.0, 1e-12);
    EXPECT_NEAR(dom[2], 2.04, 1e-9);
    EXPECT_NEAR(dom[3], 1.02, 1e-9);
    const std::vector<std::vector<double>> want = {{-0.02, -0.01}, {2.02, -0.01}, {2.02, 1.01}, {-0.02, 1.01}};
    std::set<int> met;
    for (int k = 0; k < 4; ++k) {
        double P[3];
        ASSERT_GE(ks_eval2_0(k & 1 ? dom[2] : dom[0], k & 2 ? dom[3] : dom[1], plane, P), 0);
        EXPECT_NEAR(P[2], 1.0, 1e-12);
        for (int w = 0; w < 4; ++w)
            if (std::fabs(P[0] - want[w][0]) < 1e-9 && std::fabs(P[1] - want[w][1]) < 1e-9)
                met.insert(w);
    }
    EXPECT_EQ(met.size(), 4u);
    ks_ob *o = plane;
    ks_delete(&o);
}

TEST(PsetFaceBoundaryPlane, RefusedAllocationsLeaveNothing)
{
    RectLoop r(1.0);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_surface *plane = nullptr;
        const int rc = pset_face_boundary_plane(1, r.counts, r.loops, &plane);
        if (mem.refusals() == 0) {
            EXPECT_EQ(rc, 0);
            ks_ob *o = plane;
            ks_delete(&o);
            EXPECT_EQ(mem.live(), 0u);
            EXPECT_EQ(mem.wrong_sizes(), 0);
            break;
        }
        if (rc == 0) { // a refusal absorbed by a cache
            ks_ob *o = plane;
            ks_delete(&o);
        } else {
            EXPECT_EQ(rc, 2) << k;
            EXPECT_EQ(plane, nullptr) << k;
        }
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

// A loop whose closing side does not close it cannot trim the parameter
// surface: 3.  A closed loop cuts its face out of the parameter surface and
// goes on to the fit: with fairing it makes the face (0); without fairing
// too, the spans that refinement adds where no data lie keeping the shape
// they had (0, the same face); with the caller's bilinear plane as start
// surface (never refined) the fit cannot converge (5).
TEST(PsetFaceFromBndry, TrimmingByTheLoops)
{
    ListPtr cloud = make_list(grid(0, 2, 6, 1.05));
    for (bool open : {true, false}) {
        RectLoop r(1.0, open);
        // Largest distance from the loop's sides to the face's surface.
        auto loop_gap = [&r](ks_face *f) {
            double worst = 0.0;
            for (int s = 0; s < 4; ++s)
                for (int k = 0; k <= 20; ++k) {
                    double P[3], uv[2];
                    ks_eval1_0(k / 20.0, reinterpret_cast<ks_ob *>(r.c[s]), P);
                    int err = 0;
                    ks_cls_pt_srf(f->srf, P, uv, &err);
                    double F[3];
                    ks_eval2_0(uv[0], uv[1], reinterpret_cast<ks_ob *>(f->srf), F);
                    worst = std::fmax(worst, std::hypot(F[0] - P[0], F[1] - P[1], F[2] - P[2]));
                }
            return worst;
        };
        // Copying the loop's curves caches their boxes on them: made here,
        // outside the count.
        for (ks_curve *c : r.c)
            ks_box(c);
        KsCountingMemory mem;
        ks_face *face = nullptr;
        EXPECT_EQ(pset_face_from_bndry(cloud.get(), 0, nullptr, 1, r.counts, r.loops, nullptr, nullptr, nullptr,
                                       0.001, 0, nullptr, nullptr, 1.0, 1.0, nullptr, nullptr, nullptr, &face),
                  open ? 3 : 0)
            << open;
        if (!open) {
            ASSERT_NE(face, nullptr);
            EXPECT_EQ(face->next, face);
            // The face's surface meets the loop (z = 1) within 0.001.
            EXPECT_LE(loop_gap(face), 1e-3);
            ks_ob *o = face;
            ks_delete(&o);
            face = nullptr;
        }
        EXPECT_EQ(pset_face_from_bndry(cloud.get(), 0, nullptr, 1, r.counts, r.loops, nullptr, nullptr, nullptr,
                                       0.001, 0, nullptr, nullptr, 1.0, 0.0, nullptr, nullptr, nullptr, &face),
                  open ? 3 : 0)
            << open;
        if (!open) {
            ASSERT_NE(face, nullptr);
            EXPECT_EQ(face->next, face);
            EXPECT_LE(loop_gap(face), 1e-3);
            ks_ob *o = face;
            ks_delete(&o);
            face = nullptr;
        }
        EXPECT_EQ(face, nullptr);
        // With a parameter surface of the caller's (copied, not taken).
        ks_surface *psrf = topotest::plane(-1, 3, -1, 2);
        EXPECT_EQ(pset_face_from_bndry(cloud.get(), 0, nullptr, 1, r.counts, r.loops, nullptr, nullptr, nullptr,
                                       0.001, 0, nullptr, nullptr, 1.0, 0.0, psrf, psrf, nullptr, &face),
                  open ? 3 : 5)
            << open;
        ks_ob *o = psrf;
        ks_delete(&o);
        EXPECT_EQ(mem.live(), 0u);
        EXPECT_EQ(mem.wrong_sizes(), 0);
    }
}

TEST(PsetFaceFromBndry, RefusedAllocationsLeaveNothing)
{
    RectLoop r(1.0);
    ListPtr cloud = make_list(grid(0, 2, 6, 1.05));
    for (ks_curve *c : r.c)
        ks_box(c); // cached on the curves by the cuts (see above)
    auto call = [&](ks_face **face) {
        return pset_face_from_bndry(cloud.get(), 0, nullptr, 1, r.counts, r.loops, nullptr, nullptr, nullptr, 0.001, 0,
                                    nullptr, nullptr, 1.0, 0.0, nullptr, nullptr, nullptr, face);
    };
    // One call runs a whole engine fit: thousands of allocations, each run
    // long under the sanitizers.  The engine's own sweeps refuse each of its
    // allocations in turn; here the gathering steps before the engine are
    // refused one by one and the engine's share at a stride.
    long total = 0;
    ks_face *full = nullptr;
    {
        KsCountingMemory mem;
        // Without fairing too the fit makes the face.
        ASSERT_EQ(call(&full), 0);
        total = mem.allocations();
    }
    ASSERT_NE(full, nullptr);
    // A refusal absorbed by an optional cache must leave the answer as it
    // is with nothing refused: the same surface at a grid of its domain.
    auto same_as_full = [&](ks_face *f) {
        double d0[4], d1[4];
        if (!f || !f->srf || ks_domain(f->srf, d0) != 0 || ks_domain(full->srf, d1) != 0)
            return false;
        for (int i = 0; i < 4; ++i)
            if (d0[i] != d1[i])
                return false;
        for (int i = 0; i <= 6; ++i)
            for (int j = 0; j <= 6; ++j) {
                const double u = d1[0] + (d1[2] - d1[0]) * i / 6.0, v = d1[1] + (d1[3] - d1[1]) * j / 6.0;
                double P[3], Q[3];
                if (ks_eval2_0(u, v, f->srf, P) < 0 || ks_eval2_0(u, v, full->srf, Q) < 0)
                    return false;
                for (int c = 0; c < 3; ++c)
                    if (P[c] != Q[c])
                        return false;
            }
        return true;
    };
    ASSERT_TRUE(same_as_full(full));
    const long step = total > 240 ? total / 12 : 1;
    for (long k = 0; k < total; k += k < 120 ? 1 : step) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_face *face = nullptr;
        const int rc = call(&face);
        if (rc == 0) {
            EXPECT_TRUE(same_as_full(face)) << k;
            ks_ob *o = face;
            ks_delete(&o);
        } else {
            EXPECT_EQ(face, nullptr) << k;
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
    }
    ks_ob *o = full;
    ks_delete(&o);
}

// ---------------------------------------------------------------- point selection
// A trimmed face on the plane z = 0 over [0, 4] x [0, 4] whose loop is the
// square [1, 3] x [1, 3] (edges in ring order: bottom, right, top, left,
// each with its 3-D line at z = 0), and a cloud 0.2 above the plane on a
// grid that never meets the loop.
struct SquareFace {
    ks_face *face = topotest::efx_planar_face_at({{1, 1}, {3, 1}, {3, 3}, {1, 3}}, 0.0, 0, 4, 0, 4);
    std::vector<std::vector<double>> pts = grid(0, 4, 16, 0.2);
    ListPtr cloud = make_list(pts);
    int counts[1] = {4};
    ~SquareFace() { topotest::free_hand_face(face); }
};

// Distance in the plane from (x, y) to the segment a -> b.
double seg_dist(double x, double y, std::vector<double> a, std::vector<double> b)
{
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    double t = ((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return std::hypot(x - a[0] - t * dx, y - a[1] - t * dy);
}

const std::vector<std::vector<double>> kSides[4] = {
    {{1, 1}, {3, 1}}, {{3, 1}, {3, 3}}, {{3, 3}, {1, 3}}, {{1, 3}, {1, 1}}};

bool inside(const std::vector<double> &p) { return p[0] > 1 && p[0] < 3 && p[1] > 1 && p[1] < 3; }

// Selects with the given bands (null: none) and code, and compares with
// the points that want() takes, in cloud order.
void expect_selection(SquareFace &sq, double *bands, int code, bool (*want)(const std::vector<double> &),
                      const char *what)
{
    double *bl[1] = {bands};
    const int codes[1] = {code};
    int count = -1, cap = -1;
    double **arr = nullptr;
    ASSERT_EQ(pset_face_select(sq.cloud.get(), 0, nullptr, sq.face->srf, sq.face, 1, sq.counts, bands ? bl : nullptr,
                               codes, &count, &cap, &arr),
              0)
        << what;
    std::vector<double *> expect;
    int i = 0;
    for (ks_cpoint *c = sq.cloud->cp1; c; c = c->next, ++i)
        if (want(sq.pts[i]))
            expect.push_back(c->P);
    ASSERT_EQ(count, static_cast<int>(expect.size())) << what;
    EXPECT_EQ(cap, (count + 99) / 100 * 100) << what;
    for (int k = 0; k < count; ++k)
        EXPECT_EQ(arr[k], expect[k]) << what << " " << k;
    void *v = arr;
    ks_dal_mem(&v, sizeof(double *) * static_cast<size_t>(cap));
}

TEST(PsetFaceSelect, InsideTheLoopsAndBands)
{
    SquareFace sq;
    expect_selection(sq, nullptr, 1, inside, "no bands");
    // Bands read exactly counts[0] values: a vector of that size lets the
    // address checker catch a read past them.
    std::vector<double> none(4, 0.0);
    expect_selection(sq, none.data(), 1, inside, "bands all 0");
    std::vector<double> tiny = {0.5 * 1e-6, -0.5 * 1e-6, 0, 0};
    expect_selection(sq, tiny.data(), 1, inside, "bands below the distance tolerance");
    std::vector<double> widen = {0.5, 0, 0, 0};
    expect_selection(
        sq, widen.data(), 1,
        [](const std::vector<double> &p) { return inside(p) || seg_dist(p[0], p[1], kSides[0][0], kSides[0][1]) <= 0.5; },
        "+0.5 on the bottom");
    std::vector<double> narrow = {0, -0.5, 0, 0};
    expect_selection(
        sq, narrow.data(), 1,
        [](const std::vector<double> &p) { return inside(p) && seg_dist(p[0], p[1], kSides[1][0], kSides[1][1]) > 0.5; },
        "-0.5 on the right");
    // A backward code pairs the bands with the edges from the first one
    // backwards: bottom, left, top, right.
    std::vector<double> second = {0, 0.5, 0, 0};
    expect_selection(
        sq, second.data(), -1,
        [](const std::vector<double> &p) { return inside(p) || seg_dist(p[0], p[1], kSides[3][0], kSides[3][1]) <= 0.5; },
        "+0.5 on the second edge walked backwards");
    expect_selection(
        sq, second.data(), 1,
        [](const std::vector<double> &p) { return inside(p) || seg_dist(p[0], p[1], kSides[1][0], kSides[1][1]) <= 0.5; },
        "+0.5 on the second edge walked forwards");
    std::vector<double> both = {0.5, -0.5, 0.5, 0};
    expect_selection(
        sq, both.data(), 1,
        [](const std::vector<double> &p) {
            if (inside(p))
                return seg_dist(p[0], p[1], kSides[1][0], kSides[1][1]) > 0.5;
            return seg_dist(p[0], p[1], kSides[0][0], kSides[0][1]) <= 0.5 ||
                   seg_dist(p[0], p[1], kSides[2][0], kSides[2][1]) <= 0.5;
        },
        "widen bottom and top, narrow right");
}

// A loop of one curve holds one band: the walk stops there even though the
// face's boundary has four edges.
TEST(PsetFaceSelect, NeverReadsPastTheLoopsBands)
{
    SquareFace sq;
    sq.counts[0] = 1;
    std::vector<double> one = {0.5};
    double *bl[1] = {one.data()};
    const int codes[1] = {1};
    int count = 0, cap = 0;
    double **arr = nullptr;
    ASSERT_EQ(pset_face_select(sq.cloud.get(), 0, nullptr, sq.face->srf, sq.face, 1, sq.counts, bl, codes, &count,
                               &cap, &arr),
              0);
    int want = 0;
    for (const auto &p : sq.pts)
        want += inside(p) || seg_dist(p[0], p[1], kSides[0][0], kSides[0][1]) <= 0.5;
    EXPECT_EQ(count, want);
    void *v = arr;
    ks_dal_mem(&v, sizeof(double *) * static_cast<size_t>(cap));
}

TEST(PsetFaceSelect, RegionsAndRegionErrors)
{
    SquareFace sq;
    const int codes[1] = {1};
    pset_region half{{2, 0, 0}, {1, 0, 0}, 0.0}; // x < 2
    int count = 0, cap = 0;
    double **arr = nullptr;
    ASSERT_EQ(pset_face_select(sq.cloud.get(), 1, &half, sq.face->srf, sq.face, 1, sq.counts, nullptr, codes, &count,
                               &cap, &arr),
              0);
    int want = 0;
    for (const auto &p : sq.pts)
        want += inside(p) && p[0] < 2;
    EXPECT_EQ(count, want);
    void *v = arr;
    ks_dal_mem(&v, sizeof(double *) * static_cast<size_t>(cap));
    // Every point outside the region: nothing taken, still success.
    pset_region away{{-10, 0, 0}, {1, 0, 0}, 0.0};
    ASSERT_EQ(pset_face_select(sq.cloud.get(), 1, &away, sq.face->srf, sq.face, 1, sq.counts, nullptr, codes, &count,
                               &cap, &arr),
              0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(arr, nullptr);
    for (int mode : {7, -7, 1}) {
        const pset_region *g = mode == 1 ? nullptr : &half;
        EXPECT_EQ(pset_face_select(sq.cloud.get(), mode, g, sq.face->srf, sq.face, 1, sq.counts, nullptr, codes,
                                   &count, &cap, &arr),
                  4)
            << mode;
        EXPECT_EQ(count, 0);
        EXPECT_EQ(cap, 0);
        EXPECT_EQ(arr, nullptr);
    }
}

TEST(PsetFaceSelect, RefusedAllocationsLeaveNothing)
{
    SquareFace sq; // 64 points inside, more with the band: two blocks
    std::vector<double> widen = {1.0, 0, 1.0, 0};
    double *bl[1] = {widen.data()};
    const int codes[1] = {1};
    int ref = 0, cap = 0;
    double **arr = nullptr;
    ASSERT_EQ(pset_face_select(sq.cloud.get(), 0, nullptr, sq.face->srf, sq.face, 1, sq.counts, bl, codes, &ref, &cap,
                               &arr),
              0);
    ASSERT_GT(ref, 100);
    void *v = arr;
    ks_dal_mem(&v, sizeof(double *) * static_cast<size_t>(cap));
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        int count = -1;
        const int rc = pset_face_select(sq.cloud.get(), 0, nullptr, sq.face->srf, sq.face, 1, sq.counts, bl, codes,
                                        &count, &cap, &arr);
        if (rc == 0) {
            EXPECT_EQ(count, ref) << k;
            v = arr;
            ks_dal_mem(&v, sizeof(double *) * static_cast<size_t>(cap));
            EXPECT_EQ(mem.live(), 0u) << k;
            if (mem.refusals() == 0)
                break;
            continue;
        }
        EXPECT_EQ(rc, 4) << k;
        EXPECT_EQ(count, 0) << k;
        EXPECT_EQ(arr, nullptr) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

} // namespace
