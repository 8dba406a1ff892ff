// Plane crossings of curves on surfaces and of two surfaces, checked against
// the geometry the test surfaces are built from.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "analytic_surfaces.h"
#include "object/model/attributes.h"
#include "object/model/eval_records.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "surface_intersect/analytic/plane_crossings.h"

namespace {

constexpr double kTol = 1e-7;

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double plane_dist(const double *X, const double *P, const double *N)
{
    return (X[0] - P[0]) * N[0] + (X[1] - P[1]) * N[1] + (X[2] - P[2]) * N[2];
}

// A curve owning the one spline bs, with its form set.
CurvePtr one_spline_curve(ks_spline *bs, int form)
{
    ks_curve *c = ks_bld_crv(bs->dim);
    bs->next = bs->prev = bs;
    c->bs0 = c->bs = bs;
    c->nbs = 1;
    ks_set_form_crv_value(c, form);
    return CurvePtr(c);
}

// The line v = 0.5 of the unit cylinder (x^2 + y^2 = 1, z = v), once around
// in u: as a 2-D spline over t in [0, 1] with (u, v) = (t, 0.5).
ks_spline *around_cylinder()
{
    return make_spline(2, 1, {0, 1}, {{0, 0.5}, {1, 0.5}});
}

// The plane through the z axis at angle a from the x axis.
struct AxialPlane {
    double P[3] = {0, 0, 0};
    double N[3];
    explicit AxialPlane(double a) : N{-std::sin(a), std::cos(a), 0} {}
};

// The uv plane S(u, v) = (u, v, 0) over [-5, 5] x [-1, 1] and a cubic uv
// curve (x(t), 0) with x(t) = 5t - t^3 over [-2, 2]: against the plane x = 0
// the residual is t^3 - 5t, whose Newton steps from t = 1 alternate between
// 1 and -1 around the root t = 0.
SurfacePtr uv_plane()
{
    return srftest::surface(3, 1, 1, {-5, 5}, {-1, 1},
                            {-5, -1, 0, 5, -1, 0, -5, 1, 0, 5, 1, 0});
}

ks_spline *oscillating_curve()
{
    return make_spline(2, 3, {-2, -2, -2, 2, 2, 2},
                       {{-2, 0}, {-34.0 / 3, 0}, {34.0 / 3, 0}, {2, 0}});
}

} // namespace

// ----------------------------------------------------- curve crossings

TEST(PlaneCrossingCurve, ClosedCurveJumpsOverItsEnd)
{
    // The crossing lies at angle 0.05, just past the end of the curve
    // (angle 2 pi); from t = 0.95 the steps leave the domain at t = 1.
    SurfacePtr cyl = srftest::cylinder();
    const double a = 0.05;
    AxialPlane pl(a);
    const double truth[3] = {std::cos(a), std::sin(a), 0.5};

    CurvePtr closed = one_spline_curve(around_cylinder(), 1);
    double t = 0.95, uv[2], X[3];
    const int rc = ks_x_pecrv_pln_it(cyl.get(), closed.get(), &t, pl.P, pl.N, uv, X, kTol);
    EXPECT_GT(rc, 2) << "clamped at the end, jumped, converged";
    EXPECT_GT(t, 0.0);
    EXPECT_LT(t, 0.1);
    EXPECT_DOUBLE_EQ(uv[0], t);
    EXPECT_DOUBLE_EQ(uv[1], 0.5);
    EXPECT_LT(std::fabs(plane_dist(X, pl.P, pl.N)), kTol);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(X[i], truth[i], 1e-6);
    const std::vector<double> S = srftest::eval(cyl.get(), uv[0], uv[1]);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(X[i], S[i], 1e-12);

    // The same curve marked open stops at its end; the outputs still come.
    CurvePtr open = one_spline_curve(around_cylinder(), 0);
    t = 0.95;
    uv[0] = uv[1] = X[0] = X[1] = X[2] = 99;
    EXPECT_EQ(ks_x_pecrv_pln_it(cyl.get(), open.get(), &t, pl.P, pl.N, uv, X, kTol), 0);
    EXPECT_EQ(t, 1.0);
    EXPECT_DOUBLE_EQ(uv[0], 1.0);
    EXPECT_DOUBLE_EQ(uv[1], 0.5);
    EXPECT_NEAR(X[0], 1.0, 1e-14);
    EXPECT_NEAR(X[1], 0.0, 1e-14);
    EXPECT_NEAR(X[2], 0.5, 1e-14);

    // A lone spline jumps whatever its form.
    SplinePtr bs(around_cylinder());
    t = 0.95;
    const int rcs = ks_x_pebs_pln_it(cyl.get(), bs.get(), &t, pl.P, pl.N, uv, X, kTol);
    EXPECT_GT(rcs, 2);
    EXPECT_GT(t, 0.0);
    EXPECT_LT(t, 0.1);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(X[i], truth[i], 1e-6);
}

TEST(PlaneCrossingCurve, CrossingsAroundTheCylinder)
{
    // Planes through the axis at several angles, started a little away: the
    // crossing is the point of the cylinder at that angle on the line v = 0.5
    // nearest the start.
    SurfacePtr cyl = srftest::cylinder();
    CurvePtr crv = one_spline_curve(around_cylinder(), 1);
    SplinePtr bs(around_cylinder());
    for (double a : {0.3, 1.0, 1.7, 2.5, 3.3, 4.4, 5.9}) {
        AxialPlane pl(a);
        // Start in the quarter arc holding the answer.
        const double t_start = a / (2 * M_PI) + 0.03;
        for (int spline = 0; spline < 2; ++spline) {
            double t = t_start, uv[2], X[3];
            const int rc =
                spline ? ks_x_pebs_pln_it(cyl.get(), bs.get(), &t, pl.P, pl.N, uv, X, kTol)
                       : ks_x_pecrv_pln_it(cyl.get(), crv.get(), &t, pl.P, pl.N, uv, X, kTol);
            SCOPED_TRACE(testing::Message() << "angle " << a << " spline " << spline);
            ASSERT_GT(rc, 0);
            EXPECT_NEAR(X[0], std::cos(a), 1e-6);
            EXPECT_NEAR(X[1], std::sin(a), 1e-6);
            EXPECT_NEAR(X[2], 0.5, 1e-12);
            EXPECT_LT(std::fabs(plane_dist(X, pl.P, pl.N)), kTol);
            const std::vector<double> S = srftest::eval(cyl.get(), uv[0], uv[1]);
            EXPECT_NEAR(std::hypot(S[0] - X[0], S[1] - X[1]), 0.0, 1e-12);
        }
    }
}

TEST(PlaneCrossingCurve, CurveInThePlaneFailsAtOnce)
{
    // The line v = 0.5 lies in the plane z = 0.5: no derivative across it.
    SurfacePtr cyl = srftest::cylinder();
    const double P[3] = {0, 0, 0.5}, N[3] = {0, 0, 1};
    CurvePtr crv = one_spline_curve(around_cylinder(), 1);
    double t = 0.125, uv[2] = {99, 99}, X[3] = {99, 99, 99};
    EXPECT_EQ(ks_x_pecrv_pln_it(cyl.get(), crv.get(), &t, P, N, uv, X, kTol), 0);
    EXPECT_EQ(t, 0.125);
    EXPECT_DOUBLE_EQ(uv[0], 0.125);
    EXPECT_DOUBLE_EQ(uv[1], 0.5);
    const std::vector<double> S = srftest::eval(cyl.get(), 0.125, 0.5);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(X[i], S[i], 1e-14);

    // The spline version leaves its outputs alone when it fails.
    SplinePtr bs(around_cylinder());
    t = 0.125;
    double uv2[2] = {99, 99}, X2[3] = {99, 99, 99};
    EXPECT_EQ(ks_x_pebs_pln_it(cyl.get(), bs.get(), &t, P, N, uv2, X2, kTol), 0);
    EXPECT_EQ(t, 0.125);
    EXPECT_EQ(uv2[0], 99);
    EXPECT_EQ(uv2[1], 99);
    EXPECT_EQ(X2[0], 99);
    EXPECT_EQ(X2[2], 99);
}

TEST(PlaneCrossingCurve, OscillationIsBracketed)
{
    SurfacePtr pl = uv_plane();
    const double P[3] = {0, 0, 0}, N[3] = {1, 0, 0};
    CurvePtr crv = one_spline_curve(oscillating_curve(), 0);
    double t = 1.0, uv[2], X[3];
    // Newton alone would swing between 1 and -1 for good; the sixth step
    // brackets the sign change.
    EXPECT_EQ(ks_x_pecrv_pln_it(pl.get(), crv.get(), &t, P, N, uv, X, kTol), 6);
    EXPECT_NEAR(t, 0.0, kTol);
    EXPECT_NEAR(X[0], 0.0, 1e-6);
    EXPECT_NEAR(X[1], 0.0, 1e-14);
    EXPECT_NEAR(uv[0], 0.0, 1e-6);

    SplinePtr bs(oscillating_curve());
    t = 1.0;
    EXPECT_EQ(ks_x_pebs_pln_it(pl.get(), bs.get(), &t, P, N, uv, X, kTol), 6);
    EXPECT_NEAR(t, 0.0, kTol);
    EXPECT_NEAR(X[0], 0.0, 1e-6);
}

TEST(PlaneCrossingCurve, StartOnTheCrossingTakesOneStep)
{
    SurfacePtr pl = uv_plane();
    const double P[3] = {0, 0, 0}, N[3] = {1, 0, 0};
    CurvePtr crv = one_spline_curve(oscillating_curve(), 0);
    SplinePtr bs(oscillating_curve());
    double t = 0.0, uv[2], X[3];
    EXPECT_EQ(ks_x_pecrv_pln_it(pl.get(), crv.get(), &t, P, N, uv, X, kTol), 1);
    EXPECT_NEAR(t, 0.0, 1e-15);
    t = 0.0;
    EXPECT_EQ(ks_x_pebs_pln_it(pl.get(), bs.get(), &t, P, N, uv, X, kTol), 1);
    EXPECT_NEAR(X[0], 0.0, 1e-15);
}

TEST(PlaneCrossingCurve, UnusableArgumentsTouchNothing)
{
    SurfacePtr cyl = srftest::cylinder();
    CurvePtr crv = one_spline_curve(around_cylinder(), 1);
    SplinePtr bs(around_cylinder());
    SplinePtr bs3(make_spline(3, 1, {0, 1}, {{0, 0.5, 0}, {1, 0.5, 0}}));
    const double P[3] = {0, 0, 0}, N[3] = {0, 1, 0};
    double t = 0.5, uv[2] = {7, 7}, X[3] = {7, 7, 7};
    EXPECT_EQ(ks_x_pecrv_pln_it(nullptr, crv.get(), &t, P, N, uv, X, kTol), 0);
    EXPECT_EQ(ks_x_pecrv_pln_it(cyl.get(), nullptr, &t, P, N, uv, X, kTol), 0);
    EXPECT_EQ(ks_x_pecrv_pln_it(cyl.get(), crv.get(), nullptr, P, N, uv, X, kTol), 0);
    EXPECT_EQ(ks_x_pebs_pln_it(cyl.get(), bs3.get(), &t, P, N, uv, X, kTol), 0);
    EXPECT_EQ(ks_x_pebs_pln_it(cyl.get(), bs.get(), &t, nullptr, N, uv, X, kTol), 0);
    EXPECT_EQ(t, 0.5);
    EXPECT_EQ(uv[0], 7);
    EXPECT_EQ(X[0], 7);
}

// ------------------------------------------- two surfaces and a plane

namespace {

// Surface-data records over local storage.
struct SrfData {
    double uv[2], P[3], Su[3], Sv[3], N[3];
    ks_spoint spt[3];
    ks_srfd d;
    SrfData(ks_surface *s, double u, double v) : uv{u, v}
    {
        ks_spoint *S = ks_set_sp1(&spt[0], &spt[1], &spt[2], P, Su, Sv);
        ks_set_srfdat(s, uv, P, Su, Sv, N, S, nullptr, &d);
    }
};

// The plane y = y0 as a bilinear patch over x, z in [-2, 2]: u along x, v
// along z.
SurfacePtr plane_y(double y0)
{
    return anasrf::plane(KS_PLANE, {-2, y0, -2, 2, y0, -2, -2, y0, 2, 2, y0, 2});
}

// The plane x = x0 over y, z in [-2, 2].
SurfacePtr plane_x(double x0)
{
    return anasrf::plane(KS_PLANE, {x0, -2, -2, x0, 2, -2, x0, -2, 2, x0, 2, 2});
}

} // namespace

TEST(PlaneCrossingSurfaces, SphereAndPlaneMeetOnTheCircle)
{
    // The unit sphere and the plane y = 0.3 meet in a circle; the plane
    // z = c cuts it at x = +-sqrt(0.91 - c^2).
    SurfacePtr sph = anasrf::sphere();
    SurfacePtr py = plane_y(0.3);
    std::mt19937 rng(3810);
    std::uniform_real_distribution<double> cz(-0.6, 0.6), jit(-0.02, 0.02);
    for (int k = 0; k < 25; ++k) {
        const double c = cz(rng);
        const double x = std::sqrt(0.91 - c * c);
        // Start parameters near the answer: u by the angle about z, v by the
        // latitude (both roughly), x and z on the plane.
        const double lon = std::atan2(0.3, x), lat = std::asin(c);
        SrfData A(sph.get(), lon / (2 * M_PI) + jit(rng), 0.5 + lat / M_PI + jit(rng));
        SrfData B(py.get(), (x + 2) / 4 + jit(rng), (c + 2) / 4 + jit(rng));
        const double P[3] = {0, 0, c}, N[3] = {0, 0, 1};
        double X[3];
        const int rc = ks_x_sspl_it(&A.d, &B.d, P, N, X, kTol);
        SCOPED_TRACE(testing::Message() << "c " << c);
        ASSERT_GE(rc, 1);
        ASSERT_LE(rc, 17);
        EXPECT_NEAR(X[0], x, 1e-6);
        EXPECT_NEAR(X[1], 0.3, 1e-6);
        EXPECT_NEAR(X[2], c, 1e-12);
        EXPECT_LT(std::fabs(std::sqrt(dot3(X, X)) - 1.0), 2 * kTol) << "on the sphere";
        // The records' parameters lead to the point on both surfaces.
        const std::vector<double> SA = srftest::eval(sph.get(), A.uv[0], A.uv[1]);
        const std::vector<double> SB = srftest::eval(py.get(), B.uv[0], B.uv[1]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(SA[i], X[i], 2 * kTol);
            EXPECT_NEAR(SB[i], X[i], 2 * kTol);
        }
        // The record's normal is the unit normal of the sphere.
        EXPECT_NEAR(std::fabs(dot3(A.N, X)), 1.0, 1e-6);
    }
}

TEST(PlaneCrossingSurfaces, StartOnTheIntersectionConvergesAtOnce)
{
    // Cylinder and the plane y = 0 meet in the line x = 1, y = 0; the plane
    // z = 0.5 cuts it at (1, 0, 0.5), which both starts already give.
    SurfacePtr cyl = srftest::cylinder();
    SurfacePtr py = plane_y(0.0);
    SrfData A(cyl.get(), 0.0, 0.5);
    SrfData B(py.get(), 0.75, 0.625);
    const double P[3] = {5, 5, 0.5}, N[3] = {0, 0, 1};
    double X[3];
    EXPECT_EQ(ks_x_sspl_it(&A.d, &B.d, P, N, X, kTol), 1);
    EXPECT_NEAR(X[0], 1.0, 1e-14);
    EXPECT_NEAR(X[1], 0.0, 1e-14);
    EXPECT_NEAR(X[2], 0.5, 1e-14);
}

TEST(PlaneCrossingSurfaces, DegenerateGeometryAnswers)
{
    SurfacePtr cyl = srftest::cylinder();
    struct Case {
        const char *what;
        SurfacePtr B;
        double uvB[2];
        double P[3], N[3];
        int rc;
    };
    const double tilt = 1e-10;
    std::vector<Case> cases;
    // The plane x = 1 touches the cylinder along x = 1, y = 0: the tangent
    // planes at the start are the same plane.
    cases.push_back({"tangent plane", plane_x(1.0), {0.5, 0.625}, {0, 0, 0.5}, {0, 0, 1}, -1});
    // Tilted by 1e-10 about the z axis: parallel within the tolerance.
    cases.push_back({"nearly tangent plane",
                     anasrf::plane(KS_PLANE, {1 + 2 * tilt, -2, -2, 1 - 2 * tilt, 2, -2,
                                              1 + 2 * tilt, -2, 2, 1 - 2 * tilt, 2, 2}),
                     {0.5, 0.625},
                     {0, 0, 0.5},
                     {0, 0, 1},
                     -1});
    // The plane y = 0 crosses the cylinder along the z direction; a cutting
    // plane x = 1 contains that line.
    cases.push_back({"cutting plane holds the line", plane_y(0.0), {0.75, 0.625},
                     {1, 0, 0}, {1, 0, 0}, -2});
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        SrfData A(cyl.get(), 0.0, 0.5);
        SrfData B(c.B.get(), c.uvB[0], c.uvB[1]);
        double X[3] = {99, 99, 99};
        EXPECT_EQ(ks_x_sspl_it(&A.d, &B.d, c.P, c.N, X, kTol), c.rc);
        EXPECT_EQ(X[0], 99) << "no candidate point was formed";
        EXPECT_EQ(A.uv[0], 0.0) << "no step was made";
        EXPECT_EQ(A.uv[1], 0.5);
    }
}

TEST(PlaneCrossingSurfaces, NoCommonPointIsNoConvergence)
{
    // The plane x = 1.5 misses the cylinder: the steps keep hitting the
    // domain clamp and never reach both surfaces.
    SurfacePtr cyl = srftest::cylinder();
    SurfacePtr px = plane_x(1.5);
    SrfData A(cyl.get(), 0.1, 0.5);
    SrfData B(px.get(), 0.5, 0.625);
    const double P[3] = {0, 0, 0.5}, N[3] = {0, 0, 1};
    double X[3];
    EXPECT_LE(ks_x_sspl_it(&A.d, &B.d, P, N, X, kTol), 0);
}

TEST(PlaneCrossingSurfaces, UnusableRecords)
{
    SurfacePtr cyl = srftest::cylinder();
    SrfData A(cyl.get(), 0.1, 0.5);
    SrfData B(cyl.get(), 0.2, 0.5);
    const double P[3] = {0, 0, 0.5}, N[3] = {0, 0, 1};
    double X[3];
    EXPECT_EQ(ks_x_sspl_it(nullptr, &B.d, P, N, X, kTol), 0);
    EXPECT_EQ(ks_x_sspl_it(&A.d, nullptr, P, N, X, kTol), 0);
    EXPECT_EQ(ks_x_sspl_it(&A.d, &B.d, nullptr, N, X, kTol), 0);
    B.d.uv = nullptr;
    EXPECT_EQ(ks_x_sspl_it(&A.d, &B.d, P, N, X, kTol), 0);
    EXPECT_EQ(A.uv[0], 0.1);
}

TEST(PlaneCrossingPowerForm, EvaluatedAsPowerCoefficients)
{
    // Coefficients c00 = 0, c10 = (1, 0, 0), c01 = (0, 1, 0), c11 = 0 of
    // s^i r^k over [0, 1]^2: the surface (u, v, 0).  Read as control points
    // the same numbers would give (u (1 - v), v (1 - u), 0).
    SurfacePtr pw = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0});
    pw->stype = KS_POWER01;
    pw->node = pw->node0;
    const double P[3] = {0.6, 0, 0}, N[3] = {1, 0, 0};

    // The uv line v = 0.3 crosses x = 0.6 at t = u = 0.6.
    CurvePtr crv = one_spline_curve(make_spline(2, 1, {0, 1}, {{0, 0.3}, {1, 0.3}}), 0);
    SplinePtr bs(make_spline(2, 1, {0, 1}, {{0, 0.3}, {1, 0.3}}));
    double t = 0.2, uv[2], X[3];
    EXPECT_GT(ks_x_pecrv_pln_it(pw.get(), crv.get(), &t, P, N, uv, X, kTol), 0);
    EXPECT_NEAR(t, 0.6, 1e-12);
    EXPECT_NEAR(X[1], 0.3, 1e-12);
    t = 0.9;
    EXPECT_GT(ks_x_pebs_pln_it(pw.get(), bs.get(), &t, P, N, uv, X, kTol), 0);
    EXPECT_NEAR(t, 0.6, 1e-12);

    // Against the plane z = 0 tilted to x + z = 0.6 (as a patch) and the
    // cutting plane y = 0.3: the common point (0.6, 0.3, 0) at uv (0.6, 0.3).
    SurfacePtr tilted = anasrf::plane(KS_PLANE, {0.6, -1, 0, 0.6, 1, 0, -0.4, -1, 1, -0.4, 1, 1});
    SrfData A(pw.get(), 0.5, 0.5);
    SrfData B(tilted.get(), 0.3, 0.3);
    const double Pc[3] = {0, 0.3, 0}, Nc[3] = {0, 1, 0};
    EXPECT_GT(ks_x_sspl_it(&A.d, &B.d, Pc, Nc, X, kTol), 0);
    EXPECT_NEAR(A.uv[0], 0.6, 1e-9);
    EXPECT_NEAR(A.uv[1], 0.3, 1e-9);
    EXPECT_NEAR(X[0], 0.6, 1e-9);
    EXPECT_NEAR(X[1], 0.3, 1e-9);
    EXPECT_NEAR(X[2], 0.0, 1e-9);
}

TEST(PlaneCrossingNonFinite, PlaneWithNaNFindsNothing)
{
    SurfacePtr cyl = srftest::cylinder();
    CurvePtr crv = one_spline_curve(around_cylinder(), 1);
    SplinePtr bs(around_cylinder());
    const double P[3] = {0, 0, 0}, N[3] = {NAN, 1, 0};
    // The curve version still reports where it stands.
    double t = 0.25, uv[2] = {7, 7}, X[3] = {7, 7, 7};
    EXPECT_EQ(ks_x_pecrv_pln_it(cyl.get(), crv.get(), &t, P, N, uv, X, kTol), 0);
    EXPECT_EQ(t, 0.25);
    EXPECT_DOUBLE_EQ(uv[0], 0.25);
    EXPECT_NEAR(X[0], 0.0, 1e-14);
    EXPECT_NEAR(X[1], 1.0, 1e-14);
    double uv2[2] = {7, 7}, X2[3] = {7, 7, 7};
    EXPECT_EQ(ks_x_pebs_pln_it(cyl.get(), bs.get(), &t, P, N, uv2, X2, kTol), 0);
    EXPECT_EQ(uv2[0], 7);
    EXPECT_EQ(X2[0], 7);

    SurfacePtr py = plane_y(0.0);
    SrfData A(cyl.get(), 0.0, 0.5);
    SrfData B(py.get(), 0.75, 0.625);
    const double Nz[3] = {0, 0, NAN};
    EXPECT_EQ(ks_x_sspl_it(&A.d, &B.d, P, Nz, X, kTol), 0);
    EXPECT_TRUE(std::isfinite(A.uv[0]) && std::isfinite(A.uv[1]));
    EXPECT_TRUE(std::isfinite(B.uv[0]) && std::isfinite(B.uv[1]));
}
