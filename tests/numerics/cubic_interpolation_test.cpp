// Control points of linear and cubic interpolating splines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "cox_de_boor.h"
#include "ks_test.h"
#include "curve/fitting/cubic_interpolation.h"
#include "object/spline/spline_record.h"
#include "owned_objects.h"
#include "point_chain.h"
#include "spline_fixtures.h"

namespace {

using Vec = std::vector<double>;
using Mat = std::vector<Vec>;

// A clamped cubic over the breaks with every control point at the origin.
SplinePtr cubic(const Vec &breaks, int dim)
{
    // A clamped cubic has three more control points than spans, so B breaks need (B - 1) + 3 = B +
    // 2 of them; four breaks give six.
    const size_t count = breaks.size() + 2;
    return SplinePtr(clamped_spline(3, breaks, Mat(count, Vec(static_cast<size_t>(dim), 0.0))));
}

// Evaluates the spline from its knots and control points through the test's own basis functions,
// so the expected values do not depend on a library evaluator.
Vec point_at(const ks_spline *bs, double x)
{
    CoxDeBoor basis(spline_knots(bs), bs->m);
    // The basis helper takes the coordinates as one run, point after point, so the control points
    // are joined in order first.
    Vec flat;
    for (const Vec &P : control_points(bs))
        flat.insert(flat.end(), P.begin(), P.end());
    return basis.point(flat, bs->dim, bs->rat, x);
}

// Value, first and second derivative at X of the cubic through four samples
// (Newton's divided differences evaluated with truncated Taylor arithmetic).
struct Taylor2 {
    // dd is the full second derivative, not the halved Taylor coefficient, so it can be compared
    // directly with zero at a natural end.
    double v, d, dd;
};
Taylor2 cubic_through(const double xs[4], const double fs[4], double X)
{
    // The samples are turned into Newton coefficients in place. The inner loop runs downwards so
    // that a[k - 1] still holds the lower-order difference when a[k] is formed.
    double a[4] = {fs[0], fs[1], fs[2], fs[3]};
    for (int j = 1; j < 4; ++j)
        for (int k = 3; k >= j; --k)
            a[k] = (a[k] - a[k - 1]) / (xs[k] - xs[k - j]);
    // Nested evaluation from the highest coefficient down. For samples 1, 4, 9, 16 of x * x at 1,
    // 2, 3, 4 the coefficients become 1, 3, 1, 0, and X = 0 gives v = 0, d = 0, dd = 2.
    Taylor2 p{a[3], 0, 0};
    for (int k = 2; k >= 0; --k) {
        const double w = X - xs[k];
        // The product rule for p * w + a[k], where w has derivative 1. The new value is built in
        // full before it is assigned, so the d and dd terms still read the old v and d.
        p = Taylor2{p.v * w + a[k], p.d * w + p.v, p.dd * w + 2 * p.d};
    }
    return p;
}

// Derivatives of coordinate c of the spline at the end X of the span that
// reaches from X towards X + 4 step (sampled strictly inside it).
Taylor2 end_derivatives(const ks_spline *bs, int c, double X, double step)
{
    // Four samples fix a cubic exactly only when they come from one polynomial piece, so the
    // caller must pick a step with 4 * step shorter than the end span, negative at the right end.
    // X itself is skipped by the k + 1.
    double xs[4], fs[4];
    for (int k = 0; k < 4; ++k) {
        xs[k] = X + (k + 1) * step;
        fs[k] = point_at(bs, xs[k])[static_cast<size_t>(c)];
    }
    return cubic_through(xs, fs, X);
}

// ---------------------------------------------------------- degree one

TEST(CubicInterpolation, LinearCoefficients)
{
    SplinePtr bs(ks_bld_bs_kn(2, nullptr, nullptr, 0, 1, 3, 0, 0, 1));
    ASSERT_TRUE(bs);
    PointChain pts({{1, 2}, {3, 4}, {5, 6}, {7, 8}});
    ks_set_lin_coef(bs.get(), 4, pts.head());
    EXPECT_EQ(control_points(bs.get()), (Mat{{1, 2}, {3, 4}, {5, 6}, {7, 8}}));

    // From the cursor on, only n nodes.
    bs->node = node_at(bs.get(), 1);
    // The third point lies beyond n = 2 and must not reach the spline; the value 99 would show up
    // in the comparison if it did.
    PointChain two({{-1, -2}, {-3, -4}, {99, 99}});
    ks_set_lin_coef(bs.get(), 2, two.head());
    EXPECT_EQ(control_points(bs.get()), (Mat{{1, 2}, {-1, -2}, {-3, -4}, {7, 8}}));

    // Nothing for n <= 0 or a null spline; a short chain stops the copy.
    ks_set_lin_coef(bs.get(), 0, pts.head());
    ks_set_lin_coef(bs.get(), -3, pts.head());
    ks_set_lin_coef(nullptr, 2, pts.head());
    EXPECT_EQ(control_points(bs.get()), (Mat{{1, 2}, {-1, -2}, {-3, -4}, {7, 8}}));
    // Back to the first node, so that the one-point chain below can change control point 0 and
    // nothing after it, although three points are asked for.
    bs->node = bs->node0;
    PointChain one({{0, 0}});
    ks_set_lin_coef(bs.get(), 3, one.head());
    EXPECT_EQ(control_points(bs.get()), (Mat{{0, 0}, {-1, -2}, {-3, -4}, {7, 8}}));
    // Only two control points remain from here, so a request for five has to stop at the end of
    // the spline after taking (1, 2) and (3, 4).
    bs->node = node_at(bs.get(), 2);
    ks_set_lin_coef(bs.get(), 5, pts.head());
    EXPECT_EQ(control_points(bs.get()), (Mat{{0, 0}, {-1, -2}, {1, 2}, {3, 4}}));
}

// --------------------------------------------------------- end control points

TEST(CubicInterpolation, EndCoefficients)
{
    // The end spans are 1 and 1.5 long, and a cubic's end derivative is 3 / span times the first
    // leg. The second point is therefore P0 + T0 * 1 / 3 = (2, 0) and the one before last P1 - T1
    // * 1.5 / 3 = (5, 3.5).
    const Vec breaks = {0, 1, 3, 4.5};
    const Vec P0 = {1, 2}, T0 = {3, -6}, P1 = {5, 5}, T1 = {0, 3};
    struct Case {
        // Type 1 applies the start tangent, 2 the end tangent and 3 both. With 0, or an unlisted
        // code such as 7, the neighbour just repeats its end point.
        int type;
        Vec second, before_last;
    } cases[] = {
        {0, P0, P1},
        {1, {2, 0}, P1},
        {2, P0, {5, 3.5}},
        {3, {2, 0}, {5, 3.5}},
        {7, P0, P1},
    };
    for (const Case &k : cases) {
        SplinePtr bs = cubic(breaks, 2);
        ks_set_cub_end_coef_soe(bs.get(), P0.data(), T0.data(), P1.data(), T1.data(), k.type);
        const Mat cp = control_points(bs.get());
        EXPECT_EQ(cp[0], P0) << k.type;
        expect_near_all(cp[1], k.second, 1e-15);
        expect_near_all(cp[4], k.before_last, 1e-15);
        EXPECT_EQ(cp[5], P1) << k.type;
        // The inner control points keep the zeros they were built with: this call touches two
        // points at each end and leaves the rest to the interpolation.
        EXPECT_EQ(cp[2], Vec(2, 0.0)) << k.type;
        EXPECT_EQ(cp[3], Vec(2, 0.0)) << k.type;
    }
    // Tangents are read only where used.
    SplinePtr bs = cubic(breaks, 2);
    // Type 0 must not dereference the null tangents, and the null spline on the next line must be
    // accepted without effect.
    ks_set_cub_end_coef_soe(bs.get(), P0.data(), nullptr, P1.data(), nullptr, 0);
    ks_set_cub_end_coef_soe(nullptr, P0.data(), T0.data(), P1.data(), T1.data(), 3);

    // With tangents the spline leaves P0 along T0 and reaches P1 along T1,
    // derivatives with respect to its own parameter.
    ks_set_cub_end_coef(bs.get(), P0.data(), T0.data(), P1.data(), T1.data());
    // The inner control points are still whatever they were, which does not matter here: value and
    // first derivative at a clamped end depend only on the two control points nearest to it. The
    // samples stay inside the end spans, 0.2 to 0.8 in [0, 1] and 4.2 down to 3.3 in [3, 4.5].
    for (int c = 0; c < 2; ++c) {
        const Taylor2 s = end_derivatives(bs.get(), c, 0.0, 0.2);
        EXPECT_NEAR(s.v, P0[c], 1e-12);
        EXPECT_NEAR(s.d, T0[c], 1e-9);
        const Taylor2 e = end_derivatives(bs.get(), c, 4.5, -0.3);
        EXPECT_NEAR(e.v, P1[c], 1e-12);
        EXPECT_NEAR(e.d, T1[c], 1e-9);
    }
}

// ------------------------------------------------------ tridiagonal rows

// A free-standing chain of knot nodes over the given knots (no control
// points), each knot in its own double.
struct KnotChain {
    // Must stay declared before nodes: members are initialised in this order, and nodes takes its
    // size from t after the knots have been moved into it. Neither vector may be resized later,
    // since the nodes point into both.
    Vec t;
    std::vector<ks_cnode> nodes;
    explicit KnotChain(Vec knots) : t(std::move(knots)), nodes(t.size())
    {
        for (size_t k = 0; k < nodes.size(); ++k) {
            nodes[k].t = &t[k];
            nodes[k].Pw = nullptr;
            nodes[k].prev = k > 0 ? &nodes[k - 1] : nullptr;
            nodes[k].next = k + 1 < nodes.size() ? &nodes[k + 1] : nullptr;
        }
    }
    // A copy would carry node pointers into the knots and nodes of the original, so copying is
    // ruled out.
    KnotChain(const KnotChain &) = delete;
    KnotChain &operator=(const KnotChain &) = delete;
};

// At the middle of five equally spaced knots the three cubic basis values are 1/6, 4/6 and 1/6
// whatever the spacing, which is why the same numbers are expected for each h.
TEST(CubicInterpolation, TriDiagonalUniformKnots)
{
    for (double h : {1.0, 0.1, 7.5, 1e-3}) {
        Vec knots;
        for (int k = 0; k < 12; ++k)
            knots.push_back(k * h);
        // Row i reads the knots i - 1 to i + 3 counted from the start node. Starting at nodes[1],
        // seven rows use nodes 0 to 10, so the twelve knots suffice.
        KnotChain chain(knots);
        const int n = 7;
        Vec sub(n), diag(n), sup(n);
        // Preset to a value the call is not expected to report, so that a call which forgets to
        // write err is noticed.
        int err = 9;
        ks_set_tri_diag(n, &chain.nodes[1], sub.data(), diag.data(), sup.data(), &err);
        EXPECT_EQ(err, 0);
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(sub[i], 1.0 / 6, 1e-14) << h;
            EXPECT_NEAR(diag[i], 4.0 / 6, 1e-14) << h;
            EXPECT_NEAR(sup[i], 1.0 / 6, 1e-14) << h;
        }
    }
    // A clamped spline over uniform breaks: the rows whose five knots are
    // distinct are the uniform ones.
    SplinePtr bs = cubic({0, 2, 4, 6, 8, 10, 12, 14}, 1);
    const int n = 6;
    Vec sub(n), diag(n), sup(n);
    int err = 9;
    ks_set_tri_diag(n, bs->node0, sub.data(), diag.data(), sup.data(), &err);
    EXPECT_EQ(err, 0);
    int uniform_rows = 0;
    for (int i = 0; i < n; ++i) {
        bool distinct = true;
        // Compares the five knots of row i pairwise, starting one node before the row's own; for
        // row 0 that is the node before node0.
        for (int k = i - 1; k < i + 3; ++k)
            distinct = distinct && *node_at(bs.get(), k)->t != *node_at(bs.get(), k + 1)->t;
        if (!distinct)
            continue;
        ++uniform_rows;
        EXPECT_NEAR(sub[i], 1.0 / 6, 1e-15) << i;
        EXPECT_NEAR(diag[i], 4.0 / 6, 1e-15) << i;
        EXPECT_NEAR(sup[i], 1.0 / 6, 1e-15) << i;
    }
    // Guards against the loop skipping everything. Of the six rows, the first meets the repeated
    // knot 0 and the last the repeated knot 14, which leaves four.
    EXPECT_EQ(uniform_rows, 4);
}

TEST(CubicInterpolation, TriDiagonalRowsAreBasisValues)
{
    const Vec breaks = {0, 0.4, 1.5, 1.7, 3.0, 4.2, 6.0};
    SplinePtr bs = cubic(breaks, 1);
    CoxDeBoor basis(spline_knots(bs.get()), 3);
    const int n = 5; // the interior knots
    Vec sub(n), diag(n), sup(n);
    int err = 9;
    // End codes 0 and 2 are not natural, so the rows come out as plain basis values with nothing
    // folded.
    ks_set_tri_diag_soe(n, bs->node0, sub.data(), diag.data(), sup.data(), 0, 2, &err);
    EXPECT_EQ(err, 0);
    for (int i = 0; i < n; ++i) {
        const double x = breaks[i + 1];
        // At a simple interior knot only three cubic basis functions are nonzero, and row i holds
        // them from left to right for x = breaks[i + 1].
        EXPECT_NEAR(sub[i], basis.N(i + 1, 3, x), 1e-15) << i;
        EXPECT_NEAR(diag[i], basis.N(i + 2, 3, x), 1e-15) << i;
        EXPECT_NEAR(sup[i], basis.N(i + 3, 3, x), 1e-15) << i;
        // The basis functions sum to 1 at each parameter, which ties the three entries together
        // independently of the values above.
        EXPECT_NEAR(sub[i] + diag[i] + sup[i], 1.0, 1e-15);
    }
    // The natural end folds change only the end rows.
    Vec s3(n), d3(n), p3(n);
    ks_set_tri_diag_soe(n, bs->node0, s3.data(), d3.data(), p3.data(), 3, 3, &err);
    EXPECT_EQ(err, 0);
    const double u0 = breaks[0], u1 = breaks[1], u2 = breaks[2];
    // Zero second derivative at the start makes the second control point ((u1 - u0) * C2 + (u2 -
    // u0) * C0) / o0, where C0 is the end point and C2 the first unknown. Its weight sub[0] splits
    // accordingly: here o0 = 0.4 + 1.5 = 1.9, so 0.4 / 1.9 of it moves to the diagonal and 1.5 /
    // 1.9 stays on the fixed end point.
    const double o0 = (u1 - u0) + (u2 - u0);
    EXPECT_NEAR(d3[0], diag[0] + (u1 - u0) * sub[0] / o0, 1e-15);
    EXPECT_NEAR(s3[0], (u2 - u0) * sub[0] / o0, 1e-15);
    const double e = breaks[6], e1 = breaks[5], e2 = breaks[4];
    // The mirror image at the end: o1 = 3 + 1.8 = 4.8, so 1.8 / 4.8 of sup moves to the diagonal
    // and 3 / 4.8 stays with the end point.
    const double o1 = (e - e2) + (e - e1);
    EXPECT_NEAR(d3[n - 1], diag[n - 1] + (e - e1) * sup[n - 1] / o1, 1e-15);
    EXPECT_NEAR(p3[n - 1], (e - e2) * sup[n - 1] / o1, 1e-15);
    // Compared exactly, because the fold must not touch these rows at all rather than change them
    // slightly.
    for (int i = 1; i < n - 1; ++i) {
        EXPECT_EQ(s3[i], sub[i]);
        EXPECT_EQ(d3[i], diag[i]);
        EXPECT_EQ(p3[i], sup[i]);
    }
    EXPECT_EQ(p3[0], sup[0]);
    EXPECT_EQ(s3[n - 1], sub[n - 1]);
}

TEST(CubicInterpolation, TriDiagonalDegenerateKnots)
{
    // Knots u(-1) .. u(3) of a single row, with the given end codes.
    struct Case {
        // In row order, u(-1) first; the call below starts at nodes[1], which is u(0). err keeps
        // the last failure found: the same triple knot yields 2 with plain ends, 3 with a natural
        // start and 4 when the end is natural too.
        Vec knots;
        int end0, end1, err;
        const char *what;
    } cases[] = {
        {{0, 9e-9, 9.5e-9, 1e-8, 1}, 1, 1, 1, "first basis denominator"},
        {{-1, 0, 0.5e-9, 1e-9, 1e-8}, 1, 1, 2, "third basis denominator"},
        {{0, 1, 1, 1, 2}, 1, 1, 2, "triple knot: both, the later stands"},
        {{0, 1, 1, 1, 2}, 3, 1, 3, "triple knot at a natural start"},
        {{0, 1, 1, 1, 2}, 3, 3, 4, "triple knot at a natural end"},
        {{0, 1, 2, 3, 4}, 3, 3, 0, "regular"},
    };
    for (const Case &c : cases) {
        KnotChain chain(c.knots);
        double sub = 7, diag = 7, sup = 7;
        int err = 9;
        ks_set_tri_diag_soe(1, &chain.nodes[1], &sub, &diag, &sup, c.end0, c.end1, &err);
        EXPECT_EQ(err, c.err) << c.what;
        // The entries must be finite even when a denominator vanishes, so a failed row leaves no
        // infinity or NaN for a caller to spread.
        EXPECT_TRUE(std::isfinite(sub) && std::isfinite(diag) && std::isfinite(sup)) << c.what;
    }
    // Nothing for no rows or no node.
    KnotChain chain({0, 1, 2, 3, 4});
    // Neither call may write a row, hence the unchanged 7s at the end, but both must still reset
    // err to 0. Single doubles are enough for n = 2 because the null node stops the call first.
    double sub = 7, diag = 7, sup = 7;
    int err = 9;
    ks_set_tri_diag_soe(0, &chain.nodes[1], &sub, &diag, &sup, 3, 3, &err);
    EXPECT_EQ(err, 0);
    err = 9;
    ks_set_tri_diag(2, nullptr, &sub, &diag, &sup, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(sub, 7.0);
    EXPECT_EQ(diag, 7.0);
    EXPECT_EQ(sup, 7.0);
}

// ------------------------------------------------------- cubic interpolation

using Curve = std::function<Vec(double)>;

// Sets the end control points of bs from f (with tangents from df for the
// ends that are not natural) and interpolates f at the interior knots.
int interpolate(ks_spline *bs, const Vec &breaks, const Curve &f, const Curve &df, int end0,
                int end1)
{
    const double a = breaks.front(), b = breaks.back();
    // Translates the end codes into the tangent type: code 3 is natural and takes no tangent. For
    // example end0 = 3 and end1 = 2 give type 2, the end tangent only.
    const int type = (end0 == 3 ? 0 : 1) + (end1 == 3 ? 0 : 2);
    // The end points have to be in place before the solve, which treats them as known. The vectors
    // returned by f and df are temporaries that live until this call returns, so their data
    // pointers must not be kept.
    ks_set_cub_end_coef_soe(bs, f(a).data(), df(a).data(), f(b).data(), df(b).data(), type);
    Mat pts;
    for (size_t k = 1; k < breaks.size(); ++k)
        pts.push_back(f(breaks[k]));
    // The chain runs up to and including the last break, one point more than the number of
    // interior knots passed as the count.
    PointChain chain(pts);
    int err = 9;
    ks_set_cub_int_coef_soe(bs, static_cast<int>(breaks.size()) - 2, chain.head(), end0, end1,
                            &err);
    return err;
}

// Parameters across the whole domain, ends excluded.
Vec samples(const Vec &breaks)
{
    Vec xs;
    const double a = breaks.front(), b = breaks.back();
    for (int k = 1; k < 200; ++k)
        xs.push_back(a + (b - a) * k / 200.0);
    // The even grid can miss the breaks, where the pieces join and the interpolation conditions
    // hold, so they are added explicitly.
    for (size_t k = 1; k + 1 < breaks.size(); ++k)
        xs.push_back(breaks[k]);
    return xs;
}

// A cubic is itself a spline over these breaks, and end tangents with the interior values
// determine the spline uniquely, so f must come back up to rounding. The sets include no unknown
// ({-1, 2}), a single one ({-1, 0.2, 2}) and longer systems.
TEST(CubicInterpolation, ReproducesCubicsWithEndTangents)
{
    const Curve f = [](double u) {
        return Vec{1 + 2 * u - u * u + 0.3 * u * u * u, -4 + 0.5 * u * u * u, u};
    };
    const Curve df = [](double u) { return Vec{2 - 2 * u + 0.9 * u * u, 1.5 * u * u, 1}; };
    const Vec sets[] = {
        {0, 0.7, 1.1, 2.0, 2.4, 3.5},
        {-1, 2},
        {-1, 0.2, 2},
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
    };
    for (const Vec &breaks : sets) {
        // The tens digit is the start code and the units digit the end code: 11 is (1, 1), 12 is
        // (1, 2) and 20 is (2, 0). None is natural, so they must agree.
        for (int codes : {11, 12, 20}) {
            SplinePtr bs = cubic(breaks, 3);
            EXPECT_EQ(interpolate(bs.get(), breaks, f, df, codes / 10, codes % 10), 0);
            for (double x : samples(breaks))
                expect_near_all(point_at(bs.get(), x), f(x), 1e-12);
        }
    }
}

// The classical natural cubic spline through (x[i], y[i]) from its second
// derivatives M (M0 = MN = 0), evaluated at x.
struct NaturalSpline {
    Vec x, y, M;
    NaturalSpline(Vec xs, Vec ys) : x(std::move(xs)), y(std::move(ys)), M(x.size(), 0.0)
    {
        const size_t N = x.size() - 1;
        // With two points there is no interior equation; M stays zero and the evaluation gives the
        // straight line.
        if (N < 2)
            return;
        // h[i-1] M[i-1] + 2 (h[i-1] + h[i]) M[i] + h[i] M[i+1] = r[i], by
        // forward elimination and back substitution.
        Vec a(N + 1), d(N + 1), c(N + 1), r(N + 1);
        for (size_t i = 1; i < N; ++i) {
            const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
            a[i] = h0;
            d[i] = 2 * (h0 + h1);
            c[i] = h1;
            r[i] = 6 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
        }
        // Starts at row 2 because row 1 would only couple to M[0], which is zero.
        for (size_t i = 2; i < N; ++i) {
            const double f = a[i] / d[i - 1];
            d[i] -= f * c[i - 1];
            r[i] -= f * r[i - 1];
        }
        // Stops before i reaches 0, so the unsigned index cannot wrap. The last interior row drops
        // its c term since M[N] is zero.
        for (size_t i = N - 1; i >= 1; --i)
            M[i] = (r[i] - (i + 1 < N ? c[i] * M[i + 1] : 0.0)) / d[i];
    }
    double operator()(double t) const
    {
        // Finds the span, never going past the last one. A parameter on a break belongs to the
        // span at its left: with breaks 0, 1, 2.5, 3, t = 2.5 gives i = 1.
        size_t i = 0;
        while (i + 2 < x.size() && t > x[i + 1])
            ++i;
        const double h = x[i + 1] - x[i], A = x[i + 1] - t, B = t - x[i];
        return M[i] * A * A * A / (6 * h) + M[i + 1] * B * B * B / (6 * h) +
               (y[i] / h - M[i] * h / 6) * A + (y[i + 1] / h - M[i + 1] * h / 6) * B;
    }
};

TEST(CubicInterpolation, NaturalEndsGiveTheNaturalSpline)
{
    const Curve f = [](double u) { return Vec{std::sin(u), std::exp(0.3 * u)}; };
    // Natural ends select tangent type 0, so these values are not used; the vector only gives
    // interpolate something to point at.
    const Curve none = [](double) { return Vec{0, 0}; };
    const Vec sets[] = {
        {0, 0.7, 1.1, 2.0, 2.4, 3.5},
        {-1, 0.2, 2},
        {0, 1, 2.5, 3},
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
    };
    for (const Vec &breaks : sets) {
        SplinePtr bs = cubic(breaks, 2);
        EXPECT_EQ(interpolate(bs.get(), breaks, f, none, 3, 3), 0);
        for (int c = 0; c < 2; ++c) {
            Vec ys;
            for (double x : breaks)
                ys.push_back(f(x)[static_cast<size_t>(c)]);
            const NaturalSpline truth(breaks, ys);
            for (double x : samples(breaks))
                EXPECT_NEAR(point_at(bs.get(), x)[static_cast<size_t>(c)], truth(x), 1e-12)
                    << breaks.size() << " breaks, at " << x;
        }
    }
    // Points on a straight line give that line.
    const Curve line = [](double u) { return Vec{2 - u, 3 * u + 1}; };
    // A straight line has zero second derivative everywhere, so it meets the natural end
    // conditions itself and is the unique answer.
    for (const Vec &breaks : sets) {
        SplinePtr bs = cubic(breaks, 2);
        EXPECT_EQ(interpolate(bs.get(), breaks, line, none, 3, 3), 0);
        for (double x : samples(breaks))
            expect_near_all(point_at(bs.get(), x), line(x), 1e-12);
    }
}

TEST(CubicInterpolation, OneNaturalEnd)
{
    const Curve f = [](double u) { return Vec{std::cos(u), u * u}; };
    const Curve df = [](double u) { return Vec{-std::sin(u), 2 * u}; };
    const Vec breaks = {0, 0.5, 1.2, 2.0, 2.2};
    for (int natural_start : {1, 0}) {
        SplinePtr bs = cubic(breaks, 2);
        // The end that is not natural gets code 1 or 2, which makes interpolate hand over the
        // tangent belonging to that end.
        const int end0 = natural_start ? 3 : 1, end1 = natural_start ? 2 : 3;
        EXPECT_EQ(interpolate(bs.get(), breaks, f, df, end0, end1), 0);
        for (double x : breaks)
            if (x > breaks.front() && x < breaks.back())
                expect_near_all(point_at(bs.get(), x), f(x), 1e-12);
        for (int c = 0; c < 2; ++c) {
            // The steps keep the samples within the end spans: up to 0.4 in [0, 0.5], and down to
            // 2.04 in [2.0, 2.2]. Dividing by small steps magnifies rounding, hence the looser
            // bounds on the derivatives.
            const Taylor2 s = end_derivatives(bs.get(), c, 0.0, 0.1);
            const Taylor2 e = end_derivatives(bs.get(), c, 2.2, -0.04);
            EXPECT_NEAR(s.v, f(0)[c], 1e-12);
            EXPECT_NEAR(e.v, f(2.2)[c], 1e-12);
            if (natural_start) {
                EXPECT_NEAR(s.dd, 0.0, 1e-8);
                EXPECT_NEAR(e.d, df(2.2)[c], 1e-8);
            } else {
                EXPECT_NEAR(s.d, df(0)[c], 1e-8);
                EXPECT_NEAR(e.dd, 0.0, 1e-7);
            }
        }
    }
}

TEST(CubicInterpolation, SingleSpan)
{
    // No interior point: the end control points alone decide.  Both ends
    // natural give the straight segment at uniform speed; one natural end
    // beside a given tangent has a zero second derivative at that end.
    const Vec breaks = {1, 4};
    const Curve line = [](double u) { return Vec{2 * u, 5 - u}; };
    const Curve none = [](double) { return Vec{0, 0}; };
    SplinePtr bs = cubic(breaks, 2);
    // The count passed on is 0, yet the call still has work to do: it must replace the two inner
    // control points, which so far repeat the ends. For the line from (2, 4) to (8, 1) they belong
    // at the thirds, (4, 3) and (6, 2).
    EXPECT_EQ(interpolate(bs.get(), breaks, line, none, 3, 3), 0);
    const Mat cp = control_points(bs.get());
    expect_near_all(cp[1], Vec{4, 3}, 1e-14);
    expect_near_all(cp[2], Vec{6, 2}, 1e-14);
    for (double x : samples(breaks))
        expect_near_all(point_at(bs.get(), x), line(x), 1e-13);

    // With a natural start the second control point is midway between its neighbours. In the first
    // coordinate the end value 16 and slope 8 over length 3 give 16 - 8 = 8, so the second is (1 +
    // 8) / 2 = 4.5 and 1 - 9 + 8 = 0.
    const Curve f = [](double u) { return Vec{u * u, 1 / u}; };
    const Curve df = [](double u) { return Vec{2 * u, -1 / (u * u)}; };
    for (int natural_start : {1, 0}) {
        SplinePtr one = cubic(breaks, 2);
        EXPECT_EQ(interpolate(one.get(), breaks, f, df, natural_start ? 3 : 0,
                              natural_start ? 0 : 3),
                  0);
        for (int c = 0; c < 2; ++c) {
            const Taylor2 s = end_derivatives(one.get(), c, 1.0, 0.5);
            const Taylor2 e = end_derivatives(one.get(), c, 4.0, -0.5);
            EXPECT_NEAR(natural_start ? s.dd : e.dd, 0.0, 1e-10);
            EXPECT_NEAR(natural_start ? e.d : s.d, df(natural_start ? 4.0 : 1.0)[c], 1e-10);
        }
    }
}

TEST(CubicInterpolation, SegmentFromTheCursor)
{
    // Re-solving two interior control points from a cursor two nodes in,
    // with the control points around them held.
    const Vec breaks = {0, 1, 2, 3, 4, 5, 6};
    SplinePtr bs = cubic(breaks, 2);
    // Distinct values, so that a held control point which moved, or was left out of the right-hand
    // side, changes the result.
    for (int k = 0; k < 9; ++k)
        node_at(bs.get(), k)->Pw[0] = node_at(bs.get(), k)->Pw[1] = k * k;
    const Mat before = control_points(bs.get());
    // From the first node, row 0 solves for control point 2 at the first interior break. Two nodes
    // further on it solves for control point 4 at parameter 3, and row 1 for control point 5 at
    // parameter 4.
    bs->node = node_at(bs.get(), 2);
    PointChain pts({{10, -1}, {20, 1}, {0, 0}});
    int err = 9;
    ks_set_cub_int_coef_soe(bs.get(), 2, pts.head(), 1, 1, &err);
    EXPECT_EQ(err, 0);
    const Mat after = control_points(bs.get());
    for (int k = 0; k < 9; ++k)
        if (k != 4 && k != 5) {
            EXPECT_EQ(after[k], before[k]) << k;
        }
    expect_near_all(point_at(bs.get(), 3.0), Vec{10, -1}, 1e-12);
    expect_near_all(point_at(bs.get(), 4.0), Vec{20, 1}, 1e-12);
}

TEST(CubicInterpolation, SingularAndDegenerateSystems)
{
    const Curve f = [](double u) { return Vec{u, u * u}; };
    const Curve df = [](double u) { return Vec{1, 2 * u}; };
    int err = 9;
    ks_set_cub_int_coef_soe(nullptr, 3, nullptr, 3, 3, &err);
    EXPECT_EQ(err, 0);

    // An empty first span puts the single unknown's interpolation knot on
    // the fixed second control point: a singular system, reported, and no
    // infinity written.
    SplinePtr bs(make_spline(2, 3, {0, 0, 0, 0, 1, 1, 1}, Mat(5, Vec(2, 0.0))));
    ASSERT_TRUE(bs);
    const Vec P0 = f(0), T0 = df(0), P1 = f(1), T1 = df(1);
    // The spline has its ends fixed first, so only the middle control point is unknown. Its row
    // reads 1, 0, 0: the whole weight falls on the held neighbour and the diagonal to divide by is
    // zero.
    ks_set_cub_end_coef(bs.get(), P0.data(), T0.data(), P1.data(), T1.data());
    PointChain one({{0.5, 0.25}, P1});
    ks_set_cub_int_coef_soe(bs.get(), 1, one.head(), 1, 1, &err);
    EXPECT_EQ(err, 2);
    for (const Vec &P : control_points(bs.get()))
        EXPECT_TRUE(std::isfinite(P[0]) && std::isfinite(P[1]));

    // The same with two unknowns goes through the tridiagonal solver.
    SplinePtr two(make_spline(2, 3, {0, 0, 0, 0, 1, 2, 2, 2}, Mat(6, Vec(2, 0.0))));
    ASSERT_TRUE(two);
    ks_set_cub_end_coef(two.get(), P0.data(), T0.data(), f(2).data(), df(2).data());
    PointChain pts({{0.5, 0.25}, {1, 1}, f(2)});
    // The first row is again 1, 0, 0, and its held part goes to the right-hand side, leaving a
    // zero row in the two-by-two system. The code must match the single-unknown case.
    ks_set_cub_int_coef_soe(two.get(), 2, pts.head(), 1, 1, &err);
    EXPECT_EQ(err, 2);

    // A triple interior knot: the knots cannot carry the system.
    SplinePtr bad(make_spline(2, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2}, Mat(7, Vec(2, 0.0))));
    ASSERT_TRUE(bad);
    ks_set_cub_end_coef_soe(bad.get(), P0.data(), T0.data(), f(2).data(), df(2).data(), 2);
    PointChain three({{1, 1}, {1, 1}, {1, 1}, f(2)});
    ks_set_cub_int_coef_soe(bad.get(), 3, three.head(), 3, 1, &err);
    // Only failure is required here, not a particular code, since several rows meet the triple
    // knot.
    EXPECT_NE(err, 0);
}

TEST(CubicInterpolation, RefusedScratchLeavesTheSpline)
{
    const Vec breaks = {0, 0.7, 1.1, 2.0, 2.4, 3.5};
    const Curve f = [](double u) { return Vec{std::sin(u), u}; };
    SplinePtr bs = cubic(breaks, 2);
    ks_set_cub_end_coef_soe(bs.get(), f(0).data(), nullptr, f(3.5).data(), nullptr, 0);
    // Taken after the end points are set, so the comparison below covers them as well as the
    // unsolved inner points.
    const Mat before = control_points(bs.get());
    PointChain pts({f(0.7), f(1.1), f(2.0), f(2.4), f(3.5)});
    long needed = 0;
    {
        KsCountingMemory mem;
        // A separate spline takes the successful solve, which leaves bs unsolved for the refusals
        // below. It is declared after mem and so is released first, while the counter still
        // exists.
        SplinePtr copy = cubic(breaks, 2);
        ks_set_cub_end_coef_soe(copy.get(), f(0).data(), nullptr, f(3.5).data(), nullptr, 0);
        // Read after the spline is built, so the difference counts the solver's own allocations
        // only.
        const long start = mem.allocations();
        int err = 9;
        ks_set_cub_int_coef_soe(copy.get(), 4, pts.head(), 3, 3, &err);
        EXPECT_EQ(err, 0);
        needed = mem.allocations() - start;
        EXPECT_EQ(mem.wrong_sizes(), 0);
    }
    EXPECT_EQ(needed, 3);
    // Refuses the first, second and third allocation in turn. bs can be reused without rebuilding
    // because each refused call must leave it as it was.
    for (long k = 0; k < needed; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        int err = 0;
        ks_set_cub_int_coef_soe(bs.get(), 4, pts.head(), 3, 3, &err);
        EXPECT_EQ(mem.refusals(), 1) << k;
        EXPECT_EQ(err, 1) << "allocation " << k << " refused";
        // bs was created before this counter, so anything still live here would be scratch that
        // the solver kept after a later allocation was refused.
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.allocations(), mem.frees()) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0);
        // Exact equality: no control point may be written until the solver has obtained its
        // scratch memory.
        EXPECT_EQ(control_points(bs.get()), before) << "untouched after refusal " << k;
    }
}

} // namespace
