// Walking a surface's node grid: indices, corners, span steps, counts of
// control points, domains and boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "core/hooks.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "random_surfaces.h"
#include "surface/control_net/surface_box.h"
#include "surface/control_net/surface_nodes.h"
#include "surface_fixtures.h"

namespace {

// Grid indices of every node through the fixture's own walk: rows[j][i] is
// the node (i + 1 - mu, j + 1 - mv).
struct Grid {
    // The surface is borrowed and has to outlive the Grid. The node pointers in g are gathered
    // once, at construction, so a Grid has to be built after the net has its final structure.
    const ks_surface *s;
    srftest::Rows g;
    explicit Grid(const ks_surface *srf) : s(srf), g(srftest::rows(srf)) {}
    ks_snode *at(int i, int j) const
    {
        // Index 1 - mu lands on column 0: with mu 2 and nu 4 the indices -1 to 5 become columns 0
        // to 6. Nothing is range checked, so the caller has to stay inside the net.
        return g[static_cast<size_t>(j + s->mv - 1)][static_cast<size_t>(i + s->mu - 1)];
    }
};

// The numbers are mu, mv, nu, nv, ratu and ratv. Nets with nu above, below and equal to nv are
// needed because the start of the walk in ks_snd_srf depends on that comparison.
const srftest::RandomShape kShapes[] = {
    {2, 3, 4, 2, 0, 0, false, false}, // nu > nv
    {3, 2, 2, 5, 0, 0, false, true},  // nu < nv
    {1, 1, 3, 3, 1, 1, true, true},
    {3, 3, 1, 1, 0, 0, false, false},
};

} // namespace

TEST(SurfaceGrid, IndicesBothWays)
{
    for (const auto &shape : kShapes) {
        SurfacePtr s = srftest::random_surface(shape, 1);
        ASSERT_TRUE(s);
        Grid grid(s.get());
        const int mu = s->mu, mv = s->mv, nu = s->nu, nv = s->nv;
        for (int j = 1 - mv; j < nv + mv; ++j)
            for (int i = 1 - mu; i < nu + mu; ++i) {
                ks_snode *n = ks_snd_ij(s.get(), i, j);
                ASSERT_EQ(n, grid.at(i, j)) << i << "," << j;
                // The lowest index in these nets is -2, so an output that ks_ij_snd left unwritten
                // could not pass for a right answer.
                int ri = -99, rj = -99;
                ks_ij_snd(s.get(), n, &ri, &rj);
                EXPECT_EQ(ri, i);
                EXPECT_EQ(rj, j);
            }
        EXPECT_EQ(ks_snd_ij(s.get(), 1 - mu, 1 - mv), grid.g[0][0]);
        // The four indices lie one step outside the net on its left, lower, right and upper side,
        // and must give null. With mu 2 and nu 4 the u indices tried are -2 and 6.
        EXPECT_EQ(ks_snd_ij(s.get(), -mu, 0), nullptr);
        EXPECT_EQ(ks_snd_ij(s.get(), 0, -mv), nullptr);
        EXPECT_EQ(ks_snd_ij(s.get(), nu + mu, 0), nullptr);
        EXPECT_EQ(ks_snd_ij(s.get(), 0, nv + mv), nullptr);
        EXPECT_EQ(ks_snd_ur(s.get()), grid.at(nu + mu - 1, nv + mv - 1));
    }
    int i = 5, j = 6;
    ks_ij_snd(nullptr, nullptr, &i, &j);
    EXPECT_EQ(i, 5);
    EXPECT_EQ(ks_snd_ur(nullptr), nullptr);
}

TEST(SurfaceGrid, CornerNodes)
{
    for (const auto &shape : kShapes) {
        SurfacePtr s = srftest::random_surface(shape, 2);
        ASSERT_TRUE(s);
        Grid grid(s.get());
        // Selectors 0 to 3 stand for the first line of the net, the domain start, the domain end
        // and the last line. For mu 2 and nu 4 the columns are -1, 0, 4 and 5.
        const int col[4] = {1 - s->mu, 0, s->nu, s->nu + s->mu - 1};
        const int row[4] = {1 - s->mv, 0, s->nv, s->nv + s->mv - 1};
        for (int cu = 0; cu < 4; ++cu)
            for (int cv = 0; cv < 4; ++cv)
                EXPECT_EQ(ks_snd_srf(s.get(), cu, cv), grid.at(col[cu], row[cv]))
                    << cu << "," << cv;
        // Another selector leaves that coordinate at the walk's start, which
        // is noden when the u part goes right and either the v part goes up
        // or nu >= nv.
        const bool from_end = s->nu >= s->nv;
        EXPECT_EQ(ks_snd_srf(s.get(), 9, 0),
                  grid.at(from_end ? s->nu : 0, row[0]));
        EXPECT_EQ(ks_snd_srf(s.get(), 3, 9), grid.at(col[3], s->nv));
        // When the u part goes left, the row left over is nv if nu < nv and 0 otherwise: 5 for the
        // net with nu 2 and nv 5, 0 for the other three.
        EXPECT_EQ(ks_snd_srf(s.get(), 0, 9), grid.at(col[0], s->nu < s->nv ? s->nv : 0));
    }
    EXPECT_EQ(ks_snd_srf(nullptr, 0, 0), nullptr);
}

// With a double interior u knot (columns 1 and 2 share it) the step from
// node0 skips the empty span.
TEST(SurfaceGrid, NextSpanSkipsEmptySpans)
{
    SurfacePtr s = srftest::random_surface({2, 2, 4, 4, 0, 0, true, true}, 3);
    ASSERT_TRUE(s);
    Grid grid(s.get());
    // This compares addresses, since u is a pointer: a repeated knot is one double shared by its
    // columns. The steps below rest on it.
    ASSERT_EQ(grid.at(1, 0)->u, grid.at(2, 0)->u);
    EXPECT_EQ(ks_srf_next_node(s.get(), s->node0, 1), grid.at(2, 0));
    EXPECT_EQ(ks_srf_next_node(s.get(), grid.at(2, 0), 1), grid.at(3, 0));
    // Column 3 starts the last span, which ends at noden, so there is no further span to step to.
    EXPECT_EQ(ks_srf_next_node(s.get(), grid.at(3, 0), 1), nullptr);
    EXPECT_EQ(ks_srf_next_node(s.get(), s->node0, 0), grid.at(0, 2));
    EXPECT_EQ(ks_srf_next_node(s.get(), grid.at(0, 3), 0), nullptr);
    EXPECT_EQ(ks_srf_next_node(s.get(), nullptr, 1), nullptr);
    EXPECT_EQ(ks_srf_next_node(nullptr, s->node0, 1), nullptr);
}

TEST(SurfaceGrid, NodesInSpans)
{
    SurfacePtr s = srftest::random_surface({2, 3, 4, 4, 0, 0, true, true}, 4);
    ASSERT_TRUE(s);
    // One simple span: degree + 1 control lines.
    EXPECT_EQ(ks_n_snd_in_spu(s->node0, 1, s->mu), s->mu + 1);
    EXPECT_EQ(ks_n_snd_in_spv(s->node0, 1, s->mv), s->mv + 1);
    // Two non-empty spans across the double knot: the knot change into the
    // double knot, then the one out of it (two steps).
    EXPECT_EQ(ks_n_snd_in_spu(s->node0, 2, s->mu), s->mu + 3);
    // The third argument is a count to start from. Starting at 0 shows the bare 3 steps, while mu
    // as the start gives 2 + 3 = 5 above.
    EXPECT_EQ(ks_n_snd_in_spv(s->node0, 2, 0), 3);
    EXPECT_EQ(ks_n_snd_in_spu(s->node0, 0, 7), 7);
}

TEST(SurfaceGrid, ControlPointsOverParameterBox)
{
    // Simple knots: u 0..5 (degree 2, nu 4), v 0..4 (degree 1, nv 4).
    SurfacePtr s = srftest::random_surface({2, 1, 4, 4, 0, 0, false, false}, 5);
    ASSERT_TRUE(s);
    Grid grid(s.get());
    const double u0 = *s->node0->u, u1 = *s->noden->u;
    const double v0 = *s->node0->v, v1 = *s->noden->v;
    auto U = [&](int i, double f) { return *grid.at(i, 0)->u + f * (*grid.at(i + 1, 0)->u - *grid.at(i, 0)->u); };
    auto V = [&](int j, double f) { return *grid.at(0, j)->v + f * (*grid.at(0, j + 1)->v - *grid.at(0, j)->v); };
    // Both points lie in u span 1 and v span 2, so 3 x 2 = 6 control points count. Point c below
    // is two u spans and one v span further on, which makes it 5 x 3 = 15.
    const double a[2] = {U(1, 0.2), V(2, 0.3)}, b[2] = {U(1, 0.7), V(2, 0.9)};
    EXPECT_EQ(ks_num_snd(a, b, s.get()), (s->mu + 1) * (s->mv + 1));
    const double c[2] = {U(3, 0.5), V(3, 0.5)};
    EXPECT_EQ(ks_num_snd(a, c, s.get()), (s->mu + 3) * (s->mv + 2));
    EXPECT_EQ(s->node, grid.at(3, 3)) << "the cursor is left on the span of uv1";
    (void)u0, (void)u1, (void)v0, (void)v1;

    SurfacePtr one = srftest::random_surface({3, 2, 1, 1, 0, 0, false, false}, 6);
    ASSERT_TRUE(one);
    // With a single span in both directions the answer is 4 x 3 = 12 wherever a and b lie, even
    // though they come from another surface's domain. Clearing the cursor makes a write to it
    // visible.
    one->node = nullptr;
    EXPECT_EQ(ks_num_snd(a, b, one.get()), 4 * 3);
    EXPECT_EQ(one->node, nullptr) << "the cursor is not touched";
    EXPECT_EQ(ks_num_snd(a, b, nullptr), 0);
}

TEST(SurfaceGrid, DomainAndPointCopies)
{
    SurfacePtr s = srftest::random_surface({2, 2, 3, 3, 1, 1, false, false}, 7);
    ASSERT_TRUE(s);
    double u[2] = {9, 9}, v[2] = {9, 9};
    ks_dom_def_srf(s.get(), u, v);
    EXPECT_EQ(u[0], *s->node0->u);
    EXPECT_EQ(u[1], *s->noden->u);
    EXPECT_EQ(v[0], *s->node0->v);
    EXPECT_EQ(v[1], *s->noden->v);
    ks_dom_def_srf(nullptr, u, v);

    // The first row copied onto the second, then the first column onto the
    // last.
    Grid grid(s.get());
    const int cols = s->nu + s->mu, dimh = 4;
    // The flag picks the direction, 1 along a row and 0 along a column; the node count and the
    // doubles per point follow. Columns 0 to nu + mu - 1 carry the control points, 5 of them here.
    ks_srf_node_copy_Pws(grid.at(0, 0), grid.at(0, 1), 1, cols, dimh);
    for (int i = 0; i < cols; ++i)
        for (int e = 0; e < dimh; ++e)
            EXPECT_EQ(grid.at(i, 1)->Pw[e], grid.at(i, 0)->Pw[e]);
    const double before = grid.at(cols - 1, 0)->Pw[3];
    ks_srf_node_copy_Pws(grid.at(0, 0), grid.at(cols - 1, 0), 0, s->nv + s->mv, 2);
    for (int j = 0; j < s->nv + s->mv; ++j)
        for (int e = 0; e < 2; ++e)
            EXPECT_EQ(grid.at(cols - 1, j)->Pw[e], grid.at(0, j)->Pw[e]);
    EXPECT_EQ(grid.at(cols - 1, 0)->Pw[3], before) << "only len doubles";
    ks_srf_node_copy_Pws(nullptr, grid.at(0, 0), 1, 3, 3);
    ks_srf_node_copy_Pws(grid.at(0, 0), nullptr, 1, 3, 3);
}

TEST(SurfaceGrid, SpanBox)
{
    for (int rat : {0, 1, -1}) {
        SCOPED_TRACE(rat);
        SurfacePtr s = srftest::random_surface({2, 3, 3, 3, rat, rat, false, false}, 8);
        ASSERT_TRUE(s);
        Grid grid(s.get());
        // The box is taken over the cursor's span, so the cursor has to be set first. Span (1, 2)
        // with degrees 2 and 3 uses columns 1 to 3 and rows 2 to 5, which is 12 points.
        s->node = grid.at(1, 2);
        double mn[3] = {1e300, 1e300, 1e300}, mx[3] = {-1e300, -1e300, -1e300};
        for (int j = 2; j <= 2 + s->mv; ++j)
            for (int i = 1; i <= 1 + s->mu; ++i) {
                const double *P = grid.at(i, j)->Pw;
                // Storage -1 holds coordinates already multiplied by the weight, so they are
                // divided before comparing; storage 1 holds them undivided.
                const double w = rat == -1 ? P[3] : 1.0;
                for (int e = 0; e < 3; ++e) {
                    mn[e] = std::fmin(mn[e], P[e] / w);
                    mx[e] = std::fmax(mx[e], P[e] / w);
                }
            }
        ks_mmbox *box = ks_box_spsp(s.get(), nullptr);
        ASSERT_TRUE(box);
        for (int e = 0; e < 3; ++e) {
            EXPECT_DOUBLE_EQ(box->min[e], mn[e]);
            EXPECT_DOUBLE_EQ(box->max[e], mx[e]);
        }
        EXPECT_EQ(ks_box_spsp(s.get(), box), box) << "a given box is filled";
        // The null argument above made the call allocate this box, so the test has to give it
        // back.
        ks_db_mmbox(&box, 3);
    }
    EXPECT_EQ(ks_box_spsp(nullptr, nullptr), nullptr);
}

TEST(SurfaceGrid, SurfaceBoxReusesItsRecord)
{
    ks_set_box_srf(nullptr);
    SurfacePtr s = srftest::random_surface({2, 2, 3, 3, 0, 0, false, false}, 9);
    ASSERT_TRUE(s);
    ks_set_box_srf(s.get());
    ks_mmbox *first = s->box;
    ASSERT_TRUE(first);
    ks_set_box_srf(s.get());
    EXPECT_EQ(s->box, first);
}

using SurfaceGridMemory = BalancedMemoryTest;

TEST_F(SurfaceGridMemory, SpanBoxRefused)
{
    SurfacePtr s = srftest::random_surface({2, 2, 3, 3, 0, 0, false, false}, 10);
    ASSERT_TRUE(s);
    // One counted refusal shows that the null answer comes from the failed allocation and not from
    // an argument check.
    mem.fail_once(0);
    EXPECT_EQ(ks_box_spsp(s.get(), nullptr), nullptr);
    EXPECT_EQ(mem.refusals(), 1);
    mem.fail_from(-1);
}
