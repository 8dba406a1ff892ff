// Point-on test on one bispan held as a patch record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "ks_test.h"
#include "object/model/temp_pools.h"
#include "query/point_on/point_on_patch.h"
#include "surface/control_net/surface_copy.h"
#include "surface_fixtures.h"

namespace {

using V3 = std::vector<double>;

// A wavy bicubic Bezier patch on [1, 3] x [-1, 0.5]; rat 1 gives weights in
// [0.5, 2] stored beside the coordinates, -1 the same weighted.
SurfacePtr bicubic(unsigned seed, int rat = 0)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> wob(-0.2, 0.2), weight(0.5, 2.0);
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double X[3] = {i + wob(rng), j + wob(rng), 0.5 * std::sin(i + 2.0 * j) + wob(rng)};
            const double w = rat ? weight(rng) : 1.0;
            for (double x : X)
                pts.push_back(rat == -1 ? x * w : x);
            if (rat)
                pts.push_back(w);
        }
    return srftest::surface(3, 3, 3, {1, 1, 1, 3, 3, 3}, {-1, -1, -1, 0.5, 0.5, 0.5}, pts, rat, rat);
}

V3 sub(const V3 &a, const V3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 axpy(const V3 &a, double f, const V3 &b) { return {a[0] + f * b[0], a[1] + f * b[1], a[2] + f * b[2]}; }
V3 unit(const V3 &a)
{
    const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return {a[0] / l, a[1] / l, a[2] / l};
}

// Partials by differences of the independent evaluation, one-sided near
// the ends of the domain (the evaluation holds strictly inside it).
V3 diff(const ks_surface *s, double u, double v, bool in_u)
{
    const double lo = in_u ? *s->node0->u : *s->node0->v, hi = in_u ? *s->noden->u : *s->noden->v;
    const double t = in_u ? u : v;
    const double a = std::fmax(t - 1e-6, lo + 1e-12), b = std::fmin(t + 1e-6, hi - 1e-12);
    const V3 d = in_u ? sub(srftest::eval(s, b, v), srftest::eval(s, a, v))
                      : sub(srftest::eval(s, u, b), srftest::eval(s, u, a));
    return {d[0] / (b - a), d[1] / (b - a), d[2] / (b - a)};
}
V3 Su(const ks_surface *s, double u, double v) { return diff(s, u, v, true); }
V3 Sv(const ks_surface *s, double u, double v) { return diff(s, u, v, false); }
V3 normal(const ks_surface *s, double u, double v)
{
    const V3 a = Su(s, u, v), b = Sv(s, u, v);
    return unit({a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]});
}

// A record holding a copy of the patch as its Bezier form (weighted storage
// goes in as the homogeneous form).
ks_biply *record(const ks_surface *s)
{
    ks_biply *rec = ks_bld_biply();
    ks_surface *c = ks_srf_copy(const_cast<ks_surface *>(s), nullptr);
    if (s->ratu == -1)
        rec->hom = c;
    else
        rec->Bez = c;
    return rec;
}

ks_pt_on_srf_res fresh()
{
    ks_pt_on_srf_res r;
    std::memset(&r, 0x5a, sizeof r);
    return r;
}

TEST(PointOnPatch, PointsOnNearAndOffTheBicubic)
{
    for (int rat : {0, 1, -1}) {
        SCOPED_TRACE(rat);
        SurfacePtr s = bicubic(17, rat);
        ks_biply *rec = record(s.get());
        for (double fu : {0.13, 0.5, 0.81})
            for (double fv : {0.07, 0.42, 0.9}) {
                const double u = 1 + 2 * fu, v = -1 + 1.5 * fv;
                SCOPED_TRACE(::testing::Message() << u << ", " << v);
                const V3 S = srftest::eval(s.get(), u, v);
                ks_pt_on_srf_res res = fresh();
                int err = 0;
                ASSERT_EQ(ks_pt_on_sply(S.data(), rec, 1e-6, &res, &err), 1);
                EXPECT_EQ(err, 0);
                EXPECT_EQ(res.on, 1);
                EXPECT_EQ(res.u_hit, 0);
                EXPECT_EQ(res.v_hit, 0);
                EXPECT_NEAR(res.uv[0], u, 1e-9);
                EXPECT_NEAR(res.uv[1], v, 1e-9);
                EXPECT_LT(std::fabs(res.d), 1e-9);
                EXPECT_LT(srftest::dist(V3(res.S, res.S + 3), S), 1e-9);
                // Half the tolerance off, on either side: on, with the
                // signed distance; twice the tolerance off: not.
                const double tol = 1e-3;
                const V3 N = normal(s.get(), u, v);
                for (double side : {1.0, -1.0}) {
                    const V3 near = axpy(S, side * 0.5 * tol, N);
                    res = fresh();
                    EXPECT_EQ(ks_pt_on_sply(near.data(), rec, tol, &res, &err), 1);
                    EXPECT_NEAR(res.uv[0], u, 1e-6);
                    EXPECT_NEAR(res.uv[1], v, 1e-6);
                    EXPECT_NEAR(res.d, -side * 0.5 * tol, 1e-9) << "S - P against Su x Sv";
                    const V3 off = axpy(S, side * 2 * tol, N);
                    res = fresh();
                    EXPECT_EQ(ks_pt_on_sply(off.data(), rec, tol, &res, &err), 0);
                    EXPECT_EQ(res.on, 0);
                    EXPECT_EQ(err, 0);
                }
            }
        ks_db_biply(&rec);
    }
}

TEST(PointOnPatch, PointsBesideThePatchAreOff)
{
    SurfacePtr s = bicubic(2);
    ks_biply *rec = record(s.get());
    const double tol = 1e-3;
    int err = 0;
    struct Case {
        double u, v;
        int dir; // 0: beyond u = 3, 1: before u = 1, 2: beyond v = 0.5
    } cases[] = {{3, -0.3, 0}, {1, 0.1, 1}, {2.2, 0.5, 2}};
    for (const Case &k : cases) {
        const double e = 1e-7;
        const double u = k.dir == 0 ? k.u - e : (k.dir == 1 ? k.u + e : k.u);
        const double v = k.dir == 2 ? k.v - e : k.v;
        V3 T = k.dir == 2 ? Sv(s.get(), u, v) : Su(s.get(), u, v);
        if (k.dir == 1)
            T = {-T[0], -T[1], -T[2]};
        // Out along the surface, within the tolerance of the edge too.
        for (double out : {0.05, 5 * tol}) {
            const V3 P = axpy(srftest::eval(s.get(), u, v), out, unit(T));
            ASSERT_TRUE(std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]));
            ks_pt_on_srf_res res = fresh();
            EXPECT_EQ(ks_pt_on_sply(P.data(), rec, tol, &res, &err), 0) << k.dir << " " << out;
            EXPECT_EQ(res.on, 0);
        }
    }
    const double far[3] = {100, 100, 100};
    ks_pt_on_srf_res res = fresh();
    EXPECT_EQ(ks_pt_on_sply(far, rec, tol, &res, &err), 0);
    EXPECT_EQ(err, 0);
    ks_db_biply(&rec);
}

TEST(PointOnPatch, BoundaryResultsGiveTheStart)
{
    SurfacePtr s = bicubic(8, 1);
    ks_biply *rec = record(s.get());
    const double tol = 1e-4;
    int err = 0;
    const double u = 2.6, v = 0.3;
    const V3 S = srftest::eval(s.get(), u, v);
    ks_pt_on_res side_u{}, side_v{};
    side_u.foot_ok = 1;
    side_u.foot_t = v; // along the boundary u = 1 (side 3)
    side_v.end_ok = 1;
    side_v.end_t = u; // along v = -1 (side 0), an end accepted
    // Both directions: the iteration starts between them and reaches the foot.
    ks_pt_on_srf_res res = fresh();
    EXPECT_EQ(ks_pt_on_sply_ge(S.data(), rec, tol, &side_v, nullptr, nullptr, &side_u, &res, &err), 1);
    EXPECT_EQ(res.u_hit, 1);
    EXPECT_EQ(res.u_val, 1.0);
    EXPECT_EQ(res.u_res.foot_t, v);
    EXPECT_EQ(res.v_hit, 1);
    EXPECT_EQ(res.v_val, -1.0);
    EXPECT_EQ(res.v_res.end_t, u);
    EXPECT_EQ(res.on, 1);
    EXPECT_NEAR(res.uv[0], u, 1e-9);
    EXPECT_NEAR(res.uv[1], v, 1e-9);
    // A later side of the same direction replaces the earlier one.
    res = fresh();
    EXPECT_EQ(ks_pt_on_sply_ge(S.data(), rec, tol, nullptr, &side_u, nullptr, &side_u, &res, &err), 1);
    EXPECT_EQ(res.u_val, 1.0) << "side 3 after side 1";
    // A point ten tolerances off still answers 1 through a boundary hit, but
    // is not on.
    const V3 off = axpy(S, 10 * tol, normal(s.get(), u, v));
    res = fresh();
    EXPECT_EQ(ks_pt_on_sply_ge(off.data(), rec, tol, nullptr, nullptr, &side_v, nullptr, &res, &err), 1);
    EXPECT_EQ(res.on, 0);
    EXPECT_NEAR(std::fabs(res.d), 10 * tol, 1e-8);
    EXPECT_EQ(ks_pt_on_sply(off.data(), rec, tol, &res, &err), 0) << "without boundary results";
    // Just beyond the edge u = 3, within tol of it: the last move is trimmed
    // at the edge, so the point does not count as on the interior.
    const V3 E = srftest::eval(s.get(), 3 - 1e-9, 0.0);
    const V3 beyond = axpy(E, 0.5 * tol, unit(Su(s.get(), 3 - 1e-9, 0.0)));
    ks_pt_on_res side1{};
    side1.foot_ok = 1;
    side1.foot_t = 0.0;
    res = fresh();
    EXPECT_EQ(ks_pt_on_sply_ge(beyond.data(), rec, tol, nullptr, &side1, nullptr, nullptr, &res, &err), 1);
    EXPECT_EQ(res.on, 0);
    EXPECT_EQ(res.uv[0], 3.0);
    EXPECT_EQ(err, 0);
    ks_db_biply(&rec);
}

TEST(PointOnPatch, PoleEdgeMovesOnlyTheRegularParameter)
{
    // A flat fan: S(u, v) = u ((1 - v) A + v B), the edge u = 0 collapsed.
    SurfacePtr s = srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                                    {0, 0, 0, 1, -0.5, 0, 0, 0, 0, 1, 0.5, 0});
    s->poleu = 1;
    ks_biply *rec = record(s.get());
    const double apex[3] = {0, 0, 0};
    ks_pt_on_res side3{};
    side3.foot_ok = 1;
    side3.foot_t = 0.2;
    ks_pt_on_srf_res res = fresh();
    int err = 0;
    EXPECT_EQ(ks_pt_on_sply_ge(apex, rec, 1e-6, nullptr, nullptr, nullptr, &side3, &res, &err), 1);
    EXPECT_EQ(res.uv[1], 0.2) << "v is not moved at the pole";
    EXPECT_EQ(res.uv[0], 0.0);
    EXPECT_EQ(err, 0);
    // Inside the fan the test finds the point.
    const double P[3] = {0.5, 0.1, 0};
    res = fresh();
    EXPECT_EQ(ks_pt_on_sply(P, rec, 1e-6, &res, &err), 1);
    EXPECT_NEAR(res.uv[0], 0.5, 1e-12);
    EXPECT_NEAR(res.uv[1], 0.7, 1e-12);
    ks_db_biply(&rec);
}

TEST(PointOnPatch, NullArgumentsAnswerZero)
{
    SurfacePtr s = bicubic(1);
    ks_biply *rec = record(s.get());
    const V3 S = srftest::eval(s.get(), 2, 0);
    ks_pt_on_srf_res res = fresh();
    int err = 0;
    EXPECT_EQ(ks_pt_on_sply(nullptr, rec, 1e-6, &res, &err), 0);
    EXPECT_EQ(res.on, 0);
    EXPECT_EQ(ks_pt_on_sply(S.data(), nullptr, 1e-6, &res, &err), 0);
    EXPECT_EQ(ks_pt_on_sply(S.data(), rec, 1e-6, nullptr, &err), 0);
    EXPECT_EQ(ks_pt_on_sply(S.data(), rec, 1e-6, &res, nullptr), 1) << "no flag needed";
    ks_biply *empty = ks_bld_biply();
    res = fresh();
    EXPECT_EQ(ks_pt_on_sply(S.data(), empty, 1e-6, &res, &err), 0);
    EXPECT_EQ(err, 1) << "no form to test against";
    ks_db_biply(&empty);
    const double nan[3] = {NAN, 0, 0};
    err = 0;
    EXPECT_EQ(ks_pt_on_sply(nan, rec, 1e-6, &res, &err), 0);
    EXPECT_EQ(ks_pt_on_sply(S.data(), rec, NAN, &res, &err), 0);
    ks_db_biply(&rec);
}

TEST(PointOnPatch, RefusedAllocations)
{
    SurfacePtr s = bicubic(6, 1);
    const V3 S = srftest::eval(s.get(), 2.3, -0.4);
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        ks_bi_Bez_free();
        KsCountingMemory mem;
        ks_biply *rec = record(s.get());
        ASSERT_NE(rec, nullptr);
        mem.fail_once(k);
        ks_pt_on_srf_res res = fresh();
        int err = 0;
        const int on = ks_pt_on_sply(S.data(), rec, 1e-6, &res, &err);
        const bool refused = mem.refusals() > 0;
        if (err) {
            EXPECT_EQ(on, 0);
            EXPECT_EQ(res.on, 0);
        } else {
            EXPECT_EQ(on, 1);
            EXPECT_NEAR(res.uv[0], 2.3, 1e-9);
        }
        ks_db_biply(&rec);
        ks_bi_Bez_free();
        EXPECT_EQ(mem.allocations(), mem.frees());
        if (!refused)
            break;
    }
}

} // namespace
