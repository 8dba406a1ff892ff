// Raising the degree of splines, piecewise Bezier form and de Casteljau cuts.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "cox_de_boor.h"
#include "curve/forms/degree_elevation.h"
#include "curve/records/spline_records.h"
#include "eval/spline_knots.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "spline_fixtures.h"

namespace {

// Takes the pointer by value, so the caller's own variable is not cleared and must not be used
// afterwards.
void del(ks_spline *bs) { ks_delete(reinterpret_cast<ks_ob **>(&bs)); }

// Joins the control points into one run of numbers, the layout CoxDeBoor::point reads. The tests
// also use it as a snapshot to show that a spline was left unchanged.
std::vector<double> flat_points(const ks_spline *bs)
{
    std::vector<double> out;
    for (const auto &p : control_points(bs))
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The domain runs from node0 to noden, which are not the outermost knots when a spline is
// unclamped: degree m has m - 1 more knots beyond each end.
double dom0(const ks_spline *bs) { return *bs->node0->t; }
double dom1(const ks_spline *bs) { return *bs->noden->t; }

// Largest gap between the two curves at samples strictly inside [lo, hi],
// both evaluated from their stored knots and points by Cox-de Boor.
double gap(const ks_spline *a, const ks_spline *b, double lo, double hi, int samples = 97)
{
    // Evaluating from the raw knots and points keeps the library's own evaluator out of the
    // comparison, so an error there cannot hide one in the degree raising.
    const CoxDeBoor ca(spline_knots(a), a->m), cb(spline_knots(b), b->m);
    const std::vector<double> pa = flat_points(a), pb = flat_points(b);
    double worst = 0.0;
    // Starts at 1 and stops before samples, so neither end of the interval is evaluated: 97 gives
    // 96 inner parameters.
    for (int i = 1; i < samples; ++i) {
        const double x = lo + (hi - lo) * i / samples;
        const std::vector<double> A = ca.point(pa, a->dim, a->rat, x);
        const std::vector<double> B = cb.point(pb, b->dim, b->rat, x);
        for (size_t k = 0; k < A.size(); ++k)
            worst = std::fmax(worst, std::fabs(A[k] - B[k]));
    }
    return worst;
}

// Counts exactly equal values. This works because the copies of a multiple knot are expected to
// hold the same number, not merely close ones.
int mult(const ks_spline *bs, double t)
{
    int k = 0;
    for (double v : spline_knots(bs))
        k += v == t ? 1 : 0;
    return k;
}

// A random spline of degree m with the given rational form; clamped or not,
// with some doubled interior knots.
ks_spline *random_spline(std::mt19937 &rng, int m, int rat, bool clamped)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0), w(0.5, 2.0), step(0.2, 1.0);
    std::uniform_int_distribution<int> spans(1, 5), coin(0, 3);
    const int n = spans(rng);
    std::vector<double> knots;
    // The m - 1 knots before the domain are built backwards from 0, each put in front of the last.
    // Clamped, they are all 0 and with the start knot itself make it m-fold.
    double s = 0.0;
    for (int i = 0; i < m - 1; ++i)
        knots.insert(knots.begin(), clamped ? 0.0 : (s -= step(rng)));
    knots.push_back(0.0);
    double t = 0.0;
    bool doubled = false;
    // Doubling needs 1 < i < n, so the repeated knot lies inside the domain, and never twice
    // running, so no inner knot is more than double. With m > 2 that stays below the degree.
    for (int i = 1; i <= n; ++i) {
        // A zero step doubles an interior knot (never beyond the degree).
        const bool dbl = i < n && i > 1 && m > 2 && !doubled && coin(rng) == 0;
        doubled = dbl;
        t += dbl ? 0.0 : step(rng);
        knots.push_back(t);
    }
    for (int i = 0; i < m - 1; ++i)
        knots.push_back(clamped ? t : (t += step(rng)));
    std::vector<double> pts;
    // The knots number (m - 1) + 1 + n + (m - 1), and points + m - 1 must equal that, hence n + m
    // points. For n = 3 and m = 3 there are 8 knots and 6 points.
    for (int i = 0; i < n + m; ++i)
        push_point(pts, {u(rng), u(rng), u(rng)}, w(rng), rat);
    return make_spline(3, m, rat, -2, knots, pts);
}

// Random control points make corners at doubled knots: the check's G1 rule
// is not what these tests are about.
struct DegreeElevation : BalancedMemoryTest {
    void SetUp() override { ks_o_check_bs_G1_off(); }
    void TearDown() override
    {
        // The check was switched off for the whole process, so it is switched on again for
        // whichever test follows.
        ks_o_check_bs_G1_on();
        BalancedMemoryTest::TearDown();
    }
};

TEST_F(DegreeElevation, RaisingKeepsTheCurveOfRandomSplines)
{
    // A fixed seed gives the same splines on each run, so a trial number in a failure message is
    // enough to find the case again.
    std::mt19937 rng(2203);
    for (int trial = 0; trial < 60; ++trial) {
        // The three settings change at different rates: degree each trial, rational form every 5,
        // clamping every 15. Thirty trials cover all 5 * 3 * 2 combinations and sixty cover them
        // twice with new shapes. Trial 37, for example, is a clamped cubic with rat 0.
        const int m = 1 + trial % 5;
        const int rat = (trial / 5) % 3 - 1;
        const bool clamped = (trial / 15) % 2 == 0;
        ks_spline *bs = random_spline(rng, m, rat, clamped);
        ASSERT_NE(bs, nullptr);
        const std::vector<double> before_k = spline_knots(bs);
        const std::vector<double> before_p = flat_points(bs);
        ks_spline *up = ks_bs_deg_up(bs);
        ASSERT_NE(up, nullptr) << trial;
        EXPECT_EQ(up->m, m + 1);
        EXPECT_EQ(up->rat, rat);
        EXPECT_EQ(up->dim, 3);
        EXPECT_EQ(up->ctype, 0);
        // The result is a ring of one and is not linked to the spline it came from.
        EXPECT_EQ(up->next, up);
        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(up)), 0) << trial;
        EXPECT_EQ(dom0(up), dom0(bs));
        EXPECT_EQ(dom1(up), dom1(bs));
        // The ends are clamped even where the given spline's were not, yet the domain above has to
        // stay exactly the same.
        EXPECT_TRUE(ks_q_bs_mek(up));
        EXPECT_LT(gap(bs, up, dom0(bs), dom1(bs)), 1e-12) << trial;
        EXPECT_EQ(spline_knots(bs), before_k) << "the spline given stays";
        EXPECT_EQ(flat_points(bs), before_p);

        // In place, several degrees at once.
        ks_spline *ref = ks_bs_copy(bs, nullptr, nullptr);
        // This call overwrites bs, so the copy made just before is the only record of the old
        // curve to compare with.
        EXPECT_EQ(ks_set_deg_bs(bs, m + 3), 0);
        EXPECT_EQ(bs->m, m + 3);
        EXPECT_LT(gap(ref, bs, dom0(ref), dom1(ref)), 1e-12) << trial;
        del(ref);
        del(up);
        del(bs);
    }
}

TEST_F(DegreeElevation, ClampedCubicWithOneSimpleKnotBecomesAQuartic)
{
    ks_spline *bs =
        make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2}, {{0, 0}, {1, 2}, {2, -1}, {3, 3}, {4, 0}});
    ks_spline *up = ks_bs_deg_up(bs);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->m, 4);
    EXPECT_EQ(control_points(up).size(), 7u);
    // Raising the degree by one adds one to the multiplicity of each distinct knot, which keeps
    // the smoothness there: the simple knot 1 of the cubic becomes double in the quartic. Ten
    // knots at degree 4 then go with 10 - 4 + 1 = 7 points.
    EXPECT_EQ(spline_knots(up), (std::vector<double>{0, 0, 0, 0, 1, 1, 2, 2, 2, 2}));
    EXPECT_EQ(ks_mlt_kn_bs(node_at(up, 2)), 2) << "the doubled knot shares one value";
    EXPECT_LT(gap(bs, up, 0, 2), 1e-12);
    del(up);
    del(bs);
}

TEST_F(DegreeElevation, LinesBecomeQuadraticsWithMidpoints)
{
    ks_spline *bs = make_spline(2, 1, {0, 1, 2}, {{0, 0}, {2, 4}, {6, 0}});
    ks_spline *up = ks_bs_deg_up(bs);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(spline_knots(up), (std::vector<double>{0, 0, 1, 1, 2, 2}));
    // A line from P to Q becomes a quadratic with the middle point (P + Q) / 2. From (0, 0) and
    // (2, 4) comes (1, 2), and from (2, 4) and (6, 0) comes (4, 2); the old points stay in place.
    const std::vector<std::vector<double>> want = {{0, 0}, {1, 2}, {2, 4}, {4, 2}, {6, 0}};
    const auto got = control_points(up);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        expect_near_all(got[i], want[i], 1e-15);
    del(up);
    del(bs);
}

TEST_F(DegreeElevation, RationalArcStaysOnItsCircle)
{
    // A quarter circle as a rational quadratic has its middle point where the end tangents meet,
    // (1, 1), with weight cos 45° = sqrt(0.5). Any other weight gives a different conic, so the
    // radius test below depends on this value.
    const double h = std::sqrt(0.5);
    for (int rat : {1, -1}) {
        std::vector<double> pts;
        push_point(pts, {1, 0}, 1, rat);
        push_point(pts, {1, 1}, h, rat);
        push_point(pts, {0, 1}, 1, rat);
        ks_spline *bs = make_spline(2, 2, rat, 0, {0, 0, 1, 1}, pts);
        ks_spline *up = ks_bs_deg_up(bs);
        ASSERT_NE(up, nullptr);
        EXPECT_EQ(up->rat, rat);
        const CoxDeBoor c(spline_knots(up), up->m);
        for (int i = 1; i < 50; ++i) {
            const std::vector<double> p = c.point(flat_points(up), 2, rat, i / 50.0);
            // Tests the distance from the origin instead of comparing with the old spline. A
            // raising that treated weights and coordinates inconsistently would leave the unit
            // circle.
            EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-14);
        }
        del(up);
        del(bs);
    }
}

// A periodic quadratic: four spans, its last two points repeating the first.
ks_spline *periodic_quadratic()
{
    // At degree 2 one knot lies outside each end, so -1 and 5 are the outer ones and the domain is
    // [0, 4].
    return make_spline(2, 2, 0, 2, {-1, 0, 1, 2, 3, 4, 5},
                       {1, 0, 0, 1, -1, 0, 0, -1, 1, 0, 0, 1});
}

TEST_F(DegreeElevation, SettingTheDegree)
{
    ks_spline *bs = periodic_quadratic();
    const std::vector<double> k = spline_knots(bs);
    EXPECT_EQ(ks_set_deg_bs(bs, 2), 0);
    EXPECT_EQ(spline_knots(bs), k) << "same degree: not even clamped";
    // Lowering the degree is refused with -1, and a null spline gives 2, so the failures can be
    // told apart.
    EXPECT_EQ(ks_set_deg_bs(bs, 1), -1);
    EXPECT_EQ(ks_set_deg_bs(nullptr, 3), 2);

    ks_spline *ref = periodic_quadratic();
    // Raising has to clamp the ends first. The curve still closes on itself over [0, 4], but its
    // knots no longer continue periodically, so the form drops from 2 to 1.
    EXPECT_EQ(ks_set_deg_bs(bs, 3), 0);
    EXPECT_EQ(bs->m, 3);
    EXPECT_TRUE(ks_q_bs_mek(bs));
    EXPECT_EQ(ks_get_form_bs(bs), 1) << "clamped closed, no longer periodic";
    EXPECT_EQ(dom0(bs), 0.0);
    EXPECT_EQ(dom1(bs), 4.0);
    EXPECT_LT(gap(ref, bs, 0, 4), 1e-12);
    del(ref);
    del(bs);
}

TEST_F(DegreeElevation, EndsThatCannotBeClampedRefuse)
{
    // The first span is shorter than the knot tolerance and unclamped.
    ks_spline *bs = make_spline(1, 2, {-1, 0, 1e-12, 1, 2}, {{0}, {1}, {2}, {3}});
    const std::vector<double> k = spline_knots(bs);
    // The copying call reports the refusal as null and the call in place as 1. In both cases the
    // knots must be as they were, so a clamping that fails may not leave half its work behind.
    EXPECT_EQ(ks_bs_deg_up(bs), nullptr);
    EXPECT_EQ(ks_set_deg_bs(bs, 3), 1);
    EXPECT_EQ(spline_knots(bs), k);
    EXPECT_EQ(bs->m, 2);
    del(bs);
}

TEST_F(DegreeElevation, PiecewiseBezierFormAndItsRaising)
{
    std::mt19937 rng(77);
    for (int trial = 0; trial < 30; ++trial) {
        // Even trials are clamped, and trial % 4 decides the degree, so degrees 1 and 3 run
        // clamped while 2 and 4 run unclamped. The rational form cycles separately with period 3.
        const int m = 1 + trial % 4;
        const int rat = trial % 3 - 1;
        ks_spline *bs = random_spline(rng, m, rat, trial % 2 == 0);
        ks_spline *ref = ks_bs_copy(bs, nullptr, nullptr);
        ASSERT_EQ(ks_bs_Bez_spans(bs), 0) << trial;
        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(bs)), 0) << trial;
        EXPECT_TRUE(ks_q_bs_mek(bs));
        const std::vector<double> k = spline_knots(bs);
        // Skips the m knots at each end, which belong to the clamped ends, and requires each inner
        // knot to be exactly m-fold. At that multiplicity the spans share only their common end
        // point.
        for (size_t i = static_cast<size_t>(m); i + m < k.size(); ++i)
            EXPECT_EQ(mult(bs, k[i]), m) << trial << " knot " << k[i];
        // Spans sharing end points have spans * m + 1 points in all. Two cubic spans, for
        // instance, have n = 7, and 7 - 1 is divisible by 3.
        EXPECT_EQ((bs->n - 1) % m, 0);
        EXPECT_LT(gap(ref, bs, dom0(ref), dom1(ref)), 1e-12) << trial;

        const int n = bs->n;
        ASSERT_EQ(ks_bs_Bez_up_deg(bs), 0) << trial;
        EXPECT_EQ(bs->m, m + 1);
        // Each of the (n - 1) / m spans gains one point. Two cubic spans go from 7 points to 7 + 2
        // = 9, which is 2 * 4 + 1 for the quartic.
        EXPECT_EQ(bs->n, n + (n - 1) / m);
        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(bs)), 0) << trial;
        EXPECT_LT(gap(ref, bs, dom0(ref), dom1(ref)), 1e-12) << trial;
        del(ref);
        del(bs);
    }
}

TEST_F(DegreeElevation, BezierFormAlreadyThereOnlyDropsTheBox)
{
    // The inner knot 1 is already double at degree 2, so there is nothing to insert. The unchanged
    // node0 pointer below shows that the knot list was not rebuilt.
    ks_spline *bs = make_spline(1, 2, {0, 0, 1, 1, 2, 2}, {{0}, {1}, {2}, {3}, {4}});
    add_box(bs);
    ks_cnode *n0 = bs->node0;
    const std::vector<double> p = flat_points(bs);
    EXPECT_EQ(ks_bs_Bez_spans(bs), 0);
    EXPECT_EQ(bs->node0, n0);
    EXPECT_EQ(flat_points(bs), p);
    EXPECT_GT(bs->box->min[0], bs->box->max[0]) << "box marked stale";
    del(bs);
}

TEST_F(DegreeElevation, RaisingRefusesSplinesNotInBezierForm)
{
    ks_spline *bs =
        make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2}, {{0, 0}, {1, 2}, {2, -1}, {3, 3}, {4, 0}});
    const std::vector<double> p = flat_points(bs);
    // The knot 1 is simple where degree 3 asks for three copies. The function does not insert the
    // missing ones but returns 1 with the spline untouched; ks_bs_Bez_spans has to come first.
    EXPECT_EQ(ks_bs_Bez_up_deg(bs), 1);
    EXPECT_EQ(bs->m, 3);
    EXPECT_EQ(flat_points(bs), p);
    EXPECT_EQ(ks_bs_Bez_up_deg(nullptr), 1);
    del(bs);
}

// One cubic span on [1, 3], clamped by threefold knots. The interval is deliberately not [0, 1],
// so a parameter t and its fraction of the interval differ: 1.6 is the fraction 0.3.
ks_spline *bezier(int rat)
{
    std::vector<double> pts;
    push_point(pts, {0, 0}, 1, rat);
    push_point(pts, {1, 3}, 2, rat);
    push_point(pts, {3, -1}, 0.5, rat);
    push_point(pts, {4, 2}, 1, rat);
    return make_spline(2, 3, rat, 0, {1, 1, 1, 3, 3, 3}, pts);
}

TEST_F(DegreeElevation, DeCasteljauCuts)
{
    for (int rat : {0, 1}) {
        const double t = 1.6;
        ks_spline *ref = bezier(rat);
        ks_spline *r = bezier(rat);
        ks_spline *l = bezier(rat);
        // Both cuts work in place, the first keeping [t, 3] and the second [1, t]. Each therefore
        // needs its own copy, with ref as the uncut curve.
        ks_Bez_spl_r(r, t);
        ks_Bez_spl_l(l, t);
        EXPECT_EQ(dom0(r), t);
        EXPECT_EQ(dom1(r), 3.0);
        EXPECT_EQ(dom0(l), 1.0);
        EXPECT_EQ(dom1(l), t);
        EXPECT_EQ(r->rat, rat);
        EXPECT_LT(gap(ref, r, t, 3), 1e-13) << rat;
        EXPECT_LT(gap(ref, l, 1, t), 1e-13) << rat;
        // The pieces meet at the point of the curve at t.
        expect_near_all(control_points(l).back(), control_points(r).front(), 1e-14);
        del(ref);
        del(r);
        del(l);
    }
    ks_spline *bs = bezier(-1);
    const std::vector<double> p = flat_points(bs);
    // The Bez01 cuts take a fraction of the interval instead of a parameter. Keeping the part
    // right of 0 or left of 1 is the whole curve, so no point may change; a NaN fraction likewise
    // leaves the points alone.
    ks_Bez01_spl_r(bs, 0.0);
    EXPECT_EQ(flat_points(bs), p);
    ks_Bez01_spl_l(bs, 1.0);
    EXPECT_EQ(flat_points(bs), p);
    ks_Bez01_spl_l(bs, NAN);
    EXPECT_EQ(flat_points(bs), p);
    // The fraction 0.25 of [1, 3]: the right piece is the curve on [1.5, 3]
    // read over the old knots.
    ks_spline *ref = bezier(-1);
    ks_Bez01_spl_r(bs, 0.25);
    const CoxDeBoor c(spline_knots(bs), 3);
    const CoxDeBoor cr(spline_knots(ref), 3);
    for (int i = 1; i < 20; ++i) {
        const double s = 1 + 2.0 * i / 20;
        // The knots still say [1, 3], so s is mapped onto the part that was kept: s = 1 gives 1.5,
        // s = 2 gives 2.25 and s = 3 gives 3.
        expect_near_all(c.point(flat_points(bs), 2, -1, s),
                        cr.point(flat_points(ref), 2, -1, 1.5 + 0.75 * (s - 1)), 1e-13);
    }
    del(ref);
    del(bs);
}

// Runs op once undisturbed to learn how many allocations it makes, then once more for each of them
// with just that one refused. The op must report success as true and free whatever it creates,
// since only the spline from make is freed here.
template <class Op> void refuse_each(KsCountingMemory &mem, ks_spline *(*make)(), Op op)
{
    long needed = 0;
    {
        ks_spline *bs = make();
        // Read after make, so the allocations that build the spline are not counted as the op's.
        const long before = mem.allocations();
        ASSERT_TRUE(op(bs));
        needed = mem.allocations() - before;
        del(bs);
    }
    for (long k = 0; k < needed; ++k) {
        ks_spline *bs = make();
        const std::vector<double> kn = spline_knots(bs);
        const std::vector<double> p = flat_points(bs);
        const int m = bs->m;
        // Armed only once the spline and its snapshots exist, so k = 0 is the first allocation of
        // the op and not of make.
        mem.fail_once(k);
        const bool ok = op(bs);
        mem.fail_from(-1);
        // Only an op that reports failure must leave the degree, knots and points as they were.
        // The structural check after it applies in either case.
        if (!ok) {
            EXPECT_EQ(bs->m, m) << k;
            EXPECT_EQ(spline_knots(bs), kn) << k;
            EXPECT_EQ(flat_points(bs), p) << k;
        }
        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(bs)), 0) << k;
        del(bs);
    }
}

ks_spline *unclamped_cubic()
{
    // Six points of x, y and weight, with two knots beyond each end, so the domain is [0, 3] in
    // three spans. As the ends are unclamped, the refusals can also strike while they are being
    // clamped.
    return make_spline(2, 3, 1, -2, {-2, -1, 0, 1, 2, 3, 4, 5},
                       {0, 0, 1, 1, 2, 2, 3, 2, 1, 4, 4, 0.5, 5, 0, 2, 6, 1, 1});
}

TEST_F(DegreeElevation, RefusedMemoryLeavesTheSplineAsItWas)
{
    // The raised spline is a new object, so the lambda frees it; bs itself is never to change
    // here, even on success.
    refuse_each(mem, unclamped_cubic, [](ks_spline *bs) {
        ks_spline *up = ks_bs_deg_up(bs);
        const bool ok = up != nullptr;
        if (up)
            del(up);
        return ok;
    });
    refuse_each(mem, unclamped_cubic, [](ks_spline *bs) { return ks_set_deg_bs(bs, 5) == 0; });
    refuse_each(mem, unclamped_cubic, [](ks_spline *bs) { return ks_bs_Bez_spans(bs) == 0; });
    refuse_each(
        mem,
        +[]() {
            // The Bezier form is made inside make, before any refusal is armed, so the raising
            // gets the form it requires and is the only step that meets a failure.
            ks_spline *bs = unclamped_cubic();
            ks_bs_Bez_spans(bs);
            return bs;
        },
        [](ks_spline *bs) { return ks_bs_Bez_up_deg(bs) == 0; });
}

} // namespace
