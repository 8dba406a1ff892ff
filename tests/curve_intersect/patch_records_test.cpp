// Bounding cakes and bispan patch records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "curve_intersect/trees/bounding_cake.h"
#include "curve_intersect/trees/patch_record.h"
#include "curve_intersect/trees/span_record.h"
#include "eval/curve_eval.h"
#include "core/tolerance.h"
#include "spline_fixtures.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "eval/surface_eval.h"
#include "surface/control_net/surface_copy.h"
#include "surface/control_net/span_patch.h"
#include "surface_fixtures.h"

namespace {

// A bilinear patch over [0, 1]^2 from its corners (u along P00 -> P10).
SurfacePtr bilinear(std::vector<double> P00, std::vector<double> P10, std::vector<double> P01,
                    std::vector<double> P11)
{
    // The four corners go in with u running fastest: first the row v = 0 (P00, P10), then the row
    // v = 1 (P01, P11). Swapping P10 and P01 would exchange u and v and turn the normal round.
    std::vector<double> pts;
    for (const auto *p : {&P00, &P10, &P01, &P11})
        pts.insert(pts.end(), p->begin(), p->end());
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1}, pts);
}

// A wavy bicubic Bezier patch on [1, 3] x [-1, 0.5]; rat 1 gives weights in
// [0.5, 2] stored beside the coordinates, -1 the same weighted.
SurfacePtr bicubic(unsigned seed, int rat = 0)
{
    // The seed makes the net repeatable. A weight is drawn only when rat is nonzero, and that draw
    // advances the generator, so for one seed rat 1 and rat -1 describe the same geometry, while
    // rat 0 gives another net from the second control point on.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> wob(-0.3, 0.3), weight(0.5, 2.0);
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            // The wobble is at most 0.3 either way, so neighbours along u keep an x distance of at
            // least 1 - 0.6 = 0.4 and the net cannot fold back in x; the sine supplies the waves
            // in z.
            const double X[3] = {i + wob(rng), j + wob(rng), std::sin(i + 2.0 * j) + wob(rng)};
            const double w = rat ? weight(rng) : 1.0;
            for (double x : X)
                pts.push_back(rat == -1 ? x * w : x);
            if (rat)
                pts.push_back(w);
        }
    // Each end knot is listed as often as the degree, not once more: 3 + 4 - 1 = 6 knots for four
    // control points of degree 3. The other surfaces in these tests follow the same count.
    return srftest::surface(3, 3, 3, {1, 1, 1, 3, 3, 3}, {-1, -1, -1, 0.5, 0.5, 0.5}, pts, rat, rat);
}

// Checks what a cake's frame must satisfy: three unit vectors, with N perpendicular to e1 and e2.
// The product e1.e2 is deliberately left untested, because e1 and e2 may be oblique, as they are
// for a skew parallelogram.
void expect_frame(const ks_cake &c)
{
    auto dot = [](const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    EXPECT_NEAR(dot(c.e1, c.e1), 1.0, 1e-14);
    EXPECT_NEAR(dot(c.e2, c.e2), 1.0, 1e-14);
    EXPECT_NEAR(dot(c.N, c.N), 1.0, 1e-14);
    EXPECT_NEAR(dot(c.N, c.e1), 0.0, 1e-14);
    EXPECT_NEAR(dot(c.N, c.e2), 0.0, 1e-14);
    // The cross product e1 x e2 must point to N's side. A strictly positive product also rules out
    // parallel e1 and e2, for which the oblique coordinates in in_slab could not be solved.
    const double cr[3] = {c.e1[1] * c.e2[2] - c.e1[2] * c.e2[1], c.e1[2] * c.e2[0] - c.e1[0] * c.e2[2],
                          c.e1[0] * c.e2[1] - c.e1[1] * c.e2[0]};
    EXPECT_GT(dot(cr, c.N), 0.0) << "right-handed";
}

// A point X inside the slab: |(X - P0).N| <= half and oblique coordinates in
// [0, len1] x [0, len2], to 1e-12.
::testing::AssertionResult in_slab(const ks_cake &c, const std::vector<double> &X)
{
    auto dot = [](const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double Q[3] = {X[0] - c.P0[0], X[1] - c.P0[1], X[2] - c.P0[2]};
    const double h = dot(Q, c.N);
    // Oblique coordinates from the in-plane part solved against e1, e2.
    const double q[3] = {Q[0] - h * c.N[0], Q[1] - h * c.N[1], Q[2] - h * c.N[2]};
    // With q = a e1 + b e2 and unit vectors, the dot products give q1 = a + g b and q2 = g a + b,
    // solved here by Cramer's rule. For e2 at 45 degrees, g = 0.7071 and det = 0.5; the point 0.5
    // e1 + 1 e2 has q1 = 1.2071 and q2 = 1.3536, which gives back a = 0.5 and b = 1.
    const double g = dot(c.e1, c.e2), q1 = dot(q, c.e1), q2 = dot(q, c.e2);
    const double det = 1.0 - g * g;
    const double a = (q1 - g * q2) / det, b = (q2 - g * q1) / det;
    const double e = 1e-12;
    // A NaN in h, a or b makes a comparison false, so a frame with parallel e1 and e2 or a cake
    // holding NaN is reported as a failure and cannot slip through.
    if (std::fabs(h) <= c.half + e && a >= -e && a <= c.len1 + e && b >= -e && b <= c.len2 + e)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "h " << h << " half " << c.half << " a " << a << " / "
                                         << c.len1 << " b " << b << " / " << c.len2;
}

// Every control point and a dense sample of the patch lie in the slab.
void expect_inside(const ks_surface *s, const ks_cake &c)
{
    const int dimh = KS_SRF_DIMH(s);
    // Only the form marked -1 stores coordinates already multiplied by the weight. With rat 1 the
    // coordinates are plain and dividing them would move the point.
    const bool weighted = s->ratu == -1 || s->ratv == -1;
    for (ks_snode *r = s->node0; r; r = r->vnext)
        for (ks_snode *n = r; n; n = n->unext) {
            // A node of the grid can carry knots without a control point; such nodes are passed
            // over.
            if (!n->Pw)
                continue;
            std::vector<double> X(n->Pw, n->Pw + 3);
            // The weight is the last of the dimh stored numbers, so dividing by it gives the real
            // position to be compared with the slab.
            if (weighted)
                for (double &x : X)
                    x /= n->Pw[dimh - 1];
            EXPECT_TRUE(in_slab(c, X)) << "control point";
        }
    // The parameter range is read from the first and last node, so the helper serves patches over
    // any range.
    const double ua = *s->node0->u, ub = *s->noden->u, va = *s->node0->v, vb = *s->noden->v;
    for (int i = 0; i <= 30; ++i)
        for (int j = 0; j <= 30; ++j) {
            // The samples stop just short of the ends: on [1, 3] they run from 1.001 to 2.999. The
            // boundary itself is covered by the control points, since with positive weights the
            // patch lies in their convex hull.
            const double u = ua + (ub - ua) * (0.0005 + 0.999 * i / 30.0);
            const double v = va + (vb - va) * (0.0005 + 0.999 * j / 30.0);
            EXPECT_TRUE(in_slab(c, srftest::eval(s, u, v))) << "at " << u << ", " << v;
        }
}

// The unit square in the xy plane, 0.1 thick.
ks_cake square(double half = 0.05)
{
    // Value initialisation leaves P0 at the origin and the other entries at zero, so only the
    // nonzero ones need setting. The slab is then 0 <= x, y <= 1 with |z| <= half.
    ks_cake c{};
    c.e1[0] = 1;
    c.e2[1] = 1;
    c.N[2] = 1;
    c.len1 = 1;
    c.len2 = 1;
    c.half = half;
    return c;
}

// A parallelogram with edges along x and at 45 degrees in the xy plane.
ks_cake slanted()
{
    // Starts from the square with half 0, so a query's tolerance is the whole allowance. The new
    // e2 is still a unit vector, and len2 = 2 puts the far end of the slanted edge at (1.414,
    // 1.414, 0).
    ks_cake c = square(0.0);
    c.e2[0] = std::sqrt(0.5);
    c.e2[1] = std::sqrt(0.5);
    c.len2 = 2;
    return c;
}

// The query adds the cake's half thickness to the tolerance it is given. Each position is tried
// with one tolerance just large enough and one just too small, so a wrong distance or a forgotten
// half thickness changes an answer.
TEST(BoundingCake, PointsOverTheParallelogram)
{
    const ks_cake c = square();
    double ab[2];
    const double above[3] = {0.25, 0.75, 0.3};
    EXPECT_EQ(ks_q_pt_on_cake(&c, above, 0.26, ab), 1) << "0.3 <= 0.26 + 0.05";
    EXPECT_DOUBLE_EQ(ab[0], 0.25);
    EXPECT_DOUBLE_EQ(ab[1], 0.75);
    // The allowance is now 0.2 + 0.05 = 0.25, less than the height 0.3. The null last argument
    // shows that the coordinates are optional.
    EXPECT_EQ(ks_q_pt_on_cake(&c, above, 0.2, nullptr), 0);
    // Beside an edge: the in-plane distance to the nearest edge point.
    const double beside[3] = {1.3, 0.5, 0.0};
    // The point is 0.3 beyond the edge x = 1 and the allowance is 0.31. The coordinates returned
    // are those of the nearest point of the shape, (1, 0.5), not the 1.3 of the point itself.
    EXPECT_EQ(ks_q_pt_on_cake(&c, beside, 0.26, ab), 1);
    EXPECT_DOUBLE_EQ(ab[0], 1.0);
    EXPECT_DOUBLE_EQ(ab[1], 0.5);
    EXPECT_EQ(ks_q_pt_on_cake(&c, beside, 0.2, nullptr), 0);
    // Off a corner, in the plane and above it.
    const double corner[3] = {-0.3, -0.4, 0.0};
    EXPECT_EQ(ks_q_pt_on_cake(&c, corner, 0.46, ab), 1); // 0.5 <= 0.46 + 0.05
    EXPECT_DOUBLE_EQ(ab[0], 0.0);
    EXPECT_DOUBLE_EQ(ab[1], 0.0);
    // The distance to the corner is sqrt(0.09 + 0.16) = 0.5 and the allowance only 0.44 + 0.05 =
    // 0.49.
    EXPECT_EQ(ks_q_pt_on_cake(&c, corner, 0.44, nullptr), 0);
    EXPECT_EQ(ks_q_pt_on_cake(nullptr, corner, 1.0, nullptr), 0);
}

// With e1 and e2 at 45 degrees, plain dot products are not the coordinates along the edges, and
// clamping each coordinate by itself need not give the nearest point. Both cases here would expose
// such shortcuts.
TEST(BoundingCake, ObliqueCoordinates)
{
    const ks_cake c = slanted();
    double ab[2];
    // P0 + 0.5 e1 + 1 e2.
    const double P[3] = {0.5 + std::sqrt(0.5), std::sqrt(0.5), 0.0};
    EXPECT_EQ(ks_q_pt_on_cake(&c, P, 0.0, ab), 1);
    EXPECT_NEAR(ab[0], 0.5, 1e-15);
    EXPECT_NEAR(ab[1], 1.0, 1e-15);
    // Straight below the start of the slanted edge, outside the shape: its
    // nearest point lies on the edge a = 0, not on the bottom edge.
    const double Q[3] = {-1.0, 1.0, 0.0};
    // Q.e2 = -0.7071 + 0.7071 = 0, so the foot on the slanted edge is its start. The answer is 0
    // because the distance 1.414 exceeds the allowance of 0, yet the coordinates of the nearest
    // point are still written.
    EXPECT_EQ(ks_q_pt_on_cake(&c, Q, 0.0, ab), 0);
    EXPECT_NEAR(ab[0], 0.0, 1e-15);
    EXPECT_NEAR(ab[1], 0.0, 1e-15); // the foot (0,0) is nearest: |Q| = sqrt 2
}

TEST(BoundingCake, NullPatchOrCakeIsRefused)
{
    ks_cake c = square();
    // A refusal is a nonzero return, and the cake passed in keeps its values, so a caller can rely
    // on its old contents after a failure.
    EXPECT_NE(ks_cake_Bez(nullptr, &c), 0);
    EXPECT_EQ(c.len1, 1.0) << "left alone";
    SurfacePtr flat = bilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0});
    EXPECT_NE(ks_cake_Bez(flat.get(), nullptr), 0);
}

TEST(BoundingCake, PlanarBilinearPatch)
{
    // A 2 x 1 rectangle in the plane z = 3, with u along x and v along y.
    SurfacePtr flat = bilinear({0, 0, 3}, {2, 0, 3}, {0, 1, 3}, {2, 1, 3});
    ks_cake c{};
    ASSERT_EQ(ks_cake_Bez(flat.get(), &c), 0);
    EXPECT_NEAR(c.half, 0.0, 1e-15);
    EXPECT_NEAR(c.bend, 0.0, 1e-15) << "the net lies in the tangent plane";
    // The extents are real lengths, not parameter ranges: u runs over [0, 1] but the side along x
    // is 2 long.
    EXPECT_NEAR(c.len1, 2.0, 1e-14);
    EXPECT_NEAR(c.len2, 1.0, 1e-14);
    const double P0[3] = {0, 0, 3}, e1[3] = {1, 0, 0}, e2[3] = {0, 1, 0}, N[3] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(c.P0[i], P0[i], 1e-14);
        EXPECT_NEAR(c.e1[i], e1[i], 1e-15);
        EXPECT_NEAR(c.e2[i], e2[i], 1e-15);
        EXPECT_NEAR(c.N[i], N[i], 1e-15);
    }
    // A flat parallelogram (not a rectangle): half 0, bend 0 still, and the
    // oblique extents are the edge lengths.
    SurfacePtr skew = bilinear({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0});
    // Here the edges are (1, 0, 0) and (1, 1, 0), so e1.e2 = 0.7071 and len2 = sqrt(2). A frame
    // forced to be rectangular would give other extents.
    ASSERT_EQ(ks_cake_Bez(skew.get(), &c), 0);
    EXPECT_NEAR(c.half, 0.0, 1e-15);
    EXPECT_NEAR(c.bend, 0.0, 1e-15);
    EXPECT_NEAR(c.len1, 1.0, 1e-14);
    EXPECT_NEAR(c.len2, std::sqrt(2.0), 1e-14);
}

// Where the derivatives cannot supply two directions, the cake must still be built and report
// success, with a frame completed by some other choice. Only the single point has that choice
// fixed by the test, as the coordinate axes.
TEST(BoundingCake, DegenerateDerivativesStillGiveAnOrthonormalFrame)
{
    struct Case {
        const char *what;
        SurfacePtr patch;
        // Set when the frame must be exactly the coordinate axes. In the other cases a direction
        // is free, so only the general rules of expect_frame are asked for.
        bool axes;
    };
    Case cases[] = {
        // S = (u + v, 0, 0): Su and Sv parallel everywhere.
        {"parallel", bilinear({0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}), false},
        // Every row the same: Su vanishes, Sv = (0, 1, 1).
        {"Su zero", bilinear({0, 0, 0}, {0, 0, 0}, {0, 1, 1}, {0, 1, 1}), false},
        // Every column the same: Sv vanishes.
        {"Sv zero", bilinear({0, 0, 0}, {0, 2, 1}, {0, 0, 0}, {0, 2, 1}), false},
        // A single point: both vanish.
        {"point", bilinear({1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}), true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        ks_cake c{};
        ASSERT_EQ(ks_cake_Bez(k.patch.get(), &c), 0);
        expect_frame(c);
        if (k.axes)
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(c.e1[i], i == 0 ? 1.0 : 0.0);
                EXPECT_EQ(c.e2[i], i == 1 ? 1.0 : 0.0);
                EXPECT_EQ(c.N[i], i == 2 ? 1.0 : 0.0);
            }
        expect_inside(k.patch.get(), c);
        // A bend of 1 is the upper end of its range. A patch without extent in some direction gets
        // that value and never looks flat, although its half thickness may be zero.
        EXPECT_EQ(c.bend, 1.0) << "an extent vanishes";
    }
}

TEST(BoundingCake, SlabHoldsEveryPointOfThePatch)
{
    struct Case {
        const char *what;
        SurfacePtr patch;
    };
    Case cases[] = {
        {"bicubic", bicubic(0)},
        {"bicubic, other seed", bicubic(7)},
        {"rational, coordinates and weight", bicubic(3, 1)},
        {"rational, weighted", bicubic(5, -1)},
        {"quadratic by linear", srftest::surface(3, 2, 1, {1, 1, 4, 4}, {-2, 3},
                                                 {0, 0, 0, 1, 0.5, 2, 2, 0, 0, 0, 1, 0, 1, 1.5, 1,
                                                  2, 1, 0.3})},
    };
    for (Case &k : cases) {
        SCOPED_TRACE(k.what);
        ks_cake c{};
        // The control points are copied before the call and compared after it, since the patch is
        // passed by a pointer through which it could be modified.
        const std::vector<double> before = srftest::points(k.patch.get());
        ASSERT_EQ(ks_cake_Bez(k.patch.get(), &c), 0);
        EXPECT_EQ(srftest::points(k.patch.get()), before) << "the patch is not changed";
        expect_frame(c);
        expect_inside(k.patch.get(), c);
        EXPECT_GE(c.bend, 0.0);
        EXPECT_LE(c.bend, 1.0);
        // None of these nets lies in one plane, so a zero half thickness would mean that control
        // points were left out of the bound.
        EXPECT_GT(c.half, 0.0) << "curved";
    }
}

TEST(BoundingCake, BendTellsCurvedAndFoldedNets)
{
    // A shallow dome: bend small but positive; a steep one: larger.
    auto dome = [](double h) {
        // A 3 x 3 net on the integer grid with only the middle point raised by h. The footprint
        // stays the same, so any difference in bend between two domes comes from the height alone.
        std::vector<double> pts;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                pts.insert(pts.end(), {double(i), double(j), (i == 1 && j == 1) ? h : 0.0});
        return srftest::surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, pts);
    };
    ks_cake shallow{}, steep{};
    SurfacePtr a = dome(0.01), b = dome(2.0);
    ASSERT_EQ(ks_cake_Bez(a.get(), &shallow), 0);
    ASSERT_EQ(ks_cake_Bez(b.get(), &steep), 0);
    EXPECT_GT(shallow.bend, 0.0);
    EXPECT_LT(shallow.bend, 0.01);
    EXPECT_GT(steep.bend, shallow.bend);
    EXPECT_LT(steep.bend, 1.0);
    // A net folded back along u (the middle column beyond the last).
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (double x : {0.0, 3.0, 2.0})
            pts.insert(pts.end(), {x, double(j), 0.0});
    // The columns lie at x = 0, 3, 2, so the second leg of each row runs backwards. All z are 0,
    // which means the bend of 1 asserted below comes from the reversal and not from height. The
    // slab must still reach x = 3 to hold the middle column.
    SurfacePtr folded = srftest::surface(3, 2, 1, {0, 0, 1, 1}, {0, 1}, pts);
    ks_cake f{};
    ASSERT_EQ(ks_cake_Bez(folded.get(), &f), 0);
    EXPECT_EQ(f.bend, 1.0);
    expect_inside(folded.get(), f);
}

TEST(PatchRecord, RecordsAndTreesAreFreedWithTheirParts)
{
    // The counter is created before the record so that every allocation of this test is counted;
    // the balance at the end then shows both leaks and double frees.
    KsCountingMemory mem;
    ks_biply *rec = ks_bld_biply();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->refs, 1);
    EXPECT_EQ(rec->Bez, nullptr);
    rec->Bez = ks_get_bi_Bez(2, 2, 0, 0, 3);
    // Two fields now point to one surface. Freeing the record has to notice this and release it
    // once, otherwise frees would exceed allocations.
    rec->hom = rec->Bez; // not rational: the same form
    rec->pow = ks_get_bi_Bez(2, 2, 0, 0, 3);
    // A root with one split: four children, each with its cake.
    auto *root = static_cast<ks_sp2_tr *>(ks_al_mem(sizeof(ks_sp2_tr)));
    *root = ks_sp2_tr{};
    // This reference stands for the record's own hold on the root. The children keep refs 0, so
    // nothing holds them apart from the tree and they go with the root.
    root->refs = 1;
    for (auto &child : root->child) {
        child = static_cast<ks_sp2_tr *>(ks_al_mem(sizeof(ks_sp2_tr)));
        *child = ks_sp2_tr{};
        child->parent = root;
        child->cake = static_cast<ks_cake *>(ks_al_mem(sizeof(ks_cake)));
    }
    root->cake = static_cast<ks_cake *>(ks_al_mem(sizeof(ks_cake)));
    rec->tree = root;
    // The record is released through the address of the pointer, which is set to null. That is why
    // the later call with the same variable is harmless, as is a null address.
    ks_db_biply(&rec);
    EXPECT_EQ(rec, nullptr);
    EXPECT_EQ(mem.allocations(), mem.frees());
    ks_db_biply(nullptr);
    ks_db_biply(&rec);
}

TEST(PatchRecord, ReferencedNodesSurvive)
{
    KsCountingMemory mem;
    auto *root = static_cast<ks_sp2_tr *>(ks_al_mem(sizeof(ks_sp2_tr)));
    *root = ks_sp2_tr{};
    auto *held = static_cast<ks_sp2_tr *>(ks_al_mem(sizeof(ks_sp2_tr)));
    *held = ks_sp2_tr{};
    held->parent = root;
    // A nonzero count on a child stands for a holder outside the tree. Freeing the root must
    // detach such a child instead of freeing it, or the holder would be left with a dangling
    // pointer.
    held->refs = 1;
    root->child[0] = held;
    ks_sp2_tr *r = root;
    root->refs = 1;
    ks_db_sp2_tr(&r);
    EXPECT_EQ(r, root) << "a referenced root stays";
    // The test clears the count by hand before asking again; a node is released only when its refs
    // are 0 at the call.
    root->refs = 0;
    ks_db_sp2_tr(&r);
    EXPECT_EQ(r, nullptr);
    // The parent link has to be cleared because the root it pointed to is gone; following it would
    // read freed memory.
    EXPECT_EQ(held->parent, nullptr) << "the held child is a root of its own now";
    ks_sp2_tr *h = held;
    ks_db_sp2_tr(&h);
    EXPECT_EQ(h, held);
    held->refs = 0;
    ks_db_sp2_tr(&h);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(mem.allocations(), mem.frees());
}


// Evaluation of a one-patch surface in power form through the kernel.
std::vector<double> eval_pow(ks_surface *pow, double u, double v)
{
    // The NaN start values make an evaluation that writes nothing fail: the distance becomes NaN,
    // and no comparison with NaN is true. The result is copied out before the local array ends.
    double P[3] = {NAN, NAN, NAN};
    ks_spoint cell{};
    cell.P = P;
    ks_eval_bipow(u, v, 0, 0, pow, &cell);
    return std::vector<double>(P, P + 3);
}

TEST(PatchRecord, PolynomialFormsAreOneObject)
{
    // Pooled temporaries outlive a single call. Emptying the pool before the counter starts and
    // again before the comparison keeps leftovers of other tests, and those of this one, out of
    // the balance.
    ks_bi_Bez_free();
    KsCountingMemory mem;
    ks_biply *rec = ks_bld_biply();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(ks_Bez_biply(rec), nullptr) << "no forms";
    EXPECT_EQ(ks_Bezh_biply(rec), nullptr);
    EXPECT_EQ(ks_pow_biply(rec), nullptr);
    // The release hands the patch over to the record, which from then on owns it and frees it in
    // ks_db_biply. A smart pointer kept as well would free it a second time.
    rec->Bez = bicubic(11).release();
    EXPECT_EQ(ks_Bez_biply(rec), rec->Bez);
    EXPECT_EQ(ks_Bezh_biply(rec), rec->Bez) << "not rational: the same object";
    ks_surface *pow = ks_pow_biply(rec);
    ASSERT_NE(pow, nullptr);
    EXPECT_EQ(ks_pow_biply(rec), pow) << "cached";
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> U(1, 3), V(-1, 0.5);
    for (int k = 0; k < 20; ++k) {
        const double u = U(rng), v = V(rng);
        EXPECT_LT(srftest::dist(eval_pow(pow, u, v), srftest::eval(rec->Bez, u, v)), 1e-12);
    }
    ks_db_biply(&rec);
    ks_bi_Bez_free();
    EXPECT_EQ(mem.allocations(), mem.frees()) << "the shared form is given back once";
    EXPECT_EQ(mem.wrong_sizes(), 0);
    EXPECT_EQ(ks_Bez_biply(nullptr), nullptr);
    EXPECT_EQ(ks_Bezh_biply(nullptr), nullptr);
    EXPECT_EQ(ks_pow_biply(nullptr), nullptr);
}

TEST(PatchRecord, FormsDerivedFromOneAnother)
{
    for (int rat : {0, 1, -1}) {
        SCOPED_TRACE(rat);
        SurfacePtr truth = bicubic(21, rat);
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> U(1, 3), V(-1, 0.5);
        // A record holding only the power form of the patch.
        ks_biply *rec = ks_bld_biply();
        // The conversion is given a copy, so truth stays available as the independent reference
        // whatever happens to the argument. The record then owns the result.
        ks_surface *pow = ks_srf_Bez_to_pow(ks_srf_copy(truth.get(), nullptr));
        ASSERT_NE(pow, nullptr);
        rec->pow = pow;
        ks_surface *bez = ks_Bez_biply(rec);
        ASSERT_NE(bez, nullptr);
        ks_surface *hom = ks_Bezh_biply(rec);
        ASSERT_NE(hom, nullptr);
        // The two Bezier forms differ in how weights are stored: Bez holds plain coordinates
        // beside the weight, hom holds coordinates times weight, marked -1. Without weights they
        // are the same, and one object serves both fields.
        EXPECT_GE(bez->ratu, 0) << "coordinates and weight";
        if (rat) {
            EXPECT_NE(hom, bez);
            EXPECT_EQ(hom->ratu, -1) << "weighted";
        } else {
            EXPECT_EQ(hom, bez);
        }
        for (int k = 0; k < 20; ++k) {
            const double u = U(rng), v = V(rng);
            const std::vector<double> T = srftest::eval(truth.get(), u, v);
            EXPECT_LT(srftest::dist(srftest::eval(bez, u, v), T), 1e-12);
            EXPECT_LT(srftest::dist(srftest::eval(hom, u, v), T), 1e-12);
            EXPECT_LT(srftest::dist(eval_pow(pow, u, v), T), 1e-12);
        }
        ks_db_biply(&rec);
        // A record holding only the Bezier form: the homogeneous and power
        // forms follow from it.
        rec = ks_bld_biply();
        rec->Bez = ks_srf_copy(truth.get(), nullptr);
        // Asking for the power form also fills hom, as the second check shows. For the plain patch
        // hom is simply Bez again, so no extra surface has to be freed.
        ks_surface *p = ks_pow_biply(rec);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(rec->hom, nullptr) << "made on the way";
        for (int k = 0; k < 20; ++k) {
            const double u = U(rng), v = V(rng);
            const std::vector<double> T = srftest::eval(truth.get(), u, v);
            EXPECT_LT(srftest::dist(eval_pow(p, u, v), T), 1e-12);
            EXPECT_LT(srftest::dist(srftest::eval(rec->hom, u, v), T), 1e-12);
        }
        ks_db_biply(&rec);
    }
}

TEST(PatchRecord, TreeReferences)
{
    ks_bi_Bez_free();
    KsCountingMemory mem;
    // refs 0: the tree goes to the caller alone.
    ks_biply *rec = ks_bld_biply();
    rec->Bez = bicubic(2).release();
    // The record's count decides who owns the tree. At 0 the root is handed over unrecorded and
    // the caller must free it; at 1 or more, as tested further down, the record keeps it and the
    // caller must not.
    rec->refs = 0;
    int err = 0;
    ks_sp2_tr *t = ks_tree_biply(rec, &err);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(rec->tree, nullptr) << "not kept";
    EXPECT_EQ(t->refs, 0);
    EXPECT_EQ(t->parent, nullptr);
    EXPECT_EQ(t->ua, 1.0);
    EXPECT_EQ(t->ub, 3.0);
    EXPECT_EQ(t->va, -1.0);
    EXPECT_EQ(t->vb, 0.5);
    ks_sp2_spl(t, ks_Bezh_biply(rec));
    ASSERT_NE(t->child[0], nullptr);
    ks_db_sp2_tr(&t);
    EXPECT_EQ(t, nullptr) << "the whole tree freed";
    // refs 1: the record keeps the root and hands out the same one.
    rec->refs = 1;
    ks_sp2_tr *a = ks_tree_biply(rec, &err);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(rec->tree, a);
    EXPECT_EQ(a->refs, 1);
    // A second request returns the root already stored, so splits made through one pointer are
    // seen through the other.
    EXPECT_EQ(ks_tree_biply(rec, &err), a);
    ks_sp2_tr *b = a;
    ks_db_sp2_tr(&b);
    EXPECT_EQ(b, a) << "kept alive";
    ks_sp2_spl(a, ks_Bezh_biply(rec));
    ASSERT_NE(a->child[0], nullptr);
    // While the caller's flag is set, nothing.
    err = 1;
    EXPECT_EQ(ks_tree_biply(rec, &err), nullptr);
    EXPECT_EQ(ks_tree_biply(nullptr, nullptr), nullptr);
    ks_db_biply(&rec);
    ks_bi_Bez_free();
    EXPECT_EQ(mem.allocations(), mem.frees()) << "the record frees its tree";
    // A null patch: the unit range and a cake left zero.
    ks_sp2_tr *u = ks_sub_pat_init(nullptr);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->ua, 0.0);
    EXPECT_EQ(u->ub, 1.0);
    EXPECT_EQ(u->va, 0.0);
    EXPECT_EQ(u->vb, 1.0);
    EXPECT_EQ(u->refs, 0);
    ASSERT_NE(u->cake, nullptr);
    EXPECT_EQ(u->cake->len1, 0.0);
    // Without a patch there is nothing to cut the cakes from: no split.
    ks_sp2_spl(u, nullptr);
    for (ks_sp2_tr *c : u->child)
        EXPECT_EQ(c, nullptr);
    ks_db_sp2_tr(&u);
    ks_sp2_spl(nullptr, nullptr); // harmless
}

TEST(PatchRecord, SplitChildrenCoverTheirRangesAndBoundTheirPieces)
{
    for (int rat : {0, 1}) {
        SCOPED_TRACE(rat);
        ks_biply *rec = ks_bld_biply();
        rec->Bez = bicubic(9, rat).release();
        int err = 0;
        ks_sp2_tr *root = ks_tree_biply(rec, &err);
        ASSERT_NE(root, nullptr);
        ks_surface *hom = ks_Bezh_biply(rec);
        ks_sp2_spl(root, hom);
        ks_sp2_tr *kids[4];
        for (int i = 0; i < 4; ++i) {
            kids[i] = root->child[i];
            ASSERT_NE(kids[i], nullptr);
        }
        // A copy of the first child's cake is kept so that the second split can be shown to leave
        // both the child pointers and their contents alone. Pointers alone would not reveal a cake
        // computed again in place.
        const ks_cake c0 = *kids[0]->cake;
        ks_sp2_spl(root, hom); // already split: nothing changes
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(root->child[i], kids[i]);
        EXPECT_EQ(std::memcmp(&c0, kids[0]->cake, sizeof c0), 0);
        // Quadrant order and ranges.
        const double um = 2.0, vm = -0.25;
        const double want[4][4] = {{1, um, -1, vm}, {um, 3, -1, vm}, {um, 3, vm, 0.5}, {1, um, vm, 0.5}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(kids[i]->ua, want[i][0]);
            EXPECT_EQ(kids[i]->ub, want[i][1]);
            EXPECT_EQ(kids[i]->va, want[i][2]);
            EXPECT_EQ(kids[i]->vb, want[i][3]);
            EXPECT_EQ(kids[i]->parent, root);
            EXPECT_EQ(kids[i]->refs, 0);
        }
        // One level further down: the sub-patch is cut out of the middle.
        ks_sp2_spl(kids[2], hom);
        ASSERT_NE(kids[2]->child[0], nullptr);
        std::vector<ks_sp2_tr *> nodes(kids, kids + 4);
        for (ks_sp2_tr *g : kids[2]->child)
            nodes.push_back(g);
        for (ks_sp2_tr *n : nodes) {
            // Each cake holds the points of its own sub-range, sampled densely.
            for (int i = 0; i <= 12; ++i)
                for (int j = 0; j <= 12; ++j) {
                    const double u = n->ua + (n->ub - n->ua) * (0.001 + 0.998 * i / 12.0);
                    const double v = n->va + (n->vb - n->va) * (0.001 + 0.998 * j / 12.0);
                    EXPECT_TRUE(in_slab(*n->cake, srftest::eval(rec->Bez, u, v)))
                        << "node " << n->ua << ".." << n->ub << " x " << n->va << ".." << n->vb;
                }
            // Splitting pays only if the bounds shrink, so the parallelogram of each child and
            // grandchild must have a smaller product of extents than the root's.
            EXPECT_LT(n->cake->len1 * n->cake->len2, root->cake->len1 * root->cake->len2);
        }
        EXPECT_EQ(err, 0);
        ks_db_biply(&rec);
    }
}

TEST(PatchRecord, RefusedAllocationsLeaveNothingHalfBuilt)
{
    SurfacePtr truth = bicubic(4, 1);
    // Round k has one allocation refused, starting with the first. The rounds go on until one ends
    // without a refusal, which means k has passed the last allocation made and each of them has
    // been refused once.
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        ks_bi_Bez_free();
        KsCountingMemory mem;
        ks_biply *rec = ks_bld_biply();
        ASSERT_NE(rec, nullptr);
        rec->Bez = ks_srf_copy(truth.get(), nullptr);
        // The homogeneous form is made before the refusal is armed, so the refusals fall on
        // building the tree and splitting it, the two steps under test.
        ASSERT_NE(ks_Bezh_biply(rec), nullptr);
        mem.fail_once(k);
        int err = 0;
        ks_sp2_tr *root = ks_tree_biply(rec, &err);
        if (root)
            ks_sp2_spl(root, rec->hom);
        // Read before the clean-up below, so the outcome is judged only by what was refused while
        // building. Three outcomes are allowed: no root with the error flag set, a root with no
        // children, or a root with all four.
        const bool refused = mem.refusals() > 0;
        if (!root) {
            EXPECT_NE(err, 0);
            EXPECT_EQ(rec->tree, nullptr);
        } else if (!root->child[0]) {
            EXPECT_TRUE(refused) << "unsplit only when memory was refused";
            for (ks_sp2_tr *c : root->child)
                EXPECT_EQ(c, nullptr) << "no half set of children";
        } else {
            EXPECT_EQ(err, 0);
            for (ks_sp2_tr *c : root->child)
                EXPECT_NE(c, nullptr);
        }
        ks_db_biply(&rec);
        ks_bi_Bez_free();
        EXPECT_EQ(mem.allocations(), mem.frees());
        if (!refused)
            break;
    }
}

TEST(PatchRecord, BispanOfASurface)
{
    // Two spans in u ([0, 1], [1, 3]) and one in v, biquadratic in u.
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {double(i), double(j), std::cos(i + j)});
    SurfacePtr s = srftest::surface(3, 2, 1, {0, 0, 1, 3, 3}, {0, 1}, pts);
    // The current node of the surface selects which bispan ks_pdat_srf extracts. The knots 0, 0,
    // 1, 3, 3 make the second span [1, 3], the range checked on the resulting patch.
    s->node = s->node0->unext; // the second span
    ks_biply *rec = nullptr;
    int err = 0;
    ks_pdat_srf(s.get(), &rec, &err);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(err, 0);
    ASSERT_NE(rec->Bez, nullptr);
    EXPECT_EQ(*rec->Bez->node0->u, 1.0);
    EXPECT_EQ(*rec->Bez->noden->u, 3.0);
    for (double u : {1.2, 2.0, 2.9})
        for (double v : {0.1, 0.7})
            EXPECT_LT(srftest::dist(srftest::eval(rec->Bez, u, v), srftest::eval(s.get(), u, v)), 1e-13);
    ks_db_biply(&rec);
    // A null address for the result is accepted as well; there is nowhere to put a record, so
    // nothing is checked afterwards.
    ks_pdat_srf(s.get(), nullptr, &err);
}

// ------------------------------------------------ span/patch iterations

// A one-span Bezier spline over [a, b] through the control points P (3-D).
ks_spline *bezier3(const std::vector<std::vector<double>> &P, double a = 0.0, double b = 1.0)
{
    // The degree follows from the number of points: four points give a cubic with knots a, a, a,
    // b, b, b. At least two points are needed for a usable span.
    const int m = static_cast<int>(P.size()) - 1;
    std::vector<double> knots, pts;
    for (int i = 0; i < m; ++i)
        knots.push_back(a);
    for (int i = 0; i < m; ++i)
        knots.push_back(b);
    for (const auto &p : P)
        pts.insert(pts.end(), p.begin(), p.end());
    return make_spline(3, m, 0, 0, knots, pts, KS_BEZIER);
}

// The point of a spline at t, evaluated from its own (Bezier) form.
std::vector<double> curve_at(ks_spline *bs, double t)
{
    double P[3] = {NAN, NAN, NAN};
    ks_cpoint cell{nullptr, nullptr, P};
    ks_eval_bs(t, 0, bs, &cell);
    return std::vector<double>(P, P + 3);
}

// A span record and a patch record with their power forms ready.
struct SpanPatch {
    ks_ply *ply = nullptr;
    ks_biply *rec = nullptr;
    // Takes ownership of the span and the patch through their records. The power forms are made
    // here because the iterations work on them directly, and so that no allocation is left for the
    // calls under test. EXPECT is used since ASSERT cannot return from a constructor.
    SpanPatch(ks_spline *span, ks_surface *patch)
    {
        ply = ks_bld_ply(3);
        ply->Bez = span;
        rec = ks_bld_biply();
        rec->Bez = patch;
        EXPECT_NE(ks_pow_ply(ply), nullptr);
        EXPECT_NE(ks_pow_biply(rec), nullptr);
    }
    ~SpanPatch()
    {
        ks_db_ply(&ply);
        ks_db_biply(&rec);
    }
    ks_spline *cpow() { return ply->pow; }
    ks_surface *spow() { return rec->pow; }
};

const double kUnit[2] = {0.0, 1.0};

TEST(SpanPatchIteration, LineAgainstPlanePatch)
{
    SpanPatch sp(bezier3({{0.3, 0.4, -1.0}, {0.6, 0.2, 1.0}}),
                 bilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}).release());
    // Created after the records, so their own allocations are not counted and the zero expected at
    // the end applies to the iteration alone.
    KsCountingMemory mem;
    struct Case {
        const char *what;
        std::vector<double> ur, vr, tr;
        int answer;
    } cases[] = {
        {"crossing inside the ranges", {0, 1}, {0, 1}, {0, 1}, 1},
        {"crossing beyond the u range", {0.6, 1}, {0, 1}, {0, 1}, -1},
        {"crossing beyond the v range", {0, 1}, {0, 0.25}, {0, 1}, -1},
        {"crossing beyond the t range", {0, 1}, {0, 1}, {0.7, 1}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The start is the middle of the ranges of the case, so it lies inside them. The solution
        // is (t, u, v) = (0.5, 0.45, 0.3); each failing case excludes one of these, for instance
        // by u >= 0.6 or v <= 0.25, and must answer -1.
        double t = 0.5 * (c.tr[0] + c.tr[1]), u = 0.5 * (c.ur[0] + c.ur[1]),
               v = 0.5 * (c.vr[0] + c.vr[1]);
        double S[3] = {NAN, NAN, NAN};
        const int r = ks_x_sp_sp2_it(sp.cpow(), sp.spow(), 1e-6, 20, c.tr.data(), c.ur.data(),
                                     c.vr.data(), &t, &u, &v, S);
        EXPECT_EQ(r, c.answer);
        // The parameters have to stay within the ranges even when the answer is -1, so a caller
        // may go on using them for evaluation.
        EXPECT_GE(t, c.tr[0]);
        EXPECT_LE(t, c.tr[1]);
        EXPECT_GE(u, c.ur[0]);
        EXPECT_LE(u, c.ur[1]);
        EXPECT_GE(v, c.vr[0]);
        EXPECT_LE(v, c.vr[1]);
        if (c.answer == 1) {
            // The line meets z = 0 at t = 1/2, the point (0.45, 0.3, 0).
            EXPECT_NEAR(t, 0.5, 1e-9);
            EXPECT_NEAR(u, 0.45, 1e-9);
            EXPECT_NEAR(v, 0.3, 1e-9);
            EXPECT_NEAR(S[0], 0.45, 1e-9);
            EXPECT_NEAR(S[1], 0.3, 1e-9);
            EXPECT_NEAR(S[2], 0.0, 1e-9);
        }
    }
    EXPECT_EQ(mem.allocations(), 0) << "the iteration allocates nothing";
}

TEST(SpanPatchIteration, ParallelLineBeyondTheToleranceAndSingularStarts)
{
    SpanPatch sp(bezier3({{0.0, 0.1, 0.5}, {1.0, 0.9, 0.5}}),
                 bilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}).release());
    double t = 0.3, u = 0.2, v = 0.7, S[3];
    EXPECT_EQ(ks_x_sp_sp2_it(sp.cpow(), sp.spow(), 1e-3, 20, kUnit, kUnit, kUnit, &t, &u, &v, S), 0)
        << "0.5 from the patch";
    // The direction lies in the patch's tangent plane: the system stays
    // singular, whatever the tolerance.
    t = 0.3, u = 0.2, v = 0.7;
    // The gap of 0.5 is now within the tolerance 0.6, and the answer is still 0: closeness alone
    // does not count as a crossing when the system has no unique solution.
    EXPECT_EQ(ks_x_sp_sp2_it(sp.cpow(), sp.spow(), 0.6, 20, kUnit, kUnit, kUnit, &t, &u, &v, S), 0);
    // Null arguments answer 0 without touching the parameters.
    t = 0.25;
    EXPECT_EQ(ks_x_sp_sp2_it(nullptr, sp.spow(), 1e-3, 20, kUnit, kUnit, kUnit, &t, &u, &v, S), 0);
    EXPECT_EQ(ks_x_sp_sp2_it(sp.cpow(), nullptr, 1e-3, 20, kUnit, kUnit, kUnit, &t, &u, &v, S), 0);
    EXPECT_EQ(t, 0.25);
    const double nan = NAN;
    double tn = nan;
    // With a NaN start no test on the step can succeed, so the call has to end with 0 and not with
    // a false hit.
    EXPECT_EQ(ks_x_sp_sp2_it(sp.cpow(), sp.spow(), 1e-3, 20, kUnit, kUnit, kUnit, &tn, &u, &v, S), 0);
}

TEST(SpanPatchIteration, LineThroughACollapsedCornerOfAPatch)
{
    // A triangle-like patch whose v-max side collapses to (0, 1, 0): Su
    // vanishes there, and the first iteration holds u.
    SpanPatch sp(bezier3({{0.0, 1.0, -1.0}, {0.0, 1.0, 1.0}}),
                 bilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}).release());
    // The patch is S = (u (1 - v), v, 0), so at the starting v = 1 its u derivative (1 - v, 0, 0)
    // is zero and u cannot be determined. The line meets the corner at t = 0.5.
    double t = 0.2, u = 0.5, v = 1.0, S[3];
    const int r = ks_x_sp_sp2_it(sp.cpow(), sp.spow(), 1e-6, 30, kUnit, kUnit, kUnit, &t, &u, &v, S);
    // Both 0 and 1 are accepted at such a point. Only -1 would be wrong, as it claims a crossing
    // outside the ranges while this one lies on their border.
    EXPECT_NE(r, -1);
    if (r == 1) {
        EXPECT_NEAR(t, 0.5, 1e-6);
        EXPECT_NEAR(S[1], 1.0, 1e-6);
    }
}

TEST(SpanPatchIteration, RandomCubicsAgainstWavyPatches)
{
    // A cubic falling steeply through a wavy bicubic patch (plain and
    // rational): the answer 1 must come with a curve point and a patch point,
    // evaluated independently, within the tolerance.
    for (int rat : {0, 1, -1})
        for (unsigned seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(::testing::Message() << "rat " << rat << " seed " << seed);
            std::mt19937 rng(seed);
            std::uniform_real_distribution<double> X(0.6, 2.4), Y(0.6, 2.4), W(-0.1, 0.1);
            const double x = X(rng), y = Y(rng);
            SurfacePtr truth = bicubic(100 + seed, rat);
            // The curve's z falls from 4 to -4, while the control points of the patch stay within
            // 1.3 of z = 0. The curve therefore starts above the patch and ends below it.
            SpanPatch sp(bezier3({{x + W(rng), y + W(rng), 4},
                                  {x + W(rng), y + W(rng), 1.5},
                                  {x + W(rng), y + W(rng), -1.5},
                                  {x + W(rng), y + W(rng), -4}},
                                 2, 5),
                         ks_srf_copy(truth.get(), nullptr));
            const double tr[2] = {2, 5}, ur[2] = {1, 3}, vr[2] = {-1, 0.5};
            double t = 3.5, u = 2, v = -0.25, S[3];
            const int r = ks_x_sp_sp2_it(sp.cpow(), sp.spow(), 1e-6, 30, tr, ur, vr, &t, &u, &v, S);
            ASSERT_EQ(r, 1) << t << " " << u << " " << v;
            // Both points come from the Bezier forms, whereas the iteration used the power forms.
            // An error in converting either form would show here as a distance above the
            // tolerance.
            const auto C = curve_at(sp.ply->Bez, t), Sx = srftest::eval(truth.get(), u, v);
            EXPECT_LT(srftest::dist(C, Sx), 1e-6);
            // S is the point before the last (tiny) step.
            EXPECT_LT(srftest::dist(Sx, std::vector<double>(S, S + 3)), 1e-6);
        }
}

TEST(SpanPatchIteration, CorrectionReachesTheClosestPair)
{
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> W(-0.15, 0.15);
        // A gentle bowl over [1, 3] x [-1, 0.5] and a cubic dipping towards
        // it from above, never touching it.
        std::vector<double> net;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                net.insert(net.end(), {i + W(rng), j + W(rng),
                                       0.15 * ((i - 1.5) * (i - 1.5) + (j - 1.5) * (j - 1.5)) + W(rng)});
        SurfacePtr truth = srftest::surface(3, 3, 3, {1, 1, 1, 3, 3, 3}, {-1, -1, -1, 0.5, 0.5, 0.5}, net);
        // The curve stays clear of the bowl: at t = 0.5 its height is 2 * 0.25 + 0.9 * 0.75 =
        // 1.175 before the wobble, while the highest control point of the patch is at most 0.675 +
        // 0.15 = 0.825.
        SpanPatch sp(bezier3({{0.3 + W(rng), 0.5 + W(rng), 2.0},
                              {1.2 + W(rng), 1.3 + W(rng), 0.9 + W(rng)},
                              {1.9 + W(rng), 1.8 + W(rng), 0.9 + W(rng)},
                              {2.7 + W(rng), 2.4 + W(rng), 2.0}}),
                     ks_srf_copy(truth.get(), nullptr));
        // Dense sampling of the distance: coarse start and fine truth.
        const int nt = 60, nuv = 60;
        std::vector<std::vector<double>> cpts, spts;
        std::vector<double> cts, sus, svs;
        for (int i = 0; i <= nt; ++i) {
            cts.push_back(double(i) / nt);
            cpts.push_back(curve_at(sp.ply->Bez, cts.back()));
        }
        for (int j = 0; j <= nuv; ++j)
            for (int i = 0; i <= nuv; ++i) {
                sus.push_back(1 + 2.0 * i / nuv);
                svs.push_back(-1 + 1.5 * j / nuv);
                spts.push_back(srftest::eval(truth.get(), sus.back(), svs.back()));
            }
        // A plain search over 61 curve points and 61 x 61 patch points. It gives a start in the
        // right valley and a bound that the corrected pair must not exceed.
        double best = 1e300;
        size_t bi = 0, bk = 0;
        for (size_t i = 0; i < cpts.size(); ++i)
            for (size_t k = 0; k < spts.size(); ++k) {
                const double d = srftest::dist(cpts[i], spts[k]);
                if (d < best) {
                    best = d;
                    bi = i;
                    bk = k;
                }
            }
        const double ur[2] = {1, 3}, vr[2] = {-1, 0.5};
        double t, u, v, S[3];
        ASSERT_EQ(ks_pt_cor_sp_sp2(sp.cpow(), sp.spow(), 60, kUnit, ur, vr, cts[bi], sus[bk], svs[bk],
                                   &t, &u, &v, S),
                  1);
        const auto C = curve_at(sp.ply->Bez, t), Sx = srftest::eval(truth.get(), u, v);
        // S must belong to the returned u and v almost exactly. This is stricter than for
        // ks_x_sp_sp2_it, where S precedes the last step and only agrees within the tolerance.
        EXPECT_LT(srftest::dist(Sx, std::vector<double>(S, S + 3)), 1e-12);
        const double d = srftest::dist(C, Sx);
        EXPECT_LE(d, best + 1e-12) << "no worse than the best sample";
        EXPECT_GT(d, best - 0.05) << "near the sampled minimum";
        // A t strictly inside the span shows that the pair is a true minimum along the curve and
        // not the result of clipping at an end.
        EXPECT_GT(t, 0.0);
        EXPECT_LT(t, 1.0);
        // Not beaten by any sample near the pair found.
        for (double dt : {-1e-3, 1e-3})
            for (double du : {-1e-3, 0.0, 1e-3})
                for (double dv : {-1e-3, 0.0, 1e-3}) {
                    // The shifted parameters are clamped to the ranges, so a pair on the border of
                    // the patch is compared only with points that exist.
                    const double tt = std::min(1.0, std::max(0.0, t + dt));
                    const double uu = std::min(3.0, std::max(1.0, u + du));
                    const double vv = std::min(0.5, std::max(-1.0, v + dv));
                    EXPECT_GE(srftest::dist(curve_at(sp.ply->Bez, tt), srftest::eval(truth.get(), uu, vv)),
                              d - 1e-12);
                }
    }
}

TEST(SpanPatchIteration, CorrectionOnAFlatPatchIsSingularAlongTheLine)
{
    // A patch collapsed to a line has no (u, v) step.
    SpanPatch sp(bezier3({{0, 0, 1}, {1, 0, 1}}),
                 bilinear({0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}).release());
    double t, u, v;
    // The patch is S = (u, 0, 0), so its v derivative is zero everywhere and the equations for a
    // (u, v) step have no unique solution. The answer is 0 at once, and a null S is allowed.
    EXPECT_EQ(ks_pt_cor_sp_sp2(sp.cpow(), sp.spow(), 5, kUnit, kUnit, kUnit, 0.5, 0.5, 0.5, &t, &u,
                               &v, nullptr),
              0);
    EXPECT_EQ(ks_pt_cor_sp_sp2(nullptr, sp.spow(), 5, kUnit, kUnit, kUnit, 0.5, 0.5, 0.5, &t, &u, &v,
                               nullptr),
              0);
}

} // namespace
