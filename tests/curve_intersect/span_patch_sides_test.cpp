// Side codes and cleaning of the points where a curve span meets a patch.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve_intersect/trees/patch_record.h"
#include "curve_intersect/curve_surface/span_patch_sides.h"
#include "curve_intersect/trees/span_record.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "eval/curve_eval.h"
#include "ks_test.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "spline_fixtures.h"
#include "surface/control_net/surface_copy.h"
#include "surface_fixtures.h"

namespace {

ks_spline *bezier3(const std::vector<std::vector<double>> &P, double a = 0.0, double b = 1.0)
{
    const int m = static_cast<int>(P.size()) - 1;
    std::vector<double> knots, pts;
    for (int i = 0; i < m; ++i)
        knots.push_back(a);
    for (int i = 0; i < m; ++i)
        knots.push_back(b);
    for (const auto &p : P)
        pts.insert(pts.end(), p.begin(), p.end());
    return make_spline(3, m, 0, 0, knots, pts, KS_BEZIER);
}

// The plane z = 0 over [0, 1]^2, normal +z.
ks_surface *plane()
{
    return srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
}

std::vector<double> curve_at(ks_spline *bs, double t)
{
    double P[3] = {NAN, NAN, NAN};
    ks_cpoint cell{nullptr, nullptr, P};
    ks_eval_bs(t, 0, bs, &cell);
    return std::vector<double>(P, P + 3);
}

// A record at t on the span, its surface point the foot on z = 0.
ks_csxd_eps *record(ks_spline *span, double t)
{
    const auto C = curve_at(span, t);
    const double uv[2] = {C[0], C[1]}, S[3] = {C[0], C[1], 0.0};
    return ks_bld_csxd_eps(t, uv, C.data(), S);
}

// Appends a lone record to the ring (at its end); returns the ring.
ks_csxd_eps *append(ks_csxd_eps *ring, ks_csxd_eps *rec)
{
    if (!ring)
        return rec;
    rec->prev = ring->prev;
    rec->next = ring;
    ring->prev->next = rec;
    ring->prev = rec;
    return ring;
}

std::vector<ks_csxd_eps *> members(ks_csxd_eps *ring)
{
    std::vector<ks_csxd_eps *> out;
    if (!ring)
        return out;
    ks_csxd_eps *r = ring;
    do {
        EXPECT_EQ(r->next->prev, r) << "ring links";
        out.push_back(r);
        r = r->next;
    } while (r != ring && out.size() < 100);
    return out;
}

// A span/patch work record owning its span, patch and ring.
struct Work {
    ks_biplyd X{};
    Work(ks_spline *span, ks_surface *patch, double eps = 2e-6)
    {
        X.eps = eps;
        X.ply = ks_bld_ply(3);
        X.ply->Bez = span;
        X.biply = ks_bld_biply();
        X.biply->Bez = patch;
    }
    ~Work()
    {
        ks_db_csxdl_eps(&X.csxd0);
        ks_db_ply(&X.ply);
        ks_db_biply(&X.biply);
    }
    ks_spline *span() { return X.ply->Bez; }
    void add(ks_csxd_eps *r) { X.csxd0 = append(X.csxd0, r); }
};

struct Codes {
    int from, to;
};

std::vector<Codes> codes(ks_csxd_eps *ring)
{
    std::vector<Codes> out;
    for (ks_csxd_eps *r : members(ring))
        out.push_back({r->from, r->to});
    return out;
}

void expect_codes(ks_csxd_eps *ring, const std::vector<Codes> &want)
{
    const auto got = codes(ring);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].from, want[i].from) << "record " << i;
        EXPECT_EQ(got[i].to, want[i].to) << "record " << i;
    }
}


// A bowl-shaped bicubic patch over [1, 3] x [-1, 0.5], normal pointing up.
ks_surface *bowl()
{
    std::vector<double> net;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            net.insert(net.end(), {double(i), double(j), 0.3 * ((i - 1.5) * (i - 1.5) + (j - 1.5) * (j - 1.5))});
    return srftest::make_surface(3, 3, 3, {1, 1, 1, 3, 3, 3}, {-1, -1, -1, 0.5, 0.5, 0.5}, net);
}

// The crossing of the span and the bowl near t0, as a record; its t, uv and
// points checked against each other by evaluation.
ks_csxd_eps *bowl_crossing(Work &w, double t0)
{
    const double tr[2] = {0, 1}, ur[2] = {1, 3}, vr[2] = {-1, 0.5};
    double t = t0, u = 2, v = -0.25, S[3];
    EXPECT_EQ(ks_x_sp_sp2_it(ks_pow_ply(w.X.ply), ks_pow_biply(w.X.biply), 1e-9, 40, tr, ur, vr,
                             &t, &u, &v, S),
              1);
    const auto C = curve_at(w.span(), t), Sx = srftest::eval(w.X.biply->Bez, u, v);
    EXPECT_LT(srftest::dist(C, Sx), 1e-9);
    const double uv[2] = {u, v};
    return ks_bld_csxd_eps(t, uv, C.data(), Sx.data());
}

// --------------------------------------------------------- side decisions

TEST(SpanPatchSides, SpanLyingOnThePatchBetweenItsEndKnots)
{
    Work w(bezier3({{0.1, 0.1, 0.0}, {0.9, 0.8, 0.0}}), plane());
    for (double t : {0.0, 1.0}) {
        ks_csxd_eps *r = record(w.span(), t);
        r->at_t_knot = 1;
        w.add(r);
    }
    int err = 7;
    ks_biplyd_sides(&w.X, &err);
    EXPECT_EQ(err, 0);
    expect_codes(w.X.csxd0, {{-4, 0}, {0, -4}});
}

TEST(SpanPatchSides, SingleCrossingInTheInterior)
{
    struct Case {
        const char *what;
        std::vector<std::vector<double>> P;
        int before;
    } cases[] = {
        {"upwards", {{0.3, 0.4, -1.0}, {0.6, 0.2, 1.0}}, -3},
        {"downwards", {{0.3, 0.4, 1.0}, {0.6, 0.2, -1.0}}, 3},
        {"upwards along a cubic", {{0.2, 0.2, -1.0}, {0.4, 0.3, -0.5}, {0.5, 0.5, 0.5}, {0.7, 0.6, 1.0}}, -3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Work w(bezier3(c.P), plane());
        // The crossing of z = 0 by bisection on the curve itself.
        double a = 0.0, b = 1.0;
        for (int k = 0; k < 80; ++k) {
            const double m = 0.5 * (a + b);
            ((curve_at(w.span(), m)[2] < 0.0) == (c.before < 0) ? a : b) = m;
        }
        w.add(record(w.span(), 0.5 * (a + b)));
        int err = 0;
        ks_biplyd_sides(&w.X, &err);
        EXPECT_EQ(err, 0);
        expect_codes(w.X.csxd0, {{c.before, -c.before}});
    }
}

TEST(SpanPatchSides, TwoCrossingsWithTheCurveAboveBetween)
{
    // z(t) = -1 + 8t - 8t^2 crosses z = 0 at 1/2 -+ sqrt(2)/4.
    Work w(bezier3({{0.2, 0.5, -1.0}, {0.5, 0.5, 3.0}, {0.8, 0.5, -1.0}}), plane());
    const double r = std::sqrt(2.0) / 4.0;
    w.add(record(w.span(), 0.5 - r));
    w.add(record(w.span(), 0.5 + r));
    int err = 0;
    ks_biplyd_sides(&w.X, &err);
    EXPECT_EQ(err, 0);
    expect_codes(w.X.csxd0, {{-3, 1}, {1, -3}});
}

// A span that crosses the patch and comes back through the surface a
// little further on, beyond the patch (the second crossing belongs to a
// neighbouring patch and is not in this ring): the side after the crossing
// is the side the span enters, not the side past the second crossing.
// z(t) = -100 (t - 0.3)(t - 0.31): up through z = 0 at 0.3, down at 0.31.
TEST(SpanPatchSides, CrossingFollowedCloselyByOneOffThePatch)
{
    Work w(bezier3({{0.2, 0.5, -9.3}, {0.5, 0.5, 21.2}, {0.8, 0.5, -48.3}}), plane());
    w.add(record(w.span(), 0.3));
    int err = 0;
    ks_biplyd_sides(&w.X, &err);
    EXPECT_EQ(err, 0);
    expect_codes(w.X.csxd0, {{-3, 3}});
}

TEST(SpanPatchSides, CurvedPatchCrossedOnceAndTwice)
{
    {
        SCOPED_TRACE("once, upwards");
        Work w(bezier3({{1.4, 1.6, -2.0}, {1.6, 1.4, 3.0}}), bowl());
        w.add(bowl_crossing(w, 0.4));
        int err = 0;
        ks_biplyd_sides(&w.X, &err);
        EXPECT_EQ(err, 0);
        expect_codes(w.X.csxd0, {{-3, 3}});
    }
    {
        SCOPED_TRACE("twice, dipping below between");
        // Above the bowl at both ends, well below it in the middle.
        Work w(bezier3({{0.5, 0.5, 2.0}, {1.5, 1.5, -3.0}, {2.5, 2.5, 2.0}}), bowl());
        w.add(bowl_crossing(w, 0.25));
        w.add(bowl_crossing(w, 0.75));
        ASSERT_EQ(members(w.X.csxd0).size(), 2u);
        ASSERT_LT(w.X.csxd0->t, w.X.csxd0->next->t);
        int err = 0;
        ks_biplyd_sides(&w.X, &err);
        EXPECT_EQ(err, 0);
        expect_codes(w.X.csxd0, {{3, -1}, {-1, 3}});
    }
}

TEST(SpanPatchSides, RecordsOfOneRunShareTheirCodes)
{
    Work w(bezier3({{0.3, 0.4, -1.0}, {0.6, 0.2, 1.0}}), plane());
    w.add(record(w.span(), 0.5));
    ks_csxd_eps *twin = record(w.span(), 0.5 + 0.5 * KS_tol_knot);
    twin->uv[0] += 1e-9;
    w.add(twin);
    int err = 0;
    ks_biplyd_sides(&w.X, &err);
    EXPECT_EQ(err, 0);
    expect_codes(w.X.csxd0, {{-3, 3}, {-3, 3}});
}

TEST(SpanPatchSides, TangentialOnAKnotLineAndNotExactlyAtTheKnot)
{
    // A span touching z = 0 along the patch's edge v = 0 at its start and
    // crossing nothing else; its end record lies at t = 1 but is not marked.
    Work w(bezier3({{0.2, 0.0, 0.0}, {0.8, 0.0, 0.0}}), plane());
    ks_csxd_eps *first = record(w.span(), 0.0);
    first->at_v_knot = 1;
    first->parallel = 1;
    w.add(first);
    ks_csxd_eps *last = record(w.span(), 1.0);
    last->at_v_knot = 1;
    last->parallel = 1;
    w.add(last);
    int err = 0;
    ks_biplyd_sides(&w.X, &err);
    EXPECT_EQ(err, 0);
    expect_codes(w.X.csxd0, {{4, 0}, {0, 4}});
}

TEST(SpanPatchSides, ManyRunsAlongASpanInThePlane)
{
    // Twenty runs along a span lying in z = 0: on the surface between every
    // two of them, undecided (4) beyond the outer ones; and a refused
    // allocation anywhere leaves every code undecided.
    for (long k = -1;; ++k) {
        SCOPED_TRACE(k);
        ks_bi_Bez_free();
        KsCountingMemory mem;
        bool refused = false;
        {
            Work w(bezier3({{0.1, 0.1, 0.0}, {0.9, 0.8, 0.0}}), plane());
            for (int i = 0; i < 20; ++i)
                w.add(record(w.span(), 0.025 + 0.05 * i));
            mem.fail_once(k);
            int err = 0;
            ks_biplyd_sides(&w.X, &err);
            refused = mem.refusals() > 0;
            std::vector<Codes> want;
            for (int i = 0; i < 20; ++i)
                want.push_back(refused ? Codes{99, 99} : Codes{i == 0 ? 4 : 0, i == 19 ? 4 : 0});
            EXPECT_EQ(err, refused ? 1 : 0);
            expect_codes(w.X.csxd0, want);
        }
        ks_bi_Bez_free();
        EXPECT_EQ(mem.allocations(), mem.frees());
        if (k >= 0 && !refused)
            break;
    }
}

TEST(SpanPatchSides, EmptyRingAndRefusedForms)
{
    int err = 5;
    ks_biplyd_sides(nullptr, &err);
    EXPECT_EQ(err, 0);
    {
        Work w(bezier3({{0.3, 0.4, -1.0}, {0.6, 0.2, 1.0}}), plane());
        ks_biplyd_sides(&w.X, &err);
        EXPECT_EQ(err, 0) << "nothing to decide";
    }
    // Each allocation refused in turn: err set, codes left undecided, and
    // nothing left over once the records are freed.
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        ks_bi_Bez_free();
        KsCountingMemory mem;
        bool refused = false;
        {
            Work w(bezier3({{0.2, 0.5, -1.0}, {0.5, 0.5, 3.0}, {0.8, 0.5, -1.0}}), plane());
            const double r = std::sqrt(2.0) / 4.0;
            w.add(record(w.span(), 0.5 - r));
            w.add(record(w.span(), 0.5 + r));
            mem.fail_once(k);
            err = 0;
            ks_biplyd_sides(&w.X, &err);
            refused = mem.refusals() > 0;
            if (refused) {
                EXPECT_EQ(err, 1);
                expect_codes(w.X.csxd0, {{99, 99}, {99, 99}});
            } else {
                EXPECT_EQ(err, 0);
                expect_codes(w.X.csxd0, {{-3, 1}, {1, -3}});
            }
        }
        ks_bi_Bez_free();
        EXPECT_EQ(mem.allocations(), mem.frees());
        if (!refused) {
            EXPECT_GT(k, 0) << "the operation allocates";
            break;
        }
    }
}

// ---------------------------------------------------------------- cleaning

TEST(SpanPatchClean, MiddleOfAnOverlapRunIsRemoved)
{
    struct Case {
        const char *what;
        double d[3];
        int qmark; // extra mark on the middle record
        int pto;   // to of the first record
        size_t left;
    } cases[] = {
        {"rising distances", {1e-8, 2e-8, 3e-8}, 0, 0, 2},
        {"falling distances", {3e-8, 2e-8, 1e-8}, 0, 0, 2},
        {"not monotone", {1e-8, 3e-8, 2e-8}, 0, 0, 3},
        {"middle on a knot line", {1e-8, 2e-8, 3e-8}, 1, 0, 3},
        {"first leaves the surface", {1e-8, 2e-8, 3e-8}, 0, 1, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ks_spline *span = bezier3({{0.1, 0.1, 0.0}, {0.9, 0.8, 0.0}});
        SurfacePtr srf(plane());
        ks_csxd_eps *ring = nullptr;
        const double ts[3] = {0.2, 0.5, 0.8};
        for (int i = 0; i < 3; ++i) {
            ks_csxd_eps *r = record(span, ts[i]);
            r->dist = c.d[i];
            r->from = i == 0 ? -3 : 0;
            r->to = i == 2 ? 3 : 0;
            ring = append(ring, r);
        }
        ring->to = c.pto;
        ring->next->at_u_knot = c.qmark;
        ks_csxd_eps *kept_last = ring->prev;
        EXPECT_EQ(ks_ply_biply_clean(span, srf.get(), &ring, 2e-6), 0);
        const auto left = members(ring);
        ASSERT_EQ(left.size(), c.left);
        EXPECT_EQ(left.front()->t, 0.2);
        EXPECT_EQ(left.back(), kept_last);
        ks_db_csxdl_eps(&ring);
        ks_db_bs(&span);
    }
}

TEST(SpanPatchClean, ClosePairOnTheSurfaceKeepsTheDominatingRecord)
{
    // The line crosses z = 0 steeply at t = 1/2; two records 1e-7 apart in t
    // (2e-7 in z) with the curve on the surface within eps between them.
    for (bool first_smaller : {true, false}) {
        SCOPED_TRACE(first_smaller);
        ks_spline *span = bezier3({{0.3, 0.4, -1.0}, {0.6, 0.2, 1.0}});
        SurfacePtr srf(plane());
        ks_csxd_eps *P = record(span, 0.5), *Q = record(span, 0.5 + 1e-7);
        P->from = -3;
        P->to = 1;
        Q->from = 1;
        Q->to = 3;
        P->dist = first_smaller ? 1e-9 : 3e-7;
        Q->dist = first_smaller ? 3e-7 : 1e-9;
        // The survivor must dominate: give it one mark more.
        (first_smaller ? P : Q)->md_S_to_C = 1;
        ks_csxd_eps *ring = append(P, Q);
        ks_csxd_eps *survivor = first_smaller ? P : Q;
        EXPECT_EQ(ks_ply_biply_clean(span, srf.get(), &ring, 2e-6), 0);
        const auto left = members(ring);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0], survivor);
        EXPECT_EQ(ring, survivor) << "the ring pointer follows the survivor";
        EXPECT_EQ(survivor->from, -3);
        EXPECT_EQ(survivor->to, 3);
        ks_db_csxdl_eps(&ring);
        ks_db_bs(&span);
    }
}

TEST(SpanPatchClean, PairsThatStay)
{
    struct Case {
        const char *what;
        double dt;
        double pd, qd;
        int pmark, qmark;
    } cases[] = {
        {"neither dominates", 1e-7, 1e-9, 3e-7, 1, 0},
        {"far apart in t", 0.2, 1e-9, 3e-7, 0, 0},
        {"both closer than the curve's offset", 1e-7, 1e-9, 1e-9, 0, 0},
        {"equal distances", 1e-7, 3e-7, 3e-7, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ks_spline *span = bezier3({{0.3, 0.4, -1.0}, {0.6, 0.2, 1.0}});
        SurfacePtr srf(plane());
        ks_csxd_eps *P = record(span, 0.5), *Q = record(span, 0.5 + c.dt);
        P->dist = c.pd;
        Q->dist = c.qd;
        P->md_C_to_su = c.qmark;
        Q->md_C_to_sv = c.pmark;
        ks_csxd_eps *ring = append(P, Q);
        EXPECT_EQ(ks_ply_biply_clean(span, srf.get(), &ring, 2e-6), 0);
        EXPECT_EQ(members(ring).size(), 2u);
        EXPECT_EQ(ring, P);
        ks_db_csxdl_eps(&ring);
        ks_db_bs(&span);
    }
}

TEST(SpanPatchClean, RingOfOneOrNone)
{
    ks_spline *span = bezier3({{0.3, 0.4, -1.0}, {0.6, 0.2, 1.0}});
    SurfacePtr srf(plane());
    ks_csxd_eps *ring = record(span, 0.5);
    ring->from = -3;
    ring->to = 3;
    ks_csxd_eps *before = ring;
    EXPECT_EQ(ks_ply_biply_clean(span, srf.get(), &ring, 2e-6), 0);
    EXPECT_EQ(ring, before);
    EXPECT_EQ(ring->next, ring);
    EXPECT_EQ(ring->from, -3);
    EXPECT_EQ(ring->to, 3);
    ks_db_csxdl_eps(&ring);
    EXPECT_EQ(ks_ply_biply_clean(span, srf.get(), &ring, 2e-6), 0);
    EXPECT_EQ(ks_ply_biply_clean(span, srf.get(), nullptr, 2e-6), 0);
    ks_db_bs(&span);
}

TEST(SpanPatchClean, RefusedAllocations)
{
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        KsCountingMemory mem;
        ks_spline *span = bezier3({{0.3, 0.4, -1.0}, {0.6, 0.2, 1.0}});
        SurfacePtr srf(plane());
        ks_csxd_eps *P = record(span, 0.5), *Q = record(span, 0.5 + 1e-7);
        P->dist = 1e-9;
        Q->dist = 3e-7;
        ks_csxd_eps *ring = append(P, Q);
        mem.fail_once(k);
        const int rc = ks_ply_biply_clean(span, srf.get(), &ring, 2e-6);
        const bool refused = mem.refusals() > 0;
        const size_t n = members(ring).size();
        if (refused) {
            EXPECT_EQ(rc, 1);
            EXPECT_GE(n, 1u);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(n, 1u);
        }
        ks_db_csxdl_eps(&ring);
        ks_db_bs(&span);
        srf.reset();
        EXPECT_EQ(mem.live(), 0u);
        if (!refused) {
            EXPECT_GT(k, 0) << "the operation allocates";
            break;
        }
    }
}

} // namespace
