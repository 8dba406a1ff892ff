/*
 * Checks the distance routines for planes, lines, segments and parallelograms against hand-worked
 * answers and against a numeric minimiser that shares none of their formulas. Random tests draw
 * geometry from a small seeded generator, call the routine under test, then compare its distance
 * with the nested search and re-evaluate the returned parameters to see that they give the same
 * distance. Hand-made cases pin down clamping, status codes, parallel overlap and degenerate
 * input, which random data would seldom hit. Several outputs are preset to a sentinel or to -9, so
 * a value that was not written can be told from a computed one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "numerics/distance.h"
#include "numerics/vector.h"
#include "core/tolerance.h"

namespace {

// Exactly representable in binary and outside the range of the expected results, so EXPECT_EQ can
// prove that an output slot was left alone.
constexpr double kSentinel = -777.25;

// ------------------------------------------------------------ brute force
// Every distance here is the minimum of a convex function of the parameters,
// so a golden-section search per parameter (nested for several) finds it
// without any of the closed forms under test.

template <class F>
double golden_min(F f, double lo, double hi)
{
    // g satisfies g * g = 1 - g, so after the bracket shrinks one old probe already sits where a
    // new one is needed. That is why each step of the loop calls f just once.
    const double g = 0.6180339887498949;
    double a = lo, b = hi;
    double x1 = b - g * (b - a), x2 = a + g * (b - a);
    double f1 = f(x1), f2 = f(x2);
    // Each step keeps 0.618 of the bracket, so 64 steps leave about 4e-14 of its starting length.
    // With the two opening probes and the two end values, one search costs 68 calls of f, and
    // nesting multiplies that.
    for (int it = 0; it < 64; ++it) {
        if (f1 < f2) {
            // The order matters: the bracket end moves first, then the surviving probe and its
            // value are handed over, and only then is the new probe placed from the updated a and
            // b.
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - g * (b - a);
            f1 = f(x1);
        } else {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + g * (b - a);
            f2 = f(x2);
        }
    }
    double best = f1 < f2 ? f1 : f2;
    // The probes lie strictly inside the bracket, so a minimum at an end is approached but not
    // reached. Evaluating both ends gives the exact value when the closest point is clamped to lo
    // or hi.
    const double flo = f(lo), fhi = f(hi);
    if (flo < best)
        best = flo;
    if (fhi < best)
        best = fhi;
    return best;
}

// A linear congruential generator that relies on unsigned wraparound. The sequence depends only on
// the seed, so a failing trial number can be reproduced, but adding or reordering draws in a test
// changes all later trials.
struct Rng {
    unsigned state;
    double uniform(double lo, double hi)
    {
        state = state * 1664525u + 1013904223u;
        // Dropping the low 8 bits, the least random ones in such a generator, leaves 24 bits for a
        // 32-bit unsigned. Dividing by 2^24 = 16777216 then gives a fraction from 0 up to but not
        // including 1.
        return lo + (hi - lo) * static_cast<double>(state >> 8) / 16777216.0;
    }
    void unit(double *v, int n)
    {
        double len;
        // Vectors shorter than 0.1 are drawn again, so the division below never meets a zero
        // length or magnifies rounding in a tiny one.
        do {
            for (int i = 0; i < n; ++i)
                v[i] = uniform(-1, 1);
            len = ks_v_len(v, n);
        } while (len < 0.1);
        for (int i = 0; i < n; ++i)
            v[i] /= len;
    }
};

// Squared distance between P + sU and Q + tV.
double pair_d2(const double *P, const double *U, double s, const double *Q, const double *V,
               double t, int n)
{
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double d = (P[i] + s * U[i]) - (Q[i] + t * V[i]);
        sum += d * d;
    }
    return sum;
}

// The squared distance is jointly convex in s and t, so its minimum over t is itself convex in s.
// That is what lets one golden-section search run inside another. The parameters are lengths only
// if U and V have unit length.
double brute_seg_seg_d2(const double *P, const double *U, double lp, const double *Q,
                        const double *V, double lq, int n)
{
    return golden_min(
        [&](double s) {
            return golden_min([&](double t) { return pair_d2(P, U, s, Q, V, t, n); }, 0.0, lq);
        },
        0.0, lp);
}

// Squared distance from X to the point O + sU + tV.
double prl_point_d2(const double *O, const double *U, const double *V, double s, double t,
                    const double *X)
{
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        const double d = O[i] + s * U[i] + t * V[i] - X[i];
        sum += d * d;
    }
    return sum;
}

double brute_prl_pt_d2(const double *O, const double *U, const double *V, double lu, double lv,
                       const double *P)
{
    return golden_min(
        [&](double s) {
            return golden_min([&](double t) { return prl_point_d2(O, U, V, s, t, P); }, 0.0,
                              lv);
        },
        0.0, lu);
}

// Returns a distance, while the other brute-force helpers return squares. The root is taken once,
// outside the search, so the minimised function stays a squared distance. Three nested searches
// cost 68 * 68 * 68, about 314,000 point evaluations per call.
double brute_prl_seg(const double *O, const double *U, const double *V, double lu, double lv,
                     const double *Q, const double *D, double lq)
{
    return std::sqrt(golden_min(
        [&](double r) {
            double X[3];
            ks_V_ApbB(Q, r, D, X, 3);
            return brute_prl_pt_d2(O, U, V, lu, lv, X);
        },
        0.0, lq));
}

// ---------------------------------------------------------------- planes

TEST(DistancePlane, UnsignedAndSignedDistances)
{
    const double Q[3] = {1, 1, 1}, N[3] = {0, 0.6, 0.8};
    // N has unit length (0.36 + 0.64 = 1) and no x component, so moving x from 1 to 4 slides the
    // point within the plane, and only the 2.5 steps along N count. The point below is built the
    // same way with 1.5 steps against N.
    const double above[3] = {4, 1 + 0.6 * 2.5, 1 + 0.8 * 2.5};
    const double below[3] = {-2, 1 - 0.6 * 1.5, 1 - 0.8 * 1.5};
    EXPECT_DOUBLE_EQ(ks_d_pt_to_pln(above, Q, N, 3), 2.5);
    EXPECT_DOUBLE_EQ(ks_d_pt_to_pln(below, Q, N, 3), 1.5);
    EXPECT_EQ(ks_d_pt_to_pln(Q, Q, N, 3), 0.0);
    // 2-D: a line through Q with unit normal N.
    const double q2[2] = {0, 1}, n2[2] = {0, -1}, p2[2] = {7, -2};
    // (p2 - q2) . n2 = (-2 - 1) * -1 = 3, while the x offset of 7 drops out. Small whole numbers
    // make the result exact, so no tolerance is needed.
    EXPECT_EQ(ks_d_pt_to_pln(p2, q2, n2, 2), 3.0);

    double F[3];
    EXPECT_DOUBLE_EQ(ks_d_pt_to_ipl(above, Q, N, F), 2.5);
    EXPECT_NEAR(ks_v_difdot(F, Q, N, 3), 0.0, 1e-15);
    EXPECT_NEAR(F[0], 4.0, 1e-15);
    // The same point gave 1.5 from ks_d_pt_to_pln. Here the sign is kept, negative on the side
    // that N points away from.
    EXPECT_DOUBLE_EQ(ks_d_pt_to_ipl(below, Q, N, F), -1.5);
    EXPECT_NEAR(ks_v_difdot(F, Q, N, 3), 0.0, 1e-15);
    // The foot may overwrite the point.
    double P[3] = {above[0], above[1], above[2]};
    EXPECT_DOUBLE_EQ(ks_d_pt_to_ipl(P, Q, N, P), 2.5);
    EXPECT_NEAR(ks_v_difdot(P, Q, N, 3), 0.0, 1e-15);
}

TEST(DistancePlane, ProjectedOffsetFromTheOrigin)
{
    const double P[3] = {3, 4, 7}, Q[3] = {0, 0, 2}, N[3] = {0, 0, 1};
    // P - Q is (3, 4, 5). Dropping the part along N leaves (3, 4, 0), whose length is 5. The next
    // point differs from Q only along N, so nothing remains.
    EXPECT_DOUBLE_EQ(ks_V_proj_clspt_srf(P, Q, N), 5.0);
    const double on_normal[3] = {0, 0, -9};
    EXPECT_EQ(ks_V_proj_clspt_srf(on_normal, Q, N), 0.0);
    // Tilted plane: the offset is the distance from Q of P's projection.
    const double M[3] = {0, 0.6, 0.8}, R[3] = {1, 2, 3};
    // X is R plus 3 along x, 2 along (0, 0.8, -0.6) and 9 along M. The first two directions are
    // perpendicular unit vectors in the plane, so the expected offset is sqrt(9 + 4), and the 9
    // must vanish.
    const double X[3] = {4, 2 + 0.8 * 2 + 0.6 * 9, 3 - 0.6 * 2 + 0.8 * 9};
    EXPECT_NEAR(ks_V_proj_clspt_srf(X, R, M), std::sqrt(9.0 + 4.0), 1e-13);
}

// ---------------------------------------------------------- point and line

TEST(DistanceLine, InfiniteLineFootAndParameter)
{
    struct Case {
        const char *what;
        std::vector<double> A, B, P;
        // t is a fraction of B - A, not a length, and is not limited to 0..1 on an infinite line.
        // In the case beyond B, P is 6 along a line whose ends are 2 apart, so t = 3.
        double t, dist;
    };
    const std::vector<Case> cases = {
        {"3-D inside", {0, 0, 0}, {4, 0, 0}, {1, 3, 4}, 0.25, 5.0},
        {"3-D before A", {0, 0, 0}, {4, 0, 0}, {-2, 0, 1}, -0.5, 1.0},
        {"3-D beyond B", {1, 1, 1}, {1, 1, 3}, {1, 4, 7}, 3.0, 3.0},
        {"2-D", {0, 1}, {2, 1}, {1, -1}, 0.5, 2.0},
        {"5-D", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 2}, {1, 0, 0, 0, 1}, 0.5, 1.0},
        {"on the line", {1, 2, 3}, {2, 4, 6}, {3, 6, 9}, 2.0, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int n = static_cast<int>(c.A.size());
        // One slot more than the dimension: the sentinel left in the last one shows at the end of
        // the loop that the routine wrote only n coordinates.
        std::vector<double> F(static_cast<size_t>(n) + 1, kSentinel);
        double t = kSentinel;
        int status = -9;
        const double d = ks_d_pt_to_iln(c.A.data(), c.B.data(), c.P.data(), F.data(), &t, n,
                                        &status);
        EXPECT_EQ(status, 0);
        EXPECT_NEAR(t, c.t, 1e-15);
        EXPECT_NEAR(d, c.dist, 1e-14);
        // F is on the line at t and P - F is perpendicular to it.
        std::vector<double> at(static_cast<size_t>(n)), dir(static_cast<size_t>(n));
        ks_V_ApaBmA(c.A.data(), c.t, c.B.data(), at.data(), n);
        ks_V_AmB(c.B.data(), c.A.data(), dir.data(), n);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(F[static_cast<size_t>(i)], at[static_cast<size_t>(i)], 1e-14);
        EXPECT_NEAR(ks_v_difdot(c.P.data(), F.data(), dir.data(), n), 0.0, 1e-13);
        EXPECT_NEAR(ks_v_dist(F.data(), c.P.data(), n), d, 1e-15);
        EXPECT_EQ(F[static_cast<size_t>(n)], kSentinel);
    }
}

TEST(DistanceLine, DegenerateLine)
{
    // P - A = (0, 3, 4) is perpendicular to the x direction in which B is shifted, so A is the
    // foot and the distance is 5 whether the line is usable or has collapsed to a point.
    const double A[3] = {1, 2, 3}, P[3] = {1, 5, 7};
    struct Case {
        const char *what;
        double B[3];
        int status;
    };
    const double m10 = KS_tol_mach10;
    const Case cases[] = {
        {"coincident ends", {1, 2, 3}, 1},
        {"ends closer than ten machine epsilons", {1 + m10 / 2, 2, 3}, 1},
        {"ends just far enough apart", {1 + 2 * m10, 2, 3}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (bool segment : {false, true}) {
            double F[3] = {kSentinel, kSentinel, kSentinel}, t = kSentinel;
            int status = -9;
            const double d = segment ? ks_d_pt_to_ln(A, c.B, P, F, &t, 3, &status)
                                     : ks_d_pt_to_iln(A, c.B, P, F, &t, 3, &status);
            EXPECT_EQ(status, c.status);
            EXPECT_NEAR(d, 5.0, 1e-14);
            // With status 1 there is no direction to project on, so the answer falls back to A
            // itself, exactly, with t = 0.
            if (c.status == 1) {
                EXPECT_EQ(t, 0.0);
                EXPECT_EQ(std::vector<double>(F, F + 3), std::vector<double>(A, A + 3));
            }
        }
    }
}

TEST(DistanceLine, SegmentClampsToTheNearerEnd)
{
    const double A[3] = {0, 0, 0}, B[3] = {4, 0, 0};
    struct Case {
        const char *what;
        double P[3];
        double t, dist;
        int status;
        double F[3];
    };
    // Status 2 means the foot was moved to an end, not merely that it lies on one: both "at" cases
    // expect 0. For the point before A the free parameter would be -3/4. It becomes 0, and the
    // distance is then measured to A: sqrt(9 + 16) = 5.
    const Case cases[] = {
        {"inside", {1, 3, 4}, 0.25, 5.0, 0, {1, 0, 0}},
        {"before A", {-3, 4, 0}, 0.0, 5.0, 2, {0, 0, 0}},
        {"beyond B", {7, 0, -4}, 1.0, 5.0, 2, {4, 0, 0}},
        {"at A", {0, 1, 0}, 0.0, 1.0, 0, {0, 0, 0}},
        {"at B", {4, 0, 2}, 1.0, 2.0, 0, {4, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        double F[3], t;
        int status = -9;
        EXPECT_DOUBLE_EQ(ks_d_pt_to_ln(A, B, c.P, F, &t, 3, &status), c.dist);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(t, c.t);
        EXPECT_EQ(std::vector<double>(F, F + 3), std::vector<double>(c.F, c.F + 3));
        // The foot may overwrite P; the distance is taken before it is.
        double P[3] = {c.P[0], c.P[1], c.P[2]};
        EXPECT_DOUBLE_EQ(ks_d_pt_to_ln(A, B, P, P, &t, 3, &status), c.dist);
        EXPECT_EQ(std::vector<double>(P, P + 3), std::vector<double>(c.F, c.F + 3));
    }
}

TEST(DistanceLine, SegmentMatchesBruteForce)
{
    Rng rng{11u};
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 2 + trial % 3;
        double A[4], B[4], P[4], F[4], t;
        for (int i = 0; i < n; ++i) {
            A[i] = rng.uniform(-2, 2);
            B[i] = rng.uniform(-2, 2);
            P[i] = rng.uniform(-4, 4);
        }
        int status = -9;
        const double d = ks_d_pt_to_ln(A, B, P, F, &t, n, &status);
        const double want = std::sqrt(golden_min(
            [&](double u) {
                double X[4];
                ks_V_ApaBmA(A, u, B, X, n);
                return ks_v_dist2(X, P, n);
            },
            0.0, 1.0));
        ASSERT_NEAR(d, want, 1e-9) << "trial " << trial;
        ASSERT_GE(t, 0.0);
        ASSERT_LE(t, 1.0);
        // Status 2 passes only when t is exactly 0 or 1. For a t strictly inside the segment the
        // expected value is 0, so a clamped status with an interior foot fails.
        ASSERT_EQ(status, (t == 0.0 || t == 1.0) && status == 2 ? 2 : 0);
        ASSERT_NEAR(ks_v_dist(F, P, n), d, 1e-12);
    }
}

// ------------------------------------------------------------ two segments

struct LinLin {
    double d2, s0, t0, s1, t1;
    int par, single;
};

LinLin linlin(const double *P, const double *U, double lp, const double *Q, const double *V,
              double lq, int n)
{
    LinLin r{};
    // The second pair is preset so that a test can tell whether the call wrote it. par and single
    // start at -9, which is neither of their expected values 0 and 1.
    r.s1 = r.t1 = kSentinel;
    r.par = r.single = -9;
    r.d2 = ks_d2_linlin(P, U, lp, Q, V, lq, &r.s0, &r.t0, &r.s1, &r.t1, &r.par, &r.single, n);
    return r;
}

TEST(DistanceSegments, SkewMatchesBruteForce)
{
    Rng rng{3u};
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 2 + trial % 3;
        double P[4], U[4], Q[4], V[4];
        for (int i = 0; i < n; ++i) {
            P[i] = rng.uniform(-2, 2);
            Q[i] = rng.uniform(-2, 2);
        }
        rng.unit(U, n);
        rng.unit(V, n);
        const double lp = rng.uniform(0.1, 3), lq = rng.uniform(0.1, 3);
        const auto r = linlin(P, U, lp, Q, V, lq, n);
        // Pairs reported as parallel are skipped, because the checks below expect a single closest
        // pair and an untouched s1, which need not hold for them. The parallel tests cover those.
        if (r.par)
            continue;
        ASSERT_EQ(r.single, 1);
        ASSERT_NEAR(r.d2, brute_seg_seg_d2(P, U, lp, Q, V, lq, n), 1e-9) << "trial " << trial;
        ASSERT_GE(r.s0, 0.0);
        ASSERT_LE(r.s0, lp);
        ASSERT_GE(r.t0, 0.0);
        ASSERT_LE(r.t0, lq);
        ASSERT_NEAR(pair_d2(P, U, r.s0, Q, V, r.t0, n), r.d2, 1e-12);
        ASSERT_EQ(r.s1, kSentinel);
    }
}

TEST(DistanceSegments, SkewCases)
{
    const double c60 = 0.5, s60 = std::sqrt(0.75);
    struct Case {
        const char *what;
        double P[3], U[3], lp, Q[3], V[3], lq;
        bool known; // d2, s0, t0 known in closed form; else brute force only
        double d2, s0, t0;
    };
    // In "s past its end" the free optimum is s = 5, t = 0.5. Limiting s to 1 leaves gaps of 4 in
    // x and 1 in z, so d2 = 17. In the first oblique case, limiting s to 1 moves the best t from
    // about 1.155 to -0.634, so t must be worked out again before it is limited to 0.
    const Case cases[] = {
        {"crossing", {0, 0, 0}, {1, 0, 0}, 2, {1, -1, 0}, {0, 1, 0}, 2, true, 0, 1, 1},
        {"over each other", {0, 0, 0}, {1, 0, 0}, 2, {1, -1, 3}, {0, 1, 0}, 2, true, 9, 1, 1},
        {"s past its end", {0, 0, 0}, {1, 0, 0}, 1, {5, -0.5, 1}, {0, 1, 0}, 1, true, 17, 1,
         0.5},
        {"t before its start", {0, 0, 0}, {1, 0, 0}, 4, {2, 1, 0}, {0, 1, 0}, 3, true, 1, 2, 0},
        {"both clamped by equal excess", {0, 0, 0}, {1, 0, 0}, 1, {3, 2, 0}, {0, 1, 0}, 1,
         true, 8, 1, 0},
        {"oblique, s clamped and t follows", {0, 0, 0}, {1, 0, 0}, 1, {4, -1, 0},
         {c60, s60, 0}, 5, false, 0, 0, 0},
        {"oblique, t clamped and s follows", {0, 0, 0}, {c60, s60, 0}, 5, {-1, 3, 1},
         {1, 0, 0}, 0.5, false, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = linlin(c.P, c.U, c.lp, c.Q, c.V, c.lq, 3);
        EXPECT_EQ(r.par, 0);
        EXPECT_EQ(r.single, 1);
        EXPECT_NEAR(r.d2, brute_seg_seg_d2(c.P, c.U, c.lp, c.Q, c.V, c.lq, 3), 1e-9);
        EXPECT_NEAR(pair_d2(c.P, c.U, r.s0, c.Q, c.V, r.t0, 3), r.d2, 1e-12);
        // The zeros given as d2, s0 and t0 in the oblique cases are only fillers, so they must not
        // be compared.
        if (!c.known)
            continue;
        EXPECT_NEAR(r.d2, c.d2, 1e-12);
        EXPECT_NEAR(r.s0, c.s0, 1e-12);
        EXPECT_NEAR(r.t0, c.t0, 1e-12);
    }
}

TEST(DistanceSegments, ParallelDisjoint)
{
    // First segment along x from 0 to 2, second 1 above it.
    const double P[3] = {0, 0, 0}, U[3] = {1, 0, 0};
    const double plus[3] = {1, 0, 0}, minus[3] = {-1, 0, 0};
    struct Case {
        const char *what;
        double Q[3];
        const double *V;
        double lq, s0, t0, d2;
    };
    // t0 depends on the direction of V. From x = 4 running backwards by 1, the near end is x = 3
    // at t = 1. The gaps to x = 2 are 1 across and 1 up, so d2 = 2.
    const Case cases[] = {
        {"beyond the end, same direction", {3, 1, 0}, plus, 1, 2, 0, 2},
        {"beyond the end, opposite", {4, 1, 0}, minus, 1, 2, 1, 2},
        {"before the start, same direction", {-3, 1, 0}, plus, 1, 0, 1, 5},
        {"before the start, opposite", {-2, 1, 0}, minus, 1, 0, 0, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = linlin(P, U, 2, c.Q, c.V, c.lq, 3);
        EXPECT_EQ(r.par, 1);
        EXPECT_EQ(r.single, 1);
        EXPECT_EQ(r.s0, c.s0);
        EXPECT_EQ(r.t0, c.t0);
        EXPECT_DOUBLE_EQ(r.d2, c.d2);
        EXPECT_NEAR(r.d2, brute_seg_seg_d2(P, U, 2, c.Q, c.V, c.lq, 3), 1e-9);
        EXPECT_EQ(r.s1, kSentinel);
        EXPECT_EQ(r.t1, kSentinel);
    }
}

TEST(DistanceSegments, ParallelOverlap)
{
    const double P[3] = {0, 0, 0}, U[3] = {1, 0, 0}, minus[3] = {-1, 0, 0};
    {
        SCOPED_TRACE("collinear, overlapping");
        const double Q[3] = {1, 0, 0};
        // The second segment covers x = 1 to 6 and the first 0 to 3, so they share 1 to 3. The two
        // result pairs are the ends of that stretch in order of rising s: (1, 0) and (3, 2).
        const auto r = linlin(P, U, 3, Q, U, 5, 3);
        EXPECT_EQ(r.d2, 0.0);
        EXPECT_EQ(r.par, 1);
        EXPECT_EQ(r.single, 0);
        EXPECT_EQ(r.s0, 1.0);
        EXPECT_EQ(r.t0, 0.0);
        EXPECT_EQ(r.s1, 3.0);
        EXPECT_EQ(r.t1, 2.0);
    }
    {
        SCOPED_TRACE("collinear, opposite directions");
        const double Q[3] = {2.5, 0, 0};
        // The second segment runs from 2.5 down to 0.5, so the shared stretch is 0.5 to 2. As s
        // rises from 0.5 to 2, t falls from 2 to 0.5, because t is still measured from Q.
        const auto r = linlin(P, U, 2, Q, minus, 2, 3);
        EXPECT_EQ(r.d2, 0.0);
        EXPECT_EQ(r.single, 0);
        EXPECT_EQ(r.s0, 0.5);
        EXPECT_EQ(r.t0, 2.0);
        EXPECT_EQ(r.s1, 2.0);
        EXPECT_EQ(r.t1, 0.5);
    }
    {
        SCOPED_TRACE("offset by 2, overlapping");
        const double Q[3] = {-1, 0, 2};
        const auto r = linlin(P, U, 3, Q, U, 2, 3);
        EXPECT_EQ(r.d2, 4.0);
        EXPECT_EQ(r.par, 1);
        EXPECT_EQ(r.single, 0);
        EXPECT_EQ(r.s0, 0.0);
        EXPECT_EQ(r.t0, 1.0);
        EXPECT_EQ(r.s1, 1.0);
        EXPECT_EQ(r.t1, 2.0);
    }
}

TEST(DistanceSegments, NearlyParallelTouchingAtOneEnd)
{
    // An angle of 2e-8 keeps (1 - c)(1 + c) below KS_tol_mach10, yet over a
    // length of 1000 the segments part by 2e-5, far beyond the distance
    // tolerance: only the touching end is answered.
    const double theta = 2e-8;
    const double P[3] = {0, 0, 0}, U[3] = {1, 0, 0};
    const double diverging[3] = {std::cos(theta), std::sin(theta), 0};
    const double c = diverging[0];
    // Guards the premise of the test: the squared sine, about 4e-16, must stay within the
    // tolerance, or the pair would no longer count as parallel.
    ASSERT_LE((1 - c) * (1 + c), KS_tol_mach10);
    {
        SCOPED_TRACE("touching at the start");
        const auto r = linlin(P, U, 1000, P, diverging, 1000, 3);
        EXPECT_EQ(r.par, 1);
        EXPECT_EQ(r.single, 1);
        EXPECT_EQ(r.d2, 0.0);
        EXPECT_EQ(r.s0, 0.0);
        EXPECT_EQ(r.t0, 0.0);
        EXPECT_GT(pair_d2(P, U, r.s1, P, diverging, r.t1, 3), KS_tol_dist2);
    }
    {
        SCOPED_TRACE("touching at the end");
        // Q starts 2e-5 above P and sinks back to y = 0 over its length of 1000, so the segments
        // now meet at their far ends.
        const double Q[3] = {0, 1000 * std::sin(theta), 0};
        const double converging[3] = {std::cos(theta), -std::sin(theta), 0};
        const auto r = linlin(P, U, 1000, Q, converging, 1000, 3);
        EXPECT_EQ(r.par, 1);
        EXPECT_EQ(r.single, 1);
        EXPECT_LE(r.d2, KS_tol_dist2);
        EXPECT_NEAR(r.s0, 1000, 1e-9);
        EXPECT_NEAR(r.t0, 1000, 1e-9);
        // The touching pair is the far one, so the first pair must equal the second, and d2 must
        // belong to exactly that pair rather than to the starts.
        EXPECT_EQ(r.s0, r.s1);
        EXPECT_EQ(r.t0, r.t1);
        EXPECT_EQ(r.d2, pair_d2(P, U, r.s0, Q, converging, r.t0, 3));
    }
}

// ---------------------------------------------------------- parallelograms

struct Prl {
    double O[3], U[3], V[3], N[3], lu, lv;
};

Prl make_prl(const double *O, const double *U, const double *V, double lu, double lv)
{
    Prl p{};
    for (int i = 0; i < 3; ++i) {
        p.O[i] = O[i];
        p.U[i] = U[i];
        p.V[i] = V[i];
    }
    ks_V_norm(p.U, 3);
    ks_V_norm(p.V, 3);
    ks_V_AxB(p.U, p.V, p.N);
    // The cross product of two unit vectors has the sine of their angle as its length, 0.866 at 60
    // degrees, so N needs its own normalisation. U and V must not be parallel, or there is no
    // normal to scale.
    ks_V_norm(p.N, 3);
    p.lu = lu;
    p.lv = lv;
    return p;
}

TEST(DistanceParallelogramPoint, InsideAndBeyondEachEdge)
{
    // Sheared parallelogram in the plane z = 1: U = x, V at 60 degrees.
    const double O[3] = {0, 0, 1}, U[3] = {1, 0, 0}, V[3] = {0.5, std::sqrt(0.75), 0};
    const Prl p = make_prl(O, U, V, 2, 3);
    const double c = 0.5;
    auto point = [&](double s, double t, double h, double *X) {
        for (int i = 0; i < 3; ++i)
            X[i] = p.O[i] + s * p.U[i] + t * p.V[i] + h * p.N[i];
    };
    {
        SCOPED_TRACE("above the inside");
        double X[3], uv[2];
        point(0.5, 1.5, -2, X);
        EXPECT_NEAR(ks_d2_prl_pt(p.O, p.U, p.V, p.N, p.lu, p.lv, X, uv), 4.0, 1e-13);
        EXPECT_NEAR(uv[0], 0.5, 1e-14);
        EXPECT_NEAR(uv[1], 1.5, 1e-14);
    }
    {
        SCOPED_TRACE("beyond the far edge s = lu");
        double X[3], uv[2];
        const double s = 3.0, t = 1.0;
        point(s, t, 0.5, X);
        const double d2 = ks_d2_prl_pt(p.O, p.U, p.V, p.N, p.lu, p.lv, X, uv);
        EXPECT_NEAR(uv[0], p.lu, 1e-14);
        // On a sheared shape, limiting s alone does not give the nearest point. The excess s - lu
        // = 1 shifts the foot along the edge by 1 * cos 60 = 0.5, so t goes from 1 to 1.5.
        EXPECT_NEAR(uv[1], t + (s - p.lu) * c, 1e-14);
        // The perpendicular distance to the edge line through O + lu U along
        // V, found by the point-to-line routine.
        double A[3], B[3], F[3], tt;
        int status;
        point(p.lu, 0, 0, A);
        point(p.lu, p.lv, 0, B);
        const double edge = ks_d_pt_to_ln(A, B, X, F, &tt, 3, &status);
        EXPECT_EQ(status, 0);
        EXPECT_NEAR(d2, edge * edge, 1e-13);
    }
    struct Case {
        const char *what;
        double s, t, h;
    };
    const Case cases[] = {
        {"before s = 0", -1, 1, 0.3},   {"beyond t = lv", 1, 4, 0},
        {"before t = 0", 1, -2, -1},     {"corner s, t beyond", 3, 4, 0.2},
        {"corner s, t before", -1, -1, 0}, {"corner acute", 2.5, -0.5, 0},
        {"corner obtuse", -0.5, -0.5, 1}, {"foot clamped", -1, 3.2, 0},
        {"on the boundary", 2, 1, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        double X[3], uv[2];
        point(k.s, k.t, k.h, X);
        const double d2 = ks_d2_prl_pt(p.O, p.U, p.V, p.N, p.lu, p.lv, X, uv);
        EXPECT_NEAR(d2, brute_prl_pt_d2(p.O, p.U, p.V, p.lu, p.lv, X), 1e-10);
        EXPECT_GE(uv[0], 0.0);
        EXPECT_LE(uv[0], p.lu);
        EXPECT_GE(uv[1], 0.0);
        EXPECT_LE(uv[1], p.lv);
        // Closes the loop between the outputs: the point at the returned uv must really lie at the
        // returned distance, which a correct d2 with wrong parameters would fail.
        EXPECT_NEAR(prl_point_d2(p.O, p.U, p.V, uv[0], uv[1], X), d2, 1e-12);
    }
}

TEST(DistanceParallelogramPoint, MatchesBruteForce)
{
    Rng rng{5u};
    for (int trial = 0; trial < 200; ++trial) {
        double O[3], U[3], V[3], P[3];
        for (int i = 0; i < 3; ++i) {
            O[i] = rng.uniform(-1, 1);
            P[i] = rng.uniform(-4, 4);
        }
        rng.unit(U, 3);
        // V is drawn again while it is too nearly parallel to U, since make_prl normalises U x V,
        // which shrinks towards zero there.
        do
            rng.unit(V, 3);
        while (ks_v_xnorm(U, V) < 0.2);
        const Prl p = make_prl(O, U, V, rng.uniform(0.2, 3), rng.uniform(0.2, 3));
        double uv[2];
        const double d2 = ks_d2_prl_pt(p.O, p.U, p.V, p.N, p.lu, p.lv, P, uv);
        ASSERT_NEAR(d2, brute_prl_pt_d2(p.O, p.U, p.V, p.lu, p.lv, P), 1e-9)
            << "trial " << trial;
        ASSERT_NEAR(prl_point_d2(p.O, p.U, p.V, uv[0], uv[1], P), d2, 1e-10);
    }
}

TEST(DistanceParallelogramSegment, Cases)
{
    // Unit square in z = 0, and a sheared one.
    const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
    const Prl sq = make_prl(O, X, Y, 1, 1);
    const double down[3] = {0, 0, -1}, up[3] = {0, 0, 1}, along[3] = {1, 0, 0};
    const double diag[3] = {std::sqrt(0.5), 0, -std::sqrt(0.5)};
    struct Case {
        const char *what;
        double Q[3];
        const double *D;
        double lq, dist;
    };
    // In "tilted, crossing outside", after moving by a in x and z the squared distance is (1 +
    // a)^2 + (1 - a)^2 = 2 + 2a^2. The start of the segment is therefore nearest, at sqrt(2), and
    // not the point where it meets the plane.
    const Case cases[] = {
        {"crossing the inside", {0.5, 0.5, 1}, down, 2, 0.0},
        {"ending above the inside", {0.5, 0.5, 3}, down, 1, 2.0},
        {"below the inside, rising", {0.2, 0.7, -1.5}, up, 1, 0.5},
        {"below the inside, sinking", {0.2, 0.7, -1.5}, down, 1, 1.5},
        {"parallel above the inside", {0.2, 0.5, 0.75}, along, 0.5, 0.75},
        {"parallel, leaving over an edge", {0.5, 0.5, 0.25}, along, 5, 0.25},
        {"crossing the plane outside", {3, 0.5, 1}, down, 2, 2.0},
        {"beside an edge", {0.5, 2, 1}, down, 2, 1.0},
        {"passing a corner", {2, 2, 1}, down, 2, std::sqrt(2.0)},
        {"touching an edge", {1, 0.5, 1}, down, 1, 0.0},
        {"tilted, crossing outside", {2, 0.5, 1}, diag, 3, std::sqrt(2.0)},
        {"tilted, crossing inside", {0, 0.5, 0.5}, diag, 1, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The normal comes directly after the corner here, whereas ks_d2_prl_pt takes it after U
        // and V. All are plain pointers, so the compiler would not notice a swap.
        const double d = ks_d_prl_ln(sq.O, sq.N, sq.U, sq.V, sq.lu, sq.lv, c.Q, c.D, c.lq);
        const double brute = brute_prl_seg(sq.O, sq.U, sq.V, sq.lu, sq.lv, c.Q, c.D, c.lq);
        EXPECT_NEAR(d, c.dist, 1e-12);
        // Looser than the check against the known value, because the search minimises a square:
        // near zero distance an error of 1e-14 in the square becomes 1e-7 after the root.
        EXPECT_NEAR(d, brute, 1e-7);
    }
}

TEST(DistanceParallelogramSegment, MatchesBruteForce)
{
    Rng rng{17u};
    // Fewer trials than in the other random tests, since each one runs the triple nested search:
    // 60 trials already mean about 19 million point evaluations.
    for (int trial = 0; trial < 60; ++trial) {
        double O[3], U[3], V[3], Q[3], D[3];
        for (int i = 0; i < 3; ++i) {
            O[i] = rng.uniform(-1, 1);
            Q[i] = rng.uniform(-3, 3);
        }
        rng.unit(U, 3);
        do
            rng.unit(V, 3);
        while (ks_v_xnorm(U, V) < 0.2);
        rng.unit(D, 3);
        const Prl p = make_prl(O, U, V, rng.uniform(0.3, 3), rng.uniform(0.3, 3));
        const double lq = rng.uniform(0.1, 4);
        const double d = ks_d_prl_ln(p.O, p.N, p.U, p.V, p.lu, p.lv, Q, D, lq);
        const double brute = brute_prl_seg(p.O, p.U, p.V, p.lu, p.lv, Q, D, lq);
        ASSERT_NEAR(d, brute, 1e-6) << "trial " << trial;
    }
}

} // namespace
