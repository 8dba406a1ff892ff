// Projection of splines onto surfaces with matching parameters: the fit at
// t is checked against the closed-form projection of the spline's point at
// t (onto planes, spheres and cylinders), for both modes, for open, closed
// and periodic forms; argument codes, failed projections and refused
// allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "analytic_surfaces.h"
#include "ks_test.h"
#include "mapping/pullback/projection_matching_parameters.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

using Vec = std::vector<double>;

struct ProjectMatchPar : BalancedMemoryTest {};

// Evaluates a spline with three coordinates at t; a negative return counts as failure. The
// expectation does not stop the test, so after a failed evaluation the point returned may still be
// zeros.
Vec at(ks_spline *bs, double t)
{
    Vec P(3);
    EXPECT_GE(ks_eval1_0(t, bs, P.data()), 0);
    return P;
}

double dist(const Vec &a, const Vec &b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The plane z = 0 over [-3, 3]^2.
SurfacePtr plane_z0()
{
    // The four corners of a bilinear patch. It reaches far enough that the segments projected onto
    // it, within -1 to 1.5 in x, land inside its edges.
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                            {-3, -3, 0, 3, -3, 0, -3, 3, 0, 3, 3, 0});
}

using Truth = Vec (*)(const Vec &);

// Closed forms of the projections.
Vec onto_plane(const Vec &P) { return {P[0], P[1], 0.0}; }
// Scales the point to length 1, which is its nearest point on the sphere. P must not be the
// origin, where the length is 0.
Vec onto_unit_sphere(const Vec &P)
{
    const double r = std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]);
    return {P[0] / r, P[1] / r, P[2] / r};
}
// Scales x and y to radius 1 and keeps z. It holds for points off the axis, from inside or
// outside.
Vec onto_cylinder_normal(const Vec &P)
{
    const double r = std::hypot(P[0], P[1]);
    return {P[0] / r, P[1] / r, P[2]};
}
// Along -x onto the unit cylinder about z, from outside on the +x side.
Vec onto_cylinder_along_x(const Vec &P) { return {std::sqrt(1.0 - P[1] * P[1]), P[1], P[2]}; }

// The largest distance between fit(t) and the projection of bs(t) at 100
// parameters spread over bs's domain.
double worst_departure(ks_spline *bs, ks_spline *fit, Truth truth)
{
    // The domain is taken from bs, not from fit, so fit must cover all of it. The samples include
    // both ends: i = 0 gives a and i = 99 gives b.
    const double a = *bs->node0->t, b = *bs->noden->t;
    double worst = 0.0;
    for (int i = 0; i < 100; ++i) {
        const double t = a + (b - a) * i / 99.0;
        // Compares the two at the same t, not at the nearest point, so a fit that traces the right
        // curve at another pace shows up as a departure.
        worst = std::max(worst, dist(at(fit, t), truth(at(bs, t))));
    }
    return worst;
}

// Sets the pointer to null after freeing. This matters before the next call, which takes a
// non-null pointer as a spline of the caller's to refit in place.
void free_fit(ks_spline *&fit)
{
    if (fit)
        ks_db_bs(&fit);
    fit = nullptr;
}

// The projection of a straight segment onto a plane is again straight and linear in t, so one span
// is exact for degree 1 and degree 3 alike. That is why max_spans can be 1 and the limits can sit
// near rounding error.
TEST_F(ProjectMatchPar, SegmentAbovePlaneGivesOneExactSpan)
{
    SurfacePtr pl = plane_z0();
    SplinePtr seg(make_spline(3, 1, {0, 2}, {{-1, -0.5, 0.5}, {1.5, 1, 0.8}}));
    for (int degree : {1, 3}) {
        ks_spline *fit = nullptr;
        double dev = -1;
        int st = -1;
        EXPECT_EQ(ks_bs_project_srf_match_par(pl.get(), seg.get(), 1, nullptr, 1e-6, 1, &fit,
                                              degree, 0, &dev, &st),
                  0);
        EXPECT_EQ(st, 0);
        ASSERT_NE(fit, nullptr);
        EXPECT_EQ(fit->n, 1);
        EXPECT_EQ(fit->m, degree);
        EXPECT_EQ(fit->form, 0);
        EXPECT_DOUBLE_EQ(*fit->node0->t, 0.0);
        EXPECT_DOUBLE_EQ(*fit->noden->t, 2.0);
        EXPECT_LE(dev, 1e-12);
        EXPECT_LE(worst_departure(seg.get(), fit, onto_plane), 1e-12) << degree;
        free_fit(fit);
    }
    // Along a direction: straight down (any length) hits the plane below
    // each point; straight up meets nothing.
    const double down[3] = {0, 0, -2}, up[3] = {0, 0, 1};
    // Must be null before the call, so that a new spline is made; the same variable is passed
    // again for the upward direction below.
    ks_spline *fit = nullptr;
    double dev = -1;
    EXPECT_EQ(ks_bs_project_srf_match_par(pl.get(), seg.get(), 0, down, 1e-6, 1, &fit, 1, 0, &dev,
                                          nullptr),
              0);
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(fit->n, 1);
    EXPECT_LE(dev, 1e-9);
    EXPECT_LE(worst_departure(seg.get(), fit, onto_plane), 1e-9);
    free_fit(fit);
    int st = -1;
    // The arguments are valid but no ray meets the plane, so the answer is 2, not 1. The null left
    // by free_fit must stay null.
    EXPECT_EQ(ks_bs_project_srf_match_par(pl.get(), seg.get(), 0, up, 1e-6, 1, &fit, 1, 0, &dev,
                                          &st),
              2);
    EXPECT_EQ(fit, nullptr);
}

// Each row spoils one argument and keeps the others usable; the unknown mode, for example, still
// gets a proper direction. So each check has to work by itself.
TEST_F(ProjectMatchPar, BadInputAnswersOneAndChangesNothing)
{
    SurfacePtr pl = plane_z0();
    SplinePtr seg(make_spline(3, 1, {0, 1}, {{0, 0, 1}, {1, 0, 1}}));
    SplinePtr flat(make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}}));
    const double down[3] = {0, 0, -1}, zero[3] = {0, 0, 0};
    struct Case {
        const char *what;
        ks_surface *srf;
        ks_spline *bs;
        int mode;
        const double *dir;
        double tol;
        int max_spans;
        int degree;
    } cases[] = {
        {"max_spans 0", pl.get(), seg.get(), 1, nullptr, 1e-6, 0, 3},
        {"negative max_spans", pl.get(), seg.get(), 1, nullptr, 1e-6, -2, 3},
        {"null surface", nullptr, seg.get(), 1, nullptr, 1e-6, 4, 3},
        {"null spline", pl.get(), nullptr, 1, nullptr, 1e-6, 4, 3},
        {"2-D spline", pl.get(), flat.get(), 1, nullptr, 1e-6, 4, 3},
        {"unknown mode", pl.get(), seg.get(), 2, down, 1e-6, 4, 3},
        {"direction missing", pl.get(), seg.get(), 0, nullptr, 1e-6, 4, 3},
        {"zero direction", pl.get(), seg.get(), 0, zero, 1e-6, 4, 3},
        {"NaN tolerance", pl.get(), seg.get(), 1, nullptr, std::nan(""), 4, 3},
        {"degree 0", pl.get(), seg.get(), 1, nullptr, 1e-6, 4, 0},
    };
    for (const Case &c : cases) {
        ks_spline *fit = nullptr;
        // A value no fit would report. It must still be there after the call, whereas the status,
        // which starts at -1, must be set to 1.
        double dev = 77;
        int st = -1;
        EXPECT_EQ(ks_bs_project_srf_match_par(c.srf, c.bs, c.mode, c.dir, c.tol, c.max_spans, &fit,
                                              c.degree, 0, &dev, &st),
                  1)
            << c.what;
        EXPECT_EQ(st, 1) << c.what;
        EXPECT_EQ(fit, nullptr) << c.what;
        EXPECT_EQ(dev, 77) << c.what;
    }
    int st = -1;
    // A missing address for the fit is refused as well, and the reason still reaches the status
    // although the deviation address is null.
    EXPECT_EQ(ks_bs_project_srf_match_par(pl.get(), seg.get(), 1, nullptr, 1e-6, 4, nullptr, 3, 0,
                                          nullptr, &st),
              1);
    EXPECT_EQ(st, 1);
}

// A spline passed in is refitted over its own parameter range, which must lie within the domain
// [0, 1] of the projected spline. One range starts too early, at -0.25, the other ends too late,
// at 1.5.
TEST_F(ProjectMatchPar, CallersFitOutsideTheDomainAnswersOne)
{
    SurfacePtr pl = plane_z0();
    SplinePtr seg(make_spline(3, 1, {0, 1}, {{0, 0, 1}, {1, 0, 1}}));
    for (auto range : {std::pair<double, double>{-0.25, 1.0}, {0.0, 1.5}}) {
        SplinePtr given(make_spline(3, 1, {range.first, range.second}, {{7, 7, 7}, {8, 8, 8}}));
        // Copies taken before the call, so that a refused spline can be shown to keep its control
        // points and knots as well as its address.
        const auto before = control_points(given.get());
        const auto knots = spline_knots(given.get());
        // A second, non-owning pointer to the same spline; it stays owned by the smart pointer, so
        // it must not go to free_fit.
        ks_spline *fit = given.get();
        int st = -1;
        EXPECT_EQ(ks_bs_project_srf_match_par(pl.get(), seg.get(), 1, nullptr, 1e-6, 4, &fit, 3, 0,
                                              nullptr, &st),
                  1);
        EXPECT_EQ(fit, given.get());
        EXPECT_EQ(control_points(given.get()), before);
        EXPECT_EQ(spline_knots(given.get()), knots);
    }
    // A fit on part of the domain is taken and refitted in place.
    SplinePtr part(make_spline(3, 1, {0.25, 0.75}, {{7, 7, 7}, {8, 8, 8}}));
    ks_spline *fit = part.get();
    double dev = -1;
    EXPECT_EQ(ks_bs_project_srf_match_par(pl.get(), seg.get(), 1, nullptr, 1e-9, 4, &fit, 3, 0,
                                          &dev, nullptr),
              0);
    // The same object comes back with new contents and must not be freed twice.
    EXPECT_EQ(fit, part.get());
    EXPECT_LE(dev, 1e-12);
    // At t the segment is (t, 0, 1), so its projection is (t, 0, 0). The refitted spline answers
    // to the segment's parameters and is not stretched from [0.25, 0.75] to [0, 1].
    EXPECT_LE(dist(at(fit, 0.25), {0.25, 0, 0}), 1e-12);
    EXPECT_LE(dist(at(fit, 0.6), {0.6, 0, 0}), 1e-12);
}

TEST_F(ProjectMatchPar, ArcAlongTheCylinderAxisFailsWithTwo)
{
    SurfacePtr cyl = srftest::cylinder();
    // A quarter circle of radius 0.5 inside the cylinder: rays along the
    // axis never meet the surface.
    const double w = std::sqrt(0.5);
    // Each control point is x, y, z and a weight. The middle weight, the square root of 0.5, makes
    // the quadratic an exact quarter circle; with weight 1 it would be a parabola.
    SplinePtr arc(make_spline(3, 2, 1, 0, {0, 0, 1, 1},
                              {0.5, 0, 0.5, 1, 0.5, 0.5, 0.5, w, 0, 0.5, 0.5, 1}));
    const double axis[3] = {0, 0, 1};
    ks_spline *fit = nullptr;
    int st = -1;
    double dev = 77;
    EXPECT_EQ(ks_bs_project_srf_match_par(cyl.get(), arc.get(), 0, axis, 1e-6, 8, &fit, 3, 0, &dev,
                                          &st),
              2);
    // Return value and status agree on 2: good arguments, but a projection that failed. Neither
    // the fit nor the deviation is written then.
    EXPECT_EQ(st, 2);
    EXPECT_EQ(fit, nullptr);
    EXPECT_EQ(dev, 77);
    // A caller's fit comes back untouched.
    SplinePtr given(make_spline(3, 1, {0, 1}, {{7, 7, 7}, {8, 8, 8}}));
    // Kept to show that the failure comes before any change to the caller's spline: its points are
    // still the sevens and eights afterwards.
    const auto before = control_points(given.get());
    fit = given.get();
    EXPECT_EQ(ks_bs_project_srf_match_par(cyl.get(), arc.get(), 0, axis, 1e-6, 8, &fit, 3, 0, &dev,
                                          &st),
              2);
    EXPECT_EQ(fit, given.get());
    EXPECT_EQ(control_points(given.get()), before);
}

TEST_F(ProjectMatchPar, UseBsKeepsTheSplinesKnots)
{
    auto sph = anasrf::sphere();
    // A cubic of three spans outside the unit sphere, away from the poles.
    SplinePtr bs(make_spline(3, 3, {0, 0, 0, 1, 2, 3, 3, 3},
                             {{1.4, -0.6, 0.1}, {1.5, 0.0, 0.4}, {1.2, 0.7, 0.2},
                              {0.6, 1.3, -0.2}, {0.1, 1.5, -0.3}, {-0.5, 1.3, 0.1}}));
    ks_spline *fit = nullptr;
    double dev = -1;
    // The last two numbers before the deviation are the degree, 1, and the switch that takes over
    // the spline's own knots. With the switch on, the degree argument gives way to the spline's
    // degree 3. Its three spans stay within the limit of 5, so the knots can be kept whole.
    EXPECT_EQ(ks_bs_project_srf_match_par(sph.get(), bs.get(), 1, nullptr, 1e-9, 5, &fit, 1, 1,
                                          &dev, nullptr),
              0);
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(spline_knots(fit), spline_knots(bs.get()));
    EXPECT_EQ(fit->m, 3);
    // The projection is no cubic: the deviation reports how far it departs,
    // and it is the departure seen at the samples.
    EXPECT_GT(dev, 1e-6);
    EXPECT_LT(dev, 0.05);
    // An independent measure from the closed form. The factor 1.5 below leaves room for these 100
    // samples to catch a slightly larger gap than the reported one.
    const double seen = worst_departure(bs.get(), fit, onto_unit_sphere);
    EXPECT_LE(seen, 1.5 * dev);
    free_fit(fit);

    // More spans than max_spans: one span of bs's degree, refined up to
    // max_spans whatever the tolerance.
    EXPECT_EQ(ks_bs_project_srf_match_par(sph.get(), bs.get(), 1, nullptr, 1.0, 2, &fit, 1, 1,
                                          &dev, nullptr),
              0);
    ASSERT_NE(fit, nullptr);
    // The three spans of bs do not fit into a limit of 2, so its knots are dropped. The count
    // still goes up to the limit, and the degree is again 3, not the 1 passed in.
    EXPECT_EQ(fit->n, 2);
    EXPECT_EQ(fit->m, 3);
    free_fit(fit);
}

TEST_F(ProjectMatchPar, UseBsCopiesARationalCircleWithEmptySpans)
{
    SurfacePtr cyl = srftest::cylinder();
    // A full circle of radius 1.5 at height 0.5 in four rational quadratic
    // arcs with doubled interior knots (empty spans between the arcs).
    const anasrf::Circle c = anasrf::circle(4);
    // Only x and y are scaled to radius 1.5. The weights stay as they are, since scaling the
    // control points of a rational circle scales the circle itself.
    std::vector<double> pts;
    for (size_t i = 0; i < c.x.size(); ++i)
        pts.insert(pts.end(), {1.5 * c.x[i], 1.5 * c.y[i], 0.5, c.w[i]});
    SplinePtr circle(make_spline(3, 2, 1, 1, c.knots, pts));
    ks_spline *fit = nullptr;
    double dev = -1;
    // Degree 3 is passed although the circle is quadratic; the knots compared below are the
    // circle's own.
    EXPECT_EQ(ks_bs_project_srf_match_par(cyl.get(), circle.get(), 1, nullptr, 1e-6, 20, &fit, 3,
                                          1, &dev, nullptr),
              0);
    ASSERT_NE(fit, nullptr);
    // The comparison includes the doubled knots, so the empty spans must be carried over and not
    // merged or dropped.
    EXPECT_EQ(spline_knots(fit), spline_knots(circle.get()));
    EXPECT_EQ(fit->rat, circle->rat);
    // The projection is the unit circle with the same weights: exact.
    EXPECT_LE(dev, 1e-9);
    // The normal projection divides x and y by 1.5 and leaves the angle at each t unchanged, so
    // the circle's own knots and weights describe the result exactly.
    EXPECT_LE(worst_departure(circle.get(), fit, onto_cylinder_normal), 1e-9);
    free_fit(fit);
}

// With the span limit at 200, well above what is needed, the tolerance decides when refinement
// ends. The final count must therefore lie strictly between 1 and 200.
TEST_F(ProjectMatchPar, FitsMeetTheTrueProjectionWithSplits)
{
    auto sph = anasrf::sphere();
    SurfacePtr cyl = srftest::cylinder();
    SplinePtr near_sphere(make_spline(3, 3, {0, 0, 0, 1, 1, 1},
                                      {{1.4, -0.6, 0.1}, {1.5, 0.5, 0.5}, {0.2, 1.6, -0.4},
                                       {-0.7, 1.2, 0.2}}));
    // The control points have y between -0.8 and 0.8 and x of at least 1.5, and the curve stays
    // within their hull. Each ray along -x therefore meets the unit cylinder from outside, and the
    // square root in the closed form stays real.
    SplinePtr outside_cyl(make_spline(3, 3, {0, 0, 0, 1, 1, 1},
                                      {{1.5, -0.8, 0.2}, {2.5, -0.2, 0.3}, {2.0, 0.4, 0.6},
                                       {1.6, 0.8, 0.9}}));
    SplinePtr around_cyl(make_spline(3, 3, {0, 0, 0, 1, 1, 1},
                                     {{1.5, 0.0, 0.1}, {1.8, 2.0, 0.4}, {-1.8, 2.0, 0.6},
                                      {-1.5, 0.0, 0.9}}));
    // Length 2 on purpose: the direction need not be a unit vector.
    const double minus_x[3] = {-2, 0, 0};
    struct Case {
        const char *what;
        ks_surface *srf;
        ks_spline *bs;
        int mode;
        const double *dir;
        Truth truth;
        double tol;
    } cases[] = {
        {"sphere, normal", sph.get(), near_sphere.get(), 1, nullptr, onto_unit_sphere, 1e-5},
        {"cylinder, normal", cyl.get(), around_cyl.get(), 1, nullptr, onto_cylinder_normal, 1e-5},
        {"cylinder, along -x", cyl.get(), outside_cyl.get(), 0, minus_x, onto_cylinder_along_x,
         1e-5},
    };
    for (const Case &c : cases) {
        for (int degree : {2, 3}) {
            ks_spline *fit = nullptr;
            double dev = -1;
            int st = -1;
            EXPECT_EQ(ks_bs_project_srf_match_par(c.srf, c.bs, c.mode, c.dir, c.tol, 200, &fit,
                                                  degree, 0, &dev, &st),
                      0)
                << c.what;
            ASSERT_NE(fit, nullptr) << c.what;
            EXPECT_GT(fit->n, 1) << c.what << ": the tolerance needs splits";
            EXPECT_LT(fit->n, 200) << c.what;
            EXPECT_LE(dev, c.tol) << c.what;
            // Twice the tolerance, because these samples may fall between the parameters at which
            // the fit measured its own deviation.
            EXPECT_LE(worst_departure(c.bs, fit, c.truth), 2 * c.tol) << c.what << " " << degree;
            free_fit(fit);
        }
    }
}

// The tolerance of 1e-12 is out of reach for so few spans, so the limit is what stops the
// refinement. Reaching the limit is not a failure: the call returns 0, and the deviation tells how
// good the fit is.
TEST_F(ProjectMatchPar, SpanLimitStopsTheRefinement)
{
    auto sph = anasrf::sphere();
    SplinePtr bs(make_spline(3, 3, {0, 0, 0, 1, 1, 1},
                             {{1.4, -0.6, 0.1}, {1.5, 0.5, 0.5}, {0.2, 1.6, -0.4},
                              {-0.7, 1.2, 0.2}}));
    // Large enough for the first limit to pass; after that each deviation is compared with the one
    // before.
    double last = 1e300;
    for (int limit : {1, 2, 3, 5}) {
        ks_spline *fit = nullptr;
        double dev = -1;
        EXPECT_EQ(ks_bs_project_srf_match_par(sph.get(), bs.get(), 1, nullptr, 1e-12, limit, &fit,
                                              3, 0, &dev, nullptr),
                  0);
        ASSERT_NE(fit, nullptr);
        EXPECT_LE(fit->n, limit);
        // Limit 1 leaves a single span, while a higher limit must lead to at least one split.
        EXPECT_GE(fit->n, limit == 1 ? 1 : 2);
        // More spans must not make the fit worse; the tiny factor allows for rounding.
        EXPECT_LE(dev, last * 1.0000001) << limit;
        last = dev;
        free_fit(fit);
    }
}

TEST_F(ProjectMatchPar, ClosedAndPeriodicForms)
{
    auto sph = anasrf::sphere();
    SurfacePtr cyl = srftest::cylinder();
    // A periodic cubic loop at height 0.3 around the sphere.
    SplinePtr loop(make_spline(3, 3, 0, 2, {-2, -1, 0, 1, 2, 3, 4, 5, 6},
                               {1.6, 0, 0.3, 0, 1.6, 0.3, -1.6, 0, 0.3, 0, -1.6, 0.3,
                                1.6, 0, 0.3, 0, 1.6, 0.3, -1.6, 0, 0.3}));
    // A closed clamped cubic around the cylinder.
    SplinePtr closed(make_spline(3, 3, 0, 1, {0, 0, 0, 1, 2, 3, 3, 3},
                                 {1.5, 0, 0.5, 1.5, 2, 0.5, -1.5, 2, 0.5, -1.5, -2, 0.5,
                                  1.5, -2, 0.5, 1.5, 0, 0.5}));
    // The form expected of the fit is that of its input: 2 for the periodic loop, 1 for the closed
    // clamped one. The loop's last three control points repeat its first three, which joins the
    // cubic over its domain from 0 to 4; the clamped curve simply ends on its first control point.
    struct Case {
        const char *what;
        ks_surface *srf;
        ks_spline *bs;
        Truth truth;
        int form;
    } cases[] = {
        {"periodic loop on the sphere", sph.get(), loop.get(), onto_unit_sphere, 2},
        {"closed loop on the cylinder", cyl.get(), closed.get(), onto_cylinder_normal, 1},
    };
    const double tol = 1e-5;
    for (const Case &c : cases) {
        ks_spline *fit = nullptr;
        double dev = -1;
        EXPECT_EQ(ks_bs_project_srf_match_par(c.srf, c.bs, 1, nullptr, tol, 200, &fit, 3, 0, &dev,
                                              nullptr),
                  0)
            << c.what;
        ASSERT_NE(fit, nullptr) << c.what;
        // The form must survive fitting and splitting; the check that the ends meet is separate,
        // since the flag alone does not bring them together.
        EXPECT_EQ(fit->form, c.form) << c.what;
        EXPECT_LE(dev, tol) << c.what;
        EXPECT_LE(worst_departure(c.bs, fit, c.truth), 2 * tol) << c.what;
        // The loop closes.
        EXPECT_LE(dist(at(fit, *fit->node0->t), at(fit, *fit->noden->t)), 1e-12) << c.what;
        free_fit(fit);
    }
}

// Refuses one allocation per run, a step later each time. The cases cover a single span by normal
// and by direction, a fit with splits, and the same fit into a caller's spline, whose contents
// must be kept when the call fails.
TEST(ProjectMatchParMemory, RefusedAllocationsFailWhole)
{
    auto sph = anasrf::sphere();
    SurfacePtr pl = plane_z0();
    SplinePtr seg(make_spline(3, 1, {0, 1}, {{-1, -0.5, 0.5}, {1.5, 1, 0.8}}));
    SplinePtr bs(make_spline(3, 3, {0, 0, 0, 1, 1, 1},
                             {{1.4, -0.6, 0.1}, {1.5, 0.5, 0.5}, {0.2, 1.6, -0.4},
                              {-0.7, 1.2, 0.2}}));
    const double down[3] = {0, 0, -1};
    struct Case {
        ks_surface *srf;
        ks_spline *bs;
        int mode;
        const double *dir;
        double tol;
        int max_spans;
        bool given;
    } cases[] = {{pl.get(), seg.get(), 1, nullptr, 1e-6, 1, false},
                 {pl.get(), seg.get(), 0, down, 1e-6, 1, false},
                 {sph.get(), bs.get(), 1, nullptr, 1e-3, 3, false},
                 {sph.get(), bs.get(), 1, nullptr, 1e-3, 3, true}};
    for (const Case &c : cases) {
        // The closest-point search keeps per-thread copies of the surface's
        // patches between calls: made once here, outside the counted runs.
        {
            ks_spline *warm = nullptr;
            // The result is ignored, as this run serves just to fill the caches; they would
            // otherwise count as live blocks in the first measured run.
            ks_bs_project_srf_match_par(c.srf, c.bs, c.mode, c.dir, c.tol, c.max_spans, &warm, 3,
                                        0, nullptr, nullptr);
            free_fit(warm);
        }
        for (long k = 0;; ++k) {
            // Declared before the caller's spline so that it outlives it: the spline's memory is
            // both taken and given back while the counter is in place.
            KsCountingMemory mem;
            SplinePtr given(c.given ? make_spline(3, 1, {0, 1}, {{7, 7, 7}, {8, 8, 8}}) : nullptr);
            const auto before = c.given ? control_points(given.get()) : std::vector<Vec>();
            // The live total with the caller's spline already built. A failed call has to return
            // to this figure, not to zero.
            const size_t base = mem.live();
            // Set after the caller's spline is built, so the refusal cannot hit that construction.
            mem.fail_once(k);
            ks_spline *fit = given.get();
            int st = -1;
            const int rc = ks_bs_project_srf_match_par(c.srf, c.bs, c.mode, c.dir, c.tol,
                                                       c.max_spans, &fit, 3, 0, nullptr, &st);
            EXPECT_EQ(rc, st);
            const bool refused = mem.refusals() > 0;
            // Success does not rule out a refusal: a run may cope with it and still return 0. Such
            // a run must leave nothing behind either, and the loop goes on to the next k.
            if (rc == 0) {
                if (c.given)
                    EXPECT_EQ(fit, given.get());
                else
                    free_fit(fit);
                // The caller's spline is released first, because the next check wants no live
                // memory at all.
                given.reset();
                EXPECT_EQ(mem.live(), 0u) << k;
            } else {
                EXPECT_TRUE(refused) << k;
                // Either code for a failure in the work itself is accepted, but not 1, which
                // stands for bad arguments.
                EXPECT_TRUE(rc == 2 || rc == 3) << k;
                if (c.given) {
                    EXPECT_EQ(fit, given.get());
                    // A refusal can come after some spans are already fitted, so the caller's
                    // spline must not have been used as working space.
                    EXPECT_EQ(control_points(given.get()), before) << k;
                } else {
                    EXPECT_EQ(fit, nullptr) << k;
                }
                EXPECT_EQ(mem.live(), base) << k;
            }
            // No refusal means that k has passed the last allocation of the call, so each one has
            // had its turn.
            if (!refused)
                break;
        }
    }
}

} // namespace
