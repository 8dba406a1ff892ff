// Spline function algebra: products, quotients, sums, derivatives and the
// continuity test, checked against an independent evaluation of the
// operands (Cox-de Boor basis from the stored knots and points).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "cox_de_boor.h"
#include "curve/analysis/spline_algebra.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "spline_fixtures.h"

namespace {

using Vec = std::vector<double>;

// Lays the points end to end, weights included as stored. This is the layout CoxDeBoor::point
// reads and the one the literal expectations below are written in.
Vec flat(const ks_spline *bs)
{
    Vec out;
    for (const auto &P : control_points(bs))
        out.insert(out.end(), P.begin(), P.end());
    return out;
}

// The domain runs from the first node's knot to the last node's. For higher degrees spline_knots
// lists further knots outside these two, which do not widen the domain.
double start_of(const ks_spline *bs) { return *bs->node0->t; }
double end_of(const ks_spline *bs) { return *bs->noden->t; }

// Value of bs at x by the basis definition (x strictly inside the domain).
Vec value(const ks_spline *bs, double x)
{
    // The basis is rebuilt from the stored knots for each call. That is slow but shares no
    // evaluation code with the algebra under test, and rat tells it how to treat the weights.
    CoxDeBoor basis(spline_knots(bs), bs->m);
    return basis.point(flat(bs), bs->dim, bs->rat, x);
}

// Parameter of bs at the fraction f of its domain.
double at(const ks_spline *bs, double f) { return start_of(bs) + f * (end_of(bs) - start_of(bs)); }

// A clamped random spline: degree m, spans distinct breaks on [a, b] (one
// interior break doubled when double_knot), weights in [0.5, 2] stored in
// the form rat asks for.
ks_spline *random_spline(std::mt19937 &rng, int dim, int m, int spans, int rat, double a, double b,
                         bool double_knot = false)
{
    std::uniform_real_distribution<double> U(-2.0, 2.0), W(0.5, 2.0), F(0.0, 1.0);
    // Each interior break moves by at most 0.4 of a spacing, so neighbours stay at least 0.2 apart
    // and the order is kept. With four spans on [0, 1] the first one falls between 0.15 and 0.35.
    Vec breaks{a};
    for (int i = 1; i < spans; ++i)
        breaks.push_back(a + (b - a) * (i + 0.8 * (F(rng) - 0.5)) / spans);
    breaks.push_back(b);
    // Together with the break at a this makes m equal knots, which clamps the start; for m = 1
    // nothing is added. The same happens at b.
    Vec knots(static_cast<size_t>(m - 1), a);
    for (size_t i = 0; i < breaks.size(); ++i) {
        // A doubled break adds an empty span and lowers the continuity there by one, so it needs m
        // of at least 2 for a curve without a jump.
        knots.push_back(breaks[i]);
        if (double_knot && i == 1 && spans > 1)
            knots.push_back(breaks[i]);
    }
    knots.insert(knots.end(), static_cast<size_t>(m - 1), b);
    // Inverts the rule of n + 2m - 1 knots. Degree 3 with three breaks' worth of spans and one
    // doubled has 2 + 4 + 1 + 2 = 9 knots, hence n = 4 and 7 points.
    const int n = static_cast<int>(knots.size()) - 2 * m + 1;
    Vec pts;
    for (int i = 0; i < n + m; ++i) {
        Vec P;
        for (int e = 0; e < dim; ++e)
            P.push_back(U(rng));
        // Plain splines draw no weight, so the form changes how far the generator advances. Unlike
        // the coordinates, weights are positive, which keeps the denominator away from zero.
        const double w = rat ? W(rng) : 1.0;
        for (double c : P)
            pts.push_back(rat == -1 ? c * w : c);
        if (rat)
            pts.push_back(w);
    }
    return make_spline(dim, m, rat, 0, knots, pts);
}

// Copy of what defines the curve, taken before an operation to show that its operands are left
// alone. The cursor, the form and the box are not recorded, so changes to those go unnoticed here.
struct Snapshot {
    Vec knots, pts;
    int dim, m, n, rat;
    explicit Snapshot(const ks_spline *bs)
        : knots(spline_knots(bs)), pts(flat(bs)), dim(bs->dim), m(bs->m), n(bs->n), rat(bs->rat)
    {
    }
    // Compares without tolerance, as an operand that was only read must keep identical bits.
    void expect_same(const ks_spline *bs, const char *what) const
    {
        EXPECT_EQ(spline_knots(bs), knots) << what;
        EXPECT_EQ(flat(bs), pts) << what;
        EXPECT_EQ(bs->dim, dim) << what;
        EXPECT_EQ(bs->m, m) << what;
        EXPECT_EQ(bs->n, n) << what;
        EXPECT_EQ(bs->rat, rat) << what;
    }
};

// The bound is absolute near 0 and relative for large values: eps 1e-11 allows about 1e-9 around
// 100. The reference belongs in b, since it sets the scale.
void expect_close(const Vec &a, const Vec &b, double eps, const std::string &what)
{
    // Ends only this helper when the lengths differ, which keeps the loop from reading past the
    // shorter vector; the calling test continues.
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], eps * (1.0 + std::fabs(b[i]))) << what << " [" << i << "]";
}

// Samples of the fraction of a domain, off the breaks.
const double kFractions[] = {0.013, 0.17, 0.29, 0.41, 0.5, 0.637, 0.77, 0.88, 0.991};

// The test library builds a new fixture for each test, so the generator starts from the same seed
// whatever ran before. Inserting a draw within a test shifts all later splines of that test.
struct SplineAlgebra : BalancedMemoryTest {
    std::mt19937 rng{2929};
};

// ------------------------------------------------------------- products

TEST_F(SplineAlgebra, ProductsAgreeWithProductsOfValues)
{
    // Degree, span count and storage form of both factors, then their two domains; dbl doubles a
    // break in the first factor only.
    struct Case {
        int mA, sA, ratA, mB, sB, ratB;
        double a0, a1, b0, b1;
        bool dbl;
    };
    const Case cases[] = {
        {3, 4, 0, 2, 3, 0, 0, 1, 0, 1, false},   // plain, different degrees and knots
        {2, 1, 0, 3, 1, 0, 0, 2, 0, 2, false},   // two Bezier spans
        {3, 3, 1, 2, 5, 0, -1, 2, -1, 2, true},  // rational (rat 1) times plain, double knot
        {2, 4, -1, 3, 2, 1, 0, 1, 0, 1, false},  // homogeneous times Euclidean rational
        {1, 3, 0, 4, 2, -1, 0, 3, 5, 6, false},  // different domains: read on [0, 1]
        {3, 1, 1, 1, 1, -1, 2, 4, 2, 4, false},  // rational Bezier spans
    };
    for (const Case &c : cases) {
        // A is scalar in all cases, while B is scalar or a vector.
        for (int dimB : {1, 3}) {
            ks_spline *A = random_spline(rng, 1, c.mA, c.sA, c.ratA, c.a0, c.a1, c.dbl);
            ks_spline *B = random_spline(rng, dimB, c.mB, c.sB, c.ratB, c.b0, c.b1);
            Snapshot sa(A), sb(B);
            ks_spline *R = ks_bs_times_bs(A, B);
            ASSERT_NE(R, nullptr) << c.mA << " " << c.mB;
            EXPECT_EQ(R->dim, dimB);
            // Degrees add, since the product of two polynomials of degree 3 and 2 has degree 5.
            // One rational factor is enough to make the result homogeneous.
            EXPECT_EQ(R->m, c.mA + c.mB);
            EXPECT_EQ(R->rat, (c.ratA || c.ratB) ? -1 : 0);
            EXPECT_EQ(R->next, nullptr);
            EXPECT_EQ(R->prev, nullptr);
            if (c.mA > 1 && c.mB > 1) { // a polyline factor makes corners
                EXPECT_EQ(ks_check(R), 0);
            }
            // Factors with different domains are matched by fraction, and their product lives on
            // [0, 1]. For [0, 3] and [5, 6] the result at 0.5 combines A at 1.5 with B at 5.5.
            const bool mapped = c.a0 != c.b0 || c.a1 != c.b1;
            EXPECT_DOUBLE_EQ(start_of(R), mapped ? 0.0 : c.a0);
            EXPECT_DOUBLE_EQ(end_of(R), mapped ? 1.0 : c.a1);
            for (double f : kFractions) {
                // at() turns one fraction into the proper parameter of each spline, so this
                // comparison also holds when the domains differ.
                const Vec fa = value(A, at(A, f)), gb = value(B, at(B, f));
                Vec want;
                for (double g : gb)
                    want.push_back(fa[0] * g);
                expect_close(value(R, at(R, f)), want, 1e-11, "product");
            }
            sa.expect_same(A, "A unchanged");
            sb.expect_same(B, "B unchanged");
            // Vector first: exchanged on the general path.
            if (dimB == 3 && !(c.sA == 1 && c.sB == 1)) {
                // The reversed order is tried only when at least one factor has several spans; two
                // single spans with the vector first are refused, which the next test covers.
                ks_spline *S = ks_bs_times_bs(B, A);
                ASSERT_NE(S, nullptr);
                for (double f : kFractions)
                    expect_close(value(S, at(S, f)), value(R, at(R, f)), 1e-11, "exchanged");
                ks_db_bs(&S);
            }
            ks_db_bs(&R);
            ks_db_bs(&A);
            ks_db_bs(&B);
        }
    }
}

TEST_F(SplineAlgebra, BezierSpansNeedTheScalarFirst)
{
    ks_spline *s = random_spline(rng, 1, 2, 1, 0, 0, 1);
    ks_spline *v = random_spline(rng, 2, 2, 1, 0, 0, 1);
    // Both operands have one span, so this pair does not get the exchange that the general path
    // offers.
    EXPECT_EQ(ks_bs_times_bs(v, s), nullptr);
    // The same two splines in the other order succeed, which shows that the order alone caused the
    // refusal.
    ks_spline *r = ks_bs_times_bs(s, v);
    EXPECT_NE(r, nullptr);
    ks_db_bs(&r);
    ks_db_bs(&s);
    ks_db_bs(&v);
}

// Right-handed cross product, the reference for product kind 3 below. The output must not overlap
// an input, as components are written while others are still to be read.
void cross(const double *a, const double *b, double *o)
{
    o[0] = a[1] * b[2] - a[2] * b[1];
    o[1] = a[2] * b[0] - a[0] * b[2];
    o[2] = a[0] * b[1] - a[1] * b[0];
}

// User product with two outputs, which is why 2 is passed as the count. The factor comes through
// the untyped data pointer, so the caller must hand over the address of a double.
void sum_and_product(const double *a, const double *b, void *data, double *out)
{
    const double k = *static_cast<double *>(data);
    out[0] = k * (a[0] * b[0] + a[1] * b[1]);
    out[1] = a[0] * b[1];
}

TEST_F(SplineAlgebra, DotCrossComponentAndUserProducts)
{
    for (int ratA : {0, 1, -1}) {
        ks_spline *A = random_spline(rng, 3, 3, 3, ratA, 0, 2, true);
        // Exactly one operand is rational in each round: B is homogeneous when A is plain, and
        // plain otherwise. Both lie on [0, 2], so one parameter serves both.
        ks_spline *B = random_spline(rng, 3, 2, 4, ratA ? 0 : -1, 0, 2);
        ks_spline *dot = ks_bs_dot_bs(A, B);
        // The kind selects the product: 3 is compared with the cross product and 4 with the
        // products of matching components. Neither uses the function, data or count arguments.
        ks_spline *crs = ks_bs_mult_bs(A, B, 3, nullptr, nullptr, 0);
        ks_spline *cmp = ks_bs_mult_bs(A, B, 4, nullptr, nullptr, 0);
        ASSERT_NE(dot, nullptr);
        ASSERT_NE(crs, nullptr);
        ASSERT_NE(cmp, nullptr);
        EXPECT_EQ(dot->dim, 1);
        EXPECT_EQ(crs->dim, 3);
        EXPECT_EQ(cmp->dim, 3);
        for (double f : kFractions) {
            const double t = at(A, f);
            const Vec a = value(A, t), b = value(B, t);
            // Computed from Euclidean values, since value() has already divided by the weights;
            // the products must therefore do the same when evaluated.
            Vec c(3);
            cross(a.data(), b.data(), c.data());
            expect_close(value(dot, t), {a[0] * b[0] + a[1] * b[1] + a[2] * b[2]}, 1e-11, "dot");
            expect_close(value(crs, t), c, 1e-11, "cross");
            expect_close(value(cmp, t), {a[0] * b[0], a[1] * b[1], a[2] * b[2]}, 1e-11, "comp");
        }
        ks_db_bs(&dot);
        ks_db_bs(&crs);
        ks_db_bs(&cmp);
        ks_db_bs(&A);
        ks_db_bs(&B);
    }
    // A user product that is bilinear in the two points: exact.
    ks_spline *A = random_spline(rng, 2, 2, 3, 0, 0, 1);
    ks_spline *B = random_spline(rng, 2, 3, 2, 0, 0, 1);
    // Passed by address and read in the callback, so it has to outlive the call.
    double k = 2.5;
    ks_spline *U = ks_bs_mult_bs(A, B, 0, sum_and_product, &k, 2);
    ASSERT_NE(U, nullptr);
    // The domain is [0, 1], so the fraction is the parameter itself.
    for (double f : kFractions) {
        const Vec a = value(A, f), b = value(B, f);
        expect_close(value(U, f), {k * (a[0] * b[0] + a[1] * b[1]), a[0] * b[1]}, 1e-11, "user");
    }
    ks_db_bs(&U);
    // Kind 0 takes both the output size and the values from the caller, so neither a zero count
    // nor a missing function leaves anything to compute.
    EXPECT_EQ(ks_bs_mult_bs(A, B, 0, sum_and_product, &k, 0), nullptr) << "count 0";
    EXPECT_EQ(ks_bs_mult_bs(A, B, 0, nullptr, &k, 2), nullptr) << "no function";
    ks_db_bs(&A);
    ks_db_bs(&B);
}

TEST_F(SplineAlgebra, DotWithItselfIsTheSquaredLength)
{
    ks_spline *A = random_spline(rng, 3, 3, 4, 0, 0, 1);
    // Both arguments are the same record, so the operation may not modify one operand while it
    // still reads the other.
    ks_spline *D = ks_bs_dot_bs(A, A);
    ASSERT_NE(D, nullptr);
    // A cubic times itself has degree 6.
    EXPECT_EQ(D->m, 6);
    for (double f : kFractions) {
        const Vec a = value(A, f);
        expect_close(value(D, f), {a[0] * a[0] + a[1] * a[1] + a[2] * a[2]}, 1e-12, "|c|^2");
    }
    ks_db_bs(&D);
    ks_db_bs(&A);
}

TEST_F(SplineAlgebra, MismatchedDimensionsAreRefused)
{
    // The three splines differ on purpose: A2 and C2 share the dimension but not the degree or
    // knots, and B3 differs in dimension.
    ks_spline *A2 = random_spline(rng, 2, 2, 2, 0, 0, 1);
    ks_spline *B3 = random_spline(rng, 3, 2, 3, 0, 0, 1);
    ks_spline *C2 = random_spline(rng, 2, 3, 3, 0, 0, 1);
    // A product with times needs a scalar factor, and neither dimension 2 nor 3 is one.
    EXPECT_EQ(ks_bs_times_bs(A2, B3), nullptr);
    EXPECT_EQ(ks_bs_dot_bs(A2, B3), nullptr);
    EXPECT_EQ(ks_bs_mult_bs(A2, C2, 3, nullptr, nullptr, 0), nullptr) << "cross needs 3-D";
    EXPECT_EQ(ks_bs_mult_bs(A2, B3, 4, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(ks_bs_mult_bs(A2, C2, 7, nullptr, nullptr, 0), nullptr) << "unknown kind";
    EXPECT_EQ(ks_bs_plus_bs(A2, B3), nullptr);
    EXPECT_EQ(ks_bs_minus_bs(A2, B3), nullptr);
    EXPECT_EQ(ks_bs_linear_comb(1, A2, 1, B3), nullptr);
    // The linear combination works point by point and so needs matching layouts. A2 has 2 + 2 = 4
    // points and C2 has 3 + 3 = 6, although both are plane curves that could be added as
    // functions.
    EXPECT_EQ(ks_bs_linear_comb(1, A2, 1, C2), nullptr) << "different point counts";
    EXPECT_EQ(ks_bs_invert(A2), nullptr) << "2-D";
    EXPECT_EQ(ks_bs_times_bs(nullptr, A2), nullptr);
    EXPECT_EQ(ks_bs_der(nullptr), nullptr);
    ks_db_bs(&A2);
    ks_db_bs(&B3);
    ks_db_bs(&C2);
}

// ------------------------------------------------------------ quotients

TEST_F(SplineAlgebra, QuotientsAgreeWithQuotientsOfValues)
{
    for (int ratF : {0, 1, -1}) {
        for (int ratG : {0, 1}) {
            // f bounded away from zero: positive control values.
            ks_spline *F = random_spline(rng, 1, 3, 3, ratF, 0, 2, true);
            // Makes all numerators positive. With positive weights the function is then a positive
            // mean of positive values and cannot reach zero. In homogeneous storage the added 0.5
            // w lifts the Euclidean value by 0.5.
            for (ks_cnode *c = F->node0; c; c = c->next)
                c->Pw[0] = std::fabs(c->Pw[0]) + 0.5 * (ratF ? c->Pw[1] : 1.0);
            ks_spline *G = random_spline(rng, 2, 2, 4, ratG, 0, 2);
            Snapshot sf(F);
            ks_spline *I = ks_bs_invert(F);
            ASSERT_NE(I, nullptr) << ratF;
            // The reciprocal of a polynomial needs that polynomial as its denominator, so even a
            // plain F gives a rational result.
            EXPECT_EQ(I->rat, -1);
            EXPECT_EQ(I->dim, 1);
            EXPECT_EQ(ks_check(I), 0);
            // A quotient is the reciprocal times the numerator, with the scalar as the first
            // factor.
            ks_spline *Q = ks_bs_times_bs(I, G);
            ASSERT_NE(Q, nullptr);
            for (double f : kFractions) {
                const double t = at(F, f);
                // Inverts the reference value of F itself, so an error in the reciprocal cannot
                // cancel out of the quotient check.
                const double fv = value(F, t)[0];
                const Vec g = value(G, t);
                expect_close(value(I, t), {1.0 / fv}, 1e-12, "1/f");
                expect_close(value(Q, t), {g[0] / fv, g[1] / fv}, 1e-11, "g/f");
            }
            sf.expect_same(F, "f unchanged");
            ks_db_bs(&Q);
            ks_db_bs(&I);
            ks_db_bs(&F);
            ks_db_bs(&G);
        }
    }
}

TEST_F(SplineAlgebra, ReciprocalRefusesZeroDenominators)
{
    // f(0) = 0: 1/f has a pole at the start.
    ks_spline *F = make_spline(1, 2, {0, 0, 1, 1}, {{0}, {1}, {2}});
    EXPECT_EQ(ks_bs_invert(F), nullptr);
    ks_db_bs(&F);
    // Only the last value is zero, so testing the start alone would let this one through.
    ks_spline *G = make_spline(1, 2, {0, 0, 1, 1}, {{1}, {1}, {0}});
    EXPECT_EQ(ks_bs_invert(G), nullptr) << "zero at the end";
    ks_db_bs(&G);
}

// ------------------------------------------------- sums and differences

TEST_F(SplineAlgebra, SumsAndDifferencesAgreeWithValues)
{
    // A lies on [0, 1] throughout; b0 and b1 give the domain of B.
    struct Case {
        int mA, sA, ratA, mB, sB, ratB;
        double b0, b1;
    };
    // The first two cases exchange the degrees 3 and 2. An implementation that reordered its
    // operands by degree would return B - A in one of them, and the difference check would show
    // it.
    const Case cases[] = {
        {3, 3, 0, 2, 4, 0, 0, 1},  // the sign does not depend on the degrees
        {2, 2, 0, 3, 3, 0, 0, 1},
        {2, 3, 1, 3, 2, 0, 0, 1},  // rational with plain
        {3, 2, -1, 2, 3, 1, 0, 1}, // different weight functions
        {2, 2, 0, 2, 3, 0, 4, 7},  // different domains: read on [0, 1]
    };
    for (const Case &c : cases) {
        ks_spline *A = random_spline(rng, 2, c.mA, c.sA, c.ratA, 0, 1);
        ks_spline *B = random_spline(rng, 2, c.mB, c.sB, c.ratB, c.b0, c.b1);
        Snapshot sa(A), sb(B);
        // Both results are made from the same operands before any comparison, so a sum that
        // altered A or B would also disturb the difference.
        ks_spline *S = ks_bs_plus_bs(A, B);
        ks_spline *D = ks_bs_minus_bs(A, B);
        ASSERT_NE(S, nullptr);
        ASSERT_NE(D, nullptr);
        EXPECT_EQ(ks_check(S), 0);
        EXPECT_EQ(D->next, nullptr);
        for (double f : kFractions) {
            // With domains [0, 1] and [4, 7] the fraction 0.5 pairs A at 0.5 with B at 5.5.
            const Vec a = value(A, at(A, f)), b = value(B, at(B, f));
            expect_close(value(S, at(S, f)), {a[0] + b[0], a[1] + b[1]}, 1e-11, "A + B");
            expect_close(value(D, at(D, f)), {a[0] - b[0], a[1] - b[1]}, 1e-11, "A - B");
        }
        sa.expect_same(A, "A unchanged");
        sb.expect_same(B, "B unchanged");
        ks_db_bs(&S);
        ks_db_bs(&D);
        ks_db_bs(&A);
        ks_db_bs(&B);
    }
}

TEST_F(SplineAlgebra, SumOfSplinesWithOneWeightFunctionKeepsIt)
{
    // Two Bezier quadratics with the same weights (homogeneous storage).
    ks_spline *A = make_spline(2, 2, -1, 0, {0, 0, 1, 1}, {0, 0, 1, 2, 2, 2, 2, 0, 1});
    ks_spline *B = make_spline(2, 2, -1, 0, {0, 0, 1, 1}, {1, 1, 1, 4, 0, 2, 0, 2, 1});
    ks_spline *S = ks_bs_plus_bs(A, B);
    ASSERT_NE(S, nullptr);
    // With a common denominator the numerators add directly and the degree stays 2; bringing
    // unlike weights to a common denominator would have raised it to 4.
    EXPECT_EQ(S->m, 2);
    EXPECT_EQ(S->rat, -1);
    // The middle row is (2 + 4, 2 + 0) over the shared weight 2. Adding the weights too would give
    // 4 there and halve the curve.
    expect_close(flat(S), {1, 1, 1, 6, 2, 2, 2, 2, 1}, 1e-15, "summed homogeneous points");
    ks_db_bs(&S);
    ks_db_bs(&A);
    ks_db_bs(&B);
}

// Computes a + k b for one coordinate; k is read through the data pointer.
void weighted(const double *a, const double *b, void *data, double *out)
{
    const double k = *static_cast<double *>(data);
    out[0] = a[0] + k * b[0];
}

TEST_F(SplineAlgebra, UserCombination)
{
    ks_spline *A = random_spline(rng, 1, 3, 3, 0, 0, 1);
    ks_spline *B = random_spline(rng, 1, 2, 2, 0, 0, 1);
    // A negative factor tells the operands apart: exchanging them would give b - 3a, which the
    // comparison rejects.
    double k = -3.0;
    ks_spline *R = ks_bs_add_bs(A, B, 0, weighted, &k);
    ASSERT_NE(R, nullptr);
    for (double f : kFractions)
        expect_close(value(R, f), {value(A, f)[0] + k * value(B, f)[0]}, 1e-11, "a + k b");
    ks_db_bs(&R);
    // Kind 0 without a function has nothing to apply, and kind 3 is not accepted for sums although
    // products know it.
    EXPECT_EQ(ks_bs_add_bs(A, B, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(ks_bs_add_bs(A, B, 3, nullptr, nullptr), nullptr);
    ks_db_bs(&A);
    ks_db_bs(&B);
}

// ---------------------------------------------------- unary operations

TEST_F(SplineAlgebra, UnaryOperations)
{
    for (int rat : {0, 1, -1}) {
        ks_spline *A = random_spline(rng, 3, 3, 3, rat, 0, 1, true);
        // Gives A a box before the calls, so that the linear combination can be shown not to carry
        // it over to a curve with other points.
        add_box(A);
        Snapshot sa(A);
        const double V[3] = {0.5, -1.0, 2.0};
        ks_spline *T = ks_bs_times_c(A, -1.5);
        ks_spline *P = ks_bs_plus_C(A, V);
        ks_spline *M = ks_bs_minus_C(A, V);
        ks_spline *D = ks_bs_dot_C(A, V);
        ks_spline *W = ks_bs_w(A);
        ks_spline *L = ks_bs_linear_comb(2.0, A, -1.0, A);
        ASSERT_NE(L, nullptr);
        EXPECT_EQ(L->box, nullptr) << "box dropped";
        int which = 0;
        // The first four results are held to the outcome of A's own check, not to a fixed 0, since
        // they keep its knots and should pass or fail as A does.
        const int checkA = ks_check(A);
        // The order of this list matters: the counter limits the comparison of checks to T, P, M
        // and D, leaving out the weight function and the linear combination.
        for (ks_spline *r : {T, P, M, D, W, L}) {
            ASSERT_NE(r, nullptr) << rat;
            if (which++ < 4) {
                EXPECT_EQ(ks_check(r), checkA) << rat << " " << which;
            }
            EXPECT_EQ(spline_knots(r), sa.knots);
        }
        EXPECT_EQ(T->rat, rat);
        // The dot product with a constant combines coordinates only, so the denominator and its
        // storage form stay as they are.
        EXPECT_EQ(D->rat, rat);
        EXPECT_EQ(D->dim, 1);
        // The weight function is itself a polynomial spline, a plain scalar even when A is
        // rational.
        EXPECT_EQ(W->rat, 0);
        EXPECT_EQ(W->dim, 1);
        EXPECT_EQ(L->form, -2);
        for (double f : kFractions) {
            const Vec a = value(A, f);
            // For a homogeneous A the factor may touch the coordinates only; scaling the weight as
            // well would cancel in the division and leave the curve unchanged.
            expect_close(value(T, f), {-1.5 * a[0], -1.5 * a[1], -1.5 * a[2]}, 1e-12, "times c");
            expect_close(value(P, f), {a[0] + V[0], a[1] + V[1], a[2] + V[2]}, 1e-12, "plus V");
            expect_close(value(M, f), {a[0] - V[0], a[1] - V[1], a[2] - V[2]}, 1e-12, "minus V");
            expect_close(value(D, f), {a[0] * V[0] + a[1] * V[1] + a[2] * V[2]}, 1e-12, "dot V");
            if (rat != -1)
                expect_close(value(L, f), a, 1e-12, "2A - A");
            // The weight function is the denominator; 1 for a plain spline.
            CoxDeBoor basis(spline_knots(A), A->m);
            double w = 0.0;
            const auto pts = control_points(A);
            // Sums the basis functions times the stored weights, which sit at index 3 behind three
            // coordinates in both rational forms. For a plain spline the factor is 1 and the basis
            // sums to 1.
            for (size_t i = 0; i < pts.size(); ++i)
                w += basis.N(static_cast<int>(i), A->m, f) * (rat ? pts[i][3] : 1.0);
            expect_close(value(W, f), {w}, 1e-12, "weight function");
        }
        sa.expect_same(A, "argument unchanged");
        // The loop variable is a copy, so the named pointers keep their old values and must not be
        // used after this.
        for (ks_spline *r : {T, P, M, D, W, L})
            ks_db_bs(&r);
        ks_db_bs(&A);
    }
}

TEST_F(SplineAlgebra, NonFiniteValuesAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    ks_spline *A = random_spline(rng, 2, 2, 3, 0, 0, 1);
    // Only the second entry is bad, so a test of the first one alone would not be enough.
    const double V[2] = {1.0, nan};
    EXPECT_EQ(ks_bs_times_c(A, nan), nullptr);
    EXPECT_EQ(ks_bs_times_c(A, inf), nullptr);
    EXPECT_EQ(ks_bs_plus_C(A, V), nullptr);
    EXPECT_EQ(ks_bs_minus_C(A, V), nullptr);
    EXPECT_EQ(ks_bs_dot_C(A, V), nullptr);
    EXPECT_EQ(ks_bs_plus_C(A, nullptr), nullptr);
    EXPECT_EQ(ks_bs_linear_comb(nan, A, 1.0, A), nullptr);
    // The two failures are told apart: -2 for a bad tolerance, and -1 further below for an
    // unusable spline.
    EXPECT_EQ(ks_q_bs_c1(A, nan, 0), -2);
    // A NaN control value or knot makes the spline unusable for every
    // operation.
    ks_spline *B = random_spline(rng, 2, 2, 3, 0, 0, 1);
    // One spline gets a bad control value and the other a bad knot, so points and knots both have
    // to be examined.
    node_at(B, 2)->Pw[1] = nan;
    ks_spline *C = random_spline(rng, 1, 2, 3, 0, 0, 1);
    *node_at(C, 1)->t = nan;
    for (ks_spline *bad : {B, C}) {
        EXPECT_EQ(ks_bs_times_c(bad, 2.0), nullptr);
        EXPECT_EQ(ks_bs_w(bad), nullptr);
        EXPECT_EQ(ks_bs_der(bad), nullptr);
        // The bad spline stands second here and first in the product below, so a check of the
        // first operand only would not do.
        EXPECT_EQ(ks_bs_plus_bs(A, bad), nullptr);
        EXPECT_EQ(ks_bs_times_bs(bad, A), nullptr);
        EXPECT_EQ(ks_bs_mult_bs(bad, bad, 2, nullptr, nullptr, 0), nullptr);
        EXPECT_EQ(ks_bs_invert(bad), nullptr);
        EXPECT_EQ(ks_q_bs_c1(bad, 0.0, 0), -1);
    }
    ks_db_bs(&A);
    ks_db_bs(&B);
    ks_db_bs(&C);
}

// ----------------------------------------------------------- derivative

// Central difference of bs at t.
Vec difference(const ks_spline *bs, double t, double h)
{
    // Needs t - h and t + h inside the domain and on one side of each break. The error falls with
    // h squared, while rounding grows as h shrinks.
    const Vec a = value(bs, t + h), b = value(bs, t - h);
    Vec d;
    for (size_t e = 0; e < a.size(); ++e)
        d.push_back((a[e] - b[e]) / (2 * h));
    return d;
}

// The piece of a derivative chain holding t.
const ks_spline *piece_at(const ks_spline *chain, double t)
{
    // Takes the first piece whose closed domain contains t, so a joint belongs to the earlier
    // piece. A parameter outside the chain gives null, which callers check.
    for (const ks_spline *s = chain; s; s = s->next)
        if (t >= start_of(s) && t <= end_of(s))
            return s;
    return nullptr;
}

TEST_F(SplineAlgebra, DerivativesAgreeWithFiniteDifferences)
{
    for (int rat : {0, 1, -1}) {
        // Degree 1 is the extreme case: the slope of a polyline jumps at its breaks, so the result
        // has to be searched piece by piece.
        for (int m : {1, 2, 3, 4}) {
            ks_spline *A = random_spline(rng, 2, m, 4, rat, -1, 3);
            SCOPED_TRACE(testing::Message() << "rat " << rat << " m " << m);
            Snapshot sa(A);
            ks_spline *D = ks_bs_der(A);
            ASSERT_NE(D, nullptr) << rat << " " << m;
            EXPECT_EQ(D->prev, nullptr);
            // The derivative of a C1 spline may have corners: the G1 rule
            // of the check does not apply.
            ks_o_check_bs_G1_off();
            // Each piece must be a valid spline by itself. The const_cast is needed because
            // ks_check takes a pointer to a modifiable spline.
            for (const ks_spline *s = D; s; s = s->next) {
                EXPECT_EQ(ks_check(const_cast<ks_spline *>(s)), 0);
                EXPECT_EQ(s->dim, 2);
            }
            // The switch outlives this test, so it has to be turned back on. Only non-fatal checks
            // stand between the two calls, so a failing one cannot skip this line.
            ks_o_check_bs_G1_on();
            for (double f : kFractions) {
                const double t = at(A, f);
                const ks_spline *s = piece_at(D, t);
                ASSERT_NE(s, nullptr);
                expect_close(value(s, t), difference(A, t, 1e-6), 1e-6, "dc/dt");
            }
            sa.expect_same(A, "argument unchanged");
            // Frees the linked pieces together, whereas ks_db_bs is used where a result is a
            // single spline.
            ks_db_bs_loop(&D);
            ks_db_bs(&A);
        }
    }
}

TEST_F(SplineAlgebra, DerivativeOfAParabola)
{
    // The curve (t, t^2). Its derivative has the points 2 (P1 - P0) = (1, 0) and 2 (P2 - P1) = (1,
    // 2), the factor being the degree over a knot length of 1.
    ks_spline *P = make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {0.5, 0}, {1, 1}});
    ks_spline *D = ks_bs_der(P);
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(D->m, 1);
    EXPECT_EQ(D->rat, 0);
    expect_close(flat(D), {1, 0, 1, 2}, 1e-15, "line (1, 0) to (1, 2)");
    EXPECT_EQ(D->next, nullptr);
    ks_db_bs(&D);
    ks_db_bs(&P);
}

TEST_F(SplineAlgebra, DerivativeAtACornerIsAChain)
{
    // A quadratic with a full-multiplicity knot at 1 and a corner there.
    ks_spline *A = make_spline(2, 2, {0, 0, 1, 1, 2, 2}, {{0, 0}, {1, 0}, {1, 0.0}, {1, 1}, {1, 2}});
    node_at(A, 2)->Pw[1] = 0.0;
    ks_spline *D = ks_bs_der(A);
    ASSERT_NE(D, nullptr);
    ASSERT_NE(D->next, nullptr);
    // The pieces are linked both ways and the chain ends after the second; their domains meet at
    // the knot 1 without a gap.
    EXPECT_EQ(D->next->prev, D);
    EXPECT_EQ(D->next->next, nullptr);
    EXPECT_DOUBLE_EQ(end_of(D), 1.0);
    EXPECT_DOUBLE_EQ(start_of(D->next), 1.0);
    // Sampled in the middle of each piece, where the difference quotient does not reach across the
    // corner.
    expect_close(value(D, 0.5), difference(A, 0.5, 1e-6), 1e-6, "left");
    expect_close(value(D->next, 1.5), difference(A, 1.5, 1e-6), 1e-6, "right");
    ks_db_bs_loop(&D);

    // The same knot with a smooth joint: one piece of multiplicity 1.
    ks_spline *B = make_spline(1, 2, {0, 0, 1, 1, 2, 2}, {{0}, {1}, {2}, {3}, {4}});
    ks_spline *E = ks_bs_der(B);
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(E->next, nullptr);
    EXPECT_EQ(spline_knots(E), (Vec{0, 1, 2}));
    expect_close(flat(E), {2, 2, 2}, 1e-15, "constant slope");
    ks_db_bs(&E);
    ks_db_bs(&A);
    ks_db_bs(&B);
}

// ----------------------------------------------------- continuity test

TEST_F(SplineAlgebra, ContinuityTest)
{
    // Tangent turned by 30 degrees at the double knot 1 (degree 2).
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    // The tangent points along (1, 0) before the knot and along (c, s) after it with the same
    // length, so only the direction changes, by about 0.524 rad.
    ks_spline *A = make_spline(2, 2, {0, 0, 1, 1, 2, 2}, {{-2, 0}, {-1, 0}, {0, 0}, {c, s}, {2 * c, 2 * s}});
    A->node = nullptr;
    // With mode 1 the tolerance is an angle in radians, and 0.1 is below the turn. The cursor is
    // null beforehand, so its position afterwards comes from this call.
    EXPECT_EQ(ks_q_bs_c1(A, 0.1, 1), 0);
    EXPECT_DOUBLE_EQ(*A->node->t, 1.0) << "span hint on the failing knot";
    // A failed test leaves the cursor on the offending knot, so it is put back before the next
    // call to give each one the same start.
    A->node = A->node0;
    EXPECT_EQ(ks_q_bs_c1(A, 1.2, 1), 1) << "30 degrees within 1.2 rad";
    EXPECT_EQ(A->node, A->node0) << "hint restored";
    A->node = A->node0;
    // Mode 0 with tolerance 0 also notices the turn, as the two derivative vectors differ.
    EXPECT_EQ(ks_q_bs_c1(A, 0.0, 0), 0);
    A->node = A->node0;
    // Negative results separate the causes: -2 for a tolerance out of range, which includes a
    // right angle in mode 1, and -3 for an unknown mode.
    EXPECT_EQ(ks_q_bs_c1(A, -0.1, 0), -2);
    EXPECT_EQ(ks_q_bs_c1(A, 1.5707963267948966, 1), -2);
    EXPECT_EQ(ks_q_bs_c1(A, 0.1, 2), -3);
    // The cursor is an input too: on the last node it names no span, and the spline is reported as
    // unusable with -1.
    A->node = A->noden;
    EXPECT_EQ(ks_q_bs_c1(A, 0.1, 0), -1) << "hint at the end";
    ks_db_bs(&A);

    // A rational spline smooth as a curve but not in homogeneous form.
    ks_spline *B = make_spline(1, 1, 1, 0, {0, 1, 2}, {0, 1, 1, 1, 4, 2});
    B->node = B->node0;
    EXPECT_EQ(ks_q_bs_c1(B, 1e-9, 0), 0) << "Euclidean slopes 1 and 3";
    B->node = B->node0;
    EXPECT_EQ(ks_q_bs_c1(B, 1e-9, -1), 0);
    // The cursor has to land on a node of B itself, the one at the interior knot 1, because the
    // caller goes on to use it with B.
    EXPECT_EQ(B->node, node_at(B, 1)) << "hint on the knot of the original";
    ks_db_bs(&B);
    // A single span has no interior knot, so it passes even with tolerance 0.
    ks_spline *one = make_spline(1, 3, {0, 0, 0, 1, 1, 1}, {{0}, {1}, {2}, {3}});
    EXPECT_EQ(ks_q_bs_c1(one, 0.0, 0), 1);
    ks_db_bs(&one);
}

// ----------------------------------------------------- refused memory

// Refuses each allocation of op in turn: no result, nothing left allocated,
// the operands unchanged; the run without a refusal gives a result.
void sweep(KsCountingMemory &mem, const std::vector<ks_spline *> &inputs,
           const std::function<ks_spline *()> &op, const char *what)
{
    // One run first: caches the operands build for themselves on the way
    // (a box while their form is found) are not leaks.
    ks_spline *warm = op();
    // If the operation fails without any refusal, the sweep has nothing to measure and stops here.
    ASSERT_NE(warm, nullptr) << what;
    ks_db_bs_loop(&warm);
    // Taken after the warm run, so the comparisons start from the state the repeated runs find.
    std::vector<Snapshot> before;
    for (ks_spline *bs : inputs)
        before.emplace_back(bs);
    // Each round lets a later allocation fail until one passes without a refusal. This ends only
    // because fail_once also starts the refusal count anew; a running total would stay positive
    // after the first refusal.
    for (long k = 0;; ++k) {
        // Blocks held by the operands count as live, so the test is that the number returns to
        // this value, not to zero.
        const size_t live = mem.live();
        mem.fail_once(k);
        ks_spline *r = op();
        const bool refused = mem.refusals() > 0;
        // Disarms the hook before the checks and releases below, so a refusal still pending cannot
        // strike them. The outcome has been read before that.
        mem.fail_from(-1);
        if (!refused) {
            ASSERT_NE(r, nullptr) << what;
            ks_db_bs_loop(&r);
            EXPECT_EQ(mem.live(), live) << what;
            break;
        }
        // A refusal may be absorbed (a cache not built); then the result
        // must still be whole.
        if (r) {
            // Accepting a result after a refusal is right only if the result is complete, so it
            // goes through the full spline check before it is freed.
            EXPECT_EQ(ks_check(r), 0) << what << " " << k;
            ks_db_bs_loop(&r);
        }
        EXPECT_EQ(mem.live(), live) << what << " " << k;
        for (size_t i = 0; i < inputs.size(); ++i)
            before[i].expect_same(inputs[i], what);
        // Stops a sweep in which refusals never end, which would otherwise loop forever.
        ASSERT_LT(k, 100000) << what;
    }
}

TEST_F(SplineAlgebra, RefusedAllocationsLeaveNothingBehind)
{
    // The operands are chosen to reach different paths: a rational scalar with a double knot on
    // [0, 1], a homogeneous vector spline and a plain one, both on [0, 2].
    ks_spline *A = random_spline(rng, 1, 3, 3, 1, 0, 1, true);
    ks_spline *B = random_spline(rng, 3, 2, 4, -1, 0, 2);
    ks_spline *C = random_spline(rng, 3, 3, 2, 0, 0, 2);
    const double V[3] = {1, 2, 3};
    sweep(mem, {A}, [&] { return ks_bs_times_c(A, 2.0); }, "times_c");
    sweep(mem, {B}, [&] { return ks_bs_plus_C(B, V); }, "plus_C");
    sweep(mem, {B}, [&] { return ks_bs_minus_C(B, V); }, "minus_C");
    sweep(mem, {B}, [&] { return ks_bs_dot_C(B, V); }, "dot_C");
    sweep(mem, {B}, [&] { return ks_bs_w(B); }, "w");
    sweep(mem, {C}, [&] { return ks_bs_w(C); }, "w plain");
    // The reciprocal needs an f without zeros: A's values change sign.
    ks_spline *F = random_spline(rng, 1, 3, 3, 1, 0, 1, true);
    // The same lift as in the quotient test, here for Euclidean storage: with positive weights,
    // control values of at least 0.5 keep the function at or above 0.5.
    for (ks_cnode *c = F->node0; c; c = c->next)
        c->Pw[0] = std::fabs(c->Pw[0]) + 0.5;
    sweep(mem, {F}, [&] { return ks_bs_invert(F); }, "invert");
    ks_db_bs(&F);
    // The same spline serves as both operands, which also satisfies the demand for equal layouts.
    sweep(mem, {B}, [&] { return ks_bs_linear_comb(1, B, 2, B); }, "linear_comb");
    // The domains [0, 1] and [0, 2] differ, so the sweep includes the mapping to a common
    // parameter.
    sweep(mem, {A, B}, [&] { return ks_bs_times_bs(A, B); }, "times_bs");
    sweep(mem, {B, C}, [&] { return ks_bs_dot_bs(B, C); }, "dot_bs");
    sweep(mem, {B, C}, [&] { return ks_bs_plus_bs(C, B); }, "plus_bs");
    sweep(mem, {B, C}, [&] { return ks_bs_minus_bs(B, C); }, "minus_bs");
    sweep(mem, {B}, [&] { return ks_bs_der(B); }, "der rational");
    sweep(mem, {C}, [&] { return ks_bs_der(C); }, "der");
    // The corner at 1 makes the derivative two pieces. A refusal after the first one exists must
    // release that piece too, or the live count would not return.
    ks_spline *K = make_spline(2, 2, {0, 0, 1, 1, 2, 2}, {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 2}});
    sweep(mem, {K}, [&] { return ks_bs_der(K); }, "der chain");
    ks_db_bs(&K);
    ks_db_bs(&A);
    ks_db_bs(&B);
    ks_db_bs(&C);
}

} // namespace
