// Caps of Bezier pieces, cake queries and capsule trees of Bezier spans.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "curve/procedural/procedural_spline.h"
#include "curve_intersect/trees/bounding_cake.h"
#include "curve_intersect/trees/capsule_tree.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/derived_data.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

// A one-span Bezier spline of degree m over [a, b] from its control points
// in storage form (dim, + weight when rat != 0).
ks_spline *bezier(int dim, int rat, double a, double b, const std::vector<double> &pts,
                  int ctype = 0)
{
    const int dimh = dim + (rat ? 1 : 0);
    // The degree follows from the data: 8 numbers with dim 2 and no weight are 4 points, so m = 3.
    // The division drops a remainder, so pts must hold whole points of dimh numbers.
    const int m = static_cast<int>(pts.size()) / dimh - 1;
    std::vector<double> knots;
    // Each end knot appears m times, not m + 1: a cubic on [2, 5] gets 2, 2, 2, 5, 5, 5. The
    // control points must follow the same count, which the degree computed above ensures.
    for (int i = 0; i < m; ++i)
        knots.push_back(a);
    for (int i = 0; i < m; ++i)
        knots.push_back(b);
    return make_spline(dim, m, rat, 0, knots, pts, ctype);
}

// The Euclidean point of a one-span Bezier spline at the fraction f of its
// span, by the Bernstein sum of its homogeneous control points.
std::vector<double> bernstein_point(const ks_spline *bs, double f)
{
    const int m = bs->m, dim = bs->dim;
    std::vector<double> acc(static_cast<size_t>(dim) + 1, 0.0);
    const ks_cnode *n = bs->node0;
    for (int i = 0; i <= m; ++i, n = n->next) {
        // The gamma quotient is the binomial coefficient, since tgamma(i + 1) = i!. At f = 0 or 1
        // pow(0, 0) gives 1, so the end points come out without a special case.
        const double B = std::tgamma(m + 1.0) / (std::tgamma(i + 1.0) * std::tgamma(m - i + 1.0)) *
                         std::pow(f, i) * std::pow(1.0 - f, m - i);
        // With rat > 0 the node stores Euclidean coordinates and a separate weight, so they are
        // multiplied here; with rat < 0 they already carry the weight. Without weights acc[dim]
        // sums the Bernstein values to 1, and the final division changes nothing beyond rounding.
        const double w = bs->rat ? n->Pw[dim] : 1.0;
        for (int k = 0; k < dim; ++k)
            acc[k] += B * (bs->rat > 0 ? n->Pw[k] * w : n->Pw[k]);
        acc[dim] += B * w;
    }
    for (int k = 0; k < dim; ++k)
        acc[k] /= acc[dim];
    acc.resize(static_cast<size_t>(dim));
    return acc;
}

// The blossom of the homogeneous control points at the m values u: the
// control points of the piece over [a, b] are blossom(a..a, b..b).
std::vector<double> blossom(const ks_spline *bs, const std::vector<double> &u)
{
    // The entries of u are fractions of the span, not parameters, and there must be at least m of
    // them. The result is homogeneous with weighted coordinates in either rational storage, so a
    // caller that wants Euclidean coordinates divides by the last entry.
    const int m = bs->m, dim = bs->dim, dimh = dim + (bs->rat ? 1 : 0);
    std::vector<std::vector<double>> P;
    const ks_cnode *n = bs->node0;
    for (int i = 0; i <= m; ++i, n = n->next) {
        std::vector<double> X(n->Pw, n->Pw + dimh);
        if (bs->rat > 0)
            for (int k = 0; k < dim; ++k)
                X[k] *= X[dim];
        P.push_back(X);
    }
    // De Casteljau's scheme with a different fraction at each level. Ascending j lets the sweep
    // work in place, because P[j + 1] still holds the value of the previous level when P[j] is
    // overwritten. After m levels P[0] is the blossom value.
    for (int r = 0; r < m; ++r)
        for (int j = 0; j < m - r; ++j)
            for (int k = 0; k < dimh; ++k)
                P[j][k] = (1.0 - u[r]) * P[j][k] + u[r] * P[j + 1][k];
    return P[0];
}

// Compares as many coordinates as P0 has, so a planar case says nothing about the third one; D
// must be at least as long. With eps = 0 the check becomes exact equality.
void expect_cap(const ks_cap &c, std::vector<double> P0, std::vector<double> D, double len,
                double rad, double bend, double eps = 1e-14)
{
    for (size_t k = 0; k < P0.size(); ++k) {
        EXPECT_NEAR(c.P0[k], P0[k], eps) << "P0[" << k << "]";
        EXPECT_NEAR(c.D[k], D[k], eps) << "D[" << k << "]";
    }
    EXPECT_NEAR(c.len, len, eps);
    EXPECT_NEAR(c.rad, rad, eps);
    EXPECT_NEAR(c.bend, bend, eps);
}

// The cap of the whole span, asked for as the documented n = 1 call with
// parameters beyond both ends.
ks_cap whole_cap(ks_spline *bs)
{
    ks_cap cap;
    std::memset(&cap, 0, sizeof cap);
    // The knots are reached through pointers in the end nodes, hence the dereference. Going 1
    // beyond either end means that the cap of the whole span comes back only if the parameters are
    // clamped to it.
    const double t[2] = {*bs->node0->t - 1.0, *bs->noden->t + 1.0};
    // 77 is a start value no call is expected to return, so finding 0 afterwards shows that the
    // routine set err itself. The other tests use it the same way.
    int err = 77;
    ks_Bez_caps(bs, 1, t, &cap, &err);
    EXPECT_EQ(err, 0);
    return cap;
}

TEST(Caps, ClosedFormCapsOfPieces)
{
    struct Case {
        const char *what;
        int dim;
        std::vector<double> pts;
        std::vector<double> P0, D;
        double len, rad, bend;
    };
    // The expected values come from the control points. For (0,0), (-1,1), (2,1), (1,0) the
    // centroid is (0.5, 0.5) and the chord runs along x; the points reach from x = -1 to 2, giving
    // start (-1, 0.5), length 3 and radius 0.5. In the closed cubic, (7, 9) is sqrt(36 + 64) = 10
    // from the start, while (5, -3) is only about 5.7 away.
    const Case cases[] = {
        {"degree 1: the chord, radius and bend 0", 3, {1, 2, 3, 4, 6, 3}, {1, 2, 3}, {0.6, 0.8, 0},
         5, 0, 0},
        // The radius reaches the farthest inner point, (7, 9), so the cap
        // bounds the loop; bend 3 has the searches split it.
        {"ends coincide: a point at the start, first axis, bounding radius", 2,
         {1, 1, 5, -3, 7, 9, 1, 1}, {1, 1}, {1, 0}, 0, 10, 3},
        {"all points coincide: len = rad = bend = 0", 2, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1},
         {1, 0}, 0, 0, 0},
        {"folded quadratic: radius to its turning point", 3, {0, 0, 0, 2, 0, 0, 0, 0, 0},
         {0, 0, 0}, {1, 0, 0}, 0, 2, 3},
        {"inner points beyond the chord: bend 3, lengthened axis", 2, {0, 0, -1, 1, 2, 1, 1, 0},
         {-1, 0.5}, {1, 0}, 3, 0.5, 3},
        // Centroid (1, 1/3); legs at 45 degrees to the chord.
        {"forward quadratic", 2, {0, 0, 1, 1, 2, 0}, {0, 1.0 / 3}, {1, 0}, 2, 2.0 / 3, 0.5},
        {"straight cubic with uneven inner points", 3, {0, 0, 0, 1, 0, 0, 1.5, 0, 0, 3, 0, 0},
         {0, 0, 0}, {1, 0, 0}, 3, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SplinePtr bs(bezier(c.dim, 0, 2.0, 5.0, c.pts));
        expect_cap(whole_cap(bs.get()), c.P0, c.D, c.len, c.rad, c.bend);
    }
}

TEST(Caps, LoopsWithCoincidentEndsLieInTheirCaps)
{
    // Every point of a closed one-span loop lies on its cap, and so does
    // every point of each half of its split.
    const std::vector<std::vector<double>> loops = {
        {0, 0, 2, 0, 0, 0},
        {0, 0, 2, 1, 2, -1, 0, 0},
        {1, 1, 5, -3, 7, 9, 1, 1},
    };
    for (const auto &pts : loops) {
        SplinePtr bs(bezier(2, 0, 0.0, 1.0, pts));
        // The outer parameters lie beyond [0, 1], so the two intervals cover [0, 0.5] and [0.5, 1]
        // of the loop.
        const double t[3] = {-1.0, 0.5, 2.0};
        ks_cap caps[2];
        int err = 77;
        ks_Bez_caps(bs.get(), 2, t, caps, &err);
        ASSERT_EQ(err, 0);
        const ks_cap whole = whole_cap(bs.get());
        // Coincident ends give no chord direction to measure a turn against, and a loop that
        // leaves its start is expected to carry bend 3, the value that has the searches split it.
        EXPECT_EQ(whole.bend, 3.0);
        for (int i = 0; i <= 200; ++i) {
            const double f = i / 200.0;
            const std::vector<double> X = bernstein_point(bs.get(), f);
            EXPECT_EQ(ks_q_pt_on_cap(&whole, X.data(), 1e-12, 2), 1) << f;
            // The sample at f = 0.5 belongs to both halves and is tested against the first; later
            // samples go to the second. The tolerance 1e-12 only absorbs rounding in the Bernstein
            // sum.
            EXPECT_EQ(ks_q_pt_on_cap(&caps[f <= 0.5 ? 0 : 1], X.data(), 1e-12, 2), 1) << f;
        }
    }
}

TEST(Caps, RationalSpansInEitherStorage)
{
    // The quarter circle (1, 0) .. (0, 1) with middle weight sqrt(1/2): its
    // Euclidean control points are (1, 0), (1, 1), (0, 1).
    const double w = std::sqrt(0.5);
    // Both storages describe the same arc and must give the same cap. With rat = 1 the middle
    // point is kept as (1, 1) beside its weight, with rat = -1 as (w, w) beside it.
    for (int rat : {1, -1}) {
        SCOPED_TRACE(rat);
        std::vector<double> pts;
        push_point(pts, {1, 0}, 1.0, rat);
        push_point(pts, {1, 1}, w, rat);
        push_point(pts, {0, 1}, 1.0, rat);
        SplinePtr bs(bezier(2, rat, 0.0, 1.0, pts, KS_BEZIER01));
        const ks_cap c = whole_cap(bs.get());
        // Chord direction (-1, 1)/sqrt 2; centroid (2/3, 2/3), level with
        // (1, 0) at (7/6, 1/6).
        const double s = std::sqrt(0.5);
        // The axis is the line x + y = 4/3 through the unweighted centroid. The middle point (1,
        // 1) is (2 - 4/3)/sqrt 2, about 0.471, away from it and the arc's ends half as far, so the
        // middle point sets the radius.
        expect_cap(c, {7.0 / 6, 1.0 / 6}, {-s, s}, std::sqrt(2.0), std::sqrt(2.0) / 6 * 2, 0.5, 1e-14);
        for (int i = 0; i <= 100; ++i) {
            const std::vector<double> X = bernstein_point(bs.get(), i / 100.0);
            // Checks the test's own evaluator and input first: a point off the unit circle would
            // make the cap check that follows meaningless.
            EXPECT_NEAR(X[0] * X[0] + X[1] * X[1], 1.0, 1e-14);
            EXPECT_EQ(ks_q_pt_on_cap(&c, X.data(), 1e-14, 2), 1);
        }
    }
}

TEST(Caps, IntervalsAreTheCapsOfTheirPieces)
{
    // Each interval's cap equals the cap of the piece whose control points
    // come from the blossom, computed as a span of its own.
    struct Case {
        const char *what;
        int dim, rat, ctype;
        double a, b;
        std::vector<double> pts;
        std::vector<double> t;
    };
    const Case cases[] = {
        {"cubic on [2, 5]", 2, 0, 0, 2, 5, {0, 0, 1, 3, 3, -1, 4, 1}, {2, 3, 3.5, 5}},
        {"cubic, first and last beyond the span", 2, 0, 0, 2, 5, {0, 0, 1, 3, 3, -1, 4, 1},
         {1, 3, 9}},
        {"rational quartic in 3-D on [0, 1]", 3, 1, KS_BEZIER01, 0, 1,
         {0, 0, 0, 1, 1, 1, 2, 1, 0, 2, 0.5, 3, 1, 2, 3, 0.5, 1.5, 4, 1, 1}, {0.1, 0.4, 0.45, 0.9}},
        {"weighted quadratic", 3, -1, 0, -1, 1, {0, 0, 0, 1, 2, 2, 0, 2, 3, 3, 3, 1},
         {-0.5, 0, 0.75}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SplinePtr bs(bezier(c.dim, c.rat, c.a, c.b, c.pts, c.ctype));
        const int n = static_cast<int>(c.t.size()) - 1;
        std::vector<ks_cap> caps(static_cast<size_t>(n));
        int err = 77;
        ks_Bez_caps(bs.get(), n, c.t.data(), caps.data(), &err);
        ASSERT_EQ(err, 0);
        const int m = bs->m;
        for (int i = 0; i < n; ++i) {
            // Turns the interval into fractions of the span and clamps them as the routine is
            // expected to. On [2, 5] the parameters 1, 3, 9 become -1/3, 1/3, 7/3 and, after
            // clamping, the pieces [0, 1/3] and [1/3, 1].
            double f0 = (c.t[i] - c.a) / (c.b - c.a), f1 = (c.t[i + 1] - c.a) / (c.b - c.a);
            f0 = std::fmax(f0, 0.0);
            f1 = std::fmin(f1, 1.0);
            std::vector<double> pts;
            // Control point j of the piece takes m - j copies of f0 and j copies of f1. For a
            // cubic these are (f0,f0,f0), (f0,f0,f1), (f0,f1,f1) and (f1,f1,f1), so the first and
            // last are the curve points at the ends of the interval.
            for (int j = 0; j <= m; ++j) {
                std::vector<double> u;
                for (int r = 0; r < m; ++r)
                    u.push_back(r < m - j ? f0 : f1);
                std::vector<double> X = blossom(bs.get(), u);
                // The blossom carries weighted coordinates. Storage with rat > 0 wants them
                // divided out again, while rat < 0 stores them as they are; skipping this would
                // build a different curve.
                if (c.rat > 0)
                    for (int k = 0; k < c.dim; ++k)
                        X[k] /= X[c.dim];
                pts.insert(pts.end(), X.begin(), X.end());
            }
            // The piece may sit on [0, 1] whatever interval it came from, because a cap depends on
            // control points and not on parameters. The two routes subdivide with different
            // rounding, hence the tolerance 1e-12 below.
            SplinePtr piece(bezier(c.dim, c.rat, 0.0, 1.0, pts, KS_BEZIER01));
            const ks_cap want = whole_cap(piece.get());
            std::vector<double> P0(want.P0, want.P0 + c.dim), D(want.D, want.D + c.dim);
            expect_cap(caps[i], P0, D, want.len, want.rad, want.bend, 1e-12);
        }
    }
}

TEST(Caps, SeededRandomSpansLieWithinTheirCaps)
{
    // The fixed seed makes a failing trial repeatable. The engine's sequence is set by the C++
    // standard but the distributions' arithmetic is not, so another standard library may produce
    // other shapes.
    std::mt19937 rng(35109);
    std::uniform_real_distribution<double> coord(-2.0, 2.0), weight(0.3, 3.0), unit(0.0, 1.0);
    for (int trial = 0; trial < 60; ++trial) {
        // Degree, dimension and storage cycle together: the degree fixes the other two. Degree 4,
        // for instance, comes with trial % 6 = 3 and therefore with dim 3 and rat -1. Changing one
        // modulus changes which combinations are met.
        const int dim = 2 + trial % 2, rat = trial % 3 - 1, m = 1 + trial % 6;
        SCOPED_TRACE(testing::Message() << "trial " << trial << " dim " << dim << " rat " << rat
                                        << " degree " << m);
        std::vector<double> pts;
        for (int i = 0; i <= m; ++i) {
            // Weights stay between 0.3 and 3. Positive weights keep the curve inside the hull of
            // its Euclidean control points, which is what lets a cap around those points bound it.
            // The braces in the calls below also fix the order of the random draws.
            const double w = rat ? weight(rng) : 1.0;
            if (dim == 2)
                push_point(pts, {coord(rng), coord(rng)}, w, rat);
            else
                push_point(pts, {coord(rng), coord(rng), coord(rng)}, w, rat);
        }
        // The span is at least 0.5 long, so the fractions computed from it later never divide by a
        // value near 0.
        const double a = coord(rng), b = a + 0.5 + unit(rng);
        SplinePtr bs(bezier(dim, rat, a, b, pts));
        // Ascending interval ends within the span, the first and last at
        // or beyond its ends.
        const int n = 1 + trial % 5;
        std::vector<double> t = {a - 0.5 * unit(rng)};
        std::vector<double> inner;
        for (int i = 1; i < n; ++i)
            inner.push_back(a + (b - a) * unit(rng));
        std::sort(inner.begin(), inner.end());
        t.insert(t.end(), inner.begin(), inner.end());
        t.push_back(b + 0.5 * unit(rng));
        std::vector<ks_cap> caps(static_cast<size_t>(n));
        int err = 77;
        ks_Bez_caps(bs.get(), n, t.data(), caps.data(), &err);
        ASSERT_EQ(err, 0);
        // A cap has either the bend 3 or a measured value from 0 to 1; anything between 1 and 3 is
        // an error.
        for (const ks_cap &c : caps)
            EXPECT_TRUE(c.bend == 3.0 || (c.bend >= 0.0 && c.bend <= 1.0)) << c.bend;
        for (int k = 0; k < 1000; ++k) {
            const int i = k % n;
            // The first and last interval may reach beyond the spline, where the Bernstein sum
            // would extrapolate out of the cap. Clamping keeps each sample on the piece its cap
            // stands for, and k % n spreads the 1000 samples evenly over the caps.
            const double lo = std::fmax(t[i], a), hi = std::fmin(t[i + 1], b);
            const double x = lo + (hi - lo) * unit(rng);
            const std::vector<double> X = bernstein_point(bs.get(), (x - a) / (b - a));
            EXPECT_EQ(ks_q_pt_on_cap(&caps[i], X.data(), 1e-12, dim), 1)
                << "interval " << i << " at " << x;
        }
    }
}

TEST(Caps, SeededRandomPatchesLieWithinTheirCakes)
{
    std::mt19937 rng(35132);
    std::uniform_real_distribution<double> coord(-2.0, 2.0), weight(0.3, 3.0), unit(0.0, 1.0);
    for (int trial = 0; trial < 12; ++trial) {
        // mu changes with each trial and mv after three, so the first nine trials meet all pairs
        // of degrees 1 to 3 and the last three repeat mv = 1 with other nets. The storage cycles
        // in step with mu.
        const int rat = trial % 3 - 1, mu = 1 + trial % 3, mv = 1 + (trial / 3) % 3;
        SCOPED_TRACE(testing::Message() << "trial " << trial << " rat " << rat << " degrees " << mu
                                        << " x " << mv);
        std::vector<double> pts;
        for (int j = 0; j <= mv; ++j)
            for (int i = 0; i <= mu; ++i) {
                // A gently curved net over a grid, as patches in use are.
                const double X[3] = {i + 0.3 * coord(rng), j + 0.3 * coord(rng), 0.5 * coord(rng)};
                const double w = rat ? weight(rng) : 1.0;
                // rat -1 stores weighted coordinates, rat 1 Euclidean ones, and the weight follows
                // either. The net is written with the u index running fastest, the order in which
                // the loops push the points.
                for (double x : X)
                    pts.push_back(rat == -1 ? x * w : x);
                if (rat)
                    pts.push_back(w);
            }
        std::vector<double> uk, vk;
        const double ua = coord(rng), va = coord(rng);
        for (int i = 0; i < mu; ++i)
            uk.push_back(ua);
        for (int i = 0; i < mu; ++i)
            uk.push_back(ua + 1.5);
        for (int i = 0; i < mv; ++i)
            vk.push_back(va);
        for (int i = 0; i < mv; ++i)
            vk.push_back(va + 0.75);
        SurfacePtr patch = srftest::surface(3, mu, mv, uk, vk, pts, rat, rat);
        ks_cake cake;
        ASSERT_EQ(ks_cake_Bez(patch.get(), &cake), 0);
        for (int k = 0; k < 1000; ++k) {
            // Samples keep to the fractions 0.0005 to 0.9995 of either direction, so none falls on
            // an end knot of the patch.
            const double u = ua + 1.5 * (0.0005 + 0.999 * unit(rng));
            const double v = va + 0.75 * (0.0005 + 0.999 * unit(rng));
            const std::vector<double> X = srftest::eval(patch.get(), u, v);
            EXPECT_EQ(ks_q_pt_on_cake(&cake, X.data(), 1e-12, nullptr), 1) << u << ", " << v;
        }
    }
}

TEST(Caps, RefusedSpansReportTheirFailure)
{
    ks_cap caps[2];
    // Fills the output before each case, so that a byte comparison afterwards shows whether a cap
    // was written at all.
    const ks_cap marker = {{9, 9, 9}, {9, 9, 9}, 9, 9, 9};
    struct Case {
        const char *what;
        int dim, rat;
        std::vector<double> pts;
        std::vector<double> t;
        int location;
        int filled; // caps filled before the failure
    };
    // In the first case the weight function is 1 - 2f^2, which vanishes at f = 0.707. The piece
    // [0, 0.5] has positive weights and gets its cap; the piece [0.5, 1] holds the zero and fails,
    // so one cap is filled.
    const Case cases[] = {
        {"weight 0 inside the second piece", 2, 1, {0, 0, 1, 1, 1, 1, 2, 0, -1}, {0, 0.5, 1},
         2, 1},
        {"a weight below the tolerance", 2, 1, {0, 0, 1, 1, 1, 1e-300, 2, 0, 1}, {0, 1}, 2, 0},
        {"four coordinates: a cap holds three", 4, 0, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 1}, 3, 0},
        {"a parameter that is not a number", 2, 0, {0, 0, 1, 1}, {0, NAN}, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SplinePtr bs(bezier(c.dim, c.rat, 0.0, 1.0, c.pts));
        caps[0] = caps[1] = marker;
        ErrorLog log;
        int err = 77;
        ks_Bez_caps(bs.get(), static_cast<int>(c.t.size()) - 1, c.t.data(), caps, &err);
        EXPECT_EQ(err, c.location);
        EXPECT_EQ(ErrorLog::calls, 1);
        EXPECT_EQ(ErrorLog::routine, 5010);
        EXPECT_EQ(ErrorLog::location, c.location);
        EXPECT_EQ(ErrorLog::kind, 904);
        // Caps finished before the failure keep their results, and the failing one and those after
        // it must still hold the marker. A caller may therefore use the leading caps but not the
        // rest.
        for (int i = 0; i < static_cast<int>(c.t.size()) - 1; ++i) {
            const bool untouched = std::memcmp(&caps[i], &marker, sizeof marker) == 0;
            EXPECT_EQ(untouched, i >= c.filled) << "cap " << i;
        }
    }
    // A span whose weights turn negative in between cannot be bounded.
    SplinePtr bad(bezier(2, 1, 0.0, 1.0, {0, 0, 1, 1, 1, -1, 2, 0, 1}));
    ErrorLog log;
    int err = 0;
    const double t[2] = {-1, 2};
    // The weights 1, -1, 1 give the weight function (1 - 2f)^2, which is 0 at f = 0.5 although
    // both ends have weight 1. Looking at the end weights alone would miss it.
    ks_Bez_caps(bad.get(), 1, t, caps, &err);
    EXPECT_EQ(err, 2);
}

// A procedural straight line (t, 2t) whose cap callback records its calls.
std::vector<std::pair<double, double>> g_cap_calls;
// Zero-based index of the recorded call that shall fail; -1 lets them all succeed. It is shared by
// the tests of the program, so whoever sets it puts it back.
int g_cap_fail_at = -1;

int line_eval(double t, int nd, ks_spline *, double **P)
{
    // A null entry in P marks a derivative that is not wanted. The line has the constant first
    // derivative (1, 2) and zeros from the second on.
    for (int k = 0; k <= nd; ++k)
        if (P[k]) {
            P[k][0] = k == 0 ? t : (k == 1 ? 1.0 : 0.0);
            P[k][1] = k == 0 ? 2 * t : (k == 1 ? 2.0 : 0.0);
        }
    return 0;
}

void no_data(ks_prc_bs *, int, int) {}

int recording_cap(ks_spline *, double a, double b, ks_cap *cap)
{
    // The call is recorded before the failure is decided, so the failing call counts too: with
    // g_cap_fail_at = 1 the list ends with two entries. On success only len is set, which is all
    // the test reads.
    g_cap_calls.emplace_back(a, b);
    if (static_cast<int>(g_cap_calls.size()) - 1 == g_cap_fail_at)
        return 5;
    cap->len = b - a;
    return 0;
}

TEST(Caps, ProceduralSpansAskTheirEvaluator)
{
    SplinePtr bs(bezier(2, 0, 0.0, 4.0, {0, 0, 0, 0, 0, 0}));
    ks_prc_bs *rec = ks_prc_bs_bld(bs.get(), 0.0, 1, nullptr, nullptr, line_eval, no_data);
    ASSERT_NE(rec, nullptr);
    // The record is attached to the spline and the test does not release it itself, but keeps rec
    // to exchange the cap callback further down.
    ASSERT_EQ(ks_sub_str_add(&bs->sub, rec, KS_SUB_PRC_SPLINE, static_cast<int>(sizeof(ks_prc_bs)), 2),
              1);
    ASSERT_EQ(ks_q_bs_prc(bs.get()), 1);

    // Sampled: the net (all zero) plays no part.
    ks_cap cap;
    const double whole[2] = {-1.0, 5.0};
    int err = 77;
    ks_Bez_caps(bs.get(), 1, whole, &cap, &err);
    EXPECT_EQ(err, 0);
    // The span is [0, 4] and the line has speed sqrt 5, so the length is 4 sqrt 5. Sampling the
    // unclamped range -1 to 5 would give 6 sqrt 5, and using the control net would give 0.
    EXPECT_NEAR(cap.len, 4 * std::sqrt(5.0), 1e-12);
    EXPECT_NEAR(cap.D[1], 2 / std::sqrt(5.0), 1e-12);

    // The callback gets the caller's parameters unchanged, interval by
    // interval; a failure stops the loop.
    rec->ops->cap_fn = recording_cap;
    ks_cap caps[3];
    const double t[4] = {-1.0, 1.0, 2.5, 5.0};
    g_cap_calls.clear();
    g_cap_fail_at = -1;
    ks_Bez_caps(bs.get(), 3, t, caps, &err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(g_cap_calls.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_cap_calls[i].first, t[i]);
        // The outer parameters arrive as -1 and 5, not clamped to 0 and 4 as for an ordinary span.
        // A cap callback has to deal with values beyond the ends itself.
        EXPECT_EQ(g_cap_calls[i].second, t[i + 1]);
        EXPECT_EQ(caps[i].len, t[i + 1] - t[i]);
    }
    // The failure index is compared with the length of this list, so the list must be emptied
    // before the second run. The callback's own code 5 is not passed on; the caller sees err 1.
    g_cap_calls.clear();
    g_cap_fail_at = 1;
    caps[2].len = 99;
    ErrorLog log;
    ks_Bez_caps(bs.get(), 3, t, caps, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(g_cap_calls.size(), 2u);
    // The third interval is never asked for after the second fails, so its cap keeps the 99 set
    // above.
    EXPECT_EQ(caps[2].len, 99);
    EXPECT_EQ(ErrorLog::routine, 5010);
    EXPECT_EQ(ErrorLog::location, 1);
    EXPECT_EQ(ErrorLog::kind, 904);
    g_cap_fail_at = -1;
}

TEST(Caps, PointsAgainstACap)
{
    // Axis (0,0,0) .. (2,0,0), radius 0.5; with tol 0.25 the bound is 0.75.
    const ks_cap c = {{0, 0, 0}, {1, 0, 0}, 2, 0.5, 0};
    struct Case {
        double P[3];
        int on;
    };
    // The reach is tol + rad, and equality counts as on the cap. 0.25, 0.5 and 0.75 are exact in
    // binary, so the first two cases test the border itself. Past an end the distance is taken to
    // the end point, which rounds the cap off there.
    const Case cases[] = {
        {{1, 0.75, 0}, 1},           // exactly at tol + rad
        {{1, 0, -0.75}, 1},          // the same, below
        {{1, 0.75 + 1e-9, 0}, 0},    // just beyond
        {{2.6, 0.4, 0}, 1},          // beyond the end: sqrt(0.52) from it
        {{2.5, 0.6, 0}, 0},          // 0.6 from the line but sqrt(0.61) from the end
        {{-0.5, 0.6, 0}, 0},         // the same before the start
        {{-0.4, 0.6, 0}, 1},         // sqrt(0.52) from the start
        {{1.5, 0.5, 0.5}, 1},        // sqrt(0.5) off the axis
    };
    for (const Case &k : cases)
        EXPECT_EQ(ks_q_pt_on_cap(&c, k.P, 0.25, 3), k.on) << k.P[0] << " " << k.P[1] << " " << k.P[2];
    // In two dimensions the third coordinate plays no part.
    ks_cap c2 = c;
    c2.P0[2] = 1e6;
    const double P2[3] = {1, 0.7, -1e6};
    // The points lie 2e6 apart in the third coordinate but 0.7 from the axis in the plane, so the
    // same pair passes with dim 2 and fails with dim 3.
    EXPECT_EQ(ks_q_pt_on_cap(&c2, P2, 0.25, 2), 1);
    EXPECT_EQ(ks_q_pt_on_cap(&c2, P2, 0.25, 3), 0);
    EXPECT_EQ(ks_q_pt_on_cap(nullptr, P2, 1.0, 2), 0);
}

TEST(Caps, DistanceBetweenCaps)
{
    struct Case {
        const char *what;
        ks_cap A, B;
        int dim;
        double d;
    };
    // The distance is that of the two axis segments less both radii, never below 0. Side by side:
    // 1 - 0.1 - 0.2 = 0.7. Two points: 5 - 0 - 1 = 4. With radii of 0.6 the value 1 - 1.2 is cut
    // to 0.
    const Case cases[] = {
        {"parallel, side by side", {{0, 0, 0}, {1, 0, 0}, 1, 0.1, 0}, {{0, 1, 0}, {1, 0, 0}, 1, 0.2, 0},
         2, 0.7},
        {"crossing axes", {{0, 0, 0}, {1, 0, 0}, 2, 0.1, 0}, {{1, -1, 0}, {0, 1, 0}, 2, 0.1, 0}, 2, 0},
        {"skew in space", {{-1, 0, 0}, {1, 0, 0}, 2, 0.5, 0}, {{0, -1, 2}, {0, 1, 0}, 2, 0.5, 0}, 3,
         1},
        {"collinear, end to end", {{0, 0, 0}, {1, 0, 0}, 1, 0.5, 0}, {{3, 0, 0}, {1, 0, 0}, 1, 0.5, 0},
         3, 1},
        {"overlapping radii", {{0, 0, 0}, {1, 0, 0}, 1, 0.6, 0}, {{0, 1, 0}, {1, 0, 0}, 1, 0.6, 0}, 2,
         0},
        {"points apart", {{0, 0, 0}, {1, 0, 0}, 0, 0, 0}, {{3, 4, 0}, {1, 0, 0}, 0, 1, 0}, 2, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(ks_d_cap2(&c.A, &c.B, c.dim), c.d, 1e-14);
        EXPECT_NEAR(ks_d_cap2(&c.B, &c.A, c.dim), c.d, 1e-14);
    }
}

TEST(Caps, BuildCopyAndFree)
{
    KsCountingMemory mem;
    ks_cap *c = ks_bld_cap();
    ASSERT_NE(c, nullptr);
    const ks_cap src = {{1, 2, 3}, {0, 0, 1}, 4, 5, 0.25};
    *c = {{9, 9, 9}, {9, 9, 9}, 9, 9, 9};
    // Copying into an existing cap writes only the first dim coordinates of P0 and D, but len, rad
    // and bend in full. The 9s set before show what was left alone.
    EXPECT_EQ(ks_cap_copy(&src, c, 2), c);
    EXPECT_EQ(c->P0[0], 1);
    EXPECT_EQ(c->P0[1], 2);
    EXPECT_EQ(c->P0[2], 9) << "only dim coordinates";
    EXPECT_EQ(c->D[1], 0);
    EXPECT_EQ(c->D[2], 9);
    EXPECT_EQ(c->len, 4);
    EXPECT_EQ(c->rad, 5);
    EXPECT_EQ(c->bend, 0.25);
    // Without a target the copy allocates a cap, which then belongs to the caller.
    ks_cap *d = ks_cap_copy(&src, nullptr, 3);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::memcmp(d, &src, sizeof src), 0);
    // A refused copy returns null, yet c still belongs to the test and is released below.
    // Assigning such a result back to the only pointer would lose the block.
    EXPECT_EQ(ks_cap_copy(&src, c, 4), nullptr) << "a cap holds three coordinates";
    EXPECT_EQ(ks_cap_copy(nullptr, c, 3), nullptr);
    // Release takes the address of the pointer and clears it, so a second release, or one of a
    // null address, does nothing.
    ks_db_cap(&c);
    ks_db_cap(&d);
    EXPECT_EQ(c, nullptr);
    ks_db_cap(&c);
    ks_db_cap(nullptr);
    // Refuses the next allocation. It is armed anew before each builder because one refusal uses
    // it up, and -1 switches it off so that the cake below can be built.
    mem.fail_once(0);
    EXPECT_EQ(ks_cap_copy(&src, nullptr, 3), nullptr);
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_cap(), nullptr);
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_cake(), nullptr);
    mem.fail_once(-1);
    ks_cake *k = ks_bld_cake();
    ASSERT_NE(k, nullptr);
    ks_db_cake(&k);
    EXPECT_EQ(k, nullptr);
    ks_db_cake(&k);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(Caps, ScratchRefusedForALongSpan)
{
    // Degree 30, rational in 3-D: the subdivision needs memory of its own.
    std::vector<double> pts;
    for (int i = 0; i <= 30; ++i)
        push_point(pts, {std::cos(i * 0.1), std::sin(i * 0.1), i * 0.01}, 1.0, 1);
    SplinePtr bs(bezier(3, 1, 0.0, 1.0, pts));
    ks_cap cap;
    const double t[2] = {0.25, 0.5};
    {
        // The first run proves that this span does allocate scratch memory and gives it all back;
        // otherwise the refusal tested afterwards might never be met. The spline was built before
        // the counter, so its blocks are not in live().
        KsCountingMemory mem;
        int err = 0;
        ks_Bez_caps(bs.get(), 1, t, &cap, &err);
        EXPECT_EQ(err, 0);
        EXPECT_GT(mem.allocations(), 0);
        EXPECT_EQ(mem.live(), 0u);
    }
    KsCountingMemory mem;
    mem.fail_once(0);
    ErrorLog log;
    int err = 0;
    ks_Bez_caps(bs.get(), 1, t, &cap, &err);
    EXPECT_EQ(err, 4);
    EXPECT_EQ(ErrorLog::routine, 5010);
    EXPECT_EQ(mem.live(), 0u);
}

// The unit square in the plane z = h, thickness 2 half.
ks_cake flat_square(double h, double half, double dx = 0.0)
{
    // P0 is a corner, e1 and e2 are the unit edge directions with lengths len1 and len2, and half
    // extends along N to either side. flat_square(0.3, 0.1, 0.5) spans x from 0.5 to 1.5, y from 0
    // to 1 and z from 0.2 to 0.4.
    ks_cake c;
    std::memset(&c, 0, sizeof c);
    c.P0[0] = dx;
    c.P0[2] = h;
    c.e1[0] = 1;
    c.e2[1] = 1;
    c.N[2] = 1;
    c.len1 = c.len2 = 1;
    c.half = half;
    return c;
}

TEST(Cakes, CakeAgainstCake)
{
    const ks_cake A = flat_square(0.0, 0.0);
    // The square x = 0.5, y in [-0.25, 0.75], z in [-0.5, 0.5]: it crosses A.
    ks_cake B;
    std::memset(&B, 0, sizeof B);
    B.P0[0] = 0.5;
    B.P0[1] = -0.25;
    B.P0[2] = -0.5;
    B.e1[1] = 1;
    B.e2[2] = 1;
    B.N[0] = 1;
    B.len1 = B.len2 = 1;
    EXPECT_EQ(ks_q_cake_cake(&A, &B, 0.0), 1);
    EXPECT_EQ(ks_q_cake_cake(&B, &A, 0.0), 1);
    // Lifted wholly above A it is 0.5 away.
    B.P0[2] = 0.5;
    // The lower edge of B is now at z = 0.5 and both squares have no thickness, so the gap is
    // exactly 0.5: tolerance 0 misses it and 0.51 bridges it.
    EXPECT_EQ(ks_q_cake_cake(&A, &B, 0.0), 0);
    EXPECT_EQ(ks_q_cake_cake(&A, &B, 0.51), 1);

    // Stacked parallel squares 0.3 apart, shifted by 0.5 in x, each 0.1
    // thick on either side: within 0.35 yes, within 0.25 no.
    const ks_cake C = flat_square(0.0, 0.1), D = flat_square(0.3, 0.1, 0.5);
    EXPECT_EQ(ks_q_cake_cake(&C, &D, 0.05), 0);
    EXPECT_EQ(ks_q_cake_cake(&C, &D, 0.15), 1);
    EXPECT_EQ(ks_q_cake_cake(&D, &C, 0.15), 1);
    // Far apart, then near through the corners only.
    const ks_cake E = flat_square(0.0, 0.0, 5.0);
    EXPECT_EQ(ks_q_cake_cake(&C, &E, 0.0), 0);
    const ks_cake F = flat_square(0.0, 0.0, 1.0);
    const ks_cake G = flat_square(0.0, 0.0);
    // G ends at x = 1 where F begins. Touching counts as meeting even at tolerance 0, and the
    // coordinates are whole numbers, so rounding cannot open a gap.
    EXPECT_EQ(ks_q_cake_cake(&G, &F, 0.0), 1) << "sharing an edge";
    // A missing cake answers 1, so a search that prunes on 0 keeps the pair. The point query on a
    // null cap answers 0 instead.
    EXPECT_EQ(ks_q_cake_cake(nullptr, &F, 0.0), 1);
    EXPECT_EQ(ks_q_cake_cake(&F, nullptr, 0.0), 1);
}

TEST(Cakes, CapAgainstCake)
{
    const ks_cake S = flat_square(0.0, 0.2);
    struct Case {
        const char *what;
        ks_cap cap;
        double d;
    };
    // The distance from the axis to the flat square is reduced by the cap's radius and the cake's
    // half thickness, not below 0. Upright: 1 - 0.1 - 0.2 = 0.7. Beside it: the square ends at x =
    // 1, so 1 - 0.25 - 0.2 = 0.55, the half thickness counting sideways too.
    const Case cases[] = {
        {"upright above the middle", {{0.5, 0.5, 1}, {0, 0, 1}, 1, 0.1, 0}, 0.7},
        {"piercing the square", {{0.5, 0.5, -1}, {0, 0, 1}, 2, 0.1, 0}, 0},
        {"level beside it", {{2, 0, 0}, {0, 1, 0}, 1, 0.25, 0}, 0.55},
        {"within the radii", {{0.5, 0.5, 0.4}, {1, 0, 0}, 0.1, 0.25, 0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(ks_d_cap_cake(&c.cap, &S), c.d, 1e-14);
    }
}

// A cubic span on [2, 5] and its capsule tree root, as span records make it.
struct TreeTest : BalancedMemoryTest {
    SplinePtr bs;
    void SetUp() override
    {
        bs.reset(bezier(2, 0, 2.0, 5.0, {0, 0, 1, 3, 3, -1, 4, 1}));
        mem.forget_released();
    }
    void TearDown() override
    {
        // The spline must go before the base class runs its TearDown. Left to the member's
        // destructor it would be freed only afterwards, and its blocks would still be live at that
        // point.
        bs.reset();
        BalancedMemoryTest::TearDown();
    }
};

TEST_F(TreeTest, NodesCopyTheirCapForTheirDimension)
{
    const ks_cap c = {{1, 2, 3}, {1, 0, 0}, 4, 0.5, 0};
    ks_ss_tr *n = ks_bld_ss_tr(2.0, 5.0, 0, nullptr, &c, 2);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->t0, 2.0);
    EXPECT_EQ(n->t1, 5.0);
    EXPECT_EQ(n->count, 0);
    EXPECT_EQ(n->parent, nullptr);
    EXPECT_EQ(n->left, nullptr);
    EXPECT_EQ(n->right, nullptr);
    ASSERT_NE(n->cap, nullptr);
    EXPECT_EQ(n->cap->P0[1], 2.0);
    EXPECT_EQ(n->cap->len, 4.0);
    ks_db_ss_tr(&n);
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(ks_bld_ss_tr(0.0, 1.0, 0, nullptr, &c, 4), nullptr) << "a cap holds three coordinates";
    const size_t live = mem.live(); // the span's own blocks
    // A node takes two blocks, itself and its copy of the cap. Refusing either one must give null
    // and leave the number of live blocks as it was, so the first block is returned when the
    // second is refused.
    for (long k = 0; k < 2; ++k) {
        mem.fail_once(k);
        EXPECT_EQ(ks_bld_ss_tr(0.0, 1.0, 0, nullptr, &c, 3), nullptr) << k;
        EXPECT_EQ(mem.live(), live) << k;
    }
    mem.fail_once(-1);
}

TEST_F(TreeTest, SplitHalvesTheRangeWithTheCapsOfTheHalves)
{
    ks_cap whole = whole_cap(bs.get());
    ks_ss_tr *root = ks_bld_ss_tr(2.0, 5.0, 0, nullptr, &whole, 2);
    ASSERT_NE(root, nullptr);
    int err = 77;
    EXPECT_EQ(ks_ss_tr_spl(root, bs.get(), &err), 0);
    EXPECT_EQ(err, 0);
    ASSERT_NE(root->left, nullptr);
    ASSERT_NE(root->right, nullptr);
    EXPECT_EQ(root->left->t0, 2.0);
    EXPECT_EQ(root->left->t1, 3.5);
    EXPECT_EQ(root->right->t0, 3.5);
    EXPECT_EQ(root->right->t1, 5.0);
    EXPECT_EQ(root->left->parent, root);
    EXPECT_EQ(root->right->parent, root);
    EXPECT_EQ(root->left->count, 0);
    const double t[3] = {2.0, 3.5, 5.0};
    ks_cap want[2];
    ks_Bez_caps(bs.get(), 2, t, want, &err);
    for (int i = 0; i < 2; ++i) {
        const ks_cap *got = (i ? root->right : root->left)->cap;
        // Tolerance 0: the split has to produce the very numbers of a direct call with 2, 3.5 and
        // 5, not merely close ones.
        expect_cap(*got, {want[i].P0[0], want[i].P0[1]}, {want[i].D[0], want[i].D[1]}, want[i].len,
                   want[i].rad, want[i].bend, 0.0);
        EXPECT_LT(got->rad, whole.rad);
        // Every point of its half lies within its cap.
        for (int k = 0; k <= 50; ++k) {
            const double x = t[i] + (t[i + 1] - t[i]) * k / 50.0;
            const std::vector<double> X = bernstein_point(bs.get(), (x - 2.0) / 3.0);
            EXPECT_EQ(ks_q_pt_on_cap(got, X.data(), 1e-12, 2), 1);
        }
    }

    // A node that has children is left as it is: no caps, no memory.
    ks_ss_tr *l = root->left, *r = root->right;
    ks_cap *lc = l->cap;
    // Searches may ask for a split again. Equal pointers and an unchanged allocation count show
    // that the second call neither rebuilds the children nor invalidates pointers to them.
    const long before = mem.allocations();
    EXPECT_EQ(ks_ss_tr_spl(root, bs.get(), &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(root->left, l);
    EXPECT_EQ(root->right, r);
    EXPECT_EQ(l->cap, lc);
    EXPECT_EQ(mem.allocations(), before);

    // Deeper: the grandchildren of the left half.
    EXPECT_EQ(ks_ss_tr_spl(l, bs.get(), &err), 0);
    EXPECT_EQ(l->left->t1, 2.75);
    ks_db_ss_tr(&root);
    EXPECT_EQ(root, nullptr);
}

TEST_F(TreeTest, NodesLiveWhileReferencedOrAttached)
{
    ks_cap whole = whole_cap(bs.get());
    ks_ss_tr *root = ks_bld_ss_tr(2.0, 5.0, 1, nullptr, &whole, 2);
    ASSERT_NE(root, nullptr);
    int err = 0;
    ASSERT_EQ(ks_ss_tr_spl(root, bs.get(), &err), 0);
    ks_ss_tr *held = root->right;
    ASSERT_EQ(ks_ss_tr_spl(held, bs.get(), &err), 0);
    // A reference is a plain count in the node. Held this way, the right half must outlast its
    // parent.
    held->count = 1;

    // A referenced node stays, and so does the caller's pointer.
    ks_ss_tr *p = root;
    ks_db_ss_tr(&p);
    EXPECT_EQ(p, root);
    // A child still attached to its parent stays.
    ks_ss_tr *q = root->left;
    // This node has count 0 but still hangs on its parent, which would be left with a dangling
    // pointer if it were freed.
    ks_db_ss_tr(&q);
    EXPECT_EQ(q, root->left);
    ASSERT_NE(q, nullptr);

    // The root let go: it and its unreferenced left half go, the held right
    // half survives detached with its own children.
    const long frees = mem.frees();
    root->count = 0;
    ks_db_ss_tr(&root);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(mem.frees() - frees, 4) << "root and left half, each with its cap";
    // The link to the freed root must be cleared. Otherwise it would dangle, and the node would
    // still count as attached and could not be released later.
    EXPECT_EQ(held->parent, nullptr);
    ASSERT_NE(held->left, nullptr);
    EXPECT_EQ(held->left->parent, held);
    EXPECT_EQ(held->t0, 3.5);

    // Released, it goes with its subtree.
    held->count = 0;
    ks_db_ss_tr(&held);
    EXPECT_EQ(held, nullptr);
    ks_db_ss_tr(&held);
    ks_db_ss_tr(nullptr);
}

TEST_F(TreeTest, SplitFailures)
{
    ks_cap whole = whole_cap(bs.get());
    ks_ss_tr *root = ks_bld_ss_tr(2.0, 5.0, 0, nullptr, &whole, 2);
    ASSERT_NE(root, nullptr);
    // Refused memory: the node stays a leaf and nothing is left behind.
    for (long k = 0;; ++k) {
        const long live = static_cast<long>(mem.live());
        mem.fail_once(k);
        int err = 0;
        const int r = ks_ss_tr_spl(root, bs.get(), &err);
        if (mem.refusals() == 0) {
            mem.fail_once(-1);
            EXPECT_EQ(err, 0);
            EXPECT_NE(root->left, nullptr);
            break;
        }
        EXPECT_EQ(r, 2) << k;
        EXPECT_EQ(err, 2) << k;
        EXPECT_EQ(root->left, nullptr) << k;
        EXPECT_EQ(root->right, nullptr) << k;
        EXPECT_EQ(static_cast<long>(mem.live()), live) << k;
        mem.fail_once(-1);
    }
    ks_db_ss_tr(&root);

    // A cap that cannot be computed: err 1, the halves stay attached and
    // carry the node's cap, which bounds them too.
    SplinePtr bad(bezier(2, 1, 0.0, 1.0, {0, 0, 1, 1, 1, -1, 2, 0, 1}));
    const ks_cap c = {{0, 0.5, 0}, {1, 0, 0}, 2, 3, 3};
    ks_ss_tr *n = ks_bld_ss_tr(0.0, 1.0, 0, nullptr, &c, 2);
    ASSERT_NE(n, nullptr);
    ErrorLog log;
    int err = 0;
    // The halves meet at 0.5, just where the weight of this span is 0, so their caps cannot be
    // computed. Unlike refused memory, which gives 2 and leaves a leaf, this gives 1 and a usable
    // pair of children.
    EXPECT_EQ(ks_ss_tr_spl(n, bad.get(), &err), 1);
    EXPECT_EQ(err, 1);
    ASSERT_NE(n->left, nullptr);
    ASSERT_NE(n->right, nullptr);
    EXPECT_EQ(n->left->parent, n);
    // The radius 3 and length 2 are those of the node's own cap: it bounds the whole span and thus
    // either half, so a search can go on with a looser bound.
    EXPECT_EQ(n->left->cap->rad, 3.0);
    EXPECT_EQ(n->right->cap->len, 2.0);
    ks_db_ss_tr(&n);
    EXPECT_EQ(ks_ss_tr_spl(nullptr, bs.get(), &err), 1);
    EXPECT_EQ(err, 1);
}

} // namespace
