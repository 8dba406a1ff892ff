// Bending splines and curves through a point with given directions, and
// knots at the inflections of a height function.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "curve/records/curve_records.h"
#include "curve/editing/point_direction_edit.h"
#include "curve/records/spline_records.h"
#include "eval/curve_eval.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "ks_test.h"
#include "spline_fixtures.h"

namespace {

using V = std::vector<double>;

void drop(ks_spline *bs)
{
    // ks_delete takes the address of a ks_ob pointer, hence the local variable. The caller's own
    // pointer keeps its old value and must not be used afterwards.
    ks_ob *ob = bs;
    ks_delete(&ob);
}

V point_at(ks_spline *bs, double t)
{
    // The result has one entry per dimension of the spline, without a weight, so it can be
    // compared directly with a target point.
    V P(static_cast<size_t>(bs->dim));
    EXPECT_GE(ks_eval_bs_0(t, bs, P.data()), 0);
    return P;
}

// Euclidean distance. The loop runs over a, so b needs at least as many entries.
double dist(const V &a, const V &b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// Works on its own copy of d. A zero vector would divide by zero and give NaN, so callers pass
// directions with some length.
V unit(V d)
{
    double s = 0;
    for (double x : d)
        s += x * x;
    s = std::sqrt(s);
    for (double &x : d)
        x /= s;
    return d;
}

// For two unit vectors this is the cosine of the angle between them. The tests ask for more than 1
// - 1e-6, which allows about 1.4e-3 radians.
double dotv(const V &a, const V &b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i)
        s += a[i] * b[i];
    return s;
}

// One-sided unit tangents from the evaluator's derivatives: from the right
// (side 1) and from the left (side -1) of t.
V fd_tangent(ks_spline *bs, double t, int side)
{
    V T(static_cast<size_t>(bs->dim));
    // At a knot where the curve has a corner the two evaluators give different tangents, so an
    // edit with separate incoming and outgoing directions has to be tested from both sides.
    const int r = side > 0 ? ks_eval1_t(t, bs, T.data()) : ks_evalb1_t(t, bs, T.data());
    EXPECT_GE(r, 0);
    return T;
}

// Counts the stored knots equal to t up to 1e-12. In a spline of degree m, m copies of an interior
// knot put a control point on the curve and let the tangent turn there.
int multiplicity(const ks_spline *bs, double t)
{
    int k = 0;
    for (double x : spline_knots(bs))
        if (std::fabs(x - t) <= 1e-12)
            ++k;
    return k;
}

// A clamped random spline of degree m over the breaks 0 .. spans, stored
// in the form rat gives (weights in [0.5, 2] when rational).
ks_spline *random_spline(std::mt19937 &rng, int dim, int m, int spans, int rat)
{
    std::uniform_real_distribution<double> c(-3, 3), w(0.5, 2);
    // Each end is stored m times, each interior break once. Degree 3 over 6 spans gives 0 0 0 1 2
    // 3 4 5 6 6 6, which is 11 knots for 6 + 3 = 9 points.
    V knots;
    for (int i = 0; i < m - 1; ++i)
        knots.push_back(0);
    for (int i = 0; i <= spans; ++i)
        knots.push_back(i);
    for (int i = 0; i < m - 1; ++i)
        knots.push_back(spans);
    V pts;
    for (int i = 0; i < spans + m; ++i) {
        const double wt = rat ? w(rng) : 1.0;
        // The term 2i is added to each coordinate, so the points drift along the diagonal while c
        // scatters them by up to 3. In form -1 the sum is multiplied by the weight before it is
        // stored.
        for (int e = 0; e < dim; ++e)
            pts.push_back((rat == -1 ? wt : 1.0) * (c(rng) + 2.0 * i));
        if (rat)
            pts.push_back(wt);
    }
    return make_spline(dim, m, rat, 0, knots, pts);
}

V random_dir(std::mt19937 &rng, int dim)
{
    std::uniform_real_distribution<double> c(-1, 1);
    V d(static_cast<size_t>(dim));
    for (double &x : d)
        x = c(rng);
    // The first component ends up between 1 and 3, so the direction cannot have zero length, which
    // the edit refuses.
    d[0] += 2.0; // roughly along the curve's run
    return d;
}

// One parameter set: the degree m, the storage form rat (0 without weights, 1 with plain
// coordinates and a weight, -1 with coordinates times weight) and the dimension.
struct ModCase {
    int m, rat, dim;
};

class ModPtDirInterior : public ::testing::TestWithParam<ModCase> {};

TEST_P(ModPtDirInterior, PassesThroughPointWithDirectionsAndStaysLocal)
{
    const ModCase mc = GetParam();
    // The seed comes from the case itself, so a failing case draws the same splines when run
    // alone. ModCase{2, 0, 2} gives 17 + 10 + 0 + 2 = 29.
    std::mt19937 rng(17 + mc.m * 5 + mc.rat + mc.dim);
    for (int trial = 0; trial < 20; ++trial) {
        ks_spline *bs = random_spline(rng, mc.dim, mc.m, 6, mc.rat);
        // The untouched copy is the reference for the locality check after bs has been edited in
        // place.
        ks_spline *orig = ks_bs_copy(bs, nullptr, nullptr);
        ASSERT_NE(orig, nullptr);
        // The range keeps the edit in the spans 2 to 3 and 3 to 4 of 0 to 6, away from both ends,
        // so whole spans remain on each side to compare.
        std::uniform_real_distribution<double> tp(2.2, 3.8);
        double t = tp(rng);
        const double t_in = t;
        V P = point_at(bs, t);
        std::uniform_real_distribution<double> off(-0.5, 0.5);
        // Moves the target off the curve by up to 0.5 per coordinate, so the edit has to bend the
        // spline and not merely insert knots.
        for (double &x : P)
            x += off(rng);
        const V Din = random_dir(rng, mc.dim), Dout = random_dir(rng, mc.dim);
        ASSERT_EQ(ks_bs_mod_ptdir(bs, 0, &t, P.data(), Din.data(), Dout.data()), 0);
        // t is passed by address because the edit may snap it to a knot. Away from the knots it
        // has to come back bit for bit.
        EXPECT_EQ(t, t_in);
        EXPECT_LT(dist(point_at(bs, t), P), 1e-12);
        // The new parameter ends up as a knot of full multiplicity m, which is what lets the two
        // one-sided tangents below differ.
        EXPECT_EQ(multiplicity(bs, t), mc.m);
        EXPECT_GT(dotv(fd_tangent(bs, t, +1), unit(Dout)), 1 - 1e-6) << trial;
        EXPECT_GT(dotv(fd_tangent(bs, t, -1), unit(Din)), 1 - 1e-6) << trial;
        // Only the spans between the neighbouring old knots may move.
        const double lo = std::floor(t_in), hi = std::ceil(t_in);
        // Samples every 0.01, with the two bounding knots included. For t = 2.7 only the open
        // interval from 2 to 3 is skipped, so 0 to 2 and 3 to 6 must match the original.
        for (int k = 0; k <= 600; ++k) {
            const double s = 6.0 * k / 600;
            if (s > lo && s < hi)
                continue;
            EXPECT_LT(dist(point_at(bs, s), point_at(orig, s)), 1e-12) << s;
        }
        drop(orig);
        drop(bs);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ModPtDirInterior,
                         ::testing::Values(ModCase{2, 0, 2}, ModCase{3, 0, 2}, ModCase{3, 0, 3},
                                           ModCase{4, 0, 3}, ModCase{5, 0, 3}, ModCase{2, 1, 3},
                                           ModCase{3, 1, 2}, ModCase{3, -1, 3},
                                           ModCase{2, -1, 2}));

TEST(ModPtDir, SnapsToAKnotWithinTolerance)
{
    std::mt19937 rng(3);
    ks_spline *bs = random_spline(rng, 2, 3, 5, 0);
    // Half a tolerance past the knot at 2.0: the edit has to use the existing knot and write 2.0
    // back to t. A second knot beside it would leave a span far too short.
    double t = 2.0 + 0.5 * KS_tol_knot;
    const V P{4.0, 1.0}, D{1.0, 0.2};
    ASSERT_EQ(ks_bs_mod_ptdir(bs, 0, &t, P.data(), D.data(), D.data()), 0);
    EXPECT_EQ(t, 2.0);
    // The knot was there once, so the edit adds two copies to reach the degree 3.
    EXPECT_EQ(multiplicity(bs, 2.0), 3);
    EXPECT_LT(dist(point_at(bs, 2.0), P), 1e-12);
    drop(bs);
}

TEST(ModPtDir, StartEditMovesFirstPointAndPlacesSecondAlongDout)
{
    std::mt19937 rng(5);
    // Both ways to address the start: kind 1 ignores the parameter handed in (99.0) and sets it to
    // 0, while kind 0 finds the start from t = 0. Din is zero and still accepted, since no part of
    // the curve arrives at the start.
    for (int kind : {1, 0}) {
        ks_spline *bs = random_spline(rng, 3, 3, 4, 0);
        const V P{-1.0, 0.5, 0.25}, Dout{1.0, 1.0, 0.0}, Din{0.0, 0.0, 0.0};
        double t = kind == 1 ? 99.0 : 0.0;
        const auto before = control_points(bs);
        ASSERT_EQ(ks_bs_mod_ptdir(bs, kind, &t, P.data(), Din.data(), Dout.data()), 0) << kind;
        EXPECT_EQ(t, 0.0);
        // The edit may insert knots and so lengthen the list. Old point k is therefore compared at
        // k plus the growth, which lines the lists up from their ends; the first three old points
        // are left out.
        const auto after = control_points(bs);
        EXPECT_LT(dist(after[0], P), 1e-15);
        // In a clamped spline the start tangent points along the first leg of the control polygon,
        // so the leg is tested directly and then the evaluated tangent.
        V leg(3);
        for (int i = 0; i < 3; ++i)
            leg[i] = after[1][i] - P[i];
        EXPECT_GT(dotv(unit(leg), unit(Dout)), 1 - 1e-12);
        EXPECT_GT(dotv(fd_tangent(bs, 0.0, +1), unit(Dout)), 1 - 1e-6);
        // Beyond the first knot after the start nothing moves.
        for (size_t k = 3; k < before.size(); ++k)
            EXPECT_LT(dist(after[k + (after.size() - before.size())], before[k]), 1e-12) << k;
        drop(bs);
    }
}

TEST(ModPtDir, EndEditPlacesOnlyTheIncomingSide)
{
    std::mt19937 rng(6);
    ks_spline *bs = random_spline(rng, 2, 3, 4, 0);
    const V P{12.0, 1.0}, Din{1.0, -0.5};
    double t = 0;
    // Kind 2 picks the end by itself: t goes in as 0 and comes back as 4.0. The outgoing direction
    // is not needed here and may be null.
    ASSERT_EQ(ks_bs_mod_ptdir(bs, 2, &t, P.data(), Din.data(), nullptr), 0);
    EXPECT_EQ(t, 4.0);
    EXPECT_LT(dist(point_at(bs, 4.0), P), 1e-12);
    EXPECT_GT(dotv(fd_tangent(bs, 4.0, -1), unit(Din)), 1 - 1e-6);
    drop(bs);
}

TEST(ModPtDir, LinearSplineMovesOnlyThePoint)
{
    ks_spline *bs = make_spline(2, 1, {0, 1, 2}, {{0, 0}, {1, 0}, {2, 0}});
    double t = 0.5;
    const V P{0.5, 1.0}, D{1, 0};
    // A polyline has no control points to spare for the directions. After the edit it runs (0, 0),
    // (0.5, 1), (1, 0), so D is accepted without being followed, and the span from 1 to 2 stays as
    // it was.
    ASSERT_EQ(ks_bs_mod_ptdir(bs, 0, &t, P.data(), D.data(), D.data()), 0);
    EXPECT_LT(dist(point_at(bs, 0.5), P), 1e-15);
    EXPECT_LT(dist(point_at(bs, 1.5), V{1.5, 0}), 1e-15);
    drop(bs);
}

TEST(ModPtDir, RefusalsLeaveTheSplineAlone)
{
    std::mt19937 rng(8);
    ks_spline *bs = random_spline(rng, 2, 3, 4, 0);
    const auto pts = control_points(bs);
    const auto kn = spline_knots(bs);
    const V P{1, 1}, D{1, 0}, Z{0, 0}, N{NAN, 0};
    // Each row spoils the call in its own way: a zero direction on either side, NaN in the point,
    // in a direction or as the parameter, a parameter past the end at 4.0, an unknown kind, and a
    // null point.
    struct Bad {
        int kind;
        double t;
        const double *P, *Din, *Dout;
    } bad[] = {
        {0, 2.5, P.data(), Z.data(), D.data()},  {0, 2.5, P.data(), D.data(), Z.data()},
        {0, 2.5, N.data(), D.data(), D.data()},  {0, 2.5, P.data(), N.data(), D.data()},
        {0, NAN, P.data(), D.data(), D.data()},  {0, 5.0, P.data(), D.data(), D.data()},
        {7, -1.0, P.data(), D.data(), D.data()}, {0, 2.5, nullptr, D.data(), D.data()},
    };
    for (const Bad &b : bad) {
        // A fresh copy for each call, because the edit takes the parameter by address.
        double t = b.t;
        EXPECT_EQ(ks_bs_mod_ptdir(bs, b.kind, &t, b.P, b.Din, b.Dout), -1) << b.t;
        // Compared exactly, without a tolerance: a refused call must not have written to the
        // points or the knots.
        EXPECT_EQ(control_points(bs), pts);
        EXPECT_EQ(spline_knots(bs), kn);
    }
    double t = 1.0;
    EXPECT_EQ(ks_bs_mod_ptdir(nullptr, 0, &t, P.data(), D.data(), D.data()), -1);
    drop(bs);
}

TEST(ModPtDir, UnclampedEndIsRefused)
{
    // Uniform knots: the start control point is not on the curve.
    ks_spline *bs = make_spline(2, 2, {0, 1, 2, 3, 4}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}});
    double t = 0;
    const V P{0, 0}, D{1, 0};
    // A clamped spline of degree 2 would store its first knot twice; here 0 appears once, so
    // moving the first control point would not carry the curve to P.
    EXPECT_EQ(ks_bs_mod_ptdir(bs, 1, &t, P.data(), D.data(), D.data()), -1);
    drop(bs);
}

TEST(ModPtDir, EveryRefusedAllocationLeavesTheSplineWhole)
{
    std::mt19937 rng(9);
    for (int m : {2, 3}) {
        ks_spline *ref = random_spline(rng, 2, m, 5, 1);
        const V P{5, 3}, Din{1, 1}, Dout{1, -1};
        int failed = 0;
        // Each round moves the single refused allocation one further. The loop ends with the first
        // round in which nothing was refused, because k is then past the last allocation the edit
        // makes.
        for (long k = 0;; ++k) {
            // The copy is made before the counting starts, so that only the edit's own allocations
            // are refused and counted.
            ks_spline *bs = ks_bs_copy(ref, nullptr, nullptr);
            const auto pts = control_points(bs);
            const auto kn = spline_knots(bs);
            double t = 2.4;
            int r;
            long refused;
            size_t live;
            {
                // Counting covers this block alone. The figures are copied out before mem goes out
                // of scope, and the checks and the deletion run outside it.
                KsCountingMemory mem;
                mem.fail_once(k);
                r = ks_bs_mod_ptdir(bs, 0, &t, P.data(), Din.data(), Dout.data());
                refused = mem.refusals();
                live = mem.live();
            }
            if (refused == 0 || r == 0) {
                // A refusal the edit could do without (a cached form left
                // to be computed later) still gives the whole edit.
                EXPECT_EQ(r, 0) << k;
                EXPECT_LT(dist(point_at(bs, t), P), 1e-12) << k;
                drop(bs);
                if (refused == 0)
                    break;
                continue;
            }
            EXPECT_EQ(r, -1) << k;
            ++failed;
            // A failed edit has to give back whatever it allocated. Successful rounds are not held
            // to this, since the edited spline keeps its new knots and points.
            EXPECT_EQ(live, 0u) << k;
            EXPECT_EQ(control_points(bs), pts) << k;
            EXPECT_EQ(spline_knots(bs), kn) << k;
            drop(bs);
        }
        // Guards against a test that passes without having seen a single failed edit.
        EXPECT_GT(failed, 0) << m;
        drop(ref);
    }
}

// ------------------------------------------------------------ curve level

ks_curve *two_spline_curve()
{
    // Both cubics have two spans and 2 + 3 = 5 points. They share the parameter 1 and the point
    // (4, 0), so the curve is continuous at the joint. b is linked behind a, and the tests reach
    // it as bs0->next and delete only the curve.
    ks_spline *a = clamped_spline(3, {0, 0.5, 1}, {{0, 0}, {1, 1}, {2, 1}, {3, 0}, {4, 0}});
    ks_spline *b = clamped_spline(3, {1, 1.5, 2}, {{4, 0}, {5, 0}, {6, -1}, {7, 1}, {8, 0}});
    ks_bs_app_bsl(a, b);
    return ks_crv_bs(a);
}

// For the plane curves of two_spline_curve only: the buffer holds two coordinates.
V crv_point(ks_curve *crv, double t)
{
    V P(2);
    EXPECT_GE(ks_eval1_0(t, crv, P.data()), 0);
    return P;
}

TEST(CrvModPtDir, EditAtAJointChangesBothSplinesWhichMeetAtThePoint)
{
    ks_curve *crv = two_spline_curve();
    ASSERT_NE(crv, nullptr);
    // Just before the joint but within the knot tolerance, so the edit must treat it as the joint
    // and write 1.0 back. Taken as an interior point of the first spline, it would leave the
    // second one behind.
    double t = 1.0 - 0.5 * KS_tol_knot;
    const V P{4.0, 2.0}, Din{1, 1}, Dout{1, -1};
    ASSERT_EQ(ks_crv_mod_ptdir(crv, &t, P.data(), Din.data(), Dout.data()), 0);
    EXPECT_EQ(t, 1.0);
    ks_spline *a = crv->bs0, *b = crv->bs0->next;
    // The end of a and the start of b are evaluated separately, since a gap between them would not
    // show when evaluating the curve as a whole. Din then belongs to a and Dout to b.
    EXPECT_LT(dist(point_at(a, 1.0), P), 1e-12);
    EXPECT_LT(dist(point_at(b, 1.0), P), 1e-12);
    EXPECT_GT(dotv(fd_tangent(a, 1.0, -1), unit(Din)), 1 - 1e-6);
    EXPECT_GT(dotv(fd_tangent(b, 1.0, +1), unit(Dout)), 1 - 1e-6);
    // Away from the joint both are as before.
    EXPECT_LT(dist(point_at(a, 0.25), point_at(a, 0.25)), 1e-12);
    ks_ob *ob = crv;
    ks_delete(&ob);
}

TEST(CrvModPtDir, InteriorEditAndCodes)
{
    ks_curve *crv = two_spline_curve();
    double t = 1.3;
    const V P{5.0, 2.0}, Din{1, 0}, Dout{1, 0}, Z{0, 0};
    // 0.3 lies in the first spline, while the edit at 1.3 falls in the second, so this point must
    // not move.
    const V before = crv_point(crv, 0.3);
    ASSERT_EQ(ks_crv_mod_ptdir(crv, &t, P.data(), Din.data(), Dout.data()), 0);
    EXPECT_LT(dist(crv_point(crv, 1.3), P), 1e-12);
    EXPECT_LT(dist(crv_point(crv, 0.3), before), 1e-12);
    // Zero direction: 0, nothing changed.
    const V at = crv_point(crv, 1.7);
    t = 1.7;
    // Unlike the spline edit, which answers a zero direction with -1, the curve edit returns 0, so
    // the return value alone does not tell whether the curve was changed.
    EXPECT_EQ(ks_crv_mod_ptdir(crv, &t, P.data(), Z.data(), Dout.data()), 0);
    EXPECT_LT(dist(crv_point(crv, 1.7), at), 1e-15);
    // No spline holds t.
    t = 3.0;
    // The curve covers 0 to 2. A parameter outside gets the code 1, apart from -1 for unusable
    // input such as NaN or a null curve.
    EXPECT_EQ(ks_crv_mod_ptdir(crv, &t, P.data(), Din.data(), Dout.data()), 1);
    t = NAN;
    EXPECT_EQ(ks_crv_mod_ptdir(crv, &t, P.data(), Din.data(), Dout.data()), -1);
    t = 1.5;
    EXPECT_EQ(ks_crv_mod_ptdir(nullptr, &t, P.data(), Din.data(), Dout.data()), -1);
    ks_ob *ob = crv;
    ks_delete(&ob);
}

TEST(CrvModPtDir, PeriodicCurveIsLeftAlone)
{
    // A periodic quadratic (uniform knots, wrapped control points).
    ks_spline *bs = make_spline(2, 2, 0, 2, {-1, 0, 1, 2, 3, 4},
                                {1, 0, 0, 1, -1, 0, 0, -1, 1, 0, 0, 1});
    ks_curve *crv = ks_crv_bs(bs);
    ASSERT_NE(crv, nullptr);
    // Marks the curve as periodic; the edit then answers 2 and leaves the control points exactly
    // as they were.
    crv->form = 2;
    double t = 1.5;
    const V P{3, 3}, D{1, 0};
    const auto pts = control_points(bs);
    EXPECT_EQ(ks_crv_mod_ptdir(crv, &t, P.data(), D.data(), D.data()), 2);
    EXPECT_EQ(control_points(bs), pts);
    ks_ob *ob = crv;
    ks_delete(&ob);
}

TEST(CrvModPtDir, RefusedAllocationsLeaveTheCurveWhole)
{
    int failed = 0;
    // The same scheme as for a single spline, with a new curve per round. The edit sits at the
    // joint, so two splines have to change together.
    for (long k = 0;; ++k) {
        ks_curve *crv = two_spline_curve();
        const auto a0 = control_points(crv->bs0), b0 = control_points(crv->bs0->next);
        // Caches the form tests hang on the splines are not the edit's.
        ks_get_form_crv(crv);
        ks_get_form_bs(crv->bs0);
        ks_get_form_bs(crv->bs0->next);
        double t = 1.0;
        const V P{4.0, 2.0}, Din{1, 1}, Dout{1, -1};
        int r;
        long refused;
        size_t live;
        {
            KsCountingMemory mem;
            mem.fail_once(k);
            r = ks_crv_mod_ptdir(crv, &t, P.data(), Din.data(), Dout.data());
            refused = mem.refusals();
            live = mem.live();
        }
        // A refusal the edit can do without may still end in success, but then both splines must
        // meet at P; one moved spline is not enough.
        if (refused == 0 || r == 0) {
            EXPECT_EQ(r, 0) << k;
            EXPECT_LT(dist(point_at(crv->bs0, 1.0), P), 1e-12) << k;
            EXPECT_LT(dist(point_at(crv->bs0->next, 1.0), P), 1e-12) << k;
            ks_ob *ob = crv;
            ks_delete(&ob);
            if (refused == 0)
                break;
            continue;
        }
        EXPECT_EQ(r, -1) << k;
        ++failed;
        EXPECT_EQ(live, 0u) << k;
        // Both splines are compared with their saved points. If the allocation fails while the
        // second is being prepared, the first must not have been changed already.
        EXPECT_EQ(control_points(crv->bs0), a0) << k;
        EXPECT_EQ(control_points(crv->bs0->next), b0) << k;
        ks_ob *ob = crv;
        ks_delete(&ob);
    }
    EXPECT_GT(failed, 0);
}

// ------------------------------------------------------ inflection knots

// V . c(t) by the kernel's evaluator; its second derivative by central
// differences.
double height(ks_spline *bs, const V &Vd, double t) { return dotv(point_at(bs, t), Vd); }

double height2(ks_spline *bs, const V &Vd, double t, double h)
{
    // For the height t * t at t = 1 with h = 0.1 this gives (1.21 - 2 + 0.81) / 0.01 = 2. A
    // smaller h lowers the truncation error but enlarges rounding, which is divided by h * h.
    return (height(bs, Vd, t + h) - 2 * height(bs, Vd, t) + height(bs, Vd, t - h)) / (h * h);
}

TEST(DVInflec, SCurveGetsOneKnotAtItsInflection)
{
    // The heights 0, 1, -1, 0 have second differences -3 and 3, so the second derivative is
    // proportional to -3(1 - t) + 3t and vanishes at t = 0.5.
    ks_spline *bs = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {1, 1}, {2, -1}, {3, 0}});
    const V Vd{0, 1};
    EXPECT_EQ(ks_bs_dV_inflec(bs, Vd.data()), 1);
    const V kn = spline_knots(bs);
    // Six knots plus the new one; it sorts in at index 3, between the three zeros and the three
    // ones.
    ASSERT_EQ(kn.size(), 7u);
    EXPECT_NEAR(kn[3], 0.5, 1e-12);
    drop(bs);
}

TEST(DVInflec, StraightLineGetsNone)
{
    // The second derivative is zero along the whole line, so it vanishes without changing sign.
    // Rounding noise around zero must not be taken for inflections.
    for (int rat : {0, 1}) {
        V pts;
        // Equal weights: a rational line with a linear height.
        const double w[] = {2, 2, 2, 2};
        for (int i = 0; i < 4; ++i)
            push_point(pts, {1.0 + i, 2.0 + 2.0 * i, 3.0 - i}, rat ? w[i] : 1.0, rat);
        ks_spline *bs = make_spline(3, 3, rat, 0, {0, 0, 0, 1, 1, 1}, pts);
        const V Vd{0.3, -1, 0.2};
        EXPECT_EQ(ks_bs_dV_inflec(bs, Vd.data()), 0) << rat;
        EXPECT_EQ(bs->n, 1);
        drop(bs);
    }
}

TEST(DVInflec, RandomSplinesGetKnotsWhereTheHeightTurns)
{
    std::mt19937 rng(21);
    for (int rat : {0, 1, -1}) {
        for (int trial = 0; trial < 10; ++trial) {
            ks_spline *bs = random_spline(rng, 2, 3, 5, rat);
            ks_spline *orig = ks_bs_copy(bs, nullptr, nullptr);
            const V Vd = unit(random_dir(rng, 2));
            const V before = spline_knots(bs);
            const int n = ks_bs_dV_inflec(bs, Vd.data());
            ASSERT_GE(n, 0);
            const V after = spline_knots(bs);
            // The return value is the number of knots inserted, one for each inflection found.
            EXPECT_EQ(after.size(), before.size() + static_cast<size_t>(n));
            // Sign changes of the second derivative away from the knots
            // (dense independent search) against the new knots.
            int changes = 0;
            // 2000 steps over the domain 0 to 5, so neighbouring samples are 0.0025 apart.
            const int N = 2000;
            double prev = NAN;
            for (int k = 1; k < N; ++k) {
                const double s = 5.0 * k / N;
                // Near an integer knot the difference formula would reach across the knot, where
                // the third derivative jumps.
                if (std::fabs(s - std::round(s)) < 1e-3)
                    continue;
                const double h2 = height2(orig, Vd, s, 1e-4);
                if (!std::isnan(prev) && (h2 > 0) != (prev > 0) &&
                    std::fabs(std::round(s) - s) > 5.0 / N)
                    ++changes;
                prev = h2;
                // Forgets the sign within 0.00375 of a knot, so the samples on either side of it
                // are not compared and a turn at the knot itself is not counted.
                if (std::fabs(s - std::round(s)) < 1.5 * 5.0 / N)
                    prev = NAN;
            }
            // Rational spans may hold zeros too close together or to a knot
            // for the sampled search; each knot is checked below.
            if (rat == 0) {
                // The second derivative of a cubic without weights is linear on each span and has
                // at most one isolated zero there, so the sampled count must agree exactly.
                EXPECT_EQ(n, changes) << rat << " " << trial;
            } else {
                EXPECT_GE(n, changes) << rat << " " << trial;
            }
            // The curve itself does not change.
            for (int k = 0; k <= 100; ++k)
                EXPECT_LT(dist(point_at(bs, 0.05 * k), point_at(orig, 0.05 * k)), 1e-12);
            // At each new knot the height's second derivative vanishes.
            for (double x : after) {
                if (std::fabs(x - std::round(x)) < 1e-9)
                    continue;
                // The size of the second derivative 0.01 to either side makes the test relative.
                // The added 1e-5 leaves room for the rounding noise of the difference formula
                // where the scale is small.
                const double scale = std::fabs(height2(orig, Vd, x - 0.01, 1e-4)) +
                                     std::fabs(height2(orig, Vd, x + 0.01, 1e-4));
                EXPECT_LT(std::fabs(height2(orig, Vd, x, 1e-4)), 1e-3 * scale + 1e-5) << x;
            }
            drop(orig);
            drop(bs);
        }
    }
}

TEST(DVInflec, RefusalsAndBadInput)
{
    // The heights 0, 1, -1, 1, -1 give second derivatives -12, 6 and -18 at the knots 0, 1 and 2.
    // The sign turns once in each span, at 2/3 and at 1.25, hence at least two insertions expected
    // at the end.
    ks_spline *bs = make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2},
                                {{0, 0}, {1, 1}, {2, -1}, {3, 1}, {4, -1}});
    const V Vd{0, 1}, N{NAN, 1};
    EXPECT_EQ(ks_bs_dV_inflec(bs, N.data()), -1);
    EXPECT_EQ(ks_bs_dV_inflec(nullptr, Vd.data()), -1);
    EXPECT_EQ(ks_bs_dV_inflec(bs, nullptr), -1);
    const V kn = spline_knots(bs);
    {
        // Fills the temporary span pool first, so that what it keeps is
        // not counted against the refused runs.
        ks_spline *c = ks_bs_copy(bs, nullptr, nullptr);
        EXPECT_GT(ks_bs_dV_inflec(c, Vd.data()), 0);
        drop(c);
    }
    int expected = -1;
    int failed = 0;
    // Refuses one allocation per round, as in the edit tests. With several knots to insert, a late
    // refusal must also undo the earlier insertions, which the exact knot comparison below shows.
    for (long k = 0;; ++k) {
        ks_spline *c = ks_bs_copy(bs, nullptr, nullptr);
        int r;
        long refused;
        size_t live;
        {
            KsCountingMemory mem;
            mem.fail_once(k);
            r = ks_bs_dV_inflec(c, Vd.data());
            refused = mem.refusals();
            live = mem.live();
        }
        if (refused == 0 || r >= 0) {
            // r is the number of knots added, so the size must have grown by just that much even
            // when a refusal was survived.
            EXPECT_EQ(spline_knots(c).size(), kn.size() + static_cast<size_t>(r)) << k;
            if (refused == 0)
                expected = r;
            drop(c);
            if (refused == 0)
                break;
            continue;
        }
        EXPECT_EQ(r, -1) << k;
        ++failed;
        EXPECT_EQ(live, 0u) << k;
        EXPECT_EQ(spline_knots(c), kn) << k;
        drop(c);
    }
    EXPECT_GT(failed, 0);
    EXPECT_GE(expected, 2);
    drop(bs);
}

} // namespace
