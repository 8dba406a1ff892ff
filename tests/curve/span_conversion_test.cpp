// One span of a spline as a Bezier spline and in power form, checked against
// the span evaluator of the source spline.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "eval/span_conversion.h"
#include "eval/curve_eval.h"
#include "ks_test.h"
#include "object/spline/spline_record.h"
#include "object/model/temp_pools.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

namespace {

// Control values of a one-span spline as homogeneous rows (weight last when
// rational).
std::vector<std::vector<double>> homogeneous_rows(const ks_spline *bs)
{
    // Returns fresh copies, so callers may overwrite the rows without touching the spline. Only
    // rat 1 needs work, since it stores Euclidean points beside their weight: (3, 2, 0.5) becomes
    // (1.5, 1, 0.5). Forms 0 and -1 pass through as stored.
    std::vector<std::vector<double>> rows;
    ks_cnode *c = bs->node0;
    // The walk takes m + 1 nodes, which is the full set of points only when the spline has one
    // span; on a longer spline it would return just the points of the first span.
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
    // Interpolating homogeneous rows keeps a rational span exact, because numerator and weight are
    // both polynomials in u. The division by the weight therefore waits until the last step.
    std::vector<std::vector<double>> r = homogeneous_rows(bez);
    // The triangle is folded in place: row i takes its new value from rows i and i + 1 of the step
    // before, so i has to rise. For the values 0, 1, 4 at u = 0.5 the first step gives 0.5 and
    // 2.5, and the second leaves 1.5 in row 0.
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
    // The rows are polynomial coefficients here, node k holding that of u^k. Converted spans carry
    // rat 0 or -1, so homogeneous_rows hands them over unscaled.
    const std::vector<std::vector<double>> c = homogeneous_rows(pw);
    std::vector<double> acc(c[0].size(), 0.0);
    // Starts at the highest power, so the zero accumulator adds nothing to the first coefficient.
    // The weight runs through the same recurrence as the coordinates and divides them afterwards.
    for (int k = pw->m; k >= 0; --k)
        for (size_t e = 0; e < acc.size(); ++e)
            acc[e] = acc[e] * u + c[k][e];
    std::vector<double> p(acc.begin(), acc.begin() + pw->dim);
    if (pw->rat)
        for (auto &x : p)
            x /= acc[pw->dim];
    return p;
}

// Reference value for the conversions. The span is not an argument: callers put the cursor
// bs->node on it first, and t is then taken inside that span. EXPECT is used because the fatal
// ASSERT macros of the test library need a function returning void.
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
    // With m = 3 node k holds knots[k + 2], so the nodes sit at 0, 1, 3, 3, 4 and the knots on
    // either side lie outside the domain. The non-empty spans are [0, 1], [1, 3] and [3, 4].
    const std::vector<double> knots{-2, -1, 0, 1, 3, 3, 4, 5, 5};
    // The table is Euclidean with the weight last, and there are n + m = 7 points for the 4 spans.
    std::vector<std::vector<double>> pts{{0, 0, 1}, {1, 2, 2},   {3, 2, 0.5}, {4, -1, 1},
                                         {6, 0, 3}, {7, 2, 1.5}, {9, 1, 1}};
    // Brings the table into the requested storage: the weight is dropped for 0, kept beside the
    // point for 1, and multiplied into the coordinates for -1. The plain spline is thus another
    // curve, while 1 and -1 describe the same one.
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

// Runs all three storage forms over the spans of one spline and compares both conversions with the
// evaluator at five parameters per span.
TEST(SpanConversion, BezierAndPowerFormsReproduceEverySpan)
{
    for (int rat : {0, 1, -1}) {
        SplinePtr bs(test_cubic(rat));
        // Both records start null, so the first conversion creates them; later spans pass the same
        // record back in to be overwritten. That is why they are released once, after the span
        // loop.
        ks_spline *bez = nullptr;
        ks_spline *pw = nullptr;
        for (int k = 0; k < bs->n; ++k) {
            ks_cnode *span = node_at(bs.get(), k);
            // This compares addresses, not values: equal neighbouring knots share one stored
            // double. An empty span has no parameter range to map to [0, 1].
            if (span->t == span->next->t)
                continue;
            // The cursor selects the span to convert, and source_point reads it again below, so it
            // must stay here until the samples are done.
            bs->node = span;
            const double a = *span->t, b = *span->next->t;
            bez = ks_bs_sp_to_Bez(bs.get(), bez);
            ASSERT_NE(bez, nullptr) << rat << " " << k;
            // Extraction keeps the storage form of the source, so bezier_point can rely on
            // bez->rat to decide whether the weight still has to be multiplied in.
            EXPECT_EQ(bez->rat, rat);
            EXPECT_EQ(*bez->node0->t, a);
            EXPECT_EQ(*bez->noden->t, b);
            EXPECT_EQ(bez->node, bez->node0);
            // A start value other than 0 shows that success writes the error code and does not
            // merely leave it.
            int err = 7;
            pw = ks_bs_sp_to_pow(bs.get(), pw, &err);
            ASSERT_NE(pw, nullptr);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(pw->ctype, KS_POWER);
            // Power coefficients of a rational span exist only for the homogeneous coordinates, so
            // a rat 1 source also ends up as -1.
            EXPECT_EQ(pw->rat, rat ? -1 : 0);
            EXPECT_EQ(*pw->node0->t, a);
            for (double u : {0.0, 0.2, 0.5, 0.9, 1.0}) {
                // Both results live on u in [0, 1] while the source uses its own parameter: on the
                // span [1, 3], u = 0.2 stands for t = 1.4.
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
            // The power form switches to homogeneous coordinates, but that must happen in the
            // result and never in the stored points of the source.
            EXPECT_EQ(bs->rat, rat);
        }
        ks_Bez_ret(&bez);
        ks_Bez_ret(&pw);
    }
}

// The coefficients belong to u, not to the knot parameter: the first is P0 = (1, 1) and the second
// P1 - P0 = (4, 2). Taken per unit of t on [2, 4], the second would be (2, 1). Small integers make
// exact comparison possible.
TEST(SpanConversion, PowerCoefficientsOfALine)
{
    SplinePtr bs(make_spline(2, 1, {2, 4}, {{1, 1}, {5, 3}}));
    // Null for the record asks for a new one, and null for the error code is accepted when the
    // caller does not want it.
    ks_spline *pw = ks_bs_sp_to_pow(bs.get(), nullptr, nullptr);
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(pw->node0->Pw[0], 1.0);
    EXPECT_EQ(pw->node0->Pw[1], 1.0);
    EXPECT_EQ(pw->node0->next->Pw[0], 4.0);
    EXPECT_EQ(pw->node0->next->Pw[1], 2.0);
    ks_Bez_ret(&pw);
}

// Each refusal shows up as a null result. The cursor is moved between the calls because it alone
// tells which span is meant.
TEST(SpanConversion, SpansThatCannotBeConverted)
{
    SplinePtr bs(test_cubic(0));
    EXPECT_EQ(ks_bs_sp_to_Bez(nullptr, nullptr), nullptr);
    EXPECT_EQ(ks_bs_sp_to_pow(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(ks_bs_Bez_to_pow(nullptr), nullptr);

    // An empty span, the cursor on the end node, and no cursor.
    bs->node = node_at(bs.get(), 2);
    // Guards the test itself: if the fixture's knots changed and node 2 no longer began an empty
    // span, the next check would prove nothing.
    ASSERT_EQ(bs->node->t, bs->node->next->t);
    EXPECT_EQ(ks_bs_sp_to_Bez(bs.get(), nullptr), nullptr);
    // The end node closes the last span and starts none, so there is nothing to extract from it.
    bs->node = bs->noden;
    EXPECT_EQ(ks_bs_sp_to_Bez(bs.get(), nullptr), nullptr);
    bs->node = nullptr;
    EXPECT_EQ(ks_bs_sp_to_Bez(bs.get(), nullptr), nullptr);

    // A record of another degree is refused rather than overrun.
    bs->node = bs->node0;
    // A quadratic record has room for three points while a cubic span needs four. Refusal leaves
    // the record with the caller, who still has to release it.
    ks_spline *quad = ks_Bez_get(2, 0, 0, 2);
    EXPECT_EQ(ks_bs_sp_to_Bez(bs.get(), quad), nullptr);
    ks_Bez_ret(&quad);
}

TEST(SpanConversion, MemoryIsBalanced)
{
    // The counter is declared outside the inner block, so the spline is destroyed before the
    // totals are compared.
    KsCountingMemory mem;
    {
        SplinePtr bs(test_cubic(1));
        bs->node = bs->node0;
        int err = 0;
        ks_spline *pw = ks_bs_sp_to_pow(bs.get(), nullptr, &err);
        bs->node = node_at(bs.get(), 3);
        // The second call takes a record that already holds a power form. It has to reuse or
        // replace it without losing a block, which the balance below would reveal.
        pw = ks_bs_sp_to_pow(bs.get(), pw, &err);
        ks_Bez_ret(&pw);
    }
    // Without this check a hook that saw no traffic at all would pass the equality with 0 and 0.
    EXPECT_GT(mem.allocations(), 0);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

namespace {

// A one-span spline of degree m = coefs.size() - 1 on [t0, t1] holding the
// given rows (dimh doubles each) as its control values.
ks_spline *one_span(int dim, int rat, int ctype, double t0, double t1,
                    const std::vector<std::vector<double>> &rows)
{
    // One clamped span needs m copies of each end knot: four rows on [0, 2] give degree 3 and the
    // knots 0, 0, 0, 2, 2, 2. With t0 equal to t1 the same steps produce an empty span.
    const int m = static_cast<int>(rows.size()) - 1;
    std::vector<double> knots(static_cast<size_t>(m), t0);
    knots.insert(knots.end(), static_cast<size_t>(m), t1);
    std::vector<double> flat;
    for (const auto &r : rows)
        flat.insert(flat.end(), r.begin(), r.end());
    return make_spline(dim, m, rat, 0, knots, flat, ctype);
}

// Homogeneous value of sum c_j x^j (Horner) from the stored rows.
std::vector<double> horner(const std::vector<std::vector<double>> &c, double x)
{
    // Works on bare rows and does not divide by the weight, so weights can be compared as one more
    // coordinate.
    std::vector<double> acc(c[0].size(), 0.0);
    // The test runs before the decrement, so the unsigned index visits size - 1 down to 0 and the
    // loop ends without using a wrapped value.
    for (size_t k = c.size(); k-- > 0;)
        for (size_t e = 0; e < acc.size(); ++e)
            acc[e] = acc[e] * x + c[k][e];
    return acc;
}

// A random spline of degree m, n spans, with knots of random multiplicity
// (at most m, so every span is continuous), unclamped ends, weights in
// [0.5, 2] when rational, stored in the form rat.
ks_spline *random_spline(std::mt19937 &gen, int m, int n, int rat)
{
    std::uniform_real_distribution<double> step(0.25, 2.0), coord(-5.0, 5.0), weight(0.5, 2.0);
    std::uniform_int_distribution<int> mult(1, m);
    std::vector<double> knots;
    double t = -3.0;
    // A spline of n spans needs n + 2m - 1 knots, for example 10 for m = 3 and n = 5. The inner
    // loop tests the bound too, because the last group of equal knots may have to be cut short.
    while (static_cast<int>(knots.size()) < n + 2 * m - 1) {
        const int k = mult(gen);
        for (int i = 0; i < k && static_cast<int>(knots.size()) < n + 2 * m - 1; ++i)
            knots.push_back(t);
        t += step(gen);
    }
    std::vector<std::vector<double>> pts;
    for (int i = 0; i < n + m; ++i) {
        // The weight is drawn for plain splines as well, so the generator advances by the same
        // draws whichever form is requested.
        const double w = weight(gen);
        // Braces evaluate the three draws from left to right, which keeps the coordinates
        // reproducible; the order of function arguments would not be fixed.
        std::vector<double> p{coord(gen), coord(gen), coord(gen)};
        if (rat == -1)
            for (auto &x : p)
                x *= w;
        if (rat)
            p.push_back(w);
        pts.push_back(p);
    }
    return make_spline(3, m, knots, pts, rat);
}

} // namespace

// Random splines with multiple knots and unclamped ends: every non-empty span
// extracted as Bezier points (spline and both array forms) reproduces the
// spline's own evaluator.
TEST(SpanConversion, BezierPointsOfRandomSplinesMatchTheEvaluator)
{
    std::mt19937 gen(4102);
    for (int trial = 0; trial < 60; ++trial) {
        // Degree and form both follow from the trial number, so they are tied: degrees 1 and 4
        // come as -1, 2 and 5 as 0, 3 and 6 as 1, with ten trials each. Changing either modulus
        // changes which pairs are covered.
        const int m = 1 + trial % 6;
        const int rat = trial % 3 - 1;
        SplinePtr bs(random_spline(gen, m, 5, rat));
        ASSERT_NE(bs, nullptr);
        const int dimh = KS_BS_DIMH(bs.get());
        ks_spline *bez = nullptr;
        for (int k = 0; k < bs->n; ++k) {
            ks_cnode *span = node_at(bs.get(), k);
            if (span->t == span->next->t)
                continue;
            bs->node = span;
            const double a = *span->t, b = *span->next->t;
            bez = ks_bs_sp_to_Bez(bs.get(), bez);
            ASSERT_NE(bez, nullptr);
            for (double u : {0.0, 0.3, 0.7, 1.0}) {
                const std::vector<double> ref = source_point(bs.get(), a + (b - a) * u);
                const std::vector<double> p = bezier_point(bez, u);
                for (int e = 0; e < 3; ++e)
                    EXPECT_NEAR(p[e], ref[e], 1e-12 * (1 + std::fabs(ref[e])))
                        << trial << " " << k << " " << u;
            }
            // Both array forms give the spline's points exactly.
            std::vector<double> flat(static_cast<size_t>((m + 1) * dimh), -99.0);
            // The fill value differs from the coordinates and weights the generator can produce,
            // so a slot left unwritten fails the comparison.
            std::vector<std::vector<double>> own(static_cast<size_t>(m + 1),
                                                 std::vector<double>(dimh, -99.0));
            // Row pointers into own, valid because own is not resized after this point.
            std::vector<double *> rows;
            for (auto &r : own)
                rows.push_back(r.data());
            // The last argument tells how the untyped target is read: 0 means one block with point
            // i at i * dimh, 1 means an array of row pointers.
            EXPECT_EQ(ks_bs_sp_to_Bez_ary(bs.get(), flat.data(), 0), 0);
            EXPECT_EQ(ks_bs_sp_to_Bez_ary(bs.get(), rows.data(), 1), 0);
            const std::vector<std::vector<double>> want = control_points(bez);
            for (int i = 0; i <= m; ++i)
                for (int e = 0; e < dimh; ++e) {
                    // Equality is exact because all three outputs are expected to hold the same
                    // numbers in the storage form of the source, with no conversion between them.
                    EXPECT_EQ(flat[static_cast<size_t>(i * dimh + e)], want[i][e]);
                    EXPECT_EQ(own[i][e], want[i][e]);
                }
        }
        ks_Bez_ret(&bez);
    }
}

// Bezier to power and back returns the Bezier points (in Euclidean form) for
// every degree and rational form; the special form is then reclassified.
TEST(SpanConversion, PowerToBezierUndoesBezierToPower)
{
    std::mt19937 gen(17);
    struct Case {
        int m;
        int ctype;
        int want_ctype;
    };
    // Every degree starts from a general Bezier tag. Only degrees 1 and 2 are expected to come
    // back under a more specific one; the cubics and the quintic return to 0.
    const Case cases[] = {{1, KS_BEZIER, KS_LINE},        {2, KS_BEZIER, KS_PARABOLA},
                          {3, KS_BEZIER, 0},              {3, KS_BEZIER01, 0},
                          {5, KS_BEZIER, 0},              {1, KS_BEZIER01, KS_LINE}};
    for (const Case &c : cases)
        for (int rat : {0, 1, -1}) {
            SplinePtr bs(random_spline(gen, c.m, 6, rat));
            // The first non-empty span (six spans hold at least two).
            bs->node = bs->node0;
            // The loop has no end test and relies on the knot counts: six spans have seven node
            // knots, and a knot repeats at most m times, here at most 5. A degree above 6 would
            // need more spans.
            while (bs->node->t == bs->node->next->t)
                bs->node = bs->node->next;
            // The record is made beforehand so that it carries the chosen tag; extraction fills it
            // and returns the same pointer.
            ks_spline *bez = ks_Bez_get(c.m, rat, c.ctype, 3);
            ASSERT_EQ(ks_bs_sp_to_Bez(bs.get(), bez), bez) << c.m << " " << rat;
            // The expected points in Euclidean form, weight last.
            std::vector<std::vector<double>> want = homogeneous_rows(bez);
            // Dividing by the weight, which stays in r[3], gives one expected form for both
            // rational storages, matching the rat 1 that the way back delivers.
            for (auto &r : want)
                if (rat)
                    for (int e = 0; e < 3; ++e)
                        r[e] /= r[3];
            ASSERT_EQ(ks_bs_Bez_to_pow(bez), bez);
            EXPECT_EQ(bez->ctype, c.ctype == KS_BEZIER01 ? KS_POWER01 : KS_POWER);
            EXPECT_EQ(bez->rat, rat ? -1 : 0);
            ASSERT_EQ(ks_bs_pow_to_Bez(bez), bez);
            EXPECT_EQ(bez->rat, rat ? 1 : 0);
            EXPECT_EQ(bez->form, -2);
            // A rational quadratic with unequal weights is a conic section.
            if (!(rat && c.m == 2)) {
                EXPECT_EQ(bez->ctype, c.want_ctype) << c.m << " " << rat;
            }
            const std::vector<std::vector<double>> got = control_points(bez);
            for (int i = 0; i <= c.m; ++i)
                for (size_t e = 0; e < want[i].size(); ++e)
                    EXPECT_NEAR(got[i][e], want[i][e], 1e-12 * (1 + std::fabs(want[i][e])))
                        << c.m << " " << rat << " " << i;
            ks_Bez_ret(&bez);
        }
}

// The values are short binary fractions: the second coefficient is (4.25, 6.75), and adding (1.25,
// -3) gives (5.5, 3.75) without rounding. Hence the exact comparison.
TEST(SpanConversion, PowerCoefficientsOfALineGoBackToItsPoints)
{
    SplinePtr bs(make_spline(2, 1, {2, 4}, {{1.25, -3}, {5.5, 3.75}}));
    ks_spline *pw = ks_bs_sp_to_pow(bs.get(), nullptr, nullptr);
    ASSERT_NE(pw, nullptr);
    ASSERT_EQ(ks_bs_pow_to_Bez(pw), pw);
    EXPECT_EQ(pw->ctype, KS_LINE);
    EXPECT_EQ(control_points(pw), control_points(bs.get()));
    ks_Bez_ret(&pw);
}

TEST(SpanConversion, CircularArcComesBackAsAnEllipticSpan)
{
    // A quarter of the unit circle from (1, 0) to (0, 1), with the middle weight cos 45 degrees.
    // The weight squared, 0.5, is below the product 1 of the end weights, which is the condition
    // for an ellipse among the conics.
    const double w = std::sqrt(0.5);
    SplinePtr bs(make_spline(2, 2, {0, 0, 1, 1}, {{1, 0, 1}, {1, 1, w}, {0, 1, 1}}, 1));
    ks_spline *pw = ks_bs_sp_to_pow(bs.get(), nullptr, nullptr);
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(pw->rat, -1);
    // Weight polynomial 1 + 2(w - 1) u + 2(1 - w) u^2.
    EXPECT_NEAR(pw->node0->next->Pw[2], 2 * (w - 1), 1e-15);
    EXPECT_NEAR(pw->node0->next->next->Pw[2], 2 * (1 - w), 1e-15);
    ASSERT_EQ(ks_bs_pow_to_Bez(pw), pw);
    EXPECT_EQ(pw->ctype, KS_ELLIPSE);
    EXPECT_EQ(pw->rat, 1);
    const std::vector<std::vector<double>> got = control_points(pw);
    const std::vector<std::vector<double>> want = control_points(bs.get());
    for (int i = 0; i < 3; ++i)
        for (int e = 0; e < 3; ++e)
            EXPECT_NEAR(got[i][e], want[i][e], 1e-15);
    ks_Bez_ret(&pw);
}

// The worked case: on [0, 2] the normalised coefficients are c_i * 2^i, and
// back again, exactly.
TEST(SpanConversion, PowerInTheSplineParameterOnZeroTwoScalesByPowersOfTwo)
{
    // The expected rows are (1.5, -2), (6, 0.5), (-3, 20) and (16, -8). The span starts at 0, so
    // no shift mixes the coefficients, and scaling by powers of two does not round.
    const std::vector<std::vector<double>> c{{1.5, -2}, {3, 0.25}, {-0.75, 5}, {2, -1}};
    SplinePtr pw(one_span(2, 0, KS_POWER_STD, 0, 2, c));
    ks_bs_pow_std_to_pow(pw.get());
    EXPECT_EQ(pw->ctype, KS_POWER);
    std::vector<std::vector<double>> want = c;
    for (int i = 0; i < 4; ++i)
        for (auto &x : want[i])
            x *= std::ldexp(1.0, i);
    EXPECT_EQ(control_points(pw.get()), want);
    EXPECT_EQ(*pw->node0->t, 0.0);
    EXPECT_EQ(*pw->noden->t, 2.0);
    // The same call goes both ways and picks the direction from the current ctype, so a second
    // call undoes the first.
    ks_bs_pow_std_to_pow(pw.get());
    EXPECT_EQ(pw->ctype, KS_POWER_STD);
    EXPECT_EQ(control_points(pw.get()), c);
}

// On other spans both forms give the same curve: sum c_j t^j equals
// sum c'_j u^j at u = (t - t0) / (t1 - t0), weights included.
TEST(SpanConversion, PowerFormsInBothParametersDescribeOneCurve)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> coef(-3.0, 3.0);
    // The spans cover a start away from 0, a domain that crosses 0, a short span far from 0 and
    // one that ends at 0, so both the shift and the scaling take part.
    const double spans[][2] = {{1, 3}, {-2.5, 0.5}, {10, 10.25}, {-1, 0}};
    for (const auto &sp : spans)
        for (int rat : {0, -1})
            for (int m : {1, 2, 4}) {
                const int dimh = rat ? 3 : 2;
                std::vector<std::vector<double>> c(static_cast<size_t>(m + 1),
                                                   std::vector<double>(dimh));
                for (auto &r : c)
                    for (auto &x : r)
                        x = coef(gen);
                // Column 2 is the weight of these two-dimensional homogeneous rows.
                if (rat)
                    c[0][2] = 40.0; // keeps the weight away from 0
                SplinePtr pw(one_span(2, rat, KS_POWER_STD, sp[0], sp[1], c));
                ks_bs_pow_std_to_pow(pw.get());
                ASSERT_EQ(pw->ctype, KS_POWER);
                const std::vector<std::vector<double>> cu = control_points(pw.get());
                for (double u : {0.0, 0.25, 0.5, 1.0}) {
                    // The original coefficients are evaluated at t and the converted ones at u.
                    // Both sides stay homogeneous, so the weight polynomial is compared directly.
                    const double t = sp[0] + (sp[1] - sp[0]) * u;
                    const std::vector<double> ref = horner(c, t);
                    const std::vector<double> got = horner(cu, u);
                    for (int e = 0; e < dimh; ++e)
                        EXPECT_NEAR(got[e], ref[e], 1e-11 * (1 + std::fabs(ref[e])))
                            << sp[0] << " " << rat << " " << m << " " << u;
                }
                ks_bs_pow_std_to_pow(pw.get());
                ASSERT_EQ(pw->ctype, KS_POWER_STD);
                const std::vector<std::vector<double>> back = control_points(pw.get());
                // Going back divides by powers of the span length, 0.25^4 = 1/256 for degree 4 on
                // the third span, and shifts by t0 = 10. Rounding grows on the way, so the bound
                // is wider than above.
                for (int i = 0; i <= m; ++i)
                    for (int e = 0; e < dimh; ++e)
                        EXPECT_NEAR(back[i][e], c[i][e], 1e-9 * (1 + std::fabs(c[i][e])));
            }
}

TEST(SpanConversion, PowerFormChangeLeavesOtherSplinesAlone)
{
    const std::vector<std::vector<double>> c{{1, 2}, {3, 4}, {5, 6}};
    ks_bs_pow_std_to_pow(nullptr);
    // Another form.
    SplinePtr bez(one_span(2, 0, KS_BEZIER, 0, 2, c));
    // The form change has no result to test here, so an unchanged ctype and unchanged points are
    // what tells that nothing was done.
    ks_bs_pow_std_to_pow(bez.get());
    EXPECT_EQ(bez->ctype, KS_BEZIER);
    EXPECT_EQ(control_points(bez.get()), c);
    // More than one span.
    SplinePtr two(make_spline(2, 2, 0, 0, {0, 0, 1, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8},
                              KS_POWER_STD));
    // Five knots at degree 2 make two spans with four points. The tag alone would qualify this
    // spline, so it is the span count that has to stop the change.
    const std::vector<std::vector<double>> before = control_points(two.get());
    ks_bs_pow_std_to_pow(two.get());
    EXPECT_EQ(two->ctype, KS_POWER_STD);
    EXPECT_EQ(control_points(two.get()), before);
    // An empty span has no normalised parameter: nothing is divided by zero.
    SplinePtr empty(one_span(2, 0, KS_POWER, 1, 1, c));
    ks_bs_pow_std_to_pow(empty.get());
    // The tag must stay as well as the points; switching it alone would make the same numbers mean
    // another polynomial.
    EXPECT_EQ(empty->ctype, KS_POWER);
    EXPECT_EQ(control_points(empty.get()), c);
}

TEST(SpanConversion, ArrayFormRefusals)
{
    // The array form reports refusal with 1. The shared buffer is inspected only at the end, so a
    // write by any of the calls would show.
    std::vector<double> buf(64, -7.0);
    EXPECT_EQ(ks_bs_sp_to_Bez_ary(nullptr, buf.data(), 0), 1);
    SplinePtr bs(test_cubic(1));
    bs->node = bs->node0;
    EXPECT_EQ(ks_bs_sp_to_Bez_ary(bs.get(), nullptr, 0), 1);
    bs->node = bs->noden;
    EXPECT_EQ(ks_bs_sp_to_Bez_ary(bs.get(), buf.data(), 0), 1);
    bs->node = node_at(bs.get(), 2); // empty span
    EXPECT_EQ(ks_bs_sp_to_Bez_ary(bs.get(), buf.data(), 0), 1);
    bs->node = bs->node0;
    // All rows point at the same buffer and only the third is null. Rows 0 and 1 could be written
    // before the gap is met, so the pointers have to be checked before anything is stored.
    std::vector<double *> rows(4, buf.data());
    rows[2] = nullptr;
    EXPECT_EQ(ks_bs_sp_to_Bez_ary(bs.get(), rows.data(), 1), 1);
    for (double x : buf)
        EXPECT_EQ(x, -7.0);
}

// Degree 51 is beyond the flat form's table: refused with nothing written;
// the pointer form takes it.
TEST(SpanConversion, HighDegreeSpansInArrayForm)
{
    const int m = 51;
    std::vector<std::vector<double>> pts;
    // Two spans of degree 51 need n + m = 53 points, which is the m + 2 of the loop.
    for (int i = 0; i < m + 2; ++i)
        pts.push_back({std::sin(0.3 * i), std::cos(0.2 * i)});
    SplinePtr bs(clamped_spline(m, {0, 1, 3}, pts));
    ASSERT_NE(bs, nullptr);
    bs->node = bs->node0->next;
    std::vector<double> flat(static_cast<size_t>(2 * (m + 1)), -7.0);
    EXPECT_EQ(ks_bs_sp_to_Bez_ary(bs.get(), flat.data(), 0), 1);
    for (double x : flat)
        EXPECT_EQ(x, -7.0);

    std::vector<double *> rows;
    // The rows are laid over the buffer the refused call left alone, two doubles apart for the two
    // coordinates.
    for (int i = 0; i <= m; ++i)
        rows.push_back(flat.data() + 2 * i);
    ASSERT_EQ(ks_bs_sp_to_Bez_ary(bs.get(), rows.data(), 1), 0);
    // The points form the Bezier span of [1, 3]: compare with the spline.
    ks_spline *bez = ks_Bez_get(m, 0, 0, 2);
    // The extracted rows are copied into a Bezier record so that bezier_point can evaluate them
    // like any other span.
    ks_cnode *c = bez->node0;
    for (int i = 0; i <= m; ++i, c = c->next)
        for (int e = 0; e < 2; ++e)
            c->Pw[e] = rows[i][e];
    for (double u : {0.0, 0.4, 1.0}) {
        // On [1, 3] the parameter is 1 + 2u, so u = 0.4 is compared at t = 1.8. The wider bound
        // leaves room for rounding over 51 interpolation steps.
        const std::vector<double> ref = source_point(bs.get(), 1 + 2 * u);
        const std::vector<double> p = bezier_point(bez, u);
        for (int e = 0; e < 2; ++e)
            EXPECT_NEAR(p[e], ref[e], 1e-9) << u;
    }
    ks_Bez_ret(&bez);
}

TEST(SpanConversion, ExtractionRefusesRecordsOfAnotherShape)
{
    SplinePtr bs(test_cubic(1));
    bs->node = bs->node0;
    // Each record has the right degree and differs in one respect: no weight, one coordinate too
    // many, or a second span.
    ks_spline *flat2 = ks_Bez_get(3, 0, 0, 2); // no room for the weight
    ks_spline *dim3 = ks_Bez_get(3, 1, 0, 3);
    SplinePtr two_spans(make_spline(2, 3, 1, 0, {0, 0, 0, 1, 2, 2, 2},
                                    std::vector<double>(15, 1.0)));
    EXPECT_EQ(ks_bs_sp_to_Bez(bs.get(), flat2), nullptr);
    EXPECT_EQ(ks_bs_sp_to_Bez(bs.get(), dim3), nullptr);
    EXPECT_EQ(ks_bs_sp_to_Bez(bs.get(), two_spans.get()), nullptr);
    EXPECT_EQ(ks_bs_sp_to_pow(bs.get(), flat2, nullptr), nullptr);
    ks_Bez_ret(&flat2);
    ks_Bez_ret(&dim3);

    // A rat 1 record may take a rat -1 span: same storage.
    SplinePtr hom(test_cubic(-1));
    hom->node = hom->node0;
    ks_spline *out = ks_Bez_get(3, 1, 0, 2);
    EXPECT_EQ(ks_bs_sp_to_Bez(hom.get(), out), out);
    // The record takes over the form of the data written into it, here -1, although it was created
    // as 1.
    EXPECT_EQ(out->rat, -1);
    ks_Bez_ret(&out);
}

TEST(SpanConversion, NonFiniteSpansAreRefused)
{
    const double bad[] = {std::nan(""), HUGE_VAL, -HUGE_VAL};
    for (double x : bad) {
        for (int where = 0; where < 3; ++where) {
            // A new spline for each case, since the bad value stays in the record it is written
            // to.
            SplinePtr bs(test_cubic(1));
            bs->node = node_at(bs.get(), 1);
            // Node 1 begins the span [1, 3], which uses the knots of nodes -1 to 4 and the points
            // of nodes 1 to 4, so all three places matter to it. Nodes 2 and 3 share one knot
            // value, so this write also replaces the end of the span.
            if (where == 0)
                *node_at(bs.get(), 3)->t = x; // a knot of the window
            else if (where == 1)
                node_at(bs.get(), 2)->Pw[0] = x;
            else
                node_at(bs.get(), 4)->Pw[2] = x; // a weight
            // Four homogeneous points take 12 doubles; the buffer is larger so that the refusal
            // alone decides what is written.
            std::vector<double> buf(16, -7.0);
            EXPECT_EQ(ks_bs_sp_to_Bez(bs.get(), nullptr), nullptr) << where;
            EXPECT_EQ(ks_bs_sp_to_pow(bs.get(), nullptr, nullptr), nullptr) << where;
            EXPECT_EQ(ks_bs_sp_to_Bez_ary(bs.get(), buf.data(), 0), 1) << where;
            for (double v : buf)
                EXPECT_EQ(v, -7.0);
        }
    }
}

TEST(SpanConversion, TaylorCoefficientsFromDerivatives)
{
    // All derivatives of exp at 0 are 1: the coefficients are 1 / k!.
    std::vector<double> der(8, 1.0), coef(8, -1.0);
    // The third argument is the highest order, so 7 covers eight entries.
    ks_der1_to_pow_1(der.data(), coef.data(), 7);
    double fact = 1.0;
    for (int k = 0; k <= 7; ++k) {
        if (k > 1)
            fact *= k;
        EXPECT_DOUBLE_EQ(coef[k], 1.0 / fact) << k;
    }
    // In place, and nothing at all for m = -1.
    std::vector<double> d{2, 6, 24, 60};
    // Input and output are the same array: 24 / 2! = 12 and 60 / 3! = 10, while the first two
    // entries are divided by 1.
    ks_der1_to_pow_1(d.data(), d.data(), 3);
    EXPECT_EQ(d, (std::vector<double>{2, 6, 12, 10}));
    std::vector<double> untouched(3, -1.0);
    ks_der1_to_pow_1(der.data(), untouched.data(), -1);
    EXPECT_EQ(untouched, std::vector<double>(3, -1.0));
}

TEST(SpanConversion, RefusedAllocationsLeaveNothingBehind)
{
    // Each round lets a later allocation fail, and the first round without a refusal ends the
    // loop. The number of allocations need not be known in advance.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        long refused = 0;
        {
            SplinePtr bs(test_cubic(1));
            bs->node = bs->node0;
            // Armed only after the spline exists, so the refusal falls on the conversion and not
            // on the fixture.
            mem.fail_once(k);
            ks_spline *pw = ks_bs_sp_to_pow(bs.get(), nullptr, nullptr);
            refused = mem.refusals();
            if (refused) {
                EXPECT_EQ(pw, nullptr) << k;
            } else {
                ASSERT_NE(pw, nullptr);
            }
            // Also reached with a null record after a refusal, which the release call has to
            // accept.
            ks_Bez_ret(&pw);
        }
        EXPECT_EQ(mem.allocations(), mem.frees()) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0);
        if (!refused)
            break;
    }
    // The pointer form's knot table of a high degree comes from the hooks.
    const int m = 60;
    std::vector<std::vector<double>> pts;
    for (int i = 0; i < m + 1; ++i)
        pts.push_back({double(i)});
    // One clamped span is already in Bezier form, so the points must come back as the integers 0
    // to 60, without rounding.
    SplinePtr bs(clamped_spline(m, {0, 1}, pts));
    std::vector<double> store(static_cast<size_t>(m + 1), -7.0);
    std::vector<double *> rows;
    for (auto &x : store)
        rows.push_back(&x);
    {
        // Declared after the spline and gone before it is destroyed, so the totals cover only the
        // blocks of the two calls below.
        KsCountingMemory mem;
        mem.fail_once(0);
        EXPECT_EQ(ks_bs_sp_to_Bez_ary(bs.get(), rows.data(), 1), 1);
        EXPECT_EQ(mem.refusals(), 1);
        for (double x : store)
            EXPECT_EQ(x, -7.0);
        // The single refusal is used up, so the same arguments now succeed; the failed call must
        // not have damaged the spline or its cursor.
        EXPECT_EQ(ks_bs_sp_to_Bez_ary(bs.get(), rows.data(), 1), 0);
        EXPECT_EQ(mem.allocations(), mem.frees());
    }
    for (int i = 0; i <= m; ++i)
        EXPECT_EQ(store[i], double(i));
}
