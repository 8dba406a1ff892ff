// The turn of a loop at a vertex, against plane geometry worked out by hand,
// and its effect on the lines cast through a face's loops.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "topology/classification/vertex_turn.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/point/point_list.h"
#include "topology/boundary/boundary_rays.h"
#include "topology_fixtures.h"

namespace {

using namespace topotest;

struct CurveDeleter {
    void operator()(ks_curve *c) const { ks_db_crv(&c); }
};
using Curve = std::unique_ptr<ks_curve, CurveDeleter>;

Curve seg(std::vector<double> A, std::vector<double> B) { return Curve(line(A, B)); }
Curve quad(const std::vector<std::vector<double>> &P) { return Curve(curve(2, 0.0, 1.0, P)); }

std::vector<double> scaled(std::vector<double> v)
{
    double len = 0.0;
    for (double x : v)
        len += x * x;
    for (double &x : v)
        x /= std::sqrt(len);
    return v;
}

std::vector<double> values(const ks_cp_list *l)
{
    std::vector<double> out;
    if (l)
        for (const ks_cpoint *c = l->cp1; c; c = c->next)
            out.push_back(c->P[0]);
    return out;
}

// Straight edges meeting at a vertex: the arriving segment ends there at
// t = 1, the leaving one starts there at t = 0.
TEST(VertexTurn, StraightEdgesInThePlane)
{
    struct Case {
        std::vector<double> from, at, to;
        int turn;
    };
    const std::vector<Case> cases = {
        // Heading left and up, then right and up: a sharp right turn.
        {{2, 1}, {1, 1.5}, {2, 2}, -1},
        // The mirror image: a sharp left turn.
        {{0, 1}, {1, 1.5}, {0, 2}, 1},
        {{0, 0}, {1, 0}, {1, 1}, 1},
        {{0, 0}, {1, 0}, {1, -1}, -1},
        {{0, 0}, {1, 0}, {3, 0}, 0},
        // Slightly off the straight line, beyond the parallel tolerance.
        {{0, 0}, {1, 0}, {2, 0.02}, 1},
    };
    for (const Case &c : cases) {
        Curve a = seg(c.from, c.at), b = seg(c.at, c.to);
        double T0[3] = {9, 9, 9}, T1[3] = {9, 9, 9};
        int code = 7;
        EXPECT_EQ(ks_turn_at_V(nullptr, 0, 1.0, a.get(), 0, 0.0, b.get(), T0, T1, &code), c.turn)
            << c.at[0] << " " << c.at[1];
        EXPECT_EQ(code, 0);
        const std::vector<double> U0 = scaled({c.at[0] - c.from[0], c.at[1] - c.from[1]});
        const std::vector<double> U1 = scaled({c.to[0] - c.at[0], c.to[1] - c.at[1]});
        EXPECT_NEAR(T0[0], U0[0], 1e-15);
        EXPECT_NEAR(T0[1], U0[1], 1e-15);
        EXPECT_NEAR(T1[0], U1[0], 1e-15);
        EXPECT_NEAR(T1[1], U1[1], 1e-15);
        EXPECT_EQ(T0[2], 9.0) << "plane tangents have two components";
        // Seen from below the plane the turn changes sign.
        const double down[3] = {0, 0, -1};
        EXPECT_EQ(ks_turn_at_V(down, 0, 1.0, a.get(), 0, 0.0, b.get(), nullptr, nullptr, &code),
                  -c.turn);
        // The same loop run backwards: arriving along the reversed leaving
        // segment, leaving along the reversed arriving one.
        EXPECT_EQ(ks_turn_at_V(nullptr, 1, 0.0, b.get(), 1, 1.0, a.get(), nullptr, nullptr, &code),
                  -c.turn);
    }
}

TEST(VertexTurn, SpaceCurvesAboutTheirNormal)
{
    // The right turn of the first plane case lifted to z = 5, seen along
    // +z, -z, and in a tilted plane.
    Curve a = seg({2, 1, 5}, {1, 1.5, 5}), b = seg({1, 1.5, 5}, {2, 2, 5});
    const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
    int code = 7;
    double T0[3], T1[3];
    EXPECT_EQ(ks_turn_at_V(up, 0, 1.0, a.get(), 0, 0.0, b.get(), T0, T1, &code), -1);
    EXPECT_EQ(code, 0);
    EXPECT_NEAR(T0[2], 0.0, 1e-15);
    EXPECT_EQ(ks_turn_at_V(down, 0, 1.0, a.get(), 0, 0.0, b.get(), T0, T1, &code), 1);
    EXPECT_EQ(ks_turn_at_V(nullptr, 0, 1.0, a.get(), 0, 0.0, b.get(), T0, T1, &code), -1)
        << "no normal: the z axis";
    // In the plane x = y + z: the turn from (1, 1, 0) to (1, 0, 1) about
    // the normal (1, -1, -1)/sqrt(3) is left, (1,1,0) x (1,0,1) = (1,-1,-1).
    Curve c = seg({0, 0, 0}, {1, 1, 0}), d = seg({1, 1, 0}, {2, 1, 1});
    const double N[3] = {1 / std::sqrt(3.0), -1 / std::sqrt(3.0), -1 / std::sqrt(3.0)};
    EXPECT_EQ(ks_turn_at_V(N, 0, 1.0, c.get(), 0, 0.0, d.get(), nullptr, nullptr, &code), 1);
    EXPECT_EQ(code, 0);
}

TEST(VertexTurn, SameCurveAndParameterIsStraightOnWithoutSecondTangent)
{
    Curve a = seg({0, 0, 0}, {1, 2, 0});
    double T0[3] = {0, 0, 0}, T1[3] = {9, 9, 9};
    int code = 7;
    // rev1 set: a second evaluation would give the negated tangent.
    EXPECT_EQ(ks_turn_at_V(nullptr, 0, 0.5, a.get(), 1, 0.5, a.get(), T0, T1, &code), 0);
    EXPECT_EQ(code, 0);
    const std::vector<double> U = scaled({1, 2, 0});
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(T0[i], U[i], 1e-15);
        EXPECT_EQ(T1[i], T0[i]);
    }
    // Another parameter on the same curve is evaluated: reversed, it is
    // the opposite direction of two straight pieces (no curvature), undecided.
    EXPECT_EQ(ks_turn_at_V(nullptr, 0, 0.5, a.get(), 1, 0.25, a.get(), T0, T1, &code), 2);
    EXPECT_NEAR(T1[0], -U[0], 1e-15);
}

TEST(VertexTurn, TangentTiltedOutOfThePlaneFails)
{
    const double N[3] = {0, 0, 1};
    Curve flat = seg({-1, 0, 0}, {0, 0, 0});
    // Tilts of the leaving and arriving tangent just inside and beyond the
    // orthogonality tolerance.
    for (double f : {0.5, 0.99, 1.01, 2.0, 100.0}) {
        const double s = f * KS_tol_ortho, c = std::sqrt(1 - s * s);
        Curve out = seg({0, 0, 0}, {0.8 * c, 0.6 * c, s});
        Curve in = seg({-0.8 * c, -0.6 * c, -s}, {0, 0, 0});
        const bool bad = f > 1.0;
        int code = 7;
        const int r1 = ks_turn_at_V(N, 0, 1.0, flat.get(), 0, 0.0, out.get(), nullptr, nullptr, &code);
        EXPECT_EQ(r1, bad ? 99 : 1) << f;
        EXPECT_EQ(code, bad ? 4 : 0) << f;
        const int r0 = ks_turn_at_V(N, 0, 1.0, in.get(), 0, 0.0, flat.get(), nullptr, nullptr, &code);
        EXPECT_EQ(r0, bad ? 99 : -1) << f;
        EXPECT_EQ(code, bad ? 3 : 0) << f;
    }
}

TEST(VertexTurn, MissingTangentsAndNonFiniteInput)
{
    Curve a = seg({0, 0}, {1, 0}), b = seg({1, 0}, {1, 1});
    Curve space = seg({1, 0, 0}, {1, 1, 0});
    int code = 7;
    EXPECT_EQ(ks_turn_at_V(nullptr, 0, 1.0, nullptr, 0, 0.0, b.get(), nullptr, nullptr, &code), 99);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(ks_turn_at_V(nullptr, 0, 1.0, a.get(), 0, 0.0, nullptr, nullptr, nullptr, &code), 99);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(ks_turn_at_V(nullptr, 0, NAN, a.get(), 0, 0.0, b.get(), nullptr, nullptr, &code), 99);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(ks_turn_at_V(nullptr, 0, 1.0, a.get(), 0, INFINITY, b.get(), nullptr, nullptr, &code), 99);
    EXPECT_EQ(code, 2);
    // A plane curve followed by a space curve: no common plane.
    EXPECT_EQ(ks_turn_at_V(nullptr, 0, 1.0, a.get(), 0, 0.0, space.get(), nullptr, nullptr, &code), 99);
    EXPECT_EQ(code, 2);
    // A normal that is not finite: no tangent is perpendicular to it.
    const double bad[3] = {NAN, 0, 1};
    Curve c = seg({0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(ks_turn_at_V(bad, 0, 1.0, c.get(), 0, 0.0, space.get(), nullptr, nullptr, &code), 99);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(ks_turn_at_V(nullptr, 0, 1.0, a.get(), 0, 0.0, b.get(), nullptr, nullptr, nullptr), 1)
        << "the code may be left out";
}

TEST(VertexTurn, ZeroTurnOfTangentsThatAreNotParallel)
{
    // Tangents tilted up and down out of the plane within the tolerance: the
    // wedge about N vanishes though their angle exceeds the parallel
    // tolerance.
    const double e = 0.8 * KS_tol_ortho;
    Curve a = seg({-1, 0, -e}, {0, 0, 0}), b = seg({0, 0, 0}, {1, 0, -e});
    const double N[3] = {0, 0, 1};
    int code = 7;
    EXPECT_EQ(ks_turn_at_V(N, 0, 1.0, a.get(), 0, 0.0, b.get(), nullptr, nullptr, &code), 4);
    EXPECT_EQ(code, 0);
}

// The loop turns back at the vertex (opposite tangents): the curvature of
// the two curves there says to which side.  The arriving parabola comes in
// along +x from below, curvature 1/2 to its right.
TEST(VertexTurn, TurningBackDecidedByCurvature)
{
    Curve in = quad({{-2, -1}, {-1, 0}, {0, 0}});
    struct Case {
        std::vector<std::vector<double>> out;
        int turn;
    };
    const std::vector<Case> cases = {
        // Back along the same parabola: the curvatures cancel.
        {{{0, 0}, {-1, 0}, {-2, -1}}, 2},
        // Back above the arriving curve, to its left.
        {{{0, 0}, {-1, 0}, {-2, 1}}, 1},
        // Back below, bending away more sharply (curvature 1): to its right.
        {{{0, 0}, {-1, 0}, {-2, -2}}, -1},
        // Back below but flatter (curvature 1/4): between the arriving
        // curve and the line, to its left.
        {{{0, 0}, {-1, 0}, {-2, -0.5}}, 1},
        // Back along a straight line: to the left of the arriving curve.
        {{{0, 0}, {-1, 0}, {-2, 0}}, 1},
    };
    const double up[3] = {0, 0, 1};
    for (const Case &c : cases) {
        Curve out = quad(c.out);
        int code = 7;
        EXPECT_EQ(ks_turn_at_V(nullptr, 0, 1.0, in.get(), 0, 0.0, out.get(), nullptr, nullptr, &code),
                  c.turn)
            << c.out[2][1];
        EXPECT_EQ(code, 0);
        // The same in space about +z.
        std::vector<std::vector<double>> P3 = c.out, I3 = {{-2, -1, 0}, {-1, 0, 0}, {0, 0, 0}};
        for (auto &p : P3)
            p.push_back(0.0);
        Curve out3 = quad(P3), in3 = quad(I3);
        EXPECT_EQ(ks_turn_at_V(up, 0, 1.0, in3.get(), 0, 0.0, out3.get(), nullptr, nullptr, &code),
                  c.turn);
        // The arriving parabola given from the vertex outwards and reversed:
        // its curvature comes from the right-hand side.
        Curve in_rev = quad({{0, 0}, {-1, 0}, {-2, -1}});
        EXPECT_EQ(ks_turn_at_V(nullptr, 1, 0.0, in_rev.get(), 0, 0.0, out.get(), nullptr, nullptr,
                               &code),
                  c.turn);
    }
}

// Curvature from the correct side of a knot: the arriving curve is straight
// up to its knot at t = 1 and bends down (curvature 4) after it.  Arriving
// at the knot it has no curvature, so a leaving curve that goes back with a
// slight downward bend lies to its right; the curvature after the knot
// would have put it to the left.
TEST(VertexTurn, CurvatureLimitsAtAKnot)
{
    Curve two(spline_curve(2, {0, 1, 2}, {{-2, 0}, {-1.5, 0}, {-1, 0}, {-0.5, -0.5}}));
    ASSERT_NE(two, nullptr);
    double P[2];
    ASSERT_GE(ks_eval1_0(1.0, two.get(), P), 0);
    ASSERT_NEAR(P[0], -1.25, 1e-15);
    ASSERT_NEAR(P[1], 0.0, 1e-15);
    Curve out = quad({{-1.25, 0}, {-2.25, 0}, {-3.25, -0.01}});
    int code = 7;
    EXPECT_EQ(ks_turn_at_V(nullptr, 0, 1.0, two.get(), 0, 0.0, out.get(), nullptr, nullptr, &code),
              -1);
    EXPECT_EQ(code, 0);
    // Run the other way: arriving along the slight bend from below and
    // leaving along the reversed spline onto its straight piece, which lies
    // above the arrival, to its left (the curved piece would have bent it
    // below, to the right).
    EXPECT_EQ(ks_turn_at_V(nullptr, 1, 0.0, out.get(), 1, 1.0, two.get(), nullptr, nullptr, &code),
              1);
}

TEST(VertexTurn, NeedsNoMemory)
{
    Curve a = quad({{-2, -1, 0}, {-1, 0, 0}, {0, 0, 0}}), b = quad({{0, 0, 0}, {-1, 0, 0}, {-2, 1, 0}});
    Curve c = seg({2, 1}, {1, 1.5}), d = seg({1, 1.5}, {2, 2});
    KsCountingMemory mem;
    mem.refuse_allocations(true);
    int code = 7;
    EXPECT_EQ(ks_turn_at_V(nullptr, 0, 1.0, a.get(), 0, 0.0, b.get(), nullptr, nullptr, &code), 1);
    EXPECT_EQ(ks_turn_at_V(nullptr, 0, 1.0, c.get(), 0, 0.0, d.get(), nullptr, nullptr, &code), -1);
    EXPECT_EQ(code, 0);
    mem.refuse_allocations(false);
}

// The line u = 1 through the tip of a notch cut into the face from the
// right: material lies above and below the tip, so the line crosses the
// loop there twice rather than touching it.
TEST(VertexTurn, LineThroughTheTipOfANotchCrossesTwice)
{
    const std::vector<std::vector<double>> notch = {{0, 0}, {2, 0}, {2, 1}, {1, 1.5}, {2, 2}, {0, 2}};
    ks_face *f = polygon_face(notch, 0, 0, 2, 0, 2);
    ASSERT_NE(f, nullptr);
    ks_cp_list *cross = nullptr, *touch = nullptr;
    int err = 9;
    EXPECT_EQ(ks_x_bnd_rayu(1.0, f->ob, &cross, &touch, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(values(cross), (std::vector<double>{0.0, 1.5, 1.5, 2.0}));
    EXPECT_TRUE(values(touch).empty());
    ks_db_cpl(&cross);
    ks_db_cpl(&touch);
    // The mirrored notch cut from the left: the loop reaches its tip with
    // rising u and turns back right; crossings again.
    const std::vector<std::vector<double>> left = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 1.5}, {1, 1}, {0, 0.5}};
    ks_face *g = polygon_face(left, 0, 0, 2, 0, 2);
    EXPECT_EQ(ks_x_bnd_rayu(1.0, g->ob, &cross, &touch, &err), 0);
    EXPECT_EQ(values(cross), (std::vector<double>{0.0, 1.0, 1.0, 2.0}));
    EXPECT_TRUE(values(touch).empty());
    ks_db_cpl(&cross);
    ks_db_cpl(&touch);
    free_hand_face(f);
    free_hand_face(g);
}

} // namespace
