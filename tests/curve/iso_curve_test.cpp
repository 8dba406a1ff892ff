// Iso-parameter curves of a surface's control net, checked against a
// surface evaluation from the recursive basis definition.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/iso_curve.h"
#include "fit/surface_knots.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

using V = std::vector<double>;

using Surface = SurfacePtr;
using Spline = SplinePtr;

// A bicubic-by-quadratic surface with interior knots (a double one in u),
// control points on a wavy sheet; rat selects plain (0), Euclidean and
// weight (1) or weighted storage (-1).
Surface wavy(int rat)
{
    const V uk = {0, 0, 0, 0.3, 0.6, 0.6, 0.8, 1, 1, 1}; // mu 3: nu 5, 8 columns
    const V vk = {2, 2, 2.5, 2.7, 3, 3};              // mv 2: nv 3, 5 rows
    V pts;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 8; ++i) {
            const double w = rat ? 1.0 + 0.3 * ((i + 2 * j) % 3) : 1.0;
            const double x = i, y = j + 0.2 * i, z = std::sin(i + 0.7 * j);
            push_point(pts, {x, y, z}, w, rat);
        }
    return Surface(srftest::make_surface(3, 3, 2, uk, vk, pts, rat, rat));
}

V eval_curve(ks_spline *bs, double t)
{
    V P(static_cast<size_t>(bs->dim));
    EXPECT_GE(ks_eval1_0(t, bs, P.data()), 0);
    return P;
}

TEST(IsoCurve, CurvesAtFixedUFollowTheSurface)
{
    for (int rat : {0, 1, -1}) {
        Surface s = wavy(rat);
        ASSERT_TRUE(s);
        for (double u : {0.0, 0.17, 0.3, 0.45, 0.6, 0.6 + 1e-12, 0.93}) {
            Spline c(ks_bs_srf_u(u, s.get(), nullptr));
            ASSERT_TRUE(c) << u;
            EXPECT_EQ(c->m, 2);
            EXPECT_EQ(c->n, 3);
            EXPECT_EQ(c->rat, rat);
            EXPECT_EQ(spline_knots(c.get()), srftest::v_knots(s.get()));
            // Within the knot tolerance of a knot the knot itself is taken.
            const double at = u == 0.6 + 1e-12 ? 0.6 : u;
            for (double v : {2.0, 2.2, 2.5, 2.8}) {
                const V expected = srftest::eval(s.get(), at, v);
                EXPECT_LT(srftest::dist(eval_curve(c.get(), v), expected), 1e-12)
                    << "rat " << rat << " u " << u << " v " << v;
            }
        }
    }
}

TEST(IsoCurve, CurvesAtFixedVFollowTheSurface)
{
    for (int rat : {0, 1, -1}) {
        Surface s = wavy(rat);
        for (double v : {2.0, 2.25, 2.5, 2.9}) {
            Spline c(ks_bs_srf_v(v, s.get(), nullptr));
            ASSERT_TRUE(c) << v;
            EXPECT_EQ(c->m, 3);
            EXPECT_EQ(c->n, 5);
            EXPECT_EQ(spline_knots(c.get()), srftest::u_knots(s.get()));
            for (double u : {0.0, 0.1, 0.3, 0.6, 0.75}) {
                EXPECT_LT(srftest::dist(eval_curve(c.get(), u), srftest::eval(s.get(), u, v)),
                          1e-12)
                    << "rat " << rat << " u " << u << " v " << v;
            }
        }
    }
}

TEST(IsoCurve, EndsOfAClampedSurfaceCopyTheControlNet)
{
    Surface s = wavy(1);
    Spline first(ks_bs_srf_u(0.0, s.get(), nullptr));
    ASSERT_TRUE(first);
    std::vector<V> column;
    for (ks_snode *n = s->node0; n; n = n->vnext)
        column.emplace_back(n->Pw, n->Pw + 4);
    EXPECT_EQ(control_points(first.get()), column);

    // Within the knot tolerance beyond the end: the last column.
    Spline last(ks_bs_srf_u(1.0 + 1e-11, s.get(), nullptr));
    ASSERT_TRUE(last);
    ks_snode *top = s->node0;
    while (top->unext)
        top = top->unext;
    column.clear();
    for (ks_snode *n = top; n; n = n->vnext)
        column.emplace_back(n->Pw, n->Pw + 4);
    EXPECT_EQ(control_points(last.get()), column);

    EXPECT_EQ(ks_bs_srf_u(1.0 + 1e-9, s.get(), nullptr), nullptr);
    EXPECT_EQ(ks_bs_srf_v(2.0 - 1e-9, s.get(), nullptr), nullptr);
    EXPECT_EQ(ks_bs_srf_u(0.5, nullptr, nullptr), nullptr);
}

TEST(IsoCurve, BilinearPatchAtTheMiddle)
{
    const V pts = {0, 0, 0, 2, 0, 0, 0, 2, 1, 2, 2, 3};
    Surface s(srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, pts));
    Spline c(ks_bs_srf_u(0.5, s.get(), nullptr));
    ASSERT_TRUE(c);
    EXPECT_EQ(control_points(c.get()), (std::vector<V>{{1, 0, 0}, {1, 2, 2}}));
}

TEST(IsoCurve, PeriodicDirectionShiftsByWholePeriods)
{
    Surface s = srftest::periodic_ring();
    Spline a(ks_bs_srf_u(0.25, s.get(), nullptr));
    Spline b(ks_bs_srf_u(0.25 + 3.0, s.get(), nullptr));
    Spline c(ks_bs_srf_u(0.25 - 6.0, s.get(), nullptr));
    ASSERT_TRUE(a && b && c);
    const std::vector<V> pa = control_points(a.get());
    for (const Spline *other : {&b, &c}) {
        const std::vector<V> po = control_points(other->get());
        ASSERT_EQ(po.size(), pa.size());
        for (size_t k = 0; k < pa.size(); ++k)
            EXPECT_LT(srftest::dist(po[k], pa[k]), 1e-14);
    }
}

TEST(IsoCurve, WritesIntoAGivenSplineOfTheRightShape)
{
    Surface s = wavy(0);
    Spline target(ks_bld_bs_srf_v(s.get(), 0));
    ASSERT_TRUE(target);
    EXPECT_EQ(ks_bs_srf_u(0.45, s.get(), target.get()), target.get());
    EXPECT_LT(srftest::dist(eval_curve(target.get(), 2.6), srftest::eval(s.get(), 0.45, 2.6)),
              1e-12);

    Spline wrong(ks_bld_bs_srf_u(s.get(), 0)); // a spline in u
    const std::vector<V> before = control_points(wrong.get());
    EXPECT_EQ(ks_bs_srf_u(0.45, s.get(), wrong.get()), nullptr);
    EXPECT_EQ(control_points(wrong.get()), before);
}

TEST(IsoCurve, LeavesNoMemoryBehind)
{
    Surface s = wavy(1);
    KsCountingMemory counting;
    for (double u : {0.0, 0.45, 1.0}) {
        ks_spline *c = ks_bs_srf_u(u, s.get(), nullptr);
        ASSERT_NE(c, nullptr);
        ks_ob *ob = c;
        ks_delete(&ob);
    }
    EXPECT_EQ(counting.allocations(), counting.frees());
}

TEST(IsoCurve, KnotMultiplicityAtSurfaceNodes)
{
    // u knots 0 0 0 .3 .6 .6 .8 1 1 1, v knots 2 2 2.5 2.7 3 3 (as stored).
    Surface s = wavy(0);
    ASSERT_TRUE(s);
    std::vector<int> along_u, along_v;
    for (ks_snode *n = s->node0; n; n = n->unext)
        along_u.push_back(ks_mlt_kn_srf(n, 0));
    for (ks_snode *n = s->node0; n; n = n->vnext)
        along_v.push_back(ks_mlt_kn_srf(n, 1));
    // From node0 on: 0 (run of 3 counting the knot-only ones), .3, .6 .6,
    // .8, 1 (run of 3).
    EXPECT_EQ(along_u, (std::vector<int>{3, 1, 2, 2, 1, 3, 3, 3}));
    EXPECT_EQ(along_v, (std::vector<int>{2, 1, 1, 2, 2}));
    EXPECT_EQ(ks_mlt_kn_srf(nullptr, 0), 0);
}

} // namespace
