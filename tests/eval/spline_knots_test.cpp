/*
 * Tests how the knots of a spline are read, set, copied, averaged and re-spaced, and how its ends
 * are clamped, continued or cut. Most tests build a spline with or without knots, call one
 * function, and compare the knots, control points or curve with values worked out by hand or with
 * an untouched twin. Equal knots of one run share a single stored double, so sharing is checked as
 * well as values. Setting knots for the first time keeps the form and box, while setting them
 * again makes both stale. The splines are raw pointers that each test must release, and the
 * counting tests do so before they look at the live blocks.
 */
#include "eval/spline_knots.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "curve/editing/spline_extend.h"
#include "eval/arc_length.h"
#include "eval/knot_insertion.h"
#include "fit/similar_spline_refit.h"
#include "least_squares/spline_fit.h"
#include "knot_test_util.h"
#include "ks_test.h"
#include "object/point/box.h"
#include "object/model/derived_data.h"
#include "core/tolerance.h"
#include "point_chain.h"
#include "task_api/common/tolerances.h"

using namespace knottest;

namespace {

// Works on a copy of the pointer, so the caller's variable keeps its old address and must not be
// used again before it is reassigned.
void del(ks_spline *bs) { ks_db_bs(&bs); }

ks_spline *cubic4()
{
    // Clamped over [0, 4] with four spans: nodes 0 to 4 hold the knots 0 to 4, and nodes 0 to 6
    // hold the seven control points.
    return make_spline(2, 3, 0, 0, {0, 0, 0, 1, 2, 3, 4, 4, 4},
                       {0, 0, 1, 1, 2, -1, 3, 2, 4, 0, 5, 1, 6, 0});
}

// A cubic with uniform knots -2 .. 7 and unclamped ends over [0, 5].
ks_spline *open_uniform(int form = 0)
{
    // The ten knots give 10 - 2 * 3 + 1 = 5 spans and need 5 + 3 = 8 control points. Node0 holds
    // 0, and two more knots lie before it.
    std::vector<double> k;
    for (int i = -2; i <= 7; ++i)
        k.push_back(i);
    return make_spline(2, 3, 0, form, k, {0, 0, 1, 2, 2, 3, 4, 3, 5, 1, 6, 0, 7, 2, 8, 1});
}

// A spline of degree m with n spans and no knots yet.
ks_spline *bare(int m, int n, int form = 0, int dim = 2)
{
    return ks_bld_bs(dim, nullptr, nullptr, 0, m, n, 0, form);
}

// Gives the expected sharing of a spline with clamped ends and simple inner knots: an entry is
// true where a knot uses the same double as the one before it. For m = 3 and n = 3 these are
// entries 1, 2, 6 and 7 of 8.
std::vector<bool> clamped_sharing(int m, int n)
{
    std::vector<bool> s(static_cast<size_t>(n + 2 * m - 1), false);
    for (int i = 1; i < m; ++i)
        s[static_cast<size_t>(i)] = true;
    for (int i = n + m; i < n + 2 * m - 1; ++i)
        s[static_cast<size_t>(i)] = true;
    return s;
}

} // namespace

// ------------------------------------------------------------- multiplicity

TEST(SplineKnots, MultiplicityIsTheRunOfOneStoredDouble)
{
    EXPECT_EQ(ks_mlt_kn_bs(nullptr), 0);
    // Nodes without knots have multiplicity 0, not 1.
    ks_spline *fresh = bare(3, 2);
    EXPECT_EQ(ks_mlt_kn_bs(fresh->node0), 0);
    del(fresh);

    ks_spline *bs = cubic4();
    // Any node of a run gives the length of the whole run, whether it is the first one, node0 or
    // the last in the chain.
    EXPECT_EQ(ks_mlt_kn_bs(knottest::first(bs)), 3);
    EXPECT_EQ(ks_mlt_kn_bs(bs->node0), 3);
    EXPECT_EQ(ks_mlt_kn_bs(node_at(bs, 2)), 1);
    EXPECT_EQ(ks_mlt_kn_bs(node_at(bs, 6)), 3);
    // The multiplicity asked for is the total. Knot 2 is there once already, so two insertions
    // bring it to 3, and the return value counts the insertions.
    ASSERT_EQ(ks_bs_add_kn_eps(2.0, 3, bs, KS_tol_knot), 2);
    EXPECT_EQ(ks_mlt_kn_bs(node_at(bs, 3)), 3);
    // Equal values in separate doubles are separate knots.
    *node_at(bs, 1)->t = 0.0;
    EXPECT_EQ(ks_mlt_kn_bs(node_at(bs, 1)), 1);
    del(bs);
}

TEST(SplineKnots, KnotsToArrayWritesFromMinusMPlusOne)
{
    ks_spline *bs = cubic4();
    // Sentinels surround the nine expected values, so a write on either side would show. The array
    // argument stands for u0 and two knots go in front of it, so a caller must leave m - 1 places
    // before the pointer it passes.
    double buf[13];
    for (double &b : buf)
        b = -99.0;
    ks_kn_bs_to_ary(bs, buf + 4); // u0 at buf[4]
    const double want[13] = {-99, -99, 0, 0, 0, 1, 2, 3, 4, 4, 4, -99, -99};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(buf[i], want[i]) << i;
    del(bs);
}

// ------------------------------------------------------- knots from points

TEST(SplineKnots, KnotsFromDataPoints)
{
    // The chords of the test polygon are 3, 4 and 5. For type 2 the steps go with their square
    // roots, scaled so that the total stays 12.
    const double root = std::sqrt(3.0) + 2.0 + std::sqrt(5.0);
    // Type 0 adds up the chords, giving 0, 3, 7, 12. Type 1 counts 0, 1, 2, 3, and type 3 takes
    // the parameter from the last coordinate of each point. A rise of only 1e-11 there is not
    // enough, and the knots become uniform.
    struct Case {
        int type;
        std::vector<std::vector<double>> pts;
        std::vector<double> domain;
    } cases[] = {
        {0, {{0, 0}, {3, 0}, {3, 4}, {0, 0}}, {0, 3, 7, 12}},
        {1, {{0, 0}, {3, 0}, {3, 4}, {0, 0}}, {0, 1, 2, 3}},
        {2,
         {{0, 0}, {3, 0}, {3, 4}, {0, 0}},
         {0, std::sqrt(3.0) * 12 / root, (std::sqrt(3.0) + 2.0) * 12 / root, 12}},
        // A repeated point still steps by the distance tolerance.
        {0, {{0, 0}, {3, 0}, {3, 0}, {3, 4}}, {0, 3, 3 + KS_tol_dist, 7 + KS_tol_dist}},
        {3, {{0, 0, 0}, {3, 0, 0.5}, {3, 4, 2}, {0, 4, 2.5}}, {0, 0.5, 2, 2.5}},
        // A parameter that does not rise: uniform knots instead.
        {3, {{0, 0, 0}, {3, 0, 1}, {3, 4, 1}, {0, 4, 2}}, {0, 1, 2, 3}},
        {3, {{0, 0, 0}, {3, 0, 1}, {3, 4, 1 + 1e-11}, {0, 4, 2}}, {0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        KsCountingMemory mem; // the knots set before are released
        // The spline already has knots and is then given a form and a box, so this is a
        // re-parametrisation: the old doubles have to be released and the form and box marked as
        // out of date.
        ks_spline *bs =
            make_spline(2, 3, 0, 0, {0, 0, 0, 1, 2, 3, 3, 3}, std::vector<double>(12, 0.0));
        bs->form = 1;
        add_box(bs);
        PointChain ch(c.pts);
        ks_set_bs_kn(bs, ch.head(), c.type);
        // The domain knots with each end repeated to multiplicity 3, as a clamped cubic needs.
        std::vector<double> want = {c.domain[0], c.domain[0]};
        want.insert(want.end(), c.domain.begin(), c.domain.end());
        want.push_back(c.domain[3]);
        want.push_back(c.domain[3]);
        expect_near_all(knots(bs), want, 1e-13);
        if (c.type == 2) {
            EXPECT_EQ(knots(bs)[5], 12.0); // the sum of the chords exactly
        }
        EXPECT_EQ(sharing(bs), clamped_sharing(3, 3));
        EXPECT_TRUE(layout_ok(bs));
        // -2 marks a form to be computed anew, and the box with min above max on the next line is
        // an empty one.
        EXPECT_EQ(bs->form, -2);
        EXPECT_GT(bs->box->min[0], bs->box->max[0]);
        del(bs);
        EXPECT_EQ(mem.wrong_sizes(), 0);
        EXPECT_EQ(mem.live(), 0u);
    }
}

TEST(SplineKnots, CentripetalOnOneSpanIsChordLength)
{
    // With a single chord the square root cancels out: sqrt(5) * 5 / sqrt(5) = 5, the same as for
    // type 0.
    ks_spline *bs = bare(1, 1);
    PointChain ch({{0, 0}, {3, 4}});
    ks_set_bs_kn(bs, ch.head(), 2);
    EXPECT_EQ(knots(bs), (std::vector<double>{0, 5}));
    del(bs);
}

TEST(SplineKnots, KnotsFromDataPointsIgnoreBadArguments)
{
    PointChain ch({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    // A missing spline or point chain, an unknown type or a wrong number of points must leave the
    // knots as they were. Four spans need five points, one for each domain knot.
    ks_set_bs_kn(nullptr, ch.head(), 0);
    ks_spline *bs = cubic4();
    const std::vector<double> k = knots(bs);
    ks_set_bs_kn(bs, nullptr, 0);
    ks_set_bs_kn(bs, ch.head(), 4);
    ks_set_bs_kn(bs, ch.head(), -1);
    ks_set_bs_kn(bs, ch.head(), 1); // four points for a five-point spline
    EXPECT_EQ(knots(bs), k);
    del(bs);
}

// ---------------------------------------------------------- uniform knots

TEST(SplineKnots, UniformKnotsAccumulateAndEndExactly)
{
    ks_spline *bs = bare(2, 10);
    bs->form = 0;
    ks_set_bs_unif_kn(0.0, 1.0, bs);
    // The expected inner knots are built by the same repeated addition, because the comparison is
    // exact. Adding 0.1 ten times gives slightly less than 1, so the last knot is set to the end
    // value and not accumulated.
    std::vector<double> want = {0.0};
    double u = 0.0;
    want.push_back(u);
    for (int k = 1; k < 10; ++k)
        want.push_back(u += 0.1);
    want.push_back(1.0);
    want.push_back(1.0);
    EXPECT_EQ(knots(bs), want);
    EXPECT_EQ(sharing(bs), clamped_sharing(2, 10));
    EXPECT_TRUE(layout_ok(bs));
    del(bs);
}

TEST(SplineKnots, UniformKnotsContinueBeyondTheEndsOfAPeriodicSpline)
{
    // With form 2 the ends are not clamped. The step of 0.25 goes on for two knots beyond each
    // end, and each of these knots has its own double.
    ks_spline *bs = bare(3, 4, 2);
    ks_set_bs_unif_kn(1.0, 2.0, bs);
    EXPECT_EQ(knots(bs), (std::vector<double>{0.5, 0.75, 1, 1.25, 1.5, 1.75, 2, 2.25, 2.5}));
    for (bool s : sharing(bs))
        EXPECT_FALSE(s);
    EXPECT_EQ(bs->form, 2); // a spline being made keeps its maker's form
    // Laid out again, the spline is re-parametrised: its form is computed anew.
    ks_set_bs_unif_kn(1.0, 2.0, bs);
    EXPECT_EQ(bs->form, -2);
    del(bs);

    // Setting them again releases the doubles set before.
    KsCountingMemory mem;
    bs = bare(3, 4, 0);
    ks_set_bs_unif_kn(1.0, 2.0, bs);
    ks_set_bs_unif_kn(0.0, 4.0, bs);
    EXPECT_EQ(knots(bs), (std::vector<double>{0, 0, 0, 1, 2, 3, 4, 4, 4}));
    del(bs);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    EXPECT_EQ(mem.live(), 0u);
}

// ----------------------------------------------------------------- copying

TEST(SplineKnots, CopiedKnotsShareWhereTheSourceShares)
{
    KsCountingMemory mem;
    ks_spline *src = cubic4();
    // The double knot 2.5 puts a shared double into the middle of the source. The target is built
    // afterwards because the insertions have raised src->n, and the span counts have to match.
    ks_bs_add_kn_eps(2.5, 2, src, KS_tol_knot);
    ks_spline *dst = bare(3, src->n, 1, 3);
    add_box(dst);
    ks_set_bs_dup_kn(src, dst);
    EXPECT_EQ(dst->form, 1); // a copy being made keeps its box and form
    EXPECT_EQ(dst->box->max[0], 1.0);
    EXPECT_EQ(knots(dst), knots(src));
    EXPECT_EQ(sharing(dst), sharing(src));
    EXPECT_TRUE(layout_ok(dst));
    // The copy takes over the pattern of sharing but not the doubles themselves. If it pointed
    // into the source, releasing both splines would free the same knots twice.
    for (ks_cnode *a = knottest::first(src), *b = knottest::first(dst); a && b;
         a = a->next, b = b->next)
        EXPECT_NE(a->t, b->t);
    // Again over knots already set: the old ones are released.
    ks_set_bs_dup_kn(src, dst);
    // Source and target may be the same spline; its values have to survive the release of the old
    // doubles.
    ks_set_bs_dup_kn(dst, dst);
    EXPECT_EQ(knots(dst), knots(src));
    EXPECT_EQ(dst->form, -2);
    EXPECT_GT(dst->box->min[0], dst->box->max[0]);
    del(src);
    del(dst);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SplineKnots, AveragedKnotsOverARing)
{
    // The steps are 1, 2 in the first spline and 2, 2 in the second, so the averages are 1.5 and
    // 2, giving the domain 0, 1.5, 3.5. The second spline joins the ring through the third
    // argument of ks_bld_bs.
    ks_spline *a = make_spline(1, 2, 0, 0, {0, 0, 1, 3, 3}, {0, 1, 2, 3});
    ks_spline *b = ks_bld_bs(1, nullptr, a, 0, 2, 2, 0, 0);
    ks_set_bs_unif_kn(0.0, 4.0, b); // 0 0 2 4 4
    // The cursors are moved away from node0 so that the checks below can show that averaging puts
    // them back.
    a->node = a->noden;
    b->node = b->noden;
    ks_spline *target = bare(2, 2);
    ks_set_bs_ave_kn(2, a, target);
    EXPECT_EQ(knots(target), (std::vector<double>{0, 0, 1.5, 3.5, 3.5}));
    EXPECT_EQ(sharing(target), sharing(a));
    EXPECT_EQ(a->node, a->node0);
    EXPECT_EQ(b->node, b->node0);
    // One spline: its own steps.
    ks_set_bs_ave_kn(1, b, target);
    EXPECT_EQ(knots(target), (std::vector<double>{0, 0, 2, 4, 4}));
    // No spline: nothing.
    ks_set_bs_ave_kn(0, a, target);
    EXPECT_EQ(knots(target), (std::vector<double>{0, 0, 2, 4, 4}));
    // The target may be one of the ring.
    ks_set_bs_ave_kn(2, a, a);
    EXPECT_EQ(knots(a), (std::vector<double>{0, 0, 1.5, 3.5, 3.5}));
    del(target);
    del(b);
    del(a);
}

TEST(SplineKnots, KnotsFromSectionSpacing)
{
    // Three degree-1 sections of two control points each.
    ks_spline *s0 = make_spline(2, 1, 0, 0, {0, 1}, {0, 0, 0, 1});
    ks_spline *s1 = ks_bld_bs(2, nullptr, s0, 0, 1, 1, -1, 0);
    ks_set_bs_unif_kn(0.0, 1.0, s1);
    // (1, 0) and (1, 1) stored with weights 2 and 4.
    const double p1[2][3] = {{2, 0, 2}, {4, 4, 4}};
    // The second section is rational and its coordinates are stored multiplied by the weight. The
    // distances need the divided points: taken raw, the first step would be (2 + 5) / 2 = 3.5
    // instead of 1.
    for (int i = 0; i < 2; ++i)
        for (int e = 0; e < 3; ++e)
            node_at(s1, i)->Pw[e] = p1[i][e];
    ks_spline *s2 = ks_bld_bs(2, nullptr, s1, 0, 1, 1, 0, 0);
    ks_set_bs_unif_kn(0.0, 1.0, s2);
    const double p2[2][2] = {{3, 0}, {3, 2}};
    for (int i = 0; i < 2; ++i)
        for (int e = 0; e < 2; ++e)
            node_at(s2, i)->Pw[e] = p2[i][e];
    ks_spline *target = bare(2, 2);
    ks_set_cnd_ave_kn(s0, target);
    // From the second to the third section the points move by 2 and by sqrt(4 + 1), and the step
    // is their mean.
    const double step2 = (2.0 + std::sqrt(5.0)) / 2.0;
    expect_near_all(knots(target), {0, 0, 1, 1 + step2, 1 + step2}, 1e-15);
    EXPECT_EQ(sharing(target), clamped_sharing(2, 2));
    del(target);
    del(s2);
    del(s1);
    del(s0);
}

// ------------------------------------------------------------- re-spacing

TEST(SplineKnots, ReSpacingAStretchFollowsTheChords)
{
    ks_spline *bs = cubic4();
    ks_spline *ref = cubic4();
    // The cursor marks where the stretch begins. Two given points make three spans, so the stretch
    // runs from knot 1 to knot 4 and only the knots of nodes 2 and 3 can move.
    bs->node = node_at(bs, 1);
    PointChain ch({{2, 0}, {2, 3}});
    // The chords start and end on the curve itself, so its points at both ends of the stretch are
    // taken from the unchanged twin.
    const std::vector<double> Pb = eval(ref, 1.0);
    const std::vector<double> Pe = eval(ref, 4.0);
    const double d1 = std::hypot(2 - Pb[0], 0 - Pb[1]);
    const double d2 = 3.0;
    const double d3 = std::hypot(Pe[0] - 2, Pe[1] - 3);
    const double total = d1 + d2 + d3;
    ks_set_bs_new_kn(bs, 2, ch.head());
    EXPECT_EQ(bs->node, node_at(bs, 1));
    // Each inner knot divides the length 3 of the stretch in the ratio of the chords passed so far
    // to their total.
    EXPECT_NEAR(*node_at(bs, 2)->t, 1.0 + 3.0 * d1 / total, 1e-12);
    EXPECT_NEAR(*node_at(bs, 3)->t, 1.0 + 3.0 * (d1 + d2) / total, 1e-12);
    EXPECT_EQ(*node_at(bs, 4)->t, 4.0);
    EXPECT_EQ(bs->form, -2);
    ks_set_bs_new_kn(nullptr, 2, ch.head());
    del(bs);
    del(ref);
}

// ------------------------------------------------------- approximate length

TEST(SplineKnots, ApproximateLengthOfAPolylineIsItsLength)
{
    EXPECT_EQ(ks_d_chd_bs(nullptr), 0.0);
    // Degree 1 with an empty span in the middle.
    ks_spline *bs = make_spline(2, 1, 0, 0, {0, 1, 1, 2}, {0, 0, 3, 4, 3, 4, 3, 0});
    EXPECT_NEAR(ks_d_chd_bs(bs), 9.0, 1e-14);
    del(bs);
    // A cubic on a straight line.
    bs = make_spline(1, 3, 0, 0, {0, 0, 0, 1, 2, 2, 2}, {0, 1, 2, 3, 5});
    EXPECT_NEAR(ks_d_chd_bs(bs), 5.0, 1e-14);
    del(bs);
}

// ---------------------------------------------------------------- clamping

TEST(SplineClamp, BadArguments)
{
    // The second argument is -1 for the start, 1 for the end and 0 for both. Anything else, a
    // missing spline or a degree below 1 gives 1.
    EXPECT_EQ(ks_bs_mek(nullptr, 0), 1);
    ks_spline *bs = cubic4();
    EXPECT_EQ(ks_bs_mek(bs, 2), 1);
    EXPECT_EQ(ks_bs_mek(bs, -2), 1);
    bs->m = 0;
    EXPECT_EQ(ks_bs_mek(bs, 0), 1);
    // The true degree is put back before the spline is released.
    bs->m = 3;
    del(bs);

    // A spline without spans passes the argument check but has nothing to clamp: 2 reports the
    // start and 3 the end.
    ks_spline *empty = ks_bld_bs_won(2, nullptr, nullptr, 0, 3, 0, 0, 0);
    EXPECT_EQ(ks_bs_mek(empty, -1), 2);
    EXPECT_EQ(ks_bs_mek(empty, 1), 3);
    del(empty);
}

TEST(SplineClamp, AClampedSplineOnlyLosesAPeriodicForm)
{
    // Nothing has to be inserted here, so knots, sharing and control points stay exactly equal.
    // Only form 2 changes, to 1, because clamped ends no longer carry the periodic knots.
    for (int form : {0, 1, 2}) {
        ks_spline *bs = cubic4();
        bs->form = form;
        const std::vector<double> k = knots(bs);
        const std::vector<double> p = points(bs);
        const std::vector<bool> s = sharing(bs);
        EXPECT_EQ(ks_bs_mek(bs, 0), 0);
        EXPECT_EQ(bs->form, form == 2 ? 1 : form);
        EXPECT_EQ(knots(bs), k);
        EXPECT_EQ(points(bs), p);
        EXPECT_EQ(sharing(bs), s);
        del(bs);
    }
}

TEST(SplineClamp, UnclampedEndsAreClampedWithoutChangingTheCurve)
{
    // Clamping raises the knot at the chosen end to multiplicity 3 and leaves the other end at 1.
    // The periodic form is lost even when just one end is treated.
    for (int end : {-1, 0, 1}) {
        SCOPED_TRACE(end);
        KsCountingMemory mem;
        ks_spline *bs = open_uniform(2);
        ks_spline *ref = open_uniform(2);
        EXPECT_EQ(ks_bs_mek(bs, end), 0);
        EXPECT_TRUE(layout_ok(bs));
        EXPECT_EQ(bs->form, 1);
        EXPECT_EQ(ks_mlt_kn_bs(bs->node0), end <= 0 ? 3 : 1);
        EXPECT_EQ(ks_mlt_kn_bs(bs->noden), end >= 0 ? 3 : 1);
        EXPECT_EQ(*bs->node0->t, 0.0);
        EXPECT_EQ(*bs->noden->t, 5.0);
        // The control points near a clamped end do change, so the curves themselves are compared,
        // against a twin that was not clamped.
        EXPECT_LT(max_gap(bs, ref, 0, 5, 100), 1e-13);
        del(bs);
        del(ref);
        EXPECT_EQ(mem.wrong_sizes(), 0);
        EXPECT_EQ(mem.live(), 0u);
    }
}

TEST(SplineClamp, TooShortAnEndSpanIsRefused)
{
    // The first span is only 1e-11 long. It is refused with 2 whether the start alone or both ends
    // are asked for, and the control points stay as they were.
    ks_spline *bs = make_spline(2, 3, 0, 0, {-2, -1, 0, 1e-11, 2, 3, 4, 5, 6},
                                {0, 0, 1, 2, 2, 3, 4, 3, 5, 1, 6, 0, 7, 2});
    const std::vector<double> p = points(bs);
    EXPECT_EQ(ks_bs_mek(bs, 0), 2);
    EXPECT_EQ(ks_bs_mek(bs, -1), 2);
    EXPECT_EQ(points(bs), p);
    del(bs);
    bs = make_spline(2, 3, 0, 0, {-2, -1, 0, 1, 2, 3 - 1e-11, 3, 5, 6},
                     {0, 0, 1, 2, 2, 3, 4, 3, 5, 1, 6, 0, 7, 2});
    // The start could be clamped here, but with both ends asked for the short last span stops the
    // whole call. The unchanged points below show that no half-done start is left behind.
    EXPECT_EQ(ks_bs_mek(bs, 0), 3);
    EXPECT_EQ(ks_bs_mek(bs, 1), 3);
    EXPECT_EQ(points(bs), p);
    EXPECT_EQ(ks_bs_mek(bs, -1), 0); // the start alone is fine
    del(bs);
}

// ------------------------------------------------ moving the ends of a piece

TEST(SplineExtend, ContinuingAndCuttingTheEndPieces)
{
    // Each side is tested both ways: -1 and 5 lengthen the domain [0, 4], while 0.5 and 3.5
    // shorten it inside the end span.
    struct Case {
        bool left;
        double x;
    } cases[] = {{true, -1.0}, {true, 0.5}, {false, 5.0}, {false, 3.5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        ks_spline *bs = cubic4();
        ks_spline *ref = cubic4();
        EXPECT_EQ(c.left ? ks_bs_xtd_left(bs, c.x) : ks_bs_xtd_right(bs, c.x), 1);
        EXPECT_TRUE(layout_ok(bs));
        EXPECT_EQ(ks_mlt_kn_bs(c.left ? bs->node0 : bs->noden), 3);
        EXPECT_EQ(*(c.left ? bs->node0 : bs->noden)->t, c.x);
        // The curves are compared only where both are defined: [0.5, 4] after cutting at 0.5, but
        // [0, 4] after continuing to -1.
        const double lo = c.left ? std::fmax(c.x, 0.0) : 0.0;
        const double hi = c.left ? 4.0 : std::fmin(c.x, 4.0);
        EXPECT_LT(max_gap(bs, ref, lo, hi), 1e-13);
        EXPECT_EQ(bs->form, -2);
        del(bs);
        del(ref);
    }
}

TEST(SplineExtend, AContinuedCircleStaysOnTheCircle)
{
    const double h = std::sqrt(0.5);
    // A quarter circle as a rational quadratic with middle weight sqrt(1/2). The weights have to
    // be continued together with the coordinates, or the points beyond the old ends would leave
    // the circle.
    ks_spline *bs = make_spline(2, 2, 1, 0, {0, 0, 1, 1}, {1, 0, 1, 1, 1, h, 0, 1, 1});
    EXPECT_EQ(ks_bs_xtd_left(bs, -0.3), 1);
    EXPECT_EQ(ks_bs_xtd_right(bs, 1.4), 1);
    for (int i = 0; i <= 40; ++i) {
        // The samples cover the whole new domain from -0.3 to 1.4, a length of 1.7.
        const std::vector<double> p = eval(bs, -0.3 + 1.7 * i / 40);
        EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-14);
    }
    del(bs);
}

TEST(SplineExtend, NothingForAParameterAtOrBeyondTheNextKnot)
{
    ks_spline *bs = cubic4();
    const std::vector<double> p = points(bs);
    // The new end has to stay clear of the next knot by the tolerance, or the end span would
    // vanish. The result 0 means that nothing was changed, as the checks below confirm.
    EXPECT_EQ(ks_bs_xtd_left(bs, 1.0), 0);
    EXPECT_EQ(ks_bs_xtd_left(bs, 1.0 - KS_tol_knot / 2), 0);
    EXPECT_EQ(ks_bs_xtd_right(bs, 3.0), 0);
    EXPECT_EQ(ks_bs_xtd_left(nullptr, 0.0), 0);
    EXPECT_EQ(points(bs), p);
    EXPECT_EQ(knots(bs), (std::vector<double>{0, 0, 0, 1, 2, 3, 4, 4, 4}));
    del(bs);
}

// ------------------------------------------------------ neighbouring services

TEST(TaskTolerances, KnotToleranceStartsAtOneInTenBillion)
{
    double t = 0.0;
    EXPECT_EQ(KSI_getKnotTolerance(&t), 0);
    EXPECT_EQ(t, 1e-10);
    EXPECT_EQ(KSI_getKnotTolerance(nullptr), -1);
}

TEST(SplineFit, FitToOwnSamplesGivesTheSplineBackAndTooFewPointsFail)
{
    ks_spline *bs = cubic4();
    const std::vector<double> p = points(bs);
    // One point for seven control points and no smoothing: no solution, the
    // spline stays.
    double q[2] = {1, 1};
    double *one[1] = {q};
    double t = 2.0;
    EXPECT_EQ(ks_bs_lsq_fit_1(bs, 1, one, &t, nullptr, nullptr, nullptr, nullptr, -1, -1), 1);
    EXPECT_EQ(points(bs), p);
    // Samples of the spline itself give its control points back.
    std::vector<std::vector<double>> samples;
    std::vector<double *> pts;
    std::vector<double> par;
    // 25 samples are plenty for seven control points, and they come from a curve with the same
    // knots, so the least squares solution is that curve itself.
    for (int i = 0; i <= 24; ++i) {
        par.push_back(4.0 * i / 24);
        samples.push_back(eval(bs, par.back()));
    }
    for (auto &sp : samples)
        pts.push_back(sp.data());
    ks_spline *fit = cubic4();
    // The control points are cleared first, so a match can only come from the samples. They begin
    // at node0; the nodes before it carry knots only.
    for (ks_cnode *c = fit->node0; c; c = c->next)
        c->Pw[0] = c->Pw[1] = 0.0;
    EXPECT_EQ(ks_bs_lsq_fit_1(fit, 25, pts.data(), par.data(), nullptr, nullptr, nullptr, nullptr,
                              -1, -1),
              0);
    const std::vector<double> got = points(fit);
    ASSERT_EQ(got.size(), p.size());
    for (size_t i = 0; i < p.size(); ++i)
        EXPECT_NEAR(got[i], p[i], 1e-10) << i;
    del(fit);
    del(bs);
}

TEST(SplineFit, SimultaneousFitRefusesPlaneSplines)
{
    // The refit measures distances and normal planes in space: 2-D splines
    // are refused as bad input, nothing made.
    ks_spline *a = cubic4();
    ks_spline *b = cubic4();
    ks_spline *in[2] = {a, b};
    // The outputs start as null so that the checks after the refusal can show that nothing was
    // stored in them.
    ks_spline *out[2] = {nullptr, nullptr};
    EXPECT_EQ(ks_bs_cmp_lsq_fit_sim_bs(2, in, 1e-3, out), 1);
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(out[1], nullptr);
    // An empty list and a missing entry count as bad input too and give the same result, 1.
    EXPECT_EQ(ks_bs_cmp_lsq_fit_sim_bs(0, in, 1e-3, out), 1);
    in[1] = nullptr;
    EXPECT_EQ(ks_bs_cmp_lsq_fit_sim_bs(2, in, 1e-3, out), 1);
    del(a);
    del(b);
}
