// Task-level surface deformation through iso-line curves: after set-up and
// one update the surface's iso lines must pass through the curves' points
// at every knot and take their one-sided tangents, checked with the
// kernel's surface evaluation against the curves' own derivatives; argument
// codes in their documented order.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "least_squares/least_squares_modifier.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "task_api/surface_build/iso_line_deformation.h"

namespace {

using IsoLines = BalancedMemoryTest;

// A flat surface of degrees mu, mv over the knot vectors given, its points
// (x, y, 0) on the Greville-like grid of their indices.
ks_surface *flat(int mu, int mv, const std::vector<double> &uk, const std::vector<double> &vk)
{
    const int nu = static_cast<int>(uk.size()) - 2 * mu + 1, nv = static_cast<int>(vk.size()) - 2 * mv + 1;
    std::vector<double> pts;
    for (int j = 0; j < nv + mv; ++j)
        for (int i = 0; i < nu + mu; ++i)
            pts.insert(pts.end(), {double(i), double(j), 0.0});
    return srftest::make_surface(3, mu, mv, uk, vk, pts);
}

ks_list *list_of(const std::vector<ks_spline *> &bss)
{
    ks_list *l = static_cast<ks_list *>(ks_create(6));
    for (ks_spline *bs : bss)
        ks_add_link(l, bs, 1);
    return l;
}

// A spline of degree m over knots with control points lifted off the plane
// (z varying), x near the iso value so the surface must bend to reach it.
ks_spline *curve(int m, const std::vector<double> &knots, double x, double amp)
{
    const int n = static_cast<int>(knots.size()) - 2 * m + 1;
    std::vector<std::vector<double>> P;
    for (int i = 0; i < n + m; ++i)
        P.push_back({x + 0.1 * std::sin(i + x), 1.1 * i, amp * std::cos(0.7 * i + x)});
    return make_spline(3, m, knots, P);
}

std::vector<double> srf_d(ks_surface *s, double u, double v, int du, int dv)
{
    std::vector<double> out(3, NAN);
    const double p[2] = {u, v};
    const int d[2] = {du, dv};
    ks_eval_n1(p, s, d, out.data());
    return out;
}

double gap(const std::vector<double> &a, const std::vector<double> &b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

TEST_F(IsoLines, ArgumentCodesInTheirOrder)
{
    ks_surface *s = flat(3, 3, {0, 0, 0, 1, 2, 3, 4, 4, 4}, {0, 0, 0, 1, 2, 2, 2});
    ks_list *three = list_of({curve(3, {0, 0, 0, 1, 2, 2, 2}, 1, 0.5), curve(3, {0, 0, 0, 1, 2, 2, 2}, 2, 0.5),
                              curve(3, {0, 0, 0, 1, 2, 2, 2}, 3, 0.5)});
    ks_list *empty = static_cast<ks_list *>(ks_create(6));
    ks_ob *pt = ks_create(KS_POINT_ID);
    ks_list *mixed = static_cast<ks_list *>(ks_create(6));
    ks_add_link(mixed, pt, 0);
    const double vals[3] = {1, 2, 3};
    struct Case {
        ks_ob *srf;
        ks_ob *list;
        const double *values;
        int n, direction, want;
    } cases[] = {
        {nullptr, three, vals, 3, 0, -1},
        {s, nullptr, vals, 3, 0, -1},
        {s, three, nullptr, 3, 0, -1},
        {pt, three, vals, 3, 2, -4}, // direction before any class test
        {pt, three, vals, 3, 0, -2},
        {s, pt, vals, 3, 0, -3},
        {s, empty, vals, 0, 0, -5},
        {s, three, vals, 2, 0, -6},
        {s, mixed, vals, 1, 1, -7},
    };
    for (const Case &c : cases) {
        ks_mvls_mod *mod = reinterpret_cast<ks_mvls_mod *>(&mod);
        EXPECT_EQ(KSI_InitSurfaceToInterpolateIsoLines(static_cast<ks_surface *>(c.srf),
                                                       static_cast<ks_list *>(c.list), c.values, c.n,
                                                       c.direction, &mod),
                  c.want);
        EXPECT_EQ(mod, nullptr);
    }
    EXPECT_EQ(KSI_UpdateSurfaceToInterpolateIsoLines(nullptr, three), -1);
    EXPECT_EQ(KSI_DeleteModifier(nullptr), 0);
    ks_ob *o[] = {s, three, empty, mixed, pt};
    for (ks_ob *x : o)
        ks_delete(&x);
}

// The curves' points at every distinct knot and one-sided tangents at the
// ends and at knots of multiplicity 2 or more, against the surface.
void expect_through(ks_surface *s, const std::vector<ks_spline *> &bss, const double *vals, int direction,
                    double tol)
{
    for (size_t i = 0; i < bss.size(); ++i) {
        ks_spline *bs = bss[i];
        const double a = *bs->node0->t, b = *bs->noden->t;
        std::vector<double> ks = distinct_domain_knots(bs);
        for (double t : ks) {
            const double u = direction == 0 ? vals[i] : t, v = direction == 0 ? t : vals[i];
            EXPECT_LT(gap(srf_d(s, u, v, 0, 0), spline_derivative(bs, t)), tol) << i << " at " << t;
        }
        for (ks_cnode *c = bs->node0; c; c = c->next) {
            if (!c->t || *c->t < a || *c->t > b)
                continue;
            const int mult = [&] {
                int k = 1;
                for (ks_cnode *d = c->next; d && d->t == c->t; d = d->next)
                    ++k;
                return k;
            }();
            if (c->prev && c->prev->t == c->t)
                continue;
            const double t = *c->t;
            std::vector<int> sides;
            if (t == a)
                sides = {1};
            else if (t == b)
                sides = {-1};
            else if (mult >= 2)
                sides = {1, -1};
            for (int side : sides) {
                const double u = direction == 0 ? vals[i] : t, v = direction == 0 ? t : vals[i];
                const int du = direction == 0 ? 0 : side, dv = direction == 0 ? side : 0;
                EXPECT_LT(gap(srf_d(s, u, v, du, dv), spline_derivative(bs, t, 1, side)), tol)
                    << i << " tangent at " << t << " side " << side;
            }
        }
    }
}

TEST_F(IsoLines, HardConditionsPassThroughTheCurves)
{
    for (int direction = 0; direction < 2; ++direction) {
        // Five interior layers across, three open cubics with distinct
        // interior knots running along the other direction over [0, 3].
        const std::vector<double> across = {0, 0, 0, 1, 2, 3, 4, 4, 4}, along = {0, 0, 0, 1, 2, 3, 3, 3};
        ks_surface *s = direction == 0 ? flat(3, 3, across, along) : flat(3, 3, along, across);
        const double vals[3] = {1.0, 2.2, 3.1};
        std::vector<ks_spline *> bss;
        for (double c : vals)
            bss.push_back(curve(3, {0, 0, 0, 0.7, 1.9, 3, 3, 3}, c, 0.4));
        ks_list *l = list_of(bss);
        ks_mvls_mod *mod = nullptr;
        ASSERT_EQ(KSI_InitSurfaceToInterpolateIsoLines(s, l, vals, 3, direction, &mod), 0);
        ASSERT_NE(mod, nullptr);
        ASSERT_EQ(KSI_UpdateSurfaceToInterpolateIsoLines(mod, l), 0);
        expect_through(s, bss, vals, direction, 1e-9);
        // Dragging a curve: one more update follows it.
        for (ks_cnode *c = bss[1]->node0; c; c = c->next)
            c->Pw[2] += 0.3 * (c->Pw[1] - 1.0);
        ASSERT_EQ(KSI_UpdateSurfaceToInterpolateIsoLines(mod, l), 0);
        expect_through(s, bss, vals, direction, 1e-9);
        EXPECT_EQ(KSI_DeleteModifier(mod), 0);
        ks_ob *o[] = {s, l};
        for (ks_ob *x : o)
            ks_delete(&x);
    }
}

TEST_F(IsoLines, QuadrupleKnotTakesBothOneSidedTangents)
{
    // Quartic curve with a kink at a quadruple knot; the surface has the
    // same knot along the curves.
    const std::vector<double> along = {0, 0, 0, 0, 0.5, 1, 1, 1, 1, 1.5, 2, 2, 2, 2};
    ks_surface *s = flat(3, 4, {0, 0, 0, 1, 2, 3, 4, 4, 4}, along);
    const double vals[2] = {1.5, 2.5};
    std::vector<ks_spline *> bss = {curve(4, along, 1.5, 0.5), curve(4, along, 2.5, 0.3)};
    ks_list *l = list_of(bss);
    ks_mvls_mod *mod = nullptr;
    ASSERT_EQ(KSI_InitSurfaceToInterpolateIsoLines(s, l, vals, 2, 0, &mod), 0);
    ASSERT_EQ(KSI_UpdateSurfaceToInterpolateIsoLines(mod, l), 0);
    // The kink is real: the curve's two tangents there differ.
    EXPECT_GT(gap(spline_derivative(bss[0], 1.0, 1, 1), spline_derivative(bss[0], 1.0, 1, -1)), 0.1);
    expect_through(s, bss, vals, 0, 1e-9);
    EXPECT_EQ(KSI_DeleteModifier(mod), 0);
    ks_ob *o[] = {s, l};
    for (ks_ob *x : o)
        ks_delete(&x);
}

TEST_F(IsoLines, MoreCurvesThanLayersGiveSoftConditions)
{
    // One span across: two interior layers, three curves.
    ks_surface *s = flat(3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 2, 2, 2});
    const double vals[3] = {0.25, 0.5, 0.75};
    std::vector<ks_spline *> bss;
    for (double c : vals)
        bss.push_back(curve(3, {0, 0, 0, 1, 2, 2, 2}, c, 0.3));
    ks_list *l = list_of(bss);
    double before = 0.0;
    for (size_t i = 0; i < bss.size(); ++i)
        for (double t : {0.0, 1.0, 2.0})
            before += gap(srf_d(s, vals[i], t, 0, 0), spline_derivative(bss[i], t));
    ks_mvls_mod *mod = nullptr;
    ASSERT_EQ(KSI_InitSurfaceToInterpolateIsoLines(s, l, vals, 3, 0, &mod), 0);
    ASSERT_EQ(KSI_UpdateSurfaceToInterpolateIsoLines(mod, l), 0);
    double after = 0.0, worst = 0.0;
    for (size_t i = 0; i < bss.size(); ++i)
        for (double t : {0.0, 1.0, 2.0}) {
            const double g = gap(srf_d(s, vals[i], t, 0, 0), spline_derivative(bss[i], t));
            after += g;
            worst = std::fmax(worst, g);
        }
    // Not exact (the curves ask more than the layers can give), but pulled
    // close to them.
    EXPECT_GT(worst, 1e-6);
    EXPECT_LT(after, 0.5 * before);
    EXPECT_EQ(KSI_DeleteModifier(mod), 0);
    ks_ob *o[] = {s, l};
    for (ks_ob *x : o)
        ks_delete(&x);
}

TEST_F(IsoLines, ClosedAlongTheCurvesStaysClosed)
{
    // Closed in v: the last control row repeats the first; the curves are
    // closed loops (last point on the first).
    const std::vector<double> uk = {0, 0, 0, 1, 2, 3, 4, 4, 4}, vk = {0, 0, 0, 1, 2, 3, 4, 4, 4};
    std::vector<double> pts;
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 7; ++i) {
            const double a = 2 * M_PI * (j % 6) / 6.0;
            pts.insert(pts.end(), {std::cos(a), std::sin(a), double(i)});
        }
    ks_surface *s = srftest::make_surface(3, 3, 3, uk, vk, pts, 0, 0, 0, 1);
    const double vals[2] = {1.5, 2.5};
    std::vector<ks_spline *> bss;
    for (double c : vals) {
        std::vector<std::vector<double>> P;
        for (int i = 0; i < 7; ++i) {
            const double a = 2 * M_PI * (i % 6) / 6.0;
            P.push_back({1.3 * std::cos(a), 1.2 * std::sin(a), c + 0.2 * std::sin(a)});
        }
        bss.push_back(make_spline(3, 3, vk, P));
    }
    ks_list *l = list_of(bss);
    ks_mvls_mod *mod = nullptr;
    ASSERT_EQ(KSI_InitSurfaceToInterpolateIsoLines(s, l, vals, 2, 0, &mod), 0);
    ASSERT_EQ(KSI_UpdateSurfaceToInterpolateIsoLines(mod, l), 0);
    for (size_t i = 0; i < bss.size(); ++i)
        for (double t : {0.0, 1.0, 2.0, 3.0, 3.999999999})
            EXPECT_LT(gap(srf_d(s, vals[i], t, 0, 0), spline_derivative(bss[i], t)), 1e-6) << i << " " << t;
    for (int i = 0; i < 7; ++i) {
        const double *a = srftest::control_point(s, i, 0), *b = srftest::control_point(s, i, 6);
        for (int e = 0; e < 3; ++e)
            EXPECT_NEAR(a[e], b[e], 1e-12) << "column " << i;
    }
    EXPECT_EQ(KSI_DeleteModifier(mod), 0);
    ks_ob *o[] = {s, l};
    for (ks_ob *x : o)
        ks_delete(&x);
}

// Each allocation of the set-up refused in turn: a failure code and no
// modifier, nothing left over.
TEST_F(IsoLines, RefusedAllocationsFailWhole)
{
    const std::vector<double> across = {0, 0, 0, 1, 2, 3, 4, 4, 4}, along = {0, 0, 0, 1, 2, 3, 3, 3};
    const double vals[2] = {1.0, 2.5};
    for (long k = 0;; ++k) {
        // Counted over the whole round: evaluation caches derived data on
        // the surface, freed with it.
        const size_t live = mem.live();
        ks_surface *s = flat(3, 3, across, along);
        ks_list *l = list_of({curve(3, {0, 0, 0, 0.7, 1.9, 3, 3, 3}, 1.0, 0.4),
                              curve(3, {0, 0, 0, 0.7, 1.9, 3, 3, 3}, 2.5, 0.4)});
        ks_mvls_mod *mod = nullptr;
        mem.fail_once(k);
        const int rc = KSI_InitSurfaceToInterpolateIsoLines(s, l, vals, 2, 0, &mod);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        if (!refused) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(KSI_DeleteModifier(mod), 0);
        } else if (rc == 0) {
            // A refusal absorbed on the way: the modifier must still work.
            EXPECT_EQ(KSI_UpdateSurfaceToInterpolateIsoLines(mod, l), 0) << k;
            EXPECT_EQ(KSI_DeleteModifier(mod), 0);
        } else {
            EXPECT_LT(rc, -9) << k;
            if (rc == -21)
                EXPECT_EQ(KSI_DeleteModifier(mod), 0);
            else
                EXPECT_EQ(mod, nullptr) << k;
        }
        ks_ob *o[] = {s, l};
        for (ks_ob *x : o)
            ks_delete(&x);
        EXPECT_EQ(mem.live(), live) << k;
        if (!refused)
            break;
    }
}

// Each allocation of an update refused in turn: the update either goes
// through (and then puts the surface through the curves as an unrefused
// one does) or answers its modifier code, and nothing leaks.
TEST_F(IsoLines, RefusedAllocationsInAnUpdateFailWhole)
{
    const std::vector<double> across = {0, 0, 0, 1, 2, 3, 4, 4, 4}, along = {0, 0, 0, 1, 2, 3, 3, 3};
    const double vals[2] = {1.0, 2.5};
    ks_surface *s = flat(3, 3, across, along);
    ks_list *l = list_of({curve(3, {0, 0, 0, 0.7, 1.9, 3, 3, 3}, 1.0, 0.4),
                          curve(3, {0, 0, 0, 0.7, 1.9, 3, 3, 3}, 2.5, 0.4)});
    ks_mvls_mod *mod = nullptr;
    ASSERT_EQ(KSI_InitSurfaceToInterpolateIsoLines(s, l, vals, 2, 0, &mod), 0);
    ASSERT_NE(mod, nullptr);
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        mem.fail_once(k);
        const int rc = KSI_UpdateSurfaceToInterpolateIsoLines(mod, l);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        if (rc != 0) {
            EXPECT_TRUE(refused && rc == -4) << rc << " " << k;
        }
        EXPECT_LE(mem.live(), live) << k;
        if (!refused) {
            // The surface's iso lines u = vals[i] pass through the curves at
            // their knots, checked by evaluating both.
            const ks_list_link *lk = l->link0;
            for (int i = 0; i < 2; ++i, lk = lk->next) {
                ks_spline *bs = static_cast<ks_spline *>(lk->ob);
                for (double t : {0.0, 0.7, 1.9, 3.0}) {
                    std::vector<double> C(3);
                    ks_eval1_0(t, bs, C.data());
                    EXPECT_LT(gap(srf_d(s, vals[i], t, 0, 0), C), 1e-9) << i << " " << t;
                }
            }
            break;
        }
    }
    EXPECT_EQ(KSI_DeleteModifier(mod), 0);
    ks_ob *o[] = {s, l};
    for (ks_ob *x : o)
        ks_delete(&x);
}

} // namespace
