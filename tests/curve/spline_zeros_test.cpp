/*
 * Checks the zero finder for scalar splines, which returns its roots as a linked list of records.
 * Most cases build a spline from control values, ask for its zeros, flatten the list into a vector
 * to test the fields, then free the list and the spline. Hand-made splines with known roots pin
 * down the record fields, and random ones are compared with direct evaluation in both directions.
 * The last cases cover refused input and refused memory.
 */
#include <cmath>
#include <random>
#include <vector>

#include "curve/analysis/spline_zeros.h"
#include "eval/curve_eval.h"
#include "core/tolerance.h"
#include "spline_fixtures.h"
#include "ks_test.h"

namespace {

// The vector only borrows the records, so its pointers dangle once the list is freed. A null head,
// meaning no zeros, gives an empty vector.
std::vector<ks_bspt *> records(ks_bspt *head)
{
    std::vector<ks_bspt *> v;
    for (ks_bspt *r = head; r; r = r->next)
        v.push_back(r);
    return v;
}

double value(ks_spline *bs, double t)
{
    double P[4] = {0, 0, 0, 0};
    EXPECT_EQ(ks_eval_bs_0(t, reinterpret_cast<ks_ob *>(bs), P), 0);
    return P[0];
}

// The number of values must be the number of spans plus the degree: degree 3 over breaks 0, 0.5, 1
// takes 2 + 3 = 5 values.
ks_spline *scalar(int m, const std::vector<double> &breaks, const std::vector<double> &vals)
{
    std::vector<std::vector<double>> pts;
    for (double v : vals)
        pts.push_back({v});
    return clamped_spline(m, breaks, pts);
}

TEST(SplineZeros, DocumentedCases)
{
    const double tol = 1e-6;
    {   // constant within tolerance: one zero stretch over the domain
        // A spline stays within the range of its control values, so half the tolerance everywhere
        // keeps the whole domain inside it. The stretch is reported as two records, its start and
        // its end.
        ks_spline *bs = scalar(2, {0, 1}, {0.5 * tol, 0.5 * tol, 0.5 * tol});
        ks_bspt *z = ks_zeros_bs_tol(bs, tol);
        auto r = records(z);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0]->position, -2);
        EXPECT_EQ(r[1]->position, 2);
        EXPECT_EQ(r[0]->order, 2);
        EXPECT_EQ(r[1]->order, 2);
        EXPECT_EQ(r[0]->isolated, 0);
        ks_db_bspt(&z);
        ks_db_bs(&bs);
    }
    {   // t - 0.5, degree 1
        ks_spline *bs = scalar(1, {0, 1}, {-0.5, 0.5});
        ks_bspt *z = ks_zeros_bs_tol(bs, tol);
        auto r = records(z);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_DOUBLE_EQ(r[0]->t, 0.5);
        EXPECT_EQ(r[0]->position, 0);
        EXPECT_EQ(r[0]->order, 0);
        EXPECT_EQ(r[0]->sign_before, -1);
        EXPECT_EQ(r[0]->sign_after, 1);
        EXPECT_EQ(r[0]->isolated, 1);
        ks_db_bspt(&z);
        ks_db_bs(&bs);
    }
    {   // (t - 0.5)^2: a double root
        // The curve t^2 - t + 0.25 has Bezier values 0.25, -0.25, 0.25. The middle one is negative
        // although the curve never is, so sign changes of the control values alone prove no
        // crossing.
        ks_spline *bs = scalar(2, {0, 1}, {0.25, -0.25, 0.25});
        ks_bspt *z = ks_zeros_bs(bs);
        auto r = records(z);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_NEAR(r[0]->t, 0.5, 1e-12);
        EXPECT_EQ(r[0]->order, 1);
        EXPECT_EQ(r[0]->sign_before, 1);
        EXPECT_EQ(r[0]->sign_after, 1);
        ks_db_bspt(&z);
        ks_db_bs(&bs);
    }
    {   // zero on [0.2, 0.6] across the knot 0.4: one stretch
        // At degree 1 the control values are the curve's values at the breaks, so the curve falls
        // from 1 to 0 at 0.2 and leaves 0 at 0.6.
        ks_spline *bs = scalar(1, {0, 0.2, 0.4, 0.6, 1}, {1, 0, 0, 0, -1});
        ks_bspt *z = ks_zeros_bs_tol(bs, tol);
        auto r = records(z);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_DOUBLE_EQ(r[0]->t, 0.2);
        EXPECT_DOUBLE_EQ(r[1]->t, 0.6);
        EXPECT_EQ(r[0]->isolated, 0);
        EXPECT_EQ(r[1]->isolated, 0);
        // freeing from any record frees the list
        ks_bspt *mid = r[1];
        // This call also releases the record that z points to, so z must not be freed again here.
        EXPECT_EQ(ks_db_bspt(&mid), 0);
        EXPECT_EQ(mid, nullptr);
        ks_db_bs(&bs);
    }
    {   // a root exactly at an interior knot, reported once, and roots at the ends
        ks_spline *bs = scalar(1, {0, 0.5, 1}, {0, 1, 0});
        ks_bspt *z = ks_zeros_bs_tol(bs, tol);
        auto r = records(z);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0]->t, 0.0);
        EXPECT_EQ(r[0]->position, -2);
        EXPECT_EQ(r[0]->sign_after, 1);
        // Nothing precedes t = 0; -1 is the sign of the first piece, 2t, continued to the left.
        EXPECT_EQ(r[0]->sign_before, -1);
        EXPECT_EQ(r[1]->t, 1.0);
        EXPECT_EQ(r[1]->position, 2);
        EXPECT_EQ(r[1]->sign_before, 1);
        ks_db_bspt(&z);
        ks_db_bs(&bs);
        bs = scalar(1, {0, 0.5, 1}, {-1, 0, 1});
        z = ks_zeros_bs_tol(bs, tol);
        r = records(z);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0]->t, 0.5);
        EXPECT_EQ(r[0]->sign_before, -1);
        EXPECT_EQ(r[0]->sign_after, 1);
        ks_db_bspt(&z);
        ks_db_bs(&bs);
    }
    {   // no root
        ks_spline *bs = scalar(3, {0, 1}, {1, 2, 0.5, 1});
        EXPECT_EQ(ks_zeros_bs(bs), nullptr);
        ks_db_bs(&bs);
    }
}

TEST(SplineZeros, RationalFunction)
{
    // f = (w0 (-1) B0 + w1 (1) B1) / (w0 B0 + w1 B1) on [0, 1], rat 1:
    // zero where w0 (1 - u) = w1 u.
    // Here (-(1 - u) + 3u) / ((1 - u) + 3u): zero at u = 1/4.
    ks_spline *bs = make_spline(1, 1, 1, 0, {0, 1}, {-1, 1, 1, 3});
    // Each control point is a plain value followed by its weight. Were the values already
    // multiplied by the weights, the numerator would be -(1 - u) + u and the zero would lie at
    // 1/2.
    ks_bspt *z = ks_zeros_bs_tol(bs, 1e-9);
    auto r = records(z);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0]->t, 0.25, 1e-12);
    ks_db_bspt(&z);
    ks_db_bs(&bs);
}

TEST(SplineZeros, RandomSplinesRootsSubstituteBack)
{
    std::mt19937 rng(27);
    std::uniform_real_distribution<double> U(-1, 1);
    for (int trial = 0; trial < 60; ++trial) {
        const int m = 1 + trial % 5;
        const int n = 1 + trial % 4;
        std::vector<double> breaks{0};
        // Spans are at least 0.2 wide, far more than the 1e-6 step used below to probe signs
        // beside a root.
        for (int i = 0; i < n; ++i)
            breaks.push_back(breaks.back() + 0.2 + std::fabs(U(rng)));
        std::vector<double> vals;
        for (int i = 0; i < n + m; ++i)
            vals.push_back(U(rng));
        // The value sits at an interior knot only for degree 1 with two or more spans, as in trial
        // 10 (degree 1, 3 spans). Otherwise it is the end value or just a zero coefficient.
        if (trial % 7 == 3) // a root at an interior knot of a degree-1 spline
            vals[1] = 0.0;
        if (trial % 6 == 2) // a root at the start
            vals[0] = 0.0;
        ks_spline *bs = scalar(m, breaks, vals);
        const double tol = 1e-9;
        ks_bspt *z = ks_zeros_bs_tol(bs, tol);
        auto r = records(z);
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_LE(std::fabs(value(bs, r[i]->t)), 10 * tol) << trial;
            if (i) {
                EXPECT_LT(r[i - 1]->t, r[i]->t);
            }
            const double h = 1e-6;
            // Only simple crossings are probed, and a side is skipped when the probe would leave
            // the domain, as before a root at the start.
            if (r[i]->isolated && r[i]->order == 0) {
                if (r[i]->t - h > breaks.front()) {
                    EXPECT_EQ(r[i]->sign_before, value(bs, r[i]->t - h) > 0 ? 1 : -1) << trial;
                }
                if (r[i]->t + h < breaks.back()) {
                    EXPECT_EQ(r[i]->sign_after, value(bs, r[i]->t + h) > 0 ? 1 : -1) << trial;
                }
            }
        }
        // every sign change of a dense sampling holds a reported root
        const int N = 2000;
        // The loop above shows that reported parameters are roots; this one shows that crossings
        // are not missed. Two roots within one sampling step leave no sign change and go
        // unnoticed.
        double prev = value(bs, 0.0);
        for (int k = 1; k <= N; ++k) {
            const double t = breaks.back() * k / N;
            const double v = value(bs, t);
            if (prev * v < 0) {
                bool found = false;
                for (auto *x : r)
                    found = found || (x->t >= breaks.back() * (k - 1) / N - 1e-9 && x->t <= t + 1e-9);
                EXPECT_TRUE(found) << trial << " near " << t;
            }
            prev = v;
        }
        ks_db_bspt(&z);
        ks_db_bs(&bs);
    }
}

TEST(SplineZeros, DoubleRootOrders)
{
    // (t - 0.3)^2 (t - 0.7) as a cubic Bezier: 0.3 has order 1, 0.7 order 0.
    // Bezier points of p(t) = t^3 - 1.3 t^2 + 0.51 t - 0.063.
    const double a0 = -0.063, a1 = 0.51, a2 = -1.3, a3 = 1.0;
    // Power to Bezier form for a cubic; the last value is p(1) = 0.7^2 * 0.3 = 0.147.
    const double b0 = a0, b1 = a0 + a1 / 3, b2 = a0 + 2 * a1 / 3 + a2 / 3, b3 = a0 + a1 + a2 + a3;
    ks_spline *bs = scalar(3, {0, 1}, {b0, b1, b2, b3});
    ks_bspt *z = ks_zeros_bs_tol(bs, 1e-12);
    auto r = records(z);
    ASSERT_GE(r.size(), 1u);
    bool seen7 = false;
    for (auto *x : r) {
        EXPECT_LE(std::fabs(value(bs, x->t)), 1e-10);
        if (std::fabs(x->t - 0.7) < 1e-9) {
            seen7 = true;
            EXPECT_EQ(x->order, 0);
        }
        // Near a double root the value grows with the square of the offset: 1e-6 away it is about
        // 0.4e-12, still under the tolerance of 1e-12. Hence the wider window than at 0.7, and no
        // demand that 0.3 be found.
        if (std::fabs(x->t - 0.3) < 1e-6) {
            EXPECT_GE(x->order, 1);
        }
    }
    EXPECT_TRUE(seen7);
    ks_db_bspt(&z);
    ks_db_bs(&bs);
}

TEST(SplineZeros, RefusesBadInput)
{
    ks_spline *bs = scalar(2, {0, 1}, {-1, 2, -1});
    EXPECT_EQ(ks_zeros_bs_tol(nullptr, 1e-6), nullptr);
    EXPECT_EQ(ks_zeros_bs(nullptr), nullptr);
    EXPECT_EQ(ks_zeros_bs_tol(bs, NAN), nullptr);
    EXPECT_EQ(ks_zeros_bs_tol(bs, -1.0), nullptr);
    // Spoiling a coefficient comes last, so that the refusals above can only be due to the
    // arguments.
    bs->node0->next->Pw[0] = NAN;
    EXPECT_EQ(ks_zeros_bs_tol(bs, 1e-6), nullptr);
    ks_db_bs(&bs);
    ks_bspt *none = nullptr;
    EXPECT_EQ(ks_db_bspt(&none), 1);
    EXPECT_EQ(ks_db_bspt(nullptr), 1);
}

TEST(SplineZeros, RefusedAllocations)
{
    ks_spline *bs = scalar(3, {0, 0.5, 1}, {-1, 2, -2, 1, -0.5});
    ks_bspt *ref = ks_zeros_bs_tol(bs, 1e-9);
    const size_t want = records(ref).size();
    ASSERT_GE(want, 3u);
    ks_db_bspt(&ref);
    // Refuses allocation k and moves on until a run finishes without reaching the refused one,
    // which ends the loop. The spline is built before the counter exists, so the balance covers
    // only the search and its list.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_bspt *z = ks_zeros_bs_tol(bs, 1e-9);
        const bool refused = mem.refusals() > 0;
        if (refused)
            EXPECT_EQ(z, nullptr) << k;
        else
            EXPECT_EQ(records(z).size(), want);
        ks_db_bspt(&z);
        EXPECT_EQ(mem.allocations(), mem.frees()) << k;
        if (!refused)
            break;
    }
    ks_db_bs(&bs);
}

} // namespace
