// Arc length of spans, splines and curves, the span-length cache, and the
// parameter at a given length, against closed-form lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "eval/arc_length.h"
#include "eval/curve_eval.h"
#include "eval_test_util.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/model/derived_data.h"
#include "object/spline/spline_record.h"
#include "core/tolerance.h"
#include "owned_objects.h"

namespace {

const double kW = std::sqrt(2.0) / 2.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Quarter circle of radius 1 from (1, 0) to (0, 1) as one rational quadratic
// span over [t0, t1], stored with rat 1 or -1.
ks_spline *quarter_circle(int rat, int ctype = KS_CIRCLE, double t0 = 0.0, double t1 = 1.0)
{
    const std::vector<double> pts = rat == 1
                                        ? std::vector<double>{1, 0, 1, 1, 1, kW, 0, 1, 1}
                                        : std::vector<double>{1, 0, 1, kW, kW, kW, 0, 1, 1};
    return make_spline(2, 2, rat, 0, {t0, t0, t1, t1}, pts, ctype);
}

// The same quarter circle after inserting the knot 0.5 once: two spans that
// meet at a simple knot, so neither inner end is a control point.
ks_spline *quarter_circle_split()
{
    const double a = (1.0 + kW) / 2.0;
    const double b = kW / 2.0;
    return make_spline(2, 2, -1, 0, {0, 0, 0.5, 1, 1}, {1, 0, 1, a, b, a, b, a, a, 0, 1, 1},
                       KS_CIRCLE);
}

// Full unit circle of four rational quadratic arcs (double interior knots).
ks_spline *full_circle()
{
    return make_spline(2, 2, 1, 0, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4},
                       {1, 0, 1, 1, 1, kW, 0, 1, 1, -1, 1, kW, -1, 0, 1, -1, -1, kW, 0, -1, 1,
                        1, -1, kW, 1, 0, 1},
                       KS_CIRCLE);
}

// The parabola y = k x^2 for x in [0, 1] as a quadratic Bezier span over
// [t0, t1] (x is linear in the parameter), and its length.
ks_spline *parabola(double k, double t0 = 0.0, double t1 = 1.0)
{
    return make_spline(2, 2, 0, 0, {t0, t0, t1, t1}, {0, 0, 0.5, 0, 1, k});
}
double parabola_length(double k, double x0, double x1)
{
    auto F = [k](double x) {
        const double u = 2.0 * k * x;
        return (u * std::sqrt(1.0 + u * u) + std::asinh(u)) / (4.0 * k);
    };
    return F(x1) - F(x0);
}

// A clamped cubic of two spans over [0, 2].
ks_spline *cubic_two_spans(double last_x = 4.0)
{
    return make_spline(2, 3, 0, 0, {0, 0, 0, 1, 2, 2, 2},
                       {0, 0, 1, 2, 2, -1, 3, 1, last_x, 0});
}

// Length of a spline by a fine polygon through a test-local Cox-de Boor
// evaluation (clamped ends: the end points are the end control points).
double polygon_length(const ks_spline *bs, const std::vector<double> &knots,
                      const std::vector<double> &pts, int dim, int rat, int steps)
{
    const CoxDeBoor ref(knots, bs->m);
    const int dimh = rat ? dim + 1 : dim;
    const double a = *bs->node0->t, b = *bs->noden->t;
    auto end_point = [&](size_t index) {
        std::vector<double> p(pts.begin() + static_cast<long>(index * dimh),
                              pts.begin() + static_cast<long>(index * dimh + dim));
        if (rat == -1)
            for (auto &x : p)
                x /= pts[index * dimh + dim];
        return p;
    };
    std::vector<double> prev = end_point(0);
    double len = 0.0;
    for (int i = 1; i <= steps; ++i) {
        const std::vector<double> cur = i == steps
                                            ? end_point(pts.size() / dimh - 1)
                                            : ref.point(pts, dim, rat, a + (b - a) * i / steps);
        double d2 = 0.0;
        for (int e = 0; e < dim; ++e)
            d2 += (cur[e] - prev[e]) * (cur[e] - prev[e]);
        len += std::sqrt(d2);
        prev = cur;
    }
    return len;
}

ks_lbs *cache_of(ks_spline *bs)
{
    return static_cast<ks_lbs *>(ks_sub_str_get(&bs->sub, KS_SUB_ARC_LENGTH));
}

std::vector<ks_lsp *> cells_of(const ks_lbs *lbs)
{
    std::vector<ks_lsp *> cells;
    if (!lbs || !lbs->lsp0)
        return cells;
    ks_lsp *c = lbs->lsp0;
    do {
        cells.push_back(c);
        c = c->next;
    } while (c && c != lbs->lsp0 && cells.size() < 1000);
    return cells;
}

double angle_of(const double *P)
{
    double a = std::atan2(P[1], P[0]);
    if (a < 0.0)
        a += 2.0 * M_PI;
    return a;
}

} // namespace

// ------------------------------------------------------------- three points

TEST(ArcLengthThreePoints, ClosedFormsAndDegenerateCases)
{
    const double s3 = std::sqrt(3.0) / 2.0;
    struct Case {
        const char *name;
        std::vector<double> P0, P1, P2;
        double length;
    };
    const Case cases[] = {
        {"quarter", {1, 0}, {kW, kW}, {0, 1}, M_PI / 2.0},
        {"half", {1, 0}, {0, 1}, {-1, 0}, M_PI},
        // 300 degrees of a circle of radius 2, through its far point.
        {"major arc", {2, 0}, {-2, 0}, {1, -2 * s3}, 2.0 * 5.0 * M_PI / 3.0},
        {"ends coincide", {0, 0}, {2, 0}, {0, 0}, 2.0 * M_PI},
        {"collinear", {0, 0}, {1, 0}, {3, 0}, 3.0},
        {"zero leg", {0, 0}, {0, 0}, {1, 0}, 0.0},
        {"legs at the tolerance", {0, 0}, {1e-6, 0}, {0, 0}, 0.0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(ks_len_carc_3pt(c.P0.data(), c.P1.data(), c.P2.data(), 2), c.length, 1e-13)
            << c.name;
}

TEST(ArcLengthThreePoints, ArcIn3DMatchesRadiusTimesAngle)
{
    // A circle of radius 3 about (1, 2, 3) in a tilted plane.
    const double r = 3.0;
    const double u[3] = {1 / std::sqrt(2.0), 1 / std::sqrt(2.0), 0};
    const double v[3] = {1 / std::sqrt(6.0), -1 / std::sqrt(6.0), 2 / std::sqrt(6.0)};
    auto at = [&](double phi, double *P) {
        for (int e = 0; e < 3; ++e)
            P[e] = (e + 1.0) + r * (std::cos(phi) * u[e] + std::sin(phi) * v[e]);
    };
    for (double sweep : {0.1, 1.0, 2.5, 4.0, 6.0}) {
        double P0[3], P1[3], P2[3];
        at(0.3, P0);
        at(0.3 + 0.37 * sweep, P1);
        at(0.3 + sweep, P2);
        EXPECT_NEAR(ks_len_carc_3pt(P0, P1, P2, 3), r * sweep, 1e-12) << sweep;
    }
}

// ------------------------------------------------------------ span integral

TEST(ArcLengthSegment, ParabolaPiecesMatchTheClosedForm)
{
    SplinePtr bs(parabola(1.0, 2.0, 4.0)); // x = (t - 2) / 2
    struct Case {
        double a, b;
    };
    for (const Case c : {Case{2.0, 4.0}, Case{2.4, 3.4}, Case{3.0, 3.0}, Case{3.5, 2.5}}) {
        int status = 7;
        const double len = ks_len_seg_Rom(bs.get(), c.a, c.b, 1e-12, &status);
        EXPECT_EQ(status, 0);
        EXPECT_NEAR(len, parabola_length(1.0, (c.a - 2.0) / 2.0, (c.b - 2.0) / 2.0), 1e-11)
            << c.a << " " << c.b;
    }
}

TEST(ArcLengthSegment, FailuresReportStatusOneWithLengthZero)
{
    int status = 0;
    EXPECT_EQ(ks_len_seg_Rom(nullptr, 0.0, 1.0, 1e-6, &status), 0.0);
    EXPECT_EQ(status, 1);

    // A control point that is not a number: the speed never settles.
    SplinePtr bs(make_spline(2, 2, 0, 0, {0, 0, 1, 1}, {0, 0, kNaN, 0, 1, 1}));
    status = 0;
    EXPECT_EQ(ks_len_seg_Rom(bs.get(), 0.0, 1.0, 1e-6, &status), 0.0);
    EXPECT_EQ(status, 1);

    // An empty cursor span cannot be evaluated.
    SplinePtr dbl(make_spline(2, 2, 0, 0, {0, 0, 1, 1, 2, 2}, {0, 0, 1, 0, 1, 1, 2, 1, 2, 2}));
    dbl->node = node_at(dbl.get(), 1);
    ASSERT_EQ(dbl->node->t, dbl->node->next->t);
    status = 0;
    EXPECT_EQ(ks_len_seg_Rom(dbl.get(), 1.0, 1.5, 1e-6, &status), 0.0);
    EXPECT_EQ(status, 1);
}

// ------------------------------------------------------------ span lengths

TEST(ArcLengthSpan, LinesCirclesAndEmptySpans)
{
    int err = 7;
    EXPECT_EQ(ks_len_sp(nullptr, 1e-6, &err), 0.0);
    EXPECT_EQ(err, 0);

    SplinePtr line(make_spline(3, 1, 0, 0, {2, 6}, {1, 2, 3, 4, 6, 3}));
    EXPECT_EQ(ks_len_sp(line.get(), 1e-6, &err), 5.0);
    EXPECT_EQ(err, 0);

    // A homogeneous line: the distance of the Euclidean points.
    SplinePtr hline(make_spline(2, 1, -1, 0, {0, 1}, {0, 0, 2, 6, 8, 2}));
    EXPECT_DOUBLE_EQ(ks_len_sp(hline.get(), 1e-6, &err), 5.0);

    SplinePtr circle(quarter_circle(1));
    EXPECT_NEAR(ks_len_sp(circle.get(), 1e-6, &err), M_PI / 2.0, 1e-14);
    EXPECT_EQ(err, 0);

    // Degree 1 with a double knot: the middle span is empty.
    SplinePtr poly(make_spline(2, 1, 0, 0, {0, 1, 1, 2}, {0, 0, 3, 4, 3, 4, 3, 10}));
    poly->node = node_at(poly.get(), 1);
    EXPECT_EQ(ks_len_sp(poly.get(), 1e-6, &err), 0.0);
    EXPECT_EQ(err, 0);

    // A cursor that names no span.
    poly->node = nullptr;
    EXPECT_EQ(ks_len_sp(poly.get(), 1e-6, &err), 0.0);
    EXPECT_EQ(err, 1);
}

// ---------------------------------------------------------- spline lengths

TEST(ArcLengthSpline, OneSpanLineIsExactlyTheDistanceOfItsPoints)
{
    SplinePtr bs(make_spline(3, 1, 0, 0, {2, 6}, {1, 2, 3, 4, 6, 3}));
    int count = 7;
    EXPECT_EQ(ks_len_bs(bs.get(), 1e-6, &count), 5.0);
    EXPECT_EQ(count, 0);

    // Half its length lies at the parameter midpoint.
    double P[3], t = 0.0;
    int err = 7;
    EXPECT_EQ(ks_crvp_fs_bs(bs.get(), 2.5, 1e-6, P, &t, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_DOUBLE_EQ(t, 4.0);
    EXPECT_DOUBLE_EQ(P[0], 2.5);
    EXPECT_DOUBLE_EQ(P[1], 4.0);
    EXPECT_DOUBLE_EQ(P[2], 3.0);
}

TEST(ArcLengthSpline, RationalLineFindsTheEuclideanFraction)
{
    // Weights 1 and 3: the parameter midpoint is not the point midway.
    SplinePtr bs(make_spline(2, 1, 1, 0, {0, 1}, {0, 0, 1, 4, 0, 3}));
    int count = 0;
    EXPECT_DOUBLE_EQ(ks_len_bs(bs.get(), 1e-6, &count), 4.0);
    for (double f : {0.1, 0.5, 0.8}) {
        double P[2], t = 0.0;
        int err = 0;
        ASSERT_EQ(ks_crvp_fs_bs(bs.get(), 4.0 * f, 1e-6, P, &t, &err), 1);
        EXPECT_NEAR(P[0], 4.0 * f, 1e-14) << f;
        EXPECT_NEAR(t, f / ((1.0 - f) * 3.0 + f), 1e-15) << f;
    }
}

TEST(ArcLengthSpline, QuarterCircleHasLengthHalfPi)
{
    for (int rat : {1, -1}) {
        SplinePtr bs(quarter_circle(rat));
        int count = 7;
        EXPECT_NEAR(ks_len_bs(bs.get(), 1e-6, &count), M_PI / 2.0, 1e-12) << rat;
        EXPECT_EQ(count, 0);
        double P[2], t = 0.0;
        int err = 7;
        ASSERT_EQ(ks_crvp_fs_bs(bs.get(), M_PI / 4.0, 1e-6, P, &t, &err), 1);
        EXPECT_EQ(err, 0);
        EXPECT_NEAR(P[0], kW, 1e-12) << rat;
        EXPECT_NEAR(P[1], kW, 1e-12) << rat;
        EXPECT_NEAR(t, 0.5, 1e-12) << rat;
    }
}

TEST(ArcLengthSpline, CircularSpansPlaceEveryFractionAtItsAngle)
{
    struct Case {
        const char *name;
        ks_spline *bs;
        double sweep;
    };
    const Case cases[] = {
        {"quarter", quarter_circle(1, KS_CIRCLE, 3.0, 5.0), M_PI / 2.0},
        {"quarter split at a simple knot", quarter_circle_split(), M_PI / 2.0},
        {"full circle", full_circle(), 2.0 * M_PI},
    };
    for (const Case &c : cases) {
        SplinePtr bs(c.bs);
        int count = 0;
        EXPECT_NEAR(ks_len_bs(bs.get(), 1e-6, &count), c.sweep, 1e-12) << c.name;
        // Fractions on both sides of the switch between the two measuring ends.
        for (double f : {0.01, 0.1, 0.3, 0.5, 0.5065, 0.5066, 0.51, 0.7, 0.9, 0.99}) {
            double P[2], t = 0.0;
            int err = 7;
            ks_crvp_fract_bs(bs.get(), f, 1e-6, P, &t, &err);
            EXPECT_EQ(err, 0) << c.name << " " << f;
            EXPECT_NEAR(angle_of(P), f * c.sweep, 1e-12) << c.name << " " << f;
            EXPECT_NEAR(std::hypot(P[0], P[1]), 1.0, 1e-14) << c.name << " " << f;
            // And back: the length to that parameter.
            EXPECT_NEAR(ks_crvd_fs_bs(bs.get(), t, 1e-6, &err), f * c.sweep, 1e-12)
                << c.name << " " << f;
        }
    }
}

TEST(ArcLengthSpline, IntegratedCircleAgreesWithTheClosedForm)
{
    // The same quarter circle without its special-form code goes through the
    // speed integral in power form.
    SplinePtr bs(quarter_circle(1, KS_CTYPE_NONE));
    int count = 7;
    EXPECT_NEAR(ks_len_bs(bs.get(), 1e-13, &count), M_PI / 2.0, 1e-12);
    EXPECT_EQ(count, 0);
    double P[2], t = 0.0;
    int err = 7;
    ASSERT_EQ(ks_crvp_fs_bs(bs.get(), M_PI / 4.0, 1e-9, P, &t, &err), 1);
    EXPECT_EQ(err, 0);
    // The search stops within KS_tol_dist of the length.
    EXPECT_NEAR(angle_of(P), M_PI / 4.0, 2.0 * KS_tol_dist);
}

TEST(ArcLengthSpline, CubicMatchesAFinePolygon)
{
    const std::vector<double> knots{0, 0, 0, 1, 2, 2, 2};
    const std::vector<double> pts{0, 0, 1, 2, 2, -1, 3, 1, 4, 0};
    SplinePtr bs(make_spline(2, 3, 0, 0, knots, pts));
    int count = 7;
    const double len = ks_len_bs(bs.get(), 1e-10, &count);
    EXPECT_EQ(count, 0);
    EXPECT_NEAR(len, polygon_length(bs.get(), knots, pts, 2, 0, 20000), 1e-7);

    // Rational, with uneven weights.
    const std::vector<double> wpts{0, 0, 1, 1, 2, 3, 2, -1, 0.5, 3, 1, 2, 4, 0, 1};
    SplinePtr rbs(make_spline(2, 3, 1, 0, knots, wpts));
    EXPECT_NEAR(ks_len_bs(rbs.get(), 1e-10, &count), polygon_length(rbs.get(), knots, wpts, 2, 1, 20000),
                1e-7);
    EXPECT_EQ(count, 0);
}

TEST(ArcLengthSpline, MonotoneCollinearCubicIsItsExtent)
{
    // x(t) rises along the whole span, so the length is the distance of the ends.
    SplinePtr bs(make_spline(2, 3, 0, 0, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 0, 2, 0, 10, 0}));
    int count = 0;
    EXPECT_NEAR(ks_len_bs(bs.get(), 1e-12, &count), 10.0, 1e-12);
}

TEST(ArcLengthSpline, CacheHoldsOneCellPerNonEmptySpan)
{
    SplinePtr bs(make_spline(2, 1, 0, 0, {0, 1, 1, 2}, {0, 0, 3, 4, 3, 4, 3, 10}));
    int count = 7;
    EXPECT_EQ(ks_len_bs(bs.get(), 1e-4, &count), 11.0);
    EXPECT_EQ(count, 0);
    ks_lbs *lbs = cache_of(bs.get());
    ASSERT_NE(lbs, nullptr);
    EXPECT_EQ(lbs->tol, 1e-4);
    EXPECT_EQ(lbs->total, 11.0);
    const std::vector<ks_lsp *> cells = cells_of(lbs);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0]->node, node_at(bs.get(), 0));
    EXPECT_EQ(cells[1]->node, node_at(bs.get(), 2));
    EXPECT_EQ(cells[0]->len, 5.0);
    EXPECT_EQ(cells[1]->len, 6.0);
    EXPECT_EQ(cells[1]->next, cells[0]);
    EXPECT_EQ(cells[0]->prev, cells[1]);
    // The cursor stays on the last non-empty span.
    EXPECT_EQ(bs->node, node_at(bs.get(), 2));
}

TEST(ArcLengthSpline, NonPositiveToleranceStandsForTheDistanceTolerance)
{
    SplinePtr bs(cubic_two_spans());
    int count = 0;
    ks_len_bs(bs.get(), 0.0, &count);
    ASSERT_NE(cache_of(bs.get()), nullptr);
    EXPECT_EQ(cache_of(bs.get())->tol, KS_tol_dist);
    ks_sub_str_clr(&bs->sub);
    ks_len_bs(bs.get(), -1.0, &count);
    EXPECT_EQ(cache_of(bs.get())->tol, KS_tol_dist);
}

TEST(ArcLengthSpline, NullSplineLeavesCountAlone)
{
    int count = 7;
    EXPECT_EQ(ks_len_bs(nullptr, 1e-6, &count), 0.0);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(ks_len_crv(nullptr, 1e-6, &count), 0.0);
    EXPECT_EQ(count, 7);
}

// ------------------------------------------------------------------- cache

TEST(ArcLengthCache, CoarserRequestsReuseTheTableFinerOnesRecompute)
{
    SplinePtr bs(cubic_two_spans());
    KsCountingMemory mem;
    int count = 0;
    const double tol = 1e-3;
    const double len = ks_len_bs(bs.get(), tol, &count);
    ks_lbs *lbs = cache_of(bs.get());
    ASSERT_NE(lbs, nullptr);
    const long allocations = mem.allocations();

    // Coarser, equal, and finer by less than KS_tol_dist: the table answers.
    for (double asked : {1e-2, tol, tol - 0.5 * KS_tol_dist}) {
        count = 7;
        EXPECT_EQ(ks_len_bs(bs.get(), asked, &count), len) << asked;
        EXPECT_EQ(count, 0);
        EXPECT_EQ(cache_of(bs.get()), lbs) << asked;
        EXPECT_EQ(mem.allocations(), allocations) << asked;
        EXPECT_EQ(lbs->tol, tol);
    }

    // Finer by KS_tol_dist or more: measured again into a new table.
    const double finer = lbs->tol - KS_tol_dist;
    const double again = ks_len_bs(bs.get(), finer, &count);
    EXPECT_GT(mem.allocations(), allocations);
    ASSERT_NE(cache_of(bs.get()), nullptr);
    EXPECT_EQ(cache_of(bs.get())->tol, finer);
    EXPECT_NEAR(again, len, 2e-3);
    EXPECT_GT(mem.frees(), 0); // the old table went
}

TEST(ArcLengthCache, TableWithANonConvergedSpanIsNotReused)
{
    // The last control point is not a number: the second span never settles.
    SplinePtr bs(cubic_two_spans(kNaN));
    int count = 0;
    const double len = ks_len_bs(bs.get(), 1e-3, &count);
    EXPECT_EQ(count, 1);
    // The first span alone (it does not reach the last control point).
    bs->node = bs->node0;
    int err = 0;
    SplinePtr good(cubic_two_spans());
    good->node = good->node0;
    EXPECT_NEAR(len, ks_len_sp(good.get(), 1e-8, &err), 1e-3);

    // A coarser request must not hand back that total as sound.
    count = 0;
    EXPECT_NEAR(ks_len_bs(bs.get(), 1.0, &count), len, 1e-2);
    EXPECT_EQ(count, 1);

    // Inverse functions report it too.
    double P[2], t = 0.0;
    EXPECT_EQ(ks_crvp_fs_bs(bs.get(), 0.5 * len, 1e-3, P, &t, &err), 1);
    EXPECT_EQ(err, 1);
    EXPECT_GT(ks_crvd_fs_bs(bs.get(), 0.5, 1e-3, &err), 0.0);
    EXPECT_EQ(err, 1);
}

TEST(ArcLengthCache, ClearedDerivedDataGivesTheNewLength)
{
    SplinePtr bs(parabola(1.0));
    int count = 0;
    EXPECT_NEAR(ks_len_bs(bs.get(), 1e-12, &count), parabola_length(1.0, 0.0, 1.0), 1e-11);
    // Reshape to y = 2 x^2; the edit clears the derived data.
    bs->noden->next->Pw[1] = 2.0;
    ks_sub_str_clr(&bs->sub);
    EXPECT_EQ(cache_of(bs.get()), nullptr);
    EXPECT_NEAR(ks_len_bs(bs.get(), 1e-12, &count), parabola_length(2.0, 0.0, 1.0), 1e-11);

    // A rebuilt spline over other knots: its own length.
    bs.reset(parabola(2.0, 0.0, 3.0));
    EXPECT_NEAR(ks_len_bs(bs.get(), 1e-12, &count), parabola_length(2.0, 0.0, 1.0), 1e-11);
    double P[2], t = 0.0;
    int err = 0;
    const double half = parabola_length(2.0, 0.0, 0.5);
    ASSERT_EQ(ks_crvp_fs_bs(bs.get(), half, 1e-8, P, &t, &err), 1);
    EXPECT_NEAR(t, 1.5, 1e-5);
}

TEST(ArcLengthCache, MemoryIsBalanced)
{
    KsCountingMemory mem;
    {
        SplinePtr bs(cubic_two_spans());
        int count = 0, err = 0;
        ks_len_bs(bs.get(), 1e-3, &count);
        ks_len_bs(bs.get(), 1e-8, &count); // replaces the table
        double P[2], t = 0.0;
        ks_crvp_fs_bs(bs.get(), 1.0, 1e-6, P, &t, &err);
        ks_crvd_fs_bs(bs.get(), 1.5, 1e-6, &err);
        SplinePtr circle(full_circle());
        ks_crvp_fract_bs(circle.get(), 0.3, 1e-6, P, &t, &err);
    }
    EXPECT_GT(mem.allocations(), 0);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

// -------------------------------------------------- length to a parameter

TEST(ArcLengthToParameter, SplineEndsKnotsAndOutsideTheDomain)
{
    SplinePtr bs(make_spline(2, 1, 0, 0, {0, 1, 1, 2}, {0, 0, 3, 4, 3, 4, 3, 10}));
    struct Case {
        double t, length;
    };
    const Case cases[] = {{0.0, 0.0}, {0.5, 2.5}, {1.0, 5.0}, {1.5, 8.0}, {2.0, 11.0},
                          {-0.1, 0.0}, {2.1, 0.0}, {kNaN, 0.0}};
    for (const Case c : cases) {
        int err = 7;
        EXPECT_NEAR(ks_crvd_fs_bs(bs.get(), c.t, 1e-6, &err), c.length, 1e-14) << c.t;
        EXPECT_EQ(err, 0) << c.t;
    }
    int err = 7;
    EXPECT_EQ(ks_crvd_fs_bs(nullptr, 0.5, 1e-6, &err), 0.0);
    EXPECT_EQ(err, 0);
}

TEST(ArcLengthToParameter, InteriorKnotOfACubicSumsTheSpansBefore)
{
    SplinePtr bs(cubic_two_spans());
    int count = 0, err = 0;
    ks_len_bs(bs.get(), 1e-12, &count);
    const std::vector<ks_lsp *> cells = cells_of(cache_of(bs.get()));
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_NEAR(ks_crvd_fs_bs(bs.get(), 1.0, 1e-12, &err), cells[0]->len, 1e-10);
    EXPECT_NEAR(ks_crvd_fs_bs(bs.get(), 2.0, 1e-12, &err), cells[0]->len + cells[1]->len,
                1e-10);
    // The parabola: the length to t against the closed form.
    SplinePtr p(parabola(1.0, 2.0, 4.0));
    for (double t : {2.0, 2.5, 3.3, 4.0})
        EXPECT_NEAR(ks_crvd_fs_bs(p.get(), t, 1e-12, &err),
                    parabola_length(1.0, 0.0, (t - 2.0) / 2.0), 1e-10)
            << t;
}

// ------------------------------------------------- parameter at a length

TEST(ArcLengthParameter, SplineStartEndAndInterior)
{
    SplinePtr bs(cubic_two_spans());
    int count = 0;
    const double len = ks_len_bs(bs.get(), 1e-8, &count);
    double P[2], t = -1.0;
    int err = 7;

    EXPECT_EQ(ks_crvp_fs_bs(bs.get(), 0.0, 1e-8, P, &t, &err), 2);
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(P[0], 0.0);
    EXPECT_EQ(P[1], 0.0);
    EXPECT_EQ(bs->node, bs->node0);

    EXPECT_EQ(ks_crvp_fs_bs(bs.get(), len + 1.0, 1e-8, P, &t, &err), 3);
    EXPECT_EQ(t, 2.0);
    EXPECT_DOUBLE_EQ(P[0], 4.0);
    EXPECT_DOUBLE_EQ(P[1], 0.0);
    EXPECT_EQ(bs->node, bs->noden->prev);

    // Interior: the length to the answer is the length asked for.
    for (double f : {0.05, 0.3, 0.5, 0.77, 0.95}) {
        err = 7;
        ASSERT_EQ(ks_crvp_fs_bs(bs.get(), f * len, 1e-8, P, &t, &err), 1) << f;
        EXPECT_EQ(err, 0);
        EXPECT_LE(*bs->node->t, t);
        EXPECT_GE(*bs->node->next->t, t);
        double Q[2];
        ASSERT_EQ(ks_eval_span_0(t, bs.get(), Q), 0);
        EXPECT_NEAR(P[0], Q[0], 1e-14);
        EXPECT_NEAR(P[1], Q[1], 1e-14);
        EXPECT_NEAR(ks_crvd_fs_bs(bs.get(), t, 1e-10, &err), f * len, 2.0 * KS_tol_dist) << f;
    }
    EXPECT_EQ(ks_crvp_fs_bs(nullptr, 1.0, 1e-6, P, &t, &err), 0);
}

TEST(ArcLengthParameter, ZeroLengthSplineAnswersAnEnd)
{
    SplinePtr bs(make_spline(2, 3, 0, 0, {0, 0, 0, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}));
    int count = 0, err = 0;
    EXPECT_EQ(ks_len_bs(bs.get(), 1e-6, &count), 0.0);
    double P[2], t = -1.0;
    EXPECT_EQ(ks_crvp_fs_bs(bs.get(), 0.5, 1e-6, P, &t, &err), 3);
    EXPECT_EQ(t, 1.0);
    EXPECT_EQ(ks_crvp_fs_bs(bs.get(), 0.0, 1e-6, P, &t, &err), 2);
    EXPECT_EQ(t, 0.0);
}

TEST(ArcLengthParameter, SearchEndsAndReportsWhenItCannotSettle)
{
    // A span of zero length told that it is 1 long: no bracket ever holds the
    // target.  And a real span told ten times its length, asked beyond its end.
    SplinePtr flat(make_spline(2, 3, 0, 0, {0, 0, 0, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}));
    SplinePtr bs(cubic_two_spans());
    bs->node = bs->node0;
    int e0 = 0;
    const double real = ks_len_sp(bs.get(), 1e-8, &e0);
    struct Case {
        const char *name;
        ks_spline *bs;
        double s, L;
    };
    const Case cases[] = {
        {"zero length", flat.get(), 0.5, 1.0},
        {"length overstated", bs.get(), 5.0 * real, 10.0 * real},
        {"nan target", bs.get(), kNaN, real},
        {"nan length", bs.get(), 0.5 * real, kNaN},
    };
    for (const Case &c : cases) {
        c.bs->node = c.bs->node0;
        double P[2], t = -1.0;
        int err = 0;
        const int r = ks_crvp_fs_sp(c.bs, c.s, c.L, 1e-6, P, &t, &err);
        EXPECT_EQ(err, 1) << c.name;
        EXPECT_EQ(r, 0) << c.name;
        EXPECT_GE(t, *c.bs->node->t) << c.name;
        EXPECT_LE(t, *c.bs->node->next->t) << c.name;
    }
    // NaN at the spline level is reported as well.
    double P[2], t = -1.0;
    int err = 0;
    ks_crvp_fs_bs(bs.get(), kNaN, 1e-6, P, &t, &err);
    EXPECT_EQ(err, 1);
    EXPECT_FALSE(std::isnan(t));
}

TEST(ArcLengthParameter, SpanFunctionsNeedTheirArguments)
{
    double P[2], t = 0.0;
    int err = 0;
    EXPECT_LT(ks_crvp_fs_sp(nullptr, 0.5, 1.0, 1e-6, P, &t, &err), 0);
    int e = 7;
    EXPECT_EQ(ks_crvd_fs_sp(nullptr, 0.5, 1e-6, &e), 0.0);
    EXPECT_EQ(e, 0);
    SplinePtr circle(quarter_circle(1));
    circle->node = circle->node0;
    EXPECT_NEAR(ks_crvd_fs_sp(circle.get(), 0.5, 1e-6, &e), M_PI / 4.0, 1e-14);
    SplinePtr line(make_spline(3, 1, 0, 0, {2, 6}, {1, 2, 3, 4, 6, 3}));
    EXPECT_DOUBLE_EQ(ks_crvd_fs_sp(line.get(), 5.0, 1e-6, &e), 3.75);
}

// ------------------------------------------------------------------ curves

namespace {

// A line of length 5 on [0, 1], a quarter circle on [1, 2] and the parabola
// y = x^2 on [2, 3].
ks_curve *three_piece_curve()
{
    ks_curve *crv = ks_bld_crv(2);
    ks_crv_app_bs(crv, make_spline(2, 1, 0, 0, {0, 1}, {0, 0, 3, 4}));
    ks_crv_app_bs(crv, quarter_circle(1));
    ks_crv_app_bs(crv, parabola(1.0));
    return crv;
}

const double kLine = 5.0;
const double kArc = M_PI / 2.0;
const double kPar = parabola_length(1.0, 0.0, 1.0);

} // namespace

TEST(ArcLengthCurve, LengthIsTheSumOfItsSplines)
{
    CurvePtr crv(three_piece_curve());
    int count = 7;
    // The tolerance is raised to KS_tol_dist before it is shared out.
    EXPECT_NEAR(ks_len_crv(crv.get(), 1e-9, &count), kLine + kArc + kPar, KS_tol_dist);
    EXPECT_EQ(count, 0);
    // Each spline got a third of the tolerance.
    EXPECT_DOUBLE_EQ(cache_of(crv->bs0->next)->tol, 1e-6 / 3.0);
}

TEST(ArcLengthCurve, CountsSplinesWithNonConvergedSpans)
{
    CurvePtr crv(three_piece_curve());
    ks_crv_app_bs(crv.get(), cubic_two_spans(kNaN));
    int count = 0;
    ks_len_crv(crv.get(), 1e-6, &count);
    EXPECT_EQ(count, 1);
}

TEST(ArcLengthCurve, LengthToAParameter)
{
    CurvePtr crv(three_piece_curve());
    struct Case {
        double t, length;
    };
    const Case cases[] = {
        {-1.0, 0.0},
        {0.0, 0.0},
        {0.5, 2.5},
        {1.0, kLine},
        {1.5, kLine + kArc / 2.0},
        {2.0, kLine + kArc},
        {2.5, kLine + kArc + parabola_length(1.0, 0.0, 0.5)},
        {3.0, kLine + kArc + kPar},
        {4.0, kLine + kArc + kPar},
    };
    for (const Case c : cases) {
        int err = 7;
        EXPECT_NEAR(ks_crvd_fs_crv(crv.get(), c.t, 1e-9, &err), c.length, KS_tol_dist) << c.t;
        EXPECT_EQ(err, 0) << c.t;
    }
    int err = 7;
    EXPECT_EQ(ks_crvd_fs_crv(nullptr, 0.5, 1e-6, &err), 0.0);
    EXPECT_EQ(err, 0);
}

TEST(ArcLengthCurve, ParameterAtALength)
{
    CurvePtr crv(three_piece_curve());
    const double total = kLine + kArc + kPar;
    double P[2], t = -1.0;
    int err = 7;

    for (double s : {0.0, -3.0}) {
        EXPECT_EQ(ks_crvp_fs_crv(crv.get(), s, 1e-6, P, &t, &err), 2);
        EXPECT_EQ(t, 0.0);
        EXPECT_EQ(P[0], 0.0);
        EXPECT_EQ(P[1], 0.0);
        EXPECT_EQ(crv->bs, crv->bs0);
    }
    EXPECT_EQ(ks_crvp_fs_crv(crv.get(), total + 2.0, 1e-6, P, &t, &err), 3);
    EXPECT_EQ(t, 3.0);
    EXPECT_DOUBLE_EQ(P[0], 1.0);
    EXPECT_DOUBLE_EQ(P[1], 1.0);
    EXPECT_EQ(crv->bs, crv->bs0->prev);

    // The middle of the arc.
    err = 7;
    EXPECT_EQ(ks_crvp_fs_crv(crv.get(), kLine + kArc / 2.0, 1e-6, P, &t, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(t, 1.5, 1e-12);
    EXPECT_NEAR(P[0], kW, 1e-12);
    EXPECT_NEAR(P[1], kW, 1e-12);
    EXPECT_EQ(crv->bs, crv->bs0->next);

    // On the line.
    EXPECT_EQ(ks_crvp_fs_crv(crv.get(), 2.0, 1e-6, P, &t, &err), 1);
    EXPECT_NEAR(t, 0.4, 1e-15);

    // Half of the whole length, and a distance on from a parameter.
    double Q[2], u = 0.0;
    ks_crvp_fract_crv(crv.get(), 0.5, 1e-6, P, &t, &err);
    EXPECT_EQ(err, 0);
    int count = 0;
    const double measured = ks_len_crv(crv.get(), 1e-6, &count);
    EXPECT_EQ(ks_crvp_fs_crv(crv.get(), measured / 2.0, 1e-6, Q, &u, &err), 1);
    EXPECT_EQ(t, u);

    EXPECT_EQ(ks_crvp_ad_crv(crv.get(), 0.5, 5.0, 1e-6, P, &t, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_GT(t, 2.0);
    EXPECT_NEAR(ks_crvd_fs_crv(crv.get(), t, 1e-10, &err), 7.5, 2.0 * KS_tol_dist);
    EXPECT_NEAR(P[1], P[0] * P[0], 1e-14);

    EXPECT_EQ(ks_crvp_fs_crv(nullptr, 1.0, 1e-6, P, &t, &err), 0);
}

TEST(ArcLengthCurve, MemoryIsBalanced)
{
    KsCountingMemory mem;
    {
        CurvePtr crv(three_piece_curve());
        double P[2], t = 0.0;
        int count = 0, err = 0;
        ks_len_crv(crv.get(), 1e-6, &count);
        ks_crvd_fs_crv(crv.get(), 2.5, 1e-6, &err);
        ks_crvp_fs_crv(crv.get(), 6.0, 1e-6, P, &t, &err);
        ks_crvp_ad_crv(crv.get(), 0.2, 3.0, 1e-6, P, &t, &err);
    }
    EXPECT_GT(mem.allocations(), 0);
    EXPECT_EQ(mem.allocations(), mem.frees());
}
