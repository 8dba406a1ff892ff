// The reciprocal of a scalar spline: refused wherever f vanishes on its
// domain (a pole of 1/f), exact wherever f keeps one strict sign, checked
// against 1/f from the Cox-de Boor basis of the operand.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "cox_de_boor.h"
#include "curve/analysis/spline_algebra.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

namespace {

using Vec = std::vector<double>;

struct Scalar {
    const char *what;
    int m, rat;
    Vec knots; // stored knots, first node first
    Vec pts;   // storage form: value (value * w for rat -1), then w
};

// Form left to be found: several of these end where they start.
ks_spline *build(const Scalar &c)
{
    return make_spline(1, c.m, c.rat, -2, c.knots, c.pts);
}

// f at x by the basis definition (x strictly inside the domain).
double f_at(const Scalar &c, double x)
{
    return CoxDeBoor(c.knots, c.m).point(c.pts, 1, c.rat, x)[0];
}

double eval0(ks_spline *bs, double t)
{
    double v = 0.0;
    EXPECT_GE(ks_eval1_0(t, reinterpret_cast<ks_ob *>(bs), &v), 0);
    return v;
}

// Scalar splines with a pole of 1/f on the domain: a sign change inside a
// span or at a knot, a zero touched without a sign change, a zero at an end
// (clamped, and unclamped where the end value is no control value), in
// every storage form.
const Scalar kPoles[] = {
    {"line through zero", 1, 0, {0, 1}, {-1, 1}},
    {"cubic crossing inside", 3, 0, {0, 0, 0, 1, 2, 2, 2}, {2, 1.5, -0.5, -1, -2}},
    {"sign change at a knot", 1, 0, {0, 1, 2}, {1, 0, -1}},
    {"touching zero at a knot", 1, 0, {0, 1, 2}, {1, 0, 1}},
    {"touching zero at 1/2", 2, 0, {0, 0, 1, 1}, {0.25, -0.25, 0.25}},
    {"touching zero at 2/3", 2, 0, {0, 0, 1, 1}, {4.0 / 9, -2.0 / 9, 1.0 / 9}},
    {"zero at the start", 2, 0, {0, 0, 1, 1}, {0, 1, 2}},
    {"zero at the end", 2, 0, {0, 0, 1, 1}, {1, 1, 0}},
    {"unclamped, zero at the start", 2, 0, {-1, 0, 1, 2, 3}, {1, -1, -1, -2}},
    {"rational crossing", 2, 1, {0, 0, 1, 2, 2}, {1, 2, 0.5, 0.5, -1, 3, -2, 1}},
    {"homogeneous crossing", 3, -1, {0, 0, 0, 1, 1, 1}, {2, 2, 1, 0.5, -1, 4, -3, 1}},
    {"homogeneous zero at the end", 2, -1, {0, 0, 1, 1}, {3, 1, 2, 2, 0, 0.5}},
    {"within rounding of zero", 2, 0, {0, 0, 1, 1}, {1e-20, 1, 2}},
};

TEST(SplineReciprocal, PolesOnTheDomainAreRefused)
{
    for (const Scalar &c : kPoles) {
        ks_spline *F = build(c);
        ASSERT_NE(F, nullptr) << c.what;
        const std::vector<Vec> before = control_points(F);
        EXPECT_EQ(ks_bs_invert(F), nullptr) << c.what;
        EXPECT_EQ(control_points(F), before) << c.what;
        ks_db_bs(&F);
    }
}

// Scalar splines of one strict sign, among them some whose control values
// change sign (the sign is found by subdividing) and rational ones whose
// weights are negative.
const Scalar kSigned[] = {
    {"positive control values", 3, 0, {0, 0, 0, 1, 2.5, 2.5, 2.5}, {1, 3, 0.5, 2, 4}},
    {"negative control values", 2, 0, {0, 0, 1, 2, 2}, {-1, -3, -0.5, -2}},
    {"positive, control values of both signs", 2, 0, {0, 0, 1, 1}, {0.26, -0.24, 0.26}},
    {"negative, control values of both signs", 2, 0, {0, 0, 1, 1}, {-0.26, 0.24, -0.26}},
    {"positive, minimum 1e-6", 2, 0, {0, 0, 1, 1}, {0.250001, -0.249999, 0.250001}},
    {"several spans, both signs", 3, 0, {0, 0, 0, 0.4, 1, 1, 1}, {1, -0.2, 2, -0.1, 1.5}},
    {"unclamped", 2, 0, {-1, 0, 1, 2, 3}, {3, 1, 2, 4}},
    {"rational", 2, 1, {0, 0, 1, 2, 2}, {1, 2, 0.5, 0.5, 3, 3, 2, 1}},
    {"rational, negative", 3, 1, {0, 0, 0, 1, 1, 1}, {-1, 1, 0.4, 2, -2, 0.5, -1, 1}},
    {"homogeneous, negative weights", 2, -1, {0, 0, 1, 1}, {2, -1, 1, -2, 3, -1}},
    {"homogeneous, both signs", 3, -1, {0, 0, 0, 1, 1, 1}, {1, 1, -0.3, 2, 2, 1, 0.8, 1}},
};

TEST(SplineReciprocal, OneStrictSignGivesTheExactReciprocal)
{
    for (const Scalar &c : kSigned) {
        ks_spline *F = build(c);
        ASSERT_NE(F, nullptr) << c.what;
        const std::vector<Vec> before = control_points(F);
        ks_spline *I = ks_bs_invert(F);
        ASSERT_NE(I, nullptr) << c.what;
        EXPECT_EQ(I->dim, 1) << c.what;
        EXPECT_EQ(I->rat, -1) << c.what;
        EXPECT_EQ(I->m, F->m) << c.what;
        EXPECT_EQ(spline_knots(I), c.knots) << c.what;
        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(I)), 0) << c.what;
        // The denominator is positive over the domain whatever the sign of
        // f, as a rational spline's must be.
        Vec weights;
        for (const Vec &P : control_points(I))
            weights.push_back(P[1]);
        const CoxDeBoor basis(c.knots, c.m);
        const double a = *F->node0->t, b = *F->noden->t;
        for (int i = 1; i < 200; ++i) {
            const double t = a + (b - a) * i / 200.0;
            const double want = 1.0 / f_at(c, t);
            EXPECT_NEAR(eval0(I, t), want, 1e-10 * std::fabs(want)) << c.what << " at " << t;
            EXPECT_GT(basis.point(weights, 1, 0, t)[0], 0.0) << c.what << " at " << t;
        }
        EXPECT_EQ(control_points(F), before) << c.what;
        ks_db_bs(&I);
        ks_db_bs(&F);
    }
}

// Random cubics against dense sampling: a sampled sign change means a pole
// and no reciprocal; samples far from zero mean an exact reciprocal.
TEST(SplineReciprocal, RandomSplinesAgreeWithSampledSigns)
{
    std::mt19937 rng(5150);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    int refused = 0, made = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int spans = 1 + trial % 5, rat = trial % 3 - 1;
        Vec knots{0, 0};
        for (int i = 0; i <= spans; ++i)
            knots.push_back(i);
        knots.push_back(spans);
        knots.push_back(spans);
        const double offset = 1.2 * U(rng);
        Vec pts;
        for (int i = 0; i < spans + 3; ++i) {
            const double w = 1.0 + 0.5 * U(rng);
            const double v = offset + U(rng);
            pts.push_back(rat == -1 ? v * w : v);
            if (rat)
                pts.push_back(w);
        }
        const Scalar c{"random", 3, rat, knots, pts};
        bool pos = false, neg = false;
        double least = 1e300, most = 0.0;
        for (int i = 0; i <= 4000; ++i) {
            // The ends from inside, a rounding unit away.
            const double t = std::fmin(std::fmax(spans * i / 4000.0, 1e-14), spans - 1e-14);
            const double f = f_at(c, t);
            pos = pos || f > 0.0;
            neg = neg || f < 0.0;
            least = std::fmin(least, std::fabs(f));
            most = std::fmax(most, std::fabs(f));
        }
        ks_spline *F = build(c);
        ks_spline *I = ks_bs_invert(F);
        if (pos && neg) {
            EXPECT_EQ(I, nullptr) << trial;
            ++refused;
        } else if (least > 0.02 * most) {
            ASSERT_NE(I, nullptr) << trial;
            for (double t : {0.01, 0.37 * spans, 0.5 * spans, spans - 0.01})
                EXPECT_NEAR(eval0(I, t), 1.0 / f_at(c, t), 1e-10 / least) << trial;
            ++made;
        }
        ks_db_bs(&I);
        ks_db_bs(&F);
    }
    // Both kinds were met.
    EXPECT_GT(refused, 30);
    EXPECT_GT(made, 30);
}

TEST(SplineReciprocal, RefusedAllocationsLeaveNothingBehind)
{
    // Control values of both signs on many spans: the sign search needs its
    // scratch from the memory hooks.
    Vec knots{0, 0}, pts;
    for (int i = 0; i <= 40; ++i)
        knots.push_back(i / 40.0);
    knots.push_back(1);
    knots.push_back(1);
    for (int i = 0; i < 43; ++i)
        pts.push_back(i % 2 ? -0.1 : 1.0);
    const Scalar c{"", 3, 0, knots, pts};
    ks_spline *F = build(c);
    ASSERT_NE(F, nullptr);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_spline *I = ks_bs_invert(F);
        const bool refused = mem.refusals() > 0;
        if (!refused) {
            ASSERT_NE(I, nullptr);
            EXPECT_NEAR(eval0(I, 0.3), 1.0 / f_at(c, 0.3), 1e-9);
        } else {
            EXPECT_EQ(I, nullptr) << k;
        }
        ks_db_bs(&I);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
    ks_db_bs(&F);
}

} // namespace
