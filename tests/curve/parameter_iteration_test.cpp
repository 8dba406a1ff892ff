// Parameter iteration engines on splines and curves: the span rules seen
// through callbacks that record their calls, and real Newton iterations
// checked against dense sampling.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "cox_de_boor.h"
#include "curve/analysis/parameter_iteration.h"
#include "eval/span_location.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/spline/spline_record.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

namespace {

// A clamped cubic 2-D spline over the given breaks; the control points
// follow a wavy path so that the spline is no straight line.
ks_spline *wavy_cubic(const std::vector<double> &breaks)
{
    std::vector<std::vector<double>> pts;
    // A clamped cubic needs one control point for each span and three more. The breaks 0 to 5 make
    // five spans and so eight points.
    const int count = static_cast<int>(breaks.size()) - 1 + 3;
    for (int i = 0; i < count; ++i)
        pts.push_back({double(i), (i % 2 ? 1.0 : -0.5) * (1.0 + 0.1 * i)});
    return clamped_spline(3, breaks, pts);
}

// One call of a callback, with the span the spline's cursor selected.
struct Call {
    double t;
    double s, e;
};

// Copies the knot values out at the time of the call, because the cursor may have moved on by the
// time a test looks at the record.
Call seen(ks_spline *bs, double t) { return Call{t, *bs->node->t, *bs->node->next->t}; }

// Scripted callbacks for ks_bs_it.
struct Script {
    // step returns the parameter it proposes, and measure returns a residual that counts as
    // converged at 1 or less. The two error indices say which call, counted from 0, reports an
    // error; -1 matches no call.
    std::function<double(double)> step;
    std::function<double(double)> measure;
    std::vector<Call> steps, measures;
    int step_err_at = -1, measure_err_at = -1;
};

double script_step(ks_spline *bs, double t, void *data, int *err)
{
    Script *s = static_cast<Script *>(data);
    // The number of calls recorded so far is the index of this one. A failing call is still
    // recorded, so an error at index 1 leaves two entries.
    if (static_cast<int>(s->steps.size()) == s->step_err_at)
        *err = 1;
    s->steps.push_back(seen(bs, t));
    return s->step(t);
}

double script_measure(ks_spline *bs, double t, void *data, int *err)
{
    Script *s = static_cast<Script *>(data);
    if (static_cast<int>(s->measures.size()) == s->measure_err_at)
        *err = 1;
    s->measures.push_back(seen(bs, t));
    return s->measure(t);
}

std::vector<double> params(const std::vector<Call> &calls)
{
    std::vector<double> out;
    for (const Call &c : calls)
        out.push_back(c.t);
    return out;
}

// Every call saw its parameter inside the span its cursor selected.
void expect_on_span(const std::vector<Call> &calls)
{
    // Both ends are included, since a parameter on a knot may belong to the span before it or to
    // the one after it.
    for (const Call &c : calls) {
        EXPECT_LE(c.s, c.t) << "parameter " << c.t;
        EXPECT_LE(c.t, c.e) << "parameter " << c.t;
    }
}

// t is taken by reference because the engine writes its final parameter back through the pointer.
int run_bs_it(ks_spline *bs, double &t, Script &s, int max_iter, int extra_iter)
{
    return ks_bs_it(bs, &t, script_step, script_measure, &s, max_iter, extra_iter);
}

TEST(BsIt, FarProposalsClampThenCrossOneSpanPerTwoSteps)
{
    SplinePtr bs(wavy_cubic({0, 1, 2, 3, 4, 5}));
    Script s;
    s.step = [](double) { return 100.0; };
    s.measure = [](double) { return 10.0; };
    double t = 0.5;
    EXPECT_EQ(run_bs_it(bs.get(), t, s, 100, 0), 1);
    // From 0.5 the proposal 100 is cut back to the knot 1. The next step stays at 1 but moves to
    // the span [1, 2], and the one after it runs to 2. This repeats until the last knot is
    // reached.
    const std::vector<double> want = {0.5, 1, 1, 2, 2, 3, 3, 4, 4, 5};
    EXPECT_EQ(params(s.measures), want);
    // A crossing evaluates at the same value on the following span.
    ASSERT_EQ(s.measures.size(), want.size());
    // The even entries are the crossings, so the span seen there must start at the parameter
    // itself.
    for (size_t k = 2; k < want.size(); k += 2)
        EXPECT_EQ(s.measures[k].s, want[k]) << k;
    expect_on_span(s.measures);
    expect_on_span(s.steps);
    // On the last knot of an open spline the next outward proposal ends it.
    EXPECT_EQ(t, 5.0);
    // The cursor must stay on the last real span, [4, 5], and not run past it.
    EXPECT_EQ(*bs->node->next->t, 5.0);
}

// A cubic over [0, 3] with a double knot at 2: the span [2, 2] is empty.
ks_spline *double_knot_cubic()
{
    // The interior double knot is written out twice, and the end knots as often as the degree.
    // Nine knots then go with 9 - 3 + 1 = 7 control points.
    return make_spline(2, 3, {0, 0, 0, 1, 2, 2, 3, 3, 3},
                       {{0, 0}, {1, 1}, {2, -1}, {3, 1}, {4, 0}, {5, 1}, {6, 0}});
}

TEST(BsIt, EmptySpansAreSkippedBothWays)
{
    SplinePtr bs(double_knot_cubic());
    ASSERT_TRUE(bs);
    // Both directions have to jump over [2, 2]. The value 2 appears twice in either list, once on
    // each of the non-empty spans beside it.
    for (double dir : {1.0, -1.0}) {
        Script s;
        s.step = [dir](double) { return 100.0 * dir; };
        s.measure = [](double) { return 10.0; };
        double t = dir > 0 ? 0.5 : 2.5;
        EXPECT_EQ(run_bs_it(bs.get(), t, s, 100, 0), 1);
        if (dir > 0)
            EXPECT_EQ(params(s.measures), (std::vector<double>{0.5, 1, 1, 2, 2, 3}));
        else
            EXPECT_EQ(params(s.measures), (std::vector<double>{2.5, 2, 2, 1, 1, 0}));
        for (const Call &c : s.measures)
            EXPECT_LT(c.s, c.e) << "evaluated on an empty span at " << c.t;
    }
}

TEST(BsIt, StartOutsideTheDomainRestsOnItsEnd)
{
    SplinePtr bs(wavy_cubic({0, 1, 2}));
    for (double t0 : {7.0, -3.0}) {
        Script s;
        // The step repeats the outside start value. After the clamp to the end knot the first
        // proposal thus points outward again, which leaves a single evaluation.
        s.step = [t0](double) { return t0; }; // still pointing outward
        s.measure = [](double) { return 10.0; };
        double t = t0;
        EXPECT_EQ(run_bs_it(bs.get(), t, s, 10, 0), 1);
        // The first evaluation is on the end knot; the outward step ends it.
        ASSERT_EQ(s.measures.size(), 1u);
        EXPECT_EQ(s.measures[0].t, t0 > 0 ? 2.0 : 0.0);
        expect_on_span(s.measures);
        EXPECT_EQ(t, t0 > 0 ? 2.0 : 0.0);
    }
}

TEST(BsIt, ForwardCrossingRenewsTheBudget)
{
    SplinePtr bs(wavy_cubic({0, 1, 2, 3, 4, 5}));
    Script s;
    s.step = [](double) { return 100.0; };
    s.measure = [](double) { return 10.0; };
    double t = 0.5;
    // Reaching 5 from 0.5 takes nine steps, far more than the limit of 2. It works because each
    // span needs two, one to its end and one to cross, and the crossing starts the count again.
    EXPECT_EQ(run_bs_it(bs.get(), t, s, 2, 0), 1);
    EXPECT_EQ(t, 5.0);
}

TEST(BsIt, BackwardCrossingDoesNotRenewTheBudget)
{
    SplinePtr bs(wavy_cubic({0, 1, 2, 3, 4, 5}));
    Script s;
    s.step = [](double) { return -100.0; };
    s.measure = [](double) { return 10.0; };
    double t = 4.5;
    // Three steps are allowed and three are made: to the knot 4, across it, and on to 3. Going
    // forward, the crossing would have allowed more.
    EXPECT_EQ(run_bs_it(bs.get(), t, s, 3, 0), 1);
    EXPECT_EQ(params(s.measures), (std::vector<double>{4.5, 4, 4, 3}));
    EXPECT_EQ(t, 3.0);
    expect_on_span(s.measures);
}

TEST(BsIt, BelowTheFirstKnotOfAnOpenSplineEndsThere)
{
    SplinePtr bs(wavy_cubic({0, 1, 2}));
    Script s;
    s.step = [](double) { return -100.0; };
    s.measure = [](double) { return 10.0; };
    double t = 1.5;
    // The limit of 50 is far from used up. What ends the iteration is the outward proposal made on
    // the first knot.
    EXPECT_EQ(run_bs_it(bs.get(), t, s, 50, 0), 1);
    EXPECT_EQ(params(s.measures), (std::vector<double>{1.5, 1, 1, 0}));
    EXPECT_EQ(t, 0.0);
}

TEST(BsIt, ClosedSplineWrapsToTheOtherEnd)
{
    // A closed cubic: first and last control points coincide.
    std::vector<std::vector<double>> pts = {{0, 0}, {1, 1}, {2, 0}, {1, -1}, {0, 0}};
    SplinePtr bs(clamped_spline(3, {0, 1, 2}, pts));
    // The wrap depends on the form value of the spline and not on the equal end points alone, so
    // the test sets it and makes sure that it took.
    ks_set_form_bs_value(bs.get(), 1);
    ASSERT_GT(ks_get_form_bs(bs.get()), 0);
    {
        Script s;
        s.step = [](double) { return 100.0; };
        s.measure = [](double) { return 10.0; };
        double t = 1.5;
        EXPECT_EQ(run_bs_it(bs.get(), t, s, 6, 0), 1);
        const std::vector<double> m = params(s.measures);
        ASSERT_GE(m.size(), 4u);
        EXPECT_EQ(m[1], 2.0); // clamped on the last knot
        EXPECT_EQ(m[2], 0.0); // reappears on the first knot
        EXPECT_EQ(s.measures[2].s, 0.0);
        EXPECT_EQ(m[3], 1.0);
        expect_on_span(s.measures);
    }
    {
        Script s;
        s.step = [](double) { return -100.0; };
        s.measure = [](double) { return 10.0; };
        double t = 0.5;
        // Two steps suffice here: from 0.5 to the first knot, then to the last knot at the other
        // end. The cursor has to follow to the span that ends at 2.
        EXPECT_EQ(run_bs_it(bs.get(), t, s, 2, 0), 1);
        EXPECT_EQ(params(s.measures), (std::vector<double>{0.5, 0, 2}));
        EXPECT_EQ(t, 2.0);
        EXPECT_EQ(*bs->node->next->t, 2.0);
    }
}

TEST(BsIt, AlternatingProposalsAreBisected)
{
    SplinePtr bs(wavy_cubic({0, 10}));
    Script s;
    // Overshooting steps about the root 2.5.
    s.step = [](double e) { return 2.5 - 1.5 * (e - 2.5); };
    // Dividing by 1e-6 makes a residual of 1 mean a distance of 1e-6 from the root.
    s.measure = [](double t) { return std::fabs(t - 2.5) / 1e-6; };
    double t = 2.0;
    EXPECT_EQ(run_bs_it(bs.get(), t, s, 200, 0), 0);
    const std::vector<double> m = params(s.measures);
    ASSERT_GE(m.size(), 4u);
    EXPECT_EQ(m[1], 3.25);
    EXPECT_EQ(m[2], 0.5 * (2.0 + 3.25)); // both brackets set: the midpoint
    EXPECT_NEAR(t, 2.5, 1e-6);
    // Without bisection the overshoot would grow without end.
    for (double x : m)
        EXPECT_LE(std::fabs(x - 2.5), 1.0);
}

TEST(BsIt, ExtraIterLimitsRefinementAfterConvergence)
{
    SplinePtr bs(wavy_cubic({0, 4}));
    for (int extra : {0, 2}) {
        Script s;
        // Each step halves the distance to 2, starting from 2. After eleven steps it is 2 / 2048,
        // just below the 0.001 at which the residual drops under 1.
        s.step = [](double e) { return 0.5 * (e + 2.0); };
        s.measure = [](double t) { return std::fabs(t - 2.0) * 1000.0; };
        double t = 0.0;
        EXPECT_EQ(run_bs_it(bs.get(), t, s, 100, extra), 0);
        size_t first_ok = 0;
        while (first_ok < s.measures.size() && std::fabs(s.measures[first_ok].t - 2.0) * 1000.0 >= 1.0)
            ++first_ok;
        ASSERT_LT(first_ok, s.measures.size());
        // Once converged, the engine makes extra + 1 further evaluations: one for 0 and three for
        // 2. The residual keeps falling, so t is the last parameter measured.
        EXPECT_EQ(s.measures.size() - 1 - first_ok, static_cast<size_t>(extra + 1)) << extra;
        EXPECT_EQ(t, s.measures.back().t);
    }
}

TEST(BsIt, GrowingMeasureAfterConvergenceKeepsTheBetterParameter)
{
    SplinePtr bs(wavy_cubic({0, 1, 2, 3, 4}));
    Script s;
    s.step = [](double e) { return e + 0.0005; };
    s.measure = [](double t) { return std::fabs(t - 2.0) * 1000.0; };
    // The start has residual 0.4 and so is converged already. The next two evaluations at 2 give
    // 0, then 2.0005 gives 0.5. The growth ends the refinement, and the parameter before it is
    // returned.
    double t = 1.9996;
    EXPECT_EQ(run_bs_it(bs.get(), t, s, 100, 5), 0);
    ASSERT_EQ(s.measures.size(), 4u); // 1.9996, 2 (clamped on the knot), 2 (crossed), 2.0005
    EXPECT_EQ(s.measures[1].t, 2.0);
    EXPECT_NEAR(s.measures[3].t, 2.0005, 1e-15);
    EXPECT_EQ(t, 2.0);
    // The span hint goes back to where the rejected step started.
    EXPECT_EQ(*bs->node->t, 2.0);
}

TEST(BsIt, MaxIterZeroMakesNoStep)
{
    SplinePtr bs(wavy_cubic({0, 1, 2}));
    // With no steps allowed the answer rests on the single evaluation: 0.5 counts as converged and
    // 7 does not. The three extra iterations do not lead to a step either.
    for (double g : {0.5, 7.0}) {
        Script s;
        s.step = [](double) { return 1.7; };
        s.measure = [g](double) { return g; };
        double t = 0.25;
        EXPECT_EQ(run_bs_it(bs.get(), t, s, 0, 3), g <= 1 ? 0 : 1);
        EXPECT_TRUE(s.steps.empty());
        EXPECT_EQ(s.measures.size(), 1u);
        EXPECT_EQ(t, 0.25);
    }
}

TEST(BsIt, CallbackErrorsAnswerMinusOneAndLeaveT)
{
    SplinePtr bs(wavy_cubic({0, 1, 2}));
    {
        Script s;
        s.step = [](double) { return 1.7; };
        s.measure = [](double) { return 5.0; };
        s.measure_err_at = 0;
        double t = 0.25;
        EXPECT_EQ(run_bs_it(bs.get(), t, s, 10, 0), -1);
        EXPECT_TRUE(s.steps.empty());
        EXPECT_EQ(t, 0.25);
    }
    {
        Script s;
        s.step = [](double) { return 1.7; };
        s.measure = [](double) { return 5.0; };
        // The second step fails after the first has already moved the iteration to the knot 1. The
        // caller's t must still hold its start value.
        s.step_err_at = 1;
        double t = 0.25;
        EXPECT_EQ(run_bs_it(bs.get(), t, s, 10, 0), -1);
        EXPECT_EQ(s.steps.size(), 2u);
        EXPECT_EQ(t, 0.25);
    }
    {
        Script s;
        s.step = [](double) { return 1.7; };
        s.measure = [](double) { return 5.0; };
        // The third evaluation is the one at the crossing of knot 1, so the engine is on another
        // span by then and t is still unchanged.
        s.measure_err_at = 2;
        double t = 0.25;
        EXPECT_EQ(run_bs_it(bs.get(), t, s, 10, 0), -1);
        EXPECT_EQ(t, 0.25);
    }
}

TEST(BsIt, RefusesMissingArguments)
{
    SplinePtr bs(wavy_cubic({0, 1, 2}));
    Script s;
    s.step = [](double) { return 1.0; };
    s.measure = [](double) { return 0.0; };
    double t = 0.5;
    EXPECT_EQ(ks_bs_it(nullptr, &t, script_step, script_measure, &s, 5, 0), -1);
    EXPECT_EQ(ks_bs_it(bs.get(), nullptr, script_step, script_measure, &s, 5, 0), -1);
    EXPECT_EQ(ks_bs_it(bs.get(), &t, nullptr, script_measure, &s, 5, 0), -1);
    EXPECT_EQ(ks_bs_it(bs.get(), &t, script_step, nullptr, &s, 5, 0), -1);
    // A NaN start is refused like a null pointer, before either callback runs.
    double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ks_bs_it(bs.get(), &nan, script_step, script_measure, &s, 5, 0), -1);
    EXPECT_TRUE(s.measures.empty());
    EXPECT_TRUE(s.steps.empty());
}

// ---------------------------------------------------------------- Newton

// Points and derivatives of a non-rational spline from the Cox-de Boor
// recursion, independent of the kernel's evaluators.
struct Truth {
    CoxDeBoor basis;
    std::vector<std::vector<double>> pts;
    double a, b;
    explicit Truth(const ks_spline *bs)
        : basis(spline_knots(bs), bs->m), pts(control_points(bs)), a(*bs->node0->t),
          b(*bs->noden->t)
    {
    }
    // k-th derivative of N(i, p) at x.
    double dN(int i, int p, int k, double x) const
    {
        if (k == 0)
            return basis.N(i, p, x);
        const std::vector<double> &t = basis.t;
        double v = 0.0;
        // The derivative of a basis function is the difference of two functions of one degree
        // less, each scaled by p over the length of its support. A support of length 0 belongs to
        // a function that vanishes, so its term is dropped instead of dividing by 0.
        const double d1 = t[i + p] - t[i], d2 = t[i + p + 1] - t[i + 1];
        if (d1 > 0)
            v += p / d1 * dN(i, p - 1, k - 1, x);
        if (d2 > 0)
            v -= p / d2 * dN(i + 1, p - 1, k - 1, x);
        return v;
    }
    std::vector<double> D(int k, double x) const
    {
        // The last knot lies outside the half-open supports, where the basis functions would sum
        // to 0. The parameter is therefore moved to the next double below b, which changes the
        // point by no more than rounding.
        x = std::fmin(std::fmax(x, a), std::nextafter(b, a)); // half-open supports
        std::vector<double> P(pts[0].size(), 0.0);
        for (size_t i = 0; i < pts.size(); ++i) {
            const double w = dN(static_cast<int>(i), basis.m, k, x);
            for (size_t e = 0; e < P.size(); ++e)
                P[e] += w * pts[i][e];
        }
        return P;
    }
};

// Shared state of the two callbacks below. The truth is borrowed and has to outlive the iteration.
struct Foot {
    const Truth *truth;
    double P[2];
    double correction = 0.0;
};

// Newton on f(t) = C'(t) . (C(t) - P): the measure solves and leaves the
// correction for the step.
double foot_measure(ks_spline *, double t, void *data, int *)
{
    Foot *f = static_cast<Foot *>(data);
    const auto C = f->truth->D(0, t), C1 = f->truth->D(1, t), C2 = f->truth->D(2, t);
    const double r[2] = {C[0] - f->P[0], C[1] - f->P[1]};
    // g is half the derivative of the squared distance to P, and dg is the derivative of g. A foot
    // point is a zero of g.
    const double g = C1[0] * r[0] + C1[1] * r[1];
    const double dg = C1[0] * C1[0] + C1[1] * C1[1] + C2[0] * r[0] + C2[1] * r[1];
    // Where dg is not positive, a Newton step could run to a point of greatest distance. A fixed
    // step of 0.1 against the sign of g goes towards smaller distances instead.
    f->correction = dg > 0 ? -g / dg : (g > 0 ? -0.1 : 0.1);
    // Dividing g by the speed gives the part of the offset along the tangent, a length that does
    // not depend on the parametrisation. In units of 1e-10, a residual of 1 means 1e-10.
    return std::fabs(g) / std::sqrt(C1[0] * C1[0] + C1[1] * C1[1]) / 1e-10;
}

double foot_step(ks_spline *, double t, void *data, int *)
{
    // Relies on foot_measure having been called last at this same t, since the correction belongs
    // to that parameter.
    return t + static_cast<Foot *>(data)->correction;
}

TEST(BsIt, NewtonFootOnACubicMatchesDenseSampling)
{
    SplinePtr bs(wavy_cubic({0, 1, 2, 3, 4, 5, 6}));
    const Truth truth(bs.get());
    // Points a little off the curve along its normal at a few parameters.
    std::vector<std::vector<double>> points;
    for (double t0 : {0.7, 2.4, 3.6, 5.3}) {
        const auto C = truth.D(0, t0), C1 = truth.D(1, t0);
        const double l = std::hypot(C1[0], C1[1]);
        // (-C1[1], C1[0]) / l is the unit normal to the left of the curve, so each point lies 0.15
        // from the curve point it was built on. Another stretch of the curve may be nearer, hence
        // the search below.
        points.push_back({C[0] - 0.15 * C1[1] / l, C[1] + 0.15 * C1[0] / l});
    }
    for (const auto &P : points) {
        // The truth: the nearest of 20001 samples, refined by a ternary search
        // about it.
        auto dist = [&](double x) {
            const auto C = truth.D(0, x);
            return std::hypot(C[0] - P[0], C[1] - P[1]);
        };
        double best_t = 0, best_d = 1e300;
        const int N = 20000;
        for (int k = 0; k <= N; ++k) {
            const double x = 6.0 * k / N;
            const double d = dist(x);
            if (d < best_d) {
                best_d = d;
                best_t = x;
            }
        }
        // The samples are 0.0003 apart. The search interval reaches one sample to either side of
        // the best one and is cut at the ends of the domain.
        double lo = std::fmax(0.0, best_t - 6.0 / N), hi = std::fmin(6.0, best_t + 6.0 / N);
        for (int k = 0; k < 200; ++k) {
            // Each pass drops the outer third next to the worse of the two inner points. The
            // comparison appears twice in the assignment, first to choose which end moves and then
            // where it moves to.
            const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
            (dist(a) < dist(b) ? hi : lo) = dist(a) < dist(b) ? b : a;
        }
        best_t = 0.5 * (lo + hi);
        best_d = dist(best_t);
        Foot f{&truth, {P[0], P[1]}};
        // Start a few spans away from the foot so that the iteration crosses.
        double t = best_t < 3 ? best_t + 1.2 : best_t - 1.2;
        ks_find_cnode(t, bs.get());
        const int r = ks_bs_it(bs.get(), &t, foot_step, foot_measure, &f, 50, 2);
        // Near the ends of the domain the nearest point need not be a zero of g, so such points
        // are left out.
        if (best_t > 0.01 && best_t < 5.99) {
            EXPECT_EQ(r, 0) << P[0] << "," << P[1];
            // The distance is flat around its minimum, so comparing distances fixes the parameter
            // just to about the square root of the rounding error. The distance itself can be held
            // to 1e-12.
            EXPECT_NEAR(t, best_t, 1e-7) << P[0] << "," << P[1];
            const auto C = truth.D(0, t);
            EXPECT_LE(std::hypot(C[0] - P[0], C[1] - P[1]), best_d + 1e-12);
            (void)C;
            EXPECT_LE(*bs->node->t, t);
            EXPECT_GE(*bs->node->next->t, t);
        }
    }
}

// ------------------------------------------------------ ks_gen_iter_crv

struct CrvScript {
    // step writes its proposals into the _new arrays of the record, and the value returned by
    // merit is stored in the record by crv_merit. An entry of merits holds the spline parameters
    // first, then the curve parameters.
    std::function<void(ks_gen_iter_crv_rec *)> step;
    std::function<double(ks_gen_iter_crv_rec *)> merit;
    std::vector<std::vector<double>> merits; // parameters seen by merit_fn
    int steps = 0;
    int merit_err_at = -1;
};

void crv_step(ks_gen_iter_crv_rec *rec)
{
    CrvScript *s = static_cast<CrvScript *>(rec->data);
    ++s->steps;
    s->step(rec);
}

void crv_merit(ks_gen_iter_crv_rec *rec)
{
    CrvScript *s = static_cast<CrvScript *>(rec->data);
    if (static_cast<int>(s->merits.size()) == s->merit_err_at)
        rec->err = 1;
    std::vector<double> seen_t;
    for (int i = 0; i < rec->n_bs; ++i) {
        seen_t.push_back(rec->t_bs[i]);
        EXPECT_LE(*rec->bs[i]->node->t, rec->t_bs[i]);
        EXPECT_GE(*rec->bs[i]->node->next->t, rec->t_bs[i]);
    }
    for (int i = 0; i < rec->n_crv; ++i) {
        seen_t.push_back(rec->t_crv[i]);
        // A curve has two cursors, the current spline and the current span within it. Both must
        // already fit the parameter when the merit is evaluated.
        const ks_spline *b = rec->crv[i]->bs;
        EXPECT_LE(*b->node->t, rec->t_crv[i]);
        EXPECT_GE(*b->node->next->t, rec->t_crv[i]);
    }
    s->merits.push_back(seen_t);
    rec->merit = s->merit(rec);
}

ks_gen_iter_crv_rec crv_rec(CrvScript &s)
{
    // Clearing the record gives counts of 0 and null pointers, so a test fills in just what it
    // uses. The record keeps a pointer to s, which has to live as long as the record is used.
    ks_gen_iter_crv_rec rec = {};
    rec.step_fn = crv_step;
    rec.merit_fn = crv_merit;
    rec.data = &s;
    rec.max_iter = 20;
    rec.extra_iter = 2;
    return rec;
}

TEST(GenIterCrv, EmptySpansAreSkipped)
{
    SplinePtr bs(double_knot_cubic());
    CrvScript s;
    s.step = [](ks_gen_iter_crv_rec *r) { r->t_bs_new[0] = 100.0; };
    // The merit falls as t grows, so moving forward counts as an improvement and is not cut back.
    s.merit = [](ks_gen_iter_crv_rec *r) { return 10.0 - r->t_bs[0]; };
    ks_gen_iter_crv_rec rec = crv_rec(s);
    rec.n_bs = 1;
    rec.bs[0] = bs.get();
    rec.t_bs[0] = 0.5;
    rec.max_iter = 10;
    EXPECT_EQ(ks_gen_iter_crv(&rec), 1);
    std::vector<double> seen_t;
    for (const auto &m : s.merits)
        seen_t.push_back(m[0]);
    // The start and ten more evaluations make eleven. The last knot does not end this iteration as
    // it does in ks_bs_it: the clamped proposal is evaluated at 3 again and again.
    EXPECT_EQ(seen_t, (std::vector<double>{0.5, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3}));
    EXPECT_LT(*bs->node->t, *bs->node->next->t);
}

TEST(GenIterCrv, WorseTrialsAreHalvedWhileTheFractionExceedsATenth)
{
    SplinePtr bs(wavy_cubic({0, 10}));
    CrvScript s;
    s.step = [](ks_gen_iter_crv_rec *r) { r->t_bs_new[0] = 6.0; };
    // A constant merit means that no trial improves on the start, and an equal value is enough to
    // have the step halved.
    s.merit = [](ks_gen_iter_crv_rec *) { return 5.0; };
    ks_gen_iter_crv_rec rec = crv_rec(s);
    rec.n_bs = 1;
    rec.bs[0] = bs.get();
    rec.t_bs[0] = 2.0;
    rec.max_iter = 1;
    rec.extra_iter = 5;
    EXPECT_EQ(ks_gen_iter_crv(&rec), 1);
    std::vector<double> seen_t;
    for (const auto &m : s.merits)
        seen_t.push_back(m[0]);
    // The full step goes from 2 to 6. Halving gives the fractions 1/2, 1/4, 1/8 and 1/16, that is
    // 4, 3, 2.5 and 2.25. 1/8 is still above 0.1 and is halved once more, 1/16 is not. The five
    // trials fit into max_iter = 1, so the halvings do not count as steps.
    EXPECT_EQ(seen_t, (std::vector<double>{2, 6, 4, 3, 2.5, 2.25}));
    EXPECT_EQ(rec.t_bs[0], 2.25); // at a fraction of 0.1 or less the worse trial stands
}

TEST(GenIterCrv, MaxIterZeroAnswersZeroWhateverTheResidual)
{
    SplinePtr bs(wavy_cubic({0, 10}));
    CrvScript s;
    s.step = [](ks_gen_iter_crv_rec *r) { r->t_bs_new[0] = 6.0; };
    s.merit = [](ks_gen_iter_crv_rec *) { return 100.0; };
    ks_gen_iter_crv_rec rec = crv_rec(s);
    rec.n_bs = 1;
    rec.bs[0] = bs.get();
    rec.t_bs[0] = 2.0;
    rec.max_iter = 0;
    // With no steps allowed the answer is 0 even for a residual of 100, where ks_bs_it would
    // answer 1. Here 0 does not tell that the iteration converged.
    EXPECT_EQ(ks_gen_iter_crv(&rec), 0);
    EXPECT_EQ(s.steps, 0);
    EXPECT_EQ(s.merits.size(), 1u);
}

TEST(GenIterCrv, ErrorInTheFirstEvaluation)
{
    SplinePtr bs(wavy_cubic({0, 10}));
    CrvScript s;
    s.step = [](ks_gen_iter_crv_rec *r) { r->t_bs_new[0] = 6.0; };
    s.merit = [](ks_gen_iter_crv_rec *) { return 100.0; };
    // The callback reports the error in its very first call, so the engine has to give up before
    // it asks for a step.
    s.merit_err_at = 0;
    ks_gen_iter_crv_rec rec = crv_rec(s);
    rec.n_bs = 1;
    rec.bs[0] = bs.get();
    rec.t_bs[0] = 2.0;
    rec.err = 7;
    EXPECT_EQ(ks_gen_iter_crv(&rec), -1);
    EXPECT_NE(rec.err, 0);
    EXPECT_EQ(s.steps, 0);
}

TEST(GenIterCrv, RefusesCountsBeyondItsArraysAndMissingObjects)
{
    SplinePtr bs(wavy_cubic({0, 10}));
    struct Case {
        int n_bs, n_crv;
        bool null_spline, null_step;
    };
    // The cases are a count of 11 or below 0 for splines and for curves, a null spline, a missing
    // step callback and a null curve. The last works because crv_rec leaves the curve pointers
    // null.
    const Case cases[] = {{11, 0, false, false}, {0, 11, false, false}, {-1, 0, false, false},
                          {0, -3, false, false}, {1, 0, true, false},   {1, 0, false, true},
                          {0, 1, false, false}};
    for (const Case &c : cases) {
        CrvScript s;
        s.step = [](ks_gen_iter_crv_rec *) {};
        s.merit = [](ks_gen_iter_crv_rec *) { return 0.0; };
        ks_gen_iter_crv_rec rec = crv_rec(s);
        rec.n_bs = c.n_bs;
        rec.n_crv = c.n_crv; // the last case: a null curve
        // Fills the arrays up to their real size whatever the count says, so the case with 11
        // splines is refused for its count and not for a null entry.
        for (int i = 0; i < KS_GEN_ITER_CRV_MAX; ++i) {
            rec.bs[i] = c.null_spline ? nullptr : bs.get();
            rec.t_bs[i] = 1.0;
        }
        if (c.null_step)
            rec.step_fn = nullptr;
        EXPECT_EQ(ks_gen_iter_crv(&rec), -1) << c.n_bs << " " << c.n_crv;
        EXPECT_NE(rec.err, 0);
        EXPECT_TRUE(s.merits.empty());
        EXPECT_EQ(s.steps, 0);
    }
    EXPECT_EQ(ks_gen_iter_crv(nullptr), -1);
}

TEST(GenIterCrv, AcceptsItsFullArrays)
{
    // Owns the splines, since the record holds plain pointers to them.
    std::vector<SplinePtr> splines;
    CrvScript s;
    s.step = [](ks_gen_iter_crv_rec *r) {
        for (int i = 0; i < r->n_bs; ++i)
            r->t_bs_new[i] = 0.5 * (r->t_bs[i] + 3.0);
    };
    // The merit is that of the worst spline, so convergence means that every parameter is within
    // 1e-9 of 3. Halving the first distance of 3 takes 32 steps to get there, besides those spent
    // at knots.
    s.merit = [](ks_gen_iter_crv_rec *r) {
        double m = 0;
        for (int i = 0; i < r->n_bs; ++i)
            m = std::fmax(m, std::fabs(r->t_bs[i] - 3.0) / 1e-9);
        return m;
    };
    ks_gen_iter_crv_rec rec = crv_rec(s);
    rec.n_bs = KS_GEN_ITER_CRV_MAX;
    rec.max_iter = 100;
    for (int i = 0; i < KS_GEN_ITER_CRV_MAX; ++i) {
        splines.emplace_back(wavy_cubic({0, 1, 2, 3, 4, 5}));
        rec.bs[i] = splines.back().get();
        rec.t_bs[i] = 0.1 * i;
    }
    EXPECT_EQ(ks_gen_iter_crv(&rec), 0);
    for (int i = 0; i < KS_GEN_ITER_CRV_MAX; ++i)
        EXPECT_NEAR(rec.t_bs[i], 3.0, 1e-9);
}

TEST(GenIterCrv, ExtraTrialsCountOnlyOnceConverged)
{
    SplinePtr bs(wavy_cubic({0, 10}));
    CrvScript s;
    // The distance to 3 runs through 2, 1, 0.5, 0.25, 0.125 and 0.0625. The last gives the merit
    // 0.625, so the sixth evaluation is the first one below 1.
    s.step = [](ks_gen_iter_crv_rec *r) { r->t_bs_new[0] = 0.5 * (r->t_bs[0] + 3.0); };
    s.merit = [](ks_gen_iter_crv_rec *r) { return std::fabs(r->t_bs[0] - 3.0) * 10.0; };
    ks_gen_iter_crv_rec rec = crv_rec(s);
    rec.n_bs = 1;
    rec.bs[0] = bs.get();
    rec.t_bs[0] = 1.0;
    rec.max_iter = 100;
    rec.extra_iter = 2;
    EXPECT_EQ(ks_gen_iter_crv(&rec), 0);
    size_t first_ok = 0;
    while (std::fabs(s.merits[first_ok][0] - 3.0) * 10.0 >= 1.0)
        ++first_ok;
    // Exactly extra_iter evaluations follow the first converged one, whereas ks_bs_it makes one
    // more than that.
    EXPECT_EQ(s.merits.size() - 1 - first_ok, 2u);
}

// A curve of two cubic splines over [0, 2] and [2, 4], joined end to start.
ks_curve *two_spline_curve()
{
    ks_spline *a = clamped_spline(3, {0, 1, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 0}});
    ks_spline *b = clamped_spline(3, {2, 3, 4}, {{4, 0}, {5, -1}, {6, -1}, {7, -1}, {8, 0}});
    ks_curve *c = ks_bld_crv(2);
    // next and prev close the two splines into a ring, so b is followed by a again. Both share the
    // knot 2 and the point (4, 0), which lets a parameter pass from one to the other.
    a->next = a->prev = b;
    b->next = b->prev = a;
    // bs0 marks the first spline and bs the current one; both start on a.
    c->bs0 = c->bs = a;
    c->nbs = 2;
    return c;
}

TEST(GenIterCrv, CurveParameterPassesIntoTheNextSplineOnlyWhenItMayWrap)
{
    for (int wrap : {1, 0}) {
        CurvePtr crv(two_spline_curve());
        CrvScript s;
        s.step = [](ks_gen_iter_crv_rec *r) { r->t_crv_new[0] = 3.5; };
        // The factor 10 makes a merit of 1 mean a distance of 0.1, which is the tolerance used for
        // the parameter below.
        s.merit = [](ks_gen_iter_crv_rec *r) { return std::fabs(r->t_crv[0] - 3.5) * 10.0; };
        ks_gen_iter_crv_rec rec = crv_rec(s);
        rec.n_crv = 1;
        rec.crv[0] = crv.get();
        rec.crv_wrap[0] = wrap;
        rec.t_crv[0] = 0.5;
        rec.max_iter = 30;
        rec.extra_iter = 2;
        const int r = ks_gen_iter_crv(&rec);
        if (wrap) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(crv->bs, crv->bs0->next);
            EXPECT_NEAR(rec.t_crv[0], 3.5, 0.1);
        } else {
            // Without the wrap the parameter stops at 2, the end of the first spline. The merit
            // there is 1.5 * 10 = 15, so the answer is 1 and the current spline is unchanged.
            EXPECT_EQ(r, 1);
            EXPECT_EQ(crv->bs, crv->bs0);
            EXPECT_EQ(rec.t_crv[0], 2.0);
        }
    }
}

} // namespace
