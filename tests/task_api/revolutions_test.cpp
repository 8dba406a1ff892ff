// Surfaces of revolution: every point keeps its profile point's height and
// distance from the axis, the sweep is cut to a full turn, the exact path
// maps v onto the angles, and the approximate path follows the unit arc
// through F + x (N x R) + y R.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "object/model/array_layouts.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"
#include "task_api/curves/arcs.h"
#include "task_api/surface_build/revolutions.h"

namespace {

using Revolutions = BalancedMemoryTest;
constexpr double kPi = 3.141592653589793;

ks_spline *profile() { return plain_bezier(3, {{1, 0, 0}, {2, 0, 1}, {1, 0, 2}}); }

struct Domain {
    double u0, v0, u1, v1;
};

Domain domain(ks_surface *s)
{
    double d[4] = {0, 0, 0, 0};
    EXPECT_EQ(ks_domain(s, d), 0);
    return {d[0], d[1], d[2], d[3]};
}

// Every sampled point keeps the radius and height of the profile point at
// the same u, within tol.
void expect_on_revolution(ks_surface *s, ks_spline *p, double tol, const char *what)
{
    const Domain d = domain(s);
    for (int i = 0; i <= 6; ++i)
        for (int j = 0; j <= 12; ++j) {
            const double u = d.u0 + (d.u1 - d.u0) * i / 6, v = d.v0 + (d.v1 - d.v0) * j / 12;
            double P[3], X[3];
            ASSERT_GE(ks_eval2_0(u, v, s, P), 0);
            ASSERT_GE(ks_eval1_0(u, p, X), 0);
            EXPECT_NEAR(std::hypot(P[0], P[1]), std::hypot(X[0], X[1]), tol) << what << " " << i << " " << j;
            EXPECT_NEAR(P[2], X[2], 1e-9) << what << " " << i << " " << j;
        }
}

TEST_F(Revolutions, ExactSweepIsCutToAFullTurnAndMappedOntoTheAngles)
{
    ks_spline *p = profile();
    double A[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    struct Case {
        const char *what;
        double a0, a1, v0, v1;
    } cases[] = {
        {"0 to 7 cut to 2 pi", 0, 7, 0, 2 * kPi},
        {"quarter turn", 0.5, 0.5 + kPi / 2, 0.5, 0.5 + kPi / 2},
        {"falling sweep", 1, 0.5, -1, -0.5},
    };
    for (const Case &c : cases) {
        ks_surface *s = nullptr;
        ASSERT_EQ(KSI_createSurfaceRevolution(p, A, N, c.a0, c.a1, 0.001, 3, 0, 1, &s), 0) << c.what;
        EXPECT_EQ(s->stype, 0) << c.what;
        EXPECT_EQ(s->mv, 3) << c.what;
        const Domain d = domain(s);
        EXPECT_NEAR(d.v0, c.v0, 1e-12) << c.what;
        EXPECT_NEAR(d.v1, c.v1, 1e-12) << c.what;
        expect_on_revolution(s, p, 1e-9, c.what);
        ks_db_srf(&s);
    }
    ks_delete(reinterpret_cast<ks_ob **>(&p));
}

TEST_F(Revolutions, ApproximateFullTurnFollowsTheUnitArc)
{
    ks_spline *p = profile();
    double A[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    ks_surface *s = nullptr;
    ASSERT_EQ(KSI_createSurfaceRevolution(p, A, N, 0, 2 * kPi, 0.001, 3, 0, 0, &s), 0);
    EXPECT_EQ(s->nv, static_cast<int>(2 * kPi / std::acos(0.999)) + 1);
    expect_on_revolution(s, p, 2e-3 * 2, "approximate");
    // Each point is F + x (N x R) + y R with the arc's own (x, y).
    ks_spline *arc = nullptr;
    ASSERT_EQ(KSI_createArc2d(0, 2 * kPi, 3, 0, 0.001, &arc), 0);
    const Domain d = domain(s);
    for (int j = 0; j <= 8; ++j) {
        const double v = d.v0 + (d.v1 - d.v0) * j / 8;
        double P[3], xy[2];
        ASSERT_GE(ks_eval2_0(d.u0, v, s, P), 0);
        ASSERT_GE(ks_eval1_0(v, arc, xy), 0);
        // Profile start (1, 0, 0): F = 0, R = (1, 0, 0), N x R = (0, 1, 0).
        EXPECT_NEAR(P[0], xy[1], 1e-9) << j;
        EXPECT_NEAR(P[1], xy[0], 1e-9) << j;
        EXPECT_NEAR(P[2], 0, 1e-9) << j;
    }
    double P[3];
    ASSERT_GE(ks_eval2_0(d.u0, d.v0, s, P), 0);
    EXPECT_NEAR(P[0], 1, 1e-9) << "angle 0 reproduces the profile";
    EXPECT_NEAR(P[1], 0, 1e-9);
    ks_delete(reinterpret_cast<ks_ob **>(&arc));
    ks_db_srf(&s);
    ks_delete(reinterpret_cast<ks_ob **>(&p));
}

TEST_F(Revolutions, Codes)
{
    ks_spline *p = profile();
    double A[3] = {0, 0, 0}, N[3] = {0, 0, 1}, tiny[3] = {0, 0, 1e-4};
    ks_surface *s = reinterpret_cast<ks_surface *>(p);
    EXPECT_EQ(KSI_createSurfaceRevolution(p, A, N, 0, 1, 0.001, 3, 0, 1, nullptr), -1);
    EXPECT_EQ(KSI_createSurfaceRevolution(nullptr, A, N, 0, 1, 0.001, 3, 0, 1, &s), -2);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(KSI_createSurfaceRevolution(p, A, tiny, 0, 1, 0.001, 3, 0, 1, &s), -3);
    EXPECT_EQ(KSI_createSurfaceRevolution(p, A, N, 0, 1, 0.001, 2, 0, 0, &s), -4) << "no arc of kind 2";
    EXPECT_EQ(s, nullptr);
    ks_delete(reinterpret_cast<ks_ob **>(&p));
}

// Both roads read every profile point as three coordinates (the exact fit
// and the arc road's F + x (N x R) + y R): a profile of another dimension is
// refused as a bad profile before anything is built.  The 2-D profile on the
// arc road is what the old code read 8 bytes past the point block for (a
// fault AddressSanitizer reports in the test build).
TEST_F(Revolutions, ProfileThatIsNotThreeDimensionalIsRefused)
{
    struct Case {
        const char *what;
        int dim;
        int kind, exact;
    };
    const Case cases[] = {
        {"2-D profile, arc road (kind 1)", 2, 1, 1},
        {"2-D profile, arc road (exact clear)", 2, 3, 0},
        {"2-D profile, exact road", 2, 3, 1},
        {"1-D profile, arc road", 1, 1, 0},
        {"4-D profile, exact road", 4, 3, 1},
    };
    double A[3] = {1, 1, 1}, N[3] = {1, 1, 1};
    {
        // A 2-D quadratic of two spans on the arc road, one span of arc.
        static const double kn[5] = {0, 0, 0.5, 1.5, 1.5};
        static const double P[8] = {0, 0, 1, 2, 2, -1, 3, 0};
        int st = 0;
        ks_spline *p = ks_bs_array(2, 2, kn, 0, P, 2, 0, &st);
        ASSERT_NE(p, nullptr);
        ks_surface *s = reinterpret_cast<ks_surface *>(p);
        EXPECT_EQ(KSI_createSurfaceRevolution(p, A, N, 1.0, 0.5, 0.5, 1, 1, 1, &s), -2);
        EXPECT_EQ(s, nullptr);
        ks_delete(reinterpret_cast<ks_ob **>(&p));
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<double>> pts = {{0, 0, 0, 0}, {1, 2, 0, 0}, {2, -1, 0, 0}};
        for (auto &P : pts)
            P.resize(static_cast<size_t>(c.dim));
        ks_spline *p = plain_bezier(c.dim, pts);
        ASSERT_NE(p, nullptr);
        ks_surface *s = reinterpret_cast<ks_surface *>(p);
        EXPECT_EQ(KSI_createSurfaceRevolution(p, A, N, 1.0, 0.5, 0.5, c.kind, 1, c.exact, &s), -2);
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(p->dim, c.dim);
        ks_delete(reinterpret_cast<ks_ob **>(&p));
    }
}

} // namespace

namespace {

TEST_F(Revolutions, RefusedAllocationsLeaveNothing)
{
    ks_spline *p = profile();
    ks_box(p);
    double A[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    for (int exact = 0; exact < 2; ++exact)
        for (long k = 0;; ++k) {
            const size_t live = mem.live();
            mem.fail_once(k);
            ks_surface *s = nullptr;
            const int code = KSI_createSurfaceRevolution(p, A, N, 0, 2, 0.01, 3, 0, exact, &s);
            if (mem.refusals() == 0) {
                ASSERT_EQ(code, 0);
                ks_db_srf(&s);
                break;
            }
            if (code == 0) {
                ASSERT_NE(s, nullptr);
                ks_db_srf(&s);
            } else {
                EXPECT_EQ(s, nullptr) << exact << " " << k;
            }
            EXPECT_EQ(mem.live(), live) << exact << " " << k << " code " << code;
        }
    mem.fail_once(-1);
    ks_delete(reinterpret_cast<ks_ob **>(&p));
}

} // namespace
