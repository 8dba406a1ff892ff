// Curve span records: their derived forms, their capsule tree and the
// point-on test.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cox_de_boor.h"
#include "curve_intersect/trees/span_record.h"
#include "eval/power_basis.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/point/point_list.h"
#include "spline_fixtures.h"

namespace {

// A one-span Bezier spline over [a, b] of the given points (dim each) and
// weights (empty: plain), stored as rat says (1 or -1 when weighted).
ks_spline *bezier(int dim, const std::vector<std::vector<double>> &P, double a, double b,
                  const std::vector<double> &w = {}, int rat = 0, int ctype = KS_BEZIER)
{
    // The degree is one less than the number of points, so the four points of kCubic give m = 3.
    const int m = static_cast<int>(P.size()) - 1;
    std::vector<double> knots;
    // Each end knot is stored m times, not m + 1. A cubic over [2, 5] therefore gets 2, 2, 2, 5,
    // 5, 5, and both loops must keep to that count or the knots no longer fit the m + 1 points.
    for (int i = 0; i < m; ++i)
        knots.push_back(a);
    for (int i = 0; i < m; ++i)
        knots.push_back(b);
    std::vector<double> pts;
    for (size_t i = 0; i < P.size(); ++i) {
        // With rat -1 the coordinates are stored multiplied by their weight, with rat 1 as they
        // are, and the weight follows them either way. The point (1, 1) of weight r2 becomes (r2,
        // r2, r2) or (1, 1, r2).
        const double wi = w.empty() ? 1.0 : w[i];
        for (int e = 0; e < dim; ++e)
            pts.push_back(rat == -1 ? P[i][static_cast<size_t>(e)] * wi : P[i][static_cast<size_t>(e)]);
        if (!w.empty())
            pts.push_back(wi);
    }
    // Without weights rat is forced to 0, so the points never claim a weight column that was not
    // pushed.
    return make_spline(dim, m, w.empty() ? 0 : rat, 0, knots, pts, ctype);
}

// The point of a one-span spline at x (strictly inside or at the ends), from
// its stored knots and points alone.
std::vector<double> at(const ks_spline *bs, double x)
{
    std::vector<double> flat;
    for (const auto &p : control_points(bs))
        flat.insert(flat.end(), p.begin(), p.end());
    const double a = *bs->node0->t, b = *bs->noden->t;
    // The half-open supports miss the very end: step back a hair.
    const double y = x >= b ? b - 1e-13 * (b - a) : x;
    // This evaluation uses the test's own basis functions, so it can serve as the reference for
    // forms that the library derived.
    return CoxDeBoor(spline_knots(bs), bs->m).point(flat, bs->dim, bs->rat, y);
}

double dist(const std::vector<double> &A, const double *B, int dim)
{
    double s = 0.0;
    for (int i = 0; i < dim; ++i)
        s += (A[static_cast<size_t>(i)] - B[i]) * (A[static_cast<size_t>(i)] - B[i]);
    return std::sqrt(s);
}

// Position of a power-form spline at x.
std::vector<double> pow_at(ks_spline *pw, double x)
{
    std::vector<double> P(static_cast<size_t>(pw->dim));
    // The cell lends P's storage to the evaluator, which writes straight into the returned vector.
    // P has dim entries and no room for a weight, so a rational spline must come back as a plain
    // position.
    ks_cpoint cell{nullptr, nullptr, P.data()};
    EXPECT_EQ(ks_eval_pow(x, 0, pw, &cell), 0);
    return P;
}

const std::vector<std::vector<double>> kCubic = {{0, 0}, {-1, 1}, {2, 1}, {1, 0}};
const double r2 = std::sqrt(0.5);

TEST(SpanRecord, BuiltEmptyAndFreedNullSafe)
{
    // The counter is set up before the first record, so the live() check at the end covers what
    // the test allocates in between.
    KsCountingMemory mem;
    ks_ply *p = ks_bld_ply(3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->dim, 3);
    EXPECT_EQ(p->Bez, nullptr);
    EXPECT_EQ(p->hom, nullptr);
    EXPECT_EQ(p->pow, nullptr);
    EXPECT_EQ(p->tree, nullptr);
    EXPECT_EQ(p->refs, 1);
    // Nothing to derive from.
    EXPECT_EQ(ks_Bez_ply(p), nullptr);
    EXPECT_EQ(ks_Bezh_ply(p), nullptr);
    EXPECT_EQ(ks_pow_ply(p), nullptr);
    const double P[3] = {0, 0, 0};
    double t = -7;
    int err = 5;
    // An empty record counts as "not on the span" without an error, whereas asking it for a tree
    // gives err 1 (see TreeKeptOrHandedOver). Starting err at 5 proves that the call writes the 0.
    EXPECT_EQ(ks_pt_on_ply(p, P, &t, &err), 0);
    EXPECT_EQ(err, 0);
    ks_db_ply(&p);
    EXPECT_EQ(p, nullptr);
    // The first call cleared p, so this one passes the address of a null pointer and the next a
    // null address. Both must do nothing.
    ks_db_ply(&p);
    ks_db_ply(nullptr);
    EXPECT_EQ(ks_Bez_ply(nullptr), nullptr);
    EXPECT_EQ(ks_Bezh_ply(nullptr), nullptr);
    EXPECT_EQ(ks_pow_ply(nullptr), nullptr);
    EXPECT_EQ(ks_tree_ply(nullptr, &err), nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SpanRecord, BezierFromHomogeneousIsACopyOnlyWhenRational)
{
    KsCountingMemory mem;
    {
        ks_ply *p = ks_bld_ply(2);
        p->hom = bezier(2, {{1, 0}, {1, 1}, {0, 1}}, 0, 1, {1, r2, 1}, -1, KS_BEZIER01);
        ks_spline *bez = ks_Bez_ply(p);
        ASSERT_NE(bez, nullptr);
        EXPECT_NE(bez, p->hom);
        EXPECT_EQ(bez->rat, 1);
        // The derived form is kept in the record, so a second request returns the same spline
        // rather than another copy.
        EXPECT_EQ(ks_Bez_ply(p), bez);
        const auto pts = control_points(bez);
        // The middle point is stored as (r2, r2, r2); dividing by its weight must give (1, 1) back
        // with the weight unchanged.
        EXPECT_NEAR(pts[1][0], 1.0, 1e-15);
        EXPECT_NEAR(pts[1][1], 1.0, 1e-15);
        EXPECT_NEAR(pts[1][2], r2, 1e-15);
        ks_db_ply(&p);
    }
    {
        ks_ply *p = ks_bld_ply(2);
        p->hom = bezier(2, kCubic, 0, 1);
        // Without weights the two forms are the same, so one spline serves as both. Freeing the
        // record must then release it once.
        EXPECT_EQ(ks_Bez_ply(p), p->hom);
        ks_db_ply(&p);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SpanRecord, PowerFromBezierDerivesHomogeneousFirst)
{
    KsCountingMemory mem;
    for (int rat : {0, 1}) {
        ks_ply *p = ks_bld_ply(2);
        // The range [2, 4] is neither at zero nor of unit length, so a wrong shift or scale of the
        // parameter in the power form shows up at the samples below.
        p->Bez = rat ? bezier(2, {{1, 0}, {1, 1}, {0, 1}}, 2, 4, {1, r2, 1}, 1) : bezier(2, kCubic, 2, 4);
        ks_spline *pw = ks_pow_ply(p);
        ASSERT_NE(pw, nullptr);
        ASSERT_NE(p->hom, nullptr);
        if (rat) {
            EXPECT_NE(p->hom, p->Bez);
            EXPECT_EQ(p->hom->rat, -1);
            EXPECT_EQ(pw->rat, -1);
        } else {
            EXPECT_EQ(p->hom, p->Bez);
        }
        EXPECT_EQ(pw->ctype, KS_POWER);
        EXPECT_EQ(ks_pow_ply(p), pw);
        for (double x : {2.0, 2.3, 3.0, 3.9}) {
            const auto A = at(p->Bez, x), B = pow_at(pw, x);
            EXPECT_LT(dist(A, B.data(), 2), 1e-12) << rat << " " << x;
        }
        // A record holding only the power form gets its Bezier form back.
        ks_ply *q = ks_bld_ply(2);
        // The power form moves from p to q. Clearing p->pow leaves q as its only owner; otherwise
        // both records would free it.
        q->pow = p->pow;
        p->pow = nullptr;
        ks_spline *bez = ks_Bez_ply(q);
        ASSERT_NE(bez, nullptr);
        EXPECT_EQ(bez->ctype, KS_BEZIER);
        // Only whether the form is rational is compared, since a weighted spline may carry rat 1
        // or -1.
        EXPECT_EQ(bez->rat != 0, rat != 0);
        ASSERT_NE(ks_Bezh_ply(q), nullptr);
        EXPECT_EQ(ks_Bezh_ply(q) == bez, rat == 0);
        for (double x : {2.0, 2.7, 3.5}) {
            // p still owns the Bezier spline that everything came from, which is the reference
            // here, so p is freed only after this loop.
            const auto A = at(p->Bez, x), B = at(bez, x);
            EXPECT_LT(dist(A, B.data(), 2), 1e-12) << rat << " " << x;
        }
        ks_db_ply(&q);
        ks_db_ply(&p);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SpanRecord, TreeKeptOrHandedOver)
{
    KsCountingMemory mem;
    int err = 9;
    ks_ply *p = ks_bld_ply(2);
    p->Bez = bezier(2, kCubic, 0, 1);
    ks_ss_tr *t1 = ks_tree_ply(p, &err);
    EXPECT_EQ(err, 0);
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(p->tree, t1);
    // The record holds the tree it keeps, and that hold is the count of 1.
    EXPECT_EQ(t1->count, 1);
    EXPECT_EQ(t1->t0, 0.0);
    EXPECT_EQ(t1->t1, 1.0);
    EXPECT_EQ(t1->parent, nullptr);
    // The whole span's cap: P0 (-1, 0.5), len 3, rad 0.5.
    EXPECT_NEAR(t1->cap->len, 3.0, 1e-12);
    // The points span x from -1 to 2 and y from 0 to 1, so a cap along y = 0.5 has length 3 and
    // reaches 0.5 to either side.
    EXPECT_NEAR(t1->cap->rad, 0.5, 1e-12);
    EXPECT_EQ(ks_tree_ply(p, &err), t1);
    // Held elsewhere too: freeing the record leaves the tree.
    ++t1->count;
    // Freeing the record gives up its own hold only: the count goes from 2 to 1 and the tree lives
    // on.
    ks_db_ply(&p);
    EXPECT_EQ(t1->count, 1);
    // The last hold is dropped by hand before the tree is freed, which brings it to the count of 0
    // that a handed-over tree has from the start.
    --t1->count;
    ks_db_ss_tr(&t1);
    EXPECT_EQ(t1, nullptr);

    p = ks_bld_ply(2);
    p->Bez = bezier(2, kCubic, 0, 1);
    // With refs at 0 the record keeps no tree. Two calls build two separate trees, and the caller
    // has to free both.
    p->refs = 0;
    ks_ss_tr *a = ks_tree_ply(p, &err);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(p->tree, nullptr);
    EXPECT_EQ(a->count, 0);
    ks_ss_tr *b = ks_tree_ply(p, &err);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    ks_db_ss_tr(&a);
    ks_db_ss_tr(&b);
    // A kept tree with refs dropped to 0 goes to the next caller.
    p->refs = 1;
    ks_ss_tr *c = ks_tree_ply(p, &err);
    p->refs = 0;
    c->count = 0;
    EXPECT_EQ(ks_tree_ply(p, &err), c);
    // The record must forget the tree it hands over, or ks_db_ply below would meet a tree already
    // freed.
    EXPECT_EQ(p->tree, nullptr);
    ks_db_ss_tr(&c);
    ks_db_ply(&p);
    // No form: the tree cannot be built.
    p = ks_bld_ply(2);
    EXPECT_EQ(ks_tree_ply(p, &err), nullptr);
    EXPECT_EQ(err, 1);
    ks_db_ply(&p);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SpanRecord, StraightSpanAnsweredAtTheRoot)
{
    KsCountingMemory mem;
    ks_ply *p = ks_bld_ply(3);
    // Evenly spaced points make x(t) = 3t, so x = 1.5 lies at t = 0.5 and x = 0.3 at t = 0.1.
    p->Bez = bezier(3, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0, 1);
    struct Case {
        double P[3];
        int on;
        double t;
    };
    // The offsets lie on both sides of 1e-6, sideways and past the ends. A point 0.9e-6 beyond x =
    // 3 is still on and answers with the end parameter 1, while 3e-6 beyond is off. For the cases
    // that are off, t is a filler and not compared.
    const Case cases[] = {{{1.5, 0, 0}, 1, 0.5},           {{0.3, 0.5e-6, 0}, 1, 0.1},
                          {{3 + 0.9e-6, 0, 0}, 1, 1.0},     {{0, 0, -0.7e-6}, 1, 0.0},
                          {{1.5, 2e-6, 0}, 0, 0},            {{3 + 3e-6, 0, 0}, 0, 0}};
    for (const Case &cs : cases) {
        double t = -1;
        int err = 7;
        EXPECT_EQ(ks_pt_on_ply(p, cs.P, &t, &err), cs.on) << cs.P[0] << " " << cs.P[1];
        EXPECT_EQ(err, 0);
        if (cs.on) {
            EXPECT_NEAR(t, cs.t, 1e-6);
        }
    }
    ASSERT_NE(p->tree, nullptr);
    // A cap without bend describes the span exactly enough, so the search never had to split it
    // and the root has no children.
    EXPECT_EQ(p->tree->cap->bend, 0.0);
    EXPECT_EQ(p->tree->left, nullptr);
    ks_db_ply(&p);
    EXPECT_EQ(mem.live(), 0u);
}

// Points of curved and rational spans, on them, a hair off and farther off,
// through kept and handed-over trees.
TEST(SpanRecord, PointsOnCurvedSpans)
{
    struct Span {
        int dim;
        std::vector<std::vector<double>> P;
        std::vector<double> w;
        int rat, ctype;
        double a, b;
    };
    const Span spans[] = {
        {2, kCubic, {}, 0, KS_BEZIER, 2, 5},
        {3, {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 1, 2}, {4, 0, 0}}, {}, 0, KS_BEZIER, -1, 1},
        {2, {{1, 0}, {1, 1}, {0, 1}}, {1, r2, 1}, 1, KS_BEZIER01, 0, 1},
        {2, {{1, 0}, {1, 1}, {0, 1}}, {1, r2, 1}, -1, KS_BEZIER, 0, 3},
        {3, {{0, 0, 0}, {1, 1, 1}, {2, 0, 1}, {3, 1, 0}}, {1, 3, 0.5, 1}, 1, KS_BEZIER, 0, 1},
    };
    // keep becomes the record's refs: with 1 the queries on a span share one tree, with 0 the
    // record must hold none afterwards.
    for (int keep : {1, 0}) {
        int idx = 0;
        for (const Span &sp : spans) {
            KsCountingMemory mem;
            ks_ply *p = ks_bld_ply(sp.dim);
            p->refs = keep;
            ks_spline *bs = bezier(sp.dim, sp.P, sp.a, sp.b, sp.w, sp.rat, sp.ctype);
            const double a = *bs->node0->t, b = *bs->noden->t;
            if (sp.rat == -1)
                p->hom = bs;
            else
                p->Bez = bs;
            // Both ends are included, which makes 21 parameters with three offsets each, or 63
            // queries per span.
            for (int k = 0; k <= 20; ++k) {
                const double x = a + (b - a) * k / 20.0;
                const std::vector<double> X = at(bs, x);
                // A direction off the curve: the numeric normal.
                const std::vector<double> Y = at(bs, x < b ? x + 1e-4 * (b - a) : x - 1e-4 * (b - a));
                std::vector<double> T(static_cast<size_t>(sp.dim)), N(static_cast<size_t>(sp.dim), 0.0);
                double tl = 0;
                for (int i = 0; i < sp.dim; ++i) {
                    // T is a short chord standing in for the tangent. At the last parameter the
                    // step goes backwards, which only flips the sign of the normal.
                    T[i] = Y[i] - X[i];
                    tl += T[i] * T[i];
                }
                tl = std::sqrt(tl);
                for (auto &c : T)
                    c /= tl;
                N[0] = -T[1];
                N[1] = T[0];
                // Turning the tangent within the xy plane fails when it runs nearly along z,
                // because the result is close to zero length. The turn is then made in the yz
                // plane: T = (0, 0, 1) gives N = (0, -1, 0).
                if (sp.dim == 3 && std::hypot(N[0], N[1]) < 0.3) {
                    N[0] = 0;
                    N[1] = -T[2];
                    N[2] = T[1];
                }
                const double nl = std::sqrt(N[0] * N[0] + N[1] * N[1] + (sp.dim == 3 ? N[2] * N[2] : 0.0));
                for (auto &c : N)
                    c /= nl;
                // The offsets are on the curve, half of 1e-6 away and twenty times 1e-6 away, so
                // rounding in the approximate normal cannot change the expected answer.
                for (double off : {0.0, 0.5e-6, 20e-6}) {
                    std::vector<double> Q(X);
                    for (int i = 0; i < sp.dim; ++i)
                        Q[i] += off * N[i];
                    double t = -100;
                    int err = 3;
                    const int on = ks_pt_on_ply(p, Q.data(), &t, &err);
                    EXPECT_EQ(err, 0);
                    EXPECT_EQ(on, off < 1e-6 ? 1 : 0) << "span " << idx << " keep " << keep << " x " << x << " off " << off;
                    if (on) {
                        // Where the answer says: within the tolerance of Q.
                        EXPECT_LE(dist(at(bs, t), Q.data(), sp.dim), KS_tol_dist * 1.0001)
                            << "span " << idx << " x " << x;
                        EXPECT_NEAR(t, x, 1e-4 * (b - a));
                    }
                }
            }
            if (keep) {
                ASSERT_NE(p->tree, nullptr);
                // These spans are curved, so a kept tree must show that the search went below its
                // root.
                EXPECT_NE(p->tree->left, nullptr) << idx;
            } else {
                EXPECT_EQ(p->tree, nullptr);
            }
            // The test frees bs itself, so it is taken out of the record first. Both slots are
            // checked because a plain spline can sit in hom and Bez at once.
            if (p->hom == bs)
                p->hom = nullptr;
            if (p->Bez == bs)
                p->Bez = nullptr;
            ks_db_ply(&p);
            ks_spline *own = bs;
            ks_db_bs(&own);
            EXPECT_EQ(mem.live(), 0u) << idx;
            ++idx;
        }
    }
}

TEST(SpanRecord, PointNearTheEndIsFound)
{
    ks_ply *p = ks_bld_ply(2);
    p->Bez = bezier(2, kCubic, 2, 5);
    // Beyond the end along the end tangent (from (2, 1) to (1, 0)).
    const double e = 0.9e-6 * r2;
    // The end tangent points along (-1, -1), so moving e = 0.9e-6 * r2 in each coordinate puts P
    // 0.9e-6 from the end (1, 0).
    const double P[2] = {1 - e, -e};
    double t = 0;
    int err = 0;
    EXPECT_EQ(ks_pt_on_ply(p, P, &t, &err), 1);
    EXPECT_EQ(err, 0);
    // The answer is in the span's own range [2, 5], so the nearest point, the end, is 5 and not 1.
    EXPECT_NEAR(t, 5.0, 1e-6);
    // Twice the tolerance away it is not.
    const double Q[2] = {1 - 2 * e, -2 * e};
    EXPECT_EQ(ks_pt_on_ply(p, Q, &t, &err), 0);
    // Inside the hull's box but off the curve.
    const double C[2] = {0.5, 0.3};
    EXPECT_EQ(ks_pt_on_ply(p, C, &t, &err), 0);
    EXPECT_EQ(err, 0);
    ks_db_ply(&p);
}

// Every refused allocation either leaves the answer right or is reported;
// a refusal never reads as "not on the span", and nothing leaks.
TEST(SpanRecord, RefusedAllocationsAreReported)
{
    for (int rat : {0, 1}) {
        for (int keep : {1, 0}) {
            for (long k = 0;; ++k) {
                KsCountingMemory mem;
                ks_spline *bs = rat ? bezier(3, {{0, 0, 0}, {1, 1, 1}, {2, 0, 1}, {3, 1, 0}}, 0, 1, {1, 3, 0.5, 1}, 1)
                                    : bezier(3, {{0, 0, 0}, {1, 1, 1}, {2, 0, 1}, {3, 1, 0}}, 0, 1);
                // The point, the spline and the record are all made before the refusal is armed,
                // so only allocations inside the search can be refused.
                const std::vector<double> X = at(bs, 0.37);
                ks_ply *p = ks_bld_ply(3);
                p->Bez = bs;
                p->refs = keep;
                mem.fail_once(k);
                double t = -1;
                int err = 0;
                const int on = ks_pt_on_ply(p, X.data(), &t, &err);
                // This is taken from the first search alone, since it decides both whether an
                // error was justified and whether the loop may stop.
                const bool refused = mem.refusals() != 0;
                // A refusal with err 0 is accepted as long as the search still finds the point at
                // its parameter.
                if (err == 0) {
                    EXPECT_EQ(on, 1) << rat << " " << keep << " " << k;
                    EXPECT_NEAR(t, 0.37, 1e-5);
                } else {
                    EXPECT_EQ(on, 0);
                    EXPECT_TRUE(err == 1 || err == 2) << err;
                    EXPECT_TRUE(refused);
                }
                // A kept tree stays whole: a second search still answers.
                if (keep && p->tree) {
                    // Refusals are switched off here, so a failure of the second search could only
                    // come from what the first one left in the tree.
                    mem.fail_once(-1);
                    int err2 = 0;
                    EXPECT_EQ(ks_pt_on_ply(p, X.data(), &t, &err2), 1) << rat << " " << k;
                    EXPECT_EQ(err2, 0);
                }
                ks_db_ply(&p);
                EXPECT_EQ(mem.live(), 0u) << rat << " " << keep << " " << k;
                // A run without a refusal means k has passed the last allocation of the search.
                // This is the loop's only way out.
                if (!refused)
                    break;
            }
        }
    }
}

} // namespace
