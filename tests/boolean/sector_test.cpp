// Whether a curve leaving a vertex points into the corner between the
// arriving and the leaving boundary curve there.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "topology/classification/sector_test.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "owned_objects.h"
#include "topology_fixtures.h"

namespace {

using Pts = std::vector<std::vector<double>>;

CurvePtr line2(std::vector<double> A, std::vector<double> B) { return CurvePtr(topotest::line(A, B)); }
CurvePtr quad(const Pts &p, double t1 = 1.0) { return CurvePtr(topotest::curve(2, 0.0, t1, p)); }

struct Answer {
    int result, on_b0, on_b1, err;
};

// The test with A leaving the vertex at its start, B0 arriving at its end
// and B1 leaving at its start, all at their natural ends.
Answer plain(ks_curve *A, ks_curve *B0, ks_curve *B1, const double *N = nullptr)
{
    Answer a{-7, -7, -7, -7};
    a.result = ks_eA_betw_eB0_eB1(0, N, 0, 0.0, A, 0, 1.0, B0, 0, 0.0, B1, &a.on_b0, &a.on_b1, &a.err);
    return a;
}

struct SectorTest : SilentErrorHook {};

// B0 arrives along +x at the origin; B1 leaves along +y (a convex corner)
// or along -y (a reflex one).  The inside of the loop lies to its left.
TEST_F(SectorTest, StraightCornersOpenToTheLeftOfTheLoop)
{
    auto B0 = line2({-1, 0}, {0, 0});
    auto up = line2({0, 0}, {0, 1});
    auto down = line2({0, 0}, {0, -1});
    struct Case {
        ks_curve *B1;
        std::vector<double> to;
        int want;
    } cases[] = {
        {up.get(), {-1, 1}, 1},  {up.get(), {1, -1}, 0},   {up.get(), {1, 1}, 0},    {up.get(), {-1, -1}, 0},
        {up.get(), {-1, 0}, 1},  {up.get(), {-0.01, 1}, 1}, {up.get(), {1, 0}, 0},    {down.get(), {1, 0}, 1},
        {down.get(), {-1, 1}, 1}, {down.get(), {1, -1}, 1}, {down.get(), {-1, -1}, 0}, {down.get(), {-1, -0.01}, 0},
    };
    for (const Case &c : cases) {
        auto A = line2({0, 0}, c.to);
        const Answer a = plain(A.get(), B0.get(), c.B1);
        EXPECT_EQ(a.result, c.want) << c.to[0] << " " << c.to[1] << (c.B1 == up.get() ? " convex" : " reflex");
        // Straight back along B0 is on B0, which the flag tells.
        EXPECT_EQ(a.on_b0, c.to[0] < 0 && c.to[1] == 0 ? 1 : 0);
        EXPECT_EQ(a.on_b1, 0);
        EXPECT_EQ(a.err, 0);
    }
}

// The flags say which end of each curve sits at the vertex and whether A
// runs against its curve; A is always taken leaving the vertex.  Every way
// of laying the same three curves gives the same answers.
TEST_F(SectorTest, CurveEndsAndReversalGiveTheSameCorner)
{
    auto B0fwd = line2({-1, 0}, {0, 0}), B0bwd = line2({0, 0}, {-1, 0});
    auto B1fwd = line2({0, 0}, {0, 1}), B1bwd = line2({0, 1}, {0, 0});
    for (const auto &to : Pts{{-1, 1}, {1, -1}}) {
        const int want = to[0] < 0 ? 1 : 0;
        auto Afwd = line2({0, 0}, to), Abwd = line2(to, {0, 0});
        for (int a_end = 0; a_end < 2; ++a_end)
            for (int a_rev = 0; a_rev < 2; ++a_rev)
                for (int b0_start = 0; b0_start < 2; ++b0_start)
                    for (int b1_end = 0; b1_end < 2; ++b1_end) {
                        // A run backwards ends where its curve starts.
                        const bool curve_end = a_end != a_rev;
                        ks_curve *A = curve_end ? Abwd.get() : Afwd.get();
                        int on0 = -1, on1 = -1, err = -1;
                        const int r = ks_eA_betw_eB0_eB1(
                            a_end, nullptr, a_rev, curve_end ? 1.0 : 0.0, A, b0_start, b0_start ? 0.0 : 1.0,
                            b0_start ? B0bwd.get() : B0fwd.get(), b1_end, b1_end ? 1.0 : 0.0,
                            b1_end ? B1bwd.get() : B1fwd.get(), &on0, &on1, &err);
                        EXPECT_EQ(r, want) << a_end << a_rev << b0_start << b1_end;
                        EXPECT_EQ(err, 0);
                    }
    }
}

// A leaving along B1's tangent: the curve turning more to the left than B1
// (larger signed curvature) lies inside.  The quadratic (0, 0), (0, h),
// (-s, 2h) leaves along +y with curvature s h / (2 h^3) = s / (2 h^2),
// turning left for s > 0.
TEST_F(SectorTest, AlongTheLeavingCurveCurvatureDecides)
{
    auto B0 = line2({-1, 0}, {0, 0});
    auto B1 = quad({{0, 0}, {0, 1}, {-1, 2}}); // curvature 0.5, left
    struct Case {
        Pts A;
        int want, on_b1;
        const char *what;
    } cases[] = {
        {{{0, 0}, {0, 1}, {-2, 2}}, 1, 0, "curvature 1"},
        {{{0, 0}, {0, 1}, {1, 2}}, 0, 0, "curvature -0.5"},
        {{{0, 0}, {0, 1}, {0, 2}}, 0, 0, "straight"},
        {{{0, 0}, {0, 2}, {-4, 4}}, 1, 1, "curvature 0.5, other control polygon"},
        {{{0, 0}, {0, 1}, {-1.001, 2}}, 1, 0, "curvature 0.5005"},
        {{{0, 0}, {0, 1}, {-0.999, 2}}, 0, 0, "curvature 0.4995"},
    };
    for (const Case &c : cases) {
        auto A = quad(c.A);
        const Answer a = plain(A.get(), B0.get(), B1.get());
        EXPECT_EQ(a.result, c.want) << c.what;
        EXPECT_EQ(a.on_b0, 0) << c.what;
        EXPECT_EQ(a.on_b1, c.on_b1) << c.what;
        EXPECT_EQ(a.err, 0) << c.what;
    }
    // The same curve over another parameter range has the same curvature.
    auto same = quad({{0, 0}, {0, 1}, {-1, 2}}, 5.0);
    const Answer a = plain(same.get(), B0.get(), B1.get());
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.on_b1, 1);
}

// A leaving backwards along B0 (straight along +x, so A leaves along -x):
// inside when it turns to the right of B0's backward run, up into the
// corner.
TEST_F(SectorTest, AlongTheArrivingCurveCurvatureDecides)
{
    auto B0 = line2({-1, 0}, {0, 0});
    auto B1 = line2({0, 0}, {0, 1});
    struct Case {
        Pts A;
        int want, on_b0;
    } cases[] = {
        {{{0, 0}, {-1, 0}, {-2, 1}}, 1, 0},  // turns right, up into the corner
        {{{0, 0}, {-1, 0}, {-2, -1}}, 0, 0}, // turns left, down out of it
        {{{0, 0}, {-1, 0}, {-2, 0}}, 1, 1},  // along B0
    };
    for (const Case &c : cases) {
        auto A = quad(c.A);
        const Answer a = plain(A.get(), B0.get(), B1.get());
        EXPECT_EQ(a.result, c.want);
        EXPECT_EQ(a.on_b0, c.on_b0);
        EXPECT_EQ(a.on_b1, 0);
    }
}

// B0 arrives down the y axis and B1 leaves back up it: a cusp.  When B1
// turns away from B0 (left, -x) the thin sliver between them is outside and
// everything else inside; when it turns into B0's left side (+x) only the
// sliver is inside.
TEST_F(SectorTest, CuspCornersFollowTheCurvatures)
{
    auto B0 = line2({0, 1}, {0, 0});
    auto away = quad({{0, 0}, {0, 1}, {-1, 2}});
    auto into = quad({{0, 0}, {0, 1}, {1, 2}});
    auto east = line2({0, 0}, {1, 0});
    EXPECT_EQ(plain(east.get(), B0.get(), away.get()).result, 1);
    EXPECT_EQ(plain(east.get(), B0.get(), into.get()).result, 0);

    // A straight up B0 (the sliver's edge) is on B0.
    auto upA = line2({0, 0}, {0, 2});
    Answer a = plain(upA.get(), B0.get(), into.get());
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.on_b0, 1);
    EXPECT_EQ(a.on_b1, 0);
    // A inside the sliver of `into`: turning right, but less than B1.
    auto inner = quad({{0, 0}, {0, 1}, {0.5, 2}});
    EXPECT_EQ(plain(inner.get(), B0.get(), into.get()).result, 1);
    // ... and outside the sliver of `away`: turning left, less than B1.
    auto leftish = quad({{0, 0}, {0, 1}, {-0.5, 2}});
    EXPECT_EQ(plain(leftish.get(), B0.get(), away.get()).result, 0);

    // B1 straight back along B0: both on one line, A along it on both.
    auto back = line2({0, 0}, {0, 1});
    a = plain(upA.get(), B0.get(), back.get());
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.on_b0, 1);
    EXPECT_EQ(a.on_b1, 1);
    a = plain(east.get(), B0.get(), back.get());
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.on_b0 + a.on_b1, 0);
}

// In 3-D the turn is about N: the corner in z = 0 read about -z swaps
// inside and outside; N's length does not matter.
TEST_F(SectorTest, SpaceCurvesTurnAboutTheGivenNormal)
{
    auto B0 = line2({-1, 0, 0}, {0, 0, 0});
    auto B1 = line2({0, 0, 0}, {0, 1, 0});
    auto in = line2({0, 0, 0}, {-1, 1, 0});
    auto out = line2({0, 0, 0}, {1, -1, 0});
    const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1}, longup[3] = {0, 0, 5};
    EXPECT_EQ(plain(in.get(), B0.get(), B1.get()).result, 1);
    EXPECT_EQ(plain(in.get(), B0.get(), B1.get(), up).result, 1);
    EXPECT_EQ(plain(in.get(), B0.get(), B1.get(), longup).result, 1);
    EXPECT_EQ(plain(out.get(), B0.get(), B1.get(), up).result, 0);
    EXPECT_EQ(plain(in.get(), B0.get(), B1.get(), down).result, 0);
    EXPECT_EQ(plain(out.get(), B0.get(), B1.get(), down).result, 1);

    // A corner in the plane x = 0 about +x.
    auto C0 = line2({0, -1, 0}, {0, 0, 0});
    auto C1 = line2({0, 0, 0}, {0, 0, 1});
    auto Cin = line2({0, 0, 0}, {0, -1, 1});
    const double ex[3] = {1, 0, 0};
    EXPECT_EQ(plain(Cin.get(), C0.get(), C1.get(), ex).result, 1);

    // A 3-D curve along B1 whose curvature vector leans out of the plane:
    // only its part normal to N counts, (-0.5, 0, 0) as for B1.
    auto B1c = quad({{0, 0, 0}, {0, 1, 0}, {-1, 2, 0}});
    auto Ac = quad({{0, 0, 0}, {0, 1, 0}, {-1, 2, 3}});
    const Answer a = plain(Ac.get(), B0.get(), B1c.get(), up);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.on_b1, 1);
    EXPECT_EQ(a.err, 0);
}

// A straight 3-D curve from the origin along the unit direction (c h, s h,
// z) with h = sqrt(1 - z^2): its tangent's cosine with +z is z.
CurvePtr tilted(double c, double s, double z, bool arriving = false)
{
    const double h = std::sqrt(1.0 - z * z);
    if (arriving)
        return line2({-c * h, -s * h, -z}, {0, 0, 0});
    return line2({0, 0, 0}, {c * h, s * h, z});
}

// Every 3-D tangent must lie in the plane normal to N within
// min(KS_tol_ortho, 0.01) in the cosine; a tilt of 0.02 fails with the
// curve's code, a tilt of 0.005 is taken.  No report goes to the hook.
TEST_F(SectorTest, SpaceTangentsOutOfThePlaneFail)
{
    const double N[3] = {0, 0, 1};
    const double r = std::sqrt(0.5);
    auto A = tilted(-r, r, 0.0), B0 = tilted(1, 0, 0.0, true), B1 = tilted(0, 1, 0.0);
    auto At = tilted(-r, r, 0.02), B0t = tilted(1, 0, 0.02, true), B1t = tilted(0, 1, 0.02);
    auto Al = tilted(-r, r, 0.005), B0l = tilted(1, 0, -0.005, true), B1l = tilted(0, 1, 0.005);

    Answer a = plain(At.get(), B0.get(), B1.get(), N);
    EXPECT_EQ(a.result, -1);
    EXPECT_EQ(a.err, 15);
    a = plain(A.get(), B0t.get(), B1.get(), N);
    EXPECT_EQ(a.result, -1);
    EXPECT_EQ(a.err, 25);
    a = plain(A.get(), B0.get(), B1t.get(), N);
    EXPECT_EQ(a.result, -1);
    EXPECT_EQ(a.err, 35);
    EXPECT_EQ(a.on_b0, 0);
    EXPECT_EQ(a.on_b1, 0);

    a = plain(Al.get(), B0l.get(), B1l.get(), N);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.err, 0);

    // A normal without length, or not finite, leaves no plane to turn in.
    const double zero[3] = {0, 0, 0}, nan[3] = {0, NAN, 1};
    EXPECT_EQ(plain(A.get(), B0.get(), B1.get(), zero).err, 15);
    EXPECT_EQ(plain(A.get(), B0.get(), B1.get(), nan).err, 15);
}

// The curves must share one dimension, 2 or 3; a curve without a tangent
// at the vertex fails with its code.
TEST_F(SectorTest, UnfitCurvesFailWithTheirCode)
{
    auto A2 = line2({0, 0}, {-1, 1}), B02 = line2({-1, 0}, {0, 0}), B12 = line2({0, 0}, {0, 1});
    auto A3 = line2({0, 0, 0}, {-1, 1, 0});
    auto A1 = line2({0}, {1}), B01 = line2({-1}, {0}), B11 = line2({0}, {1});
    auto A4 = line2({0, 0, 0, 0}, {1, 1, 1, 1}), B04 = line2({-1, 0, 0, 0}, {0, 0, 0, 0}),
         B14 = line2({0, 0, 0, 0}, {0, 1, 0, 0});
    EXPECT_EQ(plain(A3.get(), B02.get(), B12.get()).err, 1);
    EXPECT_EQ(plain(A2.get(), B02.get(), nullptr).err, 1);
    EXPECT_EQ(plain(A1.get(), B01.get(), B11.get()).err, 2);
    EXPECT_EQ(plain(A4.get(), B04.get(), B14.get()).err, 3);
    const Answer a = plain(A3.get(), B02.get(), B12.get());
    EXPECT_EQ(a.result, -1);
    EXPECT_EQ(a.on_b0, 0);
    EXPECT_EQ(a.on_b1, 0);

    // A curve shrunk to a point has no tangent anywhere.
    auto dot = line2({0, 0}, {0, 0});
    EXPECT_EQ(plain(dot.get(), B02.get(), B12.get()).err, 11);
    EXPECT_EQ(plain(A2.get(), dot.get(), B12.get()).err, 21);
    EXPECT_EQ(plain(A2.get(), B02.get(), dot.get()).err, 31);
    // Not finite parameters give no tangent either.
    int on0, on1, err;
    EXPECT_EQ(ks_eA_betw_eB0_eB1(0, nullptr, 0, NAN, A2.get(), 0, 1.0, B02.get(), 0, 0.0, B12.get(), &on0, &on1,
                                 &err),
              -1);
    EXPECT_EQ(err, 11);

    // The out-arguments may be left out.
    EXPECT_EQ(ks_eA_betw_eB0_eB1(0, nullptr, 0, 0.0, A2.get(), 0, 1.0, B02.get(), 0, 0.0, B12.get(), nullptr,
                                 nullptr, nullptr),
              1);
}

// The evaluations may cache boxes; with every allocation refused the
// answer is the same and nothing is left behind.
TEST_F(SectorTest, AnswersWithMemoryRefused)
{
    auto B0 = line2({-1, 0}, {0, 0});
    auto B1 = quad({{0, 0}, {0, 1}, {-1, 2}});
    auto A = quad({{0, 0}, {0, 1}, {-2, 2}});
    auto A1 = quad({{0, 0}, {0, 2}, {-4, 4}});
    KsCountingMemory mem;
    mem.refuse_allocations(true);
    EXPECT_EQ(plain(A.get(), B0.get(), B1.get()).result, 1);
    const Answer a = plain(A1.get(), B0.get(), B1.get());
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.on_b1, 1);
    mem.refuse_allocations(false);
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace
