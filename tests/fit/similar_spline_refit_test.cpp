// Refitting similar splines onto their averaged knot vector: shapes kept
// within the tolerance (checked by closest distances to the inputs), one
// knot vector for all, inputs moved onto the averaged domain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fit/similar_spline_refit.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

namespace {

// Exercises the refit of a set of similar splines onto one averaged knot vector, along with the
// single-spline refit onto given knots and the argument checks of a third fitting call. Each test
// builds clamped splines that own themselves, passes them as raw pointers, and releases the
// returned splines by hand. A successful set refit rewrites the knots of its inputs, so tests that
// compare shapes keep separate reference splines. Shape error is measured by sampling the result
// and searching the reference for the closest point to each sample.
struct SimilarRefit : BalancedMemoryTest {};

using Pt = std::vector<double>;

// The NAN fill makes a failed evaluation visible later: NaN never compares smaller in
// closest_distance, so the best distance stays infinite and deviation exceeds its bound. EXPECT_GE
// alone would let the helper carry on.
Pt eval(ks_ob *ob, double t)
{
    Pt P(3, NAN);
    EXPECT_GE(ks_eval1_0(t, ob, P.data()), 0);
    return P;
}

double dist(const Pt &a, const Pt &b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Distance from X to the spline over its domain: the best of 2000 samples,
// refined by golden-section search.
double closest_distance(ks_spline *bs, const Pt &X)
{
    const auto d = distinct_domain_knots(bs);
    const double t0 = d.front(), t1 = d.back();
    const int N = 2000;
    int best = 0;
    double bd = std::numeric_limits<double>::infinity();
    for (int i = 0; i <= N; ++i) {
        const double e = dist(eval(bs, t0 + (t1 - t0) * i / N), X);
        if (e < bd) {
            bd = e;
            best = i;
        }
    }
    // The bracket is one sample step either side of the best sample, clamped to the domain. With
    // best = 0 it is [t0, t0 + (t1 - t0) / 2000].
    double a = t0 + (t1 - t0) * std::max(best - 1, 0) / N, b = t0 + (t1 - t0) * std::min(best + 1, N) / N;
    const double g = 0.5 * (std::sqrt(5.0) - 1);
    // Each pass keeps about 0.618 of the bracket, so 80 passes shrink it by roughly 2e-17, below
    // what a double parameter can resolve.
    for (int it = 0; it < 80; ++it) {
        const double c = b - g * (b - a), e = a + g * (b - a);
        if (dist(eval(bs, c), X) < dist(eval(bs, e), X))
            b = e;
        else
            a = c;
    }
    // Keeping the sampled minimum means the refinement can only improve the answer. Both
    // candidates are points on the spline, so the result never undershoots the true distance
    // beyond rounding.
    return std::min(bd, dist(eval(bs, 0.5 * (a + b)), X));
}

// One-directional: 200 points of fit, both ends included, are measured against target, so the
// argument order matters. Points are matched by distance and not by parameter, which lets the two
// splines have different domains.
double deviation(ks_spline *fit, ks_spline *target)
{
    const auto d = distinct_domain_knots(fit);
    double worst = 0;
    for (int i = 0; i < 200; ++i)
        worst = std::max(worst, closest_distance(target, eval(fit, d.front() + (d.back() - d.front()) * i / 199.0)));
    return worst;
}

// Skips null entries, so it also suits the outputs of a failed call.
void free_all(ks_spline **out, int n)
{
    for (int k = 0; k < n; ++k)
        if (out[k])
            ks_db_bs(&out[k]);
}

// Six control points are what a clamped cubic with three spans needs (3 + 3), matching the four
// distinct knots used with it.
const std::vector<std::vector<double>> kWave = {{0, 0, 0}, {1, 1, 0}, {2, -0.5, 0.2}, {3, 0.8, 0.3}, {4, 0, 0}, {5, 0.5, 0.1}};

TEST_F(SimilarRefit, SharedKnotVectorGivesCopies)
{
    SplinePtr a(clamped_spline(3, {0, 1, 2, 3}, kWave));
    auto w2 = kWave;
    for (auto &p : w2)
        p[2] += 1.0;
    SplinePtr b(clamped_spline(3, {0, 1, 2, 3}, w2));
    ks_spline *in[2] = {a.get(), b.get()};
    ks_spline *out[2] = {nullptr, nullptr};
    // Both inputs already share their knots, so averaging changes nothing and the results are
    // compared for exact equality, without a tolerance.
    ASSERT_EQ(ks_bs_cmp_lsq_fit_sim_bs(2, in, 1e-3, out), 0);
    EXPECT_EQ(spline_knots(out[0]), spline_knots(a.get()));
    EXPECT_EQ(spline_knots(out[1]), spline_knots(b.get()));
    EXPECT_EQ(control_points(out[0]), control_points(a.get()));
    EXPECT_EQ(control_points(out[1]), control_points(b.get()));
    // The refit of one spline onto its own knots is a copy, code 2.
    double K[4] = {0, 1, 2, 3};
    ks_spline *r = nullptr;
    EXPECT_EQ(ks_bs_refit_kn(a.get(), K, 1e-3, 0.1, &r), 2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(control_points(r), control_points(a.get()));
    ks_db_bs(&r);
    free_all(out, 2);
}

TEST_F(SimilarRefit, DifferentlySpacedKnotsEndOnTheAverage)
{
    SplinePtr a(clamped_spline(3, {0, 1, 2, 3}, kWave));
    auto w2 = kWave;
    for (auto &p : w2)
        p[1] += 2.0;
    SplinePtr b(clamped_spline(3, {1, 1.6, 3.2, 5}, w2));
    // Untouched twins of a and b: the call moves the inputs' knots, so the originals can't serve
    // as references afterwards.
    SplinePtr a0(clamped_spline(3, {0, 1, 2, 3}, kWave));
    SplinePtr b0(clamped_spline(3, {1, 1.6, 3.2, 5}, w2));
    ks_spline *in[2] = {a.get(), b.get()};
    ks_spline *out[2] = {nullptr, nullptr};
    const double tol = 1e-3;
    ASSERT_EQ(ks_bs_cmp_lsq_fit_sim_bs(2, in, tol, out), 0);
    EXPECT_EQ(spline_knots(out[0]), spline_knots(out[1]));
    // The averaged knots are all there.
    const auto d = distinct_domain_knots(out[0]);
    // Pairwise means of the two knot vectors: (0 + 1) / 2 = 0.5, (1 + 1.6) / 2 = 1.3, (2 + 3.2) /
    // 2 = 2.6, (3 + 5) / 2 = 4. The search through d allows for further knots in the result.
    for (double k : {0.5, 1.3, 2.6, 4.0})
        EXPECT_TRUE(std::any_of(d.begin(), d.end(), [&](double x) { return std::fabs(x - k) < 1e-12; })) << k;
    EXPECT_EQ(d.front(), 0.5);
    EXPECT_EQ(d.back(), 4.0);
    EXPECT_LE(deviation(out[0], a0.get()), 1.01 * tol);
    EXPECT_LE(deviation(out[1], b0.get()), 1.01 * tol);
    // The inputs moved onto the averaged domain with their shapes.
    EXPECT_EQ(distinct_domain_knots(a.get()).front(), 0.5);
    EXPECT_EQ(distinct_domain_knots(b.get()).back(), 4.0);
    // Only the knots of the input change; its control points must stay bit for bit the same.
    EXPECT_EQ(control_points(a.get()), control_points(a0.get()));
    free_all(out, 2);
}

TEST_F(SimilarRefit, MismatchedInputsAreRefusedUnchanged)
{
    SplinePtr a(clamped_spline(3, {0, 1, 2, 3}, kWave));
    // The doubled knot 1 gives the middle of the three spans zero length, while degree and point
    // count still match a.
    SplinePtr empty_span(make_spline(3, 3, {0, 0, 0, 1, 1, 2, 2, 2}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}, {5, 1, 0}}));
    SplinePtr fewer(clamped_spline(3, {0, 1, 3}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}}));
    // Four quadratic spans also take six control points (4 + 2), so the point count alone can't
    // tell this spline from a.
    SplinePtr quad(clamped_spline(2, {0, 1, 2, 3, 4}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}, {5, 1, 0}}));
    SplinePtr flat(clamped_spline(3, {0, 1, 2, 3}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 1}}));
    SplinePtr four(clamped_spline(3, {0, 1, 2, 3}, {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 0, 0}, {3, 1, 0, 0}, {4, 0, 0, 0}, {5, 1, 0, 0}}));
    SplinePtr nanpt(clamped_spline(3, {0, 1, 2, 3}, {{0, 0, 0}, {1, NAN, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}, {5, 1, 0}}));
    std::vector<double> ring;
    // The index i % 3 repeats the three points at 0, 120 and 240 degrees, so the last three
    // control points wrap onto the first three.
    for (int i = 0; i < 6; ++i)
        push_point(ring, {std::cos((i % 3) * M_PI / 1.5), std::sin((i % 3) * M_PI / 1.5), 0}, 1, 0);
    SplinePtr periodic(make_spline(3, 3, 0, 2, periodic_knot_vector(3, {1, 1, 1}), ring));
    ASSERT_EQ(ks_get_form_bs(periodic.get()), 2);
    const auto before = spline_knots(a.get());
    // A non-null marker for the output slots: finding null afterwards proves that the refused call
    // cleared them.
    ks_spline *const mark = a.get();
    struct Case {
        const char *what;
        int n;
        ks_spline *first, *second;
        double tol;
        int want;
    } cases[] = {
        {"one spline", 1, a.get(), a.get(), 1e-3, 1},
        {"a missing input", 2, a.get(), nullptr, 1e-3, 1},
        {"another degree", 2, a.get(), quad.get(), 1e-3, 1},
        {"another dimension", 2, a.get(), flat.get(), 1e-3, 1},
        {"four coordinates", 2, four.get(), four.get(), 1e-3, 1},
        {"a NaN control point", 2, a.get(), nanpt.get(), 1e-3, 1},
        {"a NaN tolerance", 2, a.get(), a.get(), NAN, 1},
        {"periodic first, open second", 2, periodic.get(), a.get(), 1e-3, 1},
        {"an empty span", 2, a.get(), empty_span.get(), 1e-3, 2},
        {"an empty span first", 2, empty_span.get(), a.get(), 1e-3, 2},
        {"fewer spans", 2, a.get(), fewer.get(), 1e-3, 2},
    };
    for (const Case &c : cases) {
        ks_spline *in[2] = {c.first, c.second};
        ks_spline *out[2] = {mark, mark};
        EXPECT_EQ(ks_bs_cmp_lsq_fit_sim_bs(c.n, in, c.tol, out), c.want) << c.what;
        EXPECT_EQ(out[0], nullptr) << c.what;
        // With n = 1 just the first slot belongs to the call, so the second isn't checked.
        if (c.n > 1) {
            EXPECT_EQ(out[1], nullptr) << c.what;
        }
    }
    ks_spline *in[2] = {a.get(), a.get()};
    ks_spline *out[2] = {nullptr, nullptr};
    EXPECT_EQ(ks_bs_cmp_lsq_fit_sim_bs(2, nullptr, 1e-3, out), 1);
    EXPECT_EQ(ks_bs_cmp_lsq_fit_sim_bs(2, in, 1e-3, nullptr), 1);
    EXPECT_EQ(spline_knots(a.get()), before);
}

TEST_F(SimilarRefit, RefitChecksArguments)
{
    SplinePtr a(clamped_spline(3, {0, 1, 2, 3}, kWave));
    double K[4] = {0, 1, 2, 3};
    double falling[4] = {0, 2, 1, 3};
    double nanK[4] = {0, NAN, 2, 3};
    ks_spline *const mark = a.get();
    // Unlike the set refit, this call must leave the result pointer alone when it refuses its
    // arguments, hence the marker that is compared at the end.
    ks_spline *r = mark;
    EXPECT_EQ(ks_bs_refit_kn(nullptr, K, 1e-3, 0.1, &r), -1);
    EXPECT_EQ(ks_bs_refit_kn(a.get(), nullptr, 1e-3, 0.1, &r), -1);
    EXPECT_EQ(ks_bs_refit_kn(a.get(), K, 1e-3, 0.1, nullptr), -1);
    EXPECT_EQ(ks_bs_refit_kn(a.get(), falling, 1e-3, 0.1, &r), -1);
    EXPECT_EQ(ks_bs_refit_kn(a.get(), nanK, 1e-3, 0.1, &r), -1);
    EXPECT_EQ(ks_bs_refit_kn(a.get(), K, NAN, 0.1, &r), -1);
    EXPECT_EQ(r, mark);
    SplinePtr b(clamped_spline(3, {0, 1, 2, 3}, kWave));
    EXPECT_EQ(ks_bs_lsq_fit_bs_pln(nullptr, b.get(), 1e-3), -2);
    EXPECT_EQ(ks_bs_lsq_fit_bs_pln(a.get(), b.get(), NAN), -2);
    // A single cubic span with four points, against three spans in a: same degree and dimension,
    // different knot count.
    SplinePtr c(clamped_spline(3, {0, 3}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}));
    EXPECT_EQ(ks_bs_lsq_fit_bs_pln(a.get(), c.get(), 1e-3), -2);
}

TEST_F(SimilarRefit, RefitMatchesKnotImages)
{
    // Moving the knots of a wavy spline: the refit stays within tol, and its
    // points at the new knots lie near the input's points at the old ones.
    SplinePtr a(clamped_spline(3, {0, 1, 2, 3}, kWave));
    double K[4] = {0, 1.3, 1.7, 3};
    ks_spline *r = nullptr;
    const int rc = ks_bs_refit_kn(a.get(), K, 1e-3, 0.1, &r);
    ASSERT_GE(rc, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_LE(deviation(r, a.get()), 1.01e-3);
    const auto d = distinct_domain_knots(r);
    EXPECT_EQ(d.front(), 0.0);
    EXPECT_EQ(d.back(), 3.0);
    // The match of knot images, within the 0.1 passed to the call, is required only for code 2.
    // For other accepted codes the test checks just the shape and the domain ends.
    if (rc == 2) {
        EXPECT_LE(dist(eval(r, 1.3), eval(a.get(), 1.0)), 0.1);
        EXPECT_LE(dist(eval(r, 1.7), eval(a.get(), 2.0)), 0.1);
    }
    ks_db_bs(&r);
}

TEST_F(SimilarRefit, RefusedAllocationsFailCleanly)
{
    auto w2 = kWave;
    for (auto &p : w2)
        p[1] += 2.0;
    SplinePtr a(clamped_spline(3, {0, 1, 2, 3}, kWave));
    SplinePtr b(clamped_spline(3, {1, 1.6, 3.2, 5}, w2));
    const auto ka = spline_knots(a.get()), kb = spline_knots(b.get());
    // Refuses allocation k = 0, 1, 2 and so on, one per pass, until a pass completes without
    // meeting a refusal; that pass must succeed and ends the loop.
    for (long k = 0;; ++k) {
        ks_spline *in[2] = {a.get(), b.get()};
        ks_spline *out[2] = {nullptr, nullptr};
        const size_t live = mem.live();
        mem.fail_once(k);
        const int rc = ks_bs_cmp_lsq_fit_sim_bs(2, in, 1e-2, out);
        // Read before injection is switched off, so the count belongs to this call.
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        if (!refused) {
            EXPECT_EQ(rc, 0);
            free_all(out, 2);
            break;
        }
        EXPECT_EQ(rc, 3) << k;
        EXPECT_EQ(out[0], nullptr) << k;
        EXPECT_EQ(out[1], nullptr) << k;
        free_all(out, 2);
        EXPECT_EQ(mem.live(), live) << k;
        // The same a and b go into the next pass, so a failed call must also leave their knots as
        // they were.
        EXPECT_EQ(spline_knots(a.get()), ka) << k;
        EXPECT_EQ(spline_knots(b.get()), kb) << k;
    }
}

} // namespace
