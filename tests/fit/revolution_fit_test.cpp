// Surfaces of revolution by fitting: the sweep circle or arc replaced by a
// non-rational cubic within a tolerance, and the full turn on a circle
// parametrised nearly by arc length.  Points are checked against the exact
// surface of revolution: their distance from the axis and their height.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "curve/conics/lines_circles.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "least_squares/revolution_fit.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "owned_objects.h"

namespace {

struct Domain {
    double u0, u1, v0, v1;
};
Domain domain(const ks_surface *s) { return {*s->node0->u, *s->noden->u, *s->node0->v, *s->noden->v}; }

std::vector<double> at(ks_surface *s, double u, double v)
{
    std::vector<double> P(3, NAN);
    ks_eval_srf_0(u, v, s, P.data());
    return P;
}

// 400 random samples of the domain plus its corners.
std::vector<std::pair<double, double>> samples(const ks_surface *s, int n = 400)
{
    const Domain d = domain(s);
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> U(d.u0, d.u1), W(d.v0, d.v1);
    std::vector<std::pair<double, double>> out = {{d.u0, d.v0}, {d.u1, d.v0}, {d.u0, d.v1}, {d.u1, d.v1}};
    for (int k = 0; k < n; ++k)
        out.emplace_back(U(rng), W(rng));
    return out;
}

// Distance from the z axis.
double rho(const std::vector<double> &X) { return std::hypot(X[0], X[1]); }

const double kP[3] = {0, 0, 0}, kD[3] = {0, 0, 1};

TEST(RevolutionFitApproximated, FullTurnWithinTheTolerance)
{
    // A profile segment at distance 2 from the axis: the exact sweep is the
    // cylinder of radius 2 over z in [0, 3].
    const double A[3] = {2, 0, 0}, B[3] = {2, 0, 3};
    SplinePtr profile(ks_bs_line_2pt(A, B, 3));
    ASSERT_NE(profile, nullptr);
    int err = -1;
    SurfacePtr exact(ks_srf_rev_fit(profile.get(), kP, kD, 0, 0.0, &err));
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(exact->stype, KS_SRF_REV);
    EXPECT_NE(exact->ratv, 0);
    for (double tol : {0.1, 0.01, 0.001, 1e-4}) {
        for (int tr : {0, 1}) {
            err = -1;
            SurfacePtr s(ks_srf_rev_fit(profile.get(), kP, kD, tr, tol, &err));
            ASSERT_NE(s, nullptr) << tol;
            EXPECT_EQ(err, 0);
            EXPECT_EQ(s->stype, 0) << tol;
            EXPECT_EQ(s->ratu + s->ratv, 0) << tol;
            EXPECT_EQ(tr ? s->mu : s->mv, 3) << tol;
            for (auto [u, v] : samples(s.get())) {
                const std::vector<double> X = at(s.get(), u, v);
                EXPECT_LT(std::fabs(rho(X) - 2.0), tol) << tol << " " << u << " " << v;
                EXPECT_GT(X[2], -1e-12);
                EXPECT_LT(X[2], 3.0 + 1e-12);
            }
            // The circle starts at (1, 0) of its plane, which takes the
            // profile point R = (2, 0, 0) to D x R = (0, 2, 0); the sweep
            // closes there.
            const Domain d = domain(s.get());
            const std::vector<double> X0 = at(s.get(), d.u0, d.v0);
            const std::vector<double> X1 = tr ? at(s.get(), d.u1, d.v0) : at(s.get(), d.u0, d.v1);
            EXPECT_NEAR(X0[0], 0.0, 1e-9);
            EXPECT_NEAR(X0[1], 2.0, 1e-9);
            EXPECT_NEAR(X1[0], 0.0, 1e-9);
            EXPECT_NEAR(X1[1], 2.0, 1e-9);
        }
    }
}

TEST(RevolutionFitApproximated, FarFromTheAxisTheSurfaceStillKeepsTheTolerance)
{
    // The circle is fitted on radius 1; at distance 10 its deviation would
    // grow tenfold if it were not held tighter.
    const double A[3] = {10, 0, 0}, B[3] = {12, 0, 1};
    SplinePtr profile(ks_bs_line_2pt(A, B, 3));
    for (double tol : {0.1, 0.01}) {
        int err = -1;
        SurfacePtr s(ks_srf_rev_fit(profile.get(), kP, kD, 0, tol, &err));
        ASSERT_NE(s, nullptr);
        for (auto [u, v] : samples(s.get())) {
            const std::vector<double> X = at(s.get(), u, v);
            EXPECT_LT(std::fabs(rho(X) - (10.0 + 2.0 * X[2])) / std::sqrt(5.0), tol) << tol;
        }
    }
}

TEST(RevolutionFitApproximated, TransposedKeepsTheNormalSide)
{
    const double A[3] = {1, 0, 0}, B[3] = {2, 0, 2};
    SplinePtr profile(ks_bs_line_2pt(A, B, 3));
    int err = -1;
    SurfacePtr s(ks_srf_rev_fit(profile.get(), kP, kD, 0, 0.001, &err));
    SurfacePtr t(ks_srf_rev_fit(profile.get(), kP, kD, 1, 0.001, &err));
    ASSERT_NE(s, nullptr);
    ASSERT_NE(t, nullptr);
    const Domain ds = domain(s.get()), dt = domain(t.get());
    double Xs[3], Xt[3], Ns[3], Nt[3];
    ks_eval_srf_0_n(0.5 * (ds.u0 + ds.u1), ds.v0, s.get(), Xs, Ns);
    ks_eval_srf_0_n(dt.u0, 0.5 * (dt.v0 + dt.v1), t.get(), Xt, Nt);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(Xs[i], Xt[i], 1e-9);
    EXPECT_GT(Ns[0] * Nt[0] + Ns[1] * Nt[1] + Ns[2] * Nt[2], 0.0);
}

TEST(RevolutionFitApproximated, SegmentBetweenItsAngles)
{
    const double A[3] = {1.5, 0, 0}, B[3] = {1.5, 0, 2};
    SplinePtr profile(ks_bs_line_2pt(A, B, 3));
    for (int tr : {0, 1}) {
        for (double a1 : {1.2, -2.5}) {
            int err = -1;
            const double tol = 0.001;
            SurfacePtr s(ks_srf_rev_seg_fit(profile.get(), kP, kD, 0.0, a1, tr, tol, &err));
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(s->stype, 0);
            EXPECT_EQ(s->ratu + s->ratv, 0);
            const Domain d = domain(s.get());
            const std::vector<double> X0 = at(s.get(), d.u0, d.v0);
            const std::vector<double> X1 = tr ? at(s.get(), d.u1, d.v0) : at(s.get(), d.u0, d.v1);
            const std::vector<double> &start = tr ? X1 : X0; // transposing reverses the arc
            const std::vector<double> &end = tr ? X0 : X1;
            EXPECT_NEAR(start[0], 1.5, 1e-9);
            EXPECT_NEAR(start[1], 0.0, 1e-9);
            EXPECT_NEAR(std::atan2(std::fabs(end[1]), end[0]), std::fabs(a1), 1e-9);
            for (auto [u, v] : samples(s.get())) {
                const std::vector<double> X = at(s.get(), u, v);
                EXPECT_LT(std::fabs(rho(X) - 1.5), tol);
                // Inside the swept angle, on the side the end lies on.
                const double ang = std::atan2(X[1] * (end[1] > 0 ? 1 : -1), X[0]);
                EXPECT_GT(ang, -1e-6);
                EXPECT_LT(ang, std::fabs(a1) + 1e-6);
            }
        }
    }
    // No sweep: no arc.
    int err = -1;
    EXPECT_EQ(ks_srf_rev_seg_fit(profile.get(), kP, kD, 0.4, 0.4, 0, 0.001, &err), nullptr);
    EXPECT_EQ(err, 1);
}

TEST(RevolutionFitArcLength, FullTurnFromTheGivenAngle)
{
    const double A[3] = {2, 0, 0}, B[3] = {2, 0, 3};
    SplinePtr profile(ks_bs_line_2pt(A, B, 3));
    const double a = 0.7;
    int err = -1;
    SurfacePtr s(ks_srf_arclen_rev_fit(profile.get(), kP, kD, a, 0, &err));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(s->stype, KS_SRF_REV);
    const Domain d = domain(s.get());
    // A circle on [0, 1] scaled by the profile's distance 2.
    EXPECT_NEAR(d.v0, 0.0, 1e-12);
    EXPECT_NEAR(d.v1, 2.0, 1e-12);
    EXPECT_NEAR(d.u1 - d.u0, 3.0, 1e-12);
    for (auto [u, v] : samples(s.get()))
        EXPECT_NEAR(rho(at(s.get(), u, v)), 2.0, 1e-9);
    // v = 0: the profile point R = (2, 0, 0) taken to -sin(a) D x R +
    // cos(a) R, at both ends of the closed sweep.
    for (double v : {d.v0, d.v1}) {
        const std::vector<double> X = at(s.get(), d.u0, v);
        EXPECT_NEAR(X[0], 2.0 * std::cos(a), 1e-9);
        EXPECT_NEAR(X[1], -2.0 * std::sin(a), 1e-9);
        EXPECT_NEAR(X[2], 0.0, 1e-12);
    }
    // Nearly arc length: the speed along v stays close to constant (the
    // circle's length is 4 pi over a v range of 2).
    double lo = 1e300, hi = 0.0;
    for (int k = 0; k <= 240; ++k) {
        double P[3], Su[3], Sv[3];
        ks_eval_srf_1(d.u0, d.v0 + (d.v1 - d.v0) * k / 240.0, s.get(), P, Su, Sv);
        const double sp = std::sqrt(Sv[0] * Sv[0] + Sv[1] * Sv[1] + Sv[2] * Sv[2]);
        lo = std::fmin(lo, sp);
        hi = std::fmax(hi, sp);
    }
    EXPECT_NEAR(lo, 2.0 * M_PI, 0.05 * 2.0 * M_PI);
    EXPECT_NEAR(hi, 2.0 * M_PI, 0.05 * 2.0 * M_PI);
}

TEST(RevolutionFitArcLength, TransposeOnlyTransposes)
{
    const double A[3] = {1, 0, 0}, B[3] = {2, 0, 2};
    SplinePtr profile(ks_bs_line_2pt(A, B, 3));
    int err = -1;
    SurfacePtr s(ks_srf_arclen_rev_fit(profile.get(), kP, kD, -1.1, 0, &err));
    SurfacePtr t(ks_srf_arclen_rev_fit(profile.get(), kP, kD, -1.1, 1, &err));
    ASSERT_NE(s, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->stype, KS_SRF_REV);
    const Domain ds = domain(s.get()), dt = domain(t.get());
    EXPECT_NEAR(ds.u0, dt.v0, 1e-12);
    EXPECT_NEAR(ds.u1, dt.v1, 1e-12);
    EXPECT_NEAR(ds.v0, dt.u0, 1e-12);
    EXPECT_NEAR(ds.v1, dt.u1, 1e-12);
    for (auto [u, v] : samples(s.get(), 100)) {
        double Xs[3], Xt[3], Ns[3], Nt[3];
        ks_eval_srf_0_n(u, v, s.get(), Xs, Ns);
        ks_eval_srf_0_n(v, u, t.get(), Xt, Nt);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(Xs[i], Xt[i], 1e-9);
            // The same sweep with u and v exchanged: the normal flips.
            EXPECT_NEAR(Ns[i], -Nt[i], 1e-9);
        }
    }
}

TEST(RevolutionFitArcLength, Failures)
{
    const double A[3] = {1, 0, 0}, B[3] = {2, 0, 2}, Z[3] = {0, 0, 0};
    SplinePtr profile(ks_bs_line_2pt(A, B, 3));
    const double a2[2] = {1, 0}, b2[2] = {2, 2};
    SplinePtr flat(ks_bs_line_2pt(a2, b2, 2));
    int err = -1;
    EXPECT_EQ(ks_srf_arclen_rev_fit(nullptr, kP, kD, 0.0, 0, &err), nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_srf_arclen_rev_fit(profile.get(), kP, Z, 0.0, 0, &err), nullptr);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(ks_srf_arclen_rev_fit(flat.get(), kP, kD, 0.0, 0, &err), nullptr);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(ks_srf_arclen_rev_fit(profile.get(), kP, kD, NAN, 0, &err), nullptr);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_srf_arclen_rev_fit(profile.get(), kP, kD, INFINITY, 1, &err), nullptr);
    EXPECT_EQ(err, 1);
}

// Each allocation refused in turn: null with an error code and nothing
// left allocated, until a run meets no refusal.
template <class Make> void expect_refusals_fail(Make make, const char *what)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        int err = 0;
        ks_surface *s = make(&err);
        const bool refused = mem.refusals() != 0;
        mem.fail_once(-1);
        if (!refused) {
            EXPECT_NE(s, nullptr) << what;
            EXPECT_EQ(err, 0) << what;
            ks_db_srf(&s);
            EXPECT_EQ(mem.live(), 0u) << what;
            break;
        }
        if (s) {
            // A refusal that fell on a cache the construction may do without.
            EXPECT_EQ(err, 0) << what << " " << k;
            ks_db_srf(&s);
        } else {
            EXPECT_NE(err, 0) << what << " " << k;
        }
        EXPECT_EQ(mem.live(), 0u) << what << " " << k;
    }
}

TEST(RevolutionFitMemory, RefusedAllocations)
{
    const double A[3] = {1, 0, 0}, B[3] = {2, 0, 2};
    SplinePtr profile(ks_bs_line_2pt(A, B, 3));
    for (int tr : {0, 1}) {
        expect_refusals_fail([&](int *err) { return ks_srf_rev_fit(profile.get(), kP, kD, tr, 0.01, err); },
                             "approximated full turn");
        expect_refusals_fail(
            [&](int *err) { return ks_srf_rev_seg_fit(profile.get(), kP, kD, 0.0, 2.0, tr, 0.01, err); },
            "approximated segment");
        expect_refusals_fail([&](int *err) { return ks_srf_arclen_rev_fit(profile.get(), kP, kD, 0.3, tr, err); },
                             "arc-length full turn");
    }
}

} // namespace
