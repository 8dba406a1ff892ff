// Points against segments, lines, triangles and polygons; segments against
// segments.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "ks_test.h"
#include "core/tolerance.h"
#include "polygon/point_segment_tests.h"
#include "polygon_fixtures.h"

namespace {

// Used to confirm that non-finite input ends in a defined refusal, as comparisons with NaN are
// false.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Answer 1 means the foot lies within the segment, 2 that it lies beyond an end which is itself
// within tol, and 0 that the point is too far. For (-0.003, 0.004, 0) the foot is before A, so t
// is held at 0 and the distance is hypot(0.003, 0.004) = 0.005.
TEST(PolygonPointTests, PointOnSegmentCases)
{
    double A[3] = {0, 0, 0}, B[3] = {2, 0, 0};
    const double tol = 0.01;
    struct Case {
        double P[3];
        int want;
        double t, dist;
    } cases[] = {
        {{0.5, 0.005, 0}, 1, 0.25, 0.005},
        {{0.5, 0.02, 0}, 0, 0.25, 0.02},
        {{2.005, 0, 0}, 2, 1.0, 0.005},   // just beyond B within tol
        {{2.02, 0, 0}, 0, 1.0, 0.02},
        {{-0.003, 0.004, 0}, 2, 0.0, 0.005},
        {{1, 0, 0}, 1, 0.5, 0.0},
    };
    for (const Case &c : cases) {
        // t and d start at -9, a value no row expects. They are compared for answer 0 too, because
        // the nearest parameter and distance are reported even on a miss.
        double P[3] = {c.P[0], c.P[1], c.P[2]}, t = -9, d = -9;
        EXPECT_EQ(aa_pt_on_seg(P, A, B, &t, &d, tol, 3), c.want) << c.P[0] << "," << c.P[1];
        EXPECT_NEAR(t, c.t, 1e-15);
        EXPECT_NEAR(d, c.dist, 1e-15);
    }
    // A segment shorter than sqrt(KS_tol_mach): the distance to A decides.
    double A2[3] = {1, 1, 1}, B2[3] = {1 + 1e-9, 1, 1};
    // P is 0.005 from A2 and Q is 0.02 away, on either side of tol = 0.01. The accepted one
    // answers -1 with t = 0, as there is no usable direction to measure along.
    double P[3] = {1, 1, 1.005}, Q[3] = {1, 1, 1.02}, t = 5, d = 0;
    EXPECT_EQ(aa_pt_on_seg(P, A2, B2, &t, &d, tol, 3), -1);
    EXPECT_EQ(t, 0.0);
    EXPECT_NEAR(d, 0.005, 1e-15);
    EXPECT_EQ(aa_pt_on_seg(Q, A2, B2, &t, &d, tol, 3), 0);
    // Non-finite input is never on anything.
    double bad[3] = {kNaN, 0, 0};
    // Even a tolerance of 1.0 does not admit the point, and the distance comes back as NaN.
    EXPECT_EQ(aa_pt_on_seg(bad, A, B, &t, &d, 1.0, 3), 0);
    EXPECT_TRUE(std::isnan(d));
    // The point is A itself, at distance 0, so the NaN tolerance alone causes the refusal. With
    // tolerance 0 the next call accepts it, so the comparison includes equality. Both result
    // pointers may be null.
    EXPECT_EQ(aa_pt_on_seg(A, A, B, nullptr, nullptr, kNaN, 3), 0);
    EXPECT_EQ(aa_pt_on_seg(A, A, B, nullptr, nullptr, 0.0, 3), 1);
}

// The distance is positive on the side of N x (B - A), here +y. The 0.7 that P has along N does
// not count.
TEST(PolygonPointTests, SignedDistanceFromAnEdgeLine)
{
    double N[3] = {0, 0, 1}, A[3] = {0, 0, 0}, B[3] = {2, 0, 0};
    double P[3] = {0.5, 0.3, 0.7}, R[3] = {3, -0.4, 0};
    int code = 9;
    double t = 9;
    EXPECT_DOUBLE_EQ(aa_sd_pt_ln_in_pln(P, N, A, B, &code, &t, 3), 0.3);
    EXPECT_EQ(code, 0);
    EXPECT_DOUBLE_EQ(t, 0.25);
    EXPECT_DOUBLE_EQ(aa_sd_pt_ln_in_pln(R, N, A, B, &code, &t, 3), -0.4);
    // Code 1 marks a foot outside the segment. t is not held to [0, 1] as in aa_pt_on_seg: 3 / 2 =
    // 1.5.
    EXPECT_EQ(code, 1);
    EXPECT_DOUBLE_EQ(t, 1.5);
    // In 2-D the answer is the distance times the edge's length.
    EXPECT_DOUBLE_EQ(aa_sd_pt_ln_in_pln(P, nullptr, A, B, &code, &t, 2), 0.6);
    // A degenerate edge answers the distance to A with code -1.
    double C[3] = {0, 0, 0};
    // About 3.026 and positive, although R lies on the negative side of the proper edge: without a
    // direction there is no side.
    EXPECT_DOUBLE_EQ(aa_sd_pt_ln_in_pln(R, N, A, C, &code, &t, 3), std::hypot(3.0, 0.4));
    EXPECT_EQ(code, -1);
    double bad[3] = {0, kNaN, 0};
    EXPECT_TRUE(std::isnan(aa_sd_pt_ln_in_pln(bad, N, A, B, &code, &t, 3)));
    EXPECT_EQ(code, -1);
}

// Solves P = s Q + u R, here (3, 2, 0) = 1 (1, 0, 0) + 2 (1, 1, 0). The failure codes tell a zero
// Q (-1), a zero R (-2), parallel vectors (-3) and a point off their plane (-4) apart.
TEST(PolygonPointTests, PlaneBasisRepresentation)
{
    double Q[3] = {1, 0, 0}, R[3] = {1, 1, 0}, P[3] = {3, 2, 0}, s = 0, u = 0;
    EXPECT_EQ(aa_pln_basis_rep(P, Q, R, &s, &u, 3), 0);
    EXPECT_NEAR(s, 1.0, 1e-15);
    EXPECT_NEAR(u, 2.0, 1e-15);
    double off[3] = {3, 2, 0.1};
    EXPECT_EQ(aa_pln_basis_rep(off, Q, R, &s, &u, 3), -4);
    double zero[3] = {0, 0, 0}, par[3] = {2, 0, 0};
    EXPECT_EQ(aa_pln_basis_rep(P, zero, R, &s, &u, 3), -1);
    EXPECT_EQ(aa_pln_basis_rep(P, Q, zero, &s, &u, 3), -2);
    EXPECT_EQ(aa_pln_basis_rep(P, Q, par, &s, &u, 3), -3);
    double bad[3] = {kNaN, 0, 0};
    // A NaN in P is reported with the same -3 as parallel vectors.
    EXPECT_EQ(aa_pln_basis_rep(bad, Q, R, &s, &u, 3), -3);
}

// The triangle's corners are the origin, A and B. Edge 0 runs from the origin to A, edge 1 from A
// to B, edge 2 from B back to the origin. So (0, 0.5, 0) is on edge 2 at t = (2 - 0.5) / 2 = 0.75.
TEST(PolygonPointTests, PointInTriangleWithEdgesAndDegenerateTriangles)
{
    double A[3] = {2, 0, 0}, B[3] = {0, 2, 0};
    struct Case {
        double X[3];
        int want, edge;
        double t;
    } cases[] = {
        {{0.5, 0.5, 0}, 1, -1, -7},
        {{1, 0, 0}, 1, 0, 0.5},
        {{1, 1, 0}, 1, 1, 0.5},
        {{0, 0.5, 0}, 1, 2, 0.75},
        {{1.5, 1.5, 0}, 0, -1, 0},
        {{0.5, 0.5, 0.1}, 0, -1, -7},
    };
    for (const Case &c : cases) {
        // Rows that expect -7 require t to keep this starting value: the call writes no parameter
        // for an interior point or for one off the plane.
        double X[3] = {c.X[0], c.X[1], c.X[2]}, t = -7;
        int e = 9;
        EXPECT_EQ(aa_q_V_in_tri(A, B, X, &e, &t, 3), c.want) << c.X[0] << "," << c.X[1];
        EXPECT_EQ(e, c.edge);
        EXPECT_NEAR(t, c.t, 1e-15);
    }
    // Collapsed onto the segment 0 -> A: a point on it answers -1, edge 3.
    double Z[3] = {0, 0, 0}, on[3] = {0.5, 0, 0}, beyond[3] = {2.5, 0, 0};
    int e = 0;
    double t = 1;
    EXPECT_EQ(aa_q_V_in_tri(A, Z, on, &e, &t, 3), -1);
    EXPECT_EQ(e, 3);
    EXPECT_EQ(t, 0.0);
    // 2.5 lies past A at 2, so the collapsed triangle does not contain it.
    EXPECT_EQ(aa_q_V_in_tri(A, Z, beyond, &e, &t, 3), 0);
    double A2[3] = {4, 0, 0};
    // Two nonzero but parallel sides collapse the triangle as well, and get the same -1.
    EXPECT_EQ(aa_q_V_in_tri(A, A2, on, &e, &t, 3), -1);
    double bad[3] = {kNaN, 0, 0};
    EXPECT_EQ(aa_q_V_in_tri(A, B, bad, &e, &t, 3), 0);
}

// Answer 1 is a meeting inside both parameter ranges, 2 and 3 a single end lying near the other
// segment, 4 two ends meeting within tol, 5 a shared stretch, 0 no contact. Negative answers mean
// that A (-1), B (-2) or both (-3) are single points.
TEST(PolygonSegmentTests, SegmentAgainstSegmentCodes)
{
    // g is a tenth of tol, so a gap of g must count as contact while still placing the lines'
    // crossing outside the segment.
    const double tol = 1e-6, g = 1e-7;
    // s runs along A and t along B, and the pairs (s1, t1) and (s2, t2) bound a shared stretch in
    // order of growing s. In the "overlap" row it goes from x = 1, where s = 0.5 and t = 0, to x =
    // 2, where s = 1 and t = 0.5.
    struct Case {
        const char *what;
        double A1[3], A2[3], B1[3], B2[3];
        int want;
        double s1, t1, s2, t2;
    } cases[] = {
        {"X", {0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}, 1, 0.5, 0.5, 0, 0},
        // An end short of the other segment by g (within tol): the lines'
        // crossing lies beyond that end, which is then tested itself.
        {"A1 inside B", {1, g, 0}, {1, 1, 0}, {0, 0, 0}, {4, 0, 0}, 3, 0, 0.25, 0, 0},
        {"A2 inside B", {1, 1, 0}, {1, g, 0}, {0, 0, 0}, {4, 0, 0}, 2, 1, 0.25, 0, 0},
        {"B1 inside A", {0, 0, 0}, {4, 0, 0}, {1, g, 0}, {1, 1, 0}, 3, 0.25, 0, 0, 0},
        {"B2 inside A", {0, 0, 0}, {4, 0, 0}, {3, 1, 0}, {3, g, 0}, 3, 0.75, 1, 0, 0},
        {"end to end", {0, 0, 0}, {1 - g, 0, 0}, {1, g, 0}, {1, 1, 0}, 4, 1, 0, 0, 0},
        // Ends exactly on the other segment lie inside both parameter ranges.
        {"T, exact", {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {4, 0, 0}, 1, 0, 0.25, 0, 0},
        {"L, exact", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, 1, 1, 0, 0, 0},
        {"apart", {0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {1, 2, 1}, 0, 0, 0, 0, 0},
        {"skew, missing", {0, 0, 0}, {1, 0, 0}, {0.5, -1, 0.1}, {0.5, 1, 0.1}, 0, 0, 0, 0, 0},
        {"overlap", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, 5, 0.5, 0, 1, 0.5},
        {"B within A", {0, 0, 0}, {4, 0, 0}, {3, 0, 0}, {1, 0, 0}, 5, 0.25, 1, 0.75, 0},
        {"A within B", {1, 0, 0}, {2, 0, 0}, {0, 0, 0}, {4, 0, 0}, 5, 0, 0.25, 1, 0.5},
        {"identical", {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, 5, 0, 0, 1, 1},
        {"reversed", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}, 5, 0, 1, 1, 0},
        {"collinear, end to end", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, 1, 1, 0, 1, 0},
        {"collinear, apart", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, 0, 0, 0, 0, 0},
        {"parallel, apart", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, 0, 0, 0, 0, 0},
        {"A a point on B", {1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {4, 0, 0}, -1, 0, 0.25, 0, 0},
        {"B a point on A", {0, 0, 0}, {4, 0, 0}, {3, 0, 0}, {3, 0, 0}, -2, 0.75, 0, 0, 0},
        {"both points", {3, 0, 0}, {3, 0, 0}, {3, 0, 0}, {3, 0, 0}, -3, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        double A1[3], A2[3], B1[3], B2[3];
        for (int k = 0; k < 3; ++k)
            A1[k] = c.A1[k], A2[k] = c.A2[k], B1[k] = c.B1[k], B2[k] = c.B2[k];
        double s1 = -9, s2 = -9, t1 = -9, t2 = -9, d1 = -9, d2 = -9;
        // The call takes both s results before both t results, whereas the table lists them in
        // pairs.
        EXPECT_EQ(aa_x_seg_seg(A1, A2, B1, B2, &s1, &s2, &t1, &t2, &d1, &d2, tol, 3), c.want)
            << c.what;
        if (c.want == 0)
            continue;
        EXPECT_NEAR(s1, c.s1, 1e-12) << c.what;
        EXPECT_NEAR(t1, c.t1, 1e-12) << c.what;
        // For code 1 a second contact is compared only in the row "collinear, end to end", the one
        // with a nonzero s2; there it is the same pair as the first.
        if (c.want == 5 || (c.want == 1 && c.s2 != 0)) {
            EXPECT_NEAR(s2, c.s2, 1e-12) << c.what;
            EXPECT_NEAR(t2, c.t2, 1e-12) << c.what;
            EXPECT_LE(d1, tol) << c.what;
            EXPECT_LE(d2, tol) << c.what;
        }
        // Independent check: the contact points lie on both segments.
        if (c.want >= 1 && c.want <= 4) {
            double pa[3], pb[3];
            for (int k = 0; k < 3; ++k) {
                pa[k] = A1[k] + s1 * (A2[k] - A1[k]);
                pb[k] = B1[k] + t1 * (B2[k] - B1[k]);
            }
            // The bound is tol and not rounding, since the rows with a gap of g touch only within
            // the tolerance. In "end to end" the two points are about 1.4e-7 apart.
            EXPECT_NEAR(std::hypot(pa[0] - pb[0], pa[1] - pb[1], pa[2] - pb[2]), 0.0, tol) << c.what;
        }
    }
    // The halves alone: crossing answers -4 for parallel segments.
    double A1[3] = {0, 0, 0}, A2[3] = {1, 0, 0}, B1[3] = {0, 1, 0}, B2[3] = {1, 1, 0};
    double s, t, d;
    // The crossing half declines parallel lines with its own code. The parallel half below then
    // finds them 1 apart and answers 0.
    EXPECT_EQ(aa_x_seg_seg_cross(A1, A2, B1, B2, &s, &t, &d, tol, 3), -4);
    double s2, t2, d2;
    EXPECT_EQ(aa_x_seg_seg_parallel(A1, A2, B1, B2, &s, &s2, &t, &t2, &d, &d2, tol, 3), 0);
    // Non-finite ends: no contact.
    double bad[3] = {0, kNaN, 0};
    // The tolerance equals the gap between the two lines, so it is the NaN end that rules out a
    // contact.
    EXPECT_EQ(aa_x_seg_seg(A1, bad, B1, B2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           1.0, 3),
              0);
    // A segment against itself would be a full overlap; the NaN tolerance turns that into 0. All
    // result pointers may be null.
    EXPECT_EQ(aa_x_seg_seg(A1, A2, A1, A2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           kNaN, 3),
              0);
}

// Random crossing segments: the reported parameters give the same point on
// both segments, checked against the exact crossing of their lines.
TEST(PolygonSegmentTests, RandomCrossingsMeetAtTheirLinesCrossing)
{
    // The seed is fixed, so a failure reported with its n can be repeated.
    std::mt19937 rng(5);
    // F keeps the crossing at least 5 percent away from every end, so the expected answer is 1 and
    // never one of the codes for ends.
    std::uniform_real_distribution<double> U(-1, 1), F(0.05, 0.95);
    for (int n = 0; n < 500; ++n) {
        const double X[3] = {U(rng), U(rng), U(rng)};
        double da[3] = {U(rng), U(rng), U(rng)}, db[3] = {U(rng), U(rng), U(rng)};
        const double fa = F(rng), fb = F(rng);
        double A1[3], A2[3], B1[3], B2[3];
        for (int k = 0; k < 3; ++k) {
            // Built so that A(s) = X + (s - fa) da and B(t) = X + (t - fb) db. Both pass through
            // X, at s = fa and t = fb, which are the parameters expected back.
            A1[k] = X[k] - fa * da[k];
            A2[k] = X[k] + (1 - fa) * da[k];
            B1[k] = X[k] - fb * db[k];
            B2[k] = X[k] + (1 - fb) * db[k];
        }
        double s1, s2, t1, t2, d1, d2;
        const int r = aa_x_seg_seg(A1, A2, B1, B2, &s1, &s2, &t1, &t2, &d1, &d2, 1e-9, 3);
        // The length of da x db. When it is small the segments are nearly parallel, and solving
        // for the parameters magnifies rounding beyond the 1e-9 allowed, so such draws are
        // skipped.
        const double c = std::hypot(da[1] * db[2] - da[2] * db[1], da[2] * db[0] - da[0] * db[2],
                                    da[0] * db[1] - da[1] * db[0]);
        if (c < 1e-3)
            continue;
        EXPECT_EQ(r, 1) << n;
        EXPECT_NEAR(s1, fa, 1e-9) << n;
        EXPECT_NEAR(t1, fb, 1e-9) << n;
    }
}

class PolygonClassifyPoint : public ::testing::Test {
protected:
    // Built anew for each test, so a test may change the vertices without affecting the others.
    Pgon sq = unit_square3();
};

// The sign tells inside from outside and the size tells how clearly: 2 and -2 are farther than tol
// from the boundary, 1 and -1 within it, 0 exactly on it. Near the corner, (-0.005, -0.005) is
// 0.0071 from the vertex and gets -1, while (-0.009, -0.009) is 0.0127 away and gets -2, although
// each edge's line is only 0.009 off.
TEST_F(PolygonClassifyPoint, UnitSquareAtTolOneHundredth)
{
    const double tol = 0.01;
    struct Case {
        double P[3];
        int want, edge;
        double t;
    } cases[] = {
        {{0.5, 0.5, 0}, 2, -1, -1},
        {{0.5, 0.005, 0}, 1, 0, 0.5},
        {{0.5, 0, 0}, 0, 0, 0.5},
        {{0.5, -0.005, 0}, -1, 0, 0.5},
        {{0.5, -0.5, 0}, -2, -1, -1},
        {{0.5, 0.5, 0.1}, -2, -1, -1},
        {{0.995, 0.5, 0.004}, 1, 1, 0.5},
        {{0.25, 1.004, 0}, -1, 2, 0.75},
        {{0, 0, 0}, 0, 0, 0},
        // Just outside a corner, beyond both edges' ends: near the vertex
        // within tol is -1 on that vertex, farther is outside.
        {{-0.005, -0.005, 0}, -1, 0, 0},
        {{1.006, 1.006, 0}, -1, 2, 0},
        {{-0.009, -0.009, 0}, -2, -1, -1},
    };
    for (const Case &c : cases) {
        double P[3] = {c.P[0], c.P[1], c.P[2]}, t = -1;
        int e = 9;
        EXPECT_EQ(aa_pgn_planar_classify_pt(sq.get(), P, &e, &t, tol), c.want)
            << c.P[0] << "," << c.P[1] << "," << c.P[2];
        // A corner is named by the edge that starts there, with t = 0: (1, 1) is edge 2. The value
        // -1 means that no edge is near.
        EXPECT_EQ(e, c.edge) << c.P[0] << "," << c.P[1];
        if (c.edge != -1) {
            EXPECT_NEAR(t, c.t, 1e-12) << c.P[0] << "," << c.P[1];
        }
    }
}

TEST_F(PolygonClassifyPoint, DenseGridAgreesWithTheExactSquare)
{
    // Every answer against the exact distance to the unit square.
    const double tol = 0.01;
    for (int i = -20; i <= 120; ++i)
        for (int j = -20; j <= 120; j += 7) {
            // The small shifts keep the samples off the edges and off the exact distance tol.
            // Answer 0 therefore never arises, and rounding cannot tip a comparison.
            double P[3] = {i / 100.0 + 0.0013, j / 100.0 + 0.0007, 0};
            // Each is the overshoot past [0, 1] in one direction. Beside an edge one of them is 0;
            // past a corner both count, and their hypotenuse is the distance to the vertex.
            const double dx = std::max({0.0, -P[0], P[0] - 1}), dy = std::max({0.0, -P[1], P[1] - 1});
            const double out = std::hypot(dx, dy);
            // For a point inside, the nearest edge is the smallest of the four distances.
            const double in = std::min({P[0], 1 - P[0], P[1], 1 - P[1]});
            const int c = aa_pgn_planar_classify_pt(sq.get(), P, nullptr, nullptr, tol);
            if (out > 0.0) {
                EXPECT_EQ(c, out <= tol ? -1 : -2) << P[0] << "," << P[1];
            } else {
                EXPECT_EQ(c, in <= tol ? 1 : 2) << P[0] << "," << P[1];
            }
        }
}

TEST_F(PolygonClassifyPoint, TwoDimensionalAndUnusablePolygons)
{
    Pgon g = make_pgon(2, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    double in[2] = {0.5, 0.5}, on[2] = {0.5, 0}, out[2] = {2, 2};
    EXPECT_EQ(aa_pgn_planar_classify_pt(g.get(), in, nullptr, nullptr, 0.01), 2);
    EXPECT_EQ(aa_pgn_planar_classify_pt(g.get(), on, nullptr, nullptr, 0.01), 0);
    EXPECT_EQ(aa_pgn_planar_classify_pt(g.get(), out, nullptr, nullptr, 0.01), -2);
    double nan3[3] = {kNaN, 0.5, 0};
    EXPECT_EQ(aa_pgn_planar_classify_pt(sq.get(), nan3, nullptr, nullptr, 0.01), -2);
    double mid[3] = {0.5, 0.5, 0};
    // Spoils one vertex after the polygon was built, so the queries below have to notice it
    // themselves.
    sq->vertices[1][0] = kNaN;
    EXPECT_EQ(aa_pgn_planar_classify_pt(sq.get(), mid, nullptr, nullptr, 0.01), -2);
    EXPECT_EQ(aa_pgn_q_pt_on(sq.get(), mid, 0.01), 0);
    // Edges 2 and 3 do not touch the spoiled vertex and lie exactly 0.5 from mid, yet the answer
    // is 0: one bad vertex disqualifies the whole polygon.
    EXPECT_EQ(aa_pgn_q_pt_on_bnd(sq.get(), mid, nullptr, nullptr, 0.5), 0);
    EXPECT_EQ(aa_pgn_planar_classify_pt(nullptr, mid, nullptr, nullptr, 0.01), -2);
}

// The point (8.005, 0.9995) is 0.005 from edge 1 and slightly farther from the vertex (8, 1). The
// vertex still wins, reported as the start of edge 2.
TEST(PolygonPointOnBoundary, VerticesFirstThenEdges)
{
    Pgon g = make_pgon(3, {{0, 0, 0}, {8, 0, 0}, {8, 1, 0}, {0, 1, 0}});
    int e = -1;
    double t = -1;
    double quarter[3] = {2, 0.001, 0};
    EXPECT_EQ(aa_pgn_q_pt_on_bnd(g.get(), quarter, &e, &t, 0.01), 1);
    EXPECT_EQ(e, 0);
    EXPECT_DOUBLE_EQ(t, 0.25);
    double nearv[3] = {8.005, 0.9995, 0};
    EXPECT_EQ(aa_pgn_q_pt_on_bnd(g.get(), nearv, &e, &t, 0.01), 1);
    EXPECT_EQ(e, 2);
    EXPECT_EQ(t, 0.0);
    double inside[3] = {4, 0.5, 0};
    EXPECT_EQ(aa_pgn_q_pt_on_bnd(g.get(), inside, &e, &t, 0.01), 0);
}

TEST(PolygonPointOn, WarpedQuadrilateralAcceptsItsFanAndRejectsPointsAbove)
{
    // The corners alternate between heights 0 and 0.2, so no plane holds all four.
    Pgon w = make_pgon(3, {{0, 0, 0}, {2, 0, 0.2}, {2, 2, 0}, {0, 2, 0.2}});
    // Asserted because the checks below need a warp much larger than tol to tell the fan from the
    // slab around it.
    ASSERT_GT(w->max_dist, 0.05);
    const double tol = 1e-3;
    // A point on the fan triangle (K, V0, V1): K + 0.3 (V0 - K) + 0.3 (V1 - K).
    double P[3];
    // The weights are 0.4 for the centroid and 0.3 for each vertex. All are positive, so P is well
    // inside the triangle.
    for (int k = 0; k < 3; ++k)
        P[k] = w->centroid[k] + 0.3 * (w->vertices[0][k] - w->centroid[k]) +
               0.3 * (w->vertices[1][k] - w->centroid[k]);
    EXPECT_EQ(aa_pgn_q_pt_on(w.get(), P, tol), 1);
    // Off the fan by more than tol, though within the slab of the warp.
    double Q[3] = {P[0], P[1], P[2] + 0.01};
    EXPECT_EQ(aa_pgn_q_pt_on(w.get(), Q, tol), 0);
    // Above the polygon by more than tol + max_dist.
    double R[3] = {1, 1, w->centroid[2] + w->max_dist + 2 * tol};
    EXPECT_EQ(aa_pgn_q_pt_on(w.get(), R, tol), 0);
    // Near the boundary, off the fan's plane: the boundary test accepts it.
    double S[3] = {1, -0.0005, 0.1};
    // Edge 0 has its middle at (1, 0, 0.1), and S is 0.0005 from it, half of tol.
    EXPECT_EQ(aa_pgn_q_pt_on(w.get(), S, tol), 1);
    // A planar polygon goes through the classification.
    Pgon sq = unit_square3();
    // The first point is 0.0005 above the square and passes at 0.001. The second lies 0.005
    // outside edge 0, so it fails at 0.001 and passes at 0.01.
    double in[3] = {0.5, 0.5, 0.0005}, out[3] = {0.5, -0.005, 0};
    EXPECT_EQ(aa_pgn_q_pt_on(sq.get(), in, tol), 1);
    EXPECT_EQ(aa_pgn_q_pt_on(sq.get(), out, tol), 0);
    EXPECT_EQ(aa_pgn_q_pt_on(sq.get(), out, 0.01), 1);
}

} // namespace
