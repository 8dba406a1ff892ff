// Cone/cone and cylinder/cone closed forms: the branch points and tangents
// against the implicit equations of the cones and against differences of
// the points, and the drivers against the surfaces the pairs are built from.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ks_test.h"
#include "core/tolerance.h"
#include "quadric_fixtures.h"
#include "surface_intersect/analytic/quadric_pairs.h"

namespace {

using namespace quadric_fixtures;

// An infinite double cone (apex V, unit axis a towards the body, slope k,
// |k| the tangent of the half-angle) or cylinder (V a point of the axis,
// radius R): the distance-like residual of P, zero on the surface.
struct Quadric {
    V3 V, a;
    double k = 0.0, R = 0.0;
    bool cyl = false;
    double residual(const V3 &P) const
    {
        const V3 r = sub(P, V);
        const double h = dot(r, a);
        const double rho = norm(add(r, a, -h));
        return cyl ? rho - R : rho - std::fabs(k) * std::fabs(h);
    }
};

// Some unit vector perpendicular to u.
V3 perp(const V3 &u)
{
    const V3 t = std::fabs(u[0]) < 0.6 ? V3{1, 0, 0} : V3{0, 1, 0};
    return unit(cross(u, t));
}

// The branch record built from the documented frame: generators of the
// cone gen in the frame of other (a cone: origin its apex, z its axis
// reversed; a cylinder: origin its axis point, z its axis).
ks_xqq_data branch_data(const Quadric &gen, const Quadric &other, int sign)
{
    ks_xqq_data d{};
    const V3 ez = other.cyl ? other.a : V3{-other.a[0], -other.a[1], -other.a[2]};
    const V3 ex = perp(ez), ey = cross(ez, ex);
    auto put = [](double *dst, const V3 &v) {
        for (int i = 0; i < 3; ++i)
            dst[i] = v[i];
    };
    put(d.ez, ez);
    put(d.ex, ex);
    put(d.ey, ey);
    put(d.O, other.V);
    const V3 r = sub(gen.V, other.V);
    const V3 av = {dot(r, ex), dot(r, ey), dot(r, ez)};
    const V3 w = {-dot(gen.a, ex), -dot(gen.a, ey), -dot(gen.a, ez)};
    const V3 e1 = perp(w), e2 = cross(w, e1);
    put(d.av, av);
    put(d.w, w);
    put(d.e1, e1);
    put(d.e2, e2);
    d.kA = gen.k;
    d.kB = other.cyl ? 0.0 : other.k;
    d.R = other.cyl ? other.R : 0.0;
    d.sign = sign;
    return d;
}

// World direction of the generator of gen at theta.
V3 generator(const ks_xqq_data &d, double theta)
{
    V3 D(3);
    for (int i = 0; i < 3; ++i)
        D[i] = d.w[i] + d.kA * (std::sin(theta) * d.e1[i] + std::cos(theta) * d.e2[i]);
    V3 W(3);
    for (int i = 0; i < 3; ++i)
        W[i] = D[0] * d.ex[i] + D[1] * d.ey[i] + D[2] * d.ez[i];
    return W;
}

using QFn = int (*)(double, const ks_xqq_data *, double *, int);
using TFn = int (*)(double, const ks_xqq_data *, double *, int);

// Points of both branches lie on both quadrics and on the traced
// generator; tangents agree with central differences of the points.
void check_branches(const Quadric &gen, const Quadric &other, QFn Q, TFn dQ, int *found)
{
    for (int sign = 1; sign >= -1; sign -= 2) {
        const ks_xqq_data d = branch_data(gen, other, sign);
        for (int i = 0; i < 360; ++i) {
            const double t = -3.1 + 6.2 * i / 359.0;
            double P[3] = {7, 7, 7};
            if (!Q(t, &d, P, sign))
                continue;
            ++*found;
            const V3 X = {P[0], P[1], P[2]};
            const double scale = 1.0 + norm(sub(X, gen.V));
            EXPECT_LT(std::fabs(gen.residual(X)), 1e-9 * scale) << t;
            EXPECT_LT(std::fabs(other.residual(X)), 1e-9 * scale) << t;
            const V3 g = generator(d, t);
            EXPECT_LT(norm(cross(sub(X, gen.V), unit(g))), 1e-9 * scale) << t;
            // The tangent against central differences where both
            // neighbours exist and the curve is smooth.
            const double h = 1e-6;
            double A[3], B[3];
            if (!Q(t - h, &d, A, sign) || !Q(t + h, &d, B, sign))
                continue;
            const V3 fd = {(B[0] - A[0]) / (2 * h), (B[1] - A[1]) / (2 * h),
                           (B[2] - A[2]) / (2 * h)};
            if (norm(fd) < 1e-3 || norm(fd) > 1e3)
                continue;
            double T[3];
            ASSERT_EQ(dQ(t, &d, T, sign), 1) << t;
            EXPECT_NEAR(norm({T[0], T[1], T[2]}), 1.0, 1e-12);
            EXPECT_LT(dist({T[0], T[1], T[2]}, unit(fd)), 1e-5 * (1 + norm(fd))) << t;
        }
    }
}

// ----------------------------------------------------------- branch points

// A random apex (or axis point) and unit axis, drawn in that order.
Quadric random_axis(std::mt19937 &rng, std::uniform_real_distribution<double> &u)
{
    Quadric q;
    q.V = {u(rng), u(rng), u(rng)};
    q.a = unit({u(rng), u(rng), u(rng)});
    return q;
}

// Slope between 0.2 and 1.
Quadric random_cone(std::mt19937 &rng, std::uniform_real_distribution<double> &u)
{
    Quadric q = random_axis(rng, u);
    q.k = -(0.2 + 0.8 * std::fabs(u(rng)));
    return q;
}

// Radius between 0.3 and 1.3.
Quadric random_cylinder(std::mt19937 &rng, std::uniform_real_distribution<double> &u)
{
    Quadric q = random_axis(rng, u);
    q.R = 0.3 + std::fabs(u(rng));
    q.cyl = true;
    return q;
}

TEST(QuadricConeBranches, ConeConePointsAndTangentsRandom)
{
    std::mt19937 rng(431);
    std::uniform_real_distribution<double> u(-1, 1);
    int found = 0;
    for (int trial = 0; trial < 30; ++trial) {
        const Quadric A = random_cone(rng, u);
        const Quadric B = random_cone(rng, u);
        check_branches(A, B, ks_cne_cne_pcrv_Q, ks_cne_cne_pcrv_dQ, &found);
    }
    EXPECT_GT(found, 1000);
}

TEST(QuadricConeBranches, CylinderConePointsAndTangentsRandom)
{
    std::mt19937 rng(432);
    std::uniform_real_distribution<double> u(-1, 1);
    int found = 0;
    for (int trial = 0; trial < 30; ++trial) {
        const Quadric A = random_cone(rng, u);
        const Quadric C = random_cylinder(rng, u);
        check_branches(A, C, ks_cyl_cne_pcrv_Q, ks_cyl_cne_pcrv_dQ, &found);
    }
    EXPECT_GT(found, 1000);
}

TEST(QuadricConeBranches, NoRealPointGivesZero)
{
    // A narrow cone far off the axis of a cylinder it does not reach near
    // its apex: the generators pointing away miss the cylinder.
    Quadric A, C;
    A.V = {5, 0, 0};
    A.a = {0, 0, 1};
    A.k = -0.1;
    C.V = {0, 0, 0};
    C.a = {0, 0, 1};
    C.R = 1;
    C.cyl = true;
    Quadric B = A;
    B.V = {0, 0, 0};
    B.a = {0, 1, 0};
    B.k = -0.1;
    for (int sign = 1; sign >= -1; sign -= 2) {
        const ks_xqq_data dc = branch_data(A, C, sign);
        double P[3] = {7, 7, 7}, T[3] = {7, 7, 7};
        EXPECT_EQ(ks_cyl_cne_pcrv_Q(0.3, &dc, P, sign), 0);
        EXPECT_EQ(ks_cyl_cne_pcrv_dQ(0.3, &dc, T, sign), 0);
        EXPECT_EQ(T[0], 0.0);
        const ks_xqq_data db = branch_data(A, B, sign);
        EXPECT_EQ(ks_cne_cne_pcrv_Q(0.3, &db, P, sign), 0);
        // The cone/cone point is zeroed.
        EXPECT_EQ(P[0], 0.0);
        EXPECT_EQ(P[1], 0.0);
        EXPECT_EQ(P[2], 0.0);
        // The fitter's callbacks report the missing point as a failure
        // rather than hand over a made-up one.
        ks_xqq_data dcs = dc, dbs = db;
        EXPECT_NE(ks_cyl_cne_pcrv(0.3, &dcs, P, T), 0);
        EXPECT_NE(ks_cne_cne_pcrv(0.3, &dbs, P, nullptr), 0);
    }
}

// Congruent cones with parallel axes: every generator of one runs along a
// generator direction of the other (E vanishes with all its derivatives);
// the finite root still lies on both cones.
TEST(QuadricConeBranches, ParallelCongruentConesUseTheFiniteRoot)
{
    Quadric A, B;
    A.V = {0, 0, 0};
    A.a = {0, 0, 1};
    A.k = -0.5;
    B = A;
    B.V = {0.7, 0.2, -0.4};
    int found = 0;
    for (int sign = 1; sign >= -1; sign -= 2) {
        const ks_xqq_data d = branch_data(A, B, sign);
        for (int i = 0; i < 100; ++i) {
            const double t = -3.0 + 6.0 * i / 99.0;
            double P[3];
            if (!ks_cne_cne_pcrv_Q(t, &d, P, sign))
                continue;
            ++found;
            const V3 X = {P[0], P[1], P[2]};
            EXPECT_TRUE(std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]));
            EXPECT_LT(std::fabs(A.residual(X)), 1e-9 * (1 + norm(X))) << t;
            EXPECT_LT(std::fabs(B.residual(X)), 1e-9 * (1 + norm(X))) << t;
            double T[3];
            ASSERT_EQ(ks_cne_cne_pcrv_dQ(t, &d, T, sign), 1);
            double A1[3], B1[3];
            const double h = 1e-6;
            if (ks_cne_cne_pcrv_Q(t - h, &d, A1, sign) && ks_cne_cne_pcrv_Q(t + h, &d, B1, sign)) {
                const V3 fd = {B1[0] - A1[0], B1[1] - A1[1], B1[2] - A1[2]};
                if (norm(fd) > 1e-9) {
                    EXPECT_LT(dist({T[0], T[1], T[2]}, unit(fd)), 1e-5) << t;
                }
            }
        }
    }
    EXPECT_GT(found, 100);
}

// At an isolated angle where a generator of A runs parallel to one of B
// (E = 0), the point continues the branch that stays finite.
TEST(QuadricConeBranches, GeneratorParallelToOtherConeIsContinuous)
{
    Quadric A, B;
    A.V = {0.3, -0.2, 1.5};
    A.a = unit({0.4, 0.1, -1});
    A.k = -0.6;
    B.V = {0, 0, 0};
    B.a = {0, 0, 1};
    B.k = -0.8;
    const ks_xqq_data dp = branch_data(A, B, 1);
    auto E = [&](double t) {
        const V3 g = generator(dp, t);
        const double h = dot(g, B.a);
        return dot(g, g) - h * h - B.k * B.k * h * h;
    };
    // Bracket a sign change of E and bisect to it.
    int roots = 0;
    for (int i = 0; i < 720; ++i) {
        double lo = -3.14159 + 6.28318 * i / 720, hi = -3.14159 + 6.28318 * (i + 1) / 720;
        if ((E(lo) > 0) == (E(hi) > 0))
            continue;
        for (int it = 0; it < 200; ++it) {
            const double mid = 0.5 * (lo + hi);
            ((E(mid) > 0) == (E(lo) > 0) ? lo : hi) = mid;
        }
        const double ts = 0.5 * (lo + hi);
        ++roots;
        for (int sign = 1; sign >= -1; sign -= 2) {
            const ks_xqq_data d = branch_data(A, B, sign);
            double P[3];
            ASSERT_EQ(ks_cne_cne_pcrv_Q(ts, &d, P, sign), 1);
            const V3 X = {P[0], P[1], P[2]};
            EXPECT_LT(std::fabs(A.residual(X)), 1e-7 * (1 + norm(X)));
            EXPECT_LT(std::fabs(B.residual(X)), 1e-7 * (1 + norm(X)));
            // The same point is reached from a nearby angle by one branch.
            double best = 1e9;
            for (int s2 = 1; s2 >= -1; s2 -= 2) {
                const ks_xqq_data d2 = branch_data(A, B, s2);
                double Pn[3];
                if (ks_cne_cne_pcrv_Q(ts + 1e-5, &d2, Pn, s2))
                    best = std::min(best, dist(X, {Pn[0], Pn[1], Pn[2]}));
            }
            EXPECT_LT(best, 1e-3);
        }
    }
    EXPECT_GE(roots, 1);
}

TEST(QuadricConeBranches, AnglesOfPointsAndMeetingAngles)
{
    // A wide cone aimed across a narrow cylinder (or cone) whose generators
    // partly miss it: the branches meet where they graze it.
    Quadric A, B;
    A.V = {3, 0, 0};
    A.a = {-1, 0, 0};
    A.k = -1;
    B.V = {0, 0, -10};
    B.a = {0, 0, 1};
    B.k = -0.1;
    const ks_xqq_data d = branch_data(A, B, 1);
    // Points on generators at known angles come back with those angles.
    std::vector<double> pts;
    const double want[3] = {-2.5, 0.4, 1.9};
    for (double t : want) {
        const V3 P = add(A.V, generator(d, t), -0.3);
        pts.insert(pts.end(), P.begin(), P.end());
    }
    pts.insert(pts.end(), A.V.begin(), A.V.end());
    double ang[4] = {9, 9, 9, 9};
    int count = -1;
    ks_cne_cne_theta(&d, pts.data(), 4, ang, &count);
    ASSERT_EQ(count, 4);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(ang[k], want[k], 1e-12);
    EXPECT_EQ(ang[3], 0.0); // the apex
    Quadric C;
    C.V = {0, 0, 0};
    C.a = {0, 0, 1};
    C.R = 1;
    C.cyl = true;
    const ks_xqq_data dc = branch_data(A, C, 1);
    std::vector<double> pc;
    for (double t : want) {
        const V3 P = add(A.V, generator(dc, t), -0.3);
        pc.insert(pc.end(), P.begin(), P.end());
    }
    pc.insert(pc.begin(), A.V.begin(), A.V.end()); // no angle: skipped
    count = -1;
    ks_cyl_cne_theta(&dc, pc.data(), 4, ang, &count);
    ASSERT_EQ(count, 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(ang[k], want[k], 1e-12);

    // Meeting angles: the two branch points coincide there, and between
    // neighbouring meeting angles the existence of points does not change.
    for (int member = 0; member < 2; ++member) {
        const ks_xqq_data dm = member ? dc : d;
        const ks_xqq_data dn = [&] { ks_xqq_data x = dm; x.sign = -1; return x; }();
        QFn Q = member ? ks_cyl_cne_pcrv_Q : ks_cne_cne_pcrv_Q;
        double m[16];
        int n = 2;
        m[0] = m[1] = 99;
        member ? ks_cyl_cne_bnd(&dm, m, &n) : ks_cne_cne_bnd(&dm, m, &n);
        ASSERT_GT(n, 2) << member;
        EXPECT_EQ(m[0], 99.0);
        for (int k = 2; k < n; ++k) {
            double P1[3], P2[3];
            ASSERT_EQ(Q(m[k], &dm, P1, 1), 1);
            ASSERT_EQ(Q(m[k], &dn, P2, -1), 1);
            EXPECT_LT(dist({P1[0], P1[1], P1[2]}, {P2[0], P2[1], P2[2]}), 1e-3) << member;
        }
        // Scan: every change of existence lies next to a meeting angle.
        bool prev = false;
        for (int i = 0; i <= 2000; ++i) {
            const double t = 6.283185307179586 * i / 2000;
            double P[3];
            const bool has = Q(t, &dm, P, 1) == 1;
            if (i > 0 && has != prev) {
                double best = 9;
                for (int k = 2; k < n; ++k)
                    best = std::min(best, std::fabs(std::remainder(t - m[k], 6.283185307179586)));
                EXPECT_LT(best, 0.01) << member << " " << t;
            }
            prev = has;
        }
    }
}

// Where the branches part (disc has a simple zero) the point runs off along
// the generator: the tangent follows the one-sided chord, oriented by theta.
TEST(QuadricConeBranches, TangentWhereBranchesPartFollowsTheChord)
{
    Quadric A, B, C;
    A.V = {3, 0, 0};
    A.a = {-1, 0, 0};
    A.k = -1;
    B.V = {0, 0, -10};
    B.a = {0, 0, 1};
    B.k = -0.1;
    C.V = {0, 0, 0};
    C.a = {0, 0, 1};
    C.R = 1;
    C.cyl = true;
    int checked = 0;
    for (int member = 0; member < 2; ++member) {
        QFn Q = member ? ks_cyl_cne_pcrv_Q : ks_cne_cne_pcrv_Q;
        TFn dQ = member ? ks_cyl_cne_pcrv_dQ : ks_cne_cne_pcrv_dQ;
        ks_xqq_data d = branch_data(A, member ? C : B, 1);
        double m[16];
        int n = 0;
        member ? ks_cyl_cne_bnd(&d, m, &n) : ks_cne_cne_bnd(&d, m, &n);
        ASSERT_GE(n, 2) << member;
        for (int k = 0; k < n; ++k)
            for (int sign = 1; sign >= -1; sign -= 2) {
                d.sign = sign;
                double P[3], Pn[3], T[3];
                const double side = Q(m[k] + 1e-4, &d, P, sign) ? 1.0 : -1.0;
                ASSERT_EQ(Q(m[k], &d, P, sign), 1);
                if (!Q(m[k] + side * 1e-7, &d, Pn, sign))
                    continue;
                ASSERT_EQ(dQ(m[k], &d, T, sign), 1);
                const V3 chord = unit({Pn[0] - P[0], Pn[1] - P[1], Pn[2] - P[2]});
                EXPECT_GT(side * dot({T[0], T[1], T[2]}, chord), 0.99)
                    << member << " " << k << " " << sign;
                ++checked;
            }
    }
    EXPECT_GE(checked, 8);
}

// Where the two branches cross (disc touches zero) the tangent depends on
// the piece being fitted: the one-sided limit into it, zero elsewhere.  A
// cone touching the cylinder x^2 + y^2 = 1 at P = (1, 0, 0) along a
// generator in the tangent plane x = 1, curving the other way: the
// surfaces cross there and the curve has a node.
TEST(QuadricConeBranches, TangentAtCrossingOfBranchesFollowsThePiece)
{
    const double be = 0.6, al = 0.3;
    const V3 P = {1, 0, 0}, g = {0, std::cos(be), std::sin(be)};
    Quadric A, C;
    A.a = add(V3{0, 0, 0}, add(add(V3{0, 0, 0}, g, std::cos(al)), V3{-1, 0, 0}, std::sin(al)));
    A.V = add(P, g, -2);
    A.k = -std::tan(al);
    C.V = {0, 0, 0};
    C.a = {0, 0, 1};
    C.R = 1;
    C.cyl = true;
    ks_xqq_data d = branch_data(A, C, 1);
    double ts = 0;
    int cnt = 0;
    ks_cyl_cne_theta(&d, P.data(), 1, &ts, &cnt);
    ASSERT_EQ(cnt, 1);
    // A step past the double-root band (disc below 1e-8) either side.
    const double h = 1e-3;
    for (int sign = 1; sign >= -1; sign -= 2) {
        d.sign = sign;
        double X[3], L[3], R[3], T[3];
        ASSERT_EQ(ks_cyl_cne_pcrv_Q(ts, &d, X, sign), 1);
        EXPECT_LT(dist({X[0], X[1], X[2]}, P), 1e-7) << sign;
        ASSERT_EQ(ks_cyl_cne_pcrv_Q(ts + h, &d, R, sign), 1);
        ASSERT_EQ(ks_cyl_cne_pcrv_Q(ts - h, &d, L, sign), 1);
        const V3 right = unit({R[0] - X[0], R[1] - X[1], R[2] - X[2]});
        const V3 left = unit({X[0] - L[0], X[1] - L[1], X[2] - L[2]});
        // The two one-sided directions differ: a corner of the branch.
        EXPECT_LT(dot(right, left), 0.99) << sign;
        d.t_start = ts;
        d.t_end = ts + 1;
        ASSERT_EQ(ks_cyl_cne_pcrv_dQ(ts, &d, T, sign), 1);
        EXPECT_GT(dot({T[0], T[1], T[2]}, right), 0.995) << sign;
        d.t_start = ts - 1;
        d.t_end = ts;
        ASSERT_EQ(ks_cyl_cne_pcrv_dQ(ts, &d, T, sign), 1);
        EXPECT_GT(dot({T[0], T[1], T[2]}, left), 0.995) << sign;
        d.t_start = ts + 1;
        d.t_end = ts + 2;
        ASSERT_EQ(ks_cyl_cne_pcrv_dQ(ts, &d, T, sign), 1);
        EXPECT_EQ(norm({T[0], T[1], T[2]}), 0.0) << sign;
    }
}

TEST(QuadricConeBranches, SharedRulingCaseTable)
{
    const double V[3] = {1, 0, 0}, Z[3] = {0, 0, 1}, O[3] = {0, 0, 0};
    const double s = std::sin(0.5);
    // Cone axis in the xz-plane at 0.5 rad to the cylinder axis, apex on
    // the cylinder of radius 1: its generator along the axis is shared.
    const double aV[3] = {-std::sin(0.5), 0, std::cos(0.5)};
    const double aOff[3] = {0, std::sin(0.5), std::cos(0.5)}; // misses the axis
    const double aPar[3] = {0, 0, 1};
    struct Row {
        const double *V, *aV;
        double R, s;
        int want;
    } rows[] = {
        {V, aV, 1.0, s, 1},
        {V, aV, 1.0 + 1e-6, s, 0},       // apex off the cylinder
        {V, aV, 1.0, s + 1e-6, 0},       // other half-angle
        {V, aOff, 1.0, s, 0},            // the axes do not meet
        {V, aPar, 1.0, 0.0, 0},          // parallel axes never meet
        {O, aV, 0.0, s, 1},              // apex on the axis, radius 0
    };
    for (const Row &r : rows)
        EXPECT_EQ(ks_cyl_cne_case(r.V, r.aV, O, Z, r.R, r.s), r.want) << r.R << " " << r.s;
    EXPECT_EQ(ks_cyl_cne_case(nullptr, aV, O, Z, 1.0, s), 0);
}

// -------------------------------------------------------------- drivers

// A pair whose curves form two loops round a narrow member along x, one
// each side of x = 0: points sampled on the curves reach every twelfth of
// the way round the axis (y, z) = (cy, cz) on both sides.
void expect_loops_all_round(const Header &h, double cy, double cz, int tag)
{
    std::vector<int> hit(2 * 12, 0);
    for (const V3 &P : samples(h.crvs(), 400)) {
        const int side = P[0] > 0 ? 1 : 0;
        const double ang = std::atan2(P[2] - cz, P[1] - cy);
        hit[side * 12 + (int)((ang + kPi) / (2 * kPi) * 12) % 12] = 1;
    }
    for (int k = 0; k < 24; ++k)
        EXPECT_EQ(hit[k], 1) << tag << " " << k;
}

V3 bs_at(ks_spline *bs, double t)
{
    double buf[3] = {0, 0, 0};
    ks_cpoint cell{nullptr, nullptr, buf};
    EXPECT_GE(ks_eval_bs(t, 0, bs, &cell), 0);
    return {buf[0], buf[1], buf[2]};
}

// Rotation about z, to keep the configurations off the cones' knot lines.
V3 rz(const V3 &p, double a)
{
    return {std::cos(a) * p[0] - std::sin(a) * p[1], std::sin(a) * p[0] + std::cos(a) * p[1], p[2]};
}

TEST(QuadricConePairs, ApexOnOtherConeIsDeclined)
{
    // A reaches its apex (r0 = 0) at a point of B's side.
    const Cone B{{0, 0, 0}, {0, 0, 2}, 0.5, 1.5};
    const Cone A{{1.0, 0, 1}, {2.5, 0.3, 1.4}, 0.0, 0.6};
    SurfacePtr a = make_cone(A), b = make_cone(B);
    ASSERT_EQ(ks_get_srf_type(a.get()), 3);
    Header h(a.get(), b.get());
    int err = -1;
    EXPECT_EQ(ks_x_cne_cne(h.h, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(h.crvs(), nullptr);
    EXPECT_EQ(h.pts(), nullptr);
}

TEST(QuadricConePairs, CommonApexGivesTwoLineSegments)
{
    // Congruent 45 degree cones with a common apex and axes 60 degrees
    // apart share two generators; their end circles meet on them.
    const double rot = 0.37;
    const V3 aB = rz({std::sin(kPi / 3), 0, std::cos(kPi / 3)}, rot);
    const V3 aA = {0, 0, 1};
    const Cone A{{0, 0, 0.5}, {0, 0, 2}, 0.5, 2};
    const Cone B{add({0, 0, 0}, aB, 0.5), add({0, 0, 0}, aB, 2), 0.5, 2};
    SurfacePtr a = make_cone(A), b = make_cone(B);
    Header h(a.get(), b.get());
    int err = -1;
    ASSERT_EQ(ks_x_cne_cne(h.h, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_NE(h.crvs(), nullptr);
    EXPECT_EQ(nbs_total(h.crvs()), 2);
    EXPECT_EQ(h.pts(), nullptr);
    // The common generators: unit u at 45 degrees to both axes.
    const double c = std::cos(kPi / 4);
    const double ux = c * (1 - std::cos(kPi / 3)) / std::sin(kPi / 3);
    const double uy = std::sqrt(1 - c * c - ux * ux);
    (void)aA;
    for (const V3 &P : samples(h.crvs(), 50)) {
        const V3 p = rz(P, -rot);
        const double s = norm(p);
        EXPECT_LT(std::min(dist(p, {ux * s, uy * s, c * s}), dist(p, {ux * s, -uy * s, c * s})),
                  1e-9);
        EXPECT_GE(c * s, 0.5 - 1e-9);
        EXPECT_LE(c * s, 2 + 1e-9);
    }
    // Each segment joins the two end circles.
    ks_spline *bs = h.crvs()->crvs0->crv->bs0;
    for (int k = 0; k < 2; ++k, bs = bs->next) {
        const V3 P = bs_at(bs, *bs->node0->t), Q = bs_at(bs, *bs->noden->t);
        EXPECT_NEAR(std::fabs(P[2] - Q[2]), 1.5, 1e-9);
    }
    expect_on_both(h, A, B, 1e-9, "common apex");
}

// --------------------------------------------- apexes on each other's cone

// Rotation of v about the unit axis k by angle a.
V3 turn(const V3 &v, const V3 &k, double a)
{
    const V3 kv = cross(k, v);
    const double c = std::cos(a), s = std::sin(a), kd = dot(k, v) * (1 - c);
    return {v[0] * c + kv[0] * s + k[0] * kd, v[1] * c + kv[1] * s + k[1] * kd,
            v[2] * c + kv[2] * s + k[2] * kd};
}

// A about z with its apex at the origin (half-angle alA, heights 0.5 to
// 2.5); B with its apex on A's generator in the xz-plane at distance s from
// the origin and its axis at alB to the line back to A's apex, turned by psi
// about that line (psi +-pi/2 puts both axes and the line in one plane:
// the cones touch along the line), between dB0 and dB1 from its apex.  B is
// turned by 0.41 about z to keep the line off the cones' knot lines.
struct ApexLineCase {
    const char *name;
    double alA, alB, s, psi, dB0, dB1;
};

void apex_line_cones(const ApexLineCase &c, Cone *A, Cone *B, V3 *VBout)
{
    const double rot = 0.41;
    const V3 u = {std::sin(c.alA), 0, std::cos(c.alA)};
    const V3 VB = {c.s * u[0], 0, c.s * u[2]};
    const V3 m = {-u[0], 0, -u[2]};
    const V3 p = turn(unit(cross(m, {0, 1, 0})), m, c.psi);
    const V3 aB = turn(m, p, c.alB);
    const double tA = std::tan(c.alA), tB = std::tan(c.alB);
    *A = Cone{{0, 0, 0.5}, {0, 0, 2.5}, 0.5 * tA, 2.5 * tA};
    *B = Cone{rz(add(VB, aB, c.dB0), rot), rz(add(VB, aB, c.dB1), rot), c.dB0 * tB, c.dB1 * tB};
    *VBout = rz(VB, rot);
}

// Points of the true intersection, found without the driver: along n
// generators of each bounded cone, the roots of the other cone's implicit
// equation (1 + k^2) h^2 = |r|^2 that lie on the other bounded cone.
// Generators lying on the other cone (the shared line) give none.
void true_points_along(const Cone &G, const Cone &O, int n, std::vector<V3> *out)
{
    const V3 U = unit(sub(O.P1, O.P0));
    const double k = (O.r1 - O.r0) / dist(O.P1, O.P0);
    const V3 V = add(O.P0, U, -O.r0 / k);
    const V3 a = unit(sub(G.P1, G.P0));
    const V3 e = perp(a), f = cross(a, e);
    for (int i = 0; i < n; ++i) {
        const double t = 2 * kPi * (i + 0.5) / n;
        const V3 rad = add(add({0, 0, 0}, e, std::cos(t)), f, std::sin(t));
        const V3 G0 = add(G.P0, rad, G.r0);
        const V3 G1 = sub(add(G.P1, rad, G.r1), G0);
        const V3 r0 = sub(G0, V);
        const double h0 = dot(r0, U), h1 = dot(G1, U);
        const double qa = (1 + k * k) * h1 * h1 - dot(G1, G1);
        const double qb = 2 * ((1 + k * k) * h0 * h1 - dot(r0, G1));
        const double qc = (1 + k * k) * h0 * h0 - dot(r0, r0);
        std::vector<double> roots;
        if (std::fabs(qa) > 1e-12) {
            const double disc = qb * qb - 4 * qa * qc;
            if (disc >= 0) {
                roots.push_back((-qb + std::sqrt(disc)) / (2 * qa));
                roots.push_back((-qb - std::sqrt(disc)) / (2 * qa));
            }
        } else if (std::fabs(qb) > 1e-12) {
            roots.push_back(-qc / qb);
        }
        for (double s : roots) {
            if (s < 0 || s > 1)
                continue;
            const V3 X = add(G0, G1, s);
            if (O.off(X, 1e-9) < 1e-9)
                out->push_back(X);
        }
    }
}

// The part of the line through both apexes that lies on both bounded cones,
// sampled: the line's own points tested against both cones.
void true_points_on_line(const Cone &A, const Cone &B, const V3 &VA, const V3 &VB,
                         std::vector<V3> *out)
{
    for (int i = 0; i <= 600; ++i) {
        const V3 X = add(VA, sub(VB, VA), -2.0 + 6.0 * i / 600);
        if (A.off(X, 1e-9) < 1e-9 && B.off(X, 1e-9) < 1e-9)
            out->push_back(X);
    }
}

// Distance of P from the segment AB (plain arithmetic: this runs often).
double seg_dist(const V3 &P, const V3 &A, const V3 &B)
{
    double d[3], q[3], dd = 0, qd = 0;
    for (int i = 0; i < 3; ++i) {
        d[i] = B[i] - A[i];
        q[i] = P[i] - A[i];
        dd += d[i] * d[i];
        qd += q[i] * d[i];
    }
    const double t = dd > 0 ? std::max(0.0, std::min(1.0, qd / dd)) : 0.0;
    double r = 0;
    for (int i = 0; i < 3; ++i)
        r += (q[i] - t * d[i]) * (q[i] - t * d[i]);
    return std::sqrt(r);
}

// Distance of P from polylines of the returned splines, and from those
// and the returned points.
double dist_to_polylines(const std::vector<std::vector<V3>> &poly, const V3 &P)
{
    double best = 1e9;
    for (const auto &line : poly)
        for (size_t i = 0; i + 1 < line.size(); ++i)
            best = std::min(best, seg_dist(P, line[i], line[i + 1]));
    return best;
}

double dist_to_result(const Header &h, const std::vector<std::vector<V3>> &poly, const V3 &P)
{
    double best = dist_to_polylines(poly, P);
    for (ks_cpoint *q = h.pts() ? h.pts()->cp1 : nullptr; q; q = q->next) {
        best = std::min(best, dist(P, {q->P[0], q->P[1], q->P[2]}));
        if (q == h.pts()->cpn)
            break;
    }
    return best;
}

// Each spline of every returned curve as a polyline of n points.
std::vector<std::vector<V3>> polylines(const Header &h, int n)
{
    std::vector<std::vector<V3>> out;
    for (ks_crvs *c = h.crvs() ? h.crvs()->crvs0 : nullptr; c; c = c->next) {
        ks_spline *bs = c->crv->bs0;
        for (int k = 0; k < c->crv->nbs; ++k, bs = bs->next) {
            const double t0 = *bs->node0->t, t1 = *bs->noden->t;
            std::vector<V3> line;
            for (int i = 0; i < n; ++i)
                line.push_back(bs_at(bs, t0 + (t1 - t0) * i / (n - 1)));
            out.push_back(line);
        }
    }
    return out;
}

// The driver's answer for the pair, A first and (orders 2) B first: every
// returned curve lies on both bounded cones, and every point of the true
// intersection lies near a returned curve or point.  Returns the number of
// true points off the shared line (those of the further curve).
int expect_every_curve(const Cone &A, const Cone &B, const V3 &VA, const V3 &VB,
                       const char *name, int orders = 2)
{
    std::vector<V3> truth;
    true_points_along(A, B, 360, &truth);
    true_points_along(B, A, 360, &truth);
    const V3 u = unit(sub(VB, VA));
    int off_line = 0;
    for (const V3 &P : truth)
        if (norm(cross(sub(P, VA), u)) > 1e-6)
            ++off_line;
    true_points_on_line(A, B, VA, VB, &truth);
    SurfacePtr a = make_cone(A), b = make_cone(B);
    for (int order = 0; order < orders; ++order) {
        Header h(order ? b.get() : a.get(), order ? a.get() : b.get());
        int err = -1;
        EXPECT_EQ(ks_x_cne_cne(h.h, &err), 1) << name << " " << order;
        EXPECT_EQ(err, 0) << name;
        expect_on_both(h, A, B, 2e-6, name);
        const auto poly = polylines(h, 200);
        double worst = 0;
        for (const V3 &P : truth)
            worst = std::max(worst, dist_to_result(h, poly, P));
        EXPECT_LT(worst, 1e-5) << name << " " << order;
        // A returned point is one that no returned curve reaches.
        for (ks_cpoint *q = h.pts() ? h.pts()->cp1 : nullptr; q; q = q->next) {
            EXPECT_GT(dist_to_polylines(poly, {q->P[0], q->P[1], q->P[2]}), 1e-6) << name;
            if (q == h.pts()->cpn)
                break;
        }
    }
    return off_line;
}

TEST(QuadricConePairs, ApexesOnEachOthersConeGiveLineSegments)
{
    // A: apex at the origin, axis z, 45 degrees, between heights 1 and 2.
    // B: apex (2, 0, 2) on A, axis -x, 45 degrees, between 0.2 and 0.8 from
    // its apex: the shared line y = 0, x = z runs on both from x = 1.2 to
    // 1.8; the rest of the intersection lies outside B.  Turned about z.
    const double rot = 0.41;
    const Cone A{{0, 0, 1}, {0, 0, 2}, 1, 2};
    const Cone B{rz({1.8, 0, 2}, rot), rz({1.2, 0, 2}, rot), 0.2, 0.8};
    SurfacePtr a = make_cone(A), b = make_cone(B);
    for (int order = 0; order < 2; ++order) {
        Header h(order ? b.get() : a.get(), order ? a.get() : b.get());
        int err = -1;
        const int r = ks_x_cne_cne(h.h, &err);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(r, 1) << order;
        ASSERT_NE(h.crvs(), nullptr);
        EXPECT_EQ(nbs_total(h.crvs()), 1);
        EXPECT_EQ(h.pts(), nullptr);
        double smin = 9, smax = -9;
        for (const V3 &P : samples(h.crvs(), 100)) {
            const V3 p = rz(P, -rot);
            EXPECT_NEAR(p[1], 0.0, 1e-9);
            EXPECT_NEAR(p[0], p[2], 1e-9);
            smin = std::min(smin, p[0]);
            smax = std::max(smax, p[0]);
        }
        EXPECT_NEAR(smin, 1.2, 1e-7);
        EXPECT_NEAR(smax, 1.8, 1e-7);
    }
    // The cones touch along the line; the conic they have besides it
    // misses B, and nothing else lies on both.
    EXPECT_EQ(expect_every_curve(A, B, {0, 0, 0}, rz({2, 0, 2}, rot), "line only"), 0);
}

TEST(QuadricConePairs, ApexesOnEachOthersConeGiveEveryCurve)
{
    // Besides the line through both apexes the cones meet in a further
    // curve (a cubic through both apexes; a conic where they touch along the
    // line), which runs through both bounded cones in each case.
    const ApexLineCase cases[] = {
        {"B across A", 0.6, 0.5, 2.5, 1.0, 0.1, 3.0},
        {"wide cones, nearly touching", 0.8, 0.7, 1.5, 1.6, 0.1, 3.0},
        {"narrow cones", 0.4, 0.3, 2.5, 2.2, 0.5, 2.5},
        {"B's apex low on A", 0.6, 0.5, 1.5, 1.0, 0.2, 1.5},
        {"B turned further", 0.6, 0.7, 2.5, 3.0, 0.1, 3.0},
        {"B turned the other way", 0.6, 0.3, 1.5, 0.0, 0.2, 1.5},
        {"B turned by pi", 0.4, 0.7, 2.5, kPi, 0.5, 2.5},
        {"B far from its apex", 0.6, 0.5, 2.5, 1.0, 1.5, 3.0},
        {"short B", 0.6, 0.5, 1.5, 1.0, 0.2, 0.6},
        {"touching", 0.6, 0.3, 1.5, -kPi / 2, 0.2, 1.5},
        {"touching, wider B", 0.4, 0.7, 2.5, -kPi / 2, 0.5, 2.5},
        // 45 degree cones with apexes (0, 0, 0) and (2, 0, 2), B's axis -x:
        // the conic crosses the line at (1, 0, 1) inside both.
        {"conic across the line", kPi / 4, kPi / 4, 2 * std::sqrt(2.0), -kPi / 2, 0.2, 1.5},
    };
    for (const ApexLineCase &c : cases) {
        Cone A, B;
        V3 VB;
        apex_line_cones(c, &A, &B, &VB);
        EXPECT_GT(expect_every_curve(A, B, {0, 0, 0}, VB, c.name), 0) << c.name;
    }
    // B's axis -z instead: B is A moved along the line, the cones share
    // their points at infinity, and the line is all they have in common.
    Cone A, B;
    V3 VB;
    apex_line_cones({"translate", kPi / 4, kPi / 4, 2 * std::sqrt(2.0), kPi / 2, 0.2, 1.5}, &A,
                    &B, &VB);
    EXPECT_EQ(expect_every_curve(A, B, {0, 0, 0}, VB, "translate"), 0);
}

// Where the cones touch along the line the conic they have besides it
// crosses the line at (1, 0, 1) (turned about z with B): the pieces on
// either side end exactly there, at the limit of the conic's point on the
// shared generator.
TEST(QuadricConePairs, ConicOfTouchingConesEndsOnTheLine)
{
    const ApexLineCase c = {"touching", kPi / 4, kPi / 4, 2 * std::sqrt(2.0), -kPi / 2, 0.2, 1.5};
    Cone A, B;
    V3 VB;
    apex_line_cones(c, &A, &B, &VB);
    const V3 X = rz({1, 0, 1}, 0.41);
    SurfacePtr a = make_cone(A), b = make_cone(B);
    for (int order = 0; order < 2; ++order) {
        Header h(order ? b.get() : a.get(), order ? a.get() : b.get());
        int err = -1;
        ASSERT_EQ(ks_x_cne_cne(h.h, &err), 1);
        ASSERT_NE(h.crvs(), nullptr);
        int ends_at_X = 0;
        ks_spline *bs = h.crvs()->crvs0->crv->bs0;
        for (int k = 0; k < h.crvs()->crvs0->crv->nbs; ++k, bs = bs->next)
            for (double t : {*bs->node0->t, *bs->noden->t})
                if (dist(bs_at(bs, t), X) < 1e-9)
                    ++ends_at_X;
        EXPECT_GE(ends_at_X, 2) << order;
    }
}

// B reaches its apex on A's side: traced from A the further curve runs
// through B's apex and comes out whole; traced from B it is A's apex on the
// other cone, which is declined.
TEST(QuadricConePairs, PointedConeWithItsApexOnTheOther)
{
    const ApexLineCase c = {"pointed B", 0.6, 0.5, 1.5, 1.0, 0.0, 1.5};
    Cone A, B;
    V3 VB;
    apex_line_cones(c, &A, &B, &VB);
    EXPECT_GT(expect_every_curve(A, B, {0, 0, 0}, VB, c.name, 1), 0);
    SurfacePtr a = make_cone(A), b = make_cone(B);
    Header h(b.get(), a.get());
    int err = -1;
    EXPECT_EQ(ks_x_cne_cne(h.h, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(h.crvs(), nullptr);
    EXPECT_EQ(h.pts(), nullptr);
}

TEST(QuadricConePairs, LoneTouchingPointIsReportedOnce)
{
    // A lies above the plane z = 0 touching it along its generator on the
    // x axis, B below touching it along the y axis: they meet only at the
    // origin.
    const double al = kPi / 6;
    const V3 aA = {std::cos(al), 0, std::sin(al)}, aB = {0, std::cos(al), -std::sin(al)};
    const V3 VA = {-2, 0, 0}, VB = {0, -2, 0};
    const double t = std::tan(al);
    const Cone A{add(VA, aA, 1), add(VA, aA, 3), t, 3 * t};
    const Cone B{add(VB, aB, 1), add(VB, aB, 3), t, 3 * t};
    SurfacePtr a = make_cone(A), b = make_cone(B);
    Header h(a.get(), b.get());
    int err = -1;
    ASSERT_EQ(ks_x_cne_cne(h.h, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(h.crvs(), nullptr);
    ASSERT_NE(h.pts(), nullptr);
    ASSERT_EQ(h.pts()->n, 1);
    const double *P = h.pts()->cp1->P;
    EXPECT_LT(norm({P[0], P[1], P[2]}), 1e-6);
}

TEST(QuadricConePairs, CrossingConesGiveClosedCurvesOnBoth)
{
    // A narrow cone through the side of a wide one: the curve runs round
    // the narrow cone and meets the seam.
    const Cone B{{0, 0, -1}, {0, 0, 1}, 0.8, 1.6};
    const Cone A{{-2.5, 0.1, 0.2}, {2.5, 0.1, 0.2}, 0.2, 0.4};
    SurfacePtr a = make_cone(A), b = make_cone(B);
    for (int order = 0; order < 2; ++order) {
        Header h(order ? b.get() : a.get(), order ? a.get() : b.get());
        int err = -1;
        ASSERT_EQ(ks_x_cne_cne(h.h, &err), 1) << order;
        EXPECT_EQ(err, 0);
        ASSERT_NE(h.crvs(), nullptr);
        EXPECT_EQ(h.crvs()->n, 1);
        EXPECT_EQ(h.crvs()->crvs0->crv->form, -1);
        EXPECT_GE(nbs_total(h.crvs()), 2);
        expect_on_both(h, A, B, 2e-6, "crossing cones");
        // Two loops, one each side: sampled points reach all round the
        // narrow cone on both sides.
        expect_loops_all_round(h, 0.1, 0.2, order);
    }
}

// Turning the pair about the narrow cone's axis moves its crossing points
// round the circle of angles, across the place where the list closes: each
// loop still runs all the way round.
TEST(QuadricConePairs, LoopsStayClosedWhereverTheListCloses)
{
    const V3 c = {0, 0.1, 0.2};
    for (int step = 0; step < 12; ++step) {
        const double a = 0.05 + step * kPi / 6;
        // Rotation about the x axis through c.
        auto rx = [&](const V3 &p) {
            const V3 r = sub(p, c);
            return add(c, {r[0], std::cos(a) * r[1] - std::sin(a) * r[2],
                           std::sin(a) * r[1] + std::cos(a) * r[2]});
        };
        const Cone B{rx({0, 0, -1}), rx({0, 0, 1}), 0.8, 1.6};
        const Cone A{{-2.5, 0.1, 0.2}, {2.5, 0.1, 0.2}, 0.2, 0.4};
        SurfacePtr sa = make_cone(A), sb = make_cone(B);
        Header h(sa.get(), sb.get());
        int err = -1;
        ASSERT_EQ(ks_x_cne_cne(h.h, &err), 1) << step;
        EXPECT_EQ(err, 0);
        ASSERT_NE(h.crvs(), nullptr);
        expect_on_both(h, A, B, 2e-6, "turned crossing cones");
        expect_loops_all_round(h, 0.1, 0.2, step);
    }
}

TEST(QuadricConePairs, CylinderThroughConeGivesCurvesOnBoth)
{
    const Cone C{{-2, 0.2, 0.5}, {2, 0.2, 0.5}, 0.3, 0.3}; // cylinder
    const Cone K{{0, 0, -1}, {0, 0, 1.5}, 0.6, 1.5};
    SurfacePtr c = make_cone(C), k = make_cone(K);
    ASSERT_EQ(ks_get_srf_type(c.get()), 2);
    for (int swap = 0; swap < 2; ++swap) {
        Header h(swap ? k.get() : c.get(), swap ? c.get() : k.get());
        int err = -1;
        ASSERT_EQ(ks_x_cyl_cne(h.h, swap, &err), 1) << swap;
        EXPECT_EQ(err, 0);
        ASSERT_NE(h.crvs(), nullptr);
        expect_on_both(h, C, K, 2e-6, "cylinder through cone");
        expect_loops_all_round(h, 0.2, 0.5, swap);
    }
}

TEST(QuadricConePairs, SharedRulingLineGivesOneSegment)
{
    // Cylinder about z (radius 1); cone with its apex (1, 0, 0) on it and
    // its axis at 0.5 rad to z, meeting the z axis: its generator along z
    // is a ruling line of the cylinder.
    const double al = 0.5;
    const V3 V = {1, 0, 0}, aV = {-std::sin(al), 0, std::cos(al)};
    const double t = std::tan(al);
    const Cone C{{0, 0, 0}, {0, 0, 2}, 1, 1};
    const Cone K{add(V, aV, 0.2), add(V, aV, 1.2), 0.2 * t, 1.2 * t};
    SurfacePtr c = make_cone(C), k = make_cone(K);
    for (int swap = 0; swap < 2; ++swap) {
        Header h(swap ? k.get() : c.get(), swap ? c.get() : k.get());
        int err = -1;
        const int r = ks_x_cyl_cne(h.h, swap, &err);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(r, 1) << swap;
        ASSERT_NE(h.crvs(), nullptr);
        EXPECT_EQ(nbs_total(h.crvs()), 1);
        EXPECT_EQ(h.pts(), nullptr);
        double zmin = 9, zmax = -9;
        for (const V3 &P : samples(h.crvs(), 50)) {
            EXPECT_NEAR(P[0], 1.0, 1e-9);
            EXPECT_NEAR(P[1], 0.0, 1e-9);
            zmin = std::min(zmin, P[2]);
            zmax = std::max(zmax, P[2]);
        }
        // From the cone's small end circle to its large one.
        EXPECT_NEAR(zmin, 0.2 / std::cos(al), 1e-7);
        EXPECT_NEAR(zmax, 1.2 / std::cos(al), 1e-7);
    }
}

TEST(QuadricConePairs, ConeApexOnCylinderIsTraced)
{
    // A pointed cone (r0 = 0) with its apex on the side of a cylinder and
    // its axis pointing into it, off the cylinder's axis.
    const Cone C{{0, 0, -1}, {0, 0, 2}, 1, 1};
    const V3 V = {1, 0, 0.5};
    const V3 a = unit({-1, 0.3, 0.2});
    const Cone K{V, add(V, a, 1.6), 0.0, 0.5};
    SurfacePtr c = make_cone(C), k = make_cone(K);
    Header h(c.get(), k.get());
    int err = -1;
    ASSERT_EQ(ks_x_cyl_cne(h.h, 0, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_NE(h.crvs(), nullptr);
    expect_on_both(h, C, K, 2e-6, "apex on cylinder");
    // The cone lies inside the cylinder at its apex and leaves it near its
    // large end: the apex is a lone point (every generator passes it, no
    // piece is traced there), the curve keeps away from it.
    ASSERT_NE(h.pts(), nullptr);
    ASSERT_EQ(h.pts()->n, 1);
    const double *Q = h.pts()->cp1->P;
    EXPECT_LT(dist({Q[0], Q[1], Q[2]}, V), 1e-7);
    for (const V3 &P : samples(h.crvs(), 100))
        EXPECT_GT(dist(P, V), 1.0);
}

// The node of the previous branch test, through the driver: the pieces
// meeting at the node are fitted with their one-sided tangents there.
TEST(QuadricConePairs, CurveThroughANodeLiesOnBoth)
{
    const double be = 0.6, al = 0.3;
    const V3 P = {1, 0, 0}, g = {0, std::cos(be), std::sin(be)};
    const V3 a = unit(add(add(V3{0, 0, 0}, g, std::cos(al)), V3{-1, 0, 0}, std::sin(al)));
    const V3 V = add(P, g, -2);
    const double t = std::tan(al);
    const Cone C{{0, 0, -2}, {0, 0, 2}, 1, 1};
    const Cone K{add(V, a, 1), add(V, a, 3), t, 3 * t};
    SurfacePtr c = make_cone(C), k = make_cone(K);
    Header h(c.get(), k.get());
    int err = -1;
    ASSERT_EQ(ks_x_cyl_cne(h.h, 0, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_NE(h.crvs(), nullptr);
    expect_on_both(h, C, K, 2e-6, "node");
    double dmin = 9;
    for (const V3 &X : samples(h.crvs(), 400))
        dmin = std::min(dmin, dist(X, P));
    EXPECT_LT(dmin, 0.05);
}

TEST(QuadricConePairs, WrongPairsAreDeclined)
{
    const Cone C{{0, 0, 0}, {0, 0, 2}, 1, 1};
    const Cone K{{0, 0, 0}, {0, 0, 1}, 0.25, 1};
    const Plane pl{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 2};
    SurfacePtr c = make_cone(C), k = make_cone(K), p = make_plane(pl);
    int err = -1;
    EXPECT_EQ(ks_x_cne_cne(nullptr, &err), 0);
    EXPECT_EQ(ks_x_cyl_cne(nullptr, 0, &err), 0);
    Header h1(c.get(), k.get());
    EXPECT_EQ(ks_x_cne_cne(h1.h, &err), 0);    // a cylinder is no cone
    EXPECT_EQ(ks_x_cyl_cne(h1.h, 1, &err), 0); // order given the wrong way
    Header h2(k.get(), p.get());
    EXPECT_EQ(ks_x_cne_cne(h2.h, &err), 0);
    EXPECT_EQ(ks_x_cyl_cne(h2.h, 1, &err), 0);
    EXPECT_EQ(h1.crvs(), nullptr);
    EXPECT_EQ(h1.pts(), nullptr);
    EXPECT_EQ(h2.crvs(), nullptr);
    // A fit tolerance that is no number.
    const Cone B{{0, 0, -1}, {0, 0, 1}, 0.8, 1.6};
    const Cone A{{-2.5, 0.1, 0.2}, {2.5, 0.1, 0.2}, 0.2, 0.4};
    SurfacePtr a = make_cone(A), b = make_cone(B);
    Header h3(a.get(), b.get());
    h3.h->ftol = NAN;
    err = -1;
    EXPECT_EQ(ks_x_cne_cne(h3.h, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(h3.crvs(), nullptr);
    EXPECT_EQ(h3.pts(), nullptr);
}

TEST(QuadricConePairs, ResultsAppendToExistingLists)
{
    const Cone B{{0, 0, -1}, {0, 0, 1}, 0.8, 1.6};
    const Cone A{{-2.5, 0.1, 0.2}, {2.5, 0.1, 0.2}, 0.2, 0.4};
    SurfacePtr a = make_cone(A), b = make_cone(B);
    Header h(a.get(), b.get());
    int err = 0;
    ASSERT_EQ(ks_x_cne_cne(h.h, &err), 1);
    ASSERT_EQ(ks_x_cne_cne(h.h, &err), 1);
    EXPECT_EQ(h.crvs()->n, 2);
}

// Seeded random pairs in general position: every returned curve lies on
// both bounded surfaces within the fit tolerance.
TEST(QuadricConePairs, RandomPairsLieOnBothSurfaces)
{
    std::mt19937 rng(43108);
    std::uniform_real_distribution<double> u(-1, 1);
    int settled = 0, traced = 0;
    const int trials = 40;
    for (int trial = 0; trial < trials; ++trial) {
        const bool cyl = trial % 2 == 1;
        const V3 P0 = {u(rng), u(rng), u(rng)};
        const V3 ax = unit({u(rng), u(rng), u(rng)});
        const double len = 2 + u(rng);
        const double r1 = 0.9 + 0.3 * u(rng);
        const Cone K{P0, add(P0, ax, len), r1 * (0.3 + 0.2 * u(rng)), r1};
        const V3 mid = add(P0, ax, len * (0.5 + 0.2 * u(rng)));
        const V3 ax2 = unit({u(rng), u(rng), u(rng)});
        const double r2 = cyl ? 0.3 + 0.2 * u(rng) : 0.5 + 0.2 * u(rng);
        const V3 Q0 = add(add(mid, ax2, -1.5), {0.2 * u(rng), 0.2 * u(rng), 0.2 * u(rng)});
        const Cone O{Q0, add(Q0, ax2, 3), cyl ? r2 : 0.3 * r2, r2};
        SurfacePtr k = make_cone(K), o = make_cone(O);
        Header h(o.get(), k.get());
        h.h->ftol = 1e-5;
        int err = -1;
        const int r = cyl ? ks_x_cyl_cne(h.h, 0, &err) : ks_x_cne_cne(h.h, &err);
        EXPECT_EQ(err, 0) << trial;
        if (r != 1)
            continue;
        ++settled;
        if (h.crvs())
            ++traced;
        expect_on_both(h, K, O, 1e-5, cyl ? "random cylinder/cone" : "random cone/cone");
    }
    EXPECT_GE(settled, trials * 3 / 4);
    EXPECT_GE(traced, trials / 2);
}

// ------------------------------------------------------- refused memory

struct QuadricConeMemory : BalancedMemoryTest {};

TEST_F(QuadricConeMemory, ConeConeRefusedInTurn)
{
    const Cone B{{0, 0, -1}, {0, 0, 1}, 0.8, 1.6};
    const Cone A{{-2.5, 0.1, 0.2}, {2.5, 0.1, 0.2}, 0.2, 0.4};
    SurfacePtr a = make_cone(A), b = make_cone(B);
    Header base(a.get(), b.get());
    int err = 0;
    ASSERT_EQ(ks_x_cne_cne(base.h, &err), 1);
    const int want = nbs_total(base.crvs());
    ASSERT_GT(want, 0);
    sweep(mem, a.get(), b.get(), [](KS_XSS_3D_HEADER *h, int *e) { return ks_x_cne_cne(h, e); },
          want);
}

TEST_F(QuadricConeMemory, CylinderConeRefusedInTurn)
{
    const Cone C{{-2, 0.2, 0.5}, {2, 0.2, 0.5}, 0.3, 0.3};
    const Cone K{{0, 0, -1}, {0, 0, 1.5}, 0.6, 1.5};
    SurfacePtr c = make_cone(C), k = make_cone(K);
    Header base(k.get(), c.get());
    int err = 0;
    ASSERT_EQ(ks_x_cyl_cne(base.h, 1, &err), 1);
    const int want = nbs_total(base.crvs());
    ASSERT_GT(want, 0);
    sweep(mem, k.get(), c.get(),
          [](KS_XSS_3D_HEADER *h, int *e) { return ks_x_cyl_cne(h, 1, e); }, want);
}

TEST_F(QuadricConeMemory, CommonApexLinesRefusedInTurn)
{
    const V3 aB = {std::sin(kPi / 3), 0, std::cos(kPi / 3)};
    const Cone A{{0, 0, 0.5}, {0, 0, 2}, 0.5, 2};
    const Cone B{add({0, 0, 0}, aB, 0.5), add({0, 0, 0}, aB, 2), 0.5, 2};
    SurfacePtr a = make_cone(A), b = make_cone(B);
    ASSERT_EQ(ks_get_srf_type(a.get()), 3);
    ASSERT_EQ(ks_get_srf_type(b.get()), 3);
    sweep(mem, a.get(), b.get(), [](KS_XSS_3D_HEADER *h, int *e) { return ks_x_cne_cne(h, e); },
          2);
}

TEST_F(QuadricConeMemory, ApexLineCurveRefusedInTurn)
{
    Cone A, B;
    V3 VB;
    apex_line_cones({"B across A", 0.6, 0.5, 2.5, 1.0, 0.1, 3.0}, &A, &B, &VB);
    SurfacePtr a = make_cone(A), b = make_cone(B);
    Header base(a.get(), b.get());
    int err = 0;
    ASSERT_EQ(ks_x_cne_cne(base.h, &err), 1);
    const int want = nbs_total(base.crvs());
    ASSERT_GT(want, 1);
    sweep(mem, a.get(), b.get(), [](KS_XSS_3D_HEADER *h, int *e) { return ks_x_cne_cne(h, e); },
          want);
}

TEST_F(QuadricConeMemory, SharedRulingLineRefusedInTurn)
{
    const double al = 0.5;
    const V3 V = {1, 0, 0}, aV = {-std::sin(al), 0, std::cos(al)};
    const double t = std::tan(al);
    const Cone C{{0, 0, 0}, {0, 0, 2}, 1, 1};
    const Cone K{add(V, aV, 0.2), add(V, aV, 1.2), 0.2 * t, 1.2 * t};
    SurfacePtr c = make_cone(C), k = make_cone(K);
    ASSERT_EQ(ks_get_srf_type(c.get()), 2);
    ASSERT_EQ(ks_get_srf_type(k.get()), 3);
    sweep(mem, c.get(), k.get(),
          [](KS_XSS_3D_HEADER *h, int *e) { return ks_x_cyl_cne(h, 0, e); }, 1);
}

} // namespace
