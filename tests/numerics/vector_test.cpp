/*
 * Checks the small-vector routines against reference formulas, hand-computed values and one
 * another. Many inputs are chosen so that the arithmetic is exact, which allows equality tests
 * instead of tolerances. Output arrays often carry a sentinel, either past the end to catch
 * overruns or throughout to show that nothing was written. The element-wise routines are described
 * in one table that a value test and an aliasing test both run through. The remaining tests
 * concentrate on thresholds, comparing inputs just below, at and just above the tolerance, and on
 * calls where the output is also an input. The tests of ks_V_unit1 need a recording error hook,
 * which their fixture installs and removes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"

namespace {

constexpr double kPi = 3.141592653589793;
// Exactly representable in binary, so an untouched slot can be tested with plain equality.
constexpr double kSentinel = -777.25;

// Small integers keep every sum and product exact, so the straight-line
// bodies for n = 2, 3, 4 can be compared with the general loop bit for bit.
std::vector<double> ints(int n, int seed)
{
    // One slot more than n keeps data() a real pointer for n = 0 and leaves a sentinel behind the
    // last element.
    std::vector<double> v(static_cast<size_t>(n > 0 ? n : 0) + 1, kSentinel);
    // The values lie between -5 and 5. Seed 3 gives -2, 1, 4, -4 and so on, mixing signs so that
    // the magnitude sums differ from the plain sum.
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<double>(((i + 1) * seed) % 11 - 5);
    return v;
}

// ------------------------------------------------------------- scalar results

TEST(VectorScalar, SumsMatchReferenceForEveryDimension)
{
    for (int n = 0; n <= 9; ++n) {
        SCOPED_TRACE("n = " + std::to_string(n));
        const auto A = ints(n, 3);
        const auto B = ints(n, 7);
        const auto D = ints(n, 5);
        double dist2 = 0, dist1 = 0, dot = 0, difdot = 0, len2 = 0, len1 = 0, sum = 0;
        // Plain loops serve as the reference. With small integers the order of summation cannot
        // change a result, so a routine may group its terms differently and still match.
        for (int i = 0; i < n; ++i) {
            const double a = A[static_cast<size_t>(i)], b = B[static_cast<size_t>(i)];
            const double d = D[static_cast<size_t>(i)];
            dist2 += (b - a) * (b - a);
            dist1 += std::fabs(b - a);
            dot += a * b;
            difdot += (a - b) * d;
            len2 += a * a;
            len1 += std::fabs(a);
            sum += a;
        }
        EXPECT_EQ(ks_v_dist2(A.data(), B.data(), n), dist2);
        // The square root may be compared exactly too, because both sides take the root of the
        // same exact integer.
        EXPECT_EQ(ks_v_dist(A.data(), B.data(), n), std::sqrt(dist2));
        EXPECT_EQ(ks_v_dist1(A.data(), B.data(), n), dist1);
        EXPECT_EQ(ks_v_dot(A.data(), B.data(), n), dot);
        EXPECT_EQ(ks_v_difdot(A.data(), B.data(), D.data(), n), difdot);
        EXPECT_EQ(ks_v_len2(A.data(), n), len2);
        EXPECT_EQ(ks_v_len(A.data(), n), std::sqrt(len2));
        EXPECT_EQ(ks_v_len1(A.data(), n), len1);
        EXPECT_EQ(ks_v_sum(A.data(), n), sum);
    }
}

// With n = 0 the pointers may be null, and the result is the empty sum.
TEST(VectorScalar, ZeroDimensionGivesZeroAndReadsNothing)
{
    EXPECT_EQ(ks_v_dist(nullptr, nullptr, 0), 0.0);
    EXPECT_EQ(ks_v_dist1(nullptr, nullptr, 0), 0.0);
    EXPECT_EQ(ks_v_dist2(nullptr, nullptr, 0), 0.0);
    EXPECT_EQ(ks_v_dot(nullptr, nullptr, 0), 0.0);
    EXPECT_EQ(ks_v_len(nullptr, 0), 0.0);
    EXPECT_EQ(ks_v_len1(nullptr, 0), 0.0);
    EXPECT_EQ(ks_v_len2(nullptr, 0), 0.0);
    EXPECT_EQ(ks_v_sum(nullptr, 0), 0.0);
}

TEST(VectorScalar, DistancesAreSymmetricAndLengthsAreDistancesFromOrigin)
{
    // Multiples of a quarter this small have exact squares and sums, so the identities below hold
    // without a tolerance.
    const double A[5] = {1.5, -2.25, 3.0, 0.5, -4.0};
    const double B[5] = {-0.75, 2.0, 1.0, 6.5, 2.0};
    const double O[5] = {0, 0, 0, 0, 0};
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(ks_v_dist2(A, B, n), ks_v_dist2(B, A, n));
        EXPECT_EQ(ks_v_dist1(A, B, n), ks_v_dist1(B, A, n));
        EXPECT_EQ(ks_v_len2(A, n), ks_v_dist2(O, A, n));
        EXPECT_EQ(ks_v_len1(A, n), ks_v_dist1(O, A, n));
        EXPECT_EQ(ks_v_len2(A, n), ks_v_dot(A, A, n));
    }
}

TEST(VectorScalar, TripleWedgeAndCrossNorm)
{
    const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
    // The triple product is the determinant of its three rows: exchanging two rows flips the sign,
    // a cyclic shift keeps it.
    EXPECT_EQ(ks_v_trip(X, Y, Z), 1.0);
    EXPECT_EQ(ks_v_trip(Y, X, Z), -1.0);
    EXPECT_EQ(ks_v_trip(Z, X, Y), 1.0);

    const double A[3] = {1, 2, 3}, B[3] = {-2, 0.5, 4}, C[3] = {3, -1, 2};
    // The determinant of the rows A, B, C, expanded by hand.
    const double det = 1 * (0.5 * 2 - 4 * -1) - 2 * (-2 * 2 - 4 * 3) + 3 * (-2 * -1 - 0.5 * 3);
    // The terms are 5, 32 and 1.5, so the determinant is 38.5. A repeated row makes it zero.
    EXPECT_DOUBLE_EQ(ks_v_trip(A, B, C), det);
    EXPECT_DOUBLE_EQ(ks_v_trip(A, A, C), 0.0);

    const double a[2] = {3, 1}, b[2] = {-1, 2};
    // 3 * 2 - 1 * (-1) = 7, and exchanging the arguments negates it.
    EXPECT_EQ(ks_v_wedge(a, b), 7.0);
    EXPECT_EQ(ks_v_wedge(b, a), -7.0);
    // 2-D ignores N entirely, so it may be null.
    EXPECT_EQ(ks_v_gwedge(nullptr, a, b, 2), 7.0);
    // From three dimensions on, N becomes the first row of the triple product. Dimension 4 gives
    // the same result from arrays of three values, so no fourth component may be read.
    EXPECT_EQ(ks_v_gwedge(A, B, C, 3), ks_v_trip(A, B, C));
    EXPECT_EQ(ks_v_gwedge(A, B, C, 4), ks_v_trip(A, B, C));

    double AxB[3];
    ks_V_AxB(A, B, AxB);
    // The norms must agree exactly with forming the cross product first and measuring it
    // afterwards.
    EXPECT_EQ(ks_v_xnorm2(A, B), ks_v_len2(AxB, 3));
    EXPECT_EQ(ks_v_xnorm(A, B), ks_v_len(AxB, 3));
    // |A x B|^2 = |A|^2 |B|^2 - (A.B)^2.
    const double lagrange = ks_v_len2(A, 3) * ks_v_len2(B, 3) - std::pow(ks_v_dot(A, B, 3), 2);
    // Here 14 * 20.25 - 11 * 11 = 162.5, which is also the squared length of (6.5, -10, 4.5).
    EXPECT_NEAR(ks_v_xnorm2(A, B), lagrange, 1e-12);
}

TEST(VectorScalar, AngleCases)
{
    struct Case {
        const char *what;
        std::vector<double> A, B;
        double expect;
    };
    // Half the length tolerance. A vector this short has no usable direction, and its angle to
    // anything is reported as 0; a length equal to the tolerance is still measured.
    const double tiny = KS_tol_mach10 * 0.5;
    const std::vector<Case> cases = {
        {"opposite axes", {1, 0, 0}, {-2, 0, 0}, kPi},
        {"opposite general", {1, 2, 2}, {-2, -4, -4}, kPi},
        {"opposite diagonal", {1, 1, 1}, {-1, -1, -1}, kPi},
        {"opposite 2-D", {3, 4}, {-6, -8}, kPi},
        {"same direction", {1, 2, 2}, {2, 4, 4}, 0.0},
        {"same diagonal", {1, 1, 1}, {3, 3, 3}, 0.0},
        {"perpendicular", {1, 0, 0}, {0, 5, 0}, kPi / 2},
        {"45 degrees", {1, 0}, {1, 1}, kPi / 4},
        {"135 degrees 4-D", {1, 0, 0, 0}, {-1, 1, 0, 0}, 3 * kPi / 4},
        {"zero A", {0, 0, 0}, {1, 0, 0}, 0.0},
        {"zero B", {1, 0, 0}, {0, 0, 0}, 0.0},
        {"A below tolerance", {tiny, 0, 0}, {0, 1, 0}, 0.0},
        {"B below tolerance", {0, 1, 0}, {0, 0, -tiny}, 0.0},
        {"A at tolerance", {KS_tol_mach10, 0, 0}, {0, 1, 0}, kPi / 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int n = static_cast<int>(c.A.size());
        const double got = ks_v_ang2(c.A.data(), c.B.data(), n);
        // Parallel and opposite vectors must give exactly 0 and pi, with no rounding left over.
        // Other angles may be off by 1e-15.
        if (c.expect == kPi || c.expect == 0.0)
            EXPECT_EQ(got, c.expect);
        else
            EXPECT_NEAR(got, c.expect, 1e-15);
        // Exchanging the arguments must give the identical double, not merely a close one.
        EXPECT_EQ(got, ks_v_ang2(c.B.data(), c.A.data(), n));
    }
    EXPECT_EQ(ks_v_ang2(nullptr, nullptr, 0), 0.0);
}

TEST(VectorScalar, AngleOfOppositeVectorsIsExactlyPi)
{
    // Opposite vectors of every size and direction, including scalings by
    // powers of two, which leave every square exact.
    unsigned state = 12345u;
    // A fixed-seed generator makes each run repeat the same vectors. Unsigned arithmetic wraps by
    // definition, and the values run from -10 to 10 in steps of 0.001.
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 8) % 20001u) / 1000.0 - 10.0;
    };
    for (int trial = 0; trial < 2000; ++trial) {
        // Cycles through dimensions 2 to 5, which is why the arrays hold five elements.
        const int n = 2 + trial % 4;
        double A[5], B[5], C[5];
        for (int i = 0; i < n; ++i) {
            // The scale runs from 2^-20 to 2^19, so the lengths spread over many orders of
            // magnitude.
            A[i] = next() * std::ldexp(1.0, trial % 40 - 20);
            B[i] = -A[i];
            C[i] = -4.0 * A[i];
        }
        // Below the tolerance the angle is defined as 0, so the expectation of pi would not apply.
        // Testing A is enough, since B has the same length and C is four times as long.
        if (ks_v_len(A, n) < KS_tol_mach10)
            continue;
        ASSERT_EQ(ks_v_ang2(A, B, n), kPi) << "trial " << trial;
        ASSERT_EQ(ks_v_ang2(A, C, n), kPi) << "trial " << trial;
        ASSERT_EQ(ks_v_ang2(A, A, n), 0.0) << "trial " << trial;
    }
    // Lengths whose squares overflow still give the right angles.
    const double huge[3] = {1e100, 0, 0}, huge_opp[3] = {-3e100, 0, 0};
    // The squared lengths are near 1e200 and still finite, but a product of two of them, such as
    // 9e400, is beyond the range of a double. The angle therefore cannot be based on that product.
    const double huge_perp[3] = {0, 2e100, 0};
    EXPECT_EQ(ks_v_ang2(huge, huge_opp, 3), kPi);
    EXPECT_NEAR(ks_v_ang2(huge, huge_perp, 3), kPi / 2, 1e-15);
}

TEST(VectorScalar, MaxAndMinTakeTheFirstOnTies)
{
    // The results are indices, not values. The maximum 5 sits at 1 and 3 and the minimum -3 at 2
    // and 4, and the lower index wins.
    const double A[6] = {1, 5, -3, 5, -3, 0};
    EXPECT_EQ(ks_v_max(A, 6), 1);
    EXPECT_EQ(ks_v_min(A, 6), 2);
    EXPECT_EQ(ks_v_max(A, 1), 0);
    EXPECT_EQ(ks_v_min(A, 1), 0);
    const double neg[3] = {-4, -2, -9};
    EXPECT_EQ(ks_v_max(neg, 3), 1);
    EXPECT_EQ(ks_v_min(neg, 3), 2);
    const double flat[4] = {2, 2, 2, 2};
    EXPECT_EQ(ks_v_max(flat, 4), 0);
    EXPECT_EQ(ks_v_min(flat, 4), 0);
    // A count of zero or less has no extreme element and gives -1, without reading the array.
    EXPECT_EQ(ks_v_max(nullptr, 0), -1);
    EXPECT_EQ(ks_v_min(nullptr, 0), -1);
    EXPECT_EQ(ks_v_max(A, -3), -1);
    EXPECT_EQ(ks_v_min(A, -3), -1);
}

// ------------------------------------------------------------ vector formulas

// One element-wise formula: how to call it on (A, B, C, D) -> out and what
// element i must be.  The scalars are fixed per formula below.
struct Formula {
    const char *name;
    // Takes four inputs whether or not the formula uses them, so one loop can drive the whole
    // table. Inputs a formula does not read are left unnamed in its lambda.
    std::function<void(const double *, const double *, const double *, const double *, double *,
                       int)>
        call;
    // The reference for a single element, given the same element of A, B, C and D.
    std::function<double(double, double, double, double)> element;
};

// These factors are short binary fractions. Together with inputs in steps of a quarter they keep
// the products and sums exact, so the grouping of terms does not matter. The negative b_ also
// tells a formula that adds b * B from one that subtracts it.
const double a_ = 1.5, b_ = -0.25, c_ = 2.0, d_ = 0.75;

// Pairs each routine with its element formula. A row added here is picked up by both the value
// test and the aliasing test, so the routine it names must accept its output being the same array
// as an input.
std::vector<Formula> formulas()
{
    using P = const double *;
    return {
        {"copy", [](P A, P, P, P, double *o, int n) { ks_V_copy(A, o, n); },
         [](double A, double, double, double) { return A; }},
        {"neg", [](P A, P, P, P, double *o, int n) { ks_V_neg(A, o, n); },
         [](double A, double, double, double) { return -A; }},
        {"AmB", [](P A, P B, P, P, double *o, int n) { ks_V_AmB(A, B, o, n); },
         [](double A, double B, double, double) { return A - B; }},
        {"ApB", [](P A, P B, P, P, double *o, int n) { ks_V_ApB(A, B, o, n); },
         [](double A, double B, double, double) { return A + B; }},
        {"AmbB", [](P A, P B, P, P, double *o, int n) { ks_V_AmbB(A, b_, B, o, n); },
         [](double A, double B, double, double) { return A - b_ * B; }},
        {"ApbB", [](P A, P B, P, P, double *o, int n) { ks_V_ApbB(A, b_, B, o, n); },
         [](double A, double B, double, double) { return A + b_ * B; }},
        {"aA", [](P A, P, P, P, double *o, int n) { ks_V_aA(a_, A, o, n); },
         [](double A, double, double, double) { return a_ * A; }},
        {"apA", [](P A, P, P, P, double *o, int n) { ks_V_apA(a_, A, o, n); },
         [](double A, double, double, double) { return a_ + A; }},
        {"aApB", [](P A, P B, P, P, double *o, int n) { ks_V_aApB(a_, A, B, o, n); },
         [](double A, double B, double, double) { return a_ * A + B; }},
        {"aAmB", [](P A, P B, P, P, double *o, int n) { ks_V_aAmB(a_, A, B, o, n); },
         [](double A, double B, double, double) { return a_ * A - B; }},
        {"aApbB", [](P A, P B, P, P, double *o, int n) { ks_V_aApbB(a_, A, b_, B, o, n); },
         [](double A, double B, double, double) { return a_ * A + b_ * B; }},
        {"aAmbB", [](P A, P B, P, P, double *o, int n) { ks_V_aAmbB(a_, A, b_, B, o, n); },
         [](double A, double B, double, double) { return a_ * A - b_ * B; }},
        {"ApbBpcC",
         [](P A, P B, P C, P, double *o, int n) { ks_V_ApbBpcC(A, b_, B, c_, C, o, n); },
         [](double A, double B, double C, double) { return A + b_ * B + c_ * C; }},
        {"aApbBpC",
         [](P A, P B, P C, P, double *o, int n) { ks_V_aApbBpC(a_, A, b_, B, C, o, n); },
         [](double A, double B, double C, double) { return a_ * A + b_ * B + C; }},
        {"aApbBmC",
         [](P A, P B, P C, P, double *o, int n) { ks_V_aApbBmC(a_, A, b_, B, C, o, n); },
         [](double A, double B, double C, double) { return a_ * A + b_ * B - C; }},
        {"aApbBpcC",
         [](P A, P B, P C, P, double *o, int n) { ks_V_aApbBpcC(a_, A, b_, B, c_, C, o, n); },
         [](double A, double B, double C, double) { return a_ * A + b_ * B + c_ * C; }},
        {"aA_4sum",
         [](P A, P B, P C, P D, double *o, int n) {
             ks_V_aA_4sum(a_, A, b_, B, c_, C, d_, D, o, n);
         },
         [](double A, double B, double C, double D) {
             return a_ * A + b_ * B + c_ * C + d_ * D;
         }},
        {"ApaBmA", [](P A, P B, P, P, double *o, int n) { ks_V_ApaBmA(A, a_, B, o, n); },
         [](double A, double B, double, double) { return A + a_ * (B - A); }},
        {"mid", [](P A, P B, P, P, double *o, int n) { ks_V_mid(A, B, o, n); },
         [](double A, double B, double, double) { return (A + B) / 2; }},
        {"AB", [](P A, P B, P, P, double *o, int n) { ks_V_AB(A, B, o, n); },
         [](double A, double B, double, double) { return A * B; }},
        {"aAB", [](P A, P B, P, P, double *o, int n) { ks_V_aAB(a_, A, B, o, n); },
         [](double A, double B, double, double) { return a_ * A * B; }},
    };
}

// Gives start, start + step, start + 2 * step and so on, followed by one sentinel. A step of 0
// makes a constant array.
std::vector<double> filled(int n, double start, double step)
{
    std::vector<double> v(static_cast<size_t>(n) + 1, kSentinel);
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = start + step * i;
    return v;
}

TEST(VectorFormula, EveryElementAndNothingBeyond)
{
    // Dimensions around the four-per-step blocks: none, remainders only,
    // whole blocks, blocks plus remainders.
    for (const auto &f : formulas()) {
        for (int n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 13}) {
            SCOPED_TRACE(std::string(f.name) + " n = " + std::to_string(n));
            const auto A = filled(n, 1.25, 0.5), B = filled(n, -3.0, 1.75);
            const auto C = filled(n, 0.5, -0.25), D = filled(n, 7.0, -1.5);
            // The output starts with a constant 99, so an element the routine skips does not pass
            // for a zero result.
            auto out = filled(n, 99.0, 0.0);
            f.call(A.data(), B.data(), C.data(), D.data(), out.data(), n);
            for (int i = 0; i < n; ++i) {
                const size_t k = static_cast<size_t>(i);
                EXPECT_EQ(out[k], f.element(A[k], B[k], C[k], D[k])) << "element " << i;
            }
            // A loop that rounded n up to a whole block of four would overwrite this slot.
            EXPECT_EQ(out[static_cast<size_t>(n)], kSentinel) << "wrote past the end";
        }
    }
}

TEST(VectorFormula, OutputMayBeAnyInput)
{
    // Seven elements take one block of four and three left over, so aliasing is exercised in both
    // parts of a routine.
    const int n = 7;
    for (const auto &f : formulas()) {
        SCOPED_TRACE(f.name);
        const auto A = filled(n, 1.25, 0.5), B = filled(n, -3.0, 1.75);
        const auto C = filled(n, 0.5, -0.25), D = filled(n, 7.0, -1.5);
        auto expect = filled(n, 0.0, 0.0);
        // The expected values come from a call with a separate output array, so this test checks
        // only that aliasing changes nothing.
        f.call(A.data(), B.data(), C.data(), D.data(), expect.data(), n);
        for (int which = 0; which < 4; ++which) {
            // Fresh copies are needed for each target, because the previous call has overwritten
            // one of the inputs.
            auto a = A, b = B, c = C, d = D;
            double *target = which == 0 ? a.data() : which == 1 ? b.data()
                           : which == 2 ? c.data() : d.data();
            // The target may also be an input that the formula does not read, which must work just
            // as well.
            f.call(a.data(), b.data(), c.data(), d.data(), target, n);
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(target[i], expect[static_cast<size_t>(i)])
                    << "out = input " << which << ", element " << i;
        }
    }
}

TEST(VectorFormula, InPlaceAccumulators)
{
    const double A[5] = {1, 2, 3, 4, 5};
    double B[6] = {10, 20, 30, 40, 50, kSentinel};
    // Adds twice A to B, so the first element goes 10 + 2 * 1 = 12. The next call takes off three
    // times A, giving 12 - 3 * 1 = 9.
    ks_V_peq(2.0, A, B, 5);
    EXPECT_EQ(std::vector<double>(B, B + 6), (std::vector<double>{12, 24, 36, 48, 60, kSentinel}));
    ks_V_meq(3.0, A, B, 5);
    EXPECT_EQ(std::vector<double>(B, B + 6), (std::vector<double>{9, 18, 27, 36, 45, kSentinel}));
    // Accumulating a vector onto itself.
    ks_V_peq(1.0, B, B, 5);
    EXPECT_EQ(std::vector<double>(B, B + 6), (std::vector<double>{18, 36, 54, 72, 90, kSentinel}));
    // Subtracting a vector from itself must reach zero everywhere, although source and target are
    // one array.
    ks_V_meq(1.0, B, B, 5);
    EXPECT_EQ(std::vector<double>(B, B + 6), (std::vector<double>{0, 0, 0, 0, 0, kSentinel}));
    // With n = 0 nothing is added, so the zero from the step before remains.
    ks_V_peq(1.0, A, B, 0);
    EXPECT_EQ(B[0], 0.0);
}

TEST(VectorFormula, SettersSwapAndFill)
{
    double V[6];
    ks_V_con(V, kSentinel, 6);
    // The sentinels laid down above show that each fixed-size setter stops after its own two,
    // three or four components.
    ks_V_set2(V, 1, 2);
    EXPECT_EQ(std::vector<double>(V, V + 3), (std::vector<double>{1, 2, kSentinel}));
    ks_V_set3(V, 3, 4, 5);
    EXPECT_EQ(std::vector<double>(V, V + 4), (std::vector<double>{3, 4, 5, kSentinel}));
    ks_V_set4(V, 6, 7, 8, 9);
    EXPECT_EQ(std::vector<double>(V, V + 5), (std::vector<double>{6, 7, 8, 9, kSentinel}));
    ks_V_zero(V, 5);
    EXPECT_EQ(std::vector<double>(V, V + 6), (std::vector<double>{0, 0, 0, 0, 0, kSentinel}));
    ks_V_con(V, 2.5, 3);
    EXPECT_EQ(std::vector<double>(V, V + 6), (std::vector<double>{2.5, 2.5, 2.5, 0, 0, kSentinel}));
    // A count of zero or below writes nothing, so the 2.5 from the previous fill is kept.
    ks_V_zero(V, 0);
    ks_V_con(V, 1.0, -2);
    EXPECT_EQ(V[0], 2.5);

    // The sixth elements differ, so exchanging one pair too many would show up in both arrays.
    double A[6] = {1, 2, 3, 4, 5, kSentinel}, B[6] = {-1, -2, -3, -4, -5, 0};
    ks_V_swap(A, B, 5);
    EXPECT_EQ(std::vector<double>(A, A + 6), (std::vector<double>{-1, -2, -3, -4, -5, kSentinel}));
    EXPECT_EQ(std::vector<double>(B, B + 6), (std::vector<double>{1, 2, 3, 4, 5, 0}));
    // Swapping an array with itself must leave it as it was, which rules out exchanging by sums or
    // differences.
    ks_V_swap(A, A, 5);
    EXPECT_EQ(A[4], -5.0);
}

TEST(VectorFormula, TrueUpClearsOnlyComponentsBelowMachineTolerance)
{
    const double m = KS_tol_mach;
    // The limit is strict and applies to the magnitude: m and -m are kept, while the largest
    // double below m is cleared.
    const double A[6] = {m / 2, -m / 2, m, -m, std::nextafter(m, 0.0), 1.0};
    double out[7];
    out[6] = kSentinel;
    ks_V_true_up(A, out, 6);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], m);
    EXPECT_EQ(out[3], -m);
    EXPECT_EQ(out[4], 0.0);
    EXPECT_EQ(out[5], 1.0);
    EXPECT_EQ(out[6], kSentinel);
}

// ------------------------------------------------------------- cross products

TEST(VectorCross, RightHandedOrthogonalAndMayOverwriteAnInput)
{
    const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
    double out[3];
    ks_V_AxB(X, Y, out);
    EXPECT_EQ(std::vector<double>(out, out + 3), std::vector<double>(Z, Z + 3));
    ks_V_AxB(Y, Z, out);
    EXPECT_EQ(std::vector<double>(out, out + 3), std::vector<double>(X, X + 3));
    ks_V_AxB(Z, X, out);
    EXPECT_EQ(std::vector<double>(out, out + 3), std::vector<double>(Y, Y + 3));

    // The product is (1.25, 1.625, 5.5). Its triple product with A and B equals its own squared
    // length, so a positive value confirms the right-handed order.
    const double A[3] = {1.5, -2, 0.25}, B[3] = {0.5, 3, -1};
    ks_V_AxB(A, B, out);
    EXPECT_NEAR(ks_v_dot(out, A, 3), 0.0, 1e-14);
    EXPECT_NEAR(ks_v_dot(out, B, 3), 0.0, 1e-14);
    EXPECT_GT(ks_v_trip(A, B, out), 0.0);

    // The output may replace either factor. The result is right only if no component is stored
    // before the old values it displaces have been used.
    double a[3] = {1.5, -2, 0.25};
    ks_V_AxB(a, B, a);
    EXPECT_EQ(std::vector<double>(a, a + 3), std::vector<double>(out, out + 3));
    double b[3] = {0.5, 3, -1};
    ks_V_AxB(A, b, b);
    EXPECT_EQ(std::vector<double>(b, b + 3), std::vector<double>(out, out + 3));
}

TEST(VectorCross, PerpendicularIn3DAnd2D)
{
    const double A[3] = {1, 2, 3}, B[3] = {-1, 0.5, 2};
    double cross[3], out[3];
    ks_V_AxB(A, B, cross);
    // The second argument is a flag: 0 gives A x B and another value gives the opposite direction.
    ks_V_prp(A, 0, B, out, 3);
    EXPECT_EQ(std::vector<double>(out, out + 3), std::vector<double>(cross, cross + 3));
    ks_V_prp(A, 7, B, out, 3);
    EXPECT_EQ(std::vector<double>(out, out + 3),
              (std::vector<double>{-cross[0], -cross[1], -cross[2]}));

    // 2-D: A is not read; (-B1, B0) turns B a quarter left, (B1, -B0) right.
    const double b[2] = {3, 4};
    double o[3] = {0, 0, kSentinel};
    ks_V_prp(nullptr, 0, b, o, 2);
    EXPECT_EQ(o[0], -4.0);
    EXPECT_EQ(o[1], 3.0);
    EXPECT_EQ(o[2], kSentinel);
    // The wedge of b with its left turn is 3 * 3 - 4 * (-4) = 25; the right turn gives -25.
    EXPECT_GT(ks_v_wedge(b, o), 0.0);
    ks_V_prp(nullptr, -1, b, o, 2);
    EXPECT_EQ(o[0], 4.0);
    EXPECT_EQ(o[1], -3.0);
    EXPECT_LT(ks_v_wedge(b, o), 0.0);
    // Turning in place needs the old first component after its slot has been replaced.
    double inplace[2] = {3, 4};
    ks_V_prp(nullptr, 0, inplace, inplace, 2);
    EXPECT_EQ(inplace[0], -4.0);
    EXPECT_EQ(inplace[1], 3.0);
}

TEST(VectorCross, AxBOkCodes)
{
    // Makes a unit-length B exactly negligible against A, which shows that the lengths are
    // compared with each other and not with a fixed limit.
    const double big = 1.0 / KS_tol_mach10;
    // The codes are 0 for a usable product, 1 when A is negligible, 2 when B is, 3 when both are
    // zero and 4 when the two are parallel in either sense.
    struct Case {
        const char *what;
        double A[3], B[3];
        int code;
    };
    // The smallest double above the tolerance. At the tolerance itself A already counts as
    // negligible here, whereas ks_v_ang2 still measures a vector of that length.
    const double just_long = std::nextafter(KS_tol_mach10, 1.0);
    // The limit for parallel vectors. For {1, 0, 0} and {1, s / 2, 0} the sine of the angle is
    // about s / 2 and the code is 4; at 2 * s it is 0.
    const double s = KS_tol_machsqrt;
    const Case cases[] = {
        {"two zero vectors", {0, 0, 0}, {0, 0, 0}, 3},
        {"parallel", {1, 0, 0}, {2, 0, 0}, 4},
        {"antiparallel", {1, 2, 3}, {-2, -4, -6}, 4},
        {"perpendicular", {1, 0, 0}, {0, 1, 0}, 0},
        {"zero A", {0, 0, 0}, {0, 0, 5}, 1},
        {"zero B", {0, 3, 0}, {0, 0, 0}, 2},
        {"A at tolerance relative to B", {KS_tol_mach10, 0, 0}, {0, 1, 0}, 1},
        {"A just above tolerance", {just_long, 0, 0}, {0, 1, 0}, 0},
        {"B negligible against A", {0, big, 0}, {1, 0, 0}, 2},
        {"nearly parallel below sqrt eps", {1, 0, 0}, {1, s / 2, 0}, 4},
        {"nearly parallel above sqrt eps", {1, 0, 0}, {1, 2 * s, 0}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        double out[3] = {kSentinel, kSentinel, kSentinel}, cross[3];
        ks_V_AxB(c.A, c.B, cross);
        EXPECT_EQ(ks_V_AxB_ok(c.A, c.B, out), c.code);
        // The cross product is written whatever the code.
        EXPECT_EQ(std::vector<double>(out, out + 3), std::vector<double>(cross, cross + 3));
    }
    // The lengths are measured before out, which may be an input, is written.
    double A[3] = {1, 0, 0};
    const double B[3] = {2, 0, 0};
    // The product of parallel vectors is zero and is written over A. Measuring A afterwards would
    // find a zero vector and report 1 instead of 4.
    EXPECT_EQ(ks_V_AxB_ok(A, B, A), 4);
    EXPECT_EQ(ks_v_len(A, 3), 0.0);
    double P[3] = {1, 0, 0};
    double Q[3] = {0, 1, 0};
    EXPECT_EQ(ks_V_AxB_ok(P, Q, Q), 0);
    EXPECT_EQ(std::vector<double>(Q, Q + 3), (std::vector<double>{0, 0, 1}));
}

// --------------------------------------------------------------- rational points

TEST(VectorRational, ToRealAndToHomAreInverse)
{
    const double Pw[4] = {2, -4, 6, 2};
    double out[5] = {0, 0, 0, 0, kSentinel};
    // Divides the three coordinates by the weight 2 and keeps the weight itself in the last slot.
    // The dimension argument counts coordinates only, so the arrays hold one element more.
    ks_V_Pw_to_real(Pw, out, 3);
    EXPECT_EQ(std::vector<double>(out, out + 5), (std::vector<double>{1, -2, 3, 2, kSentinel}));
    double back[4];
    ks_V_Pw_to_hom(out, back, 3);
    EXPECT_EQ(std::vector<double>(back, back + 4), std::vector<double>(Pw, Pw + 4));

    // In place: the weight is read before any coordinate changes.
    double P[3] = {3, 6, 3};
    ks_V_Pw_to_real(P, P, 2);
    EXPECT_EQ(std::vector<double>(P, P + 3), (std::vector<double>{1, 2, 3}));
    ks_V_Pw_to_hom(P, P, 2);
    EXPECT_EQ(std::vector<double>(P, P + 3), (std::vector<double>{3, 6, 3}));

    // A bare weight (dim 0) is carried over.
    double w[1];
    // The source points at the weight alone, so there is nothing to divide and one value is
    // copied.
    ks_V_Pw_to_real(Pw + 3, w, 0);
    EXPECT_EQ(w[0], 2.0);
}

TEST(VectorRational, CopyBetweenEveryPairOfStorageForms)
{
    // The point (1, -2, 3) with weight 4 in each form.
    const double plain[3] = {1, -2, 3};
    const double eucl[4] = {1, -2, 3, 4};
    const double hom[4] = {4, -8, 12, 4};
    // A form code of 0 means coordinates without a weight and 1 means divided coordinates followed
    // by the weight. In the homogeneous form the coordinates are already multiplied by it, so with
    // weight 4 the point is stored as 4, -8, 12, 4.
    struct Case {
        int src_rat, dst_rat;
        const double *src;
        std::vector<double> expect; // dim coordinates, then the weight slot
    };
    // A source without a weight is given weight 1, for which the divided and multiplied forms
    // coincide.
    const Case cases[] = {
        {0, 0, plain, {1, -2, 3, kSentinel}},
        {0, 1, plain, {1, -2, 3, 1}},
        {0, -1, plain, {1, -2, 3, 1}},
        {1, 0, eucl, {1, -2, 3, kSentinel}},
        {1, 1, eucl, {1, -2, 3, 4}},
        {1, -1, eucl, {4, -8, 12, 4}},
        {-1, 0, hom, {1, -2, 3, kSentinel}},
        {-1, 1, hom, {1, -2, 3, 4}},
        {-1, -1, hom, {4, -8, 12, 4}},
        // Any source code other than 0 and 1 is the homogeneous form.
        {2, 1, hom, {1, -2, 3, 4}},
        {-5, -1, hom, {4, -8, 12, 4}},
        // Any destination other than 0 writes the weight; >= 0 is Euclidean.
        {1, 3, eucl, {1, -2, 3, 4}},
        {-1, 3, hom, {1, -2, 3, 4}},
        {1, -3, eucl, {1, -2, 3, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("rat " + std::to_string(c.src_rat) + " -> " + std::to_string(c.dst_rat));
        // Five sentinels: the fourth must survive when the destination has no weight, and the
        // fifth in every case.
        double dst[5] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
        ks_V_Pw_copy(c.src, c.src_rat, dst, c.dst_rat, 3);
        EXPECT_EQ(std::vector<double>(dst, dst + 4), c.expect);
        EXPECT_EQ(dst[4], kSentinel);
    }
    double inplace[4] = {4, -8, 12, 4};
    // Converting in place divides by the weight 4, which stays in its own slot.
    ks_V_Pw_copy(inplace, -1, inplace, 1, 3);
    EXPECT_EQ(std::vector<double>(inplace, inplace + 4), (std::vector<double>{1, -2, 3, 4}));
}

// ---------------------------------------------------------------- normalisation

TEST(VectorNorm, NormalisesToUnitLength)
{
    for (int n : {1, 2, 3, 4, 5, 9}) {
        SCOPED_TRACE(n);
        // Starts at -2.5, so the vector is non-zero even for n = 1. For n = 3 it is -2.5, -1.25,
        // 0.
        auto V = filled(n, -2.5, 1.25);
        const auto original = V;
        EXPECT_EQ(ks_V_norm(V.data(), n), 1);
        // For a unit vector, the dot product with the original reaches the original's length only
        // if both point the same way.
        EXPECT_NEAR(ks_v_len(V.data(), n), 1.0, 1e-15);
        // Same direction: V is a positive multiple of the original.
        EXPECT_NEAR(ks_v_dot(V.data(), original.data(), n), ks_v_len(original.data(), n), 1e-12);
        EXPECT_EQ(V[static_cast<size_t>(n)], kSentinel);
    }
}

TEST(VectorNorm, SquaredLengthBoundary)
{
    // s = x^2 with x = 2^-52 is exactly KS_tol_mach2: not below, normalised.
    const double m = KS_tol_mach;
    // The length is recovered exactly from the square, so the component becomes exactly -1.
    double at[3] = {0, -m, 0};
    EXPECT_EQ(ks_V_norm(at, 3), 1);
    EXPECT_EQ(std::vector<double>(at, at + 3), (std::vector<double>{0, -1, 0}));

    double above[3] = {std::nextafter(m, 1.0), 0, 0};
    EXPECT_EQ(ks_V_norm(above, 3), 1);
    EXPECT_DOUBLE_EQ(above[0], 1.0);

    // Just below: every component multiplied by 0, so exactly zero (negative
    // components become -0).
    const double below_x = std::nextafter(m, 0.0);
    // Confirms the premise first: the square of the next smaller double must not round back up to
    // the limit.
    ASSERT_LT(below_x * below_x, KS_tol_mach2);
    double below[4] = {below_x, 0, -1e-300, 0};
    EXPECT_EQ(ks_V_norm(below, 4), 0);
    for (double v : below)
        EXPECT_EQ(v, 0.0);
    // Equality treats -0 and 0 as the same, so the sign bit has to be looked at separately.
    EXPECT_TRUE(std::signbit(below[2]));

    // Spread over components: each alone is fine, the sum is below.
    const double part = m * 0.5;
    // Three components of half the tolerance give 3 * 0.25 = 0.75 of the limit on the squared
    // length, so the whole vector is zeroed.
    double spread[3] = {part, part, part};
    ASSERT_LT(ks_v_len2(spread, 3), KS_tol_mach2);
    EXPECT_EQ(ks_V_norm(spread, 3), 0);
    EXPECT_EQ(spread[0], 0.0);

    double zero[2] = {0, 0};
    EXPECT_EQ(ks_V_norm(zero, 2), 0);
    EXPECT_EQ(ks_V_norm(nullptr, 0), 0);
}

TEST(VectorNorm, UnitSubstitutesTheLastAxisForZero)
{
    double out[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    const double zero3[3] = {0, 0, 0};
    // Starts from a value the routine is not expected to produce, so the check also proves that
    // err is written.
    int err = 5;
    ks_V_unit(zero3, out, 3, &err);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{0, 0, 1, kSentinel}));

    // The square of 1e-170 is far below the smallest double and underflows to zero, so this
    // non-zero vector is handled like the zero vector and replaced by the last axis.
    const double tiny2[2] = {1e-170, -1e-170};
    ks_V_unit(tiny2, out, 2, &err);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 1.0);

    const double A[3] = {3, 0, -4};
    // The length is 5, so the components become 3 / 5 and -4 / 5, and err returns to 0.
    ks_V_unit(A, out, 3, &err);
    EXPECT_EQ(err, 0);
    EXPECT_DOUBLE_EQ(out[0], 0.6);
    EXPECT_DOUBLE_EQ(out[2], -0.8);

    double inplace[2] = {0, -5};
    ks_V_unit(inplace, inplace, 2, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(inplace[1], -1.0);

    // n = 0: only err is written.
    double untouched[1] = {kSentinel};
    err = 5;
    // No axis can be substituted in zero dimensions, so the call counts as a success despite the
    // earlier -1 for the same input.
    ks_V_unit(zero3, untouched, 0, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(untouched[0], kSentinel);
}

TEST(VectorNorm, UnitEps)
{
    const double A[3] = {3, 4, 0};
    double out[3] = {kSentinel, kSentinel, kSentinel};
    // eps larger than the length: 0, input copied unchanged.
    EXPECT_EQ(ks_V_unit_eps(A, out, 3, 6.0), 0);
    // Unlike ks_V_unit, a refusal here hands back the input rather than an axis, and the return
    // value is the only sign that it was not normalised.
    EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{3, 4, 0}));
    // eps equal to the length: not below, normalised.
    EXPECT_EQ(ks_V_unit_eps(A, out, 3, 5.0), 1);
    EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{0.6, 0.8, 0}));
    // eps 0 still refuses lengths below the machine tolerance.
    const double tiny[2] = {KS_tol_mach / 4, 0};
    double o2[2] = {kSentinel, kSentinel};
    // A caller's eps can raise the limit but not lower it below the machine tolerance.
    EXPECT_EQ(ks_V_unit_eps(tiny, o2, 2, 0.0), 0);
    EXPECT_EQ(o2[0], KS_tol_mach / 4);
    // Exactly at the machine tolerance the vector is accepted, matching the strict comparison made
    // with eps.
    const double small[2] = {0, -KS_tol_mach};
    EXPECT_EQ(ks_V_unit_eps(small, o2, 2, 0.0), 1);
    EXPECT_EQ(o2[1], -1.0);
    double inplace[3] = {0, 0, 2};
    EXPECT_EQ(ks_V_unit_eps(inplace, inplace, 3, 1e-9), 1);
    EXPECT_EQ(inplace[2], 1.0);
}

// Keeps the arguments of the latest error report and the number of reports since the last reset.
struct ErrorCall {
    int calls = 0, routine = 0, location = 0, kind = 0, severity = 0;
    int *err = nullptr;
};
// The hook is a plain function without a context argument, so it has to leave its record in a
// global.
ErrorCall g_error;

// Stands in for the error handler. It stores the err pointer without writing through it, so a test
// can check that the caller's own address was passed on.
int record_error(int routine, int location, int kind, int severity, int *err)
{
    ++g_error.calls;
    g_error.routine = routine;
    g_error.location = location;
    g_error.kind = kind;
    g_error.severity = severity;
    g_error.err = err;
    return routine;
}

class VectorUnit1 : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears what an earlier test recorded, so a count of 0 or 1 refers to the current test
        // alone.
        g_error = ErrorCall{};
        ks_error_init_func(record_error);
    }
    // Removes the hook even when a test has failed, so later tests do not report into g_error.
    void TearDown() override { ks_error_init_func(nullptr); }
};

TEST_F(VectorUnit1, ZeroVectorReportsThroughTheHookAndLeavesOutput)
{
    // The negative zero has magnitude 0 as well, so the sum of magnitudes is exactly zero.
    const double zero[3] = {0, -0.0, 0};
    double out[3] = {kSentinel, kSentinel, kSentinel};
    int err = 0;
    ks_V_unit1(zero, out, 3, &err);
    EXPECT_EQ(g_error.calls, 1);
    EXPECT_EQ(g_error.routine, 7122);
    EXPECT_EQ(g_error.location, 1);
    EXPECT_EQ(g_error.kind, 902);
    EXPECT_EQ(g_error.severity, 2);
    EXPECT_EQ(g_error.err, &err);
    // The output stays as it was, whereas ks_V_unit substitutes an axis for a zero vector.
    for (double v : out)
        EXPECT_EQ(v, kSentinel);
}

TEST_F(VectorUnit1, DividesByTheSumOfMagnitudes)
{
    const double A[4] = {1, -2, 0, 5};
    double out[5] = {0, 0, 0, 0, kSentinel};
    int err = 0;
    // The divisor is 1 + 2 + 0 + 5 = 8, the sum of magnitudes and not the Euclidean length. Signs
    // are kept, so -2 becomes -0.25.
    ks_V_unit1(A, out, 4, &err);
    EXPECT_EQ(g_error.calls, 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(std::vector<double>(out, out + 5),
              (std::vector<double>{1.0 / 8, -2.0 / 8, 0, 5.0 / 8, kSentinel}));
    EXPECT_DOUBLE_EQ(ks_v_len1(out, 4), 1.0);

    // Any non-zero sum divides, however small.
    const double tiny[2] = {0, 1e-310};
    // The reciprocal of 1e-310 would overflow to infinity, so the routine has to divide each
    // component by the sum directly.
    ks_V_unit1(tiny, out, 2, &err);
    EXPECT_EQ(g_error.calls, 0);
    EXPECT_EQ(out[1], 1.0);
}

// ------------------------------------------------------------------- basis_3d

TEST(VectorBasis, RightHandedOrthonormalFrames)
{
    // Covers the axes, ties in magnitude, negative and nearly axis-aligned vectors, and a short
    // one near 4e-7 that is still well above the tolerance.
    const double inputs[][3] = {
        {1, 0, 0},     {0, 1, 0},       {0, 0, 1},      {0, 0, -3},     {1, 1, 1},
        {-1, 2, -3},   {0.3, -0.2, 5},  {1e-6, 1, 1e-6}, {-7, 7, 0},    {2, 1e-12, -1},
        {1e-7, 2e-7, -3e-7},
    };
    for (const auto &V : inputs) {
        SCOPED_TRACE(std::to_string(V[0]) + " " + std::to_string(V[1]) + " " +
                     std::to_string(V[2]));
        double U[3], W1[3], W2[3];
        ks_V_basis_3d(V, U, W1, W2);
        const double len = ks_v_len(V, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(U[i], V[i] / len, 1e-15);
        EXPECT_NEAR(ks_v_len(U, 3), 1.0, 1e-15);
        EXPECT_NEAR(ks_v_len(W1, 3), 1.0, 1e-15);
        EXPECT_NEAR(ks_v_len(W2, 3), 1.0, 1e-15);
        EXPECT_NEAR(ks_v_dot(U, W1, 3), 0.0, 1e-15);
        EXPECT_NEAR(ks_v_dot(U, W2, 3), 0.0, 1e-15);
        EXPECT_NEAR(ks_v_dot(W1, W2, 3), 0.0, 1e-15);
        // A triple product of +1 shows that W2 completes U and W1 in right-handed order; -1 would
        // be a mirrored frame.
        EXPECT_NEAR(ks_v_trip(U, W1, W2), 1.0, 1e-15);
    }
}

TEST(VectorBasis, PairsTheFirstLargestComponentWithItsSuccessor)
{
    double U[3], W1[3], W2[3];
    // Largest is z, successor x: W1 = (U_z, 0, -U_x) / r.
    const double Z[3] = {0, 0, 2};
    // U is (0, 0, 1) and r is 1, which gives W1 = (1, 0, 0), and W2 = U x W1 = (0, 1, 0).
    ks_V_basis_3d(Z, U, W1, W2);
    EXPECT_EQ(std::vector<double>(W1, W1 + 3), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(std::vector<double>(W2, W2 + 3), (std::vector<double>{0, 1, 0}));
    // On a three-way tie x wins: W1 = (-U_y, U_x, 0) / r, not (U_z, 0, -U_x) / r.
    const double D[3] = {1, 1, 1};
    ks_V_basis_3d(D, U, W1, W2);
    // The two components used are equal, so after division by r they become -sqrt(1/2) and
    // sqrt(1/2), whatever the length of D.
    EXPECT_DOUBLE_EQ(W1[0], -std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(W1[1], std::sqrt(0.5));
    EXPECT_EQ(W1[2], 0.0);
    // A strictly larger later component wins.
    const double Y[3] = {-1, -1.5, 1};
    ks_V_basis_3d(Y, U, W1, W2);
    // The sizes are compared by magnitude, so -1.5 wins. It is paired with z, which leaves x as
    // the zero component of W1.
    EXPECT_EQ(W1[0], 0.0);
}

TEST(VectorBasis, TooShortLeavesTheFrameUnwritten)
{
    // The length is about 0.71 of the tolerance, just too short to give a direction.
    const double V[3] = {KS_tol_mach / 2, 0, -KS_tol_mach / 2};
    double U[3] = {kSentinel, kSentinel, kSentinel};
    double W1[3] = {kSentinel, kSentinel, kSentinel};
    double W2[3] = {kSentinel, kSentinel, kSentinel};
    ks_V_basis_3d(V, U, W1, W2);
    for (int i = 0; i < 3; ++i) {
        // U is still written, as zeros, while W1 and W2 keep their old contents. A caller must
        // therefore look at U before using the other two.
        EXPECT_EQ(U[i], 0.0);
        EXPECT_EQ(W1[i], kSentinel);
        EXPECT_EQ(W2[i], kSentinel);
    }
    // In place.
    double inplace[3] = {0, 4, 0};
    // U may be the same array as V. W1 and W2 must still come out as a proper frame, which the
    // triple product confirms.
    ks_V_basis_3d(inplace, inplace, W1, W2);
    EXPECT_EQ(std::vector<double>(inplace, inplace + 3), (std::vector<double>{0, 1, 0}));
    EXPECT_NEAR(ks_v_trip(inplace, W1, W2), 1.0, 1e-15);
}

} // namespace
