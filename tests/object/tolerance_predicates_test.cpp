// Tolerance predicates: distances, lengths, vector equality, parallelism,
// bounds, digits and parallelogram proximity.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/tolerance.h"
#include "core/tolerance_predicates.h"

namespace {

// Pins down where the ks_q_* predicates switch from accept to reject, using GoogleTest cases built
// from values whose exact result is known. Many checks come in pairs: a tolerance equal to the
// measured quantity must pass, and the next double below it must fail, which fixes the comparison
// as inclusive. The parallelism tests expect a code instead of a plain 1 or 0, and NaN cases
// expect 0 throughout. Later tests run table-driven cases and repeat several of them with the
// arguments swapped to check symmetry. The tests share only constants and stateless helpers, so
// they can run in any order.
constexpr double kPi = 3.14159265358979323846;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Moves to the adjacent representable double, the smallest step that can show whether a bound is
// inclusive. The distant target only sets the direction, so this holds for finite x of magnitude
// below 1e300.
double above(double x) { return std::nextafter(x, 1e300); }
double below(double x) { return std::nextafter(x, -1e300); }

// ---------------------------------------------------------------- distances

TEST(ToleranceDistance, DistanceAcceptsExactlyTheTolerance)
{
    const double O[3] = {0, 0, 0};
    const double X[3] = {0.5, 0, 0};
    const double Y[3] = {3, 4, 0}; // distance 5, L1 7
    // Zero distance under zero tolerance must pass, which a strict less-than comparison would
    // reject.
    EXPECT_EQ(ks_q_dist(O, O, 0.0, 3), 1);
    EXPECT_EQ(ks_q_dist(O, X, 0.5, 3), 1);
    EXPECT_EQ(ks_q_dist(X, O, 0.5, 3), 1);
    EXPECT_EQ(ks_q_dist(O, X, below(0.5), 3), 0);
    // The 3-4-5 triangle keeps the arithmetic exact: 9 + 16 = 25 and its root is 5, so no rounding
    // blurs the one-step check that follows.
    EXPECT_EQ(ks_q_dist(O, Y, 5.0, 3), 1);
    EXPECT_EQ(ks_q_dist(O, Y, below(5.0), 3), 0);
    EXPECT_EQ(ks_q_dist(O, Y, 5.0, 1), 1); // only the first coordinate

    EXPECT_EQ(ks_q_dist1(O, Y, 7.0, 3), 1);
    EXPECT_EQ(ks_q_dist1(O, Y, below(7.0), 3), 0);
    EXPECT_EQ(ks_q_dist1(O, O, 0.0, 3), 1);

    // This form takes the tolerance already squared, so distance 5 is matched by 25 and distance
    // 0.5 by 0.25.
    EXPECT_EQ(ks_q_dist2(O, Y, 25.0, 3), 1);
    EXPECT_EQ(ks_q_dist2(O, Y, below(25.0), 3), 0);
    EXPECT_EQ(ks_q_dist2(O, X, 0.25, 3), 1);
    EXPECT_EQ(ks_q_dist2(O, O, 0.0, 3), 1);
}

TEST(ToleranceDistance, SquaredFormAgainstTheDefaultTolerance)
{
    const double O[3] = {1, 2, 3};
    for (int axis = 0; axis < 3; ++axis) {
        double near[3] = {1, 2, 3}, far[3] = {1, 2, 3};
        // Offsets of 0.9e-6 and 1.1e-6 bracket the default tolerance from both sides, and their
        // squares, 0.81e-12 and 1.21e-12, bracket the squared one. The 10% margin is far larger
        // than the rounding from adding to 1, 2 or 3. The second offset is negative, so the sign
        // of a difference must not matter.
        near[axis] += 0.9e-6;
        far[axis] -= 1.1e-6;
        EXPECT_EQ(ks_q_dist2(O, near, KS_tol_dist2, 3), 1) << axis;
        EXPECT_EQ(ks_q_dist2(O, far, KS_tol_dist2, 3), 0) << axis;
        EXPECT_EQ(ks_q_dist(O, near, KS_tol_dist, 3), 1) << axis;
        EXPECT_EQ(ks_q_dist(O, far, KS_tol_dist, 3), 0) << axis;
    }
}

TEST(ToleranceDistance, LengthsAcceptExactlyTheTolerance)
{
    // The negative entry checks that the L1 form sums magnitudes: 3 + 4 = 7, whereas a signed sum
    // of -1 would wrongly pass just below 7.
    const double V[4] = {3, 0, -4, 0}; // length 5, L1 7
    const double Z[4] = {0, 0, 0, 0};
    EXPECT_EQ(ks_q_len(V, 5.0, 4), 1);
    EXPECT_EQ(ks_q_len(V, below(5.0), 4), 0);
    EXPECT_EQ(ks_q_len(Z, 0.0, 4), 1);
    EXPECT_EQ(ks_q_len1(V, 7.0, 4), 1);
    EXPECT_EQ(ks_q_len1(V, below(7.0), 4), 0);
    EXPECT_EQ(ks_q_len2(V, 25.0, 4), 1);
    EXPECT_EQ(ks_q_len2(V, below(25.0), 4), 0);
    EXPECT_EQ(ks_q_len2(Z, 0.0, 4), 1);
}

TEST(ToleranceDistance, NaNNeverPasses)
{
    const double O[3] = {0, 0, 0};
    const double first[3] = {kNaN, 0, 0};
    const double last[3] = {0, 0, kNaN};
    // An early exit of the form "sum > tol" does not fire on NaN, so the NaN has to carry through
    // the remaining coordinates and fail the final comparison.
    EXPECT_EQ(ks_q_dist(O, first, 1.0, 3), 0);
    EXPECT_EQ(ks_q_dist(O, last, 1.0, 3), 0);
    EXPECT_EQ(ks_q_dist1(O, last, 1.0, 3), 0);
    EXPECT_EQ(ks_q_dist2(O, last, 1.0, 3), 0);
    EXPECT_EQ(ks_q_len(last, 1.0, 3), 0);
    EXPECT_EQ(ks_q_len1(last, 1.0, 3), 0);
    EXPECT_EQ(ks_q_len2(last, 1.0, 3), 0);
    // The distance here is 0, so only the NaN tolerance can cause the rejection.
    EXPECT_EQ(ks_q_dist(O, O, kNaN, 3), 0);
    EXPECT_EQ(ks_q_dist2(O, O, kNaN, 3), 0);
}

TEST(ToleranceDistance, EarlyStopDoesNotReadPastTheDecidingCoordinate)
{
    // Arrays of one coordinate passed with n = 2: once the first coordinate
    // exceeds the tolerance the second must not be read (the sanitizer would
    // report the read beyond the allocation).
    std::unique_ptr<double[]> P(new double[1]{0.0});
    std::unique_ptr<double[]> Q(new double[1]{2.0});
    // The first difference is 2, already above 1 as a distance or L1 sum, and its square 4 is
    // above 1 as well, so all three forms can decide on coordinate 0.
    EXPECT_EQ(ks_q_dist(P.get(), Q.get(), 1.0, 2), 0);
    EXPECT_EQ(ks_q_dist1(P.get(), Q.get(), 1.0, 2), 0);
    EXPECT_EQ(ks_q_dist2(P.get(), Q.get(), 1.0, 2), 0);
}

TEST(ToleranceDistance, EmptyVectorsAreAtDistanceZero)
{
    const double P[1] = {1};
    const double Q[1] = {5};
    // With n = 0 the sum stays 0 and meets a zero tolerance. The stored values differ by 4, so
    // reading even one coordinate would turn the result to 0.
    EXPECT_EQ(ks_q_dist(P, Q, 0.0, 0), 1);
    EXPECT_EQ(ks_q_dist1(P, Q, 0.0, 0), 1);
    EXPECT_EQ(ks_q_dist2(P, Q, 0.0, 0), 1);
    EXPECT_EQ(ks_q_len(Q, 0.0, 0), 1);
}

// ---------------------------------------------------------------- equality

TEST(ToleranceEquality, RelativeVectorEquality)
{
    // The squared difference is weighed against KS_tol_mach, about 2.2e-16, scaled by the squared
    // length once that exceeds 1. Against zero, 1e-8 gives 1e-16 and passes, while 1e-7 gives
    // 1e-14 and fails. For length 1e6 the bound grows to about 2.2e-4, so a difference of 1e-3,
    // squared 1e-6, passes.
    struct {
        const char *name;
        std::vector<double> a, b;
        int expected;
    } cases[] = {
        {"two zero vectors", {0, 0, 0}, {0, 0, 0}, 1},
        {"tiny against zero, n^2 bound", {1e-20}, {0}, 1},
        {"small against zero in 2-D", {1e-8, 0}, {0, 0}, 1},
        {"too large against zero", {1e-7, 0}, {0, 0}, 0},
        {"large vectors, relative", {1e6, 0, 0}, {1e6 + 1e-3, 0, 0}, 1},
        {"unit vectors 1e-7 apart", {1, 0}, {1 + 1e-7, 0}, 0},
        {"unit vectors 1e-9 apart", {1, 0}, {1 + 1e-9, 0}, 1},
        {"different", {1, 2, 3}, {1, 2, 3.1}, 0},
        {"NaN", {kNaN}, {kNaN}, 0},
    };
    for (const auto &tc : cases) {
        EXPECT_EQ(ks_q_V_equal(tc.a.data(), tc.b.data(), static_cast<int>(tc.a.size())),
                  tc.expected)
            << tc.name;
    }
}

TEST(ToleranceEquality, RelativeEqualityBoundaryIsInclusive)
{
    // With A = 0 and B = 2^-26 in one dimension the squared difference is
    // exactly KS_tol_mach = KS_tol_mach max(1, |B|^2).
    const double zero[1] = {0};
    const double at[1] = {std::ldexp(1.0, -26)};
    const double beyond[1] = {above(at[0])};
    // Stops the test if the constant is not exactly 2^-52, since the two checks below would then
    // no longer sit on the boundary.
    ASSERT_EQ(at[0] * at[0], KS_tol_mach);
    EXPECT_EQ(ks_q_V_equal(zero, at, 1), 1);
    EXPECT_EQ(ks_q_V_equal(zero, beyond, 1), 0);
}

TEST(ToleranceEquality, ExactVectorEquality)
{
    const double A[3] = {1, 2, 3};
    const double B[3] = {1, 2, 3};
    const double C[3] = {1, 2, above(3.0)};
    const double N[3] = {1, kNaN, 3};
    const double Z1[2] = {0.0, 1}, Z2[2] = {-0.0, 1};
    EXPECT_EQ(ks_q_V_same(A, B, 3), 1);
    EXPECT_EQ(ks_q_V_same(A, C, 3), 0);
    // The arrays differ only in the third coordinate, so limiting n to 2 makes them equal.
    EXPECT_EQ(ks_q_V_same(A, C, 2), 1);
    // Passing the same array twice shows that neither a pointer shortcut nor a byte comparison may
    // decide: NaN is unequal to itself.
    EXPECT_EQ(ks_q_V_same(N, N, 3), 0);
    // 0.0 and -0.0 compare equal though their bits differ, which a memcmp would get wrong.
    EXPECT_EQ(ks_q_V_same(Z1, Z2, 2), 1);
}

// ---------------------------------------------------------------- bounds

TEST(ToleranceBounds, BetweenInEitherOrder)
{
    // The ends a and b may come in either order, and tol widens the interval at both: 10.5 passes
    // for 0 to 10 with 0.5, 10.75 does not. With a equal to b the interval is a single point. The
    // fractions used are exact in binary.
    struct {
        double x, a, b, tol;
        int expected;
    } cases[] = {
        {5, 10, 0, 0, 1},     {5, 0, 10, 0, 1},       {10.5, 0, 10, 0.5, 1},
        {-0.5, 10, 0, 0.5, 1}, {10.75, 0, 10, 0.5, 0}, {-0.75, 0, 10, 0.5, 0},
        {0, 0, 0, 0, 1},      {3, 3, 3, 0, 1},        {above(3.0), 3, 3, 0, 0},
        {kNaN, 0, 10, 1, 0},  {10, 0, 10, 0, 1},      {0, 10, 0, 0, 1},
    };
    for (const auto &tc : cases)
        EXPECT_EQ(ks_q_between(tc.x, tc.a, tc.b, tc.tol), tc.expected)
            << tc.x << " in " << tc.a << ", " << tc.b << " tol " << tc.tol;
}

TEST(ToleranceBounds, EqualToDigits)
{
    // For positive digits the bound is 10^-digits times the larger magnitude, or that factor alone
    // when one value is zero. So 100 against 103 at 2 digits fails, as 3 exceeds 1.03, while 100.3
    // passes with 0.3 against 1.003. Doubles just below 2 are 2^-52 apart, so subtracting 20 or 21
    // such steps is exact.
    struct {
        double a, b;
        int digits;
        int expected;
    } cases[] = {
        {1.0, 1.0001, 3, 1},
        {1.0, 1.01, 3, 0},
        {0, 1e-4, 3, 1},
        {0, 1e-2, 3, 0},
        {-2.0, -2.001, 2, 1},
        {-2.0, 2.0, 5, 0},
        {7.5, 7.5, 20, 1},
        {0.0, -0.0, 3, 1},
        {100.0, 100.3, 2, 1},
        {100.0, 103.0, 2, 0},
        {1.0, 1.0 + 8 * std::ldexp(1.0, -52), 0, 1}, // digits <= 0: KS_tol_mach10
        {1.0, 1.0 + 16 * std::ldexp(1.0, -52), -3, 0},
        {1.0, 1.5, 0, 0},  // digits 0 is not 10^0 = 1
        {0.0, 0.5, 0, 0},
        // Exact boundaries with g = KS_tol_mach10 = 10 * 2^-52: relative
        // g |a| = 20 * 2^-52 against a = 2, absolute g against b = 0.
        {2.0, 2.0 - 20 * std::ldexp(1.0, -52), 0, 1},
        {2.0, 2.0 - 21 * std::ldexp(1.0, -52), 0, 0},
        {0.0, 10 * std::ldexp(1.0, -52), 0, 1},
        {0.0, above(10 * std::ldexp(1.0, -52)), 0, 0},
        {kNaN, kNaN, 3, 0},
        {kNaN, 1.0, 3, 0},
    };
    for (const auto &tc : cases) {
        EXPECT_EQ(ks_q_feq(tc.a, tc.b, tc.digits), tc.expected)
            << tc.a << " " << tc.b << " digits " << tc.digits;
        // Swapping the arguments must not change the answer, so the scale cannot depend on which
        // value comes first.
        EXPECT_EQ(ks_q_feq(tc.b, tc.a, tc.digits), tc.expected)
            << "swapped: " << tc.a << " " << tc.b << " digits " << tc.digits;
    }
}

TEST(ToleranceBounds, DigitsToleranceIsRelativeToTheLargerMagnitude)
{
    // g = 10^-1: |a - b| <= 0.1 |a| with |a| the larger.  (10, 9) would sit
    // on the bound only up to the rounding of 10^-1, so the values stay
    // clearly on either side.
    EXPECT_EQ(ks_q_feq(10.0, 9.05, 1), 1);
    EXPECT_EQ(ks_q_feq(10.0, 8.95, 1), 0);
    // Taken relative to the first argument, 0.1 * 9.05 = 0.905 would reject
    // the difference 0.95.
    EXPECT_EQ(ks_q_feq(9.05, 10.0, 1), 1);
}

// ---------------------------------------------------------------- parallelism

TEST(ToleranceParallel, CodesForNegligibleSameAndOpposite)
{
    // Expected codes: 3 when A is negligible, 2 when only B is, 1 for same direction, -1 for
    // opposite, 0 otherwise. Two zero vectors give 3, so A takes precedence. The lengths 2^-52 and
    // 2^-51 enclose the cut-off for A, with the lower one still negligible. NaN is not negligible
    // and satisfies neither cosine bound, hence 0.
    struct {
        const char *name;
        std::vector<double> a, b;
        double tol;
        int expected;
    } cases[] = {
        {"zero and any", {0, 0}, {1, 2}, 0.0, 3},
        {"both zero", {0, 0, 0}, {0, 0, 0}, 0.0, 3},
        {"any and zero", {1, 2}, {0, 0}, 0.0, 2},
        {"opposite", {1, 0}, {-1, 0}, 1e-10, -1},
        {"same", {1, 0}, {2, 0}, 1e-10, 1},
        {"perpendicular", {1, 0}, {0, 1}, 1e-3, 0},
        {"A at the negligible bound", {std::ldexp(1.0, -52), 0}, {1, 0}, 0.0, 3},
        {"A just above it", {std::ldexp(1.0, -51), 0}, {1, 0}, 0.0, 1},
        {"B at the negligible bound", {1, 0}, {0, std::ldexp(1.0, -52)}, 0.0, 2},
        {"NaN", {kNaN, 0}, {1, 0}, 0.1, 0},
    };
    for (const auto &tc : cases) {
        EXPECT_EQ(ks_q_V_parallel_tol(tc.a.data(), tc.b.data(), tc.tol,
                                      static_cast<int>(tc.a.size())),
                  tc.expected)
            << tc.name;
    }
}

TEST(ToleranceParallel, CosineBoundIsInclusive)
{
    // c = (1, 0).(3, 4) / (1 * 5) = 0.6; tol = 1 - 0.6 makes 1 - tol = c.
    const double A[2] = {1, 0};
    const double B[2] = {3, 4};
    const double Bn[2] = {-3, -4};
    const double c = 3.0 / 5.0;
    const double tol = 1.0 - c;
    // Both subtractions are exact for c between 0.5 and 1, so c is recovered bit for bit. Take
    // care when changing the vectors: 1 - below(tol) lies halfway between c and the next double,
    // and it rounds up, away from c, only because the last bit of c = 0.6 is odd.
    ASSERT_EQ(1.0 - tol, c);
    ASSERT_EQ(tol - 1.0, -c);
    EXPECT_EQ(ks_q_V_parallel_tol(A, B, tol, 2), 1);
    EXPECT_EQ(ks_q_V_parallel_tol(A, B, below(tol), 2), 0);
    EXPECT_EQ(ks_q_V_parallel_tol(A, Bn, tol, 2), -1);
    EXPECT_EQ(ks_q_V_parallel_tol(A, Bn, below(tol), 2), 0);
}

TEST(ToleranceParallel, DefaultToleranceIsAboutHalfADegree)
{
    // 1 - cos(angle) <= 0.5 sin^2(0.5 deg) holds up to about 0.5 degree.
    const double deg = kPi / 180.0;
    const double A[3] = {1, 0, 0};
    struct {
        double degrees;
        int expected;
    } cases[] = {{0.0, 1}, {0.45, 1}, {0.55, 0}, {90.0, 0}, {179.55, -1}, {179.45, 0}, {180.0, -1}};
    for (const auto &tc : cases) {
        const double t = tc.degrees * deg;
        // Length 2 makes the result depend on dividing by both lengths. At 0.45 degrees 1 - cos is
        // about 3.08e-5, under the bound of about 3.81e-5; at 0.55 degrees it is about 4.61e-5 and
        // fails.
        const double B[3] = {2 * std::cos(t), 2 * std::sin(t), 0};
        EXPECT_EQ(ks_q_V_parallel(A, B, 3), tc.expected) << tc.degrees;
        // Ties the default form to the explicit one, so changing the built-in tolerance on one
        // side alone is noticed.
        EXPECT_EQ(ks_q_V_parallel(A, B, 3), ks_q_V_parallel_tol(A, B, 0.5 * KS_tol_ortho2, 3));
    }
}

// ---------------------------------------------------------------- parallelograms

struct Prl {
    // A corner, two unit edge directions, their edge lengths and the unit normal. The initialisers
    // are positional, so reordering fields would silently change the test data. In the values used
    // here N equals U x V, which new cases should keep.
    double P[3], U[3], V[3], lu, lv, N[3];
};

int prl_within(const Prl &a, const Prl &b, double eps)
{
    return ks_q_prl_prl_eps(a.P, a.U, a.V, a.lu, a.lv, a.N, b.P, b.U, b.V, b.lu, b.lv, b.N, eps);
}

const Prl kUnitSquare = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1, {0, 0, 1}};

TEST(ToleranceParallelogram, StackedSquares)
{
    const Prl above_it = {{0, 0, 1e-3}, {1, 0, 0}, {0, 1, 0}, 1, 1, {0, 0, 1}};
    EXPECT_EQ(prl_within(kUnitSquare, above_it, 2e-3), 1);
    EXPECT_EQ(prl_within(kUnitSquare, above_it, 5e-4), 0);
    EXPECT_EQ(prl_within(above_it, kUnitSquare, 2e-3), 1);
    EXPECT_EQ(prl_within(above_it, kUnitSquare, 5e-4), 0);
}

TEST(ToleranceParallelogram, CasesDecidedByTheEdges)
{
    // The gap is 1.25 - 1 = 0.25. The strip spans y 0.25 to 0.75 at x = 0.8, 0.2 away from the
    // nearest edge of the square, and crosses z = 0; lifted, it starts at z = 0.1. The small
    // square runs backwards from (1.5, 1.5) by 0.5 and so meets the corner (1, 1).
    struct {
        const char *name;
        Prl other;
        double eps;
        int expected;
    } cases[] = {
        // Side by side in one plane, a gap of 0.25 in x: the projection test
        // is just undecided and an edge gives the distance.
        {"coplanar gap at eps", {{1.25, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1, {0, 0, 1}}, 0.25, 1},
        {"coplanar gap above eps",
         {{1.25, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1, {0, 0, 1}},
         0.2499,
         0},
        // A vertical strip pierces the square's interior away from its edges:
        // only an edge of the strip finds it.
        {"piercing strip", {{0.8, 0.25, -0.3}, {0, 1, 0}, {0, 0, 1}, 0.5, 1, {1, 0, 0}}, 0.0, 1},
        // The same strip lifted 0.1 above the square's plane.
        {"strip above at eps", {{0.8, 0.25, 0.1}, {0, 1, 0}, {0, 0, 1}, 0.5, 1, {1, 0, 0}}, 0.1, 1},
        {"strip above, eps short",
         {{0.8, 0.25, 0.1}, {0, 1, 0}, {0, 0, 1}, 0.5, 1, {1, 0, 0}},
         0.09,
         0},
        // Corners within eps.
        {"touching corners",
         {{1.5, 1.5, 0}, {-1, 0, 0}, {0, -1, 0}, 0.5, 0.5, {0, 0, 1}},
         0.0,
         1},
        // Far apart along the centre line.
        {"far away", {{5, 5, 5}, {1, 0, 0}, {0, 1, 0}, 1, 1, {0, 0, 1}}, 1.0, 0},
    };
    for (const auto &tc : cases) {
        EXPECT_EQ(prl_within(kUnitSquare, tc.other, tc.eps), tc.expected) << tc.name;
        // Swapping changes which argument owns the deciding edge. The piercing strip is found only
        // through its own edges, so the edges of both arguments have to be tried.
        EXPECT_EQ(prl_within(tc.other, kUnitSquare, tc.eps), tc.expected) << tc.name << " swapped";
    }
}

TEST(ToleranceParallelogram, CentresWithinEpsAndNegativeEps)
{
    // Identical parallelograms: centres coincide.
    EXPECT_EQ(prl_within(kUnitSquare, kUnitSquare, 0.0), 1);
    // A negative eps accepts nothing and must not divide by a zero distance.
    EXPECT_EQ(prl_within(kUnitSquare, kUnitSquare, -1.0), 0);
}

} // namespace
