// Power-basis polynomial algebra: copies, derivatives, sums, products, dot
// products of vector polynomials, weight polynomials and span derivatives.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "object/intersection/point_data.h"
#include "ks_test.h"
#include "eval/power_basis_poly.h"
#include "object/spline/spline_record.h"
#include "object/model/temp_pools.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

namespace {

using Poly = std::vector<double>;

// Chosen to differ from the results expected in this file, so an output slot that still holds 42
// shows that the call left it alone.
const double kUnset = 42.0; // fills output arrays to show what was not written

// p(t) by Horner's rule; 0 for the zero polynomial.
double horner(const Poly &p, int deg, double t)
{
    // Starting from 0 means a degree of -1 skips the loop, never touches p and returns 0, so an
    // empty vector is a valid argument.
    double s = 0.0;
    for (int i = deg; i >= 0; --i)
        s = s * t + p[static_cast<size_t>(i)];
    return s;
}

// p'(t) by Horner's rule carried along with p, independent of coefficient
// differentiation.
double horner_slope(const Poly &p, int deg, double t)
{
    double v = 0.0, d = 0.0;
    for (int i = deg; i >= 0; --i) {
        // d must be updated before v, because it needs the value of v from the previous step. For
        // 1 + 2t + 3t^2 at t = 2, the pairs (d, v) run (0, 3), (3, 8), (14, 17), and p'(2) = 2 +
        // 12 = 14.
        d = d * t + v;
        v = v * t + p[static_cast<size_t>(i)];
    }
    return d;
}

// Draws deg + 1 coefficients from [-2, 2). A degree of -1 gives an empty vector, the zero
// polynomial; anything lower would turn into a huge size.
Poly random_poly(std::mt19937 &rng, int deg)
{
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    Poly p(static_cast<size_t>(deg + 1));
    for (double &c : p)
        c = u(rng);
    return p;
}

// At 0 only the constant coefficient counts and at 1 all of them count equally; the negative
// values flip the sign of the odd powers, and 1.9 and -1.5 stress the high ones.
const double kSamples[] = {-1.5, -0.7, -0.1, 0.0, 0.3, 0.5, 1.0, 1.9};

// A one-span power-form spline of degree m = points - 1 over [t0, t1] whose
// control points (dim doubles, + weight when rat != 0, flat) are the
// coefficients.
ks_spline *power_span(int dim, int rat, const std::vector<double> &pts, double t0 = 0.0,
                      double t1 = 1.0)
{
    const int dimh = dim + (rat ? 1 : 0);
    // The degree follows from the length of pts, which must be a multiple of dimh: 9 doubles with
    // dim 2 and a weight make 3 points, so m = 2.
    const int m = static_cast<int>(pts.size()) / dimh - 1;
    // m copies of t0 followed by m copies of t1, for example {0, 0, 1, 1} for degree 2. For degree
    // 0 this list would be empty, which is why such spans come from degree0_span.
    std::vector<double> knots(static_cast<size_t>(m), t0);
    knots.insert(knots.end(), static_cast<size_t>(m), t1);
    return make_spline(dim, m, rat, 0, knots, pts, KS_POWER);
}

// A degree-0 one-span record: node0 with the point P and knot t0, then a
// second node (no point) with knot t1 in a double of its own.
ks_spline *degree0_span(int dim, int rat, const std::vector<double> &P, double t0, double t1)
{
    // The nodes are assembled by hand, node0 first because noden is built with a pointer to it. P
    // is passed on without a size, so it must hold at least dimh doubles. The callers put the
    // returned span in a SplinePtr.
    ks_spline *bs = ks_bld_bs_won(dim, nullptr, nullptr, 0, 0, 1, rat, 0);
    const int dimh = dim + (rat ? 1 : 0);
    bs->node0 = ks_bld_cnd_Pw(nullptr, nullptr, dimh, P.data());
    bs->noden = ks_bld_cnd(nullptr, bs->node0, nullptr, nullptr);
    ks_cnode_bld_t(bs->node0, t0);
    ks_cnode_bld_t(bs->noden, t1);
    bs->node = bs->node0;
    return bs;
}

// The first control point of bs, dimh doubles.
std::vector<double> first_point(const ks_spline *bs)
{
    // Copies the point, so the result can be compared after the spline changes. Both node0 and its
    // Pw must be set.
    const int dimh = KS_BS_DIMH(bs);
    return std::vector<double>(bs->node0->Pw, bs->node0->Pw + dimh);
}

// Coordinate c of the vector polynomial S at t, by Horner over its points.
double span_coord(const ks_spline *S, int c, double t)
{
    std::vector<const double *> pts;
    // Stops after m + 1 points, or sooner if the chain ends. The limit matters for a degree-0
    // span, whose second node carries no point to read.
    for (const ks_cnode *n = S->node0; n && static_cast<int>(pts.size()) <= S->m; n = n->next)
        pts.push_back(n->Pw);
    double s = 0.0;
    // Testing before decrementing visits the last index down to 0 without the unsigned counter
    // wrapping. The coordinate is returned as stored, with no division by the weight, and c = dim
    // selects the weight itself in a rational span.
    for (size_t i = pts.size(); i-- > 0;)
        s = s * t + pts[i][c];
    return s;
}

// ------------------------------------------------------------ documented cases

struct ScalarCase {
    const char *what;
    // Selects the function called by run(); a is used by op 2 only, and Q and degQ by ops 3 to 5.
    int op; // 0 copy, 1 der, 2 aP, 3 PpP, 4 PmQ, 5 PQ
    double a;
    Poly P;
    int degP;
    Poly Q;
    int degQ;
    int want_deg;
    Poly want; // the written coefficients; the rest of out stays kUnset
};

// An empty coefficient list is passed as a null pointer, since data() of an empty vector may or
// may not be null. The zero polynomial cases thus check that null goes with a negative degree.
void run(const ScalarCase &c, double *out, int *deg)
{
    const double *P = c.P.empty() ? nullptr : c.P.data();
    const double *Q = c.Q.empty() ? nullptr : c.Q.data();
    switch (c.op) {
    case 0: ks_pow_copy(P, c.degP, out, deg); break;
    case 1: ks_pow_der(P, c.degP, out, deg); break;
    case 2: ks_pow_aP(c.a, P, c.degP, out, deg); break;
    case 3: ks_pow_PpP(P, c.degP, Q, c.degQ, out, deg); break;
    case 4: ks_pow_PmQ(P, c.degP, Q, c.degQ, out, deg); break;
    default: ks_pow_PQ(P, c.degP, Q, c.degQ, out, deg); break;
    }
}

TEST(PowerBasisPolyTest, DocumentedResults)
{
    // Degrees are formal: a sum or difference has the larger operand degree even when all its
    // coefficients cancel. Only a zero operand, a zero factor or the derivative of a constant lead
    // to -1, and then nothing is written. Derivative example: 5 + t + 2t^2 + 3t^3 gives 1, 2*2 = 4
    // and 3*3 = 9.
    const ScalarCase cases[] = {
        {"copy", 0, 0, {1, -2, 3}, 2, {}, 0, 2, {1, -2, 3}},
        {"copy of the zero polynomial", 0, 0, {}, -1, {}, 0, -1, {}},
        {"derivative", 1, 0, {5, 1, 2, 3}, 3, {}, 0, 2, {1, 4, 9}},
        {"derivative of a constant", 1, 0, {7}, 0, {}, 0, -1, {}},
        {"derivative of zero", 1, 0, {}, -1, {}, 0, -1, {}},
        {"scaled", 2, -2, {1, 0.5, -3}, 2, {}, 0, 2, {-2, -1, 6}},
        {"scaled by 0", 2, 0.0, {1, 2}, 1, {}, 0, -1, {}},
        {"scaled by -0", 2, -0.0, {1, 2}, 1, {}, 0, -1, {}},
        {"scaled zero polynomial", 2, 3, {}, -1, {}, 0, -1, {}},
        {"sum cancels, degree stays", 3, 0, {1, 2}, 1, {-1, -2}, 1, 1, {0, 0}},
        {"sum, P longer", 3, 0, {1, 2, 3}, 2, {4}, 0, 2, {5, 2, 3}},
        {"sum, Q longer", 3, 0, {1}, 0, {4, 5, 6}, 2, 2, {5, 5, 6}},
        {"sum with zero", 3, 0, {}, -1, {4, 5}, 1, 1, {4, 5}},
        {"sum of zeros", 3, 0, {}, -1, {}, -1, -1, {}},
        {"difference, Q longer", 4, 0, {1}, 0, {0, 1}, 1, 1, {1, -1}},
        {"difference, P longer", 4, 0, {1, 2, 3}, 2, {1}, 0, 2, {0, 2, 3}},
        {"difference from zero", 4, 0, {}, -1, {2, -3}, 1, 1, {-2, 3}},
        {"difference cancels, degree stays", 4, 0, {1, 2}, 1, {1, 2}, 1, 1, {0, 0}},
        {"product", 5, 0, {1, 1}, 1, {-1, 1}, 1, 2, {-1, 0, 1}},
        {"product of constants", 5, 0, {3}, 0, {-2}, 0, 0, {-6}},
        {"product with zero P", 5, 0, {}, -1, {1, 2}, 1, -1, {}},
        {"product with zero Q", 5, 0, {1, 2}, 1, {}, -1, -1, {}},
        {"degree below -1 is zero", 3, 0, {}, -7, {2}, 0, 0, {2}},
        {"product, degree below -1", 5, 0, {1}, 0, {}, -3, -1, {}},
    };
    for (const ScalarCase &c : cases) {
        double out[8];
        for (double &v : out)
            v = kUnset;
        // No case expects 99, so a call that fails to set the degree is caught.
        int deg = 99;
        run(c, out, &deg);
        EXPECT_EQ(deg, c.want_deg) << c.what;
        // Goes through all 8 slots, so a write past the result is caught as well as a wrong
        // coefficient. Exact comparison works because the inputs are small integers and halves,
        // whose results are exact in binary.
        for (size_t i = 0; i < 8; ++i) {
            const double want = i < c.want.size() ? c.want[i] : kUnset;
            EXPECT_EQ(out[i], want) << c.what << " at " << i;
        }
    }
}

TEST(PowerBasisPolyTest, CopyKeepsDegreeEvenWithZeroLead)
{
    // The leading coefficient is 0, yet the degree must stay 2: copying does not trim.
    const double P[3] = {1, 2, 0};
    double out[3];
    int deg = -5;
    ks_pow_copy(P, 2, out, &deg);
    EXPECT_EQ(deg, 2);
    EXPECT_EQ(out[2], 0.0);
}

// ---------------------------------------------------- against evaluated truth

TEST(PowerBasisPolyTest, RandomPolynomialsAgreeAtSamplePoints)
{
    // A fixed seed makes a failing trial repeatable.
    std::mt19937 rng(105);
    for (int trial = 0; trial < 60; ++trial) {
        // The cast comes before the subtraction, so a remainder of 0 becomes -1, the zero
        // polynomial, instead of wrapping around as an unsigned value.
        const int dp = static_cast<int>(rng() % 9) - 1; // -1 .. 7
        const int dq = static_cast<int>(rng() % 9) - 1;
        const Poly P = random_poly(rng, dp), Q = random_poly(rng, dq);
        const double a = std::uniform_real_distribution<double>(-3, 3)(rng);
        // The largest product degree is 7 + 7 = 14, which needs 15 slots.
        Poly out(20, kUnset);
        int deg = 0;

        ks_pow_copy(P.data(), dp, out.data(), &deg);
        // Here and below the degree is asserted, not just expected, because horner() uses it to
        // index out.
        ASSERT_EQ(deg, dp);
        for (double t : kSamples)
            EXPECT_EQ(horner(out, deg, t), horner(P, dp, t));

        ks_pow_der(P.data(), dp, out.data(), &deg);
        // Constants and the zero polynomial both have the zero polynomial as derivative, hence -1
        // for dp = 0 and for dp = -1.
        ASSERT_EQ(deg, dp > 0 ? dp - 1 : -1);
        for (double t : kSamples)
            EXPECT_NEAR(horner(out, deg, t), horner_slope(P, dp, t), 1e-12 * (1 + std::fabs(t)) * 64);

        ks_pow_aP(a, P.data(), dp, out.data(), &deg);
        // Holds because a is practically never drawn as exactly 0, the factor that would give
        // degree -1.
        ASSERT_EQ(deg, dp);
        for (double t : kSamples)
            EXPECT_NEAR(horner(out, deg, t), a * horner(P, dp, t), 1e-12 * 64);

        // Stays -1 when both operands are zero polynomials.
        const int dmax = dp > dq ? dp : dq;
        ks_pow_PpP(P.data(), dp, Q.data(), dq, out.data(), &deg);
        ASSERT_EQ(deg, dmax);
        for (double t : kSamples)
            EXPECT_NEAR(horner(out, deg, t), horner(P, dp, t) + horner(Q, dq, t), 1e-11);

        ks_pow_PmQ(P.data(), dp, Q.data(), dq, out.data(), &deg);
        ASSERT_EQ(deg, dmax);
        for (double t : kSamples)
            EXPECT_NEAR(horner(out, deg, t), horner(P, dp, t) - horner(Q, dq, t), 1e-11);

        ks_pow_PQ(P.data(), dp, Q.data(), dq, out.data(), &deg);
        // The zero check has to come first: with dp = -1 and dq = 3 the plain sum would give 2
        // instead of -1.
        ASSERT_EQ(deg, dp < 0 || dq < 0 ? -1 : dp + dq);
        for (double t : kSamples) {
            const double want = horner(P, dp, t) * horner(Q, dq, t);
            // The tolerance grows with the value, since at t = 1.9 the powers up to t^14 can make
            // the product large.
            EXPECT_NEAR(horner(out, deg, t), want, 1e-10 * (1 + std::fabs(want)));
        }
    }
}

TEST(PowerBasisPolyTest, ProductAccumulatesEveryPairFromZero)
{
    // The same sums, added in the same order, as the plain double loop.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 20; ++trial) {
        // Degrees run from 0 to 7, so neither operand is the zero polynomial and want has at least
        // one slot.
        const int dp = static_cast<int>(rng() % 8), dq = static_cast<int>(rng() % 8);
        const Poly P = random_poly(rng, dp), Q = random_poly(rng, dq);
        Poly want(static_cast<size_t>(dp + dq + 1), 0.0);
        for (int i = 0; i <= dp; ++i)
            for (int j = 0; j <= dq; ++j)
                want[static_cast<size_t>(i + j)] += P[static_cast<size_t>(i)] * Q[static_cast<size_t>(j)];
        Poly out(want.size() + 2, kUnset);
        int deg = 0;
        ks_pow_PQ(P.data(), dp, Q.data(), dq, out.data(), &deg);
        ASSERT_EQ(deg, dp + dq);
        // Rounding makes floating-point sums depend on their order, so exact equality asks for the
        // order of the loop above. For two linear factors, slot 1 receives P[0]*Q[1] first and
        // P[1]*Q[0] second.
        for (size_t k = 0; k < want.size(); ++k)
            EXPECT_EQ(out[k], want[k]) << k;
        EXPECT_EQ(out[want.size()], kUnset) << "nothing beyond the product";
    }
}

TEST(PowerBasisPolyTest, OutputMayBeAnOperand)
{
    {   // product into P, and into Q
        // P has room for the 5 product coefficients, although only its first 3 are operand data.
        Poly P = {1, 2, 3, 0, 0, 0}, Q = {-1, 4, 0.5};
        // The calls overwrite their operands, so the expected values must come from copies.
        const Poly P0 = P, Q0 = Q;
        int deg = 0;
        // Each operand coefficient contributes to several output slots, so a product that wrote
        // low slots first would destroy values of P still needed for the higher ones.
        ks_pow_PQ(P.data(), 2, Q.data(), 2, P.data(), &deg);
        ASSERT_EQ(deg, 4);
        for (double t : kSamples)
            EXPECT_NEAR(horner(P, 4, t), horner(P0, 2, t) * horner(Q0, 2, t), 1e-12 * 100);
        Poly Q2 = {-1, 4, 0.5, 0, 0};
        ks_pow_PQ(P0.data(), 2, Q2.data(), 2, Q2.data(), &deg);
        for (double t : kSamples)
            EXPECT_NEAR(horner(Q2, 4, t), horner(P0, 2, t) * horner(Q0, 2, t), 1e-12 * 100);
        // square in place
        Poly S = {1, 1, 0};
        // Both operands and the output share one array: (1 + t)^2 = 1 + 2t + t^2, with the third
        // slot of S reserved for t^2.
        ks_pow_PQ(S.data(), 1, S.data(), 1, S.data(), &deg);
        EXPECT_EQ(S, (Poly{1, 2, 1}));
    }
    {   // sum and difference into either operand, either one longer
        Poly P = {1, 2, 3}, Q = {5};
        int deg = 0;
        ks_pow_PpP(P.data(), 2, Q.data(), 0, P.data(), &deg);
        EXPECT_EQ(P, (Poly{6, 2, 3}));
        Poly R = {1}, S = {4, 5, 6};
        // The output is the longer subtrahend, so its tail must be negated rather than left as it
        // is: 1 - 4 = -3, 0 - 5 = -5, 0 - 6 = -6.
        ks_pow_PmQ(R.data(), 0, S.data(), 2, S.data(), &deg);
        EXPECT_EQ(S, (Poly{-3, -5, -6}));
    }
    {   // derivative and scaling in place
        Poly P = {5, 1, 2, 3};
        int deg = 0;
        ks_pow_der(P.data(), 3, P.data(), &deg);
        EXPECT_EQ(deg, 2);
        // The last 3 is the old cubic coefficient. The derivative has only 3 coefficients, so slot
        // 3 is not written.
        EXPECT_EQ(P, (Poly{1, 4, 9, 3}));
        ks_pow_aP(2, P.data(), 2, P.data(), &deg);
        EXPECT_EQ(P, (Poly{2, 8, 18, 3}));
        // Copying an array onto itself with degree 3 takes in the leftover slot too and must
        // change nothing.
        ks_pow_copy(P.data(), 3, P.data(), &deg);
        EXPECT_EQ(P, (Poly{2, 8, 18, 3}));
    }
}

TEST(PowerBasisPolyTest, MissingArraysAndHugeDegrees)
{
    const double P[2] = {1, 2};
    double out[4] = {kUnset, kUnset, kUnset, kUnset};
    // deg is set back to 5 before the refused calls so that a -1 from the previous one cannot pass
    // for a new result.
    int deg = 5;
    ks_pow_copy(nullptr, 1, out, &deg);
    EXPECT_EQ(deg, -1);
    deg = 5;
    ks_pow_der(P, 1, nullptr, &deg);
    EXPECT_EQ(deg, -1);
    deg = 5;
    ks_pow_aP(2, nullptr, 1, out, &deg);
    EXPECT_EQ(deg, -1);
    deg = 5;
    ks_pow_PpP(P, 1, nullptr, 0, out, &deg);
    EXPECT_EQ(deg, -1);
    deg = 5;
    ks_pow_PmQ(nullptr, 0, P, 1, out, &deg);
    EXPECT_EQ(deg, -1);
    deg = 5;
    ks_pow_PQ(P, 1, P, 1, nullptr, &deg);
    EXPECT_EQ(deg, -1);
    // A null operand of degree -1 is never read.
    ks_pow_PpP(nullptr, -1, P, 1, out, &deg);
    EXPECT_EQ(deg, 1);
    EXPECT_EQ(out[1], 2.0);
    // Clears the two slots written by the valid sum, so that the loop below can show that the
    // refused products wrote nothing.
    out[0] = out[1] = kUnset;
    // A product degree beyond int: refused before anything is read.
    deg = 5;
    // The degrees add up to INT_MAX, which an int still holds, but the coefficient count is one
    // more and does not fit. In the next call the sum of the degrees itself overflows. P has only
    // 2 elements, so reading by the claimed degree would run far past it.
    ks_pow_PQ(P, INT_MAX - 1, P, 1, out, &deg);
    EXPECT_EQ(deg, -1);
    ks_pow_PQ(P, INT_MAX, P, INT_MAX, out, &deg);
    EXPECT_EQ(deg, -1);
    for (double v : out)
        EXPECT_EQ(v, kUnset);
    // A null outdeg is allowed.
    ks_pow_PQ(P, 1, P, 0, out, nullptr);
    // 1 * 1 = 1 shows that the product is still computed when the degree is not asked for.
    EXPECT_EQ(out[0], 1.0);
}

// ------------------------------------------------------ vector polynomials

TEST(PowerBasisPolyTest, DotProductOfVectorPolynomials)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-2, 2);
    struct Shape {
        // The last field, dim, is how many leading coordinates are multiplied and summed; it may
        // be smaller than the dimension of either spline.
        int dim1, rat1, m1, dim2, rat2, m2, dim;
    };
    // The operands differ in degree, in dimension and in whether points carry a weight, so each
    // chain has its own point size. Weights stay out of the sum because dim never exceeds dim1 or
    // dim2. With dim = 0 the sum is empty: the values are 0 but the degree is still 1 + 2 = 3.
    const Shape shapes[] = {
        {3, 0, 3, 3, 0, 2, 3}, {2, 0, 1, 2, 0, 1, 2}, {3, -1, 2, 3, 1, 4, 3},
        {4, 0, 2, 3, 0, 3, 2}, {3, 1, 5, 3, 0, 1, 3}, {2, 0, 1, 3, 0, 2, 0},
    };
    for (const Shape &s : shapes) {
        std::vector<double> p1, p2;
        for (int i = 0; i < (s.m1 + 1) * (s.dim1 + (s.rat1 ? 1 : 0)); ++i)
            p1.push_back(u(rng));
        for (int i = 0; i < (s.m2 + 1) * (s.dim2 + (s.rat2 ? 1 : 0)); ++i)
            p2.push_back(u(rng));
        SplinePtr S1(power_span(s.dim1, s.rat1, p1)), S2(power_span(s.dim2, s.rat2, p2));
        ASSERT_TRUE(S1 && S2);
        Poly out(20, kUnset);
        int deg = 0;
        ks_pow_PdotP(S1.get(), S2.get(), out.data(), &deg, s.dim);
        ASSERT_EQ(deg, s.m1 + s.m2);
        // The slot just after the last coefficient must be untouched.
        EXPECT_EQ(out[static_cast<size_t>(deg + 1)], kUnset);
        for (double t : kSamples) {
            // The expected value multiplies the coordinates evaluated at t, so it does not depend
            // on how coefficients are combined. They are taken as stored, not divided by a weight.
            double want = 0.0;
            for (int c = 0; c < s.dim; ++c)
                want += span_coord(S1.get(), c, t) * span_coord(S2.get(), c, t);
            EXPECT_NEAR(horner(out, deg, t), want, 1e-10 * (1 + std::fabs(want)))
                << s.m1 << " " << s.m2 << " at " << t;
        }
    }
}

TEST(PowerBasisPolyTest, DotProductDegenerateOperands)
{
    // Two points, (1, 2) and (3, 4), make the linear vector polynomial (1 + 3t, 2 + 4t).
    SplinePtr S(power_span(2, 0, {1, 2, 3, 4}));
    double out[4] = {kUnset, kUnset, kUnset, kUnset};
    int deg = 7;
    ks_pow_PdotP(nullptr, S.get(), out, &deg, 2);
    EXPECT_EQ(deg, -1);
    deg = 7;
    ks_pow_PdotP(S.get(), nullptr, out, &deg, 2);
    EXPECT_EQ(deg, -1);
    // More coordinates than the splines hold: refused, not read past.
    deg = 7;
    ks_pow_PdotP(S.get(), S.get(), out, &deg, 3);
    EXPECT_EQ(deg, -1);
    // A chain shorter than its degree claims: refused.
    S->m = 3;
    deg = 7;
    ks_pow_PdotP(S.get(), S.get(), out, &deg, 2);
    EXPECT_EQ(deg, -1);
    // The degree has to match the two-point chain again before the valid product below.
    S->m = 1;
    for (double v : out)
        EXPECT_EQ(v, kUnset);
    // (1 + 3t, 2 + 4t).(1 + 3t, 2 + 4t) = 5 + 22t + 25t^2
    ks_pow_PdotP(S.get(), S.get(), out, &deg, 2);
    // Constant 1*1 + 2*2 = 5, linear 2*(1*3 + 2*4) = 22, quadratic 3*3 + 4*4 = 25.
    EXPECT_EQ(deg, 2);
    EXPECT_EQ(out[0], 5.0);
    EXPECT_EQ(out[1], 22.0);
    EXPECT_EQ(out[2], 25.0);
    EXPECT_EQ(out[3], kUnset);
}

TEST(PowerBasisPolyTest, WeightPolynomial)
{
    double out[5] = {kUnset, kUnset, kUnset, kUnset, kUnset};
    int deg = 9;
    SplinePtr plain(power_span(3, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    ks_pow_wts(plain.get(), out, &deg);
    // Without weights the result is the constant 1, of degree 0, although the span itself has
    // degree 2.
    EXPECT_EQ(deg, 0);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], kUnset);

    // Any nonzero rat means that a weight is stored, whatever its sign.
    for (int rat : {1, -1}) {
        // Each point is x, y, weight, so the weights are every third value: 0.5, -0.25, 2. They
        // are the polynomial's coefficients as they stand, negative ones included.
        SplinePtr S(power_span(2, rat, {1, 2, 0.5, 3, 4, -0.25, 5, 6, 2}));
        deg = 9;
        ks_pow_wts(S.get(), out, &deg);
        EXPECT_EQ(deg, 2);
        EXPECT_EQ(out[0], 0.5);
        EXPECT_EQ(out[1], -0.25);
        EXPECT_EQ(out[2], 2.0);
        EXPECT_EQ(out[3], kUnset);
    }
    deg = 9;
    ks_pow_wts(nullptr, out, &deg);
    EXPECT_EQ(deg, -1);
}

// ---------------------------------------------------------- span derivatives

struct PowerBasisSpanDerTest : BalancedMemoryTest {};

TEST_F(PowerBasisSpanDerTest, DerivativeOfRationalAndPlainSpans)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int rat : {0, 1, -1}) {
        // Starts at 2 because degree 1 leads to a degree-0 result, which has a test of its own.
        for (int m = 2; m <= 5; ++m) {
            const int dim = 3, dimh = dim + (rat ? 1 : 0);
            std::vector<double> pts;
            for (int i = 0; i < (m + 1) * dimh; ++i)
                pts.push_back(u(rng));
            // The span is 3 long, yet the coefficients expected below carry no factor for that
            // length: the derivative is taken in the polynomial's own variable, not rescaled by
            // the knots.
            SplinePtr S(power_span(dim, rat, pts, 2.0, 5.0));
            ASSERT_TRUE(S);
            // Taken before the call, both as input for the expected values and to show afterwards
            // that S was not changed.
            const std::vector<std::vector<double>> before = control_points(S.get());
            SplinePtr D(ks_bs_Pow_der(S.get(), nullptr));
            ASSERT_TRUE(D);
            EXPECT_EQ(D->m, m - 1);
            EXPECT_EQ(D->n, 1);
            EXPECT_EQ(D->dim, dim);
            EXPECT_EQ(D->rat, rat);
            EXPECT_EQ(D->ctype, 0);
            const auto got = control_points(D.get());
            ASSERT_EQ(got.size(), static_cast<size_t>(m));
            // Point k of the derivative is (k + 1) times point k + 1 of S, for example point 1 is
            // twice point 2. One multiplication per value allows exact comparison.
            for (int k = 0; k < m; ++k)
                for (int c = 0; c < dimh; ++c)
                    EXPECT_EQ(got[static_cast<size_t>(k)][static_cast<size_t>(c)],
                              (k + 1) * before[static_cast<size_t>(k + 1)][static_cast<size_t>(c)]);
            // Every stored coordinate, the weight included, is the
            // derivative of its polynomial.
            for (int c = 0; c < dimh; ++c) {
                Poly coeffs;
                for (const auto &p : before)
                    coeffs.push_back(p[static_cast<size_t>(c)]);
                for (double t : kSamples)
                    EXPECT_NEAR(span_coord(D.get(), c, t), horner_slope(coeffs, m, t), 1e-11);
            }
            // Knots: node0's and the next node's values come from S.
            EXPECT_EQ(*D->node0->t, 2.0);
            EXPECT_EQ(*D->node0->next->t, 5.0);
            EXPECT_EQ(control_points(S.get()), before) << "S unchanged";
        }
    }
}

TEST_F(PowerBasisSpanDerTest, IntoTheCallersSpline)
{
    SplinePtr S(power_span(2, 0, {1, 1, 2, 3, 4, 5}, -1.0, 3.0)); // degree 2
    SplinePtr out(power_span(2, 0, {9, 9, 9, 9}, 7.0, 8.0));     // degree 1
    // The result is the caller's own spline, which out already owns, so it stays a raw pointer; a
    // second SplinePtr would free it twice.
    ks_spline *got = ks_bs_Pow_der(S.get(), out.get());
    EXPECT_EQ(got, out.get());
    // The points of S are (1, 1), (2, 3), (4, 5), so the result is 1*(2, 3) and 2*(4, 5) = (8,
    // 10), replacing the old nines.
    EXPECT_EQ(control_points(out.get()), (std::vector<std::vector<double>>{{2, 3}, {8, 10}}));
    EXPECT_EQ(*out->node0->t, -1.0);
    EXPECT_EQ(*out->noden->t, 3.0);
}

TEST_F(PowerBasisSpanDerTest, DegreeOneGivesItsSecondCoefficient)
{
    SplinePtr S(power_span(3, -1, {1, 2, 3, 1, 4, 5, 6, 0.5}, 2.0, 6.0));
    // Its knots 7 and 9 differ from those of S, 2 and 6, so the checks below can tell a copied
    // knot from a kept one.
    SplinePtr out(degree0_span(3, -1, {0, 0, 0, 0}, 7.0, 9.0));
    EXPECT_EQ(ks_bs_Pow_der(S.get(), out.get()), out.get());
    EXPECT_EQ(first_point(out.get()), (std::vector<double>{4, 5, 6, 0.5}));
    EXPECT_EQ(*out->node0->t, 2.0);
    EXPECT_EQ(*out->noden->t, 9.0) << "only node0's knot is copied";

    // Taking the degree-0 span from the pool: a span with that coefficient,
    // or null when no degree-0 spline can be had; nothing leaks either way.
    SplinePtr D(ks_bs_Pow_der(S.get(), nullptr));
    if (D) {
        EXPECT_EQ(D->m, 0);
        EXPECT_EQ(first_point(D.get()), (std::vector<double>{4, 5, 6, 0.5}));
    }
}

TEST_F(PowerBasisSpanDerTest, RefusedSpans)
{
    EXPECT_EQ(ks_bs_Pow_der(nullptr, nullptr), nullptr);
    SplinePtr c0(degree0_span(2, 0, {1, 2}, 0.0, 1.0));
    // A degree-0 span is refused with null rather than turned into a zero derivative.
    EXPECT_EQ(ks_bs_Pow_der(c0.get(), nullptr), nullptr);
    // Rational and of degree 2, so its derivative needs two points of 4 doubles each.
    SplinePtr S(power_span(3, 1, {1, 2, 3, 1, 4, 5, 6, 2, 7, 8, 9, 3}));
    // A caller's spline without room for the weight, or with too few points.
    SplinePtr narrow(power_span(3, 0, {0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ks_bs_Pow_der(S.get(), narrow.get()), nullptr);
    // The refusal must come before any write, so the caller's points are still zero.
    EXPECT_EQ(control_points(narrow.get()), (std::vector<std::vector<double>>{{0, 0, 0}, {0, 0, 0}}));
    // The point size is right here, but there is one point where the derivative needs two.
    SplinePtr shortsp(degree0_span(3, 1, {0, 0, 0, 0}, 0.0, 1.0));
    EXPECT_EQ(ks_bs_Pow_der(S.get(), shortsp.get()), nullptr);
    EXPECT_EQ(first_point(shortsp.get()), (std::vector<double>{0, 0, 0, 0}));
}

TEST_F(PowerBasisSpanDerTest, RefusedAllocationsInTurn)
{
    SplinePtr S(power_span(3, -1, {1, 2, 3, 1, 4, 5, 6, 2, 7, 8, 9, 3, 1, 1, 1, 1}, 0.5, 1.5));
    // A first run without refusals counts the allocations one call makes; the loop below then
    // refuses each of them in turn.
    const long start = mem.allocations();
    {
        SplinePtr D(ks_bs_Pow_der(S.get(), nullptr));
        ASSERT_TRUE(D);
    }
    const long needed = mem.allocations() - start;
    ASSERT_GT(needed, 0);
    for (long k = 0; k < needed; ++k) {
        // Measured anew in each round, so that a leak is reported for the k that caused it.
        const size_t live = mem.live();
        mem.fail_once(k);
        ks_spline *D = ks_bs_Pow_der(S.get(), nullptr);
        mem.fail_from(-1);
        EXPECT_EQ(D, nullptr) << k;
        EXPECT_EQ(mem.live(), live) << "everything freed after refusal " << k;
        // Releases the span if one was returned against expectation, so that it does not stay
        // allocated for later checks.
        ks_db_bs(&D);
    }
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// ------------------------------------------------------------ point data

TEST(PowerBasisPolyTest, PointDataSetter)
{
    // Only the addresses are used, as nine distinct pointers; the integers are never read and need
    // no values.
    int v[9];
    int tag = 0;
    ks_pqd rec;
    rec.tag = &tag;
    for (void *&p : rec.p)
        p = nullptr;
    void *got = ks_pqd_set(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &rec);
    // The return value is the ninth pointer passed in, not the record.
    EXPECT_EQ(got, &v[8]);
    EXPECT_EQ(rec.tag, &tag) << "the first field is left alone";
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(rec.p[i], &v[i]) << i;
    // With no record to fill, the ninth pointer is still returned.
    EXPECT_EQ(ks_pqd_set(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &v[3], nullptr),
              &v[3]);
    // Overwrites the filled record in reverse order. The null ninth pointer must be stored as
    // well, replacing the earlier &v[8].
    ks_pqd_set(&v[8], &v[7], &v[6], &v[5], &v[4], &v[3], &v[2], &v[1], nullptr, &rec);
    EXPECT_EQ(rec.p[0], &v[8]);
    EXPECT_EQ(rec.p[8], nullptr);
}

} // namespace
