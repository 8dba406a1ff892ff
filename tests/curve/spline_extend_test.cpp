// Extending and trimming spline ends, the insertion kernel, extension to a
// point, and end clamping under refused memory.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "cox_de_boor.h"
#include "curve/editing/spline_extend.h"
#include "curve/records/spline_records.h"
#include "eval/spline_knots.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/model/generic.h"
#include "spline_fixtures.h"

namespace {

// Checks operations that move the ends of a spline's domain. Most tests build a spline, change its
// ends in place and compare the result with expected knots and points, or, through gap(), with an
// untouched twin over the domain they share. gap() evaluates both from their raw knots and points
// with the test's own Cox-de Boor basis, so the library's evaluator plays no part in the verdict.
// Refusals are checked by exact equality of knots or points before and after. refuse_each()
// repeats an operation on fresh splines, with one allocation refused each time.
void del(ks_spline *bs) { ks_delete(reinterpret_cast<ks_ob **>(&bs)); }

// Joins the control points in stored order, weights included, which is the layout
// CoxDeBoor::point() is given in gap().
std::vector<double> flat_points(const ks_spline *bs)
{
    std::vector<double> out;
    for (const auto &p : control_points(bs))
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The domain starts at node0, which need not hold the first stored knot: unclamped_quadratic()
// stores -1 first, yet its domain starts at 0.
double dom0(const ks_spline *bs) { return *bs->node0->t; }
double dom1(const ks_spline *bs) { return *bs->noden->t; }

// Largest coordinate difference over 96 samples strictly between lo and hi. Both curves are taken
// at the same parameter, so a changed parametrization counts as a difference even if the shape is
// the same. Both need the same dimension.
double gap(const ks_spline *a, const ks_spline *b, double lo, double hi)
{
    const CoxDeBoor ca(spline_knots(a), a->m), cb(spline_knots(b), b->m);
    const std::vector<double> pa = flat_points(a), pb = flat_points(b);
    double worst = 0.0;
    for (int i = 1; i < 97; ++i) {
        const double x = lo + (hi - lo) * i / 97;
        const std::vector<double> A = ca.point(pa, a->dim, a->rat, x);
        const std::vector<double> B = cb.point(pb, b->dim, b->rat, x);
        for (size_t k = 0; k < A.size(); ++k)
            worst = std::fmax(worst, std::fabs(A[k] - B[k]));
    }
    return worst;
}

struct SplineEnds : BalancedMemoryTest {};

TEST_F(SplineEnds, ExtendingAndTrimmingBackRestoresTheCurve)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0), w(0.5, 2.0);
    for (int trial = 0; trial < 36; ++trial) {
        // Degree, storage form and span count vary together: trial 7 gives m = 4, rat = 0 and n =
        // 2.
        const int m = 1 + trial % 4;
        const int rat = (trial / 4) % 3 - 1;
        const int n = 1 + trial % 3;
        // Each end knot is stored m times, not m + 1. For m = 3 and n = 2 the knots are 0 0 0 1 2
        // 2 2, which go with n + m = 5 control points.
        std::vector<double> knots(static_cast<size_t>(m - 1), 0.0);
        for (int i = 0; i <= n; ++i)
            knots.push_back(i);
        for (int i = 0; i < m - 1; ++i)
            knots.push_back(n);
        std::vector<double> pts;
        for (int i = 0; i < n + m; ++i)
            push_point(pts, {u(rng), u(rng)}, w(rng), rat);
        ks_spline *ref = make_spline(2, m, rat, 0, knots, pts);
        ks_spline *bs = make_spline(2, m, rat, 0, knots, pts);
        ASSERT_EQ(ks_bs_xtd_right(bs, n + 0.7), 1);
        ASSERT_EQ(ks_bs_xtd_left(bs, -0.4), 1);
        EXPECT_EQ(dom0(bs), -0.4);
        EXPECT_EQ(dom1(bs), n + 0.7);
        EXPECT_LT(gap(ref, bs, 0, n), 1e-12) << trial;
        EXPECT_EQ(ks_bs_end_trim(0.0, n, bs), 2);
        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(bs)), 0);
        EXPECT_EQ(dom0(bs), 0.0);
        EXPECT_EQ(dom1(bs), n);
        EXPECT_LT(gap(ref, bs, 0, n), 1e-12) << trial;
        // With the same knots restored, the basis is the same, so equal curves must also have
        // equal control points.
        const std::vector<double> a = flat_points(ref), b = flat_points(bs);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_NEAR(a[i], b[i], 1e-12) << trial;
        del(ref);
        del(bs);
    }
}

TEST_F(SplineEnds, ALineExtendedToTwoEndsTwiceAsFar)
{
    // P(t) = A + tV on [0, 1] as a cubic.
    const double A[2] = {1, -2}, V[2] = {3, 1};
    // A line written as a cubic has its control points at thirds of its length. Stretched to [0,
    // 2] they stay evenly spaced, now 2V/3 apart, and the last one is (7, 0).
    std::vector<std::vector<double>> pts;
    for (int i = 0; i <= 3; ++i)
        pts.push_back({A[0] + V[0] * i / 3.0, A[1] + V[1] * i / 3.0});
    ks_spline *bs = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, pts);
    ASSERT_EQ(ks_bs_xtd_right(bs, 2.0), 1);
    const auto cp = control_points(bs);
    expect_near_all(cp.back(), {A[0] + 2 * V[0], A[1] + 2 * V[1]}, 1e-14);
    expect_near_all(cp.front(), {A[0], A[1]}, 0.0);
    for (int i = 0; i <= 3; ++i)
        expect_near_all(cp[static_cast<size_t>(i)],
                        {A[0] + V[0] * 2 * i / 3.0, A[1] + V[1] * 2 * i / 3.0}, 1e-14);
    del(bs);
}

TEST_F(SplineEnds, TheKernelCutsABezierSpanLikeDeCasteljau)
{
    const double b0[2] = {0, 0}, b1[2] = {1, 2}, b2[2] = {3, 2}, b3[2] = {4, 0};
    double p[4][2] = {{0, 0}, {1, 2}, {3, 2}, {4, 0}};
    double *P[4] = {p[0], p[1], p[2], p[3]};
    double T[6] = {0, 0, 0, 1, 1, 1};
    // The kernel works in place. It is handed the second control point and the first of the three
    // end knots, so p[0] and T[2] must come through unchanged.
    ks_xtd_bs_comp(P + 1, T + 3, 0.5, 3, 2);
    auto mid = [](const double *a, const double *b, double *o) {
        o[0] = 0.5 * (a[0] + b[0]);
        o[1] = 0.5 * (a[1] + b[1]);
    };
    // The left half of the cut has the control points b0, c01, c012 and c0123, here (0, 0), (0.5,
    // 1), (1.25, 1.5) and (2, 1.5).
    double c01[2], c12[2], c23[2], c012[2], c123[2], c0123[2];
    mid(b0, b1, c01);
    mid(b1, b2, c12);
    mid(b2, b3, c23);
    mid(c01, c12, c012);
    mid(c12, c23, c123);
    mid(c012, c123, c0123);
    EXPECT_EQ(p[0][0], 0.0);
    EXPECT_NEAR(p[1][0], c01[0], 1e-15);
    EXPECT_NEAR(p[1][1], c01[1], 1e-15);
    EXPECT_NEAR(p[2][0], c012[0], 1e-15);
    EXPECT_NEAR(p[2][1], c012[1], 1e-15);
    EXPECT_NEAR(p[3][0], c0123[0], 1e-15);
    EXPECT_NEAR(p[3][1], c0123[1], 1e-15);
    EXPECT_EQ(T[3], 0.5);
    EXPECT_EQ(T[4], 0.5);
    EXPECT_EQ(T[5], 0.5);
    EXPECT_EQ(T[2], 0.0);
}

TEST_F(SplineEnds, TrimmingBothEndsOfOneSpan)
{
    ks_spline *ref = make_spline(1, 3, {0, 0, 0, 1, 1, 1}, {{0}, {3}, {-1}, {2}});
    ks_spline *bs = make_spline(1, 3, {0, 0, 0, 1, 1, 1}, {{0}, {3}, {-1}, {2}});
    // The result counts the ends that were moved: 2 here, 1 when only the start could be moved, 0
    // for a null spline.
    EXPECT_EQ(ks_bs_end_trim(0.25, 0.75, bs), 2);
    EXPECT_EQ(spline_knots(bs), (std::vector<double>{0.25, 0.25, 0.25, 0.75, 0.75, 0.75}));
    EXPECT_TRUE(ks_q_bs_mek(bs));
    EXPECT_LT(gap(ref, bs, 0.25, 0.75), 1e-14);
    // The end is judged against the start already moved: 0.5 lies below it.
    ks_spline *b2 = make_spline(1, 3, {0, 0, 0, 1, 1, 1}, {{0}, {3}, {-1}, {2}});
    EXPECT_EQ(ks_bs_end_trim(0.8, 0.5, b2), 1);
    EXPECT_EQ(dom0(b2), 0.8);
    EXPECT_EQ(dom1(b2), 1.0);
    EXPECT_EQ(ks_bs_end_trim(0.1, 0.9, nullptr), 0);
    del(ref);
    del(bs);
    del(b2);
}

TEST_F(SplineEnds, RefusedParameters)
{
    ks_spline *bs = make_spline(1, 2, {0, 0, 1, 2, 2}, {{0}, {1}, {2}, {3}});
    const std::vector<double> k = spline_knots(bs);
    // Moving the end to 1 would shrink the last span, [1, 2], to nothing.
    EXPECT_EQ(ks_bs_xtd_right(bs, 1.0), 0) << "the start of the last span";
    EXPECT_EQ(ks_bs_xtd_right(bs, INFINITY), 0);
    EXPECT_EQ(ks_bs_xtd_right(bs, NAN), 0);
    EXPECT_EQ(ks_bs_xtd_left(bs, -INFINITY), 0);
    EXPECT_EQ(ks_bs_end_trim(NAN, NAN, bs), 0);
    EXPECT_EQ(spline_knots(bs), k);
    del(bs);
}

ks_spline *line_cubic()
{
    // P(t) = (1, 1) + t (2, 0) on [0, 1].
    return make_spline(2, 3, {0, 0, 0, 1, 1, 1},
                       {{1, 1}, {1 + 2 / 3.0, 1}, {1 + 4 / 3.0, 1}, {3, 1}});
}

TEST_F(SplineEnds, ExtendingToAPoint)
{
    ks_spline *bs = line_cubic();
    const double P[2] = {7, 1};
    ASSERT_EQ(ks_bs_xtd_to_pt(bs, P, 1), 1);
    // The end (3, 1) is 4 away from P and the line runs at speed 2, so the domain grows by 4 / 2,
    // from 1 to 3.
    EXPECT_NEAR(dom1(bs), 3.0, 1e-14);
    EXPECT_EQ(ks_mlt_kn_bs(node_at(bs, 1)), 1) << "old end kept as a simple knot";
    EXPECT_EQ(*node_at(bs, 1)->t, 1.0);
    expect_near_all(control_points(bs).back(), {7, 1}, 0.0);
    EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(bs)), 0);
    // Still the same line through the old part.
    ks_spline *ref = line_cubic();
    EXPECT_LT(gap(ref, bs, 0, 1), 1e-13);
    del(bs);

    bs = line_cubic();
    const double Q[2] = {-1, 1};
    ASSERT_EQ(ks_bs_xtd_to_pt(bs, Q, 0), 1);
    // The same reckoning at the start: distance 2 at speed 2 moves it from 0 to -1.
    EXPECT_NEAR(dom0(bs), -1.0, 1e-14);
    expect_near_all(control_points(bs).front(), {-1, 1}, 0.0);
    EXPECT_LT(gap(ref, bs, 0, 1), 1e-13);
    del(bs);

    // At the end point itself nothing changes.
    bs = line_cubic();
    const double E[2] = {3, 1};
    const std::vector<double> k = spline_knots(bs), p = flat_points(bs);
    // Reaching a point already reached counts as success, so the result is 1 and not 0.
    EXPECT_EQ(ks_bs_xtd_to_pt(bs, E, 1), 1);
    EXPECT_EQ(spline_knots(bs), k);
    EXPECT_EQ(flat_points(bs), p);
    del(bs);
    del(ref);
}

TEST_F(SplineEnds, ExtendingToAPointKeepsTheEndWeight)
{
    for (int rat : {1, -1}) {
        std::vector<double> pts;
        push_point(pts, {0, 0}, 1, rat);
        // The three weights differ, so a weight taken from the wrong control point would show.
        push_point(pts, {1, 1}, 2, rat);
        push_point(pts, {2, 0}, 3, rat);
        ks_spline *bs = make_spline(2, 2, rat, 0, {0, 0, 1, 1}, pts);
        const double P[2] = {3, -1};
        ASSERT_EQ(ks_bs_xtd_to_pt(bs, P, 1), 1);
        const auto cp = control_points(bs);
        EXPECT_EQ(cp.back()[2], 3.0) << rat;
        // Form -1 stores coordinates multiplied by the weight, so the last point reads (9, -3, 3)
        // there and (3, -1, 3) in form 1.
        const double s = rat == -1 ? 3.0 : 1.0;
        EXPECT_EQ(cp.back()[0], 3.0 * s);
        EXPECT_EQ(cp.back()[1], -1.0 * s);
        del(bs);
    }
}

TEST_F(SplineEnds, AStandingEndIsNotExtended)
{
    // The last two points coincide: the end derivative is zero.
    ks_spline *bs = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {1, 1}, {2, 0}, {2, 0}});
    const std::vector<double> k = spline_knots(bs), p = flat_points(bs);
    const double P[2] = {5, 5};
    // With no speed at the end, the distance to P cannot be turned into a parameter length.
    EXPECT_EQ(ks_bs_xtd_to_pt(bs, P, 1), 0);
    const double bad[2] = {NAN, 0};
    // The start does have a nonzero derivative, so here it is the NaN coordinate that causes the
    // refusal.
    EXPECT_EQ(ks_bs_xtd_to_pt(bs, bad, 0), 0);
    EXPECT_EQ(ks_bs_xtd_to_pt(nullptr, P, 0), 0);
    EXPECT_EQ(spline_knots(bs), k);
    EXPECT_EQ(flat_points(bs), p);
    del(bs);
}

ks_spline *unclamped_quadratic()
{
    // Five points stored as x, y, w on three spans. With m = 2 the domain runs from the second
    // knot to the second last, [0, 3].
    return make_spline(2, 2, 1, -2, {-1, 0, 1, 2, 3, 4},
                       {0, 0, 1, 1, 1, 2, 2, 0, 1, 3, 1, 1, 4, 0, 2});
}

// op must return true exactly when it succeeds. A first run without refusals counts its
// allocations; then each of them is refused in turn on a new spline. A failed run must leave knots
// and points exactly as they were, and the spline must pass ks_check() either way.
template <class Op> void refuse_each(KsCountingMemory &mem, Op op)
{
    long needed = 0;
    {
        ks_spline *bs = unclamped_quadratic();
        // Counted after the spline is built, so that only the allocations of op itself are
        // included.
        const long before = mem.allocations();
        ASSERT_TRUE(op(bs));
        needed = mem.allocations() - before;
        del(bs);
    }
    // With a count of zero the loop below would test nothing.
    ASSERT_GT(needed, 0);
    for (long k = 0; k < needed; ++k) {
        ks_spline *bs = unclamped_quadratic();
        const std::vector<double> kn = spline_knots(bs), p = flat_points(bs);
        mem.fail_once(k);
        const bool ok = op(bs);
        // Ends the refusals before the checks and the next build, which need memory themselves.
        mem.fail_from(-1);
        if (!ok) {
            EXPECT_EQ(spline_knots(bs), kn) << k;
            EXPECT_EQ(flat_points(bs), p) << k;
        }
        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(bs)), 0) << k;
        del(bs);
    }
}

TEST_F(SplineEnds, RefusedMemoryChangesNothing)
{
    refuse_each(mem, [](ks_spline *bs) { return ks_bs_mek(bs, 0) == 0; });
    refuse_each(mem, [](ks_spline *bs) {
        const int r = ks_bs_end_trim(0.5, 2.5, bs);
        // Refused memory must give -1. A result of 1 would mean that one end had been moved and
        // the other left.
        EXPECT_TRUE(r == 2 || r == -1);
        return r == 2;
    });
    refuse_each(mem, [](ks_spline *bs) { return ks_bs_xtd_right(bs, 3.5) == 1; });
    refuse_each(mem, [](ks_spline *bs) {
        const double P[2] = {6, 0};
        return ks_bs_xtd_to_pt(bs, P, 1) == 1;
    });
}

TEST_F(SplineEnds, ClampingBothEndsKeepsTheCurve)
{
    // The reference keeps its unclamped knots, so the comparison spans two different knot vectors
    // and sets of control points for one curve.
    ks_spline *ref = unclamped_quadratic();
    ks_spline *bs = unclamped_quadratic();
    EXPECT_EQ(ks_bs_mek(bs, 0), 0);
    EXPECT_TRUE(ks_q_bs_mek(bs));
    EXPECT_EQ(dom0(bs), 0.0);
    EXPECT_EQ(dom1(bs), 3.0);
    EXPECT_LT(gap(ref, bs, 0, 3), 1e-14);
    del(ref);
    del(bs);
}

} // namespace
