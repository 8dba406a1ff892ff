// Closest points on splines, curves and trimming edges, against a dense
// sampling of an independent evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cox_de_boor.h"
#include "ks_test.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "topology_fixtures.h"

namespace {

using Point = std::vector<double>;

// A spline evaluated by the Cox-de Boor recursion from its stored knots and
// control points.
struct SplineTruth {
    CoxDeBoor basis;
    std::vector<double> pts;
    int dim, rat;
    double t0, t1;
    explicit SplineTruth(const ks_spline *bs)
        : basis(spline_knots(bs), bs->m), dim(bs->dim), rat(bs->rat), t0(*bs->node0->t),
          t1(*bs->noden->t)
    {
        for (const auto &p : control_points(bs))
            pts.insert(pts.end(), p.begin(), p.end());
    }
    // The ends of a clamped spline are its end control points.
    Point end_point(bool last) const
    {
        const int dimh = rat ? dim + 1 : dim;
        const size_t k = last ? pts.size() - static_cast<size_t>(dimh) : 0;
        Point P(pts.begin() + static_cast<long>(k), pts.begin() + static_cast<long>(k) + dim);
        if (rat == -1)
            for (auto &c : P)
                c /= pts[k + static_cast<size_t>(dim)];
        return P;
    }
    Point at(double x) const
    {
        if (x <= t0)
            return end_point(false);
        if (x >= t1)
            return end_point(true);
        return basis.point(pts, dim, rat, x);
    }
};

// A one-parameter object in its own parametrisation.
struct Truth {
    std::vector<SplineTruth> pieces;
    bool reversed = false;
    double lo() const { return reversed ? -pieces.back().t1 : pieces.front().t0; }
    double hi() const { return reversed ? -pieces.front().t0 : pieces.back().t1; }
    Point at(double t) const
    {
        const double x = reversed ? -t : t;
        for (const auto &p : pieces)
            if (x <= p.t1)
                return p.at(x);
        return pieces.back().at(x);
    }
};

Truth truth_of_spline(const ks_spline *bs)
{
    Truth t;
    t.pieces.emplace_back(bs);
    return t;
}

Truth truth_of_curve(const ks_curve *crv, bool reversed = false)
{
    Truth t;
    const ks_spline *bs = crv->bs0;
    for (int i = 0; i < crv->nbs; ++i, bs = bs->next)
        t.pieces.emplace_back(bs);
    t.reversed = reversed;
    return t;
}

double dist(const Point &A, const double *P)
{
    double s = 0.0;
    for (size_t i = 0; i < A.size(); ++i)
        s += (A[i] - P[i]) * (A[i] - P[i]);
    return std::sqrt(s);
}

// The least distance from P to the object and its parameter: the best of a
// dense sampling, refined by golden sections on the neighbouring samples.
struct Nearest {
    double t, d;
};

// Golden-section refinement of the distance on [lo, hi].
Nearest refine(const Truth &tr, const double *P, double lo, double hi)
{
    const double g = 0.381966011250105;
    for (int k = 0; k < 200 && hi - lo > 1e-15; ++k) {
        const double x1 = lo + g * (hi - lo), x2 = hi - g * (hi - lo);
        if (dist(tr.at(x1), P) < dist(tr.at(x2), P))
            hi = x2;
        else
            lo = x1;
    }
    const double t = 0.5 * (lo + hi);
    return {t, dist(tr.at(t), P)};
}

const int kSamples = 4000;

double sample_t(const Truth &tr, int i)
{
    return tr.lo() + (tr.hi() - tr.lo()) * i / kSamples;
}

Nearest brute_force_at(const Truth &tr, const double *P)
{
    double best = std::numeric_limits<double>::infinity();
    int bi = 0;
    for (int i = 0; i <= kSamples; ++i) {
        const double d = dist(tr.at(sample_t(tr, i)), P);
        if (d < best) {
            best = d;
            bi = i;
        }
    }
    Nearest r = refine(tr, P, sample_t(tr, std::max(bi - 1, 0)),
                       sample_t(tr, std::min(bi + 1, kSamples)));
    return r.d < best ? r : Nearest{sample_t(tr, bi), best};
}

double brute_force(const Truth &tr, const double *P)
{
    return brute_force_at(tr, P).d;
}

// The strict interior local minima of the sampled distance, refined.
std::vector<Nearest> local_minima(const Truth &tr, const double *P)
{
    std::vector<double> d(kSamples + 1);
    for (int i = 0; i <= kSamples; ++i)
        d[static_cast<size_t>(i)] = dist(tr.at(sample_t(tr, i)), P);
    std::vector<Nearest> out;
    for (int i = 1; i < kSamples; ++i)
        if (d[static_cast<size_t>(i)] < d[static_cast<size_t>(i - 1)] &&
            d[static_cast<size_t>(i)] < d[static_cast<size_t>(i + 1)])
            out.push_back(refine(tr, P, sample_t(tr, i - 1), sample_t(tr, i + 1)));
    return out;
}

// Points around the object's box in its dimension, spread deterministically.
std::vector<Point> probes(int dim)
{
    std::vector<Point> out;
    unsigned s = 12345u;
    auto next = [&s]() {
        s = s * 1103515245u + 12345u;
        return ((s >> 8) & 0xffff) / 65535.0;
    };
    for (int k = 0; k < 40; ++k) {
        Point P(static_cast<size_t>(dim));
        for (auto &c : P)
            c = -3.0 + 6.0 * next();
        out.push_back(P);
    }
    return out;
}

// Every probe: status 0, a parameter within the domain, and the distance of
// the answer's point (by the independent evaluation) equal to the least one;
// with a start value at the nearest point the answer stays there.  From just
// beside any local minimum, with room for the bracketed minimisation, the
// search settles in that minimum: it is local.
void expect_nearest(ks_ob *obj, const Truth &tr, int dim, bool has_far_minima = true)
{
    const double width = tr.hi() - tr.lo();
    int locals = 0;
    for (const Point &P : probes(dim)) {
        SCOPED_TRACE("P " + std::to_string(P[0]) + " " + std::to_string(P[1]));
        const Nearest want = brute_force_at(tr, P.data());
        double t = 0.5 * (tr.lo() + tr.hi());
        ASSERT_EQ(rma_clspt_crv(obj, P.data(), 0, &t), 0);
        EXPECT_GE(t, tr.lo() - 1e-12);
        EXPECT_LE(t, tr.hi() + 1e-12);
        EXPECT_NEAR(dist(tr.at(t), P.data()), want.d, 1e-9 * (1.0 + want.d)) << "t " << t;

        t = want.t;
        ASSERT_EQ(rma_clspt_crv(obj, P.data(), 3, &t), 0);
        EXPECT_NEAR(dist(tr.at(t), P.data()), want.d, 1e-9 * (1.0 + want.d)) << "t " << t;

        for (const Nearest &loc : local_minima(tr, P.data())) {
            for (double off : {-1e-3, 1e-3}) {
                t = loc.t + off * width;
                ASSERT_EQ(rma_clspt_crv(obj, P.data(), 60, &t), 0);
                EXPECT_NEAR(t, loc.t, 1e-6 * width) << "local minimum at " << loc.t;
            }
            locals += loc.d > want.d + 1e-6;
        }
    }
    if (has_far_minima) {
        EXPECT_GT(locals, 0) << "some probe has a local minimum that is not the nearest";
    }
}

// A circle of radius 1 about the origin in the plane z = 0 (dim 2 or 3),
// one rational quadratic spline over [0, 4], a quarter per unit.
ks_spline *circle(int dim)
{
    const double s = std::sqrt(0.5);
    const double xy[9][3] = {{1, 0, 1}, {1, 1, s},   {0, 1, 1},   {-1, 1, s}, {-1, 0, 1},
                             {-1, -1, s}, {0, -1, 1}, {1, -1, s}, {1, 0, 1}};
    std::vector<double> pts;
    for (const auto &p : xy) {
        if (dim == 3)
            push_point(pts, {p[0], p[1], 0.0}, p[2], 1);
        else
            push_point(pts, {p[0], p[1]}, p[2], 1);
    }
    return make_spline(dim, 2, 1, -2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, pts);
}

ks_curve *curve_of(std::vector<ks_spline *> splines)
{
    ks_curve *c = ks_bld_crv(splines[0]->dim);
    const size_t n = splines.size();
    for (size_t i = 0; i < n; ++i) {
        splines[i]->next = splines[(i + 1) % n];
        splines[i]->prev = splines[(i + n - 1) % n];
    }
    c->bs0 = c->bs = splines[0];
    c->nbs = static_cast<int>(n);
    return c;
}

// An open space curve of three splines of degrees 3, 2 and 1 over
// [0, 1], [1, 2.5], [2.5, 3].
ks_curve *three_piece_curve()
{
    ks_spline *a = clamped_spline(3, {0, 0.4, 1}, {{0, 0, 0}, {0.5, 1, 0.5}, {1, 1.5, -0.5},
                                                   {1.5, 0.2, 0}, {2, 0, 0}});
    ks_spline *b = clamped_spline(2, {1, 2, 2.5}, {{2, 0, 0}, {2.5, -0.2, 0}, {2, -1, 1}, {1, -1, 1}});
    ks_spline *c = clamped_spline(1, {2.5, 3}, {{1, -1, 1}, {0, -1.5, 2}});
    return curve_of({a, b, c});
}

} // namespace

TEST(ClosestPointMap, OpenCubicSpline)
{
    SplinePtr bs(clamped_spline(3, {0, 0.5, 1.5, 2, 3},
                                {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 2, -1}, {4, 0, 0},
                                 {4.5, 1, 2}, {5, 0, 1}}));
    expect_nearest(bs.get(), truth_of_spline(bs.get()), 3);
}

TEST(ClosestPointMap, RationalCircleSpline)
{
    SplinePtr bs(circle(2));
    expect_nearest(bs.get(), truth_of_spline(bs.get()), 2, false);
}

TEST(ClosestPointMap, CurveOfSeveralSplines)
{
    CurvePtr crv(three_piece_curve());
    expect_nearest(crv.get(), truth_of_curve(crv.get()), 3);
}

// A trimming edge answers in its own parametrisation: the curve parameter,
// negated when the edge is reversed, and its twin's curve when it holds
// none.
TEST(ClosestPointMap, TrimmingEdgesForwardReversedAndThroughTheTwin)
{
    ks_curve *edge = three_piece_curve();
    ks_tedge *own = topotest::tedge(topotest::line({0, 0}, {1, 0}, 0, 3), edge, 0);
    expect_nearest(own, truth_of_curve(edge, false), 3);
    own->revedge = 1;
    expect_nearest(own, truth_of_curve(edge, true), 3);
    own->revedge = 0;

    ks_tedge *twin = topotest::tedge(topotest::line({1, 0}, {0, 0}, -3, 0), nullptr, 1, -1, 0, 0,
                                     own);
    expect_nearest(twin, truth_of_curve(edge, true), 3);

    // The same probe on both sides answers opposite parameters.
    const double P[3] = {1.7, 0.4, 0.2};
    double ta = 0, tb = 0;
    ASSERT_EQ(rma_clspt_crv(own, P, 0, &ta), 0);
    ASSERT_EQ(rma_clspt_crv(twin, P, 0, &tb), 0);
    EXPECT_EQ(tb, -ta);

    ks_ob *ob = twin;
    ks_delete(&ob);
    ob = own;
    ks_delete(&ob);
}

// On a closed object a start value near one end picks that end for a point
// at the seam; without a start value or on an open object nothing moves.
TEST(ClosestPointMap, SeamFollowsTheStartValue)
{
    SplinePtr bs(circle(2));
    ASSERT_GT(ks_get_form_bs(bs.get()), 0);
    const double seam2[2] = {2.0, 0.0};
    struct Case {
        double start;
        double want;
    };
    for (const Case &c : {Case{3.9, 4.0}, Case{0.1, 0.0}}) {
        double t = c.start;
        EXPECT_EQ(rma_clspt_crv(bs.get(), seam2, 1, &t), 0);
        EXPECT_EQ(t, c.want) << "start " << c.start;
    }
    // A closed curve under a reversed trimming edge: domain [-4, 0].
    ks_curve *edge = curve_of({circle(3)});
    ASSERT_GT(ks_get_form_crv(edge), 0);
    ks_tedge *te = topotest::tedge(topotest::line({0, 0}, {1, 0}, -4, 0), edge, 1);
    const double seam3[3] = {2.0, 0.0, 0.5};
    for (const Case &c : {Case{-3.9, -4.0}, Case{-0.1, 0.0}}) {
        double s = c.start;
        EXPECT_EQ(rma_clspt_crv(te, seam3, 2, &s), 0);
        EXPECT_EQ(s, c.want) << "start " << c.start;
    }
    // The point a quarter turn on, (0, 1): edge parameter 1, the edge's own
    // -1, from the global and from the local search.
    const double quarter[3] = {0.0, 3.0, 0.0};
    double s = -3.0;
    EXPECT_EQ(rma_clspt_crv(te, quarter, 0, &s), 0);
    EXPECT_NEAR(s, -1.0, 1e-12);
    s = -1.3;
    EXPECT_EQ(rma_clspt_crv(te, quarter, 2, &s), 0);
    EXPECT_NEAR(s, -1.0, 1e-12);
    ks_ob *ob = te;
    ks_delete(&ob);

    // Open: the answer at the start stays there whatever the start value.
    SplinePtr open(clamped_spline(2, {0, 1, 2}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}}));
    const double before[2] = {-1.0, -0.5};
    double u = 1.9;
    EXPECT_EQ(rma_clspt_crv(open.get(), before, 5, &u), 0);
    EXPECT_EQ(u, 0.0);
}

// A step limit of 1 is raised to 5: on a curve crossing itself at P, a
// start beside the crossing's other parameter stays there, which takes more
// than one step of the local search.
TEST(ClosestPointMap, StepLimitIsRaised)
{
    ks_spline *a = clamped_spline(1, {0, 1}, {{-1, 0}, {1, 0}});
    ks_spline *b = clamped_spline(1, {1, 2}, {{1, 0}, {0, 1}});
    ks_spline *c = clamped_spline(1, {2, 3}, {{0, 1}, {0, -1}});
    CurvePtr crv(curve_of({a, b, c}));
    const double P[2] = {0.0, 0.0};
    double global = 1.5;
    ASSERT_EQ(rma_clspt_crv(crv.get(), P, 0, &global), 0);
    ASSERT_TRUE(std::fabs(global - 0.5) < 1e-12 || std::fabs(global - 2.5) < 1e-12) << global;
    const double other = global < 1.5 ? 2.5 : 0.5;
    double t = other + 0.01;
    EXPECT_EQ(rma_clspt_crv(crv.get(), P, 1, &t), 0);
    EXPECT_NEAR(t, other, 1e-12);
    t = other - 0.01;
    EXPECT_EQ(rma_clspt_crv(crv.get(), P, -3, &t), 0);
    EXPECT_NEAR(t, other, 1e-12);
}

// Where the local search cannot start (a span without length, so no
// derivative), the global search answers, and on a closed polygon a seam
// answer at the far end from the start value moves to the near end.
TEST(ClosestPointMap, SeamCorrectionOfTheGlobalAnswer)
{
    struct Case {
        std::vector<std::vector<double>> points; // closed: last == first
        double start, want;
    };
    const std::vector<Case> cases = {
        {{{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {0, -1}, {1, 0}}, 3.5, 5.0},
        {{{1, 0}, {0, 1}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}}, 1.5, 0.0},
    };
    const double P[2] = {2.0, 0.0};
    for (const Case &c : cases) {
        SplinePtr bs(clamped_spline(1, {0, 1, 2, 3, 4, 5}, c.points));
        ks_set_form_bs_invalid(bs.get());
        ASSERT_GT(ks_get_form_bs(bs.get()), 0);
        double t = c.start;
        EXPECT_EQ(rma_clspt_crv(bs.get(), P, 4, &t), 0);
        EXPECT_EQ(t, c.want) << "start " << c.start;
        // No correction without a start value.
        t = c.start;
        EXPECT_EQ(rma_clspt_crv(bs.get(), P, 0, &t), 0);
        EXPECT_TRUE(t == 0.0 || t == 5.0) << t;
    }
}

TEST(ClosestPointMap, FailureStatuses)
{
    SplinePtr bs(clamped_spline(1, {0, 1}, {{0, 0}, {1, 0}}));
    CurvePtr crv(topotest::line({0, 0}, {1, 0}));
    const double P[4] = {0.5, 1.0, 0.0, 0.0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double Pnan[2] = {nan, 0.0};
    const double Pinf[2] = {0.0, -inf};
    double t = 0.25;

    EXPECT_EQ(rma_clspt_crv(nullptr, P, 0, &t), -1);
    int zero_id = 0;
    EXPECT_EQ(rma_clspt_crv(&zero_id, P, 0, &t), -1);
    EXPECT_EQ(rma_clspt_crv(bs.get(), nullptr, 0, &t), -1);
    EXPECT_EQ(rma_clspt_crv(bs.get(), P, 0, nullptr), -1);

    // A trimming edge whose twin holds no curve either.
    ks_tedge *bare = topotest::tedge(topotest::line({0, 0}, {1, 0}), nullptr);
    EXPECT_EQ(rma_clspt_crv(bare, P, 0, &t), -1);
    EXPECT_EQ(rma_clspt_crv(bare, P, 4, &t), -1);
    ks_ob *ob = bare;
    ks_delete(&ob);

    // Another class.
    SurfacePtr srf(topotest::plane());
    EXPECT_EQ(rma_clspt_crv(srf.get(), P, 0, &t), -6);
    EXPECT_EQ(rma_clspt_crv(srf.get(), P, 1, &t), -4);

    // Points the search refuses.
    for (const double *Q : {Pnan, Pinf}) {
        t = 0.25;
        EXPECT_EQ(rma_clspt_crv(bs.get(), Q, 0, &t), -5);
        EXPECT_EQ(rma_clspt_crv(bs.get(), Q, 1, &t), -2);
        EXPECT_EQ(rma_clspt_crv(crv.get(), Q, 0, &t), -6);
        EXPECT_EQ(rma_clspt_crv(crv.get(), Q, 1, &t), -3);
        EXPECT_EQ(t, 0.25);
    }

    // Objects beyond the global search's limits (4-D); the local search
    // still answers from a start value.
    SplinePtr bs4(clamped_spline(1, {0, 1}, {{0, 0, 0, 0}, {1, 0, 0, 0}}));
    CurvePtr crv4(topotest::line({0, 0, 0, 0}, {1, 0, 0, 0}));
    EXPECT_EQ(rma_clspt_crv(bs4.get(), P, 0, &t), -5);
    EXPECT_EQ(rma_clspt_crv(crv4.get(), P, 0, &t), -6);
    t = 0.9;
    EXPECT_EQ(rma_clspt_crv(bs4.get(), P, 1, &t), 0);
    EXPECT_NEAR(t, 0.5, 1e-12);
    t = 0.1;
    EXPECT_EQ(rma_clspt_crv(crv4.get(), P, 1, &t), 0);
    EXPECT_NEAR(t, 0.5, 1e-12);
    ks_tedge *te4 = topotest::tedge(topotest::line({0, 0}, {1, 0}), crv4.release(), 1);
    EXPECT_EQ(rma_clspt_crv(te4, P, 0, &t), -6);
    t = -0.9;
    EXPECT_EQ(rma_clspt_crv(te4, P, 7, &t), 0);
    EXPECT_NEAR(t, -0.5, 1e-12);
    ob = te4;
    ks_delete(&ob);
}

// Refused memory during the search of a curve of many splines (its work
// arrays; the boxes are cached beforehand): a success is still the nearest
// point, a failure is reported, and nothing leaks.
TEST(ClosestPointMap, RefusedMemoryDuringTheSearch)
{
    std::vector<ks_spline *> pieces;
    for (int i = 0; i < 12; ++i) {
        const double a = i, b = i + 1;
        pieces.push_back(clamped_spline(2, {a, b}, {{a, std::sin(a), 0}, {a + 0.5, 1.0, 0.5},
                                                    {b, std::sin(b), 0}}));
    }
    CurvePtr crv(curve_of(pieces));
    const Truth tr = truth_of_curve(crv.get());
    const double P[3] = {6.3, 2.0, 1.0};
    const double want = brute_force(tr, P);
    double t = 0.0;
    ASSERT_EQ(rma_clspt_crv(crv.get(), P, 0, &t), 0);
    int failures = 0;
    for (long k = 0; k < 40; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        t = 0.0;
        const int status = rma_clspt_crv(crv.get(), P, 0, &t);
        if (status == 0)
            EXPECT_NEAR(dist(tr.at(t), P), want, 1e-9) << "k " << k;
        else
            EXPECT_EQ(status, -6) << "k " << k;
        failures += status != 0;
        EXPECT_EQ(mem.allocations(), mem.frees()) << "k " << k;
        if (mem.refusals() == 0)
            break;
    }
    EXPECT_GT(failures, 0);
}

// A spline of many spans keeps its span breaks off the stack: a refused
// block sends the search on to the global search, whose own refused work
// arrays are reported; a success is the nearest point, and nothing leaks.
TEST(ClosestPointMap, RefusedSpanBreaksOfALongSpline)
{
    std::vector<double> breaks;
    std::vector<std::vector<double>> pts;
    for (int i = 0; i <= 70; ++i) {
        breaks.push_back(i);
        pts.push_back({static_cast<double>(i), (i % 2) ? 1.0 : 0.0});
    }
    SplinePtr bs(clamped_spline(1, breaks, pts));
    const Truth tr = truth_of_spline(bs.get());
    const double P[2] = {40.3, 0.9};
    const Nearest want = brute_force_at(tr, P);
    double t = want.t + 0.2;
    ASSERT_EQ(rma_clspt_crv(bs.get(), P, 10, &t), 0);
    EXPECT_NEAR(t, want.t, 1e-9);
    int failures = 0;
    for (long k = 0; k < 20; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        t = want.t + 0.2;
        const int status = rma_clspt_crv(bs.get(), P, 10, &t);
        if (status == 0)
            EXPECT_NEAR(t, want.t, 1e-9) << "k " << k;
        else
            EXPECT_EQ(status, -2) << "k " << k;
        failures += status != 0;
        EXPECT_EQ(mem.allocations(), mem.frees()) << "k " << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << "k " << k;
        if (mem.refusals() == 0)
            break;
    }
    // With both refused, nothing answers.
    {
        KsCountingMemory mem;
        mem.refuse_allocations(true);
        t = want.t + 0.2;
        EXPECT_EQ(rma_clspt_crv(bs.get(), P, 10, &t), -2);
        EXPECT_EQ(rma_clspt_crv(bs.get(), P, 0, &t), -5);
    }
    EXPECT_EQ(failures, 0) << "a refused span-break block alone leaves the global search";
}

// A point beyond the end of an open cubic, from a start value inside and a
// step limit of 1 (raised to 5): the local search stops at the domain end,
// status 0, at either end.
TEST(ClosestPointMap, BeyondTheEndOfAnOpenCubic)
{
    SplinePtr bs(clamped_spline(3, {0, 1, 2.5, 4},
                                {{0, 0, 0}, {1, 1, 0}, {2, -1, 0.5}, {3, 1, 0}, {4, 0, 1},
                                 {5, 0, 0}}));
    ASSERT_EQ(ks_get_form_bs(bs.get()), 0);
    struct Case {
        double P[3];
        double start, want;
    };
    for (const Case &c : {Case{{7.0, 0.0, 0.0}, 3.7, 4.0}, Case{{-2.0, -0.5, 0.0}, 0.4, 0.0}}) {
        double t = c.start;
        EXPECT_EQ(rma_clspt_crv(bs.get(), c.P, 1, &t), 0) << c.start;
        EXPECT_EQ(t, c.want) << c.start;
        t = 2.0;
        EXPECT_EQ(rma_clspt_crv(bs.get(), c.P, 0, &t), 0);
        EXPECT_EQ(t, c.want);
    }
}

// Seeded random points against seeded random cubics of 20 control points
// (2-D and 3-D, uneven breaks): without a start value the answer's distance,
// by the independent evaluation, is the least one found by dense sampling
// and refinement of every sampled local minimum and both ends.
TEST(ClosestPointMap, RandomCubicsWithoutStartValueAreGlobal)
{
    std::mt19937 rng(37u);
    std::uniform_real_distribution<double> coord(-1.0, 1.0), probe(-1.6, 1.6),
        step(0.2, 1.5);
    for (int c = 0; c < 12; ++c) {
        const int dim = c % 3 == 0 ? 2 : 3;
        const int npts = 20;
        std::vector<double> breaks{step(rng) - 1.0};
        for (int i = 1; i <= npts - 3; ++i)
            breaks.push_back(breaks.back() + step(rng));
        std::vector<std::vector<double>> pts;
        for (int i = 0; i < npts; ++i) {
            std::vector<double> p;
            for (int e = 0; e < dim; ++e)
                p.push_back(coord(rng));
            pts.push_back(p);
        }
        SplinePtr bs(clamped_spline(3, breaks, pts));
        const Truth tr = truth_of_spline(bs.get());
        for (int k = 0; k < 25; ++k) {
            Point P(static_cast<size_t>(dim));
            for (auto &x : P)
                x = probe(rng);
            double want = std::min(dist(tr.at(tr.lo()), P.data()), dist(tr.at(tr.hi()), P.data()));
            want = std::min(want, brute_force(tr, P.data()));
            for (const Nearest &loc : local_minima(tr, P.data()))
                want = std::min(want, loc.d);
            double t = 0.5 * (tr.lo() + tr.hi());
            ASSERT_EQ(rma_clspt_crv(bs.get(), P.data(), 0, &t), 0) << "curve " << c << " probe " << k;
            EXPECT_GE(t, tr.lo());
            EXPECT_LE(t, tr.hi());
            EXPECT_NEAR(dist(tr.at(t), P.data()), want, 1e-9) << "curve " << c << " probe " << k;
        }
    }
}
