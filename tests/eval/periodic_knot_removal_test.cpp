// Removing a knot near the seam of a periodic spline: the spline keeps its
// periodic layout, passes the check and follows the original at 1,000
// parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "eval/knot_insertion.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

// Builds two equal splines from one set of random data for a mix of degree, size, rationality and
// knot position, and changes only the second. A knot goes in through ks_bs_add_knot, its node is
// looked up by value and handed over in bs->node, and ks_bs_rem_knot takes it out again. The
// untouched spline is then the reference for the sampled points. The seed is fixed but the
// generator runs on through the loops, so altering the loop lists changes the data of later cases.
TEST(PeriodicKnotRemoval, InsertedKnotNearTheSeamComesOutAgain)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> step(0.5, 1.5), c(-4.0, 4.0), w(0.6, 1.6);
    for (int m : {2, 3, 4})
        for (int n : {m > 2 ? m - 1 : 2, m, m + 3})
            for (int rat : {0, 1})
                for (double f : {0.03, 0.5, 0.97}) {
                    std::vector<double> steps;
                    for (int i = 0; i < n; ++i)
                        steps.push_back(step(rng));
                    const std::vector<double> k = periodic_knot_vector(m, steps);
                    const int dimh = rat ? 4 : 3;
                    std::vector<double> pts;
                    // The last m points repeat the first m. Copying from i - n in turn also works
                    // when n is m - 1: with m = 3 and n = 2, points 2 and 3 copy 0 and 1, and
                    // point 4 copies point 2, itself a copy of 0.
                    for (int i = 0; i < n + m; ++i) {
                        if (i >= n) {
                            for (int e = 0; e < dimh; ++e)
                                pts.push_back(pts[static_cast<size_t>((i - n) * dimh + e)]);
                            continue;
                        }
                        pts.insert(pts.end(), {3.0 * i + c(rng), c(rng), c(rng)});
                        if (rat)
                            pts.push_back(w(rng));
                    }
                    const std::string what = "m " + std::to_string(m) + " n " + std::to_string(n) +
                                             " rat " + std::to_string(rat) + " at " + std::to_string(f);
                    SplinePtr orig(make_spline(3, m, rat, 2, k, pts));
                    SplinePtr bs(make_spline(3, m, rat, 2, k, pts));
                    ks_ob *ob = reinterpret_cast<ks_ob *>(bs.get());
                    ASSERT_EQ(ks_q_bsp(ob, KS_tol_knot, KS_tol_dist), 2) << what;
                    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
                    const double t = t0 + f * (t1 - t0);
                    ASSERT_EQ(ks_bs_add_knot(t, 1, bs.get(), KS_tol_knot), 1) << what;
                    // Exact comparison finds the new node only if the insertion stored t
                    // unchanged; otherwise the walk ends at null and the assertion below stops the
                    // test.
                    ks_cnode *c0 = bs->node0;
                    while (c0 && *c0->t != t)
                        c0 = c0->next;
                    ASSERT_NE(c0, nullptr) << what;
                    bs->node = c0;
                    EXPECT_EQ(ks_bs_rem_knot(bs.get(), 1e-9, 1), 1) << what;
                    EXPECT_EQ(bs->n, n) << what;
                    EXPECT_EQ(ks_q_bsp(ob, KS_tol_knot, KS_tol_dist), 2) << what;
                    EXPECT_EQ(ks_check(ob), 0) << what;
                    double worst = 0.0;
                    for (int i = 0; i < 1000; ++i) {
                        // Dividing by 999 puts the first sample on t0 and the last on t1, so both
                        // sides of the seam are compared.
                        const double u = t0 + (t1 - t0) * i / 999.0;
                        double P[3], Q[3];
                        ks_eval1_0(u, reinterpret_cast<ks_ob *>(orig.get()), P);
                        ks_eval1_0(u, ob, Q);
                        worst = std::fmax(worst, std::fabs(P[0] - Q[0]) + std::fabs(P[1] - Q[1]) +
                                                     std::fabs(P[2] - Q[2]));
                    }
                    EXPECT_LT(worst, 1e-8) << what;
                }
}
