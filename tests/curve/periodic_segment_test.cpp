// Re-interpolation of segments of periodic cubics, and refusals of memory
// in cubic fitting, the pooled Bezier cubics and segment re-interpolation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "curve/fitting/cubic_bezier.h"
#include "least_squares/cubic_fit.h"
#include "curve/fitting/cubic_interp.h"
#include "curve/fitting/periodic_cubic.h"
#include "ks_test.h"
#include "object/model/temp_pools.h"
#include "object/parametric/parametric.h"
#include "object/point/point_list.h"
#include "owned_objects.h"
#include "point_list_fixtures.h"
#include "spline_fixtures.h"

namespace {

using Pts = std::vector<std::vector<double>>;


// n distinct points round an irregular closed loop, then the first again.
Pts loop_points(int n, double r = 2.0)
{
    Pts pts;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n + 0.3 * std::sin(i);
        pts.push_back({r * std::cos(a), (r + 0.4 * std::cos(3.0 * i)) * std::sin(a), 0.1 * i});
    }
    pts.push_back(pts.front());
    return pts;
}

// Points displaced off the loop, so that a re-interpolation changes things.
Pts new_points(ks_spline *bs, const std::vector<double> &u, int i0, int count)
{
    const int n = bs->n;
    Pts q;
    for (int r = 0; r < count; ++r) {
        auto p = spline_derivative(bs, u[static_cast<size_t>((i0 + r) % n)]);
        p[0] += 0.3 + 0.1 * r;
        p[1] -= 0.2;
        p[2] += 0.5 * std::sin(r + 1.0);
        q.push_back(p);
    }
    return q;
}

// Knots of the periodic domain, t(0) .. t(n).
std::vector<double> domain(const ks_spline *bs)
{
    std::vector<double> u;
    for (ks_cnode *c = bs->node0;; c = c->next) {
        u.push_back(*c->t);
        if (c == bs->noden)
            break;
    }
    return u;
}

int wrap(int j, int n)
{
    return ((j % n) + n) % n;
}

// The loop is closed C2, its control points repeat and its knots continue
// periodically beyond both ends.
void expect_periodic(ks_spline *bs, const char *what)
{
    const int n = bs->n;
    const auto u = domain(bs);
    for (int order = 0; order <= 2; ++order)
        EXPECT_LT(dist(spline_derivative(bs, u.front(), order, 1), spline_derivative(bs, u.back(), order, -1)),
                  1e-9 * (1 + norm(spline_derivative(bs, u.front(), order, 1))))
            << what << " order " << order;
    const auto cp = control_points(bs);
    EXPECT_EQ(cp[0], cp[static_cast<size_t>(n)]) << what;
    EXPECT_EQ(cp[static_cast<size_t>(n) + 1], cp[1]) << what;
    EXPECT_EQ(cp[static_cast<size_t>(n) + 2], cp[2]) << what;
    const auto all = spline_knots(bs);
    const double P = u.back() - u.front();
    EXPECT_NEAR(all[0], u[static_cast<size_t>(n) - 2] - P, 1e-12) << what;
    EXPECT_NEAR(all[1], u[static_cast<size_t>(n) - 1] - P, 1e-12) << what;
    EXPECT_NEAR(all[all.size() - 2], u[1] + P, 1e-12) << what;
    EXPECT_NEAR(all.back(), u[2] + P, 1e-12) << what;
}

struct SegmentCase {
    int i0, i1;
    const char *what;
};

const SegmentCase kSegments[] = {
    {2, 4, "inside the period"},
    {6, 1, "across the end"},
    {7, 0, "last span to first"},
    {0, 2, "from index 0"},
    {5, 7, "up to the last knot"},
    {4, 4, "one point"},
    {2, 0, "all but one"},
    {0, 7, "whole loop from 0"},
    {3, 2, "whole loop across the end"},
};

TEST(PeriodicSegment, ReinterpolatesThroughTheNewPoints)
{
    const int n = 8;
    ListPtr l = make_list(loop_points(n));
    for (const auto &sc : kSegments)
        for (int respace : {0, 1}) {
            int err = -1;
            SplinePtr bs(ks_bsp_cub_intp_cpl(l.get(), 0, &err));
            ASSERT_NE(bs, nullptr);
            const auto u0 = domain(bs.get());
            const auto cp0 = control_points(bs.get());
            const int d = sc.i1 < sc.i0 ? sc.i1 + n - sc.i0 + 1 : sc.i1 - sc.i0 + 1;
            const Pts q = new_points(bs.get(), u0, sc.i0, d);
            ListPtr ql = make_list(q);
            // The ends of the chord polygon, read before anything changes.
            const auto A = spline_derivative(bs.get(), u0[static_cast<size_t>(wrap(sc.i0 - 1, n))]);
            const auto B = spline_derivative(bs.get(), u0[static_cast<size_t>(wrap(sc.i1 + 1, n))]);

            ks_bsp_cub_mod_seg(bs.get(), sc.i0, sc.i1, respace, ql.get(), &err);
            EXPECT_EQ(err, 0) << sc.what;
            const auto u = domain(bs.get());
            ASSERT_EQ(u.size(), u0.size());
            // The new points at their knots.
            for (int r = 0; r < d; ++r)
                EXPECT_LT(dist(spline_derivative(bs.get(), u[static_cast<size_t>(wrap(sc.i0 + r, n))]),
                               q[static_cast<size_t>(r)]),
                          1e-12)
                    << sc.what << " respace " << respace << " point " << r;
            // The old points where neither the segment's control points nor
            // (respaced) its knots reach.
            std::vector<bool> touched(static_cast<size_t>(n), false);
            for (int j = sc.i0 - 1 - respace; j <= sc.i0 + d + respace; ++j)
                touched[static_cast<size_t>(wrap(j, n))] = true;
            const Pts data = loop_points(n);
            for (int j = 0; j < n; ++j)
                if (!touched[static_cast<size_t>(j)]) {
                    EXPECT_LT(dist(spline_derivative(bs.get(), u[static_cast<size_t>(j)]),
                                   data[static_cast<size_t>(j)]),
                              1e-12)
                        << sc.what << " old point " << j;
                }
            // Only the segment's control points (and their repeats) move.
            const auto cp = control_points(bs.get());
            std::vector<bool> solved(static_cast<size_t>(n) + 1, false);
            for (int r = 1; r <= d; ++r)
                solved[static_cast<size_t>(wrap(sc.i0 + r - 1, n)) + 1] = true;
            for (int j = 1; j <= n; ++j)
                if (!solved[static_cast<size_t>(j)]) {
                    EXPECT_EQ(cp[static_cast<size_t>(j)], cp0[static_cast<size_t>(j)])
                        << sc.what << " control point " << j;
                }
            expect_periodic(bs.get(), sc.what);
            const double period = u0.back() - u0.front();
            EXPECT_NEAR(u.back() - u.front(), period, 1e-12) << sc.what;
            if (!respace) {
                EXPECT_EQ(u, u0) << sc.what;
                continue;
            }
            // Respaced: knot steps in proportion to the chords from A
            // through the new points to B (from and to the last point over
            // the whole loop), the segment's parameter length kept.
            const bool whole = d == n;
            const int inner = whole ? n - 1 : d;
            Pts poly;
            poly.push_back(whole ? q.back() : A);
            for (int r = 0; r < inner; ++r)
                poly.push_back(q[static_cast<size_t>(r)]);
            poly.push_back(whole ? q.back() : B);
            std::vector<double> chords;
            double total = 0.0;
            for (size_t i = 0; i + 1 < poly.size(); ++i) {
                chords.push_back(dist(poly[i], poly[i + 1]));
                total += chords.back();
            }
            // Knots along the segment, unwrapped past the period's end.
            std::vector<double> seg;
            for (int j = sc.i0 - 1; j <= sc.i0 + inner; ++j) {
                const int w = wrap(j, n);
                double t = u[static_cast<size_t>(w)];
                if (j - w >= n)
                    t += period;
                if (j < 0)
                    t -= period;
                if (j > sc.i0 - 1 && t < seg.back())
                    t += period;
                seg.push_back(t);
            }
            const double length = seg.back() - seg.front();
            for (size_t i = 0; i + 1 < seg.size(); ++i)
                EXPECT_NEAR(seg[i + 1] - seg[i], length * chords[i] / total, 1e-12)
                    << sc.what << " step " << i;
            // The segment's end knots stay (the domain may shift with
            // index 0, the period does not).
            if (!whole && sc.i0 > 0) {
                EXPECT_EQ(u[static_cast<size_t>(sc.i0 - 1)], u0[static_cast<size_t>(sc.i0 - 1)])
                    << sc.what;
            }
        }
}

TEST(PeriodicSegment, StepsCalledAlone)
{
    const int n = 6;
    ListPtr l = make_list(loop_points(n));
    int err = -1;
    SplinePtr bs(ks_bsp_cub_intp_cpl(l.get(), 0, &err));
    ASSERT_NE(bs, nullptr);
    const auto u0 = domain(bs.get());
    ListPtr q = make_list(new_points(bs.get(), u0, 5, 2));
    // Control points alone: the points at the old knots 5 and 0.
    ks_bsp_mod_coef(bs.get(), 5, 0, q.get(), &err);
    EXPECT_EQ(err, 0);
    EXPECT_LT(dist(spline_derivative(bs.get(), u0[5]), {q->cp1->P[0], q->cp1->P[1], q->cp1->P[2]}), 1e-12);
    EXPECT_LT(dist(spline_derivative(bs.get(), u0[0]),
                   {q->cp1->next->P[0], q->cp1->next->P[1], q->cp1->next->P[2]}),
              1e-12);
    expect_periodic(bs.get(), "mod_coef");
    // Knots alone: the curve's shape changes, the period stays.
    EXPECT_EQ(ks_bsp_set_new_kn(bs.get(), 5, 0, q.get()), 0);
    const auto u = domain(bs.get());
    EXPECT_NEAR(u.back() - u.front(), u0.back() - u0.front(), 1e-12);
    EXPECT_EQ(u[4], u0[4]);
    EXPECT_EQ(u[1], u0[1]);

    // Nothing to do: a null spline, no points to place.
    err = -1;
    ks_bsp_mod_coef(nullptr, 0, 1, q.get(), &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_bsp_set_new_kn(nullptr, 0, 1, q.get()), 1);
}

TEST(PeriodicSegment, RefusedInputLeavesTheSplineAlone)
{
    const int n = 6;
    ListPtr l = make_list(loop_points(n));
    int err = -1;
    SplinePtr bs(ks_bsp_cub_intp_cpl(l.get(), 0, &err));
    ASSERT_NE(bs, nullptr);
    const auto cp0 = control_points(bs.get());
    const auto kn0 = spline_knots(bs.get());
    ListPtr two = make_list({{1, 2, 3}, {2, 3, 4}});
    ListPtr flat = make_list({{1, 2}, {2, 3}, {3, 3}});
    ListPtr bad = make_list({{1, 2, 3}, {std::numeric_limits<double>::quiet_NaN(), 0, 0}});
    // Two equal points in a row would give two equal knots.
    ListPtr same = make_list({{1, 2, 3}, {1, 2, 3}});
    struct Case {
        ks_spline *s;
        int i0, i1;
        ks_cp_list *cpl;
        const char *what;
    } cases[] = {
        {nullptr, 0, 1, two.get(), "null spline"},
        {bs.get(), -1, 0, two.get(), "negative index"},
        {bs.get(), 0, n, two.get(), "index past the period"},
        {bs.get(), 1, 3, two.get(), "too few points"},
        {bs.get(), 1, 2, nullptr, "no list"},
        {bs.get(), 1, 3, flat.get(), "points of too few coordinates"},
        {bs.get(), 1, 2, bad.get(), "NaN"},
    };
    for (const auto &c : cases) {
        err = -1;
        ks_bsp_cub_mod_seg(c.s, c.i0, c.i1, 1, c.cpl, &err);
        EXPECT_EQ(err, 2) << c.what;
        if (c.s) {
            err = -1;
            ks_bsp_mod_coef(c.s, c.i0, c.i1, c.cpl, &err);
            EXPECT_EQ(err, 3) << c.what;
            EXPECT_EQ(ks_bsp_set_new_kn(c.s, c.i0, c.i1, c.cpl), 1) << c.what;
        }
        EXPECT_EQ(control_points(bs.get()), cp0) << c.what;
        EXPECT_EQ(spline_knots(bs.get()), kn0) << c.what;
    }
    EXPECT_EQ(ks_bsp_set_new_kn(bs.get(), 1, 2, same.get()), 1);
    EXPECT_EQ(spline_knots(bs.get()), kn0);
    // An open cubic shares its end knots: no respacing as a loop.
    ListPtr open_pts = make_list({{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}});
    SplinePtr open(ks_bs_cub_intp_cpl(open_pts.get(), nullptr, 0, nullptr, 0, 0, &err));
    ASSERT_NE(open, nullptr);
    ListPtr q2 = make_list({{1, 2}});
    const auto okn = spline_knots(open.get());
    EXPECT_EQ(ks_bsp_set_new_kn(open.get(), 1, 1, q2.get()), 1);
    EXPECT_EQ(spline_knots(open.get()), okn);
}

TEST(PeriodicSegment, RationalLoop)
{
    // A periodic cubic with weights: the Euclidean curve passes through the
    // new points at their knots.
    const int n = 5;
    ListPtr l = make_list(loop_points(n));
    int err = -1;
    SplinePtr plain(ks_bsp_cub_intp_cpl(l.get(), 0, &err));
    ASSERT_NE(plain, nullptr);
    const auto kn = spline_knots(plain.get());
    const auto cp = control_points(plain.get());
    std::vector<double> pts;
    const double w[] = {1.0, 1.3, 0.8, 1.1, 0.9};
    for (size_t i = 0; i < cp.size(); ++i)
        push_point(pts, {cp[i][0], cp[i][1], cp[i][2]}, w[i % n == 0 ? 0 : i % n], 1);
    SplinePtr bs(make_spline(3, 3, 1, 2, kn, pts));
    ASSERT_NE(bs, nullptr);
    const auto u = domain(bs.get());
    Pts q = new_points(bs.get(), u, 3, 3);
    for (auto &p : q)
        p.push_back(1.2);
    ListPtr ql = make_list(q);
    ks_bsp_cub_mod_seg(bs.get(), 3, 0, 0, ql.get(), &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(bs->rat, 1);
    EXPECT_EQ(bs->dim, 3);
    for (int r = 0; r < 3; ++r) {
        std::vector<double> want(q[static_cast<size_t>(r)].begin(),
                                 q[static_cast<size_t>(r)].begin() + 3);
        EXPECT_LT(dist(spline_derivative(bs.get(), u[static_cast<size_t>((3 + r) % n)]), want), 1e-12) << r;
    }
    // The caller's points are given back in their own form.
    EXPECT_EQ(ql->cp1->P[3], 1.2);
    EXPECT_NEAR(ql->cp1->P[0], q[0][0], 1e-15);
}

TEST(PeriodicSegment, RefusedAllocations)
{
    // Enough points that every work block comes from the memory hooks.
    const int n = 20;
    ListPtr l = make_list(loop_points(n));
    int err = -1;
    SplinePtr ref(ks_bsp_cub_intp_cpl(l.get(), 0, &err));
    ASSERT_NE(ref, nullptr);
    const auto u = domain(ref.get());
    ListPtr q = make_list(new_points(ref.get(), u, 17, 8));
    SplinePtr want(ks_bsp_cub_intp_cpl(l.get(), 0, &err));
    ks_bsp_cub_mod_seg(want.get(), 17, 4, 1, q.get(), &err);
    ASSERT_EQ(err, 0);
    for (int which = 0; which < 2; ++which)
        for (long k = 0;; ++k) {
            SplinePtr bs(ks_bsp_cub_intp_cpl(l.get(), 0, &err));
            const auto cp0 = control_points(bs.get());
            const auto kn0 = spline_knots(bs.get());
            long refused = 0;
            {
                KsCountingMemory mem;
                mem.fail_once(k);
                err = -1;
                if (which == 0)
                    ks_bsp_cub_mod_seg(bs.get(), 17, 4, 1, q.get(), &err);
                else
                    ks_bsp_mod_coef(bs.get(), 17, 4, q.get(), &err);
                refused = mem.refusals();
                EXPECT_EQ(mem.allocations(), mem.frees()) << which << " " << k;
                EXPECT_EQ(mem.wrong_sizes(), 0);
            }
            if (refused && err != 0) {
                EXPECT_EQ(err, which == 0 ? 1 : 3) << k;
                EXPECT_EQ(control_points(bs.get()), cp0) << which << " " << k;
                EXPECT_EQ(spline_knots(bs.get()), kn0) << which << " " << k;
            } else {
                // A refusal the evaluation absorbs changes nothing.
                EXPECT_EQ(err, 0) << which << " " << k;
                if (which == 0) {
                    EXPECT_EQ(control_points(bs.get()), control_points(want.get())) << k;
                    EXPECT_EQ(spline_knots(bs.get()), spline_knots(want.get())) << k;
                }
            }
            if (!refused)
                break;
        }
}

// ----------------------------------------------- refusals in other builders

// Refuses allocation k = 0, 1 ... of run() in turn (the Bezier pool emptied
// first, so that every pooled spline is allocated anew) until a run meets
// no refusal; run() answers whether it made its result and checks it.
// Every run must give back everything it took.
template <class Run> void refuse_each(Run run, const char *what)
{
    for (long k = 0;; ++k) {
        ks_Bez_free();
        long refused = 0;
        {
            KsCountingMemory mem;
            mem.fail_once(k);
            run(k, [&mem] { return mem.refusals(); });
            refused = mem.refusals();
            ks_Bez_free();
            EXPECT_EQ(mem.allocations(), mem.frees()) << what << " " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << what;
        }
        if (!refused)
            break;
    }
}

TEST(CubicRefusals, SplineFit)
{
    for (int closed : {0, 1}) {
        SplinePtr src;
        if (closed) {
            ListPtr l = make_list(loop_points(9));
            int e = 0;
            src.reset(ks_bsp_cub_intp_cpl(l.get(), 0, &e));
        } else {
            src.reset(clamped_spline(3, {0, 1, 2, 3},
                                     {{0, 0}, {1, 2}, {2, -1}, {3, 2}, {4, 0}, {5, 1}}));
        }
        ASSERT_NE(src, nullptr);
        const auto cp0 = control_points(src.get());
        const auto kn0 = spline_knots(src.get());
        int e = 0;
        SplinePtr want(ks_cub_bs_fit(src.get(), 0.02, &e));
        ASSERT_NE(want, nullptr);
        refuse_each(
            [&](long k, auto refusals) {
                int err = -1;
                ks_spline *fit = ks_cub_bs_fit(src.get(), 0.02, &err);
                if (fit) {
                    // Made all the same (a refusal the evaluation caches
                    // absorbed): the fit itself.
                    EXPECT_EQ(err, 0) << k;
                    EXPECT_EQ(control_points(fit), control_points(want.get())) << k;
                    ks_db_bs(&fit);
                } else {
                    EXPECT_GT(refusals(), 0) << k;
                    EXPECT_NE(err, 0) << closed << " " << k;
                }
                EXPECT_EQ(control_points(src.get()), cp0) << k;
                EXPECT_EQ(spline_knots(src.get()), kn0) << k;
            },
            closed ? "closed fit" : "open fit");
    }
}

TEST(CubicRefusals, PooledBeziers)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {3, 0, 0.5};
    const double T0[3] = {0, 1, 0}, T1[3] = {0, -1, 0};
    const double N0[3] = {0, 0, 1}, N1[3] = {0.1, 0, 1};
    double d0[2][3] = {{0, 0, 0}, {1, 1, 0}}, d1[2][3] = {{3, 0, 0}, {1, -1, 0}};
    double *D0[2] = {d0[0], d0[1]}, *D1[2] = {d1[0], d1[1]};
    for (int which = 0; which < 4; ++which) {
        auto make = [&](int *err) -> ks_spline * {
            switch (which) {
            case 0:
                return ks_Bez_cub_2pt_2dir(P0, T0, P1, T1, 3);
            case 1:
                return ks_Bez_end_dir(P0, T0, P1, T1, 3);
            case 2:
                return ks_bez_cub_2p2n(P0, P1, N0, N1, err);
            default:
                return ks_Bez_end_cond(nullptr, D0, D1, 2, 3, 3);
            }
        };
        int e0 = 0;
        ks_spline *first = make(&e0);
        ASSERT_NE(first, nullptr) << which;
        const auto want = control_points(first);
        ks_Bez_ret(&first);
        refuse_each(
            [&](long k, auto refusals) {
                int err = -1;
                ks_spline *bez = make(&err);
                if (bez) {
                    EXPECT_EQ(control_points(bez), want) << which << " " << k;
                    ks_Bez_ret(&bez);
                } else {
                    EXPECT_GT(refusals(), 0) << which << " " << k;
                    if (which == 2) {
                        EXPECT_EQ(err, 1) << k;
                    }
                }
            },
            "pooled Bezier");
    }
}

TEST(CubicRefusals, OpenSegmentReinterpolation)
{
    // Enough points that the saved knots and the work arrays come from the
    // memory hooks.
    Pts pts;
    for (int i = 0; i <= 80; ++i)
        pts.push_back({0.1 * i, std::sin(0.3 * i), 0.2 * std::cos(0.2 * i)});
    ListPtr l = make_list(pts);
    Pts fresh;
    for (int i = 5; i <= 74; ++i)
        fresh.push_back({0.1 * i + 0.01, std::sin(0.3 * i) + 0.05, 0.2 * std::cos(0.2 * i)});
    ListPtr q = make_list(fresh);
    int err = -1;
    for (int respace : {0, 1}) {
        SplinePtr want(ks_bs_cub_intp_cpl(l.get(), nullptr, 0, nullptr, 0, 0, &err));
        ASSERT_NE(want, nullptr);
        ks_bs_cub_mod_seg(want.get(), 5, 74, respace, q.get(), &err);
        ASSERT_EQ(err, 0);
        for (long k = 0;; ++k) {
            SplinePtr bs(ks_bs_cub_intp_cpl(l.get(), nullptr, 0, nullptr, 0, 0, &err));
            const auto cp0 = control_points(bs.get());
            const auto kn0 = spline_knots(bs.get());
            long refused = 0;
            {
                KsCountingMemory mem;
                mem.fail_once(k);
                err = -1;
                ks_bs_cub_mod_seg(bs.get(), 5, 74, respace, q.get(), &err);
                refused = mem.refusals();
                EXPECT_EQ(mem.allocations(), mem.frees()) << respace << " " << k;
            }
            if (err) {
                EXPECT_GT(refused, 0) << k;
                EXPECT_EQ(control_points(bs.get()), cp0) << respace << " " << k;
                EXPECT_EQ(spline_knots(bs.get()), kn0) << respace << " " << k;
            } else {
                EXPECT_EQ(control_points(bs.get()), control_points(want.get()))
                    << respace << " " << k;
                EXPECT_EQ(spline_knots(bs.get()), spline_knots(want.get())) << respace << " " << k;
            }
            if (!refused)
                break;
        }
    }
}

} // namespace
