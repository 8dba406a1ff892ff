// Fractional linear changes of parameter and end weights: the point set and
// the domain stay, the weights change.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/forms/spline_reparam.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "ks_test.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

namespace {

using V = std::vector<double>;

using Spline = SplinePtr;

V at(ks_spline *bs, double t)
{
    V P(static_cast<size_t>(bs->dim));
    EXPECT_GE(ks_eval1_0(t, bs, P.data()), 0);
    return P;
}

double dist(const V &a, const V &b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

V weights(const ks_spline *bs)
{
    V w;
    for (const ks_cnode *c = bs->node0; c; c = c->next)
        w.push_back(c->Pw[bs->dim]);
    return w;
}

// The old parameter of the point found at s after the change with factor x
// on [a, b].
double old_parameter(double s, double x, double a, double b)
{
    const double q = (s - a) / (b - a);
    return a + (b - a) * (x * q / (1.0 - q + q * x));
}

// A cubic over [1, 3] with a simple and a double interior knot.
Spline cubic(int rat)
{
    const std::vector<V> pts = {{0, 0, 1}, {1, 2, 2}, {2, -1, 0.5}, {4, 1, 1.5},
                                {5, 3, 1},  {7, 0, 2}, {8, 2, 1}};
    std::vector<V> stored;
    for (const V &p : pts) {
        if (rat == 0)
            stored.push_back({p[0], p[1]});
        else if (rat == 1)
            stored.push_back(p);
        else
            stored.push_back({p[0] * p[2], p[1] * p[2], p[2]});
    }
    return Spline(make_spline(2, 3, {1, 1, 1, 1.5, 2.2, 2.2, 3, 3, 3}, stored, rat));
}

TEST(SplineReparam, FactorChangesParametersNotPoints)
{
    for (int rat : {0, 1, -1}) {
        for (double x : {0.3, 1.0, 2.5}) {
            Spline before = cubic(rat);
            Spline after = cubic(rat);
            ASSERT_EQ(ks_bs_chv_fln(after.get(), x), 1);
            EXPECT_EQ(after->rat, rat == -1 ? -1 : 1);
            EXPECT_EQ(*after->node0->t, 1.0);
            EXPECT_EQ(*after->noden->t, 3.0);
            for (double s : {1.0, 1.2, 1.5, 1.9, 2.2, 2.7, 3.0}) {
                EXPECT_LT(dist(at(after.get(), s), at(before.get(), old_parameter(s, x, 1, 3))),
                          1e-12)
                    << "rat " << rat << " x " << x << " s " << s;
            }
        }
    }
}

TEST(SplineReparam, UnitFactorOnlyMakesRational)
{
    Spline bs = cubic(0);
    const std::vector<double> knots = spline_knots(bs.get());
    ASSERT_EQ(ks_bs_chv_fln(bs.get(), 1.0), 1);
    EXPECT_EQ(bs->rat, 1);
    EXPECT_EQ(spline_knots(bs.get()), knots);
    EXPECT_EQ(weights(bs.get()), V(7, 1.0));
}

TEST(SplineReparam, RefusalsLeaveTheSplineAlone)
{
    Spline open = Spline(make_spline(2, 2, {-1, 0, 1, 2, 3}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}}));
    EXPECT_EQ(ks_bs_chv_fln(open.get(), 2.0), 0); // unclamped
    EXPECT_EQ(open->rat, 0);
    Spline bs = cubic(0);
    EXPECT_EQ(ks_bs_chv_fln(bs.get(), 0.0), 0);
    EXPECT_EQ(ks_bs_chv_fln(bs.get(), -1.0), 0);
    EXPECT_EQ(bs->rat, 0);
    EXPECT_EQ(ks_bs_chv_fln(nullptr, 2.0), 0);
}

TEST(SplineReparam, RefusedMemoryAtAnyStepLeavesTheSplineAlone)
{
    // Every allocation of the change refused in turn: either the change
    // happened whole or the spline is as it was (no weight written past a
    // point that never grew room for it).
    for (long k = 0; k < 64; ++k) {
        KsCountingMemory mem;
        Spline bs = cubic(0);
        const std::vector<double> knots = spline_knots(bs.get());
        const auto points = control_points(bs.get());
        mem.fail_once(k);
        const int r = ks_bs_chv_fln(bs.get(), 2.5);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        if (!refused) {
            EXPECT_EQ(r, 1);
            break;
        }
        if (r == 0) {
            EXPECT_EQ(bs->rat, 0) << k;
            EXPECT_EQ(spline_knots(bs.get()), knots) << k;
            EXPECT_EQ(control_points(bs.get()), points) << k;
        }
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
    }
}

TEST(SplineReparam, EndWeights)
{
    Spline plain = cubic(0);
    EXPECT_EQ(ks_bs_wtab(plain.get(), 1, 1), 1);
    EXPECT_EQ(plain->rat, 0); // nothing to do

    // A quadratic: end weights 1 and 4, the same point set.
    Spline before = Spline(make_spline(2, 2, {0, 0, 0.4, 1, 1}, {{0, 0}, {1, 2}, {3, 2}, {4, 0}}));
    Spline after = Spline(make_spline(2, 2, {0, 0, 0.4, 1, 1}, {{0, 0}, {1, 2}, {3, 2}, {4, 0}}));
    ASSERT_EQ(ks_bs_wtab(after.get(), 1, 4), 1);
    EXPECT_EQ(after->rat, 1);
    const V w = weights(after.get());
    EXPECT_EQ(w.front(), 1.0);
    EXPECT_EQ(w.back(), 4.0);
    for (double s : {0.0, 0.1, 0.4, 0.77, 1.0})
        EXPECT_LT(dist(at(after.get(), s), at(before.get(), old_parameter(s, 2.0, 0, 1))), 1e-12)
            << s;

    // End weights already as asked: nothing changes.
    Spline r = cubic(1);
    const V w0 = weights(r.get());
    ASSERT_EQ(ks_bs_wtab(r.get(), 1, 1), 1);
    EXPECT_EQ(weights(r.get()), w0);

    Spline h = cubic(-1);
    Spline h0 = cubic(-1);
    ASSERT_EQ(ks_bs_wtab(h.get(), 2, 1), 1);
    EXPECT_EQ(h->rat, -1);
    EXPECT_EQ(weights(h.get()).front(), 2.0);
    EXPECT_EQ(weights(h.get()).back(), 1.0);
    const double x = std::cbrt((1.0 * 1.0) / (2.0 * 1.0));
    for (double s : {1.0, 1.6, 2.2, 2.9, 3.0})
        EXPECT_LT(dist(at(h.get(), s), at(h0.get(), old_parameter(s, x, 1, 3))), 1e-12) << s;

    // Opposite signs cannot be reached.
    Spline o = cubic(0);
    EXPECT_EQ(ks_bs_wtab(o.get(), 1, -1), 0);
    EXPECT_EQ(o->rat, 0);
    EXPECT_EQ(ks_bs_wtab(nullptr, 1, 2), 0);
}

} // namespace
