// Task-level removal of degenerate splines, curves and spans, and knot
// removal, checked against Bezier pieces evaluated from the control points
// the test wrote (de Casteljau) and against knot vectors written by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bezier_reference.h"
#include "eval/knot_insertion.h"
#include "ks_test.h"
#include "curve/forms/spline_compat.h"
#include "object/curve/curve_predicates.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "task_api/knots/degenerate_pieces.h"
#include "task_api/knots/spline_queries.h"

namespace {

using Pts = std::vector<std::vector<double>>;

// A linear spline through the points over [a, a + count - 1].
ks_spline *polyline(const Pts &P, double a = 0.0)
{
    std::vector<double> knots;
    for (size_t i = 0; i < P.size(); ++i)
        knots.push_back(a + double(i));
    return make_spline(3, 1, knots, P);
}

// A curve owning the splines as one ring, in order.
ks_curve *ring_curve(const std::vector<ks_spline *> &splines)
{
    ks_curve *c = ks_bld_crv(3);
    const int n = static_cast<int>(splines.size());
    for (int i = 0; i < n; ++i) {
        splines[i]->next = splines[(i + 1) % n];
        splines[i]->prev = splines[(i + n - 1) % n];
    }
    c->bs0 = c->bs = splines[0];
    c->nbs = n;
    return c;
}

// The splines of the ring, checking its links both ways.
std::vector<ks_spline *> ring_members(const ks_curve *c)
{
    std::vector<ks_spline *> out;
    const ks_spline *bs = c->bs0;
    for (int i = 0; i < c->nbs; ++i, bs = bs->next) {
        EXPECT_EQ(bs->next->prev, bs);
        out.push_back(const_cast<ks_spline *>(bs));
    }
    EXPECT_EQ(bs, c->bs0) << "the ring closes after nbs splines";
    return out;
}

TEST(DegeneratePieces, CollapsedSplinesLeaveTheCurveButNeverTheLastOne)
{
    KsCountingMemory mem;
    {
        ks_spline *a = polyline({{0, 0, 0}, {1, 0, 0}});
        ks_spline *dot = polyline({{1, 0, 0}, {1, 1e-7, 0}}, 1.0);
        ks_spline *b = polyline({{1, 0, 0}, {2, 1, 0}}, 2.0);
        CurvePtr c(ring_curve({a, dot, b}));
        EXPECT_EQ(KSI_removeDegenerateSplines(c.get()), 1);
        EXPECT_EQ(c->nbs, 2);
        EXPECT_EQ(ring_members(c.get()), (std::vector<ks_spline *>{a, b}));

        // The first spline degenerate: the curve's first pointer moves on.
        ks_spline *d0 = polyline({{0, 0, 0}, {0, 0, 5e-7}});
        ks_spline *e = polyline({{0, 0, 0}, {1, 0, 0}}, 1.0);
        CurvePtr c2(ring_curve({d0, e}));
        EXPECT_EQ(KSI_removeDegenerateSplines(c2.get()), 1);
        EXPECT_EQ(c2->bs0, e);
        EXPECT_EQ(c2->nbs, 1);

        // All degenerate: one stays.  A single degenerate spline: nothing.
        CurvePtr c3(ring_curve({polyline({{0, 0, 0}, {0, 0, 0}}), polyline({{0, 0, 0}, {0, 0, 0}}, 1.0)}));
        EXPECT_EQ(KSI_removeDegenerateSplines(c3.get()), 1);
        EXPECT_EQ(c3->nbs, 1);
        CurvePtr one(ring_curve({polyline({{0, 0, 0}, {0, 0, 0}})}));
        EXPECT_EQ(KSI_removeDegenerateSplines(one.get()), 0);
        EXPECT_EQ(one->nbs, 1);
        EXPECT_EQ(KSI_removeDegenerateSplines(nullptr), 0);
    }
    EXPECT_EQ(mem.live(), 0u);
}

// Splines of many coordinates are judged by their whole box: a spread in the
// last coordinate alone keeps a spline, one below the tolerance there does
// not (dimensions well past any fixed work area, under the sanitizer).
TEST(DegeneratePieces, WideSplinesAreJudgedOnEveryCoordinate)
{
    KsCountingMemory mem;
    for (int dim : {3, 64, 65, 200}) {
        auto line = [dim](double a, double last_from, double last_to, double first_to) {
            std::vector<std::vector<double>> P(2, std::vector<double>(dim, 0.25));
            P[0][0] = 1.0;
            P[1][0] = first_to;
            P[0][dim - 1] = last_from;
            P[1][dim - 1] = last_to;
            return make_spline(dim, 1, {a, a + 1.0}, P);
        };
        ks_spline *a = line(0.0, 0.0, 0.0, 1.0);  // collapsed
        ks_spline *b = line(1.0, 0.0, 1e-7, 1.0); // below the tolerance
        ks_spline *c = line(2.0, 0.0, 0.5, 1.0);  // spread in the last coordinate
        ks_curve *crv = ks_bld_crv(dim);
        a->next = b, b->next = c, c->next = a;
        a->prev = c, b->prev = a, c->prev = b;
        crv->bs0 = crv->bs = a;
        crv->nbs = 3;
        CurvePtr owned(crv);
        EXPECT_EQ(KSI_removeDegenerateSplines(crv), 2) << dim;
        ASSERT_EQ(crv->nbs, 1) << dim;
        EXPECT_EQ(crv->bs0, c) << dim;
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(DegeneratePieces, CollapsedCurvesLeaveTheList)
{
    KsCountingMemory mem;
    {
        auto curve = [](const Pts &P) { return ring_curve({polyline(P)}); };
        ks_crvs_list *list = ks_bld_crvl(curve({{0, 0, 0}, {0, 0, 1e-7}}));
        ASSERT_NE(list, nullptr);
        ks_curve *keep1 = curve({{0, 0, 0}, {1, 0, 0}});
        ks_curve *keep2 = curve({{0, 0, 0}, {0, 1, 0}});
        ks_crvs *c1 = ks_bld_crvs(nullptr, list->crvs0, keep1);
        ks_crvs *c2 = ks_bld_crvs(nullptr, c1, curve({{5, 5, 5}, {5, 5, 5}}));
        ks_bld_crvs(nullptr, c2, keep2);
        list->n = 4;
        EXPECT_EQ(KSI_removeDegenerateCurves(list), 2);
        EXPECT_EQ(list->n, 2);
        ASSERT_NE(list->crvs0, nullptr);
        EXPECT_EQ(list->crvs0->prev, nullptr);
        EXPECT_EQ(list->crvs0->crv, keep1);
        ASSERT_NE(list->crvs0->next, nullptr);
        EXPECT_EQ(list->crvs0->next->crv, keep2);
        EXPECT_EQ(list->crvs0->next->prev, list->crvs0);
        EXPECT_EQ(list->crvs0->next->next, nullptr);
        ks_db_crvl(&list);

        ks_crvs_list *dots = ks_bld_crvl(curve({{0, 0, 0}, {0, 0, 0}}));
        ks_bld_crvs(nullptr, dots->crvs0, curve({{1, 0, 0}, {1, 0, 0}}));
        dots->n = 2;
        EXPECT_EQ(KSI_removeDegenerateCurves(dots), 1);
        EXPECT_EQ(dots->n, 1);
        ks_db_crvl(&dots);
    }
    EXPECT_EQ(mem.live(), 0u);
}

// Bezier segments of a clamped cubic whose interior knots are all triple:
// segment s uses control points 3s .. 3s + 3.
std::vector<double> piecewise_bezier(const Pts &P, double t)
{
    const int s = std::min(static_cast<int>(std::floor(t)), static_cast<int>(P.size() - 1) / 3 - 1);
    Pts seg(P.begin() + 3 * s, P.begin() + 3 * s + 4);
    return casteljau(seg, t, s, s + 1);
}

TEST(DegeneratePieces, PointSpanBetweenTripleKnotsIsRemovedAndLaterKnotsMoveDown)
{
    // Segments [0, 1], [1, 2] (all four points at one place) and [2, 3].
    const Pts P = {{0, 0, 0}, {1, 2, 0}, {2, 2, 1}, {3, 0, 0}, {3, 0, 0}, {3, 0, 0},
                   {3, 0, 0}, {4, -1, 0}, {5, 1, 2}, {6, 0, 0}};
    SplinePtr s(make_spline(3, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}, P));
    ASSERT_TRUE(s);
    EXPECT_EQ(KSI_removeDegenerateSpans(s.get()), 0);
    EXPECT_EQ(s->n, 4);
    EXPECT_EQ(spline_knots(s.get()), (std::vector<double>{0, 0, 0, 1, 1, 1, 2, 2, 2}));
    const Pts kept = {P[0], P[1], P[2], P[3], P[7], P[8], P[9]};
    EXPECT_EQ(control_points(s.get()), kept);
    for (double t = 0.0; t <= 2.0; t += 0.125) {
        const double old_t = t < 1.0 ? t : t + 1.0;
        expect_near_all(spline_derivative(s.get(), t), piecewise_bezier(P, old_t), 1e-12);
    }

    // A span whose points differ by more than the distance tolerance stays.
    Pts Q = P;
    Q[5][2] = 1e-5;
    SplinePtr keep(make_spline(3, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}, Q));
    KSI_removeDegenerateSpans(keep.get());
    EXPECT_EQ(keep->n, 7);
    EXPECT_EQ(control_points(keep.get()), Q);
}

TEST(DegeneratePieces, CollapsedEndSpansAreRebuiltKeepingTheEndPoints)
{
    // Clamped cubic over 0, 1, 2, 3 whose last three control points sit on
    // its end point: the curve stops dead there.
    const Pts P = {{0, 0, 0}, {1, 1, 0}, {2, -1, 0}, {3, 0, 0}, {3, 0, 0}, {3, 0, 0}};
    SplinePtr s(make_spline(3, 3, {0, 0, 0, 1, 2, 3, 3, 3}, P));
    ASSERT_TRUE(s);
    const auto start = spline_derivative(s.get(), 0.0);
    const auto start_d = spline_derivative(s.get(), 0.0, 1);
    EXPECT_EQ(KSI_removeDegenerateSpans(s.get()), 0);
    EXPECT_EQ(ks_check(s.get()), 0);
    const auto k = distinct_domain_knots(s.get());
    ASSERT_FALSE(k.empty());
    EXPECT_EQ(k.front(), 0.0);
    EXPECT_DOUBLE_EQ(k.back(), 2.5); // the middle of the old last span
    expect_near_all(spline_derivative(s.get(), k.back()), P.back(), 1e-12);
    expect_near_all(control_points(s.get()).back(), P.back(), 0.0);
    expect_near_all(spline_derivative(s.get(), 0.0), start, 1e-12);
    expect_near_all(spline_derivative(s.get(), 0.0, 1), start_d, 1e-9);
    const auto d = spline_derivative(s.get(), k.back(), 1, -1);
    EXPECT_GT(std::hypot(d[0], d[1]), 1e-3) << "the end tangent no longer vanishes";

    // The same collapse at the start is repaired through the reversal.
    const Pts R(P.rbegin(), P.rend());
    SplinePtr r(make_spline(3, 3, {0, 0, 0, 1, 2, 3, 3, 3}, R));
    KSI_removeDegenerateSpans(r.get());
    EXPECT_EQ(ks_check(r.get()), 0);
    expect_near_all(control_points(r.get()).front(), R.front(), 1e-12);
    expect_near_all(control_points(r.get()).back(), R.back(), 1e-12);
    const auto k2 = distinct_domain_knots(r.get());
    EXPECT_DOUBLE_EQ(k2.back() - k2.front(), 2.5);
    const auto d2 = spline_derivative(r.get(), k2.front(), 1);
    EXPECT_GT(std::hypot(d2[0], d2[1]), 1e-3);

    // A curve without collapsed pieces is left as it was.
    const Pts G = {{0, 0, 0}, {1, 1, 0}, {2, -1, 0}, {3, 0, 0}, {4, 2, 0}};
    SplinePtr g(make_spline(3, 3, {0, 0, 0, 1, 2, 2, 2}, G));
    KSI_removeDegenerateSpans(g.get());
    EXPECT_EQ(control_points(g.get()), G);
    EXPECT_EQ(spline_knots(g.get()), (std::vector<double>{0, 0, 0, 1, 2, 2, 2}));
    EXPECT_EQ(KSI_removeDegenerateSpans(nullptr), 0);
}

Pts wave(int count)
{
    Pts P;
    for (int i = 0; i < count; ++i)
        P.push_back({double(i), std::sin(1.3 * i), 0.1 * i * i});
    return P;
}

TEST(DegeneratePieces, RemoveKnotWorksOnlyOnTheSplinesOwnNodes)
{
    // A cubic with the knot 1.5 inserted into a single span: removable.
    const Pts P = {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 0, 0}};
    SplinePtr s(make_spline(3, 3, {0, 0, 0, 3, 3, 3}, P));
    SplinePtr other(make_spline(3, 3, {0, 0, 0, 1, 2, 3, 3, 3}, wave(6)));
    ASSERT_EQ(ks_bs_add_knot(1.5, 1, s.get(), 1e-12), 1);
    const auto knots = spline_knots(s.get());
    const auto points = control_points(s.get());
    ks_cnode *foreign = node_at(other.get(), 1);
    EXPECT_EQ(KSI_removeKnot(s.get(), foreign, 1), 0);
    EXPECT_EQ(spline_knots(s.get()), knots);
    EXPECT_EQ(KSI_removeKnot(s.get(), nullptr, 1), 0);
    EXPECT_EQ(KSI_removeKnot(s.get(), node_at(s.get(), 1), 0), 1); // test only
    EXPECT_EQ(spline_knots(s.get()), knots);
    EXPECT_EQ(KSI_removeKnot(s.get(), node_at(s.get(), 1), 1), 1);
    EXPECT_EQ(spline_knots(s.get()), (std::vector<double>{0, 0, 0, 3, 3, 3}));
    for (double t = 0.0; t <= 3.0; t += 0.25)
        expect_near_all(spline_derivative(s.get(), t), casteljau(P, t, 0.0, 3.0), 1e-9);
    // A knot that carries shape stays in mode 1.
    EXPECT_EQ(KSI_removeKnot(other.get(), node_at(other.get(), 1), 1), 0);
    EXPECT_EQ(other->n, 3);
    (void)points;
}

// A periodic cubic of five unit spans over [0, 5].
ks_spline *periodic_cubic()
{
    const Pts ring = {{1, 0, 0}, {0.3, 1, 0.2}, {-0.8, 0.6, 0}, {-0.8, -0.6, 0.3}, {0.3, -1, 0}};
    Pts P = ring;
    for (int i = 0; i < 3; ++i)
        P.push_back(ring[i]);
    ks_spline *s = make_spline(3, 3, periodic_knot_vector(3, {1, 1, 1, 1, 1}), P);
    s->form = 2;
    return s;
}

// The point of a periodic spline at t taken into its domain.
std::vector<double> wrapped_point(ks_spline *s, double t)
{
    const double a = *s->node0->t, b = *s->noden->t;
    t = a + std::fmod(std::fmod(t - a, b - a) + (b - a), b - a);
    return spline_derivative(s, t);
}

TEST(DegeneratePieces, PeriodicSplinesStayPeriodicWhenAKnotGoes)
{
    SplinePtr ref(periodic_cubic());
    // An inserted interior knot is removed again; then one inserted next to
    // the domain start is removed from the domain's start node.
    for (double x : {2.5, 0.5}) {
        SplinePtr s(periodic_cubic());
        ASSERT_EQ(ks_bs_add_knot(x, 1, s.get(), 1e-12), 1) << x;
        ASSERT_EQ(s->n, 6);
        ks_cnode *node = nullptr;
        if (x == 0.5) {
            // Bring the new knot to the domain start.
            ASSERT_EQ(ks_bsp_loop_right(s.get()), 1);
            for (ks_cnode *n = s->node0; n; n = n->next)
                if (std::fabs(*n->t - x) < 1e-12 && !node)
                    node = n;
            ASSERT_EQ(node, s->node0) << "the knot 0.5 starts the domain";
        } else {
            node = s->node0;
            while (*node->t < x - 1e-12)
                node = node->next;
        }
        EXPECT_EQ(KSI_removeKnot(s.get(), node, 0), 1) << x; // test only: nothing changes
        EXPECT_EQ(s->n, 6) << x;
        EXPECT_EQ(KSI_removeKnot(s.get(), node, 1), 1) << x;
        EXPECT_EQ(s->n, 5) << x;
        EXPECT_EQ(ks_q_bsp(s.get(), 1e-10, 1e-6), 2) << x;
        // Beyond-end knots continue the interior spacing.
        const auto k = spline_knots(s.get());
        for (size_t i = 1; i < k.size(); ++i)
            EXPECT_NEAR(k[i] - k[i - 1], 1.0, 1e-12) << x << " " << i;
        for (double t = *s->node0->t; t <= *s->noden->t; t += 0.2)
            expect_near_all(spline_derivative(s.get(), t), wrapped_point(ref.get(), t), 1e-9);
    }
    // A knot that carries shape stays, and the spline keeps its domain.
    SplinePtr s(periodic_cubic());
    const auto knots = spline_knots(s.get());
    EXPECT_EQ(KSI_removeKnot(s.get(), s->node0, 1), 0);
    EXPECT_EQ(spline_knots(s.get()), knots);
}

TEST(DegeneratePieces, MultipleKnotBecomesSimpleAfterNearbyInsertions)
{
    // Double interior knot 0.5 between 0 and 1; the hint on its first node.
    struct Case {
        int type;
        std::vector<double> knots;
    } cases[] = {
        {1, {0, 0, 0, 0.45, 0.5, 0.55, 1, 1, 1}},
        {2, {0, 0, 0, 0.39, 0.49, 0.5, 0.51, 0.61, 1, 1, 1}},
        {0, {0, 0, 0, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        SplinePtr s(make_spline(3, 3, {0, 0, 0, 0.5, 0.5, 1, 1, 1}, wave(6)));
        s->node = node_at(s.get(), 1);
        EXPECT_EQ(KSI_removeMultCnode(s.get(), c.type), 0);
        const auto k = spline_knots(s.get());
        ASSERT_EQ(k.size(), c.knots.size()) << c.type;
        for (size_t i = 0; i < k.size(); ++i)
            EXPECT_NEAR(k[i], c.knots[i], 1e-15) << c.type << " " << i;
        EXPECT_EQ(ks_check(s.get()), 0);
    }
    SplinePtr s(make_spline(3, 3, {0, 0, 0, 0.5, 0.5, 1, 1, 1}, wave(6)));
    s->node = node_at(s.get(), 1);
    EXPECT_EQ(KSI_removeMultCnode(s.get(), 3), -1);
    EXPECT_EQ(KSI_removeMultCnode(s.get(), -1), -1);
    EXPECT_EQ(spline_knots(s.get()), (std::vector<double>{0, 0, 0, 0.5, 0.5, 1, 1, 1}));
}

TEST(DegeneratePieces, RefusedInsertionsLeaveAValidSplineAndNoLeak)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        ks_spline *s = make_spline(3, 3, {0, 0, 0, 0.5, 0.5, 1, 1, 1}, wave(6));
        s->node = node_at(s, 1);
        mem.fail_once(k);
        EXPECT_EQ(KSI_removeMultCnode(s, 2), 0);
        const bool refused = mem.refusals() > 0;
        EXPECT_EQ(ks_check(s), 0) << k;
        ks_db_bs(&s);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

// Each allocation of an end repair and of a surface knot reduction refused
// in turn: the objects stay sound and nothing leaks.
TEST(DegeneratePieces, RefusedRepairsLeaveSoundObjectsAndNoLeak)
{
    const Pts P = {{0, 0, 0}, {1, 1, 0}, {2, -1, 0}, {3, 0, 0}, {3, 0, 0}, {3, 0, 0}};
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        ks_spline *s = make_spline(3, 3, {0, 0, 0, 1, 2, 3, 3, 3}, P);
        mem.fail_once(k);
        EXPECT_EQ(KSI_removeDegenerateSpans(s), 0);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        EXPECT_EQ(ks_check(s), 0) << k;
        expect_near_all(spline_derivative(s, 0.0), P.front(), 1e-12);
        expect_near_all(spline_derivative(s, *s->noden->t), P.back(), 1e-12);
        ks_db_bs(&s);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
    std::vector<double> pts;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            pts.insert(pts.end(), {double(i), double(j), std::sin(double(i + 2 * j))});
    const std::vector<double> kn = {0, 0, 0.5, 0.5, 1, 1};
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        ks_surface *srf = srftest::make_surface(3, 2, 2, kn, kn, pts);
        srf->node = srftest::rows(srf)[1][2];
        mem.fail_once(k);
        EXPECT_EQ(KSI_removeMultSnodeU(srf, 2), 0);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        EXPECT_EQ(srftest::grid_fault(srf), "") << k;
        ks_db_srf(&srf);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

TEST(DegeneratePieces, MultipleSurfaceKnotsBecomeSimple)
{
    // Quadratic in u and v, u knots 0, 0, 0.5, 0.5, 1, 1 (double 0.5), v
    // knots 0, 0, 0.5, 0.5, 1, 1.
    std::vector<double> pts;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            pts.insert(pts.end(), {double(i), double(j), std::sin(double(i + 2 * j))});
    const std::vector<double> k = {0, 0, 0.5, 0.5, 1, 1};
    for (int dir = 0; dir < 2; ++dir) {
        auto srf = srftest::surface(3, 2, 2, k, k, pts);
        ASSERT_TRUE(srf);
        srf->node = dir ? srftest::rows(srf.get())[2][1] : srftest::rows(srf.get())[1][2];
        const auto before_u = srftest::u_knots(srf.get()), before_v = srftest::v_knots(srf.get());
        EXPECT_EQ(dir ? KSI_removeMultSnodeV(srf.get(), 3) : KSI_removeMultSnodeU(srf.get(), 3), -1);
        EXPECT_EQ(srftest::u_knots(srf.get()), before_u);
        EXPECT_EQ(srftest::v_knots(srf.get()), before_v);
        EXPECT_EQ(dir ? KSI_removeMultSnodeV(srf.get(), 1) : KSI_removeMultSnodeU(srf.get(), 1), 0);
        const auto changed = dir ? srftest::v_knots(srf.get()) : srftest::u_knots(srf.get());
        const auto same = dir ? srftest::u_knots(srf.get()) : srftest::v_knots(srf.get());
        const std::vector<double> want = {0, 0, 0.45, 0.5, 0.55, 1, 1};
        ASSERT_EQ(changed.size(), want.size()) << dir;
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(changed[i], want[i], 1e-15) << dir << " " << i;
        EXPECT_EQ(same, k);
        EXPECT_EQ(srftest::grid_fault(srf.get()), "");
    }
}

} // namespace
