// Making splines compatible: same degree, clamping, rational form and knot
// vector, each spline still the same curve.  Curves are checked against a
// de Boor evaluation written here from the knot and control-point lists.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "curve/forms/spline_compat.h"
#include "curve/records/spline_records.h"
#include "curve/forms/spline_reparam.h"
#include "curve/forms/spline_cleanup.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "ks_test.h"
#include "spline_fixtures.h"

namespace {

using V = std::vector<double>;

// Independent evaluation: de Boor on the chain's knot list (padded by one
// value at each end) and the stored control points.
V deboor(const ks_spline *bs, double t)
{
    const int m = bs->m, dim = bs->dim;
    // The chain leaves out the outermost knot at each end, so it has count + m - 1 values, and the
    // padding brings U to the textbook count + m + 1. For degree 2 with 4 points, {0, 0, 0.5, 1,
    // 1} becomes {0, 0, 0, 0.5, 1, 1, 1}.
    const V chain = spline_knots(bs);
    V U;
    U.push_back(chain.front());
    U.insert(U.end(), chain.begin(), chain.end());
    U.push_back(chain.back());
    const std::vector<V> pts = control_points(bs);
    const int count = static_cast<int>(pts.size());
    // The domain starts at U[m], so the search starts there and moves on while t is at or past the
    // next knot. Stopping at count - 1 puts the end of the domain into the last span: in the
    // example above t = 1 is evaluated with k = 3, on [0.5, 1].
    int k = m;
    while (k < count - 1 && !(t < U[k + 1]))
        ++k;
    std::vector<V> d;
    for (int i = k - m; i <= k; ++i) {
        V h(dim + 1, 1.0);
        // With rat 1 the coordinates are stored unweighted beside the weight, so they are
        // multiplied here. With rat -1 they are already multiplied, and with 0 there is no weight
        // entry to read. From here on the points are homogeneous in all three forms.
        const V &p = pts[i];
        const double w = bs->rat ? p[dim] : 1.0;
        for (int j = 0; j < dim; ++j)
            h[j] = bs->rat == 1 ? p[j] * w : p[j];
        h[dim] = w;
        d.push_back(h);
    }
    // Here j runs downwards so that d[j - 1] still holds the value of the previous level when d[j]
    // is overwritten in place.
    for (int r = 1; r <= m; ++r)
        for (int j = m; j >= r; --j) {
            const int i = k - m + j;
            // The interval from U[i] to U[i + m - r + 1] contains the chosen span, so den is zero
            // only when that span is itself empty. The guard then avoids dividing by zero and
            // takes d[j - 1] unchanged.
            const double den = U[i + m - r + 1] - U[i];
            const double a = den > 0 ? (t - U[i]) / den : 0.0;
            for (int c = 0; c <= dim; ++c)
                d[j][c] = (1 - a) * d[j - 1][c] + a * d[j][c];
        }
    // Back from homogeneous coordinates. For a plain spline every weight was 1, so the division
    // changes nothing beyond rounding.
    V out(dim);
    for (int c = 0; c < dim; ++c)
        out[c] = d[m][c] / d[m][dim];
    return out;
}

// The domain runs from node0 to noden, which is not the whole chain: a periodic spline has further
// knots beyond both ends, see periodic_cubic.
double lo(const ks_spline *bs) { return *bs->node0->t; }
double hi(const ks_spline *bs) { return *bs->noden->t; }

struct Samples {
    std::vector<V> pts;
};

// The curve sampled at fractions of its domain.
Samples sample(const ks_spline *bs, int count = 61)
{
    // A count of 61 gives 62 points, because both ends are included. The weighted sum of lo and hi
    // meets the ends exactly at f = 0 and f = 1.
    Samples s;
    for (int i = 0; i <= count; ++i) {
        const double f = static_cast<double>(i) / count;
        s.pts.push_back(deboor(bs, (1 - f) * lo(bs) + f * hi(bs)));
    }
    return s;
}

// The same point set: every old sample has a point of the new spline close
// by (dense search over the new domain, the parametrisation may change).
double worst_distance(const Samples &old, const ks_spline *now)
{
    // The new spline is evaluated once on a grid of N + 1 parameters and the grid is reused for
    // all old samples. Only the refinement below needs fresh evaluations.
    std::vector<V> dense;
    const int N = 800;
    for (int i = 0; i <= N; ++i) {
        const double f = static_cast<double>(i) / N;
        dense.push_back(deboor(now, (1 - f) * lo(now) + f * hi(now)));
    }
    auto d2 = [&](const V &p, double t) {
        const V q = deboor(now, t);
        double s = 0;
        for (size_t c = 0; c < p.size(); ++c)
            s += (p[c] - q[c]) * (p[c] - q[c]);
        return s;
    };
    double worst = 0;
    for (const V &p : old.pts) {
        int bi = 0;
        // Distances stay squared until the final sqrt, which does not affect which one is
        // smallest.
        double best = 1e300;
        for (int i = 0; i <= N; ++i) {
            double s = 0;
            for (size_t c = 0; c < p.size(); ++c)
                s += (p[c] - dense[i][c]) * (p[c] - dense[i][c]);
            if (s < best) {
                best = s;
                bi = i;
            }
        }
        // Golden-section refinement around the nearest sample.
        const double h = (hi(now) - lo(now)) / N;
        // The bracket is one grid step to each side of the nearest sample, cut off at the domain
        // ends so that the curve is never evaluated outside its domain.
        double a = std::max(lo(now), lo(now) + (bi - 1) * h), b = std::min(hi(now), lo(now) + (bi + 1) * h);
        // Each step keeps about 0.618 of the bracket, so 80 steps shrink it by a factor of about
        // 2e-17, down to the rounding limit of a double.
        const double g = 0.5 * (std::sqrt(5.0) - 1);
        for (int it = 0; it < 80; ++it) {
            const double x1 = b - g * (b - a), x2 = a + g * (b - a);
            if (d2(p, x1) < d2(p, x2))
                b = x2;
            else
                a = x1;
        }
        // Taking the minimum with the grid value means that the refinement can only lower the
        // distance, even if the bracket held more than one local minimum.
        best = std::min(best, d2(p, 0.5 * (a + b)));
        worst = std::max(worst, std::sqrt(best));
    }
    return worst;
}

// Points at the same fraction of the domain (the linear map keeps those
// when no fractional change was needed).
double worst_same_fraction(const Samples &old, const ks_spline *now)
{
    // One less than the number of points, because sample adds the closing end point. Index i then
    // stands for the same fraction in both lists.
    const Samples s = sample(now, static_cast<int>(old.pts.size()) - 1);
    double worst = 0;
    for (size_t i = 0; i < old.pts.size(); ++i) {
        double d = 0;
        for (size_t c = 0; c < old.pts[i].size(); ++c)
            d += (old.pts[i][c] - s.pts[i][c]) * (old.pts[i][c] - s.pts[i][c]);
        worst = std::max(worst, std::sqrt(d));
    }
    return worst;
}

// A clamped random spline of degree m with n spans on [a, b].
ks_spline *random_spline(std::mt19937 &rng, int dim, int m, int n, int rat, double a, double b)
{
    // Each inner knot is shifted by at most 0.4 of an even span, so neighbours stay at least 0.2
    // of a span apart. The knots are therefore strictly increasing and inside (a, b). With n = 1
    // there are none.
    std::uniform_real_distribution<double> U(0.0, 1.0);
    V inner;
    for (int i = 1; i < n; ++i)
        inner.push_back(a + (b - a) * (i + 0.8 * (U(rng) - 0.5)) / n);
    // An m-fold knot at each end clamps the spline. The chain has n - 1 + 2m values, which matches
    // the n + m control points made below.
    V knots(m, a);
    knots.insert(knots.end(), inner.begin(), inner.end());
    knots.insert(knots.end(), m, b);
    V pts;
    for (int i = 0; i < n + m; ++i) {
        std::vector<double> P;
        for (int c = 0; c < dim; ++c)
            P.push_back(4 * U(rng) - 2);
        // Weights lie between 0.5 and 1.5, so the denominator of the rational curve stays well
        // away from zero.
        const double w = rat ? 0.5 + U(rng) : 1.0;
        // The two rational forms differ only in storage: for rat -1 the coordinates go in already
        // multiplied by the weight, as deboor expects when it reads them back.
        for (double x : P)
            pts.push_back(rat == -1 ? x * w : x);
        if (rat)
            pts.push_back(w);
    }
    return make_spline(dim, m, rat, 0, knots, pts);
}

bool same_knots(const ks_spline *A, const ks_spline *B)
{
    // The tolerance is absolute, so it suits the small domains used in these tests. The sizes must
    // agree before the values are compared by index.
    const V a = spline_knots(A), b = spline_knots(B);
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::fabs(a[i] - b[i]) > 1e-10)
            return false;
    return true;
}

struct SplineCompat : BalancedMemoryTest {};

TEST_F(SplineCompat, RandomPairsShareDegreeAndKnotsAndKeepTheirCurves)
{
    // The generator is not reseeded between repetitions, so each of the three passes over the
    // table gets new knots, points and weights.
    std::mt19937 rng(29);
    struct Case {
        int ma, na, rat_a, mb, nb, rat_b;
        double a0, a1, b0, b1;
    };
    // Each row gives degree, span count and rational form of A, the same for B, then the two
    // domains. The rows mix equal and different degrees, all three forms and separate, nested and
    // equal domains; one pair has no inner knots and the same shape from the start.
    const Case cases[] = {
        {1, 3, 0, 3, 4, 0, 0, 1, 0, 1},     {2, 2, 0, 3, 5, 0, 0, 1, 0.5, 2},
        {3, 4, 1, 2, 3, 0, -1, 2, 0, 3},    {2, 5, -1, 4, 2, 0, 1, 2, 1, 2},
        {3, 3, 1, 3, 6, 1, 0, 10, 2, 4},    {4, 2, 0, 1, 1, -1, 0, 1, 0, 1},
        {2, 1, 0, 2, 1, 0, 0, 1, 0, 1},     {5, 3, 1, 2, 4, -1, 3, 4, -2, 5},
    };
    for (int rep = 0; rep < 3; ++rep)
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "rep " << rep << " m " << c.ma << "/" << c.mb);
            ks_spline *A = random_spline(rng, 3, c.ma, c.na, c.rat_a, c.a0, c.a1);
            ks_spline *B = random_spline(rng, 3, c.mb, c.nb, c.rat_b, c.b0, c.b1);
            // The splines are changed in place, so the samples of the old curves have to be taken
            // before the call.
            const Samples sa = sample(A), sb = sample(B);
            ASSERT_EQ(ks_bs_compat_eps(A, KS_tol_knot, B, KS_tol_knot), 0);
            EXPECT_EQ(A->m, B->m);
            EXPECT_EQ(A->n, B->n);
            // Only being rational or not is compared here, not which of the two rational storage
            // forms is used.
            EXPECT_EQ(A->rat != 0, B->rat != 0);
            EXPECT_TRUE(same_knots(A, B));
            EXPECT_EQ(ks_q_bs2_compat(A, B), 1);
            // With equal tolerances both domains are expected to meet halfway: [-1, 2] and [0, 3]
            // become [-0.5, 2.5].
            EXPECT_DOUBLE_EQ(lo(A), 0.5 * (c.a0 + c.b0));
            EXPECT_DOUBLE_EQ(hi(A), 0.5 * (c.a1 + c.b1));
            EXPECT_LT(worst_distance(sa, A), 1e-9);
            EXPECT_LT(worst_distance(sb, B), 1e-9);
            if (c.rat_a == 0 && c.rat_b == 0) {
                // Plain splines are only mapped linearly: same points at the
                // same fractions of the domain.
                EXPECT_LT(worst_same_fraction(sa, A), 1e-9);
                EXPECT_LT(worst_same_fraction(sb, B), 1e-9);
            }
            if (A->rat) {
                // Clamped rational splines end with weight 1.
                EXPECT_DOUBLE_EQ(A->node0->Pw[A->dim], 1.0);
                EXPECT_DOUBLE_EQ(control_points(A).back()[A->dim], 1.0);
            }
            ks_db_bs(&A);
            ks_db_bs(&B);
        }
}

TEST_F(SplineCompat, CompatibleIsAPairOfEqualSplinesAndCompatIsEps)
{
    // Each spline has one inner knot that the other lacks, 0.5 here and 0.25 in B, so both must
    // end up with the two of them. The domains and degrees already agree.
    ks_spline *A = make_spline(2, 2, {0, 0, 0.5, 1, 1}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}});
    ks_spline *B = make_spline(2, 2, {0, 0, 0.25, 1, 1}, {{0, 1}, {1, 2}, {2, 1}, {3, 3}});
    const Samples sa = sample(A), sb = sample(B);
    EXPECT_EQ(ks_bs_compat(A, B), 0);
    EXPECT_TRUE(same_knots(A, B));
    EXPECT_EQ(spline_knots(A), (V{0, 0, 0.25, 0.5, 1, 1}));
    EXPECT_LT(worst_same_fraction(sa, A), 1e-12);
    EXPECT_LT(worst_same_fraction(sb, B), 1e-12);
    ks_db_bs(&A);
    ks_db_bs(&B);
}

TEST_F(SplineCompat, RefusalsLeaveBothSplinesAsTheyWere)
{
    // The degrees differ on purpose: a call that raised A's degree before noticing the bad
    // argument would be caught by the checks on knots and degree at the end.
    ks_spline *A = make_spline(2, 2, {0, 0, 0.5, 1, 1}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}});
    ks_spline *B = make_spline(2, 3, {0, 0, 0, 0.3, 1, 1, 1}, {{0, 1}, {1, 2}, {2, 1}, {3, 3}, {4, 0}});
    const V ka = spline_knots(A), kb = spline_knots(B);
    EXPECT_EQ(ks_bs_compat_eps(nullptr, 0, B, 0), 1);
    EXPECT_EQ(ks_bs_compat_eps(A, 0, nullptr, 0), 1);
    EXPECT_EQ(ks_bs_compat_eps(A, NAN, B, 0), 1);
    EXPECT_EQ(ks_bs_compat_eps(A, 0, B, -1), 1);
    EXPECT_EQ(ks_bs_compat_eps(A, INFINITY, B, 0), 1);
    // Each damaged value is put back after its check. Otherwise the next refusal could come from
    // the old damage, and the final knot comparison could not succeed.
    node_at(B, 1)->Pw[0] = NAN;
    EXPECT_EQ(ks_bs_compat_eps(A, 0, B, 0), 1);
    node_at(B, 1)->Pw[0] = 1;
    *node_at(A, 1)->t = NAN;
    EXPECT_EQ(ks_bs_compat_eps(A, 0, B, 0), 1);
    *node_at(A, 1)->t = 0.5;
    EXPECT_EQ(ks_bs_kn_refine_eps(A, B, NAN), 1);
    EXPECT_EQ(ks_bs_kn_refine_eps(A, B, -1), 1);
    EXPECT_EQ(ks_bs_kn_refine_eps(nullptr, B, 0), 1);
    EXPECT_EQ(ks_bs_knmlt_compat_eps(nullptr, B, 0), 1);
    EXPECT_EQ(spline_knots(A), ka);
    EXPECT_EQ(spline_knots(B), kb);
    EXPECT_EQ(A->m, 2);
    EXPECT_EQ(A->rat, 0);
    ks_db_bs(&A);
    ks_db_bs(&B);
}

TEST_F(SplineCompat, RefusedAllocationsReportFailureAndChangeNothing)
{
    std::mt19937 rng(7);
    // Each round makes a different allocation fail, with k going up by one. The loop ends at the
    // first k for which nothing was refused, which means the call finished before reaching that
    // allocation.
    for (long k = 0;; ++k) {
        ks_spline *A = random_spline(rng, 2, 2, 3, 0, 0, 1);
        ks_spline *B = random_spline(rng, 2, 3, 2, 1, 0, 2);
        const V ka = spline_knots(A), kb = spline_knots(B);
        const auto pa = control_points(A), pb = control_points(B);
        // Armed only now, after the splines and the reference copies exist, so that k counts from
        // the start of the tested call.
        mem.fail_once(k);
        const int r = ks_bs_compat_eps(A, KS_tol_knot, B, KS_tol_knot);
        // The count is read before fail_once is called again, and the failure is switched off
        // before the checks and the clean-up run.
        const long refused = mem.refusals();
        mem.fail_once(-1);
        if (refused == 0) {
            EXPECT_EQ(r, 0);
            EXPECT_TRUE(same_knots(A, B));
            ks_db_bs(&A);
            ks_db_bs(&B);
            // Ending with k above 3 shows that at least four rounds, k = 0 to 3, really had an
            // allocation refused. Without this the test could pass without testing any failure.
            EXPECT_GT(k, 3);
            break;
        }
        SCOPED_TRACE(k);
        if (r == 0) {
            // A refusal that only cost a cache: the work still done whole.
            EXPECT_TRUE(same_knots(A, B));
            EXPECT_EQ(ks_q_bs2_compat(A, B), 1);
            ks_db_bs(&A);
            ks_db_bs(&B);
            continue;
        }
        // A reported failure must leave knots and control points exactly equal to the copies, not
        // merely close, so no half-finished step may remain in either spline.
        EXPECT_EQ(r, 1);
        EXPECT_EQ(spline_knots(A), ka);
        EXPECT_EQ(spline_knots(B), kb);
        EXPECT_EQ(control_points(A), pa);
        EXPECT_EQ(control_points(B), pb);
        ks_db_bs(&A);
        ks_db_bs(&B);
    }
}

TEST_F(SplineCompat, RefinementInsertsTheKnotsEachLacks)
{
    // Knots within eps count as one: nothing is inserted.
    ks_spline *A = make_spline(1, 1, {0, 0.5, 1}, {{0}, {1}, {0}});
    // The inner knots differ by 1e-12, well below the 1e-10 passed as eps, so each spline keeps
    // its two spans.
    ks_spline *B = make_spline(1, 1, {0, 0.5 + 1e-12, 1}, {{0}, {2}, {0}});
    EXPECT_EQ(ks_bs_kn_refine_eps(A, B, 1e-10), 0);
    EXPECT_EQ(A->n, 2);
    EXPECT_EQ(B->n, 2);
    ks_db_bs(&A);
    ks_db_bs(&B);

    // Different domains are mapped onto [0, 1] first.
    A = make_spline(1, 2, {0, 0, 0.5, 1, 1}, {{0}, {1}, {0}, {2}});
    B = make_spline(1, 1, {0, 0.5, 2}, {{0}, {2}, {0}});
    const Samples sb = sample(B);
    EXPECT_EQ(ks_bs_kn_refine_eps(A, B, KS_tol_knot), 0);
    // B's knot 0.5 on [0, 2] becomes 0.25 on [0, 1]. A lacks 0.25 and B lacks 0.5, so each gets
    // one new knot. The end knots still differ in number because refinement leaves the degrees 2
    // and 1 alone.
    EXPECT_EQ(spline_knots(A), (V{0, 0, 0.25, 0.5, 1, 1}));
    EXPECT_EQ(spline_knots(B), (V{0, 0.25, 0.5, 1}));
    EXPECT_LT(worst_same_fraction(sb, B), 1e-12);
    // Both node pointers are expected to stand at the first node again after the insertions.
    EXPECT_EQ(A->node, A->node0);
    EXPECT_EQ(B->node, B->node0);
    ks_db_bs(&A);
    ks_db_bs(&B);
}

TEST_F(SplineCompat, MultiplicitiesRiseToTheLargerUpToTheDegree)
{
    // A: cubic with a double knot at 0.5; B: quadratic with a simple one.
    ks_spline *A = make_spline(1, 3, {0, 0, 0, 0.5, 0.5, 1, 1, 1}, {{0}, {1}, {2}, {3}, {4}, {5}});
    ks_spline *B = make_spline(1, 2, {0, 0, 0.5, 1, 1}, {{0}, {1}, {0}, {2}});
    const Samples sb = sample(B);
    EXPECT_EQ(ks_bs_knmlt_compat_eps(A, B, KS_tol_knot), 0);
    EXPECT_EQ(spline_knots(B), (V{0, 0, 0.5, 0.5, 1, 1}));
    // Here n counts the intervals of zero length too: 6 control points less the degree 3 make 3.
    // An unchanged n therefore shows that A, which had the larger multiplicity, gained no knot.
    EXPECT_EQ(A->n, 3);
    EXPECT_LT(worst_same_fraction(sb, B), 1e-12);
    // The raise stops at B's degree 2 even against a triple knot.
    ks_db_bs(&A);
    A = make_spline(1, 3, {0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1}, {{0}, {1}, {2}, {3}, {4}, {5}, {6}});
    // B comes in with the double knot from the first call, so a raise to the triple knot of A
    // would show as a third 0.5 in its chain.
    EXPECT_EQ(ks_bs_knmlt_compat_eps(A, B, KS_tol_knot), 0);
    EXPECT_EQ(spline_knots(B), (V{0, 0, 0.5, 0.5, 1, 1}));
    ks_db_bs(&A);
    ks_db_bs(&B);
}

TEST_F(SplineCompat, SnappingSharesTheGapByTolerance)
{
    struct Case {
        double ta, tb, want_a, want_b;
    };
    // The gap between the knots 0.5 and 0.52 is 0.02. The first two rows have tolerances adding up
    // to 0.1, which covers it, while the last pair adds up to only 0.002.
    const Case cases[] = {
        {0.0, 0.1, 0.5, 0.5},   // A's tolerance 0: B moves onto A
        {0.05, 0.05, 0.51, 0.51}, // equal: the midpoint
        {0.001, 0.001, 0.5, 0.52}, // too far apart: nothing moves
    };
    for (const Case &c : cases) {
        ks_spline *A = make_spline(1, 1, {0, 0.5, 1}, {{0}, {1}, {0}});
        ks_spline *B = make_spline(1, 1, {0, 0.52, 1}, {{0}, {1}, {0}});
        ks_kn_compat_eps(A, c.ta, B, c.tb);
        EXPECT_NEAR(*node_at(A, 1)->t, c.want_a, 1e-15) << c.ta;
        EXPECT_NEAR(*node_at(B, 1)->t, c.want_b, 1e-15) << c.ta;
        ks_db_bs(&A);
        ks_db_bs(&B);
    }
}

ks_curve *curve_of(std::vector<ks_spline *> parts)
{
    // The first part sets the dimension of the curve, so parts must not be empty and all splines
    // need the same dimension. The tests afterwards free the splines through ks_db_crv and not one
    // by one.
    ks_curve *crv = ks_bld_crv(parts[0]->dim);
    for (ks_spline *s : parts)
        ks_crv_app_bs(crv, s);
    return crv;
}

TEST_F(SplineCompat, CurveSplinesAllMatchTheFirst)
{
    std::mt19937 rng(3);
    ks_spline *s0 = random_spline(rng, 2, 2, 2, 0, 0, 1);
    ks_spline *s1 = random_spline(rng, 2, 3, 3, 0, 1, 2);
    ks_spline *s2 = random_spline(rng, 2, 1, 4, 1, 2, 4);
    // The three splines differ in degree and domain, and only s2 is rational, so the first spline
    // has to change as well for all of them to match.
    const Samples a = sample(s0), b = sample(s1), c = sample(s2);
    ks_curve *crv = curve_of({s0, s1, s2});
    EXPECT_EQ(ks_bsl_compat_eps(crv, KS_tol_knot), 0);
    // The splines are edited in place and not replaced, so s0, s1 and s2 are still valid names for
    // the members of the curve.
    EXPECT_EQ(crv->bs0, s0);
    EXPECT_EQ(ks_q_bs2_compat(s0, s1), 1);
    EXPECT_EQ(ks_q_bs2_compat(s0, s2), 1);
    EXPECT_LT(worst_distance(a, s0), 1e-9);
    EXPECT_LT(worst_distance(b, s1), 1e-9);
    EXPECT_LT(worst_distance(c, s2), 1e-6);
    ks_db_crv(&crv);

    // A single spline: nothing to do.
    ks_curve *one = curve_of({random_spline(rng, 2, 2, 2, 0, 0, 1)});
    EXPECT_EQ(ks_bsl_compat_eps(one, 0), 0);
    // A null curve counts as nothing to do and returns 0, unlike a null spline in
    // ks_bs_compat_eps, which returns 1.
    EXPECT_EQ(ks_bsl_compat_eps(nullptr, 0), 0);
    ks_db_crv(&one);
}

TEST_F(SplineCompat, CurveCompatibilityRefusedAllocationsChangeNothing)
{
    for (long k = 0;; ++k) {
        // Seeded inside the loop, so every k meets the same three splines and the rounds differ
        // only in which allocation fails.
        std::mt19937 rng(5);
        ks_spline *s0 = random_spline(rng, 2, 2, 2, 0, 0, 1);
        ks_spline *s1 = random_spline(rng, 2, 3, 3, 0, 1, 2);
        ks_spline *s2 = random_spline(rng, 2, 1, 4, 0, 2, 4);
        ks_curve *crv = curve_of({s0, s1, s2});
        const V k0 = spline_knots(s0), k1 = spline_knots(s1), k2 = spline_knots(s2);
        mem.fail_once(k);
        const int r = ks_bsl_compat_eps(crv, KS_tol_knot);
        const long refused = mem.refusals();
        mem.fail_once(-1);
        if (refused == 0) {
            EXPECT_EQ(r, 0);
            ks_db_crv(&crv);
            break;
        }
        SCOPED_TRACE(k);
        if (r == 0) {
            // A refusal that only cost a cache: the work still done whole.
            EXPECT_EQ(ks_q_bs2_compat(s0, s1), 1);
            EXPECT_EQ(ks_q_bs2_compat(s0, s2), 1);
            ks_db_crv(&crv);
            continue;
        }
        EXPECT_EQ(r, 1);
        // The promise covers the whole curve: if matching a later spline fails, changes already
        // made to the earlier ones must be gone too.
        EXPECT_EQ(spline_knots(s0), k0);
        EXPECT_EQ(spline_knots(s1), k1);
        EXPECT_EQ(spline_knots(s2), k2);
        ks_db_crv(&crv);
    }
}

// A lone ring of the splines given, in order.
ks_spline *ring(std::vector<ks_spline *> parts)
{
    // Indices wrap modulo n, and n is added before subtracting 1 because size_t cannot go below
    // zero. A single part would be linked to itself. The list must not be empty.
    const size_t n = parts.size();
    for (size_t i = 0; i < n; ++i) {
        parts[i]->next = parts[(i + 1) % n];
        parts[i]->prev = parts[(i + n - 1) % n];
    }
    return parts[0];
}

TEST_F(SplineCompat, JoiningARingOfLines)
{
    // Two touching lines of different degrees become one quadratic.
    ks_spline *a = make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}});
    // The three control points are evenly spaced on a straight line, so b is a line of length
    // sqrt(2) run through at constant speed, although its degree is 2.
    ks_spline *b = make_spline(2, 2, {0, 0, 1, 1}, {{1, 0}, {1.5, 0.5}, {2, 1}});
    ks_spline *r = ks_bs_from_bsl(ring({a, b}));
    // The result is a itself, now holding both pieces and linked only to itself. b is used up by
    // the join, so only r is freed.
    ASSERT_EQ(r, a);
    EXPECT_EQ(r->next, r);
    EXPECT_EQ(r->m, 2);
    EXPECT_DOUBLE_EQ(lo(r), 0);
    EXPECT_DOUBLE_EQ(hi(r), 2);
    EXPECT_LT(std::fabs(deboor(r, 2)[1] - 1), 1e-12);
    // The joint knot is spaced so that the speed is the same on both sides:
    // over the lengths 1 and sqrt(2), t = 0.5 lies at arc length
    // (1 + sqrt(2)) / 4, still on the first line.
    EXPECT_LT(std::fabs(deboor(r, 0.5)[0] - (1 + std::sqrt(2.0)) / 4), 1e-12);
    ks_db_bs(&r);

    // Two lines that do not touch stay two, still a ring.
    a = make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}});
    b = make_spline(2, 1, {0, 1}, {{5, 0}, {6, 0}});
    r = ks_bs_from_bsl(ring({a, b}));
    ASSERT_EQ(r, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, a);
    // Without a join the domains are still put end to end: b started on [0, 1] and now follows a
    // on [1, 2].
    EXPECT_DOUBLE_EQ(lo(b), 1);
    EXPECT_DOUBLE_EQ(hi(b), 2);
    ks_db_bs_loop(&r);
    EXPECT_EQ(ks_bs_from_bsl(nullptr), nullptr);
}

TEST_F(SplineCompat, JoiningRefusedAllocationsChangeNothing)
{
    for (long k = 0;; ++k) {
        ks_spline *a = make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}});
        ks_spline *b = make_spline(2, 2, {0, 0, 1, 1}, {{1, 0}, {1.5, 0.5}, {2, 1}});
        mem.fail_once(k);
        ks_spline *r = ks_bs_from_bsl(ring({a, b}));
        const long refused = mem.refusals();
        mem.fail_once(-1);
        if (refused == 0) {
            EXPECT_EQ(r, a);
            // Freeing the whole ring works for either outcome, whether a stands alone after a join
            // or is still linked to b.
            ks_db_bs_loop(&a);
            break;
        }
        SCOPED_TRACE(k);
        if (r) {
            // Refused after the join was safe (a cache, a knot left in):
            // still one quadratic through the same points.
            EXPECT_EQ(r, a);
            EXPECT_EQ(a->next, a);
            EXPECT_EQ(a->m, 2);
            EXPECT_LT(std::fabs(deboor(a, 2)[1] - 1), 1e-12);
            ks_db_bs_loop(&a);
            continue;
        }
        // On failure the function returns null but the ring still belongs to the caller, so it is
        // checked and freed through a. Neither the links nor the degrees may have changed,
        // although raising a to degree 2 is part of the join.
        EXPECT_EQ(a->next, b);
        EXPECT_EQ(a->m, 1);
        EXPECT_EQ(b->m, 2);
        EXPECT_EQ(spline_knots(b), (V{0, 0, 1, 1}));
        ks_db_bs_loop(&a);
    }
}

// A periodic cubic of 5 spans: uniform knots, the last three points
// repeating the first three.
ks_spline *periodic_cubic(int rat)
{
    const std::vector<V> P = {{0, 0}, {2, 0}, {3, 2}, {1, 3}, {-1, 1}};
    V knots;
    // The chain is -2 to 7, ten values for 8 points of degree 3. The domain is [0, 5], with two
    // more knots beyond each end.
    for (int i = -2; i <= 7; ++i)
        knots.push_back(0.1 * i * i * 0 + i);
    V pts;
    // Points 5, 6 and 7 repeat points 0, 1 and 2, and the weights, from 1 to 2, wrap in the same
    // way. If the weights did not repeat, the rational curve would not close smoothly.
    for (int i = 0; i < 8; ++i)
        push_point(pts, {P[i % 5][0], P[i % 5][1]}, rat ? 1.0 + 0.25 * (i % 5) : 1.0, rat);
    return make_spline(2, 3, rat, 2, knots, pts);
}

TEST_F(SplineCompat, PeriodicShiftsKeepTheCurveAndUndoEachOther)
{
    for (int rat : {0, 1, -1}) {
        SCOPED_TRACE(rat);
        ks_spline *bs = periodic_cubic(rat);
        const V k0 = spline_knots(bs);
        const auto p0 = control_points(bs);
        std::vector<V> at;
        // The parameters run from 1 to 5, the part shared by the old domain [0, 5] and the shifted
        // one [1, 6], so the values can be compared without wrapping t.
        for (int i = 0; i <= 40; ++i)
            at.push_back(deboor(bs, 1.0 + 0.1 * i));
        // These shifts return 1 for success and 0 for a refusal, the reverse of the compatibility
        // functions above.
        ASSERT_EQ(ks_bsp_loop_right(bs), 1);
        EXPECT_DOUBLE_EQ(lo(bs), 1);
        EXPECT_DOUBLE_EQ(hi(bs), 6);
        EXPECT_EQ(bs->n, 5);
        for (int i = 0; i <= 40; ++i) {
            const V q = deboor(bs, 1.0 + 0.1 * i);
            EXPECT_NEAR(q[0], at[i][0], 1e-12) << i;
            EXPECT_NEAR(q[1], at[i][1], 1e-12) << i;
        }
        ASSERT_EQ(ks_bsp_loop_left(bs), 1);
        // Exact equality is asked for, so a shift and its opposite must bring back the stored
        // values themselves, also outside the domain.
        EXPECT_EQ(spline_knots(bs), k0);
        EXPECT_EQ(control_points(bs), p0);
        ASSERT_EQ(ks_bsp_loop_left(bs), 1);
        EXPECT_DOUBLE_EQ(lo(bs), -1);
        ASSERT_EQ(ks_bsp_loop_right(bs), 1);
        EXPECT_EQ(spline_knots(bs), k0);
        EXPECT_EQ(control_points(bs), p0);
        ks_db_bs(&bs);
    }
    // Refusals: null, clamped, not periodic.
    EXPECT_EQ(ks_bsp_loop_right(nullptr), 0);
    ks_spline *c = make_spline(1, 2, {0, 0, 0.5, 1, 1}, {{0}, {1}, {0}, {2}});
    EXPECT_EQ(ks_bsp_loop_right(c), 0);
    EXPECT_EQ(ks_bsp_loop_left(c), 0);
    ks_db_bs(&c);
}

TEST_F(SplineCompat, PeriodicShiftsOfUnevenKnotsKeepTheSpacingPeriodic)
{
    // Periodic cubic of 5 spans with steps 1, 0.5, 2, 1.5, 0.75 over
    // [0, 5.75]: the knots beyond either end repeat those steps.
    const std::vector<V> P = {{0, 0}, {2, 0}, {3, 2}, {1, 3}, {-1, 1}};
    // With the uniform knots of the previous test, a step copied from the wrong place would still
    // fit. Five different steps make it show.
    const V steps = {1, 0.5, 2, 1.5, 0.75};
    for (int rat : {0, 1}) {
        SCOPED_TRACE(rat);
        V pts;
        for (int i = 0; i < 8; ++i)
            push_point(pts, {P[i % 5][0], P[i % 5][1]}, rat ? 1.0 + 0.25 * (i % 5) : 1.0, rat);
        ks_spline *bs = make_spline(2, 3, rat, 2, periodic_knot_vector(3, steps), pts);
        const V k0 = spline_knots(bs);
        const auto p0 = control_points(bs);
        const double period = 5.75;
        // A shift moves the domain but not the curve, so t is brought in by whole periods. After a
        // left shift the domain is [-0.75, 5] and t = 5.5 is read at -0.25; after a right shift it
        // is [1, 6.75] and t = 0.5 is read at 6.25.
        auto wrapped = [&](ks_spline *s, double t) {
            while (t < lo(s))
                t += period;
            while (t > hi(s))
                t -= period;
            return deboor(s, t);
        };
        std::vector<V> at;
        // The last parameter is 0.125 * 46 = 5.75, so the samples cover one full period including
        // both ends.
        for (int i = 0; i <= 46; ++i)
            at.push_back(deboor(bs, 0.125 * i));
        for (int shift : {-1, 1}) {
            ASSERT_EQ(shift < 0 ? ks_bsp_loop_left(bs) : ks_bsp_loop_right(bs), 1);
            // Every step of the chain is the step one period away.
            const V k = spline_knots(bs);
            // The chain has 10 values, so i runs from 1 to 4 and each of these steps is compared
            // with the one five places later.
            for (size_t i = 1; i + 5 < k.size(); ++i)
                EXPECT_NEAR(k[i + 5] - k[i + 4], k[i] - k[i - 1], 1e-12) << shift << " " << i;
            EXPECT_NEAR(hi(bs) - lo(bs), period, 1e-12);
            for (int i = 0; i <= 46; ++i) {
                const V q = wrapped(bs, 0.125 * i);
                EXPECT_NEAR(q[0], at[i][0], 1e-12) << shift << " " << i;
                EXPECT_NEAR(q[1], at[i][1], 1e-12) << shift << " " << i;
            }
            ASSERT_EQ(shift < 0 ? ks_bsp_loop_right(bs) : ks_bsp_loop_left(bs), 1);
            // All steps are multiples of 0.25, so their sums have no rounding error and the knots
            // can be compared exactly.
            EXPECT_EQ(spline_knots(bs), k0);
            EXPECT_EQ(control_points(bs), p0);
        }
        ks_db_bs(&bs);
    }
}

TEST_F(SplineCompat, LinearMapsAndPointMoves)
{
    ks_spline *bs = make_spline(1, 2, {2, 2, 3, 4, 4}, {{0}, {1}, {0}, {2}});
    ks_bs_chv_ln01(bs);
    // [2, 4] goes to [0, 1], which takes the knot 3 to 0.5. The next call stretches [0, 1] to [-1,
    // 3] and takes 0.5 to -1 + 4 * 0.5 = 1.
    EXPECT_EQ(spline_knots(bs), (V{0, 0, 0.5, 1, 1}));
    ks_bs_chv_ln(bs, -1, 3);
    EXPECT_EQ(spline_knots(bs), (V{-1, -1, 1, 3, 3}));
    ks_db_bs(&bs);

    // A domain of length 1e-20 is only shifted, then the end set to 1.
    bs = make_spline(1, 1, {1e-20, 1.5e-20, 2e-20}, {{0}, {1}, {2}});
    ks_bs_chv_ln01(bs);
    // The middle value is written as a subtraction so that it carries the same rounding as the
    // shifted knot. It is not scaled up to 0.5.
    EXPECT_EQ(spline_knots(bs), (V{0, 1.5e-20 - 1e-20, 1}));
    ks_db_bs(&bs);

    // The point at 0.25 moves to 0.5.
    bs = make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {1, 2}, {3, 0}});
    // This point is (0.5625, 0.75). The unchanged spline would give (1.25, 1) at 0.5, so the check
    // below fails if the call does nothing.
    const V P = deboor(bs, 0.25);
    ks_bs_s_to_t(bs, 0.25, 0.5);
    const V Q = deboor(bs, 0.5);
    EXPECT_NEAR(P[0], Q[0], 1e-12);
    EXPECT_NEAR(P[1], Q[1], 1e-12);
    const auto before = control_points(bs);
    ks_bs_s_to_t(bs, 0.0, 0.5); // no finite factor: nothing
    EXPECT_EQ(control_points(bs), before);
    ks_db_bs(&bs);
    // Null splines must be accepted without effect by all three functions; there is no return
    // value to check.
    ks_bs_chv_ln01(nullptr);
    ks_bs_chv_ln(nullptr, 0, 1);
    ks_bs_s_to_t(nullptr, 0.2, 0.3);
}

TEST_F(SplineCompat, ImproveRemovesASuperfluousKnotAndKeepsTheCurve)
{
    // t^2 on [0, 1] with a needless knot at 0.5: the blossom t1 t2 gives the
    // control points 0, 0, 0.5, 1.  A simple knot is no full-multiplicity
    // knot, so only the removal acts: one span with 0, 0, 1 remains.
    ks_spline *bs = make_spline(1, 2, {0, 0, 0.5, 1, 1}, {{0}, {0}, {0.5}, {1}});
    rma_improve_bs(bs, 0, 1, 1, KS_tol_knot);
    EXPECT_EQ(spline_knots(bs), (V{0, 0, 1, 1}));
    const std::vector<std::vector<double>> expect{{0}, {0}, {1}};
    const auto p = control_points(bs);
    // This stops the test on a wrong number of points, since the loop below uses the same index in
    // both lists.
    ASSERT_EQ(p.size(), expect.size());
    for (size_t i = 0; i < p.size(); ++i)
        EXPECT_NEAR(p[i][0], expect[i][0], 1e-14) << i;
    rma_improve_bs(nullptr, 0, 1, 0, KS_tol_knot);
    ks_db_bs(&bs);
}

} // namespace
