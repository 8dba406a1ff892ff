// Placing a uv curve that runs along a square face's boundary onto the
// trimming edges of the matching face of a shell.
#include <gtest/gtest.h>

#include <vector>

#include "extensions/uv_curve_on_shell_boundary.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology/records/topology_builders.h"
#include "topology_fixtures.h"

namespace {

// A shell of two faces: first a unit square lifted to z = 1 (same uv, other
// place), then a copy of the unit square face f on z = 0.
struct Scene {
    ks_face *f = nullptr;
    ks_shell *sh = nullptr;
    ks_face *match = nullptr;
    Scene()
    {
        f = topotest::polygon_face(topotest::unit_square_ccw());
        SurfacePtr lifted = srftest::unit_grid(1, 1, 1.0);
        ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, topotest::polygon_ring(topotest::unit_square_ccw()));
        ks_face *other = ks_bld_face(nullptr, nullptr, nullptr, lifted.release(), 0, 0, bnd);
        match = static_cast<ks_face *>(ks_copy(f));
        other->next = other->prev = match;
        match->next = match->prev = other;
        sh = ks_bld_sh(nullptr, nullptr, nullptr, 0, other);
    }
    ~Scene()
    {
        ks_ob *ob = sh;
        ks_delete(&ob);
        topotest::free_hand_face(f);
    }
    std::vector<ks_tedge *> edges() { return topotest::edges_of(match); }
};

struct Answer {
    int ok = -1, count = -1, dir = 0;
    ks_face *face = nullptr;
    ks_tedge *first = nullptr, *last = nullptr;
    double t_first = -1, t_last = -1;
};

Answer place(Scene &sc, const std::vector<std::vector<double>> &pts)
{
    std::vector<double> knots;
    for (size_t i = 0; i < pts.size(); ++i)
        knots.push_back(static_cast<double>(i));
    ks_spline *q = make_spline(2, 1, knots, pts);
    Answer a;
    a.ok = ks_map_uv_crv_to_sh_bnd(sc.f, q, sc.sh, &a.face, &a.count, &a.first, &a.last, &a.t_first,
                                   &a.t_last, &a.dir);
    ks_db_bs(&q);
    return a;
}

TEST(UvCurveOnShellBoundary, TwoConsecutiveEdgesBothWays)
{
    Scene sc;
    const std::vector<ks_tedge *> e = sc.edges();
    ASSERT_EQ(e.size(), 4u);
    Answer a = place(sc, {{0.5, 0}, {1, 0}, {1, 0.5}});
    EXPECT_EQ(a.ok, 1);
    EXPECT_EQ(a.face, sc.match);
    EXPECT_EQ(a.count, 2);
    EXPECT_EQ(a.dir, 1);
    EXPECT_EQ(a.first, e[0]);
    EXPECT_EQ(a.last, e[1]);
    EXPECT_NEAR(a.t_first, 0.5, 1e-9);
    EXPECT_NEAR(a.t_last, 0.5, 1e-9);

    Answer b = place(sc, {{1, 0.5}, {1, 0}, {0.5, 0}});
    EXPECT_EQ(b.ok, 1);
    EXPECT_EQ(b.count, 2);
    EXPECT_EQ(b.dir, -1);
    EXPECT_EQ(b.first, e[1]);
    EXPECT_EQ(b.last, e[0]);
    EXPECT_NEAR(b.t_first, 0.5, 1e-9);
    EXPECT_NEAR(b.t_last, 0.5, 1e-9);
}

TEST(UvCurveOnShellBoundary, EndsAtCornersBelongToTheEdgesTravelled)
{
    Scene sc;
    const std::vector<ks_tedge *> e = sc.edges();
    // From corner (0, 0) round to corner (1, 1): starts on edge 0 at its
    // start, ends on edge 1 at its end, not on edges 3 and 2 that meet
    // there.
    Answer a = place(sc, {{0, 0}, {1, 0}, {1, 1}});
    EXPECT_EQ(a.ok, 1);
    EXPECT_EQ(a.dir, 1);
    EXPECT_EQ(a.first, e[0]);
    EXPECT_NEAR(a.t_first, 0.0, 1e-12);
    EXPECT_EQ(a.last, e[1]);
    EXPECT_NEAR(a.t_last, 1.0, 1e-12);
    EXPECT_EQ(a.count, 2);
    // The same reversed: starts on edge 1 at its end, ends on edge 0 at its
    // start.
    Answer b = place(sc, {{1, 1}, {1, 0}, {0, 0}});
    EXPECT_EQ(b.ok, 1);
    EXPECT_EQ(b.dir, -1);
    EXPECT_EQ(b.first, e[1]);
    EXPECT_NEAR(b.t_first, 1.0, 1e-12);
    EXPECT_EQ(b.last, e[0]);
    EXPECT_NEAR(b.t_last, 0.0, 1e-12);
    EXPECT_EQ(b.count, 2);
    // Three sides, across the loop's start: u-min, v-min, u-max.
    Answer c = place(sc, {{0, 0.5}, {0, 0}, {1, 0}, {1, 0.5}});
    EXPECT_EQ(c.ok, 1);
    EXPECT_EQ(c.dir, 1);
    EXPECT_EQ(c.first, e[3]);
    EXPECT_EQ(c.last, e[1]);
    EXPECT_EQ(c.count, 3);
    // Along one edge only.
    Answer d = place(sc, {{0.9, 1}, {0.2, 1}});
    EXPECT_EQ(d.ok, 1);
    EXPECT_EQ(d.dir, 1);
    EXPECT_EQ(d.first, e[2]);
    EXPECT_EQ(d.last, e[2]);
    EXPECT_EQ(d.count, 1);
}

TEST(UvCurveOnShellBoundary, CurvesOffTheBoundary)
{
    Scene sc;
    // Leaves the boundary in its middle.
    Answer a = place(sc, {{0.5, 0}, {0.6, 0.5}, {1, 0.5}});
    EXPECT_EQ(a.ok, 0);
    EXPECT_EQ(a.face, sc.match);
    // On the boundary in the middle, but its start inside the face.
    Answer b = place(sc, {{0.5, 0.3}, {0.7, 0}, {1, 0}, {1, 0.4}});
    EXPECT_EQ(b.ok, 0);
    // Within the tolerance (1e-4 of the domain's sides) of the boundary.
    Answer c = place(sc, {{0.5, 5e-5}, {1 - 5e-5, 5e-5}, {1 - 5e-5, 0.5}});
    EXPECT_EQ(c.ok, 1);
    EXPECT_EQ(c.count, 2);
}

TEST(UvCurveOnShellBoundary, NoMatchingFaceOrArguments)
{
    Scene sc;
    // A shell holding only the lifted face.
    ks_face *lifted = sc.sh->face0;
    ks_spline *q = make_spline(2, 1, {0, 1, 2}, {{0.5, 0}, {1, 0}, {1, 0.5}});
    ks_face *far = topotest::polygon_face(topotest::unit_square_ccw(), 0, 0, 1, 0, 1);
    ks_shell *lone = ks_bld_sh(nullptr, nullptr, nullptr, 0, nullptr);
    ks_face *face = reinterpret_cast<ks_face *>(1);
    ks_tedge *first = nullptr, *last = nullptr;
    double t0 = 0, t1 = 0;
    int count = 7, dir = 0;
    EXPECT_EQ(ks_map_uv_crv_to_sh_bnd(far, q, lone, &face, &count, &first, &last, &t0, &t1, &dir), 0)
        << "a shell without faces";
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(dir, 1);
    (void)lifted;
    EXPECT_EQ(ks_map_uv_crv_to_sh_bnd(nullptr, q, sc.sh, &face, &count, &first, &last, &t0, &t1, &dir), 0);
    EXPECT_EQ(ks_map_uv_crv_to_sh_bnd(sc.f, nullptr, sc.sh, &face, &count, &first, &last, &t0, &t1, &dir), 0);
    EXPECT_EQ(ks_map_uv_crv_to_sh_bnd(sc.f, q, nullptr, &face, &count, &first, &last, &t0, &t1, &dir), 0);
    EXPECT_EQ(ks_map_uv_crv_to_sh_bnd(sc.f, q, sc.sh, nullptr, &count, &first, &last, &t0, &t1, &dir), 0);
    // A face on a shifted copy of the plane: the surfaces part.
    SurfacePtr shifted = srftest::unit_grid(1, 1, 0.0, 0.5, 0.0);
    ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, topotest::polygon_ring(topotest::unit_square_ccw()));
    ks_face *moved = ks_bld_face(nullptr, nullptr, nullptr, shifted.release(), 0, 0, bnd);
    ks_shell *other = ks_bld_sh(nullptr, nullptr, nullptr, 0, moved);
    EXPECT_EQ(ks_map_uv_crv_to_sh_bnd(sc.f, q, other, &face, &count, &first, &last, &t0, &t1, &dir), 0);
    EXPECT_EQ(face, nullptr);
    ks_ob *ob = other;
    ks_delete(&ob);
    ob = lone;
    ks_delete(&ob);
    topotest::free_hand_face(far);
    ks_db_bs(&q);
}

TEST(UvCurveOnShellBoundary, RefusedAllocationsAnswerZeroOrTheSame)
{
    Scene sc;
    const Answer ref = place(sc, {{0.5, 0}, {1, 0}, {1, 0.5}});
    ASSERT_EQ(ref.ok, 1);
    ks_spline *q = make_spline(2, 1, {0, 1, 2}, {{0.5, 0}, {1, 0}, {1, 0.5}});
    // A first run outside the sweep leaves the caches the inputs keep (the
    // boxes of q and the pcurves), which are not the run's to free.
    {
        Answer a;
        ASSERT_EQ(ks_map_uv_crv_to_sh_bnd(sc.f, q, sc.sh, &a.face, &a.count, &a.first, &a.last, &a.t_first,
                                          &a.t_last, &a.dir),
                  1);
    }
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        Answer a;
        a.ok = ks_map_uv_crv_to_sh_bnd(sc.f, q, sc.sh, &a.face, &a.count, &a.first, &a.last, &a.t_first,
                                       &a.t_last, &a.dir);
        const bool refused = mem.refusals() > 0;
        if (a.ok) {
            EXPECT_EQ(a.count, ref.count) << k;
            EXPECT_EQ(a.first, ref.first) << k;
            EXPECT_EQ(a.last, ref.last) << k;
            EXPECT_EQ(a.dir, ref.dir) << k;
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused) {
            EXPECT_EQ(a.ok, 1);
            break;
        }
    }
    ks_db_bs(&q);
}

} // namespace
