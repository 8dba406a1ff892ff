// Power-basis spans and B-spline basis functions.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "eval/curve_eval.h"
#include "eval/power_basis.h"
#include "eval_test_util.h"
#include "ks_test.h"
#include "object/spline/spline_record.h"
#include "owned_objects.h"
#include "point_chain.h"

namespace {

// A one-span power-basis spline of degree m whose coefficients c_0 .. c_m
// sit on node0 and the nodes after it.
SplinePtr power_spline(int ctype, int dim, int rat, double t0, double t1,
                       const std::vector<double> &coef)
{
    const int dimh = rat ? dim + 1 : dim;
    // The degree follows from the coefficient count: 8 values in two dimensions without weights
    // give 8 / 2 - 1 = 3. Any nonzero rat, -1 included, adds one value per coefficient.
    const int m = static_cast<int>(coef.size()) / dimh - 1;
    std::vector<double> knots;
    // One span needs n + 2m - 1 = 2m knots, so each end is repeated m times; a cubic over [2, 4]
    // gets 2, 2, 2, 4, 4, 4.
    for (int i = 0; i < m; ++i)
        knots.push_back(t0);
    for (int i = 0; i < m; ++i)
        knots.push_back(t1);
    return SplinePtr(make_spline(dim, m, rat, 0, knots, coef, ctype));
}

struct PowerBasisTest : BalancedMemoryTest {};

TEST_F(PowerBasisTest, UnitAndSpanParameters)
{
    // p(s) = c0 + c1 s + c2 s^2 + c3 s^3 in two dimensions.
    const std::vector<double> c = {1, -1, 2, 0.5, -3, 4, 0.25, 1};
    SplinePtr unit = power_spline(KS_POWER01, 2, 0, 0, 1, c);
    PointChain a(3, 2);
    ASSERT_EQ(ks_eval_pow(1.0, 3, unit.get(), a.head()), 0);
    for (size_t e = 0; e < 2; ++e) {
        const double c0 = c[e], c1 = c[2 + e], c2 = c[4 + e], c3 = c[6 + e];
        // At s = 1 the powers are all 1, which leaves plain sums. For e = 0 the coefficients 1, 2,
        // -3, 0.25 give the point 0.25 and the derivatives -3.25, -4.5 and 1.5.
        EXPECT_DOUBLE_EQ(a[0][e], c0 + c1 + c2 + c3);
        EXPECT_DOUBLE_EQ(a[1][e], c1 + 2 * c2 + 3 * c3);
        EXPECT_DOUBLE_EQ(a[2][e], 2 * c2 + 6 * c3);
        EXPECT_DOUBLE_EQ(a[3][e], 6 * c3);
    }
    // The same polynomial over the span [2, 4]: same point, derivatives
    // scaled by 1 / 2 per order.
    SplinePtr span = power_spline(KS_POWER, 2, 0, 2, 4, c);
    PointChain b(3, 2);
    ASSERT_EQ(ks_eval_pow(4.0, 3, span.get(), b.head()), 0);
    for (size_t e = 0; e < 2; ++e) {
        // t = 4 maps to s = (4 - 2) / 2 = 1, and the chain rule divides order k by 2^k: the first
        // derivative -3.25 becomes -1.625 for e = 0.
        EXPECT_DOUBLE_EQ(b[0][e], a[0][e]);
        EXPECT_DOUBLE_EQ(b[1][e], a[1][e] / 2);
        EXPECT_DOUBLE_EQ(b[2][e], a[2][e] / 4);
        EXPECT_DOUBLE_EQ(b[3][e], a[3][e] / 8);
    }
    double D1[2];
    ASSERT_EQ(ks_eval_pow_dP(1.0, unit.get(), D1), 0);
    EXPECT_DOUBLE_EQ(D1[0], a[1][0]);
    EXPECT_DOUBLE_EQ(D1[1], a[1][1]);
    ASSERT_EQ(ks_eval_pow_dP(4.0, span.get(), D1), 0);
    EXPECT_DOUBLE_EQ(D1[0], b[1][0]);
    // The middle of the span, s = 0.5, is checked too, because at s = 1 a wrong power of s would
    // go unnoticed.
    ASSERT_EQ(ks_eval_pow_dP(3.0, span.get(), D1), 0);
    PointChain m(1, 2);
    ASSERT_EQ(ks_eval_pow(3.0, 1, span.get(), m.head()), 0);
    EXPECT_DOUBLE_EQ(D1[1], m[1][1]);

    EXPECT_EQ(ks_eval_pow(0.5, 2, nullptr, a.head()), -1);
    EXPECT_EQ(ks_eval_pow_dP(0.5, nullptr, D1), -1);
}

TEST_F(PowerBasisTest, DegreeOneAndDegenerateSpan)
{
    SplinePtr line = power_spline(KS_POWER, 1, 0, 5, 5, {2, 3});
    double D1;
    ASSERT_EQ(ks_eval_pow_dP(7.0, line.get(), &D1), 0);
    EXPECT_EQ(D1, 3.0) << "a zero-length span is read in the raw parameter";
    // The parameter is not taken relative to the knot at 1: 2 + 3t + 4t^2 has slope 7 at t = 0.5,
    // whereas an offset of 0.5 - 1 would give -1.
    SplinePtr quad = power_spline(KS_POWER, 1, 0, 1, 1, {2, 3, 4});
    ASSERT_EQ(ks_eval_pow_dP(0.5, quad.get(), &D1), 0);
    EXPECT_EQ(D1, 3 + 2 * 4 * 0.5);
}

TEST_F(PowerBasisTest, OrdersAboveTheDegree)
{
    // 1 + 2s + 3s^2 has the constant second derivative 6. The chain has room for orders 0 to 4,
    // and the two orders above the degree must be written as exact zeros.
    SplinePtr quad = power_spline(KS_POWER01, 1, 0, 0, 1, {1, 2, 3});
    PointChain c(4, 1);
    ASSERT_EQ(ks_eval_pow(0.3, 4, quad.get(), c.head()), 0);
    EXPECT_DOUBLE_EQ(c[2][0], 6.0);
    EXPECT_EQ(c[3][0], 0.0);
    EXPECT_EQ(c[4][0], 0.0);

    // A rational quadratic has derivatives of every order.
    SplinePtr rq = power_spline(KS_POWER01, 1, 1, 0, 1, {1, 1, 2, 0.5, 3, 0.25});
    // The coefficients alternate between numerator and denominator. Although rat is 1, the
    // numerators 1, 2, 3 are used as they stand and not multiplied by the weights, as the quotient
    // f below shows.
    PointChain r(4, 1);
    ASSERT_EQ(ks_eval_pow(0.3, 4, rq.get(), r.head()), 0);
    EXPECT_NE(r[3][0], 0.0);
    EXPECT_NE(r[4][0], 0.0);
    // Against the quotient of the two polynomials and its differences.
    auto f = [](double s) { return (1 + 2 * s + 3 * s * s) / (1 + 0.5 * s + 0.25 * s * s); };
    EXPECT_NEAR(r[0][0], f(0.3), 1e-15);
    const double h = 1e-5;
    EXPECT_NEAR(r[1][0], (f(0.3 + h) - f(0.3 - h)) / (2 * h), 1e-9);
    // The second difference divides by h * h = 1e-10, which magnifies rounding errors of about
    // 1e-16 to about 1e-6, hence a much wider tolerance than for the first derivative.
    EXPECT_NEAR(r[2][0], (f(0.3 + h) - 2 * f(0.3) + f(0.3 - h)) / (h * h), 1e-4);
    PointChain lo(4, 1), hi(4, 1);
    ASSERT_EQ(ks_eval_pow(0.3 - h, 4, rq.get(), lo.head()), 0);
    ASSERT_EQ(ks_eval_pow(0.3 + h, 4, rq.get(), hi.head()), 0);
    // Order k is held to the central difference of order k - 1 from the evaluator itself. The
    // chain of checks rests on order 0, which was compared with f directly.
    for (size_t k = 1; k <= 4; ++k)
        EXPECT_NEAR(r[k][0], (hi[k - 1][0] - lo[k - 1][0]) / (2 * h),
                    1e-6 * (1 + std::fabs(r[k][0])));
    double D1;
    ASSERT_EQ(ks_eval_pow_dP(0.3, rq.get(), &D1), 0);
    EXPECT_EQ(D1, r[1][0]);
}

TEST_F(PowerBasisTest, RationalPowerSpanMatchesTheBezierSpan)
{
    // Rational quadratic Bézier (homogeneous b0, b1, b2) and its power form
    // c0 = b0, c1 = 2 (b1 - b0), c2 = b0 - 2 b1 + b2.
    const double w = std::sqrt(0.5);
    // With rat -1 the coordinates already carry the weight, so (w, w, w) stands for the point (1,
    // 1) with weight w. The three points describe a quarter of the unit circle, which is why the
    // distance from the origin must be 1 below.
    const double b[3][3] = {{1, 0, 1}, {w, w, w}, {0, 1, 1}};
    std::vector<double> bez, pow;
    for (const auto &p : b)
        bez.insert(bez.end(), {p[0], p[1], p[2]});
    for (int e = 0; e < 3; ++e)
        pow.push_back(b[0][e]);
    for (int e = 0; e < 3; ++e)
        pow.push_back(2 * (b[1][e] - b[0][e]));
    for (int e = 0; e < 3; ++e)
        pow.push_back(b[0][e] - 2 * b[1][e] + b[2][e]);
    SplinePtr ps = power_spline(KS_POWER, 2, -1, 1, 3, pow);
    SplinePtr bs(make_spline(2, 2, -1, 0, {1, 1, 3, 3}, bez));
    // Both ends and inner parameters of [1, 3] are used. Order 3 lies above the degree but does
    // not vanish in general, since the curve is a quotient.
    for (double t : {1.0, 1.4, 2.0, 2.9, 3.0}) {
        PointChain a(3, 2), c(3, 2);
        ASSERT_EQ(ks_eval_pow(t, 3, ps.get(), a.head()), 0);
        ASSERT_EQ(ks_eval_span(t, 3, bs.get(), c.head()), 0);
        for (size_t k = 0; k <= 3; ++k)
            for (size_t e = 0; e < 2; ++e)
                EXPECT_NEAR(a[k][e], c[k][e], 1e-13) << "t = " << t << ", order " << k;
        EXPECT_NEAR(std::hypot(a[0][0], a[0][1]), 1.0, 1e-15);
    }
}

int g_prc_t_seen = 0;
double g_prc_t = 0.0;
// Returns t + k for order k, so a result shows both the parameter the evaluator received and the
// order it was scaled for. Null entries of P are skipped.
int prc_linear(double t, int nd, ks_spline *, double **P)
{
    ++g_prc_t_seen;
    g_prc_t = t;
    for (int k = 0; k <= nd; ++k)
        if (P[k])
            P[k][0] = t + k;
    return 0;
}
int prc_fail(double, int, ks_spline *, double **) { return 1; }

TEST_F(PowerBasisTest, ProceduralSplinesUseTheirEvaluator)
{
    // Over [0, 1] the evaluator is asked at the mapped parameter and its
    // derivatives scaled to the unit parameter.
    SplinePtr unit = power_spline(KS_POWER01, 1, 0, 2, 4, {1, 1, 1});
    ASSERT_TRUE(evaltest::attach_procedural(unit.get(), prc_linear));
    PointChain c(2, 1);
    g_prc_t_seen = 0;
    // 0.5 maps to 2 + 0.5 * 2 = 3, where the evaluator returns 3, 4 and 5. The span length 2 then
    // multiplies order k by 2^k, giving 3, 8 and 20, and a single call supplies all three orders.
    ASSERT_EQ(ks_eval_pow(0.5, 2, unit.get(), c.head()), 0);
    EXPECT_EQ(g_prc_t_seen, 1);
    EXPECT_EQ(g_prc_t, 3.0);
    EXPECT_EQ(c[0][0], 3.0);
    EXPECT_EQ(c[1][0], 4.0 * 2);
    EXPECT_EQ(c[2][0], 5.0 * 4);
    // Over the span the parameter goes through as it is.
    SplinePtr span = power_spline(KS_POWER, 1, 0, 2, 4, {1, 1, 1});
    ASSERT_TRUE(evaltest::attach_procedural(span.get(), prc_linear));
    ASSERT_EQ(ks_eval_pow(2.5, 1, span.get(), c.head()), 0);
    EXPECT_EQ(c[0][0], 2.5);
    EXPECT_EQ(c[1][0], 3.5);
    // A failing evaluator is not reported.
    SplinePtr failing = power_spline(KS_POWER, 1, 0, 2, 4, {1, 1, 1});
    ASSERT_TRUE(evaltest::attach_procedural(failing.get(), prc_fail));
    EXPECT_EQ(ks_eval_pow(2.5, 1, failing.get(), c.head()), 0);
}

TEST_F(PowerBasisTest, TaylorSeries)
{
    // The array holds derivatives, not power coefficients: entry k is divided by k!, so four ones
    // at x = 1 sum to 1 + 1 + 1/2 + 1/6.
    const double c[4] = {1, 1, 1, 1};
    EXPECT_DOUBLE_EQ(ks_eval_taylor_fn_0(1.0, c, 3), 1 + 1 + 0.5 + 1.0 / 6);
    EXPECT_EQ(ks_eval_taylor_fn_0(2.0, c, 0), 1.0);
    const double e[4] = {0, 1, 0, -1}; // sin x to third order
    EXPECT_DOUBLE_EQ(ks_eval_taylor_fn_0(0.1, e, 3), 0.1 - 0.001 / 6);
}

// The basis functions of a random knot window against the recursive
// definition and its differences.
TEST_F(PowerBasisTest, BasisFunctionsAgainstCoxDeBoor)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> step(0.3, 1.5), unit(0.05, 0.95);
    for (int m = 1; m <= 5; ++m) {
        std::vector<double> knots;
        double t = 0.0;
        for (int i = 0; i < 2 * m; ++i) {
            knots.push_back(t);
            t += step(rng);
        }
        // The 2m knots leave m - 1 before t_j and m from the next one on. For m = 3, t_j is
        // knots[2] and offsets -2 to 3 are valid.
        const double *tj = &knots[static_cast<size_t>(m - 1)];
        const CoxDeBoor cox(knots, m);
        // x keeps at least 5% of the span from either end. Spans are at least 0.3 long, so x - h
        // and x + h below stay inside the same polynomial piece.
        const double x = tj[0] + unit(rng) * (tj[1] - tj[0]);
        std::vector<double> N(static_cast<size_t>(m + 1));
        ks_basis_eval_nth(tj, m, x, N.data(), 0);
        double sum = 0.0;
        for (int a = 0; a <= m; ++a) {
            // Value a belongs to the control point a places after the span
            // node, whose function starts m knots before t_j.
            EXPECT_NEAR(N[static_cast<size_t>(a)], cox.N(a, m, x), 1e-14) << m;
            sum += N[static_cast<size_t>(a)];
        }
        EXPECT_NEAR(sum, 1.0, 1e-14);

        // Rows for orders 0 to m + 2 start at 9, so an entry left unwritten, above the degree too,
        // cannot pass for a zero.
        std::vector<std::vector<double>> rows(static_cast<size_t>(m + 3),
                                              std::vector<double>(static_cast<size_t>(m + 1), 9));
        std::vector<double *> rp;
        for (auto &r : rows)
            rp.push_back(r.data());
        ks_basis_eval_1(tj, m, x, rp.data(), m + 2);
        const double h = 1e-6;
        for (int k = 0; k <= m + 2; ++k) {
            std::vector<double> Nk(static_cast<size_t>(m + 1));
            ks_basis_eval_nth(tj, m, x, Nk.data(), k);
            double dsum = 0.0;
            for (int a = 0; a <= m; ++a) {
                EXPECT_NEAR(rows[static_cast<size_t>(k)][static_cast<size_t>(a)],
                            Nk[static_cast<size_t>(a)], 1e-11)
                    << "m " << m << ", order " << k;
                dsum += Nk[static_cast<size_t>(a)];
                if (k > m) {
                    EXPECT_EQ(Nk[static_cast<size_t>(a)], 0.0);
                }
            }
            if (k >= 1) {
                EXPECT_NEAR(dsum, 0.0, 1e-9) << "derivatives of a partition of unity";
                std::vector<double> lo(static_cast<size_t>(m + 1)), hi(lo);
                ks_basis_eval_nth(tj, m, x - h, lo.data(), k - 1);
                ks_basis_eval_nth(tj, m, x + h, hi.data(), k - 1);
                for (int a = 0; a <= m; ++a) {
                    const double fd = (hi[static_cast<size_t>(a)] - lo[static_cast<size_t>(a)]) /
                                      (2 * h);
                    EXPECT_NEAR(Nk[static_cast<size_t>(a)], fd,
                                1e-5 * (1 + std::fabs(fd)))
                        << "m " << m << ", order " << k;
                }
            }
        }
    }
}

TEST_F(PowerBasisTest, UniformCubicFirstDerivativesSumToZero)
{
    // The span starts at knots[2] = 0 and has length 1, so x = 0.5 is also the local s. The first
    // function is 0.5^3 / 6 and its derivative -0.5^2 / 2 = -0.125.
    const double knots[6] = {-2, -1, 0, 1, 2, 3};
    double r0[4], r1[4];
    double *rows[2] = {r0, r1};
    ks_basis_eval_1(&knots[2], 3, 0.5, rows, 1);
    EXPECT_NEAR(r1[0] + r1[1] + r1[2] + r1[3], 0.0, 1e-15);
    EXPECT_NEAR(r0[0], 0.125 / 6, 1e-15) << "(1 - s)^3 / 6";
    EXPECT_NEAR(r1[0], -0.125, 1e-15) << "-(1 - s)^2 / 2";
}

TEST_F(PowerBasisTest, RationalBasisFunctions)
{
    const double knots[6] = {0, 0, 0, 1, 1, 1};
    const int m = 3, n = 3;
    double rows_d[4][4], out_d[4][4];
    double *rows[4], *out[4];
    for (int k = 0; k <= n; ++k) {
        rows[k] = rows_d[k];
        out[k] = out_d[k];
    }
    ks_basis_eval_1(&knots[2], m, 0.3, rows, n);

    // Equal weights: the polynomial functions come back.
    const double same[4] = {2, 2, 2, 2};
    // A common weight cancels from w N_a / sum(w N_i), because the functions sum to 1.
    ASSERT_EQ(ks_basis_to_rat_1(m, rows, n, same, out), 0);
    for (int k = 0; k <= n; ++k)
        for (int a = 0; a <= m; ++a)
            EXPECT_NEAR(out_d[k][a], rows_d[k][a], 1e-14);

    // Weighted: sum R_i P_i equals the rational spline and its derivatives.
    const double w[4] = {1, 0.5, 2, 1.5};
    const double P[4] = {0, 1, -2, 3};
    ASSERT_EQ(ks_basis_to_rat_1(m, rows, n, w, out), 0);
    std::vector<double> pts;
    // With rat 1 the point is stored unweighted next to its weight, so the same P can be
    // multiplied by the rational functions in the sums below.
    for (int a = 0; a <= m; ++a)
        pts.insert(pts.end(), {P[a], w[a]});
    SplinePtr bs(make_spline(1, 3, 1, 0, {0, 0, 0, 1, 1, 1}, pts));
    double v[4];
    double *vp[4] = {&v[0], &v[1], &v[2], &v[3]};
    ASSERT_EQ(ks_eval_span_n(0.3, n, bs.get(), vp), 0);
    for (int k = 0; k <= n; ++k) {
        double s = 0.0;
        for (int a = 0; a <= m; ++a)
            s += out_d[k][a] * P[a];
        EXPECT_NEAR(s, v[k], 1e-12 * (1 + std::fabs(v[k]))) << "order " << k;
    }

    // Orders beyond the scratch kept on the stack.
    const int big = 70;
    std::vector<std::vector<double>> R(big + 1, std::vector<double>(4)), O(R);
    std::vector<double *> Rp, Op;
    for (int k = 0; k <= big; ++k) {
        Rp.push_back(R[static_cast<size_t>(k)].data());
        Op.push_back(O[static_cast<size_t>(k)].data());
    }
    ks_basis_eval_1(&knots[2], m, 0.3, Rp.data(), big);
    ASSERT_EQ(ks_basis_to_rat_1(m, Rp.data(), big, same, Op.data()), 0);
    EXPECT_NEAR(O[2][1], R[2][1], 1e-14);
    EXPECT_NEAR(O[big][0], 0.0, 1e-12) << "the polynomial rows above the degree vanish";
}

} // namespace
