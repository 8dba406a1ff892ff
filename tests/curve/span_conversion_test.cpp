// One span of a spline as a Bezier spline and in power form, checked against
// the span evaluator of the source spline.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/span_conversion.h"
#include "eval/curve_eval.h"
#include "ks_test.h"
#include "object/spline_record.h"
#include "object/temp_pools.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

namespace {

// Control values of a one-span spline as homogeneous rows (weight last when
// rational).
std::vector<std::vector<double>> homogeneous_rows(const ks_spline *bs)
{
    std::vector<std::vector<double>> rows;
    ks_cnode *c = bs->node0;
    for (int i = 0; i <= bs->m; ++i, c = c->next) {
        std::vector<double> r(c->Pw, c->Pw + KS_BS_DIMH(bs));
        if (bs->rat == 1)
            for (int e = 0; e < bs->dim; ++e)
                r[e] *= r[bs->dim];
        rows.push_back(r);
    }
    return rows;
}

// Point of a Bezier span at u in [0, 1] by de Casteljau (Euclidean).
std::vector<double> bezier_point(const ks_spline *bez, double u)
{
    std::vector<std::vector<double>> r = homogeneous_rows(bez);
    for (int s = 1; s <= bez->m; ++s)
        for (int i = 0; i + s <= bez->m; ++i)
            for (size_t e = 0; e < r[i].size(); ++e)
                r[i][e] = (1.0 - u) * r[i][e] + u * r[i + 1][e];
    std::vector<double> p(r[0].begin(), r[0].begin() + bez->dim);
    if (bez->rat)
        for (auto &x : p)
            x /= r[0][bez->dim];
    return p;
}

// Point of a power-form span at u in [0, 1] by Horner (Euclidean).
std::vector<double> power_point(const ks_spline *pw, double u)
{
    const std::vector<std::vector<double>> c = homogeneous_rows(pw);
    std::vector<double> acc(c[0].size(), 0.0);
    for (int k = pw->m; k >= 0; --k)
        for (size_t e = 0; e < acc.size(); ++e)
            acc[e] = acc[e] * u + c[k][e];
    std::vector<double> p(acc.begin(), acc.begin() + pw->dim);
    if (pw->rat)
        for (auto &x : p)
            x /= acc[pw->dim];
    return p;
}

std::vector<double> source_point(ks_spline *bs, double t)
{
    std::vector<double> p(bs->dim);
    EXPECT_EQ(ks_eval_span_0(t, bs, p.data()), 0);
    return p;
}

// A clamped cubic with three spans, a double interior knot and an unclamped
// start, stored in the given rational form.
ks_spline *test_cubic(int rat)
{
    const std::vector<double> knots{-2, -1, 0, 1, 3, 3, 4, 5, 5};
    std::vector<std::vector<double>> pts{{0, 0, 1}, {1, 2, 2},   {3, 2, 0.5}, {4, -1, 1},
                                         {6, 0, 3}, {7, 2, 1.5}, {9, 1, 1}};
    for (auto &p : pts) {
        if (rat == 0)
            p.pop_back();
        else if (rat == -1)
            for (int e = 0; e < 2; ++e)
                p[e] *= p[2];
    }
    // Knots t(-2) .. t(n+2): n = 9 - 5 = 4 spans, the one at node 2 empty.
    return make_spline(2, 3, knots, pts, rat);
}

} // namespace

TEST(SpanConversion, BezierAndPowerFormsReproduceEverySpan)
{
    for (int rat : {0, 1, -1}) {
        SplinePtr bs(test_cubic(rat));
        ks_spline *bez = nullptr;
        ks_spline *pw = nullptr;
        for (int k = 0; k < bs->n; ++k) {
            ks_cnode *span = node_at(bs.get(), k);
            if (span->t == span->next->t)
                continue;
            bs->node = span;
            const double a = *span->t, b = *span->next->t;
            bez = ks_bs_sp_to_Bez(bs.get(), bez);
            ASSERT_NE(bez, nullptr) << rat << " " << k;
            EXPECT_EQ(bez->rat, rat);
            EXPECT_EQ(*bez->node0->t, a);
            EXPECT_EQ(*bez->noden->t, b);
            EXPECT_EQ(bez->node, bez->node0);
            int err = 7;
            pw = ks_bs_sp_to_pow(bs.get(), pw, &err);
            ASSERT_NE(pw, nullptr);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(pw->ctype, KS_POWER);
            EXPECT_EQ(pw->rat, rat ? -1 : 0);
            EXPECT_EQ(*pw->node0->t, a);
            for (double u : {0.0, 0.2, 0.5, 0.9, 1.0}) {
                const std::vector<double> ref = source_point(bs.get(), a + (b - a) * u);
                const std::vector<double> p = bezier_point(bez, u);
                const std::vector<double> q = power_point(pw, u);
                for (int e = 0; e < 2; ++e) {
                    EXPECT_NEAR(p[e], ref[e], 1e-13) << rat << " " << k << " " << u;
                    EXPECT_NEAR(q[e], ref[e], 1e-13) << rat << " " << k << " " << u;
                }
            }
            // The source is left alone.
            EXPECT_EQ(bs->node, span);
            EXPECT_EQ(bs->rat, rat);
        }
        ks_Bez_ret(&bez);
        ks_Bez_ret(&pw);
    }
}

TEST(SpanConversion, PowerCoefficientsOfALine)
{
    SplinePtr bs(make_spline(2, 1, {2, 4}, {{1, 1}, {5, 3}}));
    ks_spline *pw = ks_bs_sp_to_pow(bs.get(), nullptr, nullptr);
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(pw->node0->Pw[0], 1.0);
    EXPECT_EQ(pw->node0->Pw[1], 1.0);
    EXPECT_EQ(pw->node0->next->Pw[0], 4.0);
    EXPECT_EQ(pw->node0->next->Pw[1], 2.0);
    ks_Bez_ret(&pw);
}

TEST(SpanConversion, SpansThatCannotBeConverted)
{
    SplinePtr bs(test_cubic(0));
    EXPECT_EQ(ks_bs_sp_to_Bez(nullptr, nullptr), nullptr);
    EXPECT_EQ(ks_bs_sp_to_pow(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(ks_bs_Bez_to_pow(nullptr), nullptr);

    // An empty span, the cursor on the end node, and no cursor.
    bs->node = node_at(bs.get(), 2);
    ASSERT_EQ(bs->node->t, bs->node->next->t);
    EXPECT_EQ(ks_bs_sp_to_Bez(bs.get(), nullptr), nullptr);
    bs->node = bs->noden;
    EXPECT_EQ(ks_bs_sp_to_Bez(bs.get(), nullptr), nullptr);
    bs->node = nullptr;
    EXPECT_EQ(ks_bs_sp_to_Bez(bs.get(), nullptr), nullptr);

    // A record of another degree is refused rather than overrun.
    bs->node = bs->node0;
    ks_spline *quad = ks_Bez_get(2, 0, 0, 2);
    EXPECT_EQ(ks_bs_sp_to_Bez(bs.get(), quad), nullptr);
    ks_Bez_ret(&quad);
}

TEST(SpanConversion, MemoryIsBalanced)
{
    KsCountingMemory mem;
    {
        SplinePtr bs(test_cubic(1));
        bs->node = bs->node0;
        int err = 0;
        ks_spline *pw = ks_bs_sp_to_pow(bs.get(), nullptr, &err);
        bs->node = node_at(bs.get(), 3);
        pw = ks_bs_sp_to_pow(bs.get(), pw, &err);
        ks_Bez_ret(&pw);
    }
    EXPECT_GT(mem.allocations(), 0);
    EXPECT_EQ(mem.allocations(), mem.frees());
}
