// Compatible fits of several splines: to splines, to the paths of trimming
// edges and to point sequences.  Results are checked against the targets
// themselves (closest distances found by dense sampling), never against the
// fit's own samples.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "fit/compatible_fits.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology_fixtures.h"

namespace {

// Supplies mem, the counting memory that sweep_refusals arms to refuse allocations.
struct CompatibleFits : BalancedMemoryTest {};

using Pt = std::vector<double>;

// Starts the point as NaN, so that an evaluation that writes nothing can't pass for a real
// position. dim has to match the curve's own dimension, because the buffer holds exactly dim
// values.
Pt eval(ks_ob *ob, double t, int dim)
{
    Pt P(static_cast<size_t>(dim), NAN);
    EXPECT_GE(ks_eval1_0(t, ob, P.data()), 0);
    return P;
}

double dist(const Pt &a, const Pt &b)
{
    // Runs over the coordinates of a, so b needs at least as many. A NaN in either point makes the
    // result NaN, which closest_distance then never accepts as a minimum.
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// Distance from X to the curve ob over [t0, t1]: the best of 2000 samples,
// then a golden-section search around it.
double closest_distance(ks_ob *ob, double t0, double t1, const Pt &X)
{
    const int N = 2000;
    const int dim = static_cast<int>(X.size());
    int best = 0;
    // Stays infinite if no sample gives a usable distance. Since std::min at the end keeps its
    // first argument when the second is NaN, a failed evaluation comes back as an infinite
    // distance and breaks the tolerance checks instead of passing them.
    double bd = std::numeric_limits<double>::infinity();
    for (int i = 0; i <= N; ++i) {
        const double d = dist(eval(ob, t0 + (t1 - t0) * i / N, dim), X);
        if (d < bd) {
            bd = d;
            best = i;
        }
    }
    // Brackets the minimum by the neighbours of the best sample, clamped to the ends of the range.
    // On [0, 2] a step is 0.001: best = 500 gives [0.499, 0.501], and best = 0 gives [0, 0.001].
    double a = t0 + (t1 - t0) * std::max(best - 1, 0) / N, b = t0 + (t1 - t0) * std::min(best + 1, N) / N;
    const double g = 0.5 * (std::sqrt(5.0) - 1);
    // Each pass keeps about 0.618 of the bracket, so 80 passes shrink it by a factor near 2e-17,
    // down to the resolution of a double.
    for (int it = 0; it < 80; ++it) {
        const double c = b - g * (b - a), d = a + g * (b - a);
        if (dist(eval(ob, c, dim), X) < dist(eval(ob, d, dim), X))
            b = d;
        else
            a = c;
    }
    // The best sample stays a candidate, so the refinement can lower the result but never raise
    // it.
    return std::min(bd, dist(eval(ob, 0.5 * (a + b), dim), X));
}

// Largest closest distance of 200 points of the fit to the target.
double deviation(ks_spline *fit, ks_ob *target, double t0, double t1)
{
    // The fit is walked over its own domain, which usually differs from [t0, t1]. Only shape is
    // compared: a fit that runs backwards or at another speed along the target still scores zero.
    // Direction and end points therefore need separate checks in the tests.
    const auto d = distinct_domain_knots(fit);
    const int dim = fit->dim;
    double worst = 0;
    for (int i = 0; i < 200; ++i) {
        const double u = d.front() + (d.back() - d.front()) * i / 199.0;
        // Each of the 200 points costs 2162 evaluations of the target (2001 samples, 160 in the
        // search, one at the end), so one call makes over 430000. Raising either count slows the
        // tests in proportion.
        worst = std::max(worst, closest_distance(target, t0, t1, eval(fit, u, dim)));
    }
    return worst;
}

// Arc length of ob over [t0, t1] by a fine polygon.
double arc_length(ks_ob *ob, double t0, double t1, int dim)
{
    // Chords never exceed the arc they span, so the sum approaches the true length from below.
    double L = 0;
    Pt prev = eval(ob, t0, dim);
    for (int i = 1; i <= 20000; ++i) {
        Pt P = eval(ob, t0 + (t1 - t0) * i / 20000.0, dim);
        L += dist(P, prev);
        prev = P;
    }
    return L;
}

// A planar cubic arc from (0, 0, 0) to (3, 0, 1) bulging in y, on [0, 2].
ks_spline *arc3() { return clamped_spline(3, {0, 2}, {{0, 0, 0}, {1, 1.5, 0.2}, {2, 1.5, 0.8}, {3, 0, 1}}); }
// A straight line of length 2 along x at y = 2, on [5, 6].
ks_spline *line3() { return clamped_spline(1, {5, 6}, {{0, 2, 0}, {2, 2, 0}}); }

void free_all(std::vector<ks_spline *> v)
{
    // s is a copy of the pointer, so the caller's array still holds the old addresses afterwards.
    // Call it last, and only for splines the fit allocated: those held by a SplinePtr are released
    // by it. Null entries are skipped.
    for (ks_spline *s : v)
        if (s)
            ks_db_bs(&s);
}

TEST_F(CompatibleFits, SplinesOfTwoLengthsShareKnotsOnTheMeanLength)
{
    SplinePtr a(arc3()), b(line3());
    ks_spline *in[2] = {a.get(), b.get()};
    // Null entries ask the fit to allocate its results, which the test then has to free. Passing
    // existing splines instead makes it refit those in place, as StartSplinesAreRefittedInPlace
    // shows.
    ks_spline *out[2] = {nullptr, nullptr};
    const double tol = 1e-3;
    ASSERT_EQ(ks_bs_cmp_lsq_fit_bs(2, in, tol, 3, out), 0);
    ASSERT_NE(out[0], nullptr);
    ASSERT_NE(out[1], nullptr);
    EXPECT_EQ(spline_knots(out[0]), spline_knots(out[1]));
    EXPECT_EQ(out[0]->m, 3);
    // The line needs no measuring: it runs from x = 0 to x = 2, whatever its parameter range [5,
    // 6].
    const double L0 = arc_length(a.get(), 0, 2, 3), L1 = 2.0;
    const auto d = distinct_domain_knots(out[0]);
    // The common domain starts at 0 although the second input starts at 5, so the results don't
    // inherit the inputs' parameters.
    EXPECT_EQ(d.front(), 0.0);
    // The samples' chord length falls short of the arc by far less than this.
    EXPECT_NEAR(d.back(), 0.5 * (L0 + L1), 1e-3 * L0);
    // Each target is searched over its own parameter range. The factor leaves one percent of
    // headroom over tol, here 1.01e-3.
    EXPECT_LE(deviation(out[0], a.get(), 0, 2), tol * 1.01);
    EXPECT_LE(deviation(out[1], b.get(), 5, 6), tol * 1.01);
    // Ends held exactly.
    expect_near_all(eval(out[0], d.front(), 3), {0, 0, 0}, 1e-9);
    // deviation ignores direction and end points, so the ends are compared by position, and far
    // more tightly than tol.
    expect_near_all(eval(out[0], d.back(), 3), {3, 0, 1}, 1e-9);
    expect_near_all(eval(out[1], d.back(), 3), {2, 2, 0}, 1e-9);
    free_all({out[0], out[1]});
}

TEST_F(CompatibleFits, KnotsAddedForTheMiddleTargetReachTheOthers)
{
    // Two lines need one span; the wavy middle target needs more, and the
    // first line is fitted again on the common knots.
    SplinePtr l0(clamped_spline(1, {0, 1}, {{0, 0, 0}, {3, 0, 0}}));
    // Three spans with control points swinging between y = 0 and y = 2, which a single cubic span
    // can't follow to 1e-4.
    SplinePtr wave(clamped_spline(3, {0, 1, 2, 3}, {{0, 1, 0}, {0.6, 2, 0}, {1.2, 0, 0.5}, {1.8, 2, 0}, {2.4, 0, 0.3}, {3, 1, 0}}));
    SplinePtr l2(clamped_spline(1, {0, 1}, {{0, 2, 1}, {3, 2, 1}}));
    ks_spline *in[3] = {l0.get(), wave.get(), l2.get()};
    ks_spline *out[3] = {nullptr, nullptr, nullptr};
    const double tol = 1e-4;
    ASSERT_EQ(ks_bs_cmp_lsq_fit_bs(3, in, tol, 3, out), 0);
    // Makes sure knots really were added. Without it the knot comparisons below could pass with
    // each result still on one span.
    EXPECT_GT(out[1]->n, 1);
    EXPECT_EQ(spline_knots(out[0]), spline_knots(out[1]));
    EXPECT_EQ(spline_knots(out[2]), spline_knots(out[1]));
    // Checks that the lines still meet the tolerance on knots they did not need themselves.
    EXPECT_LE(deviation(out[0], l0.get(), 0, 1), 1.01 * tol);
    EXPECT_LE(deviation(out[1], wave.get(), 0, 3), 1.01 * tol);
    EXPECT_LE(deviation(out[2], l2.get(), 0, 1), 1.01 * tol);
    free_all({out[0], out[1], out[2]});
}

TEST_F(CompatibleFits, ZeroToleranceActsAsThousandDistanceTolerances)
{
    SplinePtr a(arc3()), b(line3());
    ks_spline *in[2] = {a.get(), b.get()};
    ks_spline *z[2] = {nullptr, nullptr}, *t[2] = {nullptr, nullptr};
    ASSERT_EQ(ks_bs_cmp_lsq_fit_bs(2, in, 0.0, 3, z), 0);
    ASSERT_EQ(ks_bs_cmp_lsq_fit_bs(2, in, 1000 * KS_tol_dist, 3, t), 0);
    // Compared for exact equality, not within a tolerance: a zero tolerance has to lead to the
    // very same computation as the explicit value, down to the last bit.
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(spline_knots(z[k]), spline_knots(t[k]));
        EXPECT_EQ(control_points(z[k]), control_points(t[k]));
    }
    EXPECT_LE(deviation(z[0], a.get(), 0, 2), 1000 * KS_tol_dist * 1.01);
    free_all({z[0], z[1], t[0], t[1]});
}

TEST_F(CompatibleFits, StartSplinesAreRefittedInPlace)
{
    SplinePtr a(arc3()), b(line3());
    // The start splines are straight, have one span and live on [0, 4], so neither their shape nor
    // their domain is close to the answer. They settle the degree and the dimension.
    SplinePtr s0(clamped_spline(3, {0, 4}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
    SplinePtr s1(clamped_spline(3, {0, 4}, {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}}));
    ks_spline *in[2] = {a.get(), b.get()};
    ks_spline *out[2] = {s0.get(), s1.get()};
    ASSERT_EQ(ks_bs_cmp_lsq_fit_bs(2, in, 1e-3, 3, out), 0);
    // The array must still hold the same objects, since a and b's fits are owned by s0 and s1. For
    // that reason nothing is freed by hand here.
    EXPECT_EQ(out[0], s0.get());
    EXPECT_EQ(out[1], s1.get());
    EXPECT_EQ(spline_knots(s0.get()), spline_knots(s1.get()));
    EXPECT_LE(deviation(s0.get(), a.get(), 0, 2), 1.01e-3);
    EXPECT_LE(deviation(s1.get(), b.get(), 5, 6), 1.01e-3);
}

TEST_F(CompatibleFits, PeriodicInputsGivePeriodicResults)
{
    // Two periodic cubic rings (circles of radius 1 and 2 drawn by their
    // control polygons).
    auto ring = [](double r, double z) {
        // Nine control points for six distinct positions: i % n makes the last three repeat the
        // first three, which closes a cubic ring smoothly. The six unit knot spans give a domain
        // of length 6, hence the range [0, 6] in the checks below.
        std::vector<double> pts;
        const int n = 6;
        for (int i = 0; i < n + 3; ++i) {
            const double a = 2 * M_PI * (i % n) / n;
            push_point(pts, {r * std::cos(a), r * std::sin(a), z}, 1.0, 0);
        }
        return make_spline(3, 3, 0, 2, periodic_knot_vector(3, std::vector<double>(6, 1.0)), pts);
    };
    SplinePtr a(ring(1, 0)), b(ring(2, 1));
    // Confirms that the fixture really is periodic before anything is concluded from the form of
    // the results.
    ASSERT_EQ(ks_get_form_bs(a.get()), 2);
    ks_spline *in[2] = {a.get(), b.get()};
    ks_spline *out[2] = {nullptr, nullptr};
    ASSERT_EQ(ks_bs_cmp_lsq_fit_bs(2, in, 1e-3, 3, out), 0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(ks_get_form_bs(out[k]), 2);
        EXPECT_GE(out[k]->n, 4);
    }
    EXPECT_EQ(spline_knots(out[0]), spline_knots(out[1]));
    // The target is the spline and not the circle through its control points. The curve runs
    // inside its polygon: at a knot the radius is (4 + 2 cos 60°) / 6 = 5/6 of r.
    EXPECT_LE(deviation(out[0], a.get(), 0, 6), 1.01e-3);
    EXPECT_LE(deviation(out[1], b.get(), 0, 6), 1.01e-3);
    free_all({out[0], out[1]});
}

TEST_F(CompatibleFits, SplineFitChecksArguments)
{
    SplinePtr a(line3()), b(arc3());
    // Two-dimensional, while the other input is three-dimensional. Inputs of one call must agree
    // in dimension.
    SplinePtr flat(make_spline(2, 1, {0, 1}, {{0, 0}, {1, 1}}));
    SplinePtr bad_pt(clamped_spline(1, {0, 1}, {{0, 0, 0}, {NAN, 0, 0}}));
    ks_spline *in[2] = {a.get(), b.get()};
    ks_spline *mixed[2] = {a.get(), flat.get()};
    ks_spline *missing[2] = {a.get(), nullptr};
    ks_spline *nan_in[2] = {a.get(), bad_pt.get()};
    ks_spline *out[2] = {nullptr, nullptr};
    // Return code 1 covers unusable arguments: counts, degree, null arrays or entries, mixed
    // dimensions and values that aren't finite. Code 2, further down, is kept for start splines
    // that don't fit together.
    EXPECT_EQ(ks_bs_cmp_lsq_fit_bs(0, in, 1e-3, 3, out), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_bs(2, in, 1e-3, 0, out), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_bs(2, nullptr, 1e-3, 3, out), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_bs(2, in, 1e-3, 3, nullptr), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_bs(2, mixed, 1e-3, 3, out), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_bs(2, missing, 1e-3, 3, out), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_bs(2, nan_in, 1e-3, 3, out), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_bs(2, in, std::nan(""), 3, out), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_bs(2, in, INFINITY, 3, out), 1);
    // Start splines of different knots are not compatible.
    SplinePtr s1(make_spline(3, 1, {0, 1}, {{0, 0, 0}, {1, 0, 0}}));
    SplinePtr s2(make_spline(3, 1, {0, 2}, {{0, 0, 0}, {1, 0, 0}}));
    ks_spline *bad[2] = {s1.get(), s2.get()};
    // The degree passed is 1 to match the start splines, so that their differing domains, [0, 1]
    // and [0, 2], are the only cause left for the refusal.
    EXPECT_EQ(ks_bs_cmp_lsq_fit_bs(2, in, 1e-3, 1, bad), 2);
    // Refused calls must not leave a spline behind, which the caller would have no reason to free.
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(out[1], nullptr);
}

// Refuses each allocation of a run in turn: the run fails, hands out no
// spline, leaves start splines as they were and frees what it made.
void sweep_refusals(KsCountingMemory &mem, const std::function<int(ks_spline **)> &run, int n,
                    std::vector<ks_spline *> starts)
{
    // One run first: evaluations leave boxes cached on the inputs, which
    // are the inputs' and not the fit's.
    if (starts.empty()) {
        // Skipped when start splines are given, because a successful run would refit them before
        // their state is recorded. Such a sweep needs inputs that are already warm, or that cache
        // nothing.
        std::vector<ks_spline *> warm(static_cast<size_t>(n), nullptr);
        EXPECT_EQ(run(warm.data()), 0);
        free_all(warm);
    }
    // Control points are copied by value, since the start splines themselves are what a failed run
    // might alter.
    std::vector<std::vector<std::vector<double>>> before;
    for (ks_spline *s : starts)
        before.push_back(control_points(s));
    // Refuses allocation 0, then 1, and so on. Once k reaches the number of allocations a run
    // makes, nothing is refused, the run has to succeed and the sweep ends. This relies on
    // fail_once beginning a new refusal count each time.
    for (long k = 0;; ++k) {
        std::vector<ks_spline *> out(static_cast<size_t>(n), nullptr);
        for (size_t i = 0; i < starts.size(); ++i)
            out[i] = starts[i];
        // Taken before the refusal is armed, so the comparison at the end of the pass covers just
        // what this run allocated and released.
        const size_t live = mem.live();
        mem.fail_once(k);
        const int rc = run(out.data());
        const bool refused = mem.refusals() > 0;
        // Switches refusals off again, so that the checks and releases below can allocate
        // normally.
        mem.fail_from(-1);
        if (!refused) {
            // With start splines this last run succeeds and leaves them refitted. A later sweep
            // over the same splines begins from that state.
            EXPECT_EQ(rc, 0);
            if (starts.empty())
                free_all(out);
            break;
        }
        EXPECT_NE(rc, 0) << k;
        if (rc == 0 && starts.empty())
            free_all(out);
        for (size_t i = 0; i < starts.size(); ++i) {
            EXPECT_EQ(out[i], starts[i]) << k;
            EXPECT_EQ(control_points(starts[i]), before[i]) << k;
        }
        // Covers only slots without a start spline: the whole array when starts is empty, nothing
        // when every slot has one.
        for (size_t i = starts.size(); i < out.size(); ++i)
            EXPECT_EQ(out[i], nullptr) << k;
        EXPECT_EQ(mem.live(), live) << k;
    }
}

TEST_F(CompatibleFits, RefusedAllocationsFailCleanly)
{
    SplinePtr a(arc3()), b(line3());
    ks_spline *in[2] = {a.get(), b.get()};
    // This sweep without start splines also warms a and b for the next one, which makes no warm-up
    // run of its own.
    sweep_refusals(mem, [&](ks_spline **out) { return ks_bs_cmp_lsq_fit_bs(2, in, 1e-2, 3, out); }, 2, {});
    SplinePtr s0(clamped_spline(3, {0, 1}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
    SplinePtr s1(clamped_spline(3, {0, 1}, {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}}));
    sweep_refusals(mem, [&](ks_spline **out) { return ks_bs_cmp_lsq_fit_bs(2, in, 1e-2, 3, out); }, 2,
                   {s0.get(), s1.get()});
}

// ------------------------------------------------------------ compatible inputs

TEST_F(CompatibleFits, CompatibleInputsRefitOnTheirDomain)
{
    // Five control points on two spans. Both inputs have the breakpoints 0, 1, 2, while c below
    // has one span on the same domain and so fails the shared-knots rule.
    SplinePtr a(clamped_spline(3, {0, 1, 2}, {{0, 0, 0}, {1, 1, 0}, {2, 1, 0.5}, {3, 0, 1}, {4, 0, 1}}));
    SplinePtr b(clamped_spline(3, {0, 1, 2}, {{0, 3, 0}, {1, 3.5, 0}, {2, 4, 0}, {3, 3, 0}, {4, 3, 0.2}}));
    SplinePtr s0(clamped_spline(3, {0, 2}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
    SplinePtr s1(clamped_spline(3, {0, 2}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
    SplinePtr c(clamped_spline(3, {0, 2}, {{0, 3, 0}, {1, 3.5, 0}, {2, 4, 0}, {3, 3, 0}}));
    ks_spline *in[2] = {a.get(), b.get()};
    ks_spline *mixed[2] = {a.get(), c.get()};
    ks_spline *out[2] = {s0.get(), s1.get()};
    // The inputs must share their knots; the start splines only the domain.
    ASSERT_EQ(ks_bs_cmp_lsq_fit_cmp_bs(2, mixed, 1e-3, out), 2);
    // Uses the same start splines that the refused call was given, so that call must have left
    // them fit for use.
    ASSERT_EQ(ks_bs_cmp_lsq_fit_cmp_bs(2, in, 1e-3, out), 0);
    EXPECT_EQ(spline_knots(s0.get()), spline_knots(s1.get()));
    const auto d = distinct_domain_knots(s0.get());
    // Unlike the fits that set the domain from the mean length, this one keeps the inputs' domain
    // [0, 2].
    EXPECT_EQ(d.front(), 0.0);
    EXPECT_EQ(d.back(), 2.0);
    EXPECT_LE(deviation(s0.get(), a.get(), 0, 2), 1.01e-3);
    EXPECT_LE(deviation(s1.get(), b.get(), 0, 2), 1.01e-3);
    // Sampled at their own parameters: the fits follow the inputs'
    // parametrisation, not only their shape.
    for (double u : {0.3, 0.9, 1.6})
        EXPECT_LE(dist(eval(s0.get(), u, 3), eval(a.get(), u, 3)), 1e-2) << u;
}

TEST_F(CompatibleFits, CompatibleInputsCheckArguments)
{
    SplinePtr a(clamped_spline(3, {0, 2}, {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}}));
    SplinePtr s(clamped_spline(3, {0, 2}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
    SplinePtr s_other(clamped_spline(3, {0, 3}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
    SplinePtr four(clamped_spline(3, {0, 2}, {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 1, 0, 1}, {3, 0, 0, 1}}));
    SplinePtr four_s(clamped_spline(3, {0, 2}, {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}}));
    const auto before = control_points(s.get());
    ks_spline *in[1] = {a.get()};
    ks_spline *out[1] = {s.get()};
    ks_spline *none[1] = {nullptr};
    ks_spline *in4[1] = {four.get()};
    ks_spline *out4[1] = {four_s.get()};
    // Its domain is [0, 3] against the input's [0, 2]. This mismatch has a return code of its own,
    // 3, apart from 1 for bad arguments and 2 for null entries or differing knots.
    ks_spline *far[1] = {s_other.get()};
    EXPECT_EQ(ks_bs_cmp_lsq_fit_cmp_bs(0, in, 1e-3, out), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_cmp_bs(1, nullptr, 1e-3, out), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_cmp_bs(1, in, 1e-3, nullptr), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_cmp_bs(1, in, NAN, out), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_cmp_bs(1, none, 1e-3, out), 2);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_cmp_bs(1, in, 1e-3, none), 2);
    // Samples are 3-D: a 4-D input is refused, not overrun.
    EXPECT_EQ(ks_bs_cmp_lsq_fit_cmp_bs(1, in4, 1e-3, out4), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_cmp_bs(1, in4, 1e-3, out), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_cmp_bs(1, in, 1e-3, far), 3);
    // None of the refused calls above may have touched the start spline, whichever check stopped
    // them.
    EXPECT_EQ(control_points(s.get()), before);
}

// ------------------------------------------------------------ trimming edges

// A face on the bent surface (u, v, u^2) over [0, 1]^2 holding one trimming
// edge along the parameter line from (0, v0) to (1, v1), its 3-D curve the
// exact image.
struct BentEdge {
    // The face is built around the edge and is released together with it, so te is only a handle
    // for the calls. The struct frees face and image in its destructor and must not be copied, or
    // both would be freed twice.
    ks_face *face = nullptr;
    ks_tedge *te = nullptr;
    ks_curve *image = nullptr; // the 3-D path, for the checks
    BentEdge(double v0, double v1, int flipnorm, int revedge)
    {
        // The image is a quadratic whose control heights 0, 0, 1 give z = s^2, while x = s and y
        // runs evenly from v0 to v1. For v0 = 0.1, v1 = 0.3 the point at s = 0.5 is (0.5, 0.2,
        // 0.25), which lies on the surface.
        const double vm = 0.5 * (v0 + v1);
        auto path = [&] { return topotest::curve(2, 0, 1, {{0, v0, 0}, {0.5, vm, 0}, {1, v1, 1}}); };
        // A reversed edge gets its parameter line drawn backwards over [-1, 0], so that parameter
        // t matches -t on the 3-D curve: t = -1 gives (1, v1), the image's end at s = 1.
        ks_curve *pe = revedge ? topotest::line({1, v1}, {0, v0}, -1, 0) : topotest::line({0, v0}, {1, v1});
        te = topotest::tedge(pe, path(), revedge);
        ks_surface *srf = srftest::make_surface(3, 2, 1, {0, 0, 1, 1}, {0, 1},
                                                {0, 0, 0, 0.5, 0, 0, 1, 0, 1, 0, 1, 0, 0.5, 1, 0, 1, 1, 1});
        face = topotest::hand_face(srf, flipnorm, te);
        // A second curve from the same recipe. The edge's own copy goes away with the face, and
        // the checks need one they can evaluate independently.
        image = path();
    }
    ~BentEdge()
    {
        topotest::free_hand_face(face);
        ks_db_crv(&image);
    }
};

TEST_F(CompatibleFits, TrimmingEdgePairFollowsThePaths)
{
    BentEdge e0(0.1, 0.3, 1, 0), e1(0.8, 0.9, 1, 0);
    ks_tedge *tes[2] = {e0.te, e1.te};
    ks_spline *out[2] = {nullptr, nullptr};
    ASSERT_EQ(ks_bs_pair_cmp_lsq_fit_te(tes, 1e-3, 3, out), 0);
    ASSERT_NE(out[0], nullptr);
    ASSERT_NE(out[1], nullptr);
    EXPECT_EQ(spline_knots(out[0]), spline_knots(out[1]));
    EXPECT_LE(deviation(out[0], e0.image, 0, 1), 1.01e-3);
    EXPECT_LE(deviation(out[1], e1.image, 0, 1), 1.01e-3);
    const auto d = distinct_domain_knots(out[0]);
    const double L0 = arc_length(e0.image, 0, 1, 3), L1 = arc_length(e1.image, 0, 1, 3);
    // The common domain has the mean length of the two paths, as with spline inputs.
    EXPECT_NEAR(d.back(), 0.5 * (L0 + L1), 1e-3);
    // The first edge (revedge 0, flipnorm 1: they differ) keeps its
    // direction; the second (they differ) is reversed.
    expect_near_all(eval(out[0], d.front(), 3), {0, 0.1, 0}, 1e-9);
    expect_near_all(eval(out[0], d.back(), 3), {1, 0.3, 1}, 1e-9);
    // The second result starts at the path's end, (1, v1, 1) = (1, 0.9, 1). The deviation checks
    // above would pass in either direction, so these end points alone pin the orientation.
    expect_near_all(eval(out[1], d.front(), 3), {1, 0.9, 1}, 1e-9);
    expect_near_all(eval(out[1], d.back(), 3), {0, 0.8, 0}, 1e-9);
    free_all({out[0], out[1]});
}

TEST_F(CompatibleFits, SingleReversedTrimmingEdge)
{
    // revedge 1 on a face with flipnorm 1: the copy is reversed, and the
    // parameter-space curve runs against the 3-D one.
    BentEdge e(0.2, 0.6, 1, 1);
    // A null second entry asks for a single fit. Its output slot stays null, and the domain length
    // is this path's own length instead of a mean.
    ks_tedge *tes[2] = {e.te, nullptr};
    ks_spline *out[2] = {nullptr, nullptr};
    ASSERT_EQ(ks_bs_pair_cmp_lsq_fit_te(tes, 1e-3, 3, out), 0);
    ASSERT_NE(out[0], nullptr);
    EXPECT_EQ(out[1], nullptr);
    EXPECT_LE(deviation(out[0], e.image, 0, 1), 1.01e-3);
    const auto d = distinct_domain_knots(out[0]);
    expect_near_all(eval(out[0], d.front(), 3), {1, 0.6, 1}, 1e-9);
    EXPECT_NEAR(d.back(), arc_length(e.image, 0, 1, 3), 1e-3);
    free_all({out[0]});
}

TEST_F(CompatibleFits, TrimmingEdgePairChecksArguments)
{
    BentEdge e0(0.1, 0.3, 0, 0), e1(0.8, 0.9, 0, 0);
    ks_tedge *pair[2] = {e0.te, e1.te};
    ks_tedge *none[2] = {nullptr, nullptr};
    ks_spline *out[2] = {nullptr, nullptr};
    EXPECT_EQ(ks_bs_pair_cmp_lsq_fit_te(pair, 1e-3, 0, out), 1);
    EXPECT_EQ(ks_bs_pair_cmp_lsq_fit_te(nullptr, 1e-3, 3, out), 1);
    EXPECT_EQ(ks_bs_pair_cmp_lsq_fit_te(none, 1e-3, 3, out), 1);
    EXPECT_EQ(ks_bs_pair_cmp_lsq_fit_te(pair, 1e-3, 3, nullptr), 1);
    EXPECT_EQ(ks_bs_pair_cmp_lsq_fit_te(pair, NAN, 3, out), 1);
    // An edge in no face has no path to sample.
    ks_tedge *loose = topotest::efx_free_edge({0, 0, 0}, {1, 0, 0});
    ks_tedge *lone[2] = {loose, nullptr};
    EXPECT_EQ(ks_bs_pair_cmp_lsq_fit_te(lone, 1e-3, 3, out), 1);
    topotest::efx_free_tedge(loose);
    SplinePtr s1(make_spline(3, 1, {0, 1}, {{0, 0, 0}, {1, 0, 0}}));
    // Differs from s1 in degree as well as in knots, so the two can't serve as a compatible pair.
    SplinePtr s2(make_spline(3, 2, {0, 0, 1, 1}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
    ks_spline *bad[2] = {s1.get(), s2.get()};
    EXPECT_EQ(ks_bs_pair_cmp_lsq_fit_te(pair, 1e-3, 3, bad), 2);
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(out[1], nullptr);
}

TEST_F(CompatibleFits, TrimmingEdgeRefusedAllocationsFailCleanly)
{
    BentEdge e0(0.1, 0.3, 1, 0), e1(0.8, 0.9, 1, 0);
    ks_tedge *tes[2] = {e0.te, e1.te};
    sweep_refusals(mem, [&](ks_spline **out) { return ks_bs_pair_cmp_lsq_fit_te(tes, 1e-2, 3, out); }, 2, {});
}

// ------------------------------------------------------------ point sets

struct PointRows {
    // Owns the coordinates. The other members only point into it, giving the form the fits take:
    // sets[k][i] is the address of point i of set k. Changing a coordinate in place shows through,
    // but resizing pts or a row afterwards, or copying the struct, would leave pointers to the
    // wrong storage.
    std::vector<std::vector<Pt>> pts;
    std::vector<std::vector<double *>> ptrs;
    std::vector<double **> sets;
    std::vector<int> counts;
    explicit PointRows(std::vector<std::vector<Pt>> p) : pts(std::move(p))
    {
        for (auto &row : pts) {
            ptrs.emplace_back();
            for (auto &q : row)
                ptrs.back().push_back(q.data());
        }
        // Runs after the rows of pointers are filled, since a row's data() may move while it is
        // still growing.
        for (auto &r : ptrs) {
            sets.push_back(r.data());
            counts.push_back(static_cast<int>(r.size()));
        }
    }
};

// n points along the segment A -> B, displaced by bump * sin(pi s) in z.
std::vector<Pt> row(Pt A, Pt B, int n, double bump = 0)
{
    std::vector<Pt> r;
    for (int i = 0; i < n; ++i) {
        // Runs from 0 to 1 with both ends included: n = 5 gives steps of 0.25. Finite points need
        // n of at least 2, as n = 1 divides zero by zero.
        const double s = double(i) / (n - 1);
        r.push_back({A[0] + s * (B[0] - A[0]), A[1] + s * (B[1] - A[1]), A[2] + s * (B[2] - A[2]) + bump * std::sin(M_PI * s)});
    }
    return r;
}

// A one-span cubic start spline on [0, 1]. Its shape doesn't matter, as the fits replace it.
ks_spline *cubic01() { return clamped_spline(3, {0, 1}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}); }

TEST_F(CompatibleFits, PointSetsOnParallelLinesKeepOneSpan)
{
    // Lengths 2 and 4 with 9 and 13 points: the sets may differ in size, and the common domain
    // becomes [0, 3]. Chords on a straight line add up to its exact length, which allows the 1e-12
    // bound below.
    PointRows p({row({0, 0, 0}, {2, 0, 0}, 9), row({0, 1, 0}, {4, 1, 0}, 13)});
    SplinePtr a(cubic01()), b(cubic01());
    ks_spline *out[2] = {a.get(), b.get()};
    ASSERT_EQ(ks_bs_cmp_lsq_fit_psets(2, p.counts.data(), p.sets.data(), nullptr, nullptr, 1e-3, out), 0);
    // A line is met by one cubic span, so no knot may be added.
    EXPECT_EQ(a->n, 1);
    EXPECT_EQ(spline_knots(a.get()), spline_knots(b.get()));
    const auto d = distinct_domain_knots(a.get());
    EXPECT_EQ(d.front(), 0.0);
    EXPECT_NEAR(d.back(), 3.0, 1e-12);
    expect_near_all(eval(a.get(), 0, 3), {0, 0, 0}, 1e-9);
    expect_near_all(eval(b.get(), 3, 3), {4, 1, 0}, 1e-9);
}

TEST_F(CompatibleFits, PointSetEndConditions)
{
    PointRows p({row({0, 0, 0}, {2, 0, 0}, 15, 0.3), row({0, 1, 0}, {2, 1, 0}, 15, 0.3)});
    SplinePtr a(cubic01()), b(cubic01());
    ks_spline *out[2] = {a.get(), b.get()};
    // A start direction along x for the first set (it climbs in z there), a
    // code without meaning at its end; nothing for the second set.
    int t0[2] = {1, 7};
    // One entry per set, each an array of two codes for start and end, or null for no conditions.
    // vec has the same layout with vectors for codes. The null end vector is accepted here because
    // code 7 asks for nothing.
    int *type[2] = {t0, nullptr};
    double dx[3] = {1, 0, 0};
    double *v0[2] = {dx, nullptr};
    double **vec[2] = {v0, nullptr};
    ASSERT_EQ(ks_bs_cmp_lsq_fit_psets(2, p.counts.data(), p.sets.data(), type, vec, 1e-2, out), 0);
    const auto d = distinct_domain_knots(a.get());
    const Pt T = spline_derivative(a.get(), d.front(), 1);
    // The data leaves the start with slope dz/dx = 0.3 * pi / 2, about 0.47, so a flat tangent can
    // only come from the requested direction. The second set, without conditions, must keep a
    // clear slope.
    EXPECT_NEAR(T[2], 0.0, 1e-9 * std::fabs(T[0]));
    EXPECT_GT(T[0], 0);
    const Pt Tb = spline_derivative(b.get(), d.front(), 1);
    EXPECT_GT(std::fabs(Tb[2]), 0.1 * std::fabs(Tb[0]));
    // A direction asked for without its vector.
    SplinePtr c(cubic01()), e(cubic01());
    ks_spline *out2[2] = {c.get(), e.get()};
    double *v_missing[2] = {nullptr, nullptr};
    double **vec2[2] = {v_missing, nullptr};
    const auto before = control_points(c.get());
    // Code 1 at the start needs its vector. It is refused both when the set's entry is null and
    // when the whole vector array is missing.
    EXPECT_EQ(ks_bs_cmp_lsq_fit_psets(2, p.counts.data(), p.sets.data(), type, vec2, 1e-2, out2), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_psets(2, p.counts.data(), p.sets.data(), type, nullptr, 1e-2, out2), 1);
    EXPECT_EQ(control_points(c.get()), before);
}

TEST_F(CompatibleFits, PointSetFitsCheckArguments)
{
    PointRows p({row({0, 0, 0}, {2, 0, 0}, 5), row({0, 1, 0}, {2, 1, 0}, 5)});
    PointRows shortp({row({0, 0, 0}, {2, 0, 0}, 5), row({0, 1, 0}, {2, 1, 0}, 1)});
    PointRows nanp({row({0, 0, 0}, {2, 0, 0}, 5), row({0, 1, 0}, {2, 1, 0}, 5)});
    // Set after the pointers were built. It is seen through them, since the value changes in
    // place.
    nanp.pts[1][2][1] = NAN;
    SplinePtr a(cubic01()), b(cubic01());
    SplinePtr other(clamped_spline(3, {0, 0.5, 1}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}));
    ks_spline *out[2] = {a.get(), b.get()};
    ks_spline *gap[2] = {a.get(), nullptr};
    ks_spline *mixed[2] = {a.get(), other.get()};
    int *cnt = p.counts.data();
    double ***P = p.sets.data();
    // Both point-set fits must refuse the same arguments with the same codes, so one list of cases
    // runs through each of them.
    for (auto fit : {0, 1}) {
        auto run = [&](int n, int *c, double ***Q, double tol, ks_spline **o) {
            return fit == 0 ? ks_bs_cmp_lsq_fit_psets(n, c, Q, nullptr, nullptr, tol, o)
                            : ks_bs_cmp_lsq_fit_psets_dirs_nmls(n, c, Q, nullptr, nullptr, nullptr, tol, 0.1, 0.1, o);
        };
        EXPECT_EQ(run(0, cnt, P, 1e-3, out), 1) << fit;
        EXPECT_EQ(run(2, nullptr, P, 1e-3, out), 1) << fit;
        EXPECT_EQ(run(2, cnt, nullptr, 1e-3, out), 1) << fit;
        EXPECT_EQ(run(2, cnt, P, 1e-3, nullptr), 1) << fit;
        EXPECT_EQ(run(2, cnt, P, 1e-3, gap), 1) << fit;
        EXPECT_EQ(run(2, shortp.counts.data(), shortp.sets.data(), 1e-3, out), 1) << fit;
        EXPECT_EQ(run(2, nanp.counts.data(), nanp.sets.data(), 1e-3, out), 1) << fit;
        EXPECT_EQ(run(2, cnt, P, NAN, out), 1) << fit;
        EXPECT_EQ(run(2, cnt, P, 1e-3, mixed), 2) << fit;
    }
    // Directions given as a whole but missing for one set.
    std::vector<double *> d0(5, nullptr);
    // The array itself is given but has no entry for the second set. It is tried first as
    // directions, then in the next argument as normals.
    double **D[2] = {d0.data(), nullptr};
    EXPECT_EQ(ks_bs_cmp_lsq_fit_psets_dirs_nmls(2, cnt, P, D, nullptr, nullptr, 1e-3, 0.1, 0.1, out), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_psets_dirs_nmls(2, cnt, P, nullptr, D, nullptr, 1e-3, 0.1, 0.1, out), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_psets_dirs_nmls(2, cnt, P, nullptr, nullptr, nullptr, 1e-3, NAN, 0.1, out), 1);
}

TEST_F(CompatibleFits, FlaggedPointsAreMetExactly)
{
    PointRows p({row({0, 0, 0}, {2, 0, 0}, 21, 0.4), row({0, 1, 0}, {2, 1, 0}, 21, 0.2)});
    SplinePtr a(cubic01()), b(cubic01());
    ks_spline *out[2] = {a.get(), b.get()};
    std::vector<int> f0(21, 0), f1(21, 0);
    // Point 7 of 21 lies at s = 7/20 = 0.35, that is near (0.7, 0, 0.356), on the curved part of
    // the row and away from both ends.
    f0[7] = 1;
    int *flags[2] = {f0.data(), f1.data()};
    // Zero tolerances stand for the defaults.
    ASSERT_EQ(ks_bs_cmp_lsq_fit_psets_dirs_nmls(2, p.counts.data(), p.sets.data(), nullptr, nullptr, flags, 0.0,
                                                0.0, 0.0, out),
              0);
    EXPECT_EQ(spline_knots(a.get()), spline_knots(b.get()));
    // The flagged point lies on the result exactly, the others within tol.
    const auto d = distinct_domain_knots(a.get());
    // The 1e-9 bound is far below the fitting tolerance, so an ordinary least-squares result
    // wouldn't meet it.
    EXPECT_LE(closest_distance(a.get(), d.front(), d.back(), p.pts[0][7]), 1e-9);
    for (int k = 0; k < 2; ++k) {
        ks_spline *s = k ? b.get() : a.get();
        for (const Pt &q : p.pts[static_cast<size_t>(k)])
            EXPECT_LE(closest_distance(s, d.front(), d.back(), q), 1000 * KS_tol_dist * 1.01);
    }
}

TEST_F(CompatibleFits, PointSetRefusedAllocationsFailCleanly)
{
    PointRows p({row({0, 0, 0}, {2, 0, 0}, 21, 0.4), row({0, 1, 0}, {2, 1, 0}, 21, 0.2)});
    SplinePtr a(cubic01()), b(cubic01());
    std::vector<int> f0(21, 0);
    f0[7] = 1;
    int *flags[2] = {f0.data(), f0.data()};
    sweep_refusals(mem, [&](ks_spline **out) {
        return ks_bs_cmp_lsq_fit_psets(2, p.counts.data(), p.sets.data(), nullptr, nullptr, 1e-3, out);
    }, 2, {a.get(), b.get()});
    // Starts from the splines as the first sweep's final run left them. They share their knots, so
    // they are still a valid start.
    sweep_refusals(mem, [&](ks_spline **out) {
        return ks_bs_cmp_lsq_fit_psets_dirs_nmls(2, p.counts.data(), p.sets.data(), nullptr, nullptr, flags, 1e-3,
                                                 0.1, 0.1, out);
    }, 2, {a.get(), b.get()});
}

} // namespace
