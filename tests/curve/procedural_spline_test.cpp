// Splines carrying an exact evaluator: the record's life across copies, and
// the sampled boxes, zeros, plane sides and caps used when a callback is
// missing, checked against the closed-form curves behind the evaluators.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "curve/procedural/procedural_spline.h"
#include "curve/records/spline_records.h"
#include "curve_intersect/trees/bounding_cake.h"
#include "eval/curve_eval.h"
#include "ks_test.h"
#include "object/point/box.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/spline/spline_record.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

namespace {

// acos(-1) gives pi to double precision, so no constant has to be typed in. The expected roots and
// domain ends below are built from it.
const double kPi = std::acos(-1.0);

// The exact curves behind the test evaluators.
enum Kind {
    kLine, // A + (t - t0) / (t1 - t0) (B - A)
    kArc,  // (r cos t, r sin t)
    kBump, // (t, h t^2 (1 - t))
    kParab // (t, t^2)
};

// Parameters of one exact curve, read according to kind: kLine uses A, B, t0 and t1, kArc uses r,
// kBump uses h, and kParab needs only dim. The arrays have four entries, so dim may not exceed 4.
// It has to stay plain data: new_exact places it in raw memory and free_exact returns that memory
// without running a destructor.
struct Exact {
    Kind kind;
    int dim;
    double A[4];
    double B[4];
    double t0, t1;
    double r, h;
    bool fail; // the evaluator reports failure
};

// The library calls the evaluator and the free callback through plain function pointers, so what
// they observe is passed to the tests through these globals. Both fixtures set the counters back
// to zero before each test.
long g_evals = 0;
long g_frees = 0;
int g_free_x = 0, g_free_y = 0;
std::vector<double> g_eval_ts;

// Writes the derivatives of order 0 to nd at t, order k into P[k], with c.dim numbers each. It
// touches no counter, so the tests also use it for reference values without disturbing g_evals.
void exact_point(const Exact &c, double t, int nd, double **P)
{
    for (int k = 0; k <= nd; ++k) {
        // A null entry means the caller does not want that order; the others are still filled.
        if (!P[k])
            continue;
        double *Q = P[k];
        // Clearing first gives a defined value to coordinates that a kind does not set, such as a
        // third one on a curve described in the plane.
        for (int i = 0; i < c.dim; ++i)
            Q[i] = 0.0;
        switch (c.kind) {
        // Needs t1 different from t0. For A = (1, 2, 3), B = (5, -2, 3) over [0, 2], t = 1 gives
        // the point (3, 0, 3) and the first derivative (2, -2, 0); higher orders are zero. Nothing
        // is clamped, so a t outside [t0, t1] runs on along the line.
        case kLine: {
            const double w = c.t1 - c.t0;
            for (int i = 0; i < c.dim; ++i)
                Q[i] = k == 0 ? c.A[i] + (t - c.t0) / w * (c.B[i] - c.A[i])
                              : (k == 1 ? (c.B[i] - c.A[i]) / w : 0.0);
            break;
        }
        case kArc: {
            // k-th derivative of (cos, sin): rotation by k quarter turns.
            const double a = t + k * kPi / 2;
            // One formula serves every order: at t = 0 and k = 1 the angle is pi / 2, which gives
            // (0, r), the derivative of the circle at its start.
            Q[0] = c.r * std::cos(a);
            Q[1] = c.r * std::sin(a);
            break;
        }
        case kBump:
            Q[0] = k == 0 ? t : (k == 1 ? 1.0 : 0.0);
            // Derivatives of h (t^2 - t^3): h (2t - 3t^2), h (2 - 6t), -6h, then zero. With h = 3
            // the height at t = 2/3 is 3 * 4/9 * 1/3 = 4/9, the peak on [0, 1] that the cap test
            // relies on.
            Q[1] = k == 0 ? c.h * t * t * (1 - t)
                          : k == 1 ? c.h * (2 * t - 3 * t * t)
                                   : k == 2 ? c.h * (2 - 6 * t) : k == 3 ? -6 * c.h : 0.0;
            break;
        case kParab:
            Q[0] = k == 0 ? t : (k == 1 ? 1.0 : 0.0);
            Q[1] = k == 0 ? t * t : (k == 1 ? 2 * t : (k == 2 ? 2.0 : 0.0));
            break;
        }
    }
}

// The evaluator callback. It finds the curve through the record hanging on the spline it is given,
// so a copied spline is evaluated through its own record even when the data behind it is shared.
// Returns 0 on success and 1 on failure, and on failure P is left unwritten.
int exact_eval(double t, int nd, ks_spline *bs, double **P)
{
    auto *rec = static_cast<ks_prc_bs *>(ks_sub_str_get(&bs->sub, KS_SUB_PRC_SPLINE));
    const auto *c = static_cast<const Exact *>(rec->data);
    // Counted before the failure check, so refused evaluations count as well.
    ++g_evals;
    g_eval_ts.push_back(t);
    if (c->fail)
        return 1;
    exact_point(*c, t, nd, P);
    return 0;
}

// The free callback. It notes the two extra arguments it receives and gives back the block that
// new_exact took. g_frees is how the tests tell that shared data was released exactly once.
void free_exact(ks_prc_bs *record, int x, int y)
{
    ++g_frees;
    g_free_x = x;
    g_free_y = y;
    void *mem = record->data;
    // The size must equal the one used in new_exact, since the counting memory reports mismatches
    // through wrong_sizes().
    ks_dal_mem(&mem, sizeof(Exact));
}

// Takes the block from the library's allocator rather than from new, because free_exact returns it
// with ks_dal_mem and the counting memory compares the two sides.
Exact *new_exact(const Exact &c)
{
    auto *e = static_cast<Exact *>(ks_al_mem(sizeof(Exact)));
    *e = c;
    return e;
}

// A clamped spline over the breaks whose control net (all zero) is not the
// curve: every right answer must come from the evaluator.
ks_spline *carrier(int m, const std::vector<double> &breaks, int dim)
{
    // A clamped spline of degree m has one control point per span plus m. For m = 3 and breaks 0,
    // 0.5, 1 that is 2 + 3 = 5 points.
    const size_t count = breaks.size() - 1 + static_cast<size_t>(m);
    return clamped_spline(m, breaks, std::vector<std::vector<double>>(count, std::vector<double>(dim, 0.0)));
}

// Builds a record around a private copy of c and hangs it on the spline. The null owner makes the
// record its own owner, and once it is in the sub list, deleting the spline releases the record
// and the copy of c with it. The returned pointer is therefore only borrowed.
ks_prc_bs *attach(ks_spline *bs, const Exact &c)
{
    ks_prc_bs *rec = ks_prc_bs_bld(bs, 0.0, 1, nullptr, new_exact(c), exact_eval, free_exact);
    // EXPECT is used because the ASSERT macros of googletest work only in functions returning
    // void.
    EXPECT_NE(rec, nullptr);
    EXPECT_EQ(ks_sub_str_add(&bs->sub, rec, KS_SUB_PRC_SPLINE, static_cast<int>(sizeof(ks_prc_bs)), 2), 1);
    return rec;
}

// Returns a new spline that the caller must delete, either through SplinePtr or with ks_db_bs. The
// breaks set the domain of the spline, and nothing here checks them against t0 and t1 of a line,
// so a test has to pass matching values.
ks_spline *procedural(const Exact &c, int m, const std::vector<double> &breaks)
{
    ks_spline *bs = carrier(m, breaks, c.dim);
    attach(bs, c);
    return bs;
}

// A and B must hold at least dim values, and dim may be at most 4.
Exact line(int dim, std::vector<double> A, std::vector<double> B, double t0, double t1)
{
    // The empty braces zero every field, so fail starts as false and unused coordinates are 0. The
    // four-dimensional cap test depends on the latter.
    Exact c{};
    c.kind = kLine;
    c.dim = dim;
    for (int i = 0; i < dim; ++i) {
        c.A[i] = A[static_cast<size_t>(i)];
        c.B[i] = B[static_cast<size_t>(i)];
    }
    c.t0 = t0;
    c.t1 = t1;
    return c;
}

// The angle is the parameter itself, so the stretch of circle covered comes from the breaks of the
// spline that carries it: {0, pi} gives the upper half.
Exact arc(double r)
{
    Exact c{};
    c.kind = kArc;
    c.dim = 2;
    c.r = r;
    return c;
}

Exact bump(double h)
{
    Exact c{};
    c.kind = kBump;
    c.dim = 2;
    c.h = h;
    return c;
}

Exact parab()
{
    Exact c{};
    c.kind = kParab;
    c.dim = 2;
    return c;
}

// Goes through the general spline evaluator instead of calling the record directly. As the control
// points of a carrier are zero, agreement with exact_at shows that the callback was used. A
// negative return is a failure.
std::vector<double> point_at(ks_spline *bs, double t)
{
    std::vector<double> P(static_cast<size_t>(bs->dim));
    EXPECT_GE(ks_eval_bs_0(t, bs, P.data()), 0);
    return P;
}

// Reference point from the closed form. It bypasses exact_eval, so neither the fail flag nor the
// counters play a part.
std::vector<double> exact_at(const Exact &c, double t)
{
    std::vector<double> P(static_cast<size_t>(c.dim));
    double *out[1] = {P.data()};
    exact_point(c, t, 0, out);
    return P;
}

// For tests that need no balance check or that set up their own KsCountingMemory, for instance one
// for each loop pass.
struct ProceduralSpline : ::testing::Test {
    void SetUp() override
    {
        // The counters are global and outlive a test, so without this reset the exact counts
        // expected below would depend on which tests ran before.
        g_evals = 0;
        g_frees = 0;
        g_free_x = g_free_y = 0;
        g_eval_ts.clear();
    }
};

// The same resets on top of BalancedMemoryTest, for tests that hold their splines in SplinePtr.
struct ProceduralBalanced : BalancedMemoryTest {
    void SetUp() override
    {
        g_evals = 0;
        g_frees = 0;
        g_eval_ts.clear();
    }
};

// ------------------------------------------------------------ the record

TEST_F(ProceduralBalanced, BuiltRecordOwnsItsDataAndDrivesTheEvaluator)
{
    // Follows one record from a bare carrier, through building and attaching, to its release along
    // with the spline.
    SplinePtr bs(carrier(3, {0.0, 1.0}, 2));
    EXPECT_EQ(ks_q_bs_prc(bs.get()), 0);
    double P[2], *out[1] = {P};
    EXPECT_EQ(ks_eval_bs_prc(0.5, 0, bs.get(), out), 2) << "no record";

    Exact *data = new_exact(arc(2.0));
    // The number 0.25 and the flag 7 differ from what attach passes, so a field that was dropped
    // or swapped would show up in the checks that follow.
    ks_prc_bs *rec = ks_prc_bs_bld(bs.get(), 0.25, 7, nullptr, data, exact_eval, free_exact);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->bs, bs.get());
    EXPECT_EQ(rec->num, 0.25);
    EXPECT_EQ(rec->flag, 7);
    // A null owner argument makes the record own its data, which is what separates it from a
    // record that shares the data of another.
    EXPECT_EQ(rec->owner, rec);
    EXPECT_EQ(rec->data, data);
    ASSERT_NE(rec->ops, nullptr);
    EXPECT_EQ(rec->ops->eval_fn, exact_eval);
    EXPECT_EQ(rec->ops->free_fn, free_exact);
    // The builder fills in only the evaluator and the free callback. Null in the other entries
    // selects the sampled fallbacks, and later tests switch to a callback by writing into this
    // table.
    EXPECT_EQ(rec->ops->copy_fn, nullptr);
    EXPECT_EQ(rec->ops->box_fn, nullptr);
    EXPECT_EQ(rec->ops->cap_fn, nullptr);
    EXPECT_EQ(rec->ops->prp_fn, nullptr);
    EXPECT_EQ(rec->ops->ipl_fn, nullptr);
    // Only now can the spline find the record; building it with the spline's address did not
    // attach it. From here on the spline releases it.
    ASSERT_EQ(ks_sub_str_add(&bs->sub, rec, KS_SUB_PRC_SPLINE, static_cast<int>(sizeof(ks_prc_bs)), 2), 1);

    EXPECT_EQ(ks_q_bs_prc(bs.get()), 1);
    EXPECT_EQ(ks_eval_bs_prc(0.5, 0, bs.get(), out), 0);
    EXPECT_NEAR(P[0], 2 * std::cos(0.5), 1e-15);
    EXPECT_NEAR(P[1], 2 * std::sin(0.5), 1e-15);
    // The spline evaluator goes through it too.
    expect_near_all(point_at(bs.get(), 0.3), exact_at(arc(2.0), 0.3), 1e-15);

    bs.reset();
    EXPECT_EQ(g_frees, 1);
}

// Releases a record that was never attached to a spline, which the builder permits by taking a
// null spline. The pointer is passed by address and comes back null, so a second call with it does
// nothing.
TEST_F(ProceduralSpline, ReleaseHandsItsArgumentsToTheFreeCallback)
{
    ks_prc_bs *rec = ks_prc_bs_bld(nullptr, 0.0, 0, nullptr, new_exact(arc(1.0)), exact_eval, free_exact);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(ks_bs_db_prc(&rec, 7, 9), 0);
    EXPECT_EQ(rec, nullptr);
    EXPECT_EQ(g_frees, 1);
    EXPECT_EQ(g_free_x, 7);
    EXPECT_EQ(g_free_y, 9);
    EXPECT_EQ(ks_bs_db_prc(&rec, 0, 0), 0) << "a null record is no error";
    EXPECT_EQ(ks_bs_db_prc(nullptr, 0, 0), 0);
}

TEST_F(ProceduralSpline, BuildingRefusesWhenMemoryRunsOut)
{
    // Refuses the first allocation of the builder, then the second. Equal counts afterwards show
    // that what was obtained before the refusal has been given back. The data is null so that the
    // test has nothing of its own to release.
    for (long k = 0; k < 2; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        EXPECT_EQ(ks_prc_bs_bld(nullptr, 0.0, 0, nullptr, nullptr, exact_eval, free_exact), nullptr);
        EXPECT_EQ(mem.allocations(), mem.frees()) << "allocation " << k;
    }
}

// The user data lives while any holder does: deleting the original first
// must leave every copy evaluating, and the free callback runs once, when
// the last holder goes, whatever the order.
TEST_F(ProceduralSpline, CopiesKeepTheDataAliveAndTheLastHolderFreesIt)
{
    const Exact curve = arc(1.5);
    // All six orders in which three holders can go. Deleting index 0 first is the hard case, since
    // the spline whose record owns the data disappears while both copies still evaluate.
    const int orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto &order : orders) {
        // One counter for each order, so that a leak is reported for the order that causes it.
        KsCountingMemory mem;
        g_frees = 0;
        ks_spline *s[3] = {procedural(curve, 3, {0.0, 0.5, 1.0}), carrier(3, {0.0, 0.5, 1.0}, 2),
                           carrier(3, {0.0, 0.5, 1.0}, 2)};
        ASSERT_EQ(ks_bs_copy_prc(s[0], s[1], 0), 0);
        ASSERT_EQ(ks_bs_copy_prc(s[1], s[2], 0), 0) << "a copy of a copy";
        auto *c1 = static_cast<ks_prc_bs *>(ks_sub_str_get(&s[1]->sub, KS_SUB_PRC_SPLINE));
        auto *c0 = static_cast<ks_prc_bs *>(ks_sub_str_get(&s[0]->sub, KS_SUB_PRC_SPLINE));
        ASSERT_NE(c1, nullptr);
        EXPECT_EQ(c1->bs, s[1]);
        // The copy names the original record as its owner and points at the same data, so no
        // second Exact is made. That is why exactly one free is expected for three splines.
        EXPECT_EQ(c1->owner, c0);
        EXPECT_EQ(c1->data, c0->data);
        EXPECT_EQ(c1->num, c0->num);
        EXPECT_EQ(c1->flag, c0->flag);
        EXPECT_NE(c1->ops, c0->ops) << "each record has its own table";
        EXPECT_EQ(c1->ops->eval_fn, exact_eval);
        EXPECT_EQ(c1->ops->free_fn, free_exact);
        for (int step = 0; step < 3; ++step) {
            // Also sets the pointer to null, which the inner loop relies on to skip the splines
            // already deleted.
            ks_db_bs(&s[order[step]]);
            for (int other = 0; other < 3; ++other)
                if (s[other])
                    expect_near_all(point_at(s[other], 0.7), exact_at(curve, 0.7), 1e-15);
            // The last argument of the check follows the steps: 0 frees after the first and second
            // deletion, 1 after the third.
            EXPECT_EQ(g_frees, step == 2 ? 1 : 0) << "after deleting " << order[step];
        }
        EXPECT_EQ(mem.allocations(), mem.frees());
        EXPECT_EQ(mem.wrong_sizes(), 0);
    }
}

// A single span with a degree 3 carrier is a Bezier curve, so ks_Bez_copy accepts it. The copy has
// to bring the evaluator along whether the target is chosen by the library or handed in.
TEST_F(ProceduralSpline, BezierCopyEvaluatesAfterTheOriginalIsGone)
{
    const Exact curve = arc(1.0);
    // Into a pool spline, then into one given by the caller.
    for (int given = 0; given < 2; ++given) {
        g_frees = 0;
        ks_spline *bez = procedural(curve, 3, {0.0, kPi / 2});
        ks_spline *out = given ? ks_Bez_get(3, 0, 0, 2) : nullptr;
        ks_spline *copy = ks_Bez_copy(bez, out);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(ks_q_bs_prc(copy), 1);
        ks_db_bs(&bez);
        EXPECT_EQ(g_frees, 0);
        for (double t : {0.0, 0.4, 1.1, kPi / 2})
            expect_near_all(point_at(copy, t), exact_at(curve, t), 1e-15);
        // Handing the copy back has to release its record too, otherwise the evaluator and its
        // data would outlive their last user.
        ks_Bez_ret(&copy);
        EXPECT_EQ(g_frees, 1) << "the copy was the last holder";
    }
}

TEST_F(ProceduralSpline, CopyRefusedForLackOfMemoryLeavesBothSplinesAsTheyWere)
{
    const Exact curve = arc(1.0);
    // dst without a record, and dst with its own record to be replaced.
    for (int dst_has = 0; dst_has < 2; ++dst_has) {
        bool done = false;
        // Refuses allocation k of the copy for k = 0, 1, 2 and so on, until k lies beyond the last
        // one it makes and the copy succeeds. The bound of 20 only ends the loop if that never
        // happens, and the check on done then reports it.
        for (long k = 0; !done && k < 20; ++k) {
            g_frees = 0;
            KsCountingMemory mem;
            ks_spline *src = procedural(curve, 3, {0.0, 1.0});
            ks_spline *dst = dst_has ? procedural(parab(), 3, {0.0, 1.0}) : carrier(3, {0.0, 1.0}, 2);
            // Armed after both splines exist, so that k counts allocations of the copy and not
            // those of the setup.
            mem.fail_once(k);
            const int rc = ks_bs_copy_prc(src, dst, 0);
            // Withdraws the refusal. In the pass that succeeds it has not been used up and would
            // otherwise strike in the checks or the cleanup.
            mem.fail_once(-1);
            if (rc == 0) {
                done = true;
                // A replaced record releases its own data at once: one free if dst had a record,
                // none if it did not.
                EXPECT_EQ(g_frees, dst_has) << "dst's own evaluator went";
                expect_near_all(point_at(dst, 0.6), exact_at(curve, 0.6), 1e-15);
            } else {
                EXPECT_EQ(rc, -1);
                // A refused copy may not have dropped the old record of dst first. The evaluation
                // at 0.6 confirms it, as dst must still give the parabola point (0.6, 0.36).
                EXPECT_EQ(g_frees, 0);
                EXPECT_EQ(ks_q_bs_prc(dst), dst_has);
                if (dst_has)
                    expect_near_all(point_at(dst, 0.6), exact_at(parab(), 0.6), 1e-15);
            }
            expect_near_all(point_at(src, 0.6), exact_at(curve, 0.6), 1e-15);
            ks_db_bs(&src);
            ks_db_bs(&dst);
            // One free for the arc, however many records shared it, and one more for the parabola
            // if dst began with it, be it during the copy or at deletion.
            EXPECT_EQ(g_frees, 1 + dst_has);
            EXPECT_EQ(mem.allocations(), mem.frees()) << "allocation " << k;
        }
        EXPECT_TRUE(done);
    }
}

int g_copy_calls = 0;
// Adds the mode to 40, so the answer 42 for mode 2 shows both that the mode arrived and that the
// return value came back unchanged.
int copy_42(ks_spline *, ks_spline *, int mode)
{
    ++g_copy_calls;
    return 40 + mode;
}

TEST_F(ProceduralBalanced, CopyAnswersForMissingRecordsAndDefersToTheCallback)
{
    SplinePtr plain(carrier(3, {0.0, 1.0}, 2));
    SplinePtr dst(carrier(3, {0.0, 1.0}, 2));
    // 1 stands for nothing to copy, apart from 0 for success and -1 for lack of memory. A null
    // source gets the same answer as a source without a record.
    EXPECT_EQ(ks_bs_copy_prc(plain.get(), dst.get(), 0), 1);
    EXPECT_EQ(ks_bs_copy_prc(nullptr, dst.get(), 0), 1);
    SplinePtr src(procedural(arc(1.0), 3, {0.0, 1.0}));
    auto *rec = static_cast<ks_prc_bs *>(ks_sub_str_get(&src->sub, KS_SUB_PRC_SPLINE));
    rec->ops->copy_fn = copy_42;
    EXPECT_EQ(ks_bs_copy_prc(src.get(), dst.get(), 2), 42);
    EXPECT_EQ(g_copy_calls, 1);
    EXPECT_EQ(ks_q_bs_prc(dst.get()), 0) << "the callback did nothing";
}

// Does by hand what a copy does: the second record names the first as owner and must pass the
// owner's data. Both carry free_exact, yet it runs only when the later of the two goes.
TEST_F(ProceduralBalanced, RecordBuiltWithAnotherOwnerSharesItsData)
{
    SplinePtr a(procedural(arc(1.0), 3, {0.0, 1.0}));
    auto *owner = static_cast<ks_prc_bs *>(ks_sub_str_get(&a->sub, KS_SUB_PRC_SPLINE));
    SplinePtr b(carrier(3, {0.0, 1.0}, 2));
    ks_prc_bs *rec = ks_prc_bs_bld(b.get(), 0.0, 1, owner, owner->data, exact_eval, free_exact);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->owner, owner);
    ASSERT_EQ(ks_sub_str_add(&b->sub, rec, KS_SUB_PRC_SPLINE, static_cast<int>(sizeof(ks_prc_bs)), 2), 1);
    a.reset();
    EXPECT_EQ(g_frees, 0);
    expect_near_all(point_at(b.get(), 0.2), exact_at(arc(1.0), 0.2), 1e-15);
    b.reset();
    EXPECT_EQ(g_frees, 1);
}

// Each control point is moved to the exact curve at the knot of its node. The three storage forms
// are covered: 0 has no weights, 1 keeps plain coordinates beside the weight, and -1 keeps
// coordinates multiplied by it.
TEST_F(ProceduralSpline, ControlPointsMoveOntoTheCurve)
{
    const Exact curve = line(3, {1, 2, 3}, {5, -2, 3}, 0.0, 2.0);
    for (int rat : {0, 1, -1}) {
        SplinePtr bs(carrier(3, {0.0, 1.0, 2.0}, 3));
        if (rat) {
            // Rebuild as rational with weights 2 in storage form.
            std::vector<double> pts;
            for (int i = 0; i < 5; ++i)
                push_point(pts, {0, 0, 0}, 2.0, rat);
            bs.reset(make_spline(3, 3, rat, 0, {0, 0, 0, 1, 2, 2, 2}, pts));
        }
        attach(bs.get(), curve);
        ASSERT_EQ(ks_bs_prc_lin(bs.get()), 0);
        // Knots of the five nodes starting at node0. The end knot is repeated to clamp the spline,
        // so the last three points all land on the end of the line.
        const double knots[] = {0, 1, 2, 2, 2};
        int i = 0;
        for (ks_cnode *c = bs->node0; c; c = c->next, ++i) {
            const std::vector<double> P = exact_at(curve, knots[i]);
            // Node 1 sits at t = 1, where the line is at (3, 0, 3). With form -1 and weight 2 the
            // stored values must be (6, 0, 6), while form 1 stores (3, 0, 3) as it is.
            const double w = rat == -1 ? 2.0 : 1.0;
            for (int e = 0; e < 3; ++e)
                EXPECT_NEAR(c->Pw[e], P[static_cast<size_t>(e)] * w, 1e-14) << rat << " node " << i;
            if (rat) {
                EXPECT_EQ(c->Pw[3], 2.0) << "weights stay";
            }
        }
        // Without this a node list that is too short would pass, since the loop would check fewer
        // points.
        EXPECT_EQ(i, 5);
        EXPECT_EQ(ks_q_bs_prc(bs.get()), 1) << "the evaluator stays";
    }
}

TEST_F(ProceduralSpline, ControlPointsStayWhenTheCurveCannotBeEvaluatedOrMemoryRunsOut)
{
    Exact curve = line(3, {0, 0, 0}, {1, 1, 1}, 0.0, 29.0);
    std::vector<double> breaks;
    // 29 breaks make 28 spans, and with degree 2 that gives the 30 control points.
    for (int i = 0; i <= 28; ++i)
        breaks.push_back(i);
    // 30 points of 3 coordinates: more than fits the stack scratch.
    {
        KsCountingMemory mem;
        SplinePtr bs(procedural(curve, 2, breaks));
        mem.fail_once(0);
        EXPECT_EQ(ks_bs_prc_lin(bs.get()), 1);
        // Shows that the refusal was really met, that is, that the scratch came from the
        // allocator. If the stack scratch grew past 90 numbers, this check would fail and the test
        // would need more breaks.
        EXPECT_EQ(mem.refusals(), 1);
        for (ks_cnode *c = bs->node0; c; c = c->next)
            EXPECT_EQ(c->Pw[0], 0.0);
    }
    curve.fail = true;
    SplinePtr bs(procedural(curve, 2, breaks));
    EXPECT_EQ(ks_bs_prc_lin(bs.get()), 1);
    // The line leaves 0 after the first node, so a single point moved before the failure was
    // noticed would show here.
    for (ks_cnode *c = bs->node0; c; c = c->next)
        EXPECT_EQ(c->Pw[0], 0.0);
    EXPECT_EQ(ks_bs_prc_lin(nullptr), 1);
}

// ---------------------------------------------------------------- boxes

TEST_F(ProceduralSpline, StraightSegmentBoxIsItsBoxPaddedByATenthOfTheTolerance)
{
    const double A[] = {1.0, -2.0, 0.5}, B[] = {3.0, 1.0, 0.5};
    const Exact curve = line(3, {A[0], A[1], A[2]}, {B[0], B[1], B[2]}, 0.0, 2.0);
    SplinePtr bs(procedural(curve, 3, {0.0, 1.0, 2.0}));
    ks_mmbox *box = ks_bld_mmbox(3);
    ASSERT_EQ(ks_bs_box_prc(bs.get(), 0, box), 0);
    // The padding for samples that stopped growing. The third coordinate is constant at 0.5, so
    // along it the box is nothing but padding, pad on either side.
    const double pad = KS_tol_dist / 10;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(box->min[i], std::min(A[i], B[i]) - pad, 1e-14) << i;
        EXPECT_NEAR(box->max[i], std::max(A[i], B[i]) + pad, 1e-14) << i;
    }
    // Two spans, each settling at level 8: 2 + 1 + 2 + 4 samples.
    EXPECT_EQ(g_evals, 18);
    // The object's box comes from here, also while the form is unknown
    // (finding the form asks for the box).
    bs->form = -2;
    // Must agree to the last bit with the box above, hence the exact comparison below.
    const ks_mmbox *cached = ks_box(bs.get());
    ASSERT_NE(cached, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cached->min[i], box->min[i]);
        EXPECT_EQ(cached->max[i], box->max[i]);
    }
    ks_db_mmbox(&box, 3);
}

TEST_F(ProceduralSpline, ArcBoxComesFromItsSamples)
{
    // A half circle: its extremes are samples of the first two levels, and
    // nothing grows after them.
    SplinePtr half(procedural(arc(1.0), 2, {0.0, kPi}));
    ks_mmbox *box = ks_bld_mmbox(2);
    ASSERT_EQ(ks_bs_box_prc(half.get(), 0, box), 0);
    const double pad = KS_tol_dist / 10;
    EXPECT_NEAR(box->min[0], -1 - pad, 1e-15);
    EXPECT_NEAR(box->max[0], 1 + pad, 1e-15);
    EXPECT_NEAR(box->min[1], -pad, 1e-15);
    EXPECT_NEAR(box->max[1], 1 + pad, 1e-15);
    // Two ends, the middle, two quarters and four odd eighths. The middle, t = pi / 2, already
    // supplies the top.
    EXPECT_EQ(g_evals, 9);

    // The top of this arc (t = pi/2) falls between samples: the box is that
    // of the samples, within the sagitta of the sample spacing.
    SplinePtr bs(procedural(arc(1.0), 2, {0.3, 2.0}));
    // The spacing of eighths over a length of 1.7 puts a sample at 0.3 + 0.75 * 1.7 = 1.575, which
    // is 0.0042 past pi / 2. The sine there falls short of 1 by about 9e-6, inside the 2e-5
    // allowed. Only the lower sides are checked as true bounds, because those extremes lie at the
    // ends, which are sampled.
    ASSERT_EQ(ks_bs_box_prc(bs.get(), 0, box), 0);
    const double lo[] = {std::cos(2.0), std::sin(0.3)}, hi[] = {std::cos(0.3), 1.0};
    for (int i = 0; i < 2; ++i) {
        EXPECT_LE(box->min[i], lo[i]);
        EXPECT_NEAR(box->min[i], lo[i], 2e-5);
        EXPECT_NEAR(box->max[i], hi[i], 2e-5);
    }
    ks_db_mmbox(&box, 2);
}

TEST_F(ProceduralSpline, BoxOfOneSpanOrOfTheSpansFromTheCursor)
{
    // The point at t is (t, 2t), so the box reveals which parameter range was sampled.
    const Exact curve = line(2, {0, 0}, {3, 6}, 0.0, 3.0);
    SplinePtr bs(procedural(curve, 2, {0.0, 1.0, 2.0, 3.0}));
    ks_mmbox *box = ks_bld_mmbox(2);
    const double pad = KS_tol_dist / 10;
    struct Case {
        int hint, one_span;
        double t0, t1;
    } cases[] = {{1, 1, 1.0, 2.0}, {1, 2, 1.0, 3.0}, {2, 1, 2.0, 3.0}, {2, -1, 2.0, 3.0},
                 {1, 0, 0.0, 3.0}};
    // With the cursor at the span starting at 1, mode 1 covers [1, 2] and mode 2 covers [1, 3],
    // while mode 0 covers [0, 3] wherever the cursor stands.
    for (const Case &c : cases) {
        bs->node = node_at(bs.get(), c.hint);
        ASSERT_EQ(ks_bs_box_prc(bs.get(), c.one_span, box), 0) << c.hint << " " << c.one_span;
        EXPECT_NEAR(box->min[0], c.t0 - pad, 1e-14);
        EXPECT_NEAR(box->max[0], c.t1 + pad, 1e-14);
        EXPECT_NEAR(box->min[1], 2 * c.t0 - pad, 1e-14);
        EXPECT_NEAR(box->max[1], 2 * c.t1 + pad, 1e-14);
    }
    // The cursor at the end: no span starts there.
    bs->node = bs->noden;
    // A marker value, so that a box written before the refusal would be noticed.
    box->min[0] = 42;
    EXPECT_EQ(ks_bs_box_prc(bs.get(), 1, box), 1);
    EXPECT_EQ(ks_bs_box_prc(bs.get(), 2, box), 1);
    EXPECT_EQ(box->min[0], 42) << "box untouched";
    ks_db_mmbox(&box, 2);
}

int g_box_answer = 0;
// Stores the mode in the box to show that it reached the callback.
int box_cb(ks_spline *, int one_span, ks_mmbox *box)
{
    box->min[0] = one_span;
    return g_box_answer;
}

TEST_F(ProceduralSpline, BoxFailures)
{
    ks_mmbox *box = ks_bld_mmbox(2);
    SplinePtr plain(carrier(1, {0.0, 1.0}, 2));
    EXPECT_EQ(ks_bs_box_prc(plain.get(), 0, box), 1) << "no record";
    EXPECT_EQ(ks_bs_box_prc(nullptr, 0, box), 1);

    // A double knot: the cursor on the empty span between.
    SplinePtr bs(make_spline(2, 1, {0.0, 1.0, 1.0, 2.0}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}));
    attach(bs.get(), line(2, {0, 0}, {2, 2}, 0.0, 2.0));
    // The first node at knot 1, whose span has no length and so nothing to sample.
    bs->node = node_at(bs.get(), 1);
    EXPECT_EQ(ks_bs_box_prc(bs.get(), 1, box), 1);
    // The whole spline skips the empty span.
    ASSERT_EQ(ks_bs_box_prc(bs.get(), 0, box), 0);
    EXPECT_NEAR(box->max[1], 2 + KS_tol_dist / 10, 1e-14);

    // The callback answers.
    auto *rec = static_cast<ks_prc_bs *>(ks_sub_str_get(&bs->sub, KS_SUB_PRC_SPLINE));
    rec->ops->box_fn = box_cb;
    g_box_answer = 0;
    EXPECT_EQ(ks_bs_box_prc(bs.get(), 3, box), 0);
    EXPECT_EQ(box->min[0], 3);
    // Any failure code of a box callback is reported as 1, unlike the copy and cap callbacks,
    // whose answers are passed through.
    g_box_answer = 5;
    EXPECT_EQ(ks_bs_box_prc(bs.get(), 0, box), 1);
    rec->ops->box_fn = nullptr;

    // An evaluator that fails gives no box.
    SplinePtr bad(procedural([] {
        Exact c = arc(1.0);
        c.fail = true;
        return c;
    }(), 2, {0.0, 1.0}));
    box->min[0] = 42;
    EXPECT_EQ(ks_bs_box_prc(bad.get(), 0, box), 1);
    EXPECT_EQ(box->min[0], 42);
    ks_db_mmbox(&box, 2);
}

// Scalar sample functions over a plain spline (the spline is not read).
struct Fn1 {
    double (*f)(double);
    std::vector<double> ts;
};

// Signature of a sample function: writes one value for each coordinate to out and returns 0 on
// success. It logs t, which lets the tests check the number and the order of the samples.
int fn1_sample(ks_spline *, double t, void *data, double *out)
{
    auto *f = static_cast<Fn1 *>(data);
    f->ts.push_back(t);
    *out = f->f(t);
    return 0;
}

TEST_F(ProceduralSpline, SamplingLevelsAndPadding)
{
    SplinePtr bs(carrier(1, {0.0, 1.0}, 2));
    double lo = 0, hi = 0;
    // A one-dimensional box laid over two local variables, so there is nothing to free.
    ks_mmbox box = {&lo, &hi};

    // A linear function settles at level 8: samples 0, 1, 1/2, 1/4, 3/4 and
    // the odd eighths.
    Fn1 lin{[](double t) { return 2 * t - 1; }, {}};
    ASSERT_EQ(ks_bs_node_box_f(bs.get(), 0.0, 1.0, 1, fn1_sample, &lin, 0.01, &box, 0, nullptr,
                               nullptr, nullptr, nullptr),
              0);
    const std::vector<double> eight = {0, 1, 0.5, 0.25, 0.75, 0.125, 0.375, 0.625, 0.875};
    // Tolerance 0 pins the order of sampling as well as the positions: ends, middle, quarters, odd
    // eighths.
    expect_near_all(lin.ts, eight, 0);
    EXPECT_NEAR(lo, -1 - 0.001, 1e-15);
    EXPECT_NEAR(hi, 1 + 0.001, 1e-15);

    // A wiggle that never settles: all sixteenths, then ten times the
    // largest of the tolerance and the last three growths.
    Fn1 wig{[](double t) { return std::sin(40 * t); }, {}};
    ASSERT_EQ(ks_bs_node_box_f(bs.get(), 0.0, 1.0, 1, fn1_sample, &wig, 1e-6, &box, 0, nullptr,
                               nullptr, nullptr, nullptr),
              0);
    // 2 + 1 + 2 + 4 + 8 samples, all levels down to the sixteenths.
    ASSERT_EQ(wig.ts.size(), 17u);
    // The growths of levels 4, 8 and 16 from the sample values.
    double mn = std::sin(0.0), mx = mn, growth_max = 0;
    // Index l holds the new samples of one level: ends, middle, quarters, eighths, sixteenths.
    // Growth counts from index 2, because the ends and the middle only establish the first range.
    std::vector<std::vector<double>> levels = {{0, 1}, {0.5}, {0.25, 0.75}, {}, {}};
    for (int i = 1; i < 8; i += 2)
        levels[3].push_back(i / 8.0);
    for (int i = 1; i < 16; i += 2)
        levels[4].push_back(i / 16.0);
    for (size_t l = 0; l < levels.size(); ++l) {
        const double m0 = mn, x0 = mx;
        for (double t : levels[l]) {
            mn = std::min(mn, std::sin(40 * t));
            mx = std::max(mx, std::sin(40 * t));
        }
        if (l >= 2)
            growth_max = std::max({growth_max, m0 - mn, mx - x0});
    }
    // Makes sure that the growth and not the tolerance decides the padding; otherwise the two
    // expected values below would be built from the wrong term.
    ASSERT_GT(growth_max, 1e-6);
    EXPECT_NEAR(lo, mn - 10 * growth_max, 1e-14);
    EXPECT_NEAR(hi, mx + 10 * growth_max, 1e-14);
}

TEST_F(ProceduralSpline, SamplingStopsAtTheFirstSampleOutsideTheLimits)
{
    SplinePtr bs(carrier(1, {0.0, 1.0}, 2));
    double lo = 0, hi = 0;
    ks_mmbox box = {&lo, &hi};
    // Values 0 at both ends and 1 in the middle. The third sample breaks the upper limit 0.9, so
    // the function returns 1 without taking the quarters.
    Fn1 hump{[](double t) { return 4 * t * (1 - t); }, {}};
    const int on[] = {1}, off[] = {0};
    const double low[] = {-0.5}, high[] = {0.9};
    EXPECT_EQ(ks_bs_node_box_f(bs.get(), 0.0, 1.0, 1, fn1_sample, &hump, 1e-6, &box, 1, on, on, low,
                               high),
              1);
    EXPECT_EQ(hump.ts.size(), 3u) << "stopped at the middle";
    // Only the limits switched on count; none are read without check.
    hump.ts.clear();
    EXPECT_EQ(ks_bs_node_box_f(bs.get(), 0.0, 1.0, 1, fn1_sample, &hump, 0.01, &box, 1, on, off, low,
                               high),
              0);
    EXPECT_EQ(ks_bs_node_box_f(bs.get(), 0.0, 1.0, 1, fn1_sample, &hump, 0.01, &box, 0, nullptr,
                               nullptr, nullptr, nullptr),
              0);
    // A lower limit.
    Fn1 dip{[](double t) { return -t * (1 - t); }, {}};
    // The lowest value is -0.25 at t = 1/2, which stays above -0.5 but falls below the -0.2 of the
    // next call.
    EXPECT_EQ(ks_bs_node_box_f(bs.get(), 0.0, 1.0, 1, fn1_sample, &dip, 0.01, &box, 1, on, off, low,
                               high),
              0);
    const double low2[] = {-0.2};
    EXPECT_EQ(ks_bs_node_box_f(bs.get(), 0.0, 1.0, 1, fn1_sample, &dip, 0.01, &box, 1, on, off, low2,
                               high),
              1);
}

TEST_F(ProceduralSpline, SamplingRefusesBadValuesAndArguments)
{
    SplinePtr bs(carrier(1, {0.0, 1.0}, 2));
    double lo = 0, hi = 0;
    ks_mmbox box = {&lo, &hi};
    // The value at 0 is fine and the one at 1 is NaN. Comparisons with NaN are false, so a plain
    // minimum and maximum would pass over it; the sampler has to look for it and answer -1.
    Fn1 nan{[](double t) { return t > 0.3 ? NAN : t; }, {}};
    EXPECT_EQ(ks_bs_node_box_f(bs.get(), 0.0, 1.0, 1, fn1_sample, &nan, 0.01, &box, 0, nullptr,
                               nullptr, nullptr, nullptr),
              -1);
    Fn1 lin{[](double t) { return t; }, {}};
    for (double tol : {-1.0, double(NAN), double(INFINITY)})
        EXPECT_EQ(ks_bs_node_box_f(bs.get(), 0.0, 1.0, 1, fn1_sample, &lin, tol, &box, 0, nullptr,
                                   nullptr, nullptr, nullptr),
                  -1);
    EXPECT_EQ(ks_bs_node_box_f(bs.get(), 0.0, NAN, 1, fn1_sample, &lin, 0.01, &box, 0, nullptr,
                               nullptr, nullptr, nullptr),
              -1);
    // The curve's own points: no more coordinates than the spline has.
    double lo3[3], hi3[3];
    ks_mmbox box3 = {lo3, hi3};
    // A null sample function selects the points of the curve itself, and here three coordinates
    // are asked of a spline that has two.
    EXPECT_EQ(ks_bs_node_box_f(bs.get(), 0.0, 1.0, 3, nullptr, nullptr, 0.01, &box3, 0, nullptr,
                               nullptr, nullptr, nullptr),
              -1);
    // No sample was logged, so the arguments are rejected before any evaluation.
    EXPECT_TRUE(lin.ts.empty());
}

TEST_F(ProceduralSpline, SineAndSegmentDistanceSamples)
{
    // A line along (3, 4) / 5 from (1, 1).
    SplinePtr bs(procedural(line(2, {1, 1}, {4, 5}, 0.0, 1.0), 1, {0.0, 1.0}));
    const double X[] = {1, 0};
    const double *axis[2] = {X, X};
    double v = -1;
    ASSERT_EQ(ks_bs_eval_sin2(bs.get(), 0.5, axis, &v), 0);
    // The unit tangent is (0.6, 0.8), whose cosine with the x axis is 0.6, so the squared sine is
    // 1 - 0.36 = 0.64.
    EXPECT_NEAR(v, 1 - 0.36, 1e-15);
    const double D[] = {0.6, 0.8};
    axis[0] = D;
    ASSERT_EQ(ks_bs_eval_sin2(bs.get(), 0.5, axis, &v), 0);
    // Along the tangent itself, 1 minus the squared cosine can round to just below zero, which
    // would spoil a later square root; the result has to be cut at 0.
    EXPECT_GE(v, 0.0) << "never negative";
    EXPECT_LT(v, 1e-15);

    // The curve point at t is (1 + 3t, 1 + 4t).
    struct Case {
        double A[2], B[2], t, d2;
    } cases[] = {
        {{1, 1}, {4, 5}, 0.5, 0.0},                  // on the segment
        {{4, 1}, {7, 1}, 0.0, 9.0},                  // before A: to A
        {{-5, 1}, {-2, 1}, 0.0, 9.0},                // beyond B: to B
        {{0, 0}, {0, 10}, 0.25, 1.75 * 1.75},        // beside it
        {{1, 0}, {1 + 1e-7, 0}, 0.0, 1.0},           // too short: to A
    };
    // In the fourth case t = 0.25 gives the point (1.75, 2), whose foot on the vertical segment is
    // (0, 2), so the squared distance is 1.75^2. The last segment is too short to yield a
    // direction, so the distance to A, which is 1, is used.
    for (const Case &c : cases) {
        const double *seg[2] = {c.A, c.B};
        ASSERT_EQ(ks_bs_dist2_seg(bs.get(), c.t, seg, &v), 0);
        EXPECT_NEAR(v, c.d2, 1e-12) << c.A[0] << " " << c.B[0];
    }
}

// ---------------------------------------------------------------- zeros

struct Scalar {
    double (*f)(double);
    int calls = 0;
};

double scalar_fn(ks_spline *, double t, void *data)
{
    auto *s = static_cast<Scalar *>(data);
    ++s->calls;
    return s->f(t);
}

// The range is cut into equal parts and each part yields at most one root, in rising order. Over
// [0.1, 1.1] five parts are 0.2 wide and hold one root each of sin(5 pi t); a request for 3 ends
// after the third part.
TEST_F(ProceduralSpline, ZerosOneAtMostPerPart)
{
    SplinePtr bs(carrier(1, {0.0, 1.0}, 2));
    // Ten places are enough even for the case that asks for 20 roots, because the search returns
    // no more than ten. Raising that limit means enlarging this array.
    double out[10];
    struct Case {
        double (*f)(double);
        double a, b;
        int n;
        std::vector<double> roots;
    } cases[] = {
        // n = 3 still cuts into 5 parts, so these two roots lie apart.
        {[](double t) { return (t - 0.1) * (t - 0.3); }, 0, 1, 3, {0.1, 0.3}},
        // Roots in every fifth; the scan stops at n.
        {[](double t) { return std::sin(5 * kPi * t); }, 0.1, 1.1, 3, {0.2, 0.4, 0.6}},
        {[](double t) { return std::sin(5 * kPi * t); }, 0.1, 1.1, 5, {0.2, 0.4, 0.6, 0.8, 1.0}},
        // Two roots close together in one part, ends of one sign: none.
        {[](double t) { return (t - 0.01) * (t - 0.03); }, 0, 1, 5, {}},
        // A zero on the border of two parts counts once.
        {[](double t) { return t - 0.4; }, 0, 1, 5, {0.4}},
        // The last part ends exactly at b.
        {[](double t) { return t - 0.7; }, 0, 0.7, 5, {0.7}},
        // Twenty parts are never cut: ten at most.
        {[](double t) { return std::sin(20 * kPi * t); }, 0.025, 1.025, 20,
         {0.05, 0.15, 0.25, 0.35, 0.45, 0.55, 0.65, 0.75, 0.85, 0.95}},
        {[](double t) { return t * t - 0.2; }, 0, 1, 5, {std::sqrt(0.2)}},
        {[](double t) { return t * t + 1; }, -1, 1, 5, {}},
    };
    for (const Case &c : cases) {
        Scalar s{c.f};
        const int k = ks_bs_prc_zero(bs.get(), scalar_fn, &s, c.a, c.b, c.n, out);
        ASSERT_EQ(k, static_cast<int>(c.roots.size())) << c.a << " " << c.b << " " << c.n;
        for (int i = 0; i < k; ++i)
            EXPECT_NEAR(out[i], c.roots[static_cast<size_t>(i)], 1e-7) << i;
    }
    Scalar none{[](double) -> double { return NAN; }};
    EXPECT_EQ(ks_bs_prc_zero(bs.get(), scalar_fn, &none, 0, 1, 5, out), 0) << "NaN has no zero";
    // Asking for no roots is valid and finds none.
    EXPECT_EQ(ks_bs_prc_zero(bs.get(), scalar_fn, &none, 0, 1, 0, out), 0);
}

TEST_F(ProceduralSpline, ZerosOfTheFirstCoordinateWithoutAFunction)
{
    // The first coordinate is -1 + 2t, which is zero at 0.5 and 1 at t = 1. The second stays at 5
    // and has no zero, so a mix-up of the two would be noticed.
    SplinePtr bs(procedural(line(2, {-1, 5}, {3, 5}, 0.0, 2.0), 1, {0.0, 2.0}));
    double out[5];
    ASSERT_EQ(ks_bs_prc_zero(bs.get(), nullptr, nullptr, 0.0, 2.0, 5, out), 1);
    EXPECT_NEAR(out[0], 0.5, 1e-9);
    ks_prc_bs_1d_ctx ctx = {bs.get(), nullptr, nullptr};
    EXPECT_NEAR(ks_prc_bs_1d_f(1.0, &ctx), 1.0, 1e-15);
}

TEST_F(ProceduralSpline, FeetOfPerpendiculars)
{
    // To the parabola (t, t^2) from (0, 1): (c - P) . c' = 2t^3 - t.
    SplinePtr bs(procedural(parab(), 2, {-1.0, 1.0}));
    const double P[] = {0, 1};
    const double *data[1] = {P};
    EXPECT_NEAR(ks_bs_P_to_tan(bs.get(), 0.3, data), 2 * 0.027 - 0.3, 1e-15);
    double out[5];
    // The derivative product is zero at 0 and at plus or minus 1 / sqrt(2). Cut into fifths of
    // [-1, 1], these fall into the first, middle and last part, so all three are found.
    ASSERT_EQ(ks_prp_prc(P, bs.get(), -1.0, 1.0, out, 5), 3);
    const double r = 1 / std::sqrt(2.0);
    EXPECT_NEAR(out[0], -r, 1e-7);
    EXPECT_NEAR(out[1], 0.0, 1e-7);
    EXPECT_NEAR(out[2], r, 1e-7);
    // With room for one result, the lowest parameter is the one returned.
    ASSERT_EQ(ks_prp_prc(P, bs.get(), -1.0, 1.0, out, 1), 1);
    EXPECT_NEAR(out[0], -r, 1e-7);
}

// Answers with the middle of the range, which shows that both ends reached the callback: 1 and 2
// give 1.5.
int prp_cb(const double *, ks_spline *, double a, double b, double *out, int)
{
    out[0] = 0.5 * (a + b);
    return 1;
}

int ipl_cb(const double *, const double *, ks_spline *, double *out, int n)
{
    out[0] = 0.25;
    return n > 2 ? 2 : n;
}

TEST_F(ProceduralSpline, PlaneCrossings)
{
    SplinePtr bs(procedural(arc(1.0), 2, {0.0, kPi}));
    double out[5];
    const double P[] = {0.5, 0.5}, X[] = {1, 0}, Y[] = {0, 1};
    // The plane through P with normal X is met where cos t = 0.5, at pi / 3. With normal Y the
    // condition is sin t = 0.5, met at pi / 6 and 5 pi / 6.
    ASSERT_EQ(ks_x_ipl_prc_bs(P, X, bs.get(), out, 5), 1);
    EXPECT_NEAR(out[0], kPi / 3, 1e-7);
    ASSERT_EQ(ks_x_ipl_prc_bs(P, Y, bs.get(), out, 5), 2);
    EXPECT_NEAR(out[0], kPi / 6, 1e-7);
    EXPECT_NEAR(out[1], 5 * kPi / 6, 1e-7);
    SplinePtr plain(carrier(2, {0.0, kPi}, 2));
    EXPECT_EQ(ks_x_ipl_prc_bs(P, X, plain.get(), out, 5), 0) << "no record";

    auto *rec = static_cast<ks_prc_bs *>(ks_sub_str_get(&bs->sub, KS_SUB_PRC_SPLINE));
    // Installed only after the sampled answers have been checked, since a callback replaces the
    // sampling entirely.
    rec->ops->ipl_fn = ipl_cb;
    rec->ops->prp_fn = prp_cb;
    EXPECT_EQ(ks_x_ipl_prc_bs(P, X, bs.get(), out, 5), 2);
    EXPECT_EQ(out[0], 0.25);
    EXPECT_EQ(ks_prp_prc(P, bs.get(), 1.0, 2.0, out, 5), 1);
    EXPECT_EQ(out[0], 1.5);
}

// The answer is 1 when the curve lies on the side the normal points to, -1 on the other side, and
// 0 when it meets the plane. The last argument permits a touch at one end: -1 at the start, 1 at
// the end, 0 at neither.
TEST_F(ProceduralSpline, SideOfAPlane)
{
    // The diagonal from (0, 0) to (1, 1) over [0, 1].
    SplinePtr bs(procedural(line(2, {0, 0}, {1, 1}, 0.0, 1.0), 1, {0.0, 1.0}));
    const double O[] = {0, 0}, E[] = {1, 1}, M[] = {0.5, 0.5}, L[] = {0, -1};
    const double up[] = {0, 1}, down[] = {0, -1};
    struct Case {
        const double *P, *N;
        int end, side;
    } cases[] = {
        {O, up, -1, 1},   // touches at its start, allowed
        {O, up, 1, 0},    // ... not allowed
        {O, up, 0, 0},
        {E, up, 1, -1},   // touches at its end, allowed
        {E, up, -1, 0},
        {M, up, -1, 0},   // crosses in the middle
        {L, up, 0, 1},    // wholly above
        {L, down, 0, -1}, // wholly below
    };
    for (const Case &c : cases)
        EXPECT_EQ(ks_q_prc_bs_pl(c.P, c.N, bs.get(), c.end), c.side)
            << c.P[1] << " " << c.N[1] << " " << c.end;
    // Two crossings.
    SplinePtr a(procedural(arc(1.0), 2, {0.0, kPi}));
    const double H[] = {0, 0.5};
    // Both ends of the half circle lie below y = 0.5 and only its middle rises above, so comparing
    // the sides of the ends would not be enough.
    EXPECT_EQ(ks_q_prc_bs_pl(H, up, a.get(), 0), 0);
}

// ---------------------------------------------------------------- caps

// Largest distance from the curve's samples to the cap's axis segment.
double farthest_from_axis(const Exact &c, double a, double b, const ks_cap &cap)
{
    double worst = 0;
    for (int i = 0; i <= 2000; ++i) {
        const std::vector<double> P = exact_at(c, a + (b - a) * i / 2000);
        double s = 0;
        for (int e = 0; e < c.dim; ++e)
            s += (P[static_cast<size_t>(e)] - cap.P0[e]) * cap.D[e];
        // Keeps the foot on the segment, so points beyond an end are measured to that end. For a
        // closed curve len is almost 0 and the distance is in effect the one to P0.
        s = std::min(std::max(s, 0.0), cap.len);
        double d2 = 0;
        for (int e = 0; e < c.dim; ++e) {
            const double d = P[static_cast<size_t>(e)] - (cap.P0[e] + s * cap.D[e]);
            d2 += d * d;
        }
        worst = std::max(worst, std::sqrt(d2));
    }
    return worst;
}

TEST_F(ProceduralSpline, CapOfAStraightStretch)
{
    const Exact curve = line(3, {1, 2, 3}, {4, 6, 3}, 0.0, 5.0);
    SplinePtr bs(procedural(curve, 1, {0.0, 5.0}));
    ks_cap cap;
    // The line is 5 long over 5 units of t. At t = 1 it is at (1 + 0.6, 2 + 0.8, 3), and the
    // stretch to t = 3 is 2 long. A straight curve stays on its axis, so rad and bend hold only
    // padding.
    ASSERT_EQ(ks_Bez_caps_prc(bs.get(), 1.0, 3.0, &cap), 0);
    EXPECT_NEAR(cap.P0[0], 1.6, 1e-14);
    EXPECT_NEAR(cap.P0[1], 2.8, 1e-14);
    EXPECT_NEAR(cap.P0[2], 3.0, 1e-14);
    EXPECT_NEAR(cap.D[0], 0.6, 1e-14);
    EXPECT_NEAR(cap.D[1], 0.8, 1e-14);
    EXPECT_NEAR(cap.D[2], 0.0, 1e-14);
    EXPECT_NEAR(cap.len, 2.0, 1e-14);
    EXPECT_GE(cap.rad, 0.0);
    EXPECT_LT(cap.rad, 1e-6);
    EXPECT_LT(cap.bend, 1e-3);
    // Cut to the domain.
    ASSERT_EQ(ks_Bez_caps_prc(bs.get(), -3.0, 9.0, &cap), 0);
    EXPECT_NEAR(cap.P0[0], 1.0, 1e-14);
    EXPECT_NEAR(cap.len, 5.0, 1e-14);
}

TEST_F(ProceduralSpline, CapBoundsTheWholeStretch)
{
    // (t, 3 t^2 (1 - t)): its tangent lies along the chord at the start and
    // steepest at the end, squared sine 9 / 10.
    const Exact curve = bump(3.0);
    SplinePtr bs(procedural(curve, 3, {0.0, 1.0}));
    ks_cap cap;
    ASSERT_EQ(ks_Bez_caps_prc(bs.get(), 0.0, 1.0, &cap), 0);
    EXPECT_NEAR(cap.len, 1.0, 1e-15);
    // The tangent at t = 1 is (1, -3), which makes the squared sine against the x axis 9 / (1 + 9)
    // = 0.9.
    EXPECT_GE(cap.bend, 0.9);
    EXPECT_LT(cap.bend, 0.91);
    // Farthest from the chord at t = 2/3: 3 * 4 / 27.
    EXPECT_GE(cap.rad, 4.0 / 9);
    EXPECT_LT(cap.rad, 1.0) << "padded by ten times the last growths";
    EXPECT_LE(farthest_from_axis(curve, 0.0, 1.0, cap), cap.rad);

    // A closed circle: start and end meet, the axis is the first unit
    // vector and the radius reaches across.
    const Exact circle = arc(1.0);
    SplinePtr c(procedural(circle, 3, {0.0, 2 * kPi}));
    // The chord has practically no length and so gives no direction, which is why a fixed axis is
    // needed. The point opposite the start (1, 0) is (-1, 0), at distance 2.
    ASSERT_EQ(ks_Bez_caps_prc(c.get(), 0.0, 2 * kPi, &cap), 0);
    EXPECT_LT(cap.len, KS_tol_dist);
    EXPECT_EQ(cap.D[0], 1.0);
    EXPECT_EQ(cap.D[1], 0.0);
    EXPECT_GE(cap.rad, 2.0);
    EXPECT_LE(farthest_from_axis(circle, 0.0, 2 * kPi, cap), cap.rad);
}

// Stores the start of the stretch in len and answers 3, so the test sees both the argument and the
// return code pass through unchanged.
int cap_cb(ks_spline *, double a, double, ks_cap *cap)
{
    cap->len = a;
    return 3;
}

TEST_F(ProceduralSpline, CapFailuresAndTheCallback)
{
    ks_cap cap{};
    SplinePtr plain(carrier(1, {0.0, 1.0}, 2));
    EXPECT_EQ(ks_Bez_caps_prc(plain.get(), 0.0, 1.0, &cap), 1) << "no record";
    SplinePtr bs(procedural(arc(1.0), 2, {0.0, 1.0}));
    // The stretch is cut to the domain [0, 1] first, and nothing of [2, 3] is left.
    EXPECT_EQ(ks_Bez_caps_prc(bs.get(), 2.0, 3.0, &cap), 1) << "outside the domain";
    EXPECT_EQ(ks_Bez_caps_prc(bs.get(), NAN, 1.0, &cap), 1);
    Exact four = line(3, {0, 0, 0}, {1, 1, 1}, 0.0, 1.0);
    // Raised after line() has filled three coordinates; the fourth is 0 in both end points because
    // the struct starts out zeroed. The carrier takes its dimension from this field.
    four.dim = 4;
    SplinePtr b4(procedural(four, 1, {0.0, 1.0}));
    EXPECT_EQ(b4->dim, 4);
    EXPECT_EQ(ks_Bez_caps_prc(b4.get(), 0.0, 1.0, &cap), 1) << "a cap holds three coordinates";
    Exact failing = arc(1.0);
    failing.fail = true;
    SplinePtr bad(procedural(failing, 2, {0.0, 1.0}));
    EXPECT_EQ(ks_Bez_caps_prc(bad.get(), 0.0, 1.0, &cap), 1);

    auto *rec = static_cast<ks_prc_bs *>(ks_sub_str_get(&bs->sub, KS_SUB_PRC_SPLINE));
    rec->ops->cap_fn = cap_cb;
    EXPECT_EQ(ks_Bez_caps_prc(bs.get(), 0.5, 1.0, &cap), 3);
    EXPECT_EQ(cap.len, 0.5);
}

} // namespace
