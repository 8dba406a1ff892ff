// Distance iterations between trimming edges, points and surfaces, checked
// against dense sampling of the distances concerned.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "ks_test.h"
#include "eval/surface_eval.h"
#include "core/tolerance.h"
#include "query/iterations/tedge_iterations.h"
#include "topology_fixtures.h"

namespace {

using topotest::curve;
using topotest::hand_face;
using topotest::line;
using topotest::tedge;

double d2(const double *a, const std::vector<double> &b)
{
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// The minimiser of f over [lo, hi]: the best of n samples, then golden
// section on the neighbouring interval.
double sampled_min(const std::function<double(double)> &f, double lo, double hi, int n = 2000)
{
    int best = 0;
    double fb = f(lo);
    for (int k = 1; k <= n; ++k) {
        const double v = f(lo + (hi - lo) * k / n);
        if (v < fb) {
            fb = v;
            best = k;
        }
    }
    double a = lo + (hi - lo) * std::max(best - 1, 0) / n, b = lo + (hi - lo) * std::min(best + 1, n) / n;
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int it = 0; it < 80; ++it) {
        const double c = b - g * (b - a), d = a + g * (b - a);
        if (f(c) < f(d))
            b = d;
        else
            a = c;
    }
    return (a + b) / 2;
}

// A free edge (in no face) holding the parabola (t, 0, t^2 + z0) over
// [0, 1].
ks_tedge *parabola_edge(double z0 = 0.0)
{
    return tedge(nullptr, curve(2, 0, 1, {{0, 0, z0}, {0.5, 0, z0}, {1, 0, 1 + z0}}));
}
std::vector<double> parabola(double t, double z0 = 0.0) { return {t, 0, t * t + z0}; }

// ------------------------------------------------------------ point on edge

TEST(TedgeIterations, FootOfPointOnEdgeMatchesSampling)
{
    ks_tedge *te = parabola_edge();
    const double range[2] = {0, 1};
    const std::vector<std::vector<double>> points = {{0.2, 0.3, 0.8}, {1.0, -0.5, 0.1}, {0.6, 0, 0.36}};
    for (const auto &P : points) {
        const double truth = sampled_min([&](double t) { return d2(P.data(), parabola(t)); }, 0, 1);
        double t = 0.5, Q[3];
        int err = -5;
        EXPECT_EQ(ks_md_pt_te_it(P.data(), te, 30, range, &t, Q, &err), 1);
        EXPECT_EQ(err, 0);
        EXPECT_NEAR(t, truth, 1e-6);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(Q[i], parabola(t)[i], 1e-6);
    }
    topotest::efx_free_tedge(te);
}

TEST(TedgeIterations, FootBeyondTheRangeIsHeldAtItsEnd)
{
    ks_tedge *te = parabola_edge();
    const double range[2] = {0.1, 0.5};
    const double P[3] = {0.9, 0, 0.81}; // on the curve at t = 0.9
    double t = 0.3, Q[3];
    int err = 0;
    EXPECT_EQ(ks_md_pt_te_it(P, te, 30, range, &t, Q, &err), 1);
    EXPECT_DOUBLE_EQ(t, 0.5);
    // Below the low end likewise.
    const double P0[3] = {-0.5, 0, 0.25};
    t = 0.3;
    EXPECT_EQ(ks_md_pt_te_it(P0, te, 30, range, &t, Q, &err), 1);
    EXPECT_DOUBLE_EQ(t, 0.1);
    topotest::efx_free_tedge(te);
}

TEST(TedgeIterations, FootWithNoIterationsLeavesTUnchanged)
{
    ks_tedge *te = parabola_edge();
    const double range[2] = {0, 1}, P[3] = {0.2, 0.3, 0.8};
    double t = 0.77, Q[3] = {-9, -9, -9};
    int err = 0;
    EXPECT_EQ(ks_md_pt_te_it(P, te, 0, range, &t, Q, &err), 0);
    EXPECT_EQ(t, 0.77);
    EXPECT_EQ(Q[0], -9);
    // Too few iterations to converge: 0, t moved towards the foot.
    EXPECT_EQ(ks_md_pt_te_it(P, te, 2, range, &t, Q, &err), 0);
    topotest::efx_free_tedge(te);
}

TEST(TedgeIterations, FootOnEdgeWithoutCurveStopsWithTheErrorFlag)
{
    ks_tedge *te = tedge(line({0, 0}, {1, 0}), nullptr);
    const double range[2] = {0, 1}, P[3] = {0.2, 0.3, 0.8};
    double t = 0.5, Q[3];
    int err = 0;
    EXPECT_EQ(ks_md_pt_te_it(P, te, 10, range, &t, Q, &err), 0);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(ks_md_pt_te_it(P, nullptr, 10, range, &t, Q, &err), 0);
    topotest::efx_free_tedge(te);
}

// ------------------------------------------------------------- edge to edge

TEST(TedgeIterations, CrossingEdgesConvergeToTheCrossing)
{
    ks_tedge *a = tedge(nullptr, line({0, 0, 0}, {1, 1, 0}));
    ks_tedge *b = tedge(nullptr, line({0, 1, 0}, {1, 0, 0}));
    double t1 = 0.2, t2 = 0.9, P1[3], P2[3];
    int err = -5;
    ks_md_te_te_it(a, b, &t1, &t2, P1, P2, &err);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(t1, 0.5, 1e-9);
    EXPECT_NEAR(t2, 0.5, 1e-9);
    EXPECT_NEAR(d2(P1, {P2[0], P2[1], P2[2]}), 0.0, 1e-18);
    topotest::efx_free_tedge(a);
    topotest::efx_free_tedge(b);
}

TEST(TedgeIterations, NearestPointsOfCurvedEdgesMatchSampling)
{
    // The parabola (t, 0, t^2) against the skew line (s, 1 - 2 s, 0.5) + ...
    ks_tedge *a = parabola_edge();
    ks_tedge *b = tedge(nullptr, line({0.2, 1, 0.1}, {0.6, -1, 0.5}));
    auto L = [](double s) { return std::vector<double>{0.2 + 0.4 * s, 1 - 2 * s, 0.1 + 0.4 * s}; };
    // Truth: minimise over t the distance to the line.
    auto dist_line = [&](double t) {
        const std::vector<double> P = parabola(t);
        const double s = sampled_min([&](double s) { return d2(P.data(), L(s)); }, 0, 1, 50);
        return d2(P.data(), L(s));
    };
    const double tt = sampled_min(dist_line, 0, 1, 200);
    const std::vector<double> Pt = parabola(tt);
    const double st = sampled_min([&](double s) { return d2(Pt.data(), L(s)); }, 0, 1);
    double t1 = tt + 0.05, t2 = st - 0.05, P1[3], P2[3];
    int err = -5;
    ks_md_te_te_it(a, b, &t1, &t2, P1, P2, &err);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(t1, tt, 1e-5);
    EXPECT_NEAR(t2, st, 1e-5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(P1[i], parabola(t1)[i], 1e-12);
        EXPECT_NEAR(P2[i], L(t2)[i], 1e-12);
    }
    topotest::efx_free_tedge(a);
    topotest::efx_free_tedge(b);
}

TEST(TedgeIterations, ParallelStraightEdgesAreSingular)
{
    ks_tedge *a = tedge(nullptr, line({0, 0, 0}, {1, 0, 0}));
    ks_tedge *b = tedge(nullptr, line({0, 1, 0}, {1, 1, 0}));
    double t1 = 0.3, t2 = 0.6, P1[3], P2[3];
    int err = -5;
    ks_md_te_te_it(a, b, &t1, &t2, P1, P2, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(t1, 0.3);
    EXPECT_EQ(t2, 0.6);
    EXPECT_NEAR(d2(P1, {0.3, 0, 0}), 0, 1e-24);
    EXPECT_NEAR(d2(P2, {0.6, 1, 0}), 0, 1e-24);
    topotest::efx_free_tedge(a);
    topotest::efx_free_tedge(b);
}

TEST(TedgeIterations, EdgeToEdgeStaysInTheCurveDomains)
{
    // The lines would cross beyond the end of a at t1 = 2.
    ks_tedge *a = tedge(nullptr, line({0, 0, 0}, {1, 0, 0}));
    ks_tedge *b = tedge(nullptr, line({2, -1, 0}, {2, 1, 0}));
    double t1 = 0.5, t2 = 0.5;
    int err = -5;
    ks_md_te_te_it(a, b, &t1, &t2, nullptr, nullptr, &err);
    EXPECT_EQ(err, 0);
    EXPECT_GE(t1, 0.0);
    EXPECT_LE(t1, 1.0);
    EXPECT_NEAR(t1, 1.0, 1e-9);
    EXPECT_NEAR(t2, 0.5, 1e-9);
    topotest::efx_free_tedge(a);
    topotest::efx_free_tedge(b);
}

TEST(TedgeIterations, EdgeToEdgeErrorPaths)
{
    ks_tedge *a = tedge(nullptr, line({0, 0, 0}, {1, 0, 0}));
    ks_tedge *none = tedge(line({0, 0}, {1, 0}), nullptr);
    double t1 = 0.3, t2 = 0.6, P1[3] = {-9, -9, -9};
    int err = 0;
    ks_md_te_te_it(a, none, &t1, &t2, P1, nullptr, &err);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(t1, 0.3);
    EXPECT_EQ(P1[0], -9);
    err = 0;
    ks_md_te_te_it(nullptr, a, &t1, &t2, P1, nullptr, &err);
    EXPECT_EQ(err, -1);
    topotest::efx_free_tedge(a);
    topotest::efx_free_tedge(none);
}

// ------------------------------------------------------- foot on pedge image

// The paraboloid-like surface (u, v, u^2 + v^2 / 2) over [0, 1]^2, and an
// edge on it along the pedge (u, v)(s) = ((s + s^2) / 2, 0.25 + 0.5 s),
// s in [0, 1]; reversed, the same pedge runs over [-1, 0] mirrored.
struct CurvedFace {
    ks_face *face = nullptr;
    ks_tedge *te = nullptr;
    static ks_surface *surface()
    {
        std::vector<double> pts;
        const double cz[3] = {0, 0, 1}, cx[3] = {0, 0.5, 1};
        const double wz[3] = {0, 0, 0.5}, wy[3] = {0, 0.5, 1};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                pts.push_back(cx[i]);
                pts.push_back(wy[j]);
                pts.push_back(cz[i] + wz[j]);
            }
        return srftest::make_surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, pts);
    }
    explicit CurvedFace(int revedge)
    {
        ks_surface *s = surface();
        ks_curve *pe = revedge ? curve(2, -1, 0, {{1, 0.75}, {0.25, 0.5}, {0, 0.25}})
                               : curve(2, 0, 1, {{0, 0.25}, {0.25, 0.5}, {1, 0.75}});
        te = tedge(pe, nullptr, revedge, -1, 0.0, 0.0);
        face = hand_face(s, 0, te);
    }
    ~CurvedFace() { topotest::free_hand_face(face); }
    static std::vector<double> uv(double s) { return {(s + s * s) / 2, 0.25 + 0.5 * s}; }
    static std::vector<double> S(double s)
    {
        const auto w = uv(s);
        return {w[0], w[1], w[0] * w[0] + w[1] * w[1] / 2};
    }
};

TEST(TedgeIterations, FootOnPedgeImageMatchesSampling)
{
    CurvedFace cf(0);
    const std::vector<std::vector<double>> points = {{0.3, 0.4, 0.5}, {0.8, 0.6, 0.2}, {0.05, 0.3, -0.1}};
    for (const auto &P : points) {
        const double truth = sampled_min([&](double s) { return d2(P.data(), CurvedFace::S(s)); }, 0, 1);
        for (double start : {0.1, 0.5, 0.95}) {
            double s = start, uv[2] = {-9, -9};
            EXPECT_EQ(ks_md_pebs_pt_it(P.data(), cf.te, &s, uv, 1), 1);
            EXPECT_NEAR(s, truth, 1e-6) << "start " << start;
            EXPECT_NEAR(uv[0], CurvedFace::uv(s)[0], 1e-12);
            EXPECT_NEAR(uv[1], CurvedFace::uv(s)[1], 1e-12);
        }
    }
}

TEST(TedgeIterations, FootOnReversedPedgeTakesAnEdgeParameterWithFlagZero)
{
    CurvedFace cf(1);
    const double P[3] = {0.3, 0.4, 0.5};
    const double truth = sampled_min([&](double s) { return d2(P, CurvedFace::S(s)); }, 0, 1);
    // The pedge parameter of the reversed pedge is -s of the forward one.
    double s = 0.5, uv[2];
    EXPECT_EQ(ks_md_pebs_pt_it(P, cf.te, &s, uv, 0), 1);
    EXPECT_NEAR(s, -truth, 1e-6);
    EXPECT_NEAR(uv[0], CurvedFace::uv(truth)[0], 1e-6);
    // With flag 1 the start is taken as a pedge parameter: 0.5 lies outside.
    s = 0.5;
    EXPECT_EQ(ks_md_pebs_pt_it(P, cf.te, &s, uv, 1), 0);
    EXPECT_EQ(s, 0.5);
}

TEST(TedgeIterations, FootOnPedgeImageOutsideTheDomainOrWithoutFace)
{
    CurvedFace cf(0);
    const double P[3] = {0.3, 0.4, 0.5};
    double s = 1.5, uv[2] = {-9, -9};
    EXPECT_EQ(ks_md_pebs_pt_it(P, cf.te, &s, uv, 1), 0);
    EXPECT_EQ(s, 1.5);
    EXPECT_EQ(uv[0], -9);
    s = -0.2;
    EXPECT_EQ(ks_md_pebs_pt_it(P, cf.te, &s, uv, 1), 0);
    ks_tedge *free_te = tedge(line({0, 0}, {1, 0}), nullptr);
    s = 0.5;
    EXPECT_EQ(ks_md_pebs_pt_it(P, free_te, &s, uv, 1), 0);
    topotest::efx_free_tedge(free_te);
}

TEST(TedgeIterations, FootOnPedgeImageRestoresTheCursors)
{
    CurvedFace cf(0);
    ks_spline *bs = cf.te->pedge->bs;
    ks_cnode *node = bs->node;
    const double P[3] = {0.8, 0.6, 0.2};
    double s = 0.2, uv[2];
    ASSERT_EQ(ks_md_pebs_pt_it(P, cf.te, &s, uv, 1), 1);
    EXPECT_EQ(cf.te->pedge->bs, bs);
    EXPECT_EQ(bs->node, node);
}

// --------------------------------------------------------- edge to surface

TEST(TedgeIterations, NearestPointsOfEdgeAndSurfaceMatchSampling)
{
    // The parabola lifted by 0.3 against the surface of CurvedFace.
    CurvedFace cf(0);
    ks_surface *srf = cf.face->srf;
    ks_tedge *te = tedge(nullptr, line({0.1, 0.9, 1.2}, {0.9, 0.1, 0.8}));
    auto E = [](double t) { return std::vector<double>{0.1 + 0.8 * t, 0.9 - 0.8 * t, 1.2 - 0.4 * t}; };
    auto Sxy = [](double u, double v) { return std::vector<double>{u, v, u * u + v * v / 2}; };
    // Truth: for each t the nearest surface point by sampling, then the
    // nearest t.
    auto dist = [&](double t) {
        const auto P = E(t);
        double best = 1e300;
        for (int i = 0; i <= 100; ++i)
            for (int j = 0; j <= 100; ++j)
                best = std::min(best, d2(P.data(), Sxy(i / 100.0, j / 100.0)));
        return best;
    };
    const double tt = sampled_min(dist, 0, 1, 100);
    const double tr[2] = {0, 1}, ur[2] = {0, 1}, vr[2] = {0, 1};
    double t = 0.5, u = 0.5, v = 0.5, Q[3], R[3];
    int err = -5;
    EXPECT_EQ(ks_md_te_srf_it(te, srf, 30, tr, ur, vr, &t, &u, &v, Q, R, &err), 1);
    EXPECT_EQ(err, 0);
    // The sampled truth is coarse: the answer is at least as near and close
    // to it; the conditions below pin it exactly.
    EXPECT_NEAR(t, tt, 5e-3);
    EXPECT_LE(d2(Q, {R[0], R[1], R[2]}), dist(tt) + 1e-12);
    // At the answer the connecting vector is normal to both.
    const double h[3] = {Q[0] - R[0], Q[1] - R[1], Q[2] - R[2]};
    const double Et[3] = {0.8, -0.8, -0.4}, Su[3] = {1, 0, 2 * u}, Sv[3] = {0, 1, v};
    auto dot = [](const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    EXPECT_NEAR(dot(h, Et), 0, 1e-8);
    EXPECT_NEAR(dot(h, Su), 0, 1e-8);
    EXPECT_NEAR(dot(h, Sv), 0, 1e-8);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(Q[i], E(t)[i], 1e-12);
        EXPECT_NEAR(R[i], Sxy(u, v)[i], 1e-12);
    }
    topotest::efx_free_tedge(te);
}

TEST(TedgeIterations, NearestPointOnASurfaceEdgeIsHeldThere)
{
    // The plane z = 0 over [0, 1]^2 and a line crossing the plane at x = 1.5,
    // beyond the side u = 1: u is held on that side, and t comes from the
    // foot of the side point on the edge.
    ks_surface *srf = topotest::plane(0, 1, 0, 1);
    ks_tedge *te = tedge(nullptr, line({0.5, 0.5, 1.0}, {2.0, 0.5, -0.5}));
    const double tr[2] = {0, 1}, ur[2] = {0, 1}, vr[2] = {0, 1};
    double t = 0.3, u = 0.5, v = 0.5, Q[3], R[3];
    int err = -5;
    EXPECT_EQ(ks_md_te_srf_it(te, srf, 40, tr, ur, vr, &t, &u, &v, Q, R, &err), -1);
    EXPECT_EQ(err, 0);
    EXPECT_DOUBLE_EQ(u, 1.0);
    EXPECT_NEAR(v, 0.5, 1e-9);
    // The truth: the point of the line nearest the side's line (1, v, 0).
    const double tt = sampled_min(
        [](double t) {
            const double x = 0.5 + 1.5 * t, z = 1.0 - 1.5 * t;
            return (x - 1) * (x - 1) + z * z;
        },
        0, 1);
    EXPECT_NEAR(t, tt, 1e-6);
    EXPECT_NEAR(R[0], 1.0, 1e-12);
    EXPECT_NEAR(R[2], 0.0, 1e-12);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(Q[i], (std::vector<double>{0.5 + 1.5 * t, 0.5, 1.0 - 1.5 * t})[i], 1e-9);
    ks_ob *ob = srf;
    ks_delete(&ob);
    topotest::efx_free_tedge(te);
}

TEST(TedgeIterations, EdgeEndHeldAgainstASurface)
{
    // A line leaving the plane z = 0 upwards: the nearest point is the
    // edge's start, held at the low end of its range; the surface point is
    // its foot.
    ks_surface *srf = topotest::plane(0, 1, 0, 1);
    ks_tedge *te = tedge(nullptr, line({0.4, 0.3, 0.2}, {0.6, 0.7, 1.2}));
    const double tr[2] = {0, 1}, ur[2] = {0, 1}, vr[2] = {0, 1};
    double t = 0.5, u = 0.5, v = 0.5, Q[3], R[3];
    int err = -5;
    EXPECT_EQ(ks_md_te_srf_it(te, srf, 40, tr, ur, vr, &t, &u, &v, Q, R, &err), -1);
    EXPECT_DOUBLE_EQ(t, 0.0);
    EXPECT_NEAR(u, 0.4, 1e-9);
    EXPECT_NEAR(v, 0.3, 1e-9);
    EXPECT_NEAR(R[2], 0.0, 1e-12);
    ks_ob *ob = srf;
    ks_delete(&ob);
    topotest::efx_free_tedge(te);
}

TEST(TedgeIterations, StationaryDistanceOfEdgeToSurface)
{
    // The parabola (t, 0.5, (t - 0.3)^2 + 0.4) over the plane z = 0: its
    // tangent lies in the plane's tangent plane at t = 0.3.
    ks_surface *srf = topotest::plane(0, 1, 0, 1);
    ks_tedge *te = tedge(nullptr, curve(2, 0, 1, {{0, 0.5, 0.49}, {0.5, 0.5, 0.19}, {1, 0.5, 0.89}}));
    const double tr[2] = {0, 1}, ur[2] = {0, 1}, vr[2] = {0, 1};
    double t = 0.6, u = 0.5, v = 0.2, Q[3], R[3];
    int err = -5;
    EXPECT_EQ(ks_ext_te_srf_it(te, srf, 30, tr, ur, vr, &t, &u, &v, Q, R, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(t, 0.3, 1e-9);
    EXPECT_NEAR(u, 0.3, 1e-9);
    EXPECT_NEAR(v, 0.5, 1e-9);
    EXPECT_NEAR(Q[2], 0.4, 1e-9);
    EXPECT_NEAR(R[2], 0.0, 1e-12);
    ks_ob *ob = srf;
    ks_delete(&ob);
    topotest::efx_free_tedge(te);
}

TEST(TedgeIterations, EdgeToSurfaceFailurePaths)
{
    ks_surface *srf = topotest::plane(0, 1, 0, 1);
    ks_tedge *none = tedge(line({0, 0}, {1, 0}), nullptr);
    ks_tedge *te = tedge(nullptr, line({0, 0, 1}, {1, 0, 1}));
    const double tr[2] = {0, 1}, ur[2] = {0, 1}, vr[2] = {0, 1};
    double t = 0.5, u = 0.5, v = 0.5, Q[3], R[3];
    int err = 0;
    EXPECT_EQ(ks_md_te_srf_it(none, srf, 10, tr, ur, vr, &t, &u, &v, Q, R, &err), 0);
    EXPECT_EQ(err, -1);
    err = 0;
    EXPECT_EQ(ks_ext_te_srf_it(none, srf, 10, tr, ur, vr, &t, &u, &v, Q, R, &err), 0);
    EXPECT_EQ(err, -1);
    // A line parallel to the plane: nearest points form a family, the
    // system is singular.
    err = 0;
    EXPECT_EQ(ks_md_te_srf_it(te, srf, 10, tr, ur, vr, &t, &u, &v, Q, R, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_md_te_srf_it(te, srf, 0, tr, ur, vr, &t, &u, &v, Q, R, &err), 0);
    EXPECT_EQ(ks_md_te_srf_it(nullptr, srf, 10, tr, ur, vr, &t, &u, &v, Q, R, &err), 0);
    ks_ob *ob = srf;
    ks_delete(&ob);
    topotest::efx_free_tedge(te);
    topotest::efx_free_tedge(none);
}

TEST(TedgeIterations, FootOnAnEdgeOfACurvedFaceInItsDefaultMode)
{
    // An edge of a curved face with tolerances set: its default mode is the
    // projection onto the face's surface, whose services may allocate.  The
    // edge (t, 0.5, t^2 + 0.125) lies on the surface along the pedge v = 0.5.
    ks_tedge *te = tedge(line({0, 0.5}, {1, 0.5}),
                         curve(2, 0, 1, {{0, 0.5, 0.125}, {0.5, 0.5, 0.125}, {1, 0.5, 1.125}}), 0, -1,
                         0.01, 0.01);
    ks_face *f = hand_face(CurvedFace::surface(), 0, te);
    ASSERT_NE(f, nullptr);
    const double range[2] = {0, 1}, P[3] = {0.4, 0.9, 0.1};
    auto run = [&](double *t, double *Q) {
        int err = -5;
        *t = 0.8;
        const int r = ks_md_pt_te_it(P, te, 30, range, t, Q, &err);
        return r * 10 + err;
    };
    double t0, Q0[3];
    const int r0 = run(&t0, Q0);
    EXPECT_EQ(r0, 10);
    const double truth =
        sampled_min([&](double t) { return d2(P, {t, 0.5, t * t + 0.125}); }, 0, 1);
    EXPECT_NEAR(t0, truth, 1e-6);
    // Once the services' caches are warm the iteration runs with every
    // allocation refused and gives the same answer.
    KsCountingMemory mem;
    mem.refuse_allocations(true);
    double t, Q[3];
    EXPECT_EQ(run(&t, Q), r0);
    EXPECT_EQ(t, t0);
    mem.refuse_allocations(false);
    EXPECT_EQ(mem.refusals(), 0);
    topotest::free_hand_face(f);
}

TEST(TedgeIterations, NeedNoMemory)
{
    CurvedFace cf(0);
    ks_tedge *a = parabola_edge(0.3);
    ks_tedge *b = tedge(nullptr, line({0.2, 1, 0.1}, {0.6, -1, 0.5}));
    KsCountingMemory mem;
    mem.refuse_allocations(true);
    const double tr[2] = {0, 1}, ur[2] = {0, 1}, vr[2] = {0, 1}, P[3] = {0.3, 0.4, 0.5};
    double t = 0.5, t2 = 0.5, u = 0.5, v = 0.5, Q[3], R[3], uv[2];
    int err = -5;
    EXPECT_EQ(ks_md_pt_te_it(P, a, 30, tr, &t, Q, &err), 1);
    ks_md_te_te_it(a, b, &t, &t2, Q, R, &err);
    EXPECT_EQ(err, 0);
    t = 0.5;
    EXPECT_NE(ks_md_te_srf_it(b, cf.face->srf, 30, tr, ur, vr, &t, &u, &v, Q, R, &err), 0);
    double s = 0.5;
    EXPECT_EQ(ks_md_pebs_pt_it(P, cf.te, &s, uv, 1), 1);
    EXPECT_EQ(mem.allocations(), 0);
    EXPECT_EQ(mem.refusals(), 0);
    mem.refuse_allocations(false);
    topotest::efx_free_tedge(a);
    topotest::efx_free_tedge(b);
}

} // namespace
