// Bilinear and Coons patches: the patches interpolate their boundary curves
// (checked against the recursive basis definition of curves and surfaces),
// the curves may come in any order and direction, and failures build
// nothing and change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "cox_de_boor.h"
#include "eval/surface_eval.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface/elementary/coons_patch.h"
#include "surface_fixtures.h"

namespace {

using Pts = std::vector<std::vector<double>>;
using Vec = std::vector<double>;

// The spline at x by the recursive basis definition (x inside the domain,
// the end taken a hair inside).
Vec curve_at(const ks_spline *bs, double x)
{
    const std::vector<double> k = spline_knots(bs);
    const double end = *bs->noden->t;
    // The recursive basis is defined on half-open knot spans, so at the end value itself no
    // function would be left to carry the last point. The step back grows with the size of the
    // parameter so that rounding does not swallow it: for a domain ending at 5 it is 6e-13.
    if (x >= end)
        x = end - 1e-13 * (1.0 + std::fabs(end));
    std::vector<double> flat;
    // The basis class takes one flat array, so the points are laid end to end, bs->dim numbers for
    // each when the spline is not rational.
    for (const auto &p : control_points(bs))
        flat.insert(flat.end(), p.begin(), p.end());
    return CoxDeBoor(k, bs->m).point(flat, bs->dim, bs->rat, x);
}

Vec surface_at(const ks_surface *s, double u, double v)
{
    // Each parameter is pulled inside its own end separately, so the corner where both are at
    // their end works as well as a single edge.
    const double ue = *s->noden->u, ve = *s->noden->v;
    if (u >= ue)
        u = ue - 1e-13 * (1.0 + std::fabs(ue));
    if (v >= ve)
        v = ve - 1e-13 * (1.0 + std::fabs(ve));
    return srftest::eval(s, u, v);
}

struct Dom {
    double t0, t1;
};
Dom dom_of(const ks_spline *bs) { return {*bs->node0->t, *bs->noden->t}; }

// Checks S(u, v fixed or u fixed, v) against the curve, both domains mapped
// linearly onto each other; reversed runs the curve backwards.
void expect_edge(const ks_surface *S, int side, const ks_spline *bs, bool reversed, double tol)
{
    // Sides 0 and 2 run along u at the v start and v end, sides 1 and 3 along v at the u end and u
    // start. Each is walked with its parameter growing, so opposite sides run the same way and the
    // four do not form a closed loop.
    const double u0 = *S->node0->u, u1 = *S->noden->u, v0 = *S->node0->v, v1 = *S->noden->v;
    const Dom c = dom_of(bs);
    for (int i = 0; i <= 40; ++i) {
        const double f = i / 40.0;
        // The same fraction is used on both domains, so position and pace along the curve are both
        // checked. For a curve on [2, 5], f = 0.25 compares with the curve at 2.75, or with
        // reversed set, where g = 0.75, at 4.25.
        const double g = reversed ? 1.0 - f : f;
        double u = 0, v = 0;
        switch (side) {
        case 0: u = u0 + f * (u1 - u0); v = v0; break;
        case 1: u = u1; v = v0 + f * (v1 - v0); break;
        case 2: u = u0 + f * (u1 - u0); v = v1; break;
        default: u = u0; v = v0 + f * (v1 - v0); break;
        }
        const Vec P = surface_at(S, u, v);
        const Vec Q = curve_at(bs, c.t0 + g * (c.t1 - c.t0));
        EXPECT_NEAR(srftest::dist(P, Q), 0.0, tol) << "side " << side << " at " << f;
    }
}

// Four boundary curves of different degrees and knots around a saddle-like
// patch with corners (0,0,0), (3,0,1), (0,2,-1), (3,2,0.5).
ks_spline *bottom() // v start: (0,0,0) to (3,0,1), cubic, two spans
{
    // An end knot is written m times here, not m + 1 times, so a spline with p points has p + m -
    // 1 knots: five points of degree 3 need seven values.
    return make_spline(3, 3, {0, 0, 0, 0.4, 1, 1, 1},
                       {{0, 0, 0}, {0.7, -0.3, 0.4}, {1.5, 0.2, -0.2}, {2.4, -0.2, 0.9}, {3, 0, 1}});
}
ks_spline *right() // u end: (3,0,1) to (3,2,0.5), quadratic on [2, 5]
{
    // The domain [2, 5] differs on purpose from the [-1, 1] of left(), the opposite side, as do
    // the degrees. A function that takes both must bring them to a common degree and knot vector
    // itself.
    return make_spline(3, 2, {2, 2, 3.5, 5, 5},
                       {{3, 0, 1}, {3.4, 0.6, 1.2}, {2.8, 1.5, 0.3}, {3, 2, 0.5}});
}
ks_spline *top() // v end: (0,2,-1) to (3,2,0.5), line
{
    // Opposite bottom(), which is cubic with a knot at 0.4. Only the end points match the other
    // curves, which makes this one unfit as a partner for bottom() where compatible pairs are
    // required.
    return make_spline(3, 1, {0, 1}, {{0, 2, -1}, {3, 2, 0.5}});
}
ks_spline *left() // u start: (0,0,0) to (0,2,-1), cubic, one span on [-1, 1]
{
    return make_spline(3, 3, {-1, -1, -1, 1, 1, 1},
                       {{0, 0, 0}, {-0.3, 0.5, -0.2}, {0.2, 1.4, -0.6}, {0, 2, -1}});
}

ks_spline *reversed_copy(const ks_spline *bs)
{
    // The same curve run backwards on the mirrored knots.
    std::vector<double> k = spline_knots(bs);
    // Reading the knots backwards makes them fall, and the change of sign makes them rise again:
    // {2, 2, 3.5, 5, 5} becomes {-5, -5, -3.5, -2, -2}. The new curve at -x is then the old one at
    // x.
    std::vector<double> rk(k.rbegin(), k.rend());
    for (double &x : rk)
        x = -x;
    Pts p = control_points(bs);
    // The points must be turned round together with the knots. Reversing only one of the two would
    // give another curve wherever the knots are not symmetric.
    Pts rp(p.rbegin(), p.rend());
    return make_spline(bs->dim, bs->m, rk, rp, bs->rat);
}

// Every control point and knot of a spline, to see that it was not changed.
struct SplineState {
    std::vector<double> knots;
    Pts points;
    int m, n, rat;
    explicit SplineState(const ks_spline *bs)
        : knots(spline_knots(bs)), points(control_points(bs)), m(bs->m), n(bs->n), rat(bs->rat)
    {
    }
    bool operator==(const SplineState &o) const
    {
        // The comparison is exact, without a tolerance, so a value that was changed and then
        // restored with a rounding error counts as a change. A state holding a NaN is not equal
        // even to itself.
        return knots == o.knots && points == o.points && m == o.m && n == o.n && rat == o.rat;
    }
};

void free_srf(ks_surface *s)
{
    // ks_delete wants the address of a pointer to the base object, so a local one is made. The
    // caller's own variable is not cleared and must not be used afterwards.
    ks_ob *o = reinterpret_cast<ks_ob *>(s);
    ks_delete(&o);
}

TEST(Coons, BilinearPatchOnTheUnitSquare)
{
    // The first digit of a corner name is its place along u, the second its place along v. The
    // call takes P01 before P10, so swapping them would compile and only exchange the two
    // directions.
    const double P00[3] = {0, 0, 0}, P01[3] = {0, 1, 0}, P10[3] = {1, 0, 0}, P11[3] = {1, 1, 0};
    ks_surface *q = ks_srf_bilin(P00, P01, P10, P11);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->mu, 1);
    EXPECT_EQ(q->mv, 1);
    EXPECT_EQ(q->nu, 1);
    EXPECT_EQ(q->nv, 1);
    EXPECT_EQ(q->ratu, 0);
    // These two checks fail if u and v are exchanged: the point with index (1, 0) must be P10,
    // with x = 1, and the one with index (0, 1) must be P01, with y = 1.
    EXPECT_EQ(srftest::control_point(q, 1, 0)[0], 1.0);
    EXPECT_EQ(srftest::control_point(q, 0, 1)[1], 1.0);
    const Vec P = srftest::eval(q, 0.5, 0.5);
    EXPECT_NEAR(P[0], 0.5, 1e-15);
    EXPECT_NEAR(P[1], 0.5, 1e-15);
    EXPECT_NEAR(P[2], 0.0, 1e-15);
    free_srf(q);
    EXPECT_EQ(ks_srf_bilin(nullptr, P01, P10, P11), nullptr);
}

TEST(Coons, BilinearPatchIsHyperbolicParaboloid)
{
    // The z values 0, 1, 1, 0 keep the corners out of one plane, so the patch is truly curved and
    // not just a flat quadrilateral.
    const double P00[3] = {0, 0, 0}, P01[3] = {0, 2, 1}, P10[3] = {3, 0, 1}, P11[3] = {3, 2, 0};
    ks_surface *q = ks_srf_bilin(P00, P01, P10, P11);
    ASSERT_NE(q, nullptr);
    for (double u : {0.1, 0.4, 0.9})
        for (double v : {0.2, 0.7}) {
            const Vec P = srftest::eval(q, u, v);
            for (int k = 0; k < 3; ++k) {
                // The corner weights are products of one factor for u and one for v and add up to
                // 1. At u = 0.4, v = 0.2 the height is 0.4 * 0.8 * 1 + 0.6 * 0.2 * 1 = 0.44.
                const double want = (1 - u) * (1 - v) * P00[k] + u * (1 - v) * P10[k] +
                                    (1 - u) * v * P01[k] + u * v * P11[k];
                EXPECT_NEAR(P[k], want, 1e-14);
            }
        }
    free_srf(q);
}

// Compatible pairs for ks_srf_2bsu_2bsv around the same corners.
ks_spline *top_cubic()
{
    // Has the end points of top() but the degree and knots of bottom(), since the function for two
    // pairs expects the curves of a pair to agree in both.
    return make_spline(3, 3, {0, 0, 0, 0.4, 1, 1, 1},
                       {{0, 2, -1}, {0.8, 2.3, -0.5}, {1.6, 1.8, 0.4}, {2.3, 2.2, 0.1}, {3, 2, 0.5}});
}
ks_spline *left_quadratic()
{
    // Shares its degree and knots with right() and its end points with left(), so it can stand
    // opposite right() without any conversion.
    return make_spline(3, 2, {2, 2, 3.5, 5, 5},
                       {{0, 0, 0}, {-0.4, 0.7, -0.3}, {0.3, 1.3, -0.8}, {0, 2, -1}});
}

TEST(Coons, TwoPairsInterpolateAllFourCurves)
{
    SplinePtr b0(bottom()), b1(top_cubic()), l0(left_quadratic()), r1(right());
    const SplineState sb0(b0.get()), sb1(b1.get()), sl0(l0.get()), sr1(r1.get());
    // The order inside each pair matters: bsu holds the curve at the v start and then the one at
    // the v end, bsv the one at the u start and then the one at the u end. The edge checks below
    // rely on this.
    ks_spline *bsu[2] = {b0.get(), b1.get()};
    ks_spline *bsv[2] = {l0.get(), r1.get()};
    ks_surface *S = ks_srf_2bsu_2bsv(bsu, bsv);
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(srftest::grid_fault(S), "");
    // Degrees and domains come straight from the pairs: cubic on [0, 1] from bsu, quadratic on [2,
    // 5] from bsv. Nothing is rescaled to a unit square.
    EXPECT_EQ(S->mu, 3);
    EXPECT_EQ(S->mv, 2);
    EXPECT_NEAR(*S->node0->u, 0.0, 1e-15);
    EXPECT_NEAR(*S->noden->u, 1.0, 1e-15);
    EXPECT_NEAR(*S->node0->v, 2.0, 1e-15);
    EXPECT_NEAR(*S->noden->v, 5.0, 1e-15);
    expect_edge(S, 0, b0.get(), false, 1e-12);
    expect_edge(S, 2, b1.get(), false, 1e-12);
    expect_edge(S, 3, l0.get(), false, 1e-12);
    expect_edge(S, 1, r1.get(), false, 1e-12);
    free_srf(S);
    EXPECT_TRUE(SplineState(b0.get()) == sb0);
    EXPECT_TRUE(SplineState(b1.get()) == sb1);
    EXPECT_TRUE(SplineState(l0.get()) == sl0);
    EXPECT_TRUE(SplineState(r1.get()) == sr1);
}

TEST(Coons, TwoPairsRefuseBeforeBuildingAnything)
{
    SplinePtr b0(bottom()), b1(top_cubic()), l0(left_quadratic()), r1(right());
    ks_spline *bsv[2] = {l0.get(), r1.get()};
    // A corner off by twice the tolerance (sum of coordinate differences).
    b1->node0->Pw[0] += 2.0 * KS_tol_dist;
    {
        // The counter is created after the splines, so it sees only what the call itself requests.
        // A count of zero proves that the corners are compared before any memory is taken.
        KsCountingMemory mem;
        ks_spline *bsu[2] = {b0.get(), b1.get()};
        EXPECT_EQ(ks_srf_2bsu_2bsv(bsu, bsv), nullptr);
        EXPECT_EQ(mem.allocations(), 0);
    }
    // Half the tolerance passes.
    b1->node0->Pw[0] -= 1.5 * KS_tol_dist;
    {
        // The shift is now 2.0 - 1.5 = 0.5 tolerances. The same curves go through the same call as
        // before, so the distance at this corner alone decides between refusal and success.
        ks_spline *bsu[2] = {b0.get(), b1.get()};
        ks_surface *S = ks_srf_2bsu_2bsv(bsu, bsv);
        EXPECT_NE(S, nullptr);
        free_srf(S);
    }
    // Pairs that are not compatible, missing curves, 2-D curves.
    SplinePtr line(top());
    // A cubic next to a line: the corners meet, but the degrees differ. This function does not
    // raise degrees, while ks_srf_4bs accepts the very same two curves.
    ks_spline *mixed[2] = {b0.get(), line.get()};
    EXPECT_EQ(ks_srf_2bsu_2bsv(mixed, bsv), nullptr);
    ks_spline *missing[2] = {b0.get(), nullptr};
    EXPECT_EQ(ks_srf_2bsu_2bsv(missing, bsv), nullptr);
    EXPECT_EQ(ks_srf_2bsu_2bsv(nullptr, bsv), nullptr);
    // The four planar lines bound a unit square, agree in degree and knots and meet at every
    // corner. Their dimension is the one thing left that can cause the refusal.
    SplinePtr f0(make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}}));
    SplinePtr f1(make_spline(2, 1, {0, 1}, {{0, 1}, {1, 1}}));
    SplinePtr g0(make_spline(2, 1, {0, 1}, {{0, 0}, {0, 1}}));
    SplinePtr g1(make_spline(2, 1, {0, 1}, {{1, 0}, {1, 1}}));
    ks_spline *fu[2] = {f0.get(), f1.get()}, *fv[2] = {g0.get(), g1.get()};
    EXPECT_EQ(ks_srf_2bsu_2bsv(fu, fv), nullptr);
    // A NaN corner never compares as close.
    b0->node0->Pw[1] = NAN;
    // The other corners are still within the tolerance here, so the NaN is the sole reason to
    // refuse. A corner test written as "refuse if the distance is larger" would let it pass, since
    // comparisons with NaN are false.
    ks_spline *nan_u[2] = {b0.get(), b1.get()};
    EXPECT_EQ(ks_srf_2bsu_2bsv(nan_u, bsv), nullptr);
}

TEST(Coons, TwoPairsRefusedAllocations)
{
    SplinePtr b0(bottom()), b1(top_cubic()), l0(left_quadratic()), r1(right());
    const SplineState sb0(b0.get()), sb1(b1.get()), sl0(l0.get()), sr1(r1.get());
    {
        // Warm-up: pools and work areas the kernel keeps are made once.
        ks_spline *bsu[2] = {b0.get(), b1.get()};
        ks_spline *bsv[2] = {l0.get(), r1.get()};
        // The result is freed at once. What remains allocated is what the kernel keeps for itself,
        // which would otherwise show up in live() as a leak during the loop below.
        free_srf(ks_srf_2bsu_2bsv(bsu, bsv));
    }
    // Each round lets a later request fail. Once k lies beyond the last request of the call,
    // nothing is refused, the call must succeed and the loop ends, so the number of allocations
    // need not be known here.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_spline *bsu[2] = {b0.get(), b1.get()};
        ks_spline *bsv[2] = {l0.get(), r1.get()};
        ks_surface *S = ks_srf_2bsu_2bsv(bsu, bsv);
        if (mem.refusals() == 0) {
            ASSERT_NE(S, nullptr);
            free_srf(S);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(S, nullptr) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
        // The inputs must also survive a call that is broken off halfway, so a change made to them
        // for the time of the construction would have to be undone on each failure path.
        EXPECT_TRUE(SplineState(b0.get()) == sb0 && SplineState(b1.get()) == sb1 &&
                    SplineState(l0.get()) == sl0 && SplineState(r1.get()) == sr1)
            << k;
    }
}

// The four curves of the saddle in any order and direction give one
// surface; it interpolates all four.
TEST(Coons, FourCurvesInAnyOrderAndDirection)
{
    SplinePtr a(bottom()), b(right()), c(top()), d(left());
    SplinePtr rb(reversed_copy(b.get())), rc(reversed_copy(c.get())), rd(reversed_copy(d.get()));
    const SplineState sa(a.get()), sb(b.get()), sc(c.get()), sd(d.get());
    ks_surface *ref = ks_srf_4bs(a.get(), b.get(), c.get(), d.get());
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(srftest::grid_fault(ref), "");
    // The bottom curve, passed first and kept in its own direction, sets u and the v start. The
    // other three then have to land on the sides where their end points put them.
    expect_edge(ref, 0, a.get(), false, 1e-10);
    expect_edge(ref, 1, b.get(), false, 1e-10);
    expect_edge(ref, 2, c.get(), false, 1e-10);
    expect_edge(ref, 3, d.get(), false, 1e-10);
    EXPECT_TRUE(SplineState(a.get()) == sa && SplineState(b.get()) == sb &&
                SplineState(c.get()) == sc && SplineState(d.get()) == sd);
    // The rows mix order and direction; the third, for example, passes left, top and right, all
    // reversed. The bottom curve stays first in every call, which keeps the orientation of the
    // result comparable with ref.
    const ks_spline *orders[][3] = {
        {c.get(), d.get(), b.get()},    {d.get(), b.get(), c.get()},
        {rd.get(), rc.get(), rb.get()}, {rb.get(), rd.get(), c.get()},
        {d.get(), rc.get(), rb.get()},
    };
    for (const auto &o : orders) {
        ks_surface *S = ks_srf_4bs(a.get(), const_cast<ks_spline *>(o[0]),
                                   const_cast<ks_spline *>(o[1]), const_cast<ks_spline *>(o[2]));
        ASSERT_NE(S, nullptr);
        for (double u : {0.05, 0.3, 0.77})
            for (double v : {0.1, 0.5, 0.93}) {
                // Fractions are mapped onto each surface's own domain because the domains may
                // differ: the right side lies on [2, 5], its reversed copy on [-5, -2]. Interior
                // points are compared, since matching edges alone do not prove equal surfaces.
                const double uu = *ref->node0->u + u * (*ref->noden->u - *ref->node0->u);
                const double vv = *ref->node0->v + v * (*ref->noden->v - *ref->node0->v);
                const double su = *S->node0->u + u * (*S->noden->u - *S->node0->u);
                const double sv = *S->node0->v + v * (*S->noden->v - *S->node0->v);
                EXPECT_NEAR(srftest::dist(surface_at(ref, uu, vv), surface_at(S, su, sv)), 0.0,
                            1e-10);
            }
        free_srf(S);
    }
    free_srf(ref);
}

TEST(Coons, EndPointsWithinTheToleranceStillMeet)
{
    SplinePtr a(bottom()), b(right()), c(top()), d(left());
    // The right side starts half a distance tolerance off the bottom's end.
    b->node0->Pw[2] += 0.5 * KS_tol_dist;
    // Passed as bottom, top, right, left, so the function has to find the neighbours by their end
    // points, and one of those pairs meets only within the tolerance.
    ks_surface *S = ks_srf_4bs(a.get(), c.get(), b.get(), d.get());
    ASSERT_NE(S, nullptr);
    // The corner comes from the curves' own control points: R1 + R2 - Q.
    const double *P = srftest::control_point(S, S->nu + S->mu - 1, 0);
    // The bottom ends at z = 1 and the right side starts at 1 + h, with h half a tolerance. The
    // expected 1 + h is what the sum gives when Q holds the bottom's end: 1 + (1 + h) - 1. The
    // bound of 1e-15 rules out an averaged corner.
    EXPECT_NEAR(P[2], 1.0 + 0.5 * KS_tol_dist, 1e-15);
    free_srf(S);
}

TEST(Coons, ThreeSidedPatchCollapsesTheVEnd)
{
    // A triangle: bottom from (0,0,0) to (2,0,0), sides to the apex (1,2,1).
    SplinePtr a(make_spline(3, 2, {0, 0, 1, 1}, {{0, 0, 0}, {1, -0.3, 0.2}, {2, 0, 0}}));
    SplinePtr b(make_spline(3, 1, {0, 1}, {{2, 0, 0}, {1, 2, 1}}));
    SplinePtr d(make_spline(3, 3, {0, 0, 0, 1, 1, 1},
                            {{0, 0, 0}, {0.2, 0.7, 0.3}, {0.6, 1.4, 0.8}, {1, 2, 1}}));
    ks_surface *S = ks_srf_4bs(a.get(), b.get(), d.get(), nullptr);
    ASSERT_NE(S, nullptr);
    // Both sides end in the apex, so the whole edge at the v end is a single point. The surface
    // must carry this as a flag in polev, besides having the right geometry.
    EXPECT_TRUE(S->polev & 2);
    expect_edge(S, 0, a.get(), false, 1e-10);
    expect_edge(S, 1, b.get(), false, 1e-10);
    expect_edge(S, 3, d.get(), false, 1e-10);
    // Whatever u is, the v end must give the apex. surface_at moves v a hair inside, so the point
    // is only close to the apex, which the 1e-10 allows for.
    for (double u : {0.0, 0.3, 0.999}) {
        const Vec P = surface_at(S, *S->node0->u + u * (*S->noden->u - *S->node0->u), *S->noden->v);
        EXPECT_NEAR(srftest::dist(P, {1, 2, 1}), 0.0, 1e-10);
    }
    free_srf(S);
    // The NULL may sit in any slot.
    ks_surface *T = ks_srf_4bs(nullptr, a.get(), b.get(), d.get());
    ASSERT_NE(T, nullptr);
    free_srf(T);
    // Two missing: nothing.
    EXPECT_EQ(ks_srf_4bs(a.get(), nullptr, b.get(), nullptr), nullptr);
    EXPECT_EQ(ks_srf_4bs(nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST(Coons, FourCurvesRefuseTwoDimensionalInput)
{
    SplinePtr a(bottom()), b(right()), c(top());
    // Its ends agree with those of left() in x and y, but it has no z at all. The other three
    // curves are good, so one planar curve is enough to refuse the set.
    SplinePtr flat(make_spline(2, 1, {0, 1}, {{0, 0}, {0, 2}}));
    EXPECT_EQ(ks_srf_4bs(a.get(), b.get(), c.get(), flat.get()), nullptr);
}

TEST(Coons, FourCurvesRefusedAllocations)
{
    SplinePtr a(bottom()), b(right()), c(top()), d(left());
    const SplineState sa(a.get()), sb(b.get()), sc(c.get()), sd(d.get());
    free_srf(ks_srf_4bs(a.get(), c.get(), d.get(), b.get())); // warm-up
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_surface *S = ks_srf_4bs(a.get(), c.get(), d.get(), b.get());
        if (mem.refusals() == 0) {
            ASSERT_NE(S, nullptr);
            free_srf(S);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        // A refused box cache on the way is not a failure: the surface then
        // still has to be the right one.
        if (S) {
            // Although the curves were passed as bottom, top, left, right, each must lie on the
            // same side as in a run without a refusal.
            expect_edge(S, 0, a.get(), false, 1e-10);
            expect_edge(S, 1, b.get(), false, 1e-10);
            expect_edge(S, 2, c.get(), false, 1e-10);
            expect_edge(S, 3, d.get(), false, 1e-10);
            free_srf(S);
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_TRUE(SplineState(a.get()) == sa && SplineState(b.get()) == sb &&
                    SplineState(c.get()) == sc && SplineState(d.get()) == sd)
            << k;
    }
}

// A bicubic surface, two spans in u and one in v, with its boundaries and
// cross-boundary derivative curves: the Hermite Coons patch reproduces it.
struct HermiteCase {
    // Five points along u need seven knots, with one inner knot at 0.6 on [0, 2]; four along v
    // need six on [1, 2.5]. The unequal spans in u make the derivative scales at the two u ends
    // differ.
    std::vector<double> uk = {0, 0, 0, 0.6, 2, 2, 2};
    std::vector<double> vk = {1, 1, 1, 2.5, 2.5, 2.5};
    double P[5][4][3]; // P[i][j], i along u
    // Index 0 is the v start, 1 the u end, 2 the v end and 3 the u start, in bs and in dbs alike.
    // The pointers own the splines, so those handed out by b() and d() live only as long as this
    // object.
    SplinePtr bs[4], dbs[4];

    HermiteCase()
    {
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 4; ++j) {
                // The net has no symmetry, so an exchange of rows, columns or sides shows up in
                // the result. For instance P[2][3] starts with x = 2 + 0.9 = 2.9 and y = 3 - 0.4 =
                // 2.6.
                P[i][j][0] = i + 0.1 * j * j;
                P[i][j][1] = j - 0.2 * i;
                P[i][j][2] = std::sin(1.0 + i * 0.7 + j * 1.3);
            }
        // At a clamped end the derivative of a cubic is 3 divided by the length of the end span,
        // times the difference of the two outer points. The factors are 3 / 1.5 = 2 in v, 3 / 0.6
        // = 5 at the u start and 3 / 1.4, about 2.14, at the u end.
        const double dv = vk[3] - vk[2];
        const double du0 = uk[3] - uk[2]; // derivative scale at u start
        const double du1 = uk[4] - uk[3]; // and at u end
        Pts row0, row3, d0, d2, col0, col4, d3, d1;
        for (int i = 0; i < 5; ++i) {
            row0.push_back({P[i][0][0], P[i][0][1], P[i][0][2]});
            row3.push_back({P[i][3][0], P[i][3][1], P[i][3][2]});
            Vec a(3), b(3);
            for (int k = 0; k < 3; ++k) {
                // The boundary point is added to the derivative, so a curve in dbs runs through
                // the tips of the derivative vectors and does not hold the bare vectors. With dv =
                // 1.5 the point is P0 + 2 * (P1 - P0).
                a[k] = P[i][0][k] + 3.0 / dv * (P[i][1][k] - P[i][0][k]);
                // At the v end the difference is still taken towards growing v, last row minus the
                // one before, so the vector points out of the patch rather than into it.
                b[k] = P[i][3][k] + 3.0 / dv * (P[i][3][k] - P[i][2][k]);
            }
            d0.push_back(a);
            d2.push_back(b);
        }
        for (int j = 0; j < 4; ++j) {
            col0.push_back({P[0][j][0], P[0][j][1], P[0][j][2]});
            col4.push_back({P[4][j][0], P[4][j][1], P[4][j][2]});
            Vec a(3), b(3);
            for (int k = 0; k < 3; ++k) {
                a[k] = P[0][j][k] + 3.0 / du0 * (P[1][j][k] - P[0][j][k]);
                b[k] = P[4][j][k] + 3.0 / du1 * (P[4][j][k] - P[3][j][k]);
            }
            d3.push_back(a);
            d1.push_back(b);
        }
        bs[0].reset(make_spline(3, 3, uk, row0));
        bs[2].reset(make_spline(3, 3, uk, row3));
        dbs[0].reset(make_spline(3, 3, uk, d0));
        dbs[2].reset(make_spline(3, 3, uk, d2));
        bs[3].reset(make_spline(3, 3, vk, col0));
        bs[1].reset(make_spline(3, 3, vk, col4));
        dbs[3].reset(make_spline(3, 3, vk, d3));
        dbs[1].reset(make_spline(3, 3, vk, d1));
    }
    Vec at(double u, double v) const
    {
        // The reference value is the plain tensor product sum over the net, independent of the
        // kernel. Unlike surface_at it does not move a parameter off the domain end, so callers
        // must stay below 2 in u and 2.5 in v.
        const CoxDeBoor bu(uk, 3), bv(vk, 3);
        Vec out(3, 0.0);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 3; ++k)
                    out[k] += bu.N(i, 3, u) * bv.N(j, 3, v) * P[i][j][k];
        return out;
    }
    ks_spline *b(int i) { return bs[i].get(); }
    ks_spline *d(int i) { return dbs[i].get(); }
};

TEST(Coons, HermiteCoonsReproducesABicubicSurface)
{
    HermiteCase h;
    ks_spline *bs[4] = {h.b(0), h.b(1), h.b(2), h.b(3)};
    ks_spline *dbs[4] = {h.d(0), h.d(1), h.d(2), h.d(3)};
    // Starts at a value that fails the check below, so the test also notices when the function
    // never writes the result. All eight curves come from one surface, hence the mixed derivatives
    // agree at each corner and the mismatch is zero.
    double twist = -1.0;
    ks_surface *S = ks_srf_4bs_4dbs(bs, dbs, &twist);
    ASSERT_NE(S, nullptr);
    EXPECT_NEAR(twist, 0.0, 1e-10);
    EXPECT_EQ(srftest::grid_fault(S), "");
    for (double u : {0.0, 0.3, 0.6, 1.1, 1.9})
        for (double v : {1.0, 1.4, 2.0, 2.45})
            EXPECT_NEAR(srftest::dist(srftest::eval(S, u, v), h.at(u, v)), 0.0, 1e-10)
                << u << "," << v;
    free_srf(S);
}

TEST(Coons, HermiteCoonsReportsTwistMismatch)
{
    HermiteCase h;
    // Bend the cross derivative at the (u0, v0) corner of side 0 only.
    h.d(0)->node0->Pw[2] += 0.5;
    ks_spline *bs[4] = {h.b(0), h.b(1), h.b(2), h.b(3)};
    ks_spline *dbs[4] = {h.d(0), h.d(1), h.d(2), h.d(3)};
    double twist = 0.0;
    ks_surface *S = ks_srf_4bs_4dbs(bs, dbs, &twist);
    ASSERT_NE(S, nullptr);
    // Moving one end point by 0.5 changes the derivative of that curve along u by 3 / 0.6 * 0.5 =
    // 2.5, while side 3 still gives the old twist at this corner. The disagreement is reported,
    // but the surface is built all the same.
    EXPECT_GT(twist, 0.1);
    free_srf(S);
}

TEST(Coons, HermiteCoonsRefusesOtherInput)
{
    HermiteCase h;
    SplinePtr quad(left_quadratic());
    ks_spline *bs[4] = {h.b(0), h.b(1), h.b(2), h.b(3)};
    ks_spline *dbs[4] = {h.d(0), h.d(1), h.d(2), h.d(3)};
    double twist = 7.0;
    // The quadratic replaces the u end curve, so it differs from its partner at the u start in
    // degree and knots. The preset 7.0 shows that a refused call still resets the twist to zero.
    ks_spline *bad[4] = {h.b(0), quad.get(), h.b(2), h.b(3)};
    EXPECT_EQ(ks_srf_4bs_4dbs(bad, dbs, &twist), nullptr);
    EXPECT_EQ(twist, 0.0);
    // Pairs on different knot vectors.
    ks_spline *swapped[4] = {h.b(1), h.b(0), h.b(2), h.b(3)};
    EXPECT_EQ(ks_srf_4bs_4dbs(swapped, dbs, &twist), nullptr);
    ks_spline *missing[4] = {h.b(0), nullptr, h.b(2), h.b(3)};
    EXPECT_EQ(ks_srf_4bs_4dbs(missing, dbs, &twist), nullptr);
    EXPECT_EQ(ks_srf_4bs_4dbs(bs, nullptr, &twist), nullptr);
    // Without a twist result.
    ks_surface *S = ks_srf_4bs_4dbs(bs, dbs, nullptr);
    EXPECT_NE(S, nullptr);
    free_srf(S);
}

TEST(Coons, HermiteCoonsRefusedAllocations)
{
    HermiteCase h;
    ks_spline *bs[4] = {h.b(0), h.b(1), h.b(2), h.b(3)};
    ks_spline *dbs[4] = {h.d(0), h.d(1), h.d(2), h.d(3)};
    std::vector<SplineState> before;
    for (int i = 0; i < 4; ++i) {
        // Boundary and derivative curves are stored alternately, so curve i is found again at 2 *
        // i and its derivative curve at 2 * i + 1.
        before.emplace_back(bs[i]);
        before.emplace_back(dbs[i]);
    }
    free_srf(ks_srf_4bs_4dbs(bs, dbs, nullptr)); // warm-up
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        double twist = 0.0;
        ks_surface *S = ks_srf_4bs_4dbs(bs, dbs, &twist);
        if (mem.refusals() == 0) {
            ASSERT_NE(S, nullptr);
            free_srf(S);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        // Here no refusal may be tolerated: each one must end in a null result, with every partial
        // construction released.
        EXPECT_EQ(S, nullptr) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(SplineState(bs[i]) == before[2 * i]) << k;
            EXPECT_TRUE(SplineState(dbs[i]) == before[2 * i + 1]) << k;
        }
    }
}

} // namespace
