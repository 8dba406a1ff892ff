// The refined least-squares cubic through points: a circular arc sampled at
// 50 points comes back as a cubic within the tolerance of the circle.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "least_squares/cubic_fit.h"
#include "ks_test.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

namespace {

TEST(CubicPointsLeastSquares, FiftyPointsOfACircleComeBackWithinTolerance)
{
    const double cx = 1.0, cy = -0.5, r = 2.0;
    for (double sweep : {1.5 * M_PI, 2.0 * M_PI}) {
        SCOPED_TRACE(sweep);
        std::vector<std::vector<double>> data;
        std::vector<double *> pts;
        for (int i = 0; i < 50; ++i) {
            const double a = sweep * i / 49;
            data.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        for (auto &p : data)
            pts.push_back(p.data());
        for (double tol : {1e-2, 1e-4}) {
            SCOPED_TRACE(tol);
            int err = -1;
            SplinePtr bs(ks_bs_cub_fit_lsq_pts(2, 50, pts.data(), nullptr, nullptr, tol, tol, 2,
                                               nullptr, &err));
            EXPECT_EQ(err, 0);
            ASSERT_NE(bs, nullptr);
            EXPECT_EQ(bs->m, 3);
            const double t0 = *bs->node0->t, t1 = *bs->noden->t;
            // Held to the first and last point.
            const std::vector<double> a = spline_derivative(bs.get(), t0);
            const std::vector<double> b = spline_derivative(bs.get(), t1, 0, -1);
            EXPECT_NEAR(a[0], data.front()[0], 1e-12);
            EXPECT_NEAR(a[1], data.front()[1], 1e-12);
            EXPECT_NEAR(b[0], data.back()[0], 1e-12);
            EXPECT_NEAR(b[1], data.back()[1], 1e-12);
            // Everywhere within the tolerance of the exact circle.
            double worst = 0;
            for (int i = 0; i <= 1000; ++i) {
                const std::vector<double> p = spline_derivative(bs.get(), t0 + (t1 - t0) * i / 1000);
                worst = std::max(worst, std::fabs(std::hypot(p[0] - cx, p[1] - cy) - r));
            }
            EXPECT_LT(worst, tol);
        }
    }
}

} // namespace
