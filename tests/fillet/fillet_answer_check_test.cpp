// The measures the fillet calls check their answers by, against exact
// geometry: feet on a torus (local from a hint, and global when the hint
// leads to no foot), and the circle through two contacts on their normals.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "../support/spline_fixtures.h"
#include "analytic_surfaces.h"
#include "eval/curve_eval.h"
#include "fillet/common/fillet_answer_check_internal.h"
#include "ks_test.h"
#include "object/parametric/parametric.h"

namespace {

// Distance from P to the torus about z with radii R and r.
double torus_distance(const double *P, double R, double r)
{
    const double rho = std::hypot(P[0], P[1]);
    return std::fabs(std::hypot(rho - R, P[2]) - r);
}

TEST(FilletAnswerCheck, FeetOnATorusMeetItsDistance)
{
    const double R = 2.0, r = 0.5;
    SurfacePtr t = anasrf::torus(R, r);
    ASSERT_NE(t, nullptr);
    const struct {
        double P[3];
        bool hint;
    } cases[] = {
        {{2.3, 0.4, 0.2}, true},    {{2.3, 0.4, 0.2}, false},  {{0.2, -2.9, -0.3}, true},
        {{-1.2, 1.1, 0.05}, false}, {{2.5, 0.0, 0.0}, true},   {{0.0, 0.0, 3.0}, false},
    };
    for (const auto &c : cases) {
        double uv[2], F[3];
        // The hint: a far corner of the domain, so the local search either
        // finds the foot or hands over to the global one.
        const double hint[2] = {0.9, 0.1};
        const double d = ks::fillet_foot_distance(t.get(), c.P, c.hint ? hint : nullptr, uv, F);
        ASSERT_GE(d, 0.0);
        EXPECT_NEAR(d, torus_distance(c.P, R, r), 1e-7) << c.P[0] << " " << c.P[1] << " " << c.P[2];
        double G[3];
        ASSERT_GE(ks_eval2_0(uv[0], uv[1], reinterpret_cast<ks_ob *>(t.get()), G), 0);
        EXPECT_NEAR(std::hypot(G[0] - F[0], std::hypot(G[1] - F[1], G[2] - F[2])), 0.0, 1e-12);
    }
    const double bad[3] = {NAN, 0.0, 0.0};
    double uv[2], F[3];
    EXPECT_LT(ks::fillet_foot_distance(t.get(), bad, nullptr, uv, F), 0.0);
    EXPECT_LT(ks::fillet_foot_distance(nullptr, cases[0].P, nullptr, uv, F), 0.0);
}

TEST(FilletAnswerCheck, CircleThroughContactsOnTheirNormals)
{
    // A circle of radius 0.7 about (1, 2, 3) in a tilted plane: contacts
    // at two angles, normals pointing away from the centre at any length.
    const double C[3] = {1, 2, 3}, e1[3] = {0.6, 0.8, 0}, e2[3] = {0, 0, 1}, rad = 0.7;
    double A[3], B[3], NA[3], NB[3];
    for (int k = 0; k < 3; ++k) {
        const double ca = std::cos(0.3), sa = std::sin(0.3), cb = std::cos(2.1), sb = std::sin(2.1);
        NA[k] = 3.0 * (ca * e1[k] + sa * e2[k]);
        NB[k] = -0.5 * (cb * e1[k] + sb * e2[k]);
        A[k] = C[k] + rad * (ca * e1[k] + sa * e2[k]);
        B[k] = C[k] + rad * (cb * e1[k] + sb * e2[k]);
    }
    double X[3], radius = 0.0, gap = 1.0;
    ASSERT_TRUE(ks::fillet_contact_circle(A, NA, B, NB, X, &radius, &gap));
    EXPECT_NEAR(radius, rad, 1e-12);
    EXPECT_NEAR(gap, 0.0, 1e-12);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(X[k], C[k], 1e-12);
    // Lines that miss each other say by how much.
    const double shift[3] = {0.8 * 0.05, -0.6 * 0.05, 0.0}; // across both normals' plane
    for (int k = 0; k < 3; ++k)
        B[k] += shift[k];
    ASSERT_TRUE(ks::fillet_contact_circle(A, NA, B, NB, X, &radius, &gap));
    EXPECT_NEAR(gap, 0.05, 1e-12);
    // Parallel normals have no such circle.
    EXPECT_FALSE(ks::fillet_contact_circle(A, NA, B, NA, X, &radius, nullptr));
}

} // namespace


namespace {

// The walker meets the general evaluator on splines of every storage form,
// periodic and with empty spans, at rising parameters and after a step
// back.
TEST(FilletAnswerCheck, SplineWalkerMeetsTheEvaluator)
{
    std::mt19937 rng(15101);
    for (int k = 0; k < 60; ++k) {
        const int dim = 2 + k % 2, m = 1 + k % 4, rat = k % 3 == 0 ? 0 : (k % 3 == 1 ? 1 : -1), form = (k / 3) % 3;
        ks_spline *bs = random_form_spline(rng, dim, m, rat, form, 6);
        ASSERT_NE(bs, nullptr);
        const double t0 = *bs->node0->t, t1 = *bs->noden->t;
        ks::SplineWalker walk(bs);
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i <= 40; ++i) {
                const double t = t0 + (t1 - t0) * i / 40.0;
                double P[3], Q[4];
                ASSERT_TRUE(walk.at(t, P));
                ASSERT_GE(ks_eval_bs_0(t, reinterpret_cast<ks_ob *>(bs), Q), 0);
                for (int d = 0; d < dim; ++d)
                    EXPECT_NEAR(P[d], Q[d], 1e-12 * (1 + std::fabs(Q[d]))) << "spline " << k << " t " << t;
            }
        ks_db_bs(&bs);
    }
}

} // namespace
