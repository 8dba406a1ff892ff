// Adaptive refit of a stretch of a spline, in space and through a surface:
// input checks, cuts at tangent breaks, the chord-length parametrisation of
// the result, degenerate stretches and the distance of the result from the
// target, measured by closest distances to dense samples.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "analytic_surfaces.h"
#include "fit/spline_refit_on_surface.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "owned_objects.h"
#include "quadric_fixtures.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

using P3 = std::array<double, 3>;

// Supplies mem, through which the last test refuses single allocations and compares the live count
// before and after. A spline handed back by the refit belongs to the caller, so the tests release
// it with ks_db_bs.
struct SplineRefit : BalancedMemoryTest {};

// A failed evaluation is recorded without stopping the test, since EXPECT does not return. P
// starts at zero so that the caller still gets defined numbers, and has three slots because the
// curves read here lie in space.
P3 point_of(ks_ob *ob, double t)
{
    double P[3] = {0, 0, 0};
    EXPECT_GE(ks_eval1_0(t, ob, P), 0);
    return {P[0], P[1], P[2]};
}

// Composes the two maps: c gives a parameter pair at t, and the surface is evaluated at that pair.
// This is the target curve that a fit through a surface is compared with.
P3 on_surface(ks_ob *srf, ks_ob *c, double t)
{
    double uv[3] = {0, 0, 0}, S[3] = {0, 0, 0};
    EXPECT_GE(ks_eval1_0(t, c, uv), 0);
    EXPECT_GE(ks_eval2_0(uv[0], uv[1], srf, S), 0);
    return {S[0], S[1], S[2]};
}

std::array<double, 2> domain_of(ks_ob *ob)
{
    double d[2] = {0, 0};
    EXPECT_EQ(ks_domain(ob, d), 0);
    return {d[0], d[1]};
}

// Projects X on the line AB and clamps the foot to the segment. For A = (0,0,0), B = (2,0,0), X =
// (3,1,0) the raw s is 6/4 = 1.5, clamped to 1, so the distance is taken to B: sqrt(2).
double seg_dist(const P3 &X, const P3 &A, const P3 &B)
{
    double ab[3], ax[3];
    for (int i = 0; i < 3; ++i) {
        ab[i] = B[i] - A[i];
        ax[i] = X[i] - A[i];
    }
    const double l2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    // Coincident ends occur when a curve stands still between two samples. s = 0 then measures the
    // distance to A, where the division would be 0/0.
    double s = l2 > 0 ? (ab[0] * ax[0] + ab[1] * ax[1] + ab[2] * ax[2]) / l2 : 0.0;
    s = std::fmin(1.0, std::fmax(0.0, s));
    double d2 = 0;
    for (int i = 0; i < 3; ++i) {
        const double e = ax[i] - s * ab[i];
        d2 += e * e;
    }
    return std::sqrt(d2);
}

// Largest distance of the points from the polyline.
double max_closest(const std::vector<P3> &pts, const std::vector<P3> &poly)
{
    double worst = 0;
    for (const P3 &X : pts) {
        // Infinity stays if poly has fewer than two points or if X is NaN, because fmin ignores a
        // NaN operand. The result is then infinite and the caller's upper bound fails instead of
        // passing by accident.
        double best = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i + 1 < poly.size(); ++i)
            best = std::fmin(best, seg_dist(X, poly[i], poly[i + 1]));
        worst = std::fmax(worst, best);
    }
    return worst;
}

// Gives n + 1 points with both ends included. Each parameter is computed from i rather than by
// adding up steps, so rounding does not build up along the stretch.
std::vector<P3> dense(const std::function<P3(double)> &f, double a, double b, int n)
{
    std::vector<P3> out;
    for (int i = 0; i <= n; ++i)
        out.push_back(f(a + (b - a) * i / n));
    return out;
}

// Two-way closeness of the result to the target stretch.
void expect_close(ks_spline *out, const std::function<P3(double)> &target, double t0, double t1,
                  double tol)
{
    ks_ob *ob = reinterpret_cast<ks_ob *>(out);
    const auto d = domain_of(ob);
    // Target and result have different parametrisations, so points at equal parameters cannot be
    // compared. Each side is instead sampled coarsely (401 points) and measured against a fine
    // polyline (3001 points) of the other.
    const auto res = dense([&](double s) { return point_of(ob, s); }, d[0], d[1], 3000);
    // The polyline only keeps a corner that falls on a sample. For a target over [0, 2] sample
    // 1500 is at t = 1, exactly the knot where kinked() turns.
    const auto tgt = dense(target, t0, t1, 3000);
    // This direction finds parts of the target that the result misses; the next one finds places
    // where the result strays from the target. The extra 1% leaves room for the polylines' own
    // chord error.
    EXPECT_LE(max_closest(dense(target, t0, t1, 400), res), tol * 1.01);
    EXPECT_LE(max_closest(dense([&](double s) { return point_of(ob, s); }, d[0], d[1], 400), tgt),
              tol * 1.01);
}

// Two straight segments of length 1 meeting at (1, 0, 0) and turning by deg
// degrees there (knot 1).
ks_spline *kinked(double deg)
{
    // The second leg has length cos² + sin² = 1 for any angle, so the total length stays 2 however
    // sharp the turn. The ParameterRunsFromZero test relies on that.
    const double a = deg * M_PI / 180.0;
    return clamped_spline(1, {0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {1 + std::cos(a), std::sin(a), 0}});
}

TEST_F(SplineRefit, TangentKinkIsCutAtOneDegreeNotAtAThirdOfOne)
{
    struct Case {
        double deg;
        int G1;
    } cases[] = {{1.0, 0}, {0.3, 1}};
    for (const Case &c : cases) {
        SplinePtr bs(kinked(c.deg));
        ks_spline *out = reinterpret_cast<ks_spline *>(1);
        // The tolerance alone would not force a cut. The corner lies sin(deg / 2) from the chord
        // joining the ends, 0.0087 at 1 degree and 0.0026 at 0.3, both below 1e-2, so the two
        // cases differ by the angle only.
        const int rc = ks_fit_bs_to_bs_on_srf(nullptr, bs.get(), 0, 2, 1e-2, 3, &out);
        ASSERT_NE(out, nullptr) << c.deg;
        EXPECT_GE(rc, 0) << c.deg;
        // Both 0 and 1 come with a spline, but only 0 is held to the tolerance below; after 1 no
        // distance is checked in the uncut case.
        EXPECT_LE(rc, 1) << c.deg;
        EXPECT_EQ(out->m, 3);
        EXPECT_EQ(out->dim, 3);
        EXPECT_EQ(out->rat, 0);
        EXPECT_EQ(ks_q_G1(reinterpret_cast<ks_ob *>(out)), c.G1) << c.deg;
        if (c.G1 == 0) {
            // Cut there: both straight pieces are met exactly, and the
            // corner lies on the result.
            expect_close(out, [&](double t) { return point_of(bs.get(), t); }, 0, 2, 1e-9);
            EXPECT_EQ(rc, 0);
        } else if (rc == 0) {
            expect_close(out, [&](double t) { return point_of(bs.get(), t); }, 0, 2, 1e-2);
        }
        ks_db_bs(&out);
    }
}

TEST_F(SplineRefit, BadInputAnswersMinusOneWithNoSpline)
{
    // A valid line over [0, 1], so that a row using it is wrong only in the value its label names.
    // Stretches [1, 2] and [-2, 0] meet this domain in a single point and leave nothing to fit.
    SplinePtr bs(clamped_spline(1, {0, 1}, {{0, 0, 0}, {1, 1, 0}}));
    SplinePtr flat(clamped_spline(1, {0, 1}, {{0, 0}, {1, 1}}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Only an inner control point is bad, here and in far. The end points stay finite, so looking
    // at the ends of the curve would not be enough to refuse it.
    SplinePtr bad(clamped_spline(3, {0, 1}, {{0, 0, 0}, {1, nan, 0}, {2, 1, 0}, {3, 0, 0}}));
    SplinePtr far(clamped_spline(3, {0, 1}, {{0, 0, 0}, {1, inf, 0}, {2, 1, 0}, {3, 0, 0}}));
    struct Case {
        ks_spline *c;
        double t0, t1, tol;
        int m;
        const char *what;
    } cases[] = {
        {bs.get(), 0.6, 0.4, 1e-3, 3, "t1 < t0"},
        {bs.get(), 0.5, 0.5, 1e-3, 3, "t1 = t0"},
        {bs.get(), 1.0, 2.0, 1e-3, 3, "t0 at the end"},
        {bs.get(), -2.0, 0.0, 1e-3, 3, "t1 at the start"},
        {bs.get(), nan, 1.0, 1e-3, 3, "NaN t0"},
        {bs.get(), 0.0, inf, 1e-3, 3, "infinite t1"},
        {bs.get(), 0.0, 1.0, nan, 3, "NaN tol"},
        {bs.get(), 0.0, 1.0, 0.0, 3, "zero tol"},
        {bs.get(), 0.0, 1.0, 1e-3, 0, "degree 0"},
        {flat.get(), 0.0, 1.0, 1e-3, 3, "2-D without a surface"},
        {nullptr, 0.0, 1.0, 1e-3, 3, "no spline"},
        {bad.get(), 0.0, 1.0, 1e-3, 3, "NaN control point"},
        {far.get(), 0.0, 1.0, 1e-3, 3, "infinite control point"},
    };
    for (const Case &c : cases) {
        // A non-null start value, never dereferenced. Finding nullptr afterwards proves that the
        // refusal path wrote the output, which a null start value would hide.
        ks_spline *out = reinterpret_cast<ks_spline *>(1);
        EXPECT_EQ(ks_fit_bs_to_bs_on_srf(nullptr, c.c, c.t0, c.t1, c.tol, c.m, &out), -1) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
    }
    EXPECT_EQ(ks_fit_bs_to_bs_on_srf(nullptr, bs.get(), 0, 1, 1e-3, 3, nullptr), -1);

    // Through a surface: a parameter curve with a NaN point, and an object
    // that is no surface.
    SurfacePtr s = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    SplinePtr uv_nan(clamped_spline(1, {0, 1}, {{0.1, 0.1}, {nan, 0.5}}));
    ks_spline *out = reinterpret_cast<ks_spline *>(1);
    EXPECT_EQ(ks_fit_bs_to_bs_on_srf(reinterpret_cast<ks_ob *>(s.get()), uv_nan.get(), 0, 1, 1e-3, 3, &out),
              -1);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<ks_spline *>(1);
    // The cast hides the type from the compiler, so only a check at run time can tell that bs is a
    // curve. flat is a proper 2-D curve here, which leaves the surface argument as the sole reason
    // to refuse.
    EXPECT_EQ(ks_fit_bs_to_bs_on_srf(reinterpret_cast<ks_ob *>(bs.get()), flat.get(), 0, 1, 1e-3, 3, &out), -1);
    EXPECT_EQ(out, nullptr);
}

TEST_F(SplineRefit, ParameterRunsFromZeroOverTheChordLength)
{
    // A straight line of length 5 over [2, 7]: its chords add up exactly.
    SplinePtr bs(clamped_spline(1, {2, 7}, {{0, 0, 0}, {3, 4, 0}}));
    ks_spline *out = nullptr;
    // The line has speed 5 / 5 = 1, so [2.5, 6.5] is 4 long. It starts at 0.5 / 5 = 0.1 of the
    // way, (0.3, 0.4), and ends at 4.5 / 5 = 0.9, (2.7, 3.6).
    ASSERT_EQ(ks_fit_bs_to_bs_on_srf(nullptr, bs.get(), 2.5, 6.5, 1e-4, 3, &out), 0);
    ASSERT_NE(out, nullptr);
    const auto d = domain_of(reinterpret_cast<ks_ob *>(out));
    EXPECT_NEAR(d[0], 0.0, 1e-12);
    EXPECT_NEAR(d[1], 4.0, 1e-9);
    const P3 a = point_of(reinterpret_cast<ks_ob *>(out), d[0]);
    const P3 b = point_of(reinterpret_cast<ks_ob *>(out), d[1]);
    EXPECT_NEAR(a[0], 0.3, 1e-12);
    EXPECT_NEAR(a[1], 0.4, 1e-12);
    EXPECT_NEAR(b[0], 2.7, 1e-12);
    EXPECT_NEAR(b[1], 3.6, 1e-12);
    ks_db_bs(&out);

    // Pieces after a cut carry on where the previous one ends.
    SplinePtr k(kinked(10.0));
    // The stretch [-1, 3] overhangs the domain [0, 2] at both ends and is still accepted. The
    // result's length of 2 shows that only the part inside the domain is fitted.
    ASSERT_EQ(ks_fit_bs_to_bs_on_srf(nullptr, k.get(), -1, 3, 1e-4, 3, &out), 0);
    const auto e = domain_of(reinterpret_cast<ks_ob *>(out));
    EXPECT_NEAR(e[0], 0.0, 1e-12);
    EXPECT_NEAR(e[1], 2.0, 1e-9);
    ks_db_bs(&out);
}

TEST_F(SplineRefit, FitsASpaceCubicWithinTolerance)
{
    SplinePtr bs(clamped_spline(3, {0, 1, 2, 3},
                                {{0, 0, 0}, {1, 2, 0.5}, {2, -1, 1}, {3, 1, -1}, {4, 2, 0}, {5, 0, 1}}));
    for (double tol : {1e-2, 1e-4}) {
        for (int m : {2, 3, 5}) {
            ks_spline *out = nullptr;
            // The stretch begins and ends inside knot spans, and m runs below, at and above the
            // target's degree 3. The result must have the degree asked for and reach the tolerance
            // each time.
            const int rc = ks_fit_bs_to_bs_on_srf(nullptr, bs.get(), 0.3, 2.8, tol, m, &out);
            ASSERT_NE(out, nullptr) << tol << " " << m;
            EXPECT_EQ(rc, 0) << tol << " " << m;
            EXPECT_EQ(out->m, m);
            expect_close(out, [&](double t) { return point_of(bs.get(), t); }, 0.3, 2.8, tol);
            ks_db_bs(&out);
        }
    }
}

TEST_F(SplineRefit, ClosedTargetGivesAClosedResult)
{
    // End points equal and end tangents along the same line.
    SplinePtr bs(clamped_spline(3, {0, 1, 2, 3},
                                {{0, 0, 0}, {1, 0, 0}, {3, 2, 1}, {-2, 3, 0}, {-1, 0, 0}, {0, 0, 0}}));
    ks_spline *out = nullptr;
    const int rc = ks_fit_bs_to_bs_on_srf(nullptr, bs.get(), 0, 3, 1e-3, 3, &out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(rc, 0);
    const auto d = domain_of(reinterpret_cast<ks_ob *>(out));
    // The ends must agree to 1e-9, far tighter than the fit's 1e-3. Two ends that were each merely
    // within tolerance could lie up to 2e-3 apart and leave a gap.
    const P3 a = point_of(reinterpret_cast<ks_ob *>(out), d[0]);
    const P3 b = point_of(reinterpret_cast<ks_ob *>(out), d[1]);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], 1e-9);
    expect_close(out, [&](double t) { return point_of(bs.get(), t); }, 0, 3, 1e-3);
    ks_db_bs(&out);
}

TEST_F(SplineRefit, CoincidentPointsEnd)
{
    // A polyline that stands still over [1, 2].
    SplinePtr still(clamped_spline(1, {0, 1, 2, 3}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
    ks_spline *out = nullptr;
    // Samples taken over [1, 2] add no chord length, so they share one chord-length parameter. The
    // fit has to cope with such repeats, and with the right-angle corner at the same point.
    const int rc = ks_fit_bs_to_bs_on_srf(nullptr, still.get(), 0, 3, 1e-3, 3, &out);
    ASSERT_NE(out, nullptr);
    EXPECT_GE(rc, 0);
    expect_close(out, [&](double t) { return point_of(still.get(), t); }, 0, 3, 1e-3);
    ks_db_bs(&out);

    // A cubic whose control points all coincide has no length to fit.
    SplinePtr point(clamped_spline(3, {0, 1}, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}));
    out = reinterpret_cast<ks_spline *>(1);
    EXPECT_EQ(ks_fit_bs_to_bs_on_srf(nullptr, point.get(), 0, 1, 1e-3, 3, &out), -1);
    EXPECT_EQ(out, nullptr);
}

TEST_F(SplineRefit, ThroughAPlaneTheResultLiesOnIt)
{
    using namespace quadric_fixtures;
    const Plane pl{{1, 2, 3}, unit({1, 1, 0}), unit({-1, 1, 1}), 5.0};
    SurfacePtr s = make_plane(pl);
    ASSERT_NE(s, nullptr);
    ks_ob *srf = reinterpret_cast<ks_ob *>(s.get());
    SplinePtr uv(clamped_spline(3, {0, 1, 2}, {{-4, -3}, {-1, 2}, {1, -2}, {3, 3}, {4, -1}}));
    const double tol = 1e-3;
    ks_spline *out = nullptr;
    const int rc = ks_fit_bs_to_bs_on_srf(srf, uv.get(), 0, 2, tol, 3, &out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(rc, 0);
    ks_ob *ob = reinterpret_cast<ks_ob *>(out);
    const auto d = domain_of(ob);
    for (const P3 &X : dense([&](double t) { return point_of(ob, t); }, d[0], d[1], 500))
        EXPECT_LE(pl.off({X[0], X[1], X[2]}), tol);
    // Lying on the plane is not enough, since a wrong curve within it would pass the loop above.
    // This compares the position along the plane too.
    expect_close(out, [&](double t) { return on_surface(srf, reinterpret_cast<ks_ob *>(uv.get()), t); }, 0, 2,
                 tol);
    ks_db_bs(&out);
}

TEST_F(SplineRefit, ThroughACylinderTheResultLiesOnIt)
{
    // Radius 1 about z over z in [0, 1]; its u knot lines are C0 in the
    // control net but the surface turns smoothly across them.
    SurfacePtr s = anasrf::cone(1.0, 1.0);
    ASSERT_NE(s, nullptr);
    ks_ob *srf = reinterpret_cast<ks_ob *>(s.get());
    // Straight in the parameter plane, but its image winds round the cylinder. The degree 1 of the
    // parameter curve therefore says nothing about the shape to be fitted.
    SplinePtr uv(clamped_spline(1, {0, 1}, {{0.05, 0.1}, {0.9, 0.9}}));
    const double tol = 1e-4;
    ks_spline *out = nullptr;
    const int rc = ks_fit_bs_to_bs_on_srf(srf, uv.get(), 0, 1, tol, 3, &out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(rc, 0);
    ks_ob *ob = reinterpret_cast<ks_ob *>(out);
    EXPECT_EQ(ks_q_G1(ob), 1); // no cut where the knot lines are crossed
    const auto d = domain_of(ob);
    for (const P3 &X : dense([&](double t) { return point_of(ob, t); }, d[0], d[1], 500)) {
        // For a cylinder of radius 1 about z this is the distance from its unbounded surface; the
        // two z checks then hold the points to its height.
        EXPECT_LE(std::fabs(std::hypot(X[0], X[1]) - 1.0), tol);
        EXPECT_GE(X[2], -tol);
        EXPECT_LE(X[2], 1.0 + tol);
    }
    expect_close(out, [&](double t) { return on_surface(srf, reinterpret_cast<ks_ob *>(uv.get()), t); }, 0, 1,
                 tol);
    ks_db_bs(&out);
}

TEST_F(SplineRefit, AKnotLineWhereTheSurfaceFoldsIsACut)
{
    // Degree 1 in u with a knot line at u = 0.5: folded into a roof, or flat.
    struct Case {
        double ridge;
        int G1;
    } cases[] = {{0.5, 0}, {0.0, 1}};
    for (const Case &c : cases) {
        // With ridge 0.5 the height rises to u = 0.5 and falls after it. The curve has u = 0.1 +
        // 0.8 t and crosses at t = 0.5, its direction going from (1.6, 0.5, 0.8) to (1.6, 0.5,
        // -0.8), a turn of about 51 degrees. The flat case keeps the knot line and shows that it
        // alone is no cut.
        SurfacePtr s = srftest::surface(3, 1, 1, {0, 0.5, 1}, {0, 1},
                                        {0, 0, 0, 1, 0, c.ridge, 2, 0, 0, 0, 1, 0, 1, 1, c.ridge, 2, 1, 0});
        ASSERT_NE(s, nullptr);
        ks_ob *srf = reinterpret_cast<ks_ob *>(s.get());
        SplinePtr uv(clamped_spline(1, {0, 1}, {{0.1, 0.2}, {0.9, 0.7}}));
        ks_spline *out = nullptr;
        const int rc = ks_fit_bs_to_bs_on_srf(srf, uv.get(), 0, 1, 1e-4, 3, &out);
        ASSERT_NE(out, nullptr) << c.ridge;
        EXPECT_EQ(rc, 0) << c.ridge;
        EXPECT_EQ(ks_q_G1(reinterpret_cast<ks_ob *>(out)), c.G1) << c.ridge;
        expect_close(out, [&](double t) { return on_surface(srf, reinterpret_cast<ks_ob *>(uv.get()), t); }, 0,
                     1, 1e-4);
        ks_db_bs(&out);
    }
}

TEST_F(SplineRefit, RefusedAllocationsGiveNoSplineAndLeakNothing)
{
    mem.fail_from(-1);
    SplinePtr k(kinked(10.0));
    SurfacePtr s = srftest::surface(3, 1, 1, {0, 0.5, 1}, {0, 1},
                                    {0, 0, 0, 1, 0, 0.5, 2, 0, 0, 0, 1, 0, 1, 1, 0.5, 2, 1, 0});
    SplinePtr uv(clamped_spline(1, {0, 1}, {{0.1, 0.2}, {0.9, 0.7}}));
    struct Case {
        ks_ob *srf;
        ks_spline *c;
    } cases[] = {{nullptr, k.get()}, {reinterpret_cast<ks_ob *>(s.get()), uv.get()}};
    for (const Case &c : cases) {
        // Run n refuses one allocation, the next one each time round. The loop ends at the first
        // run in which nothing was refused, when n has passed the last allocation the call makes.
        for (long n = 0;; ++n) {
            const size_t live = mem.live();
            mem.fail_once(n);
            ks_spline *out = reinterpret_cast<ks_spline *>(1);
            // For the surface case t1 = 2 lies beyond the curve's domain [0, 1]. The overhang is
            // allowed, so the same stretch serves both cases.
            const int rc = ks_fit_bs_to_bs_on_srf(c.srf, c.c, 0, 2, 1e-1, 3, &out);
            // Read before the injection is switched back, so that the count belongs to this run.
            const long refused = mem.refusals();
            mem.fail_from(-1);
            if (refused == 0) {
                EXPECT_EQ(rc, 0);
                ASSERT_NE(out, nullptr);
                ks_db_bs(&out);
                EXPECT_EQ(mem.live(), live);
                break;
            }
            // A refusal inside a least-squares solve cannot be told from a
            // singular system: the previous fit is kept, and a whole spline
            // is still delivered.  Every other refusal gives no spline.
            if (rc == -1) {
                EXPECT_EQ(out, nullptr) << n;
            } else {
                ASSERT_NE(out, nullptr) << n;
                // The kinked result is rightly not tangent-continuous.
                ks_o_check_bs_G1_off();
                EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(out)), 0) << n;
                // The switch takes no object, so it is not tied to this spline. Left off, it would
                // also weaken later checks.
                ks_o_check_bs_G1_on();
                ks_db_bs(&out);
            }
            // Compared after the result has been released, so the count must match whether the run
            // was refused or delivered a spline.
            EXPECT_EQ(mem.live(), live) << n;
        }
    }
}

} // namespace
