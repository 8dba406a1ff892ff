// Two-curve lists: the ring of (uv curve, 3D curve) nodes, the uv-to-3D
// builder and the 3D-to-uv builder with its side, seam and pole handling,
// checked against the surfaces' own points.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "analytic_surfaces.h"
#include "ks_test.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_attributes.h"
#include "curve/records/curve_list_append.h"
#include "curve/conics/circular_arcs.h"
#include "curve/records/curve_records.h"
#include "refused_allocations.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology/records/two_curve_lists.h"
#include "topology_fixtures.h"

namespace {

using V = std::vector<double>;

// Sets the process-wide projection fixes for one test and puts them back
// off, their start-up setting, when the test ends.
struct ProjectionFixes {
    // The earlier setting is not saved, so these guards must not be nested: the inner one's end
    // would switch the fixes off for the outer one too. The tests that try both settings build a
    // new guard in each loop pass.
    explicit ProjectionFixes(int on) { ks_use_prj_cvsrf_fixes(on); }
    ~ProjectionFixes() { ks_use_prj_cvsrf_fixes(0); }
};

// Walks the ring by next from its head back to the head, so the vector holds the nodes in the
// order they were appended. A null list gives an empty vector, which lets the tests count pairs
// with nodes(list).size() even where none were made. The cap of 1000 ends the walk on a ring that
// does not lead back to its head.
std::vector<ks_2crvl *> nodes(ks_2crvl *list)
{
    std::vector<ks_2crvl *> out;
    if (!list)
        return out;
    ks_2crvl *n = list;
    do {
        out.push_back(n);
        // Checked on every step, the closing one from the last node to the head included. A single
        // node must therefore be its own next and its own prev.
        EXPECT_EQ(n->next->prev, n);
        n = n->next;
    } while (n != list && out.size() < 1000);
    return out;
}

// The two values start as NaN, so if the call fails without writing them, a direct comparison with
// the result fails as well, since NaN satisfies none of the ordered comparisons.
V domain(ks_curve *c)
{
    V d(2, NAN);
    EXPECT_EQ(ks_dom_def_crv(c, d.data()), 0);
    return d;
}

// The buffer is sized from the curve's own dimension, so the same helper gives (u, v) for a uv
// curve and (x, y, z) for a 3D one. Any answer of zero or more from the evaluator counts as
// success.
V at(ks_curve *c, double t)
{
    V P(static_cast<size_t>(c->dim), NAN);
    EXPECT_GE(ks_eval1_0(t, c, P.data()), 0);
    return P;
}

V srf_at(ks_surface *s, double u, double v)
{
    V P(3, NAN);
    EXPECT_GE(ks_eval2_0(u, v, s, P.data()), 0);
    return P;
}

// The length of a sets how many coordinates are compared, so b must have at least as many. Both
// must be points of the same space: a uv point has to go through srf_at before it can be measured
// against a 3D one.
double dist(const V &a, const V &b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// How far the pair's curves stray from each other through the surface: the
// largest distance from the surface image of a uv sample to the 3D curve,
// and from a 3D sample to the surface.  The fitted 3D curve need not share
// the uv curve's parametrisation, so points are matched geometrically.
double pair_gap(ks_surface *s, const ks_2crvl *n, int samples = 40)
{
    const V d = domain(n->uvcrv), dx = domain(n->xyzcrv);
    double worst = 0;
    // The upper bound is included, so 40 samples mean 41 points with both ends among them. On the
    // domain [0, 1] these are 0, 0.025, 0.05 and so on up to 1.
    for (int i = 0; i <= samples; ++i) {
        const V uv = at(n->uvcrv, d[0] + (d[1] - d[0]) * i / samples);
        const V S = srf_at(s, uv[0], uv[1]);
        double t = NAN;
        EXPECT_GE(ks_close_point(n->xyzcrv, S.data(), &t), 0);
        // std::fmax passes over a NaN operand, so a failed evaluation does not show in the
        // returned gap. It shows through the expectations inside at and srf_at and on the two
        // closest-point calls.
        worst = std::fmax(worst, dist(S, at(n->xyzcrv, t)));
        // The second direction is needed because the first cannot see a 3D curve that runs on past
        // the image of the uv curve or bulges off the surface between matched points. Here the
        // sample is taken on the 3D curve's own domain and its nearest surface point is looked up.
        const V P = at(n->xyzcrv, dx[0] + (dx[1] - dx[0]) * i / samples);
        double w[2] = {NAN, NAN};
        EXPECT_GE(rma_clspt_srf(s, P.data(), 0, w), 0);
        worst = std::fmax(worst, dist(P, srf_at(s, w[0], w[1])));
    }
    return worst;
}

// The same matched at equal parameters: for 3D curves that are pieces of
// the input, whose parameters the uv curve follows.
double same_parameter_gap(ks_surface *s, const ks_2crvl *n, int samples = 40)
{
    // Only the uv curve's domain is read and both curves are evaluated at the same t, so this
    // suits pairs whose curves share one domain. A pair that matches as a shape but runs at
    // another speed gets a large gap here and a small one from pair_gap.
    const V d = domain(n->uvcrv);
    double worst = 0;
    for (int i = 0; i <= samples; ++i) {
        const double t = d[0] + (d[1] - d[0]) * i / samples;
        const V uv = at(n->uvcrv, t);
        worst = std::fmax(worst, dist(at(n->xyzcrv, t), srf_at(s, uv[0], uv[1])));
    }
    return worst;
}

// A full circle of radius 1 about z at height h, starting at angle a0 (in
// quarter turns), four rational quadratic arcs over [0, 1].
ks_curve *circle(double h, int quarter0)
{
    const anasrf::Circle c = anasrf::circle(4);
    V pts;
    const int n = static_cast<int>(c.x.size());
    for (int i = 0; i < n; ++i) {
        // The last point repeats the first, so the index wraps at n - 1 and the duplicate is not
        // used twice in a row. Each quarter takes two points. With the nine points that the ten
        // knots call for and quarter0 = 1, i = 0 gives k = 2, i = 6 gives k = 0, and i = 8 gives k
        // = 2 again, which closes the circle.
        const int k = (i + 2 * quarter0) % (n - 1);
        pts.insert(pts.end(), {c.x[k], c.y[k], h, c.w[k]});
    }
    return curve_of_spline(make_spline(3, 2, 1, 0, {0, 0, .25, .25, .5, .5, .75, .75, 1, 1}, pts));
}

// The point of the circle above at t, from its own arcs.
V circle_point(ks_curve *c, double t) { return at(c, t); }

// The unit square [0, 1]^2 in the plane z = 0, u along x, v along y.
SurfacePtr square() { return srftest::unit_grid(1, 1); }

// Frees the list together with its curves at the end of the scope, also when an ASSERT leaves the
// test early. Tests that check mem.live() put it in an inner block, or free the list by hand, so
// that the curves are gone before the count is read. An empty list is accepted.
struct Owned {
    ks_2crvl *list = nullptr;
    ~Owned() { ks_db_2crvl(&list, 1); }
};

// ----------------------------------------------------------------- nodes

TEST(TwoCurveList, RingKeepsTheOrderOfAppendingAndFreesCurvesOnlyWhenAsked)
{
    KsCountingMemory mem;
    ks_curve *a = topotest::line({0, 0}, {1, 0}), *b = topotest::line({0, 0, 0}, {1, 0, 0});
    ks_curve *c = topotest::line({0, 1}, {1, 1}), *d = topotest::line({0, 1, 0}, {1, 1, 0});
    ks_2crvl *one = ks_bld_2crvl(a, b);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->next, one);
    EXPECT_EQ(one->prev, one);
    EXPECT_EQ(one->uvcrv, a);
    EXPECT_EQ(one->xyzcrv, b);
    // With 0 just the node goes. The curves a and b are still alive and are used again in the
    // lists below.
    ks_db_2crvl(&one, 0);
    EXPECT_EQ(one, nullptr);

    ks_2crvl *list = nullptr;
    // The return value is the head as it was before the call: null for the first append, which
    // sets list to the new node, and the unchanged head for the later ones.
    EXPECT_EQ(ks_append_crvs_2crvl(&list, a, b), nullptr);
    ASSERT_NE(list, nullptr);
    ks_2crvl *first = list;
    EXPECT_EQ(ks_append_crvs_2crvl(&list, c, d), first);
    // A curve may stand in two nodes and a pair may lack its 3D curve. Because a is held twice
    // here, this ring is released with 0 further down and a fresh one is built for the test that
    // frees the curves.
    EXPECT_EQ(ks_append_crvs_2crvl(&list, a, nullptr), first);
    EXPECT_EQ(list, first);
    const auto ring = nodes(list);
    ASSERT_EQ(ring.size(), 3u);
    EXPECT_EQ(ring[0]->uvcrv, a);
    EXPECT_EQ(ring[1]->uvcrv, c);
    EXPECT_EQ(ring[2]->uvcrv, a);
    EXPECT_EQ(ring[2]->xyzcrv, nullptr);
    // The head's prev is the last node, so the tail can be reached without walking the ring.
    EXPECT_EQ(list->prev, ring[2]);
    ks_db_2crvl(&list, 0); // the curves stay with the caller
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(domain(a)[1], 1.0);

    ks_append_crvs_2crvl(&list, a, b);
    ks_append_crvs_2crvl(&list, c, d);
    // With 1 the four curves go with the nodes. The live count of zero below then covers the
    // earlier node-only releases too, since a node left behind by any of them would still be
    // counted.
    ks_db_2crvl(&list, 1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(mem.live(), 0u);

    ks_db_2crvl(nullptr, 1);
    ks_db_2crvl(&list, 1);
    EXPECT_EQ(ks_append_crvs_2crvl(nullptr, nullptr, nullptr), nullptr);
}

// fail_once(0) refuses the very next allocation. Both an empty and a filled list are tried,
// because the new node has to exist before the head or any link may change.
TEST(TwoCurveList, RefusedNodeLeavesTheListAsItWas)
{
    KsCountingMemory mem;
    ks_2crvl *list = nullptr;
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_2crvl(nullptr, nullptr), nullptr);
    mem.fail_once(0);
    // Null is also what a successful first append returns, so the answer alone does not tell a
    // refusal from a success. The list still being null is what shows that nothing was added.
    EXPECT_EQ(ks_append_crvs_2crvl(&list, nullptr, nullptr), nullptr);
    EXPECT_EQ(list, nullptr);
    ks_append_crvs_2crvl(&list, nullptr, nullptr);
    ks_2crvl *first = list;
    mem.fail_once(0);
    EXPECT_EQ(ks_append_crvs_2crvl(&list, nullptr, nullptr), nullptr);
    EXPECT_EQ(list, first);
    EXPECT_EQ(nodes(list).size(), 1u);
    ks_db_2crvl(&list, 0);
    EXPECT_EQ(mem.live(), 0u);
}

// The call answers the new setting reduced to 0 or 1, not the previous one: 7 and -1 both give 1.
// The last call leaves the switch at 0, which the tests that do not set it rely on.
TEST(TwoCurveList, SwitchAnswersWhatItWasSetTo)
{
    EXPECT_EQ(ks_use_prj_cvsrf_fixes(7), 1);
    EXPECT_EQ(ks_use_prj_cvsrf_fixes(0), 0);
    EXPECT_EQ(ks_use_prj_cvsrf_fixes(-1), 1);
    EXPECT_EQ(ks_use_prj_cvsrf_fixes(0), 0);
}

// ------------------------------------------------------------ uv to 3D

TEST(TwoCurveUvTo3d, PairsLieOnTheSurface)
{
    KsCountingMemory mem;
    SurfacePtr cyl = srftest::cylinder();
    {
        Owned out;
        ks_curve *uv = topotest::line({0.1, 0.2}, {0.6, 0.8});
        ASSERT_EQ(ks_2d_crv_and_srf_to_2crvl(uv, cyl.get(), 1e-5, &out.list), 0);
        const auto ring = nodes(out.list);
        ASSERT_EQ(ring.size(), 1u);
        // The pair holds the very curve that was passed in, not a copy, so ownership moves to the
        // list and the test must not free uv itself.
        EXPECT_EQ(ring[0]->uvcrv, uv);
        ASSERT_NE(ring[0]->xyzcrv, nullptr);
        EXPECT_EQ(ring[0]->xyzcrv->dim, 3);
        EXPECT_LT(pair_gap(cyl.get(), ring[0]), 1e-4);
        // On the cylinder x^2 + y^2 = 1, z from 0.2 to 0.8.
        const V d = domain(ring[0]->xyzcrv);
        for (int i = 0; i <= 20; ++i) {
            const V P = at(ring[0]->xyzcrv, d[0] + (d[1] - d[0]) * i / 20);
            EXPECT_NEAR(std::hypot(P[0], P[1]), 1.0, 1e-4);
        }
        // On this cylinder v is the height z, so the ends of the uv line, v = 0.2 and v = 0.8,
        // must come back as the z of the 3D curve's ends. That also fixes its direction.
        EXPECT_NEAR(at(ring[0]->xyzcrv, d[0])[2], 0.2, 1e-6);
        EXPECT_NEAR(at(ring[0]->xyzcrv, d[1])[2], 0.8, 1e-6);
    }
    cyl.reset();
    EXPECT_EQ(mem.live(), 0u);
}

// Each line is made inside the call and no one else holds it, so the zero live count at the end
// shows that the builder releases its curve on failure too. The cases are a missing surface, a NaN
// tolerance, a missing list pointer and a missing curve. The failure answer is 1 here, where the
// 3D-to-uv builder answers -1.
TEST(TwoCurveUvTo3d, FailuresDropTheCurve)
{
    KsCountingMemory mem;
    SurfacePtr plane = square();
    Owned out;
    EXPECT_EQ(ks_2d_crv_and_srf_to_2crvl(topotest::line({0, 0}, {1, 1}), nullptr, 1e-5, &out.list), 1);
    EXPECT_EQ(ks_2d_crv_and_srf_to_2crvl(topotest::line({0, 0}, {1, 1}), plane.get(), NAN, &out.list), 1);
    EXPECT_EQ(ks_2d_crv_and_srf_to_2crvl(topotest::line({0, 0}, {1, 1}), plane.get(), 1e-5, nullptr), 1);
    EXPECT_EQ(ks_2d_crv_and_srf_to_2crvl(nullptr, plane.get(), 1e-5, &out.list), 1);
    EXPECT_EQ(out.list, nullptr);
    plane.reset();
    EXPECT_EQ(mem.live(), 0u);
}

TEST(TwoCurveUvTo3d, RefusedMemoryAnswersOneAndLeaksNothing)
{
    KsCountingMemory mem;
    SurfacePtr cyl = srftest::cylinder();
    // Each pass lets k allocations through and refuses the next one, so the refusal moves step by
    // step through the whole build. The loop ends at the first k that the build no longer reaches,
    // when refusals() is still zero and the full result is expected.
    for (long k = 0;; ++k) {
        ks_2crvl *list = nullptr;
        ks_curve *uv = topotest::line({0.1, 0.2}, {0.6, 0.8});
        // Counted after the uv curve is made, so the baseline includes it. Once the list has been
        // freed the count must be strictly below the baseline, whether the builder dropped the
        // curve itself or handed it to the list.
        const size_t live = mem.live();
        mem.fail_once(k);
        const int r = ks_2d_crv_and_srf_to_2crvl(uv, cyl.get(), 1e-5, &list);
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(nodes(list).size(), 1u);
            ks_db_2crvl(&list, 1);
            break;
        }
        // A refusal a service recovers from may still give the pair.
        if (r == 0) {
            EXPECT_EQ(nodes(list).size(), 1u) << k;
        } else {
            EXPECT_EQ(r, 1) << k;
            EXPECT_EQ(list, nullptr) << k;
            EXPECT_LT(mem.live(), live) << k; // the uv curve went too
        }
        ks_db_2crvl(&list, 1);
        EXPECT_LT(mem.live(), live) << k;
    }
    cyl.reset();
    EXPECT_EQ(mem.live(), 0u);
}

TEST(TwoCurveUvTo3d, ListIsSplitAtTangentBreaksThenMapped)
{
    KsCountingMemory mem;
    SurfacePtr cyl = srftest::cylinder();
    {
        // A degree 1 curve with its corner at t = 1, at uv (0.3, 0.5). The split there gives two
        // pieces, and with the smooth line appended next the list grows from two members to three.
        ks_crvs_list *uvs = ks_bld_crvl(topotest::spline_curve(1, {0, 1, 2}, {{0.1, 0.1}, {0.3, 0.5}, {0.6, 0.5}}));
        ASSERT_NE(uvs, nullptr);
        ks_crvl_app_crv(uvs, topotest::line({0.7, 0.1}, {0.9, 0.9}));
        Owned out;
        ASSERT_EQ(ks_2d_crvlist_and_srf_to_2crvl(uvs, cyl.get(), 1e-5, &out.list), 0);
        EXPECT_EQ(uvs->n, 3); // the caller's list was split in place
        const auto ring = nodes(out.list);
        ASSERT_EQ(ring.size(), 3u);
        for (const ks_2crvl *n : ring) {
            EXPECT_LT(pair_gap(cyl.get(), n), 1e-4);
            // The list kept its own curves: the pairs hold copies.
            for (ks_crvs *cell = uvs->crvs0; cell; cell = cell->next)
                EXPECT_NE(cell->crv, n->uvcrv);
        }
        // The first piece ends at the corner, u = 0.3, which shows that the pairs follow the order
        // of the list and that the cut is at the break itself.
        EXPECT_NEAR(at(ring[0]->uvcrv, domain(ring[0]->uvcrv)[1])[0], 0.3, 1e-9);
        ks_db_crvl(&uvs);

        // A null list and a list without members are both an empty job: the answer is 0 and the
        // pairs already in out stay as they are.
        EXPECT_EQ(ks_2d_crvlist_and_srf_to_2crvl(nullptr, cyl.get(), 1e-5, &out.list), 0);
        ks_crvs_list *empty = ks_bld_crvl(nullptr);
        EXPECT_EQ(ks_2d_crvlist_and_srf_to_2crvl(empty, cyl.get(), 1e-5, &out.list), 0);
        // A member that cannot be mapped is missing and told.
        ks_crvs_list *bad = ks_bld_crvl(topotest::line({0.1, 0.1}, {0.2, 0.2}));
        // The NaN tolerance makes the mapping fail. The answer turns to 1, but the three pairs
        // gathered before are kept, so a caller may go on using the output list after a failure.
        EXPECT_EQ(ks_2d_crvlist_and_srf_to_2crvl(bad, cyl.get(), NAN, &out.list), 1);
        EXPECT_EQ(nodes(out.list).size(), 3u);
        ks_db_crvl(&bad);
        ks_db_crvl(&empty);
    }
    cyl.reset();
    EXPECT_EQ(mem.live(), 0u);
}

// ------------------------------------------------------------ 3D to uv

TEST(TwoCurve3dToUv, CircleCrossingTheSeamIsSplitThere)
{
    SurfacePtr cyl = srftest::cylinder();
    for (int keep3d : {1, 0}) {
        SCOPED_TRACE(keep3d);
        Owned out;
        ks_curve *c = circle(0.5, 1); // from (0, 1, 0.5), u = 0.25
        // The builder takes c over and may release it, so the comparisons further down need a copy
        // of their own.
        CurvePtr ref(ks_crv_copy(c, nullptr));
        ASSERT_EQ(ks_3d_crv_and_srf_to_2crvl(c, cyl.get(), keep3d, 1e-5, &out.list), 0);
        const auto ring = nodes(out.list);
        ASSERT_EQ(ring.size(), 2u);
        const V d0 = domain(ring[0]->uvcrv), d1 = domain(ring[1]->uvcrv);
        const V a0 = at(ring[0]->uvcrv, d0[0]), b0 = at(ring[0]->uvcrv, d0[1]);
        const V a1 = at(ring[1]->uvcrv, d1[0]), b1 = at(ring[1]->uvcrv, d1[1]);
        EXPECT_NEAR(a0[0], 0.25, 1e-6);
        EXPECT_NEAR(b0[0], 1.0, 1e-12); // runs up to the seam at umax
        EXPECT_NEAR(a1[0], 0.0, 1e-12); // and on from it at umin
        EXPECT_NEAR(b1[0], 0.25, 1e-6);
        for (const V &p : {a0, b0, a1, b1})
            EXPECT_NEAR(p[1], 0.5, 1e-6);
        // The split is at the seam point (1, 0, 0), reached at t = 0.75.
        EXPECT_NEAR(d0[1], 0.75, 1e-9);
        // The second piece starts at the parameter where the first one ends. The pieces keep the
        // parameters of the input circle, so no stretch is lost or covered twice.
        EXPECT_NEAR(d1[0], d0[1], 1e-12);
        for (const ks_2crvl *n : ring) {
            EXPECT_LT(pair_gap(cyl.get(), n), 1e-4);
            // The check at equal parameters is made when the 3D curve is a piece of the input,
            // whose parameters the uv curve follows. With keep3d at 0 just the geometric match is
            // required.
            if (keep3d) {
                EXPECT_LT(same_parameter_gap(cyl.get(), n), 1e-4);
            }
            // uv increases along the piece: no jump across the seam inside.
            const V d = domain(n->uvcrv);
            // Starts below the surface's smallest u, which is 0, so the first sample passes and
            // the later ones are compared with their forerunner.
            double last = -1;
            for (int i = 0; i <= 20; ++i) {
                const double u = at(n->uvcrv, d[0] + (d[1] - d[0]) * i / 20)[0];
                EXPECT_GE(u, last - 1e-9);
                last = u;
            }
        }
        if (keep3d) {
            // The 3D curves are the pieces of the input circle.
            for (const ks_2crvl *n : ring) {
                const V d = domain(n->xyzcrv);
                for (int i = 0; i <= 10; ++i) {
                    const double t = d[0] + (d[1] - d[0]) * i / 10;
                    EXPECT_LT(dist(at(n->xyzcrv, t), circle_point(ref.get(), t)), 1e-12);
                }
            }
        }
    }
}

// The circle begins and ends at (1, 0), on the seam, where u = 0 and u = 1 describe the same
// point. The start must take 0 and the end 1. Taking the same value at both would fold the uv
// curve back on itself. Nothing crosses the seam in between, so there is one pair.
TEST(TwoCurve3dToUv, CircleStartingOnTheSeamRunsFromUminToUmax)
{
    SurfacePtr cyl = srftest::cylinder();
    Owned out;
    ASSERT_EQ(ks_3d_crv_and_srf_to_2crvl(circle(0.25, 0), cyl.get(), 1, 1e-5, &out.list), 0);
    const auto ring = nodes(out.list);
    ASSERT_EQ(ring.size(), 1u);
    const V d = domain(ring[0]->uvcrv);
    EXPECT_NEAR(at(ring[0]->uvcrv, d[0])[0], 0.0, 1e-12);
    EXPECT_NEAR(at(ring[0]->uvcrv, d[1])[0], 1.0, 1e-12);
    EXPECT_LT(pair_gap(cyl.get(), ring[0]), 1e-4);
}

TEST(TwoCurve3dToUv, KeepingNoneGivesThePushForwardOfTheUvCurve)
{
    SurfacePtr cyl = srftest::cylinder();
    Owned out;
    // A helix-like curve on the cylinder: a quarter circle climbing in z.
    const double w = std::sqrt(0.5);
    // Each group of four is x, y, z and weight, with the weight not multiplied in. The corner
    // point (-1, 1) with weight cos 45 degrees makes the xy part an exact quarter of the unit
    // circle, so the curve lies on the cylinder while z climbs from 0.2 to 0.6.
    ks_curve *c = curve_of_spline(
        make_spline(3, 2, 1, 0, {0, 0, 1, 1}, {0, 1, 0.2, 1, -1, 1, 0.4, w, -1, 0, 0.6, 1}));
    CurvePtr ref(ks_crv_copy(c, nullptr));
    ASSERT_EQ(ks_3d_crv_and_srf_to_2crvl(c, cyl.get(), 0, 1e-6, &out.list), 0);
    const auto ring = nodes(out.list);
    ASSERT_EQ(ring.size(), 1u);
    // The 3D curve is no piece of the input: it is the surface image of the
    // uv curve at the same parameters.
    EXPECT_NE(ring[0]->xyzcrv->bs0->rat, 1);
    EXPECT_LT(pair_gap(cyl.get(), ring[0], 100), 1e-5);
    // The input's end points are kept within the tolerance.
    const V d = domain(ring[0]->xyzcrv);
    EXPECT_LT(dist(at(ring[0]->xyzcrv, d[0]), V{0, 1, 0.2}), 1e-5);
    EXPECT_LT(dist(at(ring[0]->xyzcrv, d[1]), V{-1, 0, 0.6}), 1e-5);
}

TEST(TwoCurve3dToUv, CurveAlongASideIsAStraightLineOnIt)
{
    SurfacePtr plane = square();
    struct Case {
        const char *what;
        double x;     // the line's x
        double u;     // the side's u
    } cases[] = {
        {"on u-min", 0.0, 0.0},
        {"on u-max", 1.0, 1.0},
        {"beyond u-max within tol", 1.0 + 5e-4, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Owned out;
        // The line runs over [0, 3] rather than [0, 1] to show that the uv curve takes over the
        // input's parameters. In the third case x is 5e-4 past the side, within the tolerance of
        // 1e-3, and must be set to u = 1.
        ASSERT_EQ(ks_3d_crv_and_srf_to_2crvl(topotest::line({c.x, 0.2, 0}, {c.x, 0.8, 0}, 0, 3),
                                             plane.get(), 1, 1e-3, &out.list),
                  0);
        const auto ring = nodes(out.list);
        ASSERT_EQ(ring.size(), 1u);
        ks_curve *uv = ring[0]->uvcrv;
        ASSERT_EQ(uv->nbs, 1);
        EXPECT_EQ(uv->bs0->m, 1);
        const V d = domain(uv);
        EXPECT_DOUBLE_EQ(d[0], 0.0);
        EXPECT_DOUBLE_EQ(d[1], 3.0);
        for (int i = 0; i <= 6; ++i) {
            const V p = at(uv, d[0] + (d[1] - d[0]) * i / 6);
            // Compared for exact equality: u has to be the side's own value all the way, not a
            // projected value close to it. v moves evenly, so at i = 3, t = 1.5, it is 0.5.
            EXPECT_EQ(p[0], c.u);
            EXPECT_NEAR(p[1], 0.2 + 0.6 * i / 6, 1e-9);
        }
    }
}

TEST(TwoCurve3dToUv, PartBeyondASideGivesNoPair)
{
    SurfacePtr plane = square();
    struct Case {
        const char *what;
        V A, B;
        size_t pairs;
        double u_end; // u at the end of the first pair
    } cases[] = {
        {"leaves across u-max", {0.5, 0.5, 0}, {1.5, 0.5, 0}, 1, 1.0},
        {"enters across v-min", {0.5, -0.5, 0}, {0.5, 0.5, 0}, 1, 0.5},
        {"wholly beyond", {1.5, 0.2, 0}, {1.5, 0.8, 0}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Owned out;
        // A curve with no part over the surface is not an error: the answer is still 0 and the
        // list simply stays empty. In the first case x passes 1 halfway along the line, so half of
        // it remains and ends at u = 1.
        ASSERT_EQ(ks_3d_crv_and_srf_to_2crvl(topotest::line(c.A, c.B), plane.get(), 1, 1e-3, &out.list), 0);
        const auto ring = nodes(out.list);
        ASSERT_EQ(ring.size(), c.pairs);
        if (!c.pairs)
            continue;
        const V d = domain(ring[0]->uvcrv);
        EXPECT_NEAR(at(ring[0]->uvcrv, d[1])[0], c.u_end, 1e-6);
        // The 3D piece ends where the curve meets the side, within tol.
        const V dx = domain(ring[0]->xyzcrv);
        // Both ends are tested because the cut is at the end of the first curve and at the start
        // of the second.
        for (double t : {dx[0], dx[1]}) {
            const V P = at(ring[0]->xyzcrv, t);
            EXPECT_GE(P[0], -1e-3);
            EXPECT_LE(P[0], 1 + 1e-3);
            EXPECT_GE(P[1], -1e-3);
            EXPECT_LE(P[1], 1 + 1e-3);
        }
        EXPECT_LT(pair_gap(plane.get(), ring[0]), 1e-3);
    }
}

// ------------------------------------- entering and leaving across sides

// Surfaces open in both directions: the plane z = 0 over [0, 4]^2 (uv = xy)
// and the quarter of the unit cylinder about z from angle 0 (u-min) to 90
// degrees (u-max), z in [0, 1] (v).
SurfacePtr plane4() { return srftest::unit_grid(4, 4); }

// Two rows of three points, at z = 0 and z = 1, each an exact quarter circle through the corner
// (1, 1) with weight cos 45 degrees. The surface is linear in v, so v equals z. u goes from 0 to 1
// with the angle but is not proportional to it, which is why the tests measure with angles and
// points instead of expected u values.
SurfacePtr quarter_cylinder()
{
    const double w = std::sqrt(0.5);
    V pts;
    for (int z = 0; z < 2; ++z)
        pts.insert(pts.end(), {1, 0, double(z), 1, 1, 1, double(z), w, 0, 1, double(z), 1});
    return srftest::surface(3, 2, 1, {0, 0, 1, 1}, {0, 1}, pts, 1, 0);
}

// The order carries meaning: the u sides come before the v sides, so side <= kUMax picks the
// coordinate to check. kNone marks an end that lies inside the domain and is skipped before that
// comparison.
enum Side { kNone = -1, kUMin, kUMax, kVMin, kVMax };

// How far a point lies beyond a side of the surface's domain (negative
// inside), from the surface's own geometry.
double beyond(bool cyl, Side side, const V &P)
{
    if (cyl) {
        // The angle from atan2 jumps at 180 degrees. The cylinder cases stay between -23 and 131
        // degrees, clear of that jump, and a new case must do so as well. The result is in radians
        // for the u sides and a length for the v sides, which is fine because the callers use its
        // sign alone.
        const double a = std::atan2(P[1], P[0]);
        switch (side) {
        case kUMin: return -a;
        case kUMax: return a - M_PI / 2;
        case kVMin: return -P[2];
        default: return P[2] - 1.0;
        }
    }
    switch (side) {
    case kUMin: return -P[0];
    case kUMax: return P[0] - 4.0;
    case kVMin: return -P[1];
    default: return P[1] - 4.0;
    }
}

// The parameter where the curve crosses the side, by bisection between a
// parameter beyond it and one inside.
double crossing(ks_curve *c, bool cyl, Side side, double out, double in)
{
    // The parameter out stays beyond the side and in stays not beyond it, whichever of the two is
    // larger, so entries and exits are handled alike. For the line from x = 2 to x = 5 over [0,
    // 3], x is 2 + t and the search closes in on t = 2, where x = 4. Two hundred halvings go past
    // what a double can resolve.
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (out + in);
        (beyond(cyl, side, at(c, mid)) > 0 ? out : in) = mid;
    }
    return 0.5 * (out + in);
}

ks_curve *arc(const V &a, const V &b, const V &c)
{
    int err = 0;
    ks_spline *bs = ks_bs_carc_3pt(a.data(), b.data(), c.data(), 3, &err);
    EXPECT_NE(bs, nullptr) << err;
    return curve_of_spline(bs);
}

// deg is measured from the x axis, so 0 lies on the u-min side of the quarter cylinder and 90 on
// its u-max side. Values outside that range give points on the full cylinder beyond the quarter.
V on_cylinder(double deg, double z)
{
    const double a = deg * M_PI / 180.0;
    return {std::cos(a), std::sin(a), z};
}

TEST(TwoCurve3dToUv, CurvesFromBeyondASideStartOnItAndCurvesLeavingEndOnIt)
{
    struct Case {
        const char *what;
        bool cyl;
        // A maker rather than a curve, because the builder takes its input over and every case is
        // run once for each tolerance.
        std::function<ks_curve *()> make;
        Side enter, leave;
    };
    const Case cases[] = {
        {"line entering across u-min", false, [] { return topotest::line({-1, 1.3, 0}, {2, 2.9, 0}); }, kUMin, kNone},
        {"line entering across u-max", false, [] { return topotest::line({5, 2.6, 0}, {2, 0.8, 0}, 2, 7); }, kUMax, kNone},
        {"line entering across v-min", false, [] { return topotest::line({2.7, -1, 0}, {1.1, 2, 0}); }, kVMin, kNone},
        {"line entering across v-max", false, [] { return topotest::line({0.9, 5, 0}, {3.1, 2, 0}, -1, 2); }, kVMax, kNone},
        {"line leaving across u-min", false, [] { return topotest::line({2, 2.9, 0}, {-1, 1.3, 0}); }, kNone, kUMin},
        {"line leaving across u-max", false, [] { return topotest::line({2, 0.8, 0}, {5, 2.6, 0}, 0, 3); }, kNone, kUMax},
        {"line leaving across v-min", false, [] { return topotest::line({1.1, 2, 0}, {2.7, -1, 0}); }, kNone, kVMin},
        {"line leaving across v-max", false, [] { return topotest::line({3.1, 2, 0}, {0.9, 5, 0}); }, kNone, kVMax},
        {"line across u", false, [] { return topotest::line({-1, 1.3, 0}, {5, 2.9, 0}); }, kUMin, kUMax},
        {"line across v", false, [] { return topotest::line({2.7, 5, 0}, {1.2, -1, 0}, 0, 4); }, kVMax, kVMin},
        {"arc across v", false, [] { return arc({0.6, -0.7, 0}, {2.3, 2.1, 0}, {3.3, 4.9, 0}); }, kVMin, kVMax},
        {"arc in and out across u-max", false, [] { return arc({4.6, 0.7, 0}, {2.9, 2.2, 0}, {4.4, 3.5, 0}); }, kUMax,
         kUMax},
        {"cubic across u", false,
         [] { return topotest::curve(3, 0, 1, {{-0.7, 0.5, 0}, {1.5, 3.9, 0}, {2.5, -0.2, 0}, {4.9, 3.1, 0}}); }, kUMin,
         kUMax},
        {"cylinder arc across u", true, [] { return arc(on_cylinder(-23, 0.4), on_cylinder(41, 0.4), on_cylinder(107, 0.4)); },
         kUMin, kUMax},
        {"cylinder arc entering across u-max", true,
         [] { return arc(on_cylinder(131, 0.7), on_cylinder(97, 0.7), on_cylinder(37, 0.7)); }, kUMax, kNone},
        {"cylinder line across v", true, [] { return topotest::line(on_cylinder(33, -0.37), on_cylinder(33, 1.52)); },
         kVMin, kVMax},
        {"cylinder line leaving across v-min", true, [] { return topotest::line(on_cylinder(61, 0.8), on_cylinder(61, -0.7)); },
         kNone, kVMin},
    };
    for (double tol : {1e-6, 1e-4})
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << " tol " << tol);
            SurfacePtr srf = c.cyl ? quarter_cylinder() : plane4();
            ks_curve *crv = c.make();
            ASSERT_NE(crv, nullptr);
            CurvePtr ref(ks_crv_copy(crv, nullptr));
            const V d = domain(ref.get());
            // A parameter inside the domain after the entry and one before
            // the exit, for the bisections.
            double first_in = NAN, last_in = NAN;
            // A point counts as inside when it is strictly within all four sides. Bisecting from
            // the curve's start to first_in, and from its end to last_in, keeps two crossings of
            // the same side apart, as for the arc that comes in and goes out across u-max.
            for (int i = 0; i <= 1000; ++i) {
                const double t = d[0] + (d[1] - d[0]) * i / 1000;
                const V P = at(ref.get(), t);
                bool inside = true;
                for (Side sd : {kUMin, kUMax, kVMin, kVMax})
                    inside = inside && beyond(c.cyl, sd, P) < 0;
                if (inside) {
                    if (std::isnan(first_in))
                        first_in = t;
                    last_in = t;
                }
            }
            ASSERT_FALSE(std::isnan(first_in));
            Owned out;
            ASSERT_EQ(ks_3d_crv_and_srf_to_2crvl(crv, srf.get(), 1, tol, &out.list), 0);
            const auto ring = nodes(out.list);
            // Every case meets the domain in a single stretch, so there must be one pair whatever
            // the number of sides crossed.
            ASSERT_EQ(ring.size(), 1u);
            const ks_2crvl *n = ring[0];
            const V du = domain(n->uvcrv), dx = domain(n->xyzcrv);
            struct End {
                Side side;
                double t_uv, t_xyz, out, in;
            } ends[2] = {{c.enter, du[0], dx[0], d[0], first_in}, {c.leave, du[1], dx[1], d[1], last_in}};
            for (const End &e : ends) {
                if (e.side == kNone)
                    continue;
                const V uv = at(n->uvcrv, e.t_uv);
                // The minimum sides lie at 0. The maximum sides lie at 1 on the quarter cylinder
                // and at 4 on the plane, whose parameters are its x and y.
                const double side_value = e.side == kUMin || e.side == kVMin ? 0.0 : (c.cyl ? 1.0 : 4.0);
                // The coordinate must sit on the side to within the knot tolerance, much tighter
                // than the 20 * tol allowed for the points below. The place where a curve crosses
                // a side may shift with tol, but the uv end has to lie on the side itself.
                EXPECT_NEAR(uv[e.side <= kUMax ? 0 : 1], side_value, KS_tol_knot) << "side " << e.side;
                // The surface point there and the 3D piece's end are where
                // the curve crosses the side.
                const V Q = at(ref.get(), crossing(ref.get(), c.cyl, e.side, e.out, e.in));
                EXPECT_LT(dist(srf_at(srf.get(), uv[0], uv[1]), Q), 20 * tol) << "side " << e.side;
                EXPECT_LT(dist(at(n->xyzcrv, e.t_xyz), Q), 20 * tol) << "side " << e.side;
            }
            EXPECT_LT(pair_gap(srf.get(), n), 20 * tol);
        }
}

TEST(TwoCurve3dToUv, BeyondAllowanceGrowsWithTheDistanceToTheSurface)
{
    // A curve 1 above the square may pass its u-max side by up to
    // sin 2 deg (0.0349) and still count as on it; 0.1 is beyond.
    SurfacePtr plane = square();
    // The first line is 0.02 past the side and the second 0.1. Both are well over the tolerance of
    // 1e-3, so it is the allowance from the height of 1 that lets the first one in.
    for (double x : {1.02, 1.1}) {
        SCOPED_TRACE(x);
        Owned out;
        ks_curve *c = topotest::line({x, 0.2, 1}, {x, 0.8, 1});
        ASSERT_EQ(ks_3d_crv_and_srf_to_2crvl(c, plane.get(), 1, 1e-3, &out.list), 0);
        EXPECT_EQ(nodes(out.list).size(), x < 1.0349 ? 1u : 0u);
    }
}

TEST(TwoCurve3dToUv, TinyPieceAtAPoleGivesNoPair)
{
    SurfacePtr sph = anasrf::sphere();
    Owned out;
    // The line starts at the south pole and is about 1.4e-7 long, below the tolerance of 1e-6.
    // Such a piece is left out without an error: the answer is 0 and no node is made.
    ks_curve *c = topotest::line({0, 0, -1}, {1e-7, 1e-7, -1});
    ASSERT_EQ(ks_3d_crv_and_srf_to_2crvl(c, sph.get(), 1, 1e-6, &out.list), 0);
    EXPECT_EQ(out.list, nullptr);
}

TEST(TwoCurve3dToUv, MeridianFromAPoleStartsAtItsOwnU)
{
    // The meridian at 45 degrees from the south pole to the equator: the
    // pole end takes the u of the meridian, not an arbitrary one.
    SurfacePtr sph = anasrf::sphere();
    Owned out;
    const double w = std::sqrt(0.5), r = std::sqrt(0.5);
    // The points are the pole, the corner (r, r, -1) with weight cos 45 degrees, and the equator
    // point at 45 degrees. The expected u is 45 / 360 = 0.125, and the equator is at v = 0.5.
    ks_curve *c = curve_of_spline(
        make_spline(3, 2, 1, 0, {0, 0, 1, 1}, {0, 0, -1, 1, r, r, -1, w, r, r, 0, 1}));
    ASSERT_EQ(ks_3d_crv_and_srf_to_2crvl(c, sph.get(), 1, 1e-6, &out.list), 0);
    const auto ring = nodes(out.list);
    ASSERT_EQ(ring.size(), 1u);
    const V d = domain(ring[0]->uvcrv);
    const V a = at(ring[0]->uvcrv, d[0]), b = at(ring[0]->uvcrv, d[1]);
    EXPECT_NEAR(a[1], 0.0, 1e-9);
    EXPECT_NEAR(b[1], 0.5, 1e-6);
    EXPECT_NEAR(b[0], 0.125, 1e-6);
    // At the pole every u gives the same point, so closeness to the surface cannot fix this value.
    // The start is therefore compared with the u of the other end, under a looser bound than the
    // equator end gets.
    EXPECT_NEAR(a[0], b[0], 1e-3);
    EXPECT_LT(pair_gap(sph.get(), ring[0]), 1e-4);
}

TEST(TwoCurve3dToUv, MeridianThroughAPoleIsSplitThere)
{
    // Half a great circle in the plane x = y, from the equator at 45 degrees
    // down through the south pole and up to the equator at 225 degrees: the
    // uv image jumps by half a turn at the pole, so two pairs, each with its
    // pole end on v = vmin at the u of its own half.
    SurfacePtr sph = anasrf::sphere();
    const double w = std::sqrt(0.5), r = std::sqrt(0.5);
    // The doubled knot at 0.5 joins the two quarter arcs at the pole, so the split is expected at
    // t = 0.5. The second half lies at 225 degrees, u = 225 / 360 = 0.625, half a turn from the
    // first half's 0.125.
    ks_curve *c = curve_of_spline(make_spline(
        3, 2, 1, 0, {0, 0, 0.5, 0.5, 1, 1},
        {r, r, 0, 1, r, r, -1, w, 0, 0, -1, 1, -r, -r, -1, w, -r, -r, 0, 1}));
    for (int on : {0, 1}) {
        SCOPED_TRACE(on);
        ProjectionFixes fixes(on);
        Owned out;
        // The builder takes its curve over, so each pass gets a copy, and the original is freed
        // once after the loop.
        ASSERT_EQ(ks_3d_crv_and_srf_to_2crvl(c ? ks_crv_copy(c, nullptr) : nullptr, sph.get(), 1,
                                             1e-6, &out.list),
                  0);
        const auto ring = nodes(out.list);
        ASSERT_EQ(ring.size(), 2u);
        const V d0 = domain(ring[0]->uvcrv), d1 = domain(ring[1]->uvcrv);
        const V a0 = at(ring[0]->uvcrv, d0[0]), b0 = at(ring[0]->uvcrv, d0[1]);
        const V a1 = at(ring[1]->uvcrv, d1[0]), b1 = at(ring[1]->uvcrv, d1[1]);
        EXPECT_NEAR(a0[0], 0.125, 1e-6);
        EXPECT_NEAR(a0[1], 0.5, 1e-6);
        EXPECT_NEAR(b0[1], 0.0, 1e-9);
        EXPECT_NEAR(b0[0], 0.125, 1e-3);
        EXPECT_NEAR(a1[1], 0.0, 1e-9);
        EXPECT_NEAR(a1[0], 0.625, 1e-3);
        EXPECT_NEAR(b1[0], 0.625, 1e-6);
        EXPECT_NEAR(b1[1], 0.5, 1e-6);
        EXPECT_NEAR(d0[1], 0.5, 1e-5);
        for (const ks_2crvl *n : ring)
            EXPECT_LT(pair_gap(sph.get(), n), 1e-4);
    }
    ks_db_crv(&c);
}

TEST(TwoCurveUvTo3d, ListRefusalsAreToldAndTheListKeepsItsShape)
{
    KsCountingMemory mem;
    SurfacePtr cyl = srftest::cylinder();
    for (long k = 0;; ++k) {
        // Counted before the list is built, unlike in the single-curve test, so after both lists
        // are freed the count must be back at exactly this value.
        const size_t live = mem.live();
        ks_crvs_list *uvs =
            ks_bld_crvl(topotest::spline_curve(1, {0, 1, 2}, {{0.1, 0.1}, {0.3, 0.5}, {0.6, 0.5}}));
        ASSERT_NE(uvs, nullptr);
        ks_2crvl *list = nullptr;
        mem.fail_once(k);
        const int r = ks_2d_crvlist_and_srf_to_2crvl(uvs, cyl.get(), 1e-5, &list);
        const size_t n = nodes(list).size();
        // Read before fail_once(-1) disarms the refusal, so that the answer belongs to the build
        // alone and the clean-up below runs without a pending refusal.
        const bool refused = mem.refusals() != 0;
        mem.fail_once(-1);
        ks_db_2crvl(&list, 1);
        // Split or not, the list's curves still run through the corner.
        double t_corner = NAN;
        ks_curve *first = uvs->crvs0->crv;
        // If the refusal struck before the split, the single curve still has its corner at t = 1.
        // After the split the corner is the end of the first piece. Both must give (0.3, 0.5),
        // which shows that the caller's list is not left with a piece missing at its front.
        if (uvs->n == 1)
            t_corner = 1.0;
        else
            t_corner = domain(first)[1];
        EXPECT_LT(dist(at(first, t_corner), V{0.3, 0.5}), 1e-12) << k;
        EXPECT_TRUE(uvs->n == 1 || uvs->n == 2) << k;
        // Kept because the list is freed before the message at the end of the pass prints its
        // size.
        const int uvs_n = uvs->n;
        ks_db_crvl(&uvs);
        EXPECT_EQ(mem.live(), live) << k;
        if (!refused) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(n, 2u);
            break;
        }
        // A refusal may be told with 1 or be recovered from with both pairs present. An answer of
        // 0 with a pair missing is what this rules out.
        EXPECT_TRUE(r == 1 || n == 2u) << k << " r " << r << " n " << n << " cells " << uvs_n;
    }
    cyl.reset();
    EXPECT_EQ(mem.live(), 0u);
}

TEST(TwoCurve3dToUv, FixesDropPiecesShorterThanTheirLimit)
{
    SurfacePtr plane = square();
    for (int on : {0, 1}) {
        SCOPED_TRACE(on);
        ProjectionFixes fixes(on);
        Owned out;
        // The line is 5e-6 long, fifty times the tolerance of 1e-7, so it is not dropped for lying
        // within the tolerance. With the fixes off it gives a pair, and with them on it falls
        // under their own length limit.
        ks_curve *c = topotest::line({0.5, 0.5, 0}, {0.5 + 5e-6, 0.5, 0});
        ASSERT_EQ(ks_3d_crv_and_srf_to_2crvl(c, plane.get(), 1, 1e-7, &out.list), 0);
        EXPECT_EQ(nodes(out.list).size(), on ? 0u : 1u);
    }
}

TEST(TwoCurve3dToUv, SeamCircleIsSplitWithTheFixesOnToo)
{
    ProjectionFixes fixes(1);
    SurfacePtr cyl = srftest::cylinder();
    Owned out;
    ASSERT_EQ(ks_3d_crv_and_srf_to_2crvl(circle(0.5, 1), cyl.get(), 1, 1e-5, &out.list), 0);
    const auto ring = nodes(out.list);
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_NEAR(at(ring[0]->uvcrv, domain(ring[0]->uvcrv)[1])[0], 1.0, 1e-12);
    EXPECT_NEAR(at(ring[1]->uvcrv, domain(ring[1]->uvcrv)[0])[0], 0.0, 1e-12);
}

TEST(TwoCurve3dToUv, BadInputIsRefusedAndTheCurveReleased)
{
    KsCountingMemory mem;
    SurfacePtr plane = square();
    {
        Owned out;
        // A pair is put in first, so the checks at the end can show that refused calls neither add
        // to a list already in use nor empty it.
        ks_append_crvs_2crvl(&out.list, topotest::line({0, 0}, {1, 0}), nullptr);
        ks_2crvl *first = out.list;
        EXPECT_EQ(ks_3d_crv_and_srf_to_2crvl(topotest::line({0, 0, 0}, {1, 1, 0}), plane.get(), 1, NAN,
                                             &out.list),
                  -1);
        EXPECT_EQ(ks_3d_crv_and_srf_to_2crvl(topotest::line({0, 0, 0}, {1, 1, 0}), nullptr, 1, 1e-3,
                                             &out.list),
                  -1);
        EXPECT_EQ(ks_3d_crv_and_srf_to_2crvl(topotest::line({0, 0, 0}, {1, 1, 0}), plane.get(), 1, 1e-3,
                                             nullptr),
                  -1);
        // A curve of dimension 2 is refused, as is the one with a NaN coordinate further down.
        // Each refused curve was made inside its call, so the zero live count shows that it was
        // released.
        EXPECT_EQ(ks_3d_crv_and_srf_to_2crvl(topotest::line({0, 0}, {1, 1}), plane.get(), 1, 1e-3,
                                             &out.list),
                  -1);
        EXPECT_EQ(ks_3d_crv_and_srf_to_2crvl(nullptr, plane.get(), 1, 1e-3, &out.list), -1);
        EXPECT_EQ(ks_3d_crv_and_srf_to_2crvl(topotest::line({0, NAN, 0}, {1, 1, 0}), plane.get(), 1,
                                             1e-3, &out.list),
                  -1);
        EXPECT_EQ(out.list, first);
        EXPECT_EQ(nodes(out.list).size(), 1u);
    }
    plane.reset();
    EXPECT_EQ(mem.live(), 0u);
}

TEST(TwoCurve3dToUv, RefusedMemoryIsReportedAndNothingLeaks)
{
    for (int keep3d : {1, 0}) {
        SCOPED_TRACE(keep3d);
        KsCountingMemory mem;
        SurfacePtr cyl = srftest::cylinder();
        // Stored forms as the builder recomputes them: a form test that
        // memory refusal leaves undecided keeps the stored form.
        ks_set_formuv(cyl.get());
        for (long k = 0;; ++k) {
            ks_2crvl *list = nullptr;
            // Counted before the circle is made. Since the builder takes the circle over on
            // success and on failure, the count must return to this value as soon as the pairs are
            // freed.
            const size_t live = mem.live();
            ks_curve *c = circle(0.5, 1);
            mem.fail_once(k);
            const int r = ks_3d_crv_and_srf_to_2crvl(c, cyl.get(), keep3d, 1e-5, &list);
            const size_t n = nodes(list).size();
            ks_db_2crvl(&list, 1);
            EXPECT_EQ(mem.live(), live) << k;
            if (mem.refusals() == 0) {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(n, 2u);
                break;
            }
            // A refusal some service recovers from may still give the full
            // answer; otherwise it is told.
            EXPECT_TRUE(r == -1 || (r == 0 && n == 2u)) << k << " " << r << " " << n;
            EXPECT_LE(n, 2u) << k;
        }
        cyl.reset();
        EXPECT_EQ(mem.live(), 0u);
    }
}

TEST(TwoCurve3dToUv, ListMapsCopiesAndTellsFailures)
{
    KsCountingMemory mem;
    SurfacePtr plane = square();
    {
        ks_crvs_list *l = ks_bld_crvl(topotest::line({0.2, 0.2, 0}, {0.8, 0.2, 0}));
        ks_crvl_app_crv(l, topotest::line({0.2, 0.5, 0}, {0.8, 0.9, 0}));
        Owned out;
        EXPECT_EQ(ks_3d_crvlist_and_srf_to_2crvl(l, plane.get(), 1, 1e-3, &out.list), 0);
        EXPECT_EQ(nodes(out.list).size(), 2u);
        EXPECT_EQ(l->n, 2);
        // The list's own curves must not turn up in the pairs, although keep3d is 1. The list and
        // the pairs are freed separately, each with its curves, so a shared curve would be freed
        // twice.
        for (ks_crvs *cell = l->crvs0; cell; cell = cell->next)
            for (const ks_2crvl *n : nodes(out.list))
                EXPECT_NE(cell->crv, n->xyzcrv);
        // The list form answers 1 for a failed member, where the single-curve builder answers -1.
        // The pairs from the first call stay, as the count of two below confirms.
        EXPECT_EQ(ks_3d_crvlist_and_srf_to_2crvl(l, plane.get(), 1, NAN, &out.list), 1);
        EXPECT_EQ(ks_3d_crvlist_and_srf_to_2crvl(nullptr, plane.get(), 1, 1e-3, &out.list), 0);
        EXPECT_EQ(nodes(out.list).size(), 2u);
        ks_db_crvl(&l);
    }
    plane.reset();
    EXPECT_EQ(mem.live(), 0u);
}

TEST(TwoCurve3dToUv, ListRefusalsAreTold)
{
    KsCountingMemory mem;
    SurfacePtr plane = square();
    // One list serves all the passes, which works because the builder maps copies of its members.
    // The check on l->n in the loop confirms that a refusal does not change the list either.
    ks_crvs_list *l = ks_bld_crvl(topotest::line({0.2, 0.2, 0}, {0.8, 0.2, 0}));
    ks_crvl_app_crv(l, topotest::line({0.2, 0.5, 0}, {0.8, 0.9, 0}));
    for (long k = 0;; ++k) {
        ks_2crvl *list = nullptr;
        const size_t live = mem.live();
        mem.fail_once(k);
        const int r = ks_3d_crvlist_and_srf_to_2crvl(l, plane.get(), 1, 1e-3, &list);
        const size_t n = nodes(list).size();
        ks_db_2crvl(&list, 1);
        // The list l was made before the count was taken, so it is part of the baseline, and the
        // pairs and the copies behind them must be all that comes and goes within a pass.
        EXPECT_EQ(mem.live(), live) << k;
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(n, 2u);
            break;
        }
        EXPECT_TRUE(r == 1 || n == 2u) << k;
        EXPECT_EQ(l->n, 2);
    }
    ks_db_crvl(&l);
    plane.reset();
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace
