// Circular arcs and circles: every sampled point lies on the circle, the
// ends, sweep, piece counts and knots are those asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "curve/conics/circular_arcs.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

namespace {

using V = std::vector<double>;
const double kPi = 3.14159265358979323846;

// Returns bs->dim coordinates, so a planar curve gives two and a spatial one three. A negative
// result from ks_eval1_0 is recorded as a failure without stopping the test.
V at(ks_spline *bs, double t)
{
    V P(static_cast<size_t>(bs->dim));
    EXPECT_GE(ks_eval1_0(t, bs, P.data()), 0);
    return P;
}

// Loops over the size of a, so b needs at least as many coordinates. Callers therefore trim the
// centre to the curve's dimension first.
double dist(const V &a, const V &b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

double t0(const ks_spline *bs) { return *bs->node0->t; }
double t1(const ks_spline *bs) { return *bs->noden->t; }

// Largest deviation from the circle (centre Z, radius r) over 200 samples.
double off_circle(ks_spline *bs, const V &Z, double r)
{
    double worst = 0;
    for (int i = 0; i <= 200; ++i) {
        // i runs from 0 to 200 inclusive, so both ends of the domain are sampled as well.
        const double t = t0(bs) + (t1(bs) - t0(bs)) * i / 200.0;
        worst = std::max(worst, std::fabs(dist(at(bs, t), Z) - r));
    }
    return worst;
}

// Signed angle swept from a to b about Z in the xy plane, accumulated along
// the spline (positive counter-clockwise).
double swept(ks_spline *bs, const V &Z)
{
    double total = 0, prev = 0;
    for (int i = 0; i <= 400; ++i) {
        const V P = at(bs, t0(bs) + (t1(bs) - t0(bs)) * i / 400.0);
        const double a = std::atan2(P[1] - Z[1], P[0] - Z[0]);
        // The first sample only sets prev, as there is no earlier angle to subtract.
        if (i > 0) {
            double d = a - prev;
            // atan2 jumps by a full turn where the curve crosses the negative x direction. Going
            // from 3.13 to -3.13 gives d = -6.26, which the second loop turns into the true step
            // of about +0.023. This works while one step sweeps less than half a turn, and with
            // 400 steps even a full circle moves only about 0.016 per step.
            while (d > kPi)
                d -= 2 * kPi;
            while (d < -kPi)
                d += 2 * kPi;
            total += d;
        }
        prev = a;
    }
    return total;
}

// n also counts the empty spans at the double knots between pieces, so k pieces have n = 2k - 1.
// The full circle below has n = 7, giving (7 + 1) / 2 = 4.
int pieces(const ks_spline *bs) { return (bs->n + 1) / 2; }

TEST(CircularArcs, ThreePointArcsOfEverySweep)
{
    // Arcs of radius 2 about (1, -1) from angle 0.3 through the middle angle.
    const V Z = {1, -1, 0};
    const double r = 2;
    struct Case {
        double deg;
        int pieces;
    };
    // Exact multiples of a quarter turn belong to the smaller count: 90 degrees still takes one
    // piece, 180 two and 270 three, while 200 already needs three.
    for (Case c : {Case{60, 1}, Case{90, 1}, Case{120, 2}, Case{180, 2}, Case{200, 3},
                   Case{270, 3}, Case{300, 4}, Case{350, 4}}) {
        for (int dim : {2, 3}) {
            const double a0 = 0.3, s = c.deg * kPi / 180;
            auto pt = [&](double a) {
                V P = {Z[0] + r * std::cos(a), Z[1] + r * std::sin(a), 0};
                P.resize(static_cast<size_t>(dim));
                return P;
            };
            // The middle point sits at 0.4 of the sweep and not at half, so the arc must come from
            // the circle through the points and not from P1 being the midpoint.
            const V P0 = pt(a0), P1 = pt(a0 + 0.4 * s), P2 = pt(a0 + s);
            int err = -1;
            SplinePtr bs(ks_bs_carc_3pt(P0.data(), P1.data(), P2.data(), dim, &err));
            ASSERT_TRUE(bs) << c.deg;
            EXPECT_EQ(err, 0);
            EXPECT_EQ(bs->ctype, KS_CIRCLE);
            EXPECT_EQ(bs->m, 2);
            EXPECT_EQ(bs->rat, 1);
            EXPECT_EQ(pieces(bs.get()), c.pieces) << c.deg;
            // Neighbouring quadratic pieces share the control point at their join, which leaves
            // two points per piece plus one: three pieces have seven.
            EXPECT_EQ(control_points(bs.get()).size(), static_cast<size_t>(2 * c.pieces + 1));
            EXPECT_EQ(t0(bs.get()), 0.0);
            V Zd = Z;
            Zd.resize(static_cast<size_t>(dim));
            EXPECT_LT(off_circle(bs.get(), Zd, r), 1e-14 * 4) << c.deg;
            EXPECT_LT(dist(at(bs.get(), t0(bs.get())), P0), 1e-14);
            EXPECT_LT(dist(at(bs.get(), t1(bs.get())), P2), 1e-14);
            // The signed sweep tells the arc through P1 from its complement, which has the same
            // ends and circle. For 60 degrees the complement would give -300 and still pass the
            // distance checks above.
            EXPECT_NEAR(swept(bs.get(), Zd), s, 1e-12) << c.deg;
            // Parameter speed stays near arc length.
            EXPECT_NEAR(t1(bs.get()), r * s, 0.03 * r * s);
        }
    }
}

TEST(CircularArcs, QuarterArcHasOnePieceWithCos45Weight)
{
    const V P0 = {1, 0}, P1 = {0.7071067811865476, 0.7071067811865476}, P2 = {0, 1};
    int err = -1;
    SplinePtr bs(ks_bs_carc_3pt(P0.data(), P1.data(), P2.data(), 2, &err));
    ASSERT_TRUE(bs);
    EXPECT_EQ(err, 0);
    const auto cp = control_points(bs.get());
    ASSERT_EQ(cp.size(), 3u);
    // Index 2 holds the weight of a planar rational point. The coordinates checked next are
    // Euclidean: the end tangents meet at (1, 1), while coordinates multiplied by the weight would
    // read 0.7071.
    EXPECT_NEAR(cp[1][2], std::cos(kPi / 4), 1e-15);
    EXPECT_NEAR(cp[1][0], 1, 1e-15);
    EXPECT_NEAR(cp[1][1], 1, 1e-15);
    // Two-chord length: through the shoulder point at the middle parameter.
    const double x = std::cos(kPi / 4) / (1 + std::cos(kPi / 4));
    // x is w / (1 + w) = 0.4142, and the shoulder lies that far from the chord midpoint (0.5, 0.5)
    // towards (1, 1), at 0.5858 * 0.5 + 0.4142 = 0.7071 in both coordinates. The two chords add up
    // to about 1.5307 against an arc length of 1.5708, a shortfall of 2.6 percent that fits the 3
    // percent margin in the sweep test.
    const V S = {(1 - x) * 0.5 + x, (1 - x) * 0.5 + x};
    EXPECT_NEAR(t1(bs.get()), dist(P0, S) + dist(S, P2), 1e-15);
}

TEST(CircularArcs, RefusedInput)
{
    const V A = {0, 0, 0}, B = {1, 1, 0}, C = {2, 2, 0}, D = {0, 1, 0};
    int err = 0;
    // A, B and C lie on the line y = x, so no circle passes through them and the code is 2. The
    // next call has usable points and fails with 1 for its dimension of 4.
    EXPECT_EQ(ks_bs_carc_3pt(A.data(), B.data(), C.data(), 3, &err), nullptr);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(ks_bs_carc_3pt(A.data(), D.data(), B.data(), 4, &err), nullptr);
    EXPECT_EQ(err, 1);
    const V bad = {NAN, 0, 0};
    EXPECT_EQ(ks_bs_carc_3pt(bad.data(), D.data(), B.data(), 3, &err), nullptr);
    // For a coordinate that is not a number just a positive code is required, not a particular
    // one.
    EXPECT_GT(err, 0);
    // A zero normal fails through err, never as a silent null.
    const V Z = {0, 0, 0}, N0 = {0, 0, 0}, P = {1, 0, 0}, Q = {0, 1, 0};
    // P and Q are a quarter turn apart on the unit circle about Z, so the zero normal is the one
    // thing that can cause the refusal.
    EXPECT_EQ(ks_bs_carc_radius(P.data(), Q.data(), Z.data(), N0.data(), 1, 3, &err), nullptr);
    EXPECT_EQ(err, 2);
    // Coincident ends: degenerate chord.
    const V N = {0, 0, 1};
    EXPECT_EQ(ks_bs_carc_radius(P.data(), P.data(), Z.data(), N.data(), 1, 3, &err), nullptr);
    EXPECT_EQ(err, 2);
}

TEST(CircularArcs, RadiusArcRunsClockwiseAboutItsNormal)
{
    // Q - P is (-1, 1, 0). Crossing down with it gives (1, 1, 0), which points from the chord away
    // from Z.
    const V Z = {0, 0, 0}, P = {1, 0, 0}, Q = {0, 1, 0};
    const V up = {0, 0, 1}, down = {0, 0, -1};
    int err = -1;
    // N x (Q - P) with N = -z points away from the centre: the short arc,
    // counter-clockwise seen from +z; with N = +z the long way round.
    SplinePtr s1(ks_bs_carc_radius(P.data(), Q.data(), Z.data(), down.data(), 1, 3, &err));
    ASSERT_TRUE(s1);
    EXPECT_NEAR(swept(s1.get(), Z), kPi / 2, 1e-12);
    EXPECT_EQ(pieces(s1.get()), 1);
    SplinePtr s2(ks_bs_carc_radius(P.data(), Q.data(), Z.data(), up.data(), 1, 3, &err));
    ASSERT_TRUE(s2);
    // Both arcs join the same ends, so their sweeps differ by exactly one turn: pi/2 and -3pi/2.
    // Each one is clockwise when seen from the tip of its own normal.
    EXPECT_NEAR(swept(s2.get(), Z), -1.5 * kPi, 1e-12);
    EXPECT_EQ(pieces(s2.get()), 3);
    EXPECT_LT(off_circle(s2.get(), Z, 1), 1e-14);
}

TEST(CircularArcs, ArcsByAngles)
{
    const V Z2 = {1, 2}, Ref2 = {3, 2};
    // Ref2 - Z2 points along +x, so the angles 0.5 and 2.5 are measured from the x axis. The arc
    // starts at parameter 0 on the first angle, as the last check of this group confirms.
    SplinePtr ccw(ks_bs_carc_ang_2d(Z2.data(), 2, Ref2.data(), 0.5, 2.5));
    ASSERT_TRUE(ccw);
    EXPECT_EQ(ccw->form, -2);
    EXPECT_EQ(pieces(ccw.get()), 2);
    EXPECT_LT(off_circle(ccw.get(), Z2, 2), 1e-14);
    EXPECT_NEAR(swept(ccw.get(), Z2), 2.0, 1e-12);
    EXPECT_LT(dist(at(ccw.get(), 0), V{1 + 2 * std::cos(0.5), 2 + 2 * std::sin(0.5)}), 1e-14);

    // In the plane, swapping the two angles reverses the arc. The spatial call below answers null
    // for the same descending pair.
    SplinePtr cw(ks_bs_carc_ang_2d(Z2.data(), 2, Ref2.data(), 2.5, 0.5));
    ASSERT_TRUE(cw);
    EXPECT_NEAR(swept(cw.get(), Z2), -2.0, 1e-12);

    // The normal need not have unit length and the reference point need not lie in the circle's
    // plane. Ref3 - Z3 = (5, 0, 6) loses its part along N and gives the direction (1, 0, 0), so
    // radius 1 starts the arc at (1, 0, 1).
    const V Z3 = {0, 0, 1}, N = {0, 0, 2}, Ref3 = {5, 0, 7};
    EXPECT_EQ(ks_bs_carc_ang_3d(Z3.data(), N.data(), 1, Ref3.data(), 2.5, 0.5), nullptr);
    SplinePtr a3(ks_bs_carc_ang_3d(Z3.data(), N.data(), 1, Ref3.data(), 0, 4.0));
    ASSERT_TRUE(a3);
    EXPECT_EQ(pieces(a3.get()), 3);
    EXPECT_LT(off_circle(a3.get(), Z3, 1), 1e-14);
    EXPECT_LT(dist(at(a3.get(), 0), V{1, 0, 1}), 1e-15);
    EXPECT_NEAR(swept(a3.get(), Z3), 4.0, 1e-12);

    // Within KS_tol_dist of a full turn: a full circle closing exactly.
    SplinePtr full(ks_bs_carc_ang_3d(Z3.data(), N.data(), 1, Ref3.data(), 0, 2 * kPi - 1e-12));
    ASSERT_TRUE(full);
    EXPECT_EQ(pieces(full.get()), 4);
    const auto cp = control_points(full.get());
    // Compared without a tolerance: the first and last control points must hold identical doubles,
    // weight included, or the circle would not close exactly.
    EXPECT_EQ(cp.front(), cp.back());
    EXPECT_LT(off_circle(full.get(), Z3, 1), 1e-14);

    // Three refusals of the planar call: a radius of 1e-9, equal start and end angles, and a
    // reference point on the centre, which gives no direction to measure from.
    EXPECT_EQ(ks_bs_carc_ang_2d(Z2.data(), 1e-9, Ref2.data(), 0, 1), nullptr);
    EXPECT_EQ(ks_bs_carc_ang_2d(Z2.data(), 1, Ref2.data(), 1, 1), nullptr);
    EXPECT_EQ(ks_bs_carc_ang_2d(Z2.data(), 1, Z2.data(), 0, 1), nullptr);
}

TEST(CircularArcs, FullCircles)
{
    const V P0 = {1, 0, 0}, P1 = {0, 1, 0}, P2 = {-1, 0, 0}, Z = {0, 0, 0};
    int err = -1;
    SplinePtr c(ks_bs_cir_3pt(P0.data(), P1.data(), P2.data(), 3, &err));
    ASSERT_TRUE(c);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(pieces(c.get()), 4);
    EXPECT_EQ(c->n, 7);
    EXPECT_LT(off_circle(c.get(), Z, 1), 1e-14);
    EXPECT_NEAR(swept(c.get(), Z), 2 * kPi, 1e-12);
    // P1 is a quarter turn on from P0, so it must lie at a quarter of the domain, where the first
    // of the four pieces ends.
    EXPECT_LT(dist(at(c.get(), t1(c.get()) / 4), P1), 1e-14);

    // Length 3 on purpose: the call writes the unit normal back into the caller's array, and the
    // later calls in this test reuse that changed N.
    V N = {0, 0, 3};
    SplinePtr d(ks_bs_cir_CrN(Z.data(), 1, N.data(), 3, &err));
    ASSERT_TRUE(d);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(N, (V{0, 0, 1})); // normalised in place
    const auto cp = control_points(d.get());
    // The weight is cut off before comparing. This circle begins at (0, 1, 0) and reaches (1, 0,
    // 0) after a quarter, which is clockwise seen from the tip of N.
    EXPECT_LT(dist(V(cp[0].begin(), cp[0].begin() + 3), V{0, 1, 0}), 1e-15);
    EXPECT_LT(dist(at(d.get(), t1(d.get()) / 4), V{1, 0, 0}), 1e-14);
    EXPECT_NEAR(swept(d.get(), Z), -2 * kPi, 1e-12); // clockwise about +z

    const V Z2 = {3, 4};
    SplinePtr e(ks_bs_cir_CrN(Z2.data(), 2, N.data(), 2, &err));
    ASSERT_TRUE(e);
    EXPECT_LT(off_circle(e.get(), Z2, 2), 1e-14);

    V N0 = {0, 0, 0};
    // Each fault has a code of its own: 2 for a zero normal, 1 for a zero radius and 4 for a
    // dimension of 5.
    EXPECT_EQ(ks_bs_cir_CrN(Z.data(), 1, N0.data(), 3, &err), nullptr);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(ks_bs_cir_CrN(Z.data(), 0, N.data(), 3, &err), nullptr);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_bs_cir_CrN(Z.data(), 1, N.data(), 5, &err), nullptr);
    EXPECT_EQ(err, 4);
}

TEST(CircularArcs, ArcLengthCircle)
{
    const V P0 = {3, 1, 2}, P1 = {1, 3, 2}, P2 = {-1, 1, 2}, Z = {1, 1, 2};
    int err = -1;
    SplinePtr c(ks_bs_arclen_cir_3pt(P0.data(), P1.data(), P2.data(), 3, &err));
    ASSERT_TRUE(c);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(c->m, 4);
    // Twelve pieces have 11 interior breaks. With each repeated four times, the span count
    // including empty ones is 11 * 4 + 1 = 45.
    EXPECT_EQ(c->n, 45);
    EXPECT_EQ(t0(c.get()), 0.0);
    EXPECT_EQ(t1(c.get()), 1.0);
    const V kn = spline_knots(c.get());
    // Every interior break j/12 with multiplicity 4.
    for (int j = 1; j < 12; ++j)
        EXPECT_EQ(std::count(kn.begin(), kn.end(), j / 12.0), 4) << j;
    EXPECT_LT(off_circle(c.get(), Z, 2), 1e-14 * 4);
    EXPECT_LT(dist(at(c.get(), 0.25), P1), 1e-14 * 4);
    // Nearly uniform speed: the point at t is at angle 2 pi t to within a
    // small fraction of a piece.
    for (int i = 0; i <= 48; ++i) {
        // Four steps per piece, so the samples fall on the breaks and between them.
        const double t = i / 48.0;
        const V P = at(c.get(), t);
        const double a = std::atan2(P[1] - 1, P[0] - 1);
        double d = a - 2 * kPi * t;
        // Brings the difference into -pi to pi, since atan2 and 2 pi t may be whole turns apart.
        // At t = 0.75 the angle is -pi/2 and the target 3pi/2, and the difference of -2pi becomes
        // 0.
        d = std::remainder(d, 2 * kPi);
        EXPECT_LT(std::fabs(d), 2e-3) << t;
    }
}

TEST(CircularArcs, CurvesAndClosures)
{
    const V P0 = {1, 0}, P1 = {0, 1}, P2 = {-1, 0};
    int err = -1;
    CurvePtr a(ks_crv_carc_3pt(P0.data(), P1.data(), P2.data(), 2, &err));
    ASSERT_TRUE(a);
    EXPECT_EQ(err, 0);
    CurvePtr c2(ks_crv_carc_3pt_cls(P0.data(), P1.data(), P2.data(), 2, 2, &err));
    ASSERT_TRUE(c2);
    EXPECT_EQ(err, 0);
    int count = 0;
    // The segments form a closed ring, so the walk ends on returning to bs0 and not on a null.
    // Closure 2 gives three splines, and closure 1 below gives two.
    ks_spline *s = c2->bs0;
    do {
        ++count;
        s = s->next;
    } while (s != c2->bs0);
    EXPECT_EQ(count, 3);
    CurvePtr c1(ks_crv_carc_3pt_cls(P0.data(), P1.data(), P2.data(), 1, 2, &err));
    ASSERT_TRUE(c1);
    EXPECT_EQ(c1->bs0->next->next, c1->bs0);
    const V Q = {0, 1};
    // The second and third points coincide, so they determine no circle.
    EXPECT_EQ(ks_crv_carc_3pt_cls(P0.data(), Q.data(), Q.data(), 1, 2, &err), nullptr);
    EXPECT_GT(err, 0);

    const V Z = {0, 0, 0}, N = {0, 0, 1}, R = {1, 0, 0};
    CurvePtr g(ks_crv_carc_ang(Z.data(), N.data(), 1, R.data(), 0, 1, 3));
    EXPECT_TRUE(g);
}

TEST(CircularArcs, ResetEndWeights)
{
    // Degree 2 with just two equal knots at each end, one fewer than the textbook clamped form.
    const std::vector<double> knots = {0, 0, 1, 1};
    std::vector<double> pts;
    push_point(pts, {0, 0}, 2, 1);
    push_point(pts, {1, 1}, 1, 1);
    push_point(pts, {2, 0}, 2, 1);
    SplinePtr bs(make_spline(2, 2, 1, 0, knots, pts));
    ASSERT_TRUE(bs);
    const V before = at(bs.get(), 0.3);
    // The weights 2, 1, 2 become 1, 0.5, 1. Dividing them all by one factor cancels in the
    // rational form, so the point at 0.3 must stay where it was.
    ks_bs_reset_w1(bs.get());
    const auto cp = control_points(bs.get());
    EXPECT_EQ(cp[0][2], 1.0);
    EXPECT_EQ(cp[1][2], 0.5);
    EXPECT_EQ(cp[2][2], 1.0);
    // One span in Euclidean form: the same curve.
    const V after = at(bs.get(), 0.3);
    EXPECT_LT(dist(before, after), 1e-15);
    ks_bs_reset_w1(nullptr);
}

TEST(CircularArcs, RefusedMemoryLeavesNothing)
{
    const V P0 = {3, 1, 2}, P1 = {1, 3, 2}, P2 = {-1, 1, 2};
    for (int which = 0; which < 5; ++which) {
        // Refuses the k-th request for growing k until a run finishes without a refusal, so each
        // allocation a constructor makes fails once. mem is new in each pass, which starts the
        // live count afresh.
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            int err = -1;
            void *ob = nullptr;
            switch (which) {
            case 0: ob = ks_bs_carc_3pt(P0.data(), P1.data(), P2.data(), 3, &err); break;
            case 1: ob = ks_bs_cir_3pt(P0.data(), P1.data(), P2.data(), 3, &err); break;
            case 2: ob = ks_bs_arclen_cir_3pt(P0.data(), P1.data(), P2.data(), 3, &err); break;
            case 3: ob = ks_crv_carc_3pt_cls(P0.data(), P1.data(), P2.data(), 2, 3, &err); break;
            default: ob = ks_bs_carc_ang_3d(P0.data(), P1.data(), 2, P2.data(), 0, 5); break;
            }
            const bool refused = mem.refusals() > 0;
            if (refused) {
                EXPECT_EQ(ob, nullptr) << which << " " << k;
                // The last constructor takes no err argument, so null is its sole sign of failure
                // and err stays at -1.
                if (which < 4) {
                    EXPECT_GT(err, 0) << which << " " << k;
                }
            }
            if (ob)
                ks_delete(&ob);
            EXPECT_EQ(mem.live(), 0u) << which << " " << k;
            if (!refused)
                break;
        }
    }
}

} // namespace
