// Degree elevation of splines with a very short span and of periodic
// splines: the raised spline passes the check and follows the original at
// 1,000 parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "curve/forms/degree_elevation.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

namespace {

// Largest distance between the two splines at 1,000 parameters over the
// domain of a, ends included.
double deviation(ks_spline *a, ks_spline *b)
{
    const double t0 = *a->node0->t, t1 = *a->noden->t;
    double worst = 0.0;
    // Dividing by 999 puts the first sample at t0 and the last at t1. b is evaluated at a's
    // parameters, so it must cover the same domain.
    for (int i = 0; i < 1000; ++i) {
        const double t = t0 + (t1 - t0) * i / 999.0;
        double P[3], Q[3];
        EXPECT_GE(ks_eval1_0(t, reinterpret_cast<ks_ob *>(a), P), 0);
        EXPECT_GE(ks_eval1_0(t, reinterpret_cast<ks_ob *>(b), Q), 0);
        worst = std::fmax(worst, std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) +
                                           (P[1] - Q[1]) * (P[1] - Q[1]) +
                                           (P[2] - Q[2]) * (P[2] - Q[2])));
    }
    return worst;
}

// Random points 16 across in storage form (weights in [0.6, 1.6]).
std::vector<double> points(int count, int rat, std::mt19937 &rng, int repeat_after = -1)
{
    std::uniform_real_distribution<double> c(-1.0, 1.0), w(0.6, 1.6);
    std::vector<double> pts;
    const int dimh = rat ? 4 : 3;
    for (int i = 0; i < count; ++i) {
        // With repeat_after = n, point i from n on copies point i - n, weight included, and draws
        // no random numbers. For n = 5 and count = 7, points 5 and 6 repeat points 0 and 1, the
        // wrap of a periodic spline of degree 2.
        if (repeat_after > 0 && i >= repeat_after) {
            const size_t from = static_cast<size_t>((i - repeat_after) * dimh);
            for (int e = 0; e < dimh; ++e)
                pts.push_back(pts[from + static_cast<size_t>(e)]);
            continue;
        }
        const double wt = rat ? w(rng) : 1.0;
        // x runs evenly from 0 to 16, so count must exceed 1; only y and z are random, within 4 of
        // zero.
        const double P[3] = {16.0 * i / (count - 1), 4.0 * c(rng), 4.0 * c(rng)};
        // Form -1 stores coordinates already multiplied by the weight, form 1 stores them plain;
        // both put the weight last.
        for (double x : P)
            pts.push_back(rat == -1 ? x * wt : x);
        if (rat)
            pts.push_back(wt);
    }
    return pts;
}

} // namespace

TEST(SplineElevationShortSpan, RaisedSplineKeepsItsShape)
{
    std::mt19937 rng(7);
    for (int m : {2, 3, 4})
        for (double at : {0.0, 0.25, 0.5, 1.0 - 1e-9})
            for (int rat : {0, 1, -1}) {
                std::vector<double> breaks = {0.0, 0.25, 0.5, 0.75, 1.0};
                // The short span is 1e-9 wide. For at = 0.25 the search bound 0.25 + 5e-10 lies
                // past 0.25, so 0.25 + 1e-9 goes in right after it. For the last case the bound 1
                // - 5e-10 is still below 1.0, so the value lands before 1.0 and the short span is
                // the final one.
                breaks.insert(std::upper_bound(breaks.begin(), breaks.end(), at + 1e-9 / 2),
                              at == 1.0 - 1e-9 ? at : at + 1e-9);
                // breaks holds one copy of each end; m - 1 more on each side clamp the spline. For
                // m = 2 that makes 8 knots and 8 - 2 + 1 = 7 points.
                std::vector<double> k(static_cast<size_t>(m - 1), 0.0);
                k.insert(k.end(), breaks.begin(), breaks.end());
                k.insert(k.end(), static_cast<size_t>(m - 1), 1.0);
                const int count = static_cast<int>(k.size()) - m + 1;
                SplinePtr bs(make_spline(3, m, rat, 0, k, points(count, rat, rng)));
                const std::string what = "m " + std::to_string(m) + " short span at " +
                                         std::to_string(at) + " rat " + std::to_string(rat);
                // The input must pass the check itself, or a failure after raising would say
                // nothing about the elevation.
                ASSERT_EQ(ks_check(reinterpret_cast<ks_ob *>(bs.get())), 0) << what;
                SplinePtr up(ks_bs_deg_up(bs.get()));
                ASSERT_TRUE(up) << what;
                EXPECT_EQ(up->m, m + 1) << what;
                EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(up.get())), 0) << what;
                // The tolerance is scaled by the 16 units the points span in x.
                EXPECT_LE(deviation(bs.get(), up.get()), 1e-9 * 16.0) << what;
            }
}

TEST(SplineElevationPeriodic, RaisedPeriodicSplineIsClosedAndKeepsItsShape)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> step(0.5, 1.5);
    for (int m : {2, 3, 4})
        for (int n : {m, m + 3})
            for (int rat : {0, 1, -1}) {
                std::vector<double> steps;
                for (int i = 0; i < n; ++i)
                    steps.push_back(step(rng));
                const std::vector<double> k = periodic_knot_vector(m, steps);
                SplinePtr bs(make_spline(3, m, rat, 2, k, points(n + m, rat, rng, n)));
                const std::string what = "m " + std::to_string(m) + " n " + std::to_string(n) +
                                         " rat " + std::to_string(rat);
                // Confirms that the input is recognised as periodic; without this the closed form
                // expected below would not show that periodicity was given up.
                ASSERT_EQ(ks_q_bsp(reinterpret_cast<ks_ob *>(bs.get()), KS_tol_knot, KS_tol_dist), 2)
                    << what;
                ASSERT_EQ(ks_check(reinterpret_cast<ks_ob *>(bs.get())), 0) << what;
                SplinePtr up(ks_bs_deg_up(bs.get()));
                ASSERT_TRUE(up) << what;
                // Clamped at the seam: closed, no longer periodic.
                EXPECT_EQ(ks_get_form_bs(up.get()), 1) << what;
                EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(up.get())), 0) << what;
                EXPECT_LE(deviation(bs.get(), up.get()), 1e-9) << what;
            }
}
