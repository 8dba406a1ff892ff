// Task-level Bezier spans of surfaces and cubics, spline comparison and
// the periodicity diagnosis, against points evaluated from the stored
// knots and control points (Cox-de Boor, de Casteljau) and against weights
// and knot vectors written out here.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bezier_reference.h"
#include "ks_test.h"
#include "object/model/temp_pools.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "task_api/knots/bezier_spans.h"
#include "task_api/knots/spline_comparison.h"

namespace {

using Pts = std::vector<std::vector<double>>;

TEST(BezierSpans, OneSpanCubicGivesItsOwnPointsPlainAndRational)
{
    const Pts P = {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 0}};
    SplinePtr s(make_spline(3, 3, {0, 0, 0, 1, 1, 1}, P));
    s->node = s->node0;
    double B[4][4];
    ASSERT_EQ(KSI_cubicSpanToBezierPoints(s.get(), B[0], B[1], B[2], B[3]), 1);
    for (int i = 0; i < 4; ++i)
        for (int e = 0; e < 3; ++e)
            EXPECT_NEAR(B[i][e], P[i][e], 1e-15) << i << " " << e;

    // Rational, stored as coordinates and weight: weighted coordinates out.
    const double W[4] = {1, 0.5, 2, 1};
    for (int rat : {1, -1}) {
        std::vector<double> pts;
        for (int i = 0; i < 4; ++i)
            push_point(pts, {P[i][0], P[i][1], P[i][2]}, W[i], rat);
        SplinePtr r(make_spline(3, 3, rat, 0, {0, 0, 0, 1, 1, 1}, pts));
        r->node = r->node0;
        ASSERT_EQ(KSI_cubicSpanToBezierPoints(r.get(), B[0], B[1], B[2], B[3]), 1);
        for (int i = 0; i < 4; ++i) {
            for (int e = 0; e < 3; ++e)
                EXPECT_NEAR(B[i][e], P[i][e] * W[i], 1e-15) << rat << " " << i;
            EXPECT_NEAR(B[i][3], W[i], 1e-15);
        }
    }
}

TEST(BezierSpans, SpansOfAMultiSpanCubicTraceTheCurve)
{
    // Uneven knots and an unclamped start.
    const Pts P = {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 0}, {5, -1, 2}, {7, 1, 1}, {8, 3, 0}};
    SplinePtr s(make_spline(3, 3, {-1, -0.5, 0, 0.4, 1.5, 2, 3.5, 4, 4.2}, P));
    ASSERT_TRUE(s);
    double B[4][3];
    int spans = 0;
    for (ks_cnode *k = s->node0; k != s->noden; k = k->next, ++spans) {
        s->node = k;
        ASSERT_EQ(KSI_cubicSpanToBezierPoints(s.get(), B[0], B[1], B[2], B[3]), 1);
        const double a = *k->t, b = *k->next->t;
        const Pts bez = {{B[0][0], B[0][1], B[0][2]}, {B[1][0], B[1][1], B[1][2]},
                         {B[2][0], B[2][1], B[2][2]}, {B[3][0], B[3][1], B[3][2]}};
        for (int i = 0; i <= 8; ++i) {
            const double t = a + (b - a) * i / 8.0;
            expect_near_all(casteljau(bez, t, a, b), spline_derivative(s.get(), t), 1e-12);
        }
    }
    EXPECT_EQ(spans, 4);
    s->node = s->noden;
    EXPECT_EQ(KSI_cubicSpanToBezierPoints(s.get(), B[0], B[1], B[2], B[3]), 0);

    // A zero-length span, another degree, null.
    SplinePtr d(make_spline(3, 3, {0, 0, 0, 1, 1, 2, 2, 2}, {P[0], P[1], P[2], P[3], P[4], P[5]}));
    d->node = d->node0->next;
    EXPECT_EQ(KSI_cubicSpanToBezierPoints(d.get(), B[0], B[1], B[2], B[3]), 0);
    SplinePtr q(make_spline(3, 2, {0, 0, 1, 1}, {P[0], P[1], P[2]}));
    q->node = q->node0;
    EXPECT_EQ(KSI_cubicSpanToBezierPoints(q.get(), B[0], B[1], B[2], B[3]), 0);
    EXPECT_EQ(KSI_cubicSpanToBezierPoints(nullptr, B[0], B[1], B[2], B[3]), 0);
}

TEST(BezierSpans, BispanPatchMatchesTheSurfaceOverItsSpan)
{
    // Quadratic by cubic, two spans each way, uneven knots.
    std::vector<double> pts;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {double(i), double(j), std::sin(1.0 + i * j)});
    auto srf = srftest::surface(3, 2, 3, {0, 0, 1, 3, 3}, {0, 0, 0, 0.5, 2, 2, 2}, pts);
    ASSERT_TRUE(srf);
    ks_surface *patch = nullptr;
    ASSERT_EQ(KSI_bSplineSurfaceBispanAsBezier(srf.get(), 1, 1, &patch), 0);
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->nu, 1);
    EXPECT_EQ(patch->nv, 1);
    for (double u : {1.1, 2.0, 2.9})
        for (double v : {0.6, 1.2, 1.9})
            EXPECT_LT(srftest::dist(srftest::eval(patch, u, v), srftest::eval(srf.get(), u, v)), 1e-12);
    // The given patch is reused for another bispan.
    ks_surface *same = patch;
    ASSERT_EQ(KSI_bSplineSurfaceBispanAsBezier(srf.get(), 0, 0, &patch), 0);
    EXPECT_EQ(patch, same);
    EXPECT_LT(srftest::dist(srftest::eval(patch, 0.5, 0.25), srftest::eval(srf.get(), 0.5, 0.25)), 1e-12);
    ks_ret_bi_Bez(&patch);

    EXPECT_EQ(KSI_bSplineSurfaceBispanAsBezier(nullptr, 0, 0, &patch), -1);
    EXPECT_EQ(KSI_bSplineSurfaceBispanAsBezier(srf.get(), 0, 0, nullptr), -1);
    EXPECT_EQ(KSI_bSplineSurfaceBispanAsBezier(srf.get(), 9, 0, &patch), -2);
    EXPECT_EQ(patch, nullptr);
    // (3, 0) is a node past the last u span: nothing to convert.
    EXPECT_EQ(KSI_bSplineSurfaceBispanAsBezier(srf.get(), 3, 0, &patch), -3);
    EXPECT_EQ(patch, nullptr);
}

// A clamped rational cubic over 0, 1, 2 from points and weights, stored as
// coordinates and weight.
ks_spline *rational_cubic(const Pts &P, const std::vector<double> &w)
{
    std::vector<double> pts;
    for (size_t i = 0; i < P.size(); ++i)
        push_point(pts, {P[i][0], P[i][1], P[i][2]}, w[i], 1);
    return make_spline(3, 3, 1, 0, {0, 0, 0, 1, 2, 2, 2}, pts);
}

TEST(SplineComparison, PointsAndProjectiveWeights)
{
    const Pts P = {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 0}, {6, 1, 1}};
    const std::vector<double> w = {1, 0.8, 1.3, 0.9, 1};
    SplinePtr a(rational_cubic(P, w));
    struct Case {
        const char *what;
        std::vector<double> w;
        double shift; // added to the third point's x
        int same;
    } cases[] = {
        {"copy", w, 0.0, 1},
        {"all weights doubled", {2, 1.6, 2.6, 1.8, 2}, 0.0, 1},
        {"weights scaled by 1.5^i", {1, 1.2, 1.3 * 2.25, 0.9 * 3.375, 5.0625}, 0.0, 1},
        {"one weight changed", {1, 0.8, 1.31, 0.9, 1}, 0.0, 0},
        {"a point off by 1e-5", w, 1e-5, 0},
        {"a point off by 1e-7", w, 1e-7, 1},
    };
    for (const Case &c : cases) {
        Pts Q = P;
        Q[2][0] += c.shift;
        SplinePtr b(rational_cubic(Q, c.w));
        EXPECT_EQ(KSI_areSplinesTheSame(a.get(), b.get(), 1), c.same) << c.what;
    }

    // The reverse: the same only when walked backwards.
    const Pts R(P.rbegin(), P.rend());
    const std::vector<double> rw(w.rbegin(), w.rend());
    std::vector<double> pts;
    for (size_t i = 0; i < R.size(); ++i)
        push_point(pts, {R[i][0], R[i][1], R[i][2]}, rw[i], 1);
    SplinePtr r(make_spline(3, 3, 1, 0, {0, 0, 0, 1, 2, 2, 2}, pts));
    EXPECT_EQ(KSI_areSplinesTheSame(a.get(), r.get(), -1), 1);
    EXPECT_EQ(KSI_areSplinesTheSame(a.get(), r.get(), 1), 0);

    SplinePtr plain(make_spline(3, 3, {0, 0, 0, 1, 2, 2, 2}, P));
    SplinePtr quad(make_spline(3, 2, {0, 0, 1, 2, 3, 3}, P));
    SplinePtr open(make_spline(3, 3, {-1, 0, 0, 1, 2, 2, 2}, P));
    EXPECT_EQ(KSI_areSplinesTheSame(plain.get(), plain.get(), 1), 1);
    EXPECT_EQ(KSI_areSplinesTheSame(a.get(), plain.get(), 1), 0);
    EXPECT_EQ(KSI_areSplinesTheSame(plain.get(), quad.get(), 1), 0);
    EXPECT_EQ(KSI_areSplinesTheSame(plain.get(), open.get(), 1), 0);
    EXPECT_EQ(KSI_areSplinesTheSame(plain.get(), nullptr, 1), 0);
}

TEST(SplineComparison, PeriodicityDiagnosis)
{
    struct Flags {
        int points, knots, invalid;
        bool operator==(const Flags &o) const
        {
            return points == o.points && knots == o.knots && invalid == o.invalid;
        }
    };
    auto diagnose = [](ks_spline *s) {
        Flags f{-7, -7, -7};
        KSI_canBePeriodic(s, &f.points, &f.knots, &f.invalid);
        return f;
    };
    // A closed, clamped cubic: its end knots do not repeat the spacing, and
    // the control point at the domain end is not the first one.
    const Pts loop = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 1}, {-1, 1, 0}, {0, 0, 0}};
    SplinePtr closed(make_spline(3, 3, {0, 0, 0, 1, 2, 3, 3, 3}, loop));
    EXPECT_EQ(diagnose(closed.get()), (Flags{1, 1, 0}));

    // A periodic cubic: uniform steps beyond both ends, the first three
    // points repeated at the end.
    const Pts ring = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 1}};
    Pts per = ring;
    for (int i = 0; i < 3; ++i)
        per.push_back(ring[i]);
    SplinePtr p(make_spline(3, 3, periodic_knot_vector(3, {1, 1, 1, 1}), per));
    EXPECT_EQ(diagnose(p.get()), (Flags{0, 0, 0}));
    // The same knots with one repeated point moved.
    per[5][2] = 0.5;
    SplinePtr moved(make_spline(3, 3, periodic_knot_vector(3, {1, 1, 1, 1}), per));
    EXPECT_EQ(diagnose(moved.get()), (Flags{1, 0, 0}));

    // Tiny: invalid.  Null: invalid.
    SplinePtr tiny(make_spline(3, 3, {0, 0, 0, 1, 1, 1}, {{0, 0, 0}, {1e-7, 0, 0}, {0, 1e-8, 0}, {0, 0, 0}}));
    EXPECT_EQ(diagnose(tiny.get()), (Flags{0, 0, 1}));
    EXPECT_EQ(diagnose(nullptr), (Flags{0, 0, 1}));
}

} // namespace
