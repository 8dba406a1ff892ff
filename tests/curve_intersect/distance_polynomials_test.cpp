// Distance polynomials of Bezier spans against lines, circles and points:
// every parameter returned is checked against the span evaluated here by de
// Casteljau's construction (weights included) and against a dense sampling
// of the distance, which shows where it vanishes or is extremal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "curve_intersect/closed_forms/distance_polynomials.h"
#include "curve_intersect/closed_forms/sphere_crossing.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/spline/spline_class.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

namespace {

const double kSqrtHalf = std::sqrt(0.5);

// A one-span Bezier spline over [a, b]; points Euclidean, weights (when
// given) stored Euclidean + weight.
struct Span {
    int dim;
    double a, b;
    std::vector<std::vector<double>> P;
    std::vector<double> w; // empty: not rational

    SplinePtr build() const
    {
        const int m = static_cast<int>(P.size()) - 1;
        std::vector<double> knots;
        for (int i = 0; i < m; ++i)
            knots.push_back(a);
        for (int i = 0; i < m; ++i)
            knots.push_back(b);
        std::vector<std::vector<double>> pts;
        for (size_t i = 0; i < P.size(); ++i) {
            std::vector<double> q(P[i].begin(), P[i].begin() + dim);
            if (!w.empty())
                q.push_back(w[i]);
            pts.push_back(q);
        }
        return SplinePtr(make_spline(dim, m, knots, pts, w.empty() ? 0 : 1));
    }
    // The point at span parameter t by de Casteljau on homogeneous points.
    std::vector<double> at(double t) const
    {
        const double u = (t - a) / (b - a);
        const size_t n = P.size();
        std::vector<std::vector<double>> h(n, std::vector<double>(4, 0.0));
        for (size_t i = 0; i < n; ++i) {
            const double wi = w.empty() ? 1.0 : w[i];
            for (int k = 0; k < dim; ++k)
                h[i][k] = P[i][k] * wi;
            h[i][3] = wi;
        }
        for (size_t r = 1; r < n; ++r)
            for (size_t i = 0; i + r < n; ++i)
                for (int k = 0; k < 4; ++k)
                    h[i][k] = (1 - u) * h[i][k] + u * h[i + 1][k];
        std::vector<double> out(3, 0.0);
        for (int k = 0; k < dim; ++k)
            out[k] = h[0][k] / h[0][3];
        return out;
    }
};

double norm3(const double *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Distance of X to the line L0 + lambda D (3 coordinates, third 0 in the plane).
double line_dist(const std::vector<double> &X, const double *L0, const double *D)
{
    double v[3], c[3];
    for (int k = 0; k < 3; ++k)
        v[k] = X[k] - L0[k];
    c[0] = v[1] * D[2] - v[2] * D[1];
    c[1] = v[2] * D[0] - v[0] * D[2];
    c[2] = v[0] * D[1] - v[1] * D[0];
    return norm3(c) / norm3(D);
}

// The circle's distance measure whose zeros and extrema the circle routine
// answers: sqrt((|q|^2 - R^2)^2 + 4 R^2 h^2) for q = X - M of height h over
// the circle's plane; zero exactly on the circle (in the plane its extrema
// are those of the distance itself, in space they only come near them).
double circle_measure(const std::vector<double> &X, const double *M, const double *N, double R)
{
    double q[3];
    for (int k = 0; k < 3; ++k)
        q[k] = X[k] - M[k];
    const double h = q[0] * N[0] + q[1] * N[1] + q[2] * N[2];
    const double qq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
    return std::sqrt((qq - R * R) * (qq - R * R) + 4 * R * R * h * h);
}

// Distance of X to the circle of centre M, unit normal N, radius R.
double circle_dist(const std::vector<double> &X, const double *M, const double *N, double R)
{
    double q[3];
    for (int k = 0; k < 3; ++k)
        q[k] = X[k] - M[k];
    const double h = q[0] * N[0] + q[1] * N[1] + q[2] * N[2];
    const double rho = std::sqrt(std::max(0.0, q[0] * q[0] + q[1] * q[1] + q[2] * q[2] - h * h));
    return std::hypot(rho - R, h);
}

// Interior parameters of [a, b] where the sampled function has a local
// extremum (including its zeros, which are minima of a distance).
std::vector<double> sampled_extrema(const std::function<double(double)> &f, double a, double b, int n)
{
    std::vector<double> v(n + 1), out;
    for (int i = 0; i <= n; ++i)
        v[i] = f(a + (b - a) * i / n);
    for (int i = 1; i < n; ++i)
        if ((v[i] < v[i - 1] && v[i] < v[i + 1]) || (v[i] > v[i - 1] && v[i] > v[i + 1]))
            out.push_back(a + (b - a) * i / n);
    return out;
}

// Every root is a zero or a stationary point of f (by a central difference
// of f squared, relative to the largest slope f squared has on the span),
// and every sampled extremum lies near a root.
void expect_roots_explain(const std::function<double(double)> &f, const Span &sp, const double *roots,
                          int n)
{
    const double len = sp.b - sp.a, h = 1e-6 * len;
    double slope_scale = 0.0;
    for (int i = 0; i < 2000; ++i) {
        const double x0 = sp.a + len * i / 2000.0, x1 = sp.a + len * (i + 1) / 2000.0;
        slope_scale = std::max(slope_scale, std::fabs(f(x1) * f(x1) - f(x0) * f(x0)) / (x1 - x0));
    }
    for (int i = 0; i < n; ++i) {
        const double r = roots[i];
        ASSERT_GE(r, sp.a - 1e-12);
        ASSERT_LE(r, sp.b + 1e-12);
        const double d = f(r);
        double lo = std::max(sp.a, r - h), hi = std::min(sp.b, r + h);
        const double slope = (f(hi) * f(hi) - f(lo) * f(lo)) / (hi - lo);
        EXPECT_TRUE(d < 1e-5 || std::fabs(slope) < 1e-4 * slope_scale)
            << "root " << r << " dist " << d << " slope " << slope;
    }
    for (double x : sampled_extrema(f, sp.a, sp.b, 20000)) {
        double best = 1e300;
        for (int i = 0; i < n; ++i)
            best = std::min(best, std::fabs(roots[i] - x));
        EXPECT_LT(best, 3e-4 * len) << "sampled extremum at " << x << " not found";
    }
}

// ------------------------------------------------------------------- lines

TEST(DistancePolynomialLine, RootsMatchSampledDistanceInPlaneAndSpace)
{
    const double L0[3] = {0.2, 0.3, -0.1};
    const double D2[3] = {1.0, 0.4, 0.0};
    const double D3[3] = {0.5, -1.0, 0.7};
    std::mt19937 rng(361);
    std::uniform_real_distribution<double> coord(-2.0, 2.0), weight(0.5, 2.0);
    for (int rep = 0; rep < 40; ++rep) {
        const int dim = rep % 2 ? 3 : 2;
        const int m = 1 + rep % 4;
        Span sp{dim, -1.0 + 0.1 * rep, 2.0 + 0.1 * rep, {}, {}};
        for (int i = 0; i <= m; ++i)
            sp.P.push_back({coord(rng), coord(rng), dim == 3 ? coord(rng) : 0.0});
        if (rep % 3 == 0)
            for (int i = 0; i <= m; ++i)
                sp.w.push_back(weight(rng));
        SplinePtr S = sp.build();
        ASSERT_TRUE(S);
        const double *D = dim == 3 ? D3 : D2;
        std::vector<double> roots(6 * m + 1, 0.0);
        const int n = ks_x_Bez_line_eps1(S.get(), L0, D, roots.data());
        ASSERT_GE(n, 0) << rep;
        auto f = [&](double t) { return line_dist(sp.at(t), L0, D); };
        SCOPED_TRACE(rep);
        expect_roots_explain(f, sp, roots.data(), n);
    }
}

TEST(DistancePolynomialLine, QuarterCircleCrossesTheDiagonal)
{
    // The exact rational quarter circle of radius 1 crosses the line y = x at
    // its middle; the distance there vanishes (and is extremal).
    Span sp{2, 0.0, 2.0, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {1.0, kSqrtHalf, 1.0}};
    SplinePtr S = sp.build();
    const double L0[3] = {0, 0, 0}, D[3] = {1, 1, 0};
    double roots[13];
    const int n = ks_x_Bez_line_eps1(S.get(), L0, D, roots);
    ASSERT_GE(n, 1);
    EXPECT_NEAR(roots[0], 1.0, 1e-7);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(roots[i], 1.0, 1e-6);
    auto f = [&](double t) { return line_dist(sp.at(t), L0, D); };
    expect_roots_explain(f, sp, roots, n);
}

TEST(DistancePolynomialLine, SpanOnTheLineOrParallelGivesMinusOne)
{
    const double L0[3] = {0, 1, 0}, D[3] = {2, 0, 0};
    double roots[19];
    // A straight cubic on the line, control points unevenly spaced.
    SplinePtr on = Span{2, 0.0, 1.0, {{-1, 1, 0}, {0.1, 1, 0}, {0.3, 1, 0}, {2, 1, 0}}, {}}.build();
    EXPECT_EQ(ks_x_Bez_line_eps1(on.get(), L0, D, roots), -1);
    // Parallel at distance 1, in the plane and in space, rational too.
    SplinePtr par = Span{2, 0.0, 1.0, {{-1, 2, 0}, {0.1, 2, 0}, {0.3, 2, 0}, {2, 2, 0}}, {}}.build();
    EXPECT_EQ(ks_x_Bez_line_eps1(par.get(), L0, D, roots), -1);
    SplinePtr par3 =
        Span{3, 1.0, 4.0, {{-1, 1, 1}, {0.5, 1, 1}, {2, 1, 1}}, {1.0, 3.0, 0.5}}.build();
    EXPECT_EQ(ks_x_Bez_line_eps1(par3.get(), L0, D, roots), -1);
    // A straight span crossing the line is not constant: one zero.
    SplinePtr cross = Span{2, 0.0, 1.0, {{0, 0, 0}, {1, 2, 0}}, {}}.build();
    ASSERT_GE(ks_x_Bez_line_eps1(cross.get(), L0, D, roots), 1);
    EXPECT_NEAR(roots[0], 0.5, 1e-9);
}

TEST(DistancePolynomialLine, RefusesWhatItCannotAnswer)
{
    SplinePtr S = Span{2, 0.0, 1.0, {{0, 0, 0}, {1, 2, 0}}, {}}.build();
    SplinePtr S1 = SplinePtr(make_spline(1, 1, {0, 1}, {{0}, {1}}));
    const double L0[3] = {0, 1, 0}, D[3] = {1, 0, 0}, Z[3] = {0, 0, 0};
    const double Bad[3] = {NAN, 0, 0};
    double roots[8];
    EXPECT_EQ(ks_x_Bez_line_eps1(nullptr, L0, D, roots), -2);
    EXPECT_EQ(ks_x_Bez_line_eps1(S.get(), nullptr, D, roots), -2);
    EXPECT_EQ(ks_x_Bez_line_eps1(S.get(), L0, nullptr, roots), -2);
    EXPECT_EQ(ks_x_Bez_line_eps1(S.get(), L0, D, nullptr), -2);
    EXPECT_EQ(ks_x_Bez_line_eps1(S.get(), L0, Z, roots), -2);
    EXPECT_EQ(ks_x_Bez_line_eps1(S.get(), Bad, D, roots), -2);
    EXPECT_EQ(ks_x_Bez_line_eps1(S1.get(), L0, D, roots), -2);
    // A degree beyond the spline layer's limit is refused before any
    // control point is read.
    const int m = S->m;
    S->m = KS_BS_MAX_DEGREE + 1;
    EXPECT_EQ(ks_x_Bez_line_eps1(S.get(), L0, D, roots), -2);
    EXPECT_EQ(ks_x_Bez_carc_eps1(S.get(), Z, nullptr, 1.0, roots), -2);
    S->m = m;
    // A non-finite control point.
    S->node0->Pw[1] = INFINITY;
    EXPECT_EQ(ks_x_Bez_line_eps1(S.get(), L0, D, roots), -2);
    S->node0->Pw[1] = 0.0;
}

TEST(DistancePolynomialLine, RootFinderScratchRefusedIsAFailure)
{
    // Degree 11 gives a distance polynomial of degree 22, beyond what the
    // root finder solves without scratch memory.
    Span sp{2, 0.0, 1.0, {}, {}};
    for (int i = 0; i <= 11; ++i)
        sp.P.push_back({double(i), std::sin(double(i)), 0.0});
    SplinePtr S = sp.build();
    const double L0[3] = {0, 0, 0}, D[3] = {1, 0.1, 0};
    std::vector<double> roots(6 * 11 + 1);
    const int good = ks_x_Bez_line_eps1(S.get(), L0, D, roots.data());
    ASSERT_GE(good, 1);
    KsCountingMemory mem;
    mem.refuse_allocations(true);
    EXPECT_EQ(ks_x_Bez_line_eps1(S.get(), L0, D, roots.data()), -2);
    mem.refuse_allocations(false);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(DistancePolynomialMemory, RefusedScratchGivesNoAnswerNeverAWrongOne)
{
    // A degree 6 span: the circle's polynomials (degrees 24 and 23) and the
    // closest point's evaluation need memory; each request refused in turn.
    Span sp{2, 0.0, 1.0, {}, {}};
    for (int i = 0; i <= 6; ++i)
        sp.P.push_back({double(i) - 3.0, std::cos(double(i)), 0.0});
    const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1}, P[3] = {0.2, 1.5, 0};
    std::vector<double> want(12 * 6 + 1), got(12 * 6 + 1);
    int nwant = 0;
    ks_cls_pt_Bez_ans ref;
    {
        SplinePtr S = sp.build();
        nwant = ks_x_Bez_carc_eps1(S.get(), O, N, 1.5, want.data());
        ASSERT_GE(nwant, 1);
        ASSERT_EQ(ks_cls_pt_on_Bez_eps(P, S.get(), &ref), 1);
    }
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        long refused = 0;
        {
            SplinePtr S = sp.build();
            mem.fail_once(k);
            const int n = ks_x_Bez_carc_eps1(S.get(), O, N, 1.5, got.data());
            ks_cls_pt_Bez_ans ans;
            const int c = ks_cls_pt_on_Bez_eps(P, S.get(), &ans);
            refused = mem.refusals();
            if (n != -2) {
                ASSERT_EQ(n, nwant) << k;
                for (int i = 0; i < n; ++i)
                    EXPECT_EQ(got[i], want[i]) << k;
            }
            if (c == 1) {
                EXPECT_EQ(ans.found, ref.found) << k;
                EXPECT_EQ(ans.t, ref.t) << k;
                EXPECT_EQ(ans.end_t, ref.end_t) << k;
            } else {
                EXPECT_EQ(c, 0);
                EXPECT_EQ(ans.end_found, 0);
            }
            if (refused == 0) {
                EXPECT_EQ(n, nwant);
                EXPECT_EQ(c, 1);
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (refused == 0)
            break;
        ASSERT_LT(k, 500);
    }
}

// ----------------------------------------------------------------- circles

TEST(DistancePolynomialCircle, RootsMatchSampledDistance)
{
    const double M[3] = {0.1, -0.2, 0.3};
    double N[3] = {0.3, 0.4, 1.0};
    const double nl = norm3(N);
    for (double &c : N)
        c /= nl;
    const double Nz[3] = {0, 0, 1};
    std::mt19937 rng(3611);
    std::uniform_real_distribution<double> coord(-2.0, 2.0), weight(0.5, 2.0);
    for (int rep = 0; rep < 30; ++rep) {
        const int dim = rep % 2 ? 3 : 2;
        const int m = 1 + rep % 3;
        Span sp{dim, 0.5, 1.5 + 0.2 * rep, {}, {}};
        for (int i = 0; i <= m; ++i)
            sp.P.push_back({coord(rng), coord(rng), dim == 3 ? coord(rng) : 0.0});
        if (rep % 4 == 1)
            for (int i = 0; i <= m; ++i)
                sp.w.push_back(weight(rng));
        SplinePtr S = sp.build();
        const double *NN = dim == 3 ? N : Nz;
        const double Mc[3] = {M[0], M[1], dim == 3 ? M[2] : 0.0};
        std::vector<double> roots(12 * m + 1, 0.0);
        const int n = ks_x_Bez_carc_eps1(S.get(), Mc, NN, 1.2, roots.data());
        ASSERT_GE(n, 0) << rep;
        auto f = [&](double t) { return circle_measure(sp.at(t), Mc, NN, 1.2); };
        SCOPED_TRACE(rep);
        // Every zero found lies on the circle.
        for (int i = 0; i < n; ++i) {
            if (circle_measure(sp.at(roots[i]), Mc, NN, 1.2) < 1e-9) {
                EXPECT_LT(circle_dist(sp.at(roots[i]), Mc, NN, 1.2), 1e-4);
            }
        }
        expect_roots_explain(f, sp, roots.data(), n);
    }
}

TEST(DistancePolynomialCircle, QuarterCircleAgainstCircles)
{
    Span sp{2, 0.0, 1.0, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {1.0, kSqrtHalf, 1.0}};
    SplinePtr S = sp.build();
    const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    double roots[25];
    // On its own circle.
    EXPECT_EQ(ks_x_Bez_carc_eps1(S.get(), O, N, 1.0, roots), -1);
    // A concentric circle: constant distance, no zero and no extremum.
    EXPECT_EQ(ks_x_Bez_carc_eps1(S.get(), O, N, 2.0, roots), 0);
    // The unit circle about (1, 1) passes through both ends.
    const double C[3] = {1, 1, 0};
    const int n = ks_x_Bez_carc_eps1(S.get(), C, N, 1.0, roots);
    ASSERT_GE(n, 2);
    EXPECT_NEAR(roots[0], 0.0, 1e-7);
    bool end = false;
    for (int i = 1; i < n; ++i)
        end = end || std::fabs(roots[i] - 1.0) < 1e-7;
    EXPECT_TRUE(end);
    auto f = [&](double t) { return circle_dist(sp.at(t), C, N, 1.0); };
    expect_roots_explain(f, sp, roots, n);
}

TEST(DistancePolynomialCircle, SpaceSpanThroughTheCircle)
{
    // A straight cubic through (1, 0, 0) across the plane of the unit circle
    // about the origin: the distance vanishes at its middle.
    Span sp{3, 2.0, 4.0, {{0, 0, -1}, {0.5, 0, -0.5}, {1.5, 0, 0.5}, {2, 0, 1}}, {}};
    SplinePtr S = sp.build();
    const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    double roots[37];
    const int n = ks_x_Bez_carc_eps1(S.get(), O, N, 1.0, roots);
    ASSERT_GE(n, 1);
    EXPECT_NEAR(roots[0], 3.0, 1e-6);
    auto f = [&](double t) { return circle_dist(sp.at(t), O, N, 1.0); };
    expect_roots_explain(f, sp, roots, n);
    // In the plane the normal is not read.
    Span flat{2, 0.0, 1.0, {{0, 0, 0}, {2, 0, 0}}, {}};
    SplinePtr F = flat.build();
    const int nf = ks_x_Bez_carc_eps1(F.get(), O, nullptr, 1.0, roots);
    ASSERT_GE(nf, 1);
    EXPECT_NEAR(roots[0], 0.5, 1e-6);
    // In space it is.
    EXPECT_EQ(ks_x_Bez_carc_eps1(S.get(), O, nullptr, 1.0, roots), -2);
    EXPECT_EQ(ks_x_Bez_carc_eps1(S.get(), O, N, NAN, roots), -2);
}

// -------------------------------------------------------- closest points

TEST(ClosestPointOnBezierSpan, PointOnTheSpanIsAnsweredByTheZero)
{
    Span sp{3, 1.0, 3.0, {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 0, 0}}, {}};
    SplinePtr S = sp.build();
    const std::vector<double> X = sp.at(1.7);
    ks_cls_pt_Bez_ans ans;
    ASSERT_EQ(ks_cls_pt_on_Bez_eps(X.data(), S.get(), &ans), 1);
    ASSERT_EQ(ans.found, 1);
    EXPECT_NEAR(ans.t, 1.7, 1e-6);
    EXPECT_LT(ans.dist, KS_tol_dist);
    EXPECT_EQ(ans.end_found, 1);
    EXPECT_EQ(ans.end_t, 1.0);
    EXPECT_NEAR(ans.end_dist, std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]), 1e-12);
}

// Far from the origin a point a little off the span can make the root
// finder report a zero of the squared distance; the answer must still be the
// nearest point with its true distance.
TEST(ClosestPointOnBezierSpan, PointJustOffASpanFarFromOrigin)
{
    Span sp{2, 0.0, 1.0, {{1000, 1000, 0}, {1001, 1002, 0}, {1003, 999, 0}, {1004, 1001, 0}}, {}};
    SplinePtr S = sp.build();
    for (double t0 : {0.3, 0.45, 0.6}) {
        // The normal from the tangent by a central difference of the exact
        // de Casteljau points.
        const std::vector<double> C = sp.at(t0), Cm = sp.at(t0 - 1e-6), Cp = sp.at(t0 + 1e-6);
        double T[2] = {Cp[0] - Cm[0], Cp[1] - Cm[1]};
        const double n = std::hypot(T[0], T[1]);
        const double N[2] = {-T[1] / n, T[0] / n};
        for (double off : {1.26e-6, 0.5e-6}) {
            const double P[3] = {C[0] + off * N[0], C[1] + off * N[1], 0.0};
            ks_cls_pt_Bez_ans ans;
            ASSERT_EQ(ks_cls_pt_on_Bez_eps(P, S.get(), &ans), 1);
            ASSERT_EQ(ans.found, 1) << t0 << ' ' << off;
            EXPECT_NEAR(ans.dist, off, 1e-9) << t0 << ' ' << off;
            EXPECT_NEAR(ans.t, t0, 1e-4) << t0 << ' ' << off;
        }
    }
}

TEST(ClosestPointOnBezierSpan, NearestCandidateMatchesSampling)
{
    Span sp{2, 0.0, 1.0, {{0, 0, 0}, {1, 3, 0}, {2, -3, 0}, {3, 0, 0}}, {1.0, 2.0, 0.7, 1.0}};
    SplinePtr S = sp.build();
    const double pts[][3] = {{1.0, 1.2, 0}, {2.0, -1.5, 0}, {1.5, 0.0, 0}, {0.5, 3.0, 0}};
    for (const auto &P : pts) {
        ks_cls_pt_Bez_ans ans;
        ASSERT_EQ(ks_cls_pt_on_Bez_eps(P, S.get(), &ans), 1);
        double best = 1e300, bt = 0;
        for (int i = 0; i <= 40000; ++i) {
            const double t = i / 40000.0;
            const auto X = sp.at(t);
            const double d = std::hypot(X[0] - P[0], X[1] - P[1]);
            if (d < best) {
                best = d;
                bt = t;
            }
        }
        const double got = ans.found ? std::min(ans.dist, ans.end_dist) : ans.end_dist;
        EXPECT_NEAR(got, best, 1e-6) << P[0] << " " << P[1];
        if (bt > 1e-3 && bt < 1 - 1e-3) {
            ASSERT_EQ(ans.found, 1);
            EXPECT_NEAR(ans.t, bt, 1e-3);
            const auto X = sp.at(ans.t);
            EXPECT_NEAR(ans.Q[0], X[0], 1e-9);
            EXPECT_NEAR(ans.Q[1], X[1], 1e-9);
        }
    }
}

TEST(ClosestPointOnBezierSpan, NearestToAnEndWithoutInteriorFoot)
{
    Span sp{2, 0.0, 2.0, {{0, 0, 0}, {1, 0.2, 0}, {2, 0, 0}}, {}};
    SplinePtr S = sp.build();
    const double P[3] = {-1, -0.5, 0}, Q[3] = {5, 0, 0};
    ks_cls_pt_Bez_ans ans;
    ASSERT_EQ(ks_cls_pt_on_Bez_eps(P, S.get(), &ans), 1);
    EXPECT_EQ(ans.found, 0);
    EXPECT_EQ(ans.end_found, 1);
    EXPECT_EQ(ans.end_t, 0.0);
    EXPECT_NEAR(ans.end_dist, std::hypot(1.0, 0.5), 1e-12);
    ASSERT_EQ(ks_cls_pt_on_Bez_eps(Q, S.get(), &ans), 1);
    EXPECT_EQ(ans.found, 0);
    EXPECT_EQ(ans.end_t, 2.0);
    EXPECT_NEAR(ans.end_P[0], 2.0, 1e-12);
    EXPECT_NEAR(ans.end_dist, 3.0, 1e-12);
    // The centre of a quarter circle is as far from every point of it: no
    // candidate, and the start answers the tie.
    SplinePtr arc = Span{2, 0.0, 1.0, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {1.0, kSqrtHalf, 1.0}}.build();
    const double O[3] = {0, 0, 0};
    ASSERT_EQ(ks_cls_pt_on_Bez_eps(O, arc.get(), &ans), 1);
    EXPECT_EQ(ans.found, 0);
    EXPECT_EQ(ans.end_t, 0.0);
    EXPECT_NEAR(ans.end_dist, 1.0, 1e-12);
    // No answer for what cannot be read.
    const double Bad[3] = {NAN, 0, 0};
    EXPECT_EQ(ks_cls_pt_on_Bez_eps(Bad, S.get(), &ans), 0);
    EXPECT_EQ(ans.end_found, 0);
    EXPECT_EQ(ks_cls_pt_on_Bez_eps(P, nullptr, &ans), 0);
    EXPECT_EQ(ks_cls_pt_on_Bez_eps(P, S.get(), nullptr), 0);
}

// ----------------------------------------------------- sphere crossings

TEST(SphereCrossingRoots, EndZeroKeptAndMapped)
{
    // A straight span starting on the unit sphere: the end zero is real.
    SplinePtr S = Span{3, 2.0, 4.0, {{1, 0, 0}, {3, 0, 0}}, {}}.build();
    const double O[3] = {0, 0, 0};
    double a[8], b[8];
    int na = 0, nb = 0;
    ASSERT_EQ(ks_x_Bez_isph_eps(S.get(), O, 1.0, a, &na, b, &nb), 0);
    ASSERT_EQ(na, 1);
    EXPECT_EQ(a[0], 2.0);
    // Crossing a sphere of radius 2 at the middle.
    ASSERT_EQ(ks_x_Bez_isph_eps(S.get(), O, 2.0, a, &na, b, &nb), 0);
    ASSERT_EQ(na, 1);
    EXPECT_NEAR(a[0], 3.0, 1e-9);
    // A degree beyond the routine's limit.
    const int m = S->m;
    S->m = 33;
    EXPECT_EQ(ks_x_Bez_isph_eps(S.get(), O, 1.0, a, &na, b, &nb), -1);
    S->m = m;
}

// ------------------------------------------------------------ root mapping

TEST(DistancePolynomialRoots, MapAndDropFalseEndRoots)
{
    SplinePtr S = Span{2, 2.0, 6.0, {{0, 0, 0}, {1, 0, 0}}, {}}.build();
    {
        double r[3] = {0.0, 0.25, 1.0};
        ks_ply_zero_corr(S.get(), r, 3);
        EXPECT_EQ(r[0], 2.0);
        EXPECT_EQ(r[1], 3.0);
        EXPECT_EQ(r[2], 6.0);
    }
    struct Case {
        std::vector<double> c;     // power form
        std::vector<double> in;    // roots found on [0, 1]
        std::vector<double> out;   // span parameters kept
    };
    const Case cases[] = {
        // u - 0.5: no zero near either end, both end roots false.
        {{-0.5, 1.0}, {0.0, 0.5, 1.0}, {4.0}},
        // u (u - 1): both ends are real zeros.
        {{0.0, -1.0, 1.0}, {0.0, 1.0}, {2.0, 6.0}},
        // u - 1e-12: a zero within the knot tolerance of 0.
        {{-1e-12, 1.0}, {0.0}, {2.0}},
        // A lone false root at 1.
        {{-0.5, 1.0}, {1.0}, {}},
        // Roots not exactly at the ends are never dropped.
        {{-0.5, 1.0}, {1e-9, 0.5}, {2.0 + 4e-9, 4.0}},
    };
    for (const Case &cs : cases) {
        std::vector<double> r = cs.in;
        int n = static_cast<int>(r.size());
        ks_ply_zero_corr_x(S.get(), cs.c.data(), static_cast<int>(cs.c.size()) - 1, 0.0, 1.0, r.data(), &n);
        ASSERT_EQ(n, static_cast<int>(cs.out.size()));
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(r[i], cs.out[i], 1e-15);
    }
    int zero = 0;
    double r0[1] = {0.0};
    ks_ply_zero_corr_x(S.get(), cases[0].c.data(), 1, 0.0, 1.0, r0, &zero);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(r0[0], 0.0);
}

// ------------------------------------------------------- Newton refinement

// The squared distance of the straight span (x0 + (x1 - x0) u, h), u the
// span parameter mapped to [0, 1] from [a, b], to the circle about the
// origin of radius R, with its first two derivatives in the span
// parameter, in closed form.
struct LineCircle {
    double x0, x1, h, R, a, b;
    void eval(double t, double *g1, double *g2) const
    {
        const double xp = (x1 - x0) / (b - a);
        const double x = x0 + (t - a) * xp;
        const double rho = std::sqrt(x * x + h * h);
        *g1 = 2.0 * (rho - R) * x * xp / rho;
        *g2 = 2.0 * xp * xp * (x * x / (rho * rho) + (rho - R) * h * h / (rho * rho * rho));
    }
    // The refinement's rules applied to the closed form.
    double refine(double t, int maxit, double tol) const
    {
        double tc = t, pd = 0, ps = 0, out = t;
        for (int it = 0; it < maxit; ++it) {
            double g1, g2;
            eval(tc, &g1, &g2);
            if (it > 0) {
                if (std::fabs(g1) > 0.5 * std::fabs(pd))
                    break;
                out = tc;
                if (std::fabs(g1) < KS_tol_mach)
                    break;
            }
            if (std::fabs(g2) < tol)
                break;
            const double tn = std::min(b, std::max(a, tc - g1 / g2));
            if (it > 0 && std::fabs(tn - tc) > 0.5 * std::fabs(ps))
                break;
            ps = tn - tc;
            pd = g1;
            tc = tn;
        }
        return out;
    }
};

TEST(CircleNewtonRefinement, ConvergesToTheNearestPoint)
{
    // The line y = 2 is nearest to the unit circle at x = 0.
    const LineCircle lc{-3.0, 1.0, 2.0, 1.0, 1.0, 3.0};
    SplinePtr S = Span{2, lc.a, lc.b, {{lc.x0, lc.h, 0}, {lc.x1, lc.h, 0}}, {}}.build();
    const double O[3] = {0, 0, 0};
    double t = 2.3; // x = -0.4
    EXPECT_EQ(ks_x_Bez_carc_corr(&t, S.get(), O, 1.0, nullptr, KS_tol_machsqrt, 6), 0);
    EXPECT_NEAR(t, 2.5, 1e-12);
}

TEST(CircleNewtonRefinement, FollowsTheStepRulesAndStaysInTheSpan)
{
    const double O[3] = {0, 0, 0};
    const LineCircle cases[] = {
        {-3.0, 1.0, 2.0, 1.0, 1.0, 3.0},
        {-2.0, 2.0, 0.5, 1.0, 0.0, 1.0},  // crosses the circle twice
        {-4.0, 4.0, 0.1, 2.0, -1.0, 1.0}, // nearly through the centre
        {0.5, 6.0, 0.3, 1.0, 0.0, 2.0},
    };
    for (const LineCircle &lc : cases) {
        SplinePtr S = Span{2, lc.a, lc.b, {{lc.x0, lc.h, 0}, {lc.x1, lc.h, 0}}, {}}.build();
        for (int i = 0; i <= 40; ++i) {
            const double t0 = lc.a + (lc.b - lc.a) * i / 40.0;
            for (int maxit : {1, 2, 3, 6}) {
                double t = t0;
                ASSERT_EQ(ks_x_Bez_carc_corr(&t, S.get(), O, lc.R, nullptr, KS_tol_machsqrt, maxit), 0);
                EXPECT_GE(t, lc.a);
                EXPECT_LE(t, lc.b);
                EXPECT_NEAR(t, lc.refine(t0, maxit, KS_tol_machsqrt), 1e-9 * (lc.b - lc.a))
                    << "start " << t0 << " steps " << maxit;
                if (maxit == 1) {
                    EXPECT_EQ(t, t0) << "one step is never accepted";
                }
            }
        }
    }
}

TEST(CircleNewtonRefinement, GrowingSlopeLeavesTheLastAcceptedValue)
{
    // From x = 0.3 near the centre of the circle of radius 2, on the line
    // y = 0.1, the first Newton step runs to the end of the span (x = 4),
    // where the slope is larger than before: nothing is accepted.
    const LineCircle lc{-4.0, 4.0, 0.1, 2.0, -1.0, 1.0};
    double g1, g2;
    const double t0 = 0.075; // x = 0.3
    lc.eval(t0, &g1, &g2);
    const double t1 = std::min(lc.b, std::max(lc.a, t0 - g1 / g2));
    EXPECT_EQ(t1, lc.b);
    double h1, h2;
    lc.eval(t1, &h1, &h2);
    ASSERT_GT(std::fabs(h1), 0.5 * std::fabs(g1));
    SplinePtr S = Span{2, lc.a, lc.b, {{lc.x0, lc.h, 0}, {lc.x1, lc.h, 0}}, {}}.build();
    const double O[3] = {0, 0, 0};
    double t = t0;
    ASSERT_EQ(ks_x_Bez_carc_corr(&t, S.get(), O, lc.R, nullptr, KS_tol_machsqrt, 6), 0);
    EXPECT_EQ(t, t0);
    // From x = 1.6 the steps shrink and the slope halves each time: the
    // refinement lands on the circle at x = sqrt(4 - 0.01).
    t = 0.4;
    ASSERT_EQ(ks_x_Bez_carc_corr(&t, S.get(), O, lc.R, nullptr, KS_tol_machsqrt, 6), 0);
    EXPECT_NEAR(4.0 * t, std::sqrt(4.0 - 0.01), 1e-6);
}

TEST(CircleNewtonRefinement, OnTheAxisOrWithBadInputNothingMoves)
{
    SplinePtr S = Span{3, 0.0, 1.0, {{0, 0, -1}, {0, 0, 1}}, {}}.build();
    const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    double t = 0.3;
    EXPECT_EQ(ks_x_Bez_carc_corr(&t, S.get(), O, 1.0, N, KS_tol_machsqrt, 6), 0);
    EXPECT_EQ(t, 0.3);
    EXPECT_EQ(ks_x_Bez_carc_corr(&t, S.get(), O, 1.0, nullptr, KS_tol_machsqrt, 6), -1);
    EXPECT_EQ(ks_x_Bez_carc_corr(&t, nullptr, O, 1.0, N, KS_tol_machsqrt, 6), -1);
    t = NAN;
    EXPECT_EQ(ks_x_Bez_carc_corr(&t, S.get(), O, 1.0, N, KS_tol_machsqrt, 6), -1);
    // A space span beside the circle converges onto its nearest point.
    SplinePtr T = Span{3, 0.0, 1.0, {{-2, 3, 1}, {2, 3, 1}}, {}}.build();
    t = 0.3;
    EXPECT_EQ(ks_x_Bez_carc_corr(&t, T.get(), O, 1.0, N, KS_tol_machsqrt, 6), 0);
    EXPECT_NEAR(t, 0.5, 1e-12);
}

} // namespace
