// Cubic, Hermite and periodic interpolation, and cubic fitting to a
// tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "least_squares/cubic_fit.h"
#include "curve/fitting/cubic_interp.h"
#include "curve/fitting/periodic_cubic.h"
#include "ks_test.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "object/point/point_grid.h"
#include "object/point/point_list.h"
#include "owned_objects.h"
#include "point_list_fixtures.h"
#include "spline_fixtures.h"

namespace {

using Pts = std::vector<std::vector<double>>;



// Six unevenly spaced points in space, so an interpolant has 5 spans and 5 + 3 = 8 control points.
Pts wavy_points()
{
    return {{0, 0, 0}, {1, 0.5, 0.2}, {2.5, 0.8, -0.1}, {3, 2, 0.4}, {4.2, 2.2, 1}, {5, 1, 0.3}};
}

double cubic_poly(double x)
{
    return 0.3 * x * x * x - x * x + 0.5 * x + 1.0;
}

// ------------------------------------------------------------ open cubics

TEST(CubicInterp, PassesThroughPointsForEveryCodeAndSpacing)
{
    const Pts pts = wavy_points();
    double Ts[3] = {1, 1, 0}, Te[3] = {0, -1, 1};
    // The end codes as the tests below pin them: 0 derives a tangent from the points, 2 and -2
    // take the caller's vector, 3 is a natural end, and a code such as 7 gives a zero derivative.
    // The loops run the 6 x 6 pairs for three knot codes.
    const int codes[] = {0, 1, 2, -2, 3, 7};
    for (int knot_code = 0; knot_code <= 2; ++knot_code)
        for (int c0 : codes)
            for (int c1 : codes) {
                ListPtr l = make_list(pts);
                // Fresh copies for each call, since code 2 normalises the caller's vector in place
                // and would change the input of later combinations.
                double T0[3] = {Ts[0], Ts[1], Ts[2]}, T1[3] = {Te[0], Te[1], Te[2]};
                int err = -1;
                SplinePtr bs(ks_bs_cub_intp_cpl(l.get(), T0, c0, T1, c1, knot_code, &err));
                ASSERT_NE(bs, nullptr) << knot_code << c0 << c1;
                EXPECT_EQ(err, 0);
                EXPECT_EQ(bs->m, 3);
                // n counts the spans, one fewer than the points here. The control points number n
                // + m.
                EXPECT_EQ(bs->n, 5);
                EXPECT_EQ(bs->rat, 0);
                EXPECT_EQ(bs->form, 0);
                const auto u = distinct_domain_knots(bs.get());
                ASSERT_EQ(u.size(), pts.size());
                EXPECT_EQ(u[0], 0.0);
                for (size_t i = 0; i < pts.size(); ++i)
                    EXPECT_LT(dist(spline_derivative(bs.get(), u[i]), pts[i]), 1e-12)
                        << knot_code << " " << c0 << " " << c1 << " point " << i;
                // The end points are the clamped end control points.
                const auto cp = control_points(bs.get());
                EXPECT_LT(dist(cp.front(), pts.front()), 1e-15);
                EXPECT_LT(dist(cp.back(), pts.back()), 1e-15);
            }
}

TEST(CubicInterp, KnotSpacings)
{
    // The chords are 5, 1 and 5 long, 11 in total. Whole numbers let codes 0 and 1 be compared
    // exactly.
    const Pts pts = {{0, 0}, {3, 4}, {3, 5}, {7, 8}};
    const double chords[3] = {5, 1, 5};
    for (int code = 0; code <= 2; ++code) {
        ListPtr l = make_list(pts);
        int err = 0;
        SplinePtr bs(ks_bs_cub_intp_cpl(l.get(), nullptr, 0, nullptr, 0, code, &err));
        ASSERT_NE(bs, nullptr);
        const auto u = distinct_domain_knots(bs.get());
        ASSERT_EQ(u.size(), 4u);
        if (code == 0) {
            EXPECT_EQ(u, (std::vector<double>{0, 5, 6, 11}));
        } else if (code == 1) {
            EXPECT_EQ(u, (std::vector<double>{0, 1, 2, 3}));
        } else {
            // Code 2 spaces the knots by the square roots of the chords and scales them to the
            // total chord length 11. f is about 2.010, so the inner knots fall near 4.495 and
            // 6.505, against 5 and 6 for code 0.
            const double f = 11.0 / (2 * std::sqrt(5.0) + 1);
            EXPECT_NEAR(u[1], std::sqrt(chords[0]) * f, 1e-12);
            EXPECT_NEAR(u[2], (std::sqrt(5.0) + 1) * f, 1e-12);
            EXPECT_NEAR(u[3], 11.0, 1e-12);
        }
    }
    // Code 3: the coordinate after the point's own is its parameter.
    ListPtr l = make_list({{0, 0, 0}, {1, 1, 0.5}, {2, 0, 2}, {3, 1, 2.5}});
    int err = 0;
    SplinePtr bs(ks_bs_cub_intp_cpl(l.get(), nullptr, 3, nullptr, 3, 3, &err));
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->dim, 2);
    EXPECT_EQ(distinct_domain_knots(bs.get()), (std::vector<double>{0, 0.5, 2, 2.5}));
    EXPECT_LT(dist(spline_derivative(bs.get(), 2.0), {2, 0}), 1e-12);
}

TEST(CubicInterp, CircleEndTangents)
{
    // Four points on the unit circle: code 0 takes the circle's tangents.
    const double a[4] = {0.0, 0.7, 1.5, 2.4};
    Pts pts;
    for (double t : a)
        pts.push_back({std::cos(t), std::sin(t)});
    ListPtr l = make_list(pts);
    int err = -1;
    SplinePtr bs(ks_bs_cub_intp_cpl(l.get(), nullptr, 0, nullptr, 0, 0, &err));
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(err, 0);
    const auto u = distinct_domain_knots(bs.get());
    for (int i = 0; i < 4; ++i)
        EXPECT_LT(dist(spline_derivative(bs.get(), u[i]), pts[i]), 1e-12);
    // With chord-length knots the end derivatives are the unit tangents.
    const auto D0 = spline_derivative(bs.get(), u.front(), 1);
    const auto D1 = spline_derivative(bs.get(), u.back(), 1, -1);
    EXPECT_NEAR(D0[0], -std::sin(a[0]), 1e-12);
    EXPECT_NEAR(D0[1], std::cos(a[0]), 1e-12);
    EXPECT_NEAR(D1[0], -std::sin(a[3]), 1e-12);
    EXPECT_NEAR(D1[1], std::cos(a[3]), 1e-12);
}

TEST(CubicInterp, GivenDirectionsNaturalAndZeroEnds)
{
    const Pts pts = {{0, 0}, {1, 1}, {3, 1}, {4, 0}};
    // Code 2 normalises the caller's vector and imposes it scaled by
    // |chord| / |knot interval| (uniform knots here).
    double T0[2] = {0, 5}, T1[2] = {3, -4};
    ListPtr l = make_list(pts);
    int err = -1;
    SplinePtr bs(ks_bs_cub_intp_cpl(l.get(), T0, 2, T1, 2, 1, &err));
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(T0[1], 1.0);
    EXPECT_NEAR(T1[0], 0.6, 1e-15);
    const auto D0 = spline_derivative(bs.get(), 0.0, 1);
    EXPECT_NEAR(D0[0], 0.0, 1e-12);
    EXPECT_NEAR(D0[1], std::sqrt(2.0), 1e-12);
    const auto D1 = spline_derivative(bs.get(), 3.0, 1, -1);
    EXPECT_NEAR(D1[0], 0.6 * std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(D1[1], -0.8 * std::sqrt(2.0), 1e-12);

    // Natural ends: the second derivative vanishes there.
    SplinePtr nat(ks_bs_cub_intp_cpl(l.get(), nullptr, 3, nullptr, 3, 0, &err));
    ASSERT_NE(nat, nullptr);
    const auto u = distinct_domain_knots(nat.get());
    EXPECT_LT(norm(spline_derivative(nat.get(), u.front(), 2)), 1e-12);
    EXPECT_LT(norm(spline_derivative(nat.get(), u.back(), 2, -1)), 1e-12);
    for (int i = 0; i < 4; ++i)
        EXPECT_LT(dist(spline_derivative(nat.get(), u[i]), pts[i]), 1e-12);

    // Any other code: a zero first derivative.
    SplinePtr flat(ks_bs_cub_intp_cpl(l.get(), nullptr, 9, nullptr, -7, 0, &err));
    ASSERT_NE(flat, nullptr);
    EXPECT_LT(norm(spline_derivative(flat.get(), 0.0, 1)), 1e-12);
    EXPECT_LT(norm(spline_derivative(flat.get(), distinct_domain_knots(flat.get()).back(), 1, -1)), 1e-12);
}

TEST(CubicInterp, TinyDirectionWithCodeMinus2IsCode0)
{
    const Pts pts = wavy_points();
    ListPtr l = make_list(pts);
    // The vector is about 5.8e-8 long. It is too short to give a direction under code -2, so the
    // result must equal that of code 0 to the last bit, not just within a tolerance.
    double tiny[3] = {4e-8, -3e-8, 3e-8};
    int err = 0;
    SplinePtr a(ks_bs_cub_intp_cpl(l.get(), tiny, -2, nullptr, 0, 0, &err));
    SplinePtr b(ks_bs_cub_intp_cpl(l.get(), nullptr, 0, nullptr, 0, 0, &err));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(control_points(a.get()), control_points(b.get()));
    EXPECT_EQ(tiny[0], 4e-8); // -2 leaves the caller's vector alone
    // A zero direction with code 2 is code 0 as well; so is a missing one.
    double zero[3] = {0, 0, 0};
    SplinePtr c(ks_bs_cub_intp_cpl(l.get(), zero, 2, nullptr, 0, 0, &err));
    SplinePtr d(ks_bs_cub_intp_cpl(l.get(), nullptr, 2, nullptr, 0, 0, &err));
    EXPECT_EQ(control_points(c.get()), control_points(b.get()));
    EXPECT_EQ(control_points(d.get()), control_points(b.get()));
}

TEST(CubicInterp, TwoPoints)
{
    ListPtr l = make_list({{0, 0}, {3, 0}});
    int err = -1;
    SplinePtr line(ks_bs_cub_intp_cpl(l.get(), nullptr, 0, nullptr, 0, 0, &err));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(line->m, 3);
    EXPECT_EQ(line->n, 1);
    EXPECT_EQ(line->ctype, 0);
    const auto cp = control_points(line.get());
    // A straight line written as a cubic has its inner control points at thirds of the chord, and
    // with knot code 0 its domain is the chord length, [0, 3].
    const Pts want = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    for (int i = 0; i < 4; ++i)
        EXPECT_LT(dist(cp[i], want[i]), 1e-15);
    EXPECT_EQ(distinct_domain_knots(line.get()), (std::vector<double>{0, 3}));

    // Leaving P0 vertically, natural at P1.
    double up[2] = {0, 1};
    SplinePtr bend(ks_bs_cub_intp_cpl(l.get(), up, 2, nullptr, 3, 0, &err));
    ASSERT_NE(bend, nullptr);
    const auto D0 = spline_derivative(bend.get(), 0.0, 1);
    EXPECT_NEAR(D0[0], 0.0, 1e-12);
    EXPECT_GT(D0[1], 0.0);
    EXPECT_LT(dist(spline_derivative(bend.get(), 3.0), {3, 0}), 1e-12);
    EXPECT_LT(norm(spline_derivative(bend.get(), 3.0, 2, -1)), 1e-12);

    // Two points closer than KS_tol_dist: null, err 0.
    ListPtr close = make_list({{0, 0}, {KS_tol_dist / 2, 0}});
    err = -1;
    // The answer is null although err is 0, so a caller has to test the pointer and not err alone.
    EXPECT_EQ(ks_bs_cub_intp_cpl(close.get(), nullptr, 0, nullptr, 0, 0, &err), nullptr);
    EXPECT_EQ(err, 0);
}

TEST(CubicInterp, RefusedInput)
{
    int err = -1;
    EXPECT_EQ(ks_bs_cub_intp_cpl(nullptr, nullptr, 0, nullptr, 0, 0, &err), nullptr);
    ListPtr one = make_list({{1, 2}});
    EXPECT_EQ(ks_bs_cub_intp_cpl(one.get(), nullptr, 0, nullptr, 0, 0, &err), nullptr);
    // Duplicate consecutive points.
    ListPtr dup = make_list({{0, 0}, {1, 1}, {1, 1}, {2, 0}});
    // err is set to -1 first so that the 2 for coinciding neighbours cannot be left over from an
    // earlier call.
    err = -1;
    EXPECT_EQ(ks_bs_cub_intp_cpl(dup.get(), nullptr, 0, nullptr, 0, 0, &err), nullptr);
    EXPECT_EQ(err, 2);
    // Non-finite coordinates or directions, unknown knot codes.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ListPtr bad = make_list({{0, 0}, {1, nan}, {2, 0}});
    EXPECT_EQ(ks_bs_cub_intp_cpl(bad.get(), nullptr, 0, nullptr, 0, 0, &err), nullptr);
    ListPtr ok = make_list({{0, 0}, {1, 1}, {2, 0}});
    double T[2] = {std::numeric_limits<double>::infinity(), 0};
    EXPECT_EQ(ks_bs_cub_intp_cpl(ok.get(), T, 2, nullptr, 0, 0, &err), nullptr);
    EXPECT_EQ(ks_bs_cub_intp_cpl(ok.get(), nullptr, 0, nullptr, 0, 4, &err), nullptr);
    EXPECT_EQ(ks_bs_cub_intp_cpl(ok.get(), nullptr, 0, nullptr, 0, -1, &err), nullptr);
}

TEST(CubicInterp, WrappersAndCurve)
{
    ListPtr l = make_list(wavy_points());
    int err = -1;
    SplinePtr a(ks_bs_cub_intp(l.get(), nullptr, 1, nullptr, 1, &err));
    SplinePtr b(ks_bs_cub_intp_cpl(l.get(), nullptr, 1, nullptr, 1, 0, &err));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(control_points(a.get()), control_points(b.get()));
    // The curve form takes the same arguments and wraps the result as a curve with a single
    // spline.
    CurvePtr crv(ks_crv_cub_intp_cpl(l.get(), nullptr, 1, nullptr, 1, 0, &err));
    ASSERT_NE(crv, nullptr);
    EXPECT_EQ(crv->dim, 3);
    EXPECT_EQ(crv->nbs, 1);
}

TEST(CubicInterp, RefusedAllocations)
{
    ListPtr l = make_list(wavy_points());
    for (int which = 0; which < 2; ++which)
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            int err = -1;
            void *made = nullptr;
            if (which == 0) {
                ks_spline *bs = ks_bs_cub_intp_cpl(l.get(), nullptr, 0, nullptr, 3, 0, &err);
                // The pointer is noted before the release, because ks_db_bs gets its address and
                // made is tested afterwards. After a refused run bs is null, and it is released
                // the same way.
                made = bs;
                ks_db_bs(&bs);
            } else {
                ks_curve *c = ks_crv_cub_intp_cpl(l.get(), nullptr, 0, nullptr, 3, 0, &err);
                made = c;
                ks_db_crv(&c);
            }
            const long refused = mem.refusals();
            if (refused) {
                EXPECT_EQ(made, nullptr) << which << " " << k;
                EXPECT_EQ(err, 4);
            } else {
                EXPECT_NE(made, nullptr);
            }
            // Holds on both paths: after a refusal the partial work has been given back, and after
            // success the release above has freed the result.
            EXPECT_EQ(mem.allocations(), mem.frees()) << which << " " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0);
            if (!refused)
                break;
        }
}

// ---------------------------------------------------------------- Hermite

struct GridDeleter {
    void operator()(ks_sp_array *g) const
    {
        ks_db_sp_ary(&g);
    }
};

// A grid whose row j holds the values of f and its derivatives at t[j].
ks_sp_array *derivative_grid(int n, const std::vector<double> &t,
                             double (*f)(double, int, int), int dim)
{
    // Columns are the derivative orders 0 to n, hence n + 1 of them, and rows are the knots. unext
    // steps along the orders and vnext to the next knot, so the Hermite calls rely on this layout.
    ks_sp_array *g = ks_bld_sp_ary(n + 1, static_cast<int>(t.size()), dim);
    ks_spoint *row = g->sp1;
    for (size_t j = 0; j < t.size(); ++j, row = row->vnext) {
        ks_spoint *c = row;
        for (int a = 0; a <= n; ++a, c = c->unext)
            for (int d = 0; d < dim; ++d)
                c->P[d] = f(t[j], a, d);
    }
    return g;
}

// A quintic-ish polynomial per coordinate and its derivatives.
double poly_der(double x, int order, int d)
{
    // The inner loop builds the factor i (i-1) ... from repeated differentiation. For order 2 the
    // term 0.25 x^3 gives 0.25 * 3 * 2 = 1.5, times x. The degree is 5, the highest that n = 2 can
    // reproduce.
    const double c[6] = {1.0 + d, -2.0, 0.5 * (d + 1), 0.25, -0.1, 0.02};
    double s = 0.0;
    for (int i = order; i < 6; ++i) {
        double f = c[i];
        for (int r = 0; r < order; ++r)
            f *= i - r;
        s += f * std::pow(x, i - order);
    }
    return s;
}

double wiggle(double x, int order, int d)
{
    // Coordinate d is sin((1 + d) x), so the coordinates differ and a mix-up between them shows.
    // The tests ask for orders 0 to 2; the default branch is the third derivative.
    const double w = 1.0 + d;
    switch (order) {
    case 0:
        return std::sin(w * x);
    case 1:
        return w * std::cos(w * x);
    case 2:
        return -w * w * std::sin(w * x);
    default:
        return -w * w * w * std::cos(w * x);
    }
}

TEST(HermiteInterp, ValuesAndDerivativesAtKnots)
{
    const std::vector<double> t = {0.0, 0.7, 1.5, 3.0};
    for (int n = 0; n <= 2; ++n) {
        for (int k = 2; k <= 4; ++k) {
            std::vector<double> tk(t.begin(), t.begin() + k);
            std::unique_ptr<ks_sp_array, GridDeleter> g(derivative_grid(n, tk, wiggle, 2));
            SplinePtr bs(ks_bs_hrm_intp(k, n, 2, tk.data(), g.get()));
            ASSERT_NE(bs, nullptr) << n << k;
            EXPECT_EQ(bs->m, 2 * n + 1);
            // An interior knot is repeated n + 1 times, so it adds n + 1 to the spline's n. For n
            // = 1 and three knots that is 2 * 1 + 1 = 3.
            EXPECT_EQ(bs->n, (n + 1) * (k - 2) + 1);
            for (int j = 0; j < k; ++j)
                for (int a = 0; a <= n; ++a)
                    for (int side : {-1, 1}) {
                        if ((j == 0 && side < 0) || (j == k - 1 && side > 0))
                            continue;
                        const auto v = spline_derivative(bs.get(), tk[j], a, side);
                        for (int d = 0; d < 2; ++d)
                            EXPECT_NEAR(v[d], wiggle(tk[j], a, d), 1e-12)
                                << "n " << n << " k " << k << " knot " << j << " order " << a;
                    }
        }
    }
    // Data of a polynomial of degree 2n + 1 = 5 reproduce it everywhere.
    std::unique_ptr<ks_sp_array, GridDeleter> g(derivative_grid(2, t, poly_der, 2));
    SplinePtr bs(ks_bs_hrm_intp(4, 2, 2, t.data(), g.get()));
    ASSERT_NE(bs, nullptr);
    for (double x = 0.0; x <= 3.0; x += 0.125) {
        const auto v = spline_derivative(bs.get(), x);
        EXPECT_NEAR(v[0], poly_der(x, 0, 0), 1e-11);
        EXPECT_NEAR(v[1], poly_der(x, 0, 1), 1e-11);
    }
}

TEST(HermiteInterp, CubicWithThreeKnots)
{
    const std::vector<double> t = {0.0, 1.0, 2.5};
    std::unique_ptr<ks_sp_array, GridDeleter> g(derivative_grid(1, t, wiggle, 1));
    SplinePtr bs(ks_bs_hrm_intp(3, 1, 1, t.data(), g.get()));
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->m, 3);
    EXPECT_EQ(bs->n, 3);
    EXPECT_EQ(spline_knots(bs.get()), (std::vector<double>{0, 0, 0, 1, 1, 2.5, 2.5, 2.5}));
    // The interior knot's two nodes share one double.
    EXPECT_EQ(node_at(bs.get(), 1)->t, node_at(bs.get(), 2)->t);
}

TEST(HermiteInterp, RefusedInputAndAllocations)
{
    const std::vector<double> t = {0.0, 1.0, 2.0};
    // The grid has 2 columns, 3 rows and 2 coordinates. The refused calls below overrun one of
    // these at a time, and the accepted one in the loop fits them exactly.
    std::unique_ptr<ks_sp_array, GridDeleter> g(derivative_grid(1, t, wiggle, 2));
    EXPECT_EQ(ks_bs_hrm_intp(1, 1, 2, t.data(), g.get()), nullptr);
    EXPECT_EQ(ks_bs_hrm_intp(3, 2, 2, t.data(), g.get()), nullptr); // grid too narrow
    EXPECT_EQ(ks_bs_hrm_intp(4, 1, 2, t.data(), g.get()), nullptr); // too few rows
    EXPECT_EQ(ks_bs_hrm_intp(3, 1, 3, t.data(), g.get()), nullptr); // dim too large
    // Knots must increase, and the later NaN list covers the case where every comparison with the
    // value is false, which a plain test for a decrease would let through.
    const std::vector<double> down = {0.0, 2.0, 1.0};
    EXPECT_EQ(ks_bs_hrm_intp(3, 1, 2, down.data(), g.get()), nullptr);
    const std::vector<double> nan = {0.0, std::nan(""), 2.0};
    EXPECT_EQ(ks_bs_hrm_intp(3, 1, 2, nan.data(), g.get()), nullptr);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_spline *bs = ks_bs_hrm_intp(3, 1, 2, t.data(), g.get());
        const long refused = mem.refusals();
        if (refused) {
            EXPECT_EQ(bs, nullptr);
        } else {
            EXPECT_NE(bs, nullptr);
        }
        ks_db_bs(&bs);
        EXPECT_EQ(mem.allocations(), mem.frees()) << k;
        if (!refused)
            break;
    }
}

// --------------------------------------------------------------- periodic

Pts circle_points(int n, double r = 2.0)
{
    Pts pts;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n + 0.3 * std::sin(i);
        pts.push_back({r * std::cos(a), r * std::sin(a), 0.1 * i});
    }
    pts.push_back(pts.front());
    return pts;
}

TEST(PeriodicCubic, FivePointsOnACircle)
{
    Pts pts;
    for (int i = 0; i <= 4; ++i)
        pts.push_back({std::cos(M_PI / 2 * i), std::sin(M_PI / 2 * i)});
    // The sine of 2 pi does not come out as exactly 0 in floating point, so the last point is
    // overwritten to close the list exactly.
    pts.back() = pts.front();
    ListPtr l = make_list(pts);
    int err = -1;
    SplinePtr bs(ks_bsp_cub_intp_cpl(l.get(), 0, &err));
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(bs->n, 4);
    EXPECT_EQ(bs->form, 2);
    const auto u = distinct_domain_knots(bs.get());
    // At the last knot the value is taken from the left, where the final span lies. At the others
    // it is taken from the right.
    for (int i = 0; i <= 4; ++i)
        EXPECT_LT(dist(spline_derivative(bs.get(), u[i], 0, i == 4 ? -1 : 1), pts[i]), 1e-12) << i;
    const auto cp = control_points(bs.get());
    // There are n + m = 4 + 3 points, and the last three repeat the first three. The repeats are
    // compared exactly, because an edit that moves one of a pair without the other would open the
    // seam.
    ASSERT_EQ(cp.size(), 7u);
    EXPECT_EQ(cp[0], cp[4]);
    EXPECT_EQ(cp[5], cp[1]);
    EXPECT_EQ(cp[6], cp[2]);
    // Knots continue periodically beyond the ends.
    const auto all = spline_knots(bs.get());
    // The period is the domain length. The chords are sqrt(2), so it is about 5.657, and the first
    // stored knot is u[2] - P, about -2.828.
    const double P = u.back() - u.front();
    EXPECT_NEAR(all[0], u[2] - P, 1e-12);
    EXPECT_NEAR(all[1], u[3] - P, 1e-12);
    EXPECT_NEAR(all[all.size() - 2], u[1] + P, 1e-12);
    EXPECT_NEAR(all.back(), u[2] + P, 1e-12);
}

TEST(PeriodicCubic, ClosesSmoothlyForEverySpacing)
{
    for (int code = 0; code <= 2; ++code) {
        const Pts pts = circle_points(7);
        ListPtr l = make_list(pts);
        int err = -1;
        SplinePtr bs(ks_bsp_cub_intp_cpl(l.get(), code, &err));
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(err, 0);
        const auto u = distinct_domain_knots(bs.get());
        ASSERT_EQ(u.size(), pts.size());
        // The last point is the first one again, so it is left out here and the seam is tested by
        // the loop below instead.
        for (size_t i = 0; i + 1 < pts.size(); ++i)
            EXPECT_LT(dist(spline_derivative(bs.get(), u[i]), pts[i]), 1e-12) << code << " " << i;
        // C2 across the seam.
        for (int order = 0; order <= 2; ++order)
            EXPECT_LT(dist(spline_derivative(bs.get(), u.front(), order, 1),
                           spline_derivative(bs.get(), u.back(), order, -1)),
                      1e-9 * (1 + norm(spline_derivative(bs.get(), u.front(), order, 1))))
                << code << " order " << order;
    }
}

TEST(PeriodicCubic, EndKnots)
{
    // The domain is [0, 6], so the period is 6. The knots before it become 1 - 6 = -5 and 3 - 6 =
    // -3, those after it 0 + 1 + 6 = 7 and 3 + 6 = 9, in place of the clamped copies of 0 and 6.
    SplinePtr bs(make_spline(1, 3, {0, 0, 0, 1, 3, 6, 6, 6}, {{0}, {1}, {2}, {3}, {4}, {5}}));
    bs->form = 2;
    ASSERT_EQ(ks_bsp_end_kn(bs.get()), 0);
    EXPECT_EQ(spline_knots(bs.get()), (std::vector<double>{-5, -3, 0, 1, 3, 6, 7, 9}));
    // Every knot beyond the ends has a double of its own.
    EXPECT_NE(node_at(bs.get(), -1)->t, bs->node0->t);
    EXPECT_NE(node_at(bs.get(), -2)->t, node_at(bs.get(), -1)->t);
    EXPECT_NE(node_at(bs.get(), 4)->t, bs->noden->t);
    EXPECT_NE(node_at(bs.get(), 5)->t, node_at(bs.get(), 4)->t);
    EXPECT_EQ(ks_bsp_end_kn(nullptr), 1);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        // Built inside the counter's life so that its release balances, yet before the failure is
        // armed, so the refused request is one made by ks_bsp_end_kn.
        ks_spline *s =
            make_spline(1, 3, {0, 0, 0, 1, 3, 6, 6, 6}, {{0}, {1}, {2}, {3}, {4}, {5}});
        mem.fail_once(k);
        const int r = ks_bsp_end_kn(s);
        const long refused = mem.refusals();
        if (refused) {
            EXPECT_EQ(r, 1);
            // A failed call changes nothing: the clamped knots are still in place, so the spline
            // can be used or released as before.
            EXPECT_EQ(spline_knots(s), (std::vector<double>{0, 0, 0, 1, 3, 6, 6, 6}));
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(spline_knots(s), (std::vector<double>{-5, -3, 0, 1, 3, 6, 7, 9}));
        }
        ks_db_bs(&s);
        EXPECT_EQ(mem.allocations(), mem.frees()) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0);
        if (!refused)
            break;
    }
}

TEST(PeriodicCubic, FewerThanFourPointsAnswerNull)
{
    ListPtr three = make_list({{0, 0}, {1, 0}, {0, 0}});
    int err = -1;
    EXPECT_EQ(ks_bsp_cub_intp_cpl(three.get(), 0, &err), nullptr);
    // The curve wrapper fails too, rather than answering an empty curve.
    err = -1;
    EXPECT_EQ(ks_crvp_cub_intp_cpl(three.get(), 0, &err), nullptr);
    EXPECT_EQ(err, 0);
    // The smallest accepted list: three different points and the closing copy of the first.
    ListPtr four = make_list({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    CurvePtr crv(ks_crvp_cub_intp_cpl(four.get(), 0, &err));
    ASSERT_NE(crv, nullptr);
    EXPECT_EQ(crv->form, 2);
    EXPECT_EQ(crv->nbs, 1);
}

TEST(PeriodicCubic, RefusedAllocations)
{
    ListPtr l = make_list(circle_points(6));
    for (int which = 0; which < 2; ++which)
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            int err = -1;
            void *made = nullptr;
            if (which == 0) {
                ks_spline *bs = ks_bsp_cub_intp_cpl(l.get(), 0, &err);
                made = bs;
                ks_db_bs(&bs);
            } else {
                ks_curve *c = ks_crvp_cub_intp_cpl(l.get(), 0, &err);
                made = c;
                ks_db_crv(&c);
            }
            const long refused = mem.refusals();
            if (refused) {
                EXPECT_EQ(made, nullptr) << which << " " << k;
                // The periodic routines report lack of memory as 3, while the open ones use 4, so
                // a shared error table for both would mislead.
                EXPECT_EQ(err, 3);
            } else {
                EXPECT_NE(made, nullptr);
            }
            EXPECT_EQ(mem.allocations(), mem.frees()) << which << " " << k;
            if (!refused)
                break;
        }
}

// ----------------------------------------------------------------- fitting

// Distance from X to the spline, by dense sampling refined locally.
double distance_to(ks_spline *bs, const std::vector<double> &X)
{
    const auto u = distinct_domain_knots(bs);
    const double a = u.front(), b = u.back();
    const int N = 4000;
    double best = 1e300, bt = a;
    for (int i = 0; i <= N; ++i) {
        const double t = a + (b - a) * i / N;
        const double d = dist(spline_derivative(bs, t), X);
        if (d < best) {
            best = d;
            bt = t;
        }
    }
    // The nearest point is sought within one sample step on either side of the best sample, cut
    // off at the domain ends. Each round keeps two thirds of the interval, so 100 rounds shrink it
    // by about 2.5e-18, below double precision.
    double lo = std::max(a, bt - (b - a) / N), hi = std::min(b, bt + (b - a) / N);
    for (int it = 0; it < 100; ++it) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (dist(spline_derivative(bs, m1), X) < dist(spline_derivative(bs, m2), X))
            hi = m2;
        else
            lo = m1;
    }
    return std::min(best, dist(spline_derivative(bs, 0.5 * (lo + hi)), X));
}

TEST(CubicFit, SamplesOfACubicStayWithinTolOfTheInterpolant)
{
    Pts pts;
    for (int i = 0; i <= 40; ++i) {
        const double x = -1.0 + 4.0 * i / 40;
        pts.push_back({x, cubic_poly(x)});
    }
    ListPtr l = make_list(pts);
    for (double tol : {1e-2, 1e-4}) {
        int err = -1;
        SplinePtr fit(ks_bs_cub_fit_cpl(l.get(), tol, nullptr, 0, nullptr, 0, 0, &err));
        ASSERT_NE(fit, nullptr);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(fit->m, 3);
        EXPECT_EQ(fit->rat, 0);
        int e2 = 0;
        SplinePtr Q(ks_bs_cub_intp_cpl(l.get(), nullptr, 0, nullptr, 0, 0, &e2));
        // The fit has to save spans over the interpolant. Without this check, returning the
        // interpolant unchanged would meet the tolerance as well.
        EXPECT_LT(fit->n, Q->n);
        // The interpolant passes through the data at its own knots, so this measures the distance
        // from the data points to the fit, wherever on the fit the nearest point lies. It does not
        // compare equal parameters.
        for (double g : distinct_domain_knots(Q.get()))
            EXPECT_LT(distance_to(fit.get(), spline_derivative(Q.get(), g)), tol) << tol << " at " << g;
        // The ends are the data's ends.
        EXPECT_LT(dist(control_points(fit.get()).front(), pts.front()), 1e-12);
        EXPECT_LT(dist(control_points(fit.get()).back(), pts.back()), 1e-12);
    }
}

TEST(CubicFit, StraightLinesNeedNoRefinement)
{
    for (int count : {5, 11}) {
        Pts pts;
        for (int i = 0; i < count; ++i)
            pts.push_back({1.0 * i, 2.0 * i, -0.5 * i});
        ListPtr l = make_list(pts);
        int err = -1;
        SplinePtr fit(ks_bs_cub_fit_pts(l.get(), 1e-6, nullptr, 0, nullptr, 0, &err));
        ASSERT_NE(fit, nullptr);
        EXPECT_EQ(err, 0);
        // Fixes the number of spans for data that a cubic meets exactly: 4 intervals end with 2
        // spans and 10 intervals with 4. More spans would mean that knots were inserted without
        // need.
        EXPECT_EQ(fit->n, count == 5 ? 2 : 4);
    }
}

TEST(CubicFit, TightToleranceAnswersTheInterpolant)
{
    Pts pts;
    for (int i = 0; i < 9; ++i)
        pts.push_back({1.0 * i, std::sin(1.3 * i) * 3});
    ListPtr l = make_list(pts);
    int err = -1;
    SplinePtr fit(ks_bs_cub_fit_cpl(l.get(), 1e-13, nullptr, 0, nullptr, 0, 0, &err));
    ASSERT_NE(fit, nullptr);
    int e2 = 0;
    SplinePtr Q(ks_bs_cub_intp_cpl(l.get(), nullptr, 0, nullptr, 0, 0, &e2));
    EXPECT_EQ(fit->n, Q->n);
    // When the tolerance cannot be met with fewer knots the answer is the interpolant itself, so
    // the control points agree exactly and not just closely.
    EXPECT_EQ(control_points(fit.get()), control_points(Q.get()));
    CurvePtr crv(ks_crv_cub_fit_cpl(l.get(), 0.1, nullptr, 0, nullptr, 0, 0, &err));
    ASSERT_NE(crv, nullptr);
    EXPECT_EQ(crv->nbs, 1);
}

TEST(CubicFit, RefusedInput)
{
    ListPtr one = make_list({{0, 0}});
    int err = -1;
    EXPECT_EQ(ks_bs_cub_fit_cpl(one.get(), 0.1, nullptr, 0, nullptr, 0, 0, &err), nullptr);
    ListPtr l = make_list({{0, 0}, {1, 1}, {2, 0}});
    EXPECT_EQ(ks_bs_cub_fit_cpl(l.get(), 0.0, nullptr, 0, nullptr, 0, 0, &err), nullptr);
    // NaN is neither above nor below zero, so the tolerance test has to be written so that a false
    // comparison refuses it.
    EXPECT_EQ(ks_bs_cub_fit_cpl(l.get(), std::nan(""), nullptr, 0, nullptr, 0, 0, &err),
              nullptr);
    // Zero derivative ends leave the interpolant without an end tangent.
    err = -1;
    EXPECT_EQ(ks_bs_cub_fit_cpl(l.get(), 0.1, nullptr, 5, nullptr, 5, 0, &err), nullptr);
    EXPECT_EQ(err, 3);
    // This list is open, its first and last points being different, so the periodic fit refuses
    // it. The next list is closed but has fewer than four points.
    EXPECT_EQ(ks_bsp_cub_fit_cpl(l.get(), 0.1, 0, &err), nullptr);
    ListPtr three = make_list({{0, 0}, {1, 0}, {0, 0}});
    EXPECT_EQ(ks_bsp_cub_fit_cpl(three.get(), 0.1, 0, &err), nullptr);
    EXPECT_EQ(ks_cub_bs_fit(nullptr, 0.1, &err), nullptr);
}

TEST(CubicFit, PeriodicFitOfAClosedList)
{
    const Pts pts = circle_points(40, 3.0);
    ListPtr l = make_list(pts);
    for (double tol : {1e-2, 1e-4}) {
        int err = -1;
        SplinePtr fit(ks_bsp_cub_fit_cpl(l.get(), tol, 0, &err));
        ASSERT_NE(fit, nullptr);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(fit->form, 2);
        int e2 = 0;
        SplinePtr Q(ks_bsp_cub_intp_cpl(l.get(), 0, &e2));
        // Equality is allowed here, unlike in the open test: at the tighter tolerance the periodic
        // fit may need as many spans as the interpolant has.
        EXPECT_LE(fit->n, Q->n);
        for (double g : distinct_domain_knots(Q.get()))
            EXPECT_LT(distance_to(fit.get(), spline_derivative(Q.get(), g)), tol) << tol << " at " << g;
        const auto cp = control_points(fit.get());
        const size_t n = static_cast<size_t>(fit->n);
        EXPECT_EQ(cp[0], cp[n]);
        EXPECT_EQ(cp[n + 1], cp[1]);
        EXPECT_EQ(cp[n + 2], cp[2]);
    }
}

TEST(CubicFit, FitOfASpline)
{
    // An open quintic-looking spline: the fit is open and within tol.
    SplinePtr bs(clamped_spline(3, {0, 1, 2, 3},
                                {{0, 0}, {1, 2}, {2, -1}, {3, 2}, {4, 0}, {5, 1}}));
    int err = -1;
    // The fit is held to 0.01 but tested against 0.011, because the samples are not confined to
    // the points at which the fit measures its error.
    SplinePtr fit(ks_cub_bs_fit(bs.get(), 0.01, &err));
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(fit->form, 0);
    for (double t = 0.0; t <= 3.0; t += 0.25)
        EXPECT_LT(distance_to(fit.get(), spline_derivative(bs.get(), t)), 0.011) << t;
    EXPECT_EQ(ks_cub_bs_fit(bs.get(), 0.0, &err), nullptr);

    // A closed spline gives a periodic cubic.
    ListPtr l = make_list(circle_points(8));
    int e2 = 0;
    SplinePtr closed(ks_bsp_cub_intp_cpl(l.get(), 0, &e2));
    ASSERT_NE(closed, nullptr);
    // Whether the input closes decides the kind of result, with no argument for it: this one gives
    // form 2, the open spline above form 0.
    SplinePtr pfit(ks_cub_bs_fit(closed.get(), 0.05, &err));
    ASSERT_NE(pfit, nullptr);
    EXPECT_EQ(pfit->form, 2);
}

TEST(CubicFit, RefusedAllocations)
{
    Pts pts;
    for (int i = 0; i <= 12; ++i)
        pts.push_back({0.5 * i, std::sin(0.9 * i)});
    ListPtr l = make_list(pts);
    ListPtr closed = make_list(circle_points(12));
    int e0 = 0;
    // Reference fits made with memory available, before any counter exists, so the later
    // comparison has an undisturbed result.
    SplinePtr want[2] = {
        SplinePtr(ks_bs_cub_fit_cpl(l.get(), 1e-3, nullptr, 0, nullptr, 0, 0, &e0)),
        SplinePtr(ks_bsp_cub_fit_cpl(closed.get(), 1e-3, 0, &e0))};
    ASSERT_NE(want[0], nullptr);
    ASSERT_NE(want[1], nullptr);
    for (int which = 0; which < 2; ++which)
        for (long k = 0;; ++k) {
            int err = -1;
            long refused = 0;
            {
                KsCountingMemory mem;
                mem.fail_once(k);
                ks_spline *bs = which == 0
                                    ? ks_bs_cub_fit_cpl(l.get(), 1e-3, nullptr, 0, nullptr, 0, 0, &err)
                                    : ks_bsp_cub_fit_cpl(closed.get(), 1e-3, 0, &err);
                refused = mem.refusals();
                // Evaluation caches do without their memory: a fit made
                // all the same must be the fit.
                if (bs) {
                    EXPECT_EQ(err, 0);
                    EXPECT_EQ(control_points(bs), control_points(want[which].get()))
                        << which << " " << k;
                } else {
                    EXPECT_TRUE(refused);
                    EXPECT_EQ(err, 4) << which << " " << k;
                }
                ks_db_bs(&bs);
                // Pooled Bezier splines stay allocated after use, so the pool is emptied while the
                // counter is still alive; otherwise allocations and frees would not balance.
                ks_Bez_free();
                EXPECT_EQ(mem.allocations(), mem.frees()) << which << " " << k;
            }
            if (!refused)
                break;
        }
}

} // namespace

namespace {

TEST(CubicLeastSquares, RecoversTheSplineTheDataCameFrom)
{
    const Pts cp = {{0, 0}, {1, 2}, {2, -1}, {3, 2}, {4, 0}, {5, 1}, {6, 0}};
    SplinePtr src(clamped_spline(3, {0, 0.5, 2, 3, 4.5}, cp));
    std::vector<double> u;
    std::vector<std::vector<double>> data;
    // 61 parameters from 0 to 4.5 over four spans give far more equations than the seven control
    // points need. The data lie on a spline with the same knots, so the least squares solution is
    // that spline, with no residual.
    for (int k = 0; k <= 60; ++k) {
        u.push_back(4.5 * k / 60);
        data.push_back(spline_derivative(src.get(), u.back()));
    }
    std::vector<double *> pts;
    for (auto &p : data)
        pts.push_back(p.data());
    for (int fixed : {0, 1, 2}) {
        // Fixed control points hold their (true) values; the free ones are
        // scrambled and must come back.
        Pts start = cp;
        // The same number is fixed at both ends. For fixed = 2 the free points are 2, 3 and 4; for
        // 0 the whole polygon is scrambled, so the start values must not influence the result.
        for (size_t i = static_cast<size_t>(fixed); i + fixed < start.size(); ++i)
            start[i] = {100.0 + i, -50.0};
        SplinePtr bs(clamped_spline(3, {0, 0.5, 2, 3, 4.5}, start));
        int err = -1;
        ks_bs_lst_sq(bs.get(), static_cast<int>(pts.size()), u.data(), pts.data(), fixed, fixed,
                     &err);
        EXPECT_EQ(err, 0);
        const auto got = control_points(bs.get());
        for (size_t i = 0; i < cp.size(); ++i)
            for (int k = 0; k < 2; ++k)
                EXPECT_NEAR(got[i][k], cp[i][k], 1e-9) << fixed << " " << i;
    }
    // A parameter outside the domain, or all control points fixed.
    SplinePtr bs(clamped_spline(3, {0, 0.5, 2, 3, 4.5}, cp));
    int err = -1;
    // 5.0 lies beyond the domain end 4.5. The second refused call fixes 4 + 3 = 7 control points
    // and so leaves no unknown. Neither call may touch the spline, as the exact comparison at the
    // end shows.
    double outside[1] = {5.0};
    ks_bs_lst_sq(bs.get(), 1, outside, pts.data(), 0, 0, &err);
    EXPECT_EQ(err, 3);
    ks_bs_lst_sq(bs.get(), 1, u.data(), pts.data(), 4, 3, &err);
    EXPECT_EQ(err, 3);
    EXPECT_EQ(control_points(bs.get()), cp);
}

TEST(CubicLeastSquares, RefusedAllocations)
{
    const Pts cp = {{0, 0}, {1, 2}, {2, -1}, {3, 2}, {4, 0}};
    SplinePtr src(clamped_spline(3, {0, 1, 2}, cp));
    std::vector<double> u = {0, 0.3, 0.7, 1.0, 1.4, 1.8, 2.0};
    std::vector<std::vector<double>> data;
    for (double t : u)
        data.push_back(spline_derivative(src.get(), t));
    std::vector<double *> pts;
    for (auto &p : data)
        pts.push_back(p.data());
    for (long k = 0;; ++k) {
        // Made before the counter and outliving it, so the count covers the working memory of
        // ks_bs_lst_sq alone.
        SplinePtr bs(clamped_spline(3, {0, 1, 2}, Pts(5, {7, 7})));
        long refused = 0;
        int err = -1;
        {
            KsCountingMemory mem;
            mem.fail_once(k);
            ks_bs_lst_sq(bs.get(), 7, u.data(), pts.data(), 1, 1, &err);
            refused = mem.refusals();
            EXPECT_EQ(mem.allocations(), mem.frees()) << k;
        }
        if (refused) {
            EXPECT_EQ(err, 3);
            // After a refused request the free points still hold 7: the solution is written back
            // only once nothing can fail any more.
            EXPECT_EQ(control_points(bs.get()), Pts(5, std::vector<double>{7, 7}));
        } else {
            EXPECT_EQ(err, 0);
            break;
        }
    }
}

TEST(CubicLeastSquares, FitToPointsRefusesBadInput)
{
    std::vector<std::vector<double>> data = {{0, 0}, {1, 1}, {2, 0}, {3, 1}};
    std::vector<double *> pts;
    for (auto &p : data)
        pts.push_back(p.data());
    int err = -1;
    // The first two arguments are the number of spans and the number of points. The four calls
    // spoil one thing at a time: no spans, a single point, no point array, and dimension 0.
    EXPECT_EQ(ks_bs_cub_fit_lsq_pts(0, 4, pts.data(), nullptr, nullptr, 0.1, 0.1, 2, nullptr, &err),
              nullptr);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_bs_cub_fit_lsq_pts(2, 1, pts.data(), nullptr, nullptr, 0.1, 0.1, 2, nullptr, &err),
              nullptr);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_bs_cub_fit_lsq_pts(2, 4, nullptr, nullptr, nullptr, 0.1, 0.1, 2, nullptr, &err),
              nullptr);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_bs_cub_fit_lsq_pts(2, 4, pts.data(), nullptr, nullptr, 0.1, 0.1, 0, nullptr, &err),
              nullptr);
    EXPECT_EQ(err, 1);
    // Knot values whose ends coincide: the spline as it stands, err 4.
    const double t[3] = {1, 2, 1};
    SplinePtr bs(ks_bs_cub_fit_lsq_pts(2, 4, pts.data(), nullptr, nullptr, 0.1, 0.1, 2, t, &err));
    EXPECT_EQ(err, 4);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->n, 2);
}

} // namespace

namespace {

TEST(CubicInterp, SegmentReinterpolation)
{
    ListPtr l = make_list(wavy_points());
    int err = -1;
    for (int respace : {0, 1}) {
        SplinePtr bs(ks_bs_cub_intp_cpl(l.get(), nullptr, 0, nullptr, 0, 0, &err));
        ASSERT_NE(bs, nullptr);
        const auto before = control_points(bs.get());
        const auto knots_before = distinct_domain_knots(bs.get());
        ListPtr fresh = make_list({{2.4, 1.0, 0.0}, {3.2, 2.5, 0.6}});
        // Replaces the data points 2 to 3 by the two points of the list, keeping the rest of the
        // spline as it is. Point numbers count from 0 at the start of the domain.
        EXPECT_EQ(ks_bs_cub_mod_seg(bs.get(), 2, 3, respace, fresh.get(), &err), 0);
        EXPECT_EQ(err, 0);
        const auto u = distinct_domain_knots(bs.get());
        EXPECT_LT(dist(spline_derivative(bs.get(), u[2]), {2.4, 1.0, 0.0}), 1e-12);
        EXPECT_LT(dist(spline_derivative(bs.get(), u[3]), {3.2, 2.5, 0.6}), 1e-12);
        const auto after = control_points(bs.get());
        for (size_t i = 0; i < after.size(); ++i) {
            // An interior data point i goes with control point i + 1, because the end conditions
            // add one control point near either end. New points 2 and 3 therefore move control
            // points 3 and 4, and the other six must be equal to the last bit.
            if (i != 3 && i != 4) {
                EXPECT_EQ(after[i], before[i]) << respace << " " << i;
            }
        }
        // Knots outside the segment stay; inside they move only when asked.
        EXPECT_EQ(u[1], knots_before[1]);
        EXPECT_EQ(u[4], knots_before[4]);
        if (!respace) {
            EXPECT_EQ(u, knots_before);
        }
    }
    // A null spline counts as nothing to do and answers 0, so success does not prove that a spline
    // was changed.
    EXPECT_EQ(ks_bs_cub_mod_seg(nullptr, 1, 2, 0, l.get(), &err), 0);
    SplinePtr bs(ks_bs_cub_intp_cpl(l.get(), nullptr, 0, nullptr, 0, 0, &err));
    ListPtr one = make_list({{0, 0, 0}});
    // The segment 1 to 3 needs three points and the list has one, so the call is refused with -1
    // and err 2.
    EXPECT_EQ(ks_bs_cub_mod_seg(bs.get(), 1, 3, 0, one.get(), &err), -1);
    EXPECT_EQ(err, 2);
}

} // namespace
