// Curve record functions: refinement at given parameters and making several
// curves compatible.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "curve/forms/spline_compat.h"
#include "curve/editing/spline_split.h"
#include "ks_test.h"
#include "object/model/attributes.h"
#include "object/point/box.h"
#include "object/curve/curve_predicates.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "core/tolerance.h"
#include "spline_fixtures.h"

namespace {

using Pt = std::vector<double>;

// A piece of the x axis over [a, b]: consecutive pieces meet.
ks_spline *line(double a, double b) { return clamped_spline(1, {a, b}, {{a, 0}, {b, 0}}); }

// A cubic Bezier piece over [a, b] along the x axis, bulging in y.
ks_spline *cubic(double a, double b)
{
    // The x coordinates are evenly spaced, so x equals the parameter and y is 3u(1-u) with u = (t
    // - a) / (b - a), peaking at 0.75 in the middle.
    return clamped_spline(3, {a, b},
                          {{a, 0}, {a + (b - a) / 3, 1}, {a + 2 * (b - a) / 3, 1}, {b, 0}});
}

// A curve of the given pieces, each given by its parameter interval.
ks_curve *lines(const std::vector<double> &breaks)
{
    ks_curve *c = ks_bld_crv(2);
    // Writing the bound as i + 1 < size keeps an empty list from wrapping the unsigned size; n
    // breaks give n - 1 pieces.
    for (size_t i = 0; i + 1 < breaks.size(); ++i)
        ks_crv_app_bs(c, line(breaks[i], breaks[i + 1]));
    return c;
}

// The start knots of the curve's splines followed by the end of the last.
std::vector<double> breaks_of(const ks_curve *c)
{
    std::vector<double> out;
    const ks_spline *s = c->bs0;
    for (int i = 0; i < c->nbs; ++i, s = s->next)
        out.push_back(*s->node0->t);
    // The spline list is circular, so the predecessor of bs0 is the last spline. The curve must
    // hold at least one spline, since bs0 is dereferenced here.
    out.push_back(*c->bs0->prev->noden->t);
    return out;
}

// With the default tolerance of 0 the breaks must match exactly. A wrong count ends only this
// helper, not the calling test, but it keeps the loop from reading past the shorter vector.
void expect_breaks(const ks_curve *c, const std::vector<double> &expected, double tol = 0.0)
{
    const std::vector<double> got = breaks_of(c);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], tol) << "break " << i;
}

// The pointer is taken by reference so that the check sees the caller's own variable being
// cleared.
void del(ks_curve *&c)
{
    ks_db_crv(&c);
    EXPECT_EQ(c, nullptr);
}

// The largest distance from points of the curve before (pts) to the curve
// now: dense samples, then a golden-section search around the nearest.
double worst_distance(const std::vector<Pt> &pts, ks_curve *now, double a, double b)
{
    // Works with squared distances, which order the same way as distances; the root is taken once
    // per point at the end.
    auto d2 = [&](const Pt &p, double t) {
        Pt q(2);
        EXPECT_GE(ks_eval1_0(t, now, q.data()), 0);
        return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]);
    };
    const int N = 400;
    const double h = (b - a) / N;
    double worst = 0;
    for (const Pt &p : pts) {
        int bi = 0;
        double best = 1e300;
        for (int i = 0; i <= N; ++i) {
            const double d = d2(p, a + i * h);
            if (d < best) {
                best = d;
                bi = i;
            }
        }
        // The true minimum is sought within one sample step on either side of the best sample,
        // clamped so that the curve is never evaluated outside [a, b].
        double lo = std::max(a, a + (bi - 1) * h), hi = std::min(b, a + (bi + 1) * h);
        const double g = 0.5 * (std::sqrt(5.0) - 1);
        // Each pass keeps about 0.618 of the bracket, so 80 passes shrink it by a factor near
        // 2e-17, down to rounding level.
        for (int it = 0; it < 80; ++it) {
            const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
            if (d2(p, x1) < d2(p, x2))
                hi = x2;
            else
                lo = x1;
        }
        // Keeping the sampled value as a candidate means the search can only improve the result,
        // even if the distance has several dips inside the bracket.
        best = std::min(best, d2(p, 0.5 * (lo + hi)));
        worst = std::max(worst, std::sqrt(best));
    }
    return worst;
}

// Returns count + 1 points, both ends included; count must be positive because it is the divisor.
std::vector<Pt> samples(ks_curve *c, double a, double b, int count = 50)
{
    std::vector<Pt> out;
    for (int i = 0; i <= count; ++i) {
        Pt P(2);
        EXPECT_GE(ks_eval1_0(a + (b - a) * i / count, c, P.data()), 0);
        out.push_back(P);
    }
    return out;
}

struct CurveRecord : BalancedMemoryTest {};

// ------------------------------------------------------------- refinement

TEST_F(CurveRecord, RefineSkipsBreaksEndsAndOutsideValues)
{
    ks_curve *c = lines({0, 1, 2, 3});
    ks_spline *first = c->bs0;
    // In order: two inner breaks, both domain ends, a value half of eps from a break, one at the
    // edge of eps, and two outside the domain. None may cause a split.
    const double values[] = {2.0, 1.0, 3.0, 0.0, 1.0 + 0.5e-6, 2.0 - 1e-6, -4.0, 9.0};
    EXPECT_EQ(ks_crv_refine(c, 1e-6, 8, values), 0);
    EXPECT_EQ(c->nbs, 3);
    EXPECT_EQ(c->bs0, first);
    expect_breaks(c, {0, 1, 2, 3});
    del(c);

    // Near the ends of a single spline, within the knot tolerance (negative
    // eps: domain length 1 gives KS_tol_knot).
    ks_curve *one = lines({0, 1});
    const double ends[] = {0.5 * KS_tol_knot, 1.0 - 0.5 * KS_tol_knot, 1.0, 0.0};
    EXPECT_EQ(ks_crv_refine(one, -1.0, 4, ends), 0);
    EXPECT_EQ(one->nbs, 1);
    del(one);
}

TEST_F(CurveRecord, RefineScalesANegativeEpsWithALongDomain)
{
    // Domain length 100: eps becomes 100 KS_tol_knot, so a value 50 knot
    // tolerances from a break is at that break.
    ks_curve *c = lines({0, 50, 100});
    // If eps stayed at a plain KS_tol_knot, this value would be taken as a new break and the curve
    // would end up with three splines.
    const double near[] = {50.0 + 50 * KS_tol_knot};
    EXPECT_EQ(ks_crv_refine(c, -1.0, 1, near), 0);
    EXPECT_EQ(c->nbs, 2);
    del(c);
}

TEST_F(CurveRecord, RefineArgumentsWithNothingToDo)
{
    ks_curve *c = lines({0, 1});
    const double v[] = {0.5};
    EXPECT_EQ(ks_crv_refine(c, 1e-9, 0, v), 0);
    EXPECT_EQ(ks_crv_refine(c, 1e-9, 1, nullptr), 0);
    // A missing curve is an error, whereas a zero count, a missing value array or a curve without
    // splines simply leaves nothing to do and gives 0.
    EXPECT_EQ(ks_crv_refine(nullptr, 1e-9, 1, v), -1);
    EXPECT_EQ(c->nbs, 1);
    del(c);
    ks_curve *empty = ks_bld_crv(2);
    EXPECT_EQ(ks_crv_refine(empty, 1e-9, 1, v), 0);
    del(empty);
}

TEST_F(CurveRecord, RefineReportsTheValueWhoseSplitFailed)
{
    ks_curve *c = lines({0, 1, 2, 3});
    const double values[] = {1.0, 1.5, 2.5};
    // 1.0 is a break already; the split at 1.5 is refused memory.
    mem.refuse_allocations(true);
    // Memory is refused only around the call itself; the result is stored and checked once
    // allocation works again.
    const int r = ks_crv_refine(c, 1e-9, 3, values);
    mem.refuse_allocations(false);
    // The answer is the negated one-based position in the array: 1.5 is the second value, and the
    // skipped 1.0 still counts.
    EXPECT_EQ(r, -2);
    EXPECT_EQ(c->nbs, 3);
    del(c);
}

TEST_F(CurveRecord, RefineIntoThreeSplinesWhateverTheOrder)
{
    for (int m : {1, 3}) {
        // With 0.5 first, 0.2 then falls in the first of two pieces; with 0.2 first, 0.5 falls in
        // the second. Both orders must end with the same breaks.
        for (const std::vector<double> &values : {std::vector<double>{0.5, 0.2}, {0.2, 0.5}}) {
            ks_curve *c = ks_bld_crv(2);
            ks_crv_app_bs(c, m == 1 ? line(0, 1) : cubic(0, 1));
            // The copy must be taken before refining, because ks_crv_refine changes the curve in
            // place and this is the reference for the point comparison.
            ks_curve *whole = static_cast<ks_curve *>(ks_copy(c));
            EXPECT_EQ(ks_crv_refine(c, 1e-9, 2, values.data()), 0);
            EXPECT_EQ(c->nbs, 3);
            expect_breaks(c, {0, 0.2, 0.5, 1}, 1e-15);
            EXPECT_EQ(ks_check(c), 0);
            // The same points as before.
            for (double t : {0.1, 0.2, 0.35, 0.5, 0.9}) {
                double P[2], Q[2];
                ASSERT_GE(ks_eval1_0(t, c, P), 0);
                ASSERT_GE(ks_eval1_0(t, whole, Q), 0);
                EXPECT_NEAR(P[0], Q[0], 1e-14);
                EXPECT_NEAR(P[1], Q[1], 1e-14);
            }
            // Refining at the new breaks again changes nothing.
            EXPECT_EQ(ks_crv_refine(c, 1e-9, 2, values.data()), 0);
            EXPECT_EQ(c->nbs, 3);
            del(whole);
            del(c);
        }
    }
}

TEST_F(CurveRecord, RefiningTheFirstSplineMovesBs0)
{
    ks_curve *c = lines({0, 1, 2});
    ks_spline *old_first = c->bs0;
    // 0.5 lies inside the first spline, so that spline is replaced at the head of the list. A
    // pointer to bs0 kept from before the call must be read again afterwards.
    const double values[] = {1.5, 0.5};
    EXPECT_EQ(ks_crv_refine(c, 1e-9, 2, values), 0);
    EXPECT_EQ(c->nbs, 4);
    EXPECT_NE(c->bs0, old_first);
    expect_breaks(c, {0, 0.5, 1, 1.5, 2}, 1e-15);
    del(c);
}

// ---------------------------------------------------------- common breaks

TEST_F(CurveRecord, CommonBreaksArguments)
{
    EXPECT_EQ(ks_crv_compat_nbs(0, nullptr), 0);
    EXPECT_EQ(ks_crv_compat_nbs(2, nullptr), -1);
    ks_curve *c = lines({0, 1});
    ks_curve *list[] = {c, nullptr};
    // The second entry is null, and the result is its negated one-based position.
    EXPECT_EQ(ks_crv_compat_nbs(2, list), -2);
    del(c);
}

TEST_F(CurveRecord, CommonBreaksMapDifferentDomainsOntoTheUnitInterval)
{
    ks_curve *a = lines({0, 1});
    ks_curve *b = lines({0, 2});
    ks_curve *list[] = {a, b};
    EXPECT_EQ(ks_crv_compat_nbs(2, list), 0);
    EXPECT_EQ(a->nbs, 1);
    EXPECT_EQ(b->nbs, 1);
    expect_breaks(a, {0, 1});
    expect_breaks(b, {0, 1});
    del(a);
    del(b);
}

TEST_F(CurveRecord, CommonBreaksKeepEqualDomains)
{
    ks_curve *a = lines({0, 3, 5});
    ks_curve *b = lines({0, 3, 5});
    ks_curve *list[] = {a, b};
    EXPECT_EQ(ks_crv_compat_nbs(2, list), 0);
    expect_breaks(a, {0, 3, 5});
    expect_breaks(b, {0, 3, 5});

    // Breaks within the tolerance of each other count as one.
    ks_curve *c = lines({0, 3 + 0.5 * 5 * KS_tol_knot, 5});
    ks_curve *three[] = {a, b, c};
    EXPECT_EQ(ks_crv_compat_nbs(3, three), 0);
    EXPECT_EQ(a->nbs, 2);
    EXPECT_EQ(c->nbs, 2);
    del(a);
    del(b);
    del(c);
}

TEST_F(CurveRecord, CommonBreaksMakeDisjointParametrisationsContinuous)
{
    // Both orders: a curve whose second spline starts far from where the
    // first ends gets a continuous parametrisation first, also when it is
    // the first curve of the array.
    for (int first_is_gapped : {0, 1}) {
        ks_curve *gapped = lines({0, 1});
        ks_crv_app_bs(gapped, line(0, 1));
        // Both pieces are built over [0, 1]; moving the second after it was appended opens the
        // parameter gap. As the spline is changed directly, the curve's stored form is then marked
        // invalid.
        ks_bs_re_par(5.0, gapped->bs0->next);
        ks_set_form_crv_invalid(gapped);
        ks_curve *plain = lines({0, 1, 2});
        ks_curve *list[2] = {first_is_gapped ? gapped : plain, first_is_gapped ? plain : gapped};
        EXPECT_EQ(ks_crv_compat_nbs(2, list), 0) << first_is_gapped;
        expect_breaks(gapped, {0, 1, 2});
        expect_breaks(plain, {0, 1, 2});
        del(gapped);
        del(plain);
    }
}

TEST_F(CurveRecord, CommonBreaksSplitEveryCurve)
{
    ks_curve *a = lines({0, 0.25, 1});
    ks_curve *b = lines({0, 0.5, 1});
    ks_curve *c = lines({0, 2}); // mapped onto [0, 1] with the others
    // The merged inner breaks are 0.25 and 0.5: a gains 0.5, b gains 0.25, and this curve gains
    // both, at 0.5 and 1 in its original parameter.
    ks_curve *list[] = {a, b, c};
    EXPECT_EQ(ks_crv_compat_nbs(3, list), 0);
    for (ks_curve *x : list) {
        EXPECT_EQ(x->nbs, 3);
        expect_breaks(x, {0, 0.25, 0.5, 1}, 1e-15);
        EXPECT_EQ(ks_check(x), 0);
    }
    del(a);
    del(b);
    del(c);
}

TEST_F(CurveRecord, CommonBreaksReportTheCurveWhoseSplitFailed)
{
    ks_curve *a = lines({0, 1});
    ks_curve *b = lines({0, 0.5, 1});
    ks_curve *list[] = {a, b};
    // b needs no split; a, the first curve, does and is refused memory: the
    // answer names it, never 0.
    mem.refuse_allocations(true);
    const int r = ks_crv_compat_nbs(2, list);
    mem.refuse_allocations(false);
    // Positions are counted from one so that a failure in the first curve cannot be mistaken for
    // success.
    EXPECT_EQ(r, -1);
    del(a);
    del(b);
}

// ---------------------------------------------------------- compatibility

TEST_F(CurveRecord, CompatibilityArguments)
{
    EXPECT_EQ(ks_crv_compat(2, nullptr), -1);
    ks_curve *a = lines({0, 1, 2});
    ks_curve *one[] = {a};
    EXPECT_EQ(ks_crv_compat(1, one), 0);
    EXPECT_EQ(a->nbs, 2);
    del(a);
}

TEST_F(CurveRecord, CompatibilityLeavesEveryBs0InPlaceAndBoxesStale)
{
    ks_curve *a = lines({0, 1, 2});
    ks_curve *b = lines({0, 1, 2});
    // The boxes are computed first so that there is something to make stale; below, the box fields
    // are read directly, where min above max marks a stale box.
    ASSERT_NE(ks_box(a), nullptr);
    ASSERT_NE(ks_box(b), nullptr);
    ks_spline *a0 = a->bs0, *b0 = b->bs0;
    ks_curve *list[] = {a, b};
    const int r = ks_crv_compat(2, list);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(a->bs0, a0);
    EXPECT_EQ(b->bs0, b0);
    EXPECT_GT(a->box->min[0], a->box->max[0]);
    EXPECT_GT(b->box->min[0], b->box->max[0]);
    del(a);
    del(b);
}

TEST_F(CurveRecord, EqualSplinesAreAlreadyCompatible)
{
    // These splines belong to no curve, so they are freed one by one with ks_db_bs.
    ks_spline *a = line(0, 1);
    ks_spline *b = line(0, 1);
    EXPECT_EQ(ks_bs_compat_eps(a, KS_tol_knot, b, KS_tol_knot), 0);
    EXPECT_EQ(a->n, 1);
    EXPECT_EQ(b->n, 1);
    ks_db_bs(&a);
    ks_db_bs(&b);
}

TEST_F(CurveRecord, CompatibilityMatchesDegreesAndKnotsPieceByPiece)
{
    // Over [0, 2] the first curve breaks at 1 and the second at 0.5, so pieces of degree 1 and 3
    // come to face each other and need both splitting and degree matching.
    ks_curve *a = ks_bld_crv(2);
    ks_crv_app_bs(a, line(0, 1));
    ks_crv_app_bs(a, cubic(1, 2));
    ks_curve *b = ks_bld_crv(2);
    ks_crv_app_bs(b, cubic(0, 0.5));
    ks_crv_app_bs(b, line(0.5, 2));
    ks_curve *list[] = {a, b};
    // Sampled beforehand, since the call rewrites both curves in place.
    const std::vector<Pt> before_a = samples(a, 0, 2), before_b = samples(b, 0, 2);
    EXPECT_EQ(ks_crv_compat(2, list), 0);
    // This has to hold before the loop, which walks both lists in step but counts only the splines
    // of the first curve.
    ASSERT_EQ(a->nbs, b->nbs);
    ks_spline *sa = a->bs0, *sb = b->bs0;
    for (int i = 0; i < a->nbs; ++i, sa = sa->next, sb = sb->next) {
        EXPECT_EQ(sa->m, sb->m) << i;
        EXPECT_EQ(sa->n, sb->n) << i;
        EXPECT_NEAR(*sa->node0->t, *sb->node0->t, 1e-12) << i;
        EXPECT_NEAR(*sa->noden->t, *sb->noden->t, 1e-12) << i;
        EXPECT_EQ(ks_q_bs2_compat(sa, sb), 1) << i;
    }
    // The domain is read back from the result instead of assuming [0, 2], and points are compared
    // by nearest distance, so a changed parametrisation alone does not fail the test.
    double a0 = *a->bs0->node0->t, a1 = *a->bs0->prev->noden->t;
    EXPECT_LT(worst_distance(before_a, a, a0, a1), 1e-9);
    a0 = *b->bs0->node0->t;
    a1 = *b->bs0->prev->noden->t;
    EXPECT_LT(worst_distance(before_b, b, a0, a1), 1e-9);
    del(a);
    del(b);
}

} // namespace
