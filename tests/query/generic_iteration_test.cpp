// The generic multi-parameter iteration: span rules seen through callbacks
// that record their calls, and a real Newton iteration for the foot of a
// point on a bicubic surface.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "owned_objects.h"
#include "query/iterations/generic_iteration.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

// A clamped cubic with n spans needs n + 3 control points, so breaks {0, 1, 2} give 2 + 3 = 5. The
// scripted tests look only at parameters and spans, so the shape does not matter to them. The
// result is a raw pointer that the tests hand to a SplinePtr.
ks_spline *cubic(const std::vector<double> &breaks)
{
    std::vector<std::vector<double>> pts;
    const int count = static_cast<int>(breaks.size()) - 1 + 3;
    for (int i = 0; i < count; ++i)
        pts.push_back({double(i), (i % 2 ? 1.0 : -0.5)});
    return clamped_spline(3, breaks, pts);
}

// What merit_fn saw: every parameter of the record, and its span.
struct Seen {
    // Spline parameters come first, then curve parameters, then u and v of each surface. With a
    // single surface t[0] is therefore u and t[1] is v. s[i] and e[i] are the knots that bound
    // t[i].
    std::vector<double> t;
    std::vector<double> s, e;
};

// Reached by the callbacks through rec->data. A test supplies step to propose new parameters and
// merit to judge the current ones, then reads back what was recorded. The tests rely on a merit
// below 1 counting as converged.
struct Script {
    std::function<void(ks_gen_iter_rec *)> step;
    std::function<double(ks_gen_iter_rec *)> merit;
    std::vector<Seen> merits;
    int steps = 0;
    // Zero-based index of the call that raises rec->err. The counters start at 0, so -1 matches no
    // call.
    int merit_err_at = -1;
    int step_err_at = -1;
};

// Both bounds are inclusive because a parameter sitting on a knot belongs to the span on either
// side. The recorded s and e tell which of the two the cursor had selected.
void note(Seen &seen, double t, double s, double e)
{
    EXPECT_LE(s, t) << "parameter outside the cursor's span";
    EXPECT_LE(t, e) << "parameter outside the cursor's span";
    seen.t.push_back(t);
    seen.s.push_back(s);
    seen.e.push_back(e);
}

void script_step(ks_gen_iter_rec *rec)
{
    Script *s = static_cast<Script *>(rec->data);
    if (s->steps == s->step_err_at)
        rec->err = 1;
    // Counted before the script runs, so a lambda reading steps sees 1 on its first call. A call
    // that raises err is counted too and still writes its proposal.
    ++s->steps;
    s->step(rec);
}

// Records every parameter with its span; the callback contract says each
// lies in the span its object's cursor selects.
void script_merit(ks_gen_iter_rec *rec)
{
    Script *s = static_cast<Script *>(rec->data);
    if (static_cast<int>(s->merits.size()) == s->merit_err_at)
        rec->err = 1;
    Seen seen;
    for (int i = 0; i < rec->n_bs; ++i)
        note(seen, rec->t_bs[i], *rec->bs[i]->node->t, *rec->bs[i]->node->next->t);
    for (int i = 0; i < rec->n_crv; ++i) {
        // A curve parameter is measured on the spline the curve currently selects, so passing to
        // another spline shows up as a change of span here.
        const ks_spline *b = rec->crv[i]->bs;
        note(seen, rec->t_crv[i], *b->node->t, *b->node->next->t);
    }
    for (int i = 0; i < rec->n_srf; ++i) {
        const ks_snode *n = rec->srf[i]->node;
        note(seen, rec->u[i], *n->u, *n->unext->u);
        note(seen, rec->v[i], *n->v, *n->vnext->v);
    }
    // Recorded before the merit is asked for, so a script returning 10 - merits.size() yields 9,
    // 8, 7 and so on. Every trial then looks better than the one before, which keeps step halving
    // out of tests about span rules.
    s->merits.push_back(seen);
    rec->merit = s->merit(rec);
}

// The record is large: tests keep it in static storage of the fixture.
struct GenIter : ::testing::Test {
    Script s;
    // Value-initialised, so counts, wrap flags and object pointers start at zero and a test fills
    // in only what it uses.
    ks_gen_iter_rec rec = {};
    void SetUp() override
    {
        rec.step_fn = script_step;
        rec.merit_fn = script_merit;
        rec.data = &s;
        rec.max_iter = 20;
        rec.extra_iter = 2;
    }
    // One spline parameter from t; wrap as the record's bs_wrap.
    void on_spline(ks_spline *b, double t, int wrap = 0)
    {
        rec.n_bs = 1;
        rec.bs[0] = b;
        rec.bs_wrap[0] = wrap;
        rec.t_bs[0] = t;
    }
    std::vector<double> first_params() const
    {
        std::vector<double> out;
        for (const Seen &m : s.merits)
            out.push_back(m.t.at(0));
        return out;
    }
};

// One start plus max_iter = 8 trials make nine evaluations. Reaching a knot and entering the span
// behind it take one trial each, hence the doubled values. The merit is still 10 - 4 = 6 at the
// end, so the answer is 1, not converged.
TEST_F(GenIter, FarProposalStopsOnTheSpanEndThenCrosses)
{
    SplinePtr bs(cubic({0, 1, 2, 3, 4}));
    s.step = [](ks_gen_iter_rec *r) { r->t_bs_new[0] = 100.0; };
    s.merit = [](ks_gen_iter_rec *r) { return 10.0 - r->t_bs[0]; }; // improves onward
    on_spline(bs.get(), 0.5);
    rec.max_iter = 8;
    rec.extra_iter = 1;
    EXPECT_EQ(ks_gen_iter(&rec), 1);
    const std::vector<double> want = {0.5, 1, 1, 2, 2, 3, 3, 4, 4};
    EXPECT_EQ(first_params(), want);
    // Each crossing evaluates at the same value on the following span.
    for (size_t k = 2; k < 7; k += 2)
        EXPECT_EQ(s.merits[k].s[0], want[k]) << k;
    // No span follows the last knot, so the final repeat of 4 is still seen on the span that ends
    // there.
    EXPECT_EQ(s.merits[8].e[0], 4.0);
    EXPECT_EQ(rec.t_bs[0], 4.0);
}

// The first trial goes from 1.5 to the last knot, and the other five stay there although the step
// keeps asking for 5. The cursor must remain on the last span, whose end is 2, instead of running
// off the knot list.
TEST_F(GenIter, NonWrappingParameterStaysOnTheLastKnot)
{
    SplinePtr bs(cubic({0, 1, 2}));
    s.step = [](ks_gen_iter_rec *r) { r->t_bs_new[0] = 5.0; };
    s.merit = [](ks_gen_iter_rec *r) { return 10.0 - r->t_bs[0]; };
    on_spline(bs.get(), 1.5);
    rec.max_iter = 6;
    EXPECT_EQ(ks_gen_iter(&rec), 1);
    const std::vector<double> p = first_params();
    ASSERT_EQ(p.size(), 7u);
    for (size_t k = 1; k < p.size(); ++k)
        EXPECT_EQ(p[k], 2.0) << k;
    EXPECT_EQ(rec.t_bs[0], 2.0);
    EXPECT_EQ(*bs->node->next->t, 2.0);
}

TEST_F(GenIter, StartOutsideTheDomainIsClampedOntoItsEnds)
{
    SplinePtr a(cubic({0, 1, 2})), b(cubic({0, 1, 2}));
    // Proposing the current values keeps both parameters still, so the results checked below come
    // from the clamping alone. The merit of 0.5 already counts as converged, which gives the
    // answer 0.
    s.step = [](ks_gen_iter_rec *r) {
        for (int i = 0; i < 2; ++i)
            r->t_bs_new[i] = r->t_bs[i];
    };
    s.merit = [](ks_gen_iter_rec *) { return 0.5; };
    rec.n_bs = 2;
    rec.bs[0] = a.get();
    rec.bs[1] = b.get();
    rec.t_bs[0] = 9.0;
    rec.t_bs[1] = -9.0;
    rec.max_iter = 1;
    EXPECT_EQ(ks_gen_iter(&rec), 0);
    ASSERT_FALSE(s.merits.empty());
    // The first evaluation already sees the clamped values, 9 as 2 and -9 as 0, so the callbacks
    // are not shown a parameter outside the domain.
    EXPECT_EQ(s.merits[0].t[0], 2.0);
    EXPECT_EQ(s.merits[0].t[1], 0.0);
    EXPECT_EQ(rec.t_bs[0], 2.0);
    EXPECT_EQ(rec.t_bs[1], 0.0);
}

TEST_F(GenIter, WrappingParameterReappearsOnTheFirstKnot)
{
    SplinePtr bs(cubic({0, 1, 2}));
    // Forward until it has wrapped, then a proposal inside the first span.
    s.step = [this](ks_gen_iter_rec *r) { r->t_bs_new[0] = s.steps <= 2 ? 5.0 : 0.5; };
    s.merit = [this](ks_gen_iter_rec *) { return 10.0 - s.merits.size(); };
    on_spline(bs.get(), 1.5, 1);
    rec.max_iter = 3;
    rec.extra_iter = 5;
    EXPECT_EQ(ks_gen_iter(&rec), 1);
    EXPECT_EQ(first_params(), (std::vector<double>{1.5, 2.0, 0.0, 0.5}));
    // The value alone is not enough: the cursor has to move to the first span along with it.
    EXPECT_EQ(s.merits[2].s[0], 0.0);
    EXPECT_EQ(*bs->node->t, 0.0);
}

TEST_F(GenIter, WrappingBackwardReappearsOnTheLastKnot)
{
    SplinePtr bs(cubic({0, 1, 2}));
    s.step = [](ks_gen_iter_rec *r) { r->t_bs_new[0] = -5.0; };
    s.merit = [this](ks_gen_iter_rec *) { return 10.0 - s.merits.size(); };
    on_spline(bs.get(), 0.5, 1);
    rec.max_iter = 3;
    EXPECT_EQ(ks_gen_iter(&rec), 1);
    // After reappearing at 2 the parameter is on the span [1, 2], so the next proposal of -5 stops
    // at that span's start, 1.
    EXPECT_EQ(first_params(), (std::vector<double>{0.5, 0.0, 2.0, 1.0}));
    EXPECT_EQ(s.merits[2].e[0], 2.0);
}

// The constant merit makes no trial better than the start. The step of 4 from 2 is tried at
// fractions 1, 1/2, 1/4, 1/8 and 1/16, giving 6, 4, 3, 2.5 and 2.25. As 1/16 is the first fraction
// under a tenth, that trial is kept even without improvement. The halvings all fall within the
// single iteration allowed.
TEST_F(GenIter, WorseTrialIsHalvedUntilTheFractionIsATenth)
{
    SplinePtr bs(cubic({0, 10}));
    s.step = [](ks_gen_iter_rec *r) { r->t_bs_new[0] = 6.0; };
    s.merit = [](ks_gen_iter_rec *) { return 5.0; };
    on_spline(bs.get(), 2.0);
    rec.max_iter = 1;
    EXPECT_EQ(ks_gen_iter(&rec), 1);
    EXPECT_EQ(first_params(), (std::vector<double>{2, 6, 4, 3, 2.5, 2.25}));
    EXPECT_EQ(rec.t_bs[0], 2.25);
}

// A rejected trial that had crossed into the next span is retried from the
// span it started in: the parameter never skips a span unevaluated.
TEST_F(GenIter, RejectedCrossingIsRetriedFromItsOwnSpan)
{
    SplinePtr bs(cubic({0, 1, 2, 3, 4}));
    s.step = [](ks_gen_iter_rec *r) { r->t_bs_new[0] = 3.9; };
    s.merit = [](ks_gen_iter_rec *) { return 5.0; }; // never better
    on_spline(bs.get(), 1.0); // on the end of the first span
    rec.max_iter = 1;
    EXPECT_EQ(ks_gen_iter(&rec), 1);
    // If a retry kept the cursor on [1, 2] it would move on towards 3.9 and be recorded with a
    // larger t. Staying at 1 shows that each retry only repeats the crossing.
    for (const Seen &m : s.merits) {
        EXPECT_EQ(m.t[0], 1.0);
        EXPECT_LE(m.s[0], 1.0);
    }
    EXPECT_EQ(rec.t_bs[0], 1.0);
    // The last trial is kept, so the cursor does end on the second span while the value is
    // unchanged.
    EXPECT_EQ(*bs->node->t, 1.0);
}

TEST_F(GenIter, OnlyExtraIterTrialsOnceConverged)
{
    SplinePtr bs(cubic({0, 1, 2, 3, 4}));
    // Each proposal halves the distance to 3.5. From the knot 3 the distance 0.5 falls to 0.0078
    // in six halvings, where the merit is 0.78 and first counts as converged.
    s.step = [](ks_gen_iter_rec *r) { r->t_bs_new[0] = 0.5 * (r->t_bs[0] + 3.5); };
    s.merit = [](ks_gen_iter_rec *r) { return std::fabs(r->t_bs[0] - 3.5) * 100.0; };
    on_spline(bs.get(), 0.2);
    rec.max_iter = 20;
    rec.extra_iter = 2;
    EXPECT_EQ(ks_gen_iter(&rec), 0);
    // Seen does not store the merit, so it is recomputed from t with the same formula as the
    // script above; the two must be changed together.
    size_t first_ok = 0;
    while (first_ok < s.merits.size() && std::fabs(s.merits[first_ok].t[0] - 3.5) * 100.0 >= 1.0)
        ++first_ok;
    ASSERT_LT(first_ok, s.merits.size());
    // Evaluations after the first converged one must equal extra_iter, even though max_iter would
    // allow more.
    EXPECT_EQ(s.merits.size() - 1 - first_ok, 2u);
}

// With no iterations allowed the merit is evaluated once, no step is asked for, and the answer is
// 0 even for a residual of 1e6. Setting extra_iter to 0 has the same effect with max_iter at 5.
TEST_F(GenIter, MaxIterZeroAnswersZeroWhateverTheResidual)
{
    SplinePtr bs(cubic({0, 10}));
    s.step = [](ks_gen_iter_rec *r) { r->t_bs_new[0] = 6.0; };
    s.merit = [](ks_gen_iter_rec *) { return 1e6; };
    on_spline(bs.get(), 2.0);
    for (int mi : {0, -3}) {
        rec.max_iter = mi;
        s.merits.clear();
        EXPECT_EQ(ks_gen_iter(&rec), 0);
        EXPECT_EQ(s.steps, 0);
        EXPECT_EQ(s.merits.size(), 1u);
    }
    rec.max_iter = 5;
    rec.extra_iter = 0;
    EXPECT_EQ(ks_gen_iter(&rec), 0);
    EXPECT_EQ(s.steps, 0);
}

TEST_F(GenIter, CallbackErrorsAnswerMinusOne)
{
    SplinePtr bs(cubic({0, 10}));
    s.step = [](ks_gen_iter_rec *r) { r->t_bs_new[0] = 6.0; };
    s.merit = [](ks_gen_iter_rec *) { return 5.0; };
    on_spline(bs.get(), 2.0);
    // The very first evaluation fails, so the iteration has to end before it asks for a step.
    s.merit_err_at = 0;
    EXPECT_EQ(ks_gen_iter(&rec), -1);
    EXPECT_NE(rec.err, 0);
    EXPECT_EQ(s.steps, 0);

    s.merits.clear();
    s.merit_err_at = -1;
    s.step_err_at = 1;
    // The test leaves rec.err set from the previous run. Reaching a second step shows that the
    // call clears it on entry.
    EXPECT_EQ(ks_gen_iter(&rec), -1);
    EXPECT_EQ(s.steps, 2);

    // A proposal that is not a number stops the iteration as an error.
    s.steps = 0;
    s.step_err_at = -1;
    s.step = [](ks_gen_iter_rec *r) { r->t_bs_new[0] = std::numeric_limits<double>::quiet_NaN(); };
    // The previous run moved the parameter, so it is set back to give the check below a known
    // value: a rejected proposal must leave t as it was.
    rec.t_bs[0] = 2.0;
    EXPECT_EQ(ks_gen_iter(&rec), -1);
    EXPECT_NE(rec.err, 0);
    EXPECT_EQ(rec.t_bs[0], 2.0);
}

TEST_F(GenIter, RefusesCountsBeyondItsArraysAndMissingObjects)
{
    SplinePtr bs(cubic({0, 10}));
    s.step = [](ks_gen_iter_rec *) {};
    s.merit = [](ks_gen_iter_rec *) { return 0.0; };
    struct Case {
        int n_bs, n_crv, n_srf;
    };
    // Null objects: the curves and surfaces of the record are all null.
    const Case cases[] = {{65, 0, 0}, {0, 65, 0}, {0, 0, 65}, {-1, 0, 0},
                          {0, -1, 0}, {0, 0, -1}, {0, 1, 0},  {0, 0, 1}};
    // Every slot gets a valid spline and parameter, so the refusals of n_bs and the full-array run
    // at the end do not depend on null entries. All slots share one spline and thus one cursor,
    // which works because every parameter stays in the single span [0, 10].
    for (int i = 0; i < KS_GEN_ITER_MAX; ++i) {
        rec.bs[i] = bs.get();
        rec.t_bs[i] = 1.0;
    }
    for (const Case &c : cases) {
        rec.n_bs = c.n_bs;
        rec.n_crv = c.n_crv;
        rec.n_srf = c.n_srf;
        // Cleared by hand so that the check after the call sees an error raised by this case and
        // not by an earlier one.
        rec.err = 0;
        EXPECT_EQ(ks_gen_iter(&rec), -1) << c.n_bs << " " << c.n_crv << " " << c.n_srf;
        EXPECT_NE(rec.err, 0);
    }
    rec.n_bs = 1;
    rec.n_crv = rec.n_srf = 0;
    rec.merit_fn = nullptr;
    EXPECT_EQ(ks_gen_iter(&rec), -1);
    rec.merit_fn = script_merit;
    // Infinity is refused, unlike a finite start outside the domain, which is clamped to the
    // nearest end.
    rec.t_bs[0] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(ks_gen_iter(&rec), -1);
    // Every refusal so far must come before any callback runs.
    EXPECT_TRUE(s.merits.empty());
    EXPECT_EQ(s.steps, 0);
    EXPECT_EQ(ks_gen_iter(nullptr), -1);

    // The full arrays are accepted.
    rec.t_bs[0] = 1.0;
    rec.n_bs = KS_GEN_ITER_MAX;
    s.step = [](ks_gen_iter_rec *r) {
        for (int i = 0; i < r->n_bs; ++i)
            r->t_bs_new[i] = 7.0;
    };
    s.merit = [](ks_gen_iter_rec *r) { return std::fabs(r->t_bs[63] - 7.0); };
    EXPECT_EQ(ks_gen_iter(&rec), 0);
    EXPECT_EQ(rec.t_bs[0], 7.0);
}

// A curve of two cubic splines over [0, 2] and [2, 4], or three over
// [0, 6], joined end to start.
ks_curve *ring_curve(int count)
{
    ks_curve *c = ks_bld_crv(2);
    ks_spline *prev = nullptr;
    for (int k = 0; k < count; ++k) {
        const double a = 2.0 * k;
        ks_spline *b = clamped_spline(3, {a, a + 1, a + 2},
                                      {{a, 0}, {a + 0.5, 1}, {a + 1, 1}, {a + 1.5, 1}, {a + 2, 0}});
        // The first spline begins as a ring of one. Each later spline is linked between the
        // previous one and bs0, so the ring is closed after every pass and bs0->prev is the last
        // spline.
        if (!prev) {
            c->bs0 = b;
            b->next = b->prev = b;
        } else {
            b->prev = prev;
            b->next = c->bs0;
            prev->next = b;
            c->bs0->prev = b;
        }
        prev = b;
    }
    c->bs = c->bs0;
    c->nbs = count;
    return c;
}

TEST_F(GenIter, CurveParameterPassesIntoTheNextSplineOfItsRing)
{
    CurvePtr crv(ring_curve(3));
    s.step = [](ks_gen_iter_rec *r) { r->t_crv_new[0] = 3.5; };
    // The value t = 2 belongs to both the first and the second spline, so the merit also looks at
    // which one is selected. At t = 2 it falls from 35 on the first to 15 on the second, making
    // the crossing an improvement. On the second spline it drops below 1 within 0.1 of 3.5.
    s.merit = [](ks_gen_iter_rec *r) {
        const double d = r->crv[0]->bs == r->crv[0]->bs0->next ? std::fabs(r->t_crv[0] - 3.5)
                                                                : 2.0 + std::fabs(r->t_crv[0] - 3.5);
        return d * 10.0;
    };
    rec.n_crv = 1;
    rec.crv[0] = crv.get();
    rec.crv_wrap[0] = 1;
    rec.t_crv[0] = 0.5;
    rec.max_iter = 30;
    EXPECT_EQ(ks_gen_iter(&rec), 0);
    EXPECT_EQ(crv->bs, crv->bs0->next);
    EXPECT_NEAR(rec.t_crv[0], 3.5, 0.1);
    EXPECT_LE(*crv->bs->node->t, rec.t_crv[0]);
    EXPECT_GE(*crv->bs->node->next->t, rec.t_crv[0]);
    // The spline boundary is crossed at the same value: first the end of
    // the first spline, then the start of the second.
    bool saw_end = false, saw_start = false;
    for (const Seen &m : s.merits) {
        saw_end = saw_end || (m.t[0] == 2.0 && m.e[0] == 2.0);
        saw_start = saw_start || (m.t[0] == 2.0 && m.s[0] == 2.0);
    }
    EXPECT_TRUE(saw_end);
    EXPECT_TRUE(saw_start);
}

TEST_F(GenIter, CurveRingClosesFromTheLastSplineToTheFirst)
{
    for (int wrap : {1, 0}) {
        CurvePtr crv(ring_curve(2));
        // A new script for each pass starts its recorded evaluations from zero, which the merit
        // depends on. rec.data must be pointed at it again in each pass because the earlier one is
        // gone.
        Script local;
        local.step = [](ks_gen_iter_rec *r) { r->t_crv_new[0] = r->t_crv[0] - 5.0; };
        local.merit = [&local](ks_gen_iter_rec *) { return 100.0 - local.merits.size(); };
        rec.data = &local;
        rec.n_crv = 1;
        rec.crv[0] = crv.get();
        rec.crv_wrap[0] = wrap;
        rec.t_crv[0] = 0.5;
        rec.max_iter = 3;
        EXPECT_EQ(ks_gen_iter(&rec), 1);
        if (wrap) {
            // 0.5 -> 0 (start of the first spline) -> 4 (end of the last).
            EXPECT_EQ(crv->bs, crv->bs0->prev);
            EXPECT_EQ(local.merits.at(2).t[0], 4.0);
        } else {
            // Without wrapping the parameter stays at the start of the first spline, although the
            // ring does link that spline back to the last.
            EXPECT_EQ(crv->bs, crv->bs0);
            EXPECT_EQ(rec.t_crv[0], 0.0);
        }
    }
}

// ------------------------------------------------------------ surfaces

// A bicubic height field over [0, 4] x [0, 3] with single knots.
SurfacePtr bicubic()
{
    // The end knots are listed three times for degree 3, so the point count is knots - 3 + 1: 9
    // gives 7 in u and 8 gives 6 in v. The loops below must match, with i running fastest.
    const std::vector<double> uk = {0, 0, 0, 1, 2, 3, 4, 4, 4};
    const std::vector<double> vk = {0, 0, 0, 1, 2, 3, 3, 3};
    std::vector<double> pts;
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 7; ++i)
            pts.insert(pts.end(), {i * 4.0 / 6.0, j * 3.0 / 5.0, 0.3 * std::sin(1.3 * i + 0.7 * j)});
    return srftest::surface(3, 3, 3, uk, vk, pts);
}

// Carries the target point and the correction from foot_merit to foot_step. du and dv describe the
// parameters evaluated last, so a step is meaningful only after a merit call at the current point.
struct SurfaceFoot {
    const ks_surface *srf;
    std::vector<double> P;
    double du = 0, dv = 0;
};

std::vector<double> S_at(const ks_surface *s, double u, double v)
{
    // The test evaluator uses half-open supports: stay inside the domain.
    u = std::fmin(std::fmax(u, 0.0), std::nextafter(4.0, 0.0));
    v = std::fmin(std::fmax(v, 0.0), std::nextafter(3.0, 0.0));
    return srftest::eval(s, u, v);
}

// Gauss-Newton on P - S(u, v) with difference partials; the merit solves and
// leaves the correction for the step.
void foot_merit(ks_gen_iter_rec *rec)
{
    SurfaceFoot *f = static_cast<SurfaceFoot *>(rec->data);
    const double u = rec->u[0], v = rec->v[0], h = 1e-6;
    const auto S = S_at(f->srf, u, v);
    const auto Su0 = S_at(f->srf, u - h, v), Su1 = S_at(f->srf, u + h, v);
    const auto Sv0 = S_at(f->srf, u, v - h), Sv1 = S_at(f->srf, u, v + h);
    double a = 0, b = 0, c = 0, ru = 0, rv = 0, d2 = 0;
    for (int e = 0; e < 3; ++e) {
        const double Su = (Su1[e] - Su0[e]) / (2 * h), Sv = (Sv1[e] - Sv0[e]) / (2 * h);
        const double r = f->P[e] - S[e];
        a += Su * Su;
        b += Su * Sv;
        c += Sv * Sv;
        ru += Su * r;
        rv += Sv * r;
        d2 += r * r;
    }
    // Solves the 2 x 2 normal equations by Cramer's rule. On the bicubic above x depends only on u
    // and y only on v, both increasing, so the partials are not parallel and the determinant does
    // not vanish inside the domain.
    const double det = a * c - b * b;
    f->du = (c * ru - b * rv) / det;
    f->dv = (a * rv - b * ru) / det;
    // Scaled so that a distance under 1e-12 gives a merit below 1. The target is itself a point of
    // the surface, so the distance can fall that far.
    rec->merit = std::sqrt(d2) / 1e-12;
}

void foot_step(ks_gen_iter_rec *rec)
{
    SurfaceFoot *f = static_cast<SurfaceFoot *>(rec->data);
    rec->u_new[0] = rec->u[0] + f->du;
    rec->v_new[0] = rec->v[0] + f->dv;
}

TEST_F(GenIter, NewtonFootOnABicubicCrossesSeveralBispans)
{
    SurfacePtr srf = bicubic();
    ASSERT_TRUE(srf);
    const double targets[][2] = {{3.3, 2.6}, {0.4, 0.2}, {2.5, 1.5}};
    const double starts[][2] = {{0.3, 0.4}, {3.7, 2.8}, {0.5, 2.9}};
    // The surface is reused, so a run begins with the cursor where the last one left it. The third
    // run starts at v = 2.9 while the cursor still stands near v = 0.2, so the iteration has to
    // find the start's bispan itself.
    for (int k = 0; k < 3; ++k) {
        SurfaceFoot f{srf.get(), S_at(srf.get(), targets[k][0], targets[k][1])};
        ks_gen_iter_rec r = {};
        r.step_fn = foot_step;
        r.merit_fn = foot_merit;
        r.data = &f;
        r.n_srf = 1;
        r.srf[0] = srf.get();
        r.u[0] = starts[k][0];
        r.v[0] = starts[k][1];
        r.max_iter = 40;
        r.extra_iter = 2;
        EXPECT_EQ(ks_gen_iter(&r), 0) << k;
        EXPECT_NEAR(r.u[0], targets[k][0], 1e-9) << k;
        EXPECT_NEAR(r.v[0], targets[k][1], 1e-9) << k;
        // The cursor is left on the bispan of the result.
        const ks_snode *n = srf->node;
        EXPECT_LE(*n->u, r.u[0]);
        EXPECT_GE(*n->unext->u, r.u[0]);
        EXPECT_LE(*n->v, r.v[0]);
        EXPECT_GE(*n->vnext->v, r.v[0]);
    }
}

TEST_F(GenIter, SurfaceParametersFollowTheSpanRulesInUAndV)
{
    SurfacePtr srf = bicubic();
    s.merit = [this](ks_gen_iter_rec *) { return 100.0 - s.merits.size(); };
    rec.n_srf = 1;
    rec.srf[0] = srf.get();
    rec.max_iter = 6;
    // One direction at a time: the step fraction is shared, so a parameter
    // held by another one's shorter fraction would not reach its boundary.
    for (int dir = 0; dir < 2; ++dir) {
        // The merit is computed from the number of recorded evaluations, so both records restart
        // for each direction.
        s.merits.clear();
        s.steps = 0;
        s.step = [dir](ks_gen_iter_rec *r) {
            r->u_new[0] = dir == 0 ? 100.0 : r->u[0];
            r->v_new[0] = dir == 1 ? -100.0 : r->v[0];
        };
        rec.u[0] = 2.5;
        rec.v[0] = 1.5;
        EXPECT_EQ(ks_gen_iter(&rec), 1);
        std::vector<double> moving, fixed;
        for (const Seen &m : s.merits) {
            moving.push_back(m.t[dir]);
            fixed.push_back(m.t[1 - dir]);
        }
        if (dir == 0)
            EXPECT_EQ(moving, (std::vector<double>{2.5, 3, 3, 4, 4, 4, 4}));
        else
            EXPECT_EQ(moving, (std::vector<double>{1.5, 1, 1, 0, 0, 0, 0}));
        // The direction whose proposal equals its current value must not drift while the other one
        // crosses spans: six trials plus the start give seven equal entries.
        EXPECT_EQ(fixed, std::vector<double>(7, dir == 0 ? 1.5 : 2.5));
    }
    // With wrapping the u parameter comes back along the same row.
    s.merits.clear();
    s.steps = 0;
    s.step = [](ks_gen_iter_rec *r) {
        r->u_new[0] = 100.0;
        r->v_new[0] = r->v[0];
    };
    rec.u_wrap[0] = 1;
    rec.u[0] = 3.5;
    rec.v[0] = 1.5;
    rec.max_iter = 3;
    EXPECT_EQ(ks_gen_iter(&rec), 1);
    ASSERT_EQ(s.merits.size(), 4u);
    EXPECT_EQ(s.merits[1].t[0], 4.0);
    EXPECT_EQ(s.merits[2].t[0], 0.0);
    EXPECT_EQ(s.merits[2].s[0], 0.0);
    EXPECT_EQ(s.merits[2].t[1], 1.5);
    // The wrap changes the u span only. The v cursor must still be on [1, 2], the span that holds
    // 1.5.
    EXPECT_EQ(s.merits[2].s[1], 1.0);
    EXPECT_EQ(s.merits[3].t[0], 1.0);
}

} // namespace
