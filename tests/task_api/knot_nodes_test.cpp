// Task-level knot nodes: chain ends, separating and joining shared knot
// values, run repair, over-multiple knot removal, spreading and scaling.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "object/parametric/parametric.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "task_api/knots/knot_nodes.h"

namespace {

using SurfacePtr = decltype(srftest::surface(3, 1, 1, {}, {}, {}));

struct SplinePtr {
    ks_spline *bs;
    explicit SplinePtr(ks_spline *b) : bs(b) {}
    ~SplinePtr() { ks_db_bs(&bs); }
};

// Runs of the chain: (value, nodes sharing it), first node first.
std::vector<std::pair<double, int>> runs(ks_spline *bs)
{
    std::vector<std::pair<double, int>> out;
    const double *prev = nullptr;
    for (ks_cnode *n = KSI_getFirstSplineNode(bs); n; n = n->next) {
        if (n->t == prev && !out.empty())
            ++out.back().second;
        else
            out.push_back({*n->t, 1});
        prev = n->t;
    }
    return out;
}

// Runs of the first row's u knots of a surface, with every column checked
// to share its first-row node's pointer.
std::vector<std::pair<double, int>> u_runs(ks_surface *s)
{
    std::vector<std::pair<double, int>> out;
    const double *prev = nullptr;
    for (ks_snode *n = KSI_getFirstSurfaceNode(s); n; n = n->unext) {
        for (ks_snode *m = n; m; m = m->vnext)
            EXPECT_EQ(m->u, n->u);
        if (n->u == prev && !out.empty())
            ++out.back().second;
        else
            out.push_back({*n->u, 1});
        prev = n->u;
    }
    return out;
}

std::vector<std::vector<double>> line_points(int count)
{
    std::vector<std::vector<double>> P;
    for (int i = 0; i < count; ++i)
        P.push_back({double(i), std::sin(double(i)), 0.0});
    return P;
}

TEST(KnotNodes, ChainEndsAndLargestKnot)
{
    SplinePtr s(make_spline(3, 3, {-2, -1, 0, 1, 2, 3, 4}, line_points(5)));
    ASSERT_NE(s.bs, nullptr);
    ks_cnode *f = KSI_getFirstSplineNode(s.bs), *l = KSI_getLastSplineNode(s.bs);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(f->prev, nullptr);
    EXPECT_EQ(l->next, nullptr);
    EXPECT_EQ(*f->t, -2.0);
    EXPECT_EQ(*l->t, 4.0);
    EXPECT_EQ(KSI_getLargestSplineKnot(s.bs), 4.0);
    SplinePtr tiny(make_spline(3, 1, {0, 1e-12}, line_points(2)));
    EXPECT_EQ(KSI_getLargestSplineKnot(tiny.bs), 1e-10);
    EXPECT_EQ(KSI_getFirstSplineNode(nullptr), nullptr);
    EXPECT_EQ(KSI_getLastSplineNode(nullptr), nullptr);
    EXPECT_EQ(KSI_getLargestSplineKnot(nullptr), 0.0);
    KSI_separateSplineKnotPointers(nullptr);
    KSI_joinSplineKnotPointers(nullptr);
}

TEST(KnotNodes, QuadrupleInteriorKnotOfACubicKeepsThreeAndMovesTheFourth)
{
    // Cubic, knots 0 0 0 1 1 1 1 2 2 2: the interior run of four is one too
    // long.
    SplinePtr s(make_spline(3, 3, {0, 0, 0, 1, 1, 1, 1, 2, 2, 2}, line_points(8)));
    KSI_joinSplineKnotPointers(s.bs);
    auto r = runs(s.bs);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], (std::pair<double, int>{0.0, 3}));
    EXPECT_EQ(r[1], (std::pair<double, int>{1.0, 3}));
    EXPECT_EQ(r[2].second, 1);
    EXPECT_EQ(r[2].first, 1.0 + 1e-10);
    EXPECT_EQ(r[3], (std::pair<double, int>{2.0, 3}));
}

TEST(KnotNodes, NearlyEqualKnotsShareOneValueAndSeparateThenJoinRestoresSharing)
{
    SplinePtr s(make_spline(3, 2, {0, 0, 0.5, 0.5 + 1e-12, 1, 1}, line_points(5)));
    ASSERT_EQ(runs(s.bs).size(), 4u);
    KSI_joinSplineKnotPointers(s.bs);
    auto r = runs(s.bs);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1], (std::pair<double, int>{0.5, 2}));

    SplinePtr t(make_spline(3, 3, {0, 0, 0, 0.25, 0.5, 0.5, 1, 1, 1}, line_points(7)));
    const auto before = runs(t.bs);
    KSI_separateSplineKnotPointers(t.bs);
    auto sep = runs(t.bs);
    EXPECT_EQ(sep.size(), 9u); // every node its own value
    for (auto &x : sep)
        EXPECT_EQ(x.second, 1);
    KSI_joinSplineKnotPointers(t.bs);
    EXPECT_EQ(runs(t.bs), before);
    // The curve is the same one.
    SplinePtr ref(make_spline(3, 3, {0, 0, 0, 0.25, 0.5, 0.5, 1, 1, 1}, line_points(7)));
    for (double u : {0.0, 0.1, 0.3, 0.5, 0.77, 1.0}) {
        double P[3], Q[3];
        ks_eval1_0(u, reinterpret_cast<ks_ob *>(t.bs), P);
        ks_eval1_0(u, reinterpret_cast<ks_ob *>(ref.bs), Q);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(P[k], Q[k]);
    }
}

TEST(KnotNodes, EmptyEndSpansAreKeptApartFromTheDomainEnds)
{
    // A quadratic whose first interior knot equals the domain start and whose
    // last equals the domain end: after the join the ends stand apart by the
    // minimum separation, and runs stay within the degree.
    SplinePtr s(make_spline(3, 2, {0, 0, 0, 1, 2, 2, 2}, line_points(6)));
    KSI_joinSplineKnotPointers(s.bs);
    auto r = runs(s.bs);
    for (auto &x : r)
        EXPECT_LE(x.second, 2);
    for (size_t i = 1; i < r.size(); ++i)
        EXPECT_GE(r[i].first - r[i - 1].first, 1e-10) << i;
    EXPECT_EQ(*s.bs->node0->t, 0.0);
    EXPECT_EQ(s.bs->node0->t, s.bs->node0->prev->t); // start run kept
}

TEST(KnotNodes, EveryRefusedAllocationLeavesAValidChain)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        ks_spline *bs = make_spline(3, 3, {0, 0, 0, 1, 1, 1, 1, 2, 2, 2}, line_points(8));
        ASSERT_NE(bs, nullptr);
        mem.fail_once(k);
        KSI_joinSplineKnotPointers(bs);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        // Knots never decrease and every pointer is readable (ASan).
        double prev = -1;
        for (ks_cnode *n = KSI_getFirstSplineNode(bs); n; n = n->next) {
            EXPECT_GE(*n->t, prev) << k;
            prev = *n->t;
        }
        ks_db_bs(&bs);
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        if (refused == 0)
            break;
    }
}

SurfacePtr surface_with_u_knots(const std::vector<double> &uk, int mu = 2)
{
    const int nu = static_cast<int>(uk.size()) - 2 * mu + 1;
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < nu + mu; ++i)
            pts.insert(pts.end(), {double(i), double(j), std::cos(i + 2.0 * j)});
    return srftest::surface(3, mu, 1, uk, {0, 1}, pts);
}

TEST(KnotNodes, SurfaceCornersAndRowColumnEnds)
{
    SurfacePtr s = surface_with_u_knots({0, 0, 1, 2, 3, 3});
    ks_snode *c = KSI_getFirstSurfaceNode(s.get()), *e = KSI_getLastSurfaceNode(s.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->uprev, nullptr);
    EXPECT_EQ(c->vprev, nullptr);
    EXPECT_EQ(e->unext, nullptr);
    EXPECT_EQ(e->vnext, nullptr);
    EXPECT_EQ(KSI_getFirstSurfaceNodeU(s.get()->node0)->uprev, nullptr);
    EXPECT_EQ(KSI_getLastSurfaceNodeV(c)->vnext, nullptr);
    EXPECT_EQ(KSI_getLargestKnotU(s.get()), 3.0);
    EXPECT_EQ(KSI_getLargestKnotV(s.get()), 1.0);
    EXPECT_EQ(KSI_getFirstSurfaceNode(nullptr), nullptr);
    EXPECT_EQ(KSI_getFirstSurfaceNodeU(nullptr), nullptr);
    EXPECT_EQ(KSI_getLargestKnotU(nullptr), 0.0);
}

TEST(KnotNodes, SurfaceJoinWorksOnWholeColumns)
{
    SurfacePtr s = surface_with_u_knots({0, 0, 0.5, 0.5 + 1e-12, 0.5, 1, 1}, 2);
    ASSERT_TRUE(s);
    // The knots as given are not even ordered at 0.5 + 1e-12, 0.5: the join
    // makes them one run, which is one too long for degree 2.
    KSI_joinKnotPointersInU(s.get());
    auto r = u_runs(s.get());
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1], (std::pair<double, int>{0.5, 2}));
    EXPECT_EQ(r[2].second, 1);
    EXPECT_GT(r[2].first, 0.5);
    EXPECT_EQ(srftest::grid_fault(s.get()), "");
    KSI_separateKnotPointersInU(s.get());
    for (auto &x : u_runs(s.get()))
        EXPECT_EQ(x.second, 1);
    EXPECT_EQ(srftest::grid_fault(s.get()).find("knot sharing"), std::string::npos);
    KSI_joinKnotPointersInV(s.get());
    KSI_joinKnotPointersInU(s.get());
    EXPECT_EQ(srftest::grid_fault(s.get()), "");
}

TEST(KnotNodes, EndPointersSeparateFromTheCorners)
{
    SurfacePtr s = surface_with_u_knots({0, 0, 0, 1, 2, 2, 2}, 3);
    KSI_separateEndKnotPointersInU(s.get());
    auto r = u_runs(s.get());
    ASSERT_EQ(r.size(), 7u);
    for (auto &x : r)
        EXPECT_EQ(x.second, 1);
    EXPECT_EQ(r[2].first, 0.0);
    EXPECT_EQ(r[4].first, 2.0);
}

TEST(KnotNodes, OverMultipleKnotsAreRemovedWithoutChangingTheSurface)
{
    // A quadratic in u with a triple interior knot: one occurrence too many,
    // removable exactly (the surface is C^-1 there only in name).
    SurfacePtr s = surface_with_u_knots({0, 0, 1, 1, 1, 2, 2}, 2);
    ASSERT_TRUE(s);
    const int nu = s->nu;
    // Make the removal exact: the middle column of the triple knot lies on
    // the line of its neighbours.
    double *a = srftest::control_point(s.get(), 1, 0), *b = srftest::control_point(s.get(), 2, 0),
           *c = srftest::control_point(s.get(), 3, 0);
    (void)a;
    for (int j = 0; j < 2; ++j) {
        a = srftest::control_point(s.get(), 1, j);
        b = srftest::control_point(s.get(), 2, j);
        c = srftest::control_point(s.get(), 3, j);
        for (int k = 0; k < 3; ++k)
            b[k] = 0.5 * (a[k] + c[k]);
    }
    const auto before = srftest::eval(s.get(), 1.5, 0.5);
    KSI_removeOverMultipleKnotsInU(s.get());
    EXPECT_EQ(s->nu, nu - 1);
    EXPECT_EQ(s->node, s->node0);
    for (auto &x : u_runs(s.get()))
        EXPECT_LE(x.second, 2);
    EXPECT_LT(srftest::dist(srftest::eval(s.get(), 1.5, 0.5), before), 1e-12);
    EXPECT_EQ(srftest::grid_fault(s.get()), "");
    // Nothing to remove: the answer is 0 and nothing changes.
    EXPECT_EQ(KSI_removeOverMultipleKnotsInU(s.get()), 0.0);
    EXPECT_EQ(KSI_removeOverMultipleKnotsInV(s.get()), 0.0);
    EXPECT_EQ(KSI_removeOverMultipleKnotsInU(nullptr), 0.0);
}

TEST(KnotNodes, SpreadingAndScaling)
{
    // 4 u spans over [0, 10]: force 0 keeps u; over [0, 1]: mapped to [0, 4].
    SurfacePtr wide = surface_with_u_knots({0, 0, 2.5, 5, 7.5, 10, 10});
    KSI_scaleSurfaceKnots(wide.get(), 0);
    auto uk = srftest::u_knots(wide.get());
    EXPECT_EQ(uk.front(), 0.0);
    EXPECT_EQ(uk.back(), 10.0);
    EXPECT_EQ(uk[3], 5.0);
    SurfacePtr narrow = surface_with_u_knots({0, 0, 0.25, 0.5, 0.75, 1, 1});
    KSI_scaleSurfaceKnots(narrow.get(), 0);
    uk = srftest::u_knots(narrow.get());
    EXPECT_DOUBLE_EQ(uk.front(), 0.0);
    EXPECT_DOUBLE_EQ(uk[2], 1.0);
    EXPECT_DOUBLE_EQ(uk.back(), 4.0);
    // v has one span over [0, 1]: kept.
    auto vk = srftest::v_knots(narrow.get());
    EXPECT_EQ(vk.back(), 1.0);
    // Force maps both.
    SurfacePtr forced = surface_with_u_knots({0, 0, 2.5, 5, 7.5, 10, 10});
    KSI_scaleSurfaceKnots(forced.get(), 1);
    EXPECT_DOUBLE_EQ(srftest::u_knots(forced.get()).back(), 4.0);

    // Two distinct knots 1e-13 apart in a domain of length 2 are spread by
    // 2 x the knot tolerance; the ones after them follow.
    SurfacePtr close = surface_with_u_knots({0, 0, 1, 1 + 1e-13, 2, 2});
    const double last = KSI_separateSurfaceKnots(close.get(), 0);
    uk = srftest::u_knots(close.get());
    const double c = 2.0 * 1e-10;
    EXPECT_DOUBLE_EQ(uk[2], 1.0);
    EXPECT_DOUBLE_EQ(uk[3], 1.0 + 1e-13 + c);
    EXPECT_DOUBLE_EQ(uk[4], 2.0 + c);
    EXPECT_EQ(last, 1.0); // the v knots are written last
    EXPECT_EQ(KSI_separateSurfaceKnots(nullptr, 1), 0.0);
    // With separation: equal knots of the control region get values of
    // their own and are spread apart.
    SurfacePtr twice = surface_with_u_knots({0, 0, 1, 1, 2, 2});
    KSI_separateSurfaceKnots(twice.get(), 1);
    uk = srftest::u_knots(twice.get());
    EXPECT_GT(uk[3], uk[2]);
}

} // namespace
