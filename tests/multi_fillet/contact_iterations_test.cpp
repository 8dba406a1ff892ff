// Contact points of a two-sided section against exact balls: the corner of
// two planes (centre r from both), a plane with a cylinder standing on it
// (centre r above the plane and R + r from the axis), parallel and nearly
// parallel planes, a rail along the corner line, and the width counterpart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "curved_supports_pair.h"
#include "msf_fixtures.h"
#include "multi_fillet/common/contact_iterations.h"
#include "core/tolerance.h"
#include "object/model/eval_records.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"

namespace {

using msftest::corner_floor;
using msftest::corner_wall;
using msftest::dist;
using msftest::ob;

struct Surfaces {
    ks_surface *a = nullptr, *b = nullptr;
    Surfaces(ks_surface *x, ks_surface *y) : a(x), b(y) {}
    ~Surfaces()
    {
        ks_ob *o = ob(a);
        ks_delete(&o);
        o = ob(b);
        ks_delete(&o);
    }
};

// An evaluation record on srf over its own arrays, uv bound to uv.
struct Rec {
    double P[3], Su[3], Sv[3], N[3];
    ks_spoint sp[3];
    ks_srfd d;
    Rec(ks_surface *srf, double *uv)
    {
        ks_set_srfdat(srf, uv, P, Su, Sv, N, ks_set_sp1(&sp[0], &sp[1], &sp[2], P, Su, Sv), nullptr,
                      &d);
    }
};

as_msf_xsection section(double u0, double v0, double u1, double v1, int deg = 3)
{
    as_msf_xsection x;
    std::memset(static_cast<void *>(&x), 0, sizeof x);
    x.deg = deg;
    x.uv0[0] = u0;
    x.uv0[1] = v0;
    x.uv1[0] = u1;
    x.uv1[1] = v1;
    return x;
}

TEST(MsfContact, OffsetIterationFindsTheCornerBallCentre)
{
    Surfaces s(corner_floor(), corner_wall());
    const double R[3] = {0.3, 3.0, 0.2}, N[3] = {0, 1, 0};
    for (double r : {1.0, 2.0, 0.5}) {
        double uv0[2] = {2.5, 1.0}, uv1[2] = {0.5, 3.5}, X[3];
        Rec A(s.a, uv0), B(s.b, uv1);
        const int n = as_msf_x_sspl_off_it(&A.d, &B.d, 1, 1, r, R, N, X, 1e-9);
        EXPECT_GE(n, 1) << r;
        EXPECT_LE(n, 17) << r;
        const double C[3] = {r, 3.0, r};
        EXPECT_LT(dist(X, C), 1e-9) << r;
        // The records' uv moved to the feet of the centre.
        EXPECT_NEAR(uv0[0], r, 1e-9);
        EXPECT_NEAR(uv0[1], 3.0, 1e-9);
        EXPECT_NEAR(uv1[0], 3.0, 1e-9);
        EXPECT_NEAR(uv1[1], r, 1e-9);
    }
    // Turned normals move the centre to the other side of each plane.
    double uv0[2] = {0.5, 1.0}, uv1[2] = {0.5, 0.5}, X[3];
    // Over a floor and wall spanning negative coordinates.
    const double Q0[3] = {-4, -4, 0}, Q1[3] = {4, -4, 0}, Q2[3] = {-4, 4, 0};
    const double W0[3] = {0, -4, -4}, W1[3] = {0, 4, -4}, W2[3] = {0, -4, 4};
    Surfaces big(ks_srf_pln(Q0, Q1, Q2), ks_srf_pln(W0, W1, W2));
    Rec A(big.a, uv0), B(big.b, uv1);
    EXPECT_GT(as_msf_x_sspl_off_it(&A.d, &B.d, -1, 1, 1.0, R, N, X, 1e-9), 0);
    const double C[3] = {1.0, 3.0, -1.0};
    EXPECT_LT(dist(X, C), 1e-9);
}

TEST(MsfContact, OffsetIterationFailures)
{
    // Two planes facing each other: their offset tangent planes have no
    // common line.
    ks_surface *floor = corner_floor();
    const double P0[3] = {0, 0, 3}, P1[3] = {0, 4, 3}, P2[3] = {4, 0, 3};
    Surfaces parallel(floor, ks_srf_pln(P0, P1, P2));
    const double R[3] = {1, 2, 1}, N[3] = {0, 1, 0};
    double uv0[2] = {1, 1}, uv1[2] = {1, 1}, X[3];
    {
        Rec A(parallel.a, uv0), B(parallel.b, uv1);
        EXPECT_EQ(as_msf_x_sspl_off_it(&A.d, &B.d, 1, 1, 1.0, R, N, X, 1e-9), 0);
    }
    // Parallel within a hair but not exactly: the common line is lost.
    const double e = 1e-10;
    const double Q0[3] = {0, 0, 3}, Q1[3] = {0, 4, 3}, Q2[3] = {4, 0, 3 + 4 * e};
    Surfaces nearly(corner_floor(), ks_srf_pln(Q0, Q1, Q2));
    {
        Rec A(nearly.a, uv0), B(nearly.b, uv1);
        EXPECT_EQ(as_msf_x_sspl_off_it(&A.d, &B.d, 1, 1, 1.0, R, N, X, 1e-9), -1);
    }
    // The section plane holds the corner's line: no crossing.
    Surfaces corner(corner_floor(), corner_wall());
    {
        const double M[3] = {1, 0, 0};
        Rec A(corner.a, uv0), B(corner.b, uv1);
        EXPECT_EQ(as_msf_x_sspl_off_it(&A.d, &B.d, 1, 1, 1.0, R, M, X, 1e-9), -2);
    }
    // Unusable input.
    {
        Rec A(corner.a, uv0), B(corner.b, uv1);
        const double bad[3] = {NAN, 0, 0};
        EXPECT_EQ(as_msf_x_sspl_off_it(&A.d, &B.d, 1, 1, NAN, R, N, X, 1e-9), 0);
        EXPECT_EQ(as_msf_x_sspl_off_it(&A.d, &B.d, 1, 1, 1.0, bad, N, X, 1e-9), 0);
        EXPECT_EQ(as_msf_x_sspl_off_it(nullptr, &B.d, 1, 1, 1.0, R, N, X, 1e-9), 0);
    }
}

TEST(MsfContact, CircularSectionOfTheCorner)
{
    Surfaces s(corner_floor(), corner_wall());
    const double R[3] = {0.5, 3.0, 0.5};
    // The contact normals z and x span the section plane with x cross z
    // along -y: the rail must run that way.
    const double T[3] = {0, -2, 0};
    as_msf_xsection x = section(2.0, 2.0, 2.0, 2.0);
    const int n = as_msf_osrf_osrf_pl(1.0, R, T, s.a, 1, s.b, 1, &x);
    ASSERT_GT(n, 0);
    const double C[3] = {1, 3, 1}, F0[3] = {1, 3, 0}, F1[3] = {0, 3, 1};
    EXPECT_LT(dist(x.aux, C), 1e-7);
    EXPECT_LT(dist(x.ctrl, F0), 1e-7);
    EXPECT_LT(dist(x.ctrl + 9, F1), 1e-7);
    for (int k = 3; k < 9; ++k)
        EXPECT_EQ(x.ctrl[k], 0.0);
    EXPECT_NEAR(x.uv0[0], 1.0, 1e-7);
    EXPECT_NEAR(x.uv1[1], 1.0, 1e-7);

    // Degree 5: the last control point is the sixth.
    as_msf_xsection y = section(2.0, 2.0, 2.0, 2.0, 5);
    ASSERT_GT(as_msf_osrf_osrf_pl(2.0, R, T, s.a, 1, s.b, 1, &y), 0);
    const double C2[3] = {2, 3, 2}, G1[3] = {0, 3, 2};
    EXPECT_LT(dist(y.aux, C2), 1e-7);
    EXPECT_LT(dist(y.ctrl + 15, G1), 1e-7);

    // Against the rail direction the contact normals turn out of the
    // section: no section.
    const double Tb[3] = {0, 1, 0};
    as_msf_xsection z = section(2.0, 2.0, 2.0, 2.0);
    EXPECT_EQ(as_msf_osrf_osrf_pl(1.0, R, Tb, s.a, 1, s.b, 1, &z), 0);
    EXPECT_EQ(z.aux[0], 0.0);
    // A rail tilted 50 degrees out of the corner's line fails the same way;
    // 40 degrees passes.
    for (double deg : {40.0, 50.0}) {
        const double a = deg * M_PI / 180.0;
        const double Tt[3] = {std::sin(a), -std::cos(a), 0};
        as_msf_xsection w = section(2.0, 2.0, 2.0, 2.0);
        const int m = as_msf_osrf_osrf_pl(1.0, R, Tt, s.a, 1, s.b, 1, &w);
        if (deg < 45)
            EXPECT_GT(m, 0);
        else
            EXPECT_EQ(m, 0);
    }
    // Refused input.
    const double Z[3] = {0, 0, 0};
    as_msf_xsection v = section(2.0, 2.0, 2.0, 2.0);
    EXPECT_EQ(as_msf_osrf_osrf_pl(1.0, R, Z, s.a, 1, s.b, 1, &v), -1);
    EXPECT_EQ(as_msf_osrf_osrf_pl(NAN, R, T, s.a, 1, s.b, 1, &v), -1);
    EXPECT_EQ(as_msf_osrf_osrf_pl(1.0, R, T, nullptr, 1, s.b, 1, &v), -1);
    v.deg = 0;
    EXPECT_EQ(as_msf_osrf_osrf_pl(1.0, R, T, s.a, 1, s.b, 1, &v), -1);
}

// A cylinder of radius Rc about the z axis standing on the floor z = 0: the
// ball of radius r outside the cylinder has its centre r above the floor
// and Rc + r from the axis.
TEST(MsfContact, CircularSectionBetweenPlaneAndCylinder)
{
    const double Rc = 1.5, r = 0.4;
    const double A0[3] = {0, 0, -1}, A1[3] = {0, 0, 4};
    int err = 0;
    ks_surface *cyl = ks_srf_cyl(A0, A1, Rc, &err);
    ASSERT_NE(cyl, nullptr);
    const double Q0[3] = {-5, -5, 0}, Q1[3] = {5, -5, 0}, Q2[3] = {-5, 5, 0};
    Surfaces s(ks_srf_pln(Q0, Q1, Q2), cyl);
    // The cylinder's normal sign that points away from the axis.
    double dom[4], P[3], N[3];
    ASSERT_EQ(ks_domain(ob(cyl), dom), 0);
    const double um = 0.5 * (dom[0] + dom[2]), vm = 0.5 * (dom[1] + dom[3]);
    ASSERT_GE(ks_eval2_0normal(um, vm, ob(cyl), 1, P, N), 0);
    const int sc = P[0] * N[0] + P[1] * N[1] > 0 ? 1 : -1;
    // Sections in planes through the axis at several angles.
    for (double ang : {0.3, 1.2, 2.5, 4.0}) {
        int made = 0;
        const double e[3] = {std::cos(ang), std::sin(ang), 0};
        const double R[3] = {(Rc + r) * e[0], (Rc + r) * e[1], r};
        for (double s0 : {1.0, -1.0}) {
            const double T[3] = {-e[1] * s0, e[0] * s0, 0};
            // Start from the uv nearest the expected contacts: the middle.
            as_msf_xsection x = section(0.0, 0.0, um, vm);
            // Find a cylinder start near the contact by sampling u.
            double best = 1e30;
            for (int i = 0; i <= 16; ++i) {
                const double u = dom[0] + (dom[2] - dom[0]) * i / 16.0;
                double Q[3];
                ks_eval2_0(u, vm, ob(cyl), Q);
                const double d = (Q[0] - Rc * e[0]) * (Q[0] - Rc * e[0]) + (Q[1] - Rc * e[1]) * (Q[1] - Rc * e[1]);
                if (d < best) {
                    best = d;
                    x.uv1[0] = u;
                }
            }
            const int n = as_msf_osrf_osrf_pl(r, R, T, s.a, 1, s.b, sc, &x);
            if (n <= 0)
                continue; // the one orientation the section test refuses
            ++made;
            const double C[3] = {(Rc + r) * e[0], (Rc + r) * e[1], r};
            EXPECT_LT(dist(x.aux, C), 1e-7) << ang;
            const double F0[3] = {C[0], C[1], 0}, F1[3] = {Rc * e[0], Rc * e[1], r};
            EXPECT_LT(dist(x.ctrl, F0), 1e-7) << ang;
            EXPECT_LT(dist(x.ctrl + 9, F1), 1e-7) << ang;
        }
        EXPECT_EQ(made, 1) << ang;
    }
}

TEST(MsfContact, WidthSectionOfTheCorner)
{
    Surfaces s(corner_floor(), corner_wall());
    const double T[3] = {0, -1, 0};
    // Rail on the corner line: contacts t from it on both planes, t sqrt 2
    // apart.
    for (double w : {std::sqrt(2.0), 1.0, 2.5}) {
        const double R[3] = {0, 3, 0};
        as_msf_xsection x = section(2.0, 2.5, 1.0, 2.0);
        ASSERT_GT(msf_width_srf_srf_pl(w, R, T, s.a, 1, s.b, 1, &x), 0) << w;
        const double t = w / std::sqrt(2.0);
        const double F0[3] = {t, 3, 0}, F1[3] = {0, 3, t};
        EXPECT_LT(dist(x.ctrl, F0), 1e-6) << w;
        EXPECT_LT(dist(x.ctrl + 9, F1), 1e-6) << w;
        EXPECT_NEAR(dist(x.ctrl, x.ctrl + 9), w, 1e-6);
        EXPECT_NEAR(std::fabs(x.aux[1]), 1.0, 1e-12);
    }
    // A rail point away from the corner: contacts still in the plane,
    // equally far from it and w apart.
    const double R[3] = {1.0, 3.0, 0.5};
    as_msf_xsection x = section(2.0, 2.5, 1.0, 2.0);
    ASSERT_GT(msf_width_srf_srf_pl(3.0, R, T, s.a, 1, s.b, 1, &x), 0);
    EXPECT_NEAR(dist(x.ctrl, x.ctrl + 9), 3.0, 1e-6);
    EXPECT_NEAR(dist(x.ctrl, R), dist(x.ctrl + 9, R), 1e-6);
    EXPECT_NEAR(x.ctrl[1], 3.0, 1e-6);
    EXPECT_NEAR(x.ctrl[10], 3.0, 1e-6);
    // A width shorter than the separation at the first guess fails.
    const double Rf[3] = {3.0, 3.0, 3.0};
    as_msf_xsection y = section(2.0, 2.5, 1.0, 2.0);
    EXPECT_EQ(msf_width_srf_srf_pl(0.01, Rf, T, s.a, 1, s.b, 1, &y), 0);
}

} // namespace

namespace {

bool contact_same_bits3(const double *a, const double *b)
{
    return std::memcmp(a, b, 3 * sizeof(double)) == 0;
}

} // namespace

TEST(MsfContact, PointAndNormalHaveTheBitsOfTheQuadrantEvaluator)
{
    // The contact's point and normal are read from the located evaluator
    // strictly inside a patch and from ks_eval2_1normal elsewhere: both
    // must answer ks_eval2_1normal's bits everywhere, inside patches, on
    // knot lines, on the domain's edges and at the sphere's poles (a
    // singular point, where the normal is a limit), parameters in order and
    // scattered.  The points lie on the exact supports and the normals are
    // theirs.
    for (const bool sphere : {false, true}) {
        msf_curved::Pair pair(sphere);
        ks_surface *surfaces[2] = {reinterpret_cast<ks_surface *>(pair.floor[0]),
                                   reinterpret_cast<ks_surface *>(pair.curved[0])};
        for (int which = 0; which < 2; ++which) {
            ks_surface *srf = surfaces[which];
            ks_ob *o = ob(srf);
            double d[4];
            ASSERT_EQ(ks_domain(o, d), 0);
            std::vector<double> us = {d[0], d[2]}, vs = {d[1], d[3]};
            for (ks_snode *n = srf->node0; n && n->u; n = n->unext)
                us.push_back(*n->u);
            for (ks_snode *n = srf->node0; n && n->v; n = n->vnext)
                vs.push_back(*n->v);
            std::mt19937 rng(7 + which + 2 * sphere);
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            int inside = 0;
            for (int q = 0; q < 400; ++q) {
                double uv[2] = {d[0] + (d[2] - d[0]) * unit(rng), d[1] + (d[3] - d[1]) * unit(rng)};
                if (q < 100) {
                    uv[0] = d[0] + (d[2] - d[0]) * q / 99.0;
                    uv[1] = d[1] + (d[3] - d[1]) * (q % 10) / 9.0;
                } else if (q % 4 == 1) {
                    uv[0] = us[rng() % us.size()];
                } else if (q % 4 == 2) {
                    uv[1] = vs[rng() % vs.size()];
                } else {
                    ++inside;
                }
                double P[3], N[3], Q[3], M[3];
                const int got = msf_point_normal_q1(srf, uv, P, N);
                const int want = ks_eval2_1normal(uv[0], uv[1], o, 1, Q, nullptr, nullptr, M);
                ASSERT_EQ(got < 0, want < 0) << uv[0] << ", " << uv[1];
                if (want < 0)
                    continue;
                EXPECT_TRUE(contact_same_bits3(P, Q) && contact_same_bits3(N, M))
                    << "sphere " << sphere << " surface " << which << " at " << uv[0] << ", "
                    << uv[1];
                // The exact supports: the plane z = 0, the cylinder of radius
                // 2 about the z axis, the sphere of radius 2 about (0, 0, 1).
                double C[3] = {0, 0, 0};
                if (which == 0) {
                    EXPECT_NEAR(P[2], 0.0, 1e-14);
                    EXPECT_NEAR(std::fabs(N[2]), 1.0, 1e-14);
                    continue;
                }
                if (sphere)
                    C[2] = 1.0;
                else
                    C[2] = P[2];
                double R[3] = {P[0] - C[0], P[1] - C[1], P[2] - C[2]};
                const double r = std::sqrt(R[0] * R[0] + R[1] * R[1] + R[2] * R[2]);
                EXPECT_NEAR(r, 2.0, 1e-12) << uv[0] << ", " << uv[1];
                EXPECT_NEAR(std::fabs(R[0] * N[0] + R[1] * N[1] + R[2] * N[2]) / r, 1.0, 1e-9)
                    << uv[0] << ", " << uv[1];
            }
            EXPECT_GT(inside, 50);
        }
    }
    double uv[2] = {0.5, 0.5}, P[3], N[3];
    EXPECT_LT(msf_point_normal_q1(nullptr, uv, P, N), 0);
}
